/*
 * Runs the camera frame by frame through its crash view, its scripted points and its free and fly
 * modes, and checks the node and the camera's state after chosen frames. The crash tests first lay
 * a straight road in the shared line manager. The script tests fill a CameraScript, finish it with
 * SceneObjCreate and hand it to the camera before Camera_SetUp. Many expected values hang on exact
 * frame counts, since a timer is looked at before the current frame's time is taken off.
 */
#include "game/base/GameConstants.h"
#include "game/camera/tests/CameraTestSupport.h"
#include "game/level/NavLineManager.h"

#include <vector>

namespace
{
using namespace camera_test;

// A straight road along +z: the centre route with all 13 lanes on it.
class CrashCamera : public CameraTest
{
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        lines = NavLineManager::GetInstance();
        auto* line = new NavLine(0, 0, "CENTER_ROUTE", NAVLINE_CENTER_ROUTE);
        // Eight points 1000 apart reach from z = 0 to 7000. The car at z = 1500 stands midway
        // between points 1 and 2, which agrees with the fake car's default navPoint of 1.
        for (int i = 0; i < 8; ++i)
            line->m_points.push_back({0, 0, 1000.0f * static_cast<float>(i)});
        line->m_pointCount = static_cast<std::uint32_t>(line->m_points.size());
        // The lanes share the centre line's points, so no lane lies to the side of the route.
        for (auto& lane : line->m_lanes)
            for (const vector3df& p : line->m_points)
                lane.push_back({1, p});
        // Called once the points, their count and the lanes are filled in, as the lengths are
        // worked out from them.
        line->ComputeLengths();
        lines->m_navLines[0] = line;
        lines->m_navLineCount = 1;
        world.car.position = {0, 0, 1500};
        world.car.speed = 200;
        // Comes last, so that the road and the car are in place when the first view is made.
        raceCamera(3);
    }
    void TearDown() override
    {
        // Done before the base TearDown, which shuts the engine down.
        NavLineManager::ManageInstance(true);
        CameraTest::TearDown();
    }
    NavLineManager* lines = nullptr;
};

TEST_F(CrashCamera, TheViewLiesBehindAndAboveAtAFixedDistanceRange)
{
    const vector3df F = world.car.position;
    // The view is started anew in each pass, so the bounds are tested on 300 crash views, with the
    // car on alternating sides of the line.
    for (int i = 0; i < 300; ++i)
    {
        world.car.navDistance = i % 2 == 0 ? 3.0f : -3.0f;
        camera->Camera_InitCrashCamHQ(0, 0, false, -1);
        camera->Camera_Update(16);
        EXPECT_EQ(camera->m_raceCamState, RACECAM_CRASH);
        const vector3df C = node()->getPosition();
        const float distance = C.getDistanceFrom(F);
        // The bounds fit a horizontal distance of 1000 to 1500 combined with a height of 100 to
        // 300: the root of 1000^2 + 100^2 is about 1005, that of 1500^2 + 300^2 about 1529.7.
        EXPECT_GE(distance, 1004.9f);
        EXPECT_LE(distance, 1530.0f);
        EXPECT_GE(C.y - F.y, 100.0f - 1e-3f);
        EXPECT_LE(C.y - F.y, 300.0f + 1e-3f);
        // Swung towards the car's side of the line.
        if (world.car.navDistance > 0)
        {
            EXPECT_GE(C.x, F.x - 1e-3f);
            expectNear(camera->m_crashSide, {1, 0, 0}, 1e-6f);
        }
        else
        {
            EXPECT_LE(C.x, F.x + 1e-3f);
            expectNear(camera->m_crashSide, {-1, 0, 0}, 1e-6f);
        }
        expectNear(camera->m_crashUp, {0, 1, 0}, 1e-6f);
        // Blend time 0: the first frame is already the crash view.
        EXPECT_EQ(node()->getTarget(), F);
        EXPECT_NEAR(fovDegrees(), 20, 1e-4f);
        EXPECT_GE(camera->m_crashRoll, -20);
        EXPECT_LE(camera->m_crashRoll, 20);
    }
}

TEST_F(CrashCamera, TheAimArrivesAfterAQuarterOfTheBlend)
{
    // Set to the same 50 ms that the updates below are given.
    Game::s_nTrueDT = 50;
    const vector3df start = node()->getPosition();
    camera->Camera_InitCrashCamHQ(0, 1000, false, -1);
    camera->Camera_Update(50);
    // Elapsed 0: the race camera's view.
    expectNear(node()->getPosition(), start, 1e-3f);
    std::vector<vector3df> positions;
    // The update above showed elapsed 0, so update number frame in this loop shows 50 * frame ms.
    // Frame 5 is 250, a quarter of the blend of 1000, and frame 20 is its end.
    for (int frame = 1; frame <= 21; ++frame)
    {
        camera->Camera_Update(50);
        positions.push_back(node()->getPosition());
        if (frame == 5) // elapsed 250
        {
            EXPECT_EQ(node()->getTarget(), world.car.position);
        }
    }
    // The position still moved until the end of the blend, then stays.
    EXPECT_NE(positions[4], positions[18]);
    // The views at 1000 and 1050 ms are equal, as the blend is over.
    EXPECT_EQ(positions[19], positions[20]);
    // -1 marks that no blend is running.
    EXPECT_EQ(camera->m_blendDuration, -1);
    // The crash clock counts the first update too: 1 + 21 = 22 frames.
    EXPECT_EQ(camera->m_crashTime, 22 * 50);
}

// Camera points as a level file gives them.
sCameraPointAttributes point(int id, int duration, bool race = false, const char* row = "3", int blend = 0,
                             bool blendFrom = false)
{
    // The row goes into the name field, because a race camera point carries its preset row there
    // as text.
    sCameraPointAttributes a;
    a.id = id;
    a.name = row;
    a.raceCamera = race;
    a.duration = duration;
    a.blendPercent = blend;
    a.blendFrom = blendFrom;
    return a;
}

using ScriptCamera = CameraTest;

TEST_F(ScriptCamera, PointsPlayInIdOrderAndWrapToPointTwoAtDoubleLength)
{
    CameraScript script;
    // Added out of order on purpose of the check below: after SceneObjCreate index 0 is id 1 and
    // index 2 is id 4. An index past the end gives null.
    for (int id : {5, 1, 3, 4})
        script.SceneObjItemInit(point(id, 100 * id));
    script.SceneObjCreate();
    ASSERT_EQ(script.SceneObjGetCount(), 4u);
    EXPECT_EQ(script.GetCameraScript(0)->id, 1);
    EXPECT_EQ(script.GetCameraScript(2)->id, 4);
    EXPECT_EQ(script.GetCameraScript(4), nullptr);
    // A point with none of the three flags is of kind 3.
    EXPECT_EQ(script.GetCameraScript(0)->kind, 3);
    camera->SetCameraScript(&script);
    camera->Camera_SetUp(CAM_TYPE_SCRIPT, true, nullptr, nullptr, nullptr, nullptr, nullptr, false);
    std::vector<int> shown;
    // The frame limit ends the loop even if the script gets stuck on a point.
    for (int frame = 0; frame < 200 && shown.size() < 6; ++frame)
    {
        // An id is noted only when it changes, and before the update, so the first entry is the
        // point that the set-up chose.
        if (shown.empty() || shown.back() != camera->m_scriptInfo.id)
            shown.push_back(camera->m_scriptInfo.id);
        camera->Camera_Update(50);
    }
    // The wrap goes to index 2 counted from zero, which is id 4 here, so ids 1 and 3 are shown
    // just once.
    EXPECT_EQ(shown, (std::vector<int>{1, 3, 4, 5, 4, 5}));
    EXPECT_TRUE(camera->m_scriptWrapped);
    EXPECT_EQ(camera->m_type, CAM_TYPE_SCRIPT);
}

TEST_F(ScriptCamera, ARaceCameraPointBlendsFromThePreviousPreset)
{
    CameraScript script;
    script.SceneObjItemInit(point(1, 1000));
    script.SceneObjItemInit(point(2, 3000, true, "4", 50, true));
    script.SceneObjItemInit(point(3, 3000, true, "3", 50, true));
    script.SceneObjCreate();
    camera->SetCameraScript(&script);
    camera->Camera_SetUp(CAM_TYPE_SCRIPT, true, nullptr, nullptr, nullptr, nullptr, nullptr, false);
    // The 11th frame of 100 ms finds 0 ms left on the first point.
    for (int i = 0; i < 11; ++i)
        camera->Camera_Update(100);
    ASSERT_EQ(camera->m_scriptIndex, 1);
    EXPECT_EQ(camera->m_camPosConfigIndex, 4);
    // Half of the point's 3000 ms, from its blend share of 50 percent.
    EXPECT_EQ(camera->m_blendDuration, 1500);
    EXPECT_FLOAT_EQ(camera->m_blendFov, aCamPosData[1].fov);
    EXPECT_EQ(camera->m_scriptInfo.duration, 3000);
    // Past the last point: point 2 again, twice as long, the same blend.
    for (int i = 0; i < 62; ++i)
        camera->Camera_Update(100);
    EXPECT_TRUE(camera->m_scriptWrapped);
    EXPECT_EQ(camera->m_scriptIndex, 2);
    EXPECT_EQ(camera->m_scriptInfo.duration, 6000);
    // The blend is still half of the point's own 3000 ms, not of the doubled 6000.
    EXPECT_EQ(camera->m_blendDuration, 1500);
}

TEST_F(ScriptCamera, TheFadeStartsWithTwoHundredMillisecondsLeft)
{
    CameraScript script;
    for (int id : {1, 2, 3})
        script.SceneObjItemInit(point(id, 1000));
    script.SceneObjCreate();
    camera->SetCameraScript(&script);
    camera->Camera_SetUp(CAM_TYPE_SCRIPT, true, nullptr, nullptr, nullptr, nullptr, nullptr, false);
    // Eight frames leave 200 of the 1000 ms, but the eighth itself still found 300, so the fade
    // has not begun.
    for (int i = 0; i < 8; ++i)
        camera->Camera_Update(100);
    EXPECT_EQ(world.fade.m_state, FadeEffect::FADE_IDLE);
    camera->Camera_Update(100); // 200 left before this frame
    EXPECT_EQ(world.fade.m_state, FadeEffect::FADE_DARKENING);
    EXPECT_EQ(world.fade.m_fadeTime, 200);
    EXPECT_EQ(world.fade.m_holdTime, 1);
}

// Level data the game cannot rely on: fewer than three points, points of no
// length that set the race camera up, preset rows that do not exist.
TEST_F(ScriptCamera, ShortScriptsAndPointsOfNoLengthStaySafe)
{
    CameraScript two;
    two.SceneObjItemInit(point(1, 100));
    two.SceneObjItemInit(point(2, 100));
    two.SceneObjCreate();
    camera->SetCameraScript(&two);
    camera->Camera_SetUp(CAM_TYPE_SCRIPT, true, nullptr, nullptr, nullptr, nullptr, nullptr, false);
    for (int i = 0; i < 4; ++i)
        camera->Camera_Update(100);
    // Each point of 100 ms lasts two frames, so four frames run past the end. There is no index 2
    // to wrap to, and the script starts again at 0.
    EXPECT_TRUE(camera->m_scriptWrapped);
    EXPECT_EQ(camera->m_scriptIndex, 0);

    CameraScript instant;
    // The last point names row 977, which does not exist; when it is reached the camera keeps row
    // 3 from the point before.
    for (int id : {1, 2, 3, 4})
        instant.SceneObjItemInit(point(id, 0, true, id == 4 ? "977" : "3"));
    instant.SceneObjCreate();
    camera->SetCameraScript(&instant);
    camera->Camera_SetUp(CAM_TYPE_SCRIPT, true, nullptr, nullptr, nullptr, nullptr, nullptr, false);
    // The set-up shows the first point and goes no further, although its time is already up.
    EXPECT_EQ(camera->m_scriptIndex, 0);
    // One point a frame.
    camera->Camera_Update(16);
    EXPECT_EQ(camera->m_scriptIndex, 1);
    camera->Camera_Update(16);
    camera->Camera_Update(16);
    EXPECT_EQ(camera->m_scriptIndex, 3);
    EXPECT_EQ(camera->m_camPosConfigIndex, 3);

    // With no points at all, set-up and update leave the index at 0.
    CameraScript none;
    camera->SetCameraScript(&none);
    camera->Camera_SetUp(CAM_TYPE_SCRIPT, true, nullptr, nullptr, nullptr, nullptr, nullptr, false);
    camera->Camera_Update(16);
    EXPECT_EQ(camera->m_scriptIndex, 0);
}

TEST(CameraScriptTest, PointKindsFromTheirFlags)
{
    struct Case
    {
        bool lookAt, race, preview;
        const char* name;
        // The look-at flag decides the kind even when the race flag is set too. The preset row is
        // read from the name only for race points: "12" gives 12, text without a number gives 0,
        // and a point without the race flag gets 3.
        int kind, camPos;
    } cases[] = {
        {true, false, false, "x", 0, 3},  {true, true, false, "12", 0, 12}, {false, true, false, "7", 1, 7},
        {false, true, false, "car", 1, 0}, {false, false, true, "a", 2, 3},  {false, false, false, "b", 3, 3},
    };
    for (const Case& c : cases)
    {
        CameraScript script;
        sCameraPointAttributes a;
        a.id = 9;
        a.name = c.name;
        a.lookAtPlayer = c.lookAt;
        a.raceCamera = c.race;
        a.previewAnimation = c.preview;
        a.duration = 3000;
        a.blendPercent = 50;
        a.blendFrom = true;
        script.SceneObjItemInit(a);
        // Read straight after SceneObjItemInit, which already fills in these fields;
        // SceneObjCreate is not needed for them.
        const sCameraScriptInfo& p = script.m_points[0];
        EXPECT_EQ(p.kind, c.kind) << c.name;
        EXPECT_EQ(p.camPos, c.camPos) << c.name;
        // The percentage is kept as a fraction: 50 becomes 0.5.
        EXPECT_FLOAT_EQ(p.blendFraction, 0.5f);
        EXPECT_EQ(p.blendFrom, 1);
        EXPECT_EQ(p.name, c.name);
    }
}

using FreeCamera = CameraTest;

TEST_F(FreeCamera, PadButtonsMoveAndTheFirstOfAPairWins)
{
    camera->m_freeCamEnabled = true;
    camera->Camera_SetUp(CAM_TYPE_FREE, true, nullptr, nullptr, nullptr, nullptr, nullptr, false);
    node()->setPosition({0, 0, 0});
    node()->setTarget({0, 0, 100});
    // Both buttons of two pairs are down together. Opposite moves do not cancel: the camera still
    // goes 3 along -x and 3 along +z.
    world.pad.GamePadEvt(true, 1 | 2 | 4 | 8, 0);
    // Passes the button events on to the pad's state, so it must run before the update that should
    // see them.
    world.pad.ProcessGamePads();
    camera->Camera_Update(10); // move 3 per axis
    expectNear(node()->getPosition(), {-3, 0, 3}, 1e-4f);
    expectNear(node()->getTarget() - node()->getPosition(), {0, 0, 100}, 1e-3f);
    // Turning left by 2 degrees (bit 1024, 10 ms x 0.2).
    world.pad.GamePadEvt(false, 1 | 2 | 4 | 8, 0);
    world.pad.GamePadEvt(true, 1024, 0);
    world.pad.ProcessGamePads();
    camera->Camera_Update(10);
    expectNear(node()->getTarget() - node()->getPosition(), {100 * std::sin(2 * Deg), 0, 100 * std::cos(2 * Deg)},
               1e-3f);
    // No move at all leaves the frame vectors as they are.
    camera->m_freeForward = {5, 5, 5};
    camera->Camera_Move(0, 0, 0);
    EXPECT_EQ(camera->m_freeForward, vector3df(5, 5, 5));
}

TEST_F(FreeCamera, TheFlyCameraTurnsByDragsWithinEightyEightDegrees)
{
    // Each factor is limited to the range from -1 to 1 and stored with its sign turned: 2 becomes
    // -1 and -0.5 becomes 0.5.
    camera->SetMoveFactor(2, -0.5f);
    EXPECT_FLOAT_EQ(camera->m_moveFactor.x, -1);
    EXPECT_FLOAT_EQ(camera->m_moveFactor.y, 0.5f);
    // Back to zero, so that the node stays in place while the turns are checked.
    camera->SetMoveFactor(0, 0);
    camera->Camera_SetUp(CAM_TYPE_FLY, true, nullptr, nullptr, nullptr, nullptr, nullptr, false);
    node()->setPosition({0, 0, 0});
    node()->setTarget({0, 0, 100});
    node()->setUpVector({0, 1, 0});
    node()->updateAbsolutePosition(false);
    // A drag of 320 turns the view by 50 degrees. The update uses the drag up, so the second one
    // leaves the target where it is.
    camera->SetCursorMove(320, 0);
    camera->Camera_Update(16);
    expectNear(node()->getTarget(), {-100 * std::sin(50 * Deg), 0, 100 * std::cos(50 * Deg)}, 1e-3f);
    camera->Camera_Update(16); // once only
    expectNear(node()->getTarget(), {-100 * std::sin(50 * Deg), 0, 100 * std::cos(50 * Deg)}, 1e-3f);
    // Drags of 1440 either way run into the pitch limit. The target ends 100 * sin(88 degrees),
    // about 99.94, below the node for a positive drag and as far above it for a negative one.
    for (int y : {480 * 3, -480 * 3})
    {
        node()->setTarget({0, 0, 100});
        camera->SetCursorMove(0, y);
        camera->Camera_Update(16);
        const float want = y > 0 ? -100 * std::sin(88 * Deg) : 100 * std::sin(88 * Deg);
        EXPECT_NEAR(node()->getTarget().y, want, 1e-3f) << y;
    }
    // The gyroscope look: its first angle pitches, its second turns twice as much.
    node()->setTarget({0, 0, 100});
    world.gyroLookOn = true;
    // The angles are in radians. The pitch is 0.1, which is 5.7295776 degrees, and the turn is
    // twice 0.05, so p and y below are equal.
    world.gyroLook = {0.1f, 0.05f};
    camera->Camera_Update(16);
    const float p = 5.7295776f * Deg;
    const float y = 5.7295776f * Deg;
    expectNear(node()->getTarget(), {100 * std::cos(p) * std::sin(y), -100 * std::sin(p), 100 * std::cos(p) * std::cos(y)},
               1e-3f);
    world.orientation = 4; // turned over: the pitch runs the other way
    node()->setTarget({0, 0, 100});
    // Set again because the fake world clears the change once it has been read.
    world.gyroLook = {0.1f, 0};
    camera->Camera_Update(16);
    expectNear(node()->getTarget(), {0, 100 * std::sin(p), 100 * std::cos(p)}, 1e-3f);
    world.gyroLookOn = false;
    // Forward at half a unit per millisecond.
    node()->setTarget({0, 0, 100});
    // Stored as +1 because the sign is turned, which moves forward: 16 ms * 0.5 = 8 units along
    // +z.
    camera->SetMoveFactor(0, -1);
    camera->Camera_Update(16);
    expectNear(node()->getPosition(), {0, 0, 8}, 1e-4f);
}

} // namespace
