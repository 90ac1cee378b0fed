// Pixel conversions, copies and box-filter halving next to pixman (and memcpy)
// on the same buffers.
#include "engine/video/textures/CImage.h"
#include "engine/video/textures/EPixelFormat.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <random>
#include <vector>

using namespace travik;
using namespace travik::video;

namespace
{

// Side of the square test images, 1,048,576 pixels in all. It must stay even for the halving runs
// and a multiple of 4 for pixman, which takes strides in whole 32-bit words: a 3-byte row is 1024
// * 3 = 3072 bytes and needs no padding.
constexpr int kPixels = 1024;

// The fixed seed gives the same words on each call, so the compared sides read identical pixels
// and runs can be repeated.
std::vector<std::uint32_t> randomWords(std::size_t count)
{
    std::mt19937 random(7);
    std::vector<std::uint32_t> words(count);
    for (auto& w : words)
    {
        w = random();
    }
    return words;
}

void setPixels(benchmark::State& state, int width, int height)
{
    // Called after the timed loop, when the iteration count is final. That count is 64-bit and
    // comes first, so the whole product is computed in 64 bits.
    state.SetItemsProcessed(state.iterations() * width * height);
}

// Our conversion between two formats over a kPixels x kPixels image.
void ourConvert(benchmark::State& state, E_PIXEL_FORMAT from, E_PIXEL_FORMAT to, bool flip = false)
{
    const auto source = randomWords(kPixels * kPixels);
    // One 32-bit word per pixel is room enough for the widest format used here; narrower formats
    // leave the tail unused.
    std::vector<std::uint32_t> destination(kPixels * kPixels);
    for (auto _ : state)
    {
        pixel_format::convert(from, source.data(), 0, to, destination.data(), 0, kPixels, kPixels, flip);
        // These two calls make the compiler treat the output as read, so it cannot drop the
        // conversion as dead work.
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    setPixels(state, kPixels, kPixels);
}

// pixman's SRC composite between the matching pixman formats.
void pixmanConvert(benchmark::State& state, pixman_format_code_t from, int fromBytes, pixman_format_code_t to,
                   int toBytes)
{
    auto source = randomWords(kPixels * kPixels);
    std::vector<std::uint32_t> destination(kPixels * kPixels);
    // pixman draws straight from and into the vectors' memory and does not own it, so both vectors
    // must outlive the images.
    pixman_image_t* src = pixman_image_create_bits(from, kPixels, kPixels, source.data(), kPixels * fromBytes);
    pixman_image_t* dst =
        pixman_image_create_bits(to, kPixels, kPixels, destination.data(), (kPixels * toBytes + 3) & ~3);
    for (auto _ : state)
    {
        // SRC overwrites the destination without blending, so earlier iterations do not influence
        // the result.
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kPixels, kPixels);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    setPixels(state, kPixels, kPixels);
}

// Plain 4 MiB copy, the yardstick for the CopyRGBA case.
void BM_Memcpy(benchmark::State& state)
{
    const auto source = randomWords(kPixels * kPixels);
    std::vector<std::uint32_t> destination(kPixels * kPixels);
    for (auto _ : state)
    {
        std::memcpy(destination.data(), source.data(), source.size() * 4);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    setPixels(state, kPixels, kPixels);
}

void BM_BoxHalve(benchmark::State& state)
{
    const boost::intrusive_ptr<CImage> source(new CImage(EPF_R8G8B8A8, core::dimension2d<int>(kPixels, kPixels)));
    const auto words = randomWords(kPixels * kPixels);
    // Copies as many bytes as the image holds, so the random words must cover at least dataSize.
    std::memcpy(source->data, words.data(), source->dataSize);
    const boost::intrusive_ptr<CImage> target(
        new CImage(EPF_R8G8B8A8, core::dimension2d<int>(kPixels / 2, kPixels / 2)));
    for (auto _ : state)
    {
        source->copyToScaling(target);
        benchmark::DoNotOptimize(target->data);
        benchmark::ClobberMemory();
    }
    // Counts target pixels, 512 x 512 = 262,144 per iteration, as the pixman run does, which keeps
    // the two rates comparable.
    setPixels(state, kPixels / 2, kPixels / 2);
}

// pixman halving: bilinear sampling at a scale of exactly 2 lands between
// four source pixels, which is the 2 x 2 box average.
void BM_PixmanHalve(benchmark::State& state)
{
    auto source = randomWords(kPixels * kPixels);
    std::vector<std::uint32_t> destination(kPixels * kPixels / 4);
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8b8g8r8, kPixels, kPixels, source.data(), kPixels * 4);
    pixman_image_t* dst =
        pixman_image_create_bits(PIXMAN_a8b8g8r8, kPixels / 2, kPixels / 2, destination.data(), kPixels * 2);
    pixman_transform_t transform;
    // The transform maps destination to source coordinates, hence 2.0 and not 0.5 for halving.
    // Destination pixel 3 has its centre at 3.5, which maps to 7.0, the edge between source pixels
    // 6 and 7, so each gets half the weight on that axis.
    pixman_transform_init_scale(&transform, pixman_double_to_fixed(2.0), pixman_double_to_fixed(2.0));
    pixman_image_set_transform(src, &transform);
    // Without this, pixman's default nearest filter would take one source pixel instead of
    // averaging four.
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    for (auto _ : state)
    {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kPixels / 2, kPixels / 2);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    setPixels(state, kPixels / 2, kPixels / 2);
}

} // namespace

// Each conversion beside pixman's nearest path on the same pixels; pixman has
// no luminance format, so RGBA to L8 stands beside its 4-to-1 byte path (a8).
BENCHMARK_CAPTURE(ourConvert, 565To8888, EPF_R5G6B5, EPF_B8G8R8A8);
// pixman names channels from the top bit of a native word, so on a little-endian machine a8r8g8b8
// lies in memory as B, G, R, A and pairs with EPF_B8G8R8A8.
BENCHMARK_CAPTURE(pixmanConvert, 565To8888, PIXMAN_r5g6b5, 2, PIXMAN_a8r8g8b8, 4);
BENCHMARK_CAPTURE(ourConvert, 4444To8888, EPF_A4R4G4B4, EPF_B8G8R8A8);
BENCHMARK_CAPTURE(pixmanConvert, 4444To8888, PIXMAN_a4r4g4b4, 2, PIXMAN_a8r8g8b8, 4);
BENCHMARK_CAPTURE(ourConvert, BGRAToRGBA, EPF_B8G8R8A8, EPF_R8G8B8A8);
BENCHMARK_CAPTURE(pixmanConvert, BGRAToRGBA, PIXMAN_a8r8g8b8, 4, PIXMAN_a8b8g8r8, 4);
BENCHMARK_CAPTURE(ourConvert, RGBToR565, EPF_B8G8R8, EPF_R5G6B5);
BENCHMARK_CAPTURE(pixmanConvert, RGBToR565, PIXMAN_r8g8b8, 3, PIXMAN_r5g6b5, 2);
BENCHMARK_CAPTURE(ourConvert, RGBAToL8, EPF_R8G8B8A8, EPF_L8);
BENCHMARK_CAPTURE(pixmanConvert, RGBAToA8, PIXMAN_a8b8g8r8, 4, PIXMAN_a8, 1);
BENCHMARK_CAPTURE(ourConvert, CopyRGBA, EPF_R8G8B8A8, EPF_R8G8B8A8);
BENCHMARK_CAPTURE(ourConvert, CopyRGBAFlipped, EPF_R8G8B8A8, EPF_R8G8B8A8, true);
BENCHMARK(BM_Memcpy);
BENCHMARK(BM_BoxHalve);
BENCHMARK(BM_PixmanHalve);

// Supplies main for the benchmark executable, which may contain only one; the material and shader
// commit benchmarks just register themselves.
BENCHMARK_MAIN();
