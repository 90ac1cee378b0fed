/*
 * Holds a picture as one base buffer plus an optional list of smaller levels, and offers pixel
 * access, filling and clipped copying. Construction checks the size in adoptSize, then initData
 * settles pitch, byte count and memory; a failure in either ends in makeEmpty, which leaves a 0 x
 * 0 image without data. Level n sits in mipLevels[n - 1], and the array ends with a null entry.
 * The base buffer, the level buffers and the array each have their own ownership flag, because any
 * of them may belong to the caller; releaseMemory goes by these flags.
 */
#include "engine/video/textures/CImage.h"

#include "engine/core/Printer.h"
#include "engine/video/textures/ImagePixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace travik::video
{

using detail::image::load16;
using detail::image::store16;
using detail::image::toA1R5G5B5;

namespace
{

// Returns null instead of throwing when memory runs out, and both callers check for it. The bytes
// are not initialised.
std::uint8_t* allocateBytes(std::size_t size)
{
    return new (std::nothrow) std::uint8_t[size];
}

// Number of halvings (each side above 1 halved) until the size is 1 x 1.
unsigned countHalvings(int width, int height)
{
    unsigned count = 0;
    while (width > 1 || height > 1)
    {
        // A side that has reached 1 stays there while the other goes on: 8 x 2 becomes 4 x 1, 2 x
        // 1, 1 x 1, which makes 3 halvings. An empty size gives 0.
        width = width > 1 ? width / 2 : width;
        height = height > 1 ? height / 2 : height;
        ++count;
    }
    return count;
}

core::dimension2d<int> reduce(int width, int height, unsigned level)
{
    // A side never falls below 1: 5 gives 2 at level 1 and 1 from level 2 on. Sizes of 0 stay 0,
    // so an empty image does not grow levels. Shifting an int by 32 or more is undefined, hence
    // the check on the level.
    auto side = [level](int size) { return size <= 0 ? size : std::max(1, level >= 32 ? 0 : size >> level); };
    return {side(width), side(height)};
}

std::size_t levelSize(E_PIXEL_FORMAT format, const core::dimension2d<int>& size)
{
    return pixel_format::computeSizeInBytes(format, static_cast<std::uint32_t>(size.width),
                                            static_cast<std::uint32_t>(size.height));
}

// Level buffers hold width x height pixels, and never less than a whole
// level of the format (block formats have minimum level sizes).
std::size_t levelBufferSize(E_PIXEL_FORMAT format, const core::dimension2d<int>& size)
{
    // For block formats bytesPerPixel is the size of a whole block, so the product is generous
    // there. The larger of the two values matters for tiny levels, which still need the format's
    // minimum.
    const std::size_t pixels = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
    return std::max(pixels * pixel_format::getDesc(format).bytesPerPixel, levelSize(format, size));
}

bool holdsBaseLevel(E_PIXEL_FORMAT format, const core::dimension2d<int>& size, std::size_t dataSize)
{
    if (levelSize(format, size) <= dataSize)
    {
        return true;
    }
    os::Printer::logf(ELL_ERROR, "image of %d x %d %s: %zu bytes cannot hold level 0", size.width,
                      size.height, pixel_format::getName(format), dataSize);
    return false;
}

// Byte offset of pixel (x, y); block formats address the block holding it.
std::size_t pixelOffset(E_PIXEL_FORMAT format, std::size_t pitch, int x, int y)
{
    const pixel_format::SPixelFormatDesc& desc = pixel_format::getDesc(format);
    if (desc.blockWidth >= 2)
    {
        // With 4 x 4 blocks of 8 bytes, pixel (9, 5) is in block column 2 of block row 1, so its
        // offset is pitch + 16. Here the pitch is the length of a row of blocks.
        return static_cast<std::size_t>(y / desc.blockHeight) * pitch +
               static_cast<std::size_t>(x / desc.blockWidth) * desc.bytesPerPixel;
    }
    // Counted in bits so that formats below one byte per pixel work too; neighbours that share a
    // byte get the same offset.
    return static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x) * desc.bitsPerPixel / 8;
}

// Repeats the top bits in the low ones so that the full range is reached: 31 becomes 248 + 7 =
// 255, 16 becomes 128 + 4 = 132, and 0 stays 0.
std::uint32_t widen5(std::uint32_t v)
{
    return (v << 3) | (v >> 2);
}

// The same with six bits: 63 becomes 252 + 3 = 255, and 32 becomes 128 + 2 = 130.
std::uint32_t widen6(std::uint32_t v)
{
    return (v << 2) | (v >> 4);
}

// Drops the low bits of each channel: red 255, green 128, blue 0 gives 0xF800 + 0x0400 = 0xFC00.
// Read back through widen5 and widen6 this is 255, 130, 0.
std::uint16_t toR5G6B5(const SColor& c)
{
    return static_cast<std::uint16_t>(((c.getRed() >> 3) << 11) | ((c.getGreen() >> 2) << 5) |
                                      (c.getBlue() >> 3));
}

} // namespace

// ------------------------------------------------------------ construction

CImage::CImage(E_PIXEL_FORMAT format, const core::dimension2d<int>& size) : IReferenceCounted(0)
{
    if (adoptSize(format, size))
    {
        initData(false);
    }
}

CImage::CImage(E_PIXEL_FORMAT format, const core::dimension2d<int>& size, bool mipmaps) : IReferenceCounted(0)
{
    // Set before initData, which builds level buffers only while this flag is on.
    ownsMipLevels = mipmaps;
    if (adoptSize(format, size))
    {
        initData(mipmaps);
    }
}

CImage::CImage(E_PIXEL_FORMAT format, const core::dimension2d<int>& size, void* data, bool useForeignMemory,
               bool deleteMemory)
    : IReferenceCounted(0)
{
    auto* bytes = static_cast<std::uint8_t*>(data);
    if (!adoptSize(format, size))
    {
        // Memory handed over for deletion belongs to the image even when the size is refused, so
        // it is freed here; nobody else would do it.
        if (useForeignMemory && deleteMemory)
        {
            delete[] bytes;
        }
        return;
    }
    if (useForeignMemory)
    {
        // Set before initData, which allocates only when data is null. If the caller passed null,
        // initData allocates after all and turns ownsData on.
        this->data = bytes;
        ownsData = deleteMemory;
        initData(false);
        return;
    }
    // A copy belongs to the image, whatever the caller asked for its memory.
    if (initData(false) && bytes != nullptr)
    {
        // The caller gives no byte count here, so the source must be readable for the whole
        // computed dataSize, which is at least pitch times rows.
        std::memcpy(this->data, bytes, dataSize);
    }
}

CImage::CImage(E_PIXEL_FORMAT format, const core::dimension2d<int>& size, void* data, std::size_t dataSize,
               unsigned mipLevelCount, bool useForeignMemory, bool deleteMemory)
    : IReferenceCounted(0)
{
    auto* bytes = static_cast<std::uint8_t*>(data);
    // A block that cannot hold level 0 is refused before anything is copied
    // from it.
    if (!adoptSize(format, size) || !holdsBaseLevel(format, size, dataSize))
    {
        if (useForeignMemory && deleteMemory)
        {
            delete[] bytes;
        }
        // Needed when the block was too small, since by then adoptSize has already stored format
        // and size. The caller's block is not in data yet, so it cannot be deleted twice.
        makeEmpty();
        return;
    }
    // Stored before initData, which computes a size only when this is still 0. The block may be
    // larger than level 0 because smaller levels follow in it.
    this->dataSize = dataSize;
    if (useForeignMemory)
    {
        this->data = bytes;
        ownsData = deleteMemory;
    }
    if (!initData(false))
    {
        return;
    }
    if (!useForeignMemory && bytes != nullptr)
    {
        std::memcpy(this->data, bytes, dataSize);
    }
    // Levels below 1 x 1 do not exist.
    this->mipLevelCount = std::min(mipLevelCount, countHalvings(width, height));
    pointIntoBlock();
}

CImage::CImage(E_PIXEL_FORMAT format, const core::dimension2d<int>& size, void* data, void** mipData,
               bool useForeignMemory, bool deleteMemory)
    : CImage(format, size, data, useForeignMemory, deleteMemory)
{
    if (mipData == nullptr)
    {
        return;
    }
    // The delegated constructor leaves data null when it refused the size or ran out of memory, so
    // this is the sign that no levels can be attached.
    if (this->data == nullptr)
    {
        // Refused: levels handed over with the base go with it.
        if (useForeignMemory && deleteMemory)
        {
            // The list is walked to its null entry, so a caller who hands it over must end it with
            // one.
            for (void** level = mipData; *level != nullptr; ++level)
            {
                delete[] static_cast<std::uint8_t*>(*level);
            }
            delete[] mipData;
        }
        return;
    }
    if (useForeignMemory)
    {
        adoptLevelArray(mipData, deleteMemory);
        return;
    }
    copyLevels(mipData);
}

CImage::CImage(E_PIXEL_FORMAT format, const boost::intrusive_ptr<CImage>& source) : IReferenceCounted(0)
{
    if (!source)
    {
        adoptSize(format, {0, 0});
        initData(false);
        return;
    }
    // Taken over before initData so that the new image gets level buffers when the source has its
    // own. They are filled from the source at the end.
    ownsMipLevels = source->ownsMipLevels;
    if (!adoptSize(format, source->getDimension()) || !initData(ownsMipLevels))
    {
        return;
    }
    if (!pixel_format::convert(source->format, source->data, source->pitch, format, data, pitch,
                               static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), false))
    {
        makeEmpty();
        return;
    }
    convertLevels(*source);
}

CImage::CImage(const boost::intrusive_ptr<CImage>& source, const core::position2d<int>& position,
               const core::dimension2d<int>& size)
    : IReferenceCounted(0)
{
    if (!source)
    {
        makeEmpty();
        return;
    }
    // The sums are done in 64 bits because position plus size can exceed an int: 2147483647 + 10
    // would overflow and might pass the test. A rectangle that just touches the far edge, such as
    // 4 + 4 in a width of 8, is inside.
    const bool inside = position.x >= 0 && position.y >= 0 && size.width >= 0 && size.height >= 0 &&
                        static_cast<std::int64_t>(position.x) + size.width <= source->width &&
                        static_cast<std::int64_t>(position.y) + size.height <= source->height;
    if (!inside)
    {
        os::Printer::logf(ELL_ERROR, "image copy: rectangle %d, %d, %d x %d lies outside the %d x %d source",
                          position.x, position.y, size.width, size.height, source->width, source->height);
        makeEmpty();
        return;
    }
    ownsMipLevels = source->ownsMipLevels;
    if (!adoptSize(source->format, size) || !initData(ownsMipLevels))
    {
        return;
    }
    const std::uint8_t* start = source->data + pixelOffset(format, source->pitch, position.x, position.y);
    if (!pixel_format::convert(format, start, source->pitch, format, data, pitch,
                               static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), false))
    {
        makeEmpty();
        return;
    }
    copyLevelRects(*source, position);
}

CImage::~CImage()
{
    releaseMemory();
}

// The gate for each size an image takes on: it stores format and size, or empties the image and
// reports false, in which case the callers must not use the dimensions they passed.
bool CImage::adoptSize(E_PIXEL_FORMAT newFormat, const core::dimension2d<int>& size)
{
    if (!pixel_format::isSizeSupported(size.width, size.height))
    {
        os::Printer::logf(ELL_ERROR, "image size %d x %d not supported (largest side %u)", size.width,
                          size.height, pixel_format::MaxTextureSize);
        makeEmpty();
        return false;
    }
    format = newFormat;
    width = size.width;
    height = size.height;
    return true;
}

// Completes what the constructor has not set: a dataSize of 0 is computed, a null data is
// allocated, and values already present are kept. That is why it can run a second time, from
// copyLevels, without disturbing the base level.
bool CImage::initData(bool withMipmaps)
{
    pitch = static_cast<unsigned>(pixel_format::computePitch(format, static_cast<std::uint32_t>(width)));
    if (dataSize == 0)
    {
        // A row of a block format is a row of blocks, which covers several
        // rows of pixels.
        const std::size_t blockHeight = std::max<std::uint8_t>(pixel_format::getDesc(format).blockHeight, 1);
        // Rounds up, so a partly covered row of blocks counts: a height of 6 with blocks 4 high
        // gives (6 + 3) / 4 = 2 rows.
        const std::size_t rows = (static_cast<std::size_t>(height) + blockHeight - 1) / blockHeight;
        dataSize =
            std::max<std::size_t>(static_cast<std::size_t>(pitch) * rows, levelSize(format, getDimension()));
    }
    if (data == nullptr)
    {
        data = allocateBytes(dataSize);
        ownsData = true;
        if (data == nullptr)
        {
            os::Printer::logf(ELL_ERROR, "image of %d x %d %s: out of memory", width, height,
                              pixel_format::getName(format));
            makeEmpty();
            return false;
        }
    }
    if (!withMipmaps)
    {
        return true;
    }
    mipLevelCount = 0;
    // Levels are built only for an image flagged to have its own and only once; an existing list
    // is left alone.
    if (!ownsMipLevels || mipLevels != nullptr)
    {
        return true;
    }
    if (createLevelBuffers())
    {
        return true;
    }
    os::Printer::logf(ELL_ERROR, "image of %d x %d %s: out of memory for mip levels", width, height,
                      pixel_format::getName(format));
    // Also frees the level buffers that were allocated before the one that failed.
    makeEmpty();
    return false;
}

// Level buffer i holds level i + 1 and starts filled with the byte i x 15,
// which makes levels nobody wrote easy to spot.
bool CImage::createLevelBuffers()
{
    const unsigned count = countHalvings(width, height);
    // One entry more than there are levels, all starting as null. The list is therefore ended by a
    // null at any moment, even when an allocation fails halfway.
    mipLevels = new (std::nothrow) std::uint8_t*[count + 1]();
    if (mipLevels == nullptr)
    {
        return false;
    }
    // Both flags are set before the first buffer is allocated, so a failure in the loop still
    // leaves everything to be freed by makeEmpty.
    m_freeMipArray = true;
    m_freeLevelBuffers = true;
    for (unsigned i = 0; i < count; ++i)
    {
        const std::size_t size = levelBufferSize(format, getDimension(i + 1));
        mipLevels[i] = allocateBytes(size);
        if (mipLevels[i] == nullptr)
        {
            return false;
        }
        std::memset(mipLevels[i], static_cast<int>(i * 15), size);
    }
    // Set last: until all buffers exist the count stays at the 0 that initData gave it.
    mipLevelCount = count;
    return true;
}

// Frees the level buffers from `level` on and ends the level list before it.
void CImage::releaseLevelsFrom(unsigned level)
{
    // Level 0 is the base and is not in the list. A level beyond the count means there is nothing
    // to drop, which is how copyLevels calls this when it has copied them all.
    if (mipLevels == nullptr || level == 0 || level > mipLevelCount)
    {
        return;
    }
    for (unsigned i = level - 1; i < mipLevelCount; ++i)
    {
        if (m_freeLevelBuffers)
        {
            delete[] mipLevels[i];
        }
        // Nulling the entries moves the end of the list forward. Dropping from level 2 of 3 clears
        // entries 1 and 2 and leaves a count of 1.
        mipLevels[i] = nullptr;
    }
    mipLevelCount = level - 1;
}

void CImage::releaseMemory()
{
    if (ownsData)
    {
        delete[] data;
    }
    data = nullptr;
    if (mipLevels != nullptr)
    {
        // Goes by the null entry and not by mipLevelCount, because the count can be smaller than
        // the number of buffers: it is 0 after a failed createLevelBuffers, and an adopted list
        // can be longer than the chain.
        for (std::uint8_t** level = mipLevels; m_freeLevelBuffers && *level != nullptr; ++level)
        {
            delete[] * level;
        }
        if (m_freeMipArray)
        {
            delete[] mipLevels;
        }
    }
    // Clearing the pointers and flags makes a second call harmless, as when makeEmpty is followed
    // by the destructor.
    mipLevels = nullptr;
    m_freeLevelBuffers = false;
    m_freeMipArray = false;
}

void CImage::makeEmpty()
{
    // Has to come first, while ownsData still tells whether the buffer may be deleted.
    releaseMemory();
    format = EPF_UNKNOWN;
    ownsData = false;
    width = 0;
    height = 0;
    pitch = 0;
    dataSize = 0;
    mipLevelCount = 0;
}

void CImage::adoptLevelArray(void** mipData, bool deleteMemory)
{
    // The array itself is used, not a copy, so it must outlive the image unless deletion was
    // handed over. With deletion it must end in null, since releaseMemory walks it to that entry.
    mipLevels = reinterpret_cast<std::uint8_t**>(mipData);
    ownsMipLevels = true;
    m_freeLevelBuffers = deleteMemory;
    m_freeMipArray = deleteMemory;
    const unsigned chain = countHalvings(width, height);
    unsigned count = 0;
    // Stops at the first null or at the last level the size allows, whichever comes first: for a 4
    // x 4 image no more than two entries count.
    while (count < chain && mipLevels[count] != nullptr)
    {
        ++count;
    }
    mipLevelCount = count;
}

void CImage::copyLevels(void** mipData)
{
    // Lets initData build the level buffers; the base level was already set up by the delegated
    // constructor and stays as it is.
    ownsMipLevels = true;
    if (!initData(true))
    {
        return;
    }
    unsigned copied = 0;
    while (copied < mipLevelCount && mipData[copied] != nullptr)
    {
        const std::size_t size = levelSize(format, getDimension(copied + 1));
        std::memcpy(mipLevels[copied], mipData[copied], size);
        ++copied;
    }
    // Drops levels the caller did not supply, so the fill pattern never passes for picture data.
    // An 8 x 8 image has three levels; with two supplied this is called with 3 and keeps two.
    releaseLevelsFrom(copied + 1);
}

// Points the level list into the block, level after level, as far as the
// block holds whole levels.
void CImage::pointIntoBlock()
{
    if (mipLevelCount == 0)
    {
        return;
    }
    // The extra entry stays null and ends the list, as do the entries behind the point where the
    // block runs out.
    mipLevels = new (std::nothrow) std::uint8_t*[mipLevelCount + 1]();
    if (mipLevels == nullptr)
    {
        mipLevelCount = 0;
        return;
    }
    // Only the array is freed later. The entries point into data, so m_freeLevelBuffers must stay
    // off or parts of the block would be deleted.
    m_freeMipArray = true;
    std::size_t offset = 0;
    for (unsigned level = 0; level < mipLevelCount; ++level)
    {
        // Adds the size of the level before the one being placed. A 4 x 4 image at 4 bytes per
        // pixel has level 1 at 64 and level 2 at 64 + 16 = 80, ending at 84.
        offset += pixel_format::computeMipmapSizeInBytes(format, static_cast<std::uint32_t>(width),
                                                         static_cast<std::uint32_t>(height),
                                                         static_cast<std::uint8_t>(level), false);
        const std::size_t next = pixel_format::computeMipmapSizeInBytes(
            format, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
            static_cast<std::uint8_t>(level + 1), false);
        // A block of 83 bytes in that example keeps level 1 and gives up level 2; a level is never
        // pointed at when only part of it fits.
        if (offset + next > dataSize)
        {
            os::Printer::logf(ELL_ERROR, "image of %d x %d %s: %zu bytes hold only %u of %u mip levels",
                              width, height, pixel_format::getName(format), dataSize, level, mipLevelCount);
            mipLevelCount = level;
            return;
        }
        mipLevels[level] = data + offset;
    }
}

void CImage::convertLevels(const CImage& source)
{
    for (unsigned level = 1; level <= mipLevelCount; ++level)
    {
        const std::uint8_t* from = source.getLevelData(level);
        const core::dimension2d<int> size = getDimension(level);
        // Ends at the first level that the source lacks or that cannot be converted, and drops it
        // with all smaller ones, so the list has no gaps. Level rows are packed, hence no pitch.
        if (from == nullptr || !pixel_format::convert(source.format, from, 0, format, mipLevels[level - 1], 0,
                                                      static_cast<std::uint32_t>(size.width),
                                                      static_cast<std::uint32_t>(size.height), false))
        {
            releaseLevelsFrom(level);
            return;
        }
    }
}

void CImage::copyLevelRects(const CImage& source, const core::position2d<int>& position)
{
    for (unsigned level = 1; level <= mipLevelCount; ++level)
    {
        const std::uint8_t* from = source.getLevelData(level);
        const core::dimension2d<int> size = getDimension(level);
        const core::dimension2d<int> sourceSize = source.getDimension(level);
        // Halving can leave a one-pixel side poking out of the source
        // level; the rectangle then moves back inside.
        const int x = std::min(position.x >> level, sourceSize.width - size.width);
        // For example a 1 x 4 rectangle at x = 4 in a source 5 wide: at level 1 the position 4 >>
        // 1 = 2 is past the 2-wide level, and the minimum with 2 - 1 gives 1. The y position is
        // handled the same way.
        const int y = std::min(position.y >> level, sourceSize.height - size.height);
        // The source's pitch member describes its base level only, so each smaller level needs a
        // pitch of its own.
        const std::size_t sourcePitch =
            pixel_format::computePitch(format, static_cast<std::uint32_t>(sourceSize.width));
        if (from == nullptr ||
            !pixel_format::convert(format, from + pixelOffset(format, sourcePitch, x, y),
                                   static_cast<std::uint32_t>(sourcePitch), format, mipLevels[level - 1], 0,
                                   static_cast<std::uint32_t>(size.width),
                                   static_cast<std::uint32_t>(size.height), false))
        {
            releaseLevelsFrom(level);
            return;
        }
    }
}

std::uint8_t* CImage::getLevelData(unsigned level) const
{
    if (level == 0)
    {
        return data;
    }
    // Goes by the count even where the array holds more entries, so lowering mipLevelCount is
    // enough to hide levels.
    if (mipLevels == nullptr || level > mipLevelCount)
    {
        return nullptr;
    }
    return mipLevels[level - 1];
}

core::dimension2d<int> CImage::getDimension(unsigned level) const
{
    return reduce(width, height, level);
}

// ------------------------------------------------------------ pixel access

SColor CImage::getPixel(unsigned x, unsigned y) const
{
    // An empty image has width 0 and fails this test for all coordinates; a read outside gives
    // SColor(0) instead of an error.
    if (x >= static_cast<unsigned>(width) || y >= static_cast<unsigned>(height) || data == nullptr)
    {
        return SColor(0);
    }
    const std::uint8_t* p = data + static_cast<std::size_t>(y) * pitch +
                            static_cast<std::size_t>(x) * pixel_format::getDesc(format).bytesPerPixel;
    // The 32-bit formats are named in the order of their bytes in memory, so A8R8G8B8 has alpha at
    // p[0]. Formats without alpha read as opaque, A8 reads as black with its alpha, and formats
    // not listed give SColor(0).
    switch (format)
    {
    case EPF_A8:
        return SColor(0, 0, 0, p[0]);
    case EPF_R5G6B5:
    {
        const std::uint16_t v = load16(p);
        return SColor(widen5(v >> 11), widen6((v >> 5) & 0x3F), widen5(v & 0x1F), 255);
    }
    case EPF_A1R5G5B5:
    {
        const std::uint16_t v = load16(p);
        // One alpha bit knows only clear and opaque, so it becomes 0 or 255.
        return SColor(widen5((v >> 10) & 0x1F), widen5((v >> 5) & 0x1F), widen5(v & 0x1F),
                      (v & 0x8000) ? 255 : 0);
    }
    case EPF_R8G8B8:
        return SColor(p[0], p[1], p[2], 255);
    case EPF_A8R8G8B8:
        return SColor(p[1], p[2], p[3], p[0]);
    case EPF_B8G8R8A8:
        return SColor(p[2], p[1], p[0], p[3]);
    case EPF_R8G8B8A8:
        return SColor(p[0], p[1], p[2], p[3]);
    default:
        return SColor(0);
    }
}

void CImage::setPixel(unsigned x, unsigned y, const SColor& colour)
{
    if (x >= static_cast<unsigned>(width) || y >= static_cast<unsigned>(height) || data == nullptr)
    {
        return;
    }
    std::uint8_t* p = data + static_cast<std::size_t>(y) * pitch +
                      static_cast<std::size_t>(x) * pixel_format::getDesc(format).bytesPerPixel;
    const auto r = static_cast<std::uint8_t>(colour.getRed());
    const auto g = static_cast<std::uint8_t>(colour.getGreen());
    const auto b = static_cast<std::uint8_t>(colour.getBlue());
    const auto a = static_cast<std::uint8_t>(colour.getAlpha());
    // Mirrors the channel order of getPixel. A format not listed is left untouched without a
    // message.
    switch (format)
    {
    case EPF_A8:
        p[0] = a;
        break;
    case EPF_R5G6B5:
        store16(p, toR5G6B5(colour));
        break;
    case EPF_A1R5G5B5:
        store16(p, toA1R5G5B5(colour));
        break;
    case EPF_R8G8B8:
        p[0] = r;
        p[1] = g;
        p[2] = b;
        break;
    case EPF_A8R8G8B8:
        p[0] = a;
        p[1] = r;
        p[2] = g;
        p[3] = b;
        break;
    case EPF_B8G8R8A8:
        p[0] = b;
        p[1] = g;
        p[2] = r;
        p[3] = a;
        break;
    case EPF_R8G8B8A8:
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = a;
        break;
    default:
        break;
    }
}

void CImage::fill(const SColor& colour)
{
    // The fill covers the whole base buffer, including row padding and any levels lying in the
    // same block. Levels in buffers of their own keep their contents.
    if (data == nullptr)
    {
        return;
    }
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(colour.getRed()), static_cast<std::uint8_t>(colour.getGreen()),
        static_cast<std::uint8_t>(colour.getBlue()), static_cast<std::uint8_t>(colour.getAlpha())};
    std::uint32_t word;
    switch (format)
    {
    case EPF_R5G6B5:
        // Puts the 16-bit pixel into both halves, 0xFC00 becoming 0xFC00FC00, so two pixels are
        // written at once and the halves are alike in either byte order.
        word = toR5G6B5(colour) * 0x10001u;
        break;
    case EPF_A1R5G5B5:
        word = toA1R5G5B5(colour) * 0x10001u;
        break;
    case EPF_A8R8G8B8:
    case EPF_B8G8R8A8:
    case EPF_R8G8B8A8:
        word = detail::image::toImageOrder(format, colour);
        break;
    case EPF_A8:
        std::memset(data, bytes[3], dataSize);
        return;
    case EPF_R8G8B8:
        for (std::size_t offset = 0; offset + 3 <= dataSize; offset += 3)
        {
            std::memcpy(data + offset, bytes, 3);
        }
        return;
    default:
        return;
    }
    std::size_t offset = 0;
    for (; offset + 4 <= dataSize; offset += 4)
    {
        std::memcpy(data + offset, &word, 4);
    }
    // A last 16-bit pixel when the size leaves one.
    if (offset + 2 <= dataSize)
    {
        store16(data + offset, static_cast<std::uint16_t>(word));
    }
}

// ----------------------------------------------------------------- copies

void CImage::copyTo(const boost::intrusive_ptr<CImage>& target, const core::position2d<int>& position,
                    const core::rect<int>& sourceRect, const core::rect<int>* clipRect, unsigned level)
{
    if (!target || data == nullptr || level > target->mipLevelCount)
    {
        return;
    }
    std::uint8_t* targetData = target->getLevelData(level);
    const core::dimension2d<int> targetSize = target->getDimension(level);
    if (targetData == nullptr)
    {
        return;
    }
    // The clip never reaches outside the target level, and the source
    // rectangle never outside this image.
    core::rect<int> clip(0, 0, targetSize.width, targetSize.height);
    // Can only shrink the rectangle, so a clip larger than the level has no effect.
    if (clipRect != nullptr)
    {
        clip.clipAgainst(*clipRect);
    }
    if (position.x >= clip.x1 || position.y >= clip.y1)
    {
        return;
    }
    core::rect<int> from = sourceRect;
    core::position2d<int> to = position;
    // Moves one start up to its limit and the other by the same distance, so each source pixel
    // still lands where it would have without clipping.
    auto startAt = [](int& source, int& destination, int limit)
    {
        if (source < limit)
        {
            destination += limit - source;
            source = limit;
        }
    };
    startAt(from.x0, to.x, 0);
    startAt(from.y0, to.y, 0);
    // The source corner is brought to 0 first; this pass can only raise it further, so it stays
    // inside. A position of x = -2 with a source start of 0 becomes x = 0 and source start 2.
    startAt(to.x, from.x0, clip.x0);
    startAt(to.y, from.y0, clip.y0);
    const int copyWidth = std::min(from.x1, width) - from.x0;
    const int copyHeight = std::min(from.y1, height) - from.y0;
    // Continuing that example, an image 8 wide has 8 - 2 = 6 columns left, and a target 4 wide
    // takes min(6, 4 - 0) = 4 of them.
    const int columns = std::min(copyWidth, clip.x1 - to.x);
    const int rows = std::min(copyHeight, clip.y1 - to.y);
    // Reached with zero or negative counts when the rectangles do not meet; cast to unsigned
    // below, a negative count would become huge.
    if (columns <= 0 || rows <= 0)
    {
        return;
    }
    const std::size_t targetPitch =
        pixel_format::computePitch(target->format, static_cast<std::uint32_t>(targetSize.width));
    pixel_format::convert(format, data + pixelOffset(format, pitch, from.x0, from.y0), pitch, target->format,
                          targetData + pixelOffset(target->format, targetPitch, to.x, to.y),
                          static_cast<std::uint32_t>(targetPitch), static_cast<std::uint32_t>(columns),
                          static_cast<std::uint32_t>(rows), false);
}

void CImage::copyTo(const boost::intrusive_ptr<CImage>& target, const core::position2d<int>& position,
                    unsigned level)
{
    // The whole image without a clip rectangle; the other overload still limits it to the target
    // level.
    copyTo(target, position, core::rect<int>(0, 0, width, height), nullptr, level);
}
} // namespace travik::video
