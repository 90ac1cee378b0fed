// The particle-system framework and the first particle kind's models, run
// through a whole first-kind system: the step order, births, deaths,
// restarts, the named parameters and the forces list.
#include "engine/ps/PSFirstKind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace travik::ps::test
{
namespace
{

using System = IParticleSystem<SParticle>;

std::unique_ptr<System> makeSystem()
{
    std::unique_ptr<System> system(createFirstKindSystem(true));
    system->init();
    return system;
}

// A system with every draw-taking model busy.
std::unique_ptr<System> makeBusySystem()
{
    std::unique_ptr<System> system(createFirstKindSystem(true));
    system->setParameter("EmitterType", 1);
    system->setParameter("RadiusLength", 3.0f);
    system->setParameter("BirthRate", 40.0f);
    system->setParameter("MaxParticles", 30);
    system->setParameter("Life", 0.6f);
    system->setParameter("LifeVariation", 0.4f);
    system->setParameter("TargetSize", 2.0f);
    system->setParameter("SizeVariation", 0.5f);
    system->setParameter("Speed", 3.0f);
    system->setParameter("SpeedVariation", 0.5f);
    system->setParameter("Direction", vector3df(0, 1, 0));
    system->setParameter("DirectionVariation", 0.3f);
    system->setParameter("SpinTime", 2.0f);
    system->setParameter("SpinVariation", 0.5f);
    system->init();
    return system;
}

std::vector<SParticle> run(System& system, float from, float to, float step)
{
    for (float t = from; t <= to + 1e-6f; t += step)
    {
        system.update(t);
    }
    return system.particles;
}

void expectSameParticles(const std::vector<SParticle>& a, const std::vector<SParticle>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_EQ(a[i].position, b[i].position) << i;
        EXPECT_EQ(a[i].velocity, b[i].velocity) << i;
        EXPECT_EQ(a[i].lifetime, b[i].lifetime) << i;
        EXPECT_EQ(a[i].spinAngle, b[i].spinAngle) << i;
    }
}

TEST(ParticleFramework, AStepBackwardsRestartsFromTheSeed)
{
    std::unique_ptr<System> system = makeBusySystem();
    const std::vector<SParticle> first = run(*system, 0.1f, 1.5f, 0.1f);
    ASSERT_FALSE(first.empty());
    // Back to 0.1: the system empties and starts again from the seed.
    const std::vector<SParticle> second = run(*system, 0.1f, 1.5f, 0.1f);
    expectSameParticles(first, second);
    // A second system of the same settings gives the same particles too.
    std::unique_ptr<System> other = makeBusySystem();
    expectSameParticles(first, run(*other, 0.1f, 1.5f, 0.1f));
    // Another seed does not.
    std::unique_ptr<System> reseeded = makeBusySystem();
    reseeded->seed = 99;
    reseeded->init();
    const std::vector<SParticle> third = run(*reseeded, 0.1f, 1.5f, 0.1f);
    ASSERT_FALSE(third.empty());
    EXPECT_NE(first.front().position, third.front().position);
}

TEST(ParticleFramework, TheDeadAreRemovedAtTheirLifetime)
{
    std::unique_ptr<System> system = makeSystem();
    system->setParameter("BirthRate", 4.0f);
    system->setParameter("MaxParticles", 0);
    system->setParameter("Life", 0.5f);
    system->init();
    system->update(0.25f);
    ASSERT_EQ(system->getParticleCount(), 1u);
    EXPECT_EQ(system->particles[0].age, 0.25f);
    // The first particle's age reaches its lifetime exactly: it goes.
    system->update(0.5f);
    ASSERT_EQ(system->getParticleCount(), 1u);
    EXPECT_EQ(system->particles[0].age, 0.25f);

    // A negative age is dead too; survivors keep their order when none dies
    // before them, and the last survivor takes a dead particle's slot.
    system->particles.clear();
    for (const float age : {0.1f, -1.0f, 0.2f, 0.3f, 0.7f, 0.4f})
    {
        SParticle p;
        p.age = age;
        p.lifetime = 0.5f;
        system->particles.push_back(p);
    }
    system->setParameter("BirthRate", 0.0f);
    system->update(0.5f);
    std::vector<float> ages;
    for (const SParticle& p : system->particles)
    {
        ages.push_back(p.age);
    }
    EXPECT_EQ(ages, (std::vector<float>{0.1f, 0.4f, 0.2f, 0.3f}));

    // When everything is dead the array empties in one step.
    for (SParticle& p : system->particles)
    {
        p.age = 5;
    }
    system->update(0.5f);
    EXPECT_EQ(system->getParticleCount(), 0u);
}

TEST(ParticleFramework, AStepOfZeroTimeBearsAndAgesNothingButStillApplies)
{
    std::unique_ptr<System> system = makeBusySystem();
    system->update(0.5f);
    const std::vector<SParticle> before = system->particles;
    ASSERT_FALSE(before.empty());
    // Move the eye: the apply steps run and re-key the sort.
    auto* view = system->getParameter<core::CMatrix4<float>>("ViewMatrix");
    ASSERT_NE(view, nullptr);
    view->setTranslation({100, 0, 0});
    system->update(0.5f);
    EXPECT_EQ(system->deltaTime, 0.0f);
    ASSERT_EQ(system->particles.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i)
    {
        EXPECT_EQ(system->particles[i].age, before[i].age);
        EXPECT_EQ(system->particles[i].sortDistance,
                  (vector3df(100, 0, 0) - system->particles[i].position).getLengthSQ());
    }
    for (std::size_t i = 1; i < before.size(); ++i)
    {
        EXPECT_GE(system->particles[i - 1].sortDistance, system->particles[i].sortDistance);
    }
}

TEST(ParticleFramework, ParametersAreReachedByTheirNameHash)
{
    // Values of the hash computed by hand in python from its definition.
    EXPECT_EQ(IParticleContext<SParticle>::hashString(""), 0u);
    EXPECT_EQ(IParticleContext<SParticle>::hashString("BirthRate"), 2103889957u);
    EXPECT_EQ(IParticleContext<SParticle>::hashString("Direction"), 807505422u);
    EXPECT_EQ(IParticleContext<SParticle>::hashString("Speed"), 1889898220u);

    std::unique_ptr<System> system = makeSystem();
    EXPECT_TRUE(system->setParameter("Speed", 7.0f));
    EXPECT_EQ(*system->getParameter<float>("Speed"), 7.0f);
    EXPECT_FALSE(system->setParameter("NoSuchThing", 1.0f));
    EXPECT_EQ(system->getParameterAddress("NoSuchThing"), nullptr);
    // A value of another type than the field's is refused instead of being
    // written over the float and its neighbour.
    const float rateBefore = *system->getParameter<float>("BirthRate");
    const std::int32_t capBefore = *system->getParameter<std::int32_t>("MaxParticles");
    EXPECT_FALSE(system->setParameter("BirthRate", 1e300));
    EXPECT_EQ(*system->getParameter<float>("BirthRate"), rateBefore);
    EXPECT_EQ(*system->getParameter<std::int32_t>("MaxParticles"), capBefore);
    EXPECT_EQ(system->getParameter<double>("BirthRate"), nullptr);

    system->lockAxis(1, {0, 0, 0});
    EXPECT_TRUE(system->axisLocked[1]);
    EXPECT_EQ(system->lockedAxis[1], vector3df(0, 0, 0));
    system->lockAxis(0, {0, 4, 0});
    EXPECT_EQ(system->lockedAxis[0], vector3df(0, 0.5f, 0));
}

class CRecordingForce : public PForce<SParticle>
{
public:
    CRecordingForce(int id, int priority, std::vector<int>& order) : PForce(id, priority), m_order(order) {}
    void apply(SParticle*, SParticle*, IParticleContext<SParticle>&) override
    {
        m_order.push_back(getIdentifier());
    }

private:
    std::vector<int>& m_order;
};

TEST(ParticleFramework, ForcesActInPriorityOrderAndAreRemovedByIndexOrIdentity)
{
    std::unique_ptr<System> system = makeSystem();
    std::vector<int> order;
    EXPECT_EQ(system->addPForce(new CRecordingForce(1, 5, order)), 1);
    EXPECT_EQ(system->addPForce(new CRecordingForce(2, -3, order)), 2);
    EXPECT_EQ(system->addPForce(new CRecordingForce(3, 0, order)), 3);
    system->update(0.1f);
    EXPECT_EQ(order, (std::vector<int>{2, 3, 1}));

    // Every index counts, the first included; one past the end does nothing.
    auto& forces = dynamic_cast<PForcesModel<SParticle>&>(*system).forces;
    system->removePForce(0);
    ASSERT_EQ(forces.size(), 2u);
    EXPECT_EQ(forces[0]->getIdentifier(), 3);
    system->removePForce(2);
    EXPECT_EQ(forces.size(), 2u);
    system->removePForce(1);
    ASSERT_EQ(forces.size(), 1u);

    CRecordingForce probe(3, 0, order);
    system->removePForce(&probe);
    EXPECT_TRUE(forces.empty());
}

TEST(FirstKindModels, BirthsFollowTheRateAndStopAtTheCap)
{
    std::unique_ptr<System> system = makeSystem();
    system->setParameter("BirthRate", 4.0f);
    system->setParameter("MaxParticles", 0);
    system->setParameter("Life", 100.0f);
    system->init();
    auto& generation = dynamic_cast<PGenerationModel<SParticle>&>(*system);
    system->update(0.125f);
    EXPECT_EQ(system->getParticleCount(), 0u);
    EXPECT_EQ(generation.emissionAccumulator, 0.5f);
    system->update(0.25f);
    EXPECT_EQ(system->getParticleCount(), 1u);
    EXPECT_EQ(generation.emissionAccumulator, 0.0f);

    // Cap 5 with 3 alive and 3 more due: two are born and only they are
    // initialised (the three older ones keep their age).
    system->setParameter("MaxParticles", 5);
    system->setParameter("BirthRate", 3.0f);
    system->init();
    system->update(1.0f);
    ASSERT_EQ(system->getParticleCount(), 3u);
    system->update(2.0f);
    ASSERT_EQ(system->getParticleCount(), 5u);
    int older = 0;
    for (const SParticle& p : system->particles)
    {
        older += p.age == 2.0f;
    }
    EXPECT_EQ(older, 3);

    // Without a cap a huge rate stops at the system-wide limit instead of
    // failing the array's length check; a negative cap from data allows no
    // particle at all (only 0 means no cap).
    system->setParameter("MaxParticles", 0);
    system->setParameter("BirthRate", 1e30f);
    system->init();
    system->update(1.0f);
    EXPECT_EQ(system->getParticleCount(), MaxParticleCount);
    system->setParameter("MaxParticles", -7);
    system->init();
    system->update(1.0f);
    EXPECT_EQ(system->getParticleCount(), 0u);
    system->setParameter("BirthRate", std::nanf(""));
    system->init();
    system->update(1.0f);
    EXPECT_EQ(system->getParticleCount(), 0u);
}

TEST(FirstKindModels, SizeGrowsAndFades)
{
    std::unique_ptr<System> system = makeSystem();
    system->setParameter("TargetSize", 8.0f);
    system->setParameter("SizeGrowthTime", 1.0f);
    system->setParameter("SizeFadeTime", 0.5f);
    system->setParameter("Life", 10.0f);
    system->setParameter("BirthRate", 4.0f);
    system->init();
    system->update(0.25f);
    ASSERT_EQ(system->getParticleCount(), 1u);
    EXPECT_EQ(system->particles[0].size, 2.0f);
    // 0.2 s left of the fade's 0.5 s: 0.4 of the size, whatever the growth says.
    system->particles[0].age = 9.75f;
    system->setParameter("BirthRate", 0.0f);
    system->update(0.3f);
    EXPECT_NEAR(system->particles[0].size, 0.4f * 8, 1e-4);
}

TEST(FirstKindModels, VelocityIsDirectionTimesSpeed)
{
    std::unique_ptr<System> system = makeSystem();
    system->setParameter("Direction", vector3df(0, 0, 2));
    system->setParameter("Speed", 3.0f);
    system->setParameter("Life", 10.0f);
    system->setParameter("BirthRate", 10.0f);
    system->setParameter("MaxParticles", 0);
    system->init();
    system->update(0.5f);
    ASSERT_EQ(system->getParticleCount(), 5u);
    for (const SParticle& p : system->particles)
    {
        EXPECT_EQ(p.velocity, vector3df(0, 0, 3));
    }

    // Under a world turned a quarter about Y, the direction turns with it.
    core::CMatrix4<float> world;
    world[0] = 0;
    world[2] = -1;
    world[8] = 1;
    world[10] = 0;
    world.setIdentityFlag(false);
    system->worldMatrix = &world;
    system->init();
    system->update(0.5f);
    for (const SParticle& p : system->particles)
    {
        EXPECT_NEAR(p.velocity.x, 3, 1e-6);
        EXPECT_NEAR(p.velocity.z, 0, 1e-6);
    }

    // Without a direction every particle goes its own random way at the speed.
    system->setParameter("Direction", vector3df(0, 0, 0));
    system->init();
    system->update(0.5f);
    ASSERT_EQ(system->getParticleCount(), 5u);
    for (const SParticle& p : system->particles)
    {
        EXPECT_NEAR(p.velocity.getLength(), 3.0f, 1e-5);
    }
    EXPECT_NE(system->particles[0].velocity, system->particles[1].velocity);
}

TEST(FirstKindModels, ParticlesAreBornInTheEmitterDomainInWorldSpace)
{
    std::unique_ptr<System> system = makeSystem();
    system->setParameter("EmitterType", 0);
    system->setParameter("Width", 2.0f);
    system->setParameter("Height", 4.0f);
    system->setParameter("RadiusLength", 6.0f);
    system->setParameter("Life", 10.0f);
    system->setParameter("BirthRate", 100.0f);
    system->setParameter("MaxParticles", 0);
    core::CMatrix4<float> world;
    world.setTranslation({10, 20, 30});
    system->worldMatrix = &world;
    system->init();
    system->update(0.001f);
    system->update(1.0f);
    ASSERT_EQ(system->getParticleCount(), 100u);
    for (const SParticle& p : system->particles)
    {
        // Born in the box, then moved by no speed at all.
        EXPECT_LE(std::fabs(p.position.x - 10), 1.0f);
        EXPECT_LE(std::fabs(p.position.y - 20), 2.0f);
        EXPECT_LE(std::fabs(p.position.z - 30), 3.0f);
    }
}

// A track that records the times it is asked for and answers a fixed colour.
class CProbeTrack : public PTrack
{
public:
    void getValue(const void*, int timeMs, void* out, int&, bool) const override
    {
        times.push_back(timeMs);
        *static_cast<video::SColor*>(out) = video::SColor(10, 20, 30, 40);
    }
    mutable std::vector<int> times;
};

TEST(FirstKindModels, TracksAreSampledOverTheLifeAndCostDrawsOnlyWhenSet)
{
    const auto configure = [](System& s)
    {
        s.setParameter("AnimOffset", 1.0f);
        s.setParameter("AnimOffsetVariation", 0.5f);
        s.setParameter("Life", 4.0f);
        s.setParameter("BirthRate", 1.0f);
        s.setParameter("Speed", 1.0f);
    };
    std::unique_ptr<System> plain(createFirstKindSystem(true));
    configure(*plain);
    plain->init();
    std::unique_ptr<System> tracked(createFirstKindSystem(true));
    configure(*tracked);
    CProbeTrack track;
    tracked->setParameter<const PTrack*>("DiffuseColorTrack", &track);
    tracked->init();
    plain->update(1.0f);
    tracked->update(1.0f);
    ASSERT_EQ(plain->getParticleCount(), 1u);
    ASSERT_EQ(tracked->getParticleCount(), 1u);
    // The colour model draws the offset jitter only with a track, so every
    // later draw of the system moves.
    EXPECT_NE(plain->particles[0].velocity, tracked->particles[0].velocity);
    EXPECT_EQ(plain->particles[0].color.color, video::SColor(255, 255, 255, 255).color);
    EXPECT_EQ(tracked->particles[0].color.color, video::SColor(10, 20, 30, 40).color);
    EXPECT_TRUE(tracked->hasColorAnimationTrack());
    EXPECT_FALSE(plain->hasColorAnimationTrack());

    // Mapping type 1: half-way through a life of 4 with an animation length of
    // 2, the track is read at offset + 1 x multiplier seconds.
    tracked->setParameter("AnimOffsetVariation", 0.0f);
    tracked->setParameter("AnimKeyMappingType", 1);
    tracked->setParameter("AnimLength", 2.0f);
    tracked->setParameter("AnimScaleMultiplier", 1.5f);
    tracked->setParameter("BirthRate", 0.0f);
    tracked->init();
    tracked->particles.resize(1);
    tracked->particles[0].age = 1.5f;
    tracked->particles[0].lifetime = 4.0f;
    tracked->particles[0].animOffset = 1.0f;
    tracked->particles[0].animLength = 2.0f;
    track.times.clear();
    tracked->update(0.5f);
    ASSERT_EQ(track.times.size(), 1u);
    EXPECT_EQ(track.times[0], 2500);

    // A life far shorter than the animation gives a time past the int range:
    // it is held at the range's end rather than converted out of range.
    tracked->particles[0].age = 1e-21f;
    tracked->particles[0].lifetime = 1e-20f;
    tracked->particles[0].animOffset = 0;
    tracked->particles[0].animLength = 1e10f;
    track.times.clear();
    tracked->update(0.5f);
    ASSERT_EQ(track.times.size(), 1u);
    EXPECT_GT(track.times[0], 2000000000);
}

TEST(FirstKindModels, SpinTurnsAtItsRateAboutItsAxis)
{
    std::unique_ptr<System> system = makeSystem();
    system->setParameter("SpinTime", 2.0f);
    system->setParameter("SpinPhase", 0.5f);
    system->setParameter("SpinAxisType", 2);
    system->setParameter("Life", 10.0f);
    system->setParameter("BirthRate", 2.0f);
    system->init();
    system->update(0.5f);
    ASSERT_EQ(system->getParticleCount(), 1u);
    // No speed: the velocity axis stays zero.
    EXPECT_EQ(system->particles[0].spinAxis, vector3df(0, 0, 0));
    EXPECT_NEAR(system->particles[0].spinAngle, 0.5f + static_cast<float>(M_PI) / 2, 1e-5);

    system->setParameter("SpinAxisType", 1);
    system->setParameter("SpinAxis", vector3df(0, 3, 0));
    system->init();
    system->update(0.5f);
    EXPECT_EQ(system->particles[0].spinAxis, vector3df(0, 1, 0));
}

} // namespace
} // namespace travik::ps::test
