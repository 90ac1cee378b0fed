/*
 * Checks the arithmetic of the transform, rectangle and color types against values worked by hand,
 * and then their reading from bytes and their log output. The matrix tests build their input with
 * one helper and compare all six terms with another, both in the same row order. One rule runs
 * through the numeric cases: a result that overflows or is not a number becomes 0 and does not
 * spread. The last test prints the color it has read from the stream, so its steps depend on their
 * order.
 */
#include "flash/flint_stream.h"
#include "flash/flint_types.h"
#include "flint_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using flint::cxform;
using flint::matrix;
using flint::point;
using flint::rect;
using flint::rgba;

namespace
{

// The terms are given row by row with the translation third in each row, in the order that
// expect_matrix compares.
matrix make(float a, float b, float tx, float c, float d, float ty)
{
    matrix m;
    m.m_[0][0] = a;
    m.m_[0][1] = b;
    m.m_[0][2] = tx;
    m.m_[1][0] = c;
    m.m_[1][1] = d;
    m.m_[1][2] = ty;
    return m;
}

// Index k maps to row k / 3 and column k % 3, so k = 5 is the y translation. A list of more than
// six values does not compile, but a shorter one is filled up with zeros.
void expect_matrix(const matrix& m, const float (&expected)[6])
{
    for (int k = 0; k < 6; ++k)
        EXPECT_FLOAT_EQ(m.m_[k / 3][k % 3], expected[k]) << "term " << k;
}

} // namespace

TEST(Matrix, InverseOfASingularMatrixIsIdentityWithTheTranslationNegated)
{
    matrix inverse;
    inverse.set_inverse(make(2, 4, 30, 1, 2, -40)); // determinant 2*2 - 4*1 = 0
    expect_matrix(inverse, {1, 0, -30, 0, 1, 40});

    inverse.set_inverse(matrix::identity);
    expect_matrix(inverse, {1, 0, 0, 0, 1, 0});

    // Worked by hand: scale 2 and 4, translation (10, 20); the inverse maps
    // (10, 20) back to the origin.
    const matrix m = make(2, 0, 10, 0, 4, 20);
    // The translation of the inverse is the negated one scaled back: -10 * 0.5 = -5 and -20 * 0.25
    // = -5.
    inverse.set_inverse(m);
    expect_matrix(inverse, {0.5f, 0, -5, 0, 0.25f, -5});
    point p;
    // The point goes through the inverse by hand as (12 - 10) / 2 = 1 and (24 - 20) / 4 = 1.
    m.transform_by_inverse(&p, point(12, 24));
    EXPECT_FLOAT_EQ(p.m_x, 1);
    EXPECT_FLOAT_EQ(p.m_y, 1);

    // A determinant of 1e-40 (not 0) has an infinite reciprocal: the terms
    // built from it become 0 instead of infinities and NaNs.
    inverse.set_inverse(make(1e-20f, 0, 1e30f, 0, 1e-20f, 0));
    // The translation becomes 0 as well, so this inverse sends each point to the origin, unlike
    // the singular case above, which keeps unit scale.
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(inverse.m_[k / 3][k % 3], 0.0f) << "term " << k;
}

TEST(Matrix, ProductsThatOverflowGiveZeroNotInfinity)
{
    const float big = 3e38f;
    matrix m = make(big, 0, big, 0, 1, 0);
    // The x translation is 3e38 * 1 + 3e38 = 6e38, also above the largest float of about 3.4e38.
    m.concatenate(make(10, 0, 1, 0, 1, 0));
    EXPECT_EQ(m.m_[0][0], 0.0f); // 3e39 is beyond the float range
    EXPECT_EQ(m.m_[0][2], 0.0f);
    EXPECT_EQ(m.m_[1][1], 1.0f);

    matrix lerped;
    // A factor of 2 extrapolates: the exact term would be -3e38 + 2 * 6e38 = 9e38.
    lerped.set_lerp(make(-big, 0, 0, 0, 1, 0), make(big, 0, 0, 0, 1, 0), 2.0f);
    EXPECT_EQ(lerped.m_[0][0], 0.0f);

    matrix nan_scale;
    nan_scale.set_scale_rotation(std::numeric_limits<float>::quiet_NaN(), 1, 0);
    EXPECT_EQ(nan_scale.m_[0][0], 0.0f);
    EXPECT_FLOAT_EQ(nan_scale.m_[1][1], 1);

    // The product applies the argument first: translate, then scale.
    matrix scale = make(2, 0, 0, 0, 2, 0);
    // The offsets come out doubled, 2 * 5 = 10 and 2 * 7 = 14; in the other order they would stay
    // 5 and 7.
    scale.concatenate(make(1, 0, 5, 0, 1, 7));
    expect_matrix(scale, {2, 0, 10, 0, 2, 14});
}

TEST(Matrix, RotationScaleFlipAndRectangles)
{
    matrix m;
    m.set_scale_rotation(1, 1, static_cast<float>(M_PI / 2));
    // The fields run x min, x max, y min, y max. A quarter turn swaps the sides of this 100 by 20
    // box, within a tolerance because the float angle is not exact.
    rect r{0, 100, 0, 20};
    m.transform(&r);
    EXPECT_NEAR(r.m_x_max - r.m_x_min, 20, 1e-4);
    EXPECT_NEAR(r.m_y_max - r.m_y_min, 100, 1e-4);
    EXPECT_NEAR(m.get_rotation(), M_PI / 2, 1e-6);

    // The determinant is -2 * 3 = -6, and its negative sign is what marks a mirrored matrix.
    const matrix mirrored = make(-2, 0, 0, 0, 3, 0);
    EXPECT_TRUE(mirrored.does_flip());
    EXPECT_FLOAT_EQ(mirrored.get_x_scale(), -2);
    EXPECT_NEAR(mirrored.get_rotation(), 0, 1e-6) << "uses -m[0][0] when mirrored";

    rect enclosed;
    // Negating y turns 0..4 into 0..-4, so minimum and maximum must be sorted again.
    enclosed.enclose_transformed_rect(make(1, 0, 5, 0, -1, 0), rect{0, 10, 0, 4});
    EXPECT_EQ(enclosed.m_x_min, 5);
    EXPECT_EQ(enclosed.m_x_max, 15);
    EXPECT_EQ(enclosed.m_y_min, -4);
    EXPECT_EQ(enclosed.m_y_max, 0);
}

TEST(Cxform, TransformConcatenateAndClamp)
{
    cxform half_alpha;
    // Each row is a channel, with the factor first and the addend second; row 3 is alpha. The
    // result 255 * 0.5 = 127.5 is cut to 127.
    half_alpha.m_[3][0] = 0.5f;
    EXPECT_EQ(half_alpha.transform(rgba()), rgba(255, 255, 255, 127));

    cxform tint;
    tint.m_[0][0] = 0.5f;
    tint.m_[0][1] = 20;
    cxform inner;
    inner.m_[0][0] = 2;
    inner.m_[0][1] = 100;
    // inner first, then tint: r' = (r * 2 + 100) * 0.5 + 20 = r + 70.
    tint.concatenate(inner);
    EXPECT_FLOAT_EQ(tint.m_[0][0], 1);
    EXPECT_FLOAT_EQ(tint.m_[0][1], 70);
    EXPECT_EQ(tint.transform(rgba(10, 0, 0, 255)).m_r, 80);
    // 250 + 70 = 320 is held at 255.
    EXPECT_EQ(tint.transform(rgba(250, 0, 0, 255)).m_r, 255);

    cxform wild;
    wild.m_[1][0] = -3;
    wild.m_[1][1] = 900;
    wild.m_[2][0] = std::numeric_limits<float>::quiet_NaN();
    wild.clamp();
    EXPECT_EQ(wild.m_[1][0], 0);
    EXPECT_EQ(wild.m_[1][1], 255);
    EXPECT_EQ(wild.m_[2][0], 0);

    rgba mid;
    // Blending rounds where the transform cuts: 127.5 becomes 128 here.
    mid.set_lerp(rgba(0, 0, 0, 0), rgba(255, 100, 10, 255), 0.5f);
    EXPECT_EQ(mid, rgba(128, 50, 5, 128));
}

TEST(Types, RecordReadersAndTheirLogLines)
{
    // RGB for tag types up to 22, RGBA after; a matrix record of zero bits is
    // the identity.
    const std::string bytes("\x01\x02\x03\x04\x05\x06\x07\x00", 8);
    flint::rt_file file(flint::rt_file::memory_buffer, static_cast<int>(bytes.size()), bytes.data());
    flint::stream in(&file);
    rgba c;
    // The eight bytes are used up as 3 for the RGB color, 4 for the RGBA color and 1 for the
    // matrix.
    c.read(&in, 22);
    EXPECT_EQ(c, rgba(1, 2, 3, 255));
    c.read(&in, 32);
    EXPECT_EQ(c, rgba(4, 5, 6, 7));
    matrix m = make(9, 9, 9, 9, 9, 9);
    m.read(&in);
    expect_matrix(m, {1, 0, 0, 0, 1, 0});
    EXPECT_EQ(in.get_position(), 8);

    flint_test::log_capture log;
    // Printing divides coordinates by 20, so 40 shows as 2 and -20 as -1. The rectangle is printed
    // with both minimums first, unlike its field order.
    make(1, 0, 40, 0, 1, -20).print();
    rect{20, 40, 60, 80}.print();
    c.print();
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"M:| 1.0000 0.0000 2.0000 |\n", "M:| 0.0000 1.0000 -1.0000 |\n",
                                                        "M:xmin = 1, ymin = 3, xmax = 2, ymax = 4\n",
                                                        "M:rgba: 4 5 6 7\n"}));
}
