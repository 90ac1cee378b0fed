// The whole race on the generated sample data set (tools/sampledata, made by
// the build's "sample_data" step): the sample track loaded through the
// track scene's stages, six race cars and seven traffic cars on its
// collision world and guide lines, pictures from the chase camera checked
// against what the scene puts there, and a race of AI-driven cars run the
// same way twice. Expected figures come from the track's description in
// tools/sampledata/sampletrack.py and hand computation.
#include "engine/core/Timer.h"
#include "engine/scene/ICameraSceneNode.h"
#include "game/base/GameIds.h"
#include "game/testing/LauncherRaceWatch.h"
#include "game/testing/SampleData.h"
#include "game/camera/Camera.h"
#include "game/camera/FadeEffect.h"
#include "engine/testing/TestPaths.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/gles2/CCommonGLDriverBase.h"
#include "game/app/Application.h"
#include "game/base/Game.h"
#include "game/base/GameFolders.h"
#include "game/car/RaceCar.h"
#include "game/car/TrafficCar.h"
#include "game/collision/CCollisionManager.h"
#include "game/fx/CarsSceneNode.h"
#include "game/career/PlayerProfile.h"
#include "game/level/SceneObjectManager.h"
#include "game/race/GS_Race.h"
#include "game/race/ScriptManager.h"
#include "game/race/RaceTrackScene.h"
#include "game/app/SampleRaceSession.h"
#include "game/level/NavLineManager.h"
#include "game/front/BaseState.h"
#include "game/front/MenuData.h"
#include "game/front/StateStack.h"
#include "game/track/TrackScene.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

using travik::core::vector3df;

// The loop: 4 x 23000 of straights and two half circles of radius 14000.
constexpr double kLoopLength = 4 * 23000.0 + 2 * 3.14159265358979 * 14000.0;
constexpr float kRadius = 14000.0f;

class SampleRace : public ::testing::Test
{
protected:
    void SetUp() override
    {
        game_test::copySampleData(m_gAppPath);
        ASSERT_FALSE(HasFatalFailure());
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
        ASSERT_NE(Game::s_pInstance, nullptr);
    }
    void TearDown() override
    {
        session.reset();
        Application::DestroyInstance();
        std::error_code ignored;
        for (const auto& item : std::filesystem::directory_iterator(m_gAppPath, ignored))
            std::filesystem::remove_all(item.path(), ignored);
    }

    void start(const SampleRaceSession::Options& options)
    {
        session = std::make_unique<SampleRaceSession>(options);
        for (int i = 0; i < 200 && !session->Load(); ++i)
        {
        }
        ASSERT_TRUE(session->IsLoaded());
    }

    // The sample race loaded without a display, and its collision world
    // (none when the race did not load).
    CCollisionManager* collisionWorld()
    {
        SampleRaceSession::Options options;
        options.display = false;
        start(options);
        return HasFatalFailure() ? nullptr : CCollisionManager::s_pInstance;
    }

    // Game frames of 33 ms until the driving page is up (the watchdog moves
    // the pre-race pages on), at most a minute of them.
    void driveToTheRace()
    {
        for (int frame = 0; frame < 1800 && session->CurrentMenu() != MENU_RACE_NORMAL; ++frame)
            session->Frame(33);
        ASSERT_EQ(session->CurrentMenu(), MENU_RACE_NORMAL);
    }

    // Draws one frame and returns it top row first, RGBA. The game draws
    // every frame, and a frame's update culls the cars against the view
    // that the drawing before it left: after frames run undrawn, this
    // moment is drawn, one more frame runs, and that frame is drawn. The
    // scene manager registers what it draws every other frame, so it is
    // drawn twice.
    std::vector<std::uint8_t> picture(const char* name)
    {
        travik::os::Timer::tick();
        session->Render();
        session->Frame(33);
        for (int i = 0; i < 2; ++i)
        {
            travik::os::Timer::tick();
            session->Render();
        }
        std::vector<std::uint8_t> pixels(1024 * 600 * 4);
        glReadPixels(0, 0, 1024, 600, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        std::vector<std::uint8_t> flipped(pixels.size());
        for (int y = 0; y < 600; ++y)
            std::copy_n(pixels.begin() + (599 - y) * 1024 * 4, 1024 * 4, flipped.begin() + y * 1024 * 4);
        const std::string png = (std::filesystem::temp_directory_path() / name).string();
        EXPECT_TRUE(travik::test::writeRgbaPng(png.c_str(), flipped, 1024, 600));
        m_lastPicture = png;
        return flipped;
    }

    // The sample track's sun stands low over the far end of the start
    // straight, at (14000, 9000, 60000) (tools/sampledata/sampletrack.py):
    // seen from the chase camera there, the lens flare's glow whitens the
    // sky round the sun's place in the picture (the camera's view projected
    // by hand: its position, target, up vector and vertical field of view),
    // and its violet disc (colour (186, 128, 237), added to the frame),
    // strung on the line from the sun through the picture's centre half as
    // far again beyond it, tints what lies there (the road or the player's
    // car): blue 235 or more, which neither the grey road nor the car's
    // paint reaches alone, with red at least as strong as green, which the
    // blue sky does not have (over the car's light paint the disc's middle
    // saturates to white).
    void sunShowsWithItsFlare(const std::vector<std::uint8_t>& rgba)
    {
        const Camera* camera = Game::s_pInstance->GetCamera();
        const travik::scene::ICameraSceneNode* node = camera != nullptr ? camera->GetCameraNode() : nullptr;
        ASSERT_NE(node, nullptr);
        const travik::core::vector3df eye = node->getAbsolutePosition();
        travik::core::vector3df forward = node->getTarget() - eye;
        forward.normalize();
        travik::core::vector3df right = node->getUpVector().crossProduct(forward);
        right.normalize();
        const travik::core::vector3df up = forward.crossProduct(right);
        const travik::core::vector3df toSun = travik::core::vector3df(14000.0f, 9000.0f, 60000.0f) - eye;
        const float depth = toSun.dotProduct(forward);
        ASSERT_GT(depth, 0.0f) << "the sun lies ahead of the camera";
        const float tanHalf = std::tan(node->getFOV() / 2.0f);
        const float ndcX = toSun.dotProduct(right) / depth / (tanHalf * 1024.0f / 600.0f);
        const float ndcY = toSun.dotProduct(up) / depth / tanHalf;
        const int sunX = static_cast<int>((ndcX + 1.0f) * 512.0f);
        const int sunY = static_cast<int>((1.0f - ndcY) * 300.0f);
        ASSERT_TRUE(sunX >= 8 && sunX < 1016 && sunY >= 8 && sunY < 592) << sunX << " " << sunY;
        const auto whiteAround = [&](int cx, int cy) {
            int count = 0;
            for (int y = cy - 4; y <= cy + 4; ++y)
                for (int x = cx - 4; x <= cx + 4; ++x)
                {
                    const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * 1024 + x) * 4];
                    count += p[0] >= 235 && p[1] >= 235 && p[2] >= 235 ? 1 : 0;
                }
            return count;
        };
        EXPECT_EQ(whiteAround(sunX, sunY), 81) << "the sun's glow at " << sunX << " " << sunY << " " << m_lastPicture;
        const int discX = sunX + (512 - sunX) * 3 / 2;
        const int discY = sunY + (300 - sunY) * 3 / 2;
        int violet = 0;
        for (int y = discY - 2; y <= discY + 2; ++y)
            for (int x = discX - 2; x <= discX + 2; ++x)
            {
                const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * 1024 + x) * 4];
                violet += p[2] >= 235 && p[0] >= p[1] ? 1 : 0;
            }
        EXPECT_GE(violet, 20) << "the flare's disc at " << discX << " " << discY << " " << m_lastPicture;
    }

    std::unique_ptr<SampleRaceSession> session;
    std::string m_lastPicture;
};

struct PixelCounts
{
    int sky = 0;
    int road = 0;
    int stopLights = 0;
    int body = 0;
    int shadow = 0;
    int carPaint = 0;
    int glow = 0;
};

// Sky: the sky image's blues (blue 240, red 90 to 200, never fogged);
// road: the asphalt's or the concrete's greys (96 to 111, 150 to 165,
// within the fog's tint); stop lights: the lamps' red (230, 20, 20);
// body: the body image's light greys (170 to 230) near the car; shadow: the
// black of a car's shadow plane (the sample material draws it opaque); car
// paint: the player's car's first catalogue colour on its body (red 200 or
// more, green and blue alike from 90 to 180); glow: the deep blue of the
// player's car's shadow glow on the road (blue 160 or more, red and green
// below 90).
PixelCounts countPixels(const std::vector<std::uint8_t>& rgba, int y0, int y1, int x0, int x1)
{
    PixelCounts c;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * 1024 + x) * 4];
            const int r = p[0], g = p[1], b = p[2];
            if (b >= 235 && r >= 85 && r <= 205 && g > r)
                ++c.sky;
            else if (std::abs(r - g) <= 12 && b >= g - 4 && b <= g + 20 && r >= 90 && r <= 175)
                ++c.road;
            else if (r >= 200 && g <= 40 && b <= 40)
                ++c.stopLights;
            if (std::abs(r - g) <= 4 && std::abs(g - b) <= 4 && r >= 168 && r <= 232)
                ++c.body;
            if (r <= 8 && g <= 8 && b <= 8)
                ++c.shadow;
            if (r >= 200 && g >= 90 && g <= 180 && std::abs(g - b) <= 12)
                ++c.carPaint;
            if (b >= 160 && r < 90 && g < 90)
                ++c.glow;
        }
    return c;
}

// Where every car of a race state may be, from the track's description in
// tools/sampledata/sampletrack.py: on the loop's road or its shortcut,
// never beyond a wall line (1000 of road either side of the route, the walls
// 150 further out), and never higher above the road than a jump off the
// ramp takes a car. The ramp lifts the back straight (x = -14000, driven
// towards -z) by 250 over z 15000 to 11000, stays up to 9500 and comes down
// by 8000; leaving its lip at 510 km/h on its slope of 250 / 4000 a car
// rises (141.7 x 0.0624)^2 / (2 x 9.81) = 4 m more: 620 units over the
// road below. 700 is the bound.
struct TrackBounds : race_watch::SampleTrackShape
{
    static constexpr double kJumpHeight = 700;

    // Checks one car; the first few faults are kept as text.
    void check(const LogicCar& car, const char* kind, int index, int frame)
    {
        const vector3df& p = car.m_position;
        const double lateral = onShortcut(p.x, p.z) ? 0.0 : fromRoute(p.x, p.z);
        const double height = p.y - roadHeight(p.x, p.z);
        maxLateral = std::max(maxLateral, lateral);
        maxHeight = std::max(maxHeight, height);
        if (lateral <= kWallLine && height <= kJumpHeight)
            return;
        ++faults;
        if (faultTexts.size() < 8)
            faultTexts.push_back(std::string(kind) + " " + std::to_string(index) + " at frame " +
                                 std::to_string(frame) + ": (" + std::to_string(p.x) + ", " + std::to_string(p.y) +
                                 ", " + std::to_string(p.z) + ") " + std::to_string(lateral) + " from the route");
    }
    void check(const TrackSceneRace& race, int frame)
    {
        for (std::size_t i = 0; i < race.m_cars.size(); ++i)
            check(*race.m_cars[i], "race car", static_cast<int>(i), frame);
        for (std::size_t i = 0; i < race.m_trafficCars.size(); ++i)
            if (race.m_trafficCars[i]->IsActive())
                check(*race.m_trafficCars[i], "traffic car", static_cast<int>(i), frame);
    }
    std::string report() const
    {
        std::string text = std::to_string(faults) + " car-frames off the road or in the air (farthest " +
                           std::to_string(maxLateral) + " from the route, highest " + std::to_string(maxHeight) +
                           " over the road)";
        for (const std::string& t : faultTexts)
            text += "\n  " + t;
        return text;
    }

    int faults = 0;
    double maxLateral = 0;
    double maxHeight = 0;
    std::vector<std::string> faultTexts;
};

TEST_F(SampleRace, TheSampleTrackLoadsWholeWithSixCarsAndSevenTrafficCars)
{
    SampleRaceSession::Options options;
    options.display = false;
    start(options);

    TrackScene* scene = session->Scene();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->GetBaseName(), "Alps");
    ASSERT_NE(CCollisionManager::s_pInstance, nullptr);
    EXPECT_NE(scene->m_roadBatchNode, nullptr);
    EXPECT_NE(scene->m_otherBatchNode, nullptr);
    EXPECT_NE(scene->m_skyNode, nullptr);
    EXPECT_NE(scene->m_lightNode, nullptr);
    EXPECT_EQ(scene->GetSunPosition(), vector3df(14000.0f, 9000.0f, 60000.0f));

    NavLineManager* lines = NavLineManager::ManageInstance(false);
    const int route = lines->GetNavLineIndexByName("CENTER_ROUTE");
    ASSERT_GE(route, 0);
    // The polyline cuts the half circles' arcs a little.
    EXPECT_NEAR(lines->GetNavLineLength(route), kLoopLength, 0.002 * kLoopLength);
    EXPECT_GE(lines->GetNavLineIndexByName("traffic_main"), 0);
    EXPECT_GE(lines->GetNavLineIndexByName("shortcut_customspline"), 0);
    EXPECT_GE(lines->GetNavLineIndexByName("start5_customspline"), 0);

    TrackSceneRace* race = session->Race();
    ASSERT_NE(race, nullptr);
    ASSERT_EQ(race->m_cars.size(), 6u);
    EXPECT_EQ(race->m_trafficCars.size(), 7u);
    EXPECT_EQ(race->GetPlayerCar()->m_catalogueIndex, 0);
    // The grid: behind the start line on the first straight (x = 14000),
    // facing +z, standing on the road's floor (y 0).
    for (RaceCar* car : race->m_cars)
    {
        EXPECT_NEAR(car->m_position.x, kRadius, 400.0f);
        EXPECT_LT(car->m_position.z, 0.0f);
        EXPECT_GT(car->m_position.z, -2000.0f);
    }
    // Ten seconds of racing from the go, the player's accelerator held
    // through the game's pad (the up arrow's button): every race car moves
    // forward on the road, the player's too.
    driveToTheRace();
    Game* game = Game::s_pInstance;
    game->GamePadEvt(true, 1u << 0, 0);
    for (int frame = 0; frame < 300; ++frame)
        session->Frame(33);
    for (RaceCar* car : race->m_cars)
    {
        const vector3df& p = car->m_position;
        EXPECT_GT(p.z, 0.0f) << "slot " << car->m_slot;
        EXPECT_NEAR(p.y, TrackBounds::roadHeight(p.x, p.z), 60.0f) << "slot " << car->m_slot;
    }
}

// The sample track's collision walls push back toward the road: a ray from
// the route out across either wall line (its front faces only, as a car's
// wall test sees them) meets the wall. Points every 2500 along the straights,
// every 15 degrees of the half circles (the far one's inner wall leaves only
// its ends open, within 5.2 degrees, for the shortcut) and every 5000 along
// the shortcut, 200 above the road.
TEST_F(SampleRace, TheWallsFaceTheRoadOnBothSides)
{
    CCollisionManager* world = collisionWorld();
    ASSERT_NE(world, nullptr);
    struct Probe
    {
        vector3df at;
        vector3df right; // toward the infield, the driver's right
    };
    std::vector<Probe> probes;
    const double r = TrackBounds::kRadius, h = TrackBounds::kHalfStraight;
    for (double z = -20000; z <= 20000; z += 2500)
    {
        probes.push_back({vector3df(float(r), 200, float(z)), vector3df(-1, 0, 0)});
        probes.push_back({vector3df(float(-r), float(200 + TrackBounds::rampHeight(z)), float(z)), vector3df(1, 0, 0)});
    }
    // The shortcut's chord, driven towards -x: its right is +z.
    for (double x = -10000; x <= 10000; x += 5000)
        probes.push_back({vector3df(float(x), 200, float(h)), vector3df(0, 0, 1)});
    for (int degrees = 15; degrees < 180; degrees += 15)
    {
        const double a = degrees * 3.14159265358979 / 180.0;
        // The far half circle (z above 23000) and the near one.
        probes.push_back({vector3df(float(r * std::cos(a)), 200, float(h + r * std::sin(a))),
                          vector3df(float(-std::cos(a)), 0, float(-std::sin(a)))});
        probes.push_back({vector3df(float(-r * std::cos(a)), 200, float(-h - r * std::sin(a))),
                          vector3df(float(std::cos(a)), 0, float(std::sin(a)))});
    }
    for (const Probe& p : probes)
    {
        for (const float side : {1.0f, -1.0f})
        {
            const bool inner = side > 0;
            CCollisionResult result{};
            travik::core::line3df ray(p.at, p.at + p.right * (1300.0f * side));
            const bool hit = world->TestWallRay(ray, result, false);
            EXPECT_TRUE(hit) << (inner ? "inner" : "outer") << " side at " << p.at.x << ", " << p.at.z;
        }
    }
}

// Where the shortcut (the chord z = 23000, its floor 1000 either side, its
// side walls 150 further out) meets the straights, a car drives from the
// shortcut onto the straight, or from the straight onto the shortcut, over
// the whole width between the near side wall (z = 21850) and the far one:
// no wall of the collision world stands in that way, from either face. (The
// straights' inner walls once ran on to z = 22000, past the side wall's
// corner, and showed their back faces to the cars coming off the shortcut,
// which the wall test pushed through them.) The way is tested at 100 and
// 250 over the road, from 1200 inside the infield's corner to the route.
TEST_F(SampleRace, NoWallStandsWhereTheShortcutMeetsTheStraights)
{
    CCollisionManager* world = collisionWorld();
    ASSERT_NE(world, nullptr);
    const double r = TrackBounds::kRadius, h = TrackBounds::kHalfStraight;
    for (const double side : {1.0, -1.0})
        for (const double z : {h - 1140, h - 1100, h - 1050, h - 1000, h - 500, h, h + 500, h + 1000})
            for (const float y : {100.0f, 250.0f})
            {
                const vector3df from(float(side * (r - 2350)), y, float(z));
                const vector3df to(float(side * r), y, float(z));
                CCollisionResult hit{};
                travik::core::line3df way(from, to);
                EXPECT_FALSE(world->TestWallRay(way, hit, true))
                    << "a wall at (" << hit.point.x << ", " << hit.point.z << ") on the way at z " << z << ", y " << y;
            }
}

// Where a straight meets a half circle (z = +-23000 at x = +-14000) the road
// has a floor everywhere within its 1000 either side of the route, at the
// road's height: the road's area is the track's own shape (a straight's
// rectangle, then an arc's ring), sampled every 10 units for 2000 along the
// route either side of the joint. (The road's pieces, 1500 long, once ran
// across the joints as straight quads: a wedge on the start straight's outer
// edge, up to 12 wide and 500 long at each of its ends, lay over the band
// the ground's floor leaves out for the grid, with no floor at all.)
TEST_F(SampleRace, TheRoadsFloorHasNoHoleWhereAStraightMeetsABend)
{
    CCollisionManager* world = collisionWorld();
    ASSERT_NE(world, nullptr);
    const double r = TrackBounds::kRadius, h = TrackBounds::kHalfStraight;
    int probes = 0;
    int holes = 0;
    std::string first;
    for (const double sx : {1.0, -1.0})
        for (const double sz : {1.0, -1.0})
            for (double x = sx * r - 1100; x <= sx * r + 1100; x += 10)
                for (double z = sz * (h - 2000); sz * z <= h + 2000; z += sz * 10)
                {
                    // Within the road: beside the straight up to the joint,
                    // on the ring past it, within the first 2000 of it.
                    const bool pastJoint = sz * z > h;
                    if (pastJoint && std::fabs(std::atan2(sz * (z - sz * h), sx * x)) * r > 2000)
                        continue;
                    if (TrackBounds::fromRoute(x, z) > 1000)
                        continue;
                    ++probes;
                    vector3df at(float(x), 500.0f, float(z));
                    const bool found = world->TestFloorRay(at, 1.0f, 10000.0f, true, nullptr, true);
                    if (found && std::fabs(at.y - TrackBounds::roadHeight(x, z)) <= 10.0)
                        continue;
                    if (++holes == 1)
                        first = "(" + std::to_string(x) + ", " + std::to_string(z) + ") " +
                                (found ? "a floor at " + std::to_string(at.y) : std::string("no floor"));
                }
    EXPECT_GT(probes, 4 * 200 * 300);
    EXPECT_EQ(holes, 0) << "first at " << first;
}

// A car jumping off the ramp flies up to some 620 over the road below it:
// the collision walls beside the ramp and after it stop it there, above
// the drawn walls' top (300 over the road). (A traffic car pushed off its
// lane at the ramp's top once flew out over the outer wall at 260.)
TEST_F(SampleRace, TheWallsStopACarJumpingOffTheRamp)
{
    CCollisionManager* world = collisionWorld();
    ASSERT_NE(world, nullptr);
    const double r = TrackBounds::kRadius;
    for (const double z : {10000.0, 8500.0, 7500.0, 6000.0})
        for (const double over : {350.0, 650.0})
            for (const float side : {1.0f, -1.0f})
            {
                const vector3df from(float(-r), float(TrackBounds::rampHeight(z) + over), float(z));
                CCollisionResult hit{};
                travik::core::line3df ray(from, from + vector3df(1300.0f * side, 0, 0));
                EXPECT_TRUE(world->TestWallRay(ray, hit, false))
                    << (side > 0 ? "inner" : "outer") << " wall at z " << z << ", " << over << " over the road";
            }
}

// Where the road is raised (the ramp on the back straight, x = -14000, z
// 15000 to 8000) the floor reaches from wall to wall at the road's height:
// beside the road's edges (1000 from the route) out to the walls (1150) a
// car's outer wheels find the floor the road has at the route, not the
// ground 250 below. (Once the space there was a trench down to the ground:
// a car driving on the road's edge dropped its outer wheels into it and
// drove on half sunk into the ramp's side.)
TEST_F(SampleRace, TheRampsFloorReachesItsWalls)
{
    CCollisionManager* world = collisionWorld();
    ASSERT_NE(world, nullptr);
    const double r = TrackBounds::kRadius;
    for (const double z : {14500.0, 13000.0, 11500.0, 10000.0, 8500.0})
    {
        vector3df route(float(-r), 600.0f, float(z));
        ASSERT_TRUE(world->TestFloorRay(route, 1.0f, 10000.0f, true, nullptr, true)) << z;
        ASSERT_GT(route.y, 30.0f) << "the road is raised at z " << z;
        for (const double lateral : {-1140.0, -1075.0, -1010.0, 1010.0, 1075.0, 1140.0})
        {
            vector3df beside(float(-r + lateral), 600.0f, float(z));
            ASSERT_TRUE(world->TestFloorRay(beside, 1.0f, 10000.0f, true, nullptr, true)) << z << ", " << lateral;
            EXPECT_NEAR(beside.y, route.y, 5.0f) << "at z " << z << ", " << lateral << " from the route";
        }
    }
}

TEST_F(SampleRace, TheChaseCameraSeesRoadSkyAndCars)
{
    SampleRaceSession::Options options;
    options.playerByAI = true;
    options.laps = 2;
    start(options);

    // Two seconds after the go, on the start straight: the race camera
    // looks along the straight into the sun, the sky in the top rows (on
    // the right, beside the flare's ring round the sun in the middle and
    // the HUD's boxes on the left), the road in the bottom ones (on the
    // left of the player's car and its glow, above the nitro gauge).
    driveToTheRace();
    for (int frame = 0; frame < 60; ++frame)
        session->Frame(33);
    {
        const std::vector<std::uint8_t> rgba = picture("nitrolane_sample_start.png");
        const PixelCounts top = countPixels(rgba, 0, 40, 770, 910);
        EXPECT_GT(top.sky, 140 * 40 * 3 / 4) << m_lastPicture;
        const PixelCounts bottom = countPixels(rgba, 500, 550, 60, 330);
        EXPECT_GT(bottom.road, 270 * 50 / 2) << m_lastPicture;
        // The player's car, looked at from behind with the sun ahead: its
        // painted body shows in the lower middle of the picture, not only
        // its shadow plane and glow.
        const PixelCounts car = countPixels(rgba, 300, 600, 312, 712);
        EXPECT_GT(car.carPaint, 5000) << m_lastPicture;
        sunShowsWithItsFlare(rgba);
    }
    // Mid-race, on the first straight of the second lap (out of the
    // tunnel): the race camera behind the player's car, its painted body
    // (the stop lamps are lit only while it brakes: the sample track has
    // its sun).
    RaceCar* player = session->Race()->GetPlayerCar();
    for (int frame = 0; frame < 3000 && !(player->m_currentLap == 2 && player->m_position.z > 8000.0f &&
                                          session->CurrentMenu() == MENU_RACE_NORMAL);
         ++frame)
        session->Frame(33);
    EXPECT_EQ(player->m_currentLap, 2);
    {
        const std::vector<std::uint8_t> rgba = picture("nitrolane_sample_midrace.png");
        const PixelCounts top = countPixels(rgba, 0, 40, 0, 1024);
        EXPECT_GT(top.sky, 1024 * 40 / 2) << m_lastPicture;
        const PixelCounts car = countPixels(rgba, 300, 560, 312, 712);
        EXPECT_GT(car.carPaint, 500) << m_lastPicture;
    }
}

// Three laps with five AI opponents and seven traffic cars, the player's
// car driven by the AI: every race car ends its third lap, the results
// rank all six, and a second race with the same seed gives the same
// results and the same positions, bit for bit.
// What a race through the race state left: the frames it took, the pages
// it showed, the cars' places and laps at the end, the cars' positions every
// 100 frames, the result page and the profile's races-driven count.
struct StateRaceRecord
{
    int frames = 0;
    std::vector<int> menus;
    std::vector<int> ranks;
    std::vector<int> laps;
    std::vector<float> samples;
    int resultMenu = 0;
    int playerRank = 0;
    std::size_t raceCars = 0;
    std::size_t trafficCars = 0;
    std::uint32_t racesDriven = 0;
    std::uint32_t racesBefore = 0;
    // The farthest the game camera stood from the player's car while
    // driving (game units), -1 without a camera node.
    float cameraDistance = -1.0f;
    // Every car on every frame against the track's bounds.
    TrackBounds bounds;
    // The traffic cars seen driving at once, at most.
    int activeTraffic = 0;
};

// Asks for the launcher's "--race" development run (the player's car driven
// by the AI) and builds the application, which opens the race state; the
// race state, or null.
GS_Race* openDevelopmentRace(const char* root, int laps, std::uint32_t seed)
{
    SampleRaceDevelopment::Request(true);
    SampleRaceDevelopment::s_options.playerByAI = true;
    SampleRaceDevelopment::s_options.laps = laps;
    SampleRaceDevelopment::s_options.seed = seed;
    Application::CreateInstance(root, 1, 0, 1024, 600);
    Game* game = Game::s_pInstance;
    if (game == nullptr)
        return nullptr;
    game->GetStateStack()->DoStateChange();
    return dynamic_cast<GS_Race*>(game->GetCurrentState());
}

// The launcher's "--race" with the AI driving the player's car: the game
// starts in the race state from the state stack, which loads the sample
// track in its stages and runs the race pages to the win or lose page.
StateRaceRecord runDevelopmentRace(const char* root, int laps, std::uint32_t seed, int dt)
{
    StateRaceRecord record;
    auto* race = openDevelopmentRace(root, laps, seed);
    Game* game = Game::s_pInstance;
    EXPECT_NE(race, nullptr);
    if (game == nullptr)
        return record;
    PlayerProfile* profile = game->GetCurrentProfile();
    EXPECT_NE(profile, nullptr);
    if (race == nullptr || profile == nullptr)
        return record;
    record.racesBefore = profile->m_racesDriven;
    int driving = 0;
    for (; record.frames < 20000 && !race->m_raceEnded; ++record.frames)
    {
        game->GameUpdate(dt);
        // The last loading stage ends in the race state's render; the race
        // itself is not drawn, to keep the test short.
        if (race->IsLoading())
            game->GameRender();
        game->GetStateStack()->DoStateChange();
        if (game->GetCurrentState() != race)
            break;
        if (race->IsLoading())
            continue;
        if (record.menus.empty() || record.menus.back() != game->GetCurrentMenu())
            record.menus.push_back(game->GetCurrentMenu());
        if (const RaceTrackScene* scene = race->GetRaceScene())
        {
            record.bounds.check(scene->m_race, record.frames);
            int active = 0;
            for (TrafficCar* car : scene->m_race.m_trafficCars)
                active += car->IsActive() ? 1 : 0;
            record.activeTraffic = std::max(record.activeTraffic, active);
        }
        if (game->GetCurrentMenu() == MENU_RACE_NORMAL)
        {
            const Camera* camera = game->GetCamera();
            const travik::scene::ICameraSceneNode* node = camera != nullptr ? camera->GetCameraNode() : nullptr;
            if (node != nullptr)
                record.cameraDistance = std::max(
                    record.cameraDistance, node->getAbsolutePosition().getDistanceFrom(game->GetPlayer(0)->m_position));
        }
        if (game->GetCurrentMenu() >= MENU_RACE_NORMAL && driving++ % 100 == 0)
            for (int i = 0; i < game->GetPlayerCount(); ++i)
            {
                const RaceCar* car = game->GetPlayer(i);
                record.samples.push_back(car->m_position.x);
                record.samples.push_back(car->m_position.y);
                record.samples.push_back(car->m_position.z);
            }
    }
    EXPECT_TRUE(race->m_raceEnded) << record.frames;
    game->GameUpdate(dt);
    game->GetStateStack()->DoStateChange();
    EXPECT_TRUE(game->GetCurrentState()->IsStateOfKind("GS_Race"));
    record.resultMenu = game->GetCurrentMenu();
    if (RaceTrackScene* scene = race->GetRaceScene())
    {
        record.raceCars = scene->m_race.m_cars.size();
        record.trafficCars = scene->m_race.m_trafficCars.size();
        for (const RaceCar* car : scene->m_race.m_cars)
        {
            record.ranks.push_back(car->m_Rank);
            record.laps.push_back(car->m_currentLap);
        }
    }
    if (const RaceCar* player = game->GetPlayer(0))
        record.playerRank = player->m_Rank;
    record.racesDriven = profile->m_racesDriven;
    SampleRaceDevelopment::Request(false);
    SampleRaceDevelopment::s_options = SampleRaceSession::Options();
    Application::DestroyInstance();
    return record;
}

// Draws the game's frame twice (the scene manager registers what it draws
// every other frame; the track's batches draw once a tick, which the
// device's run loop advances) and returns it top row first, RGBA, written
// to a PNG in the temporary folder for a look.
std::vector<std::uint8_t> raceStateFrame(Game* game, const char* name, std::string& written, int dt = 0)
{
    // After frames run undrawn, the game's next frame (of dt) culls the
    // cars against the view this moment's drawing leaves, as in play,
    // where every frame is drawn.
    if (dt > 0)
    {
        travik::os::Timer::tick();
        game->GameRender();
        game->GameUpdate(dt);
        game->GetStateStack()->DoStateChange();
    }
    for (int i = 0; i < 2; ++i)
    {
        travik::os::Timer::tick();
        game->GameRender();
    }
    std::vector<std::uint8_t> pixels(1024 * 600 * 4);
    glReadPixels(0, 0, 1024, 600, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    std::vector<std::uint8_t> flipped(pixels.size());
    for (int y = 0; y < 600; ++y)
        std::copy_n(pixels.begin() + (599 - y) * 1024 * 4, 1024 * 4, flipped.begin() + y * 1024 * 4);
    written = (std::filesystem::temp_directory_path() / name).string();
    EXPECT_TRUE(travik::test::writeRgbaPng(written.c_str(), flipped, 1024, 600));
    return flipped;
}

// The launcher's "--race" drawn through the race state: on the start page
// (before the countdown; the sample track's race-start scene
// "carstart.bdae" sweeps its camera in front of the grid, looking back at
// the player's place, while the cars drive to the grid: the player's car
// is drawn there) and mid-race on the first straight, the sky fills the
// top rows and the road (or, mid-race, the player's car in front of the
// chase camera, with its shadow glow) the bottom
// rows between the HUD's nitro gauge and speed box.
TEST_F(SampleRace, TheRaceStateShowsTheRoadFromTheStartPageToMidRace)
{
    Application::DestroyInstance();
    auto* race = openDevelopmentRace(m_gAppPath.c_str(), 1, 5);
    Game* game = Game::s_pInstance;
    ASSERT_NE(game, nullptr);
    ASSERT_NE(race, nullptr);
    const auto checkView = [](const std::vector<std::uint8_t>& rgba, const std::string& png) {
        const PixelCounts top = countPixels(rgba, 0, 40, 0, 1024);
        EXPECT_GT(top.sky, 1024 * 40 / 2) << png;
        // The nitro gauge's label ends near x 460 and the speed box starts
        // near x 762 (the sample HUD's panels, scaled by the race's 120%).
        const PixelCounts bottom = countPixels(rgba, 560, 600, 470, 750);
        EXPECT_GT(bottom.road + bottom.body + bottom.carPaint + bottom.stopLights + bottom.shadow + bottom.glow,
                  280 * 40 / 2)
            << png;
        EXPECT_LT(bottom.sky, 280 * 40 / 20) << png;
    };
    int startFrames = 0;
    bool startSeen = false;
    bool midRaceSeen = false;
    for (int frame = 0; frame < 4000 && !midRaceSeen && !race->m_raceEnded; ++frame)
    {
        game->GameUpdate(50);
        // The last loading stage ends in the race state's render.
        if (race->IsLoading())
            game->GameRender();
        game->GetStateStack()->DoStateChange();
        ASSERT_EQ(game->GetCurrentState(), race);
        if (race->IsLoading())
            continue;
        const RaceCar* player = game->GetPlayer(0);
        ASSERT_NE(player, nullptr);
        std::string png;
        if (game->GetCurrentMenu() == MENU_RACE_START && ++startFrames == 10)
        {
            startSeen = true;
            const std::vector<std::uint8_t> rgba = raceStateFrame(game, "nitrolane_state_start.png", png);
            checkView(rgba, png);
            const PixelCounts cars = countPixels(rgba, 100, 560, 0, 1024);
            EXPECT_GT(cars.carPaint, 1000) << png;
        }
        else if (game->GetCurrentMenu() == MENU_RACE_START && startFrames < 10)
        {
            // The game draws every frame: the cut-scene's camera aims at
            // its target as it is drawn.
            travik::os::Timer::tick();
            game->GameRender();
        }
        else if (game->GetCurrentMenu() == MENU_RACE_NORMAL && player->m_position.z > 8000.0f)
        {
            midRaceSeen = true;
            const std::vector<std::uint8_t> rgba = raceStateFrame(game, "nitrolane_state_midrace.png", png, 50);
            checkView(rgba, png);
            // The player's car in front of the chase camera: its painted
            // body over the road (some 250 x 150 pixels of it).
            const PixelCounts car = countPixels(rgba, 300, 600, 312, 712);
            EXPECT_GT(car.carPaint, 5000) << png;
        }
    }
    EXPECT_TRUE(startSeen);
    EXPECT_TRUE(midRaceSeen);
    SampleRaceDevelopment::Request(false);
    SampleRaceDevelopment::s_options = SampleRaceSession::Options();
}

// The countdown's cut-scene on the sample data's extra scene
// "countdownintro.bdae" (tools/sampledata/samplecutscenes.py): the scene's
// camera, clip and up-node names and its animator reach the script
// manager, and the game camera circles the player's car on the scene's
// keys: 700 from it and 180 above its floor, from 20 degrees off straight
// ahead (+x side, the sample grid facing +z) round to straight behind it
// in 3 s (a key each 250 ms: between keys the chord runs at least
// 700 cos(6.67 degrees) = 695.3 from the car). Then the race camera takes
// over by a blend before the go, and the player's car stands drawn on the
// grid meanwhile.
TEST_F(SampleRace, TheCountdownCameraCirclesThePlayersCarOnItsExtraScene)
{
    Application::DestroyInstance();
    auto* race = openDevelopmentRace(m_gAppPath.c_str(), 1, 5);
    Game* game = Game::s_pInstance;
    ASSERT_NE(game, nullptr);
    ASSERT_NE(race, nullptr);
    bool namesChecked = false;
    int pageWait = 0;
    bool pictured = false;
    std::vector<double> angles;
    int raceFrames = 0;
    vector3df lastAnimated;
    for (int frame = 0; frame < 3000 && game->GetCurrentMenu() != MENU_RACE_NORMAL; ++frame)
    {
        game->GameUpdate(50);
        if (race->IsLoading())
            game->GameRender();
        game->GetStateStack()->DoStateChange();
        ASSERT_EQ(game->GetCurrentState(), race);
        if (race->IsLoading() || game->GetCurrentMenu() != MENU_RACE_COUNTDOWN)
            continue;
        if (!namesChecked)
        {
            // The page follows the menu on the state's next update: the
            // race start's cut-scene runs until then.
            const ScriptManager* scripts = ScriptManager::Peek();
            ASSERT_NE(scripts, nullptr);
            if (scripts->m_cutsceneCamera == "racestart_cam" && ++pageWait <= 2)
                continue;
            namesChecked = true;
            EXPECT_EQ(scripts->m_cutsceneCamera, "countdown_cam");
            EXPECT_EQ(scripts->m_cutsceneAnimation, "countdown_anim");
            EXPECT_EQ(scripts->m_cutsceneTarget, "UpVector");
            const SceneObjectManager* objects = SceneObjectManager::Peek();
            ASSERT_NE(objects, nullptr);
            EXPECT_NE(scripts->m_cutsceneAnimator, nullptr);
            EXPECT_EQ(scripts->m_cutsceneAnimator, objects->ExtraBDAEGetAnimator(EXTRA_BDAE_COUNTDOWN));
        }
        const Camera* camera = game->GetCamera();
        ASSERT_NE(camera, nullptr);
        const travik::scene::ICameraSceneNode* node = camera->GetCameraNode();
        ASSERT_NE(node, nullptr);
        const RaceCar* player = game->GetPlayer(0);
        if (camera->m_type == CAM_TYPE_ANIMATED)
        {
            // The game draws every frame: the scene's camera aims at its
            // target as it is drawn.
            if (!pictured)
            {
                travik::os::Timer::tick();
                game->GameRender();
            }
            const vector3df d = node->getAbsolutePosition() - player->m_position;
            EXPECT_NEAR(d.y, 180.0f, 1.0f) << angles.size();
            const double radius = std::sqrt(double(d.x) * d.x + double(d.z) * d.z);
            EXPECT_GE(radius, 695.0) << angles.size();
            EXPECT_LE(radius, 700.5) << angles.size();
            double angle = std::atan2(double(d.x), double(d.z)) * 180.0 / 3.14159265358979;
            if (angle < -90.0)
                angle += 360.0;
            angles.push_back(angle);
            if (!pictured && angles.size() >= 10 && race->m_fade.m_state == FadeEffect::FADE_IDLE)
            {
                // Seen from the circle (between the countdown's flashes),
                // the player's car fills the middle of the picture: its
                // paint and its shadow.
                pictured = true;
                std::string png;
                const std::vector<std::uint8_t> rgba = raceStateFrame(game, "nitrolane_state_countdown.png", png);
                const PixelCounts middle = countPixels(rgba, 250, 450, 312, 712);
                EXPECT_GT(middle.carPaint + middle.shadow, 400 * 200 / 20) << png;
            }
        }
        else
        {
            // The race camera takes over from where the cut-scene left the
            // camera, without a jump.
            EXPECT_TRUE(camera->m_type == CAM_TYPE_RACE_BLEND || camera->m_type == CAM_TYPE_RACE) << camera->m_type;
            EXPECT_FALSE(angles.empty());
            if (raceFrames++ == 0)
                EXPECT_LT(node->getAbsolutePosition().getDistanceFrom(lastAnimated), 100.0f);
        }
        if (camera->m_type == CAM_TYPE_ANIMATED)
            lastAnimated = node->getAbsolutePosition();
    }
    EXPECT_TRUE(namesChecked);
    EXPECT_TRUE(pictured);
    EXPECT_EQ(game->GetCurrentMenu(), MENU_RACE_NORMAL);
    // 3 s of 50 ms frames.
    ASSERT_GE(angles.size(), 55u);
    EXPECT_LE(angles.size(), 61u);
    EXPECT_GE(angles.front(), 20.0 - 0.5);
    EXPECT_LE(angles.front(), 20.0 + 160.0 * 100 / 3000 + 0.5);
    for (std::size_t i = 1; i < angles.size(); ++i)
        EXPECT_GE(angles[i], angles[i - 1] - 0.01) << i;
    EXPECT_GT(angles.back(), 175.0);
    EXPECT_GT(raceFrames, 0);
    // The extra scenes' animators go with the race: leaving it, the script
    // manager no longer points at the countdown's.
    SampleRaceDevelopment::Request(false);
    game->SetCurrentMenu(MENU_MAIN, false);
    for (int frame = 0; frame < 20 && game->GetCurrentState() == race; ++frame)
    {
        game->GameUpdate(50);
        game->GetStateStack()->DoStateChange();
    }
    EXPECT_NE(game->GetCurrentState(), static_cast<BaseState*>(race));
    ASSERT_NE(ScriptManager::Peek(), nullptr);
    EXPECT_EQ(ScriptManager::Peek()->m_cutsceneAnimator, nullptr);
    SampleRaceDevelopment::s_options = SampleRaceSession::Options();
}

// Three laps through the race state, twice with the same seed: the same
// frames, places and positions bit for bit.
TEST_F(SampleRace, ThreeLapsRunToTheEndTheSameWayTwice)
{
    Application::DestroyInstance();
    const StateRaceRecord a = runDevelopmentRace(m_gAppPath.c_str(), 3, 77, 50);
    ASSERT_EQ(a.raceCars, 6u);
    EXPECT_EQ(a.trafficCars, 7u);
    // The driving page switched the traffic on, and every car, race car
    // or traffic car, stayed on the road between the walls and near it.
    EXPECT_GT(a.activeTraffic, 0);
    EXPECT_EQ(a.bounds.faults, 0) << a.bounds.report();
    ASSERT_EQ(a.laps.size(), 6u);
    // The player's car has ended its third lap.
    EXPECT_GE(a.laps[0], 4);
    // Three laps of 1.96 km take a minute or more at the cars' top speed
    // (about 300 km/h): 1200 frames of 50 ms at the least.
    EXPECT_GT(a.frames, 1200);
    const StateRaceRecord b = runDevelopmentRace(m_gAppPath.c_str(), 3, 77, 50);
    EXPECT_EQ(a.frames, b.frames);
    EXPECT_EQ(a.menus, b.menus);
    EXPECT_EQ(a.ranks, b.ranks);
    EXPECT_EQ(a.laps, b.laps);
    EXPECT_EQ(a.resultMenu, b.resultMenu);
    ASSERT_EQ(a.samples.size(), b.samples.size());
    EXPECT_EQ(std::memcmp(a.samples.data(), b.samples.data(), a.samples.size() * sizeof(float)), 0);
}

// The launcher's "--race" over one lap: the pages in their order, the win
// page for a place on the podium, the lose page otherwise, and the race
// counted in the profile.
TEST_F(SampleRace, TheDevelopmentOptionStartsTheGameInTheRace)
{
    Application::DestroyInstance();
    const StateRaceRecord r = runDevelopmentRace(m_gAppPath.c_str(), 1, 1, 33);
    EXPECT_EQ(r.raceCars, 6u);
    EXPECT_EQ(r.trafficCars, 7u);
    EXPECT_GT(r.activeTraffic, 0);
    EXPECT_EQ(r.bounds.faults, 0) << r.bounds.report();
    // Preview, start, countdown, driving (crash and takedown pages may come
    // between), then the result.
    ASSERT_GE(r.menus.size(), 5u);
    EXPECT_EQ(r.menus[0], MENU_RACE_TRACK_PREVIEW);
    EXPECT_EQ(r.menus[1], MENU_RACE_START);
    EXPECT_EQ(r.menus[2], 27);
    EXPECT_EQ(r.menus[3], MENU_RACE_NORMAL);
    for (std::size_t i = 4; i < r.menus.size(); ++i)
        EXPECT_TRUE(r.menus[i] >= MENU_RACE_NORMAL && r.menus[i] <= MENU_RACE_LOSE) << r.menus[i];
    ASSERT_GE(r.playerRank, 1);
    EXPECT_GE(r.laps.at(0), 2);
    EXPECT_EQ(r.resultMenu, r.playerRank < 4 ? MENU_RACE_WIN : MENU_RACE_LOSE);
    EXPECT_EQ(r.racesDriven, r.racesBefore + 1);
    // The race camera follows the player's car while it drives.
    EXPECT_GE(r.cameraDistance, 0.0f);
    EXPECT_LT(r.cameraDistance, 3000.0f);
}

} // namespace

namespace
{

// The race state loaded from the sample data through the launcher's
// "--race" option; null when it did not load.
GS_Race* loadStateRace(const char* root)
{
    SampleRaceDevelopment::Request(true);
    SampleRaceDevelopment::s_options.playerByAI = true;
    SampleRaceDevelopment::s_options.laps = 1;
    Application::CreateInstance(root, 1, 0, 1024, 600);
    Game* game = Game::s_pInstance;
    if (game == nullptr)
        return nullptr;
    game->GetStateStack()->DoStateChange();
    auto* race = dynamic_cast<GS_Race*>(game->GetCurrentState());
    for (int frame = 0; race != nullptr && race->IsLoading() && frame < 200; ++frame)
    {
        game->GameUpdate(33);
        game->GameRender();
        game->GetStateStack()->DoStateChange();
    }
    return race != nullptr && !race->IsLoading() ? race : nullptr;
}

void leaveStateRace()
{
    SampleRaceDevelopment::Request(false);
    SampleRaceDevelopment::s_options = SampleRaceSession::Options();
    Application::DestroyInstance();
}

// Every race car of the race state hangs its model under the track scene's
// cars node, with the body levels and wheels found on it, and took its
// looks from the scene (the scene's trails and rank textures); no look
// stays current once the cars are built.
TEST_F(SampleRace, TheRaceStatesCarsHangTheirModelsUnderTheCarsNode)
{
    Application::DestroyInstance();
    GS_Race* race = loadStateRace(m_gAppPath.c_str());
    ASSERT_NE(race, nullptr);
    RaceTrackScene* scene = race->GetRaceScene();
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(scene->m_carsNode, nullptr);
    EXPECT_EQ(RaceCarSceneLook::s_current, nullptr);
    ASSERT_EQ(scene->m_race.m_cars.size(), 6u);
    for (const RaceCar* car : scene->m_race.m_cars)
    {
        ASSERT_NE(car->m_rootNode, nullptr) << car->m_Name;
        EXPECT_EQ(car->m_rootNode->getParent(), static_cast<travik::scene::ISceneNode*>(scene->m_carsNode)) << car->m_Name;
        // "BoxRes" to "HiRes" and the four wheels (tools/sampledata/samplecars.py).
        for (int i : {0, 1, 2, 3, 13, 14, 15, 16})
            EXPECT_NE(car->m_MeshNodes[i], nullptr) << car->m_Name << " part " << i;
        EXPECT_EQ(car->m_MeshNodes[3]->getName(), std::string("HiRes"));
        EXPECT_EQ(car->m_Look, &scene->m_carLook);
        EXPECT_EQ(car->m_Name.rfind("Car", 0), 0u) << car->m_Name;
    }
    EXPECT_EQ(scene->m_carLook.skidTrail, scene->m_skidMarkTrail);
    EXPECT_EQ(scene->m_carLook.nitroTrail, scene->m_nitroTrail);
    EXPECT_NE(scene->m_carLook.skidTrail, nullptr);
    EXPECT_EQ(scene->m_carLook.carsNode, static_cast<travik::scene::ISceneNode*>(scene->m_carsNode));
    leaveStateRace();
}

// Without the cars' mesh files the race state still builds its cars, each
// without a model, and drives them.
TEST_F(SampleRace, ARaceCarWhoseMeshFileIsMissingIsBuiltWithoutAModel)
{
    Application::DestroyInstance();
    std::error_code ignored;
    for (const auto& item : std::filesystem::directory_iterator(m_gAppPath, ignored))
    {
        const std::string name = item.path().filename().string();
        if (name.rfind("Car", 0) == 0 && item.path().extension() == ".bdae")
            std::filesystem::remove(item.path(), ignored);
    }
    GS_Race* race = loadStateRace(m_gAppPath.c_str());
    ASSERT_NE(race, nullptr);
    RaceTrackScene* scene = race->GetRaceScene();
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->m_race.m_cars.size(), 6u);
    for (const RaceCar* car : scene->m_race.m_cars)
    {
        EXPECT_EQ(car->m_rootNode, nullptr);
        EXPECT_EQ(car->m_MeshNodes[3], nullptr);
    }
    EXPECT_EQ(scene->m_carsNode->getChildren().size(), 0u);
    Game* game = Game::s_pInstance;
    for (int frame = 0; frame < 60; ++frame)
    {
        game->GameUpdate(33);
        game->GetStateStack()->DoStateChange();
    }
    EXPECT_EQ(game->GetCurrentState(), race);
    leaveStateRace();
}

// Level 0 of a texture as the driver holds it, row 0 first, RGBA.
std::vector<std::uint8_t> texturePixels(const travik::video::ITexture& texture)
{
    const auto& gl = static_cast<const travik::video::CCommonGLDriverBase::CTextureBase&>(texture);
    const int w = texture.getWidth();
    const int h = texture.getHeight();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gl.GLName, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    else
        ADD_FAILURE() << "the texture cannot be read back";
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    glDeleteFramebuffers(1, &fbo);
    return pixels;
}

// The player's Car00 is painted in the catalogue's first colours
// (0xC81E1E, 0xF0F0F0, 0x808080), which the paint's preparation turns into
// (173, 63, 63), (239, 239, 239) and (127, 127, 127) (HSL (0, 73, 45) to
// (0, 45, 47); worked by hand and in python). The mask's green selects the
// first colour, its red the second, and opaque black keeps the body image;
// a painted channel is colour + body grey - 128, within 0..255. The body
// image's grey is 230 - 60 y / 128 in row y (tools/sampledata). The game's
// colour conversion rounds where the hand computation truncates, which
// moves a prepared channel by up to 3.
TEST_F(SampleRace, ThePlayersCarBodyIsPaintedInItsCatalogueColours)
{
    SampleRaceSession::Options options;
    start(options);
    EXPECT_TRUE(Application::m_TextureHashnameUpper) << "the usual texture names come back after the cars";
    RaceCar* car = session->Race()->GetPlayerCar();
    ASSERT_NE(car, nullptr);
    ASSERT_EQ(car->m_catalogueIndex, 0);
    const boost::intrusive_ptr<travik::video::ITexture> body = car->m_Appearance.m_BodyTexture;
    ASSERT_NE(body, nullptr) << "the body texture is found by its \"_Body\" name";
    EXPECT_EQ(car->m_Appearance.m_BodyMaskName, "Car00_mask.tga");
    ASSERT_EQ(body->getWidth(), 128);
    ASSERT_EQ(body->getHeight(), 128);
    const std::vector<std::uint8_t> pixels = texturePixels(*body);
    struct Probe
    {
        int x, y;
        int r, g, b;
        const char* what;
    };
    const Probe probes[] = {
        {2, 2, 255, 165, 165, "first colour on grey 230, red clamped"},
        {100, 127, 216, 106, 106, "first colour on grey 171"},
        {4, 84, 255, 255, 255, "second colour in the side band"},
        {64, 32, 30, 40, 60, "window left unpainted"},
    };
    for (const Probe& p : probes)
    {
        const std::uint8_t* px = &pixels[(static_cast<std::size_t>(p.y) * 128 + static_cast<std::size_t>(p.x)) * 4];
        EXPECT_NEAR(px[0], p.r, 3) << p.what;
        EXPECT_NEAR(px[1], p.g, 3) << p.what;
        EXPECT_NEAR(px[2], p.b, 3) << p.what;
    }
}

// The model file by the car's needs: high resolution or not, and the
// morphing model only in a race for a car that morphs.
TEST(RaceCarMeshFile, TheSuffixFollowsResolutionRaceAndMorphing)
{
    struct Case
    {
        bool hiRes, inRace, morphing;
        const char* expected;
    };
    const Case cases[] = {
        {false, true, true, "cars/Car03.bdae"},          {false, true, false, "cars/Car03_NoMorph.bdae"},
        {false, false, true, "cars/Car03_NoMorph.bdae"}, {true, true, true, "cars/Car03_HiRes.bdae"},
        {true, true, false, "cars/Car03_HiResNoMorph.bdae"}, {true, false, true, "cars/Car03_HiResNoMorph.bdae"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RaceCar::MeshFileName("cars/Car03", c.hiRes, c.inRace, c.morphing), c.expected)
            << c.hiRes << c.inRace << c.morphing;
}

} // namespace
