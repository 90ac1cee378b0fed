// Experience ranks, the unlock queue's order against python's stable sorted,
// results, sponsors and tuning.
#include "CareerTestSupport.h"

#include "game/career/ResultManager.h"
#include "game/career/SponsorMng.h"
#include "game/career/TuningManager.h"
#include "game/career/UnlockManager.h"
#include "game/career/XPManager.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace
{

using namespace career_test;

TEST(Ranks, ExperienceBoundaries)
{
    const int ranks[][2] = {{-50, 1},     {0, 1},       {99, 1},      {100, 2},     {204, 2},     {205, 3},
                            {314, 3},     {315, 4},     {1339, 10},   {1340, 11},   {31335, 56},  {38469, 58},
                            {38470, 59},  {41524, 59},  {41525, 60},  {1000000, 60}};
    for (const auto& r : ranks)
        EXPECT_EQ(XPManager::GetRankForXP(r[0]), r[1]) << r[0];
    const int next[][2] = {{-3, 100}, {0, 100}, {1, 205}, {2, 315}, {3, 430}, {58, 41525}, {59, 45080}, {500, 45080}};
    for (const auto& n : next)
        EXPECT_EQ(XPManager::GetXPNextRank(n[0]), n[1]) << n[0];
}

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
        EXPECT_EQ(XPManager::GetRankForXP(total), k + 2) << k;
        EXPECT_EQ(XPManager::GetRankForXP(total - 1), k + 1) << k;
    }
}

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
        const auto expected = notice(static_cast<std::size_t>(count) + i);
        EXPECT_EQ(queue.m_queue[i].m_type, expected.first) << i;
        EXPECT_EQ(queue.m_queue[i].m_id, expected.second) << i;
    }

    // First in, first out, and the empty queue.
    EXPECT_TRUE(queue.IsTypeUnlock(UNLOCK_CUP));
    const int first = queue.GetFirstUnlock()->m_id;
    queue.PopFirstUnlock();
    EXPECT_NE(queue.GetFirstUnlock()->m_id, first);
    queue.ClearAllUnlock();
    EXPECT_EQ(queue.GetFirstUnlock(), nullptr);
    queue.PopFirstUnlock();
    queue.PopLastUnlock();
    EXPECT_FALSE(queue.IsTypeUnlock(UNLOCK_CUP));
}

TEST(Results, AValueNeverSetReadsZero)
{
    ResultManager results;
    EXPECT_EQ(results.GetResult(RESULT_JUMP), 0);
    results.SetResult(RESULT_JUMP, 620);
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
    EXPECT_EQ(sponsors.IUL_GetState(3), 5);
    EXPECT_EQ(sponsors.GetSponsor(), 3);
    EXPECT_EQ(sponsors.GetBonus(3), 0.05f);
    EXPECT_EQ(sponsors.GetBonus(8), 1500.0f);
    EXPECT_EQ(sponsors.GetBonus(11), 0.0f);
    sponsors.m_online = true;
    EXPECT_EQ(sponsors.GetBonus(3), 0.0f);
    sponsors.m_online = false;
    sponsors.UnlockAll();
    EXPECT_EQ(sponsors.IUL_GetState(0), 1);
    EXPECT_EQ(sponsors.IUL_GetState(2), 2);
    EXPECT_EQ(sponsors.IUL_GetState(3), 5);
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
    TuningManager::GetBoost(0, 0, 1, 0, 2, true, &kept);
    EXPECT_EQ(kept.m_candidate, kept.m_current);
    EXPECT_EQ(kept.m_candidateSteps, kept.m_currentSteps);
    EXPECT_EQ(TuningManager::GetTuningIncrease(9, 2, 6), 5000.0f);
    EXPECT_EQ(TuningManager::GetTuningIncrease(10, 0, 0), 0.0f);

    TuningManager tuning;
    tuning.IUL_Init();
    EXPECT_EQ(tuning.IUL_GetCount(), 30);
    tuning.IUL_SetState(4, 2);
    tuning.UnlockAll();
    EXPECT_EQ(tuning.IUL_GetState(4), 1);
    EXPECT_EQ(tuning.IUL_GetState(29), 1);
}

} // namespace

#include "game/career/RaceBooks.h"

#include <cstring>

namespace
{

TEST(WinBooks, CashResultsByCategory)
{
    std::int32_t cash[race_books::SCRIPT_EVENT_COUNT] = {};
    cash[5] = 25000;
    cash[3] = 2000;
    cash[17] = 300;
    cash[13] = 620;
    cash[21] = -500;
    cash[18] = 150;
    EXPECT_EQ(race_books::WriteCashResults(cash, 98765), 27570);
    ResultManager* results = ResultManager::GetInstance();
    const int expected[8] = {25000, 2000, 300, 620, -500, 150, 27570, 98765};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(results->GetResult(static_cast<ResultType>(i)), expected[i]) << i;
    ResultManager::ManageInstance(true);
}

TEST(WinBooks, ExperienceFromRaceCash)
{
    const int cases[][2] = {{30000, 60}, {499, 0}, {500, 1}, {-499, 0}, {-1000, -2}};
    for (const auto& c : cases)
        EXPECT_EQ(race_books::EarnedXP(c[0]), c[1]) << c[0];
    // Old experience 150 (rank 2) and 30000 cash: 210, rank 3, next at 430.
    EXPECT_EQ(XPManager::GetRankForXP(150), 2);
    EXPECT_EQ(XPManager::GetRankForXP(150 + race_books::EarnedXP(30000)), 3);
    EXPECT_EQ(XPManager::GetXPNextRank(3), 430);
}

TEST(WinBooks, NetworkTableSortNeverMovesAMissingTimeForward)
{
    const struct
    {
        std::int32_t times[6];
        const char* order;
    } cases[] = {
        {{5000, 0, 3000, 4000, 0, 0}, "ABCDEF"},
        {{5000, 3000, 4000, 0, 0, 0}, "BCADEF"},
        {{6000, 5000, 4000, 3000, 2000, 1000}, "FEDCBA"},
        {{0, 0, 0, 0, 0, 0}, "ABCDEF"},
        {{-5, 3000, 1000, 0, 2000, 9000}, "ACBDEF"},
    };
    for (const auto& c : cases)
    {
        race_books::NetResult table[race_books::NET_RESULTS] = {};
        for (int i = 0; i < race_books::NET_RESULTS; ++i)
        {
            table[i].name[0] = static_cast<char>('A' + i);
            table[i].time = c.times[i];
            table[i].memberId = 100 + i;
        }
        race_books::SortNetResults(table);
        std::string order;
        for (const auto& entry : table)
            order += entry.name[0];
        EXPECT_EQ(order, c.order) << c.order;
        EXPECT_EQ(race_books::NetPlace(table, 100 + (c.order[0] - 'A'), 4), 1);
        EXPECT_EQ(race_books::NetPlace(table, 7, 4), 4);
    }
}

TEST(WinBooks, PodiumAnimationAndVoiceLines)
{
    EXPECT_EQ(race_books::PlaceAnimation(3), "r_3");
    EXPECT_EQ(race_books::PlaceAnimation(6), "r_6");
    EXPECT_EQ(race_books::PlaceAnimation(0), "");
    EXPECT_EQ(race_books::PlaceAnimation(7), "");
    std::set<int> timeAttack;
    std::set<int> first;
    for (int draw = 0; draw < 6; ++draw)
    {
        const auto pick = [draw](int n) { return draw % n; };
        timeAttack.insert(race_books::WinVoiceLine(2, 1, pick));
        first.insert(race_books::WinVoiceLine(0, 1, pick));
    }
    EXPECT_EQ(timeAttack, (std::set<int>{137, 138, 139, 142, 144}));
    EXPECT_EQ(first, (std::set<int>{131, 132, 133, 134, 135, 136}));
    EXPECT_EQ(race_books::WinVoiceLine(0, 3, [](int n) { return n - 1; }), 146);
    EXPECT_EQ(race_books::WinVoiceLine(0, 5, [](int n) { return n - 1; }), 144);
}

} // namespace
