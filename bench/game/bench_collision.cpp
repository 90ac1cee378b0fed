// The collision world against Bullet's triangle-mesh tree on the same
// triangles and the same queries, on two soups: a 200,000-triangle
// synthetic track (a floor of 160,178 triangles, walls of 40,000) and a
// random soup (100,000 floor and 100,000 wall triangles up to 300 units
// across, at random places and slopes over the same ground). Timed: the
// highest floor under a point (a vertical ray down the floor's height
// range), the nearest wall along a segment (800 units, level, from 50 above
// the ground in a random direction), the wall triangles whose bounds touch
// a car's box (track) and the build of both trees; and the load-time work
// of the navigation lines on the track (lengths, 13 lanes placed on the
// floor and checked by floor and wall rays, the centre route's tables).
// Before anything is timed both sides answer every query and the answers
// are compared (heights and points within 0.05, the same box triangles);
// a benchmark whose answers differ reports an error instead of a time.
#include "game/collision/CCollisionManager.h"
#include "game/level/NavLineManager.h"

#include "engine/core/InitializationSteps.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CMesh.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "engine/testing/HeapBuffer.h"
#include "engine/video/IBuffer.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>
#include <BulletCollision/CollisionShapes/btTriangleMesh.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace
{

using namespace travik;
using core::aabbox3df;
using core::line3df;
using core::triangle3df;
using core::vector3df;

constexpr int kFloorQuads = 283; // 2 x 283 x 283 = 160,178 triangles
constexpr float kTrackSize = 20000.0f;
// makeWalls splits the lines at a fixed 50, half along each axis, so a different count here needs
// a change there as well.
constexpr int kWallLines = 100;
constexpr int kPanelsPerLine = 200; // 100 x 200 x 2 = 40,000 triangles
// The number of points, of boxes and of segments; SWorld makes one of each per pass.
constexpr int kQueries = 1024;
constexpr int kSoupTriangles = 100000;
constexpr float kSoupSize = 150.0f;
constexpr float kWallRay = 800.0f;
constexpr float kAnswerTolerance = 0.05f;

using test::CHeapBuffer;

// Smooth hills between -300 and 300, repeating about every 8,976 units in x and 12,566 in z.
// Floor, walls, car boxes and wall segments all take their height from here, which is what keeps
// them at matching levels.
float groundHeight(float x, float z)
{
    return 300.0f * std::sin(x * 0.0007f) * std::cos(z * 0.0005f);
}

// Three vertices a triangle, in mesh order.
std::vector<vector3df> makeFloor()
{
    std::vector<vector3df> points;
    const float cell = kTrackSize / kFloorQuads;
    // Corners are computed from whole grid indexes, not by adding up cell widths, so neighbouring
    // cells get exactly the same shared vertices and the floor has no cracks.
    const auto at = [&](int x, int z) {
        const float px = x * cell;
        const float pz = z * cell;
        return vector3df(px, groundHeight(px, pz), pz);
    };
    for (int x = 0; x < kFloorQuads; ++x)
    {
        for (int z = 0; z < kFloorQuads; ++z)
        {
            // Both triangles of a cell share the diagonal from (x, z) to (x + 1, z + 1).
            points.insert(points.end(), {at(x, z), at(x + 1, z), at(x + 1, z + 1)});
            points.insert(points.end(), {at(x, z), at(x + 1, z + 1), at(x, z + 1)});
        }
    }
    return points;
}

// Vertical panels 400 units high along 50 lines of constant x and 50 of
// constant z.
std::vector<vector3df> makeWalls()
{
    std::vector<vector3df> points;
    const float step = kTrackSize / kPanelsPerLine;
    for (int line = 0; line < kWallLines; ++line)
    {
        const float at = (line % 50) * (kTrackSize / 50) + 37.0f;
        for (int panel = 0; panel < kPanelsPerLine; ++panel)
        {
            const float u0 = panel * step;
            const float u1 = u0 + step;
            const auto corner = [&](float u, float up) {
                // The first 50 lines hold x constant and run along z, the rest the other way
                // round. Each corner follows the ground beneath it, from 100 below to 300 above,
                // so a panel's top and bottom edges slope with the hills.
                return line < 50 ? vector3df(at, groundHeight(at, u) + up, u) : vector3df(u, groundHeight(u, at) + up, at);
            };
            points.insert(points.end(), {corner(u0, -100), corner(u1, -100), corner(u1, 300)});
            points.insert(points.end(), {corner(u0, -100), corner(u1, 300), corner(u0, 300)});
        }
    }
    return points;
}

// Triangles whose first corner lies anywhere over the ground and whose
// others lie within kSoupSize of it on every axis.
std::vector<vector3df> makeSoup(unsigned seed)
{
    // A fixed seed gives the same soup each time the same build runs, so timings can be compared
    // between runs.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> across(0, kTrackSize);
    std::uniform_real_distribution<float> height(-300, 300);
    std::uniform_real_distribution<float> offset(-kSoupSize, kSoupSize);
    std::vector<vector3df> points;
    for (int i = 0; i < kSoupTriangles; ++i)
    {
        const vector3df a(across(random), height(random), across(random));
        // The two other corners are each offset from the first by up to 150 either way, so they
        // can lie 300 apart on an axis. Corners may also stick out past the edge of the ground.
        points.insert(points.end(), {a, a + vector3df(offset(random), offset(random), offset(random)),
                                     a + vector3df(offset(random), offset(random), offset(random))});
    }
    return points;
}

// Wraps the points as one mesh buffer of plain triangles, with a position stream and no index data
// of its own. The points must come in threes, in the same order makeBulletMesh reads them, so that
// both sides hold the same triangles.
boost::intrusive_ptr<scene::CMesh> makeMesh(const std::vector<vector3df>& points)
{
    auto streams = video::CVertexStreams::allocate(1u << video::EVA_POSITION);
    const auto bytes = static_cast<std::uint32_t>(points.size() * sizeof(vector3df));
    boost::intrusive_ptr<video::IBuffer> vertices(new CHeapBuffer(video::EBT_VERTEX, bytes));
    // The vector's memory is copied as it stands, so the position stream has the layout of
    // vector3df.
    std::memcpy(vertices->getData(), points.data(), bytes);
    streams->setupStreams(vertices, 1u << video::EVA_POSITION);
    streams->VertexCount = static_cast<std::uint32_t>(points.size());
    video::CPrimitiveStream primitives;
    // Without shared vertices there is one index per vertex: the track floor's 160,178 triangles
    // make 480,534 of both.
    primitives.IndexCount = streams->VertexCount;
    primitives.VertexEnd = streams->VertexCount;
    primitives.PrimitiveType = video::EPT_TRIANGLES;
    boost::intrusive_ptr<scene::CMesh> mesh(new scene::CMesh);
    mesh->addMeshBuffer(new scene::CMeshBuffer(streams, primitives), nullptr, nullptr);
    // The bounds come from the mesh's buffers, so this has to follow addMeshBuffer.
    mesh->recalculateBoundingBox();
    return mesh;
}

std::unique_ptr<btTriangleMesh> makeBulletMesh(const std::vector<vector3df>& points)
{
    auto mesh = std::make_unique<btTriangleMesh>();
    // The test on i + 2 leaves out an incomplete triple at the end instead of reading past the
    // vector.
    for (std::size_t i = 0; i + 2 < points.size(); i += 3)
    {
        mesh->addTriangle(btVector3(points[i].x, points[i].y, points[i].z),
                          btVector3(points[i + 1].x, points[i + 1].y, points[i + 1].z),
                          btVector3(points[i + 2].x, points[i + 2].y, points[i + 2].z));
    }
    return mesh;
}

// Takes over the reference a new node starts with, so the caller must not drop it as well. Where
// the result is a temporary passed to addChild, it lets go at the end of that statement, and the
// node lives on through its parent's reference.
boost::intrusive_ptr<scene::ISceneNode> named(scene::ISceneNode* node, const char* name)
{
    boost::intrusive_ptr<scene::ISceneNode> held(node, false);
    held->setName(name);
    return held;
}

// The nearest hit of a ray: Bullet shortens the ray to each hit it reports.
class CNearestHit : public btTriangleRaycastCallback
{
public:
    CNearestHit(const btVector3& from, const btVector3& to) : btTriangleRaycastCallback(from, to) {}
    btScalar reportHit(const btVector3&, btScalar fraction, int, int) override
    {
        hit = true;
        // Returning the hit's own fraction makes it the new limit, so later triangles are reported
        // only if they are nearer.
        return fraction;
    }
    // Tells a miss from a hit: with no hit m_hitFraction keeps its starting value of 1, which
    // would read as a hit at the segment's far end.
    bool hit = false;
};

// The triangles Bullet's tree reports for a box whose bounds touch it (the
// tree's quantised boxes are wider), as many as the world's buffer holds:
// the world's answer.
class CCollect : public btTriangleCallback
{
public:
    CCollect(triangle3df* out, const aabbox3df& box) : m_out(out), m_box(box) {}
    void processTriangle(btVector3* t, int, int) override
    {
        const triangle3df triangle(vector3df(t[0].x(), t[0].y(), t[0].z()), vector3df(t[1].x(), t[1].y(), t[1].z()),
                                   vector3df(t[2].x(), t[2].y(), t[2].z()));
        // The bounds start as the first corner and grow to take in the other two; starting from an
        // empty box at the origin would wrongly include the origin.
        aabbox3df bounds(triangle.pointA);
        bounds.addInternalPoint(triangle.pointB);
        bounds.addInternalPoint(triangle.pointC);
        // The count is tested first, so nothing is written past the buffer. Once it is full,
        // further triangles are dropped without notice.
        if (count < CCollisionManager::WALL_BUFFER_SIZE && m_box.intersectsWithBox(bounds))
        {
            m_out[count++] = triangle;
        }
    }
    int count = 0;

private:
    // Belongs to the caller and must have room for WALL_BUFFER_SIZE triangles.
    triangle3df* m_out;
    aabbox3df m_box;
};

// One set of triangles held by both sides, with the queries put to them and the tallies of how
// their answers compare. The constructor does all the work, comparison included, so a finished
// object is ready for timing and the benchmarks only read it.
struct SWorld
{
    SWorld(std::vector<vector3df> floor, std::vector<vector3df> walls, unsigned seed)
        : floorPoints(std::move(floor)), wallPoints(std::move(walls))
    {
        // The engine must be started before the meshes and nodes below are created.
        travik::init();
        floorMesh = makeMesh(floorPoints);
        wallMesh = makeMesh(wallPoints);
        // The scene the collision world is built from: a root with one floor and one wall node,
        // each holding a mesh node. The mesh nodes have no offset, no rotation and a scale of 1,
        // so their triangles stay at the coordinates Bullet is given.
        auto root = named(new scene::CEmptySceneNode(-1), "collision root");
        auto floorNode = named(new scene::CEmptySceneNode(-1), "Collision_Floor");
        auto wallNode = named(new scene::CEmptySceneNode(-1), "Collision_Wall");
        floorNode->addChild(
            named(new scene::CMeshSceneNode(floorMesh, -1, {}, {0, 0, 0, 1}, {1, 1, 1}), "floor").get());
        wallNode->addChild(named(new scene::CMeshSceneNode(wallMesh, -1, {}, {0, 0, 0, 1}, {1, 1, 1}), "walls").get());
        root->addChild(floorNode.get());
        root->addChild(wallNode.get());
        // The local pointer lets go of the root when the constructor ends. This extra reference
        // keeps the tree alive for the world, which is handed a bare pointer.
        root->grab();
        world = std::make_unique<CCollisionManager>(root.get(), nullptr);

        bulletFloorMesh = makeBulletMesh(floorPoints);
        bulletWallMesh = makeBulletMesh(wallPoints);
        // The true asks Bullet for quantised bounds in its tree. They are rounded outwards, which
        // is why CCollect tests the exact bounds again.
        bulletFloor = std::make_unique<btBvhTriangleMeshShape>(bulletFloorMesh.get(), true);
        bulletWalls = std::make_unique<btBvhTriangleMeshShape>(bulletWallMesh.get(), true);

        std::mt19937 random(seed);
        // Staying 100 units inside the edge keeps each point over the track's floor, though a box
        // or segment may still reach outside: a box at x = 100 starts at -107.
        std::uniform_real_distribution<float> place(100.0f, kTrackSize - 100.0f);
        std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
        for (int i = 0; i < kQueries; ++i)
        {
            const float x = place(random);
            const float z = place(random);
            points.emplace_back(x, 0, z);
            // A car's box: 4.5 by 2 metres, 1.5 high, at 92 units a metre.
            const vector3df base(x, groundHeight(x, z), z);
            // The offsets are half of 4.5 x 92 = 414 and half of 2 x 92 = 184. The height, 1.5 x
            // 92 = 138, is measured up from the ground, so the box stands on it and is not centred
            // on it.
            boxes.emplace_back(base - vector3df(207, 0, 92), base + vector3df(207, 138, 92));
            const float a = angle(random);
            const vector3df start = base + vector3df(0, 50, 0);
            // Cosine and sine make a level direction of length 1, so each segment is kWallRay long
            // whatever its angle.
            segments.emplace_back(start, start + vector3df(std::cos(a), 0, std::sin(a)) * kWallRay);
        }
        // Comes last because it needs both trees and all the queries.
        compareAnswers();
    }

    bool floorWorld(const vector3df& point, float& height) const
    {
        // TestFloorRay puts its answer into the y of the position it is given, so it works on a
        // copy and the shared query stays unchanged. The height means something only when the
        // result is true.
        vector3df pos = point;
        const bool hit = world->TestFloorRay(pos, true);
        height = pos.y;
        return hit;
    }
    // A ray down the world's floor range: its nearest hit is the highest.
    bool floorBullet(const vector3df& point, float& height) const
    {
        const btVector3 from(point.x, world->GetFloorMaxHeight(), point.z);
        const btVector3 to(point.x, world->GetFloorMinHeight(), point.z);
        CNearestHit callback(from, to);
        bulletFloor->performRaycast(&callback, from, to);
        // Turns the fraction along the ray back into a height: from 300 down to -300, a fraction
        // of 0.25 gives 150. On a miss this yields the bottom of the range, so callers must look
        // at the returned flag first.
        height = from.y() + (to.y() - from.y()) * callback.m_hitFraction;
        return callback.hit;
    }
    bool wallWorld(const line3df& segment, vector3df& point) const
    {
        // The call needs somewhere to put the normal, but only the point is compared.
        vector3df normal;
        return world->TestWallRay(segment.start, segment.end, point, normal, false);
    }
    bool wallBullet(const line3df& segment, vector3df& point) const
    {
        const btVector3 from(segment.start.x, segment.start.y, segment.start.z);
        const btVector3 to(segment.end.x, segment.end.y, segment.end.z);
        CNearestHit callback(from, to);
        bulletWalls->performRaycast(&callback, from, to);
        // The hit point lies the hit fraction of the way along the segment; after a miss this is
        // the far end, to be ignored.
        const btVector3 at = from.lerp(to, callback.m_hitFraction);
        point = vector3df(at.x(), at.y(), at.z());
        return callback.hit;
    }
    int boxWorld(const aabbox3df& box, triangle3df* out) const
    {
        int count = 0;
        world->GetWallCollisionTriangles(out, CCollisionManager::WALL_BUFFER_SIZE, count, box, nullptr);
        return count;
    }
    int boxBullet(const aabbox3df& box, triangle3df* out) const
    {
        // The collector's exact bounds test is part of the Bullet query and so of its time, since
        // without it the answer would hold extra triangles.
        CCollect collect(out, box);
        bulletWalls->processAllTriangles(&collect, btVector3(box.minEdge.x, box.minEdge.y, box.minEdge.z),
                                         btVector3(box.maxEdge.x, box.maxEdge.y, box.maxEdge.z));
        return collect.count;
    }

    // Counts the queries whose answers differ between the two sides.
    void compareAnswers()
    {
        for (const vector3df& p : points)
        {
            float a = 0;
            float b = 0;
            const bool hitA = floorWorld(p, a);
            const bool hitB = floorBullet(p, b);
            // A query differs if just one side hits, or if both hit at heights too far apart:
            // 10.00 and 10.04 agree, 10.00 and 10.06 do not. Heights after a double miss are not
            // looked at.
            floorDiffer += hitA != hitB || (hitA && std::abs(a - b) > kAnswerTolerance);
            // Only the world's hits are counted. That serves for both sides, because timing goes
            // ahead only when no query differs.
            floorHits += hitA;
        }
        for (const line3df& s : segments)
        {
            vector3df a;
            vector3df b;
            const bool hitA = wallWorld(s, a);
            const bool hitB = wallBullet(s, b);
            // As for the floor, but measured as the straight distance between the two hit points.
            wallDiffer += hitA != hitB || (hitA && a.getDistanceFrom(b) > kAnswerTolerance);
            wallHits += hitA;
        }
        triangle3df a[CCollisionManager::WALL_BUFFER_SIZE];
        triangle3df b[CCollisionManager::WALL_BUFFER_SIZE];
        // The world repeats a triangle for each quadtree leaf it stands in;
        // Bullet's triangles come in its own corner order.
        const auto sorted = [](const triangle3df& t) {
            // Sorting the corners gives a triangle one key whatever its corner order: A, B, C and
            // C, A, B become equal. The floats are compared exactly, which works because both
            // sides copied them from the same points.
            std::array<std::array<float, 3>, 3> corners = {{{t.pointA.x, t.pointA.y, t.pointA.z},
                                                            {t.pointB.x, t.pointB.y, t.pointB.z},
                                                            {t.pointC.x, t.pointC.y, t.pointC.z}}};
            std::sort(corners.begin(), corners.end());
            return corners;
        };
        for (const aabbox3df& box : boxes)
        {
            const int countA = boxWorld(box, a);
            const int countB = boxBullet(box, b);
            // Sets drop repeated triangles and ignore the order of reporting, leaving just the
            // question of which triangles were found.
            std::set<std::array<std::array<float, 3>, 3>> setA;
            std::set<std::array<std::array<float, 3>, 3>> setB;
            for (int i = 0; i < countA; ++i)
            {
                setA.insert(sorted(a[i]));
            }
            for (int i = 0; i < countB; ++i)
            {
                setB.insert(sorted(b[i]));
            }
            // A full buffer counts as a difference even if the sets match, since the world's list
            // may have been cut off there.
            boxDiffer += countA >= CCollisionManager::WALL_BUFFER_SIZE || setA != setB;
        }
    }

    std::vector<vector3df> floorPoints;
    std::vector<vector3df> wallPoints;
    boost::intrusive_ptr<scene::CMesh> floorMesh;
    boost::intrusive_ptr<scene::CMesh> wallMesh;
    std::unique_ptr<CCollisionManager> world;
    // The tree shapes below keep pointers to these meshes. Members are destroyed in reverse order,
    // so the meshes have to stay declared before the shapes.
    std::unique_ptr<btTriangleMesh> bulletFloorMesh;
    std::unique_ptr<btTriangleMesh> bulletWallMesh;
    std::unique_ptr<btBvhTriangleMeshShape> bulletFloor;
    std::unique_ptr<btBvhTriangleMeshShape> bulletWalls;
    // Entry i of the points, boxes and segments belongs to the same random place on the ground.
    std::vector<vector3df> points;
    std::vector<aabbox3df> boxes;
    std::vector<line3df> segments;
    // Filled once by compareAnswers. A differ count above zero stops the benchmarks of that kind
    // of query on this world.
    int floorDiffer = 0;
    int floorHits = 0;
    int wallDiffer = 0;
    int wallHits = 0;
    int boxDiffer = 0;
};

// Built on the first call and then kept, so the library's repeated calls of a benchmark do not
// rebuild or compare again. Callers fetch it before their timing loop, which keeps the build out
// of the measured time.
SWorld& track()
{
    static SWorld shared(makeFloor(), makeWalls(), 11);
    return shared;
}

SWorld& soup()
{
    // Floor and walls use different seeds, 5 and 6, as the same seed would give two copies of the
    // same triangles.
    static SWorld shared(makeSoup(5), makeSoup(6), 12);
    return shared;
}

// Runs query(i) over the queries in turn, unless the two sides' answers
// differ; reports the share of queries that hit.
template <class Query>
void runQueries(benchmark::State& state, int differ, int hits, std::size_t count, Query&& query)
{
    // A single differing query is enough. The error must be followed by a return, so that no
    // timing loop runs.
    if (differ != 0)
    {
        state.SkipWithError("the world and Bullet answer differently");
        return;
    }
    std::size_t i = 0;
    for (auto _ : state)
    {
        query(i);
        // Goes back to the first query after the last: with 1024 queries, 1023 is followed by 0.
        // The count must not be zero. This small cost is in the times of both sides alike.
        i = (i + 1) % count;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["hit share"] = static_cast<double>(hits) / static_cast<double>(count);
}

// Takes the function and not the world itself, so that registering the benchmark does not build
// anything; the world is made when the benchmark first runs.
void BM_FloorHeight_CollisionWorld(benchmark::State& state, SWorld& (*soupOf)())
{
    const SWorld& t = soupOf();
    runQueries(state, t.floorDiffer, t.floorHits, t.points.size(), [&](std::size_t i) {
        float height = 0;
        // Both the flag and the height are marked as used, so the compiler cannot drop the query
        // as having no effect.
        benchmark::DoNotOptimize(t.floorWorld(t.points[i], height));
        benchmark::DoNotOptimize(height);
    });
}
void BM_FloorHeight_Bullet(benchmark::State& state, SWorld& (*soupOf)())
{
    const SWorld& t = soupOf();
    runQueries(state, t.floorDiffer, t.floorHits, t.points.size(), [&](std::size_t i) {
        float height = 0;
        benchmark::DoNotOptimize(t.floorBullet(t.points[i], height));
        benchmark::DoNotOptimize(height);
    });
}
void BM_WallRay_CollisionWorld(benchmark::State& state, SWorld& (*soupOf)())
{
    const SWorld& t = soupOf();
    runQueries(state, t.wallDiffer, t.wallHits, t.segments.size(), [&](std::size_t i) {
        vector3df point;
        benchmark::DoNotOptimize(t.wallWorld(t.segments[i], point));
        benchmark::DoNotOptimize(point);
    });
}
void BM_WallRay_Bullet(benchmark::State& state, SWorld& (*soupOf)())
{
    const SWorld& t = soupOf();
    runQueries(state, t.wallDiffer, t.wallHits, t.segments.size(), [&](std::size_t i) {
        vector3df point;
        benchmark::DoNotOptimize(t.wallBullet(t.segments[i], point));
        benchmark::DoNotOptimize(point);
    });
}
// The first "track" is only the label in the benchmark's name, the second is the function passed
// as soupOf.
BENCHMARK_CAPTURE(BM_FloorHeight_CollisionWorld, track, track);
BENCHMARK_CAPTURE(BM_FloorHeight_Bullet, track, track);
BENCHMARK_CAPTURE(BM_FloorHeight_CollisionWorld, soup, soup);
BENCHMARK_CAPTURE(BM_FloorHeight_Bullet, soup, soup);
BENCHMARK_CAPTURE(BM_WallRay_CollisionWorld, track, track);
BENCHMARK_CAPTURE(BM_WallRay_Bullet, track, track);
BENCHMARK_CAPTURE(BM_WallRay_CollisionWorld, soup, soup);
BENCHMARK_CAPTURE(BM_WallRay_Bullet, soup, soup);

void BM_WallBox_CollisionWorld(benchmark::State& state)
{
    const SWorld& t = track();
    triangle3df out[CCollisionManager::WALL_BUFFER_SIZE];
    std::int64_t found = 0;
    // No hits are tallied for boxes, so the 0 makes "hit share" read zero here; the triangles per
    // query below are the figure to look at.
    runQueries(state, t.boxDiffer, 0, t.boxes.size(), [&](std::size_t i) {
        found += t.boxWorld(t.boxes[i], out);
        benchmark::DoNotOptimize(out);
    });
    // Counts what the world wrote, including a triangle repeated for several quadtree leaves. The
    // figure can therefore be higher than Bullet's although the sets of triangles are equal.
    state.counters["triangles/query"] = benchmark::Counter(static_cast<double>(found) / state.iterations());
}
BENCHMARK(BM_WallBox_CollisionWorld);

void BM_WallBox_Bullet(benchmark::State& state)
{
    const SWorld& t = track();
    triangle3df out[CCollisionManager::WALL_BUFFER_SIZE];
    std::int64_t found = 0;
    runQueries(state, t.boxDiffer, 0, t.boxes.size(), [&](std::size_t i) {
        // The total runs over all iterations, and the average is taken after the loop.
        found += t.boxBullet(t.boxes[i], out);
        benchmark::DoNotOptimize(out);
    });
    state.counters["triangles/query"] = benchmark::Counter(static_cast<double>(found) / state.iterations());
}
BENCHMARK(BM_WallBox_Bullet);

void BM_BuildFloor_Octree(benchmark::State& state)
{
    SWorld& t = track();
    for (auto _ : state)
    {
        // The selector is released at the end of each iteration, so the time covers building and
        // freeing the tree. The mesh it reads was made beforehand and is not part of it.
        auto selector = travik::adopt(new CustomOctTreeTriangleSelector(t.floorMesh.get(), nullptr, 2));
        benchmark::DoNotOptimize(selector->getTriangleCount());
    }
}
BENCHMARK(BM_BuildFloor_Octree)->Unit(benchmark::kMillisecond);

void BM_BuildFloor_Bullet(benchmark::State& state)
{
    SWorld& t = track();
    for (auto _ : state)
    {
        // Like the octree case, this times building and destroying the tree alone; copying the
        // triangles into Bullet's mesh happened in SWorld.
        btBvhTriangleMeshShape shape(t.bulletFloorMesh.get(), true);
        benchmark::DoNotOptimize(shape.getOptimizedBvh());
    }
}
BENCHMARK(BM_BuildFloor_Bullet)->Unit(benchmark::kMillisecond);

void BM_BuildWalls_Quadtree(benchmark::State& state)
{
    SWorld& t = track();
    for (auto _ : state)
    {
        // Built from the wall mesh and released within the iteration, so it compares directly with
        // BM_BuildWalls_Bullet.
        auto selector = travik::adopt(new CQuadTreeTriangleSelector(t.wallMesh.get(), nullptr, 4));
        benchmark::DoNotOptimize(selector->getTriangleCount());
    }
}
BENCHMARK(BM_BuildWalls_Quadtree)->Unit(benchmark::kMillisecond);

void BM_BuildWalls_Bullet(benchmark::State& state)
{
    SWorld& t = track();
    for (auto _ : state)
    {
        btBvhTriangleMeshShape shape(t.bulletWallMesh.get(), true);
        benchmark::DoNotOptimize(shape.getOptimizedBvh());
    }
}
BENCHMARK(BM_BuildWalls_Bullet)->Unit(benchmark::kMillisecond);

// A centre route of 400 points on a circle of radius 8000 over the track
// and a traffic line of 100 points beside it, finished as at a track load.
void BM_NavLineLanes(benchmark::State& state)
{
    SWorld& t = track();
    NavLineManager lines;
    const auto circle = [](int count, float radius) {
        std::vector<vector3df> points;
        for (int k = 0; k < count; ++k)
        {
            // The angle stops one step short of a full turn, so the first point is not repeated at
            // the end. Point 100 of 400 is a quarter turn, at (10000, 0, 18000) for a radius of
            // 8000.
            const float angle = 6.2831853f * static_cast<float>(k) / static_cast<float>(count);
            points.emplace_back(10000.0f + radius * std::cos(angle), 0.0f, 10000.0f + radius * std::sin(angle));
        }
        return points;
    };
    lines.m_navLines[0] = new NavLine(0, 0, "CENTER_ROUTE", NAVLINE_CENTER_ROUTE);
    lines.m_navLines[0]->m_points = circle(400, 8000.0f);
    lines.m_navLines[1] = new NavLine(1, 0, "traffic_ring", NAVLINE_TRAFFIC);
    // Around the centre at 10,000 this ring reaches from 1,000 to 19,000, so it stays over the
    // track's floor.
    lines.m_navLines[1]->m_points = circle(100, 9000.0f);
    for (int i = 0; i < 2; ++i)
    {
        // The points were assigned directly, so the separate count has to be brought into line by
        // hand before the lines are finished.
        lines.m_navLines[i]->m_pointCount = static_cast<std::uint32_t>(lines.m_navLines[i]->m_points.size());
    }
    lines.m_navLineCount = 2;
    // The navigation lines are given no world as an argument, so it is lent to them through the
    // static pointer. Ownership stays with the shared track.
    CCollisionManager::s_pInstance = t.world.get();
    for (auto _ : state)
    {
        lines.NavLineInitPostCollInit();
        benchmark::DoNotOptimize(lines.m_navLines[0]->m_lanes[0].data());
    }
    // Takes back the loan, so that code run later does not find this benchmark's world through the
    // static pointer.
    CCollisionManager::s_pInstance = nullptr;
    // 13 lanes of 400 points on the centre route and the traffic line's 100 make 5,300.
    state.counters["lane points"] = 13 * 400 + 100;
}
BENCHMARK(BM_NavLineLanes)->Unit(benchmark::kMillisecond);

} // namespace
