// One step of the emitter-and-affector particle node at its limit of
// 16,250 live particles, with a gravity and a fade-out affector: every step
// about 1% of the particles expire and as many new ones arrive, so the
// step affects, moves, expires and compacts the whole array. Goal: well
// under 1 ms a step.
#include "engine/core/InitializationSteps.h"
#include "engine/scene/CParticleSystemSceneNode.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

using namespace travik;

constexpr std::uint32_t StepMs = 16;
constexpr std::uint32_t LifeMs = 1600;

// Hands out `count` particles a call, each living LifeMs from now.
class CSteadyEmitter : public scene::IParticleEmitter
{
public:
    std::int32_t emitt(std::uint32_t now, std::uint32_t, scene::SParticle*& out) override
    {
        batch.assign(count, scene::SParticle{});
        for (std::size_t i = 0; i < batch.size(); ++i)
        {
            scene::SParticle& p = batch[i];
            p.position.set(static_cast<float>(i % 97), 0.0f, static_cast<float>(i % 89));
            p.velocity.set(0.0f, 0.01f, 0.002f);
            p.startVelocity = p.velocity;
            p.startTime = now;
            p.endTime = now + LifeMs;
            p.color = p.startColor = video::SColor(255, 200, 100, 255);
        }
        out = batch.data();
        return static_cast<std::int32_t>(batch.size());
    }
    void setDirection(const core::vector3df&) override {}
    void setMinParticlesPerSecond(std::uint32_t) override {}
    void setMaxParticlesPerSecond(std::uint32_t) override {}
    void setMinStartColor(const video::SColor&) override {}
    void setMaxStartColor(const video::SColor&) override {}
    const core::vector3df& getDirection() const override { return direction; }
    std::uint32_t getMinParticlesPerSecond() const override { return 1; }
    std::uint32_t getMaxParticlesPerSecond() const override { return 10000; }
    const video::SColor& getMinStartColor() const override { return color; }
    const video::SColor& getMaxStartColor() const override { return color; }

    std::uint32_t count = 0;
    std::vector<scene::SParticle> batch;
    core::vector3df direction;
    video::SColor color;
};

void BM_ParticleStep16250(benchmark::State& state)
{
    travik::init();
    {
        auto* node = new scene::CParticleSystemSceneNode(false, 0, {0, 0, 0}, {0, 0, 0}, {1, 1, 1});
        auto* emitter = new CSteadyEmitter;
        node->setEmitter(emitter);
        emitter->drop();
        scene::IParticleAffector* gravity = node->createGravityAffector({0, -0.03f, 0}, 1000);
        scene::IParticleAffector* fade = node->createFadeOutParticleAffector(video::SColor(0, 0, 0, 0), 500);
        node->addAffector(gravity);
        node->addAffector(fade);
        gravity->drop();
        fade->drop();
        // Fill up over one life, so that the end times are spread evenly.
        std::uint32_t now = 1000;
        node->doParticleSystem(now);
        emitter->count = scene::CParticleSystemSceneNode::MaxParticles * StepMs / LifeMs + 1;
        for (std::uint32_t t = 0; t < LifeMs; t += StepMs)
        {
            node->doParticleSystem(now += StepMs);
        }
        for (auto _ : state)
        {
            node->doParticleSystem(now += StepMs);
            benchmark::DoNotOptimize(node->getBoundingBox());
        }
        state.counters["particles"] = node->getNumberOfParticles();
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * node->getNumberOfParticles());
        node->drop();
    }
    travik::exit();
}

BENCHMARK(BM_ParticleStep16250)->Unit(benchmark::kMicrosecond);

} // namespace
