// Births, caps and deaths of the newer particle kind, and the forces acting
// on it, in a system whose appearance models do nothing.
#include "engine/ps/PForces.h"
#include "engine/ps/TNPSModels.h"
#include "engine/video/CVertexStreams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace travik::ps::test
{
namespace
{

using P = TNPSParticle;
using It = P*;

template <class Q> struct QuietSize : virtual IParticleContext<Q>
{
    void initPSizeModel() override {}
    void initPSize(Q*, Q*) override {}
    void applyPSize(Q*, Q*) override {}
};
template <class Q> struct QuietColor : virtual IParticleContext<Q>
{
    bool hasColorAnimationTrack() override { return false; }
    void initPColorModel() override {}
    void initPColor(Q*, Q*) override {}
    void applyPColor(Q*, Q*) override {}
};
// Moves particles by their velocity so that forces show in positions.
template <class Q> struct PlainMotion : virtual IParticleContext<Q>
{
    void initPMotionModel() override {}
    void initPMotion(Q*, Q*) override {}
    void applyPMotion(Q* first, Q* last) override
    {
        for (Q* p = first; p != last; ++p)
        {
            p->position += p->velocity * this->deltaTime;
        }
    }
};
template <class Q> struct QuietSpin : virtual IParticleContext<Q>
{
    void initPSpinModel() override {}
    void initPSpin(Q*, Q*) override {}
    void applyPSpin(Q*, Q*) override {}
};
template <class Q> struct QuietRender : virtual IParticleContext<Q>
{
    PRenderData* getRenderData(int) override { return nullptr; }
    boost::intrusive_ptr<video::CVertexStreams> getRenderVertexStreams() override { return nullptr; }
    std::uint32_t getRenderBufferSizeNeeded() const override { return 0; }
    void setRenderBuffer(void*, std::uint32_t) override {}
    void initPRenderDataModel() override {}
    void initPRenderData(Q*, Q*) override {}
    void applyPRenderData(Q*, Q*) override {}
};

std::unique_ptr<IParticleSystem<P>> makeSystem(float rate, std::int32_t cap, std::int32_t capVariation = 0)
{
    std::unique_ptr<IParticleSystem<P>> system(PSManager::getInstance().createParticleSystem<
        P, TNPSGenerationModel<P>, QuietSize<P>, QuietColor<P>, PEmitterModel<P>, PlainMotion<P>,
        PForcesModel<P>, QuietSpin<P>, TNPSLifeModel<P>, QuietRender<P>>());
    system->setParameter("BirthRate", rate);
    system->setParameter("MaxParticles", cap);
    system->setParameter("MaxParticlesVariation", capVariation);
    system->setParameter("Life", 100.0f);
    system->init();
    return system;
}

TEST(NewerKind, EmissionCarriesItsRemainderAndStopsAtTheCap)
{
    auto system = makeSystem(10, 0);
    std::vector<std::size_t> born;
    for (int step = 1; step <= 4; ++step)
    {
        const std::size_t before = system->getParticleCount();
        system->update(0.25f * step);
        born.push_back(system->getParticleCount() - before);
    }
    EXPECT_EQ(born, (std::vector<std::size_t>{2, 3, 2, 3}));

    auto capped = makeSystem(10, 5);
    capped->update(0.4f);
    EXPECT_EQ(capped->getParticleCount(), 4u);
    capped->update(0.8f);
    EXPECT_EQ(capped->getParticleCount(), 5u);
    auto* generation = dynamic_cast<TNPSGenerationModel<P>*>(capped.get());
    ASSERT_NE(generation, nullptr);
    capped->time = 1.2f;
    capped->lastTime = 0.8f;
    EXPECT_EQ(generation->generateParticles(), capped->end());
    EXPECT_EQ(capped->getParticleCount(), 5u);
}

TEST(NewerKind, DeathsKeepTheSurvivorsInOrder)
{
    auto system = makeSystem(0, 0);
    system->update(0);
    const float lifetimes[] = {5, 0.5f, 5, 0.5f, 0.5f, 5, 5};
    for (int i = 0; i < 7; ++i)
    {
        P p;
        p.lifetime = lifetimes[i];
        p.animOffset = static_cast<float>(i);
        system->particles.push_back(p);
    }
    system->update(1);
    std::vector<float> left;
    for (const P& p : system->particles)
    {
        left.push_back(p.animOffset);
    }
    EXPECT_EQ(left, (std::vector<float>{0, 2, 5, 6}));
}

TEST(NewerKind, RepeatedInitsKeepTheCapNearTheConfiguredOne)
{
    auto system = makeSystem(1000, 50, 10);
    auto* generation = dynamic_cast<TNPSGenerationModel<P>*>(system.get());
    ASSERT_NE(generation, nullptr);
    const std::int32_t first = generation->cap;
    // The seed draws a change that is not 0, so drift would show.
    EXPECT_NE(first, 50);
    for (int run = 0; run < 5; ++run)
    {
        system->init();
        // The generator restarts from the seed, so each init draws the same change.
        EXPECT_EQ(generation->cap, first);
        EXPECT_GE(generation->cap, 40);
        EXPECT_LE(generation->cap, 60);
        system->update(1);
        EXPECT_EQ(system->getParticleCount(), static_cast<std::uint32_t>(first));
    }
    EXPECT_EQ(generation->maxParticles, 50);

    // Hostile settings neither overflow the cap nor reach the allocator.
    auto huge = makeSystem(0, 2147483647, 2147483647);
    EXPECT_LE(dynamic_cast<TNPSGenerationModel<P>&>(*huge).getCap(), MaxParticleCount);
    auto flood = makeSystem(1e12f, 10);
    flood->update(1);
    EXPECT_EQ(flood->getParticleCount(), 10u);
}

// Only a configured 0 means no cap: a negative cap, or one that the random
// change takes to 0 or below, allows no particle.
TEST(NewerKind, OnlyAConfiguredZeroCapIsNoCap)
{
    const auto flooded = [](std::int32_t cap, std::int32_t capVariation)
    {
        auto system = makeSystem(5000, cap, capVariation);
        system->update(1);
        return system->getParticleCount();
    };
    EXPECT_EQ(flooded(0, 0), 5000u);
    EXPECT_EQ(flooded(0, 1000), 5000u);
    EXPECT_EQ(flooded(-5, 0), 0u);
    EXPECT_EQ(flooded(-2147483647 - 1, 0), 0u);
    // The change drawn at init is the same for both systems, with opposite
    // signs: one cap grows past 10, the other falls far below 0.
    const std::size_t up = flooded(10, 1000000);
    const std::size_t down = flooded(10, -1000000);
    EXPECT_EQ(std::min(up, down), 0u);
    EXPECT_EQ(std::max(up, down), 5000u);
}

TEST(NewerKind, GravityAndADeflectorActOnTheNewerRecord)
{
    auto system = makeSystem(0, 0);
    const core::CMatrix4<float> floor;
    core::CMatrix4<float> down;
    down[10] = -1;
    SGravityParams gravity{&down, 0.001f, 0, 0};
    SDeflectorParams bounce{&floor, 1, 0, 0, 0, 0, 10, 10};
    system->addPForce(new PForceProxy<P, PDeflector>(1, &bounce, floor));
    system->addPForce(new PForceProxy<P, PGravity>(0, &gravity));
    system->update(0);
    P p;
    p.position = {0, 0, 0.5f};
    p.lifetime = 100;
    system->particles.push_back(p);
    // Gravity gives -1 unit/s in the step; the crossing at z 0 sends the
    // particle back up, 0.3 in front of the floor, and it moves 1 more.
    system->update(1);
    ASSERT_EQ(system->getParticleCount(), 1u);
    EXPECT_FLOAT_EQ(system->particles[0].velocity.z, 1);
    EXPECT_FLOAT_EQ(system->particles[0].position.z, 1.3f);
}

} // namespace
} // namespace travik::ps::test
