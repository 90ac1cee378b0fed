// Touch picking and the camera's ellipsoid sweep on an 8,192-triangle
// height field (64 x 64 quads over 500 x 500 units), against Bullet on the
// same triangles in a plain triangle-mesh shape (no tree: Bullet walks every
// triangle, keeps those whose box meets the query's box, then runs its ray
// or sphere cast on each):
// - picking: the scene collision manager's nearest hit of a segment through
//   a flat triangle selector, against btCollisionWorld::rayTest (closest
//   hit) on the same segments;
// - sweep: a sphere of radius 2 moved 50 units down and across into the
//   ground, the collision manager's query without gravity (it also slides
//   along the ground after the hit, up to six passes), against
//   btCollisionWorld::convexSweepTest of a sphere of radius 2 (first contact
//   only).
// The octree selector the game gives its meshes is timed beside the flat
// list for picking.
#include "bench/scene/BenchTerrain.h"
#include "engine/scene/COctTreeTriangleSelector.h"
#include "engine/scene/CSceneCollisionManager.h"
#include "engine/scene/CTriangleSelector.h"

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <memory>
#include <random>
#include <vector>

namespace
{

using namespace travik;
using core::line3df;
using core::triangle3df;
using core::vector3df;

constexpr std::uint32_t kPickQuads = 64;
constexpr int kQueryCount = 512;
constexpr float kSphereRadius = 2.0f;

// Bullet's triangle-mesh shape without a tree (its constructor is for
// derived shapes only), typed as a custom concave shape so that Bullet's
// queries walk its triangles rather than look for a tree.
class CPlainTriangleMeshShape : public btTriangleMeshShape
{
public:
    explicit CPlainTriangleMeshShape(btStridingMeshInterface* mesh) : btTriangleMeshShape(mesh)
    {
        m_shapeType = CUSTOM_CONCAVE_SHAPE_TYPE;
    }
    const char* getName() const override { return "PlainTriangleMesh"; }
};

struct SPickingFixture
{
    SPickingFixture() : Terrain(benchterrain::makeTerrain(kPickQuads)), Mesh(benchterrain::makeMesh(Terrain))
    {
        Flat = std::make_unique<scene::CTriangleSelector>(Mesh, nullptr, false);
        Octree = std::make_unique<scene::COctTreeTriangleSelector>(Mesh, nullptr, 4, false);

        std::mt19937 random(5);
        std::uniform_real_distribution<float> place(-240.0f, 240.0f);
        std::uniform_real_distribution<float> slant(-60.0f, 60.0f);
        std::uniform_real_distribution<float> drift(-30.0f, 30.0f);
        for (int i = 0; i < kQueryCount; ++i)
        {
            const vector3df start(place(random), 40.0f, place(random));
            Rays.emplace_back(start, start + vector3df(slant(random), -80.0f, slant(random)));
            const vector3df from(place(random), 30.0f, place(random));
            Sweeps.emplace_back(from, vector3df(drift(random), -50.0f, drift(random)));
        }

        for (std::size_t i = 0; i < Terrain.Indices.size(); i += 3)
        {
            const vector3df& a = Terrain.Vertices[Terrain.Indices[i]];
            const vector3df& b = Terrain.Vertices[Terrain.Indices[i + 1]];
            const vector3df& c = Terrain.Vertices[Terrain.Indices[i + 2]];
            BulletMesh.addTriangle({a.x, a.y, a.z}, {b.x, b.y, b.z}, {c.x, c.y, c.z});
        }
        BulletShape = std::make_unique<CPlainTriangleMeshShape>(&BulletMesh);
        BulletShape->setMargin(0.0f);
        Object.setCollisionShape(BulletShape.get());
        World = std::make_unique<btCollisionWorld>(&Dispatcher, &Broadphase, &Configuration);
        World->addCollisionObject(&Object);
        World->updateAabbs();
    }
    ~SPickingFixture() { World->removeCollisionObject(&Object); }

    benchterrain::STerrain Terrain;
    boost::intrusive_ptr<const scene::IMesh> Mesh;
    std::unique_ptr<scene::CTriangleSelector> Flat;
    std::unique_ptr<scene::COctTreeTriangleSelector> Octree;
    std::vector<line3df> Rays;
    // Start and movement of each sweep.
    std::vector<std::pair<vector3df, vector3df>> Sweeps;

    btTriangleMesh BulletMesh{true, false};
    std::unique_ptr<CPlainTriangleMeshShape> BulletShape;
    btCollisionObject Object;
    btDefaultCollisionConfiguration Configuration;
    btCollisionDispatcher Dispatcher{&Configuration};
    btDbvtBroadphase Broadphase;
    std::unique_ptr<btCollisionWorld> World;
};

SPickingFixture& pickingFixture()
{
    static SPickingFixture shared;
    return shared;
}

void pickThrough(benchmark::State& state, const scene::ITriangleSelector& selector)
{
    SPickingFixture& f = pickingFixture();
    scene::CSceneCollisionManager manager(nullptr, nullptr);
    std::size_t query = 0;
    std::int64_t hits = 0;
    for (auto _ : state)
    {
        vector3df point;
        triangle3df triangle;
        hits += manager.getCollisionPoint(f.Rays[query], &selector, point, triangle) ? 1 : 0;
        benchmark::DoNotOptimize(point);
        query = (query + 1) % f.Rays.size();
    }
    state.counters["hit share"] = benchmark::Counter(static_cast<double>(hits) / state.iterations());
}

void BM_PickFlatSelector(benchmark::State& state)
{
    pickThrough(state, *pickingFixture().Flat);
}
BENCHMARK(BM_PickFlatSelector);

void BM_PickOctreeSelector(benchmark::State& state)
{
    pickThrough(state, *pickingFixture().Octree);
}
BENCHMARK(BM_PickOctreeSelector);

void BM_PickBulletRayTest(benchmark::State& state)
{
    SPickingFixture& f = pickingFixture();
    std::size_t query = 0;
    std::int64_t hits = 0;
    for (auto _ : state)
    {
        const line3df& ray = f.Rays[query];
        const btVector3 from(ray.start.x, ray.start.y, ray.start.z);
        const btVector3 to(ray.end.x, ray.end.y, ray.end.z);
        btCollisionWorld::ClosestRayResultCallback result(from, to);
        f.World->rayTest(from, to, result);
        hits += result.hasHit() ? 1 : 0;
        benchmark::DoNotOptimize(result.m_hitPointWorld);
        query = (query + 1) % f.Rays.size();
    }
    state.counters["hit share"] = benchmark::Counter(static_cast<double>(hits) / state.iterations());
}
BENCHMARK(BM_PickBulletRayTest);

void BM_SweepEllipsoid(benchmark::State& state)
{
    SPickingFixture& f = pickingFixture();
    scene::CSceneCollisionManager manager(nullptr, nullptr);
    const vector3df radius(kSphereRadius, kSphereRadius, kSphereRadius);
    std::size_t query = 0;
    for (auto _ : state)
    {
        const auto& [start, movement] = f.Sweeps[query];
        triangle3df triangle;
        bool falling = false;
        const vector3df end = manager.getCollisionResultPosition(f.Flat.get(), start, radius, movement, triangle,
                                                                 falling, 0.0005f, vector3df(0, 0, 0));
        benchmark::DoNotOptimize(end);
        query = (query + 1) % f.Sweeps.size();
    }
}
BENCHMARK(BM_SweepEllipsoid);

void BM_SweepBulletSphere(benchmark::State& state)
{
    SPickingFixture& f = pickingFixture();
    btSphereShape sphere(kSphereRadius);
    std::size_t query = 0;
    std::int64_t hits = 0;
    for (auto _ : state)
    {
        const auto& [start, movement] = f.Sweeps[query];
        const vector3df end = start + movement;
        btTransform from(btQuaternion::getIdentity(), btVector3(start.x, start.y, start.z));
        btTransform to(btQuaternion::getIdentity(), btVector3(end.x, end.y, end.z));
        btCollisionWorld::ClosestConvexResultCallback result(from.getOrigin(), to.getOrigin());
        f.World->convexSweepTest(&sphere, from, to, result);
        hits += result.hasHit() ? 1 : 0;
        benchmark::DoNotOptimize(result.m_hitPointWorld);
        query = (query + 1) % f.Sweeps.size();
    }
    state.counters["hit share"] = benchmark::Counter(static_cast<double>(hits) / state.iterations());
}
BENCHMARK(BM_SweepBulletSphere);

} // namespace
