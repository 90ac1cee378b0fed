/*
 * Checks which track is picked for a channel and what the picked node tracks compute. The
 * selection tests compare track addresses, which works because channels of the same type and
 * encoding get the same shared object, and they count the warnings logged for some refused
 * channels. The value tests sample keys through the accessor for a given time, or call the track
 * directly for given keys, and then blend values or write them to a scene node. Default values
 * have to be set before finish(), because that call hands them to the selection and to the
 * component tracks.
 */
#include "engine/collada/animation/tests/AnimationTestSupport.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/testing/LogCatcher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

using namespace travik;
using namespace travik::collada;
using travik::collada::test::TestAnimation;
using travik::core::vector3df;
using travik::test::CLogCatcher;

namespace
{

// Returns null when the channel is refused. The animation is destroyed on return while callers go
// on to compare and call the track, so a track must not belong to the animation it was picked for.
const CAnimationTrackEx* trackFor(std::uint32_t type, std::optional<std::uint32_t> encoding, bool withDefault = true)
{
    TestAnimation animation(type, EKT_MILLISECONDS, std::vector<std::int32_t>{0}, std::vector<float>{0, 0, 0, 0},
                            encoding);
    if (withDefault)
    {
        animation.defaults = {0.0f, 0.0f, 1.0f};
    }
    animation.finish();
    return static_cast<const CAnimationTrackEx*>(animation.info.track);
}

// A component the track leaves unwritten shows up as -9. The hint starts at 0 in each call, so one
// sample does not influence the next.
vector3df sample(const SAnimationAccessor& accessor, std::int32_t time, bool interpolate = true)
{
    vector3df out(-9, -9, -9);
    std::int32_t hint = 0;
    accessor.getValue(time, &out, hint, interpolate);
    return out;
}

} // namespace

TEST(AnimationTrackSelection, ChannelTypesAndEncodings)
{
    // Kinds without a track here, reserved ones and types past the table.
    for (std::uint32_t type : {0u, 15u, 17u, 19u, 21u, 25u, 26u, 27u, 89u, 95u, 103u})
    {
        EXPECT_EQ(trackFor(type, std::nullopt), nullptr) << type;
    }
    for (std::uint32_t type : {110u, 111u, 0xFFFFFFFFu})
    {
        // The catcher has to exist before the selection that logs, and a new one for each type
        // keeps the counts apart.
        CLogCatcher log;
        EXPECT_EQ(trackFor(type, std::nullopt), nullptr) << type;
        EXPECT_EQ(log.count(ELL_WARNING), 1u) << type;
    }

    // Rotation by output encoding: 0 8-bit, 1 16-bit, 2 or none float, 3 none.
    const CAnimationTrackEx* floats = trackFor(SChannel::ECT_ROTATION, std::nullopt);
    ASSERT_NE(floats, nullptr);
    // Without an encoding the helper passes EOE_FLOAT and no offset and scale, so both ways lead
    // to the same track.
    EXPECT_EQ(trackFor(SChannel::ECT_ROTATION, EOE_FLOAT), floats);
    const CAnimationTrackEx* wide = trackFor(SChannel::ECT_ROTATION, EOE_INT16);
    const CAnimationTrackEx* narrow = trackFor(SChannel::ECT_ROTATION, EOE_INT8);
    ASSERT_NE(wide, nullptr);
    ASSERT_NE(narrow, nullptr);
    EXPECT_NE(wide, floats);
    EXPECT_NE(narrow, wide);
    EXPECT_EQ(trackFor(SChannel::ECT_ROTATION, 3), nullptr);
    EXPECT_EQ(trackFor(SChannel::ECT_POSITION, 3), nullptr);
    EXPECT_EQ(floats->getValueSize(), 16);

    // The four angle types share one track per encoding.
    for (std::uint32_t type : {6u, 7u, 8u})
    {
        EXPECT_EQ(trackFor(type, EOE_INT8), trackFor(SChannel::ECT_ROTATION_ANGLE, EOE_INT8));
    }
    EXPECT_NE(trackFor(SChannel::ECT_ROTATION_ANGLE, EOE_INT8), narrow);

    // 13 types x 3 encodings: 24 node tracks and 6 rotation tracks, all distinct.
    std::vector<const CAnimationTrackEx*> seen;
    // Of the 39 lookups 9 repeat a track, because types 6 to 9 share one per encoding: 8 node
    // kinds and 2 rotation kinds, times 3 encodings, make 30.
    for (std::uint32_t type = 1; type <= 13; ++type)
    {
        for (std::uint32_t encoding : {EOE_INT8, EOE_INT16, EOE_FLOAT})
        {
            const CAnimationTrackEx* track = trackFor(type, encoding);
            ASSERT_NE(track, nullptr) << type;
            // Types 5 to 9 give a whole rotation of four floats, even for a single angle; the
            // others give a vector of three.
            EXPECT_EQ(track->getValueSize(), type >= 5 && type <= 9 ? 16 : 12);
            if (std::find(seen.begin(), seen.end(), track) == seen.end())
            {
                seen.push_back(track);
            }
        }
    }
    EXPECT_EQ(seen.size(), 30u);
}

TEST(AnimationTrackSelection, RefusesShapesItCannotRead)
{
    // A component or angle channel without a default value has nothing to
    // take its other components from.
    for (std::uint32_t type : {3u, 6u, 9u, 12u})
    {
        CLogCatcher log;
        EXPECT_EQ(trackFor(type, std::nullopt, false), nullptr) << type;
        EXPECT_EQ(log.count(ELL_WARNING), 1u);
    }
    // A material parameter with one element per key and a component count
    // outside 1..4.
    for (std::int32_t count : {0, 5, -1})
    {
        TestAnimation animation(SChannel::ECT_MATERIAL_PARAMETER, EKT_MILLISECONDS, std::vector<std::int32_t>{0},
                                std::vector<float>{0});
        animation.defaultRecord.componentCount = count;
        animation.defaultRecord.componentMask = 1;
        // Non-empty defaults make finish() attach the record even for a count of 0, so it is the
        // count that gets refused and not a missing record.
        animation.defaults = {1.0f, 0.0f, 0.0f};
        CLogCatcher log;
        animation.finish();
        EXPECT_EQ(animation.info.track, nullptr);
        EXPECT_EQ(log.count(ELL_WARNING), 1u) << count;
    }
}

TEST(NodeTracks, DecodesQuantisedKeys)
{
    // 16-bit (100, -200, 32767) with offsets (1, 2, 3) and scales (0.5, 0.25, 1).
    TestAnimation wide(SChannel::ECT_POSITION, EKT_MILLISECONDS, std::vector<std::int32_t>{0},
                       std::vector<std::int16_t>{100, -200, 32767}, EOE_INT16);
    wide.offsets = {1.0f, 2.0f, 3.0f};
    wide.scales = {0.5f, 0.25f, 1.0f};
    // Each component is key * scale + offset: 100 * 0.5 + 1 = 51, -200 * 0.25 + 2 = -48 and 32767
    // * 1 + 3 = 32770.
    EXPECT_EQ(sample(wide.finish(), 0), vector3df(51.0f, -48.0f, 32770.0f));

    // 8-bit keys are signed.
    TestAnimation narrow(SChannel::ECT_SCALE, EKT_MILLISECONDS, std::vector<std::int32_t>{0},
                         std::vector<std::int8_t>{-128, 127, 0}, EOE_INT8);
    narrow.offsets = {0.0f, 0.0f, 5.0f};
    narrow.scales = {0.5f, 1.0f, 1.0f};
    // -128 * 0.5 = -64; the same byte read as unsigned would give 64. The third key is 0, which
    // leaves just the offset 5.
    EXPECT_EQ(sample(narrow.finish(), 0), vector3df(-64.0f, 127.0f, 5.0f));

    // A component track reads offset and scale 0 whatever its component.
    TestAnimation component(SChannel::ECT_SCALE_Z, EKT_MILLISECONDS, std::vector<std::int32_t>{0},
                            std::vector<std::int16_t>{4}, EOE_INT16);
    component.offsets = {2.0f, 7.0f, 9.0f};
    component.scales = {0.5f, 3.0f, 3.0f};
    component.defaults = {1.0f, 1.0f, 1.0f};
    // 4 * 0.5 + 2 = 4 goes to z, while the entries at index 2 would have given 4 * 3 + 9 = 21.
    EXPECT_EQ(sample(component.finish(), 0), vector3df(1.0f, 1.0f, 4.0f));
}

TEST(NodeTracks, InterpolationDifferencesAndComponentDefaults)
{
    TestAnimation whole(SChannel::ECT_POSITION, EKT_MILLISECONDS, std::vector<std::int32_t>{0, 1000},
                        std::vector<float>{1, 2, 3, 0.1f, 0.2f, 0.3f});
    const SAnimationAccessor& accessor = whole.finish();
    const IAnimationTrackEx* track = accessor.getAnimator();
    vector3df out;
    track->getKeyBasedValue(accessor, 0, 1, 0.0f, &out);
    EXPECT_EQ(out, vector3df(1, 2, 3));
    // The comparison is exact, so weight 1 must return the second key itself. In single precision
    // 1 + (0.1f - 1) * 1 loses low bits and would not equal 0.1f.
    track->getKeyBasedValue(accessor, 0, 1, 1.0f, &out);
    EXPECT_EQ(out, vector3df(0.1f, 0.2f, 0.3f));
    const vector3df quarter = sample(accessor, 250);
    // 1 + 0.25 * (0.1 - 1) = 0.775, and for z 3 + 0.25 * (0.3 - 3) = 2.325.
    EXPECT_FLOAT_EQ(quarter.x, 0.775f);
    EXPECT_FLOAT_EQ(quarter.z, 2.325f);
    // Without a weight the call gives a difference, the second key named minus the first: here key
    // 0 minus key 1.
    track->getKeyBasedValue(accessor, 1, 0, &out);
    EXPECT_EQ(out, vector3df(1 - 0.1f, 2 - 0.2f, 3 - 0.3f));

    // ECT_POSITION_Y keys 5, 7, 4 with the default (1, 2, 3).
    TestAnimation y(SChannel::ECT_POSITION_Y, EKT_MILLISECONDS, std::vector<std::int32_t>{0, 100, 200},
                    std::vector<float>{5, 7, 4});
    y.defaults = {1, 2, 3};
    const SAnimationAccessor& ya = y.finish();
    const IAnimationTrackEx* yTrack = ya.getAnimator();
    EXPECT_EQ(sample(ya, 0), vector3df(1, 5, 3));
    // Halfway between 7 at 100 ms and 4 at 200 ms.
    EXPECT_EQ(sample(ya, 150), vector3df(1, 5.5f, 3));
    yTrack->getKeyBasedValue(ya, 2, 1, &out);
    EXPECT_EQ(out, vector3df(1, 3, 3)) << "the difference keeps the default components";
    // The first index is the base to subtract and the other two are interpolated: halfway between
    // 5 and 7 is 6, minus 4 gives 2.
    yTrack->getKeyBasedValue(ya, 2, 0, 1, 0.5f, &out);
    EXPECT_EQ(out, vector3df(1, 2, 3));
    // The channel stores one float a key, yet the output buffer must hold a whole vector.
    EXPECT_EQ(yTrack->getValueSize(), 12);
}

TEST(NodeTracks, BlendsAreWeightedSums)
{
    TestAnimation animation(SChannel::ECT_SCALE, EKT_MILLISECONDS, std::vector<std::int32_t>{0},
                            std::vector<float>{1, 1, 1});
    const IAnimationTrackEx* track = animation.finish().getAnimator();
    const vector3df values[2] = {vector3df(2, 4, 6), vector3df(10, 20, 30)};
    vector3df out;

    const float one[1] = {0.25f};
    track->getBlendedValue(values, one, 1, &out);
    EXPECT_EQ(out, values[0]) << "a single value keeps its weight out";
    const float two[2] = {0.25f, 0.25f};
    // 0.25 * 2 + 0.25 * 10 = 3 for x. Dividing by the weight sum of 0.5 would give 6.
    track->getBlendedValue(values, two, 2, &out);
    EXPECT_EQ(out, vector3df(3, 6, 9)) << "not normalised";
    vector3df added;
    track->getAddedValue(values, two, 2, &added);
    EXPECT_EQ(added, out);
    // A count of 0 still writes the output and does not leave the earlier (3, 6, 9) in place.
    track->getBlendedValue(values, two, 0, &out);
    EXPECT_EQ(out, vector3df(0, 0, 0));
    track->getIdentityValue(&out);
    EXPECT_EQ(out, vector3df(0, 0, 0)) << "the identity of a scale is zero, added to";
}

TEST(NodeTracks, ApplyingWritesOneNodeProperty)
{
    TestAnimation x(SChannel::ECT_POSITION_X, EKT_MILLISECONDS, std::vector<std::int32_t>{0}, std::vector<float>{8});
    x.defaults = {10, 20, 30};
    TestAnimation y(SChannel::ECT_POSITION_Y, EKT_MILLISECONDS, std::vector<std::int32_t>{0}, std::vector<float>{9});
    y.defaults = {40, 50, 60};
    TestAnimation scale(SChannel::ECT_SCALE, EKT_MILLISECONDS, std::vector<std::int32_t>{0},
                        std::vector<float>{2, 3, 4});

    scene::CEmptySceneNode node(0);
    std::int32_t hint = 0;
    y.finish().applyValue(0, &node, hint, true);
    EXPECT_EQ(node.getPosition(), vector3df(40, 9, 60));
    // The X animation takes y and z from its own default value.
    x.finish().applyValue(0, &node, hint, true);
    // The 9 written by the Y animation is gone: a component track writes the whole position, so of
    // several applied to one node the last decides all three components.
    EXPECT_EQ(node.getPosition(), vector3df(8, 20, 30));
    EXPECT_EQ(node.getScale(), vector3df(1, 1, 1));

    const SAnimationAccessor& sa = scale.finish();
    sa.applyValue(0, &node, hint, true);
    EXPECT_EQ(node.getScale(), vector3df(2, 3, 4));
    EXPECT_EQ(node.getPosition(), vector3df(8, 20, 30));
    vector3df back;
    // retrieveValue is called through CAnimationTrackEx, hence the cast from the interface type
    // the accessor returns.
    static_cast<const CAnimationTrackEx*>(sa.getAnimator())->retrieveValue(&node, &back);
    EXPECT_EQ(back, vector3df(2, 3, 4));
}
