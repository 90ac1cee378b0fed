// The collision world on a 200,000-triangle synthetic track (a floor of
// 160,178 triangles, walls of 40,000) against Bullet's triangle-mesh tree
// on the same triangles: vertical floor queries (the highest floor under a
// point), wall box queries (the wall triangles whose bounds touch a car's
// box) and the build of both trees; and the load-time work of the
// navigation lines on that world (lengths, 13 lanes placed on the floor and
// checked by floor and wall rays, the centre route's tables).
#include "game/collision/CCollisionManager.h"
#include "game/track/NavLineManager.h"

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

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{

using namespace travik;
using core::aabbox3df;
using core::triangle3df;
using core::vector3df;

constexpr int kFloorQuads = 283; // 2 x 283 x 283 = 160,178 triangles
constexpr float kTrackSize = 20000.0f;
constexpr int kWallLines = 100;
constexpr int kPanelsPerLine = 200; // 100 x 200 x 2 = 40,000 triangles
constexpr int kQueries = 1024;

using test::CHeapBuffer;

float groundHeight(float x, float z)
{
    return 300.0f * std::sin(x * 0.0007f) * std::cos(z * 0.0005f);
}

// Three vertices a triangle, in mesh order.
std::vector<vector3df> makeFloor()
{
    std::vector<vector3df> points;
    const float cell = kTrackSize / kFloorQuads;
    const auto at = [&](int x, int z) {
        const float px = x * cell;
        const float pz = z * cell;
        return vector3df(px, groundHeight(px, pz), pz);
    };
    for (int x = 0; x < kFloorQuads; ++x)
    {
        for (int z = 0; z < kFloorQuads; ++z)
        {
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
                return line < 50 ? vector3df(at, groundHeight(at, u) + up, u) : vector3df(u, groundHeight(u, at) + up, at);
            };
            points.insert(points.end(), {corner(u0, -100), corner(u1, -100), corner(u1, 300)});
            points.insert(points.end(), {corner(u0, -100), corner(u1, 300), corner(u0, 300)});
        }
    }
    return points;
}

boost::intrusive_ptr<scene::CMesh> makeMesh(const std::vector<vector3df>& points)
{
    auto streams = video::CVertexStreams::allocate(1u << video::EVA_POSITION);
    const auto bytes = static_cast<std::uint32_t>(points.size() * sizeof(vector3df));
    boost::intrusive_ptr<video::IBuffer> vertices(new CHeapBuffer(video::EBT_VERTEX, bytes));
    std::memcpy(vertices->getData(), points.data(), bytes);
    streams->setupStreams(vertices, 1u << video::EVA_POSITION);
    streams->VertexCount = static_cast<std::uint32_t>(points.size());
    video::CPrimitiveStream primitives;
    primitives.IndexCount = streams->VertexCount;
    primitives.VertexEnd = streams->VertexCount;
    primitives.PrimitiveType = video::EPT_TRIANGLES;
    boost::intrusive_ptr<scene::CMesh> mesh(new scene::CMesh);
    mesh->addMeshBuffer(new scene::CMeshBuffer(streams, primitives), nullptr, nullptr);
    mesh->recalculateBoundingBox();
    return mesh;
}

std::unique_ptr<btTriangleMesh> makeBulletMesh(const std::vector<vector3df>& points)
{
    auto mesh = std::make_unique<btTriangleMesh>();
    for (std::size_t i = 0; i + 2 < points.size(); i += 3)
    {
        mesh->addTriangle(btVector3(points[i].x, points[i].y, points[i].z),
                          btVector3(points[i + 1].x, points[i + 1].y, points[i + 1].z),
                          btVector3(points[i + 2].x, points[i + 2].y, points[i + 2].z));
    }
    return mesh;
}

boost::intrusive_ptr<scene::ISceneNode> named(scene::ISceneNode* node, const char* name)
{
    boost::intrusive_ptr<scene::ISceneNode> held(node, false);
    held->setName(name);
    return held;
}

struct STrack
{
    STrack()
    {
        travik::init();
        floorPoints = makeFloor();
        wallPoints = makeWalls();
        floorMesh = makeMesh(floorPoints);
        wallMesh = makeMesh(wallPoints);
        auto root = named(new scene::CEmptySceneNode(-1), "collision root");
        auto floor = named(new scene::CEmptySceneNode(-1), "Collision_Floor");
        auto wall = named(new scene::CEmptySceneNode(-1), "Collision_Wall");
        floor->addChild(named(new scene::CMeshSceneNode(floorMesh, -1, {}, {0, 0, 0, 1}, {1, 1, 1}), "floor").get());
        wall->addChild(named(new scene::CMeshSceneNode(wallMesh, -1, {}, {0, 0, 0, 1}, {1, 1, 1}), "walls").get());
        root->addChild(floor.get());
        root->addChild(wall.get());
        root->grab();
        world = std::make_unique<CCollisionManager>(root.get(), nullptr);

        bulletFloorMesh = makeBulletMesh(floorPoints);
        bulletWallMesh = makeBulletMesh(wallPoints);
        bulletFloor = std::make_unique<btBvhTriangleMeshShape>(bulletFloorMesh.get(), true);
        bulletWalls = std::make_unique<btBvhTriangleMeshShape>(bulletWallMesh.get(), true);

        std::mt19937 random(11);
        std::uniform_real_distribution<float> place(100.0f, kTrackSize - 100.0f);
        for (int i = 0; i < kQueries; ++i)
        {
            const float x = place(random);
            const float z = place(random);
            points.emplace_back(x, 0, z);
            // A car's box: 4.5 by 2 metres, 1.5 high, at 92 units a metre.
            const vector3df base(x, groundHeight(x, z), z);
            boxes.emplace_back(base - vector3df(207, 0, 92), base + vector3df(207, 138, 92));
        }
    }

    std::vector<vector3df> floorPoints;
    std::vector<vector3df> wallPoints;
    boost::intrusive_ptr<scene::CMesh> floorMesh;
    boost::intrusive_ptr<scene::CMesh> wallMesh;
    std::unique_ptr<CCollisionManager> world;
    std::unique_ptr<btTriangleMesh> bulletFloorMesh;
    std::unique_ptr<btTriangleMesh> bulletWallMesh;
    std::unique_ptr<btBvhTriangleMeshShape> bulletFloor;
    std::unique_ptr<btBvhTriangleMeshShape> bulletWalls;
    std::vector<vector3df> points;
    std::vector<aabbox3df> boxes;
};

STrack& track()
{
    static STrack shared;
    return shared;
}

void BM_FloorHeight_CollisionWorld(benchmark::State& state)
{
    STrack& t = track();
    std::size_t i = 0;
    for (auto _ : state)
    {
        vector3df pos = t.points[i];
        benchmark::DoNotOptimize(t.world->TestFloorRay(pos, true));
        benchmark::DoNotOptimize(pos.y);
        i = (i + 1) % t.points.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloorHeight_CollisionWorld);

// The nearest hit of a ray cast down from the top of the floor's height
// range: the highest floor, as the world answers it.
class CNearestHit : public btTriangleRaycastCallback
{
public:
    CNearestHit(const btVector3& from, const btVector3& to) : btTriangleRaycastCallback(from, to) {}
    btScalar reportHit(const btVector3&, btScalar fraction, int, int) override
    {
        hit = true;
        return fraction;
    }
    bool hit = false;
};

void BM_FloorHeight_Bullet(benchmark::State& state)
{
    STrack& t = track();
    const float top = t.world->GetFloorMaxHeight();
    const float bottom = t.world->GetFloorMinHeight();
    std::size_t i = 0;
    for (auto _ : state)
    {
        const vector3df& p = t.points[i];
        const btVector3 from(p.x, top, p.z);
        const btVector3 to(p.x, bottom, p.z);
        CNearestHit callback(from, to);
        t.bulletFloor->performRaycast(&callback, from, to);
        benchmark::DoNotOptimize(from.y() + (to.y() - from.y()) * callback.m_hitFraction);
        i = (i + 1) % t.points.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloorHeight_Bullet);

void BM_WallBox_CollisionWorld(benchmark::State& state)
{
    STrack& t = track();
    triangle3df out[CCollisionManager::WALL_BUFFER_SIZE];
    std::size_t i = 0;
    std::int64_t found = 0;
    for (auto _ : state)
    {
        int count = 0;
        t.world->GetWallCollisionTriangles(out, CCollisionManager::WALL_BUFFER_SIZE, count, t.boxes[i], nullptr);
        found += count;
        benchmark::DoNotOptimize(out);
        i = (i + 1) % t.boxes.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["triangles/query"] = benchmark::Counter(static_cast<double>(found) / state.iterations());
}
BENCHMARK(BM_WallBox_CollisionWorld);

// Copies the triangles Bullet's tree reports for a box, as many as the
// world's buffer holds.
class CCollect : public btTriangleCallback
{
public:
    explicit CCollect(triangle3df* out) : m_out(out) {}
    void processTriangle(btVector3* t, int, int) override
    {
        if (count < CCollisionManager::WALL_BUFFER_SIZE)
        {
            m_out[count++] = triangle3df(vector3df(t[0].x(), t[0].y(), t[0].z()),
                                         vector3df(t[1].x(), t[1].y(), t[1].z()),
                                         vector3df(t[2].x(), t[2].y(), t[2].z()));
        }
    }
    int count = 0;

private:
    triangle3df* m_out;
};

void BM_WallBox_Bullet(benchmark::State& state)
{
    STrack& t = track();
    triangle3df out[CCollisionManager::WALL_BUFFER_SIZE];
    std::size_t i = 0;
    std::int64_t found = 0;
    for (auto _ : state)
    {
        const aabbox3df& box = t.boxes[i];
        CCollect collect(out);
        t.bulletWalls->processAllTriangles(&collect, btVector3(box.minEdge.x, box.minEdge.y, box.minEdge.z),
                                           btVector3(box.maxEdge.x, box.maxEdge.y, box.maxEdge.z));
        found += collect.count;
        benchmark::DoNotOptimize(out);
        i = (i + 1) % t.boxes.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["triangles/query"] = benchmark::Counter(static_cast<double>(found) / state.iterations());
}
BENCHMARK(BM_WallBox_Bullet);

void BM_BuildFloor_Octree(benchmark::State& state)
{
    STrack& t = track();
    for (auto _ : state)
    {
        auto selector = travik::adopt(new CustomOctTreeTriangleSelector(t.floorMesh.get(), nullptr, 2));
        benchmark::DoNotOptimize(selector->getTriangleCount());
    }
}
BENCHMARK(BM_BuildFloor_Octree)->Unit(benchmark::kMillisecond);

void BM_BuildFloor_Bullet(benchmark::State& state)
{
    STrack& t = track();
    for (auto _ : state)
    {
        btBvhTriangleMeshShape shape(t.bulletFloorMesh.get(), true);
        benchmark::DoNotOptimize(shape.getOptimizedBvh());
    }
}
BENCHMARK(BM_BuildFloor_Bullet)->Unit(benchmark::kMillisecond);

void BM_BuildWalls_Quadtree(benchmark::State& state)
{
    STrack& t = track();
    for (auto _ : state)
    {
        auto selector = travik::adopt(new CQuadTreeTriangleSelector(t.wallMesh.get(), nullptr, 4));
        benchmark::DoNotOptimize(selector->getTriangleCount());
    }
}
BENCHMARK(BM_BuildWalls_Quadtree)->Unit(benchmark::kMillisecond);

void BM_BuildWalls_Bullet(benchmark::State& state)
{
    STrack& t = track();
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
    STrack& t = track();
    NavLineManager lines;
    const auto circle = [](int count, float radius) {
        std::vector<vector3df> points;
        for (int k = 0; k < count; ++k)
        {
            const float angle = 6.2831853f * static_cast<float>(k) / static_cast<float>(count);
            points.emplace_back(10000.0f + radius * std::cos(angle), 0.0f, 10000.0f + radius * std::sin(angle));
        }
        return points;
    };
    lines.m_navLines[0] = new NavLine(0, 0, "CENTER_ROUTE", NAVLINE_CENTER_ROUTE);
    lines.m_navLines[0]->m_points = circle(400, 8000.0f);
    lines.m_navLines[1] = new NavLine(1, 0, "traffic_ring", NAVLINE_TRAFFIC);
    lines.m_navLines[1]->m_points = circle(100, 9000.0f);
    for (int i = 0; i < 2; ++i)
    {
        lines.m_navLines[i]->m_pointCount = static_cast<std::uint32_t>(lines.m_navLines[i]->m_points.size());
    }
    lines.m_navLineCount = 2;
    CCollisionManager::s_pInstance = t.world.get();
    for (auto _ : state)
    {
        lines.NavLineInitPostCollInit();
        benchmark::DoNotOptimize(lines.m_navLines[0]->m_lanes[0].data());
    }
    CCollisionManager::s_pInstance = nullptr;
    state.counters["lane points"] = 13 * 400 + 100;
}
BENCHMARK(BM_NavLineLanes)->Unit(benchmark::kMillisecond);

} // namespace
