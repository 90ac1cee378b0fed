#include "game/base/GameClock.h"
#include "game/base/GameConstants.h"
#include "game/camera/tests/CameraTestSupport.h"
#include "game/level/NavLineManager.h"

#include <vector>

namespace
{
using namespace camera_test;

using RaceCamera = CameraTest;

// Row 3: position (0, 200, -480), target (0, 130, 305) in the car's frame.
TEST_F(RaceCamera, PlacesTheNodeBehindTheCarInItsFrame)
{
    struct Case
    {
        float heading;
        vector3df carPosition;
        vector3df position;
        vector3df target;
    } cases[] = {
        {0, {0, 0, 0}, {0, 200, -480}, {0, 130, 305}},
        {90 * Deg, {0, 0, 0}, {-480, 200, 0}, {305, 130, 0}},
        {180 * Deg, {100, 5, 200}, {100, 205, 680}, {100, 135, -105}},
    };
    for (const Case& c : cases)
    {
        world.car.heading = c.heading;
        world.car.position = c.carPosition;
        raceCamera(3);
        expectNear(node()->getPosition(), c.position, 0.01f);
        expectNear(node()->getTarget(), c.target, 0.01f);
        expectNear(node()->getUpVector(), {0, 1, 0}, 1e-5f);
        EXPECT_FLOAT_EQ(fovDegrees(), 60);
        EXPECT_EQ(manager->getActiveCamera(), node());
        EXPECT_FLOAT_EQ(node()->getNearValue(), 35);
    }
}

TEST_F(RaceCamera, SpeedWidensTheViewByAQuarterDegreeAFrame)
{
    struct Case
    {
        float speed;
        int raceKind;
        int frames;
        float fov;
    } cases[] = {
        // The set-up's own update is the first of the 140 frames.
        {160, 0, 200, 60}, {400, 0, 138, 94.75f}, {400, 0, 139, 95}, {900, 0, 300, 95},
        {280, 0, 200, 77.5f}, {400, 1, 200, 60},
    };
    for (const Case& c : cases)
    {
        world.car.speed = c.speed;
        world.raceKind = c.raceKind;
        raceCamera(3);
        for (int i = 0; i < c.frames; ++i)
            camera->Camera_Update(16);
        EXPECT_NEAR(fovDegrees(), c.fov, 1e-3f) << c.speed << " " << c.frames;
    }
}

TEST_F(RaceCamera, APresetBlendEndsExactlyOnTheNewRow)
{
    raceCamera(3);
    const vector3df row3 = node()->getPosition();
    // As the race pages start one: the old row (4) as the source.
    const sCamPosData& from = aCamPosData[4];
    camera->m_blendFov = from.fov;
    camera->m_blendRoll = from.roll;
    camera->m_blendPos = {from.posX, from.posY, from.posZ};
    camera->m_blendTarget = {from.tgtX, from.tgtY, from.tgtZ};
    camera->m_blendDuration = 1000;
    camera->m_blendElapsed = 0;
    camera->m_blendAdvance = true;
    camera->Camera_Update(16);
    expectNear(node()->getPosition(), {0, 200, -600}, 0.01f);
    int frames = 1;
    while (camera->m_blendDuration != -1 && frames < 1000)
    {
        camera->Camera_Update(16);
        ++frames;
    }
    // 63 frames of 16 ms reach 1000.
    EXPECT_EQ(frames, 63);
    EXPECT_EQ(camera->m_blendElapsed, -1);
    camera->Camera_Update(16);
    expectNear(node()->getPosition(), row3, 1e-3f);

    // Without the advance flag nobody moves it on: the source stays.
    camera->m_blendDuration = 1000;
    camera->m_blendElapsed = 0;
    camera->m_blendAdvance = false;
    for (int i = 0; i < 200; ++i)
        camera->Camera_Update(16);
    EXPECT_EQ(camera->m_blendElapsed, 0);
    expectNear(node()->getPosition(), {0, 200, -600}, 0.01f);
}

TEST_F(RaceCamera, NitroMovesTheOffsetBySevenAndAHalfAFrame)
{
    raceCamera(3);
    world.car.boosting = true;
    world.car.nitroLevel = 2; // (0, 0, -10)
    camera->Camera_Update(16);
    expectNear(camera->m_nitroOffset, {0, 0, -7.5f}, 1e-6f);
    camera->Camera_Update(16);
    expectNear(camera->m_nitroOffset, {0, 0, -10}, 1e-6f);
    expectNear(node()->getPosition(), {0, 200, -490}, 0.01f);
    world.car.nitroLevel = 0; // (0, 10, -15)
    camera->Camera_Update(16);
    expectNear(camera->m_nitroOffset, {0, 7.5f, -15}, 1e-6f);
    world.car.boosting = false;
    world.car.m_postNitroCamera = true;
    world.car.m_postNitroCameraTimer = 20;
    camera->Camera_Update(16);
    expectNear(camera->m_nitroOffset, {0, 10, -15}, 1e-6f);
    EXPECT_TRUE(world.car.m_postNitroCamera);
    camera->Camera_Update(16); // the timer goes below 0
    EXPECT_FALSE(world.car.m_postNitroCamera);
    camera->Camera_Update(16);
    expectNear(camera->m_nitroOffset, {0, 2.5f, -7.5f}, 1e-6f);
    camera->Camera_Update(16);
    expectNear(camera->m_nitroOffset, {0, 0, -0}, 1e-6f);
}

TEST_F(RaceCamera, TheDistanceSpringMovesTheCameraAndLowersTheAim)
{
    raceCamera(3);
    camera->m_springDistance.m_position = 20;
    camera->Camera_UpdateRaceCam(0);
    expectNear(node()->getPosition(), {0, 200, -460}, 0.01f);
    expectNear(node()->getTarget(), {0, 118, 305}, 0.01f);
    // Row 6 has no spring motion: kicks have no effect.
    camera->m_camPosConfigIndex = 6;
    camera->m_springDistance.m_velocity = 90;
    camera->m_springLateral.m_velocity = 500;
    camera->Camera_UpdateRaceCam(16);
    expectNear(node()->getPosition(), {0, 90, 200}, 0.01f);
    expectNear(node()->getTarget(), {0, 90, 2000}, 0.01f);
    EXPECT_FLOAT_EQ(camera->m_springDistance.m_velocity, 90);
    // A sub-state change zeroes them.
    camera->SetRaceCamState(RACECAM_NORMAL);
    EXPECT_FLOAT_EQ(camera->m_springDistance.m_velocity, 0);
    EXPECT_FLOAT_EQ(camera->m_springDistance.m_position, 0);
}

TEST_F(RaceCamera, SteeringTurnsTheYawGoalAndTheYawFollowsAtFourPerSecond)
{
    raceCamera(3);
    world.car.speed = 300;
    world.car.steering = 0.0001f;
    world.car.steeringRatio = 0.0001f;
    camera->Camera_Update(16);
    // A change under 100 degrees a second from a goal of 0 keeps 0.
    EXPECT_FLOAT_EQ(camera->m_steerYawTarget, 0);
    world.car.steering = -1;
    world.car.steeringRatio = 1;
    camera->Camera_Update(16);
    EXPECT_FLOAT_EQ(camera->m_steerYawTarget, -std::numbers::pi_v<float> / 20);
    EXPECT_NEAR(camera->m_steerYaw, -0.064f * std::numbers::pi_v<float> / 20, 1e-6f);
    // Once non-zero the goal follows any change.
    world.car.steeringRatio = 0.9999f;
    camera->Camera_Update(16);
    EXPECT_FLOAT_EQ(camera->m_steerYawTarget, -0.9999f * std::numbers::pi_v<float> / 20);
}

TEST_F(RaceCamera, ALookAtPointPutsTheCarBetweenCameraAndPoint)
{
    raceCamera(3);
    camera->m_lookAtPoint = {1000, 0, 0};
    camera->Camera_Update(16);
    EXPECT_EQ(node()->getTarget(), vector3df(1000, 0, 0));
    expectNear(node()->getPosition(), {-480, 200, 0}, 0.05f);
}

TEST_F(RaceCamera, TiltHasADeadZoneALimitAndARate)
{
    world.raceKind = 2;
    world.gyroscope = true;
    world.controls = 1;
    raceCamera(3);
    struct Case
    {
        float gyroDegrees;
        float settled;
    } cases[] = {{-1, 0}, {1, 0}, {-12, 5}, {-62, 30}, {-100, 30}, {100, -30}};
    for (const Case& c : cases)
    {
        camera->m_tilt = 0;
        world.gyroAngle = c.gyroDegrees * Deg;
        for (int i = 0; i < 2000; ++i)
            camera->UpdateTilt(16);
        EXPECT_NEAR(camera->m_tilt / Deg, c.settled, 0.05f) << c.gyroDegrees;
    }
    // From 0 towards 30: at most 47 degrees a second; 1 degree from the
    // goal at most 0.1 degree a frame.
    camera->m_tilt = 0;
    world.gyroAngle = -100 * Deg;
    camera->UpdateTilt(16);
    EXPECT_NEAR(camera->m_tilt / Deg, 0.752f, 1e-3f);
    camera->m_tilt = 29 * Deg;
    camera->UpdateTilt(16);
    EXPECT_NEAR(camera->m_tilt / Deg, 29.1f, 1e-3f);
    // In other race kinds there is no tilt.
    world.raceKind = 0;
    camera->UpdateTilt(16);
    EXPECT_EQ(camera->m_tilt, 0);
}

TEST_F(RaceCamera, TheUpVectorRollsWithThePresetAndTheDeviceTilt)
{
    // Row 10 rolls by -10 degrees.
    raceCamera(10);
    EXPECT_FLOAT_EQ(camera->m_roll, -10);
    expectNear(node()->getUpVector(), {std::sin(10 * Deg), std::cos(10 * Deg), 0}, 1e-5f);
    // Tilt steering (control column 1) tilts it by L before the roll.
    world.controls = 1;
    raceCamera(3);
    camera->m_tilt = 0.25f;
    camera->Camera_UpdateRaceCam(16);
    expectNear(node()->getUpVector(), {0.5f, 0.875f, 0}, 1e-5f);
    world.gyroscope = true; // steering by gyroscope turns the other way
    camera->Camera_UpdateRaceCam(16);
    expectNear(node()->getUpVector(), {-0.5f, 0.875f, 0}, 1e-5f);
    world.controls = 0;
    camera->Camera_UpdateRaceCam(16);
    expectNear(node()->getUpVector(), {0, 1, 0}, 1e-5f);
}

TEST_F(RaceCamera, PresetRowsOutsideTheTableAreRefused)
{
    raceCamera(3);
    world.raceState = true;
    camera->SetCamPosConfigIndex(6);
    EXPECT_EQ(camera->m_camPosConfigIndex, 6);
    EXPECT_TRUE(camera->m_hideCarPending);
    for (int row : {-1, 40, 1000000})
    {
        camera->SetCamPosConfigIndex(row);
        EXPECT_EQ(camera->m_camPosConfigIndex, 6) << row;
    }
    // The bumper view hides the car once no blend runs.
    camera->Camera_Update(16);
    EXPECT_FALSE(world.car.visible);
    camera->SetCamPosConfigIndex(3);
    EXPECT_TRUE(world.car.visible);
}

TEST_F(RaceCamera, TypesSevenAndFiveSetUpAsTheyShould)
{
    camera->Camera_SetUp(CAM_TYPE_RACE_BLEND, true, nullptr, nullptr, nullptr, nullptr, nullptr, false);
    EXPECT_EQ(camera->m_type, CAM_TYPE_RACE);
    EXPECT_FLOAT_EQ(node()->getFarValue(), 100000);
    camera->Camera_SetUp(CAM_TYPE_FREE_ABOVE, true, nullptr, nullptr, nullptr, nullptr, nullptr, false);
    EXPECT_EQ(node()->getPosition(), vector3df(0, 1000, 0));
    EXPECT_FLOAT_EQ(node()->getFarValue(), 100000);
    camera->Camera_SetUp(CAM_TYPE_FAR_VIEW, true, nullptr, nullptr, nullptr, nullptr, nullptr, false);
    EXPECT_FLOAT_EQ(node()->getFarValue(), 20000);
    // Every set-up drops the node before: one camera node in the scene.
    int cameras = 0;
    for (const auto& child : manager->getRootSceneNode()->getChildren())
        cameras += child.getType() == travik::scene::ESNT_CAMERA;
    EXPECT_EQ(cameras, 1);
    // An animated row whose node is missing still gets a node of its own.
    camera->Camera_SetUp(CAM_TYPE_ANIMATED, true, "NoSuchNode", "anim", "NoUp", nullptr, nullptr, true);
    ASSERT_NE(node(), nullptr);
    EXPECT_TRUE(camera->m_ownsCamNode);
    EXPECT_EQ(camera->m_pUpNode, nullptr);
}

TEST(FrustumTest, ACornerOnAPlaneCountsAsVisible)
{
    travik::scene::SViewFrustum frustum;
    frustum.boundingBox = travik::core::aabbox3d<float>({-100, -100, -100}, {100, 100, 100});
    for (auto& plane : frustum.planes)
        plane = travik::core::plane3d<float>(0, -1, 0, -1000); // y >= -1000: everything
    frustum.planes[2] = travik::core::plane3d<float>(1, 0, 0, -5); // outside where x > 5
    frustum.planes[3] = travik::core::plane3d<float>(0, 0, -1, -2); // outside where z < -2
    struct Case
    {
        vector3df min, max;
        bool visible;
    } cases[] = {
        {{5, 0, 0}, {8, 1, 1}, true},          {{5.01f, 0, 0}, {8, 1, 1}, false},
        {{-3, 0, -9}, {-1, 1, -2}, true},      {{-3, 0, -9}, {-1, 1, -2.01f}, false},
        {{100, 0, 0}, {120, 1, 1}, false},     {{-300, 0, 0}, {-100.01f, 1, 1}, false},
        {{-300, -300, -300}, {300, 300, 300}, true}, {{0, 0, 0}, {0, 0, 0}, true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Camera::IsBoxInFrustum(frustum, travik::core::aabbox3d<float>(c.min, c.max)), c.visible)
            << c.min.x << " " << c.min.z << " " << c.max.x << " " << c.max.z;
    }
}

} // namespace

namespace
{
using namespace camera_test;

TEST_F(RaceCamera, NitroShakeFadesToItsResidualAndGrowsWithSpeed)
{
    struct Case
    {
        bool boosting;
        int level;
        unsigned time;
        float speed;
        int raceKind;
        vector3df shake;
    } cases[] = {
        {true, 1, 0, 550, 0, {0.2f, 3.5f, 0}},     {true, 1, 750, 550, 0, {0.35f, 1.75f, 0}},
        {true, 1, 3000, 900, 0, {0.5f, 0, 0}},     {true, 2, 0, 325, 0, {0.15f, 2.0f, 0}},
        {true, 0, 1500, 550, 0, {0.25f, 0, 0}},    {true, 1, 0, 100, 0, {0, 0, 0}},
        {false, 1, 0, 550, 0, {0, 0, 0}},          {true, 1, 0, 550, 1, {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        world.car.boosting = c.boosting;
        world.car.nitroLevel = c.level;
        world.car.nitroTime = c.time;
        world.car.speed = c.speed;
        world.raceKind = c.raceKind;
        expectNear(camera->ComputeCameraShake(16), c.shake, 1e-5f);
    }
}

class LookAtCamera : public CameraTest
{
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        lines = NavLineManager::GetInstance();
        addLine(0, NAVLINE_CENTER_ROUTE, {{0, 0, 0}, {0, 0, 100}, {0, 0, 200}, {0, 0, 300}});
    }
    void TearDown() override
    {
        NavLineManager::ManageInstance(true);
        CameraTest::TearDown();
    }
    void addLine(int index, eNavLineType type, const std::vector<vector3df>& points)
    {
        auto* line = new NavLine(index, 0, "line", type);
        line->m_points = points;
        line->m_pointCount = static_cast<std::uint32_t>(points.size());
        line->ComputeLengths();
        delete lines->m_navLines[index];
        lines->m_navLines[index] = line;
        lines->m_navLineCount = std::max<unsigned>(lines->m_navLineCount, static_cast<unsigned>(index) + 1);
    }
    // The camera spline (line 1), listed under the centre route's points
    // nearest to each of its points as a loaded track lists them.
    void addCameraLine(const std::vector<vector3df>& points)
    {
        addLine(1, NAVLINE_CAMERA, points);
        lines->m_navLines[0]->InitNavLinePostCollInit(*lines, nullptr);
    }
    NavLineManager* lines = nullptr;
};

// Every camera-spline point within 50 units of the player: the search ends
// after one pass on the farthest one instead of looking for ever.
TEST_F(LookAtCamera, TheSearchEndsOnTheFarthestPointWhenNoneIsFarEnough)
{
    addCameraLine({{10, 0, 0}, {0, 30, 20}, {-40, 0, 0}, {0, 0, -5}});
    camera->Camera_SetUp(CAM_TYPE_LOOK_AT_PLAYER, true, nullptr, nullptr, nullptr, nullptr, nullptr, false);
    EXPECT_EQ(node()->getPosition(), vector3df(-40, 0, 0));
    EXPECT_EQ(node()->getTarget(), vector3df(0, 0, 0));
    EXPECT_NEAR(fovDegrees(), 50, 1e-4f);

    // A point beyond 50 units is taken; a stored position comes first once.
    addCameraLine({{10, 0, 0}, {0, 0, 400}, {-40, 0, 0}});
    camera->Camera_SetUp(CAM_TYPE_LOOK_AT_PLAYER_2, true, nullptr, nullptr, nullptr, nullptr, nullptr, false);
    EXPECT_EQ(node()->getPosition(), vector3df(0, 0, 400));
    camera->m_nextLookAtPos = {7, 8, 9};
    camera->Camera_SetUp(CAM_TYPE_LOOK_AT_PLAYER, true, nullptr, nullptr, nullptr, nullptr, nullptr, false);
    EXPECT_EQ(node()->getPosition(), vector3df(7, 8, 9));
    EXPECT_EQ(camera->m_nextLookAtPos, vector3df());
}

// The player at z = 140 is nearest route point 1; the walk starts at route
// point 2, under which all four spline points are listed: two within 50
// units of the player (0 and 1), two beyond (2 and 3). Entries are drawn
// from the game's random source (x 1664525 + 1013904223, the top 16 bits
// modulo the list's size; worked by hand in python) until a far one comes,
// a near one drawn leaving the list; one more draw among the entries left
// gives the place, a near one included.
TEST_F(LookAtCamera, ThePlaceIsDrawnAtRandomAmongTheCandidatesOfTheNextRoutePoint)
{
    const std::vector<vector3df> spline = {{0, 0, 160}, {0, 0, 170}, {30, 0, 200}, {0, 0, 230}};
    addCameraLine(spline);
    world.car.position = {0, 0, 140};
    // seed, the draws (spline point indices) and the point chosen.
    const struct
    {
        std::uint32_t seed;
        int chosen;
    } cases[] = {{2, 3},  // draws 1 (near, out), 0 (near, out), 3 (far); then 3 of {2, 3}
                 {5, 0},  // draws 1 (near, out), 2 (far); then 0 of {0, 2, 3}
                 {7, 1},  // draws 0 (near, out), 2 (far); then 1 of {1, 2, 3}
                 {4, 2}}; // draws 0, 1 (near, out), 3 (far); then 2 of {2, 3}
    for (const auto& c : cases)
    {
        GameRandom::Seed(c.seed);
        camera->Camera_SetUp(CAM_TYPE_LOOK_AT_PLAYER, true, nullptr, nullptr, nullptr, nullptr, nullptr, false);
        EXPECT_EQ(node()->getPosition(), spline[static_cast<std::size_t>(c.chosen)]) << "seed " << c.seed;
    }
}

} // namespace

namespace
{
using namespace camera_test;

// The level unloads its scene graph while the race camera keeps running,
// then the camera is set up again and destroyed.
TEST_F(RaceCamera, TheNodeOutlivesTheSceneGraphLettingGoOfIt)
{
    raceCamera(3);
    manager->setActiveCamera(nullptr);
    manager->getRootSceneNode()->removeAll();
    camera->Camera_Update(16);
    EXPECT_EQ(node()->getPosition(), vector3df(0, 200, -480));
    camera->Camera_SetUp(CAM_TYPE_FAR_VIEW, true, nullptr, nullptr, nullptr, nullptr, nullptr, false);
    EXPECT_EQ(manager->getActiveCamera(), node());
    camera.reset();
    EXPECT_EQ(manager->getActiveCamera(), nullptr);
}

} // namespace

namespace
{
using namespace camera_test;

// The player car's physics kicks the springs: an impact adds to the
// distance spring's speed (braking pitch 4 times, acceleration pitch 50
// times), a side impact six times to the lateral one's, a
// landing sets the height spring's speed to 30 times its dip and the
// ground's rise and fall adds a tenth. One 16 ms frame of row 3 (springs on)
// then moves the camera by the damped oscillators' displacements
// x(t) = v0 / wd * exp(-c t / 2m) * sin(wd t), worked in python: distance
// 0.76475 (the aim drops 1.1 times that), lateral 3.60717, height -27.39465.
TEST_F(RaceCamera, TheCarKicksTheSpringsAndTheCameraFollowsThem)
{
    raceCamera(3);
    // 20 of impact, braking 5 (times 4) and acceleration 0.2 (times 50).
    world.car.jolts.impact = 20;
    world.car.jolts.brakePitch = 5;
    world.car.jolts.accelPitch = 0.2f;
    world.car.jolts.sideImpact = 40;
    world.car.jolts.vertical = -60;
    world.car.jolts.landed = true;
    camera->Camera_UpdateRaceCam(0);
    EXPECT_FLOAT_EQ(world.car.jolts.impact, 0) << "taken once";
    EXPECT_FALSE(world.car.jolts.landed);
    EXPECT_FLOAT_EQ(camera->m_springDistance.m_velocity, 50);
    EXPECT_FLOAT_EQ(camera->m_springLateral.m_velocity, 240);
    EXPECT_FLOAT_EQ(camera->m_springHeight.m_velocity, -1800);
    world.car.jolts.vertical = 5;
    camera->Camera_UpdateRaceCam(0);
    EXPECT_FLOAT_EQ(camera->m_springHeight.m_velocity, -1799.5f) << "the ground's rise adds a tenth";
    expectNear(node()->getPosition(), {0, 200, -480}, 1e-3f);

    camera->Camera_UpdateRaceCam(16);
    expectNear(node()->getPosition(), {3.60717f, 172.60535f, -479.23525f}, 0.01f);
    expectNear(node()->getTarget(), {0, 129.15878f, 305}, 0.01f);

    // In the crash sub-state the kicks are taken too, and the springs are
    // zeroed when the race camera comes back.
    camera->Camera_InitCrashCamHQ(0, 0, false, -1);
    world.car.jolts.impact = 50;
    camera->Camera_Update(16);
    EXPECT_FLOAT_EQ(world.car.jolts.impact, 0);
    camera->ResetCam();
    EXPECT_FLOAT_EQ(camera->m_springDistance.m_velocity, 0);
}

} // namespace
