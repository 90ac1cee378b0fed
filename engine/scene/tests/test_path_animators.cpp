// The fly-circle, fly-straight, follow-spline and rotation animators. The
// spline's expected positions come from python; the others are worked by
// hand.
#include "engine/io/attributes/CAttributes.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CSceneNodeAnimatorPaths.h"
#include "engine/scene/ISceneNodeAnimatorFactory.h"
#include "engine/scene/tests/SceneManagerTestSupport.h"
#include "engine/scene/tests/VectorExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

namespace scenetest
{
namespace
{

using core::vector3df;

// Holds the one empty node that the animators in these tests move. Most tests build their animator
// on the stack and hand it times directly, so no clock is involved and each expected position
// depends just on the arguments shown.
class PathAnimatorTest : public SceneManagerTest
{
protected:
    void SetUp() override
    {
        SceneManagerTest::SetUp();
        node = adopt(new CEmptySceneNode(-1));
    }
    // Reads the position back from the shared node, so the node keeps it until the next call. An
    // animator that does not touch the node therefore returns whatever was there before, which the
    // spline without points relies on.
    vector3df at(ISceneNodeAnimator& animator, std::uint32_t timeMs)
    {
        animator.animateNode(node.get(), timeMs);
        return node->getPosition();
    }
    // The animator kind made by the default factory for the name, held by
    // the node.
    template <class T> T* made(const char* name)
    {
        ISceneNodeAnimator* animator =
            manager->getSceneNodeAnimatorFactory(0)->createSceneNodeAnimator(name, node.get());
        // The cast gives null both for a null animator and for one of another kind, so a single
        // check covers both. Callers still have to test the result, because EXPECT_NE does not
        // stop the test.
        auto* typed = dynamic_cast<T*>(animator);
        EXPECT_NE(typed, nullptr) << name;
        if (animator)
        {
            EXPECT_EQ(node->getAnimators().back(), animator);
            // Gives up the creator's reference. The raw pointer returned below stays valid only
            // while the node keeps the animator in its list. The drop depends on animator rather
            // than typed, so one of the wrong kind is released too.
            animator->drop();
        }
        return typed;
    }
    boost::intrusive_ptr<CEmptySceneNode> node;
};

// Axis (0, 1, 0): v = (0, 1, 0) x (50, 0, 0) normalised = (0, 0, -1) and
// u = (0, 1, 0) x v = (-1, 0, 0); the node starts at centre + radius * u.
TEST_F(PathAnimatorTest, FlyCircleRunsAroundTheAxisFromTheStartTime)
{
    const float quarterTurn = static_cast<float>(M_PI / 2000.0); // radians per ms: a quarter turn a second
    // The axis has length 5 on purpose: its length must not change the circle. With angle a the
    // position is centre + 10 * (cos a * u + sin a * v), so at 2000, a quarter turn after the
    // start, it is (1, 2, 3) + 10 * (0, 0, -1) = (1, 2, -7).
    CSceneNodeAnimatorFlyCircle circle(1000, {1, 2, 3}, 10, quarterTurn, {0, 5, 0});
    EXPECT_EQ(circle.getType(), ESNAT_FLY_CIRCLE);
    expectNear(at(circle, 1000), {-9, 2, 3});
    expectNear(at(circle, 2000), {1, 2, -7});
    expectNear(at(circle, 3000), {11, 2, 3});
    expectNear(at(circle, 4000), {1, 2, 13});

    // An axis without y: v = (1, 0, 0) x (0, 50, 0) = z, u = x cross z = -y.
    CSceneNodeAnimatorFlyCircle sideways(0, {0, 0, 0}, 2, quarterTurn, {1, 0, 0});
    // Crossing this axis with (50, 0, 0) would give a zero vector, hence the other helper vector.
    // The quarter turn then leads from u = -y to v = z, both scaled by the radius of 2.
    expectNear(at(sideways, 0), {0, -2, 0});
    expectNear(at(sideways, 1000), {0, 0, 2});

    // A zero radius stays at the centre; a null node is left alone.
    CSceneNodeAnimatorFlyCircle still(0, {4, 5, 6}, 0, quarterTurn, {0, 1, 0});
    expectNear(at(still, 777), {4, 5, 6});
    still.animateNode(nullptr, 5);

    // The clone runs the same circle.
    auto clone = adopt(circle.createClone());
    // Time 2000 also shows that the clone took over the start time of 1000: counted from 0 it
    // would be half a turn on, at (11, 2, 3).
    expectNear(at(*clone, 2000), {1, 2, -7});
}

TEST_F(PathAnimatorTest, FlyCircleAttributesRestartAtTimeZeroAndMendAZeroAxis)
{
    CSceneNodeAnimatorFlyCircle circle(5000, {1, 2, 3}, 10, 0.5f, {0, 3, 0});
    auto attributes = adopt(new io::CAttributes(nullptr));
    circle.serializeAttributes(attributes.get(), nullptr);
    // The start time is not among the four attributes, so a reader cannot restore it and begins at
    // 0 instead.
    ASSERT_EQ(attributes->getAttributeCount(), 4);
    EXPECT_STREQ(attributes->getAttributeName(0), "Center");
    EXPECT_STREQ(attributes->getAttributeName(1), "Radius");
    EXPECT_STREQ(attributes->getAttributeName(2), "Speed");
    EXPECT_STREQ(attributes->getAttributeName(3), "Direction");
    EXPECT_EQ(attributes->getVector3d("Direction"), vector3df(0, 1, 0)) << "the axis is kept normalised";

    // A y of 1e-7 is close to no axis at all. The positions expected below are those of the axis
    // (0, 1, 0).
    attributes->setAttribute("Direction", vector3df(0, 1e-7f, 0));
    attributes->setAttribute("Speed", static_cast<float>(M_PI / 2000.0));
    // Every argument here differs from the stored values, so a value that was not read would show.
    // The start time of 5000 must be gone as well: at time 0 the node is already expected at the
    // circle's starting point.
    CSceneNodeAnimatorFlyCircle read(5000, {}, 1, 1, {1, 0, 0});
    read.deserializeAttributes(attributes.get(), nullptr);
    expectNear(at(read, 0), {-9, 2, 3});
    expectNear(at(read, 1000), {1, 2, -7});
}

TEST_F(PathAnimatorTest, FlyStraightOnceStopsAtTheEndAndLoopingStartsOver)
{
    struct Case
    {
        bool loop;
        std::uint32_t time;
        vector3df expected;
    };
    // From (10, 0, 0) to (10, 40, 30): 50 units in 1000 ms, started at 500.
    const Case cases[] = {
        {false, 500, {10, 0, 0}},    {false, 1000, {10, 20, 15}},  {false, 1499, {10, 39.96f, 29.97f}},
        {false, 1500, {10, 40, 30}}, {false, 9000, {10, 40, 30}},  {true, 1000, {10, 20, 15}},
        {true, 1500, {10, 0, 0}},    {true, 1750, {10, 10, 7.5f}}, {true, 2250, {10, 30, 22.5f}},
    };
    // Without looping the elapsed time is held at the length of the way; with looping its
    // remainder counts. At 2250 that is 1750 ms, remainder 750, so 0.75 * (0, 40, 30) is added to
    // the start: (10, 30, 22.5). At exactly 1500 the two differ: the end without looping, the
    // start with it.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "loop " << c.loop << " at " << c.time);
        CSceneNodeAnimatorFlyStraight straight({10, 0, 0}, {10, 40, 30}, 1000, c.loop, 500);
        expectNear(at(straight, c.time), c.expected, 2e-3f);
        auto clone = adopt(straight.createClone());
        expectNear(at(*clone, c.time), c.expected, 2e-3f);
    }
    // A way of no time places the node at the end at once, looping or not.
    for (bool loop : {false, true})
    {
        // With a duration of 0 the travelled share would be a division by zero. The end is
        // expected even at time 0, which is the start time itself.
        CSceneNodeAnimatorFlyStraight instant({1, 2, 3}, {4, 5, 6}, 0, loop, 0);
        for (std::uint32_t time : {0u, 1u, 12345u})
        {
            const vector3df position = at(instant, time);
            EXPECT_EQ(position, vector3df(4, 5, 6)) << loop << " " << time;
        }
    }
    // A way of no length stays at the start.
    CSceneNodeAnimatorFlyStraight still({7, 7, 7}, {7, 7, 7}, 100, true, 0);
    EXPECT_EQ(at(still, 50), vector3df(7, 7, 7));
}

TEST_F(PathAnimatorTest, FlyStraightAttributesKeepTheStartTime)
{
    CSceneNodeAnimatorFlyStraight straight({0, 0, 0}, {100, 0, 0}, 1000, false, 2000);
    auto attributes = adopt(new io::CAttributes(nullptr));
    straight.serializeAttributes(attributes.get(), nullptr);
    ASSERT_EQ(attributes->getAttributeCount(), 4);
    EXPECT_STREQ(attributes->getAttributeName(0), "Start");
    EXPECT_STREQ(attributes->getAttributeName(1), "End");
    EXPECT_STREQ(attributes->getAttributeName(2), "TimeForWay");
    EXPECT_STREQ(attributes->getAttributeName(3), "Loop");
    EXPECT_EQ(attributes->getInt("TimeForWay"), 1000);

    attributes->setAttribute("End", vector3df(0, 0, 50));
    attributes->setAttribute("TimeForWay", 500);
    straight.deserializeAttributes(attributes.get(), nullptr);
    // Half of the new 500 ms has passed since 2000, hence half of the new way. Reading must also
    // renew whatever was derived from the old end, or the node would still move along x.
    expectNear(at(straight, 2250), {0, 0, 25});
    expectNear(at(straight, 2600), {0, 0, 50});
}

// Runs the script through the shell and returns what it prints. The script stands in single quotes
// there, so it must not contain one itself. If the pipe cannot be opened the result is empty, and
// the caller's number parsing fails.
std::string runPython(const std::string& script)
{
    std::string out;
    FILE* pipe = popen(("python3 -c '" + script + "'").c_str(), "r");
    if (!pipe)
        return out;
    char buffer[512];
    // Lines longer than the buffer arrive in pieces, and appending joins them again.
    while (std::fgets(buffer, sizeof(buffer), pipe))
        out += buffer;
    // The exit status is not 0 when python3 is not found or the script raises an error, so a
    // broken script is reported here and not just as missing numbers.
    EXPECT_EQ(pclose(pipe), 0);
    return out;
}

// The closed Hermite curve against python's evaluation (in doubles) of the
// same basis on the points' neighbours, at times across several laps.
TEST_F(PathAnimatorTest, FollowSplineMatchesPythonsClosedHermiteCurve)
{
    const std::vector<vector3df> points = {{0, 0, 0}, {10, 5, 10}, {20, -5, 0}, {5, 15, -10}, {-8, 3, 4}};
    // These times, like the points, speed, tightness and start, are repeated in the script and
    // must be changed in both places. The last one gives 12.05 s * 1.6 = 19.28: segment 19, which
    // begins at point 19 % 5 = 4 in the fourth lap, with u = 0.28.
    const std::uint32_t times[] = {1000, 1000 + 375, 2900, 4321, 6000, 9999, 13050};
    const float speed = 1.6f;
    const float tightness = 0.35f;
    const std::uint32_t start = 1000;
    // Each segment runs from p1 to p2 with the tangents 0.35 * (p2 - p0) and 0.35 * (p3 - p1).
    // Python's % is never negative for a positive divisor, so the neighbour before point 0 is
    // point 4, which closes the curve.
    const std::string script =
        "import math\n"
        "P = [(0,0,0),(10,5,10),(20,-5,0),(5,15,-10),(-8,3,4)]\n"
        "n = len(P)\n"
        "for t in [1000, 1375, 2900, 4321, 6000, 9999, 13050]:\n"
        "    dt = (t - 1000) * 1.6 / 1000.0\n"
        "    i = math.floor(dt); u = dt - i\n"
        "    p0, p1, p2, p3 = (P[(i + k) % n] for k in (-1, 0, 1, 2))\n"
        "    h = (2*u**3 - 3*u**2 + 1, -2*u**3 + 3*u**2, u**3 - 2*u**2 + u, u**3 - u**2)\n"
        "    print(*(h[0]*p1[a] + h[1]*p2[a] + h[2]*0.35*(p2[a]-p0[a]) + h[3]*0.35*(p3[a]-p1[a]) for a in "
        "range(3)))\n";
    std::istringstream expected(runPython(script));
    CSceneNodeAnimatorFollowSpline spline(start, points, speed, tightness);
    EXPECT_EQ(spline.getType(), ESNAT_FOLLOW_SPLINE);
    for (std::uint32_t time : times)
    {
        vector3df want;
        ASSERT_TRUE(expected >> want.x >> want.y >> want.z) << time;
        SCOPED_TRACE(time);
        expectNear(at(spline, time), want, 2e-3f);
    }

    // At speed 1 the node is on point k after k seconds, going round.
    CSceneNodeAnimatorFollowSpline steady(0, points, 1, 0.5f);
    // Twelve steps cover two laps of five points and two more. On a point u is 0, where the basis
    // is (1, 0, 0, 0), so the tightness has no influence.
    for (std::uint32_t k = 0; k < 12; ++k)
    {
        expectNear(at(steady, k * 1000), points[k % points.size()]);
    }
    auto clone = adopt(steady.createClone());
    expectNear(at(*clone, 3000), points[3]);

    // Two points: there and back along the closed curve; one point: on it;
    // none: the node is not touched.
    CSceneNodeAnimatorFollowSpline pair(0, {{0, 0, 0}, {10, 0, 0}}, 1, 0.5f);
    expectNear(at(pair, 500), {5, 0, 0});
    expectNear(at(pair, 1000), {10, 0, 0});
    expectNear(at(pair, 1500), {5, 0, 0});
    expectNear(at(pair, 2000), {0, 0, 0});
    CSceneNodeAnimatorFollowSpline single(0, {{3, 4, 5}}, 1, 0.5f);
    expectNear(at(single, 1234), {3, 4, 5});
    CSceneNodeAnimatorFollowSpline empty(0, {}, 1, 0.5f);
    node->setPosition({9, 9, 9});
    expectNear(at(empty, 1234), {9, 9, 9});
    // Huge speeds leave the index range of 32 bits without breaking.
    CSceneNodeAnimatorFollowSpline wild(0, points, 3e30f, 0.5f);
    // About 1.2e37 segments have passed by then, far beyond a 32-bit index. No position is
    // checked, as a float has no fraction left at that size; the call just has to return.
    wild.animateNode(node.get(), 4000000000u);
}

TEST_F(PathAnimatorTest, FollowSplinePointsAreNamedByOneCharacter)
{
    CSceneNodeAnimatorFollowSpline spline(0, {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 2, 0.25f);
    auto attributes = adopt(new io::CAttributes(nullptr));
    spline.serializeAttributes(attributes.get(), nullptr);
    ASSERT_EQ(attributes->getAttributeCount(), 5);
    EXPECT_STREQ(attributes->getAttributeName(0), "Speed");
    EXPECT_STREQ(attributes->getAttributeName(1), "Tightness");
    // The character is the point's index plus one, since a character of 0 would end the name.
    EXPECT_STREQ(attributes->getAttributeName(2), "Point\x01");
    EXPECT_STREQ(attributes->getAttributeName(3), "Point\x02");
    EXPECT_STREQ(attributes->getAttributeName(4), "Point\x03");
    EXPECT_EQ(attributes->getVector3d("Point\x03"), vector3df(3, 0, 0));

    // With the editor's flag an empty entry follows, and reads back as one
    // more point.
    io::SAttributeReadWriteOptions options;
    options.Flags = 2;
    attributes->clear();
    spline.serializeAttributes(attributes.get(), &options);
    ASSERT_EQ(attributes->getAttributeCount(), 6);
    EXPECT_STREQ(attributes->getAttributeName(5), "Point\x04");
    // Its single point must be replaced, not added to: four points are expected, three written
    // ones and the empty entry as (0, 0, 0).
    CSceneNodeAnimatorFollowSpline read(0, {{9, 9, 9}}, 1, 1);
    read.deserializeAttributes(attributes.get(), nullptr);
    ASSERT_EQ(read.getPoints().size(), 4u);
    EXPECT_EQ(read.getPoints()[3], vector3df(0, 0, 0));
    EXPECT_EQ(read.getPoints()[1], vector3df(2, 0, 0));

    // 300 points: only the 255 with names of their own are written, and
    // reading stops there.
    std::vector<vector3df> many(300, vector3df(1, 1, 1));
    CSceneNodeAnimatorFollowSpline big(0, many, 1, 1);
    attributes->clear();
    big.serializeAttributes(attributes.get(), &options);
    // Speed and tightness plus 255 points. The editor's flag is still set, but no extra entry
    // follows because the one-character names are used up.
    EXPECT_EQ(attributes->getAttributeCount(), 2 + 255);
    read.deserializeAttributes(attributes.get(), nullptr);
    EXPECT_EQ(read.getPoints().size(), 255u);
}

TEST_F(PathAnimatorTest, RotationAddsItsQuaternionPerTenMilliseconds)
{
    const core::quaternion r(0.1f, 0.2f, -0.3f, 0.5f);
    CSceneNodeAnimatorRotation rotation(100, r);
    EXPECT_EQ(rotation.getType(), ESNAT_ROTATION);
    node->setRotation(core::quaternion(0, 0, 0, 1));
    rotation.animateNode(node.get(), 100);
    EXPECT_EQ(node->getRotation(), core::quaternion(0, 0, 0, 1)) << "no time, no change";
    // 20 ms make 2 * r = (0.2, 0.4, -0.6, 1), added component by component to (0, 0, 0, 1).
    rotation.animateNode(node.get(), 120);
    EXPECT_EQ(node->getRotation(), core::quaternion(0.2f, 0.4f, -0.6f, 2.0f)) << "2 x r, not normalised";
    // Only the 5 ms since the previous call count, so r / 2 is added. Each application moves the
    // start time on; measured from 100 again, x would come to 0.45.
    rotation.animateNode(node.get(), 125);
    const core::quaternion q = node->getRotation();
    EXPECT_FLOAT_EQ(q.x, 0.25f);
    EXPECT_FLOAT_EQ(q.y, 0.5f);
    EXPECT_FLOAT_EQ(q.z, -0.75f);
    EXPECT_FLOAT_EQ(q.w, 2.25f);
    // The null node must not use up time either: the step to 135 below still counts its 10 ms from
    // 125.
    rotation.animateNode(nullptr, 500);

    auto attributes = adopt(new io::CAttributes(nullptr));
    rotation.serializeAttributes(attributes.get(), nullptr);
    ASSERT_EQ(attributes->getAttributeCount(), 1);
    EXPECT_EQ(attributes->getQuaternion("Rotation"), r);
    attributes->setAttribute("Rotation", core::quaternion(1, 0, 0, 0));
    rotation.deserializeAttributes(attributes.get(), nullptr);
    EXPECT_EQ(rotation.getRotation(), core::quaternion(1, 0, 0, 0));
    // The start time stayed at the last application (125).
    node->setRotation(core::quaternion(0, 0, 0, 0));
    rotation.animateNode(node.get(), 135);
    EXPECT_EQ(node->getRotation(), core::quaternion(1, 0, 0, 0));
}

// The factory's defaults, seen through what each animator does.
TEST_F(PathAnimatorTest, TheDefaultFactoryMakesThemWithTheirDefaults)
{
    // The circle and the straight way start at the manager's current time, so their times are
    // relative to it. The spline is asked at absolute times, as its start is 0.
    const std::uint32_t now = manager->getAnimationTime();
    auto* circle = made<CSceneNodeAnimatorFlyCircle>("flyCircle");
    ASSERT_NE(circle, nullptr);
    expectNear(at(*circle, now), {-10, 0, 0});

    auto* straight = made<CSceneNodeAnimatorFlyStraight>("flyStraight");
    ASSERT_NE(straight, nullptr);
    // Halfway after 5000 ms, which fits a way from the origin to (100, 100, 100) in 10000 ms.
    expectNear(at(*straight, now + 5000), {50, 50, 50});
    expectNear(at(*straight, now + 10000), {0, 0, 0}); // looping

    auto* spline = made<CSceneNodeAnimatorFollowSpline>("followSpline");
    ASSERT_NE(spline, nullptr);
    ASSERT_EQ(spline->getPoints().size(), 2u);
    expectNear(at(*spline, 1000), {10, 5, 10});
    expectNear(at(*spline, 2000), {0, 0, 0});

    auto* rotation = made<CSceneNodeAnimatorRotation>("rotation");
    ASSERT_NE(rotation, nullptr);
    // The unit quaternion of a turn by 0.3 radians about x, which holds the sine and cosine of
    // half the angle.
    EXPECT_FLOAT_EQ(rotation->getRotation().x, std::sin(0.15f));
    EXPECT_FLOAT_EQ(rotation->getRotation().w, std::cos(0.15f));
    EXPECT_EQ(node->getAnimators().size(), 4u);
}

} // namespace
} // namespace scenetest
