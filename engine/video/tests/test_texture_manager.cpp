// The texture registry: names and ids, placeholders, renames, removal and
// the image writers.
#include "engine/video/tests/test_texture_manager_support.h"

#include <cstring>
#include <string>

namespace travik::video
{
namespace
{

using namespace test;

// Tests that read getTextureList pass true; with the default the texture is registered but need
// not be listed.
STextureDesc smallDesc(bool keepInList = false)
{
    STextureDesc desc = makeDesc(4, 4, false, EPF_R8G8B8A8);
    desc.KeepInList = keepInList;
    return desc;
}

// The last argument of addTexture decides what a taken name means. With false a new texture is
// made and a letter from A on is appended, so a second "a" becomes "aA" and a third "aB"; with
// true the registered texture is returned.
TEST_F(TextureManagerTest, TakenNamesGetCapitalLettersOrGiveTheRegisteredTexture)
{
    CLogCatcher log;
    const boost::intrusive_ptr<ITexture> a = m_manager->addTexture("a", smallDesc(), false);
    const boost::intrusive_ptr<ITexture> second = m_manager->addTexture("a", smallDesc(), false);
    const boost::intrusive_ptr<ITexture> third = m_manager->addTexture("a", smallDesc(), false);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(a->getName(), "a");
    EXPECT_EQ(second->getName(), "aA");
    EXPECT_EQ(third->getName(), "aB");
    // Choosing another name is silent; the message comes only when the existing texture is handed
    // back, as the next step shows.
    EXPECT_EQ(log.joined(), "");

    EXPECT_EQ(m_manager->addTexture("a", smallDesc(), true), a);
    EXPECT_EQ(log.joined(), "adding texture a: name exists already\n");
    EXPECT_EQ(log.count(ELL_INFORMATION), 1u);

    // Four calls but three entries, because the call that reused "a" added nothing. Ids count up
    // from 0 in order of adding and are what getTextureById takes.
    EXPECT_EQ(m_manager->getTextureCount(), 3u);
    EXPECT_EQ((std::vector<int>{a->getId(), second->getId(), third->getId()}), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(m_manager->findTexture("aA"), second);
    EXPECT_EQ(m_manager->getTextureById(2), third);
}

TEST_F(TextureManagerTest, SizeShortcutTakesUsageFromTheFlagsAndMipmapsFromTheDriver)
{
    struct SCase
    {
        std::uint32_t flags;
        E_BUFFER_USAGE usage;
    };
    // The last row fixes the precedence: with both flags set, system usage wins over dynamic
    // usage.
    const SCase cases[] = {{0, EBU_STATIC},
                           {ETMF_DYNAMIC_USAGE, EBU_DYNAMIC},
                           {ETMF_SYSTEM_USAGE, EBU_SYSTEM},
                           {ETMF_SYSTEM_USAGE | ETMF_DYNAMIC_USAGE, EBU_SYSTEM}};
    for (const SCase& c : cases)
    {
        // Both flags are written in each round because the manager keeps them between calls, and a
        // flag left from the row before would change the expected usage.
        m_manager->setFlag(ETMF_DYNAMIC_USAGE, (c.flags & ETMF_DYNAMIC_USAGE) != 0);
        m_manager->setFlag(ETMF_SYSTEM_USAGE, (c.flags & ETMF_SYSTEM_USAGE) != 0);
        // Later rounds find "t" taken. Passing false gives them a fresh texture under a changed
        // name; true would return the first round's texture with its old usage.
        const auto texture = m_manager->addTexture(core::dimension2d<int>(8, 8), "t", EPF_L8, false);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getUsage(), c.usage) << c.flags;
        // An 8 x 8 texture has the levels 8, 4, 2 and 1, hence four.
        EXPECT_EQ(texture->getMipmapCount(), 4u) << "the driver generates mipmaps by default";
    }
    // With the option off the same call gives level 0 alone. The option is read when the texture
    // is added, so it has to change before the call.
    m_driver->setOption(EVDO_GENERATE_MIPMAPS, false);
    EXPECT_EQ(m_manager->addTexture(core::dimension2d<int>(8, 8), "t", EPF_L8, false)->getMipmapCount(), 1u);
}

TEST_F(TextureManagerTest, RefusedDescriptionsRegisterNothing)
{
    CLogCatcher log;
    // DXT5 stores blocks of 4 x 4 texels, and 6 is not a multiple of 4, so the description is
    // refused before anything enters the registry.
    EXPECT_EQ(m_manager->addTexture("dxt", makeDesc(6, 6, false, EPF_COMPRESSED_RGBA_S3TC_DXT5), false),
              nullptr);
    // A null name is refused with a null result, even though the description itself is valid.
    EXPECT_EQ(m_manager->addTexture(nullptr, smallDesc(), false), nullptr);
    EXPECT_EQ(m_manager->getTextureCount(), 0u);
    EXPECT_TRUE(log.contains("adding texture dxt: texture size is not a multiple of its pixel format's"));
}

TEST_F(TextureManagerTest, PlaceHoldersAreMadeOnceWithTheirColourAndNearestFiltering)
{
    // Cube maps have to be switched on in the test driver first; without the feature this
    // placeholder comes back null.
    m_driver->setFeature(EVDF_TEXTURE_CUBE_MAP, true);
    ITexture* cube = m_manager->getPlaceHolder(CTextureManager::EPH_TEXTURE_NOT_FOUND, ETT_CUBE_MAP);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->getName(), "travik::texture-not-found-cube-map");
    EXPECT_EQ(cube->getType(), ETT_CUBE_MAP);
    EXPECT_EQ(cube->getPixelFormat(), EPF_R8G8B8A8);
    EXPECT_EQ(cube->getMinFilter(), ETFT_NEAREST);
    EXPECT_EQ(cube->getMagFilter(), ETFT_NEAREST);
    for (std::uint8_t face = 0; face < 6; ++face)
    {
        // The faces lie in one client block, and getClientFaceOffset gives the distance in bytes
        // to each. Reading the first texel of all six catches a fill that stops after the first
        // face.
        const auto* texel = static_cast<const std::uint8_t*>(cube->getData()) +
                            cube->getClientFaceOffset(static_cast<E_TEXTURE_CUBE_MAP_FACE>(face));
        EXPECT_EQ(Bytes(texel, texel + 4), (Bytes{255, 0, 128, 255})) << "face " << int(face);
    }
    // The second request has to come from the slot: the same pointer, and no further entry in the
    // registry.
    const std::size_t count = m_manager->getTextureCount();
    EXPECT_EQ(m_manager->getPlaceHolder(CTextureManager::EPH_TEXTURE_NOT_FOUND, ETT_CUBE_MAP), cube);
    EXPECT_EQ(m_manager->getTextureCount(), count);

    // Each kind of placeholder has its own name and colour, so a failed bind can be told from a
    // missing texture on screen.
    ITexture* failed = m_manager->getPlaceHolder(CTextureManager::EPH_TEXTURE_BIND_FAILED, ETT_2D);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->getName(), "travik::texture-bind-failed-2d");
    EXPECT_EQ(clientLevel0(failed), (Bytes{55, 215, 55, 255}));
}

TEST_F(TextureManagerTest, ATextureNamedLikeAPlaceHolderIsTakenUnchanged)
{
    // The name is exactly the one the manager would give its own 2D placeholder, so the lookup by
    // name finds this texture and nothing is created.
    const auto own = m_manager->addTexture("travik::texture-not-found-2d", smallDesc(), false);
    // Linear filtering serves as a marker: the set-up of a made placeholder would turn it into
    // nearest.
    own->setMagFilter(ETFT_LINEAR);
    EXPECT_EQ(m_manager->getPlaceHolder(CTextureManager::EPH_TEXTURE_NOT_FOUND, ETT_2D), own.get());
    // The texture was added without pixels and still has no client data. Writing a placeholder
    // colour would have given it some.
    EXPECT_EQ(own->getData(), nullptr) << "no colour is written into it";
    EXPECT_EQ(own->getMagFilter(), ETFT_LINEAR);
}

TEST_F(TextureManagerTest, APlaceHolderTheDriverRefusesIsTriedAgainLater)
{
    // The cube map feature is still off here, so the driver refuses. The failure must leave
    // neither an entry in the registry nor a mark in the slot, or the retry below would fail too.
    EXPECT_EQ(m_manager->getPlaceHolder(CTextureManager::EPH_TEXTURE_NOT_FOUND, ETT_CUBE_MAP), nullptr);
    EXPECT_EQ(m_manager->getTextureCount(), 0u);
    m_driver->setFeature(EVDF_TEXTURE_CUBE_MAP, true);
    EXPECT_NE(m_manager->getPlaceHolder(CTextureManager::EPH_TEXTURE_NOT_FOUND, ETT_CUBE_MAP), nullptr);
    // A type value of 7 gives null even now that cube maps work, so the result comes from the
    // check of the type and not from the driver's features.
    EXPECT_EQ(
        m_manager->getPlaceHolder(CTextureManager::EPH_TEXTURE_NOT_FOUND, static_cast<E_TEXTURE_TYPE>(7)),
        nullptr);
}

TEST_F(TextureManagerTest, RemovalWaitsForTheLastOtherHolder)
{
    // There are two ways to remove. The overload for a raw pointer leaves the caller's references
    // alone, while the one for an intrusive pointer also gives up the reference passed in. Either
    // succeeds once nobody but the manager holds the texture.
    boost::intrusive_ptr<ITexture> texture = m_manager->addTexture("held", smallDesc(true), false);
    // Adding the same name with true returns the registered texture, which must not be entered in
    // the list a second time.
    m_manager->addTexture("held", smallDesc(true), true);
    EXPECT_EQ(m_manager->getTextureList(), (std::vector<ITexture*>{texture.get()})) << "listed once";
    boost::intrusive_ptr<ITexture> material = texture;

    // Two outside references remain, so the entry stays and can still be found by name. The
    // texture leaves the list at once all the same.
    EXPECT_FALSE(m_manager->removeTexture(texture.get()));
    EXPECT_EQ(m_manager->findTexture("held"), texture);
    EXPECT_TRUE(m_manager->getTextureList().empty());

    // The pointer passed in is set to null even though the removal fails, so the caller must not
    // use it afterwards.
    EXPECT_FALSE(m_manager->removeTexture(texture)) << "the material still holds it";
    EXPECT_EQ(texture, nullptr);
    // The raw pointer stays valid after the last outside reference goes, because the registry
    // still holds one.
    ITexture* raw = material.get();
    material = nullptr;
    EXPECT_TRUE(m_manager->removeTexture(raw));
    EXPECT_EQ(m_manager->getTextureCount(), 0u);

    // The caller's own reference does not block this overload, since it is given up as part of the
    // call.
    boost::intrusive_ptr<ITexture> alone = m_manager->addTexture("alone", smallDesc(), false);
    EXPECT_TRUE(m_manager->removeTexture(alone));
    EXPECT_EQ(m_manager->findTexture("alone"), nullptr);

    // This texture comes straight from the driver and was never registered. The call reports false
    // but still clears the pointer.
    boost::intrusive_ptr<ITexture> stranger = m_driver->createTexture("stranger", smallDesc());
    EXPECT_FALSE(m_manager->removeTexture(stranger));
    EXPECT_EQ(stranger, nullptr);
}

TEST_F(TextureManagerTest, RemovingAPlaceHolderForgetsItsSlot)
{
    ITexture* first = m_manager->getPlaceHolder(CTextureManager::EPH_TEXTURE_NOT_FOUND, ETT_2D);
    ASSERT_NE(first, nullptr);
    // The removal frees the texture, so first dangles from here on. A slot that kept it would hand
    // out a dead pointer on the next request.
    EXPECT_TRUE(m_manager->removeTexture(first));
    ITexture* second = m_manager->getPlaceHolder(CTextureManager::EPH_TEXTURE_NOT_FOUND, ETT_2D);
    ASSERT_NE(second, nullptr);
    // The new texture may land at the address of the old one, so it is compared with the
    // registry's entry and not with first.
    EXPECT_EQ(m_manager->findTexture("travik::texture-not-found-2d").get(), second);
    EXPECT_EQ(clientLevel0(second), (Bytes{255, 0, 128, 255}));
}

TEST_F(TextureManagerTest, SetPlaceHolderReplacesTheSlotsTexture)
{
    const boost::intrusive_ptr<ITexture> own = m_driver->createTexture("own", smallDesc());
    // The slot is filled first, so that setPlaceHolder has a made texture to replace and to take
    // out of the registry.
    ASSERT_NE(m_manager->getPlaceHolder(CTextureManager::EPH_TEXTURE_BIND_FAILED, ETT_2D), nullptr);
    m_manager->setPlaceHolder(CTextureManager::EPH_TEXTURE_BIND_FAILED, own.get());
    EXPECT_EQ(m_manager->getPlaceHolder(CTextureManager::EPH_TEXTURE_BIND_FAILED, ETT_2D), own.get());
    EXPECT_EQ(m_manager->getTextureCount(), 0u) << "the made placeholder went, the new one is not registered";
    // Clearing by texture empties the slot that holds it, and the next request makes a default
    // placeholder. Since own is still alive, its address cannot be reused and the comparison below
    // is meaningful.
    m_manager->clearPlaceHolder(ETT_2D, own.get());
    EXPECT_NE(m_manager->getPlaceHolder(CTextureManager::EPH_TEXTURE_BIND_FAILED, ETT_2D), own.get());
}

TEST_F(TextureManagerTest, PlaceHolderSlotsHoldTheirTextures)
{
    // The owner lets its texture go while it stands in a slot: the slot keeps
    // it alive, and the clean-up that follows frees it.
    boost::intrusive_ptr<ITexture> own = m_driver->createTexture("own", smallDesc());
    ITexture* raw = own.get();
    // The same texture goes into two slots, and each slot takes a reference of its own.
    m_manager->setPlaceHolder(CTextureManager::EPH_TEXTURE_NOT_FOUND, raw);
    m_manager->setPlaceHolder(CTextureManager::EPH_TEXTURE_BIND_FAILED, raw);
    own.reset();
    EXPECT_EQ(m_manager->getPlaceHolder(CTextureManager::EPH_TEXTURE_NOT_FOUND, ETT_2D), raw);
    // The owner has let go, so the two references are those of the two slots.
    EXPECT_EQ(raw->getReferenceCount(), 2);
    // This drops both references and frees the texture; raw must not be used after it.
    m_manager->clearPlaceHolders();
    ITexture* made = m_manager->getPlaceHolder(CTextureManager::EPH_TEXTURE_NOT_FOUND, ETT_2D);
    ASSERT_NE(made, nullptr);
    // The colour shows that this is a newly made placeholder. Comparing it with raw would prove
    // little, as the freed address can come back.
    EXPECT_EQ(clientLevel0(made), (Bytes{255, 0, 128, 255}));

    // A made placeholder someone else uses stays through the clean-up and is
    // removed only once that user lets it go.
    const boost::intrusive_ptr<ITexture> user(made);
    // The clean-up takes what the manager alone still holds. The reference in user keeps both the
    // texture and its slot.
    m_driver->removeUnused();
    EXPECT_EQ(m_manager->getPlaceHolder(CTextureManager::EPH_TEXTURE_NOT_FOUND, ETT_2D), made);
    EXPECT_FALSE(m_manager->removeTexture(made));
    EXPECT_EQ(m_manager->getTextureCount(), 1u);
}

TEST_F(TextureManagerTest, RenamesMoveTheEntryAndKeepItsIdAndSource)
{
    const auto first = m_manager->addTexture("first", smallDesc(), false);
    const auto second = m_manager->addTexture("second", smallDesc(), false);
    const std::uint16_t id = first->getId();

    // A name in use is refused without appending a letter, unlike in addTexture, and the texture
    // stays reachable under its old name.
    EXPECT_FALSE(m_manager->renameTexture(first.get(), "second"));
    EXPECT_EQ(first->getName(), "first");
    EXPECT_EQ(m_manager->findTexture("first"), first);

    EXPECT_TRUE(m_manager->renameTexture(first.get(), "renamed"));
    EXPECT_EQ(first->getName(), "renamed");
    // Entries are found by name, so a rename has to move the entry. The id must survive the move,
    // because callers may keep it for getTextureById.
    EXPECT_EQ(first->getId(), id);
    EXPECT_EQ(m_manager->findTexture("renamed"), first);
    EXPECT_EQ(m_manager->findTexture("first"), nullptr);
    EXPECT_EQ(m_manager->findTexture("second"), second);
    // The old name is free again and the renamed entry survives removal.
    EXPECT_NE(m_manager->addTexture("first", smallDesc(), false), nullptr);

    const boost::intrusive_ptr<ITexture> stranger = m_driver->createTexture("stranger", smallDesc());
    // The name is free, so the refusal is due to the texture not being in the registry.
    EXPECT_FALSE(m_manager->renameTexture(stranger.get(), "free"));
}

TEST_F(TextureManagerTest, RenamedTexturesKeepTheirSourceFile)
{
    const boost::intrusive_ptr<ITexture> texture = m_driver->createTexture("loaded", smallDesc());
    // This overload registers a finished texture together with the format and file it came from,
    // and returns its id.
    const std::uint16_t id = m_manager->addTexture(texture, EPF_L8, "art/loaded.png");
    ASSERT_TRUE(m_manager->renameTexture(texture.get(), "other"));
    EXPECT_STREQ(m_manager->getTextureSourceFile(id), "art/loaded.png");
    // L8 differs from the texture's own R8G8B8A8, so the value must be the recorded source format
    // and not the format of the texture.
    EXPECT_EQ(m_manager->getTextureSourceFormat(id), EPF_L8);
    // An unknown id gives an empty string and not null, so the result can be used as text without
    // a check.
    EXPECT_STREQ(m_manager->getTextureSourceFile(77), "");
}

TEST_F(TextureManagerTest, UnusedTexturesAndPlaceHoldersGoWithTheDriversCleanUp)
{
    const auto kept = m_manager->addTexture("kept", smallDesc(true), false);
    // The returned pointer is dropped at once, which leaves the manager as the sole holder and
    // makes this texture a candidate for the clean-up.
    m_manager->addTexture("dropped", smallDesc(true), false);
    ASSERT_NE(m_manager->getPlaceHolder(CTextureManager::EPH_TEXTURE_NOT_FOUND, ETT_2D), nullptr);

    m_driver->removeUnused();
    // Three entries shrink to one: "dropped" and the placeholder go, and "kept" stays because of
    // the local reference.
    EXPECT_EQ(m_manager->getTextureCount(), 1u);
    EXPECT_EQ(m_manager->findTexture("kept"), kept);
    // The list consists of plain pointers, so a removed texture has to leave it as well or its
    // entry would dangle.
    EXPECT_EQ(m_manager->getTextureList(), (std::vector<ITexture*>{kept.get()}));
    // The placeholder slot was forgotten with its texture: a new one is made.
    EXPECT_NE(m_manager->getPlaceHolder(CTextureManager::EPH_TEXTURE_NOT_FOUND, ETT_2D), nullptr);
    EXPECT_EQ(m_manager->getTextureCount(), 2u);
}

TEST_F(TextureManagerTest, ClearingDriverResourcesUnbindsEveryBoundTexture)
{
    const auto bound = m_manager->addTexture("bound", smallDesc(), false);
    const auto unbound = m_manager->addTexture("unbound", smallDesc(), false);
    bound->bind();
    ASSERT_TRUE(bound->hasStatus(ETS_BOUND));

    // The call unbinds what is bound and leaves the registry's textures in place.
    m_manager->clearDriverSpecificResources();
    EXPECT_FALSE(bound->hasStatus(ETS_BOUND));
    EXPECT_EQ(recording(bound)->calls, (std::vector<std::string>{"bind", "unbind"}));
    // A texture that was never bound gets no unbind call.
    EXPECT_TRUE(recording(unbound)->calls.empty());
    // The clearing is not final: with data set and marked dirty again, bind restores the bound
    // status.
    bound->setData(nullptr, true, false);
    bound->markDataDirty();
    bound->bind();
    EXPECT_TRUE(bound->hasStatus(ETS_BOUND));
}

TEST_F(TextureManagerTest, WritersAreChosenByExtensionAndNamesStayInTheDataFolder)
{
    const auto image = makeImage(EPF_R8G8B8, 3, 2, Bytes(24, 200));
    EXPECT_TRUE(m_manager->writeImageToFile(image, "shot.png"));
    const std::string png = readFile(path("shot.png"));
    ASSERT_GE(png.size(), 8u);
    // A PNG file begins with an 8-byte signature whose bytes 1 to 3 are the letters PNG; byte 0 is
    // not a letter and is skipped.
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // This runs the pngcheck tool through the shell and needs it installed, since a missing
    // command also gives a non-zero result.
    EXPECT_EQ(std::system(("pngcheck -q '" + path("shot.png").string() + "' > /dev/null").c_str()), 0);

    CLogCatcher log;
    // No writer takes the extension bmp, so the call fails and must not leave an empty file
    // behind.
    EXPECT_FALSE(m_manager->writeImageToFile(image, "shot.bmp"));
    EXPECT_FALSE(std::filesystem::exists(path("shot.bmp")));
    // One name is absolute and the other climbs out with "..". Both are refused, although their
    // extension does have a writer.
    const std::string outside = (m_root.parent_path() / "nl-texmgr-outside.png").string();
    for (const std::string& name : {outside, std::string("../nl-texmgr-outside.png")})
    {
        EXPECT_FALSE(m_manager->writeImageToFile(image, name.c_str())) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_EQ(log.count(ELL_ERROR), 2u) << log.joined();
}

TEST_F(TextureManagerTest, ImagesAreMadeCopiedAndConverted)
{
    const auto source =
        makeImage(EPF_R8G8B8A8, 4, 2, Bytes{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                            17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32});
    // Row 1 starts at byte 4 x 4 = 16 and column 1 adds 4, so the copy begins at offset 20, where
    // the value is 21, and takes two texels or 8 bytes.
    const auto part =
        m_manager->createImage(source, core::position2d<int>(1, 1), core::dimension2d<int>(2, 1));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(Bytes(part->data, part->data + 8), (Bytes{21, 22, 23, 24, 25, 26, 27, 28}));
    const auto converted = m_manager->createImage(EPF_A8R8G8B8, source);
    ASSERT_NE(converted, nullptr);
    // The channels are reordered by memory position: red, green, blue, alpha 1, 2, 3, 4 becomes
    // alpha, red, green, blue 4, 1, 2, 3.
    EXPECT_EQ(Bytes(converted->data, converted->data + 4), (Bytes{4, 1, 2, 3}));
    // 5 x 3 texels of one byte make 15, so rows are not padded to a multiple of four.
    EXPECT_EQ(m_manager->createImage(EPF_L8, core::dimension2d<int>(5, 3))->dataSize, 15u);
    std::uint8_t pixels[4] = {9, 8, 7, 6};
    const auto over =
        m_manager->createImageFromData(EPF_L8, core::dimension2d<int>(2, 2), pixels, true, false);
    // The image points at the caller's array and does not copy it, so the array has to outlive the
    // image. It is on the stack and must not be freed by the image either.
    EXPECT_EQ(over->data, pixels);
}

} // namespace
} // namespace travik::video
