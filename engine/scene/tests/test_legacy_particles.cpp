// The emitters and affectors of the emitter-and-affector particle system.
// Random draws are compared with the generator's sequence worked out by an
// independent python script (schrage.py); expected particles are computed
// here from those draws by the formulas of each class.
#include "engine/core/Randomizer.h"
#include "engine/io/attributes/CAttributes.h"
#include "engine/scene/CParticleAffectors.h"
#include "engine/scene/CParticleEmitters.h"
#include "engine/testing/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

namespace travik::scene
{
namespace
{

using V = core::vector3df;

// Returns the expected sequence, produced by running the script once per process and kept in a
// static for all tests.
const std::vector<std::uint32_t>& pythonDraws()
{
    static const std::vector<std::uint32_t> draws = [] {
        std::vector<std::uint32_t> out;
        const std::string command =
            "python3 '" + travik::test::sourceDir() + "/engine/scene/tests/schrage.py' 400";
        FILE* pipe = popen(command.c_str(), "r");
        unsigned long value = 0;
        // A pipe that could not be opened, or output that is not a number, ends the loop and
        // leaves the list short. The size check in SetUp turns that into a clear failure.
        while (pipe != nullptr && std::fscanf(pipe, "%lu", &value) == 1)
            out.push_back(static_cast<std::uint32_t>(value));
        if (pipe != nullptr)
            pclose(pipe);
        return out;
    }();
    return draws;
}

// How many draws were made since the generator was reset.
int drawsMade()
{
    // The count is found by taking one more draw and looking up its place: after 15 draws the next
    // value is draws[15]. The call itself therefore advances the generator, so a second count
    // needs a reset first.
    const auto next = static_cast<std::uint32_t>(os::Randomizer::rand());
    const auto& draws = pythonDraws();
    for (std::size_t i = 0; i < draws.size(); ++i)
        if (draws[i] == next)
            return static_cast<int>(i);
    // The value is not among the listed draws, so no count can be given; no expected count matches
    // -1.
    return -1;
}

template <class T> boost::intrusive_ptr<T> own(T* object)
{
    // Takes over the reference that new created instead of adding one, so the object is released
    // when the pointer goes out of scope.
    return boost::intrusive_ptr<T>(object, false);
}

// With Black and White as the two colour limits, each channel spans the full 0 to 255.
const video::SColor Black(0, 0, 0, 0);
const video::SColor White(255, 255, 255, 255);

class LegacyParticles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests index into the list without further checks, so too few values must stop them
        // here.
        ASSERT_GE(pythonDraws().size(), 400u);
        // The generator is global. Starting it afresh makes the next draw equal to the first
        // listed value, whatever ran before; TearDown does the same for later tests.
        os::Randomizer::reset();
    }
    void TearDown() override { os::Randomizer::reset(); }
};

// Position x, y, z, then the lifetime and the colour, for each particle.
TEST_F(LegacyParticles, BoxBatchDrawsInTheStatedOrder)
{
    // The box measures 2 x 3 x 4 from its corner (1, 2, 3), and these extents are the divisors
    // below. Equal rates and a zero angle keep the rate and jitter draws out of the sequence.
    auto box = own(new CParticleBoxEmitter(core::aabbox3d<float>(1, 2, 3, 3, 5, 7), V(0, 1, 0), 10, 10, Black, White,
                                           1000, 2000, 0));
    SParticle* out = nullptr;
    // 250 ms at one particle every 100 ms: round(2.5) = 3.
    ASSERT_EQ(box->emitt(1000, 250, out), 3);
    const auto& r = pythonDraws();
    for (int i = 0; i < 3; ++i)
    {
        const SParticle& p = out[i];
        // Each particle uses five draws in a row, so particle 1 begins at draw 5 and particle 2 at
        // draw 10.
        const std::uint32_t* d = &r[5 * i];
        // The offset is the remainder of the draw divided by the extent, added to the lower
        // corner. The draw is turned into a float before the remainder is taken; large draws are
        // rounded by that, so an integer remainder would give other positions.
        EXPECT_FLOAT_EQ(p.position.x, 1 + std::fmod(static_cast<float>(static_cast<std::int32_t>(d[0])), 2.0f));
        EXPECT_FLOAT_EQ(p.position.y, 2 + std::fmod(static_cast<float>(static_cast<std::int32_t>(d[1])), 3.0f));
        EXPECT_FLOAT_EQ(p.position.z, 3 + std::fmod(static_cast<float>(static_cast<std::int32_t>(d[2])), 4.0f));
        // The birth time 1000, the minimum lifetime 1000 and a remainder below the span of 1000:
        // the maximum of 2000 itself is not reached.
        EXPECT_EQ(p.endTime, 1000u + 1000u + d[3] % 1000u);
        // Channel = min + (1 - d) (max - min), truncated.
        const float share = static_cast<float>(d[4] % 100) / 100.0f;
        EXPECT_EQ(p.color.getRed(), static_cast<std::uint32_t>((1.0f - share) * 255.0f));
        EXPECT_EQ(p.startColor, p.color);
        EXPECT_EQ(p.velocity, V(0, 1, 0));
        EXPECT_EQ(p.startTime, 1000u);
        EXPECT_EQ(p.size, 0.0f);
    }
    EXPECT_EQ(drawsMade(), 15);
}

TEST_F(LegacyParticles, DrawsMadeByEachSetting)
{
    // The expected draws add up from parts. Each particle takes one for its colour, one if the
    // lifetimes differ, three for jitter, and those for its position: three for a cylinder or a
    // ring, two for a cylinder outline, four for a sphere, none for a point. Differing rates take
    // one draw per call, even when nothing is emitted.
    struct Case
    {
        const char* name;
        // A factory instead of an object, so that each emitter is created after the generator has
        // been reset for its case.
        std::function<IParticleEmitter*()> make;
        std::uint32_t elapsed;
        // At 5 particles a second the interval is 200 ms, so the case with exactly 200 ms emits
        // none, while 1000 ms gives a point emitter its single particle. At 10 a second, 200 ms
        // gives a cylinder two and 120 ms rounds to one.
        int emitted;
        int draws;
    };
    const Case cases[] = {
        {"point, all equal: the colour only", [] { return new CParticlePointEmitter(V(0, 1, 0), 5, 5, Black, White, 100, 100, 0); }, 1000, 1, 1},
        {"point, rates differ", [] { return new CParticlePointEmitter(V(0, 1, 0), 5, 6, Black, White, 100, 100, 0); }, 1000, 1, 2},
        {"point, lifetimes differ", [] { return new CParticlePointEmitter(V(0, 1, 0), 5, 5, Black, White, 100, 200, 0); }, 1000, 1, 2},
        {"point, jitter", [] { return new CParticlePointEmitter(V(0, 1, 0), 5, 5, Black, White, 100, 100, 30); }, 1000, 1, 4},
        {"point, too soon: nothing", [] { return new CParticlePointEmitter(V(0, 1, 0), 5, 5, Black, White, 100, 100, 30); }, 200, 0, 0},
        {"point, too soon, rates differ", [] { return new CParticlePointEmitter(V(0, 1, 0), 5, 6, Black, White, 100, 100, 0); }, 100, 0, 1},
        {"cylinder, two particles", [] { return new CParticleCylinderEmitter(V(0, 0, 0), 2, V(0, 1, 0), 3, false, V(0, 1, 0), 10, 10, Black, White, 100, 100, 0); }, 200, 2, 8},
        {"cylinder outline: no radius draw", [] { return new CParticleCylinderEmitter(V(0, 0, 0), 2, V(0, 1, 0), 3, true, V(0, 1, 0), 10, 10, Black, White, 100, 100, 0); }, 200, 2, 6},
        {"ring", [] { return new CParticleRingEmitter(V(0, 0, 0), 2, 1, V(0, 1, 0), 10, 10, Black, White, 100, 100, 0); }, 120, 1, 4},
        {"sphere", [] { return new CParticleSphereEmitter(V(0, 0, 0), 2, V(0, 1, 0), 10, 10, Black, White, 100, 100, 0); }, 120, 1, 5},
        {"mesh: never", [] { return new CParticleMeshEmitter(nullptr, false, V(0, 1, 0), 1, 0, false, 10, 20, Black, White, 100, 200, 5); }, 100000, 0, 0},
        {"animated mesh node: never", [] { return new CParticleAnimatedMeshSceneNodeEmitter(nullptr, false, V(0, 1, 0), 1, 0, false, 10, 20, Black, White, 100, 200, 5); }, 100000, 0, 0},
    };
    for (const Case& c : cases)
    {
        // The previous case ended with a count, which used up a draw of its own.
        os::Randomizer::reset();
        auto emitter = own(c.make());
        SParticle* out = nullptr;
        EXPECT_EQ(emitter->emitt(5000, c.elapsed, out), c.emitted) << c.name;
        EXPECT_EQ(drawsMade(), c.draws) << c.name;
    }
}

TEST_F(LegacyParticles, TimingOfEmission)
{
    auto box = own(new CParticleBoxEmitter(core::aabbox3d<float>(0, 0, 0, 1, 1, 1), V(0, 1, 0), 10, 10, Black, White,
                                           100, 100, 0));
    SParticle* out = nullptr;
    EXPECT_EQ(box->emitt(0, 100, out), 0) << "exactly one interval emits nothing";
    // The 100 ms of the call before were kept: together with this one they exceed the interval,
    // and 1.01 rounds to one particle.
    EXPECT_EQ(box->emitt(1, 1, out), 1);
    // A long pause: the nearest whole number, at most twice the maximum rate.
    EXPECT_EQ(box->emitt(2, 1549, out), 15);
    // 100 seconds would call for 1000 particles; the cap is 2 * 10 = 20.
    EXPECT_EQ(box->emitt(3, 100000, out), 20);
    auto point = own(new CParticlePointEmitter(V(0, 1, 0), 10, 10, Black, White, 100, 100, 0));
    // A point emitter makes one particle however long the pause was.
    EXPECT_EQ(point->emitt(4, 100000, out), 1);
    EXPECT_EQ(out->position, V(0, 0, 0));
}

// Flat boxes, zero radii, thicknesses and lengths keep positions finite and
// the draws in step.
TEST_F(LegacyParticles, ZeroDivisorsGiveZeroOffsets)
{
    // Each shape has a zero divisor: the box has no extent in x and z, and the cylinder, ring and
    // sphere have radius 0. A floating-point remainder by 0 is NaN, which these positions must not
    // become.
    const std::function<IParticleEmitter*()> makers[] = {
        [] { return new CParticleBoxEmitter(core::aabbox3d<float>(1, 2, 3, 1, 5, 3), V(0, 1, 0), 10, 10, Black, White, 100, 100, 0); },
        [] { return new CParticleCylinderEmitter(V(1, 2, 3), 0, V(0, 1, 0), 0, false, V(0, 1, 0), 10, 10, Black, White, 100, 100, 0); },
        [] { return new CParticleRingEmitter(V(1, 2, 3), 0, 0, V(0, 1, 0), 10, 10, Black, White, 100, 100, 0); },
        [] { return new CParticleSphereEmitter(V(1, 2, 3), 0, V(0, 1, 0), 10, 10, Black, White, 100, 100, 0); },
    };
    for (const auto& make : makers)
    {
        auto emitter = own(make());
        SParticle* out = nullptr;
        // One second at 10 a second. The fatal check also guards the loop, which reads ten
        // particles.
        ASSERT_EQ(emitter->emitt(0, 1000, out), 10);
        for (int i = 0; i < 10; ++i)
        {
            EXPECT_TRUE(std::isfinite(out[i].position.x) && std::isfinite(out[i].position.y) &&
                        std::isfinite(out[i].position.z));
            // With zero offsets, x and z stay at the given 1 and 3. The box does have an extent in
            // y, from 2 to 5, so y is only required to be finite.
            EXPECT_NEAR(out[i].position.x, 1.0f, 1e-5f);
            EXPECT_NEAR(out[i].position.z, 3.0f, 1e-5f);
        }
    }
}

// The ring turns its jitter about its own centre; the others about the origin.
TEST_F(LegacyParticles, OnlyTheRingJitterDependsOnWhereItIs)
{
    // Resets the generator for each emitter, so two emitters that differ only in their centre use
    // the same draws and a changed velocity can come only from the position. The velocity is
    // returned by value, because the emitter is released when the lambda ends.
    const auto velocity = [](IParticleEmitter* raw) {
        auto emitter = own(raw);
        os::Randomizer::reset();
        SParticle* out = nullptr;
        emitter->emitt(0, 200, out);
        return out->velocity;
    };
    const V ringHere = velocity(new CParticleRingEmitter(V(0, 0, 0), 2, 1, V(0, 1, 0), 10, 10, Black, White, 100, 100, 45));
    const V ringThere = velocity(new CParticleRingEmitter(V(10, 0, 0), 2, 1, V(0, 1, 0), 10, 10, Black, White, 100, 100, 45));
    EXPECT_NE(ringHere, ringThere);
    const V sphereHere = velocity(new CParticleSphereEmitter(V(0, 0, 0), 2, V(0, 1, 0), 10, 10, Black, White, 100, 100, 45));
    const V sphereThere = velocity(new CParticleSphereEmitter(V(10, 0, 0), 2, V(0, 1, 0), 10, 10, Black, White, 100, 100, 45));
    EXPECT_EQ(sphereHere, sphereThere);
    // Shows that the jitter took effect, since equal velocities would also result if it did
    // nothing. The length of 1 below shows that it only turns the vector.
    EXPECT_NE(sphereHere, V(0, 1, 0));
    EXPECT_NEAR(sphereHere.getLength(), 1.0f, 1e-5f);
}

TEST_F(LegacyParticles, AttributesAreCorrectedWhenRead)
{
    // The box lies away from the origin and measures 2 x 4 x 6. Its size alone survives the round
    // trip, so it is read back centred, from -1 to 1, -2 to 2 and -3 to 3.
    auto written = own(new CParticleBoxEmitter(core::aabbox3d<float>(4, 4, 4, 6, 8, 10), V(0, 2, 0), 3, 9, Black,
                                               White, 50, 60, 7));
    auto attributes = own(new io::CAttributes(nullptr));
    written->serializeAttributes(attributes.get(), nullptr);
    auto read = own(new CParticleBoxEmitter(core::aabbox3d<float>(), V(), 0, 0, Black, Black, 0, 0, 0));
    EXPECT_EQ(read->deserializeAttributes(0, attributes.get(), nullptr), 8);
    EXPECT_EQ(read->getBox().minEdge, V(-1, -2, -3));
    EXPECT_EQ(read->getBox().maxEdge, V(1, 2, 3));
    EXPECT_EQ(read->getMaxAngleDegrees(), 7);

    // The first row reads a half size of (0, -2, 5) as (1, 1, 5), since components of zero or less
    // become 1. A zero direction becomes (0, 0.01, 0), rate 0 rises to 1 and 500 falls to 200, and
    // the maximum lifetime 2000 is raised to the minimum 4000. In the second row it is the minimum
    // rate that gives way, from 300 down to the maximum of 50.
    struct Case
    {
        V box, direction;
        int minRate, maxRate, minLife, maxLife;
        V minEdge, maxEdge, direction2;
        std::uint32_t minRate2, maxRate2, minLife2, maxLife2;
    } cases[] = {
        {{0, -2, 5}, {0, 0, 0}, 0, 500, 4000, 2000, {-1, -1, -5}, {1, 1, 5}, {0, 0.01f, 0}, 1, 200, 4000, 4000},
        {{1, 1, 1}, {1, 0, 0}, 300, 50, 10, 20, {-1, -1, -1}, {1, 1, 1}, {1, 0, 0}, 50, 50, 10, 20},
    };
    for (const Case& c : cases)
    {
        auto in = own(new io::CAttributes(nullptr));
        in->addVector3d("Box", c.box, false);
        in->addVector3d("Direction", c.direction, false);
        in->addInt("MinParticlesPerSecond", c.minRate, false);
        in->addInt("MaxParticlesPerSecond", c.maxRate, false);
        in->addInt("MinLifeTime", c.minLife, false);
        in->addInt("MaxLifeTime", c.maxLife, false);
        // The same emitter is read into again, but each row supplies every value compared below,
        // so nothing is left over from the row before.
        read->deserializeAttributes(0, in.get(), nullptr);
        EXPECT_EQ(read->getBox().minEdge, c.minEdge);
        EXPECT_EQ(read->getBox().maxEdge, c.maxEdge);
        EXPECT_EQ(read->getDirection(), c.direction2);
        EXPECT_EQ(read->getMinParticlesPerSecond(), c.minRate2);
        EXPECT_EQ(read->getMaxParticlesPerSecond(), c.maxRate2);
        EXPECT_EQ(read->getMinLifeTime(), c.minLife2);
        EXPECT_EQ(read->getMaxLifeTime(), c.maxLife2);
    }
}

// ---- affectors ------------------------------------------------------------------

SParticle particle(std::uint32_t start, std::uint32_t end, V velocity = V(0, 0, 0))
{
    SParticle p;
    p.startTime = start;
    p.endTime = end;
    // The start values are set along with the current ones because the affectors compute from
    // them: gravity, for instance, blends back to the start velocity.
    p.velocity = p.startVelocity = velocity;
    p.startColor = p.color = video::SColor(200, 100, 0, 255);
    return p;
}

TEST_F(LegacyParticles, FadeOutAndGravityOverTime)
{
    auto fade = own(new CParticleFadeOutAffector(video::SColor(0, 0, 200, 255), 1000));
    // At time 1000 these have 500, 0 and 4000 ms left. The fade covers the last 1000 ms, so the
    // first is mixed half and half, red 200 to 100 and blue 0 to 100, and the third is not touched
    // yet.
    SParticle p[3] = {particle(0, 1500), particle(0, 1000), particle(0, 5000)};
    fade->affect(1000, p, 3);
    EXPECT_EQ(p[0].color, video::SColor(100, 50, 100, 255)) << "halfway at 500 ms before the end";
    EXPECT_EQ(p[1].color, video::SColor(0, 0, 200, 255)) << "the target at the end";
    EXPECT_EQ(p[2].color, video::SColor(200, 100, 0, 255));

    auto gravity = own(new CParticleGravityAffector(V(0, -1, 0), 1000));
    SParticle g = particle(1000, 9000, V(2, 0, 0));
    // The velocity goes from the gravity vector at birth to the start velocity 1000 ms later: at
    // 1500 it is half of each, (1, -0.5, 0). One particle serves all four times, which works
    // because each result is computed from the start velocity, not from the last one. Past the
    // 1000 ms the blend stays at its end.
    for (const auto& [now, expected] : {std::pair{1000u, V(0, -1, 0)}, {1500u, V(1, -0.5f, 0)}, {2000u, V(2, 0, 0)}, {9000u, V(2, 0, 0)}})
    {
        gravity->affect(now, &g, 1);
        EXPECT_EQ(g.velocity, expected) << now;
    }
    // No time to lose the force in: the start velocity at once, not NaN.
    gravity->setTimeForceLost(0.0f);
    // The particle's age is 0 here as well, so a plain division would be 0 / 0.
    gravity->affect(1000, &g, 1);
    EXPECT_EQ(g.velocity, V(2, 0, 0));
}

TEST_F(LegacyParticles, AttractionAndRotationMeasureFromTheirPreviousCall)
{
    // The speed is 2 units a second, and the first flag chooses between attracting and repelling.
    auto pull = own(new CParticleAttractionAffector(V(10, 0, 0), 2.0f, true, true, true, true));
    auto push = own(new CParticleAttractionAffector(V(10, 0, 0), 2.0f, false, true, true, true));
    SParticle a[2] = {particle(0, 9000), particle(0, 9000)};
    a[1].position = V(10, 0, 0);
    SParticle b = particle(0, 9000);
    pull->affect(1000, a, 2);
    push->affect(1000, &b, 1);
    EXPECT_EQ(a[0].position, V(0, 0, 0)) << "the first call only records the time";
    // 500 ms have passed since the recorded time, so the particle moves 2 * 0.5 = 1 unit: towards
    // x = 10 here, and away from it to -1 for the other affector.
    pull->affect(1500, a, 2);
    push->affect(1500, &b, 1);
    EXPECT_EQ(a[0].position, V(1, 0, 0));
    // The distance is 0, so there is no direction to normalise.
    EXPECT_EQ(a[1].position, V(10, 0, 0)) << "at the point: no move";
    EXPECT_EQ(b.position, V(-1, 0, 0));

    auto rotate = own(new CParticleRotationAffector(V(0, 90, 0), V(1, 0, 0)));
    SParticle r = particle(0, 9000);
    r.position = V(2, 5, 0);
    rotate->affect(1000, &r, 1);
    EXPECT_EQ(r.position, V(2, 5, 0));
    // 90 degrees a second for one second. Relative to the pivot the particle is at (1, 0) in x and
    // z and turns to (0, 1), which is (1, 5, 1) in space.
    rotate->affect(2000, &r, 1);
    // A quarter turn about the vertical line through (1, *, 0): x' = -z, z' = x.
    EXPECT_NEAR(r.position.x, 1.0f, 1e-6f);
    EXPECT_EQ(r.position.y, 5.0f);
    EXPECT_NEAR(r.position.z, 1.0f, 1e-6f);
}

TEST_F(LegacyParticles, SizeAndSpinWindowsAndVariations)
{
    // Full size 8, reached over the first 1000 ms of life and lost over the last 400.
    auto size = own(new CParticleSizeAffector(8.0f, 0.0f, 1000, 400));
    SParticle s[3] = {particle(0, 9000), particle(0, 2000), particle(5000, 9000)};
    // Age 250 of 1000 gives 8 * 0.25 = 2.
    size->affect(250, s, 1);
    EXPECT_FLOAT_EQ(s[0].size, 2.0f) << "a quarter grown";
    // 100 ms are left of the 400, again a quarter, although this particle is long past its growth.
    size->affect(1900, s + 1, 1);
    EXPECT_FLOAT_EQ(s[1].size, 2.0f) << "a quarter left of the fade";
    size->affect(6000, s + 2, 1);
    EXPECT_FLOAT_EQ(s[2].size, 8.0f);
    // A life of 1200 ms is shorter than the two windows together, so at 400 both apply. Growth
    // alone would give 8 * 0.4 = 3.2 and the fade gives 8 * 0.8 = 6.4.
    auto overlap = own(new CParticleSizeAffector(8.0f, 0.0f, 1000, 1000));
    SParticle o = particle(0, 1200);
    overlap->affect(400, &o, 1);
    EXPECT_FLOAT_EQ(o.size, 6.4f) << "the fade wins: 800 of 1000 ms left";

    // One full turn takes 1000 ms, so 250 ms is a quarter turn.
    auto spin = own(new CParticleSpinAffector(1000, 0.0f));
    SParticle p = particle(0, 9000);
    spin->affect(250, &p, 1);
    EXPECT_FLOAT_EQ(p.spinAngle, std::numbers::pi_v<float> / 2);
    spin->affect(1000, &p, 1);
    // The angle wraps after a whole turn and does not reach 2 pi.
    EXPECT_EQ(p.spinAngle, 0.0f);
    // A variation of exactly 0 takes no draw at all, unlike the tiny ones below.
    EXPECT_EQ(drawsMade(), 0);

    // Variations draw once, in the update of emission; one below a hundredth
    // still draws but varies nothing (a modulo by 0 otherwise).
    os::Randomizer::reset();
    auto varied = own(new CParticleSizeAffector(10.0f, 20.0f, 0, 0));
    SParticle v = particle(100, 9000);
    varied->affect(100, &v, 1);
    // The variation is drawn in hundredths: 20.0 gives the modulus 2000, and dividing by 100
    // brings it back to units.
    EXPECT_FLOAT_EQ(v.sizeVariation, static_cast<float>(static_cast<std::int32_t>(pythonDraws()[0]) % 2000) / 100.0f);
    // The particle was born at 100, so this later update must reuse the stored variation.
    varied->affect(200, &v, 1);
    EXPECT_EQ(drawsMade(), 1);
    os::Randomizer::reset();
    // 0.005 in hundredths is 0.5, which an integer cuts to 0. The draw still happens, one for the
    // size and one for the spin, which keeps the sequence in step.
    auto tinySize = own(new CParticleSizeAffector(10.0f, 0.005f, 0, 0));
    auto tinySpin = own(new CParticleSpinAffector(1000, 0.005f));
    SParticle t = particle(100, 9000);
    tinySize->affect(100, &t, 1);
    tinySpin->affect(100, &t, 1);
    EXPECT_EQ(t.sizeVariation, 0.0f);
    EXPECT_EQ(t.size, 10.0f);
    EXPECT_EQ(t.spinVariation, 0.0f);
    EXPECT_EQ(drawsMade(), 2);
}

TEST_F(LegacyParticles, AffectorAttributesByIndex)
{
    auto attributes = own(new io::CAttributes(nullptr));
    // An entry of another owner at index 0 moves the gravity keys to 1 and 2 and the spin keys to
    // 3 and 4.
    attributes->addInt("Other", 1, false);
    own(new CParticleGravityAffector(V(0, -3, 0), 700))->serializeAttributes(attributes.get(), nullptr);
    own(new CParticleSpinAffector(250, 4.0f))->serializeAttributes(attributes.get(), nullptr);
    auto gravity = own(new CParticleGravityAffector(V(), 0));
    // The returned index is the first one not read, so that the next affector can go on from
    // there: two keys from 1 lead to 3.
    EXPECT_EQ(gravity->deserializeAttributes(1, attributes.get(), nullptr), 3);
    EXPECT_EQ(gravity->getGravity(), V(0, -3, 0));
    EXPECT_EQ(gravity->getTimeForceLost(), 700.0f);
    auto spin = own(new CParticleSpinAffector(1, 0.0f));
    EXPECT_EQ(spin->deserializeAttributes(3, attributes.get(), nullptr), 5);
    EXPECT_EQ(spin->getSpinTime(), 250.0f);
    EXPECT_EQ(spin->getVariation(), 4.0f);
    // A key out of place stops the reading where it stands.
    EXPECT_EQ(spin->deserializeAttributes(1, attributes.get(), nullptr), 1);
    spin->setSpinTime(-5.0f);
    // A negative spin time is raised to 0.
    EXPECT_EQ(spin->getSpinTime(), 0.0f);
}

} // namespace
} // namespace travik::scene
