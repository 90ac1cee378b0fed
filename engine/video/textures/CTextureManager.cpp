/*
 * Keeps one driver's textures in a registry, m_textures, and finds, creates, renames and drops
 * them through it. A lookup turns a path or name into a key, asks the registry, and loads from a
 * file on a miss; creation settles a free name first, then makes the texture, then registers it,
 * which gives it its id. Removal goes by reference counts: the registry holds one reference, each
 * placeholder slot one, and any further holder keeps the texture registered. Code near a removal
 * must therefore not keep an extra intrusive_ptr. Images pass through loader and writer lists that
 * the constructor fills.
 */
#include "engine/video/textures/CTextureManager.h"

#include "engine/core/Printer.h"
#include "engine/core/memory/CProcessBufferHeap.h"
#include "engine/io/IFileSystem.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/textures/IImageLoader.h"
#include "engine/video/textures/ImageCodecs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace travik::video
{

const std::uint8_t CTextureManager::PlaceHolderColor[EPH_COUNT][4] = {{255, 0, 128, 255}, {55, 215, 55, 255}};

namespace
{

const char* const PlaceHolderNames[CTextureManager::EPH_COUNT] = {"travik::texture-not-found",
                                                                  "travik::texture-bind-failed"};
// Row length of m_placeHolders, which is indexed as holder * TextureTypeCount + type. The array
// has EPH_COUNT * 4 slots, so this count must not exceed 4: with 4 types the last index is 1 * 4 +
// 3 = 7 of 8 slots.
constexpr std::uint32_t TextureTypeCount = ETT_RECTANGLE + 1;

// The placeholder's name: "<holder>-<type>", blanks turned to '-' and
// everything lower-case.
void formatPlaceHolderName(char (&name)[64], CTextureManager::E_PLACE_HOLDER holder, E_TEXTURE_TYPE type)
{
    // The null pointer only selects the string table of E_TEXTURE_TYPE by overload. snprintf cuts
    // a long name to 63 characters and still terminates it.
    std::snprintf(name, sizeof(name), "%s-%s", PlaceHolderNames[holder],
                  getStringsInternal(static_cast<E_TEXTURE_TYPE*>(nullptr))[type]);
    // Runs over the whole buffer, past the terminator too, so the caller passes a zeroed array;
    // zero bytes stay zero.
    for (char& c : name)
    {
        // The cast to unsigned char is needed because tolower is undefined for negative values
        // other than EOF.
        c = c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
}

} // namespace

// A null driver leaves m_fileSystem null as well, which the path lookups and the image writing
// treat as nothing to open.
CTextureManager::CTextureManager(IVideoDriver* driver)
    : m_driver(driver), m_fileSystem(driver != nullptr ? driver->getFileSystem() : nullptr)
{
    for (IImageLoader* loader : {createImageLoaderBMP(), createImageLoaderJPG(), createImageLoaderTGA(),
                                 createImageLoaderPNG(), createImageLoaderDDS(), createImageLoaderPVR()})
    {
        m_imageLoaders.push_back(adopt(loader));
    }
    // writeImageToFile tries the writers in list order, so these come before the external ones
    // that are appended later.
    for (IImageWriter* writer : {createImageWriterJPG(), createImageWriterTGA(), createImageWriterPNG()})
    {
        m_imageWriters.push_back(adopt(writer));
    }
}

CTextureManager::~CTextureManager()
{
    // The slots let go first, so that placeholders nobody else uses leave
    // with the other unused textures.
    for (boost::intrusive_ptr<ITexture>& slot : m_placeHolders)
    {
        slot.reset();
    }
    m_textures.removeUnused();
}

void CTextureManager::setFlag(E_TEXTURE_MANAGER_FLAG flag, bool on)
{
    // Other bits stay as they are. The default set is 0x01 | 0x02 | 0x40 = 0x43; switching
    // ETMF_BIND_ON_CREATE off leaves 0x41.
    m_flags = on ? (m_flags | flag) : (m_flags & ~std::uint32_t{flag});
}

E_BUFFER_USAGE CTextureManager::getUsageFromFlags() const
{
    if (getFlag(ETMF_SYSTEM_USAGE))
    {
        return EBU_SYSTEM;
    }
    return getFlag(ETMF_DYNAMIC_USAGE) ? EBU_DYNAMIC : EBU_STATIC;
}

// Names from callers are data names: they resolve below the data folder,
// and absolute names or ".." components are refused before anything opens.
io::IReadFile* CTextureManager::openDataFile(const char* path) const
{
    // Null, a missing file system and a refused name all give the same null result, so callers
    // need one check. The file returned is a raw pointer that callers wrap with adopt at once.
    if (path == nullptr || m_fileSystem == nullptr || !m_fileSystem->isValidDataName(path))
    {
        return nullptr;
    }
    return m_fileSystem->createAndOpenFile(path);
}

// Builds the registry key for a path when the caller gives no name. ETMF_FILE_NAMES is tested
// first and so wins over ETMF_ABSOLUTE_PATH_NAMES; with neither flag the path itself is the key.
// Changing these flags between two requests can change the key, and then the same file is not
// found under its earlier name.
core::stringc CTextureManager::getHashName(const char* path) const
{
    if (path == nullptr)
    {
        return {};
    }
    if (getFlag(ETMF_FILE_NAMES))
    {
        // The file is opened just to ask for its name and is released on return. If it can't be
        // opened, the path serves as the key, and the later open in getTexture reports the
        // failure.
        const boost::intrusive_ptr<io::IReadFile> file = adopt(openDataFile(path));
        return file != nullptr ? core::stringc(file->getFileName()) : core::stringc(path);
    }
    if (getFlag(ETMF_ABSOLUTE_PATH_NAMES) && m_fileSystem != nullptr)
    {
        return m_fileSystem->getAbsolutePath(path);
    }
    return path;
}

boost::intrusive_ptr<ITexture> CTextureManager::getTexture(const char* path, const char* name)
{
    // An explicit name replaces the path as the key, so a registered texture of that name is
    // returned whatever file the path points to.
    const core::stringc key = name != nullptr ? core::stringc(name) : getHashName(path);
    if (boost::intrusive_ptr<ITexture> found = findTexture(key.c_str()))
    {
        return found;
    }
    // Opened after the registry lookup, so a hit costs no file access here. A null path also
    // arrives at this point and is refused by openDataFile.
    const boost::intrusive_ptr<io::IReadFile> file = adopt(openDataFile(path));
    if (file == nullptr)
    {
        os::Printer::log("Could not find texture file", path != nullptr ? path : "", ELL_ERROR);
        return nullptr;
    }
    return getTextureInternal(file.get(), key.c_str(), false);
}

boost::intrusive_ptr<ITexture> CTextureManager::getTexture(io::IReadFile* file, const char* name,
                                                           bool background)
{
    if (file == nullptr)
    {
        return nullptr;
    }
    // Without a name the key comes from the file's own name, passed through the same flag policy
    // as a path.
    const core::stringc key = name != nullptr ? core::stringc(name) : getHashName(file->getFileName());
    if (boost::intrusive_ptr<ITexture> found = findTexture(key.c_str()))
    {
        return found;
    }
    return getTextureInternal(file, key.c_str(), background);
}

// False when the registered texture of that name is the answer: reuse was
// asked for, or no unique name fits.
bool CTextureManager::chooseName(const char* name, bool reuse, core::stringc& chosen,
                                 boost::intrusive_ptr<ITexture>& registered) const
{
    const std::uint16_t id = m_textures.getId(name);
    if (id == TextureCollection::InvalidId)
    {
        chosen = name;
        return true;
    }
    // Set before both refusals below, so a caller can return it unchanged when this method says
    // false. It is also set when a unique name is found, and callers then ignore it.
    registered = m_textures.get(id);
    if (reuse)
    {
        os::Printer::logf(ELL_INFORMATION, "adding texture %s: name exists already", name);
        return false;
    }
    // The callback answers whether a candidate is taken. The result is a process buffer that this
    // method must release, after its text has been copied into chosen.
    char* unique =
        core::detail::createUniqueName(name, MaxUniqueNameLength,
                                       [this](const char* candidate) {
                                           return m_textures.getId(candidate) != TextureCollection::InvalidId;
                                       });
    if (unique == nullptr)
    {
        os::Printer::logf(ELL_ERROR, "adding texture %s: Could not generate a unique name", name);
        return false;
    }
    chosen = unique;
    core::releaseProcessBuffer(unique);
    return true;
}

boost::intrusive_ptr<ITexture> CTextureManager::addTexture(const char* name, const STextureDesc& desc,
                                                           bool reuse)
{
    if (name == nullptr)
    {
        return nullptr;
    }
    core::stringc chosen;
    boost::intrusive_ptr<ITexture> registered;
    if (!chooseName(name, reuse, chosen, registered))
    {
        return registered;
    }
    // The driver gets the chosen name, not the requested one, because registration uses the name
    // the texture itself reports.
    boost::intrusive_ptr<ITexture> texture = m_driver->createTexture(chosen.c_str(), desc);
    if (texture == nullptr)
    {
        return nullptr;
    }
    addTexture(texture, desc.Format);
    // m_textureList holds raw pointers without a reference. It doesn't keep a texture alive, and
    // removeTexture has to take the pointer out before the texture goes.
    if (desc.KeepInList &&
        std::find(m_textureList.begin(), m_textureList.end(), texture.get()) == m_textureList.end())
    {
        m_textureList.push_back(texture.get());
    }
    return texture;
}

boost::intrusive_ptr<ITexture> CTextureManager::addTexture(const core::dimension2d<int>& size,
                                                           const char* name, E_PIXEL_FORMAT format,
                                                           bool reuse)
{
    STextureDesc desc;
    desc.Format = format;
    desc.Usage = getUsageFromFlags();
    desc.Width = size.width;
    desc.Height = size.height;
    // Mip levels are requested when the driver can generate them, since this texture starts
    // without any image data that could supply them.
    desc.HasMipmaps = m_driver->hasOption(EVDO_GENERATE_MIPMAPS);
    return addTexture(name, desc, reuse);
}

boost::intrusive_ptr<ITexture> CTextureManager::addTexture(const char* name,
                                                           const boost::intrusive_ptr<CImage>& image,
                                                           bool reuse, E_TEXTURE_LAYOUT layout)
{
    if (image == nullptr || name == nullptr)
    {
        return nullptr;
    }
    core::stringc chosen;
    boost::intrusive_ptr<ITexture> registered;
    if (!chooseName(name, reuse, chosen, registered))
    {
        return registered;
    }
    boost::intrusive_ptr<ITexture> texture = createTextureFromImage(chosen.c_str(), image, layout);
    if (texture != nullptr)
    {
        // The image's pixel format is recorded as the source format; no source file is given, so
        // that property stays empty.
        addTexture(texture, image->format);
    }
    return texture;
}

std::uint16_t CTextureManager::addTexture(const boost::intrusive_ptr<ITexture>& texture,
                                          E_PIXEL_FORMAT format, const char* sourceFile)
{
    if (texture == nullptr)
    {
        return TextureCollection::InvalidId;
    }
    // The key is the texture's own name. InvalidId means the registry didn't take it, and then
    // neither the properties nor the texture's id are touched.
    const std::uint16_t id = m_textures.insert(texture->getName().c_str(), texture);
    if (id == TextureCollection::InvalidId)
    {
        return id;
    }
    detail::texturemanager::STextureProperties& properties = m_textures.getProperties(id);
    properties.SourceFormat = format;
    if (sourceFile != nullptr)
    {
        properties.SourceFile = sourceFile;
    }
    // removeTexture and renameTexture reach the entry through this id, so it has to match the
    // registry's.
    texture->setId(id);
    return id;
}

// Looks up the name and then compares addresses. A texture can carry the same name as a registered
// one without being the registered one, so a name match alone isn't enough. An unknown name relies
// on get() giving null for InvalidId.
bool CTextureManager::isRegistered(const ITexture* texture) const
{
    return texture != nullptr &&
           m_textures.get(m_textures.getId(texture->getName().c_str())).get() == texture;
}

// The registry keys entries by the texture's name storage, so the entry
// moves to a copy of the new name before the texture's own name changes.
bool CTextureManager::renameTexture(ITexture* texture, const char* newName)
{
    // The new name must be free, which also makes renaming a texture to its present name return
    // false.
    if (newName == nullptr || !isRegistered(texture) ||
        m_textures.getId(newName) != TextureCollection::InvalidId)
    {
        return false;
    }
    const std::uint16_t id = texture->getId();
    // Copied because the rename moves the entry; the copy is written back under the same id once
    // the move has succeeded.
    const detail::texturemanager::STextureProperties properties = m_textures.getProperties(id);
    const std::size_t length = std::strlen(newName);
    // The registry keeps this buffer after a successful rename. After a refused one it still
    // belongs to this method and is freed here.
    auto* key = new char[length + 1];
    std::memcpy(key, newName, length + 1);
    if (!m_textures.rename(id, key, true))
    {
        delete[] key;
        return false;
    }
    texture->setName(newName);
    m_textures.getProperties(id) = properties;
    return true;
}

bool CTextureManager::removeTexture(ITexture* texture)
{
    if (texture == nullptr)
    {
        return false;
    }
    // The pointer leaves the list before the checks below, so a texture that stays registered is
    // no longer listed either. The search compares addresses and reads nothing from the texture.
    const auto listed = std::find(m_textureList.begin(), m_textureList.end(), texture);
    if (listed != m_textureList.end())
    {
        m_textureList.erase(listed);
    }
    if (!isRegistered(texture))
    {
        return false;
    }
    // The registry lets an entry go only when nothing else holds it; the
    // placeholder slots' references do not count, and go with the entry.
    if (texture->getReferenceCount() != 1 + countPlaceHolderSlots(texture))
    {
        return false;
    }
    // The slots must let go before the entry is removed, or their references would still count.
    // For a registered texture in two slots the expected count is 1 + 2 = 3, and this brings it
    // down to 1.
    forgetPlaceHolder(texture);
    return m_textures.remove(texture->getId());
}

bool CTextureManager::removeTexture(boost::intrusive_ptr<ITexture>& texture)
{
    // The raw pointer is used after the caller's reference is gone. That works because
    // isRegistered has shown that the registry holds a reference of its own.
    ITexture* raw = texture.get();
    if (!isRegistered(raw))
    {
        texture.reset();
        return false;
    }
    // With one caller and the registry the count is 2; this makes it 1, which is what the other
    // overload requires. Without it the caller's own reference would block the removal.
    texture.reset();
    return removeTexture(raw);
}

void CTextureManager::removeUnusedTextures()
{
    // Placeholders go first: a slot's reference would raise the count to 2 or more, and the test
    // below would take the texture for one in use.
    clearPlaceHolders();
    // Collected first and removed afterwards, so the registry doesn't change while it is being
    // walked. Raw pointers are needed, as an intrusive_ptr here would raise each count and make
    // removeTexture refuse.
    std::vector<ITexture*> unused;
    for (auto entry = m_textures.idBegin(); entry != m_textures.idEnd(); ++entry)
    {
        // Bound by reference because a copy would count as a second holder and the comparison with
        // 1 would fail.
        const boost::intrusive_ptr<ITexture>& texture = m_textures.get(entry->second.id);
        if (texture->getReferenceCount() == 1)
        {
            unused.push_back(texture.get());
        }
    }
    for (ITexture* texture : unused)
    {
        removeTexture(texture);
    }
}

boost::intrusive_ptr<ITexture> CTextureManager::findTexture(const char* name) const
{
    return m_textures.get(m_textures.getId(name));
}

boost::intrusive_ptr<ITexture> CTextureManager::getTextureById(std::uint16_t id) const
{
    return m_textures.get(id);
}

// The text belongs to the registry's entry, so copy it if it is needed after the texture may have
// been removed or renamed.
const char* CTextureManager::getTextureSourceFile(std::uint16_t id) const
{
    if (m_textures.get(id) == nullptr)
    {
        return "";
    }
    return m_textures.getProperties(id).SourceFile.c_str();
}

E_PIXEL_FORMAT CTextureManager::getTextureSourceFormat(std::uint16_t id) const
{
    return m_textures.get(id) == nullptr ? EPF_UNKNOWN : m_textures.getProperties(id).SourceFormat;
}

// The slot array works as a cache: a filled slot is returned as it is, an empty one is filled
// through addTexture under a fixed name per holder and type. The caller gets a raw pointer and no
// reference of its own.
ITexture* CTextureManager::getPlaceHolder(E_PLACE_HOLDER holder, E_TEXTURE_TYPE type)
{
    if (holder >= EPH_COUNT || type >= TextureTypeCount)
    {
        return nullptr;
    }
    boost::intrusive_ptr<ITexture>& slot = m_placeHolders[holder * TextureTypeCount + type];
    if (slot != nullptr)
    {
        return slot.get();
    }
    const ELOG_LEVEL level = os::Printer::getLogLevel();
    // A driver that can't make the type, or a name already in use, is an expected outcome here and
    // shouldn't be logged. The old level is restored below, so a new early return in between must
    // restore it too.
    os::Printer::setLogLevel(ELL_NONE);
    char name[64] = {};
    formatPlaceHolderName(name, holder, type);
    STextureDesc desc;
    desc.Type = type;
    desc.Format = EPF_R8G8B8A8;
    // With reuse set, addTexture may return a texture that was registered under this name before.
    // A grown registry shows that the texture is new; an older one keeps its pixels and filters.
    const std::uint16_t countBefore = m_textures.size();
    const boost::intrusive_ptr<ITexture> texture = addTexture(name, desc, true);
    if (texture != nullptr && m_textures.size() > countBefore)
    {
        for (std::uint8_t face = 0; face < texture->getFaceCount(); ++face)
        {
            const SMapTextureWrite mapped(texture, static_cast<E_TEXTURE_CUBE_MAP_FACE>(face), 0);
            if (mapped.get() != nullptr)
            {
                // Four bytes are one R8G8B8A8 texel, in the byte order of PlaceHolderColor.
                std::memcpy(mapped.get(), PlaceHolderColor[holder], 4);
            }
        }
        texture->setMinFilter(ETFT_NEAREST);
        texture->setMagFilter(ETFT_NEAREST);
    }
    os::Printer::setLogLevel(level);
    // Only a registered texture stays alive through the registry's reference.
    slot = isRegistered(texture.get()) ? texture : nullptr;
    // After a failure the slot is still empty, so the next request tries to make the texture
    // again.
    return slot.get();
}

void CTextureManager::setPlaceHolder(E_PLACE_HOLDER holder, ITexture* texture, std::uint32_t type)
{
    if (texture == nullptr)
    {
        return;
    }
    // 255 is a marker outside the range of types and is replaced before the range check, so the
    // texture's own type is checked as well.
    const std::uint32_t kind = type == 255 ? texture->getType() : type;
    if (holder >= EPH_COUNT || kind >= TextureTypeCount)
    {
        return;
    }
    boost::intrusive_ptr<ITexture>& slot = m_placeHolders[holder * TextureTypeCount + kind];
    // Held here while the slot changes: the previous texture may be this one.
    const boost::intrusive_ptr<ITexture> next(texture);
    // The move empties the slot and puts its reference into previous. The overload called below
    // then releases that reference and unregisters the texture if nothing else needs it. When the
    // same texture is set again, it is left registered.
    if (boost::intrusive_ptr<ITexture> previous = std::move(slot))
    {
        if (previous != next)
        {
            removeTexture(previous);
        }
    }
    slot = next;
}

// Clears the slots of one type in both holders, and just where they hold this very texture. Its
// registration is not changed; a null texture matches empty slots and has no effect.
void CTextureManager::clearPlaceHolder(E_TEXTURE_TYPE type, ITexture* texture)
{
    if (type >= TextureTypeCount)
    {
        return;
    }
    for (std::uint32_t holder = 0; holder < EPH_COUNT; ++holder)
    {
        boost::intrusive_ptr<ITexture>& slot = m_placeHolders[holder * TextureTypeCount + type];
        if (slot == texture)
        {
            slot.reset();
        }
    }
}

void CTextureManager::clearPlaceHolders()
{
    // Goes over the slots by reference, so the loop adds nothing to the counts it compares.
    for (const boost::intrusive_ptr<ITexture>& slot : m_placeHolders)
    {
        ITexture* texture = slot.get();
        if (texture == nullptr)
        {
            continue;
        }
        // A placeholder set from outside may be unregistered, so the registry's share is added
        // only when it exists. A registered texture in one slot needs a count of 2, an
        // unregistered one a count of 1; anything higher means another holder, and the slot stays.
        const int holders = countPlaceHolderSlots(texture) + (isRegistered(texture) ? 1 : 0);
        if (texture->getReferenceCount() == holders)
        {
            // For an unregistered texture this drops the last reference and destroys it, so the
            // pointer must not be used afterwards.
            forgetPlaceHolder(texture);
        }
    }
}

int CTextureManager::countPlaceHolderSlots(const ITexture* texture) const
{
    return static_cast<int>(std::count_if(std::begin(m_placeHolders), std::end(m_placeHolders),
                                          [texture](const auto& slot) { return slot.get() == texture; }));
}

// Compares addresses and never reads the texture, because resetting one of its slots may already
// have destroyed it.
void CTextureManager::forgetPlaceHolder(const ITexture* texture)
{
    for (boost::intrusive_ptr<ITexture>& slot : m_placeHolders)
    {
        if (slot.get() == texture)
        {
            slot.reset();
        }
    }
}

namespace
{

// Null for an image whose construction failed.
boost::intrusive_ptr<CImage> keepMade(CImage* image)
{
    // Ownership is taken before the format is checked, so an image that failed is released on
    // return instead of leaking.
    boost::intrusive_ptr<CImage> made = adopt(image);
    return made != nullptr && made->format != EPF_UNKNOWN ? made : nullptr;
}

} // namespace

boost::intrusive_ptr<CImage> CTextureManager::createImage(const boost::intrusive_ptr<CImage>& image,
                                                          const core::position2d<int>& position,
                                                          const core::dimension2d<int>& size) const
{
    return image != nullptr ? keepMade(new CImage(image, position, size)) : nullptr;
}

boost::intrusive_ptr<CImage> CTextureManager::createImage(E_PIXEL_FORMAT format,
                                                          const boost::intrusive_ptr<CImage>& image) const
{
    return image != nullptr ? keepMade(new CImage(format, image)) : nullptr;
}

boost::intrusive_ptr<CImage> CTextureManager::createImage(E_PIXEL_FORMAT format,
                                                          const core::dimension2d<int>& size) const
{
    return keepMade(new CImage(format, size));
}

boost::intrusive_ptr<CImage> CTextureManager::createImageFromData(E_PIXEL_FORMAT format,
                                                                  const core::dimension2d<int>& size,
                                                                  void* data, bool useForeignMemory,
                                                                  bool deleteMemory) const
{
    return keepMade(new CImage(format, size, data, useForeignMemory, deleteMemory));
}

boost::intrusive_ptr<CImage> CTextureManager::createImageFromFile(io::IReadFile* file) const
{
    const boost::intrusive_ptr<IImageLoader> loader = getImageLoader(file);
    return loader != nullptr ? loader->loadImage(file) : nullptr;
}

boost::intrusive_ptr<CImage> CTextureManager::createImageFromFile(const char* path) const
{
    if (path == nullptr)
    {
        return nullptr;
    }
    const boost::intrusive_ptr<io::IReadFile> file = adopt(openDataFile(path));
    if (file == nullptr)
    {
        os::Printer::log("Could not open file of image", path, ELL_WARNING);
        return nullptr;
    }
    return createImageFromFile(file.get());
}

bool CTextureManager::writeImageToFile(const boost::intrusive_ptr<CImage>& image, const char* fileName,
                                       std::uint32_t parameter) const
{
    if (image == nullptr || fileName == nullptr || m_fileSystem == nullptr ||
        !m_fileSystem->isValidDataName(fileName))
    {
        return false;
    }
    for (const boost::intrusive_ptr<IImageWriter>& writer : m_imageWriters)
    {
        if (!writer->isAWriteableFileExtension(fileName))
        {
            continue;
        }
        // Opened inside the loop, once a writer has accepted the extension, so names that no
        // writer knows create no file. If writing fails, the next matching writer gets a newly
        // opened file.
        const boost::intrusive_ptr<io::IWriteFile> file =
            adopt(m_fileSystem->createAndWriteFile(fileName, false));
        if (file != nullptr && writer->writeImage(file.get(), image, parameter))
        {
            return true;
        }
    }
    return false;
}

void CTextureManager::addExternalImageLoader(const boost::intrusive_ptr<IImageLoader>& loader)
{
    if (loader != nullptr)
    {
        m_imageLoaders.push_back(loader);
    }
}

void CTextureManager::addExternalImageWriter(IImageWriter* writer)
{
    if (writer != nullptr)
    {
        // Constructing the intrusive_ptr from the raw pointer adds a reference, so the caller
        // keeps its own and still has to release it.
        m_imageWriters.emplace_back(writer);
    }
}

// Visits the registered textures and leaves them in the registry, so names, ids and properties
// remain valid. Textures that aren't bound are skipped, as they have no driver object to give up.
void CTextureManager::clearDriverSpecificResources()
{
    for (auto entry = m_textures.idBegin(); entry != m_textures.idEnd(); ++entry)
    {
        const boost::intrusive_ptr<ITexture>& texture = m_textures.get(entry->second.id);
        if (texture->hasStatus(ETS_BOUND))
        {
            texture->unbindImpl();
        }
    }
}

} // namespace travik::video
