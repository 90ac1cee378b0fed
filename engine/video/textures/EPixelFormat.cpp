/*
 * Answers questions about pixel formats, such as names, flags, masks, pitch and sizes, from a
 * constant table with one row per format, and converts raw buffers by swapping bytes or unpacking
 * palettes. Flags and sizes are read through getDesc, which sends an out-of-range format to the
 * EPF_UNKNOWN row with its zero sizes. The size functions build on each other: computePitch
 * measures a row, computeSizeInBytes a level, computeMipmapSizeInBytes a reduced level, and the
 * overloads with a level count sum those. No mutable state is kept, so calls need no order, and
 * the buffer functions write only to memory the caller supplies.
 */
#include "engine/video/textures/EPixelFormat.h"

#include "engine/core/Printer.h"

#include <algorithm>
#include <cstring>

namespace travik::video
{

namespace
{

// Indexed by E_PIXEL_FORMAT, so the order must follow the enum. The null entry sits at EPF_UNKNOWN
// and ends the list for code that walks it.
const char* const PixelFormatNames[] = {"L8",
                                        "L16",
                                        "A8",
                                        "A8L8",
                                        "L8A8",
                                        "R5G6B5",
                                        "A4R4G4B4",
                                        "R4G4B4A4",
                                        "A1R5G5B5",
                                        "R5G5B5A1",
                                        "R8G8B8",
                                        "B8G8R8",
                                        "A8R8G8B8",
                                        "B8G8R8A8",
                                        "R8G8B8A8",
                                        "A8B8G8R8",
                                        "A2B10G10R10",
                                        "COMPRESSED_RGB_S3TC_DXT1",
                                        "COMPRESSED_RGBA_S3TC_DXT1",
                                        "COMPRESSED_RGBA_S3TC_DXT3",
                                        "COMPRESSED_RGBA_S3TC_DXT5",
                                        "COMPRESSED_RGB_PVRTC_2BPP",
                                        "COMPRESSED_RGBA_PVRTC_2BPP",
                                        "COMPRESSED_RGB_PVRTC_4BPP",
                                        "COMPRESSED_RGBA_PVRTC_4BPP",
                                        "RGB16F",
                                        "RGBA16F",
                                        "RGB32F",
                                        "RGBA32F",
                                        "DEPTH16",
                                        "DEPTH24",
                                        "DEPTH32",
                                        "DEPTH24_STENCIL8",
                                        "STENCIL1",
                                        "STENCIL4",
                                        "STENCIL8",
                                        "COMPRESSED_ATC_RGB",
                                        "COMPRESSED_ATC_RGBA",
                                        "COMPRESSED_ATC_RGBI",
                                        nullptr};

// Catches a name added or dropped without the enum following, but not two names in the wrong
// order.
static_assert(sizeof(PixelFormatNames) / sizeof(PixelFormatNames[0]) == EPF_UNKNOWN + 1);

} // namespace

// The argument is never read; its type alone selects this table among the overloads.
const char* const* getStringsInternal(E_PIXEL_FORMAT*)
{
    return PixelFormatNames;
}

namespace pixel_format
{

namespace detail
{

namespace
{
// Marks a channel that has no byte or component position of its own, either because the format
// lacks it or because it is packed into bits. Code tests for it with an index below 4.
constexpr std::uint8_t N = 255;
constexpr std::uint32_t A = EPFF_ALPHA;
constexpr std::uint32_t F = EPFF_FLOAT;
constexpr std::uint32_t L = EPFF_LUMINANCE;
constexpr std::uint32_t C = EPFF_COMPRESSED;
constexpr std::uint32_t D = EPFF_DEPTH;
constexpr std::uint32_t S = EPFF_STENCIL;
constexpr std::uint32_t P = EPFF_PACKED;
} // namespace

// clang-format off
const SPixelFormatDesc PFDTable[EPF_UNKNOWN + 1] = {
    // flags, masks R G B A, type, bytes, bits, components, bits R G B A, shifts R G B A, positions R G B A, block w h d, min
    {L, {0xFF, 0xFF, 0xFF, 0}, 0, 1, 8, 1, {8, 8, 8, 0}, {0, 0, 0, 0}, {0, 0, 0, N}, 1, 1, 1, 0},
    {L, {0xFFFF, 0xFFFF, 0xFFFF, 0}, 1, 2, 16, 1, {16, 16, 16, 0}, {0, 0, 0, 0}, {0, 0, 0, N}, 1, 1, 1, 0},
    {A, {0, 0, 0, 0xFF}, 0, 1, 8, 1, {0, 0, 0, 8}, {0, 0, 0, 0}, {N, N, N, 0}, 1, 1, 1, 0},
    {A | L, {0xFF00, 0xFF00, 0xFF00, 0xFF}, 0, 2, 16, 2, {8, 8, 8, 8}, {8, 8, 8, 0}, {1, 1, 1, 0}, 1, 1, 1, 0},
    {A | L, {0xFF, 0xFF, 0xFF, 0xFF00}, 0, 2, 16, 2, {8, 8, 8, 8}, {0, 0, 0, 8}, {0, 0, 0, 1}, 1, 1, 1, 0},
    {P, {0xF800, 0x7E0, 0x1F, 0}, 1, 2, 16, 3, {5, 6, 5, 0}, {11, 5, 0, 0}, {N, N, N, N}, 1, 1, 1, 0},
    {A | P, {0xF00, 0xF0, 0xF, 0xF000}, 1, 2, 16, 4, {4, 4, 4, 4}, {8, 4, 0, 12}, {N, N, N, N}, 1, 1, 1, 0},
    {A | P, {0xF000, 0xF00, 0xF0, 0xF}, 1, 2, 16, 4, {4, 4, 4, 4}, {12, 8, 4, 0}, {N, N, N, N}, 1, 1, 1, 0},
    {A | P, {0x7C00, 0x3E0, 0x1F, 0x8000}, 1, 2, 16, 4, {5, 5, 5, 1}, {10, 5, 0, 15}, {N, N, N, N}, 1, 1, 1, 0},
    {A | P, {0xF800, 0x7C0, 0x3E, 0x1}, 1, 2, 16, 4, {5, 5, 5, 1}, {11, 6, 1, 0}, {N, N, N, N}, 1, 1, 1, 0},
    {0, {0xFF, 0xFF00, 0xFF0000, 0}, 0, 3, 24, 3, {8, 8, 8, 0}, {0, 8, 16, 0}, {0, 1, 2, N}, 1, 1, 1, 0},
    {0, {0xFF0000, 0xFF00, 0xFF, 0}, 0, 3, 24, 3, {8, 8, 8, 0}, {16, 8, 0, 0}, {2, 1, 0, N}, 1, 1, 1, 0},
    {A, {0xFF00, 0xFF0000, 0xFF000000, 0xFF}, 0, 4, 32, 4, {8, 8, 8, 8}, {8, 16, 24, 0}, {1, 2, 3, 0}, 1, 1, 1, 0},
    {A, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0, 4, 32, 4, {8, 8, 8, 8}, {16, 8, 0, 24}, {2, 1, 0, 3}, 1, 1, 1, 0},
    {A, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 0, 4, 32, 4, {8, 8, 8, 8}, {0, 8, 16, 24}, {0, 1, 2, 3}, 1, 1, 1, 0},
    {A, {0xFF000000, 0xFF0000, 0xFF00, 0xFF}, 0, 4, 32, 4, {8, 8, 8, 8}, {24, 16, 8, 0}, {3, 2, 1, 0}, 1, 1, 1, 0},
    {A | P, {0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000}, 2, 4, 32, 4, {10, 10, 10, 2}, {0, 10, 20, 30}, {N, N, N, N}, 1, 1, 1, 0},
    {C, {0, 0, 0, 0}, 0, 8, 4, 3, {0, 0, 0, 0}, {0, 0, 0, 0}, {N, N, N, N}, 4, 4, 1, 0},
    {A | C, {0, 0, 0, 0}, 0, 8, 4, 4, {0, 0, 0, 0}, {0, 0, 0, 0}, {N, N, N, N}, 4, 4, 1, 0},
    {A | C, {0, 0, 0, 0}, 0, 16, 8, 4, {0, 0, 0, 0}, {0, 0, 0, 0}, {N, N, N, N}, 4, 4, 1, 0},
    {A | C, {0, 0, 0, 0}, 0, 16, 8, 4, {0, 0, 0, 0}, {0, 0, 0, 0}, {N, N, N, N}, 4, 4, 1, 0},
    {C, {0, 0, 0, 0}, 0, 8, 2, 3, {0, 0, 0, 0}, {0, 0, 0, 0}, {N, N, N, N}, 8, 4, 1, 32},
    {A | C, {0, 0, 0, 0}, 0, 8, 2, 4, {0, 0, 0, 0}, {0, 0, 0, 0}, {N, N, N, N}, 8, 4, 1, 32},
    {C, {0, 0, 0, 0}, 0, 8, 4, 3, {0, 0, 0, 0}, {0, 0, 0, 0}, {N, N, N, N}, 4, 4, 1, 32},
    {A | C, {0, 0, 0, 0}, 0, 8, 4, 4, {0, 0, 0, 0}, {0, 0, 0, 0}, {N, N, N, N}, 4, 4, 1, 32},
    {F, {0, 0, 0, 0}, 3, 6, 48, 3, {16, 16, 16, 0}, {0, 0, 0, 0}, {0, 1, 2, N}, 1, 1, 1, 0},
    {A | F, {0, 0, 0, 0}, 3, 8, 64, 4, {16, 16, 16, 16}, {0, 0, 0, 0}, {0, 1, 2, 3}, 1, 1, 1, 0},
    {F, {0, 0, 0, 0}, 4, 12, 96, 3, {32, 32, 32, 0}, {0, 0, 0, 0}, {0, 1, 2, N}, 1, 1, 1, 0},
    {A | F, {0, 0, 0, 0}, 4, 16, 128, 4, {32, 32, 32, 32}, {0, 0, 0, 0}, {0, 1, 2, 3}, 1, 1, 1, 0},
    {D, {0xFFFF, 0, 0, 0}, 1, 2, 16, 1, {16, 0, 0, 0}, {0, 0, 0, 0}, {0, N, N, N}, 1, 1, 1, 0},
    {D | P, {0xFFFFFF00, 0, 0, 0}, 2, 4, 32, 1, {24, 0, 0, 0}, {8, 0, 0, 0}, {0, N, N, N}, 1, 1, 1, 0},
    {D, {0xFFFFFFFF, 0, 0, 0}, 2, 4, 32, 1, {32, 0, 0, 0}, {0, 0, 0, 0}, {0, N, N, N}, 1, 1, 1, 0},
    {D | S | P, {0xFFFFFF00, 0xFF, 0, 0}, 2, 4, 32, 2, {24, 8, 0, 0}, {8, 0, 0, 0}, {N, N, N, N}, 1, 1, 1, 0},
    {S | P, {0x1, 0, 0, 0}, 255, 1, 1, 1, {1, 0, 0, 0}, {0, 0, 0, 0}, {N, N, N, N}, 1, 1, 1, 0},
    {S | P, {0xF, 0, 0, 0}, 255, 1, 4, 1, {4, 0, 0, 0}, {0, 0, 0, 0}, {N, N, N, N}, 1, 1, 1, 0},
    {S, {0xFF, 0, 0, 0}, 0, 1, 8, 1, {8, 0, 0, 0}, {0, 0, 0, 0}, {0, N, N, N}, 1, 1, 1, 0},
    {C, {0, 0, 0, 0}, 0, 8, 4, 3, {0, 0, 0, 0}, {0, 0, 0, 0}, {N, N, N, N}, 4, 4, 1, 0},
    {A | C, {0, 0, 0, 0}, 0, 16, 8, 4, {0, 0, 0, 0}, {0, 0, 0, 0}, {N, N, N, N}, 4, 4, 1, 0},
    {A | C, {0, 0, 0, 0}, 0, 16, 8, 4, {0, 0, 0, 0}, {0, 0, 0, 0}, {N, N, N, N}, 4, 4, 1, 0},
    {0, {0, 0, 0, 0}, 0, 0, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, {N, N, N, N}, 0, 0, 0, 0},
};
// clang-format on

} // namespace detail

namespace
{

// Rounds up, so 5 pixels in blocks of 4 take 2 blocks and 0 pixels take none. Widening before the
// addition keeps sizes near the 32-bit limit from wrapping. The block size must not be 0.
std::size_t wholeBlocks(std::uint32_t pixels, std::uint8_t blockSize)
{
    return (static_cast<std::size_t>(pixels) + blockSize - 1) / blockSize;
}

std::uint32_t reduceForLevel(std::uint32_t size, std::uint8_t level)
{
    // Shifting a 32-bit value by 32 or more is undefined, hence the guard. The result never falls
    // below 1: size 8 gives 2 at level 2 and 1 from level 3 on, and size 0 also becomes 1.
    const std::uint32_t reduced = level >= 32 ? 0 : size >> level;
    return std::max<std::uint32_t>(reduced, 1);
}

} // namespace

// Both limits are inclusive and zero is accepted. The signed 64-bit parameters let a negative size
// be refused instead of wrapping to a large one.
bool isSizeSupported(std::int64_t width, std::int64_t height)
{
    return width >= 0 && height >= 0 && width <= MaxTextureSize && height <= MaxTextureSize;
}

// Clamps the index to the last row, so callers can pass any larger value and get a description
// with no flags and zero sizes, never a read past the table.
const SPixelFormatDesc& getDesc(E_PIXEL_FORMAT format)
{
    return detail::PFDTable[format < EPF_UNKNOWN ? format : EPF_UNKNOWN];
}

const char* getName(E_PIXEL_FORMAT format)
{
    // The table holds null at EPF_UNKNOWN, so that value takes the literal too and the result can
    // always be printed.
    return format < EPF_UNKNOWN ? PixelFormatNames[format] : "unknown";
}

bool isCompressed(E_PIXEL_FORMAT format)
{
    return (getDesc(format).flags & EPFF_COMPRESSED) != 0;
}

bool hasAlpha(E_PIXEL_FORMAT format)
{
    return (getDesc(format).flags & EPFF_ALPHA) != 0;
}

// Finds the integer type that holds a whole pixel. Packed and one-component formats already name
// it as their component type. Otherwise 8-bit components are combined: two, as in L8A8, give 16
// bits, and three or four give 32. Combinations without a matching type return ECT_NONE.
std::uint8_t getPackedType(E_PIXEL_FORMAT format)
{
    const SPixelFormatDesc& desc = getDesc(format);
    if ((desc.flags & EPFF_PACKED) != 0 || desc.componentCount == 1)
    {
        return desc.componentType;
    }
    if (desc.componentType == ECT_UNSIGNED_8)
    {
        return desc.componentCount >= 3 ? ECT_UNSIGNED_32 : ECT_UNSIGNED_16;
    }
    if (desc.componentType == ECT_UNSIGNED_16 && desc.componentCount == 2)
    {
        return ECT_UNSIGNED_32;
    }
    return ECT_NONE;
}

// Needs all four masks to be equal and returns the first such row: 0x7C00, 0x3E0, 0x1F and 0x8000
// give EPF_A1R5G5B5. Formats without masks store zeros, so four zero masks match the first
// compressed row and not EPF_UNKNOWN.
E_PIXEL_FORMAT getFormat(std::uint32_t redMask, std::uint32_t greenMask, std::uint32_t blueMask,
                         std::uint32_t alphaMask)
{
    for (std::uint32_t value = 0; value < EPF_UNKNOWN; ++value)
    {
        const std::uint32_t* masks = detail::PFDTable[value].masks;
        if (masks[0] == redMask && masks[1] == greenMask && masks[2] == blueMask && masks[3] == alphaMask)
        {
            return static_cast<E_PIXEL_FORMAT>(value);
        }
    }
    return EPF_UNKNOWN;
}

// Fills table so that entry i names the source position to read for destination position i. From
// A8R8G8B8 to B8G8R8A8 that is 3, 2, 1, 0. Entries with no source channel are not written: from
// R8G8B8 to A8R8G8B8, entry 0 keeps what the caller put there, so the caller must set it
// beforehand.
std::uint8_t* computeRelativeSwizzleTable(E_PIXEL_FORMAT source, E_PIXEL_FORMAT destination,
                                          std::uint8_t table[4])
{
    const SPixelFormatDesc& src = getDesc(source);
    const SPixelFormatDesc& dst = getDesc(destination);
    // A destination without the channel has no entry to receive it.
    auto assign = [&](E_CHANNEL channel)
    {
        if (dst.channelIndex[channel] < 4)
        {
            table[dst.channelIndex[channel]] = src.channelIndex[channel];
        }
    };
    assign(EC_RED);
    // A luminance destination has red, green and blue at the same position, so assigning all three
    // would let blue overwrite red.
    if ((dst.flags & EPFF_LUMINANCE) == 0)
    {
        assign(EC_GREEN);
        assign(EC_BLUE);
    }
    if ((src.flags & EPFF_ALPHA) != 0 && (dst.flags & EPFF_ALPHA) != 0)
    {
        assign(EC_ALPHA);
    }
    return table;
}

// For block formats bytesPerPixel holds the bytes of a whole block: a DXT1 row 10 pixels wide
// takes 3 blocks of 8 bytes, 24 in all. Other formats count in bits, so 10 pixels of R5G6B5 take
// 10 * 16 / 8 = 20 bytes.
std::size_t computePitch(E_PIXEL_FORMAT format, std::uint32_t width)
{
    const SPixelFormatDesc& desc = getDesc(format);
    if (desc.blockWidth >= 2)
    {
        return wholeBlocks(width, desc.blockWidth) * desc.bytesPerPixel;
    }
    return static_cast<std::size_t>(width) * desc.bitsPerPixel / 8;
}

std::size_t computeSizeInBytes(E_PIXEL_FORMAT format, std::uint32_t width, std::uint32_t height)
{
    const SPixelFormatDesc& desc = getDesc(format);
    const std::size_t rows = desc.blockHeight < 2 ? height : wholeBlocks(height, desc.blockHeight);
    // Some compressed formats have a smallest size whatever their dimensions: a 4 by 4 PVRTC level
    // at 4 bits per pixel is one block of 8 bytes but is counted as 32.
    return std::max<std::size_t>(computePitch(format, width) * rows, desc.minSizeInBytes);
}

std::size_t computeSizeInBytes(E_PIXEL_FORMAT format, std::uint32_t width, std::uint32_t height,
                               std::uint32_t depth)
{
    // The minimum size is applied before multiplying, so it holds for each slice and not just for
    // the whole volume.
    return computeSizeInBytes(format, width, height) * depth;
}

std::size_t computeMipmapSizeInBytes(E_PIXEL_FORMAT format, std::uint32_t width, std::uint32_t height,
                                     std::uint8_t level, bool uniformPitch)
{
    return computeMipmapSizeInBytes(format, width, height, 1, level, uniformPitch);
}

std::size_t computeMipmapSizeInBytes(E_PIXEL_FORMAT format, std::uint32_t width, std::uint32_t height,
                                     std::uint32_t depth, std::uint8_t level, bool uniformPitch)
{
    // With uniform pitch each level keeps the row width of level 0 and only height and depth
    // shrink. Level 1 of an 8 by 8 A8R8G8B8 texture takes 4 * 4 * 4 = 64 bytes, or 8 * 4 * 4 = 128
    // with uniform pitch.
    const std::uint32_t levelWidth = uniformPitch ? width : reduceForLevel(width, level);
    return computeSizeInBytes(format, levelWidth, reduceForLevel(height, level),
                              reduceForLevel(depth, level));
}

// Adds up the levels from 0. Three levels of a 4 by 4 texture with four bytes per pixel take 64 +
// 16 + 4 = 84 bytes. A count of 0 gives 0, and levels past the smallest keep adding its size.
std::size_t computeSizeInBytes(E_PIXEL_FORMAT format, std::uint32_t width, std::uint32_t height,
                               std::uint32_t depth, std::uint8_t levelCount, bool uniformPitch)
{
    std::size_t total = 0;
    for (std::uint32_t level = 0; level < levelCount; ++level)
    {
        total += computeMipmapSizeInBytes(format, width, height, depth, static_cast<std::uint8_t>(level),
                                          uniformPitch);
    }
    return total;
}

std::size_t computeSizeInBytes(E_PIXEL_FORMAT format, std::uint32_t width, std::uint32_t height,
                               std::uint8_t levelCount, bool uniformPitch)
{
    return computeSizeInBytes(format, width, height, 1, levelCount, uniformPitch);
}

namespace
{

void swap16(const std::uint8_t* source, std::size_t size, std::uint8_t* destination)
{
    // Reading both bytes before writing keeps an in-place swap correct.
    for (std::size_t offset = 0; offset + 2 <= size; offset += 2)
    {
        const std::uint8_t low = source[offset];
        const std::uint8_t high = source[offset + 1];
        destination[offset] = high;
        destination[offset + 1] = low;
    }
}

void swap32(const std::uint8_t* source, std::size_t size, std::uint8_t* destination)
{
    // Stops before an incomplete word, so up to three trailing bytes are neither swapped nor
    // copied to the destination.
    for (std::size_t offset = 0; offset + 4 <= size; offset += 4)
    {
        std::uint32_t word;
        // Copying through a local word permits unaligned buffers and also lets source and
        // destination be the same memory.
        std::memcpy(&word, source + offset, 4);
        word = __builtin_bswap32(word);
        std::memcpy(destination + offset, &word, 4);
    }
}

} // namespace

// Returns false when no swap is needed and then writes nothing, so a caller with a separate
// destination must copy the data itself. That covers compressed data, data flagged as
// little-endian and components of one byte, which have no byte order.
bool swapBytes(E_PIXEL_FORMAT format, const void* source, std::size_t size, bool littleEndian,
               void* destination)
{
    const SPixelFormatDesc& desc = getDesc(format);
    if ((desc.flags & EPFF_COMPRESSED) != 0 || littleEndian || desc.componentType == ECT_UNSIGNED_8)
    {
        return false;
    }
    const auto* src = static_cast<const std::uint8_t*>(source);
    auto* dst = static_cast<std::uint8_t*>(destination);
    if (desc.componentType == ECT_UNSIGNED_16 || desc.componentType == ECT_FLOAT_16)
    {
        // A trailing odd byte has no partner and is left alone.
        swap16(src, size, dst);
        return true;
    }
    // Whatever was not handled above is swapped in units of 32 bits, so each component of an
    // RGB32F pixel is reversed on its own.
    swap32(src, size, dst);
    return true;
}

namespace
{

// An index at or beyond the palette's entry count takes entry 0.
template <class T>
void unpackRows(const std::uint8_t* source, std::uint32_t sourcePitch, std::uint8_t bitsPerIndex,
                const std::uint8_t* palette, std::uint32_t paletteEntryCount, std::uint8_t* destination,
                std::ptrdiff_t destinationStep, std::uint32_t width, std::uint32_t height)
{
    const unsigned indexMask = (1u << bitsPerIndex) - 1;
    for (std::uint32_t y = 0; y < height; ++y)
    {
        const std::uint8_t* in = source + static_cast<std::size_t>(y) * sourcePitch;
        // The step is signed, so a flipped image walks upwards from its last row with the same
        // expression.
        std::uint8_t* out = destination + static_cast<std::ptrdiff_t>(y) * destinationStep;
        // Indices are read from the highest bits down: with 2 bits each, the byte 0xE4 holds 3, 2,
        // 1, 0. Each row starts on a fresh byte, whatever bits the previous row left unused.
        int shift = 8 - bitsPerIndex;
        for (std::uint32_t x = 0; x < width; ++x)
        {
            unsigned index = (*in >> shift) & indexMask;
            index = index < paletteEntryCount ? index : 0;
            // T serves only for its size. Entries are copied as raw bytes, so the buffers need not
            // be aligned for it.
            std::memcpy(out + x * sizeof(T), palette + index * sizeof(T), sizeof(T));
            shift -= bitsPerIndex;
            if (shift < 0)
            {
                shift = 8 - bitsPerIndex;
                ++in;
            }
        }
    }
}

} // namespace

// Replaces each index by its palette entry, so the destination ends up in the palette's format
// with no conversion. The checks all precede the first write, so a refused call leaves the
// destination untouched.
bool unpackPalettized(const void* source, std::uint32_t sourcePitch, std::uint8_t bitsPerIndex,
                      E_PIXEL_FORMAT paletteFormat, const void* palette, std::uint32_t paletteEntryCount,
                      void* destination, std::uint32_t destinationPitch, std::uint32_t width,
                      std::uint32_t height, bool flip)
{
    // An entry is at least as large as an index, so writing over the source would destroy indices
    // not yet read.
    if (source == destination)
    {
        os::Printer::log("in-place unpacking of palettized image not supported", ELL_ERROR);
        return false;
    }
    // These widths divide a byte evenly, which unpackRows needs because it never joins an index
    // from two bytes.
    if (bitsPerIndex != 1 && bitsPerIndex != 2 && bitsPerIndex != 4 && bitsPerIndex != 8)
    {
        os::Printer::log("invalid bpp value", "should be 1, 2, 4 or 8", ELL_ERROR);
        return false;
    }
    // Selects the element size for unpackRows. Three-byte palettes such as R8G8B8 are refused, as
    // no case below copies that size.
    const std::uint8_t entrySize = getDesc(paletteFormat).bytesPerPixel;
    if (entrySize != 1 && entrySize != 2 && entrySize != 4)
    {
        os::Printer::log("palette format not supported", getName(paletteFormat), ELL_ERROR);
        return false;
    }
    // At least one entry must exist, because unpackRows turns an index out of range into entry 0.
    if (palette == nullptr || paletteEntryCount == 0)
    {
        os::Printer::log("palette without entries", ELL_ERROR);
        return false;
    }
    const auto* src = static_cast<const std::uint8_t*>(source);
    const auto* entries = static_cast<const std::uint8_t*>(palette);
    auto* dst = static_cast<std::uint8_t*>(destination);
    std::ptrdiff_t step = destinationPitch;
    // The height test keeps height - 1 from wrapping for an empty image. With 4 rows and a pitch
    // of 16, writing starts at byte 48 and steps by -16 down to 0.
    if (flip && height > 0)
    {
        dst += static_cast<std::size_t>(height - 1) * destinationPitch;
        step = -step;
    }
    switch (entrySize)
    {
    case 1:
        unpackRows<std::uint8_t>(src, sourcePitch, bitsPerIndex, entries, paletteEntryCount, dst, step, width,
                                 height);
        break;
    case 2:
        unpackRows<std::uint16_t>(src, sourcePitch, bitsPerIndex, entries, paletteEntryCount, dst, step,
                                  width, height);
        break;
    // Only size 4 gets here, since the check above let through 1, 2 and 4.
    default:
        unpackRows<std::uint32_t>(src, sourcePitch, bitsPerIndex, entries, paletteEntryCount, dst, step,
                                  width, height);
        break;
    }
    return true;
}

} // namespace pixel_format
} // namespace travik::video
