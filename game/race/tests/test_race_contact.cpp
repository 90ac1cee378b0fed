// Contact between cars, the crash routing and the driving rewards, with the
// scripted events they pay, in a race scene on the test packs.
#include "RaceTestSupport.h"

#include "game/car/AIRaceView.h"
#include "game/car/CarCollision.h"
#include "game/collision/CCollisionManager.h"
#include "game/testing/CollisionTrack.h"
#include "game/career/EventManager.h"
#include "game/career/PlayerProfile.h"
#include "game/career/ProfileManager.h"
#include "game/career/SponsorMng.h"
#include "game/career/TrophyManager.h"
#include "game/net/NetworkManager.h"
#include "game/race/ScriptManager.h"
#include "game/base/TextFormat.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using race_test::RaceTest;
using travik::core::vector3df;

class ContactTest : public RaceTest
{
protected:
    void SetUp() override
    {
        start("for i in range(2): car(i, 3)\nfor i in range(2): traffic(i)");
        scene->m_laps = 3;
        load(2);
        ASSERT_EQ(scene->m_cars.size(), 2u);
        player = scene->m_cars[0];
        ai = scene->m_cars[1];
        // The race's first traffic car drives (traffic cars start parked).
        ASSERT_GE(scene->m_trafficCars.size(), 2u);
        traffic = scene->m_trafficCars[0];
        traffic->SetActive(true);
        scene->m_onSelectMenu = [this](int menu) { menus.push_back(menu); };
        scripts = ScriptManager::GetInstance();
        scripts->ScriptReset();
        profile = Game::s_pInstance->GetCurrentProfile();
        ASSERT_NE(profile, nullptr);
        profile->m_money = 0;
        // Face to face on open ground.
        place(player, vector3df(0, 0, 0), 0.0f);
        place(traffic, vector3df(0, 0, 300), 3.14159265f);
        place(ai, vector3df(300, 0, 0), 0.0f);
    }
    void TearDown() override
    {
        NetworkManager::GetInstance()->m_online = false;
        ScriptManager::ManageInstance(true);
        RaceTest::TearDown();
    }
    static void place(LogicCar* car, const vector3df& at, float yaw)
    {
        car->PhysicSetup(at, vector3df(0, yaw, 0), true, true);
        car->m_collisionFlags = 0;
        car->m_speed = 0;
        car->m_crashType = CRASH_NONE;
    }
    void headOn(float strength)
    {
        player->m_collisionFlags |= PhysicCar::COLLISION_FRONT;
        traffic->m_collisionFlags |= PhysicCar::COLLISION_FRONT;
        player->m_impactStrength = strength;
    }
    int paid(int event) const { return scripts->m_eventCash[event]; }

    RaceCar* player = nullptr;
    RaceCar* ai = nullptr;
    TrafficCar* traffic = nullptr;
    ScriptManager* scripts = nullptr;
    PlayerProfile* profile = nullptr;
    std::vector<int> menus;
};

// The traffic-contact decision: which contact takes the traffic car down,
// smashes it or wrecks the race car, and what the player earns.
TEST_F(ContactTest, TrafficContactDecisionTable)
{
    struct Case
    {
        const char* name;
        bool ferovin;
        int nitroLevel;
        float headOnStrength; // < 0: not head-on
        float playerSpeed, trafficSpeed;
        bool trafficWallHit, trafficAlreadyDown;
        bool takenDown;
        int playerCrash, takedownCash, smashCash;
    };
    const Case cases[] = {
        {"ferovin takes down", true, -1, -1, 50, 50, false, false, true, 0, 500, 0},
        {"head-on 200 is no crash", false, -1, 200.0f, 50, 50, false, false, false, 0, 0, 0},
        {"head-on above 200 wrecks", false, -1, 200.1f, 50, 50, false, false, true, 4, 0, 0},
        {"head-on at nitro 1 wrecks", false, 1, 250.0f, 50, 50, false, false, true, 4, 0, 0},
        {"head-on at nitro 2 smashes", false, 2, 250.0f, 50, 50, false, false, true, 0, 0, 250},
        {"twice as fast smashes", false, -1, -1, 100, 50, false, false, true, 0, 0, 250},
        {"just under twice", false, -1, -1, 99.5f, 50, false, false, false, 0, 0, 0},
        {"standing traffic", false, -1, -1, 100, 0, false, false, false, 0, 0, 0},
        {"standing traffic after a wall", false, -1, -1, 100, 0, true, false, true, 0, 0, 250},
        {"already being taken down", false, -1, -1, 300, 50, false, true, true, 0, 0, 0},
        {"nitro 2 takedown beats a smash", false, 2, -1, 300, 50, false, false, true, 0, 500, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        scripts->ScriptReset();
        place(player, vector3df(0, 0, 0), 0.0f);
        place(traffic, vector3df(0, 0, 300), 3.14159265f);
        traffic->m_takedownCountdown = c.trafficAlreadyDown ? 500 : 0;
        scene->m_ferovinMode = c.ferovin;
        player->SetNitroLevel(static_cast<eNitroLevel>(c.nitroLevel));
        player->m_speed = c.playerSpeed;
        traffic->m_speed = c.trafficSpeed;
        player->m_upgradeSpeedFactor = player->m_nitroSpeedFactor = 1.0f;
        traffic->m_upgradeSpeedFactor = traffic->m_nitroSpeedFactor = 1.0f;
        traffic->m_targetSpeed = c.trafficSpeed;
        if (c.headOnStrength >= 0)
            headOn(c.headOnStrength);
        if (c.trafficWallHit)
            traffic->m_collisionFlags |= PhysicCar::COLLISION_WALL_IMPACT;
        player->CollidedWithTrafficCar(traffic);
        EXPECT_EQ(traffic->m_takedownCountdown > 0, c.takenDown);
        EXPECT_EQ(player->m_crashType, c.playerCrash);
        EXPECT_EQ(paid(2), c.takedownCash);
        EXPECT_EQ(paid(4), c.smashCash);
    }
    scene->m_ferovinMode = false;
    // A null traffic car earns nothing.
    scripts->ScriptReset();
    player->CollidedWithTrafficCar(nullptr);
    EXPECT_EQ(paid(2) + paid(4), 0);
}

TEST_F(ContactTest, RaceCarTakedownsAndBumps)
{
    scene->m_ferovinMode = true;
    player->m_BumpTimer = 751;
    player->m_impactStrength = 65.0f;
    player->CollidedWithRaceCar(ai);
    EXPECT_EQ(ai->m_crashType, 6);
    EXPECT_EQ(paid(2), 500);
    EXPECT_EQ(player->m_BumpTimer, 0); // exactly 65 after more than 750 ms counts
    EXPECT_TRUE(TrophyManager::GetInstance()->m_hitRaceCar);

    scene->m_ferovinMode = false;
    place(ai, vector3df(300, 0, 0), 0.0f);
    player->SetNitroLevel(NITRO_LEVEL_3);
    player->m_BumpTimer = 750;
    player->CollidedWithRaceCar(ai);
    EXPECT_EQ(ai->m_crashType, 7);
    EXPECT_EQ(player->m_BumpTimer, 750); // not yet past 750 ms

    // A boosting AI car inside its nitro window takes down a car at or
    // below its takedown speed.
    place(player, vector3df(0, 0, 0), 0.0f);
    player->SetNitroLevel(NITRO_NONE);
    ai->SetNitroLevel(NITRO_LEVEL_1);
    ai->m_inputFlags |= PhysicCar::INPUT_ACCELERATE;
    ai->m_NitroTakedownTime = 1000;
    ai->m_NitroTakedownSpeed = 0.0f;
    ai->CollidedWithRaceCar(player);
    EXPECT_EQ(player->m_crashType, 7);
    place(player, vector3df(0, 0, 0), 0.0f);
    player->m_speed = 10.0f;
    ai->CollidedWithRaceCar(player);
    EXPECT_EQ(player->m_crashType, 0);
    ai->m_NitroTakedownTime = 0;
    ai->SetNitroLevel(NITRO_NONE);

    // An AI car touching the player with no power takes nobody down.
    place(player, vector3df(0, 0, 0), 0.0f);
    player->SetNitroLevel(NITRO_NONE);
    scripts->ScriptReset();
    ai->CollidedWithRaceCar(player);
    EXPECT_EQ(player->m_crashType, 0);
    EXPECT_EQ(paid(2), 0);
}

TEST_F(ContactTest, CrashRoutingToThePages)
{
    // The player's own crash: the crash page.
    player->SetCrashType(static_cast<eCrashType>(2), false);
    player->ManageCollisions(0);
    EXPECT_EQ(player->m_CrashedCar, player);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0], 29);
    // Armed so that the car comes back even where no crash page runs.
    EXPECT_EQ(player->m_crashModeTime, 2500);
    // The crash page's end (a takedown during the crash leaves the page).
    player->SetCrashMode(false);

    // An AI car whose last contact was the player: the takedown page, and
    // event 3 for the crash types that count.
    struct Case
    {
        int crashType;
        int raceKind;
        bool takedownPage;
        int event3Cash;
    };
    const Case cases[] = {{1, 2, true, 1000}, {6, 2, true, 1000}, {7, 2, true, 0}, {1, 1, false, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.crashType * 10 + c.raceKind);
        menus.clear();
        scripts->ScriptReset();
        place(ai, vector3df(300, 0, 0), 0.0f);
        ai->SetCrashMode(false);
        ai->AddCollidedCar(player);
        scene->m_raceKind = c.raceKind;
        const int takedowns = player->m_TakedownCount;
        const std::uint32_t profileTakedowns = profile->m_takedowns;
        ai->SetCrashType(static_cast<eCrashType>(c.crashType), false);
        ai->ManageCollisions(0);
        if (c.takedownPage)
        {
            ASSERT_EQ(menus.size(), 1u);
            EXPECT_EQ(menus[0], 30);
            EXPECT_EQ(player->m_CrashedCar, ai);
            EXPECT_EQ(player->m_lastTakedownCarIndex, ai->m_carIndex);
            EXPECT_EQ(player->m_TakedownCount, takedowns + 1);
            EXPECT_EQ(profile->m_takedowns, profileTakedowns + 1);
        }
        else
        {
            // Counted as the AI's own crash: a timed respawn at its place.
            EXPECT_TRUE(menus.empty());
            EXPECT_EQ(ai->m_crashModeTime, 3000);
            EXPECT_TRUE(ai->HasRespawnPoint());
            EXPECT_EQ(ai->m_RespawnPos, vector3df(300, 0, 0));
        }
        EXPECT_EQ(paid(3), c.event3Cash);
    }
}

// The player among the cars an AI car touched recently counts, even when
// another car touched it last: its crash is the player's takedown.
TEST_F(ContactTest, ATakedownCountsWhenThePlayerTouchedTheCarRecently)
{
    ai->AddCollidedCar(player);
    ai->AddCollidedCar(traffic);
    ASSERT_EQ(ai->m_lastCollidedCar, traffic);
    ai->SetCrashType(static_cast<eCrashType>(1), false);
    ai->ManageCollisions(0);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0], 30);
    EXPECT_EQ(player->m_CrashedCar, ai);
}

// The player's car that took an AI car down runs on into its wreck in the
// next frame, before the takedown page has opened (the victim's crash has
// started and chosen the page): 227 km/h head-on into the wreck's rear, 4
// units in after a step of 16 ms. It passes its victim as it does while
// the page runs, not crashed for the page to take the crash back. The same
// hit on a wreck that is no takedown of its crashes it.
TEST_F(ContactTest, ThePlayerPassesItsTakedownVictimBeforeThePageOpens)
{
    game_test::CollisionTrack ground;
    ground.build({{game_test::square(-5000, -5000, 5000, 5000, 0)}}, {});
    ai->AddCollidedCar(player);
    ai->SetCrashType(static_cast<eCrashType>(1), false);
    ai->ManageCollisions(0);
    ASSERT_EQ(player->m_CrashedCar, ai);
    ASSERT_NE(ai->m_collisionFlags & PhysicCar::COLLISION_CRASH_MODE, 0u);
    ASSERT_EQ(player->m_collisionFlags & RaceCar::COLLISION_LEAVE_CRASH, 0u);

    constexpr float kKmh = 227;
    player->SetPhysicsTimeFactor(16);
    player->m_upgradeSpeedFactor = player->m_nitroSpeedFactor = 1.0f;
    player->m_speed = kKmh;
    player->m_localVelocity = vector3df(0, 0, kKmh / 3.6f);
    player->m_velocity = player->GetLocalToWorldVec(player->m_localVelocity * PhysicCar::UNITS_PER_METRE);
    const vector3df ahead = player->m_velocity / player->m_velocity.getLength();
    // The wreck stands ahead, facing the same way, its rear 4 units into
    // the player's front.
    player->ComputeCollisionBody();
    ai->ComputeCollisionBody();
    const auto tip = [](RaceCar* car, float sign) {
        return car->m_frontLength - car->m_rearLength + sign * car->m_carBody.m_halfLengthA;
    };
    const vector3df at = player->m_position + ahead * (tip(player, 1) - tip(ai, -1) - 4);
    ai->SetPhysicPosition(vector3df(at.x, ai->m_position.y, at.z));
    ai->SetPhysicRotation(player->m_rotation, true);
    ai->SetPhysicsTimeFactor(16);
    ai->m_velocity = vector3df(0, 0, 0);
    ai->m_previousPosition = ai->m_position;
    player->m_previousPosition = player->m_position - player->ComputePhysicDisplacement(1.0f);
    const vector3df place = player->m_position;

    CCollisionManager& world = *CCollisionManager::s_pInstance;
    EXPECT_FALSE(CollideCars(world, player, ai));
    EXPECT_EQ(player->m_crashType, CRASH_NONE);
    EXPECT_NEAR(player->m_localVelocity.z, kKmh / 3.6f, 1e-3f);
    EXPECT_NEAR((player->m_position - place).getLength(), 0.0f, 1e-3f);

    player->m_CrashedCar = nullptr;
    EXPECT_TRUE(CollideCars(world, player, ai));
    EXPECT_EQ(player->m_crashType, 1);
    ground.clear();
}

// Touching an AI car that attacks (aggressive, hunter, defensive, align,
// attack) marks the player's car until 1200 ms pass without a car impact;
// other behaviours leave no mark.
TEST_F(ContactTest, AnAttackersTouchMarksThePlayerUntilTheImpactTimerRunsOut)
{
    const struct
    {
        int behaviour;
        bool marks;
    } cases[] = {{AIBHV_AGGRESSIVE, true}, {AIBHV_HUNTER, true},      {AIBHV_DEFENSIVE, true}, {AIBHV_ALIGN, true},
                 {AIBHV_ATTACK, true},     {AIBHV_RANKSPEED, false}, {AIBHV_TEASE, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.behaviour);
        player->m_recentRaceCarHit = 0;
        ai->m_ai.m_aiBehaviour = c.behaviour;
        player->CollidedWithRaceCar(ai);
        EXPECT_EQ(player->m_recentRaceCarHit, c.marks ? 1 : 0);
    }
    ai->m_ai.m_aiBehaviour = AIBHV_ATTACK;
    player->CollidedWithRaceCar(ai);
    player->m_timeSinceCarImpact = 1200;
    player->UpdateCar(0);
    EXPECT_EQ(player->m_recentRaceCarHit, 1);
    player->m_timeSinceCarImpact = 1201;
    player->UpdateCar(0);
    EXPECT_EQ(player->m_recentRaceCarHit, 0);
}

TEST_F(ContactTest, RespawnDistanceAndLap)
{
    // A twin car repositioned by the same distance from the same place is
    // where the respawned car must be.
    auto respawnFrom = [&](RaceCar* car, float expectedDistance, bool online) {
        scene->m_online = online;
        place(car, nav->GetPoint(0, 10), 0.0f);
        car->SetNavLineIndex(0, true);
        car->m_currentLap = 2;
        car->SaveRespawnPoint();
        const vector3df saved = car->m_position;
        const int savedTarget = car->m_targetNavPointIndex;
        car->m_currentLap = 3;
        place(car, nav->GetPoint(0, 30), 0.0f);
        car->SetNavLineIndex(0, true);
        car->m_collisionFlags |= PhysicCar::COLLISION_REPOSITION;
        car->ManageCollisions(0);
        EXPECT_FALSE(car->HasRespawnPoint());
        EXPECT_EQ(car->m_collisionFlags & PhysicCar::COLLISION_REPOSITION, 0u);
        // The lap it had there comes back with it, online as well.
        EXPECT_EQ(car->m_currentLap, 2) << (online ? "online" : "offline");
        RaceCar twin(car->m_catalogueIndex, scene.get(), 5, false, CONTROL_TYPE_AI, nullptr, -1);
        twin.PhysicSetup(saved, vector3df(0, 0, 0), true, true);
        twin.SetNavLineIndex(0, false);
        twin.m_targetNavPointIndex = savedTarget;
        twin.RepositionCarOnTrack(expectedDistance, true);
        EXPECT_LT(car->m_position.getDistanceFrom(twin.m_position), 1.0f);
    };
    respawnFrom(ai, -3000.0f, false);
    respawnFrom(player, -3000.0f, true);
    scene->m_raceType = 5;
    respawnFrom(ai, 50000.0f, false);
    respawnFrom(player, -3000.0f, false);
}

TEST_F(ContactTest, AlignedWithCar)
{
    EXPECT_FALSE(player->IsAlignedWithCar(nullptr));
    place(player, vector3df(6000, 0, 0), 0.0f);
    place(ai, vector3df(6000, 0, 0), 0.0f);
    player->SetNavLineIndex(0, true);
    ai->SetNavLineIndex(0, true);
    EXPECT_TRUE(player->IsAlignedWithCar(ai));
    place(ai, vector3df(6000 + 501, 0, 0), 0.0f);
    ai->SetNavLineIndex(0, true);
    EXPECT_FALSE(player->IsAlignedWithCar(ai)); // across the road, beyond 5 m

    // The AI asks the same rule: an attacker level with the player on the
    // road but 5.01 m across is not beside it, and closes in at the
    // player's speed (at least 0.75 of its maximum) plus 85.
    struct SceneView : AIRaceView
    {
        explicit SceneView(TrackSceneRace& race) : race(race) {}
        int GetRaceCarCount() const override { return static_cast<int>(race.m_cars.size()); }
        RaceCar* GetRaceCar(int i) const override
        {
            return i >= 0 && i < GetRaceCarCount() ? race.m_cars[static_cast<std::size_t>(i)] : nullptr;
        }
        TrackSceneRace& race;
    } view(*scene);
    AIRaceView::SetCurrent(&view);
    ai->m_ai.m_aiBehaviour = AIBHV_ATTACK;
    player->m_speed = 0;
    const float v = 0.75f * static_cast<float>(player->m_maxSpeed);
    EXPECT_FLOAT_EQ(ai->m_ai.AIComputeTargetSpeed(300.0f), v + 85.0f);
    place(ai, vector3df(6000, 0, 0), 0.0f);
    ai->SetNavLineIndex(0, true);
    EXPECT_FLOAT_EQ(ai->m_ai.AIComputeTargetSpeed(300.0f), v);
    AIRaceView::SetCurrent(nullptr);
}

// --- scripted events ---------------------------------------------------------

TEST_F(ContactTest, ScriptedEventsPayOnceCareerAndSponsorScaling)
{
    // A non-repeatable event pays once per race.
    scripts->FireScriptedEvent(player, SCRIPT_EVENT_LEADING, 0.0f);
    scripts->FireScriptedEvent(player, SCRIPT_EVENT_LEADING, 0.0f);
    EXPECT_EQ(paid(9), 1000);
    EXPECT_EQ(profile->m_money, 1000);
    scripts->ScriptReset();
    scripts->FireScriptedEvent(player, SCRIPT_EVENT_LEADING, 0.0f);
    EXPECT_EQ(paid(9), 1000);
    EXPECT_EQ(profile->m_money, 2000);
    // Not for an AI car; not before the race.
    scripts->FireScriptedEvent(ai, SCRIPT_EVENT_TAKEDOWN_CAM, 0.0f);
    scene->m_raceKind = 1;
    scripts->FireScriptedEvent(player, SCRIPT_EVENT_TAKEDOWN_CAM, 0.0f);
    EXPECT_EQ(paid(3), 0);
    scene->m_raceKind = 2;

    // 1000 x 1.5 x (10 + 100) / 100.
    Game::s_pInstance->m_isCareerEvent = true;
    Game::s_pInstance->m_currentEventId = 77;
    sRaceEvent event;
    event.m_id = 77;
    event.m_moneyMultiplier = 1.5f;
    EventManager::GetInstance()->m_events.push_back(event);
    SponsorMng* sponsors = SponsorMng::GetInstance();
    sponsors->IUL_Init();
    sponsors->SetSponsor(5);
    ASSERT_EQ(sponsors->GetBonus(5), 10.0f);
    profile->m_money = 0;
    scripts->FireScriptedEvent(player, SCRIPT_EVENT_TAKEDOWN_CAM, 0.0f);
    EXPECT_EQ(paid(3), 1650);
    EXPECT_EQ(profile->m_money, 1650);
    EXPECT_FLOAT_EQ(scripts->m_raceCash, 1000.0f + 1650.0f);
    // The wreck fine is scaled the same way: 500 x 1.5 x 1.1.
    scripts->FireScriptedEvent(player, SCRIPT_EVENT_WRECKED, 0.0f);
    EXPECT_EQ(paid(21), -825);
    EXPECT_EQ(profile->m_money, 1650 - 825);
    Game::s_pInstance->m_isCareerEvent = false;
    sponsors->SetSponsor(-1);
}

// One nitro gauge: what a scripted event pays is what the HUD shows (the
// physics part's gauge) and what the AI reads, and what the AI's refill
// sets is what the events add to.
TEST_F(ContactTest, EventsTheHudAndTheAIShareOneNitroGauge)
{
    player->ResetCar();
    ASSERT_FLOAT_EQ(player->m_nitroGauge, 32.1f);
    // A takedown pays 15 of nitro (the scripted-event table's row 2).
    scripts->FireScriptedEvent(player, SCRIPT_EVENT_TAKEDOWN, 0.0f);
    EXPECT_FLOAT_EQ(player->m_nitroGauge, 47.1f);
    EXPECT_FLOAT_EQ(player->m_ai.GetCarNitroAmount(), 47.1f);
    ai->m_nitroGauge = 0;
    ai->m_ai.m_nitroRefill = 100;
    ai->m_ai.AIUpdateNitro(33);
    EXPECT_EQ(ai->m_nitroGauge, 96.0f);
    EXPECT_EQ(ai->NitroGaugeRef(), 96.0f);
}

TEST_F(ContactTest, ScriptedEventNitroOnlineAndMessages)
{
    // Nitro is clamped at 96 and the ferovin mode adds none.
    player->NitroGaugeRef() = 90.0f;
    scripts->FireScriptedEvent(player, SCRIPT_EVENT_TAKEDOWN, 0.0f);
    EXPECT_EQ(player->NitroGaugeRef(), 96.0f);
    player->NitroGaugeRef() = 10.0f;
    scene->m_ferovinMode = true;
    scripts->FireScriptedEvent(player, SCRIPT_EVENT_TAKEDOWN, 0.0f);
    EXPECT_EQ(player->NitroGaugeRef(), 10.0f);
    scene->m_ferovinMode = false;

    // Online: no cash, but the nitro and the once-per-race rule hold.
    NetworkManager::GetInstance()->m_online = true;
    profile->m_money = 0;
    scripts->FireScriptedEvent(player, SCRIPT_EVENT_LEADING, 0.0f);
    EXPECT_EQ(profile->m_money, 0);
    EXPECT_EQ(player->NitroGaugeRef(), 26.0f);
    NetworkManager::GetInstance()->m_online = false;
    scripts->FireScriptedEvent(player, SCRIPT_EVENT_LEADING, 0.0f);
    EXPECT_EQ(profile->m_money, 0);

    // Event 27 has no title: line 0 is one space; two events sum their
    // cash on line 2, which clears 2000 ms after the last one.
    scripts->ScriptUpdate(2001);
    scripts->ScriptUpdate(1);
    EXPECT_EQ(scripts->m_messageCash, 0.0f);
    scripts->FireScriptedEvent(player, SCRIPT_EVENT_NITRO_PICKUP, 0.0f, 200.0f);
    EXPECT_EQ(scripts->m_messageLines[0], " ");
    scripts->ScriptUpdate(500);
    scripts->FireScriptedEvent(player, SCRIPT_EVENT_NITRO_PICKUP, 12.0f, 300.0f);
    char expected[64];
    FormatMoney(500, expected, 1);
    EXPECT_EQ(scripts->m_messageLines[2], expected);
    FormatLength(13, expected, -1);
    EXPECT_EQ(scripts->m_messageLines[1], expected);
    for (int t = 0; t < 2000; t += 100)
        scripts->ScriptUpdate(100);
    FormatMoney(500, expected, 1);
    EXPECT_EQ(scripts->m_messageLines[2], expected);
    scripts->ScriptUpdate(100);
    scripts->ScriptUpdate(100);
    EXPECT_TRUE(scripts->m_messageLines[0].empty());
    EXPECT_TRUE(scripts->m_messageLines[2].empty());
    EXPECT_EQ(scripts->m_messageTimer, -1);
}

TEST_F(ContactTest, CutsceneKeys)
{
    EXPECT_TRUE(scripts->HasScriptedEventLaunched(""));
    EXPECT_FALSE(scripts->HasScriptedEventLaunched("bridge"));
    const char* key = "Trigger_Jump;CollisionWall_Bridge_bridge";
    scripts->LaunchScriptedCutscene(key, nullptr, "cam", "anim", nullptr);
    EXPECT_TRUE(scripts->HasScriptedEventLaunched("bridge"));
    EXPECT_TRUE(scene->HasScriptedEventLaunched("bridge")); // what a car's shortcut asks
    EXPECT_EQ(std::string(key), "Trigger_Jump;CollisionWall_Bridge_bridge"); // the caller's key is left whole
    EXPECT_EQ(scripts->m_cutsceneCamera, "cam");
    scripts->LaunchScriptedCutscene(nullptr, nullptr, "other", nullptr, "target");
    EXPECT_EQ(scripts->m_cutsceneCamera, "cam"); // both names or neither
    EXPECT_EQ(scripts->m_cutsceneTarget, "target");
    scripts->ScriptReset();
    EXPECT_FALSE(scripts->HasScriptedEventLaunched("bridge"));
}

// --- rewards -------------------------------------------------------------------

TEST_F(ContactTest, TimedAndDistanceRewards)
{
    int timer = 0;
    int calls = 0;
    while (!player->ManageTimedReward(timer, 1550, 100, 25, true, 0.0f, false))
        ++calls;
    EXPECT_EQ(calls, 16); // 1600 ms had to pass: more than one period
    EXPECT_FALSE(player->ManageTimedReward(timer, 1550, 100, 25, false, 0.0f, false));
    EXPECT_EQ(timer, 0);

    float paidSoFar = 0;
    player->m_CashRemainder = 0;
    player->m_NitroRemainder = 0;
    player->NitroGaugeRef() = 0;
    EXPECT_TRUE(player->ManageDistanceReward(17, true, 0.1f, paidSoFar));
    EXPECT_NEAR(player->m_CashRemainder, 0.5f, 1e-6f);
    EXPECT_EQ(paid(17), 0);
    EXPECT_TRUE(player->ManageDistanceReward(17, true, 0.2f, paidSoFar));
    EXPECT_EQ(paid(17), 1);
    EXPECT_EQ(player->NitroGaugeRef(), 0.0f);
    EXPECT_TRUE(player->ManageDistanceReward(17, true, 10.2f, paidSoFar));
    EXPECT_EQ(paid(17), 51);
    EXPECT_EQ(player->NitroGaugeRef(), 1.0f); // 10 units of drift: one nitro
    EXPECT_FALSE(player->ManageDistanceReward(17, false, 20.0f, paidSoFar));
}

TEST_F(ContactTest, NearMissesPayOncePerTrafficCar)
{
    player->m_speed = 150;
    player->m_timeSinceCarContact = 5000;
    traffic->m_speed = 60;
    // Oncoming within reach, then left behind beyond the larger radius.
    place(traffic, vector3df(200, 0, 0), 3.14159265f);
    traffic->m_speed = 60;
    player->m_speed = 150;
    player->ManageCloseRewards();
    EXPECT_TRUE(player->m_CloseArmed[0]);
    place(traffic, vector3df(447.3f, 0, 0), 3.14159265f);
    player->m_speed = 150;
    player->ManageCloseRewards();
    EXPECT_EQ(paid(14), 250);
    EXPECT_EQ(paid(15), 0);
    // The same car pays no more.
    place(traffic, vector3df(200, 0, 0), 3.14159265f);
    player->m_speed = 150;
    player->ManageCloseRewards();
    place(traffic, vector3df(600, 0, 0), 3.14159265f);
    player->m_speed = 150;
    player->ManageCloseRewards();
    EXPECT_EQ(paid(14), 250);

    // Another car overtaken at 1.5 times its speed; reach is strict.
    TrafficCar* second = scene->m_trafficCars[1];
    second->SetActive(true);
    place(second, vector3df(0, 0, std::sqrt(75000.0f) + 0.1f), 0.0f);
    player->ManageCloseRewards();
    EXPECT_FALSE(player->m_CloseArmed[1]);
    place(second, vector3df(0, 0, 250), 0.0f);
    second->m_speed = 100;
    player->ManageCloseRewards();
    place(second, vector3df(0, 0, 500), 0.0f);
    second->m_speed = 100;
    player->ManageCloseRewards();
    EXPECT_EQ(paid(15), 150);
}

TEST_F(ContactTest, JumpRewards)
{
    player->ManageWhatAJumpReward(33); // on the ground: the take-off point
    player->m_flags |= PhysicCar::FLAG_FRONT_AIR;
    player->PhysicSetup(vector3df(0, 0, 3000), vector3df(0, 0, 0), true, true);
    player->m_flags |= PhysicCar::FLAG_FRONT_AIR;
    player->ManageWhatAJumpReward(33);
    EXPECT_EQ(paid(13), 186); // 620 x 30 x 0.01
    EXPECT_FLOAT_EQ(player->m_TotalJump, 30.0f);

    // A jump taken while boosting that reaches 100 pays event 12 on landing.
    place(player, vector3df(0, 0, 0), 0.0f);
    player->SetNitroLevel(NITRO_LEVEL_1);
    player->m_inputFlags |= PhysicCar::INPUT_ACCELERATE;
    player->ManageWhatAJumpReward(33);
    EXPECT_TRUE(player->m_NitroAtTakeOff);
    player->PhysicSetup(vector3df(0, 0, 10000), vector3df(0, 0, 0), true, true);
    player->m_flags |= PhysicCar::FLAG_REAR_AIR;
    player->ManageWhatAJumpReward(33);
    EXPECT_TRUE(player->m_NitroJump);
    EXPECT_EQ(paid(12), 0);
    player->m_flags &= ~(PhysicCar::FLAG_FRONT_AIR | PhysicCar::FLAG_REAR_AIR);
    player->ManageWhatAJumpReward(33);
    EXPECT_EQ(paid(12), 20);
}

TEST_F(ContactTest, LeadingPaysOnlyWithOpponents)
{
    player->m_Rank = 1;
    player->m_currentLap = 2;
    player->m_PrevLap = 1;
    player->m_speed = 0;
    player->ManageRewards(33);
    EXPECT_EQ(paid(9), 1000);
    EXPECT_EQ(paid(10), 1000);
    // A race without opponents.
    scripts->ScriptReset();
    scene->m_cars.resize(1);
    player->m_PrevLap = 1;
    player->ManageRewards(33);
    EXPECT_EQ(paid(9), 0);
    EXPECT_EQ(paid(10), 0);
    scene->m_cars.push_back(ai);
}

TEST_F(ContactTest, RecordDistancesSkipTheFirstFrame)
{
    RaceCar::s_recordLastPos = vector3df(0, 0, 0);
    player->m_flags |= PhysicCar::FLAG_DRIFT;
    player->m_controlType = CONTROL_TYPE_PLAYER;
    place(player, vector3df(100, 0, 0), 0.0f);
    player->m_flags |= PhysicCar::FLAG_DRIFT;
    player->CalculateRecordDistances();
    EXPECT_EQ(player->m_DriftDistance, 0.0f);
    place(player, vector3df(100, 0, 500), 0.0f);
    player->m_flags |= PhysicCar::FLAG_DRIFT;
    player->CalculateRecordDistances();
    EXPECT_FLOAT_EQ(player->m_DriftDistance, 5.0f);
    player->m_flags &= ~PhysicCar::FLAG_DRIFT;
    profile->m_longestDrift = 0;
    player->CalculateRecordDistances();
    EXPECT_FLOAT_EQ(profile->m_longestDrift, 5.0f);
    EXPECT_EQ(player->m_DriftDistance, 0.0f);
}

} // namespace
