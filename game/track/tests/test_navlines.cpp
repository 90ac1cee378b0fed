/*
 * Exercises the queries of NavLineManager on small lines whose answers are known beforehand or can
 * be worked out by brute force. addLine writes lines straight into the manager's public tables,
 * and the queries then take a line index and a point index. A point index stands for the segment
 * that ends at that point, so on the closed ring point 0 names the closing segment from point 3.
 * The fixture tests share one ring at index 0, while the later tests build their own manager to
 * cover bad arguments, repeated points and the nearest searches. Heights are mostly kept apart
 * from the x and z geometry, which is why many positions carry an odd y that must come back
 * unchanged.
 */
#include "game/level/NavLineManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace
{

using travik::core::vector3df;

// Adds a line of the given points (y 0 unless given) in the next free slot.
int addLine(NavLineManager& manager, const std::vector<vector3df>& points, eNavLineType type, const char* name)
{
    // The count doubles as the next free slot, so it is read before the increment below. The index
    // within the type is likewise the size of that type's list before the push: a second traffic
    // line gets 1 there, whatever its overall index.
    const int index = static_cast<int>(manager.m_navLineCount);
    NavLine* line = new NavLine(index, static_cast<int>(manager.m_navLinesByType[type].size()), name, type);
    line->m_points = points;
    line->m_pointCount = static_cast<std::uint32_t>(points.size());
    // Needs the points and their count in place first, since the length queries are checked
    // against what was set above.
    line->ComputeLengths();
    manager.m_navLinesByType[type].push_back(index);
    manager.m_navLines[index] = line;
    ++manager.m_navLineCount;
    return index;
}

// The closed polygon (0,0) (1000,0) (1000,800) (200,1200) in x and z; the
// expected values below come from shapely's LinearRing of these points
// (length, project, distance, interpolate).
const std::vector<vector3df> kRing = {{0, 0, 0}, {1000, 0, 0}, {1000, 0, 800}, {200, 0, 1200}};
// Sum of the four sides: 1000 + 800 + 894.43 + 1216.55, the last being the closing side from
// (200,1200) back to (0,0).
constexpr float kRingLength = 3910.97969705956f;

// Each test gets a fresh fixture object, so a test may change the ring's lanes or add lines
// without affecting the others. The ring is the first line added and therefore has index 0
// throughout.
class NavQueryTest : public ::testing::Test
{
protected:
    void SetUp() override { addLine(manager, kRing, NAVLINE_CENTER_ROUTE, "CENTER_ROUTE"); }
    NavLineManager manager;
};

// Compares each component on its own, so tol is not a bound on the distance between the vectors. A
// tol of 0 demands equal values.
void expectNear(const vector3df& got, const vector3df& want, float tol)
{
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

TEST_F(NavQueryTest, IndicesAndLengthsWrapThroughTheClosingSegment)
{
    EXPECT_EQ(manager.GetNextPointIndex(0, 3), 0);
    EXPECT_EQ(manager.GetLastPointIndex(0, 0), 3);
    EXPECT_EQ(manager.GetPointIndex(0, 2, true), 3);
    EXPECT_EQ(manager.GetPointIndex(0, 2, false), 1);
    EXPECT_NEAR(manager.GetNavLineLength(0), kRingLength, 1e-3f);
    const float closing = std::sqrt(200.0f * 200.0f + 1200.0f * 1200.0f);
    const float lastSide = std::sqrt(800.0f * 800.0f + 400.0f * 400.0f);
    // Segment distance runs forward from the first point to the second and wraps: 3 to 1 goes over
    // the closing side and the first side, not back over point 2. Equal indices give 0, not a
    // whole lap.
    EXPECT_NEAR(manager.GetSegmentDistance(0, 3, 1), closing + 1000, 1e-3f);
    EXPECT_NEAR(manager.GetSegmentDistance(0, 1, 3), 800 + lastSide, 1e-3f);
    EXPECT_EQ(manager.GetSegmentDistance(0, 2, 2), 0.0f);
    // The segment of point 0 is point 0 minus point 3, (0,0) - (200,1200), which shows the
    // direction as well as the wrap.
    expectNear(manager.GetSegment(0, 0), {-200, 0, -1200}, 0);
    // The segment ending at point 2 runs towards +z, so the flag true yields the reversed unit
    // direction. A point index of -1 yields the zero vector.
    expectNear(manager.GetProjectedTrackOrientation(0, 2, true), {0, 0, -1}, 1e-6f);
    expectNear(manager.GetProjectedTrackOrientation(0, -1, false), {0, 0, 0}, 0);
}

// Checks each position through the whole chain: the search finds the segment, and its end point
// then feeds the projection, the signed distance and the distance left. For (1200, 400) the
// segment ends at 2 with direction (0,1), so the + side is (-1,0) and 200 outside reads as -200;
// 1000 + 400 lie behind it along the ring.
TEST_F(NavQueryTest, ProjectionsAndDistancesMatchShapely)
{
    struct
    {
        vector3df pos;
        float along;        // shapely project
        float distance;     // shapely distance, signed here (+ on the (-dz, dx) side)
        vector3df nearest;  // shapely interpolate(project)
        int end;
    } cases[] = {
        {{500, 7, -300}, 500.0f, -300.0f, {500, 7, 0}, 1},
        {{1200, 7, 400}, 1400.0f, -200.0f, {1000, 7, 400}, 2},
        {{-100, 7, 600}, 3335.5832414908095f, -197.27878476642877f, {94.59459459459458f, 7, 567.5675675675675f}, 0},
        {{600, 7, 1000}, 2247.213595499958f, 0.0f, {600, 7, 1000}, 3},
    };
    for (const auto& c : cases)
    {
        const std::pair<int, int> segment = manager.GetClosestSegmentToPos(0, c.pos);
        EXPECT_EQ(segment.first, c.end);
        EXPECT_EQ(segment.second, manager.GetLastPointIndex(0, c.end));
        expectNear(manager.GetProjectedTrackPosition(0, c.end, c.pos, 0), c.nearest, 1e-2f);
        EXPECT_NEAR(manager.GetDistanceToNavLine(0, c.end, c.pos), c.distance, 1e-2f);
        EXPECT_NEAR(manager.GetDistanceLeft(0, c.end, c.pos, true), kRingLength - c.along, 1e-2f);
        // With false the distance is counted to the last point instead of round to point 0, so the
        // closing side drops out. On the closing side itself the result goes negative: the third
        // case has about 575.4 left of the lap, minus 1216.55, giving about -641.2.
        EXPECT_NEAR(manager.GetDistanceLeft(0, c.end, c.pos, false),
                    kRingLength - c.along - manager.GetSegmentDistance(0, 3, 0), 1e-2f);
    }
}

// Checks that a walk spends its distance side by side and moves the current point along with it.
// From (0,0), 2500 uses up 1000 and 800, and the remaining 700 of the 894.43 long side towards
// point 3 gives x = 1000 - 800 * 700 / 894.43 = 373.9 and leaves the point at 3.
TEST_F(NavQueryTest, AdvanceWalksAcrossPointsLikeShapelyInterpolate)
{
    struct
    {
        float from;     // distance along the ring of the start position
        vector3df start;
        int point;      // its current point
        float distance;
        vector3df want; // shapely interpolate(from + distance), wrapped
        int wantPoint;
    } cases[] = {
        {0, {0, 0, 0}, 1, 300, {300, 0, 0}, 1},
        {0, {0, 0, 0}, 1, 1300, {1000, 0, 300}, 2},
        {0, {0, 0, 0}, 1, 2500, {373.90096630005894f, 0, 1113.0495168499706f}, 3},
        {0, {0, 0, 0}, 1, 3000, {149.76413965233283f, 0, 898.584837913997f}, 0},
        // backward from 300 by 500: interpolate(length - 200)
        {300, {300, 0, 0}, 1, -500, {0, 0, 0}, 0},
    };
    for (const auto& c : cases)
    {
        // The walk writes the new current point through the pointer, so each case works on its own
        // copy.
        int point = c.point;
        vector3df got = manager.AdvanceOnSpline(0, &point, c.start, c.distance, 0);
        EXPECT_EQ(point, c.wantPoint) << c.distance;
        // Going back 500 from 300 uses 300 to reach point 0 and 200 on the closing side. Here t is
        // about 0.164, the share of that side lying between the result and point 0, so the
        // expected position is about (32.9, 0, 197.3).
        if (c.distance < 0)
        {
            // shapely: interpolate(3710.97969705956) on the closing segment
            const float t = 200.0f / std::sqrt(200.0f * 200.0f + 1200.0f * 1200.0f);
            expectNear(got, {200 - 200 * (1 - t), 0, 1200 - 1200 * (1 - t)}, 1e-2f);
            continue;
        }
        expectNear(got, c.want, 1e-2f);
    }

    // distance 0: the projection moved 500 sideways, at the input height
    int point = 1;
    // The last argument shifts the result sideways towards the + side: (500, -300) projects to z 0
    // and then moves to z 500. The height is the caller's 9, not the line's 0.
    expectNear(manager.AdvanceOnSpline(0, &point, {500, 9, -300}, 0, 500), {500, 9, 500}, 1e-3f);
    EXPECT_EQ(point, 1);
    // a walk longer than the line moves nothing but the projection
    expectNear(manager.AdvanceOnSpline(0, &point, {500, 9, -300}, 5000, 0), {500, 9, 0}, 1e-3f);
    // 5000 exceeds the ring's 3910.98, so the walk is refused as a whole rather than wrapped round
    // to the remainder.
    EXPECT_EQ(point, 1);
}

TEST_F(NavQueryTest, TrackingAndLanes)
{
    // on point 1 exactly: ratio 1 on the segment ending there, kept
    EXPECT_EQ(manager.UpdatePoint(0, 1, {1000, 0, 0}), 1);
    // Slightly past the end of the segment moves the point on to 2, and the next check, slightly
    // before its start, moves it back to 0 through the wrap.
    EXPECT_EQ(manager.UpdatePoint(0, 1, {1001, 0, 5}), 2);
    EXPECT_EQ(manager.UpdatePoint(0, 1, {-5, 0, 5}), 0);
    // outside the corner at point 1: past the previous segment, before the current one
    EXPECT_TRUE(manager.IsOnCurrentSegment(0, 2, {1100, 0, -100}));
    EXPECT_EQ(manager.UpdatePoint(0, 2, {1100, 0, -100}), 2);
    // The same kind of position before the start of segment 2, but here x 500 lies within the
    // previous segment, so the current one no longer claims it. Without this distinction the
    // corner gap above could make the tracked point flip back and forth.
    EXPECT_FALSE(manager.IsOnCurrentSegment(0, 2, {500, 0, -100}));

    // On this segment z is the signed distance itself. The expected lanes fit bands 250 wide with
    // lane 6 centred on the line: 0 and 125 fall in 6, while -125 already falls in 5. -1374 and
    // -1376 lie on either side of the border between lanes 1 and 0 at -1375, and far positions are
    // held at lane 12.
    struct
    {
        float z;
        int lane;
    } lanes[] = {{125, 6}, {-125, 5}, {0, 6}, {1400, 12}, {99999, 12}, {-1374, 1}, {-1376, 0}};
    for (const auto& l : lanes)
    {
        EXPECT_EQ(manager.GetClosestLane(0, 1, {400, 0, l.z}), l.lane) << l.z;
    }
    EXPECT_EQ(manager.GetClosestPointIndexToPos(0, {990, 0, 500}), 2);
    // An invalid point index still keeps the height of the position; only x and z fall back to 0.
    expectNear(manager.GetProjectedTrackPosition(0, -1, {5, 6, 7}, 0), {0, 6, 0}, 0);
}

TEST_F(NavQueryTest, DistancesLeftOfOpenLinesReachTheEndOfTheLap)
{
    // Expected values: shapely, length minus project, of the open line and
    // of the ring (2110.97969705956 left from centre point 2, 2510.97969705956
    // from (1100, 400)).
    const int custom = addLine(manager, {{0, 0, 0}, {1000, 0, 0}, {1000, 0, 1000}, {2000, 0, 1000}},
                               NAVLINE_CUSTOM, "a_customspline");
    // This is a point index on the centre route, not on the custom line: the lap continues from
    // centre point 2 once the custom line ends.
    manager.m_navLines[custom]->m_leavePoint = 2;
    EXPECT_NEAR(manager.GetDistanceLeftOpenSpline(custom, 1, {500, 0, 0}), 2500, 1e-3f);
    EXPECT_NEAR(manager.GetDistanceLeftOpenSpline(custom, 2, {1000, 0, 300}), 1700, 1e-3f);
    EXPECT_NEAR(manager.GetDistanceLeftOpenSpline(custom, 3, {1500, 0, 1000}), 500, 1e-3f);
    // Before the start of the line the distance is not cut off at its length: 3000 plus the 10
    // still to go gives 3010.
    EXPECT_NEAR(manager.GetDistanceLeftOpenSpline(custom, 0, {-10, 0, 0}), 3010, 1e-3f);
    // The rest of the custom line, 2500, plus the centre route from point 2 to the end of the lap,
    // 894.43 + 1216.55 = 2110.98.
    EXPECT_NEAR(manager.GetRealDistanceLeft(custom, 1, {500, 0, 0}), 2500 + 2110.97969705956f, 1e-2f);

    const int traffic = addLine(manager, {{0, 0, 0}, {10, 0, 0}}, NAVLINE_TRAFFIC, "traffic_a");
    // For a traffic line the answer comes from the position's place on the centre route, 3910.98 -
    // 1400. The traffic line's own 10 units and the point 0 passed in do not show in it, and
    // asking the centre route directly gives the same value.
    EXPECT_NEAR(manager.GetRealDistanceLeft(traffic, 0, {1100, 0, 400}), 2510.97969705956f, 1e-2f);
    EXPECT_NEAR(manager.GetRealDistanceLeft(0, 2, {1100, 0, 400}), 2510.97969705956f, 1e-2f);
}

TEST_F(NavQueryTest, LaneFlagsAndLaneSegments)
{
    NavLine& line = *manager.m_navLines[0];
    for (int k = 0; k < 4; ++k)
    {
        // Each lane entry pairs a valid flag with a point. Raising point k by 10 * k makes the
        // height part of a lane segment visible: from point 1 to point 2 it is 20 - 10 = 10.
        line.m_lanes[7].push_back({1, kRing[k] + vector3df(0, static_cast<float>(10 * k), 0)});
    }
    expectNear(manager.GetSegmentWithY(0, 2, static_cast<eLaneBehaviour>(7)), {0, 10, 800}, 0);
    EXPECT_TRUE(manager.IsCurrentLaneValid(0, 2, static_cast<eLaneBehaviour>(7)));
    line.m_lanes[7][3].valid = 0; // the point after the segment counts on the centre route
    EXPECT_FALSE(manager.IsCurrentLaneValid(0, 2, static_cast<eLaneBehaviour>(7)));
    // On the centre route the flags of the previous, current and next point all count. Point 1
    // looks at 0, 1 and 2 and stays valid, while point 0 looks at 3 through the wrap and fails.
    EXPECT_TRUE(manager.IsCurrentLaneValid(0, 1, static_cast<eLaneBehaviour>(7)));
    EXPECT_FALSE(manager.IsCurrentLaneValid(0, 0, static_cast<eLaneBehaviour>(7)));
    // a lane never built answers invalid, a lane past 12 too
    EXPECT_FALSE(manager.IsCurrentLaneValid(0, 1, LANEBHV_CENTER));
    EXPECT_FALSE(manager.IsCurrentLaneValid(0, 1, LANEBHV_NONE));

    const int traffic = addLine(manager, {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}}, NAVLINE_TRAFFIC, "traffic_a");
    // Only the third flag is off. Point 1 is still valid because on a traffic line just the two
    // ends of the segment count, not the point after it.
    manager.m_navLines[traffic]->m_lanes[6] = {{1, {}}, {1, {}}, {0, {}}};
    EXPECT_TRUE(manager.IsCurrentLaneValid(traffic, 1, LANEBHV_CENTER));
}

TEST(NavLineManagerTest, LookupsAndBadArguments)
{
    NavLineManager manager;
    EXPECT_FALSE(manager.IsValid());
    addLine(manager, kRing, NAVLINE_CENTER_ROUTE, "CENTER_ROUTE");
    addLine(manager, {{0, 0, 0}, {10, 0, 0}}, NAVLINE_TRAFFIC, "traffic_a");
    addLine(manager, {{0, 0, 0}, {10, 0, 5}}, NAVLINE_TRAFFIC, "traffic_b");
    EXPECT_TRUE(manager.IsValid());
    EXPECT_EQ(manager.GetNavLineIndexByName("CENTER_ROUTE"), 0);
    // Names match exactly: neither a different case nor a longer name with the same beginning
    // finds the line.
    EXPECT_EQ(manager.GetNavLineIndexByName("center_route"), -1);
    EXPECT_EQ(manager.GetNavLineIndexByName("CENTER_ROUTE_"), -1);
    EXPECT_EQ(manager.GetNavLineIndexByName("traffic_b"), 2);
    const std::vector<NavLine*> traffic = manager.GetFilteredLanes(NAVLINE_TRAFFIC);
    // An ASSERT rather than an EXPECT, because the lines below index the vector and must not run
    // if it is shorter.
    ASSERT_EQ(traffic.size(), 2u);
    EXPECT_EQ(traffic[0]->m_name, "traffic_a");
    EXPECT_EQ(traffic[1]->m_indexInType, 1);

    // No line there, or no such point: neutral answers and nothing moves.
    for (int line : {-1, 5, 33, 40})
    {
        int point = 0;
        EXPECT_EQ(manager.GetNextPointIndex(line, 0), -1);
        EXPECT_EQ(manager.GetClosestPointIndexToPos(line, {1, 2, 3}), -1);
        EXPECT_EQ(manager.GetNavLineLength(line), 0.0f);
        expectNear(manager.AdvanceOnSpline(line, &point, {1, 2, 3}, 100, 50), {1, 2, 3}, 0);
        EXPECT_EQ(point, 0);
    }
    // Valid points of the ring are 0 to 3, so 4 is the first index past the end. The bad index is
    // handed back as it came, neither clamped nor wrapped.
    for (int point : {-1, 4, 1000})
    {
        int moved = point;
        EXPECT_EQ(manager.UpdatePoint(0, point, {1, 2, 3}), point);
        EXPECT_EQ(manager.GetDistanceToNavLine(0, point, {1, 2, 3}), 0.0f);
        expectNear(manager.GetPoint(0, point), {0, 0, 0}, 0);
        expectNear(manager.AdvanceOnSpline(0, &moved, {1, 2, 3}, 100, 50), {1, 2, 3}, 0);
        EXPECT_EQ(moved, point);
    }

    // A line that got no points answers with defaults.
    const int empty = addLine(manager, {}, NAVLINE_CUSTOM, "x_customspline");
    EXPECT_EQ(manager.GetClosestPointIndexToPos(empty, {1, 2, 3}), -1);
    EXPECT_EQ(manager.GetClosestSegmentToPos(empty, {1, 2, 3}), std::make_pair(-1, -1));
    EXPECT_EQ(manager.GetNavLineLength(empty), 0.0f);
    // Having no points outweighs the centre route here: the answer is 0, not the distance left on
    // the centre route.
    EXPECT_EQ(manager.GetRealDistanceLeft(empty, 0, {1, 2, 3}), 0.0f);
    int none = 0;
    expectNear(manager.AdvanceOnSpline(empty, &none, {1, 2, 3}, 10, 10), {1, 2, 3}, 0);

    // Uninit must reset the count, the slots and the lists by type together; a list left behind
    // would hold indices into slots that are now empty.
    manager.Uninit();
    EXPECT_FALSE(manager.IsValid());
    EXPECT_EQ(manager.m_navLineCount, 0u);
    EXPECT_EQ(manager.GetNavLine(0), nullptr);
    EXPECT_TRUE(manager.m_navLinesByType[NAVLINE_TRAFFIC].empty());
}

// A segment without length has no direction to divide by, so its ratio and distance are expected
// to be 0. The walk must pass over it without using up distance: 500 to point 1, nothing to point
// 2, and the remaining 300 towards point 3.
TEST(NavLineManagerTest, RepeatedPointsGiveFiniteAnswers)
{
    // A line whose point 2 repeats point 1: that segment has no length.
    NavLineManager manager;
    addLine(manager, {{0, 0, 0}, {1000, 0, 0}, {1000, 0, 0}, {1000, 0, 1000}}, NAVLINE_CENTER_ROUTE, "CENTER_ROUTE");
    EXPECT_EQ(manager.GetProjectionRatio(0, 1, true, {500, 0, 500}), 0.0f);
    EXPECT_EQ(manager.GetDistanceToNavLine(0, 2, {500, 0, 500}), 0.0f);
    int point = 1;
    const vector3df got = manager.AdvanceOnSpline(0, &point, {500, 0, 0}, 800, 0);
    EXPECT_EQ(point, 3);
    expectNear(got, {1000, 0, 300}, 1e-3f);
}

// The searches for the nearest point and segment look only near the
// position; they answer as trying every point in turn does (worked here by
// that loop over the same public questions), on lines that bring points
// close together: a stadium loop with a raised stretch like the sample
// track's, a hairpin whose legs run 300 apart, and a line of repeated
// points; at positions on, beside and far off them, and exactly between
// repeated points.
TEST(NavLineManagerTest, TheNearestSearchesAnswerAsTryingEveryPoint)
{
    std::vector<vector3df> stadium;
    for (int k = 0; k < 160; ++k)
    {
        const float t = static_cast<float>(k) / 160.0f * 6.2831855f;
        const float x = 14000.0f * std::cos(t);
        const float z = 23000.0f * std::sin(t) + (std::sin(t) > 0 ? 8000.0f : -8000.0f);
        // The two halves of the curve are pushed 8000 apart in each direction, which leaves long
        // gaps on the sides, so the spacing of the points is very uneven.
        stadium.emplace_back(x, x < -10000.0f && z > 0 ? 250.0f : 0.0f, z);
    }
    std::vector<vector3df> hairpin;
    for (int k = 0; k < 40; ++k)
        hairpin.emplace_back(250.0f * static_cast<float>(k), 0.0f, 0.0f);
    // Counts down from 39 to 0, so the second leg runs back beside the first. Points far apart in
    // index therefore lie only 300 apart in space.
    for (int k = 40; k-- > 0;)
        hairpin.emplace_back(250.0f * static_cast<float>(k), 0.0f, 300.0f);
    const std::vector<vector3df> repeated = {{0, 0, 0}, {1000, 0, 0}, {1000, 0, 0}, {1000, 0, 0},
                                             {0, 0, 1000}, {0, 0, 1000}};
    NavLineManager manager;
    addLine(manager, stadium, NAVLINE_CENTER_ROUTE, "CENTER_ROUTE");
    addLine(manager, hairpin, NAVLINE_TRAFFIC, "traffic_hairpin");
    addLine(manager, repeated, NAVLINE_TRAFFIC, "traffic_repeated");

    // The reference answer. The strict comparison keeps the lowest index among equal distances, so
    // the manager's search must break ties the same way. With onSegment set, points whose segment
    // does not claim the position are skipped, and -1 means that none did.
    const auto everyPoint = [&](int line, const vector3df& pos, bool onSegment) {
        const NavLine* nav = manager.GetNavLine(line);
        int best = -1;
        float bestSQ = 0;
        for (int k = 0; k < static_cast<int>(nav->m_pointCount); ++k)
        {
            if (onSegment && !manager.IsOnCurrentSegment(line, k, pos))
                continue;
            const float dSQ = nav->m_points[static_cast<std::size_t>(k)].getDistanceFromSQ(pos);
            if (best < 0 || dSQ < bestSQ)
            {
                best = k;
                bestSQ = dSQ;
            }
        }
        return best;
    };
    const auto expectSame = [&](int line, const vector3df& pos) {
        SCOPED_TRACE(std::to_string(line) + " at " + std::to_string(pos.x) + ", " + std::to_string(pos.y) + ", " +
                     std::to_string(pos.z));
        const int closest = everyPoint(line, pos, false);
        EXPECT_EQ(manager.GetClosestPointIndexToPos(line, pos), closest);
        std::pair<int, int> segment;
        const int onSegment = everyPoint(line, pos, true);
        if (onSegment >= 0)
            segment = {onSegment, manager.GetLastPointIndex(line, onSegment)};
        else
        {
            // When no segment claims the position, the expected one joins the closest point to its
            // nearer neighbour. The pair is always (end, start), so the order depends on which
            // neighbour wins, and a tie goes to the next point.
            const int next = manager.GetNextPointIndex(line, closest);
            const int last = manager.GetLastPointIndex(line, closest);
            const NavLine* nav = manager.GetNavLine(line);
            segment = pos.getDistanceFromSQ(nav->m_points[static_cast<std::size_t>(next)]) >
                              pos.getDistanceFromSQ(nav->m_points[static_cast<std::size_t>(last)])
                          ? std::make_pair(closest, last)
                          : std::make_pair(next, closest);
        }
        EXPECT_EQ(manager.GetClosestSegmentToPos(line, pos), segment);
    };
    // A fixed sequence of pseudo-random positions (a linear congruential
    // generator) over each line's box and three times beyond it.
    std::uint32_t state = 12345;
    // The upper 24 bits divided by 2^24 give a fraction from 0 to just below 1, exact in a float.
    // The calls below sit inside braces, which fixes their order from left to right; as plain
    // function arguments the order would be unspecified and the positions could differ between
    // compilers.
    const auto next = [&state](float lo, float hi) {
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(state >> 8) / 16777216.0f;
    };
    for (int i = 0; i < 3000; ++i)
    {
        expectSame(0, {next(-50000, 50000), next(-100, 400), next(-100000, 100000)});
        expectSame(1, {next(-12000, 22000), 0, next(-1000, 1300)});
        expectSame(2, {next(-3000, 4000), next(-10, 10), next(-3000, 4000)});
    }
    for (const vector3df& point : stadium)
        expectSame(0, point);
    // Above the first leg this is halfway between the legs, with a point 150 away on either side,
    // so the lower index has to win.
    for (const vector3df& point : hairpin)
        expectSame(1, point + vector3df(0, 0, 150));
    // All six points are equally far from here, 500 in x and 500 in z, so the closest must be
    // point 0. The last position lies on points 1, 2 and 3 at once, and the expected closest is 1.
    expectSame(2, {500, 0, 500});
    expectSame(2, {1000, 0, 0});
}

} // namespace
