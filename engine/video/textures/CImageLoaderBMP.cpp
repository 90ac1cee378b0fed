/*
 * Turns a bitmap file into a CImage in two stages. loadImage reads the 54-byte header, refuses
 * what the decoder does not handle and replaces the signed height with a plain row count; a
 * CBmpDecoder made for that one call then does the rest. The decoder reads masks and palette
 * first, because that step relies on the file position the header read left behind, and only then
 * seeks to the pixels. Run-length data is expanded into the same padded rows that uncompressed
 * files store, so both go through the same conversion, where bottom-up rows are also turned over.
 * A failed step ends in a null image.
 */
#include "engine/video/textures/CImageLoaderBMP.h"

#include "engine/core/Printer.h"
#include "engine/io/IReadFile.h"
#include "engine/video/textures/ByteOrder.h"
#include "engine/video/textures/ImageCodecs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace travik::video
{
namespace
{

using detail::readLE16;
using detail::readLE32;

// infoSize is counted from the end of these 14 bytes, so a 40-byte info header ends at byte 54.
constexpr std::uint32_t FileHeaderSize = 14;
constexpr std::uint32_t BmpHeaderSize = 54;
constexpr std::uint32_t MaxPaletteEntries = 256;

enum E_BMP_COMPRESSION : std::uint32_t
{
    EBC_NONE = 0,
    EBC_RLE8 = 1,
    EBC_RLE4 = 2,
    EBC_BITFIELDS = 3
};

// Decoded values rather than an overlay on the file bytes, so the struct's own padding does not
// matter. height is signed as read; loadImage makes it positive before a decoder sees it.
struct SBmpHeader
{
    std::uint16_t magic;
    std::uint32_t dataOffset;
    std::uint32_t infoSize;
    std::int32_t width;
    std::int32_t height;
    std::uint16_t bitsPerPixel;
    std::uint32_t compression;
    std::uint32_t imageDataSize;
};

// raw must hold at least 38 bytes; the offsets count from the first byte of the file. The fields
// are assembled byte by byte because they are little-endian and not all aligned.
SBmpHeader parseHeader(const std::uint8_t* raw)
{
    SBmpHeader h;
    h.magic = readLE16(raw);
    h.dataOffset = readLE32(raw + 10);
    h.infoSize = readLE32(raw + 14);
    h.width = static_cast<std::int32_t>(readLE32(raw + 18));
    h.height = static_cast<std::int32_t>(readLE32(raw + 22));
    h.bitsPerPixel = readLE16(raw + 28);
    h.compression = readLE32(raw + 30);
    h.imageDataSize = readLE32(raw + 34);
    return h;
}

// Bytes of one stored row: whole bytes of the pixels, padded to 4.
std::size_t storedPitch(std::int32_t width, std::uint16_t bitsPerPixel)
{
    // Rounds bits up to bytes, then bytes up to a multiple of 4. Five 4-bit pixels are 20 bits, so
    // (20 + 7) / 8 = 3 bytes, stored as 4.
    const std::size_t bytes = (static_cast<std::size_t>(width) * bitsPerPixel + 7) / 8;
    return (bytes + 3) & ~std::size_t{3};
}

// Where run-length codes write: a byte buffer of whole rows, addressed in
// pixels of 8 or 4 bits; writes past the end are dropped.
class CRleOutput
{
public:
    CRleOutput(std::uint8_t* data, std::size_t pitch, std::size_t rows, bool nibbles)
        : m_data(data), m_pitch(pitch), m_size(pitch * rows), m_pixelsPerByte(nibbles ? 2 : 1)
    {
    }

    bool full() const { return m_pixel >= m_size * m_pixelsPerByte; }

    void put(std::uint8_t value)
    {
        if (full())
        {
            return;
        }
        if (m_pixelsPerByte == 1)
        {
            m_data[m_pixel++] = value;
            return;
        }
        // Even positions fill the high nibble and odd ones the low, each leaving the other half
        // alone: 0xA then 0x5 on a zero byte gives 0xA0, then 0xA5.
        std::uint8_t& byte = m_data[m_pixel / 2];
        byte = (m_pixel % 2) == 0 ? static_cast<std::uint8_t>((byte & 0x0F) | (value & 0x0F) << 4)
                                  : static_cast<std::uint8_t>((byte & 0xF0) | (value & 0x0F));
        ++m_pixel;
    }

    // The new position comes from the row number, not from where the last run stopped. With a
    // pitch of 4 and 8-bit pixels, ending row 0 after three pixels moves to 4, and so does ending
    // it after exactly four, so no row is skipped.
    void endOfRow()
    {
        ++m_row;
        m_pixel = m_row * m_pitch * m_pixelsPerByte;
    }

    // Moves relative to the current position and keeps m_row in step, or the next endOfRow would
    // go to the wrong row. With a pitch of 8 and 8-bit pixels, a delta of (2, 1) from position 3
    // gives 3 + 2 + 8 = 13, column 5 of row 1.
    void delta(std::uint8_t dx, std::uint8_t dy)
    {
        m_row += dy;
        m_pixel += dx + static_cast<std::size_t>(dy) * m_pitch * m_pixelsPerByte;
    }

private:
    std::uint8_t* m_data;
    std::size_t m_pitch;
    std::size_t m_size;
    std::size_t m_pixelsPerByte;
    // Counts pixel positions from the start of the buffer, row padding included; it may pass the
    // end, which full() tests for.
    std::size_t m_pixel = 0;
    std::size_t m_row = 0;
};

// Decodes RLE8 or RLE4 codes; every read and write stays inside its buffer.
// False when a code's operands are cut off by the end of the data.
bool decodeRle(const std::uint8_t* in, std::size_t inSize, CRleOutput& out, bool nibbles)
{
    std::size_t i = 0;
    // Codes come in pairs of bytes, so a single leftover byte is ignored. Running out of codes, or
    // filling the output, counts as success even without an end-of-bitmap code.
    while (i + 1 < inSize && !out.full())
    {
        const std::uint8_t count = in[i];
        const std::uint8_t code = in[i + 1];
        i += 2;
        if (count != 0)
        {
            // A 4-bit run alternates the byte's two nibbles, high first.
            for (unsigned n = 0; n < count; ++n)
            {
                out.put(nibbles ? ((n % 2) == 0 ? code >> 4 : code & 0x0F) : code);
            }
            continue;
        }
        // After a zero count the second byte is an escape: 0 ends the row, 1 ends the bitmap, 2
        // moves the position, and 3 to 255 announce that many literal pixels.
        if (code == 0)
        {
            out.endOfRow();
        }
        else if (code == 1)
        {
            return true;
        }
        else if (code == 2)
        {
            if (i + 1 >= inSize)
            {
                return false;
            }
            out.delta(in[i], in[i + 1]);
            i += 2;
        }
        else
        {
            // Five literal 4-bit pixels take (5 + 1) / 2 = 3 bytes, and the padding below makes
            // the input advance by 4.
            const std::size_t bytes = nibbles ? (code + 1u) / 2 : code;
            for (unsigned n = 0; n < code; ++n)
            {
                const std::size_t at = i + (nibbles ? n / 2 : n);
                if (at >= inSize)
                {
                    // Pixels before the cut are already written. Only a missing pixel byte fails;
                    // a missing padding byte just ends the loop.
                    return false;
                }
                out.put(nibbles ? ((n % 2) == 0 ? in[at] >> 4 : in[at] & 0x0F) : in[at]);
            }
            // Absolute runs keep 16-bit alignment.
            i += bytes + (bytes & 1);
        }
    }
    return true;
}

// The result is always false, so a caller can log and fail in a single return statement.
bool refuse(const char* message)
{
    os::Printer::log(message, ELL_ERROR);
    return false;
}

// Decodes one file and is then thrown away. The file is borrowed and must outlive the decoder, and
// it must stand just after the 54-byte header when decode() is called.
class CBmpDecoder
{
public:
    // header holds the height as a row count; topDown tells the order the
    // rows are stored in.
    CBmpDecoder(io::IReadFile* file, const SBmpHeader& header, bool topDown)
        : m_file(file), m_h(header), m_flip(!topDown)
    {
    }

    boost::intrusive_ptr<CImage> decode();

private:
    bool readPalette();
    bool readData();
    boost::intrusive_ptr<CImage> decodePalettized();
    boost::intrusive_ptr<CImage> decodeDirect();
    bool findBitFieldFormat(std::uint32_t wordMask, E_PIXEL_FORMAT& format, bool& forceAlpha) const;
    void setAlphaBits(std::uint32_t alphaMask, unsigned bytesPerPixel);
    bool readFailed();

    io::IReadFile* m_file;
    SBmpHeader m_h;
    // True for bottom-up files; the conversions reverse the rows, so m_data keeps the stored
    // order.
    bool m_flip;
    // In file order: red, green, blue, alpha. Only the first m_maskCount words came from the file.
    std::uint32_t m_masks[4] = {};
    unsigned m_maskCount = 0;
    std::uint8_t m_palette[MaxPaletteEntries * 4] = {};
    unsigned m_paletteCount = 0;
    std::unique_ptr<std::uint8_t[]> m_data;
    // Bytes per stored row, padding included. Set by readData, so the decode methods and
    // setAlphaBits must run after it.
    std::size_t m_pitch = 0;
};

// Also used for failed allocations and truncated codes; returns false so that callers can return
// it directly.
bool CBmpDecoder::readFailed()
{
    os::Printer::logf(ELL_ERROR, "loading %s: read error", m_file->getFileName());
    return false;
}

// Colour masks follow the 54-byte header (inside it for the larger info
// headers); palette entries follow the info header, whatever its size.
bool CBmpDecoder::readPalette()
{
    const std::uint32_t afterHeader = static_cast<std::uint32_t>(m_file->getPos());
    if (m_h.compression == EBC_BITFIELDS && m_h.dataOffset > afterHeader)
    {
        std::uint8_t words[16];
        // The gap before the pixels decides how many masks there are: a data offset of 66 gives
        // (66 - 54) / 4 = 3, and 70 gives 4.
        m_maskCount = std::min<std::uint32_t>((m_h.dataOffset - afterHeader) / 4, 4);
        if (m_file->read(words, m_maskCount * 4) != static_cast<std::int32_t>(m_maskCount * 4))
        {
            return readFailed();
        }
        for (unsigned i = 0; i < m_maskCount; ++i)
        {
            m_masks[i] = readLE32(words + 4 * i);
        }
    }
    // An info header shorter than 40 bytes would put the palette inside the bytes already read, so
    // the start is never taken to be before afterHeader.
    const std::uint32_t paletteStart = std::max(afterHeader, FileHeaderSize + m_h.infoSize);
    // Having no palette is not an error: m_paletteCount stays 0 and decodePalettized supplies a
    // colour.
    if (m_h.bitsPerPixel > 8 || m_h.dataOffset <= paletteStart)
    {
        return true;
    }
    // The entry count comes from the space before the pixels: with a start of 54, an offset of 118
    // gives 16 entries and 1078 gives 256. The cap keeps the read inside m_palette.
    m_paletteCount = std::min((m_h.dataOffset - paletteStart) / 4, MaxPaletteEntries);
    if (paletteStart > static_cast<std::uint32_t>(m_file->getSize()) ||
        !m_file->seek(static_cast<std::int32_t>(paletteStart)) ||
        m_file->read(m_palette, m_paletteCount * 4) != static_cast<std::int32_t>(m_paletteCount * 4))
    {
        return readFailed();
    }
    return true;
}

bool CBmpDecoder::readData()
{
    const auto fileSize = static_cast<std::uint32_t>(m_file->getSize());
    // The offset is compared with the file size before the cast, so a huge unsigned value never
    // becomes a negative seek.
    if (m_h.dataOffset > fileSize || !m_file->seek(static_cast<std::int32_t>(m_h.dataOffset)))
    {
        return readFailed();
    }
    const std::size_t available = fileSize - m_h.dataOffset;
    // Data the header promises and the file does not hold is a cut file,
    // whatever the compression.
    if (m_h.imageDataSize > available)
    {
        return readFailed();
    }
    // A size of 0 means the header gives none, so everything up to the end of the file is taken.
    // The same happens when rounding overshoots: 10 becomes 12, but if only 11 bytes remain, 11
    // are read.
    std::size_t size = (static_cast<std::size_t>(m_h.imageDataSize) + 3) & ~std::size_t{3};
    if (size == 0 || size > available)
    {
        size = available;
    }
    m_pitch = storedPitch(m_h.width, m_h.bitsPerPixel);
    const std::size_t needed = m_pitch * static_cast<std::size_t>(m_h.height);
    const bool rle = m_h.compression == EBC_RLE8 || m_h.compression == EBC_RLE4;
    // Uncompressed rows must all be present, since the conversions read them straight from this
    // buffer. Run-length data has no size known beforehand, so it is judged while decoding.
    if (!rle && size < needed)
    {
        return readFailed();
    }
    std::unique_ptr<std::uint8_t[]> read(new (std::nothrow) std::uint8_t[size + 1]);
    if (!read ||
        m_file->read(read.get(), static_cast<std::uint32_t>(size)) != static_cast<std::int32_t>(size))
    {
        return readFailed();
    }
    if (!rle)
    {
        m_data = std::move(read);
        return true;
    }
    // Pixels no code reaches stay index 0.
    m_data.reset(new (std::nothrow) std::uint8_t[needed]());
    if (!m_data)
    {
        return readFailed();
    }
    const bool nibbles = m_h.compression == EBC_RLE4;
    CRleOutput out(m_data.get(), m_pitch, static_cast<std::size_t>(m_h.height), nibbles);
    return decodeRle(read.get(), size, out, nibbles) || readFailed();
}

// Expands indices through a 16-bit colour table. The table is built in the target format first, so
// each colour is converted once and not once per pixel.
boost::intrusive_ptr<CImage> CBmpDecoder::decodePalettized()
{
    // Every index the pixels can hold has an entry: indices past the file's
    // palette take its first colour.
    std::uint16_t palette[MaxPaletteEntries];
    if (m_h.bitsPerPixel == 1)
    {
        // Alpha is the lowest bit in R5G5B5A1, so 0x0001 is opaque black and 0xFFFF opaque white.
        // A 1-bit pixel can index only these two entries.
        palette[0] = 0x0001;
        palette[1] = 0xFFFF;
    }
    else
    {
        for (unsigned i = 0; i < m_paletteCount; ++i)
        {
            // The fourth byte of a palette entry is about to be read as alpha, so it is set to
            // opaque before the conversion.
            m_palette[4 * i + 3] = 0xFF;
        }
        // The palette is converted as an image m_paletteCount pixels wide and one high.
        if (m_paletteCount > 0 && !pixel_format::convert(EPF_B8G8R8A8, m_palette, 0, EPF_R5G5B5A1, palette, 0,
                                                         m_paletteCount, 1, false))
        {
            return nullptr;
        }
        // With 16 entries, indices 16 to 255 repeat entry 0; with none, the whole table is opaque
        // black.
        const std::uint16_t fill = m_paletteCount > 0 ? palette[0] : 0x0001;
        std::fill(palette + m_paletteCount, palette + MaxPaletteEntries, fill);
    }
    boost::intrusive_ptr<CImage> image(
        new CImage(EPF_R5G5B5A1, core::dimension2d<int>(m_h.width, m_h.height)));
    if (image->data == nullptr ||
        !pixel_format::unpackPalettized(
            m_data.get(), static_cast<std::uint32_t>(m_pitch), static_cast<std::uint8_t>(m_h.bitsPerPixel),
            EPF_R5G5B5A1, palette, MaxPaletteEntries, image->data, image->pitch,
            static_cast<std::uint32_t>(m_h.width), static_cast<std::uint32_t>(m_h.height), m_flip))
    {
        return nullptr;
    }
    return image;
}

// The format the bit-field masks describe; the alpha mask is whatever the
// colour masks leave of the pixel word. Alpha is forced opaque when the file
// gives no alpha mask of its own or another one.
bool CBmpDecoder::findBitFieldFormat(std::uint32_t wordMask, E_PIXEL_FORMAT& format, bool& forceAlpha) const
{
    if (m_maskCount < 3)
    {
        return refuse("BMP format not supported");
    }
    const std::uint32_t colours = m_masks[0] | m_masks[1] | m_masks[2];
    // Masks 0x7C00, 0x03E0 and 0x001F cover 0x7FFF, which leaves 0x8000 as alpha in a 16-bit word.
    // Masks 0xF800, 0x07E0 and 0x001F cover all of it and leave no alpha.
    const std::uint32_t alpha = ~colours & wordMask;
    format = pixel_format::getFormat(m_masks[0], m_masks[1], m_masks[2], alpha);
    if (format == EPF_UNKNOWN)
    {
        return refuse("BMP format not supported");
    }
    forceAlpha = alpha != 0 && (m_maskCount < 4 || m_masks[3] != alpha);
    return true;
}

// Edits m_data in place, before conversion. Each row starts from m_pitch, so the padding is
// skipped, and memcpy is used because a pixel need not be aligned for a 32-bit access.
void CBmpDecoder::setAlphaBits(std::uint32_t alphaMask, unsigned bytesPerPixel)
{
    for (std::int32_t row = 0; row < m_h.height; ++row)
    {
        std::uint8_t* pixel = m_data.get() + static_cast<std::size_t>(row) * m_pitch;
        for (std::int32_t x = 0; x < m_h.width; ++x, pixel += bytesPerPixel)
        {
            std::uint32_t value = 0;
            std::memcpy(&value, pixel, bytesPerPixel);
            value |= alphaMask;
            std::memcpy(pixel, &value, bytesPerPixel);
        }
    }
}

boost::intrusive_ptr<CImage> CBmpDecoder::decodeDirect()
{
    E_PIXEL_FORMAT source = EPF_UNKNOWN;
    E_PIXEL_FORMAT target = EPF_UNKNOWN;
    const bool bitFields = m_h.compression == EBC_BITFIELDS;
    const unsigned bytesPerPixel = m_h.bitsPerPixel / 8u;
    // Without the 16-bit limit, inverting the colour masks would claim the upper half of the
    // 32-bit word as alpha.
    const std::uint32_t wordMask = bytesPerPixel == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    bool forceAlpha = false;
    if (bitFields)
    {
        if (!findBitFieldFormat(wordMask, source, forceAlpha))
        {
            return nullptr;
        }
        // The two 16-bit formats with alpha in the high bits go to their counterparts with alpha
        // in the low bits; other formats keep their layout.
        target = source == EPF_A1R5G5B5 ? EPF_R5G5B5A1 : source == EPF_A4R4G4B4 ? EPF_R4G4B4A4 : source;
        if (forceAlpha)
        {
            setAlphaBits(pixel_format::getDesc(source).masks[pixel_format::EC_ALPHA], bytesPerPixel);
        }
    }
    else if (m_h.bitsPerPixel == 16)
    {
        source = EPF_A1R5G5B5;
        target = EPF_R5G5B5A1;
        // Plain 16-bit pixels use 15 bits for colour, so the top bit is set to make them opaque:
        // red 0x7C00 becomes 0xFC00, which is 0xF801 in R5G5B5A1.
        setAlphaBits(0x8000, 2);
    }
    else
    {
        source = m_h.bitsPerPixel == 24 ? EPF_B8G8R8 : EPF_B8G8R8A8;
        target = m_h.bitsPerPixel == 24 ? EPF_R8G8B8 : EPF_B8G8R8A8;
    }
    boost::intrusive_ptr<CImage> image(new CImage(target, core::dimension2d<int>(m_h.width, m_h.height)));
    if (image->data == nullptr ||
        !pixel_format::convert(source, m_data.get(), static_cast<std::uint32_t>(m_pitch), target, image->data,
                               image->pitch, static_cast<std::uint32_t>(m_h.width),
                               static_cast<std::uint32_t>(m_h.height), m_flip))
    {
        return nullptr;
    }
    return image;
}

// The order matters: the palette step uses the current file position, which readData then changes,
// and both conversions need what the two readers stored.
boost::intrusive_ptr<CImage> CBmpDecoder::decode()
{
    if (!readPalette() || !readData())
    {
        return nullptr;
    }
    return m_h.bitsPerPixel <= 8 ? decodePalettized() : decodeDirect();
}

// The default case can only be bit fields, because loadImage has already refused higher
// compression values. It has checked the bit depth too, so uncompressed data needs no further
// test.
bool isSupportedLayout(const SBmpHeader& h)
{
    switch (h.compression)
    {
    case EBC_NONE:
        return true;
    case EBC_RLE8:
        return h.bitsPerPixel == 8;
    case EBC_RLE4:
        return h.bitsPerPixel == 4;
    default:
        return h.bitsPerPixel == 16 || h.bitsPerPixel == 32;
    }
}

} // namespace

bool CImageLoaderBMP::isALoadableFileExtension(const char* fileName) const
{
    static const char* const Texts[] = {".bmp", ".BMP", nullptr};
    return detail::containsAny(fileName, Texts);
}

// Reads from the current position and does not go back. loadImage does not seek to the start
// either, so the caller must rewind between the two.
bool CImageLoaderBMP::isALoadableFileFormat(io::IReadFile* file) const
{
    char magic[2];
    return file != nullptr && file->read(magic, 2) == 2 && magic[0] == 'B' && magic[1] == 'M';
}

boost::intrusive_ptr<CImage> CImageLoaderBMP::loadImage(io::IReadFile* file) const
{
    if (file == nullptr)
    {
        return nullptr;
    }
    std::uint8_t raw[BmpHeaderSize];
    if (file->read(raw, BmpHeaderSize) != static_cast<std::int32_t>(BmpHeaderSize))
    {
        os::Printer::logf(ELL_ERROR, "loading %s: read error", file->getFileName());
        return nullptr;
    }
    SBmpHeader header = parseHeader(raw);
    // 'B' is 0x42 and 'M' is 0x4D; read as a little-endian word they give 0x4D42.
    if (header.magic != 0x4D42)
    {
        return nullptr;
    }
    if (header.compression > EBC_BITFIELDS)
    {
        os::Printer::log("Compression mode not supported.", ELL_ERROR);
        return nullptr;
    }
    const std::uint16_t bpp = header.bitsPerPixel;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    {
        return nullptr;
    }
    // A negative height stores the rows top-down; the format allows it only
    // for uncompressed and bit-field data.
    const bool topDown = header.height < 0;
    if (topDown && (header.compression == EBC_RLE8 || header.compression == EBC_RLE4))
    {
        os::Printer::logf(ELL_ERROR,
                          "loading %s: a top-down BMP (negative height) cannot be run-length encoded",
                          file->getFileName());
        return nullptr;
    }
    // Widened before negation, because the lowest 32-bit height, -2147483648, has no positive
    // 32-bit counterpart.
    const std::int64_t rows = topDown ? -std::int64_t{header.height} : header.height;
    if (header.width <= 0 || rows == 0 || !pixel_format::isSizeSupported(header.width, rows))
    {
        os::Printer::logf(ELL_ERROR, "loading %s: BMP size %d x %d not supported", file->getFileName(),
                          header.width, header.height);
        return nullptr;
    }
    // From here on height is a row count, which the decoder's loops and size calculations rely on;
    // topDown alone carries the row order.
    header.height = static_cast<std::int32_t>(rows);
    if (!isSupportedLayout(header))
    {
        os::Printer::log("BMP format not supported", ELL_ERROR);
        return nullptr;
    }
    auto decoder = std::make_unique<CBmpDecoder>(file, header, topDown);
    return decoder->decode();
}

// No pointer to the new loader is kept here, so the caller takes charge of it.
IImageLoader* createImageLoaderBMP()
{
    return new CImageLoaderBMP();
}

} // namespace travik::video
