// Gravity, wind and the deflector acting on particles. Expected values were
// worked out with numpy by tools/ps_forces_oracle.py.
#include "engine/ps/PForces.h"
#include "engine/ps/PSFirstKind.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace travik::ps::test
{
namespace
{

using System = IParticleSystem<SParticle>;

// Checks gravity, wind and the deflector against worked figures, mostly by applying one force
// directly to particles placed by hand. This function builds the matrices that place the forces,
// and Fixture supplies a system whose step length is set without running a whole update. Parameter
// blocks hold pointers to these matrices, and the proxies point at the blocks, so both must
// outlive the force. The last test runs a full system step instead, to cover the order of forces
// and their removal.
core::CMatrix4<float> frame(vector3df x, vector3df y, vector3df z, vector3df t)
{
    core::CMatrix4<float> m;
    const vector3df axes[4] = {x, y, z, t};
    for (int c = 0; c < 4; ++c)
    {
        // Each axis fills three consecutive elements and the translation lands in 12, 13 and 14.
        // Elements 3, 7, 11 and 15 keep what the default matrix holds.
        m[4 * c] = axes[c].x;
        m[4 * c + 1] = axes[c].y;
        m[4 * c + 2] = axes[c].z;
    }
    return m;
}

const core::CMatrix4<float> Upright = frame({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {4, 6, 3});
// The Z axis (0, 0.6, 0.8) has length 1, so a planar force splits 0.6 to 0.8 between y and z. The
// planar wind moves 0.002 x 1000 x 0.05 x 0.05 = 0.005, which is 0.003 in y and 0.004 in z.
const core::CMatrix4<float> Tilted = frame({1, 0, 0}, {0, 0.8f, -0.6f}, {0, 0.6f, 0.8f}, {5, 6, 7});
// Normal along +Y through (1, 1, 1); its X axis is scaled by 2, so with width
// 3 it reaches 1.5 either side along X, and with length 4, 2 either side along Z.
const core::CMatrix4<float> Slanted = frame({2, 0, 0}, {0, 0, -1}, {0, 3, 0}, {1, 1, 1});

struct Fixture
{
    std::unique_ptr<System> system{createFirstKindSystem(true)};

    // The returned reference points into the particle array, so a later add may invalidate it.
    SParticle& add(vector3df p, vector3df v)
    {
        SParticle particle;
        particle.position = p;
        particle.velocity = v;
        system->particles.push_back(particle);
        return system->particles.back();
    }

    // Bypasses update, so nothing is born, aged or moved by its velocity; whatever changes in a
    // particle is the force's own doing.
    void apply(PForce<SParticle>& force, float dt)
    {
        system->deltaTime = dt;
        force.apply(system->begin(), system->end(), *system);
    }
};

void expectClose(const vector3df& got, const vector3df& want, float tolerance = 1e-4f)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

TEST(Forces, GravityAndWindMatchClosedForms)
{
    struct Case
    {
        const char* name;
        bool wind;
        core::CMatrix4<float> m;
        // The expected pull is strength x 1000 x dt x exp(-decay x distance). For spherical
        // gravity the offset is (3, 4, 0) and the distance 5: 0.4 x exp(-1.5) = 0.08925, split
        // into 0.05355 and 0.0714. Planar decay takes the distance along Z, 5.6 in the tilted
        // case.
        float strength, decay;
        // In this table 0 is planar, while 1 and 7 both act as spherical.
        int type;
        float dt;
        // Gravity changes the velocity and leaves the position alone; wind moves the position and
        // leaves the velocity alone. Both are checked in every case.
        vector3df wantPosition, wantVelocity;
    };
    const vector3df p(1, 2, 3);
    const Case cases[] = {
        // Planar without decay: the full pull along Z/|Z| wherever the particle is.
        {"planar gravity, no decay", false, frame({1, 0, 0}, {0, 1, 0}, {0, 0, 2}, {50, 50, 50}), 0.002f, 0, 0,
         0.1f, p, {0, 0, 0.2f}},
        {"planar gravity, decay", false, Tilted, 0.002f, 0.25f, 0, 0.05f, p, {0, 0.01479582f, 0.01972776f}},
        {"spherical gravity, decay", false, Upright, 0.004f, 0.3f, 1, 0.1f, p, {0.05355124f, 0.07140165f, 0}},
        {"spherical wind, decay", true, Upright, 0.004f, 0.1f, 7, 0.1f, {1.014557f, 2.019409f, 3}, {0, 0, 0}},
        {"planar wind", true, Tilted, 0.002f, 0, 0, 0.05f, {1, 2.003f, 3.004f}, {0, 0, 0}},
        {"still wind", true, Tilted, 0, 0, 0, 0.05f, p, {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.add(p, {0, 0, 0});
        SGravityParams gravity{&c.m, c.strength, c.decay, c.type};
        // The three zeros before the type leave turbulence out, so the wind cases have an exact
        // result.
        SWindParams wind{&c.m, c.strength, c.decay, 0, 0, 0, c.type};
        std::unique_ptr<PForce<SParticle>> force;
        if (c.wind)
        {
            force = std::make_unique<PForceProxy<SParticle, PWind>>(0, &wind);
        }
        else
        {
            force = std::make_unique<PForceProxy<SParticle, PGravity>>(0, &gravity);
        }
        f.apply(*force, c.dt);
        expectClose(f.system->particles[0].position, c.wantPosition);
        expectClose(f.system->particles[0].velocity, c.wantVelocity, 1e-6f);
    }
}

TEST(Forces, SphericalPullAtItsCentreIsNothingButTurbulence)
{
    Fixture f;
    f.add({4, 6, 3}, {1, 2, 3});
    SGravityParams gravity{&Upright, 5, 0, 1};
    PForceProxy<SParticle, PGravity> pull(0, &gravity);
    f.apply(pull, 0.1f);
    // At the centre there is no direction to pull in. A tolerance of 0 asks for an untouched
    // velocity, which also rules out a NaN from dividing by the zero distance.
    expectClose(f.system->particles[0].velocity, {1, 2, 3}, 0);
    EXPECT_EQ(f.system->particles[0].position, vector3df(4, 6, 3));

    // A seeded wind at its own centre drifts by turbulence alone, towards +x, +y, +z.
    SWindParams wind{&Upright, 5, 0, 2, 3, 0, 1};
    PForceProxy<SParticle, PWind> blow(0, &wind);
    std::srand(11);
    f.apply(blow, 0.5f);
    const vector3df first = f.system->particles[0].position;
    // Upper bound of the drift per axis: 2 x 3 x 0.5 x 0.5 = 1.5.
    const float most = 2 * 3 * 0.5f * 0.5f;
    for (float value : {first.x - 4, first.y - 6, first.z - 3})
    {
        EXPECT_GT(value, 0);
        EXPECT_LE(value, most);
    }
    EXPECT_NE(first.x - 4, first.y - 6);
    // The same seed gives the same drift.
    f.system->particles[0].position = {4, 6, 3};
    // The draws come from the C library's generator, so the seed must be set again right before
    // the force is applied for the drift to repeat.
    std::srand(11);
    f.apply(blow, 0.5f);
    EXPECT_EQ(f.system->particles[0].position, first);
}

TEST(Forces, FrictionCoefficientBranches)
{
    struct Case
    {
        // The result is the share of tangential speed that is kept. With friction 0.3 a clear
        // bounce keeps 1 - 0.3 = 0.7, and sliding keeps 0.7 to the power of the remaining time,
        // 0.7^0.2 = 0.93115. The blend lies between the two.
        float friction, normal, tangential, remaining, want;
    };
    const Case cases[] = {
        {0, 1, 1, 0.1f, 1},               // no friction
        {1, 1, 1, 0.1f, 0},               // full friction
        {0.3f, 10, 100, 0.2f, 0.7f},      // clear bounce
        {0.3f, 1, 100, 0.2f, 0.9311499f}, // sliding
        {0.3f, 5, 100, 0.2f, 0.8320857f}, // blend
        {0.3f, 7, 100, 0.2f, 0.7f},       // the bounce bound itself
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.normal);
        EXPECT_NEAR(PDeflector::GetFrictionCoefficient(c.friction, c.normal, c.tangential, c.remaining), c.want,
                    1e-6f);
    }
}

TEST(Forces, DeflectorBouncesOnlyWhatCrossesItThisStep)
{
    struct Case
    {
        const char* name;
        float friction;
        vector3df p, v;
        // When false, the wanted values below are ignored and the particle must come out as it
        // went in.
        bool hits;
        // Clear bounce: the plane y = 1 is reached after 0.5 / 30 s, at (1.6, 1, 1.2333). The
        // particle is put 0.3 in front of that point, its normal speed becomes 30 x 0.8 = 24, and
        // friction 0.4 leaves 6 x 0.6 = 3.6 along x.
        vector3df wantPosition, wantVelocity;
    };
    const Case cases[] = {
        {"clear bounce", 0.4f, {1.5f, 1.5f, 1.2f}, {6, -30, 2}, true, {1.6f, 1.3f, 1.233333f}, {3.6f, 24, 1.2f}},
        {"blend", 0.4f, {1.5f, 1.02f, 1.2f}, {30, -1.5f, 0}, true, {1.9f, 1.3f, 1.2f}, {27.80856f, 1.2f, 0}},
        {"bounce bound", 0.4f, {1.5f, 1.02f, 1.2f}, {30, -3, 0}, true, {1.7f, 1.3f, 1.2f}, {18, 2.4f, 0}},
        {"sliding", 0.4f, {1.2f, 1.02f, 1.2f}, {30, -0.6f, 0}, true, {2.2f, 1.3f, 1.2f}, {29.74567f, 0.48f, 0}},
        {"full friction", 1, {1.5f, 1.5f, 1.2f}, {6, -30, 2}, true, {1.6f, 1.3f, 1.233333f}, {0, 24, 0}},
        // From below, the particle still ends up on the side the normal points to.
        {"from behind", 0, {1, 0.5f, 1}, {0, 20, 0}, true, {1, 1.3f, 1}, {0, -16, 0}},
        {"parallel", 0, {1, 1.5f, 1}, {5, 0, 5}, false, {}, {}},
        {"beyond the step", 0, {1, 2.5f, 1}, {0, -20, 0}, false, {}, {}},
        {"behind itself", 0, {1, 0.5f, 1}, {0, -20, 0}, false, {}, {}},
        {"starting on the plane", 0, {1, 1, 1}, {0, -20, 0}, false, {}, {}},
        {"past the width", 0, {2.6f, 1.5f, 1}, {0, -20, 0}, false, {}, {}},
        {"past the length", 0, {1, 1.5f, 3.1f}, {0, -20, 0}, false, {}, {}},
        // a = -1 and b = +1 exactly: the edges belong to the deflector.
        {"on the corner", 0, {2.5f, 1.5f, -1}, {0, -20, 0}, true, {2.5f, 1.3f, -1}, {0, 16, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.add(c.p, c.v);
        SDeflectorParams params{&Slanted, 0.8f, 0, 0, c.friction, 0, 3, 4};
        // The last argument is the earlier transformation. Passing the current one means the
        // deflector has not moved, so no kick is mixed in.
        PForceProxy<SParticle, PDeflector> deflector(1, &params, Slanted);
        f.apply(deflector, 0.05f);
        const SParticle& out = f.system->particles[0];
        expectClose(out.position, c.hits ? c.wantPosition : c.p);
        expectClose(out.velocity, c.hits ? c.wantVelocity : c.v);
    }
}

TEST(Forces, HeadOnElasticBounceReversesAndSitsInFront)
{
    Fixture f;
    f.add({0, 0, 1}, {0, 0, -20});
    f.add({0.5f, -0.5f, 1}, {0, 0, -20});
    // A default matrix is the identity: a deflector through the origin with its normal along +Z.
    const core::CMatrix4<float> flat;
    SDeflectorParams params{&flat, 1, 0, 0, 0, 0, 2, 2};
    PForceProxy<SParticle, PDeflector> deflector(1, &params, flat);
    f.apply(deflector, 0.1f);
    for (const SParticle& p : f.system->particles)
    {
        EXPECT_EQ(p.velocity, vector3df(0, 0, 20));
        EXPECT_FLOAT_EQ(p.position.z, 0.3f);
    }
    EXPECT_EQ(f.system->particles[1].position.x, 0.5f);
}

TEST(Forces, ChaosKeepsTheBounceOnTheFrontSide)
{
    Fixture f;
    for (int i = 0; i < 50; ++i)
    {
        // Every particle starts with the same velocity and meets the plane within the 4 x 4
        // deflector, the furthest at x = 0.49 + 0.15 = 0.64. A difference in outgoing velocity can
        // therefore come only from the random variation and chaos.
        f.add({0.01f * i, 0, 1}, {3, 1, -20});
    }
    const core::CMatrix4<float> flat;
    SDeflectorParams params{&flat, 0.9f, 0.5f, 1, 0, 0, 4, 4};
    PForceProxy<SParticle, PDeflector> deflector(1, &params, flat);
    f.apply(deflector, 0.1f);
    bool spread = false;
    for (const SParticle& p : f.system->particles)
    {
        // Zero is allowed: chaos may turn a bounce along the plane, but not through it.
        EXPECT_GE(p.velocity.z, 0);
        EXPECT_FLOAT_EQ(p.position.z, 0.3f);
        spread = spread || p.velocity != f.system->particles[0].velocity;
    }
    EXPECT_TRUE(spread);
}

TEST(Forces, MovingDeflectorKicksByItsDisplacement)
{
    core::CMatrix4<float> node;
    SDeflectorParams params{&node, 1, 0, 0, 0, 1, 10, 10};
    PForceProxy<SParticle, PDeflector> deflector(1, &params, node);
    Fixture f;
    // From z = 5 a step of 0.1 covers only 2 units, so the first apply cannot hit.
    f.add({0, 0, 5}, {0, 0, -20});
    // A first step far from the particle records where the deflector was.
    f.apply(deflector, 0.1f);
    EXPECT_EQ(f.system->particles[0].velocity, vector3df(0, 0, -20));
    EXPECT_FLOAT_EQ(f.system->particles[0].position.z, 5);
    f.system->particles[0].position = {0, 0, 1};
    // Elements 12 and 13 are the x and y translation. The plane stays at z = 0, so only the
    // sideways displacement reaches the velocity.
    node[12] = 0.5f;
    node[13] = -0.25f;
    f.apply(deflector, 0.1f);
    expectClose(f.system->particles[0].velocity, {0.5f, -0.25f, 20});
    // Each apply must store the current matrix, or the next step would count the same displacement
    // again.
    EXPECT_EQ(deflector.lastTransform, node);
}

TEST(Forces, RunInPriorityOrderInsideTheSystemStep)
{
    // The deflector added first still runs after gravity: gravity turns the
    // particle down onto the plane in the same step, and the deflector sends
    // it back up.
    std::unique_ptr<System> system(createFirstKindSystem(true));
    system->setParameter("BirthRate", 0.0f);
    system->init();
    const core::CMatrix4<float> floor;
    SDeflectorParams bounce{&floor, 1, 0, 0, 0, 0, 10, 10};
    // Z points down, so this planar gravity pulls towards the floor.
    const core::CMatrix4<float> down = frame({1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 0});
    SGravityParams gravity{&down, 0.1f, 0, 0};
    system->addPForce(new PForceProxy<SParticle, PDeflector>(1, &bounce, floor));
    system->addPForce(new PForceProxy<SParticle, PGravity>(0, &gravity));
    system->update(0);
    SParticle particle;
    particle.position = {0, 0, 0.5f};
    particle.lifetime = 100;
    system->particles.push_back(particle);
    // Gravity adds 0.1 x 1000 x 0.1 = 10 downwards, enough to cover 1 unit in the step and cross
    // the floor from 0.5. Had the deflector run first, it would have met a particle at rest and
    // the velocity would end at -10.
    system->update(0.1f);
    ASSERT_EQ(system->particles.size(), 1u);
    EXPECT_GT(system->particles[0].velocity.z, 0);

    // Removal goes by the parameter block, not by the force object.
    auto* model = dynamic_cast<PForcesModel<SParticle>*>(system.get());
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->forces.size(), 2u);
    EXPECT_EQ(model->forces[0]->getPriority(), 0);
    // This probe is never added to the list; it matches only because it was built on the same
    // gravity block as the listed force.
    PForceProxy<SParticle, PGravity> probe(0, &gravity);
    system->removePForce(&probe);
    ASSERT_EQ(model->forces.size(), 1u);
    EXPECT_EQ(model->forces[0]->getParams(), &bounce);
}

} // namespace
} // namespace travik::ps::test
