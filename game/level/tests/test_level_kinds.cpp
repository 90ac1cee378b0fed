// The level kinds beyond the bonuses, over level files written by
// tools/levelgen: scripted props fired through linked triggers with growing
// chances, breakables, the power bonus, the jump camera trigger and the
// collector race's items, against recording cars and race. Random draws are
// checked against the game's generator worked out here on its own.
#include "game/base/GameClock.h"
#include "game/level/BonusObjects.h"
#include "game/level/CollectibleItem.h"
#include "game/level/SceneObjects.h"
#include "game/level/TriggerObjects.h"
#include "game/level/tests/LevelObjectTestSupport.h"

#include <cfloat>
#include <set>

namespace leveltest
{
namespace
{


// The game's generator: state x 1664525 + 1013904223, the upper 16 bits.
struct SDraws
{
    // The state must start from the value given to GameRandom::Seed, and next() must be called
    // once for each draw the game makes. One extra or missing call shifts every later prediction.
    std::uint32_t state;
    // Steps the state first and then returns bits 16 to 31, so the seed itself is never a draw.
    // Unsigned arithmetic wraps modulo 2 to the 32nd. The result lies in 0 to 65535, so a
    // remainder taken from it cannot be negative. From state 1 the next state is 1015568748, and
    // the draw is 15496.
    int next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>(state >> 16);
    }
};

// Attributes are given by position alone, so the order and type of each entry carry its meaning.
// The link ties a prop to the triggers with the same number. Camera, clip and name describe the
// cut-scene and stay empty in tests that don't look at it.
SRecord sceneObject(vector3df at, int link, bool aiIgnores, const std::string& camera = "",
                    const std::string& clip = "", const std::string& name = "")
{
    return {TOT_SCENE_OBJECT,
            at,
            {intAttr(link), boolAttr(false), stringAttr("bonus.bdae"), stringAttr("start"), stringAttr("idle"),
             stringAttr("pickup"), stringAttr("after"), stringAttr(""), boolAttr(false), stringAttr(camera),
             stringAttr(clip), stringAttr(name), boolAttr(false), boolAttr(aiIgnores)}};
}

// Size B is written before size A here, with a fixed 0 between them, while breakable() writes A
// first. Swapping the two would turn the box by a quarter. A radius of -1 selects the box in place
// of the circle, and lap -1 sets no lap condition.
SRecord trigger(vector3df at, int link, int radius, int sizeA, int sizeB, int chance, int increment, int lap,
                vector3df rotation = {0, 0, 0})
{
    SRecord r{TOT_TRIGGER_OBJECT,
              at,
              {intAttr(link), intAttr(radius), intAttr(sizeB), intAttr(0), intAttr(sizeA), intAttr(chance),
               intAttr(increment), intAttr(lap), stringAttr("")}};
    // Set apart from the initializer, which covers only type, position and attributes. Most
    // callers leave the rotation at zero.
    r.rotation = rotation;
    return r;
}

// The sound is the name of the first variant. With a base id of 40 and three variants, the ids in
// play are 40, 41 and 42.
SRecord breakable(vector3df at, int radius, int sizeA, int sizeB, const std::string& sound, int variants)
{
    return {TOT_BREAKABLE_OBJECT,
            at,
            {boolAttr(false), stringAttr("bonus.bdae"), stringAttr("idle"), stringAttr("pickup"), stringAttr("after"),
             stringAttr(sound), intAttr(variants), intAttr(radius), intAttr(sizeA), intAttr(0), intAttr(sizeB),
             intAttr(-1)}};
}

// The camera number is matched against the id of the jumpPosition() records. A number that no
// marker carries is allowed and leaves the camera's position alone.
SRecord jumpTrigger(vector3df at, int minSpeed, int respawn, int radius, int camera)
{
    return {TOT_JUMP_CAM_TRIGGER,
            at,
            {stringAttr("still.bdae"), stringAttr(""), stringAttr(""), intAttr(minSpeed), intAttr(respawn),
             intAttr(radius), intAttr(camera)}};
}

SRecord jumpPosition(vector3df at, int id)
{
    return {TOT_JUMP_CAM_POSITION, at, {stringAttr(""), intAttr(id)}};
}

// The line is a name that the race turns into a number. The respawn wait is in milliseconds, and
// the tests use -1 for items that are not meant to come back.
SRecord collectible(vector3df at, int respawn, const std::string& line)
{
    return {TOT_COLLECTIBLE_ITEM,
            at,
            {intAttr(1), boolAttr(false), intAttr(respawn), stringAttr("bonus.bdae"), stringAttr("start"),
             stringAttr("idle"), stringAttr("pickup"), stringAttr("after"), stringAttr(""), stringAttr("coin"),
             stringAttr(line)}};
}

// ---------------------------------------------------------------------------
// Scripted props

TEST_F(LevelObjectTest, ScriptedPropChancesLapsAndAICars)
{
    TestCar ai{1};
    race.cars = {&player, &ai};
    // The triggers stand 100 units along x from the props, so a hit shows that the trigger's
    // position is measured and not the prop's.
    SceneObjectManager& manager =
        load({sceneObject({0, 60, 0}, 1, false), sceneObject({0, 60, 0}, 2, true), sceneObject({0, 60, 0}, 3, false),
              sceneObject({0, 60, 0}, 9, false),
              // Link 1: certain. Link 2: 0 % growing by 25. Link 3: certain in lap 2 only.
              trigger({100, 20, 0}, 1, 50, 10, 10, 100, 0, -1), trigger({100, 20, 0}, 2, 50, 10, 10, 0, 25, -1),
              trigger({100, 20, 0}, 3, 50, 10, 10, 100, 0, 2)});
    auto& props = static_cast<SceneObject&>(*manager.GetObj(TOT_SCENE_OBJECT));
    ASSERT_EQ(props.SceneObjGetCount(), 4);
    // Linked triggers are listed by their index among the loaded triggers, counted from 0 in
    // record order, and not by link number: link 1 gives index 0 and link 3 gives index 2.
    EXPECT_EQ(props.GetLinkedTriggers(0), std::vector<int>{0});
    EXPECT_EQ(props.GetLinkedTriggers(2), std::vector<int>{2});
    EXPECT_TRUE(props.GetLinkedTriggers(3).empty()) << "no trigger of link 9";
    EXPECT_TRUE(props.SceneObjIsAICheckAllowed(0));
    EXPECT_FALSE(props.SceneObjIsAICheckAllowed(1));

    // Within the radius (strictly), certain triggers fire for any car.
    player.position = ai.position = {149, 20, 0};
    EXPECT_TRUE(props.SceneObjTestPickup(0, 0, nullptr, &player));
    EXPECT_TRUE(props.SceneObjTestPickup(0, 0, nullptr, &ai));
    player.position = {150, 20, 0};
    EXPECT_FALSE(props.SceneObjTestPickup(0, 0, nullptr, &player));
    EXPECT_FALSE(props.SceneObjTestPickup(0, 3, nullptr, &player));
    player.position = {100, 20, 0};

    // Lap condition 2: the player's car in its second lap only (4 - 2);
    // other cars ignore the condition.
    const int lapRows[][2] = {{1, 0}, {2, 1}, {3, 0}};
    for (const auto& row : lapRows)
    {
        player.lap = row[0];
        EXPECT_EQ(props.SceneObjTestPickup(0, 2, nullptr, &player), row[1] != 0) << "lap " << row[0];
    }
    ai.lap = 1;
    EXPECT_TRUE(props.SceneObjTestPickup(0, 2, nullptr, &ai));

    // Chance 0 and 25 more per miss: an AI car never fires it; the player
    // misses the first test, waits 5000 ms after each miss, and fires by the
    // fifth test at the latest.
    EXPECT_FALSE(props.SceneObjTestPickup(0, 1, nullptr, &ai));
    for (const std::uint32_t seed : {1u, 77u, 4242u, 0xDEADBEEFu, 123456789u})
    {
        // Clears the wait and the grown chance left by earlier tests. Without it the bonus would
        // not start from 0, and the 25 * tests check below would fail on the first miss.
        props.SceneObjReset();
        // Seeding comes directly before the tests, so the game's first draw and the first one from
        // draws are the same number.
        GameRandom::Seed(seed);
        SDraws draws{seed};
        int expected = 0;
        for (int k = 1; expected == 0; ++k)
        {
            // Test k has a chance of 25 * (k - 1) and hits when that exceeds a draw in 0 to 99.
            // The first test has chance 0 and cannot hit; the fifth has 100 and cannot miss. With
            // seed 1 the draws are 15496 and 24200, remainders 96 and 0: 0 > 96 fails, 25 > 0
            // holds, so expected is 2.
            if (25 * (k - 1) > draws.next() % 100)
                expected = k;
        }
        ASSERT_LE(expected, 5);
        int tests = 0;
        bool fired = false;
        // The limit of 10 lies above the largest possible count of 5, so a prop that never fires
        // ends the loop and fails the comparison after it instead of hanging the run.
        while (!fired && tests < 10)
        {
            ++tests;
            fired = props.SceneObjTestPickup(0, 1, nullptr, &player);
            // The checks below hold for a miss only. A hit clears the bonus, so it must leave the
            // loop before them.
            if (fired)
                break;
            EXPECT_EQ(props.GetCooldown(1), 5000);
            EXPECT_EQ(props.GetChanceBonus(1)[0], 25 * tests);
            // The first argument is the elapsed time in ms. Five calls of 1000 use up the 5000,
            // and the call that brings the wait to 0 still returns false. None of them may take a
            // draw, or the count would drift from expected.
            for (int wait = 0; wait < 5; ++wait)
                EXPECT_FALSE(props.SceneObjTestPickup(1000, 1, nullptr, &player));
            EXPECT_EQ(props.GetCooldown(1), 0);
        }
        EXPECT_EQ(tests, expected) << "seed " << seed;
        EXPECT_EQ(props.GetChanceBonus(1)[0], 0) << "a hit clears the bonus";
    }
}

// Radius -1: the trigger's box, turned with the trigger, against the car's
// body. A box 400 wide and 10 long (size B -5) turned a quarter about y
// reaches 200 along z and 5 along x.
TEST_F(LevelObjectTest, TriggerBoxesAreOrientedAndNegativeSizesCountAsTen)
{
    SceneObjectManager& manager = load({sceneObject({0, 60, 0}, 1, false),
                                        trigger({1000, 20, 0}, 1, -1, 400, -5, 100, 0, -1, {0, 90, 0}),
                                        breakable({5000, 20, 0}, -1, 400, -5, "", 0)});
    auto& props = static_cast<SceneObject&>(*manager.GetObj(TOT_SCENE_OBJECT));
    auto& breakables = static_cast<BreakableObject&>(*manager.GetObj(TOT_BREAKABLE_OBJECT));
    ASSERT_EQ(breakables.BaseTriggerBox_GetCount(), 1);
    // Size B of -5 counts as 10, which gives the half length of 5. Size A of 400 gives 200. The
    // body's centre has the opposite sign in x to the level position, hence -5000 for a breakable
    // placed at 5000.
    const CCollisionBody& box = breakables.BaseTriggerBox_GetBody(0);
    EXPECT_FLOAT_EQ(box.m_halfLengthA, 5.0f) << "length B / 2";
    EXPECT_FLOAT_EQ(box.m_halfLengthB, 200.0f) << "width A / 2";
    EXPECT_FLOAT_EQ(box.m_center.x, -5000.0f);
    // There is one box, at index 0, so index 1 is the first invalid one and must throw rather than
    // read past the end.
    EXPECT_THROW(breakables.BaseTriggerBox_TestBody(1, &player), std::out_of_range);

    // The unturned breakable: 200 either side along x, 5 along z.
    const struct
    {
        // The car's body has a size of its own, so it still touches a little outside the box. The
        // edge along z is at 5: a car at 6 overlaps it and one at 12 does not. Along x the edge is
        // at 5200, between 5190 and 5210.
        vector3df at;
        bool hit;
    } breakRows[] = {{{5190, 20, 0}, true}, {{5210, 20, 0}, false}, {{5000, 20, 6}, true}, {{5000, 20, 12}, false}};
    for (const auto& row : breakRows)
    {
        player.position = row.at;
        // Box tests look at the body and not at the position, so the body has to be moved after
        // each change of position. The radius tests elsewhere do without this step.
        player.PlaceBody();
        EXPECT_EQ(breakables.BaseTriggerBox_TestBody(0, &player), row.hit) << row.at.x << "," << row.at.z;
    }
    // The turned trigger: long along z, thin along x.
    const struct
    {
        vector3df at;
        bool hit;
    } triggerRows[] = {{{1000, 20, 190}, true}, {{1000, 20, 210}, false}, {{1006, 20, 0}, true}, {{1012, 20, 0}, false}};
    for (const auto& row : triggerRows)
    {
        player.position = row.at;
        player.PlaceBody();
        EXPECT_EQ(props.SceneObjTestPickup(0, 0, nullptr, &player), row.hit) << row.at.x << "," << row.at.z;
    }
    // The box test needs a body to compare with. A car that has none must give a plain false.
    player.hasBody = false;
    EXPECT_FALSE(props.SceneObjTestPickup(0, 0, nullptr, &player)) << "a car without a body touches nothing";
}

// Through the race frames: the prop idles, a car passing its trigger fires
// it, the cut-scene starts; it never fires again and none starts on the
// pre-race pages.
TEST_F(LevelObjectTest, AFiredPropLaunchesItsCutSceneOnce)
{
    // Both props hang on the same trigger. The second has a clip and a name but no camera, so the
    // single entry expected in race.cutScenes also shows that a prop without a camera starts
    // nothing.
    SceneObjectManager& manager = load({sceneObject({0, 60, 0}, 1, false, "cam_node", "cam_clip", "jump_scene"),
                                        sceneObject({0, 60, 0}, 1, false, "", "cam_clip", "no_camera"),
                                        trigger({100, 20, 0}, 1, 50, 10, 10, 100, 0, -1)});
    BaseSceneObject& props = *manager.GetObj(TOT_SCENE_OBJECT);
    // Parks the player away from the trigger while the prop settles into idle, so that the firing
    // below happens in a known frame. Page 2 is a race page and page 1 a pre-race page.
    player.position = {-5000, 20, 0};
    race.page = 2;
    settle();
    player.position = {100, 20, 0};
    race.page = 1;
    for (int i = 0; i < 5; ++i)
        frame(50);
    EXPECT_EQ(props.SceneObjGetItem(0)->state, OBJ_STATE_IDLE) << "nothing is taken on the pre-race pages";
    race.page = 2;
    frame(50);
    EXPECT_EQ(props.SceneObjGetItem(0)->state, OBJ_STATE_PICKUP);
    EXPECT_EQ(race.cutScenes, std::vector<std::string>{"jump_scene cam_node cam_clip (none) at 0"});
    // The player stays on the trigger for 40 frames of 50 ms, 2000 ms in all, so a prop that came
    // back would fire again and add a second cut-scene.
    for (int i = 0; i < 40; ++i)
        frame(50);
    EXPECT_EQ(props.SceneObjGetItem(0)->state, OBJ_STATE_RESPAWN) << "no respawn attribute: fired for good";
    EXPECT_EQ(race.cutScenes.size(), 1u);
    race.page = 1;
    // Calls the result directly, past the pickup test, to show that the page is checked there as
    // well.
    static_cast<SceneObject&>(props).SceneObjDoResult(0, &player);
    EXPECT_EQ(race.cutScenes.size(), 1u);
}

// ---------------------------------------------------------------------------
// Breakables and power bonuses

TEST_F(LevelObjectTest, BreakablesBreakByRadiusOrBoxWithOneOfTheirSounds)
{
    TestCar ai{1};
    race.cars = {&player, &ai};
    race.soundIds = {{"crash", 40}};
    race.page = 2;
    SceneObjectManager& manager = load({breakable({1000, 20, 0}, 300, 10, 10, "crash", 3),
                                        breakable({3000, 20, 0}, -1, 40, 40, "crash", 3),
                                        breakable({6000, 20, 0}, 300, 10, 10, "crash", 3)});
    auto& breakables = static_cast<BreakableObject&>(*manager.GetObj(TOT_BREAKABLE_OBJECT));
    // Culling distances are kept squared: 15000 x 15000 = 225000000.
    EXPECT_FLOAT_EQ(breakables.SceneObjGetCullingDistance(0), 225000000.0f);
    ai.position = player.position = {-5000, 20, 0};
    settle();
    ASSERT_EQ(breakables.SceneObjGetItem(0)->state, OBJ_STATE_IDLE);

    // Radius 300: within it, whatever the box.
    GameRandom::Seed(99);
    SDraws draws{99};
    // 299 units from the prop, just within the radius of 300.
    player.position = {1299, 20, 0};
    frame(50);
    EXPECT_EQ(breakables.SceneObjGetItem(0)->state, OBJ_STATE_PICKUP);
    // The base id plus the draw modulo the number of variants. Seed 99 gives the draw 17985, which
    // divides by 3 without remainder, so the id is 40.
    const int variant = 40 + draws.next() % 3;
    ASSERT_EQ(race.played.size(), 1u);
    EXPECT_EQ(race.played[0].id, variant);
    EXPECT_EQ(race.broken, 1);
    ASSERT_EQ(race.events.size(), 1u);
    EXPECT_EQ(race.events[0].event, 18);
    EXPECT_EQ(race.events[0].car, 0);

    // Radius -1: only through the box (40 x 40).
    player.position = {3030, 20, 0};
    player.PlaceBody();
    frame(50);
    EXPECT_EQ(breakables.SceneObjGetItem(1)->state, OBJ_STATE_IDLE);
    player.position = {3010, 20, 0};
    player.PlaceBody();
    frame(50);
    EXPECT_EQ(breakables.SceneObjGetItem(1)->state, OBJ_STATE_PICKUP);
    EXPECT_EQ(race.broken, 2);

    // An AI car breaks one: its event, no sound, no count; the player can no
    // longer break it.
    ai.position = {6000, 20, 0};
    frame(50);
    EXPECT_EQ(breakables.SceneObjGetItem(2)->state, OBJ_STATE_PICKUP);
    EXPECT_EQ(race.broken, 2);
    EXPECT_EQ(race.played.size(), 2u);
    ASSERT_EQ(race.events.size(), 3u);
    EXPECT_EQ(race.events[2].event, 18);
    EXPECT_EQ(race.events[2].car, 1);
    // The cars change places, so only the player is near the broken prop. For ten frames the count
    // must stay at 2, as the prop is no longer idle.
    player.position = {6000, 20, 0};
    ai.position = {-5000, 20, 0};
    for (int i = 0; i < 10; ++i)
        frame(50);
    EXPECT_EQ(race.broken, 2);

    // Every variant shows up, and only those.
    std::set<int> seen;
    for (std::uint32_t seed = 1; seed < 60; ++seed)
    {
        GameRandom::Seed(seed);
        // The pickup test is called directly on the item, whatever its state, since it is the step
        // that draws the variant and stores it in soundId. That gives 59 draws without waiting for
        // the prop to come back.
        sAnimatedObjectItem* item = breakables.SceneObjGetItem(0);
        player.position = {1000, 20, 0};
        ASSERT_TRUE(breakables.SceneObjTestPickup(0, 0, item, &player));
        seen.insert(item->soundId);
    }
    EXPECT_EQ(seen, (std::set<int>{40, 41, 42}));
}

TEST_F(LevelObjectTest, PowerBonusBoostsAndTheEMPOnlyCallsTheHook)
{
    race.page = 2;
    // The third argument is a speed in km/h for the power bonus: 36 / 3.6 = 10 m/s, the velocity
    // checked below.
    SceneObjectManager& manager = load({bonus(TOT_BONUS_POWER, {1000, 20, 0}, 36, false, -1, "after"),
                                        bonus(TOT_BONUS_EMP, {3000, 20, 0}, 50, false, -1, "after")});
    player.position = {-5000, 20, 0};
    settle();
    player.position = {1000, 20, 0};
    frame(50);
    ASSERT_EQ(manager.GetObj(TOT_BONUS_POWER)->SceneObjGetItem(0)->state, OBJ_STATE_PICKUP);
    EXPECT_NEAR(player.forwardVelocity, 10.0f, 1e-4f) << "36 km/h";
    EXPECT_EQ(player.boostTimer, 2500);
    EXPECT_EQ(player.stateFlags, 0x400000u);
    player.position = {3000, 20, 0};
    frame(50);
    // The EMP bonus reaches the car only as power-up number 2. The velocity check after it shows
    // that its value of 50 is not added as a boost.
    EXPECT_EQ(player.powerUps, std::vector<int>{2});
    EXPECT_NEAR(player.forwardVelocity, 10.0f, 1e-4f);
}

// ---------------------------------------------------------------------------
// Jump camera

TEST_F(LevelObjectTest, JumpCameraTriggerFiresOnTheSecondDrawAndTakesTheLastMarker)
{
    // Trigger 0 needs speed 50 and looks for marker 7, which occurs twice. Trigger 1 has no speed
    // limit to speak of and looks for marker 5, which does not exist.
    SceneObjectManager& manager =
        load({jumpTrigger({1000, 20, 0}, 50, 300, 100, 7), jumpPosition({10, 0, 0}, 7), jumpPosition({20, 0, 0}, 8),
              jumpPosition({30, 0, 0}, 7), jumpTrigger({2000, 20, 0}, 0, -1, 100, 5)});
    auto& triggers = static_cast<JumpCamTrigger&>(*manager.GetObj(TOT_JUMP_CAM_TRIGGER));
    EXPECT_FLOAT_EQ(triggers.SceneObjGetRadius(0), 100.0f);
    player.speed = 80.0f;
    int fired = 0;
    for (std::uint32_t seed = 1; seed <= 200; ++seed)
    {
        GameRandom::Seed(seed);
        SDraws draws{seed};
        // The first draw is thrown away because the trigger decides on its second one. Both must
        // be taken, in this order, for the prediction to hold.
        draws.next();
        // Remainders 0 to 14 are 15 values of 100, so about 30 of the 200 seeds should fire, well
        // inside the bounds of 10 and 60 checked after the loop. Seed 1 has 24200 as its second
        // draw, remainder 0, and fires.
        const bool expected = draws.next() % 100 <= 14;
        // Both recordings are cleared for each seed, so that a menu or camera position left by an
        // earlier one can't pass for this one's result.
        race.menus.clear();
        race.jumpCamera = {0, 0, 0};
        triggers.SceneObjDoResult(0, &player);
        EXPECT_EQ(!race.menus.empty(), expected) << "seed " << seed;
        if (expected)
        {
            ++fired;
            EXPECT_EQ(race.menus, std::vector<int>{32});
            EXPECT_EQ(race.jumpCamera, vector3df(30, 0, 0)) << "the later of the two markers of id 7";
        }
    }
    EXPECT_GT(fired, 10);
    EXPECT_LT(fired, 60);

    // Too slow: no change. An unknown marker id keeps the camera's position.
    std::uint32_t lucky = 1;
    for (;; ++lucky)
    {
        SDraws draws{lucky};
        draws.next();
        if (draws.next() % 100 <= 14)
            break;
    }
    race.menus.clear();
    player.speed = 49.0f;
    GameRandom::Seed(lucky);
    triggers.SceneObjDoResult(0, &player);
    EXPECT_TRUE(race.menus.empty());
    // A position no marker has, so that any write to the camera would show.
    race.jumpCamera = {1, 2, 3};
    GameRandom::Seed(lucky);
    triggers.SceneObjDoResult(1, &player);
    EXPECT_EQ(race.menus, std::vector<int>{32});
    EXPECT_EQ(race.jumpCamera, vector3df(1, 2, 3));

    // Online: never a menu change, but the trigger still hides and re-arms.
    race.online = true;
    race.menus.clear();
    player.speed = 80.0f;
    player.position = {-5000, 20, 0};
    race.page = 2;
    settle();
    sAnimatedObjectItem* item = triggers.SceneObjGetItem(0);
    ASSERT_EQ(item->state, OBJ_STATE_IDLE);
    player.position = {1000, 20, 0};
    for (std::uint32_t seed = 1; seed <= 20; ++seed)
    {
        // The same passing seed is set before every frame; the loop variable only counts. Without
        // this, an empty menu list could be mere bad luck in the draws.
        GameRandom::Seed(lucky);
        frame(50);
    }
    EXPECT_TRUE(race.menus.empty());
    player.position = {-5000, 20, 0};
    frame(50);
    // Either sign is accepted, since the exact frame of the change is not what is checked. The
    // settle() after it gives the 300 ms wait time to run out with the car away.
    EXPECT_TRUE(item->state == OBJ_STATE_RESPAWN || item->isHidden);
    settle();
    EXPECT_EQ(item->state, OBJ_STATE_IDLE) << "re-armed after its 300 ms";
}

// ---------------------------------------------------------------------------
// Collectibles

class CollectibleTest : public LevelObjectTest
{
protected:
    // The race type, line names and sound ids are set before the load, which is followed by a
    // reset and by settling with both cars parked far off. Each test thus starts with three idle,
    // unowned items of lap 1. The lines cover an empty name, a known one and an unknown one.
    void SetUp() override
    {
        LevelObjectTest::SetUp();
        race.raceType = 8;
        race.page = 2;
        race.cars = {&player, &ai};
        race.lines = {{"side", 2}};
        race.soundIds = {{"coin", 31}};
        SceneObjectManager& manager =
            load({collectible({1000, 20, 0}, 100, ""), collectible({5000, 20, 30}, -1, "side"),
                  collectible({9000, 20, 0}, -1, "nowhere")});
        items = static_cast<CollectibleItem*>(manager.GetObj(TOT_COLLECTIBLE_ITEM));
        manager.SceneObjects_Reset();
        player.position = ai.position = {-5000, 20, 0};
        settle();
    }

    // Frames with the car on item i until it is taken (at most 1 s).
    void take(TestCar& car, int i)
    {
        car.position = items->SceneObjGetPosition(i);
        for (int f = 0; f < 60 && items->GetItemOwner(i) != &car; ++f)
            frame(50);
        car.position = {-5000, 20, 0};
    }

    TestCar ai{1};
    // Points into the loaded manager and is not deleted here. It is null until SetUp has run.
    CollectibleItem* items = nullptr;
};

TEST_F(CollectibleTest, ItemsKnowTheirLinesSegmentsAndLanes)
{
    EXPECT_EQ(items->GetItemLines(), (std::vector<int>{0, 2, -1}));
    EXPECT_EQ(items->GetItemSegments(), (std::vector<int>{10, 50, -1}));
    EXPECT_EQ(items->GetItemLanes(), (std::vector<int>{0, 3, -1}));
    // The lane look-up takes the line and the segment just found, so the segment must come first
    // for each item.
    EXPECT_EQ(race.lookups, (std::vector<std::string>{"segment 0", "lane 0 10", "segment 2", "lane 2 50"}))
        << "no look-up for line -1";
    EXPECT_EQ(items->GetItemLaps(), (std::vector<int>{1, 1, 1}));
}

TEST_F(CollectibleTest, LapsOwnersReleaseAndTheMargin)
{
    take(player, 0);
    ASSERT_EQ(items->GetItemOwner(0), &player);
    EXPECT_EQ(player.collected, 1);
    EXPECT_EQ(race.margin, 1) << "the player's lead";
    ASSERT_EQ(race.played.size(), 1u) << "the base plays the player's sound, the kind none";
    EXPECT_EQ(race.played[0].id, 31);

    // Its respawn wait runs out first: the AI car of the same lap takes it
    // and becomes its owner, with its sound at the item.
    take(ai, 0);
    ASSERT_EQ(items->GetItemOwner(0), &ai);
    EXPECT_EQ(ai.collected, 1);
    // One item each: 1 - 1 = 0. The player keeps its count although the item has passed to the AI
    // car.
    EXPECT_EQ(race.margin, 0);
    ASSERT_EQ(race.played.size(), 2u);
    EXPECT_EQ(race.played.back().id, 31);
    ASSERT_TRUE(race.played.back().position.has_value());

    // Lap gating: item 1 is of lap 1; a car in lap 2 drives through it.
    player.lap = 2;
    player.position = items->SceneObjGetPosition(1);
    for (int f = 0; f < 20; ++f)
        frame(50);
    EXPECT_EQ(items->GetItemOwner(1), nullptr);
    player.position = {-5000, 20, 0};

    // The player owns nothing: its release changes nothing. The AI's puts
    // item 0 back, one lap on.
    items->ReleaseCollectedItems(&player);
    EXPECT_EQ(items->GetItemLap(0), 1);
    // The lap is raised before the release. The item then returns with lap 2 and can be taken by
    // cars in that lap only.
    ai.lap = 2;
    items->ReleaseCollectedItems(&ai);
    EXPECT_EQ(items->GetItemOwner(0), nullptr);
    EXPECT_EQ(items->GetItemLap(0), 2);
    EXPECT_EQ(items->SceneObjGetItem(0)->state, OBJ_STATE_START);
    EXPECT_FALSE(items->SceneObjGetItem(0)->isHidden);

    // Taken again by the player (now in lap 2), then held past the finish.
    take(player, 0);
    ASSERT_EQ(items->GetItemOwner(0), &player);
    // Lap 4 lies past the last of three laps, so the release has to leave both owner and lap as
    // they are.
    player.lap = 4;
    items->ReleaseCollectedItems(&player);
    EXPECT_EQ(items->GetItemOwner(0), &player) << "a finished car keeps its items";
    EXPECT_EQ(items->GetItemLap(0), 2);

    // All cars have begun lap 3: every item of lap 2 or earlier is of lap 3.
    items->OnAllCarsCompletedLap(2);
    EXPECT_EQ(items->GetItemLaps(), (std::vector<int>{3, 3, 3}));

    // The player behind the leader: the deficit.
    ai.collected = 5;
    take(ai, 1);
    EXPECT_EQ(items->GetItemOwner(1), nullptr) << "item 1 is of lap 3 now";
    ai.lap = 3;
    take(ai, 1);
    ASSERT_EQ(items->GetItemOwner(1), &ai);
    // The AI car went from 5 to 6 with this item, and the player has taken item 0 twice. The
    // margin is the distance to the leader, 4, as a positive number.
    EXPECT_EQ(race.margin, 6 - 2);
}

TEST_F(CollectibleTest, ClosestFreeItemOnTheCarsLine)
{
    float distance = 0;
    // No car means no item: the index is -1 and the distance is set to FLT_MAX, not left at the 0
    // it came in with.
    EXPECT_EQ(items->GetClosestItemToPlayer(nullptr, distance, false), -1);
    EXPECT_EQ(distance, FLT_MAX);
    // Items 0 and 1 on the car's line (made so here): item 0 level with the
    // car, item 1 300 behind.
    player.navLine = 0;
    race.lines = {};
    // Stands in for the track distance and tells the items apart by segment, 10 for item 0 and 50
    // for item 1. Positive values lie behind the car and negative ones ahead.
    player.distanceTo = [](int, int segment, const vector3df&) { return segment == 10 ? 0.0f : 300.0f; };
    EXPECT_EQ(items->GetClosestItemToPlayer(&player, distance, true), 0) << "distance 0 counts as ahead";
    EXPECT_EQ(distance, 0.0f);
    player.distanceTo = [](int, int segment, const vector3df&) { return segment == 10 ? 500.0f : -700.0f; };
    EXPECT_EQ(items->GetClosestItemToPlayer(&player, distance, true), -1) << "item 0 behind, item 1 on line 2";
    // With false as the last argument, items behind the car count too, so item 0 is found at 500.
    EXPECT_EQ(items->GetClosestItemToPlayer(&player, distance, false), 0);
    EXPECT_EQ(distance, 500.0f);
    player.navLine = 2;
    EXPECT_EQ(items->GetClosestItemToPlayer(&player, distance, true), 1);
    // The distance comes back as a magnitude: -700 is reported as 700.
    EXPECT_EQ(distance, 700.0f);
    take(player, 1);
    EXPECT_EQ(items->GetClosestItemToPlayer(&player, distance, true), -1) << "an owned item is not free";
}

TEST_F(CollectibleTest, OutsideTheCollectorRaceNothingChanges)
{
    // Changed after SetUp, so the items are loaded and idle as in the other tests and only the
    // race type differs. Twenty frames on item 0 must then leave it idle.
    race.raceType = 0;
    player.position = items->SceneObjGetPosition(0);
    for (int f = 0; f < 20; ++f)
        frame(50);
    EXPECT_EQ(items->GetItemOwner(0), nullptr);
    EXPECT_EQ(items->SceneObjGetItem(0)->state, OBJ_STATE_IDLE);
    EXPECT_EQ(player.collected, 0);
}

// ---------------------------------------------------------------------------
// Animated scenery

TEST_F(LevelObjectTest, AnimatedSceneryCullingDistancesAndControllableProps)
{
    SceneObjectManager& manager = load(
        {{TOT_ANIMATED_SCENE_OBJECT, {0, 60, 0}, {boolAttr(false), stringAttr("bonus.bdae"), stringAttr("idle"),
                                                  intAttr(3), intAttr(50), boolAttr(true)}},
         {TOT_ANIMATED_SCENE_OBJECT, {0, 60, 0}, {boolAttr(false), stringAttr("bonus.bdae"), stringAttr("idle"),
                                                  intAttr(-1), intAttr(-1), boolAttr(false)}},
         {TOT_CONTROLLABLE_ANIMATED_SCENE_OBJECT, {0, 60, 0}, {stringAttr("bonus.bdae"), boolAttr(false),
                                                               stringAttr(""), stringAttr("idle"),
                                                               stringAttr("pickup")}}});
    BaseSceneObject& scenery = *manager.GetObj(TOT_ANIMATED_SCENE_OBJECT);
    // The attribute of 50 stands for 5000 units, squared to 25000000. The -1 of the second prop
    // selects a default of 30000, squared to 900000000.
    EXPECT_FLOAT_EQ(scenery.SceneObjGetCullingDistance(0), 25000000.0f);
    EXPECT_FLOAT_EQ(scenery.SceneObjGetCullingDistance(1), 900000000.0f);
    EXPECT_EQ(scenery.SceneObjGetCullingGroupID(0), 3);
    EXPECT_TRUE(scenery.SceneObjDisplayInIntro(0));
    EXPECT_FALSE(scenery.SceneObjDisplayInIntro(1));
    BaseSceneObject& controllable = *manager.GetObj(TOT_CONTROLLABLE_ANIMATED_SCENE_OBJECT);
    EXPECT_STREQ(controllable.SceneObjGetAnim(0, ANIM_BHV_PICKUP), "pickup");
    // The record names no animation of its own for the state after the pickup, and the idle one is
    // returned.
    EXPECT_STREQ(controllable.SceneObjGetAnim(0, ANIM_BHV_AFTER), "idle");
    for (int i = 0; i < 20; ++i)
        frame(50);
    EXPECT_EQ(controllable.SceneObjGetItem(0)->state, OBJ_STATE_START) << "only the race pages move it";
}

} // namespace
} // namespace leveltest
