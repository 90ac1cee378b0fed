// Size, colour, motion and spin of the newer particle kind. Each model runs on
// particles of its own with the system's generator set to a known state, and
// the expected draws come from the standard library's minimal standard
// generator, which is the system's generator by definition.
#include "engine/ps/PSNewerKind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace travik::ps::test
{
namespace
{

using P = TNPSParticle;
using System = IParticleSystem<P>;
constexpr float Pi = std::numbers::pi_v<float>;

std::unique_ptr<System> makeSystem()
{
    return std::unique_ptr<System>(createNewerKindSystem(true));
}

// The draws a system makes from `state` on, as floats in (0, 1].
class CDraws
{
public:
    explicit CDraws(std::uint32_t state) : m_engine(state) {}
    float next() { return static_cast<float>(static_cast<double>(m_engine()) / 2147483647.0); }

private:
    std::minstd_rand m_engine;
};

template <class Model> Model& model(System& s)
{
    return dynamic_cast<Model&>(s);
}

// A track that answers a fixed float or vector and notes what it was asked.
class CScaleTrack : public PTrack
{
public:
    CScaleTrack(int length, std::vector<float> value) : m_length(length), m_value(std::move(value)) {}
    void getValue(const void*, int timeMs, void* out, int& hint, bool interpolate) const override
    {
        times.push_back(timeMs);
        hints.push_back(hint);
        interpolated.push_back(interpolate);
        auto* f = static_cast<float*>(out);
        for (std::size_t i = 0; i < m_value.size(); ++i)
        {
            f[i] = m_value[i];
        }
    }
    int getLength(const void*) const override { return m_length; }

    mutable std::vector<int> times;
    mutable std::vector<int> hints;
    mutable std::vector<bool> interpolated;

private:
    int m_length;
    std::vector<float> m_value;
};

std::vector<float> rect(const P& p)
{
    return {p.textureRect[0], p.textureRect[1], p.textureRect[2], p.textureRect[3]};
}

TEST(NewerKindColour, AtlasCellsGoInTurnAcrossInitsAndFlipsSwapTheRectangle)
{
    auto s = makeSystem();
    s->setParameter("TextureSubDiviseH", 4);
    s->setParameter("TextureSubDiviseV", 2);
    s->init();
    std::vector<P> particles(9);
    s->initPColor(particles.data(), particles.data() + 9);
    EXPECT_EQ(rect(particles[0]), (std::vector<float>{0, 0, 0.25f, 0.5f}));
    EXPECT_EQ(rect(particles[3]), (std::vector<float>{0.75f, 0, 1, 0.5f}));
    EXPECT_EQ(rect(particles[5]), (std::vector<float>{0.25f, 0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(rect(particles[7]), (std::vector<float>{0.75f, 0.5f, 1, 1}));
    EXPECT_EQ(rect(particles[8]), rect(particles[0]));
    // A restart goes on with the next cell.
    s->init();
    P again;
    s->initPColor(&again, &again + 1);
    EXPECT_EQ(rect(again), rect(particles[1]));

    auto flipped = makeSystem();
    flipped->setParameter("FlipU", 1);
    flipped->setParameter("FlipV", 1);
    flipped->init();
    P plain;
    flipped->initPColor(&plain, &plain + 1);
    EXPECT_EQ(rect(plain), (std::vector<float>{1, 1, 0, 0}));
}

TEST(NewerKindColour, RandomCellsAndColoursStayInRange)
{
    struct SCase
    {
        std::int32_t h, v, randomPick;
    };
    // A 4 x 0 grid counts as 4 x 1 instead of dividing by zero.
    for (const SCase c : {SCase{4, 0, 0}, SCase{4, 0, 1}, SCase{3, 3, 1}})
    {
        auto s = makeSystem();
        s->setParameter("TextureSubDiviseH", c.h);
        s->setParameter("TextureSubDiviseV", c.v);
        s->setParameter("TextureSubDiviseRandomPick", c.randomPick);
        s->setParameter("RandomColor", 1);
        s->init();
        // This state's next draw is 1: the cell must still be the last, not
        // one past it.
        s->random.setState(247665088);
        std::vector<P> particles(50);
        s->initPColor(particles.data(), particles.data() + particles.size());
        for (const P& p : particles)
        {
            for (const float bound : rect(p))
            {
                EXPECT_GE(bound, 0.0f);
                EXPECT_LE(bound, 1.0f);
            }
            EXPECT_LT(p.textureRect[0], p.textureRect[2]);
            EXPECT_LT(p.textureRect[1], p.textureRect[3]);
            EXPECT_EQ(p.color.getAlpha(), 255u);
        }
        if (c.randomPick != 0 && c.h == 3)
        {
            EXPECT_EQ(rect(particles[0]), (std::vector<float>{2.0f / 3, 2.0f / 3, 1, 1}));
        }
    }

    // Random colours: three draws per particle after the cells.
    auto s = makeSystem();
    s->setParameter("RandomColor", 1);
    s->init();
    s->random.setState(1);
    std::vector<P> particles(2);
    s->initPColor(particles.data(), particles.data() + 2);
    CDraws draws(1);
    for (const P& p : particles)
    {
        const auto r = static_cast<std::uint32_t>(draws.next() * 255);
        const auto g = static_cast<std::uint32_t>(draws.next() * 255);
        const auto b = static_cast<std::uint32_t>(draws.next() * 255);
        EXPECT_EQ(p.color.color, video::SColor(r, g, b, 255).color);
    }
}

TEST(NewerKindColour, TracksAreReadAtTheLifeFractionOrTheAge)
{
    CScaleTrack colour(2000, {});
    auto s = makeSystem();
    s->setParameter<const PTrack*>("DiffuseColorTrack", &colour);
    s->setParameter("AnimOffset", 0.25f);
    s->init();
    P p;
    p.age = 1;
    p.lifetime = 4;
    p.animOffset = 0.25f;
    s->applyPColor(&p, &p + 1);
    s->setParameter("AnimKeyMappingType", 0);
    s->applyPColor(&p, &p + 1);
    // (1/4 + 0.25) x 2000 and (0.25 + 1) x 2000, hints t x 30.
    EXPECT_EQ(colour.times, (std::vector<int>{1000, 2500}));
    EXPECT_EQ(colour.hints, (std::vector<int>{15, 37}));
    EXPECT_EQ(colour.interpolated, (std::vector<bool>{true, true}));
    EXPECT_TRUE(s->hasColorAnimationTrack());
}

TEST(NewerKindSize, SizesPerAxisAreDrawnAndScaledByConstantOrTrack)
{
    auto s = makeSystem();
    s->setParameter("TargetSize", vector3df(1, 2, 3));
    s->setParameter("SizeVariation", vector3df(0.5f, 0, 1));
    s->setParameter("SizeScale", vector3df(2, 2, 0.5f));
    s->init();
    s->random.setState(7);
    P p;
    s->initPSize(&p, &p + 1);
    CDraws draws(7);
    const float x = 1 + 0.5f * (2 * draws.next() - 1);
    const float y = 2 + 0 * (2 * draws.next() - 1);
    const float z = 3 + 1 * (2 * draws.next() - 1);
    EXPECT_EQ(p.baseSize, vector3df(x, y, z));
    EXPECT_EQ(p.size, vector3df(2 * x, 2 * y, 0.5f * z));

    // With the flag and a track the track's value scales; the flag alone
    // keeps the constant.
    CScaleTrack track(1000, {0.5f, 1, 4});
    p.age = 0.5f;
    p.lifetime = 2;
    s->setParameter("SizeScaleOverLife", 1);
    s->applyPSize(&p, &p + 1);
    EXPECT_EQ(p.size, vector3df(2 * x, 2 * y, 0.5f * z));
    s->setParameter<const PTrack*>("SizeScaleTrack", &track);
    s->applyPSize(&p, &p + 1);
    EXPECT_EQ(p.size, vector3df(0.5f * x, y, 4 * z));
    EXPECT_EQ(track.times, std::vector<int>{250});
    EXPECT_EQ(track.hints, std::vector<int>{7});
    // A life of 0 puts the particle past any end of the track: the time is
    // held at the int range's end instead of converting out of range.
    p.lifetime = 0;
    s->applyPSize(&p, &p + 1);
    EXPECT_EQ(track.times.back(), 2147483520);
}

TEST(NewerKindMotion, ARandomDirectionNeverWandersAndAZeroScaleNeverMoves)
{
    auto s = makeSystem();
    s->setParameter("Speed", 2.0f);
    s->setParameter("MotionRandom", 5.0f);
    s->setParameter("MotionRandomScale", 1.0f);
    s->init();
    s->random.setState(11);
    P p;
    s->initPMotion(&p, &p + 1);
    CDraws draws(11);
    draws.next(); // the wander's change, drawn before the particles
    const vector3df d = vector3df(draws.next(), draws.next(), draws.next()) - vHalf;
    const vector3df expected = vector3df(d).normalize() * 2.0f;
    EXPECT_NEAR(p.velocity.x, expected.x, 1e-6f);
    EXPECT_NEAR(p.velocity.y, expected.y, 1e-6f);
    EXPECT_NEAR(p.velocity.z, expected.z, 1e-6f);
    EXPECT_EQ(p.direction, vector3df(0, 0, 0));
    EXPECT_EQ(p.motionRandom, 0.0f);
    // "SpeedScale" 0 (the default) and no wander: the particle stays put.
    s->deltaTime = 1;
    p.position = vector3df(1, 2, 3);
    p.lifetime = 10;
    s->applyPMotion(&p, &p + 1);
    EXPECT_EQ(p.position, vector3df(1, 2, 3));
}

TEST(NewerKindMotion, DirectionsTurnWithTheEmitterAndTheWanderFollowsItsDraws)
{
    auto s = makeSystem();
    s->setParameter("Direction", vector3df(0, 0, 2));
    s->setParameter("Speed", 3.0f);
    s->setParameter("MotionRandom", 2.0f);
    s->setParameter("MotionRandomVariation", 1.0f);
    s->setParameter("SpeedScale", 0.5f);
    s->setParameter("MotionRandomScale", 4.0f);
    s->init();
    // A quarter turn about X takes +Z to -Y.
    core::CMatrix4<float> world;
    world[5] = 0;
    world[6] = 1;
    world[9] = -1;
    world[10] = 0;
    world.setIdentityFlag(false);
    s->worldMatrix = &world;
    s->random.setState(3);
    P p;
    s->initPMotion(&p, &p + 1);
    CDraws draws(3);
    const float q = 1.0f * (2 * draws.next() - 1);
    EXPECT_EQ(p.direction, vector3df(0, -1, 0));
    EXPECT_EQ(p.velocity, vector3df(0, -3, 0));
    EXPECT_FLOAT_EQ(p.motionRandom, 2 + q);

    p.lifetime = 10;
    s->deltaTime = 0.5f;
    s->random.setState(5);
    s->applyPMotion(&p, &p + 1);
    CDraws wander(5);
    const float r1 = wander.next(), r2 = wander.next(), r3 = wander.next();
    const float w = p.motionRandom;
    EXPECT_NEAR(p.position.x, 0.5f * 4 * w * (r1 - 0.5f), 1e-6f);
    EXPECT_NEAR(p.position.y, 0.5f * -3 * 0.5f + 0.5f * 4 * w * (r2 - 0.5f), 1e-6f);
    EXPECT_NEAR(p.position.z, 0.5f * 4 * w * (r3 - 0.5f), 1e-6f);

    // The speed scale from a track over life replaces the constant.
    CScaleTrack track(1000, {2});
    s->setParameter("SpeedScaleOverLife", 1);
    s->setParameter<const PTrack*>("SpeedScaleTrack", &track);
    s->setParameter("MotionRandomScale", 0.0f);
    p.position = vector3df(0, 0, 0);
    s->applyPMotion(&p, &p + 1);
    EXPECT_EQ(p.position, vector3df(0, 0.5f * -3 * 2, 0));
}

TEST(NewerKindSpin, StartAnglesFollowTheirTypeAndTheMotionOnScreen)
{
    struct SCase
    {
        std::int32_t type;
        vector3df velocity;
        float phase;
        float angle;
    };
    // The view is the identity: the screen's up is +y, and the angle from it
    // is negative to the left. A particle at rest has pi / 2.
    const SCase cases[] = {
        {1, {0, 0, 0}, 90, Pi / 2},  {2, {0, 0, 0}, 0, Pi / 2},        {2, {0, 3, 0}, 30, Pi / 6},
        {2, {-1, 0, 0}, 0, -Pi / 2}, {2, {-1, -1, 0}, 0, -3 * Pi / 4}, {2, {0, 0, 5}, 0, Pi / 2},
        {7, {1, 0, 0}, 45, 0},
    };
    for (const SCase& c : cases)
    {
        auto s = makeSystem();
        s->setParameter("StartAngleType", c.type);
        s->setParameter("SpinPhase", c.phase);
        s->init();
        P p;
        p.velocity = c.velocity;
        s->initPSpin(&p, &p + 1);
        EXPECT_NEAR(p.spinAngle, c.angle, 1e-6f) << c.type << " " << c.velocity.x;
    }

    // Type 0: a random angle of 2 r pi, with the draw after the axis's none.
    auto s = makeSystem();
    s->init();
    s->random.setState(9);
    P p;
    s->initPSpin(&p, &p + 1);
    CDraws draws(9);
    EXPECT_FLOAT_EQ(p.spinAngle, 2 * draws.next() * Pi);
}

TEST(NewerKindSpin, SpinTurnsAtItsRateAndAFollowingAngleKeepsItsStart)
{
    auto s = makeSystem();
    s->setParameter("SpinTime", 90.0f);
    s->setParameter("SpinScale", 2.0f);
    s->setParameter("StartAngleType", 1);
    s->setParameter("SpinPivotPoint", vector3df(1, 2, 3));
    s->setParameter("SpinAxis", vector3df(0, 0, 4));
    s->init();
    P p;
    p.baseSize = vector3df(1, 2, 0);
    p.size = vector3df(3, 2, 0);
    s->initPSpin(&p, &p + 1);
    EXPECT_EQ(p.spinRate, 90.0f);
    EXPECT_EQ(p.spinSpeed, 180.0f);
    EXPECT_EQ(p.spinAxis, vector3df(0, 0, 1));
    // The pivot follows the size ratio; an axis of no size has none.
    EXPECT_EQ(p.pivot, vector3df(3, 2, 0));
    s->deltaTime = 0.5f;
    s->applyPSpin(&p, &p + 1);
    EXPECT_FLOAT_EQ(p.spinAngle, Pi / 2);

    // Following the motion: a start angle of 30 degrees on a particle moving
    // right stays 30 degrees while it keeps its direction.
    auto following = makeSystem();
    following->setParameter("StartAngleType", 1);
    following->setParameter("SpinPhase", 30.0f);
    following->setParameter("SpinKeepAlignedToMotion", 1);
    following->init();
    P q;
    q.velocity = vector3df(2, 0, 0);
    following->initPSpin(&q, &q + 1);
    following->applyPSpin(&q, &q + 1);
    EXPECT_NEAR(q.spinAngle, Pi / 6, 1e-6f);
    // Turned to move up, it turns with it by the quarter turn.
    q.velocity = vector3df(0, 2, 0);
    following->applyPSpin(&q, &q + 1);
    EXPECT_NEAR(q.spinAngle, Pi / 6 - Pi / 2, 1e-6f);
}

TEST(NewerKindSpin, AnAxisInLocalSpaceTurnsWithTheEmitter)
{
    auto s = makeSystem();
    s->setParameter("SpinAxis", vector3df(0, 0, 2));
    s->setParameter("SpinAxisInLocalSpace", 1);
    s->setParameter("AlignUpToVelocity", 1);
    s->setParameter("UpVector", vector3df(0, 1, 0));
    s->init();
    core::CMatrix4<float> world;
    world[0] = 0;
    world[1] = 1;
    world[4] = -1;
    world[5] = 0;
    world[10] = 3;
    world.setIdentityFlag(false);
    s->worldMatrix = &world;
    P p;
    s->initPSpin(&p, &p + 1);
    // Normalised, then turned by the world and left as it comes out.
    EXPECT_EQ(p.spinAxis, vector3df(0, 0, 3));
    EXPECT_TRUE(s->isSpinAxisInLocalSpace());
    EXPECT_TRUE(s->isAlignUp());
    EXPECT_FALSE(s->isKeepAlignUp());
    ASSERT_NE(s->getUpVector(), nullptr);
    EXPECT_EQ(*s->getUpVector(), vector3df(0, 1, 0));
}

} // namespace
} // namespace travik::ps::test
