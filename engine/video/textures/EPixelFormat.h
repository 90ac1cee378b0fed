#pragma once

#include <cstddef>
#include <cstdint>

namespace travik::video
{

// Pixel layouts of textures, render buffers and software images. Names of
// whole-byte formats list the components in memory order; names of packed
// formats list the fields of the little-endian word from the top bit down.
enum E_PIXEL_FORMAT : std::uint32_t
{
    EPF_L8 = 0,
    EPF_L16,
    EPF_A8,
    EPF_A8L8,
    EPF_L8A8,
    EPF_R5G6B5,
    EPF_A4R4G4B4,
    EPF_R4G4B4A4,
    EPF_A1R5G5B5,
    EPF_R5G5B5A1,
    EPF_R8G8B8,
    EPF_B8G8R8,
    EPF_A8R8G8B8,
    EPF_B8G8R8A8,
    EPF_R8G8B8A8,
    EPF_A8B8G8R8,
    EPF_A2B10G10R10,
    EPF_COMPRESSED_RGB_S3TC_DXT1,
    EPF_COMPRESSED_RGBA_S3TC_DXT1,
    EPF_COMPRESSED_RGBA_S3TC_DXT3,
    EPF_COMPRESSED_RGBA_S3TC_DXT5,
    EPF_COMPRESSED_RGB_PVRTC_2BPP,
    EPF_COMPRESSED_RGBA_PVRTC_2BPP,
    EPF_COMPRESSED_RGB_PVRTC_4BPP,
    EPF_COMPRESSED_RGBA_PVRTC_4BPP,
    EPF_RGB16F,
    EPF_RGBA16F,
    EPF_RGB32F,
    EPF_RGBA32F,
    EPF_DEPTH16,
    EPF_DEPTH24,
    EPF_DEPTH32,
    EPF_DEPTH24_STENCIL8,
    EPF_STENCIL1,
    EPF_STENCIL4,
    EPF_STENCIL8,
    EPF_COMPRESSED_ATC_RGB,
    EPF_COMPRESSED_ATC_RGBA,
    EPF_COMPRESSED_ATC_RGBI,
    // No format: what lookups return when they find nothing.
    EPF_UNKNOWN
};

// The 39 format names in value order, then a null entry.
const char* const* getStringsInternal(E_PIXEL_FORMAT*);

namespace pixel_format
{

enum E_PIXEL_FORMAT_FLAG : std::uint32_t
{
    EPFF_ALPHA = 1,
    EPFF_FLOAT = 2,
    EPFF_LUMINANCE = 4,
    EPFF_COMPRESSED = 8,
    EPFF_DEPTH = 16,
    EPFF_STENCIL = 32,
    EPFF_PACKED = 64
};

// Component types, also the word types that getPackedType answers.
enum E_COMPONENT_TYPE : std::uint8_t
{
    ECT_UNSIGNED_8 = 0,
    ECT_UNSIGNED_16 = 1,
    ECT_UNSIGNED_32 = 2,
    ECT_FLOAT_16 = 3,
    ECT_FLOAT_32 = 4,
    ECT_NONE = 255
};

// Channel order of the per-channel arrays.
enum E_CHANNEL : std::uint8_t
{
    EC_RED = 0,
    EC_GREEN = 1,
    EC_BLUE = 2,
    EC_ALPHA = 3
};

struct SPixelFormatDesc
{
    std::uint32_t flags;
    std::uint32_t masks[4];
    std::uint8_t componentType;
    // Bytes of one block for block-compressed formats.
    std::uint8_t bytesPerPixel;
    std::uint8_t bitsPerPixel;
    std::uint8_t componentCount;
    std::uint8_t channelBits[4];
    std::uint8_t channelShifts[4];
    // Component position of each channel for whole-component formats, 255
    // where the channel is absent or the format is packed or compressed.
    std::uint8_t channelIndex[4];
    std::uint8_t blockWidth;
    std::uint8_t blockHeight;
    std::uint8_t blockDepth;
    std::uint8_t minSizeInBytes;
};

namespace detail
{
extern const SPixelFormatDesc PFDTable[EPF_UNKNOWN + 1];
} // namespace detail

// Images and textures are limited to this many pixels in each direction, so
// that every size computed from their dimensions stays far from overflow.
constexpr std::uint32_t MaxTextureSize = 16384;

// True when both dimensions lie between 0 and MaxTextureSize.
bool isSizeSupported(std::int64_t width, std::int64_t height);

// The descriptor of a format; values past the table read as EPF_UNKNOWN.
const SPixelFormatDesc& getDesc(E_PIXEL_FORMAT format);
// The format's name, "unknown" for EPF_UNKNOWN and anything past it.
const char* getName(E_PIXEL_FORMAT format);

bool isCompressed(E_PIXEL_FORMAT format);
bool hasAlpha(E_PIXEL_FORMAT format);

std::uint8_t getPackedType(E_PIXEL_FORMAT format);
E_PIXEL_FORMAT getFormat(std::uint32_t redMask, std::uint32_t greenMask, std::uint32_t blueMask,
                         std::uint32_t alphaMask);
std::uint8_t* computeRelativeSwizzleTable(E_PIXEL_FORMAT source, E_PIXEL_FORMAT destination,
                                          std::uint8_t table[4]);

// Sizes are computed in 64 bits, whatever the dimensions.
std::size_t computePitch(E_PIXEL_FORMAT format, std::uint32_t width);
std::size_t computeSizeInBytes(E_PIXEL_FORMAT format, std::uint32_t width, std::uint32_t height);
std::size_t computeSizeInBytes(E_PIXEL_FORMAT format, std::uint32_t width, std::uint32_t height,
                               std::uint32_t depth);
std::size_t computeMipmapSizeInBytes(E_PIXEL_FORMAT format, std::uint32_t width, std::uint32_t height,
                                     std::uint8_t level, bool uniformPitch);
std::size_t computeMipmapSizeInBytes(E_PIXEL_FORMAT format, std::uint32_t width, std::uint32_t height,
                                     std::uint32_t depth, std::uint8_t level, bool uniformPitch);
std::size_t computeSizeInBytes(E_PIXEL_FORMAT format, std::uint32_t width, std::uint32_t height,
                               std::uint32_t depth, std::uint8_t levelCount, bool uniformPitch);
std::size_t computeSizeInBytes(E_PIXEL_FORMAT format, std::uint32_t width, std::uint32_t height,
                               std::uint8_t levelCount, bool uniformPitch);

// Turns big-endian pixel data little-endian; source and destination may be
// the same buffer. False when nothing had to be done.
bool swapBytes(E_PIXEL_FORMAT format, const void* source, std::size_t size, bool littleEndian,
               void* destination);

// Expands rows of 1-, 2-, 4- or 8-bit palette indices into palette entries.
// The palette holds paletteEntryCount entries (files may store fewer than
// the indices can name); an index at or beyond that count takes entry 0.
bool unpackPalettized(const void* source, std::uint32_t sourcePitch, std::uint8_t bitsPerIndex,
                      E_PIXEL_FORMAT paletteFormat, const void* palette, std::uint32_t paletteEntryCount,
                      void* destination, std::uint32_t destinationPitch, std::uint32_t width,
                      std::uint32_t height, bool flip);

// Copies width x height pixels between formats, pitches (0: natural) and, on
// request, upside down. Source and destination may be the same buffer when
// their pixels have the same size.
bool convert(E_PIXEL_FORMAT sourceFormat, const void* source, std::uint32_t sourcePitch,
             E_PIXEL_FORMAT destinationFormat, void* destination, std::uint32_t destinationPitch,
             std::uint32_t width, std::uint32_t height, bool flip);

} // namespace pixel_format
} // namespace travik::video
