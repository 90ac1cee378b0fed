// The crash, takedown, jump and scripted-event pages: the slow-motion
// curve, timers on real time, and what closing a page gives back; and a
// headless race in which the player's car crashes into a wall.
#include "RaceTestSupport.h"

#include "game/base/GameConstants.h"
#include "game/base/GameIds.h"
#include "game/career/PlayerProfile.h"
#include "game/race/GP_RaceCrash.h"
#include "game/race/ScriptManager.h"
#include "game/front/StateStack.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using race_test::RaceTest;
using travik::core::vector3df;

TEST(CrashPages, SlowMotionCurve)
{
    EXPECT_EQ(RacePageContext::CrashSlowMotion(2500, 2500), 50);
    EXPECT_EQ(RacePageContext::CrashSlowMotion(2500, 2600), 50);
    EXPECT_EQ(RacePageContext::CrashSlowMotion(2500, 2000), 40); // the takedown's start
    EXPECT_EQ(RacePageContext::CrashSlowMotion(2500, 1250), 25);
    EXPECT_EQ(RacePageContext::CrashSlowMotion(2500, 0), 1);
    EXPECT_EQ(RacePageContext::CrashSlowMotion(2500, -1), 1);
    EXPECT_EQ(RacePageContext::CrashSlowMotion(0, 100), 1);
}

class CrashPageTest : public RaceTest
{
protected:
    void SetUp() override
    {
        start("for i in range(3): car(i, 3)");
        scene->m_laps = 3;
        load(3);
        ASSERT_EQ(scene->m_cars.size(), 3u);
        player = scene->m_cars[0];
        scene->ResetTrack();
        scene->OnRaceStart();
        RacePageContext::s_race = scene.get();
        scripts = ScriptManager::GetInstance();
        scripts->ScriptReset();
        profile = Game::s_pInstance->GetCurrentProfile();
        ASSERT_NE(profile, nullptr);
        profile->m_money = 1000;
        scene->m_onSelectMenu = [this](int menu) { onMenu(menu); };
    }
    void TearDown() override
    {
        RacePageContext::s_race = nullptr;
        Game::SetSlowMotion(1);
        ScriptManager::ManageInstance(true);
        RaceTest::TearDown();
    }
    // The race state's part: the page of the menu opens, the old one closes.
    void onMenu(int menu)
    {
        if (page != nullptr)
            page->ExecuteGPClose();
        // What the closing page gave back, before the race pays its next
        // driving rewards.
        gaugeAtClose = player != nullptr ? player->NitroGaugeRef() : 0.0f;
        page = nullptr;
        if (menu == 29)
            page = &crash;
        else if (menu == 30)
            page = &takedown;
        else if (menu == 32)
            page = &jump;
        else if (menu == 31)
            page = &scripted;
        if (page != nullptr)
        {
            page->ExecuteGPInit();
            gaugeAtInit = player != nullptr ? player->NitroGaugeRef() : 0.0f;
        }
    }
    // One frame of real time dt: the page, then the race at the slow-motion
    // step.
    int frame(int dt)
    {
        Game::s_nTrueDT = dt;
        if (page != nullptr)
            page->ExecuteGPUpdate(dt);
        const int carDt = dt / Game::GetSlowMotion();
        scene->SceneUpdateNormal(carDt, carDt);
        return carDt;
    }

    RaceCar* player = nullptr;
    float gaugeAtInit = 0.0f;
    float gaugeAtClose = 0.0f;
    ScriptManager* scripts = nullptr;
    PlayerProfile* profile = nullptr;
    GP_Base* page = nullptr;
    GP_RaceCrash crash;
    GP_RaceCrashAI takedown;
    GP_Jump jump;
    GP_ScriptedEvent scripted;
};

TEST_F(CrashPageTest, HeadlessWallCrashShowsTheCrashPageAndRespawns)
{
    for (RaceCar* car : scene->m_cars)
        car->SetCarControlType(CONTROL_TYPE_AI);
    for (int i = 0; i < 300; ++i)
        frame(33);
    ASSERT_GT(player->m_speed, 30.0f);
    const int lapBefore = player->m_currentLap;
    // Driving has paid its rewards so far; the crash pays none.
    const auto moneyBefore = profile->m_money;
    // The car hits a wall: the physics marks the crash.
    player->m_collisionFlags |= PhysicCar::COLLISION_WALL_IMPACT;
    player->SetCrashType(static_cast<eCrashType>(1), false);
    frame(33);
    ASSERT_EQ(scene->m_currentMenu, MENU_RACE_CRASH);
    ASSERT_EQ(page, &crash);
    EXPECT_EQ(scene->m_raceKind, 4);
    EXPECT_TRUE(scene->m_crashEffect);
    EXPECT_TRUE(player->HasRespawnPoint());
    const vector3df crashedAt = player->m_RespawnPos;

    // The show lasts 2500 ms of real time while the race runs slowed down,
    // from 50 times toward 1.
    int real = 33;
    int raceTime = 0;
    std::vector<int> factors;
    while (scene->m_currentMenu == MENU_RACE_CRASH && real < 10000)
    {
        raceTime += frame(33);
        real += 33;
        factors.push_back(Game::GetSlowMotion());
    }
    EXPECT_EQ(scene->m_currentMenu, MENU_RACE_NORMAL);
    EXPECT_EQ(real, 33 + 76 * 33); // the first frame below zero real time left
    ASSERT_GE(factors.size(), 2u);
    EXPECT_EQ(factors.front(), 49);
    EXPECT_TRUE(std::is_sorted(factors.rbegin() + 1, factors.rend()));
    EXPECT_LT(raceTime, 700);
    EXPECT_EQ(Game::GetSlowMotion(), 1);
    EXPECT_FALSE(scene->m_crashEffect);

    // Closing the page: the wreck fine, and the car set off at 75 km/h from
    // the respawn point moved back along the road.
    EXPECT_EQ(scripts->m_eventCash[21], -500);
    EXPECT_EQ(profile->m_money, moneyBefore - 500);
    EXPECT_EQ(player->m_crashType, 0);
    frame(33);
    EXPECT_FALSE(player->HasRespawnPoint());
    EXPECT_EQ(player->m_currentLap, lapBefore);
    EXPECT_GT(player->m_position.getDistanceFrom(crashedAt), 2000.0f);
    EXPECT_NEAR(player->m_localVelocity.z, 20.833334f, 1.0f);
    for (int i = 0; i < 30; ++i)
        frame(33);
    EXPECT_EQ(player->m_collisionFlags & PhysicCar::COLLISION_CRASH_MODE, 0u);
    EXPECT_GT(player->m_speed, 30.0f);
}

TEST_F(CrashPageTest, TakedownRestoresThePlayer)
{
    RaceCar* victim = scene->m_cars[1];
    player->NitroGaugeRef() = 47.5f;
    player->SetNitroLevel(NITRO_LEVEL_2);
    player->SetCarControlType(CONTROL_TYPE_PLAYER);
    victim->AddCollidedCar(player);
    victim->m_localVelocity = vector3df(0, 0, 30);
    victim->SetCrashType(static_cast<eCrashType>(6), false);
    frame(33);
    ASSERT_EQ(page, &takedown);
    EXPECT_EQ(takedown.m_victim, victim);
    EXPECT_EQ(player->m_controlType, CONTROL_TYPE_AI);
    EXPECT_NE(player->m_collisionFlags & RaceCar::COLLISION_LEAVE_CRASH, 0u);
    EXPECT_EQ(scripts->m_eventCash[3], 1000);
    int real = 0;
    std::vector<int> factors;
    while (scene->m_currentMenu == MENU_RACE_CRASH_AI && real < 10000)
    {
        frame(33);
        real += 33;
        factors.push_back(Game::GetSlowMotion());
    }
    EXPECT_EQ(real, 61 * 33); // 2000 ms of real time
    EXPECT_EQ(factors.front(), 39);
    EXPECT_EQ(player->m_controlType, CONTROL_TYPE_PLAYER);
    // The gauge the takedown found (the frame's driving rewards, such as
    // leading the race, may have added to the 47.5 first) comes back.
    EXPECT_GE(gaugeAtInit, 47.5f);
    EXPECT_EQ(gaugeAtClose, gaugeAtInit);
    EXPECT_EQ(player->GetNitroLevel(false), NITRO_LEVEL_2);
    EXPECT_EQ(player->m_CrashedCar, nullptr);
    EXPECT_EQ(player->m_collisionFlags & RaceCar::COLLISION_LEAVE_CRASH, 0u);
    EXPECT_EQ(Game::GetSlowMotion(), 1);
    EXPECT_EQ(takedown.m_victim, nullptr);
}

// The player runs into a wreck hard enough to crash (frame N) and a car it
// touched in that frame is wrecked by the pile-up at the frame's end, so
// that its takedown comes up in frame N+1. The crash stands with its page:
// the takedown is counted but does not replace the page, nor take the crash
// back (before, 258 km/h fell to 13 and the car was put back at 75 km/h).
TEST_F(CrashPageTest, TakedownAfterThePlayersCrashLeavesTheCrashPage)
{
    RaceCar* victim = scene->m_cars[1];
    for (RaceCar* car : scene->m_cars)
        car->SetCarControlType(CONTROL_TYPE_AI);
    for (int i = 0; i < 300; ++i)
        frame(33);
    player->SetCarControlType(CONTROL_TYPE_PLAYER);
    ASSERT_GT(player->m_speed, 30.0f);
    const int takedownsBefore = player->m_TakedownCount;
    const auto profileTakedownsBefore = profile->m_takedowns;
    const int crashesBefore = player->m_CrashCount;

    // Frame N: the wreck's face crashes the player; the victim was touched.
    player->m_collisionFlags |= PhysicCar::COLLISION_WALL_IMPACT;
    player->SetCrashType(static_cast<eCrashType>(1), false);
    victim->AddCollidedCar(player);
    frame(33);
    ASSERT_EQ(page, &crash);
    ASSERT_NE(player->m_collisionFlags & PhysicCar::COLLISION_CRASH_MODE, 0u);
    const vector3df crashedAt = player->m_RespawnPos;
    // The pile-up at the end of frame N wrecks the victim.
    victim->SetCrashType(static_cast<eCrashType>(7), false);

    // Frame N+1 and on: the crash page stays and the crash goes on.
    frame(33);
    EXPECT_EQ(scene->m_currentMenu, MENU_RACE_CRASH);
    EXPECT_EQ(page, &crash);
    EXPECT_EQ(player->m_crashType, 1);
    EXPECT_NE(player->m_collisionFlags & PhysicCar::COLLISION_CRASH_MODE, 0u);
    EXPECT_EQ(player->m_collisionFlags & RaceCar::COLLISION_LEAVE_CRASH, 0u);
    EXPECT_EQ(player->m_controlType, CONTROL_TYPE_PLAYER);
    EXPECT_EQ(player->m_CrashCount, crashesBefore + 1);
    // The takedown counts for the player all the same.
    EXPECT_EQ(player->m_TakedownCount, takedownsBefore + 1);
    EXPECT_EQ(profile->m_takedowns, profileTakedownsBefore + 1);
    EXPECT_EQ(player->m_lastTakedownCarIndex, victim->m_carIndex);
    EXPECT_NE(victim->m_collisionFlags & PhysicCar::COLLISION_CRASH_MODE, 0u);

    // The crash page runs its whole time (2500 ms of real time after its
    // frame), then the player's car is put back as after any crash.
    int real = 2 * 33;
    while (scene->m_currentMenu == MENU_RACE_CRASH && real < 10000)
    {
        EXPECT_EQ(page, &crash) << real;
        frame(33);
        real += 33;
    }
    EXPECT_EQ(real, 33 + 76 * 33);
    EXPECT_EQ(scene->m_currentMenu, MENU_RACE_NORMAL);
    EXPECT_EQ(player->m_TakedownCount, takedownsBefore + 1);
    frame(33);
    EXPECT_EQ(player->m_crashType, 0);
    EXPECT_GT(player->m_position.getDistanceFrom(crashedAt), 2000.0f);
    EXPECT_NEAR(player->m_localVelocity.z, 20.833334f, 1.0f);

    // The victim, shown by no page, comes back on its own (3000 ms of race
    // time in crash mode).
    int raceTime = 0;
    while ((victim->m_collisionFlags & PhysicCar::COLLISION_CRASH_MODE) != 0 && raceTime < 10000)
        raceTime += frame(33);
    EXPECT_LE(raceTime, 3000);
    EXPECT_EQ(victim->m_crashType, 0);
    EXPECT_EQ(scene->m_currentMenu, MENU_RACE_NORMAL);
}

TEST_F(CrashPageTest, JumpRunsAtHalfSpeedForItsTime)
{
    scene->SelectMenu(MENU_RACE_JUMP);
    ASSERT_EQ(page, &jump);
    EXPECT_EQ(Game::GetSlowMotion(), 2);
    int real = 0;
    int raceTime = 0;
    while (scene->m_currentMenu == MENU_RACE_JUMP && real < 10000)
    {
        raceTime += frame(40);
        real += 40;
    }
    EXPECT_EQ(real, 51 * 40);
    // Half speed until the frame that gives the driving page back.
    EXPECT_EQ(raceTime, 50 * 20 + 40);
    EXPECT_EQ(Game::GetSlowMotion(), 1);
}

TEST_F(CrashPageTest, CutsceneLastsItsTimeAndFadesStartOnlyWhenIdle)
{
    scene->SelectMenu(MENU_RACE_SCRIPTED_EVENT);
    ASSERT_EQ(page, &scripted);
    int real = 0;
    while (scene->m_currentMenu == MENU_RACE_SCRIPTED_EVENT && real < 10000)
    {
        frame(50);
        real += 50;
    }
    EXPECT_EQ(real, 48 * 50); // 2350 ms

    // The race state's fade, on a plain state of the stack.
    BaseState plain;
    StateStack* stack = Game::s_pInstance->GetStateStack();
    stack->m_states.push_back(&plain);
    BaseState* state = Game::s_pInstance->GetCurrentState();
    ASSERT_EQ(state, &plain);
    GP_RaceCrash idle;
    idle.ExecuteGPInit();
    EXPECT_EQ(state->m_fade.m_state, FadeEffect::FADE_WAITING);
    EXPECT_EQ(state->m_fade.m_delay, 2000);
    state->m_fade.m_state = FadeEffect::FADE_BLACK;
    state->m_fade.m_delay = 7;
    GP_RaceCrash busy;
    busy.ExecuteGPInit();
    EXPECT_EQ(state->m_fade.m_state, FadeEffect::FADE_BLACK);
    EXPECT_EQ(state->m_fade.m_delay, 7);
    stack->m_states.pop_back();
}

} // namespace
