/*
 * Checks the string interning heap, in which equal texts share one reference-counted entry, so
 * equality can be seen from the entry pointer. Looking an entry up takes no reference; the string
 * objects do, and the last one to let go removes the entry. The heap exists between init and exit,
 * and the later tests cover what happens to strings that outlive it and to entries created and
 * freed by several threads at once. The null string and the empty string are separate values
 * throughout.
 */
#include "engine/core/InitializationSteps.h"
#include "engine/core/SSharedString.h"
#include "engine/testing/LogCatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

using travik::core::SSharedString;
using SData = travik::core::detail::SSharedStringHeapEntry::SData;

namespace
{

// Gives each test a fresh heap. Strings local to a test body are destroyed before TearDown runs,
// so exit finds none of them still held.
class SharedStrings : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(travik::init()); }
    void TearDown() override { ASSERT_TRUE(travik::exit()); }
};

TEST_F(SharedStrings, InternedOnceAndFreedAtCountZero)
{
    // The second argument decides what happens when the text is absent: true creates the entry,
    // false reports null.
    SData* entry = SData::get("diffuse", true);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(SData::get("diffuse", true), entry);
    EXPECT_EQ(entry->ReferenceCount.load(), 0);
    EXPECT_STREQ(entry->getText(), "diffuse");
    {
        SSharedString first = "diffuse";
        EXPECT_EQ(first.getData(), entry);
        EXPECT_EQ(entry->ReferenceCount.load(), 1);
        // The text comes from a different buffer, so arriving at the same entry shows that the
        // lookup goes by content and not by address.
        std::string copyOfText = "diffuse";
        SSharedString second = copyOfText.c_str();
        EXPECT_EQ(entry->ReferenceCount.load(), 2);
        EXPECT_TRUE(first == second);
        EXPECT_EQ(travik::core::getSharedStringCount(), 1u);
    }
    EXPECT_EQ(SData::get("diffuse", false), nullptr);
    EXPECT_EQ(travik::core::getSharedStringCount(), 0u);
}

TEST_F(SharedStrings, EmptyAndNullTexts)
{
    // The empty text has an entry even when creation is not asked for, and that entry is left out
    // of the shared string count.
    SData* empty = SData::get("", false);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SData::get("", true), empty);
    EXPECT_EQ(SData::get(nullptr, true), nullptr);
    // Something besides this test already holds the empty entry, so the count is compared with its
    // earlier value instead of with zero.
    const std::int32_t before = empty->ReferenceCount.load();
    {
        SSharedString a = "";
        SSharedString b = a;
        EXPECT_TRUE(a.empty());
        EXPECT_STREQ(a.get(), "");
        EXPECT_TRUE(a == "");
        EXPECT_FALSE(a == nullptr);
    }
    EXPECT_EQ(empty->ReferenceCount.load(), before);
    EXPECT_GT(before, 0);
    EXPECT_EQ(travik::core::getSharedStringCount(), 0u);

    SSharedString none;
    EXPECT_TRUE(none == nullptr);
    EXPECT_FALSE(none == "");
    EXPECT_EQ(none.get(), nullptr);
    // Interns a text and releases it again at once, so the count below shows that assigning null
    // frees the old entry.
    none = "x";
    none = nullptr;
    EXPECT_EQ(none.getData(), nullptr);
    EXPECT_EQ(travik::core::getSharedStringCount(), 0u);
}

TEST_F(SharedStrings, ManyTextsEachFoundOnce)
{
    std::vector<SSharedString> held;
    std::set<const SData*> entries;
    for (int i = 0; i < 1000; ++i)
    {
        held.emplace_back(("name" + std::to_string(i)).c_str());
        entries.insert(held.back().getData());
    }
    EXPECT_EQ(entries.size(), 1000u);
    EXPECT_EQ(travik::core::getSharedStringCount(), 1000u);
    for (int i = 0; i < 1000; ++i)
    {
        const std::string text = "name" + std::to_string(i);
        SData* found = SData::get(text.c_str(), false);
        ASSERT_EQ(found, held[static_cast<std::size_t>(i)].getData()) << text;
        EXPECT_TRUE(held[static_cast<std::size_t>(i)] == text.c_str());
    }
    // Lookup is case-sensitive: this spelling was not interned, so the result is null and differs
    // from the entry for "name1".
    EXPECT_NE(SData::get("Name1", false), held[1].getData());
    SSharedString upper = "NAME7";
    EXPECT_FALSE(upper == held[7]);
    EXPECT_EQ(travik::core::getSharedStringCount(), 1001u);
}

TEST_F(SharedStrings, AssignmentsAndOrder)
{
    SSharedString a = "alpha";
    SSharedString b = "beta";
    SSharedString& alias = a;
    // Self-assignment with a single holder: releasing the old entry before taking the new one
    // would free "alpha" in between.
    a = alias;
    EXPECT_TRUE(a == "alpha");
    a = b;
    EXPECT_TRUE(a == b);
    // a was the only holder of "alpha", so assigning b to it removed the entry.
    EXPECT_EQ(SData::get("alpha", false), nullptr);
    // The argument points into the text of the entry that a itself holds, so the assignment reads
    // from storage it is also releasing.
    a = a.get();
    EXPECT_TRUE(a == "beta");
    SSharedString moved = std::move(a);
    EXPECT_EQ(a.getData(), nullptr);
    EXPECT_TRUE(moved == "beta");

    std::map<SSharedString, int> ordered;
    ordered["zeta"] = 1;
    ordered["eta"] = 2;
    // A null string is a valid key and sorts before the others. c_str() turns it into "", whereas
    // get() would return null.
    ordered[SSharedString()] = 3;
    std::vector<std::string> keys;
    for (const auto& [key, value] : ordered)
    {
        keys.push_back(key.c_str());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"", "eta", "zeta"}));
}

TEST(SharedStringHeapLifetime, ExitWithHeldStringLogsOnceAndLaterReleaseIsSafe)
{
    ::travik::test::CLogCatcher logger;
    ASSERT_TRUE(travik::init());
    // Allocated with new so that the test can choose the moment of its release, after exit.
    auto* held = new SSharedString("outlives the heap");
    SSharedString shared = *held;
    ASSERT_TRUE(travik::exit());
    // Two string objects are still alive, yet exit succeeds and reports them in a single message.
    ASSERT_EQ(logger.entries.size(), 1u);
    EXPECT_EQ(logger.entries[0].text, "Shared string objects not properly cleaned up");
    EXPECT_EQ(logger.entries[0].level, travik::ELL_ERROR);

    // Outside the heap's lifetime nothing new is interned, and the last
    // release frees the entry without touching the gone heap.
    EXPECT_TRUE(*held == "outlives the heap");
    delete held;
    EXPECT_TRUE(shared == "outlives the heap");
    // Drops the last reference to the old entry. With no heap running the new text is not
    // interned, which leaves the string null.
    shared = "late";
    EXPECT_EQ(shared.getData(), nullptr);
    EXPECT_EQ(SData::get("late", true), nullptr);
    EXPECT_EQ(travik::core::getSharedStringCount(), 0u);

    ASSERT_TRUE(travik::init());
    SSharedString fresh = "outlives the heap";
    EXPECT_EQ(travik::core::getSharedStringCount(), 1u);
    fresh = nullptr;
    ASSERT_TRUE(travik::exit());
    // The second exit found nothing held, so the one message from the first exit is still the only
    // one.
    EXPECT_EQ(logger.entries.size(), 1u);
}

TEST_F(SharedStrings, SharedAcrossThreads)
{
    // Threads intern, copy and drop the same small set of names at once, so
    // entries are created, shared and freed concurrently.
    constexpr int Threads = 4;
    std::atomic<bool> wrongEntry{false};
    // Holds this entry for the whole run, so every thread must find the same one, while the other
    // names may drop to zero and be created again.
    SSharedString keeper = "name3";
    auto work = [&](int seed)
    {
        for (int round = 0; round < 3000; ++round)
        {
            // Stepping by 7 modulo 8 visits all eight names before repeating: seed 0 gives 0, 7,
            // 6, 5 and so on, and seed 1 gives 1, 0, 7.
            const std::string text = "name" + std::to_string((round * 7 + seed) % 8);
            SSharedString a = text.c_str();
            SSharedString b = a;
            SSharedString c = text.c_str();
            if (!(a == c) || std::strcmp(b.get(), text.c_str()) != 0)
            {
                wrongEntry = true;
            }
            if (text == "name3" && !(c == keeper))
            {
                wrongEntry = true;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < Threads; ++i)
    {
        threads.emplace_back(work, i);
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_FALSE(wrongEntry);
    EXPECT_EQ(travik::core::getSharedStringCount(), 1u);
    EXPECT_EQ(keeper.getData()->ReferenceCount.load(), 1);
}

} // namespace
