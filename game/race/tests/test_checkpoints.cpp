// Checkpoints driven through the level objects' per-car update: the
// passing radius, split times, the duel gap and the time-attack rules.
#include "game/level/SceneHelper.h"
#include "game/level/SceneObjectManager.h"
#include "game/race/Checkpoint.h"

#include "engine/scene/CEmptySceneNode.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>

namespace
{

using travik::core::vector3df;

// Exercises the checkpoint rules without a real race or level. The fake race answers the
// checkpoint's questions from public fields, the fake cars stand wherever a test puts them, and
// TestCheckpoint builds its records and items from a list of orders. A test sets the race's
// fields, moves a car onto an item for one update through pass(), then reads the outcome from the
// race's messages and the checkpoint's lap records. The checkpoint refers to the race it is given,
// so the race has to be declared first and outlive it.
class CheckpointCar : public SceneObjectCar
{
public:
    explicit CheckpointCar(int index) : index(index) {}
    vector3df GetPosition() const override { return position; }
    float GetHeadingAngle() const override { return 0; }
    int GetPlayerIndex() const override { return index; }
    float GetNitro() const override { return 0; }
    void SetNitro(float) override {}
    float GetCashGauge() const override { return 0; }
    void SetCashGauge(float) override {}
    int index;
    // Starts far from the items, the farthest of which stands at x = 20000 in these tests, so a
    // car touches nothing until a test moves it.
    vector3df position{1e6f, 0, 0};
};

// Tests change the race between two passes by plain assignment to these fields. The messages that
// the checkpoint writes are in m_messages, inherited from CheckpointRace.
class FakeCheckpointRace : public CheckpointRace
{
public:
    explicit FakeCheckpointRace(int carCount)
    {
        for (int i = 0; i < carCount; ++i)
        {
            cars.push_back(std::make_unique<CheckpointCar>(i));
            // Every car starts in lap 1, since a car still in lap 0 is not timed. Ranks follow the
            // index, so car 0, the player, leads and car 2 is third.
            laps[i] = 1;
            ranks[i] = i + 1;
        }
    }
    int GetCarCount() const override { return static_cast<int>(cars.size()); }
    SceneObjectCar* GetCar(int i) const override { return cars[static_cast<std::size_t>(i)].get(); }
    int GetPageKind() const override { return pageKind; }
    int GetRaceType() const override { return raceType; }
    bool HasTrackScene() const override { return scene; }
    int GetRaceLaps() const override { return raceLaps; }
    bool IsCareerEvent() const override { return career; }
    const std::vector<int>& GetCheckpointTimes() const override { return times; }
    int GetGameTime() const override { return gameTime; }
    int GetPlayerRaceTime() const override { return raceTime; }
    // The map's at() throws for a car the constructor did not add, so a wrong index shows up as an
    // error and not as lap 0.
    int GetCarLap(int car) const override { return laps.at(car); }
    int GetCarRank(int car) const override { return ranks.at(car); }
    int GetCarLapMark(int) const override { return lapMark; }
    // Car 1's name is longer than the 13 the duel test passes to GetPlayerNameByCar, so the
    // shortening of names is exercised too.
    std::string GetCarName(int car) const override { return car == 1 ? "AVeryLongRivalName" : "Me"; }

    std::vector<std::unique_ptr<CheckpointCar>> cars;
    std::map<int, int> laps;
    std::map<int, int> ranks;
    int pageKind = 2;
    // The tests use 0 for a normal race, 2 for time attack and 3 for the duel.
    int raceType = 0;
    bool scene = true;
    int raceLaps = 3;
    bool career = false;
    // In whole seconds, while the clocks below are in milliseconds: an entry of 20 is compared as
    // 20000.
    std::vector<int> times;
    // The duel test moves this clock; the split and time-attack tests move raceTime.
    int gameTime = 0;
    int raceTime = 0;
    int lapMark = 0;
};

// Attributes are found by their position, so all ten are pushed in sequence with the type each
// place needs: a bool at position 1 and ints elsewhere. Apart from the order and the -1 at
// position 2, the ints are 0.
std::unique_ptr<TrackObject> checkpointRecord(int order, bool pinned)
{
    auto record = std::make_unique<TrackObject>();
    record->type = TOT_CHECKPOINT;
    for (int position = 0; position < 10; ++position)
    {
        if (position == 1)
        {
            auto flag = std::make_unique<AttributeBool>();
            flag->value = pinned ? 1 : 0;
            record->attributes.push_back(std::move(flag));
            continue;
        }
        auto value = std::make_unique<AttributeInt>();
        value->value = position == Checkpoint::ATTRIBUTE_ORDER ? order : (position == 2 ? -1 : 0);
        record->attributes.push_back(std::move(value));
    }
    return record;
}

// Checkpoints of the given orders, item k at (10000 k, 0, 0).
class TestCheckpoint : public Checkpoint
{
public:
    // The race's type has to be set before this runs, because it decides which items start hidden:
    // order 3 in a duel or a time attack, for instance.
    TestCheckpoint(const std::vector<int>& orders, FakeCheckpointRace* race, bool pinned = true)
        : Checkpoint(records(orders, pinned), race)
    {
        for (std::size_t k = 0; k < orders.size(); ++k)
        {
            auto* node = new travik::scene::CEmptySceneNode(-1);
            node->setPosition(vector3df(10000.0f * static_cast<float>(k), 0, 0));
            // No scene manager updates these nodes, so the absolute position has to be computed
            // here or it would not follow setPosition.
            node->updateAbsolutePosition(false);
            m_items.push_back(std::make_unique<sAnimatedObjectItem>(node, nullptr, -1, -1, true));
            // Gives up the reference that came with new; from here on the node is reached through
            // its item.
            node->drop();
        }
        // Runs after the items are in place, so that the reset can set the starting state of each.
        SceneObjReset();
    }
    // Static because it is called to build the base class's argument, before this object exists.
    // Record k belongs to item k.
    static std::vector<std::unique_ptr<TrackObject>> records(const std::vector<int>& orders, bool pinned)
    {
        std::vector<std::unique_ptr<TrackObject>> out;
        for (int order : orders)
            out.push_back(checkpointRecord(order, pinned));
        return out;
    }
};

class Checkpoints : public ::testing::Test
{
protected:
    // Car c drives onto item k and the level objects update for it (twice:
    // the appearing state then the waiting state).
    void pass(TestCheckpoint& checkpoints, FakeCheckpointRace& race, int car, int k)
    {
        CheckpointCar& c = *race.cars[static_cast<std::size_t>(car)];
        c.position = vector3df(10000.0f * static_cast<float>(k), 0, 0);
        checkpoints.SceneObjUpdate(TOT_CHECKPOINT, 16, &c);
        // Moved away again so that a later update for this car does not count as another pass of
        // the same item.
        c.position = vector3df(1e6f, 0, 0);
    }
};

TEST_F(Checkpoints, ACarPassesStrictlyInsideRTimesRootThirty)
{
    FakeCheckpointRace race(1);
    for (bool pinned : {true, false})
    {
        // The flag selects the radius r. Pinned: 1968² + 120² + 24² = 3888000 = 30 × 360². Not
        // pinned: 832² + 224² + 160² = 768000 = 30 × 160². Both sums are exact in a float, so
        // rounding can't decide the test on the edge.
        TestCheckpoint checkpoints({1}, &race, pinned);
        // Integer offsets whose squared length is exactly 30 r^2.
        const vector3df onEdge = pinned ? vector3df(1968, 120, 24) : vector3df(832, 224, 160);
        sAnimatedObjectItem* item = checkpoints.SceneObjGetItem(0);
        race.cars[0]->position = onEdge;
        EXPECT_FALSE(checkpoints.SceneObjTestPickup(0, 0, item, race.cars[0].get())) << pinned;
        race.cars[0]->position = onEdge * 0.9999f;
        EXPECT_TRUE(checkpoints.SceneObjTestPickup(0, 0, item, race.cars[0].get())) << pinned;
    }
}

TEST_F(Checkpoints, SplitsGiveTheAheadAndBehindTimesOnce)
{
    // Seven cars, one more than the six that a split entry records.
    FakeCheckpointRace race(7);
    TestCheckpoint checkpoints({1, 2, 3}, &race);
    // Hidden in a normal race, yet timing.
    EXPECT_TRUE(checkpoints.SceneObjGetItem(0)->isHidden);
    CheckpointMessages& m = race.m_messages;

    // The leader passes first: no ahead time; the first car after it gives
    // the behind time, the next one nothing more.
    race.raceTime = 10000;
    // A leftover text, to show that the leader's pass blanks it.
    m.m_aheadTime = "old";
    pass(checkpoints, race, 0, 0);
    EXPECT_EQ(m.m_aheadTime, "");
    race.raceTime = 11250;
    pass(checkpoints, race, 2, 0);
    // 11250 - 10000 = 1250 ms after the leader. The rank below is 3 because car 2 made that pass.
    EXPECT_EQ(m.m_behindTime, SceneHelper::TimeToStrMSC(1250));
    EXPECT_EQ(m.m_behindRank, 3);
    race.raceTime = 12000;
    pass(checkpoints, race, 1, 0);
    EXPECT_EQ(m.m_behindTime, SceneHelper::TimeToStrMSC(1250));
    // The same car again is not counted twice.
    pass(checkpoints, race, 1, 0);
    const Checkpoint::SplitEntry& first = checkpoints.GetLapRecords()[0].m_split[0];
    EXPECT_EQ(first.m_count, 3);
    for (int car = 3; car < 7; ++car)
        pass(checkpoints, race, car, 0);
    // Three cars were in and four more pass, but the count stops at 6. The cars came in the order
    // 0, 2, 1, 3, 4, 5, so the last place holds car 5 and car 6 is left out.
    EXPECT_EQ(first.m_count, 6);
    EXPECT_EQ(first.m_cars[5], 5); // the seventh car is not recorded

    // The player second: ahead time against the last other car.
    race.ranks[0] = 2;
    race.raceTime = 30000;
    pass(checkpoints, race, 4, 1);
    race.raceTime = 31500;
    pass(checkpoints, race, 0, 1);
    // 31500 - 30000 = 1500 ms behind car 4, whose rank is 5.
    EXPECT_EQ(m.m_aheadTime, SceneHelper::TimeToStrMSC(1500));
    EXPECT_EQ(m.m_aheadRank, 5);

    // Not on the driving page, before lap 1 or past the last lap: nothing.
    race.pageKind = 1;
    pass(checkpoints, race, 5, 1);
    race.pageKind = 2;
    race.laps[6] = 0;
    pass(checkpoints, race, 6, 1);
    race.laps[6] = 4;
    pass(checkpoints, race, 6, 1);
    // Only cars 4 and 0 are counted; the three passes above add nothing.
    EXPECT_EQ(checkpoints.GetLapRecords()[0].m_split[1].m_count, 2);
    // Order 3 counts only once some car passed order 1 in that lap.
    race.laps[3] = 2;
    pass(checkpoints, race, 3, 2);
    // Records are indexed from zero by lap and by order, so this is lap 2, order 3.
    EXPECT_EQ(checkpoints.GetLapRecords()[1].m_split[2].m_count, 0);
}

TEST_F(Checkpoints, TheDuelGapIsPositiveWhenThePlayerTrails)
{
    FakeCheckpointRace race(2);
    race.raceType = 3;
    TestCheckpoint checkpoints({1, 2, 3}, &race);
    EXPECT_TRUE(checkpoints.SceneObjGetItem(2)->isHidden);
    EXPECT_FALSE(checkpoints.SceneObjGetItem(0)->isHidden);
    CheckpointMessages& m = race.m_messages;

    race.gameTime = 1000;
    pass(checkpoints, race, 0, 0);
    EXPECT_FALSE(checkpoints.SceneObjGetItem(2)->isHidden); // order 3 shown after order 1 in lap 1
    EXPECT_FALSE(m.m_newGap);
    race.gameTime = 1600;
    pass(checkpoints, race, 1, 0);
    EXPECT_TRUE(m.m_newGap);
    // The gap is the player's time minus the rival's: 1000 - 1600 = -600, so the player leads and
    // the behind message is filled. At the next checkpoint it is 2300 - 2000 = 300, and the ahead
    // message is filled instead.
    EXPECT_EQ(m.m_duelGap, -600);
    EXPECT_EQ(m.m_behindTime, "2 " + SceneHelper::FormatTimeString(-600));
    EXPECT_EQ(m.m_behindName, SceneHelper::GetPlayerNameByCar("AVeryLongRivalName", 13));
    EXPECT_EQ(m.m_aheadTime, "");

    // Cleared by the test, so that a true value afterwards can only come from a later pass.
    m.m_newGap = false;
    race.gameTime = 2000;
    pass(checkpoints, race, 1, 1);
    race.gameTime = 2300;
    pass(checkpoints, race, 0, 1);
    EXPECT_EQ(m.m_duelGap, 300);
    EXPECT_EQ(m.m_aheadTime, "2 " + SceneHelper::FormatTimeString(300));
    EXPECT_EQ(m.m_aheadName, SceneHelper::GetPlayerNameByCar("AVeryLongRivalName", 13));
    EXPECT_EQ(m.m_behindTime, "");
    // The player passing order 2 again gives no second message.
    m.m_newGap = false;
    pass(checkpoints, race, 0, 1);
    EXPECT_FALSE(m.m_newGap);
    EXPECT_EQ(checkpoints.GetExpectedOrder(0), 3);
}

TEST_F(Checkpoints, TimeAttackOrderAndTimes)
{
    FakeCheckpointRace race(2);
    race.raceType = 2;
    race.times = {20, 45, 70};
    race.lapMark = 1000;
    TestCheckpoint checkpoints({1, 2, 3}, &race);
    EXPECT_TRUE(checkpoints.SceneObjGetItem(2)->isHidden);
    CheckpointMessages& m = race.m_messages;
    // Appearing, then waiting.
    for (int k = 0; k < 2; ++k)
        checkpoints.SceneObjUpdate(TOT_CHECKPOINT, 16, race.cars[0].get());

    // Order 2 first: it comes back and counts nothing.
    pass(checkpoints, race, 0, 1);
    EXPECT_EQ(checkpoints.GetLastPassedOrder(), 0);
    EXPECT_FALSE(m.m_timeAttackMessage);
    // The item taken out of order is back in its starting state, so it can be taken again in its
    // turn.
    EXPECT_EQ(checkpoints.SceneObjGetItem(1)->state, OBJ_STATE_START);
    EXPECT_TRUE(checkpoints.SceneObjGetItem(2)->isHidden);

    race.raceTime = 22500;
    pass(checkpoints, race, 0, 0);
    EXPECT_EQ(checkpoints.GetLastPassedOrder(), 1);
    EXPECT_FALSE(checkpoints.SceneObjGetItem(2)->isHidden);
    EXPECT_TRUE(m.m_timeAttackMessage);
    // The lap began at 1000 and the first limit is 20 s, so the target was 21000 and the player is
    // 1500 ms late.
    EXPECT_EQ(m.m_timeAttackMargin, 22500 - (1000 + 20000));
    // The next limit runs from the moment of this pass: 22500 + 45000 = 67500.
    EXPECT_EQ(m.m_timeAttackDeadline, 22500 + 45000);
    // Another car's pass brings the item back and changes nothing.
    m.m_timeAttackMessage = false;
    // The player's pass used up item 0, so it is respawned and updated twice to be ready for the
    // other car.
    checkpoints.Respawn(0);
    for (int k = 0; k < 2; ++k)
        checkpoints.SceneObjUpdate(TOT_CHECKPOINT, 16, race.cars[1].get());
    pass(checkpoints, race, 1, 0);
    EXPECT_FALSE(m.m_timeAttackMessage);
    EXPECT_EQ(checkpoints.GetLastPassedOrder(), 1);

    checkpoints.RespawnAll();
    EXPECT_EQ(checkpoints.GetLastPassedOrder(), 0);
}

TEST_F(Checkpoints, ACareerTimeAttackNeverReadsPastItsTimes)
{
    FakeCheckpointRace race(1);
    race.raceType = 2;
    race.career = true;
    race.raceLaps = 2;
    race.times = {10, 20, 30}; // fewer than the race's six checkpoints
    TestCheckpoint checkpoints({1, 2, 3}, &race);
    CheckpointMessages& m = race.m_messages;
    int margins[6] = {};
    for (int n = 0; n < 6; ++n)
    {
        // Two rounds over three items: n counts the passes through the whole race, while k is the
        // item.
        const int k = n % 3;
        if (k == 0)
            checkpoints.RespawnAll();
        for (int i = 0; i < 2; ++i)
            checkpoints.SceneObjUpdate(TOT_CHECKPOINT, 16, race.cars[0].get());
        race.raceTime = 1000 * (n + 1) * 11;
        m.m_timeAttackMessage = false;
        // A marker that none of the expected margins equals, so a pass that writes no margin can
        // be told from one that does.
        m.m_timeAttackMargin = 777;
        pass(checkpoints, race, 0, k);
        margins[n] = m.m_timeAttackMessage ? m.m_timeAttackMargin : 777;
    }
    // In a career event the limits count from the race's start and not from the last pass: 11000 -
    // 10000, then 22000 - 20000, then 33000 - 30000.
    EXPECT_EQ(margins[0], 11000 - 10000);
    EXPECT_EQ(margins[1], 22000 - 20000);
    EXPECT_EQ(margins[2], 33000 - 30000);
    // The fourth pass would need a fourth entry in times; with none there, no message is given.
    EXPECT_EQ(margins[3], 777);
    EXPECT_EQ(margins[5], 777);
    // Still the third entry, set when the second checkpoint was passed; later passes have no next
    // limit to put in its place.
    EXPECT_EQ(m.m_timeAttackDeadline, 30000);
}

TEST_F(Checkpoints, OrdersOutsideOneToThreeAndRacesWithoutASceneDoNothing)
{
    FakeCheckpointRace race(2);
    race.raceType = 3;
    TestCheckpoint checkpoints({0, 4, 1}, &race);
    pass(checkpoints, race, 0, 0);
    pass(checkpoints, race, 0, 1);
    pass(checkpoints, race, 1, 1);
    // Orders 0 and 4 do not advance the player, who is still expected at order 1.
    EXPECT_EQ(checkpoints.GetExpectedOrder(0), 1);
    race.raceType = 0;
    pass(checkpoints, race, 0, 1);
    for (const auto& record : checkpoints.GetLapRecords())
        for (const auto& entry : record.m_split)
            EXPECT_EQ(entry.m_count, 0);

    race.scene = false;
    // With no track scene the reset leaves no lap records, so the passes that follow must not
    // index into them. Item 2 has the valid order 1, so it is the missing scene that stops them.
    checkpoints.SceneObjReset();
    EXPECT_TRUE(checkpoints.GetLapRecords().empty());
    pass(checkpoints, race, 0, 2);
    race.raceType = 3;
    pass(checkpoints, race, 0, 2);
    EXPECT_FALSE(race.m_messages.m_newGap);

    // Hide and Unhide take an item index, here 0 to 2, and throw outside it; the ByOrder forms
    // ignore an order that no item has.
    EXPECT_THROW(checkpoints.Hide(3), std::out_of_range);
    EXPECT_THROW(checkpoints.Unhide(-1), std::out_of_range);
    checkpoints.HideByOrder(2); // none has it
    checkpoints.Hide(2);
    EXPECT_TRUE(checkpoints.SceneObjGetItem(2)->isHidden);
    // Order 1 belongs to item 2 here, so this brings back the item hidden by index above.
    checkpoints.UnhideByOrder(1);
    EXPECT_FALSE(checkpoints.SceneObjGetItem(2)->isHidden);
}

TEST_F(Checkpoints, TheRaceInstallsBothKindsInTheLevelObjects)
{
    FakeCheckpointRace race(1);
    SceneObjectManager manager;
    InstallCheckpointKinds(manager, &race);
    // GetObj is asked by object type, and the cast proves which class was installed there.
    // Comparing addresses below shows that the checkpoint uses this very race and not a copy.
    auto* checkpoint = dynamic_cast<Checkpoint*>(manager.GetObj(TOT_CHECKPOINT));
    ASSERT_NE(checkpoint, nullptr);
    EXPECT_EQ(&checkpoint->GetCheckpointRace(), &race);
    EXPECT_NE(dynamic_cast<EliminationCheckPoint*>(manager.GetObj(TOT_ELIMINATION_CHECKPOINT)), nullptr);
}

} // namespace
