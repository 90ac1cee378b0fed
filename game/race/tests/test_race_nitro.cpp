// The race car's nitro level: the takedown window each level opens, the
// network message, and the visual boosting tests of AI cars.
#include "HudTestSupport.h"

#include "game/car/RaceCar.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{

// A race that records the nitro messages its cars send.
struct NitroWorld : CarRaceWorld
{
    // Offline is the default, so a test has to set online before a car can send anything.
    bool IsOnlineRace() const override { return online; }
    int GetRaceKind() const override { return 2; }
    void SendSetNitroLevel(int level, int car) override { sent.emplace_back(level, car); }
    bool online = false;
    std::vector<std::pair<int, int>> sent;
};

class RaceCarNitro : public hud_test::RaceGameTest
{
protected:
    NitroWorld world;
};

TEST_F(RaceCarNitro, EachLevelOpensItsTakedownWindow)
{
    RaceCar car(0, &world, 0, true, CONTROL_TYPE_PLAYER, nullptr, -1);
    // The car moves at 120 so that the takedown speed of 0 expected below cannot be its own speed.
    car.m_speed = 120.0f;
    const struct
    {
        int level;
        int window;
    } cases[] = {{0, 1000}, {1, 2000}, {2, 3000}, {-1, 0}};
    for (const auto& c : cases)
    {
        // 77 matches none of the expected windows, so each pass proves that SetNitroLevel wrote
        // the field. The windows follow (level + 1) * 1000: level 2 gives 3000, and -1, no nitro,
        // gives 0.
        car.m_NitroTakedownTime = 77;
        car.SetNitroLevel(static_cast<eNitroLevel>(c.level));
        EXPECT_EQ(car.m_NitroTakedownTime, c.window) << c.level;
        // Only a standing or reversing car falls to a nitro takedown.
        EXPECT_EQ(car.m_NitroTakedownSpeed, 0.0f);
        EXPECT_EQ(car.GetNitroLevel(false), c.level);
    }
    // A level outside -1 to 2 is stored and leaves the window alone.
    car.m_NitroTakedownTime = 77;
    car.SetNitroLevel(static_cast<eNitroLevel>(5));
    EXPECT_EQ(car.m_NitroTakedownTime, 77);
    EXPECT_EQ(car.GetNitroLevel(false), 5);
}

TEST_F(RaceCarNitro, TheSameLevelAgainReopensTheWindowOnly)
{
    world.online = true;
    RaceCar car(0, &world, 0, true, CONTROL_TYPE_PLAYER, nullptr, -1);
    // The enum names run one ahead of their values: NITRO_LEVEL_2 is 1, which is why the recorded
    // message reads {1, 0}, level first and then car.
    car.SetNitroLevel(NITRO_LEVEL_2);
    EXPECT_TRUE(car.m_nitroFlameRestart);
    EXPECT_EQ(car.m_TimeSinceNitroChange, 0);
    // Without this update the restart flag from the first change would still be set, and the check
    // after the second call could not tell an old trigger from a new one.
    car.UpdateNitro(33); // clears the triggers
    car.m_NitroTime = 500;
    car.m_NitroTakedownTime = 10;
    // Setting the level the car already has refills the window from 10 to 2000, but the flame is
    // not restarted, m_NitroTime keeps its 500 and no second message goes out.
    car.SetNitroLevel(NITRO_LEVEL_2);
    EXPECT_EQ(car.m_NitroTakedownTime, 2000);
    EXPECT_FALSE(car.m_nitroFlameRestart);
    EXPECT_EQ(car.m_NitroTime, 500);
    EXPECT_EQ(world.sent, (std::vector<std::pair<int, int>>{{1, 0}}));
}

TEST_F(RaceCarNitro, OnlyThePlayersCarSendsItsLevelAndOnlyOnline)
{
    RaceCar player(0, &world, 0, true, CONTROL_TYPE_PLAYER, nullptr, -1);
    RaceCar opponent(0, &world, 1, false, CONTROL_TYPE_AI, nullptr, -1);
    player.SetNitroLevel(NITRO_LEVEL_1);
    EXPECT_TRUE(world.sent.empty());
    world.online = true;
    player.SetNitroLevel(NITRO_LEVEL_3);
    // The repeat is not sent, and neither is the opponent's change. Dropping to NITRO_NONE is a
    // change like the others and goes out as -1.
    player.SetNitroLevel(NITRO_LEVEL_3);
    opponent.SetNitroLevel(NITRO_LEVEL_3);
    player.SetNitroLevel(NITRO_NONE);
    EXPECT_EQ(world.sent, (std::vector<std::pair<int, int>>{{2, 0}, {-1, 0}}));
}

TEST_F(RaceCarNitro, AnAICarShowsItsNitroAfterFiveSecondsOfDrivingForFourSeconds)
{
    RaceCar car(0, &world, 1, false, CONTROL_TYPE_AI, nullptr, -1);
    car.SetNitroLevel(NITRO_LEVEL_3);
    // The five-second limit is inclusive: 4999 ms of racing is too early and 5000 is enough.
    car.m_normalRaceTime = 4999;
    EXPECT_FALSE(car.IsNitroBoosting(true));
    car.m_normalRaceTime = 5000;
    EXPECT_TRUE(car.IsNitroBoosting(true));
    const struct
    {
        int sinceChange;
        bool shown;
    } cases[] = {{0, true}, {4000, true}, {4001, false}};
    for (const auto& c : cases)
    {
        // The four seconds are inclusive too: 4000 still shows the nitro and 4001 does not.
        car.m_TimeSinceNitroChange = c.sinceChange;
        EXPECT_EQ(car.IsNitroBoosting(true), c.shown) << c.sinceChange;
        EXPECT_EQ(car.ShouldShowNitroVisual(), c.shown) << c.sinceChange;
    }
    // The player's car never shows the AI's visual level.
    RaceCar player(0, &world, 0, true, CONTROL_TYPE_PLAYER, nullptr, -1);
    player.SetNitroLevel(NITRO_LEVEL_2);
    // The shown level is made to differ from the real one, 0 against 1. GetNitroLevel(true) still
    // returns 1, so for the player's car the shown level is ignored.
    player.m_ShownNitroLevel = 0;
    EXPECT_FALSE(player.ShouldShowNitroVisual());
    EXPECT_EQ(player.GetNitroLevel(true), 1);
}

TEST_F(RaceCarNitro, ALoopingAIFlameShowsANewLevelAfterASecondOfBoost)
{
    RaceCar car(0, &world, 1, false, CONTROL_TYPE_AI, nullptr, -1);
    car.m_nitroFlameFeatures = RaceCar::NITRO_FEATURE_KEEP_START_FLAMES;
    car.m_normalRaceTime = 6000;
    car.m_TimeSinceNitroChange = 0; // boosting as the AI shows it
    car.SetNitroLevel(NITRO_LEVEL_1);
    EXPECT_EQ(car.m_ShownNitroLevel, 0);
    car.UpdateNitro(0);
    car.m_nitroFlameLooping = true;
    // One millisecond short of the second, the real level moves to 1 while the flame stays at 0.
    // Callers must therefore choose with GetNitroLevel's argument which of the two they want.
    car.m_NitroBoostTime = 999;
    car.SetNitroLevel(NITRO_LEVEL_2);
    EXPECT_EQ(car.m_ShownNitroLevel, 0);
    EXPECT_EQ(car.GetNitroLevel(true), 0);
    EXPECT_EQ(car.GetNitroLevel(false), 1);
    // At exactly 1000 the shown level jumps from 0 to 2, since level 1 was never taken over. The
    // change also restarts the boost time and ends the loop, so the next level has to wait again.
    car.m_NitroBoostTime = 1000;
    car.SetNitroLevel(NITRO_LEVEL_3);
    EXPECT_EQ(car.m_ShownNitroLevel, 2);
    EXPECT_EQ(car.m_NitroBoostTime, 0);
    EXPECT_FALSE(car.m_nitroFlameLooping);
}

TEST_F(RaceCarNitro, BoostAndIdleTimesAndTheFlamePair)
{
    RaceCar car(0, &world, 0, true, CONTROL_TYPE_PLAYER, nullptr, -1);
    // A new car stands just past both limits: 100 ms of idling brings the time since the change to
    // 4101, beyond the 4000 of the AI's display, while the boost time stays at 1001, beyond the
    // 1000 a looping flame waits for.
    car.UpdateNitro(100);
    EXPECT_EQ(car.m_TimeSinceNitroChange, 4101);
    EXPECT_EQ(car.m_NitroBoostTime, 1001);
    car.SetNitroLevel(NITRO_LEVEL_2);
    car.m_inputFlags = PhysicCar::INPUT_ACCELERATE; // boosting needs the throttle
    car.UpdateNitro(100);
    // The two clocks take turns: while boosting, the boost time grows from 1001 to 1101 and the
    // time since the change stays at 0.
    EXPECT_EQ(car.m_NitroBoostTime, 1101);
    EXPECT_EQ(car.m_TimeSinceNitroChange, 0);
    EXPECT_EQ(car.m_NitroFlameIndex, 4);
    EXPECT_EQ(car.m_NitroTime, 100);
}

} // namespace
