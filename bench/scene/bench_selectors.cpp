// Segment queries on a 100,352-triangle terrain: the octree selector against
// the flat list it is built from, and against Embree's rtcIntersect1 on the
// same rays. The selectors report every triangle a segment crosses; Embree
// reports the nearest; on this height field the two mostly coincide.
#include "bench/scene/BenchTerrain.h"
#include "engine/scene/COctTreeTriangleSelector.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "engine/testing/HeapBuffer.h"
#include "engine/video/IBuffer.h"

#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace
{

using namespace travik;
using core::line3df;
using core::triangle3df;
using core::vector3df;

// 224 x 224 quads of two triangles over 500 x 500 units.
constexpr std::uint32_t kQuads = 224;
constexpr int kRayCount = 1024;

using benchterrain::makeMesh;
using benchterrain::STerrain;

// 224 x 224 quads.
STerrain makeTerrain()
{
    return benchterrain::makeTerrain(kQuads);
}

// Pick and collision rays: from above the terrain down through it, slanted
// by up to 60 units, as a camera or a car probe would cast them.
std::vector<line3df> makeRays()
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(-240.0f, 240.0f);
    std::uniform_real_distribution<float> slant(-60.0f, 60.0f);
    std::vector<line3df> rays;
    for (int i = 0; i < kRayCount; ++i)
    {
        const vector3df start(place(random), 40.0f, place(random));
        rays.emplace_back(start, start + vector3df(slant(random), -80.0f, slant(random)));
    }
    return rays;
}

struct SFixture
{
    SFixture()
        : Terrain(makeTerrain()), Mesh(makeMesh(Terrain)), Rays(makeRays()), Flat(Mesh, nullptr, false)
    {
    }

    // Built on first use, one per split threshold.
    const scene::COctTreeTriangleSelector& octree(std::int32_t threshold)
    {
        std::unique_ptr<scene::COctTreeTriangleSelector>& slot = Octrees[threshold];
        if (slot == nullptr)
        {
            slot = std::make_unique<scene::COctTreeTriangleSelector>(Mesh, nullptr, threshold, false);
        }
        return *slot;
    }

    STerrain Terrain;
    boost::intrusive_ptr<const scene::IMesh> Mesh;
    std::vector<line3df> Rays;
    scene::CTriangleSelector Flat;
    std::map<std::int32_t, std::unique_ptr<scene::COctTreeTriangleSelector>> Octrees;
};

SFixture& fixture()
{
    static SFixture shared;
    return shared;
}

void segmentQueries(benchmark::State& state, const scene::ITriangleSelector& selector)
{
    const std::vector<line3df>& rays = fixture().Rays;
    triangle3df hits[64];
    std::size_t ray = 0;
    std::int64_t found = 0;
    for (auto _ : state)
    {
        std::int32_t count = 0;
        selector.getTriangles(hits, 64, count, rays[ray], nullptr);
        found += count;
        benchmark::DoNotOptimize(hits);
        ray = (ray + 1) % rays.size();
    }
    state.counters["hits/ray"] = benchmark::Counter(static_cast<double>(found) / state.iterations());
}

void BM_SegmentFlatSelector(benchmark::State& state)
{
    segmentQueries(state, fixture().Flat);
}
BENCHMARK(BM_SegmentFlatSelector);

// The argument is the split threshold: the game uses 2 for its track, 4 for
// camera and ray-cast geometry and 128 for one-off meshes.
void BM_SegmentOctreeSelector(benchmark::State& state)
{
    segmentQueries(state, fixture().octree(static_cast<std::int32_t>(state.range(0))));
}
BENCHMARK(BM_SegmentOctreeSelector)->Arg(2)->Arg(4)->Arg(128);

// The same terrain in an Embree scene, built once; the rays run from the
// segment's start along its vector up to its end.
class CEmbreeScene
{
public:
    explicit CEmbreeScene(const STerrain& terrain) : m_device(rtcNewDevice(nullptr)), m_scene(rtcNewScene(m_device))
    {
        RTCGeometry geometry = rtcNewGeometry(m_device, RTC_GEOMETRY_TYPE_TRIANGLE);
        auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(
            geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), terrain.Vertices.size()));
        std::memcpy(vertices, terrain.Vertices.data(), terrain.Vertices.size() * 3 * sizeof(float));
        auto* indices = static_cast<std::uint32_t*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0,
                                                                            RTC_FORMAT_UINT3, 3 * sizeof(std::uint32_t),
                                                                            terrain.Indices.size() / 3));
        std::memcpy(indices, terrain.Indices.data(), terrain.Indices.size() * sizeof(std::uint32_t));
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(m_scene, geometry);
        rtcReleaseGeometry(geometry);
        rtcCommitScene(m_scene);
    }
    ~CEmbreeScene()
    {
        rtcReleaseScene(m_scene);
        rtcReleaseDevice(m_device);
    }
    CEmbreeScene(const CEmbreeScene&) = delete;
    CEmbreeScene& operator=(const CEmbreeScene&) = delete;

    bool intersect(const line3df& line) const
    {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRayHit hit{};
        const vector3df direction = line.getVector();
        hit.ray.org_x = line.start.x;
        hit.ray.org_y = line.start.y;
        hit.ray.org_z = line.start.z;
        hit.ray.dir_x = direction.x;
        hit.ray.dir_y = direction.y;
        hit.ray.dir_z = direction.z;
        hit.ray.tnear = 0.0f;
        hit.ray.tfar = 1.0f;
        hit.ray.mask = 0xFFFFFFFFu;
        hit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(m_scene, &context, &hit);
        return hit.hit.geomID != RTC_INVALID_GEOMETRY_ID;
    }

private:
    RTCDevice m_device;
    RTCScene m_scene;
};

void BM_SegmentEmbreeIntersect1(benchmark::State& state)
{
    static const CEmbreeScene scene(fixture().Terrain);
    const std::vector<line3df>& rays = fixture().Rays;
    std::size_t ray = 0;
    std::int64_t found = 0;
    for (auto _ : state)
    {
        found += scene.intersect(rays[ray]) ? 1 : 0;
        ray = (ray + 1) % rays.size();
    }
    state.counters["hits/ray"] = benchmark::Counter(static_cast<double>(found) / state.iterations());
}
BENCHMARK(BM_SegmentEmbreeIntersect1);

} // namespace
