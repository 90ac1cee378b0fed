// The floor octree against Bullet's triangle-mesh tree on random meshes:
// every triangle Bullet finds a segment crossing is among the octree's
// answers, and the world's highest floor agrees with Bullet's highest hit.
// And the world's queries against plain scans of every triangle, written
// out here from the engine's own triangle test, on random soups.
#include "game/collision/CCollisionManager.h"
#include "game/collision/CollisionBoxes.h"
#include "game/collision/SegmentTests.h"
#include "game/collision/tests/CollisionTestSupport.h"

#include <cstring>
#include <map>

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleMesh.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <random>
#include <set>

namespace collisiontest
{
namespace
{

using core::line3df;

// Every hit of one ray: triangle indices and heights.
class CAllHits : public btTriangleRaycastCallback
{
public:
    CAllHits(const btVector3& from, const btVector3& to) : btTriangleRaycastCallback(from, to) {}
    btScalar reportHit(const btVector3&, btScalar fraction, int, int triangleIndex) override
    {
        triangles.insert(triangleIndex);
        // The fraction runs from 0 at the start to 1 at the end, so a ray from y 100 to y 0 that
        // is hit at 0.25 was hit at y 75. highest starts far below the meshes used here, so the
        // first hit replaces it.
        highest = std::max(highest, m_from.y() + (m_to.y() - m_from.y()) * fraction);
        return m_hitFraction; // keep looking at every triangle
    }
    std::set<int> triangles;
    btScalar highest = -1e30f;
};

// The same triangles twice, as a plain list and as a Bullet mesh, added in step so that Bullet's
// triangle index t is the triangle starting at points[3 * t]. The shape keeps the address of
// bullet, so an object must not be moved or copied once finish has run, and shape stands after
// bullet so that it is destroyed first.
struct SMeshes
{
    std::vector<vector3df> points; // mesh order: three vertices a triangle
    btTriangleMesh bullet;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
    // Called after the last add, since the tree is built here from the triangles present.
    void finish() { shape = std::make_unique<btBvhTriangleMeshShape>(&bullet, true); }
    void add(const vector3df& a, const vector3df& b, const vector3df& c)
    {
        points.insert(points.end(), {a, b, c});
        bullet.addTriangle(btVector3(a.x, a.y, a.z), btVector3(b.x, b.y, b.z), btVector3(c.x, c.y, c.z));
    }
};

// Index of a stored record's triangle in mesh order (stored corners are the
// mesh's reversed).
int meshIndexOf(const SMeshes& meshes, const TriangleSection& record)
{
    // A record that matches nothing gives -1, which equals no Bullet index, so a wrong record
    // cannot pass for a found one. Of equal triangles the first is named, which does no harm in a
    // soup whose triangles are drawn independently.
    for (std::size_t t = 0; t + 2 < meshes.points.size(); t += 3)
    {
        if (meshes.points[t] == record.corner2 && meshes.points[t + 1] == record.corner1 &&
            meshes.points[t + 2] == record.corner0)
        {
            return static_cast<int>(t / 3);
        }
    }
    return -1;
}

// Checks one direction only: a triangle that Bullet reports must be among the octree's, while
// extra octree answers are let through. The seed is fixed so that a failure comes back on the next
// run.
TEST_F(CollisionTest, OctreeFindsEveryTriangleBulletFindsInASoup)
{
    std::mt19937 random(20261214);
    std::uniform_real_distribution<float> coordinate(-100, 100);
    std::uniform_real_distribution<float> offset(-15, 15);
    SMeshes soup;
    for (int i = 0; i < 3000; ++i)
    {
        const vector3df a(coordinate(random), coordinate(random), coordinate(random));
        soup.add(a, a + vector3df(offset(random), offset(random), offset(random)),
                 a + vector3df(offset(random), offset(random), offset(random)));
    }
    soup.finish();
    const auto selector = travik::adopt(new CustomOctTreeTriangleSelector(mesh({floats(soup.points)}).get(), nullptr, 2));
    std::vector<TriangleSection> out(3000);
    int checked = 0;
    for (int ray = 0; ray < 400; ++ray)
    {
        const vector3df from(coordinate(random), coordinate(random), coordinate(random));
        const vector3df to(coordinate(random), coordinate(random), coordinate(random));
        CAllHits hits(btVector3(from.x, from.y, from.z), btVector3(to.x, to.y, to.z));
        soup.shape->performRaycast(&hits, hits.m_from, hits.m_to);
        int count = 0;
        selector->getTriangles(out.data(), 3000, count, line3df(from, to), nullptr);
        std::set<int> found;
        for (int i = 0; i < count; ++i)
        {
            found.insert(meshIndexOf(soup, out[static_cast<std::size_t>(i)]));
        }
        for (const int t : hits.triangles)
        {
            // Grazing hits near an edge may fall either way in float.
            const vector3df* p = &soup.points[static_cast<std::size_t>(t) * 3];
            core::triangle3df triangle(p[0], p[1], p[2]);
            const line3df segment(from, to);
            vector3df hit;
            triangle.getIntersectionWithLimitedLine(segment, hit);
            // Each corner moves a thousandth of the way to the middle of the opposite side. For
            // (0, 0, 0), (10, 0, 0) and (0, 0, 10) they become (0.005, 0, 0.005), (9.99, 0, 0.005)
            // and (0.005, 0, 9.99), so a hit closer than 0.005 to either short side is skipped.
            const vector3df shrunkA = p[0] + ((p[1] + p[2]) * 0.5f - p[0]) * 0.001f;
            const vector3df shrunkB = p[1] + ((p[0] + p[2]) * 0.5f - p[1]) * 0.001f;
            const vector3df shrunkC = p[2] + ((p[0] + p[1]) * 0.5f - p[2]) * 0.001f;
            if (!core::triangle3df(shrunkA, shrunkB, shrunkC).isPointInside(hit))
            {
                continue;
            }
            EXPECT_TRUE(found.count(t) == 1) << "ray " << ray << " misses triangle " << t;
            ++checked;
        }
    }
    EXPECT_GT(checked, 200) << "the rays must cross enough triangles to mean something";
}

TEST_F(CollisionTest, HighestFloorAgreesWithBullet)
{
    // A terrain of 60 x 60 cells of random heights, with a second layer (a
    // bridge) over part of it.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> height(0, 40);
    constexpr int N = 60;
    constexpr float Cell = 10;
    std::vector<float> heights((N + 1) * (N + 1));
    for (float& h : heights)
    {
        h = height(random);
    }
    SMeshes terrain;
    // Cells that share a corner read the same height, so neighbours meet without gaps: corner (2,
    // 1) reads heights[63]. The lift of 80 puts the bridge at 80 to 120, clear of the ground's 0
    // to 40.
    const auto at = [&](int x, int z, float lift) {
        return vector3df(x * Cell, heights[static_cast<std::size_t>(z * (N + 1) + x)] + lift, z * Cell);
    };
    for (int z = 0; z < N; ++z)
    {
        for (int x = 0; x < N; ++x)
        {
            terrain.add(at(x, z, 0), at(x + 1, z, 0), at(x + 1, z + 1, 0));
            terrain.add(at(x, z, 0), at(x + 1, z + 1, 0), at(x, z + 1, 0));
            // Columns 21 to 29, so the bridge covers x from 210 to 300 over the whole length in z.
            if (x > 20 && x < 30)
            {
                terrain.add(at(x, z, 80), at(x + 1, z, 80), at(x + 1, z + 1, 80));
                terrain.add(at(x, z, 80), at(x + 1, z + 1, 80), at(x, z + 1, 80));
            }
        }
    }
    terrain.finish();
    auto floor = meshNode("ground", mesh({floats(terrain.points)}));
    auto root = group("collision root", {group("Collision_Floor", {floor}), group("Collision_Wall", {})});
    root->grab();
    CCollisionManager world(root.get(), nullptr);

    // Keeps one unit away from the rim of the 600 wide terrain, so a column has ground under it;
    // without a hit, highest would still be -1e30.
    std::uniform_real_distribution<float> place(1, N * Cell - 1);
    for (int ray = 0; ray < 500; ++ray)
    {
        // The start height of 50 lies under the bridge, yet between x 210 and 300 the expected
        // floor is the bridge: the query has to look over the full height and not downward from
        // pos.
        vector3df pos(place(random), 50, place(random));
        const btVector3 top(pos.x, world.GetFloorMaxHeight(), pos.z);
        const btVector3 bottom(pos.x, world.GetFloorMinHeight(), pos.z);
        CAllHits hits(top, bottom);
        terrain.shape->performRaycast(&hits, top, bottom);
        ASSERT_FALSE(hits.triangles.empty());
        ASSERT_TRUE(world.TestFloorRay(pos, true));
        EXPECT_NEAR(pos.y, hits.highest, 1e-3) << "at " << pos.x << ", " << pos.z;
    }
}

using core::aabbox3df;
using core::triangle3df;
using NodePtr = boost::intrusive_ptr<scene::ISceneNode>;

// A soup of count triangles in the cube [-100, 100]^3, each within size of
// its first corner; every fifth one vertical (a wall's), every seventh one
// a copy of the one before it.
std::vector<vector3df> soup(std::mt19937& random, int count, float size)
{
    std::uniform_real_distribution<float> coordinate(-100, 100);
    std::uniform_real_distribution<float> offset(-size, size);
    std::vector<vector3df> points;
    for (int i = 0; i < count; ++i)
    {
        if (i % 7 == 6)
        {
            points.insert(points.end(), points.end() - 3, points.end());
            continue;
        }
        const vector3df a(coordinate(random), coordinate(random), coordinate(random));
        vector3df b = a + vector3df(offset(random), offset(random), offset(random));
        vector3df c = a + vector3df(offset(random), offset(random), offset(random));
        // A constant x makes the plane parallel to the vertical segments that segments makes,
        // which exercises the rejection of parallel planes.
        if (i % 5 == 0)
        {
            b.x = a.x;
            c.x = a.x;
        }
        points.insert(points.end(), {a, b, c});
    }
    return points;
}

// The floor octree's strict crossing, as it was first written: the plane
// (c2 - c0) x (c1 - c0) normalised, crossed inside the triangle and strictly
// between the ends.
bool crossedStrictly(const TriangleSection& r, const line3df& line)
{
    aabbox3df box(line.start);
    box.addInternalPoint(line.end);
    if (collision::allBeyond(r.corner0, r.corner1, r.corner2, box))
    {
        return false;
    }
    const float lengthSQ = line.start.getDistanceFromSQ(line.end);
    const float length = std::sqrt(lengthSQ);
    // A segment of length zero gets a zero direction, so d is 0 and the parallel test below
    // answers false; dividing by the length would give no usable number.
    const vector3df direction = length > 0 ? (line.end - line.start) / length : vector3df(0, 0, 0);
    vector3df n = (r.corner2 - r.corner0).crossProduct(r.corner1 - r.corner0);
    n.normalize();
    const float d = n.dotProduct(direction);
    if (std::abs(d) <= 0.000001f)
    {
        return false;
    }
    // direction has unit length, so t is a distance. From (0, 10, 0) to (0, 0, 0), a floor at y 4
    // gives t = 6 and p = (0, 4, 0).
    const float t = -(n.dotProduct(line.start) - n.dotProduct(r.corner0)) / d;
    const vector3df p = line.start + direction * t;
    if (!triangle3df(r.corner0, r.corner1, r.corner2).isPointInside(p))
    {
        return false;
    }
    // Both distances must be below the length, which puts p between the ends and leaves the ends
    // out: in that example 36 and 16 are under 100, while a floor at y 0 gives 100 from the start
    // and fails.
    return p.getDistanceFromSQ(line.start) < lengthSQ && p.getDistanceFromSQ(line.end) < lengthSQ;
}

// Stored floor records of a mesh: corners reversed.
std::vector<TriangleSection> records(const std::vector<vector3df>& points)
{
    std::vector<TriangleSection> out;
    for (std::size_t t = 0; t + 2 < points.size(); t += 3)
    {
        TriangleSection r{};
        r.corner0 = points[t + 2];
        r.corner1 = points[t + 1];
        r.corner2 = points[t];
        out.push_back(r);
    }
    return out;
}

// The wall triangles of a mesh as the engine selector lists them: corners
// reversed.
std::vector<triangle3df> triangles(const std::vector<vector3df>& points)
{
    std::vector<triangle3df> out;
    for (std::size_t t = 0; t + 2 < points.size(); t += 3)
    {
        out.emplace_back(points[t + 2], points[t + 1], points[t]);
    }
    return out;
}

std::vector<float> key(const vector3df& a, const vector3df& b, const vector3df& c)
{
    // Vectors compare element by element, which gives the sets their order. The corners are not
    // sorted, so the same triangle listed from another corner or wound the other way is a
    // different key.
    return {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z};
}

// Segments of every kind the game asks: vertical, level, slanted, short and
// long (across the whole soup), and some of length zero.
std::vector<line3df> segments(std::mt19937& random, int count)
{
    std::uniform_real_distribution<float> coordinate(-110, 110);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::vector<line3df> out;
    for (int i = 0; i < count; ++i)
    {
        const vector3df a(coordinate(random), coordinate(random), coordinate(random));
        // The cycles of 3 and 5 share no factor, so 15 segments in a row meet every pairing of
        // length and kind: number 5 is short and vertical, number 6 long and level. d is not
        // normalised, so the length is exact for vertical segments and only a scale for the
        // others.
        const float length = i % 3 == 0 ? 300.0f : i % 3 == 1 ? 40.0f : 5.0f;
        vector3df d(unit(random), unit(random) * 0.3f, unit(random));
        switch (i % 5)
        {
        case 0:
            d = vector3df(0, -1, 0);
            break;
        case 1:
            d.y = 0;
            break;
        default:
            break;
        }
        out.emplace_back(a, i % 50 == 0 ? a : a + d * length);
    }
    return out;
}

// Makes three checks on each random triangle and segment: engineIntersection with enginePlane
// against the engine, the same with the plane derived from the strict one, and strictCrossing
// against crossedStrictly. The first two also compare the hit points.
TEST(SegmentTestsTest, MatchTheEngineBitForBit)
{
    // Random triangles (some degenerate) against segments through their
    // corners, edges and insides and beside them.
    std::mt19937 random(99);
    std::uniform_real_distribution<float> coordinate(-50, 50);
    std::uniform_real_distribution<float> weight(-0.2f, 1.2f);
    // Comparing bits tells -0 from +0, which == on floats takes as equal.
    const auto bits = [](const vector3df& v) {
        std::uint32_t out[3];
        std::memcpy(out, &v, sizeof(out));
        return std::vector<std::uint32_t>(out, out + 3);
    };
    int hits = 0;
    for (int i = 0; i < 20000; ++i)
    {
        const vector3df a(coordinate(random), coordinate(random), coordinate(random));
        const vector3df b = i % 9 == 0 ? a : vector3df(coordinate(random), coordinate(random), coordinate(random));
        const vector3df c(coordinate(random), coordinate(random), coordinate(random));
        const float u = weight(random);
        // u and v weigh the two sides that leave a: u = v = 0.25 is inside, u = 1.1 with v = 0
        // just past b. With v at 0 the target lies on the line through a and b, on that edge or
        // beyond it.
        const float v = i % 4 == 0 ? 0.0f : weight(random) * (1 - u);
        const vector3df target = a + (b - a) * u + (c - a) * v;
        const vector3df from(coordinate(random), coordinate(random), coordinate(random));
        // Every third segment ends at the target, where rounding decides the tests of the ends;
        // the others run twice as far, so the target is their middle.
        const line3df line(from, i % 3 == 0 ? target : from + (target - from) * 2.0f);

        vector3df expected;
        const bool engine = triangle3df(a, b, c).getIntersectionWithLimitedLine(line, expected);
        vector3df direct;
        vector3df derived;
        const collision::SSegment segment(line);
        ASSERT_EQ(collision::engineIntersection(a, b, c, collision::enginePlane(a, b, c), segment, direct), engine);
        // The records store (c, b, a): the strict plane of the record
        // gives the engine's plane of the triangle (c, b, a).
        const collision::SPlane strict = collision::strictPlane(c, b, a);
        vector3df reversed;
        const bool engineReversed = triangle3df(c, b, a).getIntersectionWithLimitedLine(line, reversed);
        ASSERT_EQ(collision::engineIntersection(c, b, a, collision::enginePlaneFromStrict(c, strict), segment, derived),
                  engineReversed);
        if (engine)
        {
            EXPECT_EQ(bits(direct), bits(expected));
            ++hits;
        }
        if (engineReversed)
        {
            EXPECT_EQ(bits(derived), bits(reversed));
        }
        TriangleSection record{};
        record.corner0 = c;
        record.corner1 = b;
        record.corner2 = a;
        aabbox3df box(line.start);
        box.addInternalPoint(line.end);
        // crossedStrictly tests the bounds itself, while strictCrossing leaves that to its caller,
        // so allBeyond is added here to compare like with like.
        const bool strictly = !collision::allBeyond(c, b, a, box) &&
                              collision::strictCrossing(c, b, a, strict, collision::SStrictSegment(line));
        ASSERT_EQ(strictly, crossedStrictly(record, line));
    }
    EXPECT_GT(hits, 5000);
}

class CollisionScanTest : public CollisionTest
{
protected:
    NodePtr section(const char* name, const std::vector<vector3df>& points)
    {
        return meshNode(name, mesh({floats(points)}));
    }
    // In these tests permanent sections sit in the Collision_Floor and Collision_Wall groups,
    // while a dynamic one hangs directly under the root, named CollisionFloor_ or CollisionWall_
    // plus a word, and is switched on by that full name.
    std::unique_ptr<CCollisionManager> world(const std::vector<NodePtr>& children)
    {
        auto root = group("collision root", children);
        root->grab();
        return std::make_unique<CCollisionManager>(root.get(), nullptr);
    }
};

TEST_F(CollisionScanTest, FloorQueriesMatchAScanOfEveryRecord)
{
    // A permanent floor and a dynamic one over part of it, asked first.
    std::mt19937 random(4242);
    const auto ground = soup(random, 3000, 15);
    auto bridge = soup(random, 600, 25);
    for (vector3df& p : bridge)
    {
        // Squeezes first corners from -100 to 100 into x -30 to 70, so the ground reaches past the
        // bridge on both sides and the second section gets its turn. Equal x values stay equal, so
        // vertical triangles stay vertical.
        p.x = p.x * 0.5f + 20;
    }
    auto manager = world({group("Collision_Floor", {section("ground", ground)}), group("Collision_Wall", {}),
                          section("CollisionFloor_bridge", bridge)});
    manager->SetDynamicFloorCollisionState("CollisionFloor_bridge", true);
    const std::vector<std::vector<TriangleSection>> sections = {records(bridge), records(ground)};
    // More than the 3600 records of both sections together, so an answer is not cut short.
    std::vector<TriangleSection> out(4000);
    int answered = 0;
    for (const line3df& line : segments(random, 1500))
    {
        // The first section with a crossed record answers with all of them.
        std::vector<TriangleSection> crossed;
        for (const auto& all : sections)
        {
            for (const TriangleSection& r : all)
            {
                if (crossedStrictly(r, line))
                {
                    crossed.push_back(r);
                }
            }
            if (!crossed.empty())
            {
                break;
            }
        }
        int count = 0;
        manager->GetFloorCollisionTriangles(out.data(), static_cast<int>(out.size()), count, line, nullptr);
        // A multiset counts repeats: the soups hold equal triangles, and each must be answered as
        // often as it is stored.
        std::multiset<std::vector<float>> expected;
        std::multiset<std::vector<float>> found;
        for (const TriangleSection& r : crossed)
        {
            expected.insert(key(r.corner0, r.corner1, r.corner2));
        }
        for (int i = 0; i < count; ++i)
        {
            found.insert(key(out[static_cast<std::size_t>(i)].corner0, out[static_cast<std::size_t>(i)].corner1,
                             out[static_cast<std::size_t>(i)].corner2));
        }
        ASSERT_EQ(found, expected);

        for (const bool highest : {true, false})
        {
            // The search starts at the segment's opposite end: between y 50 and y 10 with floors
            // at 20 and 35, highest climbs from 10 to 35 and lowest drops from 50 to 20. On a
            // level segment a hit may not pass the strict comparison; then the query still has to
            // answer true, with pos.y at this start value and the section left as it was.
            float best = highest ? std::min(line.start.y, line.end.y) : std::max(line.start.y, line.end.y);
            bool chosen = false;
            for (const TriangleSection& r : crossed)
            {
                vector3df hit;
                if (triangle3df(r.corner0, r.corner1, r.corner2).getIntersectionWithLimitedLine(line, hit) &&
                    (highest ? hit.y > best : hit.y < best))
                {
                    best = hit.y;
                    chosen = true;
                }
            }
            line3df asked = line;
            vector3df pos(0, 12345, 0);
            TriangleSection section{};
            // 99 and 12345 are marks that show whether the query wrote to the section and to pos.
            section.groupId = 99;
            ASSERT_EQ(manager->TestFloorRay(asked, pos, true, &section, highest), !crossed.empty());
            EXPECT_EQ(pos.y, crossed.empty() ? 12345 : best);
            EXPECT_EQ(section.groupId, chosen ? 0u : 99u);
            vector3df untouched(0, 12345, 0);
            EXPECT_EQ(manager->TestFloorRay(asked, untouched, false, nullptr, highest), !crossed.empty());
            EXPECT_EQ(untouched.y, 12345);
        }
        answered += !crossed.empty();
    }
    EXPECT_GT(answered, 300);
}

TEST_F(CollisionScanTest, WallQueriesMatchAScanOfEveryTriangle)
{
    // A permanent wall section and a dynamic one, dense enough that long
    // segments have hundreds of candidates.
    std::mt19937 random(777);
    const auto fixed = soup(random, 3000, 20);
    const auto gate = soup(random, 800, 20);
    auto manager = world({group("Collision_Floor", {}), group("Collision_Wall", {section("walls", fixed)}),
                          section("CollisionWall_gate", gate)});
    manager->SetDynamicWallCollisionState("CollisionWall_gate", true);
    std::vector<triangle3df> all = triangles(gate);
    const auto more = triangles(fixed);
    all.insert(all.end(), more.begin(), more.end());
    // Over ten times the 3800 triangles, as the quadtree can list one triangle several times; the
    // assertion on count below makes sure the list was not filled up.
    std::vector<triangle3df> candidates(40000);
    int hits = 0;
    int crowded = 0;
    for (const line3df& line : segments(random, 1500))
    {
        // The nearest hit over every triangle.
        float nearest = line.getLengthSQ();
        bool any = false;
        for (const triangle3df& t : all)
        {
            vector3df hit;
            if (t.getIntersectionWithLimitedLine(line, hit) && hit.getDistanceFromSQ(line.start) <= nearest)
            {
                nearest = hit.getDistanceFromSQ(line.start);
                any = true;
            }
        }
        vector3df point;
        vector3df normal;
        ASSERT_EQ(manager->TestWallRay(line.start, line.end, point, normal, false), any);
        if (any)
        {
            EXPECT_EQ(point.getDistanceFromSQ(line.start), nearest);
            ++hits;
        }

        // The first candidate met, in the order of the segment query, over
        // all its candidates.
        int count = 0;
        manager->GetWallCollisionTriangles(candidates.data(), static_cast<int>(candidates.size()), count, line,
                                           nullptr);
        ASSERT_LT(count, static_cast<int>(candidates.size()));
        crowded += count > CCollisionManager::WALL_BUFFER_SIZE;
        for (const bool anyFace : {false, true})
        {
            bool expected = false;
            vector3df expectedPoint;
            // This query stops at the first accepted candidate, so the order of the list decides
            // the answer, not the distance.
            for (int i = 0; i < count && !expected; ++i)
            {
                const triangle3df& t = candidates[static_cast<std::size_t>(i)];
                vector3df hit;
                // Without anyFace the product with the normal (C - A) x (B - A) must be 0 or less,
                // so the segment has to run against it: for a normal along +x, a segment heading
                // toward -x is accepted and one toward +x refused.
                if (t.getIntersectionWithLimitedLine(line, hit) &&
                    (anyFace || (hit - line.start).dotProduct((t.pointC - t.pointA).crossProduct(t.pointB - t.pointA)) <= 0))
                {
                    expected = true;
                    expectedPoint = hit;
                }
            }
            CCollisionResult result{};
            ASSERT_EQ(manager->TestWallRay(line, result, anyFace), expected);
            if (expected)
            {
                EXPECT_EQ(result.point, expectedPoint);
            }
        }

        // Boxes: every triangle whose bounds meet the box, however often the
        // quadtree repeats it.
        aabbox3df box(line.start);
        // Covers the first tenth of the segment; a vertical segment gives a box without width, one
        // of length zero a single point.
        box.addInternalPoint(line.start + (line.end - line.start) * 0.1f);
        manager->GetWallCollisionTriangles(candidates.data(), static_cast<int>(candidates.size()), count, box,
                                           nullptr);
        std::set<std::vector<float>> found;
        for (int i = 0; i < count; ++i)
        {
            const triangle3df& t = candidates[static_cast<std::size_t>(i)];
            found.insert(key(t.pointA, t.pointB, t.pointC));
        }
        std::set<std::vector<float>> expected;
        for (const triangle3df& t : all)
        {
            if (!collision::allBeyond(t.pointA, t.pointB, t.pointC, box))
            {
                expected.insert(key(t.pointA, t.pointB, t.pointC));
            }
        }
        ASSERT_EQ(found, expected);
    }
    EXPECT_GT(hits, 300);
    EXPECT_GT(crowded, 50) << "segments with more candidates than the world's buffer";
}

} // namespace
} // namespace collisiontest
