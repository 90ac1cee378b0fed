// One first-kind billboard system per frame at a steady particle count: the
// step (births, models, deaths, box and back-to-front sort) and the bake of
// every particle into the vertex buffer, as the particle node does each
// frame. Counters give the cost per particle. The back-to-front order is
// also timed beside std::sort of the distance keys alone, which moves no
// particle at all.
#include "engine/ps/PSFirstKind.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace
{

using namespace travik;
using namespace travik::ps;

constexpr float FrameSeconds = 1.0f / 60.0f;

boost::intrusive_ptr<video::IBuffer> clientBuffer(video::E_BUFFER_TYPE type, std::uint32_t size, void* data)
{
    return new video::CNullDriver::CBuffer(type, video::EBU_CLIENT_ONLY, size, data, true);
}

boost::intrusive_ptr<scene::CMeshBuffer> quadTemplate()
{
    constexpr std::uint32_t mask = 0x60003;
    boost::intrusive_ptr<video::CVertexStreams> streams = video::CVertexStreams::allocate(mask);
    const boost::intrusive_ptr<video::IBuffer> vertices = clientBuffer(video::EBT_VERTEX, 0, nullptr);
    const std::uint16_t stride = streams->setupStreams(vertices, mask);
    vertices->reset(4u * stride, new std::uint8_t[4u * stride](), true);
    streams->VertexCount = 4;
    video::CPrimitiveStream primitives;
    primitives.IndexBuffer = clientBuffer(video::EBT_INDEX, 12, new std::uint16_t[6]{0, 1, 2, 0, 2, 3});
    primitives.IndexCount = 6;
    primitives.VertexEnd = 4;
    primitives.IndexType = video::EIT_16BIT;
    primitives.PrimitiveType = video::EPT_TRIANGLES;
    return new scene::CMeshBuffer(streams, primitives);
}

// A smoke-like system holding `count` particles from its first second on:
// `count` born a second, each living one second.
struct SSmoke
{
    explicit SSmoke(std::int32_t count) : mesh(quadTemplate())
    {
        system.reset(createFirstKindSystem(true));
        IParticleSystem<SParticle>& s = *system;
        s.setParameter("EmitterType", 1);
        s.setParameter("RadiusLength", 2.0f);
        s.setParameter("MaxParticles", count);
        s.setParameter("BirthRate", static_cast<float>(count));
        s.setParameter("Life", 1.0f);
        s.setParameter("LifeVariation", 0.1f);
        s.setParameter("TargetSize", 0.5f);
        s.setParameter("SizeVariation", 0.3f);
        s.setParameter("SizeGrowthTime", 0.3f);
        s.setParameter("SizeFadeTime", 0.3f);
        s.setParameter("Speed", 2.0f);
        s.setParameter("SpeedVariation", 0.5f);
        s.setParameter("Direction", vector3df(0, 1, 0));
        s.setParameter("DirectionVariation", 0.4f);
        s.setParameter("SpinTime", 2.0f);
        s.setParameter("SpinVariation", 0.5f);
        s.setParameter<scene::CMeshBuffer*>("RenderMesh", mesh.get());
        const std::uint32_t indices = static_cast<std::uint32_t>(count) * 6;
        s.setParameter("OutIndexBuffer",
                       clientBuffer(video::EBT_INDEX, indices * 2, new std::uint16_t[indices]()));
        s.getParameter<core::CMatrix4<float>>("ViewMatrix")->setTranslation({0, 2, -8});
        s.worldMatrix = &world;
        s.init();
        memory.resize(s.getRenderBufferSizeNeeded());
        s.setRenderBuffer(memory.data(), static_cast<std::uint32_t>(memory.size()));
        // A second and a half to reach the steady count.
        for (int frame = 0; frame < 90; ++frame)
        {
            step();
        }
    }

    void step()
    {
        time += FrameSeconds;
        system->update(time);
    }

    core::CMatrix4<float> world;
    boost::intrusive_ptr<scene::CMeshBuffer> mesh;
    std::unique_ptr<IParticleSystem<SParticle>> system;
    std::vector<std::uint8_t> memory;
    float time = 0;
};

void perParticle(benchmark::State& state, std::size_t particles)
{
    state.counters["particles"] = static_cast<double>(particles);
    state.counters["s/particle"] =
        benchmark::Counter(static_cast<double>(particles),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_UpdateAndBake(benchmark::State& state)
{
    SSmoke smoke(static_cast<std::int32_t>(state.range(0)));
    for (auto _ : state)
    {
        smoke.step();
        benchmark::DoNotOptimize(smoke.system->getRenderData(0));
        benchmark::ClobberMemory();
    }
    perParticle(state, smoke.system->getParticleCount());
}
BENCHMARK(BM_UpdateAndBake)->Arg(200)->Arg(10000)->Arg(16000)->Unit(benchmark::kMicrosecond);

void BM_UpdateOnly(benchmark::State& state)
{
    SSmoke smoke(static_cast<std::int32_t>(state.range(0)));
    for (auto _ : state)
    {
        smoke.step();
        benchmark::ClobberMemory();
    }
    perParticle(state, smoke.system->getParticleCount());
}
BENCHMARK(BM_UpdateOnly)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_BakeOnly(benchmark::State& state)
{
    SSmoke smoke(static_cast<std::int32_t>(state.range(0)));
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(smoke.system->getRenderData(0));
        benchmark::ClobberMemory();
    }
    perParticle(state, smoke.system->getParticleCount());
}
BENCHMARK(BM_BakeOnly)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The back-to-front order both ways, from the same shuffled frame of
// particles: the system's own step (distances, box and order, records
// moved), and std::sort of the distance keys alone after computing them.
void BM_OrderParticles(benchmark::State& state)
{
    SSmoke smoke(static_cast<std::int32_t>(state.range(0)));
    std::vector<SParticle> source = smoke.system->particles;
    std::shuffle(source.begin(), source.end(), std::mt19937(7));
    IParticleSystem<SParticle>& system = *smoke.system;
    for (auto _ : state)
    {
        state.PauseTiming();
        std::copy(source.begin(), source.end(), system.particles.begin());
        state.ResumeTiming();
        system.applyPRenderData(system.begin(), system.end());
        benchmark::DoNotOptimize(system.particles.data());
    }
    perParticle(state, source.size());
}
BENCHMARK(BM_OrderParticles)->Arg(10000);

void BM_SortKeysAlone(benchmark::State& state)
{
    SSmoke smoke(static_cast<std::int32_t>(state.range(0)));
    std::vector<SParticle> source = smoke.system->particles;
    std::shuffle(source.begin(), source.end(), std::mt19937(7));
    const core::CMatrix4<float>& view = *smoke.system->getParameter<core::CMatrix4<float>>("ViewMatrix");
    const vector3df eye(view[12], view[13], view[14]);
    std::vector<float> keys(source.size());
    for (auto _ : state)
    {
        for (std::size_t i = 0; i < source.size(); ++i)
        {
            keys[i] = (eye - source[i].position).getLengthSQ();
        }
        std::sort(keys.begin(), keys.end(), std::greater<float>());
        benchmark::DoNotOptimize(keys.data());
    }
    perParticle(state, source.size());
}
BENCHMARK(BM_SortKeysAlone)->Arg(10000);

} // namespace

BENCHMARK_MAIN();
