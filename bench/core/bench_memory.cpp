#include "engine/core/memory/CProcessBufferHeap.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <random>

namespace
{

// Sizes from 16 B to 64 KiB, spread evenly on a log scale, in a fixed order.
std::array<std::size_t, 64> nestedSizes()
{
    std::array<std::size_t, 64> sizes{};
    std::mt19937 random(7);
    for (std::size_t& size : sizes)
    {
        size = std::size_t{16} << (random() % 13);
        size += random() % size;
        size = size > 65536 ? 65536 : size;
    }
    return sizes;
}

constexpr int Depth = 6;

// Takes Depth nested buffers, writes into each, and gives them back in reverse.
template <class Alloc, class Free> void nestedBuffers(benchmark::State& state, Alloc alloc, Free release)
{
    const auto sizes = nestedSizes();
    std::size_t next = 0;
    for (auto _ : state)
    {
        void* blocks[Depth];
        for (void*& block : blocks)
        {
            const std::size_t size = sizes[next++ % sizes.size()];
            block = alloc(size);
            static_cast<char*>(block)[0] = 1;
            static_cast<char*>(block)[size - 1] = 2;
            benchmark::DoNotOptimize(block);
        }
        for (int i = Depth - 1; i >= 0; --i)
        {
            release(blocks[i]);
        }
    }
    state.SetItemsProcessed(state.iterations() * Depth);
}

void BM_NestedScratchHeap(benchmark::State& state)
{
    travik::core::setProcessBufferHeapSize(0x80000);
    nestedBuffers(state, travik::core::allocProcessBuffer, travik::core::releaseProcessBuffer);
    travik::core::setProcessBufferHeapSize(0);
}
BENCHMARK(BM_NestedScratchHeap);

// The heap alone, without finding the calling thread's heap on every call.
void BM_NestedScratchHeapDirect(benchmark::State& state)
{
    travik::core::CProcessBufferHeap heap;
    heap.setSize(0x80000, false);
    nestedBuffers(
        state, [&](std::size_t size) { return heap.alloc(size); }, [&](void* block) { heap.release(block); });
}
BENCHMARK(BM_NestedScratchHeapDirect);

void BM_NestedMalloc(benchmark::State& state)
{
    nestedBuffers(state, std::malloc, std::free);
}
BENCHMARK(BM_NestedMalloc);

} // namespace
