// Textures loaded by name through the file system: PNG pictures from Pillow,
// PVR files (plain and zip-wrapped) from the independent writer in tools/.
#include "engine/core/thread/CTask.h"
#include "engine/core/thread/CTaskHandler.h"
#include "engine/video/tests/test_texture_manager_support.h"
#include "engine/video/textures/IImageLoader.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace travik::video
{
namespace
{

using namespace test;

// The texture's level 0 as R8G8B8A8.
Bytes levelAsRGBA(const boost::intrusive_ptr<ITexture>& texture)
{
    Bytes out(static_cast<std::size_t>(texture->getWidth()) * texture->getHeight() * 4);
    // Rows on both sides are packed without padding, since out has room for exactly width x height
    // x 4 bytes (1024 for a 16 x 16 picture). A failed conversion is reported here and still
    // returns a buffer, so the calling test goes on to its own comparison.
    EXPECT_TRUE(pixel_format::convert(texture->getPixelFormat(), texture->getData(), 0, EPF_R8G8B8A8,
                                      out.data(), 0, static_cast<std::uint32_t>(texture->getWidth()),
                                      static_cast<std::uint32_t>(texture->getHeight()), false));
    return out;
}

std::size_t countOf(const std::vector<std::string>& names, const std::string& name)
{
    return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

// Follows one texture through the manager's cache: the counting file system tells whether the
// second request went back to the file or was answered from memory.
TEST_F(TextureManagerTest, ATextureAskedForTwiceOpensItsFileOnce)
{
    addFixture("square16.png", "art/tex.png");
    CLogCatcher log;
    const boost::intrusive_ptr<ITexture> first = m_manager->getTexture("art/tex.png");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(m_manager->getTexture("art/tex.png"), first);
    EXPECT_EQ(countOf(m_fileSystem->opened, "art/tex.png"), 1u);

    EXPECT_EQ(first->getName(), "art/tex.png");
    EXPECT_TRUE(first->hasStatus(ETS_DATA_READY));
    // The reference pixels are decoded from the fixture itself, apart from the manager, so a fault
    // in the loader cannot hide on both sides of the comparison.
    EXPECT_TRUE(samePixels(readReference(fixtureFolder() + "/square16.png").rgba, levelAsRGBA(first)));
    EXPECT_STREQ(m_manager->getTextureSourceFile(first->getId()), "art/tex.png");
    EXPECT_EQ(m_manager->getTextureSourceFormat(first->getId()), first->getPixelFormat());
    // One log line for two requests: a texture found by name is returned without a message.
    EXPECT_EQ(log.joined(), "Loaded texture: art/tex.png\n");

    // What texture references written as text reach through the driver.
    EXPECT_EQ(m_driver->getTexture("elsewhere.png", "art/tex.png"), first);
    EXPECT_STREQ(m_driver->getTextureSourceFile(first->getId()), "art/tex.png");
    // With two arguments the second is the texture's name, and it decides the lookup. A name
    // already known returns that texture even though the file named beside it was never added,
    // while a new name for a known file makes a separate texture.
    const auto named = m_driver->getTexture("art/tex.png", "second name");
    ASSERT_NE(named, nullptr);
    EXPECT_NE(named, first);
    EXPECT_EQ(named->getName(), "second name");
}

// The flags are changed one after another on the same manager, so each expectation depends on the
// flags set before it.
TEST_F(TextureManagerTest, HashNamesFollowTheNamingFlags)
{
    addFixture("square16.png", "tex.png");
    // With neither flag set the name is kept as written, including the leading "./".
    EXPECT_EQ(m_manager->getHashName("./tex.png"), "./tex.png");
    m_manager->setFlag(ETMF_ABSOLUTE_PATH_NAMES, true);
    EXPECT_EQ(m_manager->getHashName("tex.png"), (m_root / "tex.png").c_str());
    // The absolute path flag is still on here, so this also shows that the file name flag wins
    // when both are set.
    m_manager->setFlag(ETMF_FILE_NAMES, true);
    EXPECT_EQ(m_manager->getHashName("tex.png"), "tex.png");
    // Naming does not depend on the file being there. A missing file still gets a usable name, and
    // the failure only shows when the texture is loaded below.
    EXPECT_EQ(m_manager->getHashName("missing.png"), "missing.png");

    CLogCatcher log;
    EXPECT_EQ(m_manager->getTexture("missing.png"), nullptr);
    EXPECT_EQ(log.joined(), "Could not find texture file: missing.png\n");
    EXPECT_EQ(log.count(ELL_ERROR), 1u);
}

TEST_F(TextureManagerTest, NamesOutsideTheDataFolderAreNeverOpened)
{
    // This file really exists, so a null result in the loop comes from the refusal of its name and
    // not from a missing file.
    const std::string outside = (m_root.parent_path() / "nl-texmgr-outside.png").string();
    std::filesystem::copy_file(fixtureFolder() + "/square16.png", outside,
                               std::filesystem::copy_options::overwrite_existing);
    addFixture("square16.png", "inside/tex.png");
    // The last two names lead to a file inside the folder and are refused all the same: a name is
    // judged by its form, so an absolute path or a ".." step is enough, wherever it would end.
    const std::string names[] = {outside, "../nl-texmgr-outside.png", "inside/../inside/tex.png",
                                 (m_root / "inside/tex.png").string()};
    for (const std::string& name : names)
    {
        CLogCatcher log;
        EXPECT_EQ(m_manager->getTexture(name.c_str()), nullptr) << name;
        EXPECT_EQ(m_manager->createImageFromFile(name.c_str()), nullptr) << name;
        EXPECT_TRUE(log.contains("Refused a data file name outside the data folder")) << name;
    }
    std::filesystem::remove(outside);
    // The refusal has to come before the file system is asked to open anything; checking only for
    // null textures would miss a file that was opened and then rejected.
    EXPECT_TRUE(m_fileSystem->opened.empty());
    EXPECT_EQ(m_manager->getTextureCount(), 0u);
    // The same picture loads under its plain relative name, which shows that the loop failed
    // because of the spelling.
    EXPECT_NE(m_manager->createImageFromFile("inside/tex.png"), nullptr);
}

TEST_F(TextureManagerTest, ZipWrappedFilesLoadTheirMemberAsSource)
{
    addPvr("plain.pvr", "square16.png");
    addPvr("textures/wall.pvr", "square16.png", "--zip wall.pvr");
    // The member inside is again called wall.pvr while the archive is called other.pvr. The member
    // is looked up by the archive's own file name, so this one is not found.
    addPvr("textures/other.pvr", "square16.png", "--zip wall.pvr");
    CLogCatcher log;
    const boost::intrusive_ptr<ITexture> wall = m_manager->getTexture("textures/wall.pvr");
    ASSERT_NE(wall, nullptr);
    // The source file is the member's name without the folder, whereas the texture itself keeps
    // the full name it was asked for by.
    EXPECT_STREQ(m_manager->getTextureSourceFile(wall->getId()), "wall.pvr");
    EXPECT_EQ(m_manager->getTextureSourceFormat(wall->getId()), EPF_R8G8B8A8);
    EXPECT_EQ(wall->getName(), "textures/wall.pvr");
    const boost::intrusive_ptr<ITexture> plain = m_manager->getTexture("plain.pvr");
    ASSERT_NE(plain, nullptr);
    // The wrapped and the plain file were written from the same picture, so equal pixels show that
    // unpacking changed nothing.
    EXPECT_EQ(clientLevel0(wall), clientLevel0(plain));
    EXPECT_EQ(log.joined(), "Loaded texture: wall.pvr\nLoaded texture: plain.pvr\n");

    EXPECT_EQ(m_manager->getTexture("textures/other.pvr"), nullptr) << "no member of that name";
    EXPECT_TRUE(log.contains("Could not load texture: textures/other.pvr")) << log.joined();
}

TEST_F(TextureManagerTest, StoredMipmapsAreUsedAsTheFlagAndDriverOptionSay)
{
    struct SCase
    {
        bool fileMipmaps;
        bool driverGenerates;
        std::uint8_t levels;
        bool onlyLevel0;
    };
    // The 16 x 16 picture has five levels: 16, 8, 4, 2 and 1. With the file's levels ignored, the
    // texture has either one level, or five of which only level 0 has client data because the
    // driver makes the rest.
    const SCase cases[] = {
        {true, false, 5, false}, {true, true, 5, false}, {false, false, 1, false}, {false, true, 5, true}};
    addPvr("chain.pvr", "square16.png", "--mipmaps");
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(::testing::Message()
                     << "file mipmaps " << c.fileMipmaps << ", generated " << c.driverGenerates);
        m_manager->setFlag(ETMF_FILE_MIPMAPS, c.fileMipmaps);
        m_driver->setOption(EVDO_GENERATE_MIPMAPS, c.driverGenerates);
        // Switched off before each load so that the check below can tell that the load itself
        // switched it back on.
        m_manager->setFlag(ETMF_KEEP_CLIENT_DATA, false);
        boost::intrusive_ptr<ITexture> texture = m_manager->getTexture("chain.pvr");
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getMipmapCount(), c.levels);
        EXPECT_EQ(texture->hasStatus(ETS_ONLY_CLIENT_LEVEL0), c.onlyLevel0);
        EXPECT_TRUE(m_manager->getFlag(ETMF_KEEP_CLIENT_DATA)) << "set by every file load";
        EXPECT_TRUE(texture->hasStatus(ETS_BOUND | ETS_DATA_READY));
        EXPECT_NE(texture->getData(), nullptr) << "the client copy is kept";
        // Without the removal the next case would get this texture back by name, and its own flags
        // would never be tried.
        m_manager->removeTexture(texture);
    }
}

TEST_F(TextureManagerTest, CubeMapsWithoutStoredMipmapsTakeLevelZeroOfEveryFace)
{
    // Files store each face's whole chain before the next face; a texture
    // whose driver makes the smaller levels keeps level 0 of each face only.
    struct SCase
    {
        const char* file;
        const char* facePattern; // the face's picture, %d the face
    };
    // Each face is 4 x 4, so its stored chain has three levels: 4, 2 and 1.
    addPvr("cube.pvr", "face0.png face1.png face2.png face3.png face4.png face5.png", "--mipmaps");
    addFixture("cube.dds", "cube.dds");
    const SCase cases[] = {{"cube.pvr", "face%d.png"}, {"cube.dds", "cubeface%d.dds"}};
    m_manager->setFlag(ETMF_FILE_MIPMAPS, false);
    m_driver->setOption(EVDO_GENERATE_MIPMAPS, true);
    // Set by hand because the cube textures below need the driver to offer this feature.
    m_driver->setFeature(EVDF_TEXTURE_CUBE_MAP, true);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.file);
        CLogCatcher log;
        boost::intrusive_ptr<ITexture> texture = m_manager->getTexture(c.file);
        ASSERT_NE(texture, nullptr) << log.joined();
        ASSERT_EQ(texture->getType(), ETT_CUBE_MAP);
        EXPECT_EQ(texture->getMipmapCount(), 3);
        ASSERT_TRUE(texture->hasStatus(ETS_ONLY_CLIENT_LEVEL0));
        const auto* data = static_cast<const std::uint8_t*>(texture->getData());
        ASSERT_NE(data, nullptr);
        for (int face = 0; face < 6; ++face)
        {
            char picture[32];
            std::snprintf(picture, sizeof(picture), c.facePattern, face);
            // A face's whole chain is 16 + 4 + 1 = 21 pixels, but here the client copy holds 16
            // per face. Offsets taken from the file's layout would land in the wrong face from
            // face 1 on.
            const std::size_t at = texture->getClientFaceOffset(static_cast<E_TEXTURE_CUBE_MAP_FACE>(face));
            // Wraps the texture's bytes in place: foreign memory that the image must not delete,
            // because the texture still owns it. The cast is there because the constructor takes a
            // pointer to non-const data.
            CImage level0(texture->getPixelFormat(), core::dimension2d<int>(4, 4),
                          const_cast<std::uint8_t*>(data + at), true, false);
            EXPECT_TRUE(samePixels(readReference(fixtureFolder() + "/" + picture).rgba, toRGBA(level0)))
                << "face " << face;
        }
        m_manager->removeTexture(texture);
    }
}

TEST_F(TextureManagerTest, ContentIsTriedBeforeTheExtension)
{
    // PNG bytes under a .tga name: going by the extension first would hand them to the wrong
    // loader. The real TGA file beside it shows that such files still load.
    addFixture("square16.png", "looks_like.tga");
    addFixture("rgb24.tga", "plain.tga");
    addFixture("square16.png", "picture.dat");
    CLogCatcher log;
    const auto png = m_manager->getTexture("looks_like.tga");
    ASSERT_NE(png, nullptr);
    EXPECT_TRUE(samePixels(readReference(fixtureFolder() + "/square16.png").rgba, levelAsRGBA(png)));
    const auto tga = m_manager->getTexture("plain.tga");
    ASSERT_NE(tga, nullptr) << log.joined();
    EXPECT_TRUE(samePixels(readReference(fixtureFolder() + "/rgb24.tga").rgba, levelAsRGBA(tga)));
    EXPECT_NE(m_manager->getTexture("picture.dat"), nullptr) << "content alone is enough";

    // Sixty-four equal letters match no picture format, and the extension does not help either, so
    // both ways of finding a loader come to nothing.
    writeFile("noise.dat", std::string(64, 'x'));
    EXPECT_EQ(m_manager->getTexture("noise.dat"), nullptr);
    EXPECT_TRUE(log.contains("Could not load texture: noise.dat"));
}

TEST_F(TextureManagerTest, BrokenFilesGiveNoTextureAndSayWhy)
{
    struct SCase
    {
        const char* name;
        const char* options;
        const char* log;
    };
    // Each file is well formed except for one header field changed by the writer's option. The
    // logs are compared as a whole, so the order of the lines counts too: the loader's reasons
    // come first, the manager's summary last.
    const SCase cases[] = {
        {"nolevels.pvr", "--mipmaps --mipcount 0",
         "loading nolevels.pvr: corrupt header\nCould not load texture: nolevels.pvr\n"},
        {"huge.pvr", "--width 40000",
         "loading huge.pvr: texture size 40000 x 16 x 1 not supported\nloading huge.pvr: corrupt header\n"
         "Could not load texture: huge.pvr\n"},
    };
    for (const SCase& c : cases)
    {
        addPvr(c.name, "square16.png", c.options);
        CLogCatcher log;
        EXPECT_EQ(m_manager->getTexture(c.name), nullptr) << c.name;
        EXPECT_EQ(log.joined(), c.log);
    }
    // A failed load must not leave a half-made texture registered under its name.
    EXPECT_EQ(m_manager->getTextureCount(), 0u);
}

// How an image's pixels reach a texture: lent to it, copied, or repacked.
TEST_F(TextureManagerTest, ImagesAreLentOnlyToTexturesUploadedAndReleasedAtOnce)
{
    struct SCase
    {
        const char* what;
        bool keepClientData;
        bool bindOnCreate;
        // Rows of the image wider than the texture's.
        bool paddedRows;
        // True when the texture's client data at its first upload is the image's own memory rather
        // than a copy.
        bool lent;
        const char* log;
    };
    // Lending needs all three conditions at once: no client copy to keep, an upload on creation,
    // and rows as wide as the texture's. Each further case breaks one or more of them. The
    // repacking message is expected only for padded rows with the keep flag off.
    const SCase cases[] = {
        {"lent", false, true, false, true, ""},
        {"kept client copy", true, true, false, false, ""},
        {"uploaded later", false, false, false, false, ""},
        {"padded rows", false, true, true, false, "adding texture t: repacking\n"},
        {"padded rows, uploaded later", false, false, true, false, "adding texture t: repacking\n"},
        {"padded rows, kept client copy", true, true, true, false, ""},
    };
    // Two rows of three pixels at 3 bytes each: 2 x 9 = 18 bytes.
    const Bytes rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    m_driver->setOption(EVDO_GENERATE_MIPMAPS, false);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_manager->setFlag(ETMF_KEEP_CLIENT_DATA, c.keepClientData);
        m_manager->setFlag(ETMF_BIND_ON_CREATE, c.bindOnCreate);
        // The 32 zero bytes cover both sizes, 4 x 2 x 3 = 24 and 3 x 2 x 3 = 18.
        boost::intrusive_ptr<CImage> image = makeImage(EPF_R8G8B8, c.paddedRows ? 4 : 3, 2, Bytes(32, 0));
        // Lowering the width after construction leaves the pitch as computed for 4 pixels, so each
        // row ends in one unused pixel. The rows are therefore written one by one at the pitch.
        image->width = 3;
        for (std::size_t row = 0; row < 2; ++row)
        {
            std::memcpy(image->data + row * image->pitch, rgb.data() + row * 9, 9);
        }
        const std::uint8_t* pixels = image->data;
        CLogCatcher log;
        boost::intrusive_ptr<ITexture> texture = m_manager->addTexture("t", image, false);
        ASSERT_NE(texture, nullptr);
        // Drops the test's reference before the texture is examined. A texture still pointing at
        // lent memory would read freed pixels in the checks below.
        image = nullptr;
        EXPECT_EQ(log.joined(), c.log);
        // Without an upload the recorded pointer stays null and differs from the image's, which is
        // what the cases uploaded later expect.
        EXPECT_EQ(recording(texture)->dataAtBind == pixels, c.lent);
        if (c.bindOnCreate)
        {
            EXPECT_EQ(recording(texture)->uploaded, rgb);
        }
        // The client copy disappears only when the upload has happened and nobody asked to keep
        // it; otherwise it must hold the packed 18 bytes.
        const bool released = c.bindOnCreate && !c.keepClientData;
        EXPECT_EQ(clientLevel0(texture), released ? Bytes() : rgb);
        m_manager->removeTexture(texture);
    }
}

TEST_F(TextureManagerTest, LentImageMemoryNeverStaysInATextureWhoseUploadFailed)
{
    // Has to be set before the texture is added, because the driver chooses the failing texture
    // class at creation.
    m_driver->failUploads = true;
    m_manager->setFlag(ETMF_KEEP_CLIENT_DATA, false);
    m_driver->setOption(EVDO_GENERATE_MIPMAPS, false);
    const Bytes rgba = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160};
    boost::intrusive_ptr<CImage> image = makeImage(EPF_R8G8B8A8, 2, 2, rgba);
    const boost::intrusive_ptr<ITexture> texture = m_manager->addTexture("lent", image, false);
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(texture->hasStatus(ETS_BIND_FAILED));
    // The upload failed, so the pixels are still needed. The texture must hold them in memory of
    // its own by now, because the image is released on the next line.
    EXPECT_TRUE(texture->hasStatus(ETS_OWNS_DATA));
    image = nullptr;
    EXPECT_EQ(clientLevel0(texture), rgba);
    // The retry at the next bind has the pixels to send.
    EXPECT_TRUE(texture->isLevelDirty(ETCMF_POSITIVE_X, 0));
}

TEST_F(TextureManagerTest, ImageLevelsAreUsedOnlyForAFullChain)
{
    m_driver->setOption(EVDO_GENERATE_MIPMAPS, false);
    struct SCase
    {
        unsigned imageLevels;
        std::uint8_t textureLevels;
        bool onlyLevel0;
    };
    // A 4 x 4 image has two levels below its base, 2 x 2 and 1 x 1. With both present the texture
    // takes all its levels from the image; with one missing it still has three levels but client
    // data for level 0 only.
    for (const SCase& c : {SCase{2, 3, false}, SCase{1, 3, true}})
    {
        SCOPED_TRACE(c.imageLevels);
        const boost::intrusive_ptr<CImage> image =
            adopt(new CImage(EPF_L8, core::dimension2d<int>(4, 4), true));
        image->fill(SColor(9, 9, 9));
        // Level buffer 0 is level 1, so its side is 4 >> 1 = 2. Filling each buffer with its level
        // number lets the check below see which level ended up where.
        for (unsigned level = 0; level < image->mipLevelCount; ++level)
        {
            const int side = 4 >> (level + 1);
            std::memset(image->mipLevels[level], static_cast<int>(level + 1),
                        static_cast<std::size_t>(side * side));
        }
        // An image that holds fewer levels than down to 1 x 1.
        image->mipLevelCount = c.imageLevels;
        boost::intrusive_ptr<ITexture> texture = m_manager->addTexture("levels", image, false);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getMipmapCount(), c.textureLevels);
        EXPECT_EQ(texture->hasStatus(ETS_ONLY_CLIENT_LEVEL0), c.onlyLevel0);
        if (!c.onlyLevel0)
        {
            const auto* data = static_cast<const std::uint8_t*>(texture->getData());
            // From the start of level 1 to the end of level 2 there are 4 + 1 = 5 bytes: four ones
            // and a single two.
            EXPECT_EQ(Bytes(data + texture->getLevelOffset(1), data + texture->getLevelOffset(3)),
                      (Bytes{1, 1, 1, 1, 2}));
        }
        image->mipLevelCount = 2;
        m_manager->removeTexture(texture);
    }
}

TEST_F(TextureManagerTest, LayoutOverridesImagesCannotHaveAreRefusedWithAWarning)
{
    const auto plain = makeImage(EPF_L8, 4, 4, Bytes(64, 1));
    CLogCatcher log;
    // A uniform pitch is accepted for an image without smaller levels. The same request is refused
    // further down for an image that has them.
    EXPECT_EQ(m_manager->addTexture("u", plain, false, ETL_LINEAR_UNIFORM_PITCH)->getLayout(),
              ETL_LINEAR_UNIFORM_PITCH);
    EXPECT_EQ(m_manager->addTexture("s", plain, false, ETL_SWIZZLED)->getLayout(), ETL_LINEAR);
    const boost::intrusive_ptr<CImage> levels = adopt(new CImage(EPF_L8, core::dimension2d<int>(4, 4), true));
    EXPECT_EQ(m_manager->addTexture("m", levels, false, ETL_LINEAR_UNIFORM_PITCH)->getLayout(), ETL_LINEAR);
    EXPECT_EQ(log.joined(),
              "adding texture s: ignoring layout override Swizzled (not supported when creating "
              "textures from images)\n"
              "adding texture m: ignoring layout override Linear Uniform Pitch (not supported when "
              "creating textures from images with mipmaps)\n"
              "adding texture m: repacking\n");
    // Two refused layouts and one repacking message, all logged as warnings; the accepted layout
    // logs nothing.
    EXPECT_EQ(log.count(ELL_WARNING), 3u);
}

TEST_F(TextureManagerTest, ReloadRefillsPictureTexturesFromTheirSourceFile)
{
    addFixture("square16.png", "tex.png");
    addPvr("tex.pvr", "square16.png");
    const auto png = m_manager->getTexture("tex.png");
    const auto pvr = m_manager->getTexture("tex.pvr");
    ASSERT_NE(png, nullptr);
    ASSERT_NE(pvr, nullptr);
    const Bytes pngPixels = clientLevel0(png);
    const Bytes pvrPixels = clientLevel0(pvr);
    m_manager->clearDriverSpecificResources();
    for (const auto& texture : {png, pvr})
    {
        // Clears the client copies so that any pixels found afterwards must have come from the
        // source file.
        std::memset(texture->getData(), 0, texture->getLevelSize(0));
    }
    const auto& textures = m_manager->getTextures();
    for (auto entry = textures.idBegin(); entry != textures.idEnd(); ++entry)
    {
        m_manager->rmReloadDataTexture(entry, entry->first.get());
    }
    EXPECT_EQ(clientLevel0(png), pngPixels);
    EXPECT_TRUE(png->hasStatus(ETS_BOUND));
    EXPECT_EQ(clientLevel0(pvr), Bytes(pvrPixels.size(), 0)) << "streamed textures are not reloaded";
}

TEST_F(TextureManagerTest, ASourceFileThatChangedShapeIsNotReloaded)
{
    addFixture("square16.png", "tex.png");
    const auto texture = m_manager->getTexture("tex.png");
    ASSERT_NE(texture, nullptr);
    // Replaces the 16 x 16 source with a 4 x 4 picture under the same name, so it no longer fits
    // the texture.
    addFixture("face0.png", "tex.png");
    // The value 7 marks the client copy; the last check finds it unchanged if the reload wrote
    // nothing.
    std::memset(texture->getData(), 7, texture->getLevelSize(0));
    m_manager->rmReloadDataTexture(m_manager->getTextures().idBegin(), "tex.png");
    EXPECT_EQ(clientLevel0(texture), Bytes(texture->getLevelSize(0), 7));
}

TEST_F(TextureManagerTest, BackgroundLoadsHandTheUploadToTheGraphicsThread)
{
    addPvr("late.pvr", "square16.png");
    const boost::intrusive_ptr<io::IReadFile> file = adopt(m_fileSystem->createAndOpenFile("late.pvr"));
    ASSERT_NE(file, nullptr);
    const boost::intrusive_ptr<IImageLoader> loader = m_manager->getImageLoader(file.get());
    ASSERT_NE(loader, nullptr);
    STextureDesc desc;
    // The header goes first because the texture is created from the description it fills in, and
    // the task later loads the pixels into that texture.
    ASSERT_TRUE(loader->loadTextureHeader(file.get(), desc));
    const boost::intrusive_ptr<ITexture> texture = m_driver->createTexture("late", desc);

    task::CCpuGraphicsTaskHandler main;
    task::CCpuTaskHandler::init(1);
    // The task gets the file as a bare pointer, so the file has to live until the load is done; it
    // is declared earlier and therefore destroyed later.
    task::CCpuTask load(
        CTextureManager::SImageLoaderTask(m_manager, loader, file.get(), texture, desc, true, true));
    load.push();
    // A limit on the wait, so that a load that never finishes fails the test instead of hanging
    // it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!load.isDone() && std::chrono::steady_clock::now() < limit)
    {
        // This thread plays the graphics thread. The worker hands its upload over to it, so the
        // load cannot finish unless this is run again and again.
        main.run(false);
        std::this_thread::yield();
    }
    // Stops the worker before the assertion, which would otherwise leave the test early with the
    // worker still running.
    task::CCpuTaskHandler::exit();
    ASSERT_TRUE(load.isDone());
    EXPECT_TRUE(texture->hasStatus(ETS_BOUND | ETS_DATA_READY));
    EXPECT_EQ(texture->getData(), nullptr) << "released after the upload";
    EXPECT_EQ(recording(texture)->calls, (std::vector<std::string>{"bind"}));
}

} // namespace
} // namespace travik::video
