// PNG and JPEG loading through the engine's loaders next to decoding the
// same files with libpng and libjpeg-turbo directly, from memory, with the
// same output (8-bit RGB rows); PVR loading into a texture's client copy next
// to memcpy of the same bytes.
#include "engine/io/CMemoryReadFile.h"
#include "engine/io/IWriteFile.h"
#include "engine/testing/RecordingTexture.h"
#include "engine/video/textures/ByteOrder.h"
#include "engine/video/textures/CImage.h"
#include "engine/video/textures/ImageCodecs.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include <jpeglib.h>
#include <png.h>

using namespace travik;
using namespace travik::video;

namespace
{

constexpr int Size = 2048;

// An in-memory write file, to make the inputs with the engine's writers.
class CBytesWriteFile : public io::IWriteFile
{
public:
    // Data is appended at the end whatever came before. Together with the refusing seek() this
    // serves only writers that produce their output front to back.
    std::int32_t write(const void* data, std::uint32_t count) override
    {
        const auto* begin = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), begin, begin + count);
        return static_cast<std::int32_t>(count);
    }
    void flush() override {}
    bool seek(std::int32_t, bool) override { return false; }
    std::int32_t getPos() const override { return static_cast<std::int32_t>(bytes.size()); }
    const char* getFileName() const override { return "bench"; }
    const char* getFullPath() const override { return "bench"; }
    std::vector<std::uint8_t> bytes;
};

// Smooth gradients with some noise: compresses like a photo-ish texture.
boost::intrusive_ptr<CImage> makePicture()
{
    boost::intrusive_ptr<CImage> image(new CImage(EPF_R8G8B8, core::dimension2d<int>(Size, Size)));
    std::mt19937 random(3);
    for (int y = 0; y < Size; ++y)
    {
        // Rows are stepped by the image's own pitch, which need not equal Size * 3.
        std::uint8_t* row = image->data + static_cast<std::size_t>(y) * image->pitch;
        for (int x = 0; x < Size; ++x)
        {
            // The noise runs from -4 to 4 and is shared by red and green. At the edges the mask
            // wraps it: x = 0 with noise -4 gives 252, and x = 2047 with noise 4 gives 259, stored
            // as 3. The fixed seed keeps the input the same from run to run.
            const int noise = static_cast<int>(random() % 9) - 4;
            row[x * 3] = static_cast<std::uint8_t>(((x / 8) + noise) & 0xFF);
            row[x * 3 + 1] = static_cast<std::uint8_t>(((y / 8) + noise) & 0xFF);
            row[x * 3 + 2] = static_cast<std::uint8_t>(((x + y) / 16) & 0xFF);
        }
    }
    return image;
}

const std::vector<std::uint8_t>& encoded(IImageWriter* (*create)(), std::uint32_t parameter)
{
    // The cache has one slot for parameter 0 and one for all other values, and the writer is not
    // part of the key. A second JPEG quality would get the file of the first, so it needs a slot
    // of its own.
    static std::vector<std::uint8_t> files[2];
    std::vector<std::uint8_t>& file = files[parameter == 0 ? 0 : 1];
    if (file.empty())
    {
        // The false makes the pointer take over the reference that create() returns instead of
        // adding another.
        boost::intrusive_ptr<IImageWriter> writer(create(), false);
        CBytesWriteFile out;
        writer->writeImage(&out, makePicture(), parameter);
        file = std::move(out.bytes);
    }
    return file;
}

const std::vector<std::uint8_t>& pngFile()
{
    return encoded(createImageWriterPNG, 0);
}

const std::vector<std::uint8_t>& jpegFile()
{
    return encoded(createImageWriterJPG, 90);
}

void ourLoad(benchmark::State& state, IImageLoader* (*create)(), const std::vector<std::uint8_t>& bytes)
{
    // The loader is shared by all iterations, while the file is made anew in each one so that
    // reading starts at the first byte. The image is released at the end of the iteration, so its
    // release is timed too.
    boost::intrusive_ptr<IImageLoader> loader(create(), false);
    for (auto _ : state)
    {
        boost::intrusive_ptr<io::CMemoryReadFile> file(
            new io::CMemoryReadFile(bytes.data(), static_cast<std::int32_t>(bytes.size()), "bench", false),
            false);
        boost::intrusive_ptr<CImage> image = loader->loadImage(file.get());
        benchmark::DoNotOptimize(image->data);
    }
    state.SetItemsProcessed(state.iterations() * Size * Size);
}

void BM_LoadPng_Engine(benchmark::State& state)
{
    ourLoad(state, createImageLoaderPNG, pngFile());
}

// A cursor over the encoded bytes; data and left move together, so data + left stays the end of
// the buffer.
struct SMemoryReader
{
    const std::uint8_t* data;
    std::size_t left;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    auto* reader = static_cast<SMemoryReader*>(png_get_io_ptr(png));
    // png_error does not return, so the copy below never reads past the end of the buffer.
    if (length > reader->left)
    {
        png_error(png, "short");
    }
    std::memcpy(out, reader->data, length);
    reader->data += length;
    reader->left -= length;
}

void BM_LoadPng_Libpng(benchmark::State& state)
{
    const std::vector<std::uint8_t>& bytes = pngFile();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(Size) * Size * 3);
    std::vector<png_bytep> rows(Size);
    for (auto _ : state)
    {
        // A read struct decodes a single stream, so creating and destroying it belongs to the cost
        // of each load. The pixel buffer and the row table are reused.
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        SMemoryReader reader{bytes.data(), bytes.size()};
        png_set_read_fn(png, &reader, readFromMemory);
        png_read_info(png, info);
        // No transformation is requested, so rows arrive in the file's own format. It has to be
        // 8-bit RGB to fit the 6,144 bytes set aside for each row.
        png_read_update_info(png, info);
        for (int y = 0; y < Size; ++y)
        {
            rows[y] = pixels.data() + static_cast<std::size_t>(y) * Size * 3;
        }
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * Size * Size);
}

void BM_LoadJpeg_Engine(benchmark::State& state)
{
    ourLoad(state, createImageLoaderJPG, jpegFile());
}

void BM_LoadJpeg_Libjpeg(benchmark::State& state)
{
    const std::vector<std::uint8_t>& bytes = jpegFile();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(Size) * Size * 3);
    for (auto _ : state)
    {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr error;
        // The error handler is set before the decompressor is created, because creation can
        // already report errors through it.
        cinfo.err = jpeg_std_error(&error);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
        jpeg_read_header(&cinfo, TRUE);
        // jpeg_read_header sets the default output parameters, so these choices must follow it and
        // come before jpeg_start_decompress.
        cinfo.out_color_space = JCS_RGB;
        cinfo.do_fancy_upsampling = FALSE;
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height)
        {
            // jpeg_read_scanlines advances output_scanline, which both picks the target row and
            // ends the loop. All rows must be read before jpeg_finish_decompress.
            JSAMPROW row = pixels.data() + static_cast<std::size_t>(cinfo.output_scanline) * Size * 3;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * Size * Size);
}

constexpr std::uint32_t PvrSize = 2048;

// A 2048 x 2048 RGBA8888 PVR file with its mipmap chain, laid out by hand.
const std::vector<std::uint8_t>& pvrFile()
{
    static std::vector<std::uint8_t> file;
    if (!file.empty())
    {
        return file;
    }
    std::uint64_t dataSize = 0;
    // The sizes 2048 down to 1 make 12 levels; halving 1 gives 0 and ends the loop. The sum is
    // 5,592,405 pixels or 22,369,620 bytes.
    for (std::uint32_t size = PvrSize; size >= 1; size /= 2)
    {
        dataSize += std::uint64_t{size} * size * 4;
    }
    file.assign(52 + dataSize, 0);
    // These seven fields fill bytes 0 to 27 of the 52-byte header. The 11 counts the levels below
    // the top one, so it has to change along with PvrSize. Bytes 28 to 43 stay zero.
    const std::uint32_t fields[] = {
        52, PvrSize, PvrSize, 11, 0x100 | 18, static_cast<std::uint32_t>(dataSize), 32};
    for (std::size_t i = 0; i < std::size(fields); ++i)
    {
        detail::writeLE32(file.data() + 4 * i, fields[i]);
    }
    std::memcpy(file.data() + 44, "PVR!", 4);
    detail::writeLE32(file.data() + 48, 1);
    std::mt19937 random(5);
    // The data size is a multiple of four, so the last write ends exactly at the end of the file.
    for (std::size_t i = 52; i < file.size(); i += 4)
    {
        detail::writeLE32(file.data() + i, random());
    }
    return file;
}

void BM_LoadPvr_Engine(benchmark::State& state)
{
    const std::vector<std::uint8_t>& bytes = pvrFile();
    boost::intrusive_ptr<IImageLoader> loader(createImageLoaderPVR(), false);
    test::CTextureTestDriver driver;
    boost::intrusive_ptr<io::CMemoryReadFile> file(
        new io::CMemoryReadFile(bytes.data(), static_cast<std::int32_t>(bytes.size()), "bench", false),
        false);
    STextureDesc desc;
    // The header is read once, outside the timing, and desc then shapes both the texture and each
    // data load. One file object serves all iterations, so loadTextureData cannot count on a fresh
    // read position.
    loader->loadTextureHeader(file.get(), desc);
    auto texture = driver.makeTexture(desc);
    for (auto _ : state)
    {
        loader->loadTextureData(file.get(), texture, desc, nullptr, 0xFFFFFFFFu);
        benchmark::DoNotOptimize(texture->getData());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size() - 52));
}

void BM_LoadPvr_Memcpy(benchmark::State& state)
{
    const std::vector<std::uint8_t>& bytes = pvrFile();
    // Leaving out the 52 header bytes gives the same byte count as the engine run, so the two
    // rates compare directly.
    std::vector<std::uint8_t> target(bytes.size() - 52);
    for (auto _ : state)
    {
        std::memcpy(target.data(), bytes.data() + 52, target.size());
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(target.size()));
}

} // namespace

// Results are listed in the order of registration, which puts each engine figure directly above
// its baseline.
BENCHMARK(BM_LoadPvr_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPvr_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPng_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPng_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadJpeg_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadJpeg_Libjpeg)->Unit(benchmark::kMillisecond);
