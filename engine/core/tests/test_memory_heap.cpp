/*
 * Tests a stack-like heap that carves blocks from one arena of 32-bit words, then its per-thread
 * instance and the scope helpers built on it. Each block is a header word, the payload and a
 * trailer word. Both end words hold the block's length in words, negated once the block is free.
 * New blocks are placed at the top; a block released below the top stays as a free gap until
 * everything above it is gone, and then the top drops past it. Requests that don't fit go to the
 * general heap if excess is enabled and give null otherwise. Resizing is refused while blocks are
 * held unless it is forced, so tests that share the thread's heap return it to size 0.
 */
#include "engine/core/InitializationSteps.h"
#include "engine/core/memory/CProcessBufferHeap.h"
#include "engine/core/memory/SScopedProcessArray.h"
#include "engine/testing/LogCatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <vector>

using travik::core::CProcessBufferHeap;

namespace
{

// Counts in 32-bit words, not bytes. The payload of the first block is at 1 because its header
// takes word 0.
std::ptrdiff_t wordsFromBegin(const CProcessBufferHeap& heap, const void* p)
{
    return static_cast<const std::int32_t*>(p) - heap.getBegin();
}

std::ptrdiff_t topWords(const CProcessBufferHeap& heap)
{
    return heap.getTop() - heap.getBegin();
}

TEST(ProcessBufferHeap, SmallHeapAccounting)
{
    CProcessBufferHeap heap;
    ASSERT_EQ(heap.setSize(64, false), CProcessBufferHeap::ESSR_DONE);
    EXPECT_EQ(heap.getSize(), 64u);
    // Header and trailer of the next block are already taken off: 64 - 8 = 56.
    EXPECT_EQ(heap.getAvailableMemory(), 56);

    void* a = heap.alloc(8);
    EXPECT_EQ(wordsFromBegin(heap, a), 1);
    // 8 bytes are 2 words, plus header and trailer makes 4. That leaves 12 of 16 words, so 48 - 8
    // = 40 bytes are available.
    EXPECT_EQ(topWords(heap), 4);
    EXPECT_EQ(heap.getAvailableMemory(), 40);

    // An empty request still takes a block of 2 words, header and trailer, so each gets an address
    // of its own. Two of them move the top from 4 to 8.
    void* empty = heap.alloc(0);
    void* empty2 = heap.alloc(0);
    EXPECT_EQ(topWords(heap), 8);
    EXPECT_NE(empty, empty2);
    EXPECT_NE(empty, a);
    heap.release(empty2);
    heap.release(empty);
    heap.release(a);
    EXPECT_EQ(heap.getTop(), heap.getBegin());
}

TEST(ProcessBufferHeap, ReleasingBelowTopThenTop)
{
    CProcessBufferHeap heap;
    heap.setSize(256, false);
    void* a = heap.alloc(8);
    void* b = heap.alloc(8);
    void* c = heap.alloc(8);
    const std::int32_t* endOfA = heap.getBegin() + 4;

    heap.release(b);
    EXPECT_EQ(topWords(heap), 12);
    // The word before a payload is its header. Minus 4 marks a free block of 4 words, which stays
    // in place because c lies above it.
    EXPECT_EQ(static_cast<std::int32_t*>(b)[-1], -4);

    heap.release(c);
    // Releasing the top block also swallows the free block under it, so the top falls from 12 past
    // b to word 4.
    EXPECT_EQ(heap.getTop(), endOfA);
    heap.release(a);
    EXPECT_EQ(heap.getTop(), heap.getBegin());
}

TEST(ProcessBufferHeap, NeighboursMergeAndTopReturns)
{
    CProcessBufferHeap heap;
    heap.setSize(256, false);
    void* a = heap.alloc(8);
    void* b = heap.alloc(16);
    void* c = heap.alloc(8);

    heap.release(a);
    heap.release(b);
    const std::int32_t* merged = heap.getBegin();
    // a takes 4 words and b takes 6. Merged, they form one free block of 10 words with matching
    // marks in its first and last word, 0 and 9.
    EXPECT_EQ(merged[0], -10);
    EXPECT_EQ(merged[9], -10);

    heap.release(c);
    EXPECT_EQ(heap.getTop(), heap.getBegin());
}

TEST(ProcessBufferHeap, OverflowFollowsTheExcessSetting)
{
    CProcessBufferHeap heap;
    heap.setSize(64, false);
    heap.setExcessEnabled(false);
    // 100 bytes need 28 words and the arena has 16.
    EXPECT_EQ(heap.alloc(100), nullptr);
    // A size so large that its word count would wrap.
    EXPECT_EQ(heap.alloc(SIZE_MAX), nullptr);
    // Rounding up to words adds 3, and this is the smallest size at which that sum wraps, to 0.
    // Without a guard the request would look like an empty block and succeed.
    EXPECT_EQ(heap.alloc(static_cast<std::size_t>(-1) - 2), nullptr);

    heap.setExcessEnabled(true);
    auto* overflow = static_cast<unsigned char*>(heap.alloc(100));
    ASSERT_NE(overflow, nullptr);
    // The block came from outside the arena, so the top hasn't moved. The same release() takes
    // both kinds of block, and null as well.
    EXPECT_EQ(heap.getTop(), heap.getBegin());
    EXPECT_TRUE(std::all_of(overflow, overflow + 100, [](unsigned char b) { return b == 0; }));
    heap.release(overflow);
    heap.release(nullptr);
}

TEST(ProcessBufferHeap, HeapWithoutArena)
{
    // With no arena, each request counts as excess: it is served from outside while excess is
    // enabled and refused afterwards.
    CProcessBufferHeap unsized;
    void* block = unsized.alloc(16);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(unsized.getBegin(), nullptr);
    unsized.release(block);
    unsized.setExcessEnabled(false);
    EXPECT_EQ(unsized.alloc(16), nullptr);

    CProcessBufferHeap lazy(128);
    void* first = lazy.alloc(4);
    EXPECT_EQ(lazy.getSize(), 128u);
    EXPECT_EQ(wordsFromBegin(lazy, first), 1);
    lazy.release(first);
}

TEST(ProcessBufferHeap, ResizeRules)
{
    CProcessBufferHeap heap;
    // Sizes are rounded up, here from 61 to 64.
    ASSERT_EQ(heap.setSize(61, false), CProcessBufferHeap::ESSR_DONE);
    EXPECT_EQ(heap.getSize(), 64u);
    void* held = heap.alloc(4);
    // Asking for the current size succeeds even with a block held, since nothing has to move. A
    // different size is refused and leaves the arena as it was.
    EXPECT_EQ(heap.setSize(64, false), CProcessBufferHeap::ESSR_DONE);
    EXPECT_EQ(heap.setSize(128, false), CProcessBufferHeap::ESSR_REFUSED);
    EXPECT_EQ(heap.getSize(), 64u);
    heap.release(held);
    EXPECT_EQ(heap.setSize(0, false), CProcessBufferHeap::ESSR_DONE);
    EXPECT_EQ(heap.getBegin(), nullptr);
    EXPECT_EQ(heap.getSize(), 0u);

    heap.setSize(64, false);
    heap.alloc(4);
    // The second argument forces the change despite the held block. Its pointer is dead from here
    // on and must not be released.
    EXPECT_EQ(heap.setSize(128, true), CProcessBufferHeap::ESSR_DONE);
    EXPECT_EQ(heap.getTop(), heap.getBegin());
    EXPECT_EQ(heap.getSize(), 128u);
}

TEST(ProcessBufferHeap, DumpListsAllocatedBlocks)
{
    ::travik::test::CLogCatcher logger;
    CProcessBufferHeap heap;
    heap.setSize(256, false);
    void* a = heap.alloc(10);
    void* b = heap.alloc(4);
    void* c = heap.alloc(4);
    // b lies below c, so it remains in the arena as a free block, which the dump has to skip.
    heap.release(b);

    EXPECT_EQ(heap.dump(&logger, travik::ELL_WARNING), 2);
    ASSERT_EQ(logger.entries.size(), 2u);
    // The dump names the payload address, as the caller knows it, and not the header. A request of
    // 10 bytes makes a block of 6 words; less header and trailer, 4 words or 16 bytes remain.
    char expected[64];
    // Blocks are rounded to keep payloads 8-byte aligned: 10 bytes take 16.
    std::snprintf(expected, sizeof(expected), "0x%08lx: %8d", reinterpret_cast<unsigned long>(a), 16);
    EXPECT_EQ(logger.entries[0].text, expected);
    EXPECT_EQ(logger.entries[0].level, travik::ELL_WARNING);
    // Without a logger, dump() only counts the held blocks.
    EXPECT_EQ(heap.dump(nullptr, travik::ELL_WARNING), 2);
    heap.release(c);
    heap.release(a);
}

TEST(ProcessBufferHeap, DestroyingWithHeldBlocksLogsAndFrees)
{
    ::travik::test::CLogCatcher logger;
    {
        // The inner scope makes the destructor run while the logger still exists. It writes one
        // heading and one line for the held block, hence two entries.
        CProcessBufferHeap heap;
        heap.setSize(64, false);
        heap.alloc(4);
    }
    ASSERT_EQ(logger.entries.size(), 2u);
    EXPECT_EQ(logger.entries[0].text, "Destroying process buffer heap with allocated blocks:");
    EXPECT_EQ(logger.entries[0].level, travik::ELL_ERROR);
}

// Checks the arena against the blocks the model holds: blocks tile the arena
// from begin to top with matching headers and trailers, every live block is
// allocated where the model put it, a gap between live blocks is exactly one
// free block, and top ends the highest live block.
struct SLiveBlock
{
    unsigned char* Payload;
    // The size as requested, before rounding.
    std::size_t Size;
    unsigned char Fill;
    // False for a block that came from outside the arena. Its contents are still checked, but it
    // takes no part in the layout.
    bool InArena;
};

// A failed ASSERT returns from this function only, so the caller must test HasFatalFailure() to
// stop.
void checkArena(const CProcessBufferHeap& heap, const std::vector<SLiveBlock>& live)
{
    // Keyed by header address. The order of the map makes its last entry the highest live block.
    std::map<const std::int32_t*, std::size_t> expected;
    for (const SLiveBlock& block : live)
    {
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block.Payload) % 8, 0u);
        ASSERT_TRUE(std::all_of(block.Payload, block.Payload + block.Size,
                                [&](unsigned char b) { return b == block.Fill; }));
        if (block.InArena)
        {
            // The header is the word just before the payload.
            expected[reinterpret_cast<const std::int32_t*>(block.Payload) - 1] = block.Size;
        }
    }
    // The header of a live block is positive, so adding it to the header's address gives the end
    // of that block. With no live blocks the top must be back at the beginning.
    const std::int32_t* expectedTop =
        expected.empty() ? heap.getBegin() : expected.rbegin()->first + expected.rbegin()->first[0];
    ASSERT_EQ(heap.getTop(), expectedTop);

    const std::int32_t* header = heap.getBegin();
    bool previousFree = false;
    while (header < heap.getTop())
    {
        const std::int32_t n = header[0] < 0 ? -header[0] : header[0];
        ASSERT_GE(n, 2);
        // Even lengths keep each following payload on an 8-byte boundary.
        ASSERT_EQ(n % 2, 0);
        ASSERT_EQ(header[n - 1], header[0]);
        const bool free = header[0] < 0;
        // Two free neighbours in a row would mean that a release failed to merge them.
        ASSERT_FALSE(free && previousFree);
        const auto found = expected.find(header);
        ASSERT_EQ(found != expected.end(), !free);
        if (!free)
        {
            // Worked for 10 bytes: 13 / 4 = 3 words, plus 3 is 6, already even, so 6. For 8 bytes:
            // 2 + 3 = 5, and clearing the lowest bit gives 4.
            ASSERT_EQ(static_cast<std::size_t>(n), ((found->second + 3) / 4 + 3) & ~std::size_t{1});
        }
        previousFree = free;
        header += n;
    }
    ASSERT_EQ(header, heap.getTop());
    // A free block directly below the top should have been taken back by lowering the top.
    ASSERT_FALSE(previousFree);
    ASSERT_EQ(heap.getAvailableMemory(), ((heap.getEnd() - heap.getTop()) & ~1) * 4 - 8);
}

TEST(ProcessBufferHeap, RandomSequenceKeepsItsInvariants)
{
    // The fixed seed repeats the same sequence on each run, so the step number in a failure
    // message can be reproduced.
    std::mt19937 random(1234);
    CProcessBufferHeap heap;
    heap.setSize(16 * 1024, false);
    std::vector<SLiveBlock> live;
    unsigned char fill = 1;

    for (int step = 0; step < 20000; ++step)
    {
        const bool take = live.empty() || (live.size() < 40 && random() % 100 < 55);
        if (take)
        {
            // About one request in ten may reach nearly 6000 bytes, so the 16 KiB arena runs out
            // now and then and the overflow path is used too.
            const std::size_t size = random() % 10 == 0 ? random() % 6000 : random() % 200;
            heap.setExcessEnabled(random() % 4 != 0);
            const std::size_t words = ((size + 3) / 4 + 3) & ~std::size_t{1};
            // Only the room above the top counts. Free gaps below it are not reused, which is why
            // a fitting block must start exactly at the old top.
            const bool fits = words <= static_cast<std::size_t>(heap.getEnd() - heap.getTop());
            const std::int32_t* oldTop = heap.getTop();
            auto* payload = static_cast<unsigned char*>(heap.alloc(size));
            if (!fits && !heap.isExcessEnabled())
            {
                ASSERT_EQ(payload, nullptr);
                continue;
            }
            ASSERT_NE(payload, nullptr);
            if (fits)
            {
                ASSERT_EQ(reinterpret_cast<const std::int32_t*>(payload), oldTop + 1);
            }
            else
            {
                ASSERT_TRUE(std::all_of(payload, payload + size, [](unsigned char b) { return b == 0; }));
            }
            // Runs through 1 to 250 and never gives 0, so a filled block can't be mistaken for a
            // fresh, zero-filled overflow block.
            fill = static_cast<unsigned char>(fill % 250 + 1);
            std::memset(payload, fill, size);
            live.push_back({payload, size, fill, fits});
        }
        else
        {
            // Mostly last-in first-out, sometimes out of order.
            const std::size_t index = random() % 3 != 0 ? live.size() - 1 : random() % live.size();
            heap.release(live[index].Payload);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(index));
        }
        checkArena(heap, live);
        // The checks in checkArena() can't end this test themselves, and going on with a damaged
        // heap would hide the first bad step.
        if (HasFatalFailure())
        {
            FAIL() << "at step " << step;
        }
    }
    while (!live.empty())
    {
        heap.release(live.back().Payload);
        live.pop_back();
    }
    EXPECT_EQ(heap.getTop(), heap.getBegin());
}

TEST(ProcessBufferHeapOfThread, EachThreadHasItsOwnHeap)
{
    // Each thread writes its result to its own array element. The main thread reads them only
    // after the joins, so no lock is needed.
    auto work = [](std::size_t arenaBytes, int seed, bool* ok)
    {
        using namespace travik::core;
        *ok = getProcessBufferHeapSize() == 0;
        // An unsized heap of a new thread falls back to the general heap.
        void* early = allocProcessBuffer(64);
        *ok = *ok && early != nullptr && getProcessBufferHeap().getBegin() == nullptr;
        // This block came from outside the arena and is given back before the thread's heap gets
        // its size.
        releaseProcessBuffer(early);
        *ok = *ok && setProcessBufferHeapSize(arenaBytes) == CProcessBufferHeap::ESSR_DONE;
        std::mt19937 random(static_cast<unsigned>(seed));
        for (int round = 0; round < 2000 && *ok; ++round)
        {
            std::vector<unsigned char*> nested;
            for (int depth = 0; depth < 8; ++depth)
            {
                const std::size_t size = random() % 300;
                auto* block = static_cast<unsigned char*>(allocProcessBuffer(size));
                std::memset(block, depth + seed, size);
                nested.push_back(block);
            }
            // Releasing in reverse order always frees the top block, so after each round the top
            // must be back at the beginning.
            while (!nested.empty())
            {
                releaseProcessBuffer(nested.back());
                nested.pop_back();
            }
            *ok = *ok && getProcessBufferHeap().getTop() == getProcessBufferHeap().getBegin();
        }
        *ok = *ok && setProcessBufferHeapSize(0) == CProcessBufferHeap::ESSR_DONE;
    };
    bool ok[4] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
    {
        // Arenas grow from 1 KiB to 4 KiB. Eight blocks of up to 299 bytes take at most 8 * 312 =
        // 2496 bytes, so the two smaller arenas can overflow and the two larger ones can't.
        threads.emplace_back(work, 1024u * (i + 1), i, &ok[i]);
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_TRUE(ok[0] && ok[1] && ok[2] && ok[3]);
}

TEST(ProcessBufferHeapOfThread, InitStepSizesAndFreesTheMainHeap)
{
    using namespace travik::core;
    ASSERT_TRUE(travik::init());
    EXPECT_EQ(getProcessBufferHeapSize(), 0x20000u);
    ASSERT_TRUE(travik::exit());
    EXPECT_EQ(getProcessBufferHeapSize(), 0u);

    ::travik::test::CLogCatcher logger;
    travik::init();
    // Kept on purpose: exit() has to report the block and free the arena all the same, so the
    // pointer must not be released later.
    void* held = allocProcessBuffer(12);
    travik::exit();
    EXPECT_EQ(getProcessBufferHeapSize(), 0u);
    // A heading, one line for the held block and the closing message.
    ASSERT_EQ(logger.entries.size(), 3u);
    EXPECT_EQ(logger.entries[0].text,
              "Freeing process buffer heap would fail due to the following allocated blocks:");
    EXPECT_EQ(logger.entries[2].text, "Freeing anyways (at Travik exit)");
    for (const auto& message : logger.entries)
    {
        EXPECT_EQ(message.level, travik::ELL_ERROR);
    }
    (void)held;
}

TEST(ProcessBufferScopes, ArraysGiveTheirBlocksBack)
{
    using namespace travik::core;
    CProcessBufferHeap& heap = getProcessBufferHeap();
    ASSERT_EQ(setProcessBufferHeapSize(4096), CProcessBufferHeap::ESSR_DONE);
    {
        SScopedProcessArray<float> floats(10);
        ASSERT_NE(floats.get(), nullptr);
        floats[9] = 1.0f;
        SSharedProcessArray<unsigned char> shared(5);
        ASSERT_NE(shared.get(), nullptr);
        {
            // The copy shares the block and raises the count to 2. When it goes out of scope the
            // count falls to 1 and the block must stay allocated.
            SSharedProcessArray<unsigned char> second = shared;
            EXPECT_EQ(shared.getReferenceCount(), 2);
        }
        EXPECT_EQ(shared.getReferenceCount(), 1);
        // The size in bytes, four times this count, doesn't fit into size_t, so the array must
        // come back empty.
        SScopedProcessArray<float> tooLarge(SIZE_MAX / 2);
        EXPECT_EQ(tooLarge.get(), nullptr);
    }
    // Checked after the inner scope, when the arrays have released their blocks. A block still
    // held would also make the resize to 0 below fail.
    EXPECT_EQ(heap.getTop(), heap.getBegin());
    EXPECT_EQ(setProcessBufferHeapSize(0), CProcessBufferHeap::ESSR_DONE);
}

TEST(ProcessBufferScopes, NestedExcessSettingsRestore)
{
    using namespace travik::core;
    setProcessBufferHeapExcessEnabled(true);
    {
        // Each guard puts back the value it found: inner returns the setting to outer's false, and
        // outer returns it to the true set before.
        SScopedEnableProcessBufferHeapExcess outer(false);
        {
            SScopedEnableProcessBufferHeapExcess inner(true);
            EXPECT_TRUE(isProcessBufferHeapExcessEnabled());
        }
        EXPECT_FALSE(isProcessBufferHeapExcessEnabled());
    }
    EXPECT_TRUE(isProcessBufferHeapExcessEnabled());
}

TEST(ProcessBufferScopes, ContainerNodesComeFromTheHeap)
{
    using namespace travik::core;
    ASSERT_EQ(setProcessBufferHeapSize(64 * 1024), CProcessBufferHeap::ESSR_DONE);
    {
        // The map rebinds the allocator to its node type, so each insertion takes one node from
        // the thread's heap.
        std::map<int, void*, std::less<int>, SProcessBufferAllocator<std::pair<const int, void*>>> map;
        for (int i = 0; i < 100; ++i)
        {
            map[i] = &map;
        }
        EXPECT_GT(getProcessBufferHeap().getTop(), getProcessBufferHeap().getBegin());
        EXPECT_EQ(map.size(), 100u);
    }
    // The tree frees its nodes in its own order, not last-in first-out, so the top returns only
    // because free neighbours are merged.
    EXPECT_EQ(getProcessBufferHeap().getTop(), getProcessBufferHeap().getBegin());
    EXPECT_EQ(setProcessBufferHeapSize(0), CProcessBufferHeap::ESSR_DONE);
}

} // namespace
