// Matrices against GLM as an independent reference (both column-major: our
// element 4c + r is glm's m[c][r]).
#include "engine/core/math/CMatrix4.h"
#include "engine/core/math/quaternion.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace
{

using travik::core::CMatrix4;
using travik::core::matrix4;
using travik::core::quaternion;
using travik::core::vector2d;
using travik::core::vector3d;
using travik::core::vector4d;

// Widens the elements to double, so that the rounding of the reference calculation is negligible
// beside that of the float code under test.
glm::dmat4 toGlm(const matrix4& m)
{
    glm::dmat4 g;
    for (int c = 0; c < 4; ++c)
    {
        for (int r = 0; r < 4; ++r)
        {
            g[c][r] = m[4 * c + r];
        }
    }
    return g;
}

// A tolerance of 0 demands equal elements, which is used where values are only copied or moved and
// no arithmetic takes place.
void expectNear(const matrix4& actual, const glm::dmat4& expected, double tolerance)
{
    for (int c = 0; c < 4; ++c)
    {
        for (int r = 0; r < 4; ++r)
        {
            EXPECT_NEAR(actual[4 * c + r], expected[c][r], tolerance) << "row " << r << " column " << c;
        }
    }
}

matrix4 randomMatrix(std::mt19937& rng)
{
    std::uniform_real_distribution<float> value(-4.0f, 4.0f);
    // Starts without the identity flag, and the loop then writes each of the sixteen elements.
    matrix4 m(matrix4::EM4_NOTHING);
    for (int i = 0; i < 16; ++i)
    {
        m[i] = value(rng);
    }
    return m;
}

matrix4 translation(float x, float y, float z)
{
    // A default matrix is the identity, so only the translation needs to be set.
    matrix4 m;
    m.setTranslation(vector3d<float>(x, y, z));
    return m;
}

TEST(MathMatrix, ConstructorKinds)
{
    EXPECT_FALSE(matrix4(matrix4::EM4_NOTHING).getIdentityFlag());
    EXPECT_FALSE(matrix4(matrix4::EM4_COPY).getIdentityFlag());
    // With no source matrix, the transpose and the inverse are those of the identity, so these
    // kinds also give a flagged identity.
    for (auto kind : {matrix4::EM4_IDENTITY, matrix4::EM4_TRANSPOSED, matrix4::EM4_INVERSE,
                      matrix4::EM4_INVERSE_TRANSPOSED})
    {
        const matrix4 m(kind);
        EXPECT_TRUE(m.getIdentityFlag());
        EXPECT_TRUE(m == travik::core::IdentityMatrix);
    }

    std::mt19937 rng(7);
    const matrix4 source = randomMatrix(rng);
    const glm::dmat4 reference = toGlm(source);
    expectNear(matrix4(source, matrix4::EM4_COPY), reference, 0);
    expectNear(matrix4(source, matrix4::EM4_TRANSPOSED), glm::transpose(reference), 0);
    expectNear(matrix4(source, matrix4::EM4_INVERSE), glm::inverse(reference), 1e-3);
    expectNear(matrix4(source, matrix4::EM4_INVERSE_TRANSPOSED), glm::transpose(glm::inverse(reference)),
               1e-3);
    // The identity kind ignores the source, so the result is flagged even though the source is
    // random.
    EXPECT_TRUE(matrix4(source, matrix4::EM4_IDENTITY).getIdentityFlag());
    EXPECT_FALSE(matrix4(source, matrix4::EM4_NOTHING).getIdentityFlag());

    matrix4 singular(matrix4::EM4_NOTHING);
    singular[0] = 1;
    // When no inverse exists, these constructors have no way to report it; the new matrix is all
    // zero and unflagged.
    for (auto kind : {matrix4::EM4_INVERSE, matrix4::EM4_INVERSE_TRANSPOSED})
    {
        const matrix4 inverse(singular, kind);
        EXPECT_FALSE(inverse.getIdentityFlag());
        expectNear(inverse, glm::dmat4(0.0), 0);
    }
}

TEST(MathMatrix, WritableAccessClearsTheFlag)
{
    matrix4 m;
    EXPECT_TRUE(m.getIdentityFlag());
    // The arguments are row, then column, so this is element 4 * 2 + 1 = 9. Handing out a writable
    // reference already clears the flag, because later writes through it cannot be noticed.
    m(1, 2) = 3.0f;
    EXPECT_FALSE(m.getIdentityFlag());
    EXPECT_EQ(m[9], 3.0f);
    EXPECT_FALSE(m.isIdentity());
    m.makeIdentity();
    EXPECT_TRUE(m.getIdentityFlag());
    // The value 1 was there before, but write access alone drops the flag. isIdentity then has to
    // compare the elements.
    m.pointer()[0] = 1.0f;
    EXPECT_FALSE(m.getIdentityFlag());
    // A cleared flag with identity elements is still the identity.
    EXPECT_TRUE(m.isIdentity());
}

TEST(MathMatrix, ProductMatchesReference)
{
    std::mt19937 rng(1);
    for (int i = 0; i < 50; ++i)
    {
        const matrix4 a = randomMatrix(rng);
        const matrix4 b = randomMatrix(rng);
        const matrix4 product = a * b;
        EXPECT_FALSE(product.getIdentityFlag());
        // An element sums four products of at most 4 * 4, so it can reach 64 in size; the
        // tolerance leaves room for float rounding at that scale.
        expectNear(product, toGlm(a) * toGlm(b), 1e-4);

        // Starts flagged, so that the check below proves the product clears the flag.
        matrix4 nocheck(matrix4::EM4_IDENTITY);
        nocheck.setbyproduct_nocheck(a, b);
        EXPECT_FALSE(nocheck.getIdentityFlag());
        expectNear(nocheck, toGlm(a) * toGlm(b), 1e-4);

        // The product may be written over either of its factors.
        matrix4 aliased = a;
        aliased.setbyproduct_nocheck(aliased, b);
        expectNear(aliased, toGlm(a) * toGlm(b), 1e-4);
        aliased = b;
        aliased.setbyproduct_nocheck(a, aliased);
        expectNear(aliased, toGlm(a) * toGlm(b), 1e-4);
    }
}

TEST(MathMatrix, ProductWithFlaggedIdentityReturnsTheOtherUnchanged)
{
    std::mt19937 rng(2);
    const matrix4 a = randomMatrix(rng);
    const matrix4 identity;
    EXPECT_FALSE((identity * a).getIdentityFlag());
    // The tolerance is 0 because a flagged factor makes the product a plain copy of the other one,
    // flag included.
    expectNear(identity * a, toGlm(a), 0);
    expectNear(a * identity, toGlm(a), 0);
    EXPECT_TRUE((identity * identity).getIdentityFlag());

    // The flag is a shortcut: elements that disagree with it are taken as identity.
    matrix4 flagged;
    flagged.setIdentityFlag(true);
    expectNear(flagged * a, toGlm(a), 0);

    // Both factors are unflagged, so this goes through the real multiplication, where two
    // translations add up.
    const matrix4 sum = translation(1, 2, 3) * translation(10, 20, 30);
    EXPECT_EQ(sum.getTranslation(), vector3d<float>(11, 22, 33));
}

TEST(MathMatrix, InverseMatchesReference)
{
    std::mt19937 rng(3);
    int inverted = 0;
    for (int i = 0; i < 100; ++i)
    {
        const matrix4 a = randomMatrix(rng);
        const glm::dmat4 reference = toGlm(a);
        const double det = glm::determinant(reference);
        matrix4 out(matrix4::EM4_NOTHING);
        // Nearly singular matrices are left out, since their inverses magnify float rounding too
        // much to compare.
        if (std::abs(det) < 1e-2)
        {
            continue;
        }
        ASSERT_TRUE(a.getInverse(out));
        EXPECT_FALSE(out.getIdentityFlag());
        const glm::dmat4 expected = glm::inverse(reference);
        double scale = 0;
        for (int c = 0; c < 4; ++c)
        {
            for (int r = 0; r < 4; ++r)
            {
                // Errors grow with the size of the inverse, so the largest expected element sets
                // the tolerance: at 50 it is 0.005, and below 1 it stays at 0.0001.
                scale = std::max(scale, std::abs(expected[c][r]));
            }
        }
        expectNear(out, expected, 1e-4 * std::max(1.0, scale));
        ++inverted;
    }
    EXPECT_GT(inverted, 80);
}

TEST(MathMatrix, InverseSpecialCases)
{
    matrix4 out(matrix4::EM4_NOTHING);
    // A recognisable value, so that a failed inversion that still wrote to its output would show.
    out[0] = 7.0f;
    const matrix4 untouched = out;

    // A flagged identity is copied with its flag.
    EXPECT_TRUE(travik::core::IdentityMatrix.getInverse(out));
    EXPECT_TRUE(out.getIdentityFlag());

    out = untouched;
    matrix4 nearlySingular(matrix4::EM4_IDENTITY);
    // With the rest of the identity in place, this element is the determinant. 1e-7 is rejected as
    // singular while 2e-6 below is accepted, so the limit lies between them. The write also clears
    // the flag, without which the matrix would simply be copied.
    nearlySingular[15] = 1e-7f;
    EXPECT_FALSE(nearlySingular.getInverse(out));
    EXPECT_TRUE(out == untouched);
    EXPECT_FALSE(out.getIdentityFlag());

    matrix4 smallButRegular(matrix4::EM4_IDENTITY);
    smallButRegular[15] = 2e-6f;
    EXPECT_TRUE(smallButRegular.getInverse(out));
    // The inverse of 2e-6 is 500000; the tolerance of 1 covers the rounding of so large a float.
    EXPECT_NEAR(out[15], 5e5f, 1.0f);

    EXPECT_TRUE(translation(1, 2, 3).getInverse(out));
    expectNear(out, toGlm(translation(-1, -2, -3)), 1e-6);

    matrix4 inPlace = translation(4, 5, 6);
    EXPECT_TRUE(inPlace.makeInverse());
    EXPECT_EQ(inPlace.getTranslation(), vector3d<float>(-4, -5, -6));

    // A determinant that is not a number does not count as singular.
    matrix4 notANumber;
    notANumber[5] = std::nanf("");
    // A comparison with a value that is not a number is false, so the test for a small determinant
    // lets it pass. The call reports success and the result is filled with such values, which
    // callers cannot learn from the return value.
    EXPECT_TRUE(notANumber.getInverse(out));
    EXPECT_TRUE(std::isnan(out[0]));
}

TEST(MathMatrix, TransformsPointsVectorsAndBoxes)
{
    std::mt19937 rng(4);
    const matrix4 a = randomMatrix(rng);
    const glm::dvec4 expected = toGlm(a) * glm::dvec4(1.5, -2.0, 0.25, 2.0);
    // With w = 2 the translation column counts twice, so a transform that assumed w = 1 would fail
    // here.
    vector4d<float> v(1.5f, -2.0f, 0.25f, 2.0f);
    a.transformVect(v);
    EXPECT_NEAR(v.x, expected.x, 1e-4);
    EXPECT_NEAR(v.y, expected.y, 1e-4);
    EXPECT_NEAR(v.z, expected.z, 1e-4);
    EXPECT_NEAR(v.w, expected.w, 1e-4);

    vector3d<float> point(1, 2, 3);
    // A point is moved by the translation, whereas rotateVect leaves it out and a direction stays
    // as it is.
    translation(1, 1, 1).transformVect(point);
    EXPECT_EQ(point, vector3d<float>(2, 3, 4));
    vector3d<float> direction(1, 2, 3);
    translation(1, 1, 1).rotateVect(direction);
    EXPECT_EQ(direction, vector3d<float>(1, 2, 3));

    // A quarter turn about z: the box's x extent becomes its y extent.
    const matrix4 turn = quaternion(vector3d<float>(0, 0, std::numbers::pi_v<float> / 2)).getMatrix();
    travik::core::aabbox3d<float> box(0, 0, 0, 2, 1, 1);
    // The turned corners are enclosed in a new axis-aligned box, so the extent (2, 1, 1) becomes
    // (1, 2, 1). The tolerance covers the rounded sine and cosine of the quarter turn.
    turn.transformBoxEx(box);
    EXPECT_TRUE(box.getExtent().equals(vector3d<float>(1, 2, 1), 1e-5f));
}

TEST(MathMatrix, PerspectiveMatchesReferenceAndMapsNearToZeroFarToOne)
{
    const float fov = 1.1f;
    const float aspect = 16.0f / 9.0f;
    const float zNear = 0.5f;
    const float zFar = 800.0f;
    const matrix4 projection = travik::core::buildProjectionMatrixPerspectiveFov(fov, aspect, zNear, zFar);
    EXPECT_FALSE(projection.getIdentityFlag());
    expectNear(projection, glm::perspectiveLH_ZO<double>(fov, aspect, zNear, zFar), 1e-5);

    for (const auto& [z, depth] : {std::pair{zNear, 0.0f}, std::pair{zFar, 1.0f}})
    {
        vector4d<float> v(3.0f, -2.0f, z, 1.0f);
        projection.transformVect(v);
        // The projection copies the view depth into w, so dividing by w gives perspective. After
        // that division the near plane lands on 0 and the far plane on 1.
        EXPECT_FLOAT_EQ(v.w, z);
        EXPECT_NEAR(v.z / v.w, depth, 1e-6);
    }

    // Without a far plane the x and y scales stay the same and only the depth mapping changes.
    // Depth is then about 1 - near / z: 0 at the near plane, and at a million units it differs
    // from 1 by only 5e-7.
    const matrix4 infinite = travik::core::buildProjectionMatrixPerspectiveFovInfinity(fov, aspect, zNear);
    EXPECT_EQ(infinite[0], projection[0]);
    EXPECT_EQ(infinite[5], projection[5]);
    vector4d<float> atNear(0.0f, 0.0f, zNear, 1.0f);
    infinite.transformVect(atNear);
    EXPECT_NEAR(atNear.z / atNear.w, 0.0f, 1e-6);
    vector4d<float> farAway(0.0f, 0.0f, 1e6f, 1.0f);
    infinite.transformVect(farAway);
    EXPECT_NEAR(farAway.z / farAway.w, 1.0f, 1e-5);
}

TEST(MathMatrix, OrthographicMatchesReference)
{
    expectNear(travik::core::buildProjectionMatrixOrtho(-3.0f, 5.0f, -1.0f, 2.0f, 0.1f, 100.0f),
               glm::orthoLH_ZO<double>(-3.0, 5.0, -1.0, 2.0, 0.1, 100.0), 1e-6);
    // The form with a width and a height centres the volume on the view axis: 1024 by 600 spans
    // -512 to 512 and -300 to 300.
    expectNear(travik::core::buildProjectionMatrixOrtho(1024.0f, 600.0f, 1.0f, 10.0f),
               glm::orthoLH_ZO<double>(-512.0, 512.0, -300.0, 300.0, 1.0, 10.0), 1e-6);
}

TEST(MathMatrix, LookAtGivesForwardPositiveViewZ)
{
    const matrix4 view = travik::core::buildCameraLookAtMatrix(
        vector3d<float>(0, 0, 0), vector3d<float>(0, 0, -1), vector3d<float>(0, 1, 0));
    // The camera looks down -z, so a point 5 units ahead must get the view depth +5. World x keeps
    // its sign, so only the depth axis is turned round.
    vector3d<float> point(0, 0, -5);
    view.transformVect(point);
    EXPECT_TRUE(point.equals(vector3d<float>(0, 0, 5), 1e-6f));
    vector3d<float> right(1, 0, 0);
    view.transformVect(right);
    EXPECT_TRUE(right.equals(vector3d<float>(1, 0, 0), 1e-6f));

    // GLM's right-handed view looks down its -z: ours is the same with z flipped.
    const glm::dvec3 eye(3, 4, -2);
    const glm::dvec3 target(-1, 0.5, 7);
    const glm::dvec3 up(0.1, 1, 0);
    glm::dmat4 expected = glm::lookAtRH(eye, target, up);
    for (int c = 0; c < 4; ++c)
    {
        // Negates row 2 in each column, the row that produces the view z.
        expected[c][2] = -expected[c][2];
    }
    expectNear(travik::core::buildCameraLookAtMatrix(vector3d<float>(3, 4, -2), vector3d<float>(-1, 0.5f, 7),
                                                     vector3d<float>(0.1f, 1, 0)),
               expected, 1e-5);

    // Degenerate input leaves zero axes instead of dividing by zero.
    const matrix4 degenerate = travik::core::buildCameraLookAtMatrix(
        vector3d<float>(1, 1, 1), vector3d<float>(1, 1, 1), vector3d<float>(0, 1, 0));
    // Eye and target coincide, so there is no viewing direction to normalise; the elements must
    // still all be numbers.
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_FALSE(std::isnan(degenerate[i])) << i;
    }
}

TEST(MathMatrix, TextureTransformRotatesAboutCentreThenScalesAndTranslates)
{
    const float angle = 0.7f;
    const vector2d<float> centre(0.5f, 0.25f);
    const vector2d<float> move(0.1f, -0.3f);
    const vector2d<float> scale(2.0f, 3.0f);
    const matrix4 m = travik::core::buildTextureTransform(angle, centre, move, scale);

    // Each GLM call multiplies on the right, so the last one acts first on a coordinate: move the
    // centre to the origin, rotate, move it back, then scale and finally translate.
    glm::dmat4 expected = glm::translate(glm::dmat4(1.0), glm::dvec3(move.x, move.y, 0));
    expected = glm::scale(expected, glm::dvec3(scale.x, scale.y, 1));
    expected = glm::translate(expected, glm::dvec3(centre.x, centre.y, 0));
    expected = glm::rotate(expected, static_cast<double>(angle), glm::dvec3(0, 0, 1));
    expected = glm::translate(expected, glm::dvec3(-centre.x, -centre.y, 0));
    // (u, v, 1): the 2D translation column moves into the third column.
    for (int r = 0; r < 2; ++r)
    {
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_NEAR(m[4 * c + r], expected[c][r], 1e-5);
        }
        // A texture coordinate carries its 1 in the third place, so the offset has to sit in
        // elements 8 and 9, not in 12 and 13 as for points.
        EXPECT_NEAR(m[8 + r], expected[3][r], 1e-5);
    }
    EXPECT_EQ(m[10], 1.0f);
    EXPECT_EQ(m[15], 1.0f);
}

TEST(MathMatrix, ShadowMatrixProjectsOntoThePlaneAlongTheLight)
{
    // The normal is not unit length: the builder scales it to (0, 1, 0).
    const travik::core::plane3d<float> ground(vector3d<float>(0, 2, 0), 0.0f);
    const vector3d<float> lamp(1, 10, 2);
    const vector3d<float> sun(0.3f, -1, 0.2f);
    const vector3d<float> points[] = {{0, 3, 0}, {2.5f, 5, -1}, {-4, 1.5f, 3}};
    for (const auto& p : points)
    {
        // Weight 0 treats the light vector as a direction, as for the sun; weight 1 treats it as a
        // position, as for the lamp.
        for (float weight : {0.0f, 1.0f})
        {
            const matrix4 shadow =
                travik::core::buildShadowMatrix(weight == 1.0f ? lamp : sun, ground, weight);
            EXPECT_FALSE(shadow.getIdentityFlag());
            vector4d<float> h(p.x, p.y, p.z, 1);
            shadow.transformVect(h);
            // The projected point is homogeneous and w is generally not 1, so it means nothing
            // before this division.
            const vector3d<float> q(h.x / h.w, h.y / h.w, h.z / h.w);
            EXPECT_NEAR(q.y, 0.0f, 1e-4);
            // The shadow must lie on the line through the point along the light. The offset is
            // then parallel to that line, and the cross product of the two is zero.
            const vector3d<float> along = weight == 1.0f ? lamp - p : sun;
            EXPECT_TRUE((q - p).crossProduct(along).equals(vector3d<float>(), 1e-3f));
        }
    }
}

TEST(MathMatrix, ShadowMatrixKeepsThePlaneDistanceAsGiven)
{
    // The car shadows are tuned to this form: only the normal is rescaled, and
    // k = n . light leaves the distance out of the diagonal.
    const travik::core::plane3d<float> plane(vector3d<float>(0, 2, 0), -3.0f);
    const vector3d<float> light(1, 10, 2);
    // The normal becomes (0, 1, 0), so k = 10, while d stays -3. Element 0 is k, element 5 is k -
    // 1 * 10 = 0, elements 12 and 14 are 3 times the light's x and z, and element 15 is 10 + 3 =
    // 13. Rescaling d to -1.5 along with the normal would give 1.5 and 11.5 in elements 12 and 15.
    const matrix4 shadow = travik::core::buildShadowMatrix(light, plane, 1.0f);
    EXPECT_FLOAT_EQ(shadow[5], 10.0f - 10.0f);
    EXPECT_FLOAT_EQ(shadow[0], 10.0f);
    EXPECT_FLOAT_EQ(shadow[7], -1.0f);
    EXPECT_FLOAT_EQ(shadow[12], 3.0f);
    EXPECT_FLOAT_EQ(shadow[14], 6.0f);
    EXPECT_FLOAT_EQ(shadow[15], 13.0f);
}

} // namespace
