// Vectors, quaternions and colours; GLM serves as the independent reference.
#include "engine/core/SColor.h"
#include "engine/core/math/quaternion.h"
#include "engine/core/math/vector2d.h"
#include "engine/core/math/vector3d.h"
#include "engine/core/math/vector4d.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <numbers>
#include <random>

namespace
{

using travik::core::quaternion;
using vec = travik::core::vector3d<float>;
using travik::video::SColor;
using travik::video::SColorf;

// The check goes component by component, so q and -q count as different here although they turn a
// vector the same way. Callers must pass a reference with the same sign.
void expectSameRotation(const quaternion& q, const glm::dquat& g, double tolerance)
{
    EXPECT_NEAR(q.x, g.x, tolerance);
    EXPECT_NEAR(q.y, g.y, tolerance);
    EXPECT_NEAR(q.z, g.z, tolerance);
    EXPECT_NEAR(q.w, g.w, tolerance);
}

TEST(MathVector, Normalize)
{
    // A zero vector has no direction. Normalizing has to leave it at zero instead of dividing by
    // its length, which would give NaN components.
    vec zero;
    zero.normalize();
    EXPECT_EQ(zero, vec(0, 0, 0));
    // The length is 5, from 9 + 16 = 25, so the unit vector is (3/5, 4/5, 0).
    vec v(3, 4, 0);
    v.normalize();
    EXPECT_TRUE(v.equals(vec(0.6f, 0.8f, 0), 1e-7f));

    // Four ones have length sqrt(4) = 2, so each component becomes 0.5. A length taken over x, y
    // and z only would give about 0.577.
    travik::core::detail::CVector4Base<float> four(1, 1, 1, 1);
    four.normalize();
    EXPECT_FLOAT_EQ(four.x, 0.5f);
    EXPECT_FLOAT_EQ(four.w, 0.5f);
    travik::core::vector4d<float> fourZero;
    fourZero.normalize();
    EXPECT_EQ(fourZero, travik::core::vector4d<float>(0, 0, 0, 0));

    travik::core::vector2d<float> flat(0, -2);
    flat.normalize();
    EXPECT_EQ(flat, travik::core::vector2d<float>(0, -1));
}

TEST(MathVector, ProductsAgainstReference)
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> value(-10, 10);
    for (int i = 0; i < 20; ++i)
    {
        const vec a(value(rng), value(rng), value(rng));
        const vec b(value(rng), value(rng), value(rng));
        // The reference works in double on the same float inputs, so the difference measured is
        // the rounding of the engine's float code.
        const glm::dvec3 ga(a.x, a.y, a.z);
        const glm::dvec3 gb(b.x, b.y, b.z);
        const glm::dvec3 cross = glm::cross(ga, gb);
        // Cross components can reach 200 and the dot product 300, where neighbouring floats lie
        // about 1.5e-5 and 3e-5 apart. That is why these tolerances are wider than the one for the
        // distance.
        EXPECT_TRUE(a.crossProduct(b).equals(vec(cross.x, cross.y, cross.z), 1e-3f));
        EXPECT_NEAR(a.dotProduct(b), glm::dot(ga, gb), 1e-3);
        EXPECT_NEAR(a.getDistanceFrom(b), glm::distance(ga, gb), 1e-4);
    }
    // The factor weighs the object the method is called on, not the argument: x is 1 * 0.25 + 3 *
    // 0.75 = 2.5.
    EXPECT_EQ(vec(1, 2, 3).getInterpolated(vec(3, 6, 9), 0.25f), vec(2.5f, 5, 7.5f));
}

TEST(MathVector, PlaneRotationsInDegreesAboutACentre)
{
    vec p(1, 0, 0);
    p.rotateXYBy(90);
    EXPECT_TRUE(p.equals(vec(0, 1, 0), 1e-7f));

    // XY turns about +z, YZ about +x, XZ about -y.
    const vec centre(1, -2, 0.5f);
    const vec start(3, 1, -2);
    const double degrees = 37.0;
    const double radians = degrees * std::numbers::pi / 180.0;
    // A right-handed turn about +y carries z towards x. The engine's XZ turn carries x towards z,
    // hence the negative y axis.
    const glm::dvec3 axes[] = {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}};
    for (int k = 0; k < 3; ++k)
    {
        vec v = start;
        if (k == 0)
        {
            v.rotateXYBy(degrees, centre);
        }
        else if (k == 1)
        {
            v.rotateYZBy(degrees, centre);
        }
        else
        {
            v.rotateXZBy(degrees, centre);
        }
        const glm::dvec3 c(centre.x, centre.y, centre.z);
        // glm::rotate turns about the origin and takes radians. The start point is therefore moved
        // by minus the centre first, here to (2, 3, -2.5), and the centre is added back in the
        // comparison.
        const glm::dvec4 turned = glm::rotate(glm::dmat4(1.0), radians, axes[k]) *
                                  glm::dvec4(start.x - c.x, start.y - c.y, start.z - c.z, 1);
        EXPECT_TRUE(v.equals(vec(turned.x + c.x, turned.y + c.y, turned.z + c.z), 1e-5f)) << k;
    }
}

TEST(MathQuaternion, FromEulerAnglesMatchesReference)
{
    const quaternion none(vec(0, 0, 0));
    EXPECT_EQ(none, quaternion(0, 0, 0, 1));
    // A quaternion holds half the angle: a quarter turn about y gives y = sin(45°) and w =
    // cos(45°), both about 0.7071.
    const quaternion quarter(vec(0, std::numbers::pi_v<float> / 2, 0));
    const float s = std::sin(std::numbers::pi_v<float> / 4);
    EXPECT_NEAR(quarter.x, 0, 1e-7);
    EXPECT_NEAR(quarter.y, s, 1e-7);
    EXPECT_NEAR(quarter.z, 0, 1e-7);
    EXPECT_NEAR(quarter.w, std::cos(std::numbers::pi_v<float> / 4), 1e-7);

    std::mt19937 rng(21);
    // The range passes pi on both sides, so half angles reach 2 radians and their cosines turn
    // negative. The signs of the components are tested there too.
    std::uniform_real_distribution<float> angle(-4, 4);
    for (int i = 0; i < 20; ++i)
    {
        const vec euler(angle(rng), angle(rng), angle(rng));
        const quaternion q(euler);
        expectSameRotation(q, glm::dquat(glm::dvec3(euler.x, euler.y, euler.z)), 1e-6);
        // The dot product with itself is the squared length, which must stay 1 for a rotation.
        EXPECT_NEAR(q.dotProduct(q), 1.0f, 1e-6f);
    }
}

TEST(MathQuaternion, MatrixIsTheTransposeOfTheColumnRotation)
{
    // The engine's rotation matrix of a quaternion is the transpose of the usual
    // column-vector rotation.
    const quaternion q(vec(0.3f, -1.2f, 2.0f));
    // GLM's four-value constructor takes w first, while the engine's takes it last.
    const glm::dmat4 rotation = glm::mat4_cast(glm::dquat(q.w, q.x, q.y, q.z));
    const travik::core::matrix4 m = q.getMatrix();
    EXPECT_FALSE(m.getIdentityFlag());
    for (int c = 0; c < 4; ++c)
    {
        for (int r = 0; r < 4; ++r)
        {
            // GLM indexes by column, then row, so swapping r and c expresses the transpose. For c
            // = 0 and r = 1, m[1] is compared with column 1, row 0 of the reference.
            EXPECT_NEAR(m[4 * c + r], rotation[r][c], 1e-6) << r << "," << c;
        }
    }
}

TEST(MathQuaternion, SlerpMatchesReferenceAndHandlesEndCases)
{
    const quaternion a(vec(0.2f, 0.4f, -0.3f));
    const quaternion b(vec(1.5f, -0.7f, 2.2f));
    // The reference ends copy the engine's components, so a difference can only come from slerp
    // and not from the Euler conversion.
    const glm::dquat ga(a.w, a.x, a.y, a.z);
    const glm::dquat gb(b.w, b.x, b.y, b.z);
    for (float t : {0.0f, 0.1f, 0.5f, 0.9f, 1.0f})
    {
        quaternion q;
        q.slerp(a, b, t);
        expectSameRotation(q, glm::slerp(ga, gb, static_cast<double>(t)), 1e-5);
    }

    // The shorter arc: a negated end is the same rotation.
    quaternion viaNegated;
    viaNegated.slerp(a, -b, 0.3f);
    quaternion direct;
    direct.slerp(-a, -b, 0.3f);
    expectSameRotation(viaNegated, glm::dquat(direct.w, direct.x, direct.y, direct.z), 1e-6);

    // Equal and opposite ends make the sine of the angle between them zero, and the general slerp
    // formula divides by it.
    for (float t : {0.0f, 0.37f, 1.0f})
    {
        quaternion same;
        same.slerp(a, a, t);
        expectSameRotation(same, ga, 1e-6);
        quaternion opposite;
        opposite.slerp(a, -a, t);
        // The result takes the sign of the second end, even at t = 0, where it is -a and not a.
        expectSameRotation(opposite, -ga, 1e-6);
    }

    // Close rotations take the linear path and stay unit length.
    const quaternion near(vec(0.21f, 0.4f, -0.3f));
    quaternion between;
    between.slerp(a, near, 0.5f);
    EXPECT_NEAR(between.dotProduct(between), 1.0f, 1e-6f);
    expectSameRotation(between, glm::slerp(ga, glm::dquat(near.w, near.x, near.y, near.z), 0.5), 1e-4);
}

TEST(MathColour, ChannelsLieInMemoryOrderRedGreenBlueAlpha)
{
    const SColor c(1, 2, 3, 4);
    // Red sits in the lowest byte and alpha in the highest. The byte checks below hold because a
    // little-endian machine stores the lowest byte first.
    EXPECT_EQ(c.color, 0x04030201u);
    unsigned char bytes[4];
    std::memcpy(bytes, &c, 4);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[3], 4);
    EXPECT_EQ(SColor(0x64FFFFFF).getAlpha(), 100u);

    SColor d(10, 20, 30, 40);
    // 300 is 0x12C, and its low byte 0x2C is 44.
    d.setRed(300); // keeps the low byte only, never spills into green
    d.setAlpha(255);
    EXPECT_EQ(d.getRed(), 44u);
    EXPECT_EQ(d.getGreen(), 20u);
    EXPECT_EQ(d.getBlue(), 30u);
    EXPECT_EQ(d.getAlpha(), 255u);
}

TEST(MathColour, Interpolation)
{
    const SColor black(0, 0, 0, 0);
    const SColor white(255, 255, 255, 255);
    // As with vectors, the factor weighs the object itself: 0 * 0.25 + 255 * 0.75 = 191.25, cut to
    // 191.
    EXPECT_EQ(black.getInterpolated(white, 0.25f), SColor(191, 191, 191, 191));
    // Factors outside 0 to 1 are clamped: 2 acts as 1 and returns the object's own colour, -1 acts
    // as 0 and returns the argument.
    EXPECT_EQ(black.getInterpolated(white, 2.0f), black);
    EXPECT_EQ(black.getInterpolated(white, -1.0f), white);
    EXPECT_EQ(SColor(200, 10, 0, 255).getInterpolated(SColor(0, 30, 0, 255), 0.5f), SColor(100, 20, 0, 255));

    const SColorf f(SColor(255, 0, 51, 255));
    EXPECT_FLOAT_EQ(f.r, 1.0f);
    EXPECT_FLOAT_EQ(f.b, 0.2f);
    EXPECT_EQ(f.toSColor(), SColor(255, 0, 51, 255));
    // Channels are clamped before conversion, and 0.5 * 255 = 127.5 rounds up to 128.
    EXPECT_EQ(SColorf(2.0f, -1.0f, 0.5f, 1.0f).toSColor(), SColor(255, 0, 128, 255));
}

} // namespace
