// The engine's heap sort against std::sort on a frame's worth of render entries,
// both with the same comparison.
#include "engine/core/heapsort.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace
{

constexpr int kEntryCount = 2000;

// Shaped like the scene manager's solid-node entry: node, per-node data,
// material and sort key; the larger key first, then by material, then by node.
struct SRenderEntry
{
    const void* node;
    void* renderData;
    const void* material;
    std::uint32_t sortKey;

    bool operator<(const SRenderEntry& other) const
    {
        if (sortKey != other.sortKey)
        {
            return sortKey > other.sortKey;
        }
        if (material != other.material)
        {
            return material < other.material;
        }
        return node < other.node;
    }
};

std::vector<SRenderEntry> makeEntries()
{
    static char nodes[kEntryCount];
    static char materials[64];
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> key(0, 15);
    std::uniform_int_distribution<int> material(0, 63);
    std::vector<SRenderEntry> entries(kEntryCount);
    for (int i = 0; i < kEntryCount; ++i)
    {
        entries[i] = {&nodes[i], nullptr, &materials[material(rng)],
                      static_cast<std::uint32_t>(key(rng)) << 24};
    }
    std::shuffle(entries.begin(), entries.end(), rng);
    return entries;
}

void BM_SortRenderEntries_Heapsort(benchmark::State& state)
{
    const std::vector<SRenderEntry> source = makeEntries();
    std::vector<SRenderEntry> work(source.size());
    for (auto _ : state)
    {
        std::copy(source.begin(), source.end(), work.begin());
        travik::core::heapsort(work.data(), kEntryCount);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * kEntryCount);
}

void BM_SortRenderEntries_StdSort(benchmark::State& state)
{
    const std::vector<SRenderEntry> source = makeEntries();
    std::vector<SRenderEntry> work(source.size());
    for (auto _ : state)
    {
        std::copy(source.begin(), source.end(), work.begin());
        std::sort(work.begin(), work.end());
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * kEntryCount);
}

BENCHMARK(BM_SortRenderEntries_Heapsort);
BENCHMARK(BM_SortRenderEntries_StdSort);

} // namespace
