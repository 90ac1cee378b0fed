// Loading textures from files and images, reloading them after the graphics
// context was lost, and the tasks that split a load between a worker thread
// and the graphics thread.
#include "engine/core/Printer.h"
#include "engine/core/thread/CTask.h"
#include "engine/io/IFileSystem.h"
#include "engine/io/archive/CZipReader.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/textures/CTextureManager.h"
#include "engine/video/textures/IImageLoader.h"

#include <algorithm>
#include <bit>
#include <new>

namespace travik::video
{

namespace
{

// In the file these are the bytes 0x50, 0x4B, 0x03, 0x04, which the function below assembles
// lowest byte first.
constexpr std::uint32_t ZipLocalHeaderSignature = 0x04034B50;

// Reads four bytes and puts the file back at its start.
bool startsWithZipHeader(io::IReadFile* file)
{
    // A file shorter than four bytes leaves read false, so it counts as no archive whatever the
    // buffer holds.
    std::uint8_t bytes[4] = {};
    const bool read = file->read(bytes, sizeof(bytes)) == static_cast<std::int32_t>(sizeof(bytes));
    // Goes to the start, not to the position the caller had, so getTextureInternal loads from
    // offset 0 even if the file had been partly read.
    file->seek(0);
    const std::uint32_t signature = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t{bytes[3]} << 24;
    return read && signature == ZipLocalHeaderSignature;
}

// The null pointer carries only a type and picks the string table by overload. The range test
// comes before the lookup, so a value past ETL_SWIZZLED does not index the table.
const char* layoutName(E_TEXTURE_LAYOUT layout)
{
    return layout <= ETL_SWIZZLED ? getStringsInternal(static_cast<E_TEXTURE_LAYOUT*>(nullptr))[layout]
                                  : "unknown";
}

// floor(log2(value)) for value >= 1.
unsigned floorLog2(std::int32_t value)
{
    // A value of 256 has a bit width of 9 and gives 8. Anything below 1 counts as 1 and gives 0,
    // which also keeps a negative size from turning into a huge unsigned one.
    return static_cast<unsigned>(std::bit_width(static_cast<std::uint32_t>(std::max(value, 1)))) - 1;
}

} // namespace

// Asks the loaders about the content first and falls back to the file name only when none
// recognises it, so a file with a misleading extension still reaches the right loader. Within each
// pass the order of m_imageLoaders decides. A null file or no match gives null, which callers must
// check.
boost::intrusive_ptr<IImageLoader> CTextureManager::getImageLoader(io::IReadFile* file) const
{
    if (file == nullptr)
    {
        return nullptr;
    }
    const std::int32_t position = file->getPos();
    for (const boost::intrusive_ptr<IImageLoader>& loader : m_imageLoaders)
    {
        const bool recognised = loader->isALoadableFileFormat(file);
        // Probing may move the file, so its position is restored before the next loader looks and
        // before the chosen one is returned.
        file->seek(position);
        if (recognised)
        {
            return loader;
        }
    }
    for (const boost::intrusive_ptr<IImageLoader>& loader : m_imageLoaders)
    {
        if (loader->isALoadableFileExtension(file->getFileName()))
        {
            return loader;
        }
    }
    return nullptr;
}

// Opens the zip wrapper if there is one, loads the texture and registers it with addTexture.
// Registration comes last, so a failed load leaves no entry behind.
boost::intrusive_ptr<ITexture> CTextureManager::getTextureInternal(io::IReadFile* file, const char* key,
                                                                   bool background)
{
    if (file == nullptr)
    {
        return nullptr;
    }
    // A zip-wrapped texture holds its file as the member of the same name.
    boost::intrusive_ptr<io::IReadFile> member;
    // A raw pointer to either the outer file or the archive member. The member's owner is declared
    // outside the block below so that this pointer stays valid through the load.
    io::IReadFile* source = file;
    if (startsWithZipHeader(file))
    {
        const boost::intrusive_ptr<io::CZipReader> archive(new io::CZipReader(file, true, true, 0), false);
        member = adopt(archive->openFile(file->getFileName()));
        source = member.get();
    }
    E_PIXEL_FORMAT format = EPF_UNKNOWN;
    // If the archive has no member of that name, source is null; the load is skipped and the error
    // names the outer file instead.
    boost::intrusive_ptr<ITexture> texture =
        source != nullptr ? loadTextureFromFile(source, key, format, background) : nullptr;
    const char* fileName = source != nullptr ? source->getFileName() : file->getFileName();
    if (texture == nullptr)
    {
        os::Printer::log("Could not load texture", fileName, ELL_ERROR);
        return nullptr;
    }
    os::Printer::log("Loaded texture", fileName, ELL_INFORMATION);
    addTexture(texture, format, fileName);
    return texture;
}

// Loading is always immediate; the flag is kept for the callers.
boost::intrusive_ptr<ITexture> CTextureManager::loadTextureFromFile(io::IReadFile* file, const char* name,
                                                                    E_PIXEL_FORMAT& format, bool)
{
    // With this flag on, fillFromImage never borrows the image's memory and binds without
    // releasing the client copy. Nothing here restores the old value, so it also holds for later
    // loads by this manager.
    setFlag(ETMF_KEEP_CLIENT_DATA, true);
    const boost::intrusive_ptr<IImageLoader> loader = getImageLoader(file);
    if (loader == nullptr)
    {
        return nullptr;
    }
    if (loader->hasTextureLoadInterface())
    {
        return loadThroughHeader(file, loader, name, format);
    }
    const boost::intrusive_ptr<CImage> image = loader->loadImage(file);
    if (image == nullptr)
    {
        return nullptr;
    }
    // This reports the format of the source image; the texture may have another one, in which case
    // copyLevels converts.
    format = image->format;
    boost::intrusive_ptr<ITexture> texture = createTextureFromImage(name, image, ETL_LINEAR);
    if (texture != nullptr)
    {
        texture->setDataReady();
    }
    return texture;
}

// Container formats describe the texture from their header and stream the
// data straight into its client copy, level by level.
boost::intrusive_ptr<ITexture>
CTextureManager::loadThroughHeader(io::IReadFile* file, const boost::intrusive_ptr<IImageLoader>& loader,
                                   const char* name, E_PIXEL_FORMAT& format)
{
    STextureDesc desc;
    if (!loader->loadTextureHeader(file, desc))
    {
        os::Printer::logf(ELL_ERROR, "loading %s: corrupt header", file->getFileName());
        return nullptr;
    }
    format = desc.Format;
    // Levels stored in the file count only when the manager's flag allows them; otherwise just
    // level 0 is taken from it.
    const bool fileLevels = desc.HasMipmaps && getFlag(ETMF_FILE_MIPMAPS);
    // Two descriptions are kept: the changed copy creates the texture, while desc still describes
    // the file and is what loadTextureData reads by.
    STextureDesc created = desc;
    created.HasMipmaps = m_driver->hasOption(EVDO_GENERATE_MIPMAPS) || fileLevels;
    // Usage from the loader's header stands unless one of these two flags asks for an override.
    if (getFlag(ETMF_SYSTEM_USAGE) || getFlag(ETMF_DYNAMIC_USAGE))
    {
        created.Usage = getUsageFromFlags();
    }
    boost::intrusive_ptr<ITexture> texture = m_driver->createTexture(name, created);
    if (texture == nullptr)
    {
        return nullptr;
    }
    texture->setData(nullptr, true, !fileLevels);
    texture->setSubstitute(nullptr);
    if (!loader->loadTextureData(file, texture, desc, nullptr, 0xFFFFFFFF))
    {
        os::Printer::logf(ELL_ERROR, "loading %s: failed to load data", file->getFileName());
        return nullptr;
    }
    // A loader may already have bound the texture while streaming. Otherwise it is bound here, and
    // passing false keeps the client copy.
    if (!texture->hasStatus(ETS_BOUND) && getFlag(ETMF_BIND_ON_CREATE))
    {
        texture->bind(false);
    }
    texture->setDataReady();
    return texture;
}

boost::intrusive_ptr<ITexture>
CTextureManager::createTextureFromImage(const char* name, const boost::intrusive_ptr<CImage>& image,
                                        E_TEXTURE_LAYOUT layout)
{
    if (image == nullptr)
    {
        return nullptr;
    }
    STextureDesc desc;
    desc.Format = image->format;
    desc.Usage = getUsageFromFlags();
    desc.Width = image->width;
    desc.Height = image->height;
    // The texture gets mipmaps if the driver can generate them or the image brings its own and the
    // flag allows their use.
    desc.HasMipmaps =
        m_driver->hasOption(EVDO_GENERATE_MIPMAPS) || (image->ownsMipLevels && getFlag(ETMF_FILE_MIPMAPS));
    // Uniform pitch for an image without mip levels is the one override honoured. Other non-linear
    // requests log a warning, and creation goes on with the default layout.
    if (layout == ETL_LINEAR_UNIFORM_PITCH && !image->ownsMipLevels)
    {
        desc.Layout = layout;
    }
    else if (layout == ETL_LINEAR_UNIFORM_PITCH)
    {
        os::Printer::logf(
            ELL_WARNING,
            "adding texture %s: ignoring layout override %s (not supported when creating textures "
            "from images with mipmaps)",
            name, layoutName(layout));
    }
    else if (layout != ETL_LINEAR)
    {
        os::Printer::logf(
            ELL_WARNING,
            "adding texture %s: ignoring layout override %s (not supported when creating textures "
            "from images)",
            name, layoutName(layout));
    }
    boost::intrusive_ptr<ITexture> texture = m_driver->createTexture(name, desc);
    // The null test short-circuits the fill. If the fill fails, the new texture is dropped with
    // its last reference.
    if (texture == nullptr || !fillFromImage(texture, image, name))
    {
        return nullptr;
    }
    return texture;
}

namespace
{

// Copies the image's levels into the texture's client copy, converting the
// pixel format and the row pitch.
bool copyLevels(const boost::intrusive_ptr<ITexture>& texture, const CImage& image, std::uint8_t levels)
{
    auto width = static_cast<std::uint32_t>(texture->getWidth());
    auto height = static_cast<std::uint32_t>(texture->getHeight());
    for (std::uint8_t level = 0; level < levels; ++level)
    {
        // mipLevelCount leaves out level 0, so level n is found at mipLevels[n - 1]. A count of 8
        // covers levels 1 to 8, stored at indices 0 to 7.
        const bool inImage = level == 0 || (image.mipLevels != nullptr && level <= image.mipLevelCount);
        const std::uint8_t* source = !inImage     ? nullptr
                                     : level == 0 ? image.data
                                                  : image.mipLevels[level - 1];
        // The mapping lives for one pass of the loop, so each level is released before the next is
        // mapped.
        const SMapTextureWrite mapped(texture, ETCMF_POSITIVE_X, level);
        if (source == nullptr || mapped.get() == nullptr ||
            !pixel_format::convert(
                image.format, source, level == 0 ? image.pitch : 0, texture->getPixelFormat(), mapped.get(),
                static_cast<std::uint32_t>(texture->getPitch(level)), width, height, false))
        {
            return false;
        }
        // Each side halves on its own and stops at 1: 8 by 2 goes to 4 by 1, 2 by 1 and 1 by 1.
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
    }
    return true;
}

} // namespace

// Gives the texture the image's pixels: it borrows the image's memory when
// the upload happens at once and keeps nothing, else it copies them.
bool CTextureManager::fillFromImage(const boost::intrusive_ptr<ITexture>& texture,
                                    const boost::intrusive_ptr<CImage>& image, const char* name)
{
    const bool wanted = image->ownsMipLevels && getFlag(ETMF_FILE_MIPMAPS);
    // The image's levels are used only if they reach down to 1 by 1. A 256 by 64 image needs
    // max(8, 6) = 8 levels beyond level 0; with 5, only level 0 is taken.
    const bool level0Only =
        !wanted || std::max(floorLog2(image->width), floorLog2(image->height)) != image->mipLevelCount;
    const bool keepClientData = getFlag(ETMF_KEEP_CLIENT_DATA);
    const bool bindOnCreate = getFlag(ETMF_BIND_ON_CREATE);
    void* borrowed = nullptr;
    if (image->data == nullptr)
    {
        texture->setData(nullptr, false, level0Only);
    }
    else
    {
        // The offset just past the last level equals the size of the whole chain.
        const std::size_t allLevels = texture->getLevelOffset(texture->getMipmapCount());
        const bool samePitch = texture->getPitch(0) == image->pitch;
        const bool sameFormat = texture->getPixelFormat() == image->format;
        // Borrowing needs memory the driver can take as it stands: same format and pitch, and for
        // a full chain the same total size. It also needs an immediate bind with no client copy
        // kept, because the image may be gone afterwards.
        const bool borrow = sameFormat && !keepClientData && bindOnCreate && samePitch &&
                            (texture->getMipmapCount() == 1 || level0Only || allLevels == image->dataSize);
        if (borrow)
        {
            borrowed = image->data;
            texture->setData(borrowed, false, level0Only);
        }
        else
        {
            const std::size_t size = level0Only ? texture->getLevelSize(0) : allLevels;
            auto* buffer = new (std::nothrow) std::uint8_t[size];
            if (buffer == nullptr)
            {
                return false;
            }
            // Passing true hands the buffer to the texture, so the failure return below does not
            // free it. This must come before copyLevels, which maps the client copy to write into
            // it.
            texture->setData(buffer, true, level0Only);
            if (!sameFormat)
            {
                os::Printer::logf(
                    ELL_WARNING, "adding texture %s: slow path pixel format conversion from %s to %s", name,
                    pixel_format::getName(image->format), pixel_format::getName(texture->getPixelFormat()));
            }
            else if ((!keepClientData && !samePitch) ||
                     (texture->getMipmapCount() > 1 && texture->getSizeInBytes() != image->dataSize))
            {
                os::Printer::logf(ELL_WARNING, "adding texture %s: repacking", name);
            }
            if (!copyLevels(texture, *image, level0Only ? 1 : texture->getMipmapCount()))
            {
                return false;
            }
        }
    }
    if (bindOnCreate)
    {
        texture->bind(!keepClientData);
    }
    // An upload that failed, or a driver that keeps client memory, would
    // leave the texture pointing into the image after the image is gone.
    if (borrowed != nullptr && texture->getData() == borrowed)
    {
        texture->copy();
    }
    return true;
}

// Refills the existing texture object from its source file, so pointers held elsewhere stay valid.
// Textures without a recorded source file are left as they are.
void CTextureManager::rmReloadDataTexture(TextureCollection::const_iterator entry, const char* name)
{
    const boost::intrusive_ptr<ITexture>& texture = m_textures.get(entry->second.id);
    const core::stringc& sourceFile = entry->second.properties.SourceFile;
    if (texture == nullptr || sourceFile.empty())
    {
        return;
    }
    const boost::intrusive_ptr<io::IReadFile> file = adopt(openDataFile(sourceFile.c_str()));
    // A file that could not be opened needs no test of its own, since getImageLoader answers null
    // for a null file.
    const boost::intrusive_ptr<IImageLoader> loader = getImageLoader(file.get());
    if (loader == nullptr)
    {
        return;
    }
    if (loader->hasTextureLoadInterface())
    {
        os::Printer::print("Check this part if it is working, removing the define");
        return;
    }
    // A source file that changed since the first load must not be read
    // into a texture of another shape.
    const boost::intrusive_ptr<CImage> image = loader->loadImage(file.get());
    if (image == nullptr || texture->getType() != ETT_2D || image->width != texture->getWidth() ||
        image->height != texture->getHeight())
    {
        return;
    }
    if (fillFromImage(texture, image, name))
    {
        texture->setDataReady();
    }
}

// The task holds its own clone of the file, so it does not depend on the caller's pointer while it
// waits for a worker. A null file stays null and makes the task do nothing.
CTextureManager::SImageLoaderTask::SImageLoaderTask(
    CTextureManager* manager, boost::intrusive_ptr<IImageLoader> loader, io::IReadFile* file,
    boost::intrusive_ptr<ITexture> texture, const STextureDesc& desc, bool bindAfterLoad, bool waitForBind)
    : Manager(manager), Loader(std::move(loader)), File(file != nullptr ? adopt(file->clone(true)) : nullptr),
      Texture(std::move(texture)), Desc(desc), BindAfterLoad(bindAfterLoad), WaitForBind(waitForBind)
{
}

void CTextureManager::SImageLoaderTask::operator()() const
{
    if (Loader == nullptr || File == nullptr || Texture == nullptr)
    {
        return;
    }
    Loader->loadTextureData(File.get(), Texture, Desc, nullptr, 0xFFFFFFFF);
    if (Texture->hasStatus(ETS_BOUND))
    {
        // The loader streamed into the driver object; what is left in the
        // client copy is uploaded later without this worker waiting.
        if (Texture->getData() != nullptr && BindAfterLoad)
        {
            (new task::CCpuGraphicsTask(SBindTextureTask{Manager, Texture, true}, true))->push();
        }
        return;
    }
    // Without WaitForBind no bind is queued here and the data is not marked ready, so that is left
    // to whoever started the task.
    if (WaitForBind)
    {
        task::CCpuGraphicsTask bind(SBindTextureTask{Manager, Texture, BindAfterLoad});
        bind.push();
        // The graphics task lives on this stack, so the worker must wait for it before the block
        // ends and destroys it.
        bind.wait(0);
    }
}

void CTextureManager::SBindTextureTask::operator()() const
{
    // Binding comes first, so the texture is reported ready only after its upload was attempted.
    Texture->bind(ReleaseClientData);
    Texture->setDataReady();
}

} // namespace travik::video
