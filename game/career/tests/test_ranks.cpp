// Experience ranks, the unlock queue's order against python's stable sorted,
// results, sponsors and tuning.
#include "CareerTestSupport.h"

#include "game/career/ResultManager.h"
#include "game/career/SponsorMng.h"
#include "game/career/TuningManager.h"
#include "game/career/UnlockManager.h"
#include "game/career/XPManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace
{

using namespace career_test;

TEST(Ranks, ExperienceBoundaries)
{
    // Each threshold is tested on both sides, so 204 is still rank 2 and 205 is already rank 3.
    // The outer rows pin the clamping: negative experience stays at rank 1, and anything from
    // 41525 up stays at rank 60.
    const int ranks[][2] = {{-50, 1},     {0, 1},       {99, 1},      {100, 2},     {204, 2},     {205, 3},
                            {314, 3},     {315, 4},     {1339, 10},   {1340, 11},   {31335, 56},  {38469, 58},
                            {38470, 59},  {41524, 59},  {41525, 60},  {1000000, 60}};
    for (const auto& r : ranks)
        EXPECT_EQ(XPManager::GetRankForXP(r[0]), r[1]) << r[0];
    // The argument counts from zero, so 0 stands for rank 1 and yields 100, the start of rank 2.
    // Negative arguments read as 0 and those above 59 as 59.
    const int next[][2] = {{-3, 100}, {0, 100}, {1, 205}, {2, 315}, {3, 430}, {58, 41525}, {59, 45080}, {500, 45080}};
    for (const auto& n : next)
        EXPECT_EQ(XPManager::GetXPNextRank(n[0]), n[1]) << n[0];
}

// The expected totals are rebuilt from the multipliers. Each step is 100 plus 5 times the running
// multiplier sum, so the first steps after 100 are 105, 110 and 115, giving 205, 315 and 430.
// Changing one multiplier shifts all later rank starts.
TEST(Ranks, TheRankStartsMatchTheMultiplierTable)
{
    // Python sums the table: rank r starts at total(r - 2).
    const auto bytes = writerBytes(R"(
(lambda m: (lambda steps: struct.pack('<59i', *[100 + sum(steps[1:k + 1]) for k in range(59)]))(
    [100] + [0] * 59 if False else [100 + 5 * sum(m[1:j + 1]) for j in range(60)]))(
    [0, 1, 1, 1, 1, 2, 2, 2, 2, 10, 1, 1, 1, 2, 2, 2, 3, 3, 3, 10, 1, 1, 1, 1, 2, 2, 2, 2, 3, 10,
     1, 1, 2, 2, 3, 4, 5, 6, 8, 10, 1, 3, 6, 9, 12, 15, 20, 25, 30, 35, 6, 12, 18, 24, 32, 40, 46, 60, 80, 100]))");
    ASSERT_EQ(bytes.size(), 59u * 4);
    for (int k = 0; k < 59; ++k)
    {
        std::int32_t total = 0;
        std::memcpy(&total, &bytes[static_cast<std::size_t>(k) * 4], 4);
        EXPECT_EQ(XPManager::GetXPNextRank(k), total) << k;
        // A total belongs to the rank it opens: at k = 1, 205 gives rank 3 and 204 gives rank 2.
        EXPECT_EQ(XPManager::GetRankForXP(total), k + 2) << k;
        EXPECT_EQ(XPManager::GetRankForXP(total - 1), k + 1) << k;
    }
}

// The id is the notice's position in the input, so two notices of equal priority reveal whether
// their order was kept. Kinds 4 and 7 to 9 all sort with key 0 and therefore stay interleaved as
// they arrived.
TEST(UnlockQueue, SortsLikePythonsStableSorted)
{
    // Random notices, kinds 0 to 9 (7 to 9 have no priority: 0), and
    // python's sorted by the priority table.
    const auto bytes = writerBytes(R"(
(lambda rnd: (lambda q: struct.pack('<i', len(q)) + b''.join(struct.pack('<ii', *n) for n in q) +
    b''.join(struct.pack('<ii', *n) for n in sorted(q, key=lambda n: [3, 4, 5, 1, 0, 6, 2, 0, 0, 0][n[0]])))(
    [(rnd.randrange(10), i) for i in range(60)]))(__import__('random').Random(91)))");
    ASSERT_GE(bytes.size(), 4u);
    std::int32_t count = 0;
    std::memcpy(&count, bytes.data(), 4);
    // After the count come two lists of 8-byte pairs, the input and then the sorted copy, hence 16
    // bytes per notice: 4 + 16 * 60 = 964.
    ASSERT_EQ(bytes.size(), 4u + 16u * static_cast<std::size_t>(count));
    const auto notice = [&](std::size_t i)
    {
        std::int32_t kind = 0;
        std::int32_t id = 0;
        std::memcpy(&kind, &bytes[4 + 8 * i], 4);
        std::memcpy(&id, &bytes[8 + 8 * i], 4);
        return std::make_pair(kind, id);
    };
    UnlockManager queue;
    queue.UnlockInit();
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i)
        queue.AddUnlockedItem({static_cast<UnlockType>(notice(i).first), notice(i).second});
    queue.SortUnlockedItem();
    ASSERT_EQ(queue.m_queue.size(), static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < queue.m_queue.size(); ++i)
    {
        // Indexes from count onwards reach the sorted list, which follows the input directly.
        const auto expected = notice(static_cast<std::size_t>(count) + i);
        EXPECT_EQ(queue.m_queue[i].m_type, expected.first) << i;
        EXPECT_EQ(queue.m_queue[i].m_id, expected.second) << i;
    }

    // First in, first out, and the empty queue.
    EXPECT_TRUE(queue.IsTypeUnlock(UNLOCK_CUP));
    // The id is copied before the pop. Ids are unique, so a different one at the front proves that
    // the first notice has gone.
    const int first = queue.GetFirstUnlock()->m_id;
    queue.PopFirstUnlock();
    EXPECT_NE(queue.GetFirstUnlock()->m_id, first);
    queue.ClearAllUnlock();
    EXPECT_EQ(queue.GetFirstUnlock(), nullptr);
    // Popping from either end of an empty queue must be harmless.
    queue.PopFirstUnlock();
    queue.PopLastUnlock();
    EXPECT_FALSE(queue.IsTypeUnlock(UNLOCK_CUP));
}

TEST(Results, AValueNeverSetReadsZero)
{
    ResultManager results;
    EXPECT_EQ(results.GetResult(RESULT_JUMP), 0);
    results.SetResult(RESULT_JUMP, 620);
    // A later value replaces the earlier one, even when it is smaller: 620 followed by 0 reads 0.
    results.SetResult(RESULT_JUMP, 0);
    EXPECT_EQ(results.GetResult(RESULT_JUMP), 0);
    results.SetResult(RESULT_WRECK, -500);
    EXPECT_EQ(results.GetResult(RESULT_WRECK), -500);
}

TEST(Goods, SponsorsActivateOneAtATime)
{
    SponsorMng sponsors;
    sponsors.IUL_Init();
    EXPECT_EQ(sponsors.IUL_GetCount(), 7);
    sponsors.IUL_SetState(2, 2);
    sponsors.SetSponsor(1);
    sponsors.SetSponsor(3);
    EXPECT_EQ(sponsors.IUL_GetState(1), 1);
    // State 5 marks the active sponsor. Choosing 3 leaves the previously chosen 1 at state 1.
    EXPECT_EQ(sponsors.IUL_GetState(3), 5);
    EXPECT_EQ(sponsors.GetSponsor(), 3);
    EXPECT_EQ(sponsors.GetBonus(3), 0.05f);
    EXPECT_EQ(sponsors.GetBonus(8), 1500.0f);
    EXPECT_EQ(sponsors.GetBonus(11), 0.0f);
    // Online play zeroes the bonus while the flag is set, so it is cleared again before the
    // remaining checks.
    sponsors.m_online = true;
    EXPECT_EQ(sponsors.GetBonus(3), 0.0f);
    sponsors.m_online = false;
    sponsors.UnlockAll();
    EXPECT_EQ(sponsors.IUL_GetState(0), 1);
    // Unlocking everything keeps the states 2 and 5 that are already there.
    EXPECT_EQ(sponsors.IUL_GetState(2), 2);
    EXPECT_EQ(sponsors.IUL_GetState(3), 5);
    // Passing -1 deselects the sponsor, and every bonus kind then reads 0.
    sponsors.SetSponsor(-1);
    EXPECT_EQ(sponsors.GetSponsor(), -1);
    for (int kind = 0; kind < 11; ++kind)
        EXPECT_EQ(sponsors.GetBonus(kind), 0.0f);
    // Items outside the set are neither read nor written.
    sponsors.IUL_SetState(7, 5);
    EXPECT_EQ(sponsors.IUL_GetState(7), 0);
    EXPECT_EQ(sponsors.IUL_GetState(-1), 0);
}

TEST(Goods, TuningSumsAndBoosts)
{
    float values[6] = {};
    const int levels[10] = {2, -1, 0, -1, -1, -1, -1, -1, 1, -1};
    TuningManager::GetTuningValues(values, levels);
    EXPECT_FLOAT_EQ(values[0], 0.035f);
    EXPECT_FLOAT_EQ(values[1], 0.04f);
    EXPECT_FLOAT_EQ(values[2], 0.1f);
    EXPECT_FLOAT_EQ(values[3], 0.0f);

    CarBoost boost;
    TuningManager::GetBoost(0, 0, 1, 0, 2, false, &boost);
    EXPECT_FLOAT_EQ(boost.m_current, 0.01f);
    EXPECT_EQ(boost.m_currentSteps, 2);
    EXPECT_FLOAT_EQ(boost.m_candidate, 0.02f);
    EXPECT_EQ(boost.m_candidateSteps, 3);
    CarBoost kept;
    // The same arguments with the flag set make the candidate equal the current boost, in both
    // value and steps.
    TuningManager::GetBoost(0, 0, 1, 0, 2, true, &kept);
    EXPECT_EQ(kept.m_candidate, kept.m_current);
    EXPECT_EQ(kept.m_candidateSteps, kept.m_currentSteps);
    EXPECT_EQ(TuningManager::GetTuningIncrease(9, 2, 6), 5000.0f);
    // Category 9 is the last one, so 10 falls outside and reads 0.
    EXPECT_EQ(TuningManager::GetTuningIncrease(10, 0, 0), 0.0f);

    TuningManager tuning;
    tuning.IUL_Init();
    EXPECT_EQ(tuning.IUL_GetCount(), 30);
    tuning.IUL_SetState(4, 2);
    tuning.UnlockAll();
    // Unlike the sponsors, a tuning item in state 2 is put back to 1 by the unlock.
    EXPECT_EQ(tuning.IUL_GetState(4), 1);
    EXPECT_EQ(tuning.IUL_GetState(29), 1);
}

} // namespace
