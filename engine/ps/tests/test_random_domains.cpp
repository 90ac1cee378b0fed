// The particle generator against the standard library's minimal standard
// generator, and the emission domains: every generated point lies in its
// domain (checked with the geometry written out here, and with `within`),
// each kind takes its fixed number of draws, and `transform` places it.
#include "engine/ps/PDomain.h"
#include "engine/ps/PSRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>

namespace travik::ps::test
{
namespace
{

TEST(PSRandomTest, FollowsTheMinimalStandardGenerator)
{
    for (const std::int32_t seed : {1, 123456789, 2147483646})
    {
        PSRandom random(seed);
        std::minstd_rand reference(static_cast<std::minstd_rand::result_type>(seed));
        for (int i = 0; i < 10000; ++i)
        {
            const auto expected = reference();
            const float value = random.Randf();
            ASSERT_EQ(static_cast<std::uint32_t>(random.getState()), expected)
                << "seed " << seed << " step " << i;
            ASSERT_EQ(value, static_cast<float>(expected / 2147483647.0));
            ASSERT_GT(value, 0.0f);
            ASSERT_LE(value, 1.0f);
        }
    }
    PSRandom one(1);
    EXPECT_EQ(one.Randf(), static_cast<float>(48271.0 / 2147483647.0));
    PSRandom stuck(0);
    EXPECT_EQ(stuck.Randf(), 0.0f);
    EXPECT_EQ(stuck.getState(), 0);
}

// The number of draws a generate call took, read off the generator's state.
int drawsTaken(std::int32_t before, std::int32_t after)
{
    std::int32_t state = before;
    for (int draws = 0; draws < 1000; ++draws)
    {
        if (state == after)
        {
            return draws;
        }
        state = PSRandom::step(state);
    }
    return -1;
}

struct SDomainCase
{
    const char* name;
    std::function<PDomain*()> make;
    // The domain's geometry written out independently of its code.
    std::function<bool(const vector3df&)> inside;
    // Draws per point; -1 for the rejection kinds.
    int draws;
};

float distanceToAxis(const vector3df& p, const vector3df& base, const vector3df& axis, float& along)
{
    const vector3df x = p - base;
    along = x.dotProduct(axis) / axis.getLengthSQ();
    return (x - axis * along).getLength();
}

TEST(PDomainTest, GeneratedPointsLieInTheirDomainWithTheirDrawCounts)
{
    const float eps = 1e-4f;
    const SDomainCase cases[] = {
        {"point",
         [] {
             return new PDPoint({1, 2, 3});
         },
         [](const vector3df& p) { return p == vector3df(1, 2, 3); }, 0},
        {"line",
         [] {
             return new PDLine({0, 0, 0}, {2, 4, 4});
         },
         [&](const vector3df& p)
         {
             const float t = p.x / 2;
             return t >= -eps && t <= 1 + eps && std::fabs(p.y - 4 * t) < eps && std::fabs(p.z - 4 * t) < eps;
         },
         1},
        {"box",
         [] {
             return new PDBox({1, -2, 3}, {-1, 2, 5});
         },
         [&](const vector3df& p)
         {
             return p.x >= -1 - eps && p.x <= 1 + eps && p.y >= -2 - eps && p.y <= 2 + eps &&
                    p.z >= 3 - eps && p.z <= 5 + eps;
         },
         3},
        {"sphere shell",
         [] {
             return new PDSphere({1, 1, 1}, 1, 3);
         },
         [&](const vector3df& p)
         {
             const float d = (p - vector3df(1, 1, 1)).getLength();
             return d >= 1 - eps && d <= 3 + eps;
         },
         -1},
        {"cylinder",
         [] {
             return new PDCylinder({0, 0, 0}, {0, 0, 4}, 2, 1);
         },
         [&](const vector3df& p)
         {
             return p.z >= -eps && p.z <= 4 + eps && std::hypot(p.x, p.y) >= 1 - eps &&
                    std::hypot(p.x, p.y) <= 2 + eps;
         },
         3},
        {"cylinder of height and radius", [] { return new PDCylinder(3, 0.5f); },
         [&](const vector3df& p)
         { return p.y >= -1.5f - eps && p.y <= 1.5f + eps && std::hypot(p.x, p.z) <= 0.5f + eps; },
         3},
        {"cone",
         [] {
             return new PDCone({0, 0, 0}, {4, 0, 0}, 2, 0);
         },
         [&](const vector3df& p)
         {
             float h = 0;
             const float r = distanceToAxis(p, {0, 0, 0}, {4, 0, 0}, h);
             return h >= -eps && h <= 1 + eps && r <= 2 * h + eps;
         },
         3},
    };
    for (const SDomainCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<PDomain> domain(c.make());
        PSRandom random(4242);
        for (int i = 0; i < 2000; ++i)
        {
            const std::int32_t before = random.getState();
            const vector3df p = domain->generate(random);
            ASSERT_TRUE(c.inside(p)) << p.x << " " << p.y << " " << p.z;
            ASSERT_TRUE(domain->within(p)) << p.x << " " << p.y << " " << p.z;
            const int draws = drawsTaken(before, random.getState());
            if (c.draws >= 0)
            {
                ASSERT_EQ(draws, c.draws);
            }
            else
            {
                // Rejection: three draws per try, plus one for the radius.
                ASSERT_EQ(draws % 3, 1);
            }
        }
    }
}

TEST(PDomainTest, EdgeShapesKeepTheirDrawsAndMeasures)
{
    // A thin shell: every point at the radius, and no fourth draw.
    PDSphere shell({0, 0, 0}, 2, 2);
    EXPECT_TRUE(shell.thinShell);
    EXPECT_FLOAT_EQ(shell.size(), static_cast<float>(4 * M_PI * 4));
    PSRandom random(99);
    for (int i = 0; i < 500; ++i)
    {
        const std::int32_t before = random.getState();
        const vector3df p = shell.generate(random);
        ASSERT_NEAR(p.getLength(), 2.0f, 1e-5f);
        ASSERT_EQ(drawsTaken(before, random.getState()) % 3, 0);
    }
    // A stuck generator (state 0) never passes the rejection tests; the
    // sphere and the blob give up instead of looping for ever.
    PSRandom stuck(0);
    EXPECT_NEAR(PDSphere({0, 0, 0}, 2, 1).generate(stuck).getLength(), 1.0f, 1e-5f);
    const vector3df still = PDBlob({1, 2, 3}, 1).generate(stuck);
    EXPECT_EQ(still, vector3df(1, 2, 3));

    // Swapped radii.
    PDSphere swapped({0, 0, 0}, 1, 3);
    EXPECT_EQ(swapped.outerRadius, 3);
    EXPECT_EQ(swapped.innerRadius, 1);
    EXPECT_NEAR(swapped.size(), 4.0 / 3.0 * M_PI * (27 - 1), 1e-4);

    // A cylinder of radius 0 is solid: its points lie on the axis, and the
    // radius draw is still taken.
    PDCylinder line(2, 0);
    EXPECT_FALSE(line.thinShell);
    const std::int32_t before = random.getState();
    const vector3df p = line.generate(random);
    EXPECT_EQ(drawsTaken(before, random.getState()), 3);
    EXPECT_NEAR(p.x, 0, 1e-6);
    EXPECT_NEAR(p.z, 0, 1e-6);

    // Corners given the wrong way round are sorted; the measure is the sum of
    // the sides.
    PDBox box({1, 1, 1}, {-1, -1, -1});
    EXPECT_EQ(box.minCorner, vector3df(-1, -1, -1));
    EXPECT_EQ(box.maxCorner, vector3df(1, 1, 1));
    EXPECT_EQ(box.size(), 6);
    EXPECT_TRUE(box.within({1, -1, 0}));
    EXPECT_FALSE(box.within({1.0001f, 0, 0}));

    PDPoint point({1, 2, 3});
    EXPECT_TRUE(point.within({1, 2, 3}));
    EXPECT_FALSE(point.within({1, 2, 3.000001f}));

    // A zero axis projects everything onto h = 0.
    PDCylinder flat({1, 1, 1}, {1, 1, 1}, 1, 0);
    EXPECT_EQ(flat.axisLenInvSq, 0);
    EXPECT_TRUE(flat.within({1.5f, 1, 1}));
    EXPECT_FALSE(flat.within({3, 1, 1}));

    // A zero-length line holds nothing rather than dividing by zero.
    PDLine empty({1, 1, 1}, {1, 1, 1});
    EXPECT_FALSE(empty.within({1, 1, 1}));

    // The blob's polar method gives a spread of about sigma per axis.
    PDBlob blob({5, 0, 0}, 0.5f);
    double sum = 0, sumSq = 0;
    for (int i = 0; i < 4000; ++i)
    {
        const float x = blob.generate(random).x - 5;
        sum += x;
        sumSq += x * x;
    }
    EXPECT_NEAR(sum / 4000, 0, 0.05);
    EXPECT_NEAR(std::sqrt(sumSq / 4000), 0.5, 0.05);
}

// A turn of 90 degrees about Y and a move to (10, 20, 30).
core::CMatrix4<float> turnAndMove()
{
    core::CMatrix4<float> m;
    m[0] = 0;
    m[2] = -1;
    m[8] = 1;
    m[10] = 0;
    m[12] = 10;
    m[13] = 20;
    m[14] = 30;
    m.setIdentityFlag(false);
    return m;
}

TEST(PDomainTest, TransformPlacesTheDomainAndRepeatsToTheSameResult)
{
    const core::CMatrix4<float> m = turnAndMove();
    // The box is rebuilt from its sides each time: once or twice is the same.
    PDBox box(2, 4, 6);
    box.transform(m);
    PDBox twice(2, 4, 6);
    twice.transform(m);
    twice.transform(m);
    EXPECT_EQ(box.minCorner, twice.minCorner);
    EXPECT_EQ(box.axisX, twice.axisX);
    // Local x (side 2) turns onto world -z; points stay within the turned box.
    EXPECT_EQ(box.axisX, vector3df(0, 0, -2));
    PSRandom random(7);
    for (int i = 0; i < 200; ++i)
    {
        const vector3df p = box.generate(random) - vector3df(10, 20, 30);
        ASSERT_LE(std::fabs(p.x), 3.0001f);
        ASSERT_LE(std::fabs(p.y), 2.0001f);
        ASSERT_LE(std::fabs(p.z), 1.0001f);
    }

    PDSphere sphere({0, 0, 0}, 1, 0);
    sphere.transform(m);
    sphere.transform(m);
    EXPECT_EQ(sphere.center, vector3df(10, 20, 30));

    // The point moves by the translation on every call.
    PDPoint point({0, 0, 0});
    point.transform(m);
    point.transform(m);
    EXPECT_EQ(point.point, vector3df(20, 40, 60));

    // A world-space cylinder emitter follows its node's translation.
    PDCylinder cylinder(2, 1);
    cylinder.transform(m);
    cylinder.transform(m);
    EXPECT_EQ(cylinder.base, vector3df(10, 19, 30));
    EXPECT_EQ(cylinder.axis, vector3df(0, 2, 0));
    for (int i = 0; i < 200; ++i)
    {
        const vector3df p = cylinder.generate(random);
        ASSERT_GE(p.y, 19 - 1e-4f);
        ASSERT_LE(p.y, 21 + 1e-4f);
        ASSERT_LE(std::hypot(p.x - 10, p.z - 30), 1 + 1e-4f);
    }

    // A line's vector turns as a direction: its length and unit direction stay.
    PDLine line({0, 0, 0}, {3, 0, 0});
    line.transform(m);
    EXPECT_EQ(line.origin, vector3df(10, 20, 30));
    EXPECT_EQ(line.vector, vector3df(0, 0, -3));
    EXPECT_EQ(line.direction, vector3df(0, 0, -1));
    EXPECT_TRUE(line.within({10, 20, 28}));

    std::unique_ptr<PDomain> copy(cylinder.copy());
    EXPECT_EQ(copy->getType(), EDT_CYLINDER);
    EXPECT_EQ(static_cast<PDCylinder&>(*copy).base, cylinder.base);
}

} // namespace
} // namespace travik::ps::test
