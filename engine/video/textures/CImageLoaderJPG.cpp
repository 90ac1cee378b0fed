#include "engine/video/textures/CImageLoaderJPG.h"

#include "engine/core/Printer.h"
#include "engine/core/memory/SScopedProcessArray.h"
#include "engine/io/IReadFile.h"
#include "engine/io/IWriteFile.h"
#include "engine/video/textures/ImageCodecs.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

// libjpeg's headers need FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace travik::video
{
namespace
{

constexpr std::size_t OutputBlockSize = 4096;

// libjpeg's error manager followed by the place its errors jump back to.
struct SErrorManager
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void outputMessage(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    os::Printer::log("JPEG FATAL ERROR", text, ELL_ERROR);
}

// Ends the libjpeg call with a failure instead of the process.
[[noreturn]] void errorExit(j_common_ptr cinfo)
{
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<SErrorManager*>(cinfo->err)->jump, 1);
}

// libjpeg recovers from damaged data with a warning (stray bytes before a
// marker, bad codes, data cut short) and decodes what it can, as its own
// tools do; many cameras and editors write such files. Only the first
// warning is logged, as a damaged scan can raise one per block; trace
// messages are dropped.
void emitMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
    {
        return;
    }
    if (cinfo->err->num_warnings++ == 0)
    {
        char text[JMSG_LENGTH_MAX];
        (*cinfo->err->format_message)(cinfo, text);
        os::Printer::log("JPEG warning", text, ELL_WARNING);
    }
}

// Progressive files rarely use more than a dozen scans, while every scan
// goes over the whole picture: a small hostile file of thousands of empty
// scans would take minutes. Files with more scans than this are refused.
constexpr int MaxScans = 1000;

struct SProgress
{
    jpeg_progress_mgr pub;
    const char* fileName;
};

void progressMonitor(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor)
    {
        auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
        if (dinfo->input_scan_number > MaxScans)
        {
            os::Printer::logf(ELL_ERROR, "loading %s: JPEG of more than %d scans not supported",
                              reinterpret_cast<SProgress*>(cinfo->progress)->fileName, MaxScans);
            std::longjmp(reinterpret_cast<SErrorManager*>(cinfo->err)->jump, 1);
        }
    }
}

void initSource(j_decompress_ptr) {}

void termSource(j_decompress_ptr) {}

// Reached only when the file copy is used up: the file is cut short. The
// end-of-image marker keeps libjpeg inside the data: it ends the picture
// with grey, as for any file cut short.
boolean fillInputBuffer(j_decompress_ptr cinfo)
{
    static const JOCTET EndOfImage[2] = {0xFF, JPEG_EOI};
    WARNMS(cinfo, JWRN_JPEG_EOF);
    cinfo->src->next_input_byte = EndOfImage;
    cinfo->src->bytes_in_buffer = 2;
    return TRUE;
}

void skipInputData(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
    {
        return;
    }
    auto remaining = static_cast<std::size_t>(count);
    while (remaining > cinfo->src->bytes_in_buffer)
    {
        remaining -= cinfo->src->bytes_in_buffer;
        fillInputBuffer(cinfo);
    }
    cinfo->src->next_input_byte += remaining;
    cinfo->src->bytes_in_buffer -= remaining;
}

struct SDecode
{
    jpeg_decompress_struct cinfo;
    SErrorManager error;
    jpeg_source_mgr source;
    SProgress progress;
    const std::uint8_t* input = nullptr;
    std::size_t inputSize = 0;
    // Allocated inside decode, freed by the caller.
    std::unique_ptr<std::uint8_t[]> pixels;
    std::unique_ptr<JSAMPROW[]> rows;
    JDIMENSION width = 0;
    JDIMENSION height = 0;
};

// The fewest bytes that can code the frame's blocks, so that a small file
// declaring a huge picture is refused before anything is allocated. Huffman
// codes are at least one bit: a sequential scan spends at least a DC code
// and an end-of-block code on every block of every component; a progressive
// file spends at least a DC code on every block of the component its first
// scan codes. Arithmetic coding has no such floor.
std::size_t leastCodedSize(const jpeg_decompress_struct& cinfo)
{
    if (cinfo.arith_code)
    {
        return 0;
    }
    std::uint64_t total = 0;
    std::uint64_t smallest = UINT64_MAX;
    for (int i = 0; i < cinfo.num_components; ++i)
    {
        const jpeg_component_info& component = cinfo.comp_info[i];
        const std::uint64_t blocks = std::uint64_t{component.width_in_blocks} * component.height_in_blocks;
        total += blocks;
        smallest = std::min(smallest, blocks);
    }
    const std::uint64_t bits = cinfo.progressive_mode ? (cinfo.num_components > 0 ? smallest : 0) : 2 * total;
    return static_cast<std::size_t>(bits / 8);
}

bool startDecoding(SDecode* d, const char* fileName)
{
    jpeg_create_decompress(&d->cinfo);
    d->source.next_input_byte = d->input;
    d->source.bytes_in_buffer = d->inputSize;
    d->source.init_source = initSource;
    d->source.fill_input_buffer = fillInputBuffer;
    d->source.skip_input_data = skipInputData;
    d->source.resync_to_restart = jpeg_resync_to_restart;
    d->source.term_source = termSource;
    d->cinfo.src = &d->source;
    d->progress.pub.progress_monitor = progressMonitor;
    d->progress.fileName = fileName;
    d->cinfo.progress = &d->progress.pub;
    jpeg_read_header(&d->cinfo, TRUE);
    if (!pixel_format::isSizeSupported(d->cinfo.image_width, d->cinfo.image_height))
    {
        os::Printer::logf(ELL_ERROR, "loading %s: JPEG size %u x %u not supported", fileName,
                          d->cinfo.image_width, d->cinfo.image_height);
        return false;
    }
    if (d->inputSize < leastCodedSize(d->cinfo))
    {
        os::Printer::logf(ELL_ERROR, "loading %s: JPEG of %u x %u pixels cannot fit in %zu bytes", fileName,
                          d->cinfo.image_width, d->cinfo.image_height, d->inputSize);
        return false;
    }
    d->cinfo.out_color_space = JCS_RGB;
    d->cinfo.out_color_components = 3;
    d->cinfo.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&d->cinfo);
    d->width = d->cinfo.output_width;
    d->height = d->cinfo.output_height;
    const std::size_t rowSize = static_cast<std::size_t>(d->width) * 3;
    d->pixels.reset(new (std::nothrow) std::uint8_t[rowSize * d->height]);
    d->rows.reset(new (std::nothrow) JSAMPROW[d->height]);
    if (!d->pixels || !d->rows)
    {
        os::Printer::logf(ELL_ERROR, "loading %s: out of memory", fileName);
        return false;
    }
    for (JDIMENSION row = 0; row < d->height; ++row)
    {
        d->rows[row] = d->pixels.get() + row * rowSize;
    }
    return true;
}

// Holds only plain locals and pointers, as libjpeg errors jump back here.
bool decodeJpeg(SDecode* d, const char* fileName)
{
    d->cinfo.err = jpeg_std_error(&d->error.pub);
    d->error.pub.error_exit = errorExit;
    d->error.pub.output_message = outputMessage;
    d->error.pub.emit_message = emitMessage;
    if (setjmp(d->error.jump))
    {
        jpeg_destroy_decompress(&d->cinfo);
        return false;
    }
    bool good = startDecoding(d, fileName);
    while (good && d->cinfo.output_scanline < d->height)
    {
        const JDIMENSION line = d->cinfo.output_scanline;
        good = jpeg_read_scanlines(&d->cinfo, d->rows.get() + line, d->height - line) > 0;
    }
    if (good)
    {
        jpeg_finish_decompress(&d->cinfo);
    }
    jpeg_destroy_decompress(&d->cinfo);
    return good;
}

// libjpeg's destination manager over an engine file, with one output block.
struct SDestination
{
    jpeg_destination_mgr pub;
    io::IWriteFile* file;
    JOCTET buffer[OutputBlockSize];
};

void initDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<SDestination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = OutputBlockSize;
}

boolean emptyOutputBuffer(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<SDestination*>(cinfo->dest);
    if (dest->file->write(dest->buffer, OutputBlockSize) != static_cast<std::int32_t>(OutputBlockSize))
    {
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = OutputBlockSize;
    return TRUE;
}

void termDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<SDestination*>(cinfo->dest);
    const auto held = static_cast<std::int32_t>(OutputBlockSize - dest->pub.free_in_buffer);
    if (held > 0 && dest->file->write(dest->buffer, static_cast<std::uint32_t>(held)) != held)
    {
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
}

struct SEncode
{
    jpeg_compress_struct cinfo;
    SErrorManager error;
    io::IWriteFile* file;
    const CImage* image;
    std::uint8_t* row;
    int quality;
};

bool encodeJpeg(SEncode* e)
{
    e->cinfo.err = jpeg_std_error(&e->error.pub);
    e->error.pub.error_exit = errorExit;
    e->error.pub.output_message = outputMessage;
    if (setjmp(e->error.jump))
    {
        jpeg_destroy_compress(&e->cinfo);
        return false;
    }
    jpeg_create_compress(&e->cinfo);
    auto* dest = static_cast<SDestination*>((*e->cinfo.mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(&e->cinfo), JPOOL_PERMANENT, sizeof(SDestination)));
    dest->pub.init_destination = initDestination;
    dest->pub.empty_output_buffer = emptyOutputBuffer;
    dest->pub.term_destination = termDestination;
    dest->file = e->file;
    e->cinfo.dest = &dest->pub;
    e->cinfo.image_width = static_cast<JDIMENSION>(e->image->width);
    e->cinfo.image_height = static_cast<JDIMENSION>(e->image->height);
    e->cinfo.input_components = 3;
    e->cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&e->cinfo);
    jpeg_set_quality(&e->cinfo, e->quality, TRUE);
    jpeg_start_compress(&e->cinfo, TRUE);
    const auto width = static_cast<std::uint32_t>(e->image->width);
    while (e->cinfo.next_scanline < e->cinfo.image_height)
    {
        const std::uint8_t* source =
            e->image->data + static_cast<std::size_t>(e->cinfo.next_scanline) * e->image->pitch;
        if (!pixel_format::convert(e->image->format, source, e->image->pitch, EPF_R8G8B8, e->row, width * 3,
                                   width, 1, false))
        {
            jpeg_destroy_compress(&e->cinfo);
            return false;
        }
        JSAMPROW row = e->row;
        jpeg_write_scanlines(&e->cinfo, &row, 1);
    }
    jpeg_finish_compress(&e->cinfo);
    jpeg_destroy_compress(&e->cinfo);
    return true;
}

} // namespace

bool CImageLoaderJPG::isALoadableFileExtension(const char* fileName) const
{
    static const char* const Texts[] = {".jpg", ".JPG", nullptr};
    return detail::containsAny(fileName, Texts);
}

bool CImageLoaderJPG::isALoadableFileFormat(io::IReadFile* file) const
{
    if (file == nullptr || file->getSize() <= 5 || !file->seek(6))
    {
        return false;
    }
    char marker[4];
    if (file->read(marker, 4) != 4)
    {
        return false;
    }
    return std::memcmp(marker, "JFIF", 4) == 0 || std::memcmp(marker, "FIFJ", 4) == 0;
}

boost::intrusive_ptr<CImage> CImageLoaderJPG::loadImage(io::IReadFile* file) const
{
    if (file == nullptr)
    {
        return nullptr;
    }
    const std::int32_t size = file->getSize() - file->getPos();
    std::unique_ptr<std::uint8_t[]> input(new (std::nothrow) std::uint8_t[size > 0 ? size : 1]);
    if (size <= 0 || !input || file->read(input.get(), static_cast<std::uint32_t>(size)) != size)
    {
        os::Printer::logf(ELL_ERROR, "loading %s: read error", file->getFileName());
        return nullptr;
    }
    auto job = std::make_unique<SDecode>();
    job->input = input.get();
    job->inputSize = static_cast<std::size_t>(size);
    if (!decodeJpeg(job.get(), file->getFileName()))
    {
        return nullptr;
    }
    const core::dimension2d<int> dimension(static_cast<int>(job->width), static_cast<int>(job->height));
    return new CImage(EPF_R8G8B8, dimension, job->pixels.release(), true, true);
}

bool CImageWriterJPG::isAWriteableFileExtension(const char* fileName) const
{
    static const char* const Extensions[] = {".jpg", ".jpeg", ".JPG", ".JPEG", nullptr};
    return detail::hasLastExtension(fileName, Extensions);
}

bool CImageWriterJPG::writeImage(io::IWriteFile* file, const boost::intrusive_ptr<CImage>& image,
                                 std::uint32_t quality) const
{
    return writeJPEGFile(file, image, quality);
}

bool writeJPEGFile(io::IWriteFile* file, const boost::intrusive_ptr<CImage>& image, std::uint32_t quality)
{
    if (file == nullptr || image == nullptr || image->data == nullptr ||
        pixel_format::isCompressed(image->format))
    {
        return false;
    }
    const core::SScopedEnableProcessBufferHeapExcess excess(true);
    const core::SScopedProcessArray<std::uint8_t> row(static_cast<std::size_t>(image->width) * 3);
    if (row.get() == nullptr)
    {
        return false;
    }
    auto job = std::make_unique<SEncode>();
    job->file = file;
    job->image = image.get();
    job->row = row.get();
    job->quality = quality == 0 ? 75 : static_cast<int>(std::min<std::uint32_t>(quality, 100));
    return encodeJpeg(job.get());
}

IImageLoader* createImageLoaderJPG()
{
    return new CImageLoaderJPG();
}

IImageWriter* createImageWriterJPG()
{
    return new CImageWriterJPG();
}

} // namespace travik::video
