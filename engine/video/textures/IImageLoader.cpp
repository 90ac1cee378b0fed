/*
 * Fills a texture with pixel data read from an image file, converting the format and swapping byte
 * order where needed. loadData decides whether the data goes through a buffer or straight into the
 * mapped texture, makes the first map and picks one of three strategies. The strategy's load()
 * then runs preprocess for the initial reads, process to move the source and destination to the
 * next face and level, and convertLevel to write converted pixels. The steps share one SLoadInfo
 * and the file position, so faces and levels must be visited in file order.
 */
#include "engine/video/textures/IImageLoader.h"

#include "engine/core/Printer.h"
#include "engine/io/IReadFile.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

namespace travik::video
{
namespace
{

// Halves a size once per level but never goes below 1: 5 becomes 2 at level 1 and 1 at level 3.
// The shift is capped at 31 because shifting a 32-bit value by 32 or more is undefined.
std::uint32_t shrink(std::uint32_t size, std::uint8_t level)
{
    return std::max(size >> std::min<unsigned>(level, 31), 1u);
}

// Negative sizes become 0 here; a plain cast would turn -1 into 4294967295.
std::uint32_t dimension(std::int32_t size)
{
    return static_cast<std::uint32_t>(std::max(size, 0));
}

// What one loadData call shares between its steps.
struct SLoadInfo
{
    boost::intrusive_ptr<ITexture> texture;
    // Replaced each time a strategy remaps the texture. Null after a failed remap, which tells
    // loadData that there is nothing left to unmap.
    void* mapped = nullptr;
    // Set only when the file's bits per pixel or pitch differ from the texture's. The steps test
    // it to choose between reading here and reading into mapped memory; when it is set,
    // needsConversion is set too.
    std::unique_ptr<std::uint8_t[]> buffer;
    std::size_t bufferSize = 0;
    std::uint8_t access = EBMA_WRITE_CLIENT;
    bool needsConversion = false;
    bool needsSwap = false;
};

// One way of walking the file's faces and levels into the texture.
class ITextureDataLoading
{
public:
    // Binds m_texture through load.texture, so that pointer must be set before a strategy is
    // built. The other arguments are kept by pointer or reference and must outlive the object.
    ITextureDataLoading(io::IReadFile* file, const IImageLoader::IDataInfo& info, const STextureDesc& desc,
                        SLoadInfo& load)
        : m_file(file), m_info(info), m_desc(desc), m_load(load), m_texture(*load.texture)
    {
    }
    virtual ~ITextureDataLoading() = default;
    ITextureDataLoading(const ITextureDataLoading&) = delete;
    ITextureDataLoading& operator=(const ITextureDataLoading&) = delete;

    bool load();

protected:
    // False ends the load: with success unless the error flag is set.
    virtual bool preprocess() = 0;
    // Points source and destination at one face and level.
    virtual bool process(E_TEXTURE_CUBE_MAP_FACE face, std::uint8_t level) = 0;

    bool read(void* destination, std::size_t count);
    bool skip(std::size_t count);
    void markTextureDirty();
    // Bytes of a level in the file's layout.
    std::size_t fileLevelSize(std::uint8_t level) const;
    // The file's pitch of a level, computed from the format when the file
    // gives none.
    void takeFilePitch(std::uint8_t level);
    std::size_t texturePitch(std::uint8_t level) const;
    bool convertLevel(std::uint8_t level);
    bool failRead();

    io::IReadFile* m_file;
    const IImageLoader::IDataInfo& m_info;
    const STextureDesc& m_desc;
    SLoadInfo& m_load;
    ITexture& m_texture;
    // Equal to m_destination at the start of a level when there is no buffer, so the conversion
    // then works in place.
    std::uint8_t* m_source = nullptr;
    std::uint8_t* m_destination = nullptr;
    std::size_t m_sourcePitch = 0;
    bool m_error = false;
    // Levels of a face in the file, and how many of them the texture takes.
    std::uint8_t m_fileLevelCount = 1;
    std::uint8_t m_loadedLevelCount = 1;
    // Tells whether m_sourcePitch came from the format instead of the file. Both values change
    // together in takeFilePitch, and fileLevelSize depends on them matching.
    bool m_pitchComputed = false;
};

bool ITextureDataLoading::failRead()
{
    m_error = true;
    os::Printer::logf(ELL_ERROR, "loading %s: read error", m_file->getFileName());
    return false;
}

bool ITextureDataLoading::read(void* destination, std::size_t count)
{
    // The count must fit a signed 32-bit value because the result of the read is compared as one.
    // A short read counts as a failure as well.
    if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) ||
        m_file->read(destination, static_cast<std::uint32_t>(count)) != static_cast<std::int32_t>(count))
    {
        return failRead();
    }
    // Swaps in place right after the read, so whatever runs later, including the conversion, sees
    // swapped data.
    if (m_load.needsSwap)
    {
        pixel_format::swapBytes(m_desc.Format, destination, count, m_info.isLittleEndian(), destination);
    }
    return true;
}

bool ITextureDataLoading::skip(std::size_t count)
{
    if (count == 0)
    {
        return true;
    }
    // The sum is made in 64 bits so that a large count cannot wrap around before it is compared
    // with the file size.
    const std::int64_t target =
        static_cast<std::int64_t>(m_file->getPos()) + static_cast<std::int64_t>(count);
    if (target > m_file->getSize() || !m_file->seek(static_cast<std::int32_t>(count), true))
    {
        return failRead();
    }
    return true;
}

void ITextureDataLoading::markTextureDirty()
{
    // Each preprocess calls this before its first read, so a load that fails halfway has already
    // marked the client data as dirty.
    if (m_texture.getData() != nullptr)
    {
        m_texture.markDataDirty();
    }
}

// With a pitch given by the file, the result uses the current m_sourcePitch, not one looked up for
// the level passed in. Call it before takeFilePitch moves on to the next level.
std::size_t ITextureDataLoading::fileLevelSize(std::uint8_t level) const
{
    if (m_pitchComputed)
    {
        return pixel_format::computeMipmapSizeInBytes(m_desc.Format, dimension(m_desc.Width),
                                                      dimension(m_desc.Height), m_desc.Depth, level,
                                                      m_desc.Layout == ETL_LINEAR_UNIFORM_PITCH);
    }
    return m_sourcePitch * shrink(dimension(m_desc.Height), level) * shrink(m_desc.Depth, level);
}

void ITextureDataLoading::takeFilePitch(std::uint8_t level)
{
    m_sourcePitch = m_info.getFilePitch(level);
    m_pitchComputed = m_sourcePitch == 0;
    if (m_pitchComputed)
    {
        m_sourcePitch = pixel_format::computePitch(m_desc.Format, shrink(dimension(m_desc.Width), level));
    }
}

std::size_t ITextureDataLoading::texturePitch(std::uint8_t level) const
{
    const auto width = dimension(m_texture.getWidth());
    // With a uniform pitch every level keeps the row length of level 0: for a texture 256 wide,
    // level 2 has rows of 64 pixels but a pitch computed for 256.
    return pixel_format::computePitch(
        m_texture.getPixelFormat(),
        m_texture.getLayout() == ETL_LINEAR_UNIFORM_PITCH ? width : shrink(width, level));
}

bool ITextureDataLoading::convertLevel(std::uint8_t level)
{
    const std::uint32_t width = shrink(dimension(m_texture.getWidth()), level);
    // Depth slices are handled as extra rows, so a volume level is converted in a single call.
    const std::uint32_t rows =
        shrink(dimension(m_texture.getHeight()), level) * shrink(m_texture.getDepth(), level);
    if (m_load.buffer)
    {
        // A file whose data holds less than its levels need is short.
        const std::uint8_t blockHeight = pixel_format::getDesc(m_desc.Format).blockHeight;
        // Rounds up to whole block rows: 10 rows with a block height of 4 give (10 + 3) / 4 = 3.
        const std::size_t blockRows = blockHeight < 2 ? rows : (rows + blockHeight - 1) / blockHeight;
        const std::size_t needed =
            std::max(m_sourcePitch * blockRows, pixel_format::computeSizeInBytes(m_desc.Format, width, rows));
        // The offset is compared with bufferSize before it is subtracted from it, since the
        // unsigned difference would otherwise wrap to a huge value and let a read past the end
        // through.
        const std::size_t offset = static_cast<std::size_t>(m_source - m_load.buffer.get());
        if (m_source < m_load.buffer.get() || offset > m_load.bufferSize ||
            needed > m_load.bufferSize - offset)
        {
            return failRead();
        }
    }
    // The pitch is checked first because convert takes it as 32 bits and the cast would silently
    // cut off a larger one.
    if (m_sourcePitch > std::numeric_limits<std::uint32_t>::max() ||
        !pixel_format::convert(
            m_desc.Format, m_source, static_cast<std::uint32_t>(m_sourcePitch), m_texture.getPixelFormat(),
            m_destination, static_cast<std::uint32_t>(texturePitch(level)), width, rows, m_info.needsFlip()))
    {
        m_error = true;
        return false;
    }
    return true;
}

// Sets up face 0, level 0 itself, which is why each process returns at once for that pair. A false
// preprocess ends the walk early and is a success if no error was flagged, as when the data needs
// no conversion after being read.
bool ITextureDataLoading::load()
{
    m_destination = static_cast<std::uint8_t*>(m_load.mapped);
    if (m_load.buffer)
    {
        m_source = m_load.buffer.get();
        takeFilePitch(0);
    }
    else
    {
        m_source = m_destination;
        m_sourcePitch = texturePitch(0);
    }
    const std::uint8_t textureLevels = m_texture.getMipmapCount();
    // A client copy of level 0 only takes each face's largest level; the
    // file still stores the whole chain after it.
    const bool level0Only = m_texture.hasStatus(ETS_ONLY_CLIENT_LEVEL0);
    if (m_desc.HasMipmaps && textureLevels >= 2 && !level0Only)
    {
        m_fileLevelCount = textureLevels;
    }
    else if (m_desc.HasMipmaps)
    {
        const std::uint32_t largest = std::max(
            {dimension(m_texture.getWidth()), dimension(m_texture.getHeight()), m_texture.getDepth(), 1u});
        // The bit width of the largest dimension is the length of a full mipmap chain: 100 gives
        // 7, for the sizes 100, 50, 25, 12, 6, 3 and 1.
        m_fileLevelCount = static_cast<std::uint8_t>(std::bit_width(largest));
    }
    m_loadedLevelCount = level0Only ? 1 : std::min(m_fileLevelCount, textureLevels);
    if (!preprocess())
    {
        return !m_error;
    }
    for (std::uint8_t face = 0; face < m_texture.getFaceCount(); ++face)
    {
        for (std::uint8_t level = 0; level < m_loadedLevelCount; ++level)
        {
            if (process(static_cast<E_TEXTURE_CUBE_MAP_FACE>(face), level) && m_load.needsConversion &&
                !convertLevel(level))
            {
                return false;
            }
            if (m_error)
            {
                return false;
            }
        }
    }
    return !m_error;
}

// Strategies for a texture whose client copy is mapped whole: the levels of
// a face follow each other and faces lie where the texture puts them.
class IMappedWholeLoading : public ITextureDataLoading
{
public:
    using ITextureDataLoading::ITextureDataLoading;

protected:
    bool process(E_TEXTURE_CUBE_MAP_FACE face, std::uint8_t level) override;
};

bool IMappedWholeLoading::process(E_TEXTURE_CUBE_MAP_FACE face, std::uint8_t level)
{
    if (face == ETCMF_POSITIVE_X && level == 0)
    {
        return true;
    }
    // The level that was handled just before this one: the previous level of the same face or, at
    // level 0, the last level of the previous face. m_source still points at it.
    std::uint8_t lastLevel = 0;
    if (m_loadedLevelCount > 1)
    {
        lastLevel = level == 0 ? static_cast<std::uint8_t>(m_texture.getMipmapCount() - 1)
                               : static_cast<std::uint8_t>(level - 1);
    }
    auto* base = static_cast<std::uint8_t*>(m_load.mapped);
    m_destination = level == 0 ? base + m_texture.getClientFaceOffset(face)
                               : base + m_texture.getClientFaceOffset(face) + m_texture.getLevelOffset(level);
    if (!m_load.buffer)
    {
        m_source = m_destination;
        m_sourcePitch = texturePitch(level);
        return true;
    }
    // The size has to be added before takeFilePitch replaces the pitch of the level being left.
    m_source += fileLevelSize(lastLevel);
    takeFilePitch(level);
    return true;
}

// Reads all faces and levels with one call. loadData picks it only when no bytes precede a face
// and, without a buffer, when the file's data size equals the texture's.
class CWholeLoading : public IMappedWholeLoading
{
public:
    using IMappedWholeLoading::IMappedWholeLoading;

protected:
    bool preprocess() override
    {
        markTextureDirty();
        const std::size_t size = m_load.buffer ? m_load.bufferSize : m_texture.getSizeInBytes();
        if (!read(m_source, size))
        {
            return false;
        }
        // Without conversion the data is already in its final place, so false ends the load
        // successfully and the walk over the levels is left out.
        return m_load.needsConversion;
    }
};

// Reads face by face, so that the bytes before each face can be skipped and each face can go to
// its own offset in the client copy.
class CPerFaceLoading : public IMappedWholeLoading
{
public:
    using IMappedWholeLoading::IMappedWholeLoading;

protected:
    bool preprocess() override
    {
        markTextureDirty();
        return m_load.buffer ? readFacesIntoBuffer() : readFacesIntoTexture();
    }

private:
    bool readFacesIntoTexture()
    {
        auto* base = static_cast<std::uint8_t*>(m_load.mapped);
        for (std::uint8_t face = 0; face < m_texture.getFaceCount(); ++face)
        {
            if (!skip(m_info.getFaceStartOffset()) ||
                !read(base + m_texture.getClientFaceOffset(static_cast<E_TEXTURE_CUBE_MAP_FACE>(face)),
                      m_texture.getClientFaceSize()))
            {
                return false;
            }
        }
        return m_load.needsConversion;
    }

    // The buffer gets the faces one after another, each with the levels
    // that are loaded, as the per-level walk expects them.
    bool readFacesIntoBuffer()
    {
        std::size_t faceBytes = 0;
        for (std::uint8_t level = 0; level < m_loadedLevelCount; ++level)
        {
            takeFilePitch(level);
            faceBytes += fileLevelSize(level);
        }
        // The loop above left the pitch of the smallest level behind. The walk starts at level 0
        // without setting a pitch, so the first conversion would otherwise use the wrong one.
        takeFilePitch(0);
        std::size_t position = 0;
        for (std::uint8_t face = 0; face < m_texture.getFaceCount(); ++face)
        {
            // position never exceeds bufferSize, because this check passes before each advance;
            // the subtraction therefore cannot wrap.
            if (faceBytes > m_load.bufferSize - position)
            {
                return failRead();
            }
            if (!skip(m_info.getFaceStartOffset()) || !read(m_load.buffer.get() + position, faceBytes))
            {
                return false;
            }
            position += faceBytes;
        }
        return true;
    }
};

// For a texture mapped level by level (by the driver), or a one-level
// texture loaded from a file with mipmaps: every level is mapped on its own
// and the file's levels the texture lacks are skipped.
class CPerLevelRemapLoading : public ITextureDataLoading
{
public:
    using ITextureDataLoading::ITextureDataLoading;

protected:
    bool preprocess() override;
    bool process(E_TEXTURE_CUBE_MAP_FACE face, std::uint8_t level) override;

private:
    std::size_t skippedSize() const;
};

bool CPerLevelRemapLoading::preprocess()
{
    markTextureDirty();
    if (!skip(m_info.getFaceStartOffset()))
    {
        return false;
    }
    // With a buffer, all of the file's data is read now and process only moves pointers through
    // it. Without one, only level 0 of the first face is read here and process reads the rest,
    // level by level.
    if (m_load.buffer)
    {
        if (!read(m_load.buffer.get(), m_load.bufferSize))
        {
            return false;
        }
    }
    else if (!read(m_load.mapped, m_texture.getLevelSize(0)))
    {
        return false;
    }
    if (m_texture.getMipmapCount() < 2)
    {
        if (m_load.buffer)
        {
            takeFilePitch(0);
        }
        else
        {
            m_sourcePitch = m_texture.getPitch(0);
        }
    }
    return true;
}

// The file's levels of the previous face that the texture does not take.
std::size_t CPerLevelRemapLoading::skippedSize() const
{
    if (!m_desc.HasMipmaps || m_fileLevelCount <= m_loadedLevelCount)
    {
        return 0;
    }
    std::size_t skipped = 0;
    // For a file with 9 levels and a texture that takes 1, this adds up levels 1 to 8.
    for (std::uint8_t level = m_loadedLevelCount; level < m_fileLevelCount; ++level)
    {
        // Kept in a local variable because process still needs m_sourcePitch, unchanged, for the
        // size of the last loaded level.
        const std::size_t pitch = m_info.getFilePitch(level);
        skipped += pitch != 0
                       ? pitch * shrink(dimension(m_desc.Height), level) * shrink(m_desc.Depth, level)
                       : pixel_format::computeMipmapSizeInBytes(m_desc.Format, dimension(m_desc.Width),
                                                                dimension(m_desc.Height), m_desc.Depth, level,
                                                                m_desc.Layout == ETL_LINEAR_UNIFORM_PITCH);
    }
    return skipped;
}

bool CPerLevelRemapLoading::process(E_TEXTURE_CUBE_MAP_FACE face, std::uint8_t level)
{
    if (face == ETCMF_POSITIVE_X && level == 0)
    {
        return true;
    }
    const bool faceChange = level == 0;
    // Without a buffer the file position itself has to pass the bytes before the face. The unused
    // levels of the previous face are skipped further down; the order does not matter, as only the
    // sum moves the position.
    if (faceChange && !m_load.buffer && !skip(m_info.getFaceStartOffset()))
    {
        return false;
    }
    // The current level is unmapped before the next one is mapped, so pointers into the old
    // mapping must not be used after this. m_source is set anew below unless it points into the
    // buffer.
    m_texture.unmap();
    m_load.mapped = m_texture.map(static_cast<E_BUFFER_MAP_ACCESS>(m_load.access), face, level);
    if (m_load.mapped == nullptr)
    {
        m_error = true;
        return false;
    }
    m_destination = static_cast<std::uint8_t*>(m_load.mapped);
    const std::size_t skipped = faceChange ? skippedSize() : 0;
    if (!m_load.buffer)
    {
        if (!skip(skipped) || !read(m_destination, m_texture.getLevelSize(level)))
        {
            return false;
        }
        m_sourcePitch = m_texture.getPitch(level);
        m_source = m_destination;
        return true;
    }
    // Steps over the last loaded level first, while the pitch still belongs to it. A face change
    // then also passes the unused levels and the bytes before the new face, which are in the
    // buffer too.
    m_source += fileLevelSize(faceChange ? static_cast<std::uint8_t>(m_loadedLevelCount - 1)
                                         : static_cast<std::uint8_t>(level - 1));
    if (faceChange)
    {
        m_source += m_info.getFaceStartOffset() + skipped;
    }
    takeFilePitch(level);
    return true;
}

} // namespace

bool IImageLoader::loadData(io::IReadFile* file, const IDataInfo& info, const STextureDesc& desc,
                            const boost::intrusive_ptr<ITexture>& texture)
{
    SLoadInfo load;
    load.texture = texture;
    const E_PIXEL_FORMAT textureFormat = texture->getPixelFormat();
    const pixel_format::SPixelFormatDesc& fileFormatDesc = pixel_format::getDesc(desc.Format);
    // Compressed formats are left out, as are formats whose componentType is 0.
    load.needsSwap = !info.isLittleEndian() && !pixel_format::isCompressed(desc.Format) &&
                     fileFormatDesc.componentType != 0;

    const std::size_t pitch0 = info.getFilePitch(0);
    const bool needsBuffer =
        fileFormatDesc.bitsPerPixel != pixel_format::getDesc(textureFormat).bitsPerPixel ||
        (pitch0 != 0 && pitch0 != pixel_format::computePitch(textureFormat, dimension(texture->getWidth())));
    bool sizeMismatch = false;
    if (needsBuffer)
    {
        load.bufferSize = info.getFileDataSize();
        // The nothrow form returns null when memory runs out, so the failure can be logged and
        // reported as false instead of thrown.
        load.buffer.reset(new (std::nothrow) std::uint8_t[load.bufferSize]);
        if (!load.buffer)
        {
            os::Printer::logf(ELL_ERROR, "loading %s: out of memory", file->getFileName());
            return false;
        }
        load.needsConversion = true;
    }
    else
    {
        // Here both formats have the same number of bits per pixel, so differing formats can be
        // converted in place in mapped memory.
        load.needsConversion = desc.Format != textureFormat;
        sizeMismatch = info.getFileDataSize() != texture->getSizeInBytes();
    }
    const bool superfluous = texture->getMipmapCount() < 2 && desc.HasMipmaps;
    // The driver makes the smaller levels of a texture whose client copy
    // holds level 0 only: the file's are skipped face by face.
    const bool skipsFileLevels = desc.HasMipmaps && texture->hasStatus(ETS_ONLY_CLIENT_LEVEL0);

    // Converting in place and swapping both read back what was just written, so write access alone
    // is not enough for them.
    load.access =
        (load.needsConversion && !load.buffer) || load.needsSwap ? EBMA_READ_WRITE_CLIENT : EBMA_WRITE_CLIENT;
    load.mapped = texture->map(static_cast<E_BUFFER_MAP_ACCESS>(load.access));
    if (load.mapped == nullptr)
    {
        os::Printer::logf(ELL_ERROR, "loading %s: map failed", file->getFileName());
        return false;
    }

    bool result = false;
    // The first two strategies reach all levels through a single mapping and do not pass over
    // unused file levels, so both conditions on mipmaps must be false as well.
    if (texture->hasStatus(ETS_LEVEL0_MAPPED) && !superfluous && !skipsFileLevels)
    {
        // Differing sizes rule out one read for everything, since the file's data would not fill
        // the client copy exactly.
        if (sizeMismatch || info.getFaceStartOffset() != 0)
        {
            result = CPerFaceLoading(file, info, desc, load).load();
        }
        else
        {
            result = CWholeLoading(file, info, desc, load).load();
        }
    }
    else
    {
        if (superfluous)
        {
            os::Printer::logf(ELL_WARNING,
                              "loading %s: superfluous texture data (texture file has mipmaps but texture "
                              "requests none)",
                              file->getFileName());
        }
        result = CPerLevelRemapLoading(file, info, desc, load).load();
    }
    // Releases whichever level was mapped last, after success and failure alike.
    if (load.mapped != nullptr)
    {
        texture->unmap();
    }
    return result;
}

} // namespace travik::video
