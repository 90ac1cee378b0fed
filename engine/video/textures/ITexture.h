#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/core/coreUtil.h"
#include "engine/core/math/dimension2d.h"
#include "engine/video/EDriverTypes.h"
#include "engine/video/ERenderStateTypes.h"
#include "engine/video/IBuffer.h"
#include "engine/video/textures/EPixelFormat.h"

#include <boost/intrusive_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace travik::io
{
class IAttributes;
struct SAttributeReadWriteOptions;
} // namespace travik::io

namespace travik::video
{

class IVideoDriver;

enum E_TEXTURE_TYPE : std::uint32_t
{
    ETT_2D = 0,
    ETT_3D,
    ETT_CUBE_MAP,
    ETT_RECTANGLE
};

enum E_TEXTURE_LAYOUT : std::uint32_t
{
    ETL_LINEAR = 0,
    // Every level keeps the row pitch of level 0.
    ETL_LINEAR_UNIFORM_PITCH,
    ETL_TILED_32,
    ETL_SWIZZLED
};

enum E_TEXTURE_FILTER_TYPE : std::uint32_t
{
    ETFT_NEAREST = 0,
    ETFT_LINEAR,
    ETFT_NEAREST_MIPMAP_NEAREST,
    ETFT_LINEAR_MIPMAP_NEAREST,
    ETFT_NEAREST_MIPMAP_LINEAR,
    ETFT_LINEAR_MIPMAP_LINEAR
};

enum E_TEXTURE_CLAMP : std::uint32_t
{
    ETC_REPEAT = 0,
    ETC_CLAMP,
    ETC_CLAMP_TO_EDGE,
    ETC_CLAMP_TO_BORDER,
    ETC_MIRROR
};

enum E_TEXTURE_CUBE_MAP_FACE : std::uint32_t
{
    ETCMF_POSITIVE_X = 0,
    ETCMF_NEGATIVE_X,
    ETCMF_POSITIVE_Y,
    ETCMF_NEGATIVE_Y,
    ETCMF_POSITIVE_Z,
    ETCMF_NEGATIVE_Z
};

const char* const* getStringsInternal(E_TEXTURE_TYPE*);
const char* const* getStringsInternal(E_TEXTURE_LAYOUT*);
const char* const* getStringsInternal(E_TEXTURE_FILTER_TYPE*);
const char* const* getStringsInternal(E_TEXTURE_CLAMP*);
const char* const* getStringsInternal(E_TEXTURE_CUBE_MAP_FACE*);

// What a texture is made of; drivers create textures from it and the
// container loaders fill it from their file headers.
struct STextureDesc
{
    E_TEXTURE_TYPE Type = ETT_2D;
    E_PIXEL_FORMAT Format = EPF_A8R8G8B8;
    E_TEXTURE_LAYOUT Layout = ETL_LINEAR;
    E_BUFFER_USAGE Usage = EBU_STATIC;
    std::int32_t Width = 1;
    std::int32_t Height = 1;
    std::uint32_t Depth = 1;
    bool HasMipmaps = false;
    bool IsRenderTarget = false;
    bool KeepInList = false;
};

// Bits of a texture's status byte.
enum E_TEXTURE_STATUS : std::uint8_t
{
    // The texture frees its client copy.
    ETS_OWNS_DATA = 0x01,
    // The client copy holds level 0 of each face only.
    ETS_ONLY_CLIENT_LEVEL0 = 0x02,
    ETS_RENDER_TARGET = 0x04,
    // The driver object exists.
    ETS_BOUND = 0x08,
    ETS_BIND_FAILED = 0x10,
    // The open mapping points into driver memory.
    ETS_MAPPED_BY_DRIVER = 0x20,
    // The open mapping is the client copy's face 0, level 0.
    ETS_LEVEL0_MAPPED = 0x40,
    // The texel data has been loaded.
    ETS_DATA_READY = 0x80
};

// Bits of a texture's dirty flags: what the driver has yet to receive.
enum E_TEXTURE_DIRTY_FLAG : std::uint16_t
{
    ETDF_DATA = 0x0001,
    // The driver rebuilt the levels from level 0.
    ETDF_LEVELS_REGENERATED = 0x0002,
    ETDF_MIN_FILTER = 0x0004,
    ETDF_MAG_FILTER = 0x0008,
    ETDF_WRAP_S = 0x0010,
    ETDF_WRAP_T = 0x0020,
    ETDF_WRAP_R = 0x0040,
    ETDF_ANISOTROPY = 0x0080,
    ETDF_LOD_BIAS = 0x0100,
    ETDF_MIN_LOD = 0x0200,
    ETDF_MAX_LOD = 0x0400,
    ETDF_COMPARE_R_TO_TEXTURE = 0x0800,
    // Set at creation only, so that the first bind sends every value.
    ETDF_LAST_SAMPLING = 0x1000,
    ETDF_SAMPLING = 0x1FFC
};

// The engine's texture: everything about it that no graphics API decides.
// It keeps the size, format and layout, an optional client copy of every
// face and level in one allocation, the sampling state packed in one word
// and the bits that tell the driver what to upload at its next bind. Each
// driver derives its own texture class and implements the six driver
// operations at the end.
class ITexture : public IReferenceCounted
{
public:
    static constexpr std::uint16_t InvalidId = 0xFFFF;
    // Faces of a cube map start at multiples of this many bytes.
    static constexpr std::size_t FaceAlignment = 128;

    ~ITexture() override;

    // Replaces the client copy (null frees an owned one).
    void setData(void* data, bool takeOwnership, bool level0Only);
    // Starts or nests a mapping of one face and level; null when another
    // face or level is mapped or there is nothing to map.
    void* map(E_BUFFER_MAP_ACCESS access, E_TEXTURE_CUBE_MAP_FACE face = ETCMF_POSITIVE_X,
              std::uint8_t level = 0);
    void unmap() const;
    void* lock(bool readOnly = false) { return map(EBMA_READ_WRITE_CLIENT); }
    void unlock() { unmap(); }
    // Uploads pending data; sampling changes alone wait for the driver's
    // bind at draw time.
    void bind(bool releaseClientData = false);
    bool generateMipmaps();
    // Makes the texture own a private client copy; false when it owns one.
    bool copy();
    void copyParametersFrom(const boost::intrusive_ptr<ITexture>& other);

    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options);

    E_DRIVER_TYPE getDriverType() const;
    IVideoDriver* getDriver() const { return m_driver; }

    const core::stringc& getName() const { return m_name; }
    // Only the texture manager renames textures, together with its registry,
    // which keys its entries by the name's storage.
    void setName(const char* name) { m_name = name != nullptr ? name : ""; }
    core::dimension2d<int> getSize() const { return {m_width, m_height}; }
    std::int32_t getWidth() const { return m_width; }
    std::int32_t getHeight() const { return m_height; }
    std::uint32_t getDepth() const { return m_depth; }
    void* getData() const { return m_data; }
    std::uint16_t getId() const { return m_id; }
    void setId(std::uint16_t id) { m_id = id; }
    std::uint8_t getMipmapCount() const { return m_mipmapCount; }
    std::uint8_t getFaceCount() const { return getType() == ETT_CUBE_MAP ? 6 : 1; }

    E_TEXTURE_TYPE getType() const { return static_cast<E_TEXTURE_TYPE>(getField(0, 2)); }
    E_TEXTURE_LAYOUT getLayout() const { return static_cast<E_TEXTURE_LAYOUT>(getField(2, 2)); }
    E_PIXEL_FORMAT getPixelFormat() const { return static_cast<E_PIXEL_FORMAT>(getField(4, 6)); }
    E_BUFFER_USAGE getUsage() const { return static_cast<E_BUFFER_USAGE>(getField(10, 2)); }
    E_TEXTURE_FILTER_TYPE getMinFilter() const { return static_cast<E_TEXTURE_FILTER_TYPE>(getField(12, 3)); }
    E_TEXTURE_FILTER_TYPE getMagFilter() const { return static_cast<E_TEXTURE_FILTER_TYPE>(getField(15, 3)); }
    E_TEXTURE_CLAMP getWrapS() const { return static_cast<E_TEXTURE_CLAMP>(getField(18, 3)); }
    E_TEXTURE_CLAMP getWrapT() const { return static_cast<E_TEXTURE_CLAMP>(getField(21, 3)); }
    E_TEXTURE_CLAMP getWrapR() const { return static_cast<E_TEXTURE_CLAMP>(getField(24, 3)); }
    bool getCompareRToTexture() const { return getField(27, 1) != 0; }
    E_COMPARE_FUNC getCompareMode() const { return static_cast<E_COMPARE_FUNC>(getField(28, 3)); }
    std::uint32_t getState() const { return m_state; }
    float getAnisotropy() const { return m_anisotropy; }
    float getLODBias() const { return m_lodBias; }
    float getMinLOD() const { return m_minLOD; }
    float getMaxLOD() const { return m_maxLOD; }

    void setMinFilter(E_TEXTURE_FILTER_TYPE filter);
    void setMagFilter(E_TEXTURE_FILTER_TYPE filter) { setField(15, 3, filter, ETDF_MAG_FILTER); }
    void setWrapS(E_TEXTURE_CLAMP mode) { setField(18, 3, mode, ETDF_WRAP_S); }
    void setWrapT(E_TEXTURE_CLAMP mode) { setField(21, 3, mode, ETDF_WRAP_T); }
    void setWrapR(E_TEXTURE_CLAMP mode) { setField(24, 3, mode, ETDF_WRAP_R); }
    void setWrap(E_TEXTURE_CLAMP mode);
    void setCompareRToTexture(bool on) { setField(27, 1, on ? 1 : 0, ETDF_COMPARE_R_TO_TEXTURE); }
    // Compare mode changes reach the driver with the compare bit.
    void setCompareMode(E_COMPARE_FUNC mode) { setField(28, 3, mode, 0); }
    void setAnisotropy(float value);
    void setLODBias(float value) { setFloat(m_lodBias, value, ETDF_LOD_BIAS); }
    void setMinLOD(float value) { setFloat(m_minLOD, value, ETDF_MIN_LOD); }
    void setMaxLOD(float value) { setFloat(m_maxLOD, value, ETDF_MAX_LOD); }

    std::uint8_t getStatus() const { return m_status; }
    bool hasStatus(std::uint8_t mask) const { return (m_status & mask) == mask; }
    // The texel data has been loaded completely.
    void setDataReady() { setStatus(ETS_DATA_READY); }
    std::uint16_t getDirtyFlags() const { return m_dirtyFlags; }
    // Low five bits: open mappings; high three: the access of the outermost.
    std::uint8_t getMapState() const { return m_mapState; }
    // Bits 0-2 the mapped face, bits 3-7 the mapped level.
    std::uint8_t getMappedLevel() const { return m_mappedLevel; }
    bool isLevelDirty(E_TEXTURE_CUBE_MAP_FACE face, std::uint8_t level) const;

    // Byte offset of a level within one face; the entry past the last
    // level is the size of a face with all its levels.
    std::size_t getLevelOffset(std::uint8_t level) const;
    std::size_t getLevelSize(std::uint8_t level) const;
    // Bytes of one face in the client copy: level 0 only with
    // ETS_ONLY_CLIENT_LEVEL0, else all levels.
    std::size_t getClientFaceSize() const;
    // Where a face begins in the client copy.
    std::size_t getClientFaceOffset(E_TEXTURE_CUBE_MAP_FACE face) const;
    std::size_t getSizeInBytes() const;
    std::size_t getPitch() const;
    std::size_t getPitch(std::uint8_t level) const;

    // Marks the client data dirty: level 0 of every face with
    // ETS_ONLY_CLIENT_LEVEL0, else every level of every face.
    void markDataDirty();

    // Drawn in this texture's place while its data is not ready.
    const boost::intrusive_ptr<ITexture>& getSubstitute() const { return m_substitute; }
    void setSubstitute(const boost::intrusive_ptr<ITexture>& texture) { m_substitute = texture; }

    // Driver side. Creates the driver object when missing, sends the dirty
    // sampling values and levels and clears what was sent; true when
    // something was sent.
    virtual bool bindImpl(bool releaseClientData) = 0;
    // Destroys the driver object so that the next bind recreates it.
    virtual void unbindImpl() = 0;
    virtual void* mapImpl(std::uint8_t access, E_TEXTURE_CUBE_MAP_FACE face, std::uint8_t level) = 0;
    virtual void unmapImpl() const = 0;
    virtual void* getMappedPtr() const = 0;
    virtual void generateMipmapsImpl() = 0;

protected:
    ITexture(const char* name, IVideoDriver* driver, const STextureDesc& desc);

    void setStatus(std::uint8_t mask) const { m_status = static_cast<std::uint8_t>(m_status | mask); }
    void clearStatus(std::uint8_t mask) const { m_status = static_cast<std::uint8_t>(m_status & ~mask); }
    void setDirtyFlags(std::uint16_t mask) { m_dirtyFlags = static_cast<std::uint16_t>(m_dirtyFlags | mask); }
    void clearDirtyFlags(std::uint16_t mask)
    {
        m_dirtyFlags = static_cast<std::uint16_t>(m_dirtyFlags & ~mask);
    }
    void setLevelDirty(E_TEXTURE_CUBE_MAP_FACE face, std::uint8_t level, bool dirty);
    // Sets or clears the dirty bits of every level of every face.
    void setAllLevelsDirty(bool dirty);
    void setMapping(std::uint8_t count, std::uint8_t access) const
    {
        m_mapState = static_cast<std::uint8_t>((count & 0x1F) | access << 5);
    }
    void setMappedLevel(E_TEXTURE_CUBE_MAP_FACE face, std::uint8_t level) const
    {
        m_mappedLevel = static_cast<std::uint8_t>(face | level << 3);
    }

private:
    std::uint32_t getField(unsigned shift, unsigned bits) const
    {
        return m_state >> shift & ((1u << bits) - 1);
    }
    void putField(unsigned shift, unsigned bits, std::uint32_t value);
    void setField(unsigned shift, unsigned bits, std::uint32_t value, std::uint16_t dirtyBit);
    void setFloat(float& field, float value, std::uint16_t dirtyBit);
    void buildLevelTable(const STextureDesc& desc);
    std::uint8_t* getClientAddress(E_TEXTURE_CUBE_MAP_FACE face, std::uint8_t level) const;
    void* startClientMapping(E_BUFFER_MAP_ACCESS access, E_TEXTURE_CUBE_MAP_FACE face, std::uint8_t level);
    void freeOwnedData();

    core::stringc m_name;
    std::int32_t m_width;
    std::int32_t m_height;
    std::uint32_t m_depth;
    void* m_data = nullptr;
    // Level offsets within one face, the last entry the size of a face.
    std::unique_ptr<std::size_t[]> m_levelOffsets;
    // Bit (level + face x mipmap count) tells that the level is dirty.
    std::unique_ptr<std::uint32_t[]> m_levelDirtyBits;
    IVideoDriver* m_driver;
    std::uint32_t m_state = 0;
    std::uint16_t m_id = InvalidId;
    std::uint8_t m_mipmapCount = 1;
    mutable std::uint8_t m_status = 0;
    std::uint16_t m_dirtyFlags = 0;
    mutable std::uint8_t m_mapState = 0;
    mutable std::uint8_t m_mappedLevel = 0;
    float m_anisotropy = 1.0f;
    float m_lodBias = 0.0f;
    float m_minLOD = 0.0f;
    float m_maxLOD = 0.0f;
    boost::intrusive_ptr<ITexture> m_substitute;
};

// A write mapping of one face and level of a texture for a scope.
class SMapTextureWrite
{
public:
    SMapTextureWrite(boost::intrusive_ptr<ITexture> texture, E_TEXTURE_CUBE_MAP_FACE face = ETCMF_POSITIVE_X,
                     std::uint8_t level = 0);
    ~SMapTextureWrite();
    SMapTextureWrite(const SMapTextureWrite&) = delete;
    SMapTextureWrite& operator=(const SMapTextureWrite&) = delete;

    void* get() const { return m_data; }

private:
    boost::intrusive_ptr<ITexture> m_texture;
    void* m_data;
};

// Lets another thread have the graphics thread rebuild a texture's levels
// (as a task function).
struct SRegenerateMipmapLevels
{
    ITexture* Texture;
    bool* Result;

    void operator()() const { *Result = Texture->generateMipmaps(); }
};

// Lets another thread have the graphics thread upload a texture.
struct SBindImplTask
{
    ITexture* Texture;
    bool ReleaseClientData;

    void operator()() const { Texture->bind(ReleaseClientData); }
};

} // namespace travik::video
