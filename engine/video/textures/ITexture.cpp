/*
 * Keeps a texture's API-independent state: level layout, client copy of the texels, packed
 * sampling state and the dirty bits that a driver class consumes. The constructor packs the
 * description into m_state and then builds the offset table that the size and address calculations
 * rely on. Texels enter through setData or map, which mark levels dirty; bind then hands over to
 * the driver's bindImpl. One mapping is open at a time, nested by a counter, and each successful
 * map needs its own unmap.
 */
#include "engine/video/textures/ITexture.h"

#include "engine/io/IAttributes.h"
#include "engine/video/IVideoDriver.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace travik::video
{
namespace
{

// Entry n is the literal of enumerator value n, so the order must follow E_TEXTURE_TYPE; the
// closing null marks the end for readers that get no count. The tables below follow the same rule
// for their enums.
const char* const TextureTypeNames[] = {"2D", "3D", "Cube Map", "Rectangle", nullptr};
const char* const TextureLayoutNames[] = {"Linear", "Linear Uniform Pitch", "Tiled 32", "Swizzled", nullptr};
const char* const TextureFilterNames[] = {"Nearest",
                                          "Linear",
                                          "Nearest Mipmap Nearest",
                                          "Linear Mipmap Nearest",
                                          "Nearest Mipmap Linear",
                                          "Linear Mipmap Linear",
                                          nullptr};
const char* const TextureClampNames[] = {"Repeat",          "Clamp",  "Clamp to Edge",
                                         "Clamp to Border", "Mirror", nullptr};
const char* const CubeMapFaceNames[] = {"Position X", "Negative X", "Position Y", "Negative Y",
                                        "Position Z", "Negative Z", nullptr};

// ETDF_SAMPLING (0x1FFC) plus ETDF_DATA (0x0001). Only ETDF_LEVELS_REGENERATED (0x0002) is left
// out, as no driver has rebuilt any level yet.
constexpr std::uint16_t DirtyAtCreation = 0x1FFD;

// Index of the highest set bit: 256 gives 8, 100 gives 6. Zero is mapped to 0, since bit_width(0)
// - 1 would be negative.
std::uint8_t floorLog2(std::uint32_t value)
{
    return value == 0 ? 0 : static_cast<std::uint8_t>(std::bit_width(value) - 1);
}

// Next multiple of FaceAlignment: 84 gives 128, 128 stays 128, 130 gives 256.
std::size_t roundUpToFace(std::size_t size)
{
    return (size + ITexture::FaceAlignment - 1) / ITexture::FaceAlignment * ITexture::FaceAlignment;
}

} // namespace

// The pointer is never read; its type alone selects the overload, so a null pointer of the enum
// type is enough.
const char* const* getStringsInternal(E_TEXTURE_TYPE*)
{
    return TextureTypeNames;
}

const char* const* getStringsInternal(E_TEXTURE_LAYOUT*)
{
    return TextureLayoutNames;
}

const char* const* getStringsInternal(E_TEXTURE_FILTER_TYPE*)
{
    return TextureFilterNames;
}

const char* const* getStringsInternal(E_TEXTURE_CLAMP*)
{
    return TextureClampNames;
}

const char* const* getStringsInternal(E_TEXTURE_CUBE_MAP_FACE*)
{
    return CubeMapFaceNames;
}

// The order of the body matters: the level count must be final before the maximum LOD and the
// level table use it, and the type must be in m_state before buildLevelTable asks for the face
// count.
ITexture::ITexture(const char* name, IVideoDriver* driver, const STextureDesc& desc)
    : IReferenceCounted(0), m_name(name ? name : ""), m_width(desc.Width), m_height(desc.Height),
      m_depth(desc.Type == ETT_3D ? desc.Depth : 1), m_driver(driver)
{
    if (desc.HasMipmaps)
    {
        // The largest dimension sets the chain length: 256 x 64 x 1 gives 8, hence 9 levels from
        // 256 down to 1. Negative sizes count as 0.
        const std::uint8_t largest = std::max(
            {floorLog2(static_cast<std::uint32_t>(std::max(desc.Width, 0))),
             floorLog2(static_cast<std::uint32_t>(std::max(desc.Height, 0))), floorLog2(desc.Depth)});
        m_mipmapCount = static_cast<std::uint8_t>(largest + 1);
    }
    m_status = desc.IsRenderTarget ? ETS_RENDER_TARGET : 0;
    m_dirtyFlags = DirtyAtCreation;
    m_maxLOD = static_cast<float>(m_mipmapCount - 1);
    // putField is used instead of setField because the dirty flags are already complete. Wrap
    // modes and the compare bit keep the zero of m_state, which means ETC_REPEAT and off.
    putField(0, 2, desc.Type);
    putField(2, 2, desc.Layout);
    putField(4, 6, desc.Format);
    putField(10, 2, desc.Usage);
    putField(12, 3, desc.HasMipmaps ? ETFT_LINEAR_MIPMAP_NEAREST : ETFT_LINEAR);
    putField(15, 3, ETFT_LINEAR);
    buildLevelTable(desc);
}

// Only the client copy is released here. The driver operations are pure virtual and the derived
// part is already destroyed, so none of them may be called from this point.
ITexture::~ITexture()
{
    setData(nullptr, true, false);
}

// Builds running sums of the level sizes: levels of 64, 16 and 4 bytes give 0, 64, 80, 84. The
// extra last entry lets getLevelSize subtract neighbours without a special case for the last
// level.
void ITexture::buildLevelTable(const STextureDesc& desc)
{
    m_levelOffsets.reset(new std::size_t[m_mipmapCount + 1]);
    std::size_t offset = 0;
    for (std::uint8_t level = 0; level < m_mipmapCount; ++level)
    {
        m_levelOffsets[level] = offset;
        offset += pixel_format::computeMipmapSizeInBytes(
            desc.Format, static_cast<std::uint32_t>(std::max(desc.Width, 0)),
            static_cast<std::uint32_t>(std::max(desc.Height, 0)), desc.Depth, level,
            desc.Layout == ETL_LINEAR_UNIFORM_PITCH);
    }
    m_levelOffsets[m_mipmapCount] = offset;
    // One bit per level and face, rounded up to whole words: 9 levels x 6 faces are 54 bits, so 2
    // words. The new array is uninitialized until setAllLevelsDirty fills it.
    const std::size_t words = (m_mipmapCount * getFaceCount() + 31) / 32;
    m_levelDirtyBits.reset(new std::uint32_t[words]);
    setAllLevelsDirty(true);
}

// Replaces one bit range of m_state and touches no dirty flag. Shift 4 with 6 bits gives the mask
// 0x3F0; value bits beyond the field are cut off, so they cannot spill into a neighbour.
void ITexture::putField(unsigned shift, unsigned bits, std::uint32_t value)
{
    const std::uint32_t mask = ((1u << bits) - 1) << shift;
    m_state = (m_state & ~mask) | (value << shift & mask);
}

// An unchanged value raises no dirty bit, which spares the driver a redundant update. A dirtyBit
// of 0 changes the state silently.
void ITexture::setField(unsigned shift, unsigned bits, std::uint32_t value, std::uint16_t dirtyBit)
{
    if (getField(shift, bits) == value)
    {
        return;
    }
    putField(shift, bits, value);
    setDirtyFlags(dirtyBit);
}

void ITexture::setFloat(float& field, float value, std::uint16_t dirtyBit)
{
    if (field == value)
    {
        return;
    }
    field = value;
    setDirtyFlags(dirtyBit);
}

// A refused filter leaves the previous one in place; it is not replaced by the nearest non-mipmap
// filter.
void ITexture::setMinFilter(E_TEXTURE_FILTER_TYPE filter)
{
    // A single level cannot be sampled with a mipmap filter.
    if (m_mipmapCount == 1 && filter > ETFT_LINEAR)
    {
        return;
    }
    setField(12, 3, filter, ETDF_MIN_FILTER);
}

void ITexture::setWrap(E_TEXTURE_CLAMP mode)
{
    setWrapS(mode);
    setWrapT(mode);
    setWrapR(mode);
}

// Values below 1 are raised to 1 before the comparison, so setting 0 on a texture already at 1
// marks nothing dirty.
void ITexture::setAnisotropy(float value)
{
    setFloat(m_anisotropy, std::max(value, 1.0f), ETDF_ANISOTROPY);
}

bool ITexture::isLevelDirty(E_TEXTURE_CUBE_MAP_FACE face, std::uint8_t level) const
{
    if (face >= getFaceCount() || level >= m_mipmapCount)
    {
        return false;
    }
    // With 9 levels, face 4 and level 5 give bit 5 + 4 x 9 = 41, which is bit 9 of word 1.
    // setLevelDirty must use the same numbering.
    const unsigned bit = level + face * m_mipmapCount;
    return (m_levelDirtyBits[bit / 32] >> (bit % 32) & 1u) != 0;
}

void ITexture::setLevelDirty(E_TEXTURE_CUBE_MAP_FACE face, std::uint8_t level, bool dirty)
{
    if (face >= getFaceCount() || level >= m_mipmapCount)
    {
        return;
    }
    const unsigned bit = level + face * m_mipmapCount;
    if (dirty)
    {
        m_levelDirtyBits[bit / 32] |= 1u << (bit % 32);
    }
    else
    {
        m_levelDirtyBits[bit / 32] &= ~(1u << (bit % 32));
    }
}

// Whole words are filled, including spare bits past the last level; isLevelDirty rejects
// out-of-range indices, so those bits are not reported.
void ITexture::setAllLevelsDirty(bool dirty)
{
    const std::size_t words = (m_mipmapCount * getFaceCount() + 31) / 32;
    std::fill_n(m_levelDirtyBits.get(), words, dirty ? 0xFFFFFFFFu : 0u);
}

void ITexture::markDataDirty()
{
    setDirtyFlags(ETDF_DATA);
    if (!hasStatus(ETS_ONLY_CLIENT_LEVEL0))
    {
        setAllLevelsDirty(true);
        return;
    }
    // The client copy has no texels for the smaller levels, so their bits stay as they are.
    for (std::uint8_t face = 0; face < getFaceCount(); ++face)
    {
        setLevelDirty(static_cast<E_TEXTURE_CUBE_MAP_FACE>(face), 0, true);
    }
}

// Levels past the end are clamped to the last entry and yield the size of a whole face.
std::size_t ITexture::getLevelOffset(std::uint8_t level) const
{
    return m_levelOffsets[std::min(level, m_mipmapCount)];
}

std::size_t ITexture::getLevelSize(std::uint8_t level) const
{
    if (level >= m_mipmapCount)
    {
        return 0;
    }
    return m_levelOffsets[level + 1] - m_levelOffsets[level];
}

std::size_t ITexture::getClientFaceSize() const
{
    return hasStatus(ETS_ONLY_CLIENT_LEVEL0) ? getLevelSize(0) : m_levelOffsets[m_mipmapCount];
}

// With level 0 only, faces are packed back to back. Full copies start each face on a FaceAlignment
// boundary: with 84 bytes per face, face 2 starts at 256.
std::size_t ITexture::getClientFaceOffset(E_TEXTURE_CUBE_MAP_FACE face) const
{
    if (hasStatus(ETS_ONLY_CLIENT_LEVEL0))
    {
        return face * getLevelSize(0);
    }
    return face * roundUpToFace(m_levelOffsets[m_mipmapCount]);
}

// Padding is counted between faces but not after the last one: a full cube map with 84 bytes per
// face takes 84 + 5 x 128 = 724 bytes. The result depends on ETS_ONLY_CLIENT_LEVEL0, so it changes
// when that status does.
std::size_t ITexture::getSizeInBytes() const
{
    const std::size_t faceSize = getClientFaceSize();
    return faceSize + (getFaceCount() - 1) * roundUpToFace(faceSize);
}

std::size_t ITexture::getPitch() const
{
    return pixel_format::computePitch(getPixelFormat(), static_cast<std::uint32_t>(std::max(m_width, 0)));
}

std::size_t ITexture::getPitch(std::uint8_t level) const
{
    const auto width = static_cast<std::uint32_t>(std::max(m_width, 0));
    if (getLayout() == ETL_LINEAR_UNIFORM_PITCH)
    {
        return pixel_format::computePitch(getPixelFormat(), width);
    }
    // The width halves per level but stays at least 1: 100 pixels at level 3 give 12. The shift is
    // capped at 31 because shifting a 32-bit value by 32 or more is undefined.
    return pixel_format::computePitch(getPixelFormat(), std::max(width >> std::min<unsigned>(level, 31), 1u));
}

// Checks nothing: the caller must have a client copy and a face and level that it holds.
std::uint8_t* ITexture::getClientAddress(E_TEXTURE_CUBE_MAP_FACE face, std::uint8_t level) const
{
    return static_cast<std::uint8_t*>(m_data) + getClientFaceOffset(face) + m_levelOffsets[level];
}

// Buffers handed over with ownership must come from new std::uint8_t[], to match this delete[].
// m_data is left dangling, so the caller must overwrite it at once.
void ITexture::freeOwnedData()
{
    if (hasStatus(ETS_OWNS_DATA))
    {
        delete[] static_cast<std::uint8_t*>(m_data);
    }
}

// Passing the current pointer again neither frees it nor marks data dirty; it only updates the
// ownership and level 0 status.
void ITexture::setData(void* data, bool takeOwnership, bool level0Only)
{
    const bool changed = data != m_data;
    if (changed)
    {
        // Must run before the ownership status is updated below, because the flag still describes
        // the old buffer.
        freeOwnedData();
        m_data = data;
    }
    const bool levelZeroOnly = m_mipmapCount > 1 && level0Only;
    if (data == nullptr)
    {
        setStatus(ETS_OWNS_DATA);
        // A bound texture without client data has nothing left to upload. An unbound one keeps the
        // flag for its first bind.
        if (hasStatus(ETS_BOUND))
        {
            clearDirtyFlags(ETDF_DATA);
        }
        clearDirtyFlags(ETDF_LEVELS_REGENERATED);
        // The level 0 choice is kept even without data, since map reads it to size a buffer it
        // allocates later.
        levelZeroOnly ? setStatus(ETS_ONLY_CLIENT_LEVEL0) : clearStatus(ETS_ONLY_CLIENT_LEVEL0);
        return;
    }
    takeOwnership ? setStatus(ETS_OWNS_DATA) : clearStatus(ETS_OWNS_DATA);
    if (levelZeroOnly)
    {
        // Drops the bits of levels the new copy no longer contains. This has to precede
        // markDataDirty, which sets level 0 again for a new buffer.
        if (!hasStatus(ETS_ONLY_CLIENT_LEVEL0))
        {
            setAllLevelsDirty(false);
        }
        setStatus(ETS_ONLY_CLIENT_LEVEL0);
    }
    else
    {
        clearStatus(ETS_ONLY_CLIENT_LEVEL0);
    }
    if (changed)
    {
        markDataDirty();
    }
}

// Tries three routes in order: nest into the open mapping, map driver memory, or map the client
// copy, allocating it when missing.
void* ITexture::map(E_BUFFER_MAP_ACCESS access, E_TEXTURE_CUBE_MAP_FACE face, std::uint8_t level)
{
    // Face in bits 0-2, level above: face 2 of level 3 gives 2 + 24 = 26.
    const auto wanted = static_cast<std::uint8_t>(face | level << 3);
    if ((m_mapState & 0x1F) != 0)
    {
        // Nesting stops at 31, as one more would carry into the access bits. A nested call keeps
        // the access of the outermost mapping; its own is ignored.
        if (wanted != m_mappedLevel || (m_mapState & 0x1F) == 0x1F)
        {
            return nullptr;
        }
        ++m_mapState;
        if (hasStatus(ETS_MAPPED_BY_DRIVER))
        {
            return getMappedPtr();
        }
        return getClientAddress(face, level);
    }
    if (face >= getFaceCount() || level >= m_mipmapCount)
    {
        return nullptr;
    }
    // This route leaves m_mapState alone, so nesting and unmap depend on mapImpl recording the
    // mapping.
    if (hasStatus(ETS_BOUND) && (access < EBMA_WRITE_CLIENT || m_data == nullptr))
    {
        return mapImpl(static_cast<std::uint8_t>((access & 1) | 2), face, level);
    }
    if (m_data == nullptr)
    {
        // The new texels are indeterminate until written. A failed allocation passes null to
        // setData, which the check below turns into a null result.
        auto* buffer = new (std::nothrow) std::uint8_t[getSizeInBytes()];
        setData(buffer, true, hasStatus(ETS_ONLY_CLIENT_LEVEL0));
        if (m_data == nullptr)
        {
            return nullptr;
        }
    }
    return startClientMapping(access, face, level);
}

void* ITexture::startClientMapping(E_BUFFER_MAP_ACCESS access, E_TEXTURE_CUBE_MAP_FACE face,
                                   std::uint8_t level)
{
    // A client copy of level 0 only has nothing to show for the other levels.
    if (level > 0 && hasStatus(ETS_ONLY_CLIENT_LEVEL0))
    {
        return nullptr;
    }
    setMapping(1, access);
    m_mappedLevel = static_cast<std::uint8_t>(face | level << 3);
    if (face == ETCMF_POSITIVE_X && level == 0)
    {
        setStatus(ETS_LEVEL0_MAPPED);
    }
    // Dirtiness is recorded when the mapping opens, whatever the access, so unmap has nothing to
    // report and even a mapping used for reading leads to an upload.
    setDirtyFlags(ETDF_DATA);
    setLevelDirty(face, level, true);
    return getClientAddress(face, level);
}

void ITexture::unmap() const
{
    if ((m_mapState & 0x1F) > 1)
    {
        --m_mapState;
        return;
    }
    // Runs before the map state is reset, so unmapImpl can still read the mapped face, level and
    // access.
    if (hasStatus(ETS_MAPPED_BY_DRIVER))
    {
        unmapImpl();
    }
    m_mapState = 0;
    m_mappedLevel = 0;
    clearStatus(ETS_LEVEL0_MAPPED);
}

// An unbound texture always reaches bindImpl, even without pending data, because its driver object
// has yet to be created.
void ITexture::bind(bool releaseClientData)
{
    if (hasStatus(ETS_BOUND) && (m_dirtyFlags & ETDF_DATA) == 0)
    {
        return;
    }
    if (!bindImpl(releaseClientData))
    {
        return;
    }
    if (m_driver == nullptr || !m_driver->queryFeature(EVDF_MISSING_ATTRIBUTE_STREAM))
    {
        return;
    }
    // The forced commit is held back while the driver is drawing or pushing a render target.
    if ((m_driver->getStateFlags() & (EVDSF_DRAWING | EVDSF_PUSHING_RENDER_TARGET)) == 0)
    {
        m_driver->forceCommitTexture(boost::intrusive_ptr<ITexture>(this));
    }
}

bool ITexture::generateMipmaps()
{
    if (m_mipmapCount < 2 || m_driver == nullptr || !m_driver->queryFeature(EVDF_MIPMAP_GENERATION))
    {
        return false;
    }
    // Pending level 0 texels must reach the driver before it derives the other levels from them.
    // The client copy is not released.
    bind(false);
    generateMipmapsImpl();
    return true;
}

// False means either that an owned copy already exists or that allocation failed. An external
// buffer must be readable for getSizeInBytes bytes, padding between faces included.
bool ITexture::copy()
{
    if (hasStatus(ETS_OWNS_DATA) && m_data != nullptr)
    {
        return false;
    }
    const std::size_t size = getSizeInBytes();
    auto* buffer = new (std::nothrow) std::uint8_t[size];
    if (buffer == nullptr)
    {
        return false;
    }
    if (m_data != nullptr)
    {
        std::memcpy(buffer, m_data, size);
    }
    // The old pointer is replaced without freeing, as it is null or belongs to someone else.
    m_data = buffer;
    setStatus(ETS_OWNS_DATA);
    return true;
}

// Going through the setters marks only real differences dirty, and a mipmap filter from the other
// texture is ignored when this one has a single level.
void ITexture::copyParametersFrom(const boost::intrusive_ptr<ITexture>& other)
{
    setMinFilter(other->getMinFilter());
    setMagFilter(other->getMagFilter());
    setWrapS(other->getWrapS());
    setWrapT(other->getWrapT());
    setAnisotropy(other->getAnisotropy());
    setLODBias(other->getLODBias());
    setMinLOD(other->getMinLOD());
    setMaxLOD(other->getMaxLOD());
}

E_DRIVER_TYPE ITexture::getDriverType() const
{
    return m_driver ? m_driver->getDriverType() : EDT_NULL;
}

void ITexture::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions*) const
{
    out->addString("Name", m_name.c_str(), true);
    out->addInt("Id", m_id, true);
    out->addEnum("Type", static_cast<std::int32_t>(getType()), core::getStrings<E_TEXTURE_TYPE>(), true);
    out->addEnum("Layout", static_cast<std::int32_t>(getLayout()), core::getStrings<E_TEXTURE_LAYOUT>(),
                 true);
    out->addEnum("Usage", getUsage(), core::getStrings<E_BUFFER_USAGE>(), true);
    out->addEnum("Pixel Format", static_cast<std::int32_t>(getPixelFormat()),
                 core::getStrings<E_PIXEL_FORMAT>(), true);
    out->addInt("Width", m_width, true);
    out->addInt("Height", m_height, true);
    out->addInt("Depth", static_cast<std::int32_t>(m_depth), true);
    out->addInt("Size", static_cast<std::int32_t>(getSizeInBytes()), true);
    out->addInt("Pitch", static_cast<std::int32_t>(getPitch()), true);
    out->addInt("Slice Pitch", static_cast<std::int32_t>(getPitch() * static_cast<std::size_t>(m_height)),
                true);
    out->addInt("Mipmap Count", m_mipmapCount, true);
    out->addBool("Has Only Client Level 0", hasStatus(ETS_ONLY_CLIENT_LEVEL0), true);
    out->addBool("Is Render Target", hasStatus(ETS_RENDER_TARGET), true);
    const char* bindStatus = hasStatus(ETS_BOUND)         ? "bound"
                             : hasStatus(ETS_BIND_FAILED) ? "failed"
                                                          : "not bound";
    out->addString("Bind Status", bindStatus, true);

    // deserializeAttributes reads back this group alone, by the same names, so a renamed entry
    // must change in both methods. "Max Filter" holds the magnification filter.
    out->push("Sampling State");
    out->addEnum("Min Filter", static_cast<std::int32_t>(getMinFilter()),
                 core::getStrings<E_TEXTURE_FILTER_TYPE>(), false);
    out->addEnum("Max Filter", static_cast<std::int32_t>(getMagFilter()),
                 core::getStrings<E_TEXTURE_FILTER_TYPE>(), false);
    out->addEnum("Wrap S", static_cast<std::int32_t>(getWrapS()), core::getStrings<E_TEXTURE_CLAMP>(), false);
    out->addEnum("Wrap T", static_cast<std::int32_t>(getWrapT()), core::getStrings<E_TEXTURE_CLAMP>(), false);
    out->addEnum("Wrap R", static_cast<std::int32_t>(getWrapR()), core::getStrings<E_TEXTURE_CLAMP>(), false);
    out->addBool("Compare R To Texture", getCompareRToTexture(), false);
    out->addEnum("Compare Mode", getCompareMode(), core::getStrings<E_COMPARE_FUNC>(), false);
    out->addFloat("Anisotropy", m_anisotropy, false);
    out->addFloat("LOD Bias", m_lodBias, false);
    out->addFloat("Min LOD", m_minLOD, false);
    out->addFloat("Max LOD", m_maxLOD, false);
    out->pop();
}

void ITexture::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions*)
{
    in->push("Sampling State");
    // A literal that is not in its table leaves the value as it is.
    const auto readEnum = [in](const char* name, const char* const* names, auto apply)
    {
        // Negative is the result for an unknown literal.
        const std::int32_t value = in->getEnum(name, names);
        if (value >= 0)
        {
            apply(value);
        }
    };
    readEnum("Min Filter", core::getStrings<E_TEXTURE_FILTER_TYPE>(),
             [this](std::int32_t v) { setMinFilter(static_cast<E_TEXTURE_FILTER_TYPE>(v)); });
    readEnum("Max Filter", core::getStrings<E_TEXTURE_FILTER_TYPE>(),
             [this](std::int32_t v) { setMagFilter(static_cast<E_TEXTURE_FILTER_TYPE>(v)); });
    readEnum("Wrap S", core::getStrings<E_TEXTURE_CLAMP>(),
             [this](std::int32_t v) { setWrapS(static_cast<E_TEXTURE_CLAMP>(v)); });
    readEnum("Wrap T", core::getStrings<E_TEXTURE_CLAMP>(),
             [this](std::int32_t v) { setWrapT(static_cast<E_TEXTURE_CLAMP>(v)); });
    readEnum("Wrap R", core::getStrings<E_TEXTURE_CLAMP>(),
             [this](std::int32_t v) { setWrapR(static_cast<E_TEXTURE_CLAMP>(v)); });
    setCompareRToTexture(in->getBool("Compare R To Texture"));
    readEnum("Compare Mode", core::getStrings<E_COMPARE_FUNC>(),
             [this](std::int32_t v) { setCompareMode(static_cast<E_COMPARE_FUNC>(v)); });
    setAnisotropy(in->getFloat("Anisotropy"));
    setLODBias(in->getFloat("LOD Bias"));
    setMinLOD(in->getFloat("Min LOD"));
    setMaxLOD(in->getFloat("Max LOD"));
    in->pop();
}

// m_texture is declared before m_data and so is initialized first; the map call needs that, as the
// parameter is empty after the move. A null texture or a refused mapping makes get() return null.
SMapTextureWrite::SMapTextureWrite(boost::intrusive_ptr<ITexture> texture, E_TEXTURE_CUBE_MAP_FACE face,
                                   std::uint8_t level)
    : m_texture(std::move(texture)),
      m_data(m_texture ? m_texture->map(EBMA_WRITE_CLIENT, face, level) : nullptr)
{
}

SMapTextureWrite::~SMapTextureWrite()
{
    // Without a successful map there is no matching count, and unmapping would close a mapping
    // opened elsewhere. m_texture still holds its reference while this body runs.
    if (m_data != nullptr)
    {
        m_texture->unmap();
    }
}

} // namespace travik::video
