#pragma once

#include "engine/core/SColor.h"
#include "engine/core/SIDedCollection.h"
#include "engine/core/coreUtil.h"
#include "engine/core/math/dimension2d.h"
#include "engine/core/math/position2d.h"
#include "engine/video/textures/CImage.h"
#include "engine/video/textures/EPixelFormat.h"
#include "engine/video/textures/ITexture.h"

#include <boost/intrusive_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace travik::io
{
class IFileSystem;
class IReadFile;
} // namespace travik::io

namespace travik::video
{

class IImageLoader;
class IImageWriter;
class IVideoDriver;

namespace detail::texturemanager
{

// What the registry keeps beside each texture.
struct STextureProperties
{
    // The file the texture was loaded from; empty for textures made otherwise.
    core::stringc SourceFile;
    E_PIXEL_FORMAT SourceFormat = EPF_UNKNOWN;
};

} // namespace detail::texturemanager

// Bits of the texture manager's creation and naming policy.
enum E_TEXTURE_MANAGER_FLAG : std::uint32_t
{
    // Textures keep their client copy after the upload; images never lend
    // their pixels to textures.
    ETMF_KEEP_CLIENT_DATA = 0x01,
    // Textures made from files and images are uploaded at once.
    ETMF_BIND_ON_CREATE = 0x02,
    // A file's texture is named by the file system's absolute path.
    ETMF_ABSOLUTE_PATH_NAMES = 0x04,
    // A file's texture is named by the name the opened file reports.
    ETMF_FILE_NAMES = 0x08,
    ETMF_DYNAMIC_USAGE = 0x10,
    // Wins over ETMF_DYNAMIC_USAGE.
    ETMF_SYSTEM_USAGE = 0x20,
    // Mip levels stored in files and images are used.
    ETMF_FILE_MIPMAPS = 0x40
};

// The registry of a driver's textures: every texture has a unique name and
// a 16-bit id, is made through the driver (empty, from a description, from
// a software image or from a file) and is found again by name. Draws whose
// texture is missing or failed to upload get 1 x 1 placeholder textures.
// The manager also keeps the image loaders and writers and makes software
// images. It has no lock: the thread that owns the graphics context uses it.
class CTextureManager
{
public:
    using TextureCollection = core::detail::SIDedCollection<boost::intrusive_ptr<ITexture>, std::uint16_t,
                                                            detail::texturemanager::STextureProperties>;

    enum E_PLACE_HOLDER : std::uint32_t
    {
        EPH_TEXTURE_NOT_FOUND = 0,
        EPH_TEXTURE_BIND_FAILED,
        EPH_COUNT
    };

    // The red, green, blue and alpha bytes that fill each placeholder.
    static const std::uint8_t PlaceHolderColor[EPH_COUNT][4];
    static constexpr std::uint32_t DefaultFlags =
        ETMF_KEEP_CLIENT_DATA | ETMF_BIND_ON_CREATE | ETMF_FILE_MIPMAPS;
    // Longest name a unique texture name may grow to.
    static constexpr unsigned MaxUniqueNameLength = 1015;

    explicit CTextureManager(IVideoDriver* driver);
    ~CTextureManager();
    CTextureManager(const CTextureManager&) = delete;
    CTextureManager& operator=(const CTextureManager&) = delete;

    // The texture registered under the name (or, without one, under the
    // path's hash name); else the file at path, loaded and registered. Paths
    // are data names: absolute paths and ".." components are refused.
    boost::intrusive_ptr<ITexture> getTexture(const char* path, const char* name = nullptr);
    // The same for a file the caller has opened and keeps.
    boost::intrusive_ptr<ITexture> getTexture(io::IReadFile* file, const char* name, bool background = false);
    core::stringc getHashName(const char* path) const;

    // New textures. A name that is taken gives back the registered texture
    // with reuse set, else a unique name made from it.
    boost::intrusive_ptr<ITexture> addTexture(const char* name, const STextureDesc& desc, bool reuse);
    boost::intrusive_ptr<ITexture> addTexture(const core::dimension2d<int>& size, const char* name,
                                              E_PIXEL_FORMAT format, bool reuse);
    boost::intrusive_ptr<ITexture> addTexture(const char* name, const boost::intrusive_ptr<CImage>& image,
                                              bool reuse, E_TEXTURE_LAYOUT layout = ETL_LINEAR);
    // Registers a made texture under its own name; its id, or 0xFFFF.
    std::uint16_t addTexture(const boost::intrusive_ptr<ITexture>& texture,
                             E_PIXEL_FORMAT format = EPF_UNKNOWN, const char* sourceFile = nullptr);

    bool renameTexture(ITexture* texture, const char* newName);
    // Unregisters the texture when the registry holds its last reference.
    bool removeTexture(ITexture* texture);
    // Releases the caller's reference first.
    bool removeTexture(boost::intrusive_ptr<ITexture>& texture);
    // Unregisters every texture that nothing else holds.
    void removeUnusedTextures();

    // Null when nothing is registered under the name or id.
    boost::intrusive_ptr<ITexture> findTexture(const char* name) const;
    boost::intrusive_ptr<ITexture> getTextureById(std::uint16_t id) const;
    // "" when the id holds no texture or its texture came from no file.
    const char* getTextureSourceFile(std::uint16_t id) const;
    // EPF_UNKNOWN when the id holds no texture.
    E_PIXEL_FORMAT getTextureSourceFormat(std::uint16_t id) const;
    std::size_t getTextureCount() const { return m_textures.size(); }
    const TextureCollection& getTextures() const { return m_textures; }
    const std::vector<ITexture*>& getTextureList() const { return m_textureList; }

    // Made on first request, 1 x 1, nearest filtering; null when the driver
    // cannot make that type.
    ITexture* getPlaceHolder(E_PLACE_HOLDER holder, E_TEXTURE_TYPE type);
    // Type 255 takes the texture's own type. The texture is not registered;
    // the slot holds a reference to it until the slot is cleared.
    void setPlaceHolder(E_PLACE_HOLDER holder, ITexture* texture, std::uint32_t type = 255);
    void clearPlaceHolder(E_TEXTURE_TYPE type, ITexture* texture);
    // Forgets the placeholders that nothing but the registry and the slots
    // holds.
    void clearPlaceHolders();

    boost::intrusive_ptr<CImage> createImage(const boost::intrusive_ptr<CImage>& image,
                                             const core::position2d<int>& position,
                                             const core::dimension2d<int>& size) const;
    boost::intrusive_ptr<CImage> createImage(E_PIXEL_FORMAT format,
                                             const boost::intrusive_ptr<CImage>& image) const;
    boost::intrusive_ptr<CImage> createImage(E_PIXEL_FORMAT format, const core::dimension2d<int>& size) const;
    boost::intrusive_ptr<CImage> createImageFromData(E_PIXEL_FORMAT format,
                                                     const core::dimension2d<int>& size, void* data,
                                                     bool useForeignMemory, bool deleteMemory) const;
    boost::intrusive_ptr<CImage> createImageFromFile(io::IReadFile* file) const;
    boost::intrusive_ptr<CImage> createImageFromFile(const char* path) const;
    bool writeImageToFile(const boost::intrusive_ptr<CImage>& image, const char* fileName,
                          std::uint32_t parameter = 0) const;

    void addExternalImageLoader(const boost::intrusive_ptr<IImageLoader>& loader);
    void addExternalImageWriter(IImageWriter* writer);

    // Destroys the driver object of every bound texture; the textures and
    // their client copies stay, and the next bind recreates the object.
    void clearDriverSpecificResources();

    void setFlag(E_TEXTURE_MANAGER_FLAG flag, bool on);
    bool getFlag(E_TEXTURE_MANAGER_FLAG flag) const { return (m_flags & flag) != 0; }
    std::uint32_t getFlags() const { return m_flags; }
    IVideoDriver* getDriver() const { return m_driver; }
    io::IFileSystem* getFileSystem() const { return m_fileSystem.get(); }

    // Loading. The first loader (content before extension) that takes the file.
    boost::intrusive_ptr<IImageLoader> getImageLoader(io::IReadFile* file) const;
    // Loads (a zip-wrapped file through its member) and registers under key.
    boost::intrusive_ptr<ITexture> getTextureInternal(io::IReadFile* file, const char* key, bool background);
    // Loads without registering; format reports the file's pixel format.
    boost::intrusive_ptr<ITexture> loadTextureFromFile(io::IReadFile* file, const char* name,
                                                       E_PIXEL_FORMAT& format, bool background);
    // A new, unregistered texture holding the image's pixels.
    boost::intrusive_ptr<ITexture> createTextureFromImage(const char* name,
                                                          const boost::intrusive_ptr<CImage>& image,
                                                          E_TEXTURE_LAYOUT layout);
    // Fills the registered texture again from its source file (after the
    // graphics context was lost); the name is for messages.
    void rmReloadDataTexture(TextureCollection::const_iterator entry, const char* name);

    // Filters on level 0 of "A1R5G5B5" and "A8R8G8B8" textures: texels of
    // the key colour become transparent black.
    void makeColorKeyTexture(const boost::intrusive_ptr<ITexture>& texture, SColor key) const;
    // The key is the colour of the texel at the position.
    void makeColorKeyTexture(const boost::intrusive_ptr<ITexture>& texture,
                             const core::position2d<int>& position) const;
    // Turns a height map into a normal map with the height kept in alpha.
    void makeNormalMapTexture(const boost::intrusive_ptr<ITexture>& texture, float amplitude) const;

    // A background load: run on a worker thread, it streams the file clone
    // into the texture and hands the upload to the graphics thread.
    struct SImageLoaderTask
    {
        SImageLoaderTask(CTextureManager* manager, boost::intrusive_ptr<IImageLoader> loader,
                         io::IReadFile* file, boost::intrusive_ptr<ITexture> texture,
                         const STextureDesc& desc, bool bindAfterLoad, bool waitForBind);

        void operator()() const;

        CTextureManager* Manager;
        boost::intrusive_ptr<IImageLoader> Loader;
        boost::intrusive_ptr<io::IReadFile> File;
        boost::intrusive_ptr<ITexture> Texture;
        STextureDesc Desc;
        bool BindAfterLoad;
        bool WaitForBind;
    };

    // Uploads a texture on the graphics thread and marks its data ready.
    struct SBindTextureTask
    {
        void operator()() const;

        CTextureManager* Manager;
        boost::intrusive_ptr<ITexture> Texture;
        bool ReleaseClientData;
    };

private:
    bool chooseName(const char* name, bool reuse, core::stringc& chosen,
                    boost::intrusive_ptr<ITexture>& registered) const;
    bool isRegistered(const ITexture* texture) const;
    E_BUFFER_USAGE getUsageFromFlags() const;
    io::IReadFile* openDataFile(const char* path) const;
    bool fillFromImage(const boost::intrusive_ptr<ITexture>& texture,
                       const boost::intrusive_ptr<CImage>& image, const char* name);
    boost::intrusive_ptr<ITexture> loadThroughHeader(io::IReadFile* file,
                                                     const boost::intrusive_ptr<IImageLoader>& loader,
                                                     const char* name, E_PIXEL_FORMAT& format);

    TextureCollection m_textures;
    IVideoDriver* m_driver;
    boost::intrusive_ptr<io::IFileSystem> m_fileSystem;
    std::vector<boost::intrusive_ptr<IImageLoader>> m_imageLoaders;
    std::vector<boost::intrusive_ptr<IImageWriter>> m_imageWriters;
    // How many slots hold the texture.
    int countPlaceHolderSlots(const ITexture* texture) const;
    void forgetPlaceHolder(const ITexture* texture);

    boost::intrusive_ptr<ITexture> m_placeHolders[EPH_COUNT * 4];
    std::vector<ITexture*> m_textureList;
    std::uint32_t m_flags = DefaultFlags;
};

} // namespace travik::video
