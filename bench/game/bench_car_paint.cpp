// The garage's colour change: the body overlay over a whole body texture
// (512 and 1024 pixels square), on pixels and masks that vary from pixel to
// pixel as a real body does at its shading; and the rims formula. File
// decoding is left out. bench/game/car_paint_numpy.py times numpy on the
// same formula for comparison.
#include "game/car/CarPaint.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{

void fillCarPaintInputs(std::vector<std::uint32_t>& body, std::vector<std::uint32_t>& mask, int size)
{
    body.resize(static_cast<std::size_t>(size) * size);
    mask.resize(body.size());
    std::uint32_t seed = 92;
    for (std::size_t i = 0; i < body.size(); ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        body[i] = 0xFF000000u | (seed >> 8);
        // Bands of the four slots with soft edges, and some opaque black.
        const int band =
            static_cast<int>((i % static_cast<std::size_t>(size)) * 5 / static_cast<std::size_t>(size));
        const std::uint32_t strength = (seed >> 24) | 0x80u;
        mask[i] = band == 0   ? 0xFF000000u | strength << 8
                  : band == 1 ? 0xFF000000u | strength << 16
                  : band == 2 ? 0xFF000000u | strength
                  : band == 3 ? (255u - strength) << 24
                              : 0xFF000000u;
    }
}

void BM_CarBodyOverlay(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    std::vector<std::uint32_t> body;
    std::vector<std::uint32_t> mask;
    fillCarPaintInputs(body, mask, size);
    std::vector<std::uint32_t> out(body.size());
    CarCustomizeColor colors;
    colors.SetSlot(0, 0xE62828);
    colors.SetSlot(1, 0x14C83C);
    colors.SetSlot(2, 0x283CDC);
    for (auto _ : state)
    {
        PaintBodyPixels(body.data(), mask.data(), out.data(), out.size(), colors);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_CarBodyOverlay)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_CarRims(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    std::vector<std::uint32_t> base;
    std::vector<std::uint32_t> mask;
    fillCarPaintInputs(base, mask, size);
    std::vector<std::uint32_t> out(base.size());
    for (auto _ : state)
    {
        PaintRimsPixels(base.data(), mask.data(), out.data(), out.size(), 128, 128, 128);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(base.size()));
}
BENCHMARK(BM_CarRims)->Arg(512)->Unit(benchmark::kMillisecond);

} // namespace
