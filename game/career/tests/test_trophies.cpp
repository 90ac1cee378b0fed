// Trophies: takedown spans, the two phases of the conditions, and the
// profile bits.
#include "CareerTestSupport.h"

#include "game/career/EventManager.h"
#include "game/career/ProfileManager.h"
#include "game/career/TrophyManager.h"

#include <gtest/gtest.h>

#include <set>

namespace
{

using namespace career_test;

class Trophies : public ::testing::Test
{
protected:
    void SetUp() override
    {
        profiles = ProfileManager::GetInstance();
        profiles->m_current = ProfileManager::PROFILE_PLAYER;
    }
    void TearDown() override { ProfileManager::ManageInstance(true); }
    std::uint32_t bits() { return profiles->GetPlayerProfile(ProfileManager::PROFILE_PLAYER)->m_scriptedTrophies; }

    ProfileManager* profiles = nullptr;
    TrophyManager trophies;
};

TEST_F(Trophies, ThreeTakedownsWithinTenSeconds)
{
    for (unsigned int t : {10000u, 15000u, 20001u})
        trophies.TakedownOpponent(t, 1);
    EXPECT_FLOAT_EQ(trophies.m_bestTakedownSpan, 10.001f);
    trophies.GenerateTrophies();
    EXPECT_EQ(bits() & (1u << 21), 0u);

    trophies.Clear();
    for (unsigned int t : {10000u, 15000u, 19999u})
        trophies.TakedownOpponent(t, 2);
    EXPECT_FLOAT_EQ(trophies.m_bestTakedownSpan, 9.999f);
    trophies.GenerateTrophies();
    EXPECT_EQ(bits(), 1u << 21);
    EXPECT_EQ(trophies.m_newTrophies, std::vector<std::int32_t>{21});
    EXPECT_EQ(trophies.m_takedownsByOpponent[2], 3);

    // A fourth takedown drops the oldest: spans 31.0, then 2.0.
    trophies.Clear();
    trophies.TakedownOpponent(0, 1);
    trophies.TakedownOpponent(30000, 1);
    trophies.TakedownOpponent(31000, 1);
    EXPECT_FLOAT_EQ(trophies.m_bestTakedownSpan, 31.0f);
    trophies.TakedownOpponent(32000, 1);
    EXPECT_FLOAT_EQ(trophies.m_bestTakedownSpan, 2.0f);
    EXPECT_EQ(trophies.m_takedownTimes, (std::vector<std::int32_t>{30000, 31000, 32000}));
}

TEST_F(Trophies, RunningRaceThresholdsAndWonTrophiesAreNotNew)
{
    profiles->GetPlayerProfile(ProfileManager::PROFILE_PLAYER)->m_scriptedTrophies = 1u << 5;
    trophies.m_takedowns = 5;
    trophies.SetMaxSpeed(479.9f);
    trophies.m_nitroPickups = 15;
    trophies.m_jumpTotal = 999.9f;
    trophies.m_ferovinOn = true;
    trophies.m_ferovinActivation = 4;
    for (int i = 0; i < 3; ++i)
        trophies.TakedownOpponentHyperSpeed();
    trophies.GenerateTrophies();
    EXPECT_EQ(bits(), (1u << 2) | (1u << 5) | (1u << 11) | (1u << 22));
    EXPECT_EQ(trophies.m_newTrophies, (std::vector<std::int32_t>{2, 11, 22}));
    trophies.SetMaxSpeed(480.0f);
    trophies.SetMaxDriftDistance(1000.0f);
    trophies.SetMaxDriftDistance(10.0f);
    trophies.GenerateTrophies();
    EXPECT_EQ(bits() & ((1u << 25) | (1u << 27)), (1u << 25) | (1u << 27));
    // Laps outside 1 to 3 are not recorded.
    trophies.SetLapRank(4, 1);
    trophies.SetLapBestJump(0, 50.0f);
    EXPECT_EQ(trophies.m_lapBestJump[0], 0.0f);
}

// The finished race's table, on a game whose race type, laps and career
// flag the cases set.
class FinishedRace : public CareerGame
{
};

TEST_F(FinishedRace, ConditionsByRaceTypePlaceAndStars)
{
    writeData();
    start();
    struct Case
    {
        const char* what;
        int type;
        bool career;
        int laps;
        int rank;
        int stars;
        std::set<int> expected;
    };
    const Case cases[] = {
        // First place in a clean normal race, led both laps, jumped high.
        {"normal win", 0, true, 2, 1, 3, {0, 8, 14, 15, 16, 23, 24}},
        // Time attack: no 0, 16, 24 (28 needs opponents: the test race has
        // none, so it holds where the type allows it).
        {"time attack", 2, true, 2, 1, 3, {8, 14, 15, 23}},
        // A career event lost without stars in 4th: 8 to 10 and 14 to 16
        // are not tested.
        {"lost career event", 0, true, 2, 4, 0, {24}},
        // The same place in a quick race: 14 to 16 are.
        {"lost quick race", 0, false, 2, 4, 0, {14, 15, 16, 24}},
        {"under pressure", 4, false, 2, 1, 1, {0, 8, 14, 15, 16, 18, 23, 24}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TrophyManager* trophies = game->GetTrophyMgr();
        PlayerProfile* profile = game->GetCurrentProfile();
        profile->m_scriptedTrophies = 0;
        trophies->Clear();
        game->m_raceType = c.type;
        game->m_isCareerEvent = c.career;
        game->m_laps = c.laps;
        trophies->m_raceFinished = true;
        trophies->m_rank = c.rank;
        trophies->m_stars = c.stars;
        trophies->m_driftTotal = 1000.0f;
        trophies->SetLapRank(1, 1);
        trophies->SetLapRank(2, 1);
        trophies->SetLapRank(3, 5); // a third lap does not count in a two-lap race
        trophies->SetLapBestJump(1, 7.5f);
        trophies->SetLapBestJump(2, 8.0f);
        trophies->GenerateTrophies();
        std::set<int> won;
        for (int i = 0; i < TROPHY_COUNT; ++i)
            if (profile->m_scriptedTrophies & (1u << i))
                won.insert(i);
        // Trophy 28 holds with no opponents outside types 2, 3 and 9.
        std::set<int> expected = c.expected;
        if (c.type != 2 && c.type != 3 && c.type != 9)
            expected.insert(28);
        EXPECT_EQ(won, expected);
    }
}

TEST_F(FinishedRace, CareerCompleteAndFiftyRaces)
{
    writeData();
    start();
    TrophyManager* trophies = game->GetTrophyMgr();
    PlayerProfile* profile = game->GetCurrentProfile();
    trophies->m_raceFinished = true;
    trophies->m_rank = 5;
    game->m_raceType = 2;
    profile->m_racesDriven = 49;
    EventManager* events = EventManager::Peek();
    events->SetEventState(0, 4);
    events->SetEventState(1, 4);
    trophies->GenerateTrophies();
    EXPECT_EQ(profile->m_scriptedTrophies & ((1u << 26) | (1u << 29)), 0u);
    events->SetEventState(2, 4);
    profile->m_racesDriven = 50;
    trophies->GenerateTrophies();
    EXPECT_EQ(profile->m_scriptedTrophies & ((1u << 26) | (1u << 29)), (1u << 26) | (1u << 29));
}

} // namespace
