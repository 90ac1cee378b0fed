// Events and cups from tools/career/careerwriter.py files, the unlock
// processing after a race, and damaged career files.
#include "CareerTestSupport.h"

#include "game/catalog/CarManager.h"
#include "game/career/CareerManager.h"
#include "game/career/EventManager.h"
#include "game/career/ProfileManager.h"
#include "game/career/SponsorMng.h"
#include "game/career/TuningManager.h"
#include "game/career/DecalsManager.h"
#include "game/career/UnlockManager.h"
#include "game/catalog/TrackManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

// Notices compare and print as (kind, id).
inline bool operator==(const UnlockInfos& a, const UnlockInfos& b)
{
    return a.m_type == b.m_type && a.m_id == b.m_id;
}

// Declared at global scope beside UnlockInfos, so argument-dependent lookup finds it from inside
// gtest. Without it a failed queue comparison would print raw bytes instead of the pair.
inline std::ostream& operator<<(std::ostream& out, const UnlockInfos& n)
{
    return out << "(" << n.m_type << ", " << n.m_id << ")";
}

namespace
{

using namespace career_test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Managers made without a game are dropped after each case.
class CareerTables : public ::testing::Test
{
protected:
    // The fixture's two pointers are filled by member initialisers, and gtest builds a new fixture
    // object for each case. Dropping both singletons here makes the next case start with newly
    // made managers instead of tables left from this one.
    void TearDown() override
    {
        EventManager::ManageInstance(true);
        CareerManager::ManageInstance(true);
    }
    EventManager* events = EventManager::GetInstance();
    CareerManager* career = CareerManager::GetInstance();
};

TEST_F(CareerTables, EventsReadAsTheWriterLaysThemOut)
{
    const auto bytes = writerBytes(R"(c.event_file([
        c.event(5, state=3, cat_low=2, cat_high=4, first_tip=10, last_tip=10, money=250, track_id=7,
                race_type=2, params=(2, 3, 30, 60, 90, 120, 150, 180), stars=(1000, 600, -1),
                bonus=(-1, 5, 2, -1), tracks=(3, 4), cars=(9,), tunings=(), decals=(1, 2, 3),
                sponsor=6, next_event=8, last_field=77),
        c.event(8, money=0)]))");
    ASSERT_TRUE(events->Load(bytes.data(), bytes.size()));
    ASSERT_EQ(events->GetEventCount(), 2);
    const sRaceEvent* e = events->GetEvent(0);
    EXPECT_EQ(events->GetEventIndexByID(8), 1);
    // Event 8 is second in the file, so its index is 1. The value 6 occurs only as the first
    // event's sponsor, so looking it up as an event id must give -1.
    EXPECT_EQ(events->GetEventIndexByID(6), -1);
    EXPECT_EQ(events->GetEventState(0), 3);
    EXPECT_TRUE(events->TestDefaultEventState(0, 3));
    EXPECT_EQ(events->GetEventCatLow(0), 2);
    EXPECT_EQ(events->GetEventCatHigh(0), 4);
    // Money is stored in hundredths: 250 becomes 2.5 and 0 becomes 0.0. Both are exact in binary,
    // so comparing with EXPECT_EQ is sound.
    EXPECT_EQ(events->GetEventMoneyMultiplier(0), 2.5f);
    EXPECT_EQ(events->GetEventMoneyMultiplier(1), 0.0f);
    EXPECT_EQ(events->GetEventTrackID(0), 7);
    EXPECT_EQ(events->GetEventGameType(0), 2);
    // Parameter 0 is the number of parameters and the values follow from 1, so index 8 is the
    // eighth value, 180. Index 9 is past the end and reads as 0.
    EXPECT_EQ(events->GetEventParam(0, 0), 8);
    EXPECT_EQ(events->GetEventParam(0, 8), 180);
    EXPECT_EQ(events->GetEventParam(0, 9), 0);
    EXPECT_THAT(e->m_tracks, ElementsAre(3, 4));
    EXPECT_THAT(e->m_cars, ElementsAre(9));
    EXPECT_TRUE(e->m_tunings.empty());
    EXPECT_THAT(e->m_decals, ElementsAre(1, 2, 3));
    EXPECT_EQ(e->m_sponsor, 6);
    EXPECT_EQ(e->m_nextEvent, 8);
    EXPECT_EQ(e->m_lastField, 77);
    // The first and last tip are both 10, which makes the random draw predictable here.
    EXPECT_EQ(events->GetLoadingTipStringID(0), 10);

    // Star levels: thresholds 1000, 600 and none.
    const int scores[][2] = {{1000, 3}, {999, 2}, {600, 2}, {599, 0}, {-5, 0}};
    // A score equal to a threshold earns its level. The -1 in the third place means the level
    // doesn't exist, so 599 earns 0 stars; taken as a real threshold it would give one star.
    for (const auto& s : scores)
        EXPECT_EQ(events->GetEventStarLevel(0, s[0]), s[1]) << s[0];
    // Thresholds are stored from the highest level down: level 3 reads the first entry, 1000, and
    // level 1 the last, -1. Level 4 is outside the table and also gives -1, so a caller can't tell
    // it from a level that is absent.
    EXPECT_EQ(events->GetLevelParameter(0, 3), 1000);
    EXPECT_EQ(events->GetLevelParameter(0, 1), -1);
    EXPECT_EQ(events->GetLevelParameter(0, 4), -1);
    // Bonus objectives: drift none, takedowns 5, wrecks 2, cash none.
    EXPECT_EQ(events->GetNextBonusType(0, -1), 1);
    // The search starts after the type passed in, so passing -1 begins at type 0 and passing each
    // result back walks the objectives in use. After 2 only type 3 is left; its target is -1, so
    // the walk ends with -1.
    EXPECT_EQ(events->GetNextBonusType(0, 1), 2);
    EXPECT_EQ(events->GetNextBonusType(0, 2), -1);
    // The two objectives are judged in opposite directions. Takedowns must reach their target, so
    // 7 against 5 passes; wrecks must not exceed theirs, so 3 against 2 fails and exactly 2
    // passes.
    events->m_playerBonus[1] = 7;
    events->m_playerBonus[2] = 3;
    EXPECT_TRUE(events->TestBonus(0, 1));
    EXPECT_FALSE(events->TestBonus(0, 2));
    events->m_playerBonus[2] = 2;
    EXPECT_TRUE(events->TestBonus(0, 2));
    EXPECT_FALSE(events->TestBonus(0, 4));
}

TEST_F(CareerTables, ATipRangeDrawsWithinItAndAReversedOneGivesTheFirst)
{
    const auto bytes = writerBytes("c.event_file([c.event(0, first_tip=20, last_tip=23), c.event(1, first_tip=9, "
                                   "last_tip=4)])");
    ASSERT_TRUE(events->Load(bytes.data(), bytes.size()));
    std::set<int> seen;
    // With four equally likely tips, the chance that 200 draws miss one is about 1 in 10^25, so
    // the exact set comparison below won't fail by bad luck. It also catches a draw outside 20 to
    // 23.
    for (int i = 0; i < 200; ++i)
        seen.insert(events->GetLoadingTipStringID(0));
    EXPECT_EQ(seen, (std::set<int>{20, 21, 22, 23}));
    EXPECT_EQ(events->GetLoadingTipStringID(1), 9);
}

TEST_F(CareerTables, CutAndBadCountFilesLeaveEmptyTables)
{
    const auto eventFile = writerBytes("c.event_file([c.event(0, tracks=(1, 2)), c.event(1, cars=(3,))])");
    const auto cupFile = writerBytes("c.cup_file([c.cup(0, events=(0, 1)), c.cup(1, events=(2,))])");
    // Both tables are filled from whole files first. The first refused load, of size 0, must
    // therefore empty a table that held entries, not merely leave an empty one alone.
    ASSERT_TRUE(events->Load(eventFile.data(), eventFile.size()));
    ASSERT_TRUE(career->Load(cupFile.data(), cupFile.size()));
    // Every cut, at every byte, is refused.
    for (std::size_t size = 0; size < eventFile.size(); ++size)
    {
        EXPECT_FALSE(events->Load(eventFile.data(), size)) << size;
        EXPECT_EQ(events->GetEventCount(), 0);
    }
    for (std::size_t size = 0; size < cupFile.size(); ++size)
    {
        EXPECT_FALSE(career->Load(cupFile.data(), size)) << size;
        EXPECT_EQ(career->GetCupCount(), 0);
    }
    // Three cases give a count that is negative or larger than the entries present. The last
    // changes finished bytes, turning the first little-endian pair (1, 1) into (-3, 1).
    const char* const badEvents[] = {
        "c.event_file([], count=-1)",
        "c.event_file([c.event(0)], count=0x7FFFFFFF)",
        "c.event_file([c.event(0)], count=2)",
        "c.event_file([c.event(0, params=(1,))]).replace(struct.pack('<ii', 1, 1), struct.pack('<ii', -3, 1), 1)",
    };
    for (const char* code : badEvents)
    {
        const auto bytes = writerBytes(code);
        EXPECT_FALSE(events->Load(bytes.data(), bytes.size())) << code;
    }
    // Large counts also test the size arithmetic: 1 << 30 entries of four bytes make 2^32 bytes,
    // which is 0 in 32 bits and would pass a naive check against the file's length.
    const char* const badCups[] = {
        "c.cup_file([], count=-2)",
        "c.cup_file([c.cup(0)], count=1 << 30)",
        "struct.pack('<6i', 1, 0, 0, 0, 0, -1)",
        "struct.pack('<6i', 1, 0, 0, 0, 0x40000000, 7)",
    };
    for (const char* code : badCups)
    {
        const auto bytes = writerBytes(code);
        EXPECT_FALSE(career->Load(bytes.data(), bytes.size())) << code;
    }
}

TEST_F(CareerTables, CupsStarsCompletionAndTheNextEvent)
{
    // 30 events: ids 0 to 29, the first 7 completed, event 10 with 3 stars,
    // event 11 with 2; cup ids 0, 4, 4 (a duplicate), 9.
    const auto eventBytes = writerBytes("c.event_file([c.event(i, state=4 if i < 7 else (3 if i in (12, 13) else 0)) "
                                        "for i in range(30)])");
    const auto cupBytes = writerBytes(
        "c.cup_file([c.cup(0, state=1, events=range(0, 10)), c.cup(4, state=2, star_unlock=2, events=range(10, 20)),"
        " c.cup(4, state=0, star_unlock=3, events=range(20, 30)), c.cup(9, state=0, star_unlock=1)])");
    ASSERT_TRUE(events->Load(eventBytes.data(), eventBytes.size()));
    ASSERT_TRUE(career->Load(cupBytes.data(), cupBytes.size()));
    events->SetEventStar(10, 3);
    events->SetEventStar(11, 2);

    // Positions 1 and 2 both have id 4; the lookup returns the first match.
    EXPECT_EQ(career->GetCupIndexByID(4), 1);
    EXPECT_EQ(career->GetCupIndexByID(5), -1);
    EXPECT_EQ(career->GetEventID(1, 2), 12);
    EXPECT_EQ(career->GetEventID(1, 10), -1);
    // Only position 1 has state 2. From 0 the search moves on to it; from 1 and from 3 no later
    // cup is open, so the position passed in comes back.
    EXPECT_EQ(career->GetNextCup(0), 1);
    EXPECT_EQ(career->GetNextCup(1), 1);
    EXPECT_EQ(career->GetNextCup(3), 3);
    EXPECT_EQ(career->GetStarTotal(), 5);
    // Cups 2 (star unlock 3) and 3 (star unlock 1) both qualify: the lowest
    // position wins.
    EXPECT_EQ(career->GetNextUnlockCup(), 2);
    EXPECT_EQ(career->GetLastUnlockCupID(), 4);
    // 7 * 100 / 30 is 23.3, and the fraction is dropped.
    EXPECT_EQ(career->GetCompletion(), 23); // 7 of 30 entries
    EXPECT_FALSE(career->IsCupCompleted(0));
    EXPECT_TRUE(career->IsCupCompleted(3)); // no events

    // The first cup's events waiting for their cup open at start.
    career->m_cups[0].m_id = 7;
    // Together with the line above, this moves id 0 from position 0 to position 1, which shows
    // that the first cup is found by its id and not by its place. Its list is events 10 to 19:
    // event 12 goes from state 3 to 2, while event 14, in state 0, is not waiting for the cup and
    // stays shut.
    career->m_cups[1].m_id = 0;
    career->OpenFirstCup();
    EXPECT_EQ(events->GetEventState(12), 2);
    EXPECT_EQ(events->GetEventState(14), 0);

    // The next event: the current cup (id 0, now at position 1) has event 12
    // open at list position 2; the cup argument receives that position.
    int cup = 3;
    // The result is a position in the cup's event list, not an event id: events 10 and 11 are in
    // state 0, so event 12 at position 2 is the first one open. With true the cup argument keeps
    // its 3; with false it is set to 1.
    EXPECT_EQ(career->GetNextEvent(cup, true), 2);
    EXPECT_EQ(cup, 3);
    EXPECT_EQ(career->GetNextEvent(cup, false), 2);
    EXPECT_EQ(cup, 1);

    career->UnlockAll();
    EXPECT_EQ(career->GetCupState(2), 2);
    EXPECT_EQ(career->GetCupState(1), 2);
    EXPECT_EQ(events->GetEventState(25), 2);
}

TEST_F(CareerTables, NoEntriesIsNoCompletionAndSingleCupIsTheLast)
{
    const auto cupBytes = writerBytes("c.cup_file([c.cup(3, state=0)])");
    ASSERT_TRUE(career->Load(cupBytes.data(), cupBytes.size()));
    // The cup lists no events, so the percentage has a total of zero and must come out as 0
    // without a division.
    EXPECT_EQ(career->GetCompletion(), 0);
    EXPECT_EQ(career->GetLastUnlockCupID(), 3);
    // A cup listing events the table lacks counts them as not completed.
    career->m_cups[0].m_events = {40, 41};
    EXPECT_EQ(career->GetCompletion(), 0);
    // Unlike a cup with an empty list, which counts as completed, a cup whose ids can't be found
    // does not.
    EXPECT_FALSE(career->IsCupCompleted(0));
    EXPECT_EQ(career->GetStarTotal(), 0);
}

// The unlock processing on the sample game: car i needs i stars.
class Unlocks : public CareerGame
{
protected:
    // Cup 0 holds the sample events 0 to 2; cup 1 (3 stars) events 3 to 5,
    // of which 3 and 4 wait for their cup; 3 and 4 open 5.
    void startCareer()
    {
        // Runs after the sample data is written and replaces both career files. It has to come
        // before start(), because the tables are loaded while the game starts.
        writeData(R"(
ev = c.sample_events() + [c.event(3, state=3, next_event=5, tracks=(5,)), c.event(4, state=3, next_event=5),
                          c.event(5, state=0)]
put('file01e.bin', c.event_file(ev))
put('file01c.bin', c.cup_file([c.cup(0, state=1, events=(0, 1, 2)), c.cup(1, state=0, star_unlock=3, events=(3, 4, 5))]))
)");
        start();
        events = EventManager::Peek();
        career = CareerManager::Peek();
        queue = UnlockManager::GetInstance();
    }
    // Returns a copy, so a list a test has taken stays as it was when a later race refills the
    // queue.
    std::vector<UnlockInfos> notices() const { return queue->m_queue; }

    EventManager* events = nullptr;
    CareerManager* career = nullptr;
    UnlockManager* queue = nullptr;
};

TEST_F(Unlocks, ALostRaceOpensOnlyWhatTheStarsReach)
{
    startCareer();
    BaseCarManager* cars = game->GetCarMgr();
    events->SetEventStar(0, 2);
    const int saves = ProfileManager::Peek()->m_saves;
    EXPECT_TRUE(events->ProcessEventUnlockable(0, false));
    // Cars with 1 and 2 stars (ids 2 and 3); car id 1 is owned already.
    EXPECT_THAT(notices(), ElementsAre(UnlockInfos{UNLOCK_CAR, 2}, UnlockInfos{UNLOCK_CAR, 3}));
    // Car states go by index but notices carry ids: index 1 is id 2. Index 3 needs 3 stars and
    // only 2 are held, so it stays locked.
    EXPECT_EQ(cars->GetCarState(1), 2);
    EXPECT_EQ(cars->GetCarState(3), 0);
    EXPECT_EQ(events->GetEventState(0), 2);
    EXPECT_EQ(events->GetEventState(1), 0);
    EXPECT_EQ(TrackManager::Peek()->GetTrackState(1), 0);
    EXPECT_EQ(career->GetCupState(1), 0);
    // Two cars opened, yet the call saves the profile once.
    EXPECT_EQ(ProfileManager::Peek()->m_saves, saves + 1);
    // Nothing new: nothing opened.
    EXPECT_FALSE(events->ProcessEventUnlockable(0, false));
    // The queue holds the notices of the latest call only; the two cars from the first call are
    // gone.
    EXPECT_TRUE(notices().empty());
}

TEST_F(Unlocks, AWinOpensItsListsTheNextEventAndTheCupTheStarsReach)
{
    startCareer();
    events->SetEventStar(0, 3);
    EXPECT_TRUE(events->ProcessEventUnlockable(0, true));
    EXPECT_EQ(events->GetEventState(0), 4);
    EXPECT_EQ(events->GetEventState(1), 2);
    EXPECT_TRUE(events->m_newUnlock);
    EXPECT_EQ(game->GetCurrentProfile()->m_lastUnlockedEvent, 1);
    EXPECT_EQ(TrackManager::Peek()->GetTrackState(1), 1);
    EXPECT_EQ(career->GetCupState(1), 2);
    // Opening cup 1 moves its waiting events from state 3 to 2. Event 5 was in state 0, so it
    // stays shut until events 3 and 4 are won.
    EXPECT_EQ(events->GetEventState(3), 2);
    EXPECT_EQ(events->GetEventState(5), 0);
    // ElementsAre also checks the order: the event's own list first, then the cup, then the cars
    // by stars. The third star adds car id 4 to the two that a total of 2 opens.
    EXPECT_THAT(notices(), ElementsAre(UnlockInfos{UNLOCK_TRACK, 2}, UnlockInfos{UNLOCK_CUP, 1},
                                       UnlockInfos{UNLOCK_CAR, 2}, UnlockInfos{UNLOCK_CAR, 3},
                                       UnlockInfos{UNLOCK_CAR, 4}));
    // The saved profile holds the new states.
    const auto sav = fileBytes(savePath("profile1.sav"));
    PlayerProfile saved;
    ASSERT_TRUE(ProfileManager::Parse(sav.data(), sav.size(), ProfileManager::TableCounts(), saved));
    EXPECT_EQ(saved.m_eventStates[0].state, 4);
    EXPECT_EQ(saved.m_cupStates[1].state, 2);

    // Event 2 opens two decals and sponsor 0; event 1 two tuning items.
    EXPECT_FALSE(events->ProcessEventUnlockable(1, false));
    EXPECT_TRUE(events->ProcessEventUnlockable(1, true));
    // No stars were set for event 1, so the total is still 3 and no car joins the list.
    EXPECT_THAT(notices(), ElementsAre(UnlockInfos{UNLOCK_TUNING, 0}, UnlockInfos{UNLOCK_TUNING, 3}));
    EXPECT_TRUE(events->ProcessEventUnlockable(2, true));
    EXPECT_THAT(notices(), ElementsAre(UnlockInfos{UNLOCK_DECAL, 0}, UnlockInfos{UNLOCK_DECAL, 1},
                                       UnlockInfos{UNLOCK_SPONSOR, 0}));
    EXPECT_EQ(DecalsManager::Peek()->IUL_GetState(1), 2);
    EXPECT_EQ(SponsorMng::Peek()->IUL_GetState(0), 2);
    // Event 1 opened event 2; event 2 opens no next event.
    EXPECT_EQ(game->GetCurrentProfile()->m_lastUnlockedEvent, 2);
}

TEST_F(Unlocks, EventsWaitingForTheirCupOpenTheNextOnlyWhenAllAreWon)
{
    startCareer();
    events->SetEventStar(0, 3);
    events->ProcessEventUnlockable(0, true);
    game->m_currentCupId = 1;
    // 42 is no event's id, so finding it unchanged after the next win proves that the field wasn't
    // written.
    game->GetCurrentProfile()->m_lastUnlockedEvent = 42;
    events->ProcessEventUnlockable(3, true);
    EXPECT_EQ(events->GetEventState(5), 0);
    EXPECT_EQ(game->GetCurrentProfile()->m_lastUnlockedEvent, 42);
    // Its own track list still opens.
    EXPECT_EQ(TrackManager::Peek()->GetTrackState(4), 1);
    // Event 4 is the last one in the cup that was waiting, so this win opens event 5, which the
    // win of event 3 alone could not.
    events->ProcessEventUnlockable(4, true);
    EXPECT_EQ(events->GetEventState(5), 2);
    EXPECT_EQ(game->GetCurrentProfile()->m_lastUnlockedEvent, 5);
}

TEST_F(Unlocks, TheGarageOrderStartsWithItsThreeCarsThenByStars)
{
    startCareer();
    std::vector<int> cars;
    // Sample lists: cars 1, 2 (event 0) and 3 (event 1); 3 is already held.
    cars = {3, 40};
    // The count includes the three leading cars: 3 + 4 = 7. Car 3 is both passed in and listed by
    // event 1, but appears once.
    EXPECT_EQ(events->GetUnlockList(cars), 7);
    // Car id i + 1 needs i stars.
    EXPECT_THAT(cars, ElementsAre(42, 38, 29, 1, 2, 3, 40));

    // With no events and nothing passed in, the three leading cars remain, so they come from
    // neither source.
    events->m_events.clear();
    cars.clear();
    EXPECT_EQ(events->GetUnlockList(cars), 3);
    EXPECT_THAT(cars, ElementsAre(42, 38, 29));
}

TEST_F(Unlocks, TheSampleCareerLoadsAtStart)
{
    writeData();
    start();
    // A local that hides the fixture's member of the same name, which is still null because this
    // case doesn't call startCareer().
    EventManager* events = EventManager::Peek();
    ASSERT_EQ(events->GetEventCount(), 3);
    ASSERT_EQ(CareerManager::Peek()->GetCupCount(), 1);
    EXPECT_EQ(CareerManager::Peek()->GetCupEvents(0), (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(events->GetEventGameType(2), 5);
    EXPECT_EQ(events->GetEventParam(2, 2), 180);
    EXPECT_EQ(events->GetEventMoneyMultiplier(1), 1.5f);
    // Set-up of a career race reads the event's laps.
    game->SetRaceType(RACE_NORMAL, 0);
    EXPECT_EQ(game->m_laps, 2);
}

} // namespace
