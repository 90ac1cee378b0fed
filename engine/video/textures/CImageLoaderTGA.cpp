/*
 * Decodes TGA files into CImage objects and writes images back as uncompressed TGA. Loading runs
 * strictly forward through the file: header, skipped id and colour map, then pixels, which are
 * read directly or unpacked from run-length packets and finally converted to the image's format
 * and row order. Writing emits a header, one converted row at a time, and a footer that
 * isALoadableFileFormat can recognise. The loader and the writer share the size constants and
 * descriptor bits, so a change to those affects both directions.
 */
#include "engine/video/textures/CImageLoaderTGA.h"

#include "engine/core/Printer.h"
#include "engine/core/memory/SScopedProcessArray.h"
#include "engine/io/IReadFile.h"
#include "engine/io/IWriteFile.h"
#include "engine/video/textures/ByteOrder.h"
#include "engine/video/textures/ImageCodecs.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace travik::video
{
namespace
{

constexpr std::uint32_t TgaHeaderSize = 18;
constexpr std::uint32_t FooterSize = 26;
// Its terminating zero is part of the signature: 17 characters plus the zero make 18 bytes, which
// with the 8 bytes before them fill the 26-byte footer.
constexpr char FooterSignature[] = "TRUEVISION-XFILE.";
// Both masks apply to the descriptor byte: one bit says that the first stored row is the top one,
// and the low four bits count the alpha bits of a pixel.
constexpr std::uint8_t TopDown = 0x20;
constexpr std::uint8_t AlphaBits = 0x0F;

enum E_TGA_IMAGE_TYPE : std::uint8_t
{
    ETGA_TRUE_COLOUR = 2,
    ETGA_RLE_TRUE_COLOUR = 10
};

struct STgaHeader
{
    std::uint8_t idLength;
    std::uint8_t colourMapType;
    std::uint8_t imageType;
    std::uint16_t colourMapLength;
    std::uint8_t colourMapEntrySize;
    std::uint16_t width;
    std::uint16_t height;
    std::uint8_t depth;
    std::uint8_t descriptor;
};

// The values are matched to the members by position, so their order must follow the declaration of
// STgaHeader. The origin fields at bytes 3 to 4 and 8 to 11 are passed over.
STgaHeader parseHeader(const std::uint8_t* raw)
{
    return {raw[0],
            raw[1],
            raw[2],
            detail::readLE16(raw + 5),
            raw[7],
            detail::readLE16(raw + 12),
            detail::readLE16(raw + 14),
            raw[16],
            raw[17]};
}

// The file's pixel format and the loaded image's, by pixel depth.
bool getFormats(std::uint8_t depth, E_PIXEL_FORMAT& fileFormat, E_PIXEL_FORMAT& imageFormat)
{
    // In each pair both formats have the same pixel size. loadImage relies on that when it reads
    // file pixels straight into the image's memory and converts them in place.
    switch (depth)
    {
    case 16:
        fileFormat = imageFormat = EPF_A1R5G5B5;
        return true;
    case 24:
        fileFormat = EPF_B8G8R8;
        imageFormat = EPF_R8G8B8;
        return true;
    case 32:
        fileFormat = imageFormat = EPF_B8G8R8A8;
        return true;
    default:
        return false;
    }
}

// A short read counts as a failure, so callers never go on with a partly filled buffer.
bool readExactly(io::IReadFile* file, void* destination, std::size_t count)
{
    return file->read(destination, static_cast<std::uint32_t>(count)) == static_cast<std::int32_t>(count);
}

bool skipBytes(io::IReadFile* file, std::size_t count)
{
    // The sum is made in 64 bits, so a large count cannot overflow the file position before it is
    // compared with the file size.
    const std::int64_t target = static_cast<std::int64_t>(file->getPos()) + static_cast<std::int64_t>(count);
    return target <= file->getSize() && file->seek(static_cast<std::int32_t>(target));
}

// Decodes run-length packets until the buffer is full; packets that would
// pass its end are cut there.
bool decodeRle(io::IReadFile* file, std::uint8_t* out, std::size_t size, std::size_t pixelSize)
{
    std::size_t position = 0;
    while (position < size)
    {
        std::uint8_t packet = 0;
        if (!readExactly(file, &packet, 1))
        {
            return false;
        }
        // The low seven bits hold the pixel count minus one: a packet byte of 0x83 is a run of 4
        // pixels, or 12 bytes at 3 bytes per pixel. The cut keeps whole pixels because size and
        // position are both multiples of pixelSize.
        const std::size_t pixels = (packet & 0x7F) + 1u;
        const std::size_t bytes = std::min(pixels * pixelSize, size - position);
        // A clear top bit marks a literal packet, whose pixels follow one by one; a set bit marks
        // a run, with one pixel to repeat.
        if ((packet & 0x80) == 0)
        {
            if (!readExactly(file, out + position, bytes))
            {
                return false;
            }
            position += bytes;
            continue;
        }
        // Four bytes hold the largest pixel that getFormats lets through.
        std::uint8_t pixel[4];
        if (!readExactly(file, pixel, pixelSize))
        {
            return false;
        }
        for (std::size_t end = position + bytes; position < end; position += pixelSize)
        {
            std::memcpy(out + position, pixel, pixelSize);
        }
    }
    return true;
}

bool readFailed(io::IReadFile* file)
{
    os::Printer::logf(ELL_ERROR, "loading %s: read error", file->getFileName());
    return false;
}

bool skipPrefix(io::IReadFile* file, const STgaHeader& header)
{
    // Entry sizes are rounded up to whole bytes: 256 entries of 15 bits take 2 bytes each, 512 in
    // all. The map is skipped even though true-colour pixels do not use it, because it lies before
    // them.
    const std::size_t colourMapSize =
        header.colourMapType != 0
            ? static_cast<std::size_t>(header.colourMapEntrySize + 7) / 8 * header.colourMapLength
            : 0;
    return skipBytes(file, header.idLength) && skipBytes(file, colourMapSize);
}

} // namespace

bool CImageLoaderTGA::isALoadableFileExtension(const char* fileName) const
{
    static const char* const Texts[] = {".tga", ".TGA", nullptr};
    return detail::containsAny(fileName, Texts);
}

bool CImageLoaderTGA::isALoadableFileFormat(io::IReadFile* file) const
{
    // The size is checked first, since a file shorter than the footer would give a negative seek
    // target.
    if (file == nullptr || file->getSize() < static_cast<std::int32_t>(FooterSize) ||
        !file->seek(file->getSize() - static_cast<std::int32_t>(FooterSize)))
    {
        return false;
    }
    char footer[FooterSize];
    return readExactly(file, footer, FooterSize) && std::memcmp(footer + 8, FooterSignature, 18) == 0;
}

boost::intrusive_ptr<CImage> CImageLoaderTGA::loadImage(io::IReadFile* file) const
{
    if (file == nullptr)
    {
        return nullptr;
    }
    std::uint8_t raw[TgaHeaderSize];
    // Reading starts wherever the file stands, so it must be positioned at the first header byte.
    if (!readExactly(file, raw, TgaHeaderSize))
    {
        readFailed(file);
        return nullptr;
    }
    const STgaHeader header = parseHeader(raw);
    if (!skipPrefix(file, header))
    {
        readFailed(file);
        return nullptr;
    }
    E_PIXEL_FORMAT fileFormat = EPF_UNKNOWN;
    E_PIXEL_FORMAT imageFormat = EPF_UNKNOWN;
    // Refusing other depths here is what guarantees a pixelSize of 2, 3 or 4 further down.
    if (!getFormats(header.depth, fileFormat, imageFormat))
    {
        os::Printer::log("Unsupported TGA format", file->getFileName(), ELL_ERROR);
        return nullptr;
    }
    if (header.imageType != ETGA_TRUE_COLOUR && header.imageType != ETGA_RLE_TRUE_COLOUR)
    {
        os::Printer::log("Unsupported TGA file type", file->getFileName(), ELL_ERROR);
        return nullptr;
    }
    if (header.width == 0 || header.height == 0 ||
        !pixel_format::isSizeSupported(header.width, header.height))
    {
        os::Printer::logf(ELL_ERROR, "loading %s: TGA size %u x %u not supported", file->getFileName(),
                          header.width, header.height);
        return nullptr;
    }
    // The image allocates its own pixels, and a failed allocation shows up as null data.
    boost::intrusive_ptr<CImage> image(
        new CImage(imageFormat, core::dimension2d<int>(header.width, header.height)));
    if (image->data == nullptr)
    {
        return nullptr;
    }
    const std::size_t pixelSize = header.depth / 8u;
    const std::size_t size = static_cast<std::size_t>(header.width) * header.height * pixelSize;
    std::unique_ptr<std::uint8_t[]> decoded;
    // Plain files are read into the image's own memory and converted there; run-length files are
    // decoded into a separate buffer that has to live until the conversion.
    std::uint8_t* source = image->data;
    if (header.imageType == ETGA_TRUE_COLOUR)
    {
        if (!readExactly(file, image->data, size))
        {
            readFailed(file);
            return nullptr;
        }
    }
    else
    {
        decoded.reset(new (std::nothrow) std::uint8_t[size]);
        if (!decoded || !decodeRle(file, decoded.get(), size, pixelSize))
        {
            readFailed(file);
            return nullptr;
        }
        source = decoded.get();
    }
    // A 16-bit file whose descriptor counts no alpha bits stores colour only:
    // its pixels are opaque whatever their top bit holds.
    if (header.depth == 16 && (header.descriptor & AlphaBits) == 0)
    {
        // The top bit of an A1R5G5B5 pixel is its alpha, and in little-endian order it lies in the
        // second byte, so the loop visits bytes 1, 3, 5 and so on.
        for (std::size_t at = 1; at < size; at += 2)
        {
            source[at] |= 0x80;
        }
    }
    // The source rows have no padding, hence the pitch of 0. Files are bottom-up unless the
    // TopDown bit is set, and the last argument asks for the rows to be flipped in that case.
    if (!pixel_format::convert(fileFormat, source, 0, imageFormat, image->data, image->pitch, header.width,
                               header.height, (header.descriptor & TopDown) == 0))
    {
        return nullptr;
    }
    return image;
}

bool CImageWriterTGA::isAWriteableFileExtension(const char* fileName) const
{
    static const char* const Texts[] = {".tga", ".TGA", nullptr};
    return detail::containsAny(fileName, Texts);
}

bool CImageWriterTGA::writeImage(io::IWriteFile* file, const boost::intrusive_ptr<CImage>& image,
                                 std::uint32_t) const
{
    if (file == nullptr || image == nullptr || image->data == nullptr)
    {
        return false;
    }
    E_PIXEL_FORMAT format = EPF_B8G8R8A8;
    std::uint8_t depth = 32;
    std::uint8_t descriptor = TopDown;
    // The depth of the image picks the depth of the file, and anything other than 16 or 24 bits is
    // written as 32-bit. The 16-bit case declares one alpha bit; without it, loadImage would make
    // every pixel opaque.
    switch (pixel_format::getDesc(image->format).bitsPerPixel)
    {
    case 16:
        format = EPF_A1R5G5B5;
        depth = 16;
        descriptor = TopDown | 1;
        break;
    case 24:
        format = EPF_B8G8R8;
        depth = 24;
        break;
    default:
        break;
    }
    // The bytes left at zero mean no id, no colour map and an origin of zero, so the pixels follow
    // directly after the header.
    std::uint8_t header[TgaHeaderSize] = {};
    header[2] = ETGA_TRUE_COLOUR;
    detail::writeLE16(header + 12, static_cast<std::uint32_t>(image->width));
    detail::writeLE16(header + 14, static_cast<std::uint32_t>(image->height));
    header[16] = depth;
    header[17] = descriptor;
    if (file->write(header, TgaHeaderSize) != static_cast<std::int32_t>(TgaHeaderSize))
    {
        return false;
    }
    const auto width = static_cast<std::uint32_t>(image->width);
    const std::size_t rowSize = pixel_format::computePitch(format, width);
    // Declared before the row buffer so that it is in force during the allocation and is destroyed
    // after the buffer.
    const core::SScopedEnableProcessBufferHeapExcess excess(true);
    const core::SScopedProcessArray<std::uint8_t> row(rowSize);
    bool written = row.get() != nullptr;
    // Converting row by row keeps the extra memory at one row. Rows go out from the top, matching
    // the TopDown bit, and the first failure ends the loop.
    for (int y = 0; written && y < image->height; ++y)
    {
        written =
            pixel_format::convert(image->format, image->data + static_cast<std::size_t>(y) * image->pitch,
                                  image->pitch, format, row.get(), static_cast<std::uint32_t>(rowSize), width,
                                  1, false) &&
            file->write(row.get(), static_cast<std::uint32_t>(rowSize)) == static_cast<std::int32_t>(rowSize);
    }
    std::uint8_t footer[FooterSize] = {};
    std::memcpy(footer + 8, FooterSignature, sizeof(FooterSignature));
    // The footer is written even after a failed row, but the result still reports that failure.
    return file->write(footer, FooterSize) == static_cast<std::int32_t>(FooterSize) && written;
}

IImageLoader* createImageLoaderTGA()
{
    return new CImageLoaderTGA();
}

IImageWriter* createImageWriterTGA()
{
    return new CImageWriterTGA();
}

} // namespace travik::video
