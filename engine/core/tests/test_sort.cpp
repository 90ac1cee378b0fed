/*
 * Compares the engine's heapsort with std::sort and checks the sift-down step and the binary
 * search on their own. The random test gives each element its original index as a tag, because
 * matching keys alone would not show that one element had been overwritten by a copy of another.
 * The search reports -1 for a missing value and otherwise some matching index.
 */
#include "engine/core/heapsort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace
{

using travik::core::binary_search;
using travik::core::heapsort;

// Only operator< is defined, as for the engine's entries.
struct SEntry
{
    int key;
    int tag;
    bool operator<(const SEntry& other) const { return key < other.key; }
};

TEST(Sort, MatchesStdSortOnRandomArrays)
{
    std::mt19937 rng(3);
    for (int size : {0, 1, 2, 3, 4, 5, 7, 8, 16, 31, 100, 1000, 2001})
    {
        // The small range allows only keys 0 to 3 and so forces many duplicates; the large one
        // gives mostly distinct keys.
        for (int range : {3, 1000000})
        {
            std::uniform_int_distribution<int> value(0, range);
            std::vector<SEntry> entries(size);
            for (int i = 0; i < size; ++i)
            {
                entries[i] = {value(rng), i};
            }
            std::vector<SEntry> expected = entries;
            std::sort(expected.begin(), expected.end());
            heapsort(entries.data(), size);
            for (int i = 0; i < size; ++i)
            {
                // Only keys are compared, since heapsort may leave elements with equal keys in a
                // different order from std::sort.
                ASSERT_EQ(entries[i].key, expected[i].key) << "size " << size << " index " << i;
            }
            // Every element still there once (keys alone could hide a lost one).
            std::vector<int> tags;
            for (const SEntry& e : entries)
            {
                tags.push_back(e.tag);
            }
            std::sort(tags.begin(), tags.end());
            for (int i = 0; i < size; ++i)
            {
                ASSERT_EQ(tags[i], i);
            }
        }
    }
}

TEST(Sort, SortedAndReversedInputs)
{
    std::vector<int> ascending(257);
    for (int i = 0; i < 257; ++i)
    {
        ascending[i] = i;
    }
    std::vector<int> sorted = ascending;
    heapsort(sorted.data(), static_cast<int>(sorted.size()));
    EXPECT_EQ(sorted, ascending);
    std::vector<int> reversed(ascending.rbegin(), ascending.rend());
    heapsort(reversed.data(), static_cast<int>(reversed.size()));
    EXPECT_EQ(reversed, ascending);
}

TEST(Sort, HeapsinkMovesTheRootDown)
{
    // Addressed from 1: element 0 is not part of the heap.
    int heap[] = {-1, 1, 9, 8, 7, 6, 5, 4};
    // The 1 at the root changes places with 9, the larger of 9 and 8, and then with 7, the larger
    // of 7 and 6. It stops at index 4, whose child would be index 8, outside the array.
    travik::core::heapsink(heap, 1, 8);
    EXPECT_EQ(heap[1], 9);
    EXPECT_EQ(heap[2], 7);
    EXPECT_EQ(heap[4], 1);
    EXPECT_EQ(heap[0], -1);
}

TEST(Sort, BinarySearch)
{
    const std::vector<std::string> empty;
    EXPECT_EQ(binary_search(empty, std::string("a")), -1);

    const std::vector<std::string> names = {"alpha", "beta", "delta", "gamma"};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(binary_search(names, names[i]), i);
    }
    // The three misses fall between two names, before the first and after the last.
    EXPECT_EQ(binary_search(names, std::string("charlie")), -1);
    EXPECT_EQ(binary_search(names, std::string("aardvark")), -1);
    EXPECT_EQ(binary_search(names, std::string("zulu")), -1);

    const std::vector<int> repeated = {1, 3, 3, 3, 7};
    // Any of the three equal elements is a valid hit, so the value is checked and not the index.
    EXPECT_EQ(repeated[binary_search(repeated, 3)], 3);
}

} // namespace
