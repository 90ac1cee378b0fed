/*
 * Exercises the allocation hooks and the counting lock through GoogleTest, each test on its own
 * with blocks it allocates and releases itself. Failure is observed in two ways: the null result
 * and the text the hook prints, which is caught by capturing standard output. Each capture must be
 * ended by reading it before the next one starts.
 */
#include "platform/hooks/AllocHooks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace
{

TEST(AllocHooks, FailedAllocationPrintsAndReturnsNull)
{
    const std::size_t huge = std::numeric_limits<std::size_t>::max() / 2;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(CustomAlloc(huge), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Out of memory:");

    ::testing::internal::CaptureStdout();
    // A zero-size request may give null or a block, so only its silence is checked, and the result
    // is freed either way.
    void* empty = CustomAlloc(0);
    CustomFree(empty);
    CustomFree(nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(AllocHooks, EveryHookEndsInTheSameAllocator)
{
    // Blocks 0 to 3 are each released through a hook of another name than the one that made them,
    // such as block 1 from CustomMemalign through SwfFree.
    void* blocks[] = {CustomAlloc(16, "file", 1),
                      CustomMemalign(64, 16),
                      MeltoAlloc(16),
                      MeltoAlloc(16, static_cast<melto::MeltoMemHint>(16)),
                      MeltoAlloc(16, static_cast<melto::MeltoMemHint>(-1)),
                      MeltoAlloc(16, "file", "function", 2),
                      SwfAlloc(16, static_cast<swf::MemHint>(0)),
                      SwfAlloc(16, static_cast<swf::MemHint>(3), "file", 3),
                      AllocateMem(16, 8, "file", 4)};
    // Any freeing hook may release any block.
    MeltoFree(blocks[0]);
    SwfFree(blocks[1]);
    CustomFree(blocks[2]);
    FreeMem(blocks[3]);
    for (int i = 4; i < 9; ++i)
    {
        ASSERT_NE(blocks[i], nullptr);
        CustomFree(blocks[i]);
    }
}

TEST(AllocHooks, ReallocCopiesNoMoreThanEitherBlockHolds)
{
    auto* small = static_cast<unsigned char*>(CustomAlloc(8));
    std::memset(small, 0xAB, 8);
    // The old block belongs to CustomRealloc from here on, so only the newest pointer is freed. Of
    // the 4096 bytes just the first 8 have known contents.
    auto* grown = static_cast<unsigned char*>(CustomRealloc(small, 4096));
    ASSERT_NE(grown, nullptr);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(grown[i], 0xAB);
    auto* shrunk = static_cast<unsigned char*>(CustomRealloc(grown, 4));
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(shrunk[3], 0xAB);
    CustomFree(shrunk);
    void* fresh = CustomRealloc(nullptr, 32);
    EXPECT_NE(fresh, nullptr);
    CustomFree(fresh);
}

TEST(AllocHooks, CountingMutexNeverGoesBelowZero)
{
    CMutex mutex;
    // This Unlock must leave 0, not -1: the count then runs 1, 2, 1, 0.
    mutex.Unlock();
    EXPECT_FALSE(mutex.IsLocked());
    mutex.Lock();
    mutex.Lock();
    mutex.Unlock();
    EXPECT_TRUE(mutex.IsLocked());
    mutex.Unlock();
    EXPECT_FALSE(mutex.IsLocked());
}

struct HugeRecord
{
    HugeRecord() { ++constructions; }
    static inline int constructions = 0;
    // 2^46 bytes is 64 TiB, a request meant to fail; three records still fit a 64-bit size without
    // overflow.
    char bytes[std::size_t{1} << 46];
};

TEST(AllocHooks, HintedNewThatFailsConstructsNothing)
{
    volatile std::size_t count = 3;
    ::testing::internal::CaptureStdout();
    HugeRecord* one = new (MemoryHintState{}) HugeRecord;
    HugeRecord* some = new (MemoryHintState{}) HugeRecord[count];
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(one, nullptr);
    EXPECT_EQ(some, nullptr);
    // Had the constructors run on the null results, this would be 1 + 3 = 4.
    EXPECT_EQ(HugeRecord::constructions, 0);
}

} // namespace
