// Shadow-volume updates of a closed sphere of 20,000 triangles for two point
// lights: the facing-triangle method against the silhouette method, each
// without caps (depth pass) and with caps (depth fail). One iteration is one
// update: both volumes rebuilt, as a frame with two lights does. A kept
// silhouette under lights that stay put is measured beside them.
#include "engine/core/InitializationSteps.h"
#include "engine/scene/CMesh.h"
#include "engine/scene/CShadowVolumeSceneNode.h"
#include "engine/video/CNullDriver.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace
{

using namespace travik;

constexpr int kRings = 101;   // latitude steps, poles included
constexpr int kSegments = 100; // longitude steps

struct SSphere
{
    std::vector<float> positions;
    std::vector<std::uint16_t> indices;
};

// A closed unit sphere: two poles and rings of kSegments vertices, every
// triangle wound outwards; 2 x kSegments x (kRings - 1) = 20,000 triangles.
SSphere makeSphere()
{
    SSphere s;
    const auto push = [&](float x, float y, float z) { s.positions.insert(s.positions.end(), {x, y, z}); };
    push(0, 1, 0);
    for (int r = 1; r < kRings; ++r)
    {
        const double theta = std::numbers::pi * r / kRings;
        for (int k = 0; k < kSegments; ++k)
        {
            const double phi = 2 * std::numbers::pi * k / kSegments;
            push(static_cast<float>(std::sin(theta) * std::cos(phi)), static_cast<float>(std::cos(theta)),
                 static_cast<float>(std::sin(theta) * std::sin(phi)));
        }
    }
    push(0, -1, 0);
    const auto ring = [](int r, int k) { return static_cast<std::uint16_t>(1 + (r - 1) * kSegments + k % kSegments); };
    const auto bottom = static_cast<std::uint16_t>(1 + (kRings - 1) * kSegments);
    for (int k = 0; k < kSegments; ++k)
    {
        s.indices.insert(s.indices.end(), {0, ring(1, k + 1), ring(1, k)});
        for (int r = 1; r + 1 < kRings; ++r)
        {
            s.indices.insert(s.indices.end(), {ring(r, k), ring(r, k + 1), ring(r + 1, k)});
            s.indices.insert(s.indices.end(), {ring(r, k + 1), ring(r + 1, k + 1), ring(r + 1, k)});
        }
        s.indices.insert(s.indices.end(), {bottom, ring(kRings - 1, k), ring(kRings - 1, k + 1)});
    }
    return s;
}

boost::intrusive_ptr<scene::CMeshBuffer> makeBuffer(video::IVideoDriver& driver, const SSphere& s)
{
    const auto vertexBytes = static_cast<std::uint32_t>(s.positions.size() * 4);
    auto* vertexData = new std::uint8_t[vertexBytes];
    std::memcpy(vertexData, s.positions.data(), vertexBytes);
    auto streams = video::CVertexStreams::allocate(1u << video::EVA_POSITION);
    streams->setupStreams(driver.createBuffer(video::EBT_VERTEX, video::EBU_STATIC, vertexBytes, vertexData, true),
                          1u << video::EVA_POSITION);
    streams->VertexCount = static_cast<std::uint32_t>(s.positions.size() / 3);
    const auto indexBytes = static_cast<std::uint32_t>(s.indices.size() * 2);
    auto* indexData = new std::uint8_t[indexBytes];
    std::memcpy(indexData, s.indices.data(), indexBytes);
    video::CPrimitiveStream primitives;
    primitives.IndexBuffer = driver.createBuffer(video::EBT_INDEX, video::EBU_STATIC, indexBytes, indexData, true);
    primitives.IndexCount = static_cast<std::uint32_t>(s.indices.size());
    primitives.VertexEnd = streams->VertexCount;
    primitives.IndexType = video::EIT_16BIT;
    primitives.PrimitiveType = video::EPT_TRIANGLES;
    return new scene::CMeshBuffer(streams, primitives);
}

void BM_ShadowVolumeUpdate(benchmark::State& state)
{
    static const bool initialised = travik::init();
    (void)initialised;
    const auto type = static_cast<std::uint32_t>(state.range(0));
    const bool moving = state.range(1) != 0;
    video::CNullDriver driver(nullptr, video::SDriverParameters{});
    const SSphere sphere = makeSphere();
    const auto buffer = makeBuffer(driver, sphere);
    boost::intrusive_ptr<scene::CMesh> mesh(new scene::CMesh);
    mesh->addMeshBuffer(buffer, nullptr, nullptr);
    boost::intrusive_ptr<scene::CShadowVolumeSceneNode> node =
        adopt(new scene::CShadowVolumeSceneNode(&driver, mesh, -1, type, 50.0f));
    // The null driver holds one dynamic light: the update's per-light step
    // is called for the two lights directly, after an update without lights
    // has started the frame's volumes.
    std::uint32_t frame = 0;
    for (auto _ : state)
    {
        const float wobble = moving ? 0.001f * static_cast<float>(frame++ % 64) : 0.0f;
        node->updateShadowVolumes();
        node->createShadowVolume(*buffer, core::vector3df(3.0f + wobble, 4.0f, 1.0f), video::ELT_POINT);
        node->createShadowVolume(*buffer, core::vector3df(-2.0f, 5.0f + wobble, -3.0f), video::ELT_POINT);
        benchmark::DoNotOptimize(node->getVolume(1).indexCount);
    }
    state.counters["triangles/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 2.0 *
                                                           static_cast<double>(sphere.indices.size() / 3),
                                                       benchmark::Counter::kIsRate);
    state.counters["indices"] = static_cast<double>(node->getVolume(0).indexCount + node->getVolume(1).indexCount);
}

BENCHMARK(BM_ShadowVolumeUpdate)
    ->ArgNames({"type", "moving"})
    ->Args({scene::ESV_DYNAMIC_ZPASS_FACING, 1})
    ->Args({scene::ESV_DYNAMIC_ZFAIL_FACING, 1})
    ->Args({scene::ESV_DYNAMIC_ZPASS_SILHOUETTE, 1})
    ->Args({scene::ESV_DYNAMIC_ZFAIL_SILHOUETTE, 1})
    ->Args({scene::ESV_STATIC_ZFAIL_SILHOUETTE, 0})
    ->Unit(benchmark::kMillisecond);

} // namespace
