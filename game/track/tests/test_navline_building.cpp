// Navigation lines built from the spline nodes of track databases written by
// tools/bdaegen/tracklines.py, their lanes checked against collision worlds
// read from databases of the same writer, and the level objects that
// configure lines, read from files of tools/levelgen. Expected positions are
// worked out by hand from the points the writer's description lists.
#include "game/collision/CCollisionManager.h"
#include "game/level/TrackObject.h"
#include "game/track/CustomSpline.h"
#include "game/level/NavLineManager.h"

#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaResFileManager.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/core/InitializationSteps.h"
#include "engine/io/CFileSystem.h"
#include "engine/io/CMemoryReadFile.h"
#include "engine/testing/RecordingDriver.h"
#include "engine/testing/TempFolder.h"
#include "engine/testing/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{

using travik::core::vector3df;
using NodePtr = boost::intrusive_ptr<travik::scene::ISceneNode>;

constexpr float kFloorY = 50.0f;
const std::vector<vector3df> kCenter = {{0, 0, 0}, {2000, 0, 0}, {4000, 0, 0}, {4000, 0, 4000}, {0, 0, 4000}};

void expectNear(const vector3df& got, const vector3df& want, float tol, const std::string& what)
{
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
}

// Lane j of the centre route at point k, on the floor: point 0 lies on the
// closing segment (running -z, lanes to +x), points 1 and 2 on the first
// stretch (+x, lanes to +z), point 3 on the +z side (lanes to -x) and point
// 4 on the way back (-x, lanes to -z).
vector3df centerLane(int j, int k)
{
    const float d = -1500.0f + 250.0f * static_cast<float>(j);
    switch (k)
    {
    case 0:
        return {d, kFloorY, 0};
    case 1:
        return {2000, kFloorY, d};
    case 2:
        return {4000, kFloorY, d};
    case 3:
        return {4000 - d, kFloorY, 4000};
    default:
        return {0, kFloorY, 4000 - d};
    }
}

class NavLineBuildTest : public travik::test::TempFolderTest
{
protected:
    static std::filesystem::path& fixtures()
    {
        static std::filesystem::path folder;
        return folder;
    }

    static void SetUpTestSuite()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "nl-lines-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        fixtures() = pattern;
        const std::string command = "/usr/bin/python3 '" + travik::test::sourceDir() +
                                    "/tools/bdaegen/tracklines.py' '" + pattern + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    static void TearDownTestSuite()
    {
        std::error_code ignored;
        std::filesystem::remove_all(fixtures(), ignored);
    }

    void SetUp() override
    {
        TempFolderTest::SetUp();
        travik::init();
        m_fileSystem = travik::adopt(new travik::io::CFileSystem);
        ASSERT_TRUE(m_fileSystem->changeWorkingDirectoryTo(fixtures().c_str()));
        m_driver = travik::adopt(new travik::video::test::CRecordingDriver);
        m_resFiles = travik::adopt(
            new travik::collada::CResFileManager(m_fileSystem.get(), m_driver->getTextureManager()));
    }

    void TearDown() override
    {
        CCollisionManager::s_pInstance = nullptr;
        m_world.reset();
        m_lines.Uninit();
        NavLineManager::ManageInstance(true);
        m_resFiles = nullptr;
        m_driver = nullptr;
        m_fileSystem = nullptr;
        travik::exit();
        TempFolderTest::TearDown();
    }

    NodePtr scene(const char* file)
    {
        travik::collada::CColladaDatabase database(file);
        EXPECT_TRUE(database.isValid()) << file;
        return database.isValid() ? NodePtr(database.constructScene(m_driver.get()), false) : nullptr;
    }

    // The collision world of col_<name>.bdae as the current one.
    void world(const std::string& name)
    {
        NodePtr root = scene(("col_" + name + ".bdae").c_str());
        ASSERT_NE(root, nullptr);
        root->grab();
        m_world = std::make_unique<CCollisionManager>(root.get(), nullptr);
        CCollisionManager::s_pInstance = m_world.get();
    }

    // Lists and builds the lines of a track database, then finishes them.
    void build(const char* file, NavLineManager& lines)
    {
        m_track = scene(file);
        ASSERT_NE(m_track, nullptr);
        lines.NavLineInitPreCollInit(m_track.get());
        lines.NavLineInitPostCollInit();
    }

    boost::intrusive_ptr<travik::io::CFileSystem> m_fileSystem;
    boost::intrusive_ptr<travik::video::test::CRecordingDriver> m_driver;
    boost::intrusive_ptr<travik::collada::CResFileManager> m_resFiles;
    std::unique_ptr<CCollisionManager> m_world;
    NodePtr m_track;
    NavLineManager m_lines;
};

TEST_F(NavLineBuildTest, ListsFixedNamesAnywhereAndQualifyingDirectChildrenOnce)
{
    m_track = scene("lines.bdae");
    ASSERT_NE(m_track, nullptr);
    NodePtr shortcut = m_track->getSceneNodeFromName("shortcut_customspline");
    NodePtr center = m_track->getSceneNodeFromName("CENTER_ROUTE");
    ASSERT_NE(shortcut, nullptr);
    ASSERT_NE(center, nullptr);
    ASSERT_NE(shortcut->getFlags() & travik::scene::ISceneNode::ESNF_ANIMATED, 0u);
    ASSERT_NE(center->getFlags() & travik::scene::ISceneNode::ESNF_ANIMATED, 0u);

    m_lines.NavLineInitPreCollInit(m_track.get());
    m_lines.NavLineInitPostCollInit();

    // The start lines among the root's children and the nested camera line
    // are listed once, under their fixed slots; "traffic_hidden" is not a
    // direct child and "Traffic_main" holds "traffic_" in another case.
    const std::vector<std::pair<std::string, eNavLineType>> expected = {
        {"CENTER_ROUTE", NAVLINE_CENTER_ROUTE},
        {"camera_customspline", NAVLINE_CAMERA},
        {"start0_customspline", NAVLINE_START},
        {"start1_customspline", NAVLINE_START},
        {"start2_customspline", NAVLINE_START},
        {"start3_customspline", NAVLINE_START},
        {"start4_customspline", NAVLINE_START},
        {"start5_customspline", NAVLINE_START},
        {"traffic_main", NAVLINE_TRAFFIC},
        {"shortcut_customspline", NAVLINE_CUSTOM},
        {"traffic_loop_customspline", NAVLINE_TRAFFIC},
        {"twin_customspline", NAVLINE_CUSTOM},
        {"bare_customspline", NAVLINE_CUSTOM}};
    ASSERT_EQ(m_lines.m_navLineCount, expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        const NavLine* line = m_lines.GetNavLine(static_cast<int>(i));
        ASSERT_NE(line, nullptr) << i;
        EXPECT_EQ(line->m_name, expected[i].first);
        EXPECT_EQ(line->m_type, expected[i].second) << line->m_name;
        EXPECT_EQ(line->m_index, static_cast<int>(i));
    }
    EXPECT_EQ(m_lines.m_navLinesByType[NAVLINE_TRAFFIC], (std::vector<int>{8, 10}));
    EXPECT_EQ(m_lines.m_navLinesByType[NAVLINE_CUSTOM], (std::vector<int>{9, 11, 12}));
    EXPECT_EQ(m_lines.m_navLinesByType[NAVLINE_START], (std::vector<int>{2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(m_lines.GetNavLine(10)->m_indexInType, 1);
    EXPECT_EQ(m_lines.GetNavLine(12)->m_indexInType, 2);
    EXPECT_EQ(m_lines.GetNavLine(5)->m_indexInType, 3);
    const std::vector<NavLine*> custom = m_lines.GetFilteredLanes(NAVLINE_CUSTOM);
    ASSERT_EQ(custom.size(), 3u);
    EXPECT_EQ(custom[0]->m_name, "shortcut_customspline");
    EXPECT_EQ(custom[2]->m_name, "bare_customspline");

    // Listed nodes leave the scene; the others stay. Qualifying children
    // stop animating, the fixed-name nodes keep their flags.
    EXPECT_EQ(m_track->getSceneNodeFromName("CENTER_ROUTE"), nullptr);
    EXPECT_EQ(m_track->getSceneNodeFromName("camera_customspline"), nullptr);
    EXPECT_EQ(shortcut->getParent(), nullptr);
    EXPECT_NE(m_track->getSceneNodeFromName("traffic_hidden"), nullptr);
    EXPECT_NE(m_track->getSceneNodeFromName("Traffic_main"), nullptr);
    EXPECT_EQ(shortcut->getFlags() & travik::scene::ISceneNode::ESNF_ANIMATED, 0u);
    EXPECT_NE(center->getFlags() & travik::scene::ISceneNode::ESNF_ANIMATED, 0u);

    // Exact names only.
    EXPECT_EQ(m_lines.GetNavLineIndexByName("CENTER_ROUTE"), 0);
    EXPECT_EQ(m_lines.GetNavLineIndexByName("center_route"), -1);
    EXPECT_EQ(m_lines.GetNavLineIndexByName("CENTER_ROUTEX"), -1);
    EXPECT_EQ(m_lines.GetNavLineIndexByName("CENTER_ROUT"), -1);
    EXPECT_EQ(m_lines.GetNavLineIndexByName("Traffic_main"), -1);
    EXPECT_EQ(m_lines.GetNavLineIndexByName("traffic_loop_customspline"), 10);

    m_lines.Uninit();
    EXPECT_FALSE(m_lines.IsValid());
    EXPECT_EQ(m_lines.m_navLineCount, 0u);
    EXPECT_EQ(m_lines.GetNavLine(0), nullptr);
    EXPECT_TRUE(m_lines.m_navLinesByType[NAVLINE_CUSTOM].empty());
}

TEST_F(NavLineBuildTest, PointsComeFromTheMeshAndCustomSplinesJoinTheCentreRoute)
{
    build("lines.bdae", m_lines);
    const NavLine& center = *m_lines.GetNavLine(0);
    ASSERT_EQ(center.m_pointCount, 5u);
    for (std::size_t k = 0; k < kCenter.size(); ++k)
    {
        EXPECT_EQ(center.m_points[k], kCenter[k]) << k;
    }
    EXPECT_EQ(center.m_segmentLengths, (std::vector<float>{2000, 2000, 4000, 4000, 4000}));
    EXPECT_EQ(center.m_distancesLeft, (std::vector<float>{16000, 14000, 12000, 8000, 4000}));
    EXPECT_EQ(center.m_joinPoint, -1);
    EXPECT_FALSE(center.m_isOpen);

    const NavLine& start3 = *m_lines.GetNavLine(5);
    ASSERT_EQ(start3.m_pointCount, 2u);
    EXPECT_EQ(start3.m_points[0], vector3df(300, 0, -100));
    EXPECT_EQ(m_lines.GetNavLine(1)->m_points[1], vector3df(4000, 0, 4100));

    // Two mesh vertices, four points: the first segment of the centre route
    // lies closest to (1000, -300), the second to (3000, -300).
    const NavLine& shortcut = *m_lines.GetNavLine(9);
    ASSERT_EQ(shortcut.m_pointCount, 4u);
    EXPECT_EQ(shortcut.m_joinPoint, 0);
    EXPECT_EQ(shortcut.m_leavePoint, 2);
    EXPECT_EQ(shortcut.m_points,
              (std::vector<vector3df>{{0, 0, 0}, {1000, 0, -300}, {3000, 0, -300}, {4000, 0, 0}}));
    EXPECT_FALSE(shortcut.m_isOpen);
    EXPECT_EQ(shortcut.m_shortcutChance, 50);
    EXPECT_TRUE(shortcut.m_shortcutEvent.empty());

    // 3800 units between the ends is open; the small loop is not.
    EXPECT_TRUE(m_lines.GetNavLine(8)->m_isOpen);
    EXPECT_FALSE(m_lines.GetNavLine(10)->m_isOpen);
    EXPECT_EQ(m_lines.GetNavLine(8)->m_trafficCarMax, -1);

    // Two buffers, or no mesh: a line of no points whose queries answer with
    // their defaults.
    for (const int index : {11, 12})
    {
        const NavLine& broken = *m_lines.GetNavLine(index);
        EXPECT_EQ(broken.m_pointCount, 0u) << broken.m_name;
        EXPECT_EQ(broken.m_joinPoint, -1);
        EXPECT_EQ(broken.m_shortcutChance, 50);
        EXPECT_EQ(m_lines.GetNavLineLength(index), 0.0f);
        EXPECT_EQ(m_lines.GetClosestPointIndexToPos(index, {1, 2, 3}), -1);
        EXPECT_EQ(m_lines.GetClosestSegmentToPos(index, {1, 2, 3}), std::make_pair(-1, -1));
        EXPECT_EQ(m_lines.GetPoint(index, 0), vector3df(0, 0, 0));
        EXPECT_EQ(m_lines.UpdatePoint(index, 0, {1, 2, 3}), 0);
        EXPECT_FALSE(m_lines.IsCurrentLaneValid(index, 0, LANEBHV_CENTER));
    }
}

TEST_F(NavLineBuildTest, LanesLieOnTheFloorBesideTheLineAndTablesNameTheNearestPoints)
{
    world("open");
    build("lines.bdae", m_lines);
    const NavLine& center = *m_lines.GetNavLine(0);
    for (int j = 0; j < LANEBHV_COUNT; ++j)
    {
        for (int k = 0; k < 5; ++k)
        {
            const std::string where = "lane " + std::to_string(j) + " point " + std::to_string(k);
            expectNear(center.m_lanes[j][k].position, centerLane(j, k), 1e-2f, where);
            EXPECT_EQ(center.m_lanes[j][k].valid, 1) << where;
        }
    }
    // Positive offsets lie on the side where the distance to the line is
    // positive.
    EXPECT_NEAR(m_lines.GetDistanceToNavLine(0, 1, center.m_lanes[12][1].position), 1500.0f, 1e-2f);
    EXPECT_EQ(m_lines.GetClosestLane(0, 1, center.m_lanes[3][1].position), 3);

    // Point 0 of a custom spline sits on the segment back from the leave
    // point: its offsets are turned round so that its lanes line up with
    // those of point 1. Point 1's side is (300, 1000) / |(1000, -300)|.
    const NavLine& shortcut = *m_lines.GetNavLine(9);
    expectNear(shortcut.m_lanes[12][0].position, {0, kFloorY, 1500}, 1e-2f, "custom lane 12 point 0");
    expectNear(shortcut.m_lanes[0][0].position, {0, kFloorY, -1500}, 1e-2f, "custom lane 0 point 0");
    expectNear(shortcut.m_lanes[12][1].position, {1431.0218f, kFloorY, 1136.7395f}, 1e-2f,
               "custom lane 12 point 1");
    EXPECT_EQ(shortcut.m_lanes[12][1].valid, 1);

    // Other kinds carry lane 6 only.
    for (const int index : {1, 2, 8, 10})
    {
        const NavLine& line = *m_lines.GetNavLine(index);
        for (int j = 0; j < LANEBHV_COUNT; ++j)
        {
            for (std::uint32_t k = 0; k < line.m_pointCount; ++k)
            {
                const sLanePoint& lane = line.m_lanes[j][k];
                if (j == LANEBHV_CENTER)
                {
                    expectNear(lane.position, line.m_points[k] + vector3df(0, kFloorY, 0), 1e-2f,
                               line.m_name);
                    EXPECT_EQ(lane.valid, 1) << line.m_name << " point " << k;
                }
                else
                {
                    EXPECT_EQ(lane.position, vector3df(0, 0, 0)) << line.m_name << " lane " << j;
                    EXPECT_EQ(lane.valid, 0) << line.m_name << " lane " << j;
                }
            }
        }
    }

    using Near = std::vector<std::pair<int, int>>;
    ASSERT_EQ(center.m_trafficPointsNear.size(), 5u);
    EXPECT_EQ(center.m_trafficPointsNear[0], (Near{{8, 0}, {10, 0}, {10, 1}, {10, 2}}));
    EXPECT_EQ(center.m_trafficPointsNear[1], (Near{{8, 1}}));
    EXPECT_EQ(center.m_trafficPointsNear[2], (Near{{8, 2}}));
    EXPECT_TRUE(center.m_trafficPointsNear[3].empty());
    ASSERT_EQ(center.m_cameraPointsNear.size(), 5u);
    EXPECT_EQ(center.m_cameraPointsNear[3], (std::vector<int>{1}));
    EXPECT_EQ(center.m_cameraPointsNear[4], (std::vector<int>{0}));
    EXPECT_TRUE(center.m_cameraPointsNear[0].empty());
    EXPECT_TRUE(m_lines.GetNavLine(8)->m_trafficPointsNear.empty());
}

// Each road knocks out lane 12 (offset +1500) at the points named, for one
// reason each; every other lane point of the centre route stays valid.
TEST_F(NavLineBuildTest, EachValidityTestKnocksOutTheLanePointItCatches)
{
    struct
    {
        const char* road;
        std::set<std::pair<int, int>> invalid; // (lane, point)
        const char* why;
    } cases[] = {
        {"open", {}, "nothing in the way"},
        // Lane 12 at point 1 has no floor under it: it takes lane 6's height,
        // and point 0 fails on its next point.
        {"hole_at_point", {{12, 1}, {12, 0}}, "no floor under the point, then under the next one"},
        // The hole under point 0 also fails the last point, whose next is 0.
        {"hole_at_first_point", {{12, 0}, {12, 4}}, "no floor under point 0; the last point wraps to it"},
        {"wall_across", {{12, 1}}, "a wall across the ray to the next point"},
        {"wall_beside", {{12, 1}}, "a wall 200 units beside the point, reached by the 250-unit side ray"},
        {"wall_outer_edge", {{12, 1}}, "a wall on the line 40 units outside the lane"},
        {"wall_inner_edge", {{12, 1}}, "a wall on the line 40 units inside the lane"},
        // Lane 12 at point 1 lies 300 units behind a wall that none of its
        // own rays reach; lanes 10 and 11 reach it with their side rays (lane
        // 11 from point 0 too, which lies across the closing segment).
        {"wall_between", {{10, 1}, {11, 0}, {11, 1}, {12, 1}}, "a wall between the line and the lane point"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.road) + ": " + c.why);
        world(c.road);
        NavLineManager lines;
        build("lines.bdae", lines);
        const NavLine& center = *lines.GetNavLine(0);
        for (int j = 0; j < LANEBHV_COUNT; ++j)
        {
            for (int k = 0; k < 5; ++k)
            {
                const bool valid = c.invalid.count({j, k}) == 0;
                EXPECT_EQ(center.m_lanes[j][k].valid, valid ? 1 : 0) << "lane " << j << " point " << k;
                // Points without floor below keep lane 6's height.
                EXPECT_NEAR(center.m_lanes[j][k].position.y, kFloorY, 1e-3f)
                    << "lane " << j << " point " << k;
            }
        }
        // The centre route's lane check reads the flags of points 1, 2 and 3.
        const bool segmentValid =
            c.invalid.count({12, 1}) + c.invalid.count({12, 2}) + c.invalid.count({12, 3}) == 0;
        EXPECT_EQ(lines.IsCurrentLaneValid(0, 2, static_cast<eLaneBehaviour>(12)), segmentValid);
        CCollisionManager::s_pInstance = nullptr;
        m_world.reset();
    }
}

TEST_F(NavLineBuildTest, AMissingFixedNodeAndNamesPastTheSlotsLeaveNoGap)
{
    world("open");
    build("crowded.bdae", m_lines);
    // Eight fixed names and the first 25 of 40 traffic lines fill the 33
    // slots; start line 2 has no node and keeps its slot empty.
    EXPECT_EQ(m_lines.m_navLineCount, 33u);
    EXPECT_EQ(m_lines.GetNavLine(4), nullptr);
    EXPECT_EQ(m_lines.GetNavLineIndexByName("traffic_00"), 8);
    EXPECT_EQ(m_lines.GetNavLineIndexByName("traffic_24"), 32);
    EXPECT_EQ(m_lines.GetNavLineIndexByName("traffic_25"), -1);
    EXPECT_NE(m_track->getSceneNodeFromName("traffic_25"), nullptr);
    EXPECT_EQ(m_lines.GetFilteredLanes(NAVLINE_START).size(), 5u);
    EXPECT_EQ(m_lines.GetFilteredLanes(NAVLINE_TRAFFIC).size(), 25u);
    EXPECT_EQ(m_lines.GetNavLine(32)->m_indexInType, 24);
    std::size_t near = 0;
    for (const auto& list : m_lines.GetNavLine(0)->m_trafficPointsNear)
    {
        near += list.size();
    }
    EXPECT_EQ(near, 50u);
    m_lines.Uninit();
    EXPECT_FALSE(m_lines.IsValid());
}

// Kinds 15 and 16 from a level-object file: each item writes its line's
// settings once; unknown names change nothing and later items win.
TEST_F(NavLineBuildTest, LevelObjectsConfigureTheirNamedLines)
{
    NavLineManager* lines = NavLineManager::GetInstance();
    ASSERT_NE(lines, nullptr);
    m_track = scene("lines.bdae");
    ASSERT_NE(m_track, nullptr);
    lines->NavLineInitPreCollInit(m_track.get());
    lines->NavLineInitPostCollInit();

    const std::string json = R"({"objects": [
        {"type": 15, "name": "a", "attributes": [
            {"kind": "string", "value": "shortcut_customspline"}, {"kind": 3, "id": 1, "raw_hex": "c8"},
            {"kind": "string", "value": "bridge_down"}, {"kind": "bool", "value": true}]},
        {"type": 15, "name": "b", "attributes": [
            {"kind": "string", "value": "twin_customspline"}, {"kind": 3, "raw_hex": "0a"},
            {"kind": "string", "value": "first"}, {"kind": "bool", "value": true}]},
        {"type": 15, "name": "c", "attributes": [
            {"kind": "string", "value": "twin_customspline"}, {"kind": 3, "raw_hex": "14"},
            {"kind": "int", "value": 5}, {"kind": "bool", "value": false}]},
        {"type": 15, "name": "d", "attributes": [
            {"kind": "string", "value": "no_such_line"}, {"kind": 3, "raw_hex": "01"},
            {"kind": "string", "value": "x"}, {"kind": "bool", "value": true}]},
        {"type": 16, "name": "e", "attributes": [
            {"kind": "string", "value": "traffic_main"}, {"kind": "int", "value": 0},
            {"kind": "int", "value": 3}, {"kind": "bool", "value": false}]},
        {"type": 16, "name": "f", "attributes": [
            {"kind": "string", "value": "traffic_loop_customspline"}, {"kind": "int", "value": 5},
            {"kind": "int", "value": -1}, {"kind": "bool", "value": true}]},
        {"type": 16, "name": "g", "attributes": [
            {"kind": "string", "value": "Traffic_main"}, {"kind": "int", "value": 9},
            {"kind": "int", "value": 9}, {"kind": "bool", "value": true}]}]})";
    const auto description = writeFile("level.json", json);
    const auto out = path("level.bin");
    const std::string command = "/usr/bin/python3 '" + travik::test::sourceDir() +
                                "/tools/levelgen/levelgen.py' '" + description.string() + "' '" +
                                out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string bytes = readFile(out);
    travik::io::CMemoryReadFile file(bytes.data(), static_cast<std::int32_t>(bytes.size()), "level.bin",
                                     false);
    std::vector<std::unique_ptr<TrackObject>> records;
    ASSERT_TRUE(ReadTrackObjects(&file, records));
    std::vector<std::unique_ptr<TrackObject>> splines;
    std::vector<std::unique_ptr<TrackObject>> traffic;
    for (auto& record : records)
    {
        (record->type == TOT_CUSTOM_SPLINE ? splines : traffic).push_back(std::move(record));
    }
    CustomSpline splineObject(std::move(splines));
    CustomTraffic trafficObject(std::move(traffic));
    splineObject.SceneObjCreate();
    trafficObject.SceneObjCreate();

    const NavLine& shortcut = *lines->GetNavLine(9);
    EXPECT_EQ(shortcut.m_shortcutChance, 200);
    EXPECT_EQ(shortcut.m_shortcutEvent, "bridge_down");
    EXPECT_TRUE(shortcut.m_noShortcutRecord);
    // The later item replaces the earlier; an event given as an int is none.
    const NavLine& twin = *lines->GetNavLine(11);
    EXPECT_EQ(twin.m_shortcutChance, 20);
    EXPECT_TRUE(twin.m_shortcutEvent.empty());
    EXPECT_FALSE(twin.m_noShortcutRecord);
    // Names of no line (look-ups of -1) leave every other line as built.
    const NavLine& bare = *lines->GetNavLine(12);
    EXPECT_EQ(bare.m_shortcutChance, 50);
    EXPECT_TRUE(bare.m_shortcutEvent.empty());
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(lines->GetNavLine(i)->m_trafficCarId, -1) << i;
        EXPECT_EQ(lines->GetNavLine(i)->m_trafficCarMax, -1) << i;
        EXPECT_EQ(lines->GetNavLine(i)->m_shortcutChance, 50) << i;
    }

    const NavLine& main = *lines->GetNavLine(8);
    EXPECT_EQ(main.m_trafficCarId, 3);
    EXPECT_EQ(main.m_trafficCarMax, 0);
    EXPECT_FALSE(main.m_isOpen);
    const NavLine& loop = *lines->GetNavLine(10);
    EXPECT_EQ(loop.m_trafficCarId, -1);
    EXPECT_EQ(loop.m_trafficCarMax, 5);
    EXPECT_TRUE(loop.m_isOpen);
}

} // namespace
