/*
 * Copies and converts rectangles of pixels between formats, optionally upside down and optionally
 * within one buffer. The public entry checks its arguments, resolves zero pitches and packs the
 * request into a job that the lower layers only read. Equal formats take a row copier; otherwise a
 * chain of tests selects decompression, a luminance mix, whole-component reordering or bit-field
 * conversion, and the order of those tests matters. Apart from decompression, each of those paths
 * prepares its shifts, masks or weights once, then hands a small per-pixel function to a shared
 * walker, which hides row order, flipping and in-place work. Decompression decodes to 32-bit
 * pixels first and calls the public entry again for what remains.
 */
#include "engine/core/Printer.h"
#include "engine/core/memory/SScopedProcessArray.h"
#include "engine/video/textures/EPixelFormat.h"
#include "engine/video/textures/PVRTCDecompress.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace travik::video::pixel_format
{

namespace
{

// One conversion: pitches resolved, rows stepped forward or, with flip,
// written from the last destination row up.
struct SJob
{
    // Both pointers address the first stored row, and the pitches are byte distances between rows,
    // already resolved from 0 to the natural pitch.
    const std::uint8_t* source;
    std::size_t sourcePitch;
    std::uint8_t* destination;
    std::size_t destinationPitch;
    std::uint32_t width;
    std::uint32_t height;
    bool flip;

    // Equal start addresses alone mark an in-place job. Buffers that overlap but start at
    // different addresses count as separate, so callers must not pass such pairs.
    bool inPlace() const { return source == destination; }
    const std::uint8_t* sourceRow(std::uint32_t y) const { return source + y * sourcePitch; }
    std::uint8_t* destinationRow(std::uint32_t y) const
    {
        // With height 4 and flip, source row 0 goes to row 3 and row 3 to row 0. The subtraction
        // cannot wrap as long as y stays below height.
        return destination + static_cast<std::size_t>(flip ? height - 1 - y : y) * destinationPitch;
    }
};

// In place, each pixel is read into a temporary before its converted value is
// written; with flip the top and bottom rows are converted together, so the
// result equals a conversion into a separate buffer.
template <class Fn> void forEachPixelInPlace(const SJob& job, std::size_t pixelBytes, Fn fn)
{
    // Sixteen bytes hold the largest pixel handled here, four components of 32 bits each; a larger
    // pixel format would need larger temporaries.
    std::uint8_t top[16];
    std::uint8_t bottom[16];
    std::uint8_t* base = job.destination;
    const std::size_t pitch = job.destinationPitch;
    if (!job.flip)
    {
        for (std::uint32_t y = 0; y < job.height; ++y)
        {
            std::uint8_t* row = base + y * pitch;
            for (std::uint32_t x = 0; x < job.width; ++x)
            {
                std::memcpy(top, row + x * pixelBytes, pixelBytes);
                fn(top, row + x * pixelBytes);
            }
        }
        return;
    }
    // The signed 64-bit counters make a height of 0 start with lower at -1, so the loop never
    // runs. Height 5 gives the pairs (0,4), (1,3) and (2,2); in the middle pair both rows are the
    // same, and both writes store the same converted pixel.
    for (std::int64_t upper = 0, lower = static_cast<std::int64_t>(job.height) - 1; upper <= lower;
         ++upper, --lower)
    {
        std::uint8_t* upperRow = base + upper * pitch;
        std::uint8_t* lowerRow = base + lower * pitch;
        for (std::uint32_t x = 0; x < job.width; ++x)
        {
            // Both pixels must be saved before the first write, because fn stores the converted
            // top pixel over the bottom one.
            std::memcpy(top, upperRow + x * pixelBytes, pixelBytes);
            std::memcpy(bottom, lowerRow + x * pixelBytes, pixelBytes);
            fn(top, lowerRow + x * pixelBytes);
            fn(bottom, upperRow + x * pixelBytes);
        }
    }
}

// The __restrict promise that the rows do not overlap holds because in-place jobs are sent to
// forEachPixelInPlace instead.
template <class Fn>
void convertRow(const std::uint8_t* __restrict in, std::size_t sourceBytes, std::uint8_t* __restrict out,
                std::size_t destinationBytes, std::uint32_t width, Fn fn)
{
    for (std::uint32_t x = 0; x < width; ++x)
    {
        fn(in + x * sourceBytes, out + x * destinationBytes);
    }
}

// Runs fn (source pixel, destination pixel) over the rectangle. In place the
// two pixel sizes are equal, which the callers' pitch checks guarantee.
template <class Fn>
inline void forEachPixel(const SJob& job, std::size_t sourceBytes, std::size_t destinationBytes, Fn fn)
{
    if (job.inPlace())
    {
        // This branch walks with destinationPitch and sourceBytes alone, so pitches or pixel sizes
        // that differ would go unnoticed here; convertDifferentFormats refuses them beforehand.
        forEachPixelInPlace(job, sourceBytes, fn);
        return;
    }
    for (std::uint32_t y = 0; y < job.height; ++y)
    {
        convertRow(job.sourceRow(y), sourceBytes, job.destinationRow(y), destinationBytes, job.width, fn);
    }
}

// Loads one pixel as a word. The memcpy calls allow unaligned addresses, which 2- and 4-byte
// pixels can have under an arbitrary pitch.
template <unsigned Bytes> std::uint32_t loadWord(const std::uint8_t* p)
{
    if constexpr (Bytes == 1)
    {
        return *p;
    }
    else if constexpr (Bytes == 2)
    {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    else if constexpr (Bytes == 3)
    {
        // Three bytes are assembled one by one, since a 4-byte load would run past the end of the
        // buffer at the last pixel. Bytes 11 22 33 become 0x332211, first byte lowest.
        return p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
    }
    else
    {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
}

// A 3-byte destination receives the low three bytes of the word only.
template <unsigned Bytes> void storeWord(std::uint8_t* p, std::uint32_t v)
{
    if constexpr (Bytes == 1)
    {
        *p = static_cast<std::uint8_t>(v);
    }
    else if constexpr (Bytes == 2)
    {
        // Bits above the destination's width are dropped, and memcpy again tolerates unaligned
        // addresses.
        const auto w = static_cast<std::uint16_t>(v);
        std::memcpy(p, &w, 2);
    }
    else if constexpr (Bytes == 3)
    {
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
        p[2] = static_cast<std::uint8_t>(v >> 16);
    }
    else
    {
        std::memcpy(p, &v, 4);
    }
}

// ---------------------------------------------------------------- copies

bool copySameFormat(E_PIXEL_FORMAT format, const SJob& job)
{
    const SPixelFormatDesc& desc = getDesc(format);
    // Reversing whole block rows would still leave the pixel rows inside each block in their old
    // order, so a compressed flip is refused even for separate buffers.
    if ((desc.flags & EPFF_COMPRESSED) != 0 && job.flip)
    {
        os::Printer::log("flipping compressed pixel format not supported", ELL_ERROR);
        return false;
    }
    const std::size_t rowBytes = computePitch(format, job.width);
    // Rows are counted in blocks for compressed formats, rounding up: height 10 with blocks 4 high
    // gives (10 + 3) / 4 = 3 rows to copy.
    const std::size_t rows =
        desc.blockHeight < 2
            ? job.height
            : (static_cast<std::size_t>(job.height) + desc.blockHeight - 1) / desc.blockHeight;
    // Leaving early keeps memcpy away from the null pointers that checkArguments permits for empty
    // images, and keeps rows - 1 below from wrapping around.
    if (rowBytes == 0 || rows == 0)
    {
        return true;
    }
    if (job.inPlace())
    {
        // With different pitches the copy of one row could overwrite a later row that has not been
        // read yet.
        if (job.sourcePitch != job.destinationPitch)
        {
            os::Printer::log("Bad conversion parameters", "in-place conversion with different pitch",
                             ELL_ERROR);
            return false;
        }
        // The data already lies where it belongs: without a flip nothing moves, and a single row
        // is its own mirror image.
        if (!job.flip || rows < 2)
        {
            return true;
        }
        const core::SScopedEnableProcessBufferHeapExcess excess(true);
        const core::SScopedProcessArray<std::uint8_t> temporary(rowBytes);
        if (temporary.get() == nullptr)
        {
            os::Printer::log("in-place flip: out of scratch memory", ELL_ERROR);
            return false;
        }
        // Rows are swapped in pairs from the outside in, using one row of scratch memory. The
        // strict comparison leaves the middle row of an odd count alone.
        for (std::size_t upper = 0, lower = rows - 1; upper < lower; ++upper, --lower)
        {
            std::uint8_t* a = job.destination + upper * job.destinationPitch;
            std::uint8_t* b = job.destination + lower * job.destinationPitch;
            std::memcpy(temporary.get(), a, rowBytes);
            std::memcpy(a, b, rowBytes);
            std::memcpy(b, temporary.get(), rowBytes);
        }
        return true;
    }
    // One block copy is right only when neither side has padding between rows. Otherwise the loop
    // below copies rowBytes per row and leaves the destination's padding bytes as they were.
    if (!job.flip && job.sourcePitch == rowBytes && job.destinationPitch == rowBytes)
    {
        std::memcpy(job.destination, job.source, rowBytes * rows);
        return true;
    }
    for (std::size_t row = 0; row < rows; ++row)
    {
        const std::size_t target = job.flip ? rows - 1 - row : row;
        std::memcpy(job.destination + target * job.destinationPitch, job.source + row * job.sourcePitch,
                    rowBytes);
    }
    return true;
}

// ------------------------------------------------------ packed converters

enum E_PACKED_CONVERTER_TYPE
{
    // The values index the Runners table in runPackedKinds and are its template arguments, so they
    // must stay 0, 1 and 2 in this order. Shifting keeps or narrows a field, replication widens it
    // to at most twice its bits, and the table serves wider growth.
    EPCT_SHIFT = 0,
    EPCT_REPLICATE = 1,
    EPCT_TABLE = 2
};

// Each table spreads a narrow value over 16 bits by repeating its bit pattern, so zero stays zero
// and the maximum becomes 0xFFFF. The 2-bit value 2, binary 10, becomes 0xAAAA.
struct SPackedConverterBase
{
    static constexpr std::uint16_t OneBitCvtTable[2] = {0x0000, 0xFFFF};
    static constexpr std::uint16_t TwoBitsCvtTable[4] = {0x0000, 0x5555, 0xAAAA, 0xFFFF};
    static constexpr std::uint16_t FourBitsCvtTable[16] = {0x0000, 0x1111, 0x2222, 0x3333, 0x4444, 0x5555,
                                                           0x6666, 0x7777, 0x8888, 0x9999, 0xAAAA, 0xBBBB,
                                                           0xCCCC, 0xDDDD, 0xEEEE, 0xFFFF};
};

// Everything needed to move one channel from source word to destination word. The default state
// yields 0 under each of the three converter kinds, because destinationMask is 0 and tableSize is
// 0; makeChannel and fillSetup rely on that for channels they leave unset.
struct SChannelConverter
{
    std::uint32_t destinationMask = 0;
    std::uint32_t sourceShift = 0;
    std::uint32_t destinationShift = 0;
    std::uint32_t sourceMask = 0;
    std::uint32_t replicationMask = 0;
    std::uint32_t replicationShift = 0;
    std::uint32_t plainDestinationShift = 0;
    const std::uint16_t* table = SPackedConverterBase::OneBitCvtTable;
    std::uint32_t tableSize = 0;
    std::uint32_t tableShift = 0;
};

// Shifting a 32-bit word by a negative count or by 32 and more is undefined in C++, so counts are
// tested in 64 bits before they are stored.
bool isShift(std::int64_t shift)
{
    return shift >= 0 && shift < 32;
}

// Selects the widening table by source width, and a shift that keeps the top destinationBits of
// its 16-bit entries: for an 8-bit destination the shift is 8 and 0xAAAA gives 0xAA.
void setTable(SChannelConverter& ch, int sourceBits, int destinationBits)
{
    switch (sourceBits)
    {
    case 1:
        ch.table = SPackedConverterBase::OneBitCvtTable;
        ch.tableSize = 2;
        break;
    case 2:
        ch.table = SPackedConverterBase::TwoBitsCvtTable;
        ch.tableSize = 4;
        break;
    case 4:
        ch.table = SPackedConverterBase::FourBitsCvtTable;
        ch.tableSize = 16;
        break;
    default:
        // No table widens such a field; it reads as 0.
        break;
    }
    // The clamp keeps the shift within 0 to 16 even for a destination field wider than a table
    // entry.
    ch.tableShift = static_cast<std::uint32_t>(std::clamp(16 - destinationBits, 0, 16));
}

// Derives the shifts and masks of one channel. The kind is passed in because the colour channels
// share one, so this must also work for a channel whose own widths would have suggested another
// kind.
SChannelConverter makeChannel(const SPixelFormatDesc& src, const SPixelFormatDesc& dst, int channel,
                              E_PACKED_CONVERTER_TYPE kind)
{
    SChannelConverter ch;
    const int s = src.channelBits[channel];
    const int d = dst.channelBits[channel];
    // When narrowing, the surplus low bits are shifted out as well. An 8-bit field at bit 16 going
    // to 5 bits at bit 11 gets a source shift of 16 + 3 = 19 and a destination shift of 11.
    const std::int64_t sourceShift = src.channelShifts[channel] + (s > d ? s - d : 0);
    // When widening to at most double width, the value is aligned to the top of the destination
    // field, 3 bits up for 5 to 8. Wider growth adds nothing, as table entries are already cut to
    // the full field width.
    const std::int64_t destinationShift = dst.channelShifts[channel] + (s < d && d <= 2 * s ? d - s : 0);
    // A field the destination lacks receives nothing, whatever its shifts.
    if (dst.masks[channel] == 0 || !isShift(sourceShift) || !isShift(destinationShift))
    {
        return ch;
    }
    ch.destinationMask = dst.masks[channel];
    ch.sourceShift = static_cast<std::uint32_t>(sourceShift);
    ch.destinationShift = static_cast<std::uint32_t>(destinationShift);
    ch.sourceMask = src.masks[channel];
    if (kind == EPCT_REPLICATE)
    {
        // The gap is the number of low source bits that are not repeated. From 5 to 8 bits it is
        // 2, so the top three bits fill the three free low bits: 10110 becomes 10110000 | 101 =
        // 10110101.
        const std::int64_t gap = 2 * s - d;
        const std::int64_t replicationShift = gap + src.channelShifts[channel];
        // A source without this channel has 0 bits and a negative gap; the replication mask then
        // stays 0 and no bits are repeated.
        if (isShift(gap) && isShift(replicationShift))
        {
            // Overlapping the mask with itself shifted by the gap keeps the top 2s - gap - s bits,
            // that is d - s of them. If the destination is no wider than the source, the gap is at
            // least s and the overlap is empty.
            ch.replicationMask = ch.sourceMask & (ch.sourceMask << gap);
            ch.replicationShift = static_cast<std::uint32_t>(replicationShift);
        }
        ch.plainDestinationShift = dst.channelShifts[channel];
    }
    if (kind == EPCT_TABLE)
    {
        setTable(ch, s, d);
    }
    return ch;
}

// Examples: 8 to 5 bits shifts, 5 to 8 and 4 to 8 replicate, 1 to 8 and 4 to 10 use a table. A
// missing destination field may take the cheapest kind, since its zero mask discards the result.
E_PACKED_CONVERTER_TYPE chooseKind(int sourceBits, int destinationBits)
{
    if (destinationBits == 0 || sourceBits >= destinationBits)
    {
        return EPCT_SHIFT;
    }
    return destinationBits <= 2 * sourceBits ? EPCT_REPLICATE : EPCT_TABLE;
}

// Run-time form of a packed conversion. The kinds must be set before fillSetup runs, because that
// function reads them to compute the channels.
struct SConverterSetup
{
    SChannelConverter channels[4];
    std::uint32_t alphaFill;
    E_PACKED_CONVERTER_TYPE colourKind;
    E_PACKED_CONVERTER_TYPE alphaKind;
};

// Kinds are chosen for red, green and blue together from green, and for
// alpha on its own; a channel the source lacks counts as unchanged.
SConverterSetup makeSetup(const SPixelFormatDesc& src, const SPixelFormatDesc& dst)
{
    // Substituting the destination's own width makes chooseKind see equal widths and answer
    // EPCT_SHIFT for a channel the source lacks.
    const int sourceGreen = src.channelBits[EC_GREEN] ? src.channelBits[EC_GREEN] : dst.channelBits[EC_GREEN];
    const int sourceAlpha = src.channelBits[EC_ALPHA] ? src.channelBits[EC_ALPHA] : dst.channelBits[EC_ALPHA];
    SConverterSetup setup{};
    setup.colourKind = chooseKind(sourceGreen, dst.channelBits[EC_GREEN]);
    setup.alphaKind = chooseKind(sourceAlpha, dst.channelBits[EC_ALPHA]);
    return setup;
}

void fillSetup(SConverterSetup& setup, const SPixelFormatDesc& src, const SPixelFormatDesc& dst)
{
    for (int channel = 0; channel < 3; ++channel)
    {
        setup.channels[channel] = makeChannel(src, dst, channel, setup.colourKind);
    }
    // An image gaining an alpha channel becomes fully opaque: the whole alpha mask is ORed into
    // each converted word, while the alpha channel entry keeps its default and contributes 0.
    const bool fill = (dst.flags & EPFF_ALPHA) != 0 && (src.flags & EPFF_ALPHA) == 0;
    setup.alphaFill = fill ? dst.masks[EC_ALPHA] : 0;
    // A filled alpha sets every bit of the field, whatever the channel would
    // have put there, so the channel need not be computed.
    if (!fill)
    {
        setup.channels[EC_ALPHA] = makeChannel(src, dst, EC_ALPHA, setup.alphaKind);
    }
}

template <int Kind> std::uint32_t convertChannel(const SChannelConverter& ch, std::uint32_t v)
{
    if constexpr (Kind == EPCT_SHIFT)
    {
        // The source is not masked first; neighbouring bits that travel along with the field are
        // cut off by the destination mask at the end.
        return ((v >> ch.sourceShift) << ch.destinationShift) & ch.destinationMask;
    }
    else if constexpr (Kind == EPCT_REPLICATE)
    {
        // Here the source is masked before shifting, because two shifted copies are ORed together
        // and stray neighbouring bits in either one could land inside the destination field.
        return ((((v & ch.sourceMask) >> ch.sourceShift) << ch.destinationShift) |
                (((v & ch.replicationMask) >> ch.replicationShift) << ch.plainDestinationShift)) &
               ch.destinationMask;
    }
    else
    {
        const std::uint32_t index = (v & ch.sourceMask) >> ch.sourceShift;
        // The bounds check also covers a width without a table: tableSize is then 0, no index
        // passes, and the channel reads as 0.
        const std::uint32_t wide = index < ch.tableSize ? ch.table[index] : 0;
        return ((wide >> ch.tableShift) << ch.destinationShift) & ch.destinationMask;
    }
}

// The kinds are template parameters, so the per-pixel code contains no branch on them. Each
// channel result is confined to its destination mask, which lets a plain OR put the word together.
template <int ColourKind, int AlphaKind> struct SPackedConverter
{
    SChannelConverter channels[4];
    std::uint32_t alphaFill;

    std::uint32_t operator()(std::uint32_t v) const
    {
        return convertChannel<ColourKind>(channels[0], v) | convertChannel<ColourKind>(channels[1], v) |
               convertChannel<ColourKind>(channels[2], v) | convertChannel<AlphaKind>(channels[3], v) |
               alphaFill;
    }
};

template <unsigned SourceBytes, unsigned DestinationBytes, int ColourKind, int AlphaKind>
void runPacked(const SConverterSetup& setup, const SJob& job)
{
    SPackedConverter<ColourKind, AlphaKind> cvt;
    std::copy(std::begin(setup.channels), std::end(setup.channels), cvt.channels);
    cvt.alphaFill = setup.alphaFill;
    forEachPixel(job, SourceBytes, DestinationBytes,
                 [cvt](const std::uint8_t* in, std::uint8_t* out)
                 { storeWord<DestinationBytes>(out, cvt(loadWord<SourceBytes>(in))); });
}

template <unsigned SourceBytes, unsigned DestinationBytes>
void runPackedKinds(const SConverterSetup& setup, const SJob& job)
{
    using Runner = void (*)(const SConverterSetup&, const SJob&);
    // Rows follow the colour kind and columns the alpha kind, in the numeric order of
    // E_PACKED_CONVERTER_TYPE. A new or renumbered kind needs matching changes here.
    static constexpr Runner Runners[3][3] = {
        {runPacked<SourceBytes, DestinationBytes, 0, 0>, runPacked<SourceBytes, DestinationBytes, 0, 1>,
         runPacked<SourceBytes, DestinationBytes, 0, 2>},
        {runPacked<SourceBytes, DestinationBytes, 1, 0>, runPacked<SourceBytes, DestinationBytes, 1, 1>,
         runPacked<SourceBytes, DestinationBytes, 1, 2>},
        {runPacked<SourceBytes, DestinationBytes, 2, 0>, runPacked<SourceBytes, DestinationBytes, 2, 1>,
         runPacked<SourceBytes, DestinationBytes, 2, 2>}};
    Runners[setup.colourKind][setup.alphaKind](setup, job);
}

template <unsigned SourceBytes>
bool runPackedTo(const SConverterSetup& setup, const SPixelFormatDesc& dst, std::uint8_t destinationWord,
                 const SJob& job)
{
    switch (destinationWord)
    {
    case ECT_UNSIGNED_8:
        runPackedKinds<SourceBytes, 1>(setup, job);
        return true;
    case ECT_UNSIGNED_16:
        runPackedKinds<SourceBytes, 2>(setup, job);
        return true;
    case ECT_UNSIGNED_32:
        // 3-byte destinations share the 32-bit word type, so the pixel size has to decide. Storing
        // 4 bytes for them would spill into the next pixel, or past the buffer at the last one.
        if (dst.bytesPerPixel == 3)
        {
            runPackedKinds<SourceBytes, 3>(setup, job);
        }
        else
        {
            runPackedKinds<SourceBytes, 4>(setup, job);
        }
        return true;
    default:
        return false;
    }
}

bool convertPackedImpl(E_PIXEL_FORMAT sourceFormat, E_PIXEL_FORMAT destinationFormat, const SJob& job)
{
    const SPixelFormatDesc& src = getDesc(sourceFormat);
    const SPixelFormatDesc& dst = getDesc(destinationFormat);
    SConverterSetup setup = makeSetup(src, dst);
    fillSetup(setup, src, dst);
    const std::uint8_t destinationWord = getPackedType(destinationFormat);
    // The 32-bit case loads 4 bytes per pixel. R8G8B8 and B8G8R8 sources must therefore not come
    // here; convertDifferentFormats sends them to convertPackedFromRGB8.
    switch (getPackedType(sourceFormat))
    {
    case ECT_UNSIGNED_8:
        return runPackedTo<1>(setup, dst, destinationWord, job);
    case ECT_UNSIGNED_16:
        return runPackedTo<2>(setup, dst, destinationWord, job);
    case ECT_UNSIGNED_32:
        return runPackedTo<4>(setup, dst, destinationWord, job);
    default:
        return false;
    }
}

// 3-byte sources: green of at most 8 bits is shifted, wider green (10 bits)
// replicated; alpha is always shifted and filled.
bool convertPackedFromRGB8(E_PIXEL_FORMAT sourceFormat, E_PIXEL_FORMAT destinationFormat, const SJob& job)
{
    const SPixelFormatDesc& src = getDesc(sourceFormat);
    const SPixelFormatDesc& dst = getDesc(destinationFormat);
    SConverterSetup setup{};
    // For a 10-bit green, replicating 8 bits gives v << 2 | v >> 6, so 0xFF becomes 0x3FF rather
    // than the 0x3FC of a plain shift.
    setup.colourKind = dst.channelBits[EC_GREEN] <= 8 ? EPCT_SHIFT : EPCT_REPLICATE;
    setup.alphaKind = EPCT_SHIFT;
    fillSetup(setup, src, dst);
    return runPackedTo<3>(setup, dst, getPackedType(destinationFormat), job);
}

// ------------------------------------------------------------- luminance

struct SLuminanceConverter
{
    // Each weight already includes the division by its channel's maximum, so raw field values can
    // be multiplied directly and the sum runs from 0 to about 1.
    float weights[3];
    std::uint32_t masks[3];
    std::uint32_t shifts[3];
    std::uint32_t alphaMask;
    std::uint32_t alphaShift;
    std::uint32_t alphaScale;
    bool sourceHasAlpha;

    float luminance(std::uint32_t p) const
    {
        const auto r = static_cast<float>((p & masks[0]) >> shifts[0]);
        const auto g = static_cast<float>((p & masks[1]) >> shifts[1]);
        const auto b = static_cast<float>((p & masks[2]) >> shifts[2]);
        return (g * weights[1] + r * weights[0]) + b * weights[2];
    }

    std::uint8_t alpha(std::uint32_t p) const
    {
        // Alpha is scaled to 8 bits by an integer factor: a 4-bit alpha of 10 gives 17 * 10 = 170.
        // A source without alpha is treated as opaque.
        return sourceHasAlpha ? static_cast<std::uint8_t>(alphaScale * ((p & alphaMask) >> alphaShift)) : 255;
    }
};

// The weights of the source's red, green and blue (0.3, 0.59, 0.11), each
// divided by the channel's largest value. A channel the source lacks (depth
// formats have neither green nor blue) weighs nothing.
SLuminanceConverter makeLuminanceConverter(const SPixelFormatDesc& src)
{
    static constexpr float Weights[3] = {0.3f, 0.59f, 0.11f};
    SLuminanceConverter cvt{};
    for (int c = 0; c < 3; ++c)
    {
        cvt.masks[c] = src.masks[c];
        cvt.shifts[c] = src.channelShifts[c];
        // Moving the mask down to bit 0 gives the largest field value: 0xF800 >> 11 is 31. For an
        // absent channel it is 0, which the next line must test before dividing.
        const std::uint32_t maximum = src.masks[c] >> src.channelShifts[c];
        cvt.weights[c] = maximum ? Weights[c] / static_cast<float>(maximum) : 0.0f;
    }
    const std::uint32_t alphaMaximum = src.masks[EC_ALPHA] >> src.channelShifts[EC_ALPHA];
    cvt.sourceHasAlpha = alphaMaximum != 0;
    cvt.alphaMask = src.masks[EC_ALPHA];
    cvt.alphaShift = src.channelShifts[EC_ALPHA];
    // The division is exact for alpha fields of 1, 2, 4 and 8 bits, with factors 255, 85, 17 and
    // 1, so a full source alpha becomes exactly 255.
    cvt.alphaScale = alphaMaximum ? 255 / alphaMaximum : 0;
    return cvt;
}

template <unsigned SourceBytes>
void runLuminance(const SLuminanceConverter& cvt, const SPixelFormatDesc& dst, const SJob& job)
{
    // A 16-bit destination is written as one luminance word with no alpha, so this test comes
    // before the alpha check.
    if (dst.componentType == ECT_UNSIGNED_16)
    {
        forEachPixel(job, SourceBytes, 2,
                     [cvt](const std::uint8_t* in, std::uint8_t* out) {
                         // The cast truncates instead of rounding: a luminance of 0.5 gives
                         // 32767.5 and is stored as 32767.
                         storeWord<2>(out, static_cast<std::uint32_t>(
                                               cvt.luminance(loadWord<SourceBytes>(in)) * 65535.0f));
                     });
        return;
    }
    if ((dst.flags & EPFF_ALPHA) == 0)
    {
        forEachPixel(job, SourceBytes, 1,
                     [cvt](const std::uint8_t* in, std::uint8_t* out) {
                         *out = static_cast<std::uint8_t>(cvt.luminance(loadWord<SourceBytes>(in)) * 255.0f);
                     });
        return;
    }
    // The byte positions come from the descriptor, so one loop serves both orders of luminance and
    // alpha. Luminance is described as the red channel.
    const std::uint8_t luminanceAt = dst.channelIndex[EC_RED];
    const std::uint8_t alphaAt = dst.channelIndex[EC_ALPHA];
    forEachPixel(job, SourceBytes, 2,
                 [cvt, luminanceAt, alphaAt](const std::uint8_t* in, std::uint8_t* out)
                 {
                     const std::uint32_t p = loadWord<SourceBytes>(in);
                     out[luminanceAt] = static_cast<std::uint8_t>(cvt.luminance(p) * 255.0f);
                     out[alphaAt] = cvt.alpha(p);
                 });
}

bool convertToLuminance(E_PIXEL_FORMAT sourceFormat, E_PIXEL_FORMAT destinationFormat, const SJob& job)
{
    const SPixelFormatDesc& src = getDesc(sourceFormat);
    const SPixelFormatDesc& dst = getDesc(destinationFormat);
    const std::uint8_t sourceWord = getPackedType(sourceFormat);
    // The source must be readable as a 16- or 32-bit word of bit fields; float sources and 8-bit
    // words are refused here.
    const bool supported = (dst.componentType == ECT_UNSIGNED_8 || dst.componentType == ECT_UNSIGNED_16) &&
                           (sourceWord == ECT_UNSIGNED_16 || sourceWord == ECT_UNSIGNED_32);
    if (!supported)
    {
        os::Printer::log("conversion to luminance from float format not implemented yet", ELL_ERROR);
        return false;
    }
    const SLuminanceConverter cvt = makeLuminanceConverter(src);
    // The pixel size picks the loader rather than the word type, because 3-byte and 4-byte pixels
    // share the 32-bit type.
    switch (src.bytesPerPixel)
    {
    case 2:
        runLuminance<2>(cvt, dst, job);
        return true;
    case 3:
        runLuminance<3>(cvt, dst, job);
        return true;
    case 4:
        runLuminance<4>(cvt, dst, job);
        return true;
    default:
        return false;
    }
}

// ------------------------------------------------------------ reordering

// Byte components gathered from a word of up to four bytes.
template <unsigned SourceBytes, unsigned DestinationBytes>
void runByteReorder(const std::uint32_t shifts[4], const std::uint32_t masks[4], const SJob& job)
{
    const std::uint32_t s0 = shifts[0], s1 = shifts[1], s2 = shifts[2], s3 = shifts[3];
    const std::uint32_t m0 = masks[0], m1 = masks[1], m2 = masks[2], m3 = masks[3];
    forEachPixel(job, SourceBytes, DestinationBytes,
                 [=](const std::uint8_t* in, std::uint8_t* out)
                 {
                     const std::uint32_t v = loadWord<SourceBytes>(in);
                     // Output byte k is taken from bit shifts[k] of the source word. Reversing
                     // three bytes uses shifts 16, 8 and 0: bytes 11 22 33 load as 0x332211, give
                     // w = 0x112233 and are stored as 33 22 11.
                     const std::uint32_t w = ((v >> s0) & m0) | (((v >> s1) & m1) << 8) |
                                             (((v >> s2) & m2) << 16) | (((v >> s3) & m3) << 24);
                     storeWord<DestinationBytes>(out, w);
                 });
}

template <unsigned SourceBytes>
bool runByteReorderTo(unsigned destinationBytes, const std::uint32_t shifts[4], const std::uint32_t masks[4],
                      const SJob& job)
{
    // A single-byte destination has no case because reorderComponents has already refused fewer
    // than two components.
    switch (destinationBytes)
    {
    case 2:
        runByteReorder<SourceBytes, 2>(shifts, masks, job);
        return true;
    case 3:
        runByteReorder<SourceBytes, 3>(shifts, masks, job);
        return true;
    case 4:
        runByteReorder<SourceBytes, 4>(shifts, masks, job);
        return true;
    default:
        return false;
    }
}

// Turns the component table into shifts and masks. Entry k names the source component that feeds
// destination component k, so entry 2 becomes a shift of 16.
bool reorderBytes(const std::uint8_t table[4], unsigned sourceCount, unsigned destinationCount,
                  const SJob& job)
{
    std::uint32_t shifts[4] = {0, 0, 0, 0};
    std::uint32_t masks[4] = {0, 0, 0, 0};
    for (unsigned k = 0; k < destinationCount; ++k)
    {
        // A component the source does not have is written as 0.
        if (table[k] < sourceCount)
        {
            shifts[k] = 8u * table[k];
            masks[k] = 0xFF;
        }
    }
    switch (sourceCount)
    {
    case 1:
        return runByteReorderTo<1>(destinationCount, shifts, masks, job);
    case 2:
        return runByteReorderTo<2>(destinationCount, shifts, masks, job);
    case 3:
        return runByteReorderTo<3>(destinationCount, shifts, masks, job);
    case 4:
        return runByteReorderTo<4>(destinationCount, shifts, masks, job);
    default:
        return false;
    }
}

// Handles components of 2 or 4 bytes. They are moved as raw bytes, so integers and floats keep
// their exact bit patterns.
bool reorderWideComponents(const std::uint8_t table[4], unsigned componentSize, unsigned sourceCount,
                           unsigned destinationCount, const SJob& job)
{
    std::uint8_t order[4];
    std::copy(table, table + 4, order);
    forEachPixel(job, sourceCount * componentSize, destinationCount * componentSize,
                 [=](const std::uint8_t* in, std::uint8_t* out)
                 {
                     for (unsigned k = 0; k < destinationCount; ++k)
                     {
                         // An entry of 255 or one beyond the source's components fails this test,
                         // and the destination component is cleared instead of reading outside the
                         // pixel.
                         if (order[k] < sourceCount)
                         {
                             std::memcpy(out + k * componentSize, in + order[k] * componentSize,
                                         componentSize);
                         }
                         else
                         {
                             std::memset(out + k * componentSize, 0, componentSize);
                         }
                     }
                 });
    return true;
}

bool reorderComponents(E_PIXEL_FORMAT sourceFormat, E_PIXEL_FORMAT destinationFormat, const SJob& job)
{
    const SPixelFormatDesc& src = getDesc(sourceFormat);
    const SPixelFormatDesc& dst = getDesc(destinationFormat);
    // Indexed by E_COMPONENT_TYPE, so it must follow that enum's order. The check below keeps
    // ECT_NONE, which is 255, from reading past the end.
    static constexpr unsigned ComponentSizes[5] = {1, 2, 4, 2, 4};
    if (src.componentType > ECT_FLOAT_32)
    {
        return false;
    }
    if (dst.componentCount < 2 || dst.componentCount > 4)
    {
        return false;
    }
    // Starting at 255 marks each component as absent until the swizzle table says otherwise.
    std::uint8_t table[4] = {255, 255, 255, 255};
    computeRelativeSwizzleTable(sourceFormat, destinationFormat, table);
    const unsigned componentSize = ComponentSizes[src.componentType];
    // Source pixels step by the source's own size, which equals its
    // component count times the component size for every such format.
    if (componentSize == 1)
    {
        return reorderBytes(table, src.componentCount, dst.componentCount, job);
    }
    return reorderWideComponents(table, componentSize, src.componentCount, dst.componentCount, job);
}

// ---------------------------------------------------------- decompression

bool decompress(E_PIXEL_FORMAT sourceFormat, E_PIXEL_FORMAT destinationFormat, const SJob& job)
{
    // The range tests here and below depend on the S3TC and ATC formats staying adjacent in
    // E_PIXEL_FORMAT. What passes both is taken to be PVRTC, so a new compressed format needs its
    // own test.
    if (sourceFormat >= EPF_COMPRESSED_RGB_S3TC_DXT1 && sourceFormat <= EPF_COMPRESSED_RGBA_S3TC_DXT5)
    {
        os::Printer::log("decompression of DXT formats not implemented", ELL_ERROR);
        return false;
    }
    if (sourceFormat >= EPF_COMPRESSED_ATC_RGB && sourceFormat <= EPF_COMPRESSED_ATC_RGBI)
    {
        os::Printer::log("decompression of ATC formats not implemented", ELL_ERROR);
        return false;
    }
    // PVRTCDecompress receives no pitch, so the compressed data has to be tightly packed.
    if (job.sourcePitch != computePitch(sourceFormat, job.width))
    {
        os::Printer::log("decompressing PVRTC formats with non \"natural\" pitch size not supported",
                         ELL_ERROR);
        return false;
    }
    const bool twoBitMode =
        sourceFormat == EPF_COMPRESSED_RGB_PVRTC_2BPP || sourceFormat == EPF_COMPRESSED_RGBA_PVRTC_2BPP;
    const std::size_t dataSize = computeSizeInBytes(sourceFormat, job.width, job.height);
    const std::size_t naturalPitch = static_cast<std::size_t>(job.width) * 4;
    // The decoder's output has 4 bytes per pixel without row padding. Only a destination of
    // exactly that layout can be decoded into directly, saving the temporary image.
    if (destinationFormat == EPF_R8G8B8A8 && job.destinationPitch == naturalPitch)
    {
        PVRTCDecompress(job.source, dataSize, twoBitMode, job.width, job.height, job.destination);
        if (!job.flip)
        {
            return true;
        }
        // The decoder cannot flip, so the finished image is flipped afterwards in place. Formats
        // and pitches are equal, which leads this call to the row swap in copySameFormat.
        return convert(EPF_R8G8B8A8, job.destination, static_cast<std::uint32_t>(naturalPitch), EPF_R8G8B8A8,
                       job.destination, static_cast<std::uint32_t>(naturalPitch), job.width, job.height,
                       true);
    }
    os::Printer::log("slow path decompression",
                     "destination is not R8G8B8A8 or does not have the \"natural\" pitch of that format",
                     ELL_WARNING);
    // The nothrow form is what makes the null check below meaningful. At the largest size, 16384 x
    // 16384, this buffer takes 1 GiB.
    std::unique_ptr<std::uint8_t[]> temporary(new (std::nothrow) std::uint8_t[naturalPitch * job.height]);
    if (temporary == nullptr)
    {
        os::Printer::log("slow path decompression: out of memory", ELL_ERROR);
        return false;
    }
    PVRTCDecompress(job.source, dataSize, twoBitMode, job.width, job.height, temporary.get());
    // The recursion ends after one step because the source is now uncompressed. Destination
    // format, pitch and flip are applied here, and formats that this second conversion cannot
    // handle make the whole call return false.
    return convert(EPF_R8G8B8A8, temporary.get(), static_cast<std::uint32_t>(naturalPitch), destinationFormat,
                   job.destination, static_cast<std::uint32_t>(job.destinationPitch), job.width, job.height,
                   job.flip);
}

// ------------------------------------------------------------- dispatch

bool canReorder(const SPixelFormatDesc& src, const SPixelFormatDesc& dst, E_PIXEL_FORMAT sourceFormat,
                E_PIXEL_FORMAT destinationFormat)
{
    // Reordering moves whole components, so packed fields do not qualify. A destination that gains
    // alpha is excluded too, because reordering writes 0 for a missing component, which would make
    // the image transparent; the packed path fills it opaque.
    const bool packed = ((src.flags | dst.flags) & EPFF_PACKED) != 0;
    const bool addsAlpha = (dst.flags & EPFF_ALPHA) != 0 && (src.flags & EPFF_ALPHA) == 0;
    const bool alphaOnly = sourceFormat == EPF_A8 || destinationFormat == EPF_A8;
    return src.componentType == dst.componentType && !packed && !addsAlpha && !alphaOnly;
}

bool convertDifferentFormats(E_PIXEL_FORMAT sourceFormat, E_PIXEL_FORMAT destinationFormat, const SJob& job)
{
    const SPixelFormatDesc& src = getDesc(sourceFormat);
    const SPixelFormatDesc& dst = getDesc(destinationFormat);
    // In place, growing pixels would overwrite neighbours before they are read: writing a 4-byte
    // pixel over a 2-byte one destroys the next source pixel.
    if (job.inPlace() &&
        (computePitch(sourceFormat, job.width) != computePitch(destinationFormat, job.width) ||
         job.sourcePitch != job.destinationPitch))
    {
        os::Printer::log("in place conversion with different format pitches not supported", ELL_ERROR);
        return false;
    }
    // Testing the destination first means decompress can rely on an uncompressed destination.
    if ((dst.flags & EPFF_COMPRESSED) != 0)
    {
        os::Printer::log("Compressed destination format not supported", getName(destinationFormat),
                         ELL_ERROR);
        return false;
    }
    if ((src.flags & EPFF_COMPRESSED) != 0)
    {
        return decompress(sourceFormat, destinationFormat, job);
    }
    // This must precede canReorder, which accepts byte colour to byte luminance when no alpha is
    // added; the colours would then not be weighted together. When both formats are luminance, the
    // later paths apply.
    if ((dst.flags & EPFF_LUMINANCE) != 0 && (src.flags & EPFF_LUMINANCE) == 0)
    {
        return convertToLuminance(sourceFormat, destinationFormat, job);
    }
    if (canReorder(src, dst, sourceFormat, destinationFormat))
    {
        return reorderComponents(sourceFormat, destinationFormat, job);
    }
    // Float pairs with the same component type may already have left through the reorder path, so
    // this refuses the remaining ones before the integer bit-field code could misread their bits.
    if (((src.flags | dst.flags) & EPFF_FLOAT) != 0)
    {
        os::Printer::log(
            "handling floating point conversion (except swizzle from RGBA to RGB with same component "
            "type) not implemented yet",
            ELL_ERROR);
        return false;
    }
    if (sourceFormat == EPF_R8G8B8 || sourceFormat == EPF_B8G8R8)
    {
        return convertPackedFromRGB8(sourceFormat, destinationFormat, job);
    }
    return convertPackedImpl(sourceFormat, destinationFormat, job);
}

bool checkArguments(E_PIXEL_FORMAT sourceFormat, const void* source, E_PIXEL_FORMAT destinationFormat,
                    const void* destination, std::uint32_t width, std::uint32_t height)
{
    // The comparison also rejects numeric values past the enum's end, not just EPF_UNKNOWN itself.
    if (sourceFormat >= EPF_UNKNOWN || destinationFormat >= EPF_UNKNOWN)
    {
        os::Printer::log("Bad conversion parameters", "unknown pixel format", ELL_ERROR);
        return false;
    }
    // The limit keeps later arithmetic in range; a row of 16384 pixels at 4 bytes is 65536 bytes,
    // which decompress can cast to 32 bits without loss.
    if (!isSizeSupported(width, height))
    {
        os::Printer::logf(ELL_ERROR,
                          "Bad conversion parameters: %u x %u pixels exceed the largest texture size", width,
                          height);
        return false;
    }
    // Null pointers are accepted for an empty rectangle, as there are no pixels to touch.
    if ((source == nullptr || destination == nullptr) && width != 0 && height != 0)
    {
        os::Printer::log("Bad conversion parameters", "no pixel data", ELL_ERROR);
        return false;
    }
    return true;
}

} // namespace

// An empty rectangle still goes through format selection, so an unsupported pair of formats
// returns false even when there is nothing to convert.
bool convert(E_PIXEL_FORMAT sourceFormat, const void* source, std::uint32_t sourcePitch,
             E_PIXEL_FORMAT destinationFormat, void* destination, std::uint32_t destinationPitch,
             std::uint32_t width, std::uint32_t height, bool flip)
{
    if (!checkArguments(sourceFormat, source, destinationFormat, destination, width, height))
    {
        return false;
    }
    // A pitch of 0 is replaced by that format's own natural pitch, so source and destination may
    // get different values. For compressed formats a pitch spans one row of blocks.
    SJob job{static_cast<const std::uint8_t*>(source),
             sourcePitch ? sourcePitch : computePitch(sourceFormat, width),
             static_cast<std::uint8_t*>(destination),
             destinationPitch ? destinationPitch : computePitch(destinationFormat, width),
             width,
             height,
             flip};
    // Equal formats are handled before the other paths, which lets compressed data be copied even
    // though it is refused as a conversion target.
    if (sourceFormat == destinationFormat)
    {
        return copySameFormat(sourceFormat, job);
    }
    return convertDifferentFormats(sourceFormat, destinationFormat, job);
}

} // namespace travik::video::pixel_format
