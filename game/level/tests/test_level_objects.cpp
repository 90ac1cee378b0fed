// The level objects' runtime: items built from a level file on the floor,
// their pick-up cycle driven by a car on a synthetic track, culling, the
// manager's load rules and update order, bonuses' effects and the extra
// scenes.
#include "game/level/BonusObjects.h"
#include "game/base/CustomColladaFactory.h"
#include "game/base/LoadingRefresh.h"
#include "game/level/tests/LevelObjectTestSupport.h"

#include "engine/collada/SColladaMaterialRecords.h"
#include "engine/collada/animation/CColladaTimelineController.h"
#include "engine/collada/CColladaMeshSceneNode.h"
#include "engine/collada/CColladaResFileManager.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "engine/video/material/CMaterialVertexAttributeMap.h"

#include <cmath>

namespace leveltest
{
namespace
{

// Height at which pinned items are expected to stand and at which the car drives in these tests. A
// bonus pinned at y = 300 in the file has its node at 20.
constexpr float kFloorY = 20.0f;

// ---------------------------------------------------------------------------
// The animator handle

TEST_F(LevelObjectTest, AnimatorSelectsClipsJumpsAndEnds)
{
    travik::collada::CColladaDatabase database("bonus.bdae");
    ASSERT_TRUE(database.isValid());
    // The second argument false makes the pointer take over the reference that constructScene
    // returns instead of adding one of its own.
    boost::intrusive_ptr<travik::scene::ISceneNode> root(database.constructScene(m_driver.get()), false);
    ASSERT_TRUE(root);
    // Counted first so that the test can show createAnimator adding exactly one animator to the
    // root and removeAnimator taking that one away again.
    const std::size_t before = root->getAnimators().size();
    std::unique_ptr<CustomAnimator> animator = CustomAnimator::createAnimator(root.get(), "bonus.bdae");
    ASSERT_TRUE(animator);
    EXPECT_EQ(root->getAnimators().size(), before + 1);
    travik::collada::CTimelineController* timeline = animator->getTimeline();
    ASSERT_NE(timeline, nullptr);

    // Selecting a clip puts the timeline at the clip's own start: "idle" is clip 1 and begins at
    // 200. The later checks that nothing changed compare against this time and index.
    ASSERT_TRUE(animator->setAnimation("idle", false, false));
    EXPECT_EQ(timeline->getCurrentTime(), 200);
    EXPECT_FALSE(timeline->getLoop());
    EXPECT_TRUE(animator->hasAnimation("pickup"));
    EXPECT_FALSE(animator->hasAnimation("nope"));

    // Null changes nothing; empty only the looping; unknown nothing, false.
    EXPECT_TRUE(animator->setAnimation(nullptr, true, false));
    // The call asked for looping and returned true, yet looping is still off: with a null name the
    // loop argument is ignored too.
    EXPECT_FALSE(timeline->getLoop());
    EXPECT_TRUE(animator->setAnimation("", true, false));
    EXPECT_TRUE(timeline->getLoop());
    EXPECT_EQ(timeline->getCurrentClipIndex(), 1);
    EXPECT_FALSE(animator->setAnimation("nope", false, false));
    // The failed call passed false for looping, so the true left by the empty-name call shows that
    // an unknown name is rejected before the loop flag is written.
    EXPECT_TRUE(timeline->getLoop());
    EXPECT_EQ(timeline->getCurrentClipIndex(), 1);
    EXPECT_EQ(timeline->getCurrentTime(), 200);

    // The range of "idle" is 400 ms long: later times clamp to 400.
    const struct
    {
        // The time asked for, counted from the start of the clip and not from the start of the
        // timeline: after a jump to 0 the timeline reads 0, although selecting "idle" read 200.
        int time;
        int landed;
        // What jumpTo returns: true only when the time lay beyond the range and was cut. 400 is
        // the last time inside, so it gives false, while 401 lands on 400 and gives true. Negative
        // times are not clamped, as -5 stays -5.
        bool past;
    } jumps[] = {{-5, -5, false}, {0, 0, false}, {400, 400, false}, {401, 400, true}, {5000, 400, true}};
    for (const auto& jump : jumps)
    {
        EXPECT_EQ(animator->jumpTo(jump.time), jump.past) << jump.time;
        EXPECT_EQ(timeline->getCurrentTime(), jump.landed) << jump.time;
    }

    // Played out without looping, the clip ends on its last millisecond.
    ASSERT_TRUE(animator->setAnimation("pickup", false, false));
    EXPECT_FALSE(animator->isAnimEnded());
    EXPECT_EQ(animator->getTimeLeft(), 200);
    // The first call only sets the time base. If it counted as 5000 ms played, the 200 ms clip
    // would be over by the check at 5150. Measured from 5000, 150 ms have passed there and 400 ms
    // at the last call, which is past the end.
    root->onAnimate(5000);
    root->onAnimate(5150);
    EXPECT_FALSE(animator->isAnimEnded());
    root->onAnimate(5400);
    EXPECT_TRUE(animator->isAnimEnded());
    EXPECT_EQ(animator->getTimeLeft(), 0);

    animator->removeAnimator(root.get());
    EXPECT_EQ(root->getAnimators().size(), before);
    EXPECT_EQ(CustomAnimator::createAnimator(root.get(), "still.bdae"), nullptr) << "nothing to play";
}

// ---------------------------------------------------------------------------
// A car driven through a row of bonuses

TEST_F(LevelObjectTest, ACarDrivenThroughARowOfBonusesTakesEachOnceAndSeesThemRespawn)
{
    // The table has to be filled before load, because the items already hold their sound ids when
    // load returns. A record that names no sound, such as the rage bonus below, gets -1.
    race.soundIds = {{"nitro_pick", 17}, {"cash_pick", 18}};
    // The arguments of bonus() are kind, position, amount, pinned to the floor, respawn time in
    // ms, after clip and sound name. A respawn time of -1 means the item never comes back, and an
    // empty after clip means it is hidden once taken.
    SceneObjectManager& manager =
        load({{0, {0, 0, 0}, {intAttr(0), stringAttr("sky_day.tga"), stringAttr("amb_city"), intAttr(0),
                               boolAttr(true)}},
              {0, {0, 0, 0}, {intAttr(0), stringAttr("sky_night.tga"), stringAttr("amb_rain"), intAttr(0),
                               boolAttr(false)}},
              bonus(TOT_BONUS_NITRO, {1000, 300, 0}, 10, true, 3000, "", "nitro_pick"),
              bonus(TOT_BONUS_CASH, {2000, 60, 0}, 30, false, -1, "after", "cash_pick"),
              bonus(TOT_BONUS_RAGE, {3000, 300, 0}, 999, true, 3000, "after"),
              bonus(40, {3500, 0, 0}, 10, true, 0, "")});
    // The first Level record holds; the unknown kind is dropped.
    EXPECT_STREQ(manager.GetSkyTexture(), "sky_day.tga");
    EXPECT_STREQ(manager.GetAmbiantSound(), "amb_city");
    EXPECT_TRUE(manager.IsOppositeSideDriving());

    BaseSceneObject& nitro = *manager.GetObj(TOT_BONUS_NITRO);
    BaseSceneObject& cash = *manager.GetObj(TOT_BONUS_CASH);
    BaseSceneObject& rage = *manager.GetObj(TOT_BONUS_RAGE);
    ASSERT_EQ(nitro.SceneObjGetCount(), 1);
    ASSERT_NE(nitro.SceneObjGetItem(0), nullptr);
    // Pinned: the node stands on the floor while the record keeps the file's
    // position; unpinned items stay where the file puts them.
    EXPECT_FLOAT_EQ(nitro.SceneObjGetSceneNode(0)->getAbsolutePosition().y, kFloorY);
    EXPECT_FLOAT_EQ(nitro.SceneObjGetPosition(0).y, 300.0f);
    EXPECT_FLOAT_EQ(cash.SceneObjGetSceneNode(0)->getAbsolutePosition().y, 60.0f);
    EXPECT_EQ(nitro.SceneObjGetSceneNode(0)->getParent(), m_scene->getRootSceneNode());
    EXPECT_EQ(nitro.SceneObjGetItem(0)->soundId, 17);
    EXPECT_EQ(rage.SceneObjGetItem(0)->soundId, -1);

    // Starting at 80 leaves room below the full gauge of 96 for the 10 of the nitro and the 3 of
    // the rage, so the sum of 93 shows both effects uncut.
    player.nitro = 80.0f;
    player.position = {0, kFloorY, 0};
    std::vector<int> nitroStates;
    // 50 units per 16 ms frame up to x = 4000.
    for (int i = 0; i < 80; ++i)
    {
        // The car moves before the frame, so the pick-up test sees the new position. Pinned nitro
        // has a radius of 360, so at x = 600 the item at 1000 is still 400 away, and x = 650 is
        // the first position within reach. The 80 frames last 1280 ms, less than the 3000 ms
        // respawn wait.
        player.position.x += 50.0f;
        frame(16);
        nitroStates.push_back(nitro.SceneObjGetItem(0)->state);
    }
    // Each bonus taken once: nitro 80 + 10, rage + 3 (its 999 ignored).
    EXPECT_FLOAT_EQ(player.nitro, 93.0f);
    // A single entry means that the rage bonus fired once, although the car spent several frames
    // within its radius.
    EXPECT_EQ(player.powerUps, std::vector<int>{1});
    EXPECT_FLOAT_EQ(player.cash, 30.0f);
    EXPECT_FLOAT_EQ(race.collectedCash, 30.0f);
    ASSERT_EQ(race.events.size(), 1u) << "no sponsor: no nitro event";
    // The cash bonus sent this event: 26 carries the car index, a 0 and the amount taken. With a
    // sponsor bonus set, the nitro, which is reached first, would have put an event 27 ahead of
    // it.
    EXPECT_EQ(race.events[0].event, 26);
    EXPECT_EQ(race.events[0].car, 0);
    EXPECT_EQ(race.events[0].first, 0.0f);
    EXPECT_EQ(race.events[0].second, 30.0f);
    EXPECT_EQ(race.nitroPickups, 1);
    // Sounds at the file's positions, not the node's.
    ASSERT_EQ(race.played.size(), 2u);
    EXPECT_EQ(race.played[0].id, 17);
    ASSERT_TRUE(race.played[0].position);
    EXPECT_EQ(*race.played[0].position, vector3df(1000, 300, 0));
    EXPECT_EQ(race.played[1].id, 18);

    // The nitro item went start, idle, pick-up, respawn (hidden: no after
    // clip) and waits 3000 ms; cash shows its after clip and never returns.
    EXPECT_EQ(nitroStates.front(), OBJ_STATE_START);
    EXPECT_EQ(nitroStates.back(), OBJ_STATE_RESPAWN);
    EXPECT_TRUE(nitro.SceneObjGetItem(0)->isHidden);
    EXPECT_FALSE(nitro.SceneObjGetItem(0)->isNodeVisible());
    EXPECT_FALSE(cash.SceneObjGetItem(0)->isHidden);
    EXPECT_EQ(cash.SceneObjGetItem(0)->state, OBJ_STATE_RESPAWN);

    // Standing still for 3 s: nitro and rage come back, cash does not.
    for (int i = 0; i < 200 && nitro.SceneObjGetItem(0)->state != OBJ_STATE_IDLE; ++i)
    {
        frame(16);
    }
    EXPECT_EQ(nitro.SceneObjGetItem(0)->state, OBJ_STATE_IDLE);
    EXPECT_FALSE(nitro.SceneObjGetItem(0)->isHidden);
    EXPECT_TRUE(nitro.SceneObjGetItem(0)->isNodeVisible());
    EXPECT_EQ(cash.SceneObjGetItem(0)->state, OBJ_STATE_RESPAWN);

    // Driving back takes the nitro and rage again, not the cash.
    for (int i = 0; i < 80; ++i)
    {
        player.position.x -= 50.0f;
        frame(16);
    }
    // The gauge stops at 96, and 93 + 10 alone already passes that. The count of nitro pick-ups
    // below is what shows that the nitro item fired a second time.
    EXPECT_FLOAT_EQ(player.nitro, 96.0f) << "93 + 3 + 10, capped";
    EXPECT_EQ(race.nitroPickups, 2);
    EXPECT_EQ(race.events.size(), 1u);
    EXPECT_FLOAT_EQ(player.cash, 30.0f);

    // A restart puts every item back at its start.
    manager.SceneObjects_Reset();
    // The cash item is the telling one here: its respawn time of -1 kept it from coming back by
    // itself, so only the reset can have returned it to the start state.
    EXPECT_EQ(cash.SceneObjGetItem(0)->state, OBJ_STATE_START);
    EXPECT_TRUE(cash.SceneObjGetItem(0)->isActive);
}

// ---------------------------------------------------------------------------
// Bonus effects

TEST_F(LevelObjectTest, BonusEffectsFollowTheirRules)
{
    // The effects are called directly and no frame runs, so neither the shared position nor the
    // items' states matter. The amounts are chosen to run past both ends of the gauges.
    SceneObjectManager& manager = load({bonus(TOT_BONUS_NITRO, {0, 0, 0}, 50, false, -1, ""),
                                        bonus(TOT_BONUS_CASH, {0, 0, 0}, -40, false, -1, ""),
                                        bonus(TOT_NITRO_ACADEMY_GOLD, {0, 0, 0}, -500, false, -1, ""),
                                        bonus(TOT_BONUS_RAGE, {0, 0, 0}, 0, false, -1, "")});
    race.sponsorNitroBonus = 250;
    player.nitro = 80.0f;
    player.heading = 1.0f;
    manager.GetObj(TOT_BONUS_NITRO)->SceneObjDoResult(0, &player);
    EXPECT_FLOAT_EQ(player.nitro, 96.0f) << "80 + 50 stops at the full gauge";
    ASSERT_EQ(race.events.size(), 1u);
    // Nitro sends event 27 only while a sponsor bonus is set, and the event carries that bonus of
    // 250, not the 50 of the item or the 16 that fitted into the gauge.
    EXPECT_EQ(race.events[0].event, 27);
    EXPECT_EQ(race.events[0].second, 250.0f);
    EXPECT_EQ(race.nitroPickups, 1);
    // Turned to the car: a = -heading about y.
    const travik::core::quaternion turn = manager.GetObj(TOT_BONUS_NITRO)->SceneObjGetSceneNode(0)->getRotation();
    // A quaternion holds the half angle: a turn of -1 radian about y gives y = sin(-0.5), about
    // -0.479, and w = cos(-0.5), about 0.878.
    EXPECT_NEAR(turn.y, std::sin(-0.5), 1e-6);
    EXPECT_NEAR(turn.w, std::cos(-0.5), 1e-6);
    // The other way round the track, half a turn more.
    player.direction = false;
    manager.GetObj(TOT_BONUS_RAGE)->SceneObjRotateToPlayer(0, &player);
    const travik::core::quaternion back = manager.GetObj(TOT_BONUS_RAGE)->SceneObjGetSceneNode(0)->getRotation();
    // With the direction flag off the angle is pi - heading, here about 2.142 radians, so y is the
    // sine of its half, about 0.878.
    EXPECT_NEAR(back.y, std::sin((3.14159265358979 - 1.0) / 2), 1e-6);

    // A negative amount lowers the gauge, not below 0, still fires 26 and
    // lowers the collected total.
    player.cash = 25.0f;
    manager.GetObj(TOT_BONUS_CASH)->SceneObjDoResult(0, &player);
    // 25 - 40 would be -15, so the car's cash stops at 0. The collected total and the event below
    // still take the full -40, not the 25 that was really lost.
    EXPECT_FLOAT_EQ(player.cash, 0.0f);
    EXPECT_FLOAT_EQ(race.collectedCash, -40.0f);
    EXPECT_EQ(race.events.back().event, 26);
    EXPECT_EQ(race.events.back().second, -40.0f);

    // Negative nitro stops at 0; without a sponsor no event, still counted.
    race.sponsorNitroBonus = 0;
    // Remembered so that the next call can be shown to add no event, whatever the earlier steps
    // have sent.
    const std::size_t events = race.events.size();
    manager.GetObj(TOT_NITRO_ACADEMY_GOLD)->SceneObjDoResult(0, &player);
    // 96 - 500 is far below zero and the gauge stops at 0. The pick-up is still counted, so the
    // counter goes from 1 to 2.
    EXPECT_FLOAT_EQ(player.nitro, 0.0f);
    EXPECT_EQ(race.events.size(), events);
    EXPECT_EQ(race.nitroPickups, 2);

    manager.GetObj(TOT_BONUS_RAGE)->SceneObjDoResult(0, &player);
    // The record's amount is 0 and the gauge still rises from 0 to 3: rage adds a fixed 3 and
    // takes nothing from the file, just as it ignored 999 in the drive above.
    EXPECT_FLOAT_EQ(player.nitro, 3.0f);
}

TEST_F(LevelObjectTest, BonusRadiusDependsOnPinningAndIsStrict)
{
    // Both records have the same kind and the same height of 500 and differ in pinning, so the two
    // radii below can only come from the pinned flag.
    SceneObjectManager& manager = load({bonus(TOT_BONUS_NITRO, {0, 500, 0}, 1, false, -1, ""),
                                        bonus(TOT_BONUS_NITRO, {5000, 500, 0}, 1, true, -1, "")});
    BaseSceneObject& nitro = *manager.GetObj(TOT_BONUS_NITRO);
    EXPECT_EQ(nitro.SceneObjGetRadius(0), 160.0f);
    EXPECT_EQ(nitro.SceneObjGetRadius(1), 360.0f);
    EXPECT_EQ(nitro.SceneObjGetCullingDistance(0), 900000000.0f);
    // Centred on the node: (0, 500, 0) and (5000, floor, 0).
    const struct
    {
        // Index of the record: 0 is the unpinned item with a radius of 160, 1 the pinned one with
        // 360.
        int item;
        vector3df car;
        // Whether the car is within reach. The comparison is strict: 159.9 is taken and exactly
        // 160 is not. In the last row the car stands at the height the file gives, but the pinned
        // node is on the floor at 20, so the distance is 480 and the item is missed.
        bool taken;
    } cases[] = {{0, {0, 500 + 159.9f, 0}, true}, {0, {0, 500 + 160, 0}, false}, {0, {0, 500, -160}, false},
                 {1, {5000 + 359, kFloorY, 0}, true}, {1, {5000 + 360, kFloorY, 0}, false},
                 {1, {5000, 500, 0}, false}};
    for (const auto& c : cases)
    {
        player.position = c.car;
        EXPECT_EQ(nitro.SceneObjTestPickup(0, c.item, nitro.SceneObjGetItem(c.item), &player), c.taken)
            << c.item << " at " << c.car.x << ", " << c.car.y << ", " << c.car.z;
    }
}

// ---------------------------------------------------------------------------
// Item states

TEST_F(LevelObjectTest, PreRacePagesBlockPickUpsExceptSoundKinds)
{
    SceneObjectManager& manager = load({bonus(TOT_BONUS_NITRO, {0, kFloorY, 0}, 10, true, -1, "")});
    BaseSceneObject& nitro = *manager.GetObj(TOT_BONUS_NITRO);
    // Idle once its start clip has played, with the car away.
    player.position = {5000, kFloorY, 0};
    // 20 frames are 320 ms, enough for the start clip. The car waits 5000 units away meanwhile, so
    // the item cannot be taken before the page is changed.
    for (int i = 0; i < 20; ++i)
    {
        frame(16);
    }
    ASSERT_EQ(nitro.SceneObjGetItem(0)->state, OBJ_STATE_IDLE);
    player.position = {0, kFloorY, 0};
    // The car now stands right on the item, so staying idle for 20 frames can only be due to the
    // page.
    race.page = 1;
    for (int i = 0; i < 20; ++i)
    {
        frame(16);
    }
    EXPECT_EQ(nitro.SceneObjGetItem(0)->state, OBJ_STATE_IDLE);
    EXPECT_FLOAT_EQ(player.nitro, 0.0f);
    race.page = 0;
    // Back on page 0 a single frame is enough, with the car unmoved. The blocked frames left
    // nothing behind that delays the pick-up.
    frame(16);
    EXPECT_EQ(nitro.SceneObjGetItem(0)->state, OBJ_STATE_PICKUP);
    EXPECT_FLOAT_EQ(player.nitro, 10.0f);

    // A sound kind (21) tests even on those pages.
    sAnimatedObjectItem item(nullptr, nullptr, -1, -1, true);
    // The bare item has neither node nor animator. Its state is set by hand to idle, the state
    // from which a pick-up can start, so that no start phase has to run first.
    item.state = OBJ_STATE_IDLE;
    struct SoundKind : BaseSceneObject
    {
        // The test hits for every position, which leaves the page rule as the only thing that
        // could hold the pick-up back.
        bool SceneObjTestPickup(int, int, sAnimatedObjectItem*, SceneObjectCar*) override { return true; }
    } sounds;
    sounds.SetRace(&race);
    sounds.SceneObjCreate(true, TOT_SOUND_TRIGGER);
    race.page = 1;
    EXPECT_TRUE(sounds.SceneObjItemUpdate(0, 16, &item, &player));
    EXPECT_EQ(item.state, OBJ_STATE_PICKUP);
}

// ---------------------------------------------------------------------------
// Culling

// A prop of kind 11: the mesh at 0, pick-up radius 100, culling group at 1.
class PropKind : public BaseSceneObject
{
public:
    // Culling groups are off unless asked for, so the group attribute of a record has no effect in
    // tests that use the defaults.
    explicit PropKind(bool groups = false, float radius = 100.0f) : m_groups(groups), m_radius(radius) {}
    int SceneObjGetAttributeMeshFile() override { return 0; }
    float SceneObjGetRadius(int) override { return m_radius; }
    bool SceneObjTypeUsesCullingGroups() override { return m_groups; }
    // Attribute 1 of the record is the group. A value of -1 stands for no group: such a prop is
    // not shown through other members.
    int SceneObjGetCullingGroupID(int index) override { return SceneObjGetAttributeInt(index, 1); }

private:
    bool m_groups;
    float m_radius;
};

SRecord prop(vector3df position, int group = -1, const char* mesh = "still.bdae")
{
    // The order of the attributes has to match PropKind, which reads the mesh name at 0 and the
    // group at 1.
    return {TOT_SCENE_OBJECT, position, {stringAttr(mesh), intAttr(group)}};
}

TEST_F(LevelObjectTest, ItemsFurtherThan15000UnitsAreCulledNearerOnesTestTheFrustum)
{
    // Registered before load, which builds the kind's object from this entry. The same order holds
    // in the other tests that replace a kind.
    m_kinds[TOT_SCENE_OBJECT] = [] { return std::make_unique<PropKind>(); };
    SceneObjectManager& manager = load({prop({0, 0, 0}, -1, ""), prop({15000, 0, 0}), prop({14999, 0, 0})});
    BaseSceneObject& props = *manager.GetObj(TOT_SCENE_OBJECT);
    // An empty mesh name makes no item; the passes skip its place.
    EXPECT_EQ(props.SceneObjGetItem(0), nullptr);
    EXPECT_EQ(props.SceneObjGetSceneNode(0), nullptr);
    race.camera = {0, 0, 0};
    player.position = {0, 0, 0};
    frame(16);
    manager.SceneObjects_Reset();
    // The frame above may have logged frustum tests of its own. The list is cleared so that the
    // count below belongs to the one cull pass that follows.
    race.frustumTests.clear();
    manager.SceneObjects_UpdateCull();
    // The limit itself counts as too far: a prop at exactly 15000 is culled, while the one at
    // 14999 goes on to the frustum test.
    EXPECT_TRUE(props.SceneObjGetItem(1)->isCulled);
    EXPECT_FALSE(props.SceneObjGetItem(1)->isNodeVisible());
    EXPECT_FALSE(props.SceneObjGetItem(2)->isCulled);
    EXPECT_TRUE(props.SceneObjGetItem(2)->isNodeVisible());
    // Only the prop at 14999 was tested. The distance check comes first and spares the far one,
    // and the record without a mesh has no item to test.
    ASSERT_EQ(race.frustumTests.size(), 1u);
    // The box handed to the frustum is in world space: the edge of the node's own box moved by the
    // node's position.
    EXPECT_FLOAT_EQ(race.frustumTests[0].minEdge.x, 14999.0f + props.SceneObjGetSceneNode(2)->getBoundingBox().minEdge.x);

    // Out of the frustum: culled as well; the won page culls everything
    // without touching the flags.
    race.frustumMaxX = 0;
    manager.SceneObjects_UpdateCull();
    EXPECT_TRUE(props.SceneObjGetItem(2)->isCulled);
    race.frustumMaxX = 1e30f;
    // The frustum is wide open again, so a normal pass would clear the flag. That isCulled still
    // reads true from the pass before shows that this page hides the nodes without working out the
    // flags anew.
    race.page = 3;
    manager.SceneObjects_UpdateCull();
    EXPECT_TRUE(props.SceneObjGetItem(2)->isCulled);
    EXPECT_FALSE(props.SceneObjGetItem(2)->isNodeVisible());
}

TEST_F(LevelObjectTest, OneVisibleMemberShowsItsCullingGroup)
{
    m_kinds[TOT_SCENE_OBJECT] = [] { return std::make_unique<PropKind>(true); };
    // Groups 4, 4, 9 and none. Only the first prop lies at a positive x, so a frustum that begins
    // at 0 holds that one alone, and the second can appear only through its group.
    SceneObjectManager& manager =
        load({prop({100, 0, 0}, 4), prop({-5000, 0, 0}, 4), prop({-6000, 0, 0}, 9), prop({-7000, 0, 0}, -1)});
    BaseSceneObject& props = *manager.GetObj(TOT_SCENE_OBJECT);
    race.frustumMinX = 1e30f; // nothing in view
    manager.SceneObjects_UpdateCull();
    // Belonging to a group is not enough to be shown: with no member in view, group 4 is culled
    // like the rest.
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE(props.SceneObjGetItem(i)->isCulled) << i;
    }
    race.frustumMinX = 0; // the first prop only: the others lie behind the camera
    manager.SceneObjects_UpdateCull();
    EXPECT_FALSE(props.SceneObjGetItem(0)->isCulled);
    EXPECT_FALSE(props.SceneObjGetItem(1)->isCulled) << "shown through group 4";
    EXPECT_TRUE(props.SceneObjGetItem(1)->isNodeVisible());
    EXPECT_TRUE(props.SceneObjGetItem(2)->isCulled) << "group 9 has no member in view";
    // The prop with group -1 is judged by its own box alone.
    EXPECT_TRUE(props.SceneObjGetItem(3)->isCulled);
    EXPECT_FALSE(props.SceneObjGetItem(3)->isNodeVisible());
}

TEST_F(LevelObjectTest, FiredPropsLeavingTheViewStayAwayUntilReset)
{
    m_kinds[TOT_SCENE_OBJECT] = [] { return std::make_unique<PropKind>(); };
    SceneObjectManager& manager = load({prop({0, 0, 0})});
    BaseSceneObject& props = *manager.GetObj(TOT_SCENE_OBJECT);
    sAnimatedObjectItem& item = *props.SceneObjGetItem(0);
    player.position = {0, 0, 0};
    frame(16); // start -> idle (no animation)
    frame(16); // picked up
    frame(16); // respawn state
    EXPECT_EQ(item.state, OBJ_STATE_RESPAWN);
    // The prop has no after clip to show, so it is hidden once it has been taken.
    EXPECT_TRUE(item.isHidden);
    // Hidden items keep isCulled false while active; an item culled by
    // distance in the respawn state is deactivated by the next update.
    item.isHidden = false;
    // The camera is now 20000 units from the prop at the origin, beyond the limit of 15000, so the
    // distance check culls it whatever the frustum says.
    race.camera = {20000, 0, 0};
    manager.SceneObjects_UpdateCull();
    EXPECT_TRUE(item.isCulled);
    // The cull pass only sets the flag. It is this update that finds a culled item in the respawn
    // state and deactivates it, so the order of the two calls matters.
    frame(16);
    EXPECT_FALSE(item.isActive);
    manager.SceneObjects_Reset();
    EXPECT_TRUE(item.isActive);
    EXPECT_EQ(item.state, OBJ_STATE_START);
}

TEST_F(LevelObjectTest, LargeFileRadiiDoNotOverflowTheSquare)
{
    // 50000 squared is past the 32-bit range.
    m_kinds[TOT_SCENE_OBJECT] = [] { return std::make_unique<PropKind>(false, 50000.0f); };
    SceneObjectManager& manager = load({prop({0, 0, 0})});
    BaseSceneObject& props = *manager.GetObj(TOT_SCENE_OBJECT);
    // 40000 squared is 1.6e9, but 50000 squared is 2.5e9, above the signed 32-bit maximum of
    // 2147483647. A wrapped radius would be negative and no distance could be below it, so this
    // pick-up would fail.
    player.position = {40000, 0, 0};
    EXPECT_TRUE(props.SceneObjTestPickup(0, 0, props.SceneObjGetItem(0), &player));
    // A car at exactly the radius is still outside, as with the smaller radii.
    player.position = {50000, 0, 0};
    EXPECT_FALSE(props.SceneObjTestPickup(0, 0, props.SceneObjGetItem(0), &player));
}

TEST_F(LevelObjectTest, ReplayPlaysPickUpsFromTheirRecordedTime)
{
    race.soundIds = {{"nitro_pick", 5}};
    SceneObjectManager& manager = load({bonus(TOT_BONUS_NITRO, {0, 0, 0}, 10, false, -1, "", "nitro_pick")});
    BaseSceneObject& nitro = *manager.GetObj(TOT_BONUS_NITRO);
    sAnimatedObjectItem* item = nitro.SceneObjGetItem(0);
    std::vector<AnimatedObjectState> list(1);
    // The entry points at the manager's own item, so the replay calls act on the same animator and
    // active flag that the checks read.
    list[0].item = item;
    list[0].picked = true;
    list[0].time = 1000;
    list[0].type = TOT_BONUS_NITRO;
    list[0].carIndex = 0;
    // Before the pick-up: idle, looped.
    manager.SceneObjects_UpdateSceneObjectsReplay(900, list);
    EXPECT_TRUE(race.played.empty());
    EXPECT_EQ(item->animator->getTimeline()->getCurrentClipIndex(), 1);
    // After it: the pick-up clip, jumped by 100 ms, the sound once.
    manager.SceneObjects_UpdateSceneObjectsReplay(1100, list);
    ASSERT_EQ(race.played.size(), 1u);
    EXPECT_EQ(race.played[0].id, 5);
    EXPECT_EQ(item->animator->getTimeline()->getCurrentClipIndex(), 2);
    // The position in the clip is the replay time less the recorded one: 1100 - 1000 = 100. Each
    // replay call sets it from these two times, which is what allows going backwards as well.
    EXPECT_EQ(item->animator->getTimeline()->getCurrentTime(), 100);
    EXPECT_TRUE(item->isActive);
    manager.SceneObjects_UpdateSceneObjectsReplay(1150, list);
    EXPECT_EQ(race.played.size(), 1u) << "played once";
    // Jumped past the clip's 200 ms range: the item leaves the race.
    manager.SceneObjects_UpdateSceneObjectsReplay(1300, list);
    // 1300 - 1000 = 300 lies past the 200 ms of the pick-up clip, the case in which a jump reports
    // that it ran over the end.
    EXPECT_FALSE(item->isActive);
    // Rewound before the pick-up: idle again, and the sound may play anew.
    manager.SceneObjects_UpdateSceneObjectsReplay(500, list);
    // The replayed flag is what kept the sound from playing twice. It is cleared as soon as the
    // replay time is before the recorded 1000.
    EXPECT_FALSE(list[0].replayed);
    EXPECT_TRUE(item->isActive);
}

// ---------------------------------------------------------------------------
// The manager

TEST_F(LevelObjectTest, LoadRulesFollowRaceTypeWeeklyAndOnline)
{
    // One record for each kind whose treatment depends on the race. The same list is loaded anew
    // for each row, so the differences come from the race settings alone.
    const std::vector<SRecord> records = {bonus(TOT_NITRO_ACADEMY_BLUE, {0, 0, 0}, 1, false, -1, ""),
                                          bonus(TOT_BONUS_CASH, {0, 0, 0}, 1, false, -1, ""),
                                          {TOT_CHECKPOINT, {0, 0, 0}, {}},
                                          {TOT_COLLECTIBLE_ITEM, {0, 0, 0}, {}}};
    const struct
    {
        bool weekly;
        bool online;
        int raceType;
        bool academyActive, cashActive, checkpointActive, collectibleActive;
        // Number of cash records kept, which is separate from the kind being active. A weekly race
        // keeps the record but switches the kind off. The online row keeps the kind active but
        // drops its record.
        int cashRecords;
    } rows[] = {
        {false, false, 0, false, true, false, false, 1}, {true, false, 0, true, false, false, false, 1},
        {false, true, 2, false, true, true, false, 0},   {false, false, 3, false, true, true, false, 1},
        {false, false, 8, false, true, false, true, 1},
    };
    for (const auto& row : rows)
    {
        // The settings have to be in place before load, because that is when the rules are
        // applied.
        race.weekly = row.weekly;
        race.online = row.online;
        race.raceType = row.raceType;
        SceneObjectManager& manager = load(records);
        const std::string what = "weekly " + std::to_string(row.weekly) + " online " + std::to_string(row.online) +
                                 " type " + std::to_string(row.raceType);
        EXPECT_EQ(manager.IsKindActive(TOT_NITRO_ACADEMY_BLUE), row.academyActive) << what;
        EXPECT_EQ(manager.IsKindCulled(TOT_NITRO_ACADEMY_BLUE), row.academyActive) << what;
        EXPECT_EQ(manager.IsKindActive(TOT_BONUS_CASH), row.cashActive) << what;
        EXPECT_EQ(manager.IsKindCulled(TOT_BONUS_CASH), row.cashActive) << what;
        EXPECT_EQ(manager.IsKindActive(TOT_CHECKPOINT), row.checkpointActive) << what;
        EXPECT_EQ(manager.IsKindActive(TOT_COLLECTIBLE_ITEM), row.collectibleActive) << what;
        EXPECT_EQ(manager.IsKindCulled(TOT_COLLECTIBLE_ITEM), row.collectibleActive) << what;
        EXPECT_EQ(manager.GetObj(TOT_BONUS_CASH)->SceneObjGetCount(), row.cashRecords) << what;
        EXPECT_EQ(manager.GetObj(TOT_NITRO_ACADEMY_BLUE)->SceneObjGetItem(0)->isActive, row.academyActive) << what;
        // The online row has no cash record, so there is no item 0 to look at.
        if (row.cashRecords > 0)
        {
            EXPECT_EQ(manager.GetObj(TOT_BONUS_CASH)->SceneObjGetItem(0)->isActive, row.cashActive) << what;
        }
    }
    // Kinds never updated, culled or replayed.
    for (int code : {TOT_LEVEL, TOT_TRIGGER_OBJECT, TOT_CUSTOM_SPLINE, TOT_CUSTOM_TRAFFIC, TOT_CAMERA_SCRIPT})
    {
        EXPECT_EQ(SceneObjectManager::GetKindUpdate(code), 0) << code;
        EXPECT_FALSE(m_manager->IsKindCulled(code)) << code;
        EXPECT_FALSE(SceneObjectManager::IsKindReplayed(code)) << code;
    }
    // There is one checkpoint record, so index 1 is the first one out of range. The nitro kind
    // below had no record in this list, which puts even index 0 out of range.
    EXPECT_THROW(m_manager->GetSceneObject(TOT_CHECKPOINT, 1), std::out_of_range);
    EXPECT_THROW(m_manager->GetObj(TOT_BONUS_NITRO)->SceneObjGetSceneNode(0), std::out_of_range);
}

// Records each update it gets.
class RecordingKind : public BaseSceneObject
{
public:
    // The log belongs to the test and is only referred to here, so that several kinds can write
    // into one list and their order can be compared.
    RecordingKind(std::vector<std::string>& log) : m_log(log) {}
    void SceneObjUpdate(int code, int elapsed, SceneObjectCar* car) override
    {
        // One entry reads kind/elapsed/car: "11/33/0" is kind 11 updated by 33 ms for the car with
        // index 0.
        m_log.push_back(std::to_string(code) + "/" + std::to_string(elapsed) + "/" +
                        std::to_string(car->GetPlayerIndex()));
    }

private:
    std::vector<std::string>& m_log;
};

TEST_F(LevelObjectTest, EveryCarKindsRunPerCarPlayerKindsOnce)
{
    std::vector<std::string> log;
    for (int code : {TOT_BONUS_NITRO, TOT_SCENE_OBJECT, TOT_JUMP_CAM_POSITION})
    {
        m_kinds[code] = [&log] { return std::make_unique<RecordingKind>(log); };
    }
    TestCar second(1);
    TestCar third(2);
    race.cars = {&player, &second, &third};
    // No records are loaded, yet the kinds are still updated: the manager calls the objects of the
    // kinds and does not depend on their having items.
    load({});
    frame(33);
    // Kind 1 runs for the player alone. Kind 11 runs for each car in turn, but only the first call
    // carries the 33 ms and the others get 0, so its time does not run three times as fast. The
    // jump camera kind logs nothing.
    EXPECT_EQ(log, (std::vector<std::string>{"1/33/0", "11/33/0", "11/0/1", "11/0/2"}));
}

TEST_F(LevelObjectTest, ExtraScenesFollowTheOutroFlagAndPlaceTheCar)
{
    // The flag is read by load, which builds only one of the two outro scenes. Changing it takes
    // effect with the next load, which also drops the scene built before.
    race.outro = false;
    load({});
    EXPECT_EQ(m_manager->ExtraBDAEGetNode(EXTRA_BDAE_OUTRO), nullptr);
    ASSERT_NE(m_manager->ExtraBDAEGetNode(EXTRA_BDAE_OUTRO_NO_WIN), nullptr);
    EXPECT_NE(m_manager->ExtraBDAEGetAnimator(EXTRA_BDAE_OUTRO_NO_WIN), nullptr);
    race.outro = true;
    load({});
    EXPECT_EQ(m_manager->ExtraBDAEGetNode(EXTRA_BDAE_OUTRO_NO_WIN), nullptr);
    travik::scene::ISceneNode* outro = m_manager->ExtraBDAEGetNode(EXTRA_BDAE_OUTRO);
    ASSERT_NE(outro, nullptr);
    // The scene is built during loading but stays invisible until it is activated.
    EXPECT_EQ(outro->getFlags() & travik::scene::ISceneNode::ESNF_VISIBLE, 0u);
    m_manager->ExtraBDAEActivate(EXTRA_BDAE_OUTRO, {0, 0, 0}, {0, 0, 0, 1});
    EXPECT_NE(outro->getFlags() & travik::scene::ISceneNode::ESNF_VISIBLE, 0u);
    m_manager->ExtraBDAELaunchCarAnim(EXTRA_BDAE_OUTRO);
    m_manager->ExtraBDAEChangeCam(EXTRA_BDAE_RELATIVE_CAM, "camangle11", true, false);
    m_manager->ExtraBDAEChangeCam(EXTRA_BDAE_OUTRO, "outro_anim", false, true);
    m_manager->ExtraBDAELaunchCutSceneCam(EXTRA_BDAE_RACE_START);
    // The strings are written by the test's race in the order of the calls. The argument pair
    // true, false comes out as "record" and "loop", the pair false, true as "keep" and "once". The
    // outro camera has no up node.
    EXPECT_EQ(race.cameras, (std::vector<std::string>{"record relative_cam camangle11 relative_up loop animated",
                                                      "keep outro_cam outro_anim (none) once animated",
                                                      "cut racestart_cam|racestart_anim| animated"}));
    EXPECT_EQ(m_manager->ExtraBDAEGetAnimator(EXTRA_BDAE_OUTRO)->getTimeline()->getCurrentClipIndex(), 0);

    boost::intrusive_ptr<travik::scene::ISceneNode> carRoot(new travik::scene::CEmptySceneNode(-1), false);
    // The car only gets a plain pointer. The pointer carRoot owns the node and has to live until
    // the last check on it.
    player.root = carRoot.get();
    // No frame runs in this test, so the absolute positions of the scene are brought up to date by
    // hand before the car is placed.
    outro->updateAbsolutePosition(true);
    m_manager->ExtraBDAEUpdateCar(EXTRA_BDAE_OUTRO, &player, {0, 0, 0, 1});
    EXPECT_EQ(carRoot->getPosition(), vector3df(10, 0, 0));
    // scipy: align_vectors((0,0,1), (0,1,0)) * quarter turn about y
    // = (0.5, 0.5, 0.5, 0.5).
    const travik::core::quaternion q = carRoot->getRotation();
    // The two factors are (0.7071, 0, 0, 0.7071) and (0, 0.7071, 0, 0.7071), and each product of
    // 0.7071 with itself gives 0.5. With the factors swapped z would be -0.5, so the check also
    // fixes their order.
    EXPECT_NEAR(q.x, 0.5f, 1e-5);
    EXPECT_NEAR(q.y, 0.5f, 1e-5);
    EXPECT_NEAR(q.z, 0.5f, 1e-5);
    EXPECT_NEAR(q.w, 0.5f, 1e-5);
    m_manager->SceneObjects_Release();
    // Releasing the scene objects also drops the extra scenes; they need no call of their own.
    EXPECT_EQ(m_manager->ExtraBDAEGetNode(EXTRA_BDAE_OUTRO), nullptr);
}

TEST_F(LevelObjectTest, TheGameAddsItsEffectsInOrder)
{
    CustomColladaFactory factory;
    travik::collada::SEffectList list;
    factory.getAdditionalEffects(travik::collada::CColladaDatabase(), nullptr, list);
    std::vector<std::string> names;
    for (const auto& entry : list.entries)
    {
        // An effect's id has to be looked up in the file it came from, so each entry is read
        // through its own database.
        names.push_back(entry.database.getResFile()->getString(entry.effect->id));
    }
    // The comparison covers the order as well as the names, so adding, removing or moving an
    // effect makes it fail.
    EXPECT_EQ(names, (std::vector<std::string>{"ProfileCOMMON_Body_Refl", "ProfileCOMMON_Window_Refl",
                                               "ProfileCOMMON_Body_Refl_Menu", "ProfileCOMMON_Window_Refl_Menu",
                                               "Road Specular Map", "Road Specular Light", "SphereMap-fx",
                                               "SphereMapVC-fx", "SphereMapLightMap-fx", "SphereMapVCLightMap-fx",
                                               "Minimap-fx", "RoadLM-fx"}));
}

// Kept at namespace scope so that the callback below can be a lambda without captures.
int g_loadingRefreshes = 0;

// Each mesh node a game scene builds refreshes the loading screen.
TEST_F(LevelObjectTest, BuildingMeshNodesKeepsTheLoadingScreenAlive)
{
    // The callback is shared by the whole program. It is remembered here and put back at the end,
    // so that later tests do not count into this one's variable.
    const LoadingRefresh::Function saved = LoadingRefresh::Get();
    g_loadingRefreshes = 0;
    LoadingRefresh::Set([] { ++g_loadingRefreshes; });
    CustomColladaFactory factory;
    {
        travik::collada::CColladaDatabase database("collision.bdae", &factory);
        ASSERT_TRUE(database.isValid());
        boost::intrusive_ptr<travik::scene::ISceneNode> root(database.constructScene(m_driver.get()), false);
        ASSERT_TRUE(root);
        travik::scene::ISceneNode::NodeArray meshes;
        root->getSceneNodesFromType(travik::scene::ESNT_DAE_MESH, meshes);
        // Without this check a scene with no meshes would pass the comparison below as 0 == 0.
        EXPECT_FALSE(meshes.empty());
        EXPECT_EQ(g_loadingRefreshes, static_cast<int>(meshes.size()));
    }
    // The engine's own factory does not.
    g_loadingRefreshes = 0;
    {
        travik::collada::CColladaDatabase database("collision.bdae");
        boost::intrusive_ptr<travik::scene::ISceneNode> root(database.constructScene(m_driver.get()), false);
        EXPECT_EQ(g_loadingRefreshes, 0);
    }
    LoadingRefresh::Set(saved);
}

TEST(CustomColladaFactoryTest, ScrollingScenesGetTheTextureMatrixDefine)
{
    CustomColladaFactory factory;
    const travik::collada::CColladaDatabase none;
    const travik::collada::SEffect effect{};
    const travik::collada::STechnique technique{};
    const travik::collada::SPassGLES2 pass{};
    // The strings start out filled to tell clearing from leaving alone: without a scrolling
    // texture both come back empty, so the old contents do not survive.
    travik::core::stringc vertex = "held;";
    travik::core::stringc fragment = "x";
    factory.getShaderCompilerOptions(none, effect, technique, pass, vertex, fragment);
    EXPECT_STREQ(vertex.c_str(), "");
    EXPECT_STREQ(fragment.c_str(), "");
    factory.m_animatedTexture = true;
    vertex = "held;";
    factory.getShaderCompilerOptions(none, effect, technique, pass, vertex, fragment);
    // With the flag set the define is appended behind the text already there. The line break
    // belongs to it, since a preprocessor directive ends with its line.
    EXPECT_STREQ(vertex.c_str(), "held;#define USETEXTUREMATRIX0\n");
}

TEST(SceneObjectMath, UpTurnAndProductMatchHandValues)
{
    // Straight up, straight down, and along x: (0,0,-1/√2... ) per scipy
    // align_vectors((1,0,0), (0,1,0)) = (0, 0, -0.7071, 0.7071).
    const travik::core::quaternion up = SceneObjQuatFromUp({0, 1, 0});
    EXPECT_EQ(up.w, 1.0f);
    const travik::core::quaternion down = SceneObjQuatFromUp({0, -1, 0});
    // Straight down is a half turn, for which any axis at right angles to y would do. The expected
    // value settles on the z axis, with a negative sign.
    EXPECT_EQ(down.z, -1.0f);
    const travik::core::quaternion side = SceneObjQuatFromUp({1, 0, 0});
    EXPECT_NEAR(side.z, -0.70710678f, 1e-6);
    EXPECT_NEAR(side.w, 0.70710678f, 1e-6);
    // i ⊗ j = k.
    const travik::core::quaternion k = SceneObjQuatMultiply({1, 0, 0, 0}, {0, 1, 0, 0});
    // The components are in the order x, y, z, w. The product does not commute: j times i would
    // give z = -1, so this fixes which argument stands on the left.
    EXPECT_EQ(k.z, 1.0f);
    EXPECT_EQ(k.w, 0.0f);
}

TEST(SceneObjectMeshName, OnlyTheLastPathPartIsOpened)
{
    const struct
    {
        // The name as a level file may spell it, with either kind of slash, any case and leading
        // folders. In "data\\Props\\Cone.bdae" the part after the last separator is "Cone.bdae",
        // which becomes "cone.bdae".
        const char* attribute;
        const char* name;
    } cases[] = {{"Bonus.BDAE", "bonus.bdae"},   {"data\\Props\\Cone.bdae", "cone.bdae"},
                 {"../../etc/passwd", "passwd"}, {"/abs/x.bdae", "x.bdae"},
                 {"a\\..", ""},                  {"C:x.bdae", "c:x.bdae"},
                 {"C:\\Props\\Cone.bdae", "cone.bdae"}, {"..", ""},
                 {"", ""},                       {"dir/", ""}};
    // A last part of ".." yields an empty name, as does a path that ends in a separator. An empty
    // name makes no item, so such a record just stays without a mesh.
    for (const auto& c : cases)
    {
        EXPECT_EQ(SceneObjMeshFileName(c.attribute), c.name) << c.attribute;
    }
    EXPECT_EQ(SceneObjMeshFileName(nullptr), "");
}

// A ':' in a mesh name is an ordinary character on Linux (the name after its
// last backslash or slash is kept, lower-cased): the object gets the mesh of
// that name in the data folder.
TEST_F(LevelObjectTest, AMeshNameWithAColonBuildsItsMesh)
{
    // The copy is named in lower case because the lookup lowers the name: "C:Still.bdae" in the
    // record becomes "c:still.bdae", and file names on Linux are case-sensitive.
    std::filesystem::copy_file(path("still.bdae"), path("c:still.bdae"));
    m_kinds[TOT_SCENE_OBJECT] = [] { return std::make_unique<PropKind>(); };
    // The record whose file is missing comes first and still keeps its index, so the prop that
    // does get a mesh is found at 1.
    SceneObjectManager& manager = load({prop({10, 0, 0}, -1, "C:missing.bdae"), prop({0, 0, 0}, -1, "C:Still.bdae")});
    BaseSceneObject& props = *manager.GetObj(TOT_SCENE_OBJECT);
    // The name stays under the data folder: a file of that name is needed.
    EXPECT_EQ(props.SceneObjGetSceneNode(0), nullptr);
    ASSERT_NE(props.SceneObjGetSceneNode(1), nullptr);
    EXPECT_NE(props.SceneObjGetItem(1), nullptr);
}

} // namespace
} // namespace leveltest

namespace leveltest
{
namespace
{

// A kind that asks for the debug spheres and gives one record a radius and the others the value
// -1, so that a single load shows both the real and the default size.
class SphereKind : public BaseSceneObject
{
public:
    // Record 0 has a radius of 25, the others none.
    float SceneObjGetRadius(int index) override { return index == 0 ? 25.0f : -1.0f; }
    bool SceneObjShowSphere() override { return true; }
};

// The mesh node named in a scene and its buffer 0's material and map.
travik::scene::IMesh* meshOf(travik::scene::ISceneNode* root, const char* name)
{
    // A null root, an unknown name and a node without a mesh of this type all end in null, which
    // the callers check. The result carries no reference of its own, so the caller has to keep the
    // scene's root while using it.
    travik::scene::ISceneNode* holder = root ? root->getSceneNodeFromName(name) : nullptr;
    auto* node = holder ? dynamic_cast<travik::collada::CMeshSceneNode*>(
                              holder->getSceneNodeFromType(travik::scene::ESNT_DAE_MESH))
                        : nullptr;
    return node ? node->getMesh().get() : nullptr;
}

} // namespace

// A developer's sphere of each record's radius (10 without one) at the
// record's position (shape nodes of the engine, plain mesh nodes); the
// spheres leave with the records.
TEST_F(LevelObjectTest, DebugSpheresShowTheRecordsRadiiUntilRelease)
{
    m_kinds[TOT_SCENE_OBJECT] = [] { return std::make_unique<SphereKind>(); };
    SceneObjectManager& manager = load({prop({100, 0, 0}), prop({0, 0, 300})});
    std::vector<travik::scene::ISceneNode*> spheres;
    // The props' own meshes have a different node type, ESNT_DAE_MESH, so filtering by ESNT_MESH
    // leaves the spheres. They are in the order of the records, on which the checks by index rely.
    for (const travik::scene::ISceneNode& child : m_scene->getRootSceneNode()->getChildren())
        if (child.getType() == travik::scene::ESNT_MESH)
            spheres.push_back(const_cast<travik::scene::ISceneNode*>(&child));
    ASSERT_EQ(spheres.size(), 2u);
    // The shape's own radius is 5: a scale of 2r / 10.
    EXPECT_EQ(spheres[0]->getPosition(), vector3df(100, 0, 0));
    // Record 0 has a radius of 25, so 2 * 25 / 10 = 5. Record 1 reports -1 and falls back to 10,
    // which gives 20 / 10 = 2.
    EXPECT_FLOAT_EQ(spheres[0]->getScale().x, 5.0f);
    EXPECT_EQ(spheres[1]->getPosition(), vector3df(0, 0, 300));
    EXPECT_FLOAT_EQ(spheres[1]->getScale().y, 2.0f);
    manager.SceneObjects_Release();
    for (const travik::scene::ISceneNode& child : m_scene->getRootSceneNode()->getChildren())
        EXPECT_NE(child.getType(), travik::scene::ESNT_MESH);
}

// Every effect is built in its variant 1: materials on "fx0" and "fx2"
// share the renderer registered as "fx1", and the file's names are kept.
TEST_F(LevelObjectTest, TheGameFactoryBuildsEffectVariantOne)
{
    travik::video::CMaterialRendererManager* renderers = m_driver->getMaterialRendererManager();
    // The id that getId returns for a name that is not registered.
    constexpr std::uint16_t none = 0xFFFF;
    CustomColladaFactory factory;
    {
        travik::collada::CColladaDatabase database("materials.bdae", &factory);
        ASSERT_TRUE(database.isValid());
        boost::intrusive_ptr<travik::scene::ISceneNode> root(database.constructScene(m_driver.get()), false);
        // Mesh "a" uses the material that refers to "fx0" and mesh "b" the one that refers to
        // "fx2", as the effect urls below confirm.
        travik::scene::IMesh* a = meshOf(root.get(), "a");
        travik::scene::IMesh* b = meshOf(root.get(), "b");
        ASSERT_TRUE(a && b);
        ASSERT_TRUE(a->getMaterial(0) && b->getMaterial(0));
        EXPECT_STREQ(a->getMaterial(0)->getMaterialRenderer()->getName(), "fx1");
        EXPECT_EQ(a->getMaterial(0)->getMaterialRenderer(), b->getMaterial(0)->getMaterialRenderer());
        EXPECT_NE(renderers->getId("fx1"), none);
        // These two checks have to run before the second build below, which registers both names
        // in the same manager.
        EXPECT_EQ(renderers->getId("fx0"), none);
        EXPECT_EQ(renderers->getId("fx2"), none);
        const travik::collada::CResFile* file = database.getResFile();
        // The swap of the variant happens only while the renderer is chosen. The material in the
        // loaded file still refers to the effect by the name it was written with.
        EXPECT_STREQ(file->getString(database.getMaterial(std::int32_t{0})->effectUrl), "#fx0");
        EXPECT_STREQ(file->getString(database.getMaterial(std::int32_t{1})->effectUrl), "#fx2");
    }
    // The engine's own factory registers the names as they stand.
    travik::collada::CColladaDatabase database("materials.bdae");
    boost::intrusive_ptr<travik::scene::ISceneNode> root(database.constructScene(m_driver.get()), false);
    EXPECT_NE(renderers->getId("fx0"), none);
    EXPECT_NE(renderers->getId("fx2"), none);
}

// A file built twice through the game's factory gives each build's buffers
// their own vertex-attribute maps; the engine's factory shares the first.
// The maps exist for a GL driver only: the effects' programs on Mesa.
TEST_F(LevelObjectTest, EachSceneBuiltGetsItsOwnVertexAttributeMaps)
{
    // The script writes the effects into the test's data folder, from which the driver's file
    // system reads them. The single quotes keep paths with spaces in one piece for the shell.
    const std::string make = "/usr/bin/python3 '" + travik::test::sourceDir() + "/tools/bdaegen/defaulteffects.py' '" +
                             m_root.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    travik::video::SDriverParameters parameters;
    parameters.WindowSize = {64, 64};
    parameters.FileSystem = m_fileSystem.get();
    auto driver = travik::adopt(travik::video::createOpenGLES2Driver(nullptr, parameters));
    ASSERT_NE(driver, nullptr);
    // This test needs a file manager tied to the texture manager of the real driver. It is
    // declared after the driver and therefore destroyed before it.
    auto databases = travik::adopt(new travik::collada::CResFileManager(m_fileSystem.get(), driver->getTextureManager()));
    const auto maps = [&](travik::collada::CColladaFactory* factory)
    {
        std::vector<boost::intrusive_ptr<travik::scene::ISceneNode>> roots;
        // The pointers hold references, so the maps live on after the scenes are gone. A freed map
        // could otherwise have its address used again, and two different maps would compare as
        // equal.
        std::vector<boost::intrusive_ptr<travik::video::CMaterialVertexAttributeMap>> found;
        for (int build = 0; build < 2; ++build)
        {
            travik::collada::CColladaDatabase database("glmaterial.bdae", factory);
            roots.emplace_back(database.constructScene(driver.get()), false);
            travik::scene::IMesh* mesh = meshOf(roots.back().get(), "a");
            // A scene that failed to build gives a null entry instead of a crash, and the
            // assertions after each run report it.
            found.push_back(mesh ? mesh->getMaterialVertexAttributeMap(0) : nullptr);
        }
        return found;
    };
    CustomColladaFactory game;
    const auto own = maps(&game);
    ASSERT_TRUE(own[0] && own[1]);
    // The two builds come from the same file, so different maps can only be due to the factory.
    // The run with the engine's factory below is the counter-check.
    EXPECT_NE(own[0], own[1]);
    const auto shared = maps(&travik::collada::CColladaDatabase::DefaultFactory);
    ASSERT_TRUE(shared[0] && shared[1]);
    EXPECT_EQ(shared[0], shared[1]);
    // The loaded files are dropped while the driver still exists.
    databases->unloadAll();
}

} // namespace leveltest
