/*
 * Decodes PNG files into newly created images and encodes images back to PNG, with libpng doing
 * the format work and engine files supplying the bytes. Loading checks the signature, sets up
 * transforms that reduce the stored layouts to 8-bit RGB or RGBA, creates an image from the
 * resulting header, then lets libpng decode straight into its rows. Writing first converts the
 * pixels if libpng cannot take their layout, then hands over row pointers and a small job
 * description. libpng reports errors by a long jump, so its fallible calls sit in helpers with
 * their own jump target, while objects with destructors stay in the calling methods and are freed
 * by ordinary returns.
 */
#include "engine/video/textures/CImageLoaderPNG.h"

#include "engine/core/Printer.h"
#include "engine/io/IReadFile.h"
#include "engine/io/IWriteFile.h"
#include "engine/video/textures/ImageCodecs.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

namespace travik::video
{
namespace
{

// File reads and writes take a 32-bit length and their result is compared as a signed 32-bit
// count, so a longer request would be cut by the casts and is refused instead.
constexpr png_size_t MaxIoChunk = static_cast<png_size_t>(std::numeric_limits<std::int32_t>::max());

// libpng requires that an error handler does not return. The jump lands in the setjmp made last on
// this png struct, so the function that made it must still be running.
[[noreturn]] void pngError(png_structp png, png_const_charp message)
{
    os::Printer::log("PNG FATAL ERROR", message, ELL_ERROR);
    png_longjmp(png, 1);
}

// A short read counts as an error, so libpng never goes on with a partly filled buffer. png_error
// ends in pngError and does not come back here.
void userReadData(png_structp png, png_bytep data, png_size_t length)
{
    auto* file = static_cast<io::IReadFile*>(png_get_io_ptr(png));
    if (length > MaxIoChunk ||
        file->read(data, static_cast<std::uint32_t>(length)) != static_cast<std::int32_t>(length))
    {
        png_error(png, "Read Error");
    }
}

void userWriteData(png_structp png, png_bytep data, png_size_t length)
{
    auto* file = static_cast<io::IWriteFile*>(png_get_io_ptr(png));
    if (length > MaxIoChunk ||
        file->write(data, static_cast<std::uint32_t>(length)) != static_cast<std::int32_t>(length))
    {
        png_error(png, "Write Error");
    }
}

// Owned by the loading method rather than the helpers, so a long jump never skips this destructor.
// It also copes with half-finished setup: libpng ignores a null png, and a null info is not passed
// on.
struct SPngRead
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~SPngRead() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

struct SPngWrite
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~SPngWrite() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// Filled through a pointer into the caller's frame, so the values outlive readHeader. They
// describe the rows after the transforms, not as stored in the file.
struct SPngHeader
{
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int colourType = 0;
    png_size_t rowBytes = 0;
};

// Reads the header and sets up the transforms to 8-bit RGB or RGBA. Holds
// only plain locals, as libpng errors jump back here.
bool readHeader(png_structp png, png_infop info, io::IReadFile* file, SPngHeader* header)
{
    if (setjmp(png_jmpbuf(png)))
    {
        return false;
    }
    png_set_read_fn(png, file, userReadData);
    // The caller has already consumed the eight signature bytes, so libpng must not expect them at
    // the current file position.
    png_set_sig_bytes(png, 8);
    // Larger images than any texture are refused before anything is allocated.
    png_set_user_limits(png, pixel_format::MaxTextureSize, pixel_format::MaxTextureSize);
    png_read_info(png, info);
    int bitDepth = 0;
    int colourType = 0;
    png_get_IHDR(png, info, &header->width, &header->height, &bitDepth, &colourType, nullptr, nullptr,
                 nullptr);
    // Taken from the stored colour type, because the later steps depend on what the file holds and
    // not on what the transforms produce.
    const bool grey = colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA;
    if (colourType == PNG_COLOR_TYPE_PALETTE)
    {
        png_set_palette_to_rgb(png);
    }
    if (bitDepth < 8)
    {
        // Grey samples are scaled to the full range: a 2-bit value of 1 becomes 85. Packing only
        // spreads samples out to a byte each, which suits palette indices since their value must
        // not change.
        grey ? png_set_expand_gray_1_2_4_to_8(png) : png_set_packing(png);
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS))
    {
        // Transparency kept in a separate chunk becomes a real alpha channel, so such a palette or
        // RGB file ends up as RGBA.
        png_set_tRNS_to_alpha(png);
    }
    if (bitDepth == 16)
    {
        // Keeps only the high byte of each sample: 0x12FF becomes 0x12.
        png_set_strip_16(png);
    }
    if (grey)
    {
        png_set_gray_to_rgb(png);
    }
    // Must be requested before the update below. The returned pass count is not needed, as
    // png_read_image runs the passes itself.
    png_set_interlace_handling(png);
    // Applies the transforms to the info struct, so it has to follow all of them and precede the
    // second query. For a 100-pixel-wide 8-bit palette image with transparency, the row size goes
    // from 100 to 400 bytes.
    png_read_update_info(png, info);
    png_get_IHDR(png, info, &header->width, &header->height, &bitDepth, &header->colourType, nullptr, nullptr,
                 nullptr);
    header->rowBytes = png_get_rowbytes(png, info);
    return true;
}

// Sets a jump target of its own, as the one made in readHeader died when that function returned.
// Reading on to the end of the file means that an error after the last row also fails the load.
bool readRows(png_structp png, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
    {
        return false;
    }
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

// Borrows everything it points to. The file and the rows, with the pixels behind them, must stay
// alive until writeRows returns.
struct SPngWriteJob
{
    io::IWriteFile* file;
    png_uint_32 width;
    png_uint_32 height;
    int bitDepth;
    int colourType;
    int transforms;
    png_bytepp rows;
};

bool writeRows(png_structp png, png_infop info, const SPngWriteJob* job)
{
    if (setjmp(png_jmpbuf(png)))
    {
        return false;
    }
    png_set_write_fn(png, job->file, userWriteData, nullptr);
    png_set_IHDR(png, info, job->width, job->height, job->bitDepth, job->colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Only stores the pointer; the rows are read during png_write_png, which writes the header,
    // pixels and end of the file in one call.
    png_set_rows(png, info, job->rows);
    png_write_png(png, info, job->transforms, nullptr);
    return true;
}

// libpng takes RGB(A)8, L8, L8A8 and L16 as they are; anything else is
// converted first, since libpng's own reorderings do not cover every
// layout and would read past rows narrower than they expect.
E_PIXEL_FORMAT getWrittenFormat(E_PIXEL_FORMAT format)
{
    switch (format)
    {
    case EPF_R8G8B8:
    case EPF_R8G8B8A8:
    case EPF_L8:
    case EPF_L8A8:
    case EPF_L16:
        return format;
    default:
        break;
    }
    const std::uint32_t flags = pixel_format::getDesc(format).flags;
    const bool alpha = (flags & pixel_format::EPFF_ALPHA) != 0;
    if ((flags & pixel_format::EPFF_LUMINANCE) != 0)
    {
        return alpha ? EPF_L8A8 : EPF_L8;
    }
    return alpha ? EPF_R8G8B8A8 : EPF_R8G8B8;
}

// Expects a format already passed through getWrittenFormat, so that the colour type matches the
// channels really present in the rows.
int getColourType(E_PIXEL_FORMAT format)
{
    const std::uint32_t flags = pixel_format::getDesc(format).flags;
    const bool alpha = (flags & pixel_format::EPFF_ALPHA) != 0;
    if ((flags & pixel_format::EPFF_LUMINANCE) != 0)
    {
        return alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY;
    }
    return alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
}

} // namespace

bool CImageLoaderPng::isALoadableFileExtension(const char* fileName) const
{
    static const char* const Extensions[] = {".PNG", ".png", nullptr};
    return detail::hasLastExtension(fileName, Extensions);
}

// Reads from the current position and leaves the file eight bytes further on. As loadImage reads
// the signature again, the file has to be moved back in between.
bool CImageLoaderPng::isALoadableFileFormat(io::IReadFile* file) const
{
    png_byte signature[8];
    return file != nullptr && file->read(signature, 8) == 8 && png_sig_cmp(signature, 0, 8) == 0;
}

boost::intrusive_ptr<CImage> CImageLoaderPng::loadImage(io::IReadFile* file) const
{
    if (file == nullptr)
    {
        return nullptr;
    }
    png_byte signature[8];
    if (file->read(signature, 8) != 8)
    {
        os::Printer::log("LOAD PNG: can't read file\n", file->getFileName(), ELL_ERROR);
        return nullptr;
    }
    if (png_sig_cmp(signature, 0, 8) != 0)
    {
        os::Printer::log("LOAD PNG: not really a png\n", file->getFileName(), ELL_ERROR);
        return nullptr;
    }
    SPngRead read;
    read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, nullptr);
    if (read.png == nullptr)
    {
        os::Printer::log("LOAD PNG: Internal PNG create read struct failure\n", file->getFileName(),
                         ELL_ERROR);
        return nullptr;
    }
    read.info = png_create_info_struct(read.png);
    if (read.info == nullptr)
    {
        os::Printer::log("LOAD PNG: Internal PNG create info struct failure\n", file->getFileName(),
                         ELL_ERROR);
        return nullptr;
    }
    SPngHeader header;
    if (!readHeader(read.png, read.info, file, &header))
    {
        return nullptr;
    }
    // After the transforms only RGB and RGBA remain, so everything without alpha can be treated as
    // RGB.
    const E_PIXEL_FORMAT format = header.colourType == PNG_COLOR_TYPE_RGB_ALPHA ? EPF_R8G8B8A8 : EPF_R8G8B8;
    boost::intrusive_ptr<CImage> image(new CImage(
        format, core::dimension2d<int>(static_cast<int>(header.width), static_cast<int>(header.height))));
    // libpng writes rowBytes bytes through each row pointer, so a pitch smaller than that would
    // let a row run into the next one and the last row past the image.
    if (image->data == nullptr || image->format == EPF_UNKNOWN || header.rowBytes > image->pitch)
    {
        os::Printer::log("LOAD PNG: Internal PNG create image struct failure\n", file->getFileName(),
                         ELL_ERROR);
        return nullptr;
    }
    std::unique_ptr<png_bytep[]> rows(new (std::nothrow) png_bytep[header.height]);
    if (!rows)
    {
        os::Printer::log("LOAD PNG: Internal PNG create row pointers failure\n", file->getFileName(),
                         ELL_ERROR);
        return nullptr;
    }
    for (png_uint_32 row = 0; row < header.height; ++row)
    {
        // Pointing into the image makes libpng decode in place, and stepping by the pitch allows
        // for padding after each row.
        rows[row] = image->data + static_cast<std::size_t>(row) * image->pitch;
    }
    if (!readRows(read.png, rows.get()))
    {
        return nullptr;
    }
    return image;
}

bool CImageWriterPNG::isAWriteableFileExtension(const char* fileName) const
{
    static const char* const Texts[] = {".png", ".PNG", nullptr};
    return detail::containsAny(fileName, Texts);
}

// The last parameter is ignored. Output reaches the file while libpng is encoding, so a failure
// midway returns false but can leave a partial PNG behind.
bool CImageWriterPNG::writeImage(io::IWriteFile* file, const boost::intrusive_ptr<CImage>& image,
                                 std::uint32_t) const
{
    if (file == nullptr || image == nullptr || image->data == nullptr)
    {
        return false;
    }
    const std::uint32_t unsupported = pixel_format::EPFF_FLOAT | pixel_format::EPFF_COMPRESSED |
                                      pixel_format::EPFF_DEPTH | pixel_format::EPFF_STENCIL;
    if ((pixel_format::getDesc(image->format).flags & unsupported) != 0)
    {
        os::Printer::log("PGNWriter: can only handle fixed bit width RGB/L+A formats", ELL_ERROR);
        return false;
    }
    const auto width = static_cast<std::uint32_t>(image->width);
    const auto height = static_cast<std::uint32_t>(image->height);
    const E_PIXEL_FORMAT format = getWrittenFormat(image->format);
    std::uint8_t* data = image->data;
    std::size_t pitch = image->pitch;
    // Declared outside the branch because data and the row pointers refer to this buffer until
    // writing has finished.
    std::unique_ptr<std::uint8_t[]> converted;
    if (format != image->format)
    {
        pitch = pixel_format::computePitch(format, width);
        converted.reset(new (std::nothrow) std::uint8_t[pitch * height]);
        if (!converted)
        {
            os::Printer::log("PNGWriter: Internal PNG create image failure\n", file->getFileName(),
                             ELL_ERROR);
            return false;
        }
        if (!pixel_format::convert(image->format, image->data, image->pitch, format, converted.get(),
                                   static_cast<std::uint32_t>(pitch), width, height, false))
        {
            return false;
        }
        data = converted.get();
    }
    SPngWrite write;
    write.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, nullptr);
    if (write.png == nullptr)
    {
        os::Printer::log("PNGWriter: Internal PNG create write struct failure\n", file->getFileName(),
                         ELL_ERROR);
        return false;
    }
    write.info = png_create_info_struct(write.png);
    if (write.info == nullptr)
    {
        os::Printer::log("PNGWriter: Internal PNG create info struct failure\n", file->getFileName(),
                         ELL_ERROR);
        return false;
    }
    std::unique_ptr<png_bytep[]> rows(new (std::nothrow) png_bytep[height]);
    if (!rows)
    {
        os::Printer::log("PNGWriter: Internal PNG create row pointers failure\n", file->getFileName(),
                         ELL_ERROR);
        return false;
    }
    for (std::uint32_t row = 0; row < height; ++row)
    {
        rows[row] = data + row * pitch;
    }
    // PNG stores 16-bit samples big-endian; ours are little-endian.
    const SPngWriteJob job{file,
                           width,
                           height,
                           format == EPF_L16 ? 16 : 8,
                           getColourType(format),
                           format == EPF_L16 ? PNG_TRANSFORM_SWAP_ENDIAN : PNG_TRANSFORM_IDENTITY,
                           rows.get()};
    return writeRows(write.png, write.info, &job);
}

IImageLoader* createImageLoaderPNG()
{
    return new CImageLoaderPng();
}

IImageWriter* createImageWriterPNG()
{
    return new CImageWriterPNG();
}

} // namespace travik::video
