/*
 * Checks how rotation tracks sample, blend, add and decode their keys, mostly against fixed
 * reference quaternions. The helpers flatten quaternions into a TestAnimation with keys one second
 * apart; its finish() gives the accessor, and the accessor gives the track that the lower-level
 * calls go to. Comparisons ignore the overall sign where only the rotation matters, and are exact
 * where a stored key or the identity must come back unchanged. The last test carries a sampled
 * rotation into a scene node and reads it back.
 */
#include "engine/collada/animation/tests/AnimationTestSupport.h"
#include "engine/scene/CEmptySceneNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace travik;
using namespace travik::collada;
using travik::collada::test::TestAnimation;
using travik::core::quaternion;

namespace
{

// References from scipy's Rotation and Slerp (rotation_reference.py).
const quaternion kA(0.236781780f, -0.157292933f, 0.450002110f, 0.846576295f);
const quaternion kB(-0.419300076f, -0.339547638f, 0.759180947f, 0.364059249f);
// Its dot product with kA is about 0.9995, close enough to take the linear path; kA and kB give
// about 0.604 and take the slerp path.
const quaternion kNear(0.244941692f, -0.137913268f, 0.472234007f, 0.835451100f);
const quaternion kC(0.895740091f, -0.310193983f, -0.152542164f, 0.279571585f);
const quaternion kSlerpAB03(0.035039750f, -0.235130840f, 0.599944065f, 0.763906291f);
const quaternion kSlerpANear04(0.240076359f, -0.149559931f, 0.458953450f, 0.842233281f);
const quaternion kBlendMean(-0.601247269f, -0.136121430f, 0.699662694f, 0.361171416f);
// This is the conjugate of kA with all four signs flipped, so it stands for the inverse rotation.
const quaternion kInverseA(0.236781780f, -0.157292933f, 0.450002110f, -0.846576295f);
const quaternion kHalfBAfterA(-0.039576446f, -0.080864315f, 0.849357828f, 0.520082635f);

// q and -q are one rotation.
::testing::AssertionResult sameRotation(const quaternion& got, const quaternion& want, float tolerance)
{
    // The tolerance bounds the sum of the four component errors, not each one. A NaN in either
    // quaternion makes both sums NaN, and the comparison below then fails.
    const float plus = std::fabs(got.x - want.x) + std::fabs(got.y - want.y) + std::fabs(got.z - want.z) +
                       std::fabs(got.w - want.w);
    const float minus = std::fabs(got.x + want.x) + std::fabs(got.y + want.y) + std::fabs(got.z + want.z) +
                        std::fabs(got.w + want.w);
    if (std::fmin(plus, minus) <= tolerance)
    {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << got.x << ", " << got.y << ", " << got.z << ", " << got.w
                                         << ") is not (" << want.x << ", " << want.y << ", " << want.z << ", "
                                         << want.w << ") up to sign";
}

std::vector<float> keysOf(std::initializer_list<quaternion> rotations)
{
    std::vector<float> out;
    for (const quaternion& q : rotations)
    {
        out.insert(out.end(), {q.x, q.y, q.z, q.w});
    }
    return out;
}

// Key i lies at 1000 * i ms, so between two keys the sample time divided by 1000 is the weight:
// 300 ms means 0.3.
TestAnimation quaternionKeys(std::initializer_list<quaternion> rotations)
{
    std::vector<std::int32_t> times;
    for (std::size_t i = 0; i < rotations.size(); ++i)
    {
        times.push_back(static_cast<std::int32_t>(1000 * i));
    }
    return TestAnimation(SChannel::ECT_ROTATION, EKT_MILLISECONDS, times, keysOf(rotations));
}

quaternion sampleRotation(const SAnimationAccessor& accessor, std::int32_t time)
{
    // No expected value is near (9, 9, 9, 9), so a call that leaves the output unwritten fails the
    // comparison. The hint restarts at 0 for each sample, which keeps samples independent of each
    // other.
    quaternion out(9, 9, 9, 9);
    std::int32_t hint = 0;
    accessor.getValue(time, &out, hint, true);
    return out;
}

} // namespace

TEST(RotationTracks, InterpolatesAlongTheShorterArcLikeScipy)
{
    TestAnimation plain = quaternionKeys({kA, kB});
    EXPECT_TRUE(sameRotation(sampleRotation(plain.finish(), 300), kSlerpAB03, 2e-6f));

    // Negative dot product: the first key is negated, the rotation is the same.
    TestAnimation negated = quaternionKeys({kA, -kB});
    const SAnimationAccessor& accessor = negated.finish();
    EXPECT_TRUE(sameRotation(sampleRotation(accessor, 300), kSlerpAB03, 2e-6f));
    // At weight 0 the blend returns the first key itself, slerp its negation.
    const auto* track = accessor.getAnimator();
    quaternion atZero;
    // This overload takes two key indices and a weight, so the exact end weights can be tested
    // without a time look-up.
    track->getKeyBasedValue(accessor, 0, 1, 0.0f, &atZero);
    EXPECT_EQ(atZero, kA);
    const quaternion slerpAtZero = animation_track::slerp(kA, -kB, 0.0f);
    EXPECT_NEAR(slerpAtZero.w, -kA.w, 1e-6f);
    EXPECT_NEAR(slerpAtZero.z, -kA.z, 1e-6f);
    quaternion atOne;
    track->getKeyBasedValue(accessor, 0, 1, 1.0f, &atOne);
    // The second key keeps its stored sign; only the first is negated to reach the shorter arc.
    EXPECT_EQ(atOne, -kB);

    // Closer than the threshold: linear and renormalised, within 1e-4 of
    // the true arc.
    TestAnimation near = quaternionKeys({kA, kNear});
    const quaternion between = sampleRotation(near.finish(), 400);
    EXPECT_TRUE(sameRotation(between, kSlerpANear04, 1e-4f));
    // A plain linear mix at 0.4 would have a squared length about 2.5e-4 below 1, so this fails if
    // the renormalising step is lost.
    EXPECT_NEAR(between.dotProduct(between), 1.0f, 1e-6f);
}

TEST(RotationTracks, BlendIsARunningWeightedMean)
{
    // The key only serves to obtain a rotation track; the blended values come from the arrays
    // below.
    TestAnimation animation = quaternionKeys({kA});
    const IAnimationTrackEx* track = animation.finish().getAnimator();
    const quaternion values[3] = {kA, kB, kC};
    quaternion out;

    const float weights[3] = {0.2f, 0.5f, 0.3f};
    // Each value is slerped in by its share of the weight so far: kB by 0.5 / 0.7, about 0.714,
    // then kC by 0.3 / 1.0. The result depends on the order of the values.
    track->getBlendedValue(values, weights, 3, &out);
    EXPECT_TRUE(sameRotation(out, kBlendMean, 5e-6f));

    const float zeros[3] = {0.0f, 0.0f, 0.0f};
    track->getBlendedValue(values, zeros, 3, &out);
    EXPECT_EQ(out, quaternion(0, 0, 0, 1));
    track->getBlendedValue(values, weights, 0, &out);
    EXPECT_EQ(out, quaternion(0, 0, 0, 1));

    // The weights need not sum to 1: the only non-zero one has a share of 0.25 / 0.25 = 1, so kB
    // comes back exactly.
    const float single[3] = {0.0f, 0.25f, 0.0f};
    track->getBlendedValue(values, single, 3, &out);
    EXPECT_EQ(out, kB);
}

TEST(RotationTracks, AddMultipliesWeightedRotations)
{
    TestAnimation animation = quaternionKeys({kA});
    const IAnimationTrackEx* track = animation.finish().getAnimator();
    quaternion out;

    const quaternion inverse[1] = {kA};
    // A weight scales the rotation's angle, so -1 yields the inverse.
    const float minusOne[1] = {-1.0f};
    track->getAddedValue(inverse, minusOne, 1, &out);
    EXPECT_TRUE(sameRotation(out, kInverseA, 2e-6f));

    const quaternion two[2] = {kA, kB};
    const float weights[2] = {1.0f, 0.5f};
    // Later values multiply on the left: kA turns first, then half of kB's angle. The opposite
    // order would give an x near 0.001 instead of -0.0396.
    track->getAddedValue(two, weights, 2, &out);
    EXPECT_TRUE(sameRotation(out, kHalfBAfterA, 5e-6f));

    const float zeros[2] = {0.0f, 0.0f};
    track->getAddedValue(two, zeros, 2, &out);
    EXPECT_EQ(out, quaternion(0, 0, 0, 1));
}

TEST(RotationTracks, QuantisedAndAngleKeys)
{
    // 16-bit (0, 0, 0, 16384) with scales 1/16384 is the identity; an 8-bit
    // key decodes signed.
    TestAnimation wide(SChannel::ECT_ROTATION, EKT_MILLISECONDS, std::vector<std::int32_t>{0},
                       std::vector<std::int16_t>{0, 0, 0, 16384}, EOE_INT16);
    wide.scales.assign(4, 1.0f / 16384.0f);
    wide.offsets.assign(4, 0.0f);
    EXPECT_EQ(sampleRotation(wide.finish(), 50), quaternion(0, 0, 0, 1));

    TestAnimation narrow(SChannel::ECT_ROTATION, EKT_MILLISECONDS, std::vector<std::int32_t>{0},
                         std::vector<std::int8_t>{-128, 0, 0, 127}, EOE_INT8);
    narrow.scales = {0.5f, 1.0f, 1.0f, 0.25f};
    narrow.offsets = {0.0f, 0.0f, 1.0f, 0.0f};
    // Each component is raw * scale + offset: -128 * 0.5 = -64, 0 * 1 + 1 = 1 and 127 * 0.25 =
    // 31.75. Read as unsigned, the first byte would give +64.
    EXPECT_EQ(sampleRotation(narrow.finish(), 0), quaternion(-64.0f, 0.0f, 1.0f, 31.75f)) << "not normalised";

    // An angle of pi about the z axis of the default value.
    TestAnimation angle(9, EKT_MILLISECONDS, std::vector<std::int32_t>{0, 1000},
                        std::vector<float>{0.0f, 3.14159265f});
    angle.defaults = {0.0f, 0.0f, 1.0f};
    const SAnimationAccessor& accessor = angle.finish();
    // A quaternion holds the sine and cosine of half the angle, so pi gives z = 1 and w = 0.
    const quaternion end = sampleRotation(accessor, 1000);
    EXPECT_NEAR(end.x, 0.0f, 1e-7f);
    EXPECT_NEAR(end.z, 1.0f, 1e-7f);
    EXPECT_NEAR(end.w, 0.0f, 1e-7f);
    // Angles interpolate linearly: halfway is pi / 2.
    const quaternion half = sampleRotation(accessor, 500);
    EXPECT_NEAR(half.z, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(half.w, std::sqrt(0.5f), 1e-6f);
}

TEST(RotationTracks, RelativeFormsAndApplyingToANode)
{
    TestAnimation animation = quaternionKeys({kA, kB});
    const SAnimationAccessor& accessor = animation.finish();
    const IAnimationTrackEx* track = accessor.getAnimator();

    quaternion self;
    // Without a weight, the overload with two key indices returns the rotation from the first key
    // to the second, which is the identity for equal indices.
    track->getKeyBasedValue(accessor, 0, 0, &self);
    EXPECT_TRUE(sameRotation(self, quaternion(0, 0, 0, 1), 1e-6f));
    // rel(b, a) turns a into b.
    quaternion change;
    track->getKeyBasedValue(accessor, 0, 1, &change);
    EXPECT_TRUE(sameRotation(animation_track::multiply(change, kA), kB, 2e-6f));

    scene::CEmptySceneNode node(0);
    std::int32_t hint = 0;
    accessor.applyValue(300, &node, hint, true);
    EXPECT_TRUE(sameRotation(node.getRotation(), kSlerpAB03, 2e-6f));
    quaternion back;
    static_cast<const CAnimationTrackEx*>(track)->retrieveValue(&node, &back);
    EXPECT_EQ(back, node.getRotation());
    // Without interpolation the key at or before the time is used.
    accessor.applyValue(999, &node, hint, false);
    // 999 ms is one short of the second key, so picking the nearest key would give kB here.
    EXPECT_EQ(node.getRotation(), kA);
}
