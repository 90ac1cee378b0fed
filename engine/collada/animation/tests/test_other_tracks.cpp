// Morph weights, visibility, texture transforms, material parameters, light
// colours and particle-system vectors, over key data built in memory.
#include "engine/collada/animation/CColladaAnimationTrackEx.h"
#include "engine/collada/animation/CColladaAnimationTrackParameter.h"
#include "engine/collada/animation/tests/AnimationTestSupport.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/video/CLight.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

using namespace travik;
using namespace travik::collada;
using namespace travik::collada::animation_track;
using travik::collada::test::TestAnimation;

namespace
{

// A channel of `type` with millisecond keys whose outputs are stored with
// `kind` (1 bytes, 6 floats) and `perKey` elements a key.
template <class Out>
TestAnimation& withOutputs(TestAnimation& animation, std::uint32_t kind, std::uint32_t perKey)
{
    // The constructor of TestAnimation leaves kind 6 and one element a key. Other layouts must be
    // set before finish(), which picks the track by them.
    animation.samplers[0].outputKind = kind;
    animation.samplers[0].outputCount = perKey;
    return animation;
}

// Gives the track picked for one combination of key layout and default record, or null. The
// animation is gone on return, so the result is good for comparing with the shared instances.
const IAnimationTrackEx* materialTrack(std::uint32_t kind, std::uint32_t perKey, std::uint32_t mask,
                                       std::int32_t count)
{
    TestAnimation animation(SChannel::ECT_MATERIAL_PARAMETER, EKT_MILLISECONDS, std::vector<std::int32_t>{0},
                            std::vector<float>{0, 0, 0, 0});
    withOutputs<float>(animation, kind, perKey);
    // With a value always present, a null result comes from the layout, mask or count and not from
    // a missing default.
    animation.defaults = {1, 2, 3, 4};
    animation.defaultRecord.componentMask = mask;
    animation.defaultRecord.componentCount = count;
    animation.finish();
    return animation.info.track;
}

} // namespace

TEST(OtherTrackSelection, KindsAndMaterialShapes)
{
    auto plain = [](std::uint32_t type) {
        TestAnimation animation(type, EKT_MILLISECONDS, std::vector<std::int32_t>{0}, std::vector<float>{0},
                                EOE_INT8);
        // Five values are enough for the widest of these kinds, the texture transform.
        animation.defaults = {0, 0, 0, 1, 1};
        animation.finish();
        return animation.info.track;
    };
    // The output encoding is not consulted for these kinds.
    EXPECT_EQ(plain(SChannel::ECT_MORPH_WEIGHT), &CWeightEx::s_Instance);
    EXPECT_EQ(plain(SChannel::ECT_VISIBILITY), &CVisibilityEx::s_Instance);
    EXPECT_EQ(plain(SChannel::ECT_TEXTURE_SCALE_V), &CTextureTransformEx::s_Instance);
    EXPECT_EQ(plain(28), &CFloatEx::s_Instance);
    // The template argument is the component a track animates, counted from 0, and -1 stands for
    // the whole vector.
    EXPECT_EQ(plain(33), CEmitter3dParamTrack<-1>::getInstance());
    EXPECT_EQ(plain(52), CEmitter3dParamTrack<0>::getInstance());
    EXPECT_EQ(plain(85), CEmitter3dParamTrack<2>::getInstance());
    EXPECT_EQ(plain(SChannel::ECT_LIGHT_COLOR), CLightColorTrack::getInstance());

    struct SCase
    {
        std::uint32_t kind, perKey, mask;
        std::int32_t count;
        const IAnimationTrackEx* expected;
    };
    // With one element a key, a mask with a single bit names the element: 4 is bit 2, so count 3
    // gives component 2, while 8 is bit 3 and lies outside 3 elements. Mask 15 with count 4 covers
    // the whole vector and gives -1, as does mask 0 in the float row with count 3. With several
    // elements a key the rows leave mask and count at 0, and the number of elements sets the size.
    const SCase cases[] = {
        {6, 1, 2, 1, nullptr},
        {6, 1, 1, 1, CMaterialTrack<float, 1, -1>::getInstance()},
        {6, 1, 4, 3, CMaterialTrack<float, 3, 2>::getInstance()},
        {6, 1, 0, 3, CMaterialTrack<float, 3, -1>::getInstance()},
        {6, 1, 15, 4, CMaterialTrack<float, 4, -1>::getInstance()},
        {6, 1, 8, 3, nullptr},
        {6, 2, 0, 0, CMaterialTrack<float, 2, -1>::getInstance()},
        {6, 4, 0, 0, CMaterialTrack<float, 4, -1>::getInstance()},
        {6, 5, 0, 0, nullptr},
        {1, 3, 0, 0, CMaterialTrack<unsigned char, 3, -1>::getInstance()},
        {1, 4, 0, 0, CMaterialTrack<unsigned char, 4, -1>::getInstance()},
        {1, 1, 2, 4, CMaterialTrack<unsigned char, 4, 1>::getInstance()},
        {1, 1, 15, 4, CMaterialTrack<unsigned char, 4, -1>::getInstance()},
        {1, 1, 1, 1, nullptr},
        {1, 1, 3, 4, nullptr},
        {2, 3, 0, 0, nullptr},
    };
    for (const SCase& c : cases)
    {
        EXPECT_EQ(materialTrack(c.kind, c.perKey, c.mask, c.count), c.expected)
            << c.kind << " " << c.perKey << " " << c.mask << " " << c.count;
    }

    // A component track whose default record holds no value would have
    // nothing to fill the other elements from: no track.
    TestAnimation bare(SChannel::ECT_MATERIAL_PARAMETER, EKT_MILLISECONDS, std::vector<std::int32_t>{0},
                       std::vector<float>{0});
    // A count other than 0 makes finish() attach the record although defaults is empty, so the
    // selection sees a record with a null value. The same mask and count with a value get a track
    // in the table above.
    bare.defaultRecord.componentMask = 4;
    bare.defaultRecord.componentCount = 3;
    bare.finish();
    EXPECT_EQ(bare.info.track, nullptr);
}

TEST(VisibilityTrack, KeysAtOneOrMoreShowAndTheEarlierKeyHolds)
{
    // The threshold is exactly 1: 0.999 hides the node just as 0 does, and 2 shows it just as 1
    // does.
    TestAnimation animation(SChannel::ECT_VISIBILITY, EKT_MILLISECONDS, std::vector<std::int32_t>{0, 100, 200, 300},
                            std::vector<float>{1.0f, 0.999f, 2.0f, 0.0f});
    const SAnimationAccessor& accessor = animation.finish();
    // The node is reference counted and created with new, so the drop() at the end of the test
    // releases it.
    auto* node = new scene::CEmptySceneNode(0);
    struct SCase
    {
        std::int32_t time;
        bool shown;
    };
    // At 99 ms the next key, which hides, is almost reached, but the key at 0 ms still holds even
    // with interpolation requested. 400 is past the last key and keeps its 0.
    for (const SCase c : {SCase{0, true}, SCase{99, true}, SCase{101, false}, SCase{150, false},
                          SCase{201, true}, SCase{299, true}, SCase{400, false}})
    {
        std::int32_t hint = 0;
        accessor.applyValue(c.time, node, hint, true);
        EXPECT_EQ((node->getFlags() & scene::ISceneNode::ESNF_VISIBLE) != 0, c.shown) << c.time;
    }
    // The whole 32-bit value is written back.
    std::int32_t value = 0x7F7F7F7F;
    // The loop left the node hidden, so reading 1 back shows that a value other than 0 or 1 also
    // makes it visible. A byte left over from 0x7F7F7F7F would break the comparison with 1.
    animation.info.track->applyValue(&value, node, nullptr);
    static_cast<const CAnimationTrackEx*>(animation.info.track)->retrieveValue(node, &value);
    EXPECT_EQ(value, 1);
    node->setVisible(false);
    value = 0x7F7F7F7F;
    static_cast<const CAnimationTrackEx*>(animation.info.track)->retrieveValue(node, &value);
    EXPECT_EQ(value, 0);

    // Blends: a hidden value of weight 0 does not hide; adds: a hidden one
    // alone stays hidden.
    const std::int32_t values[2] = {0, 1};
    const float weights[2] = {0.0f, 1.0f};
    std::int32_t out = -1;
    animation.info.track->getBlendedValue(values, weights, 2, &out);
    EXPECT_EQ(out, 1);
    const float alone[1] = {1.0f};
    // The count of 1 limits the call to the first value, which is the hidden one.
    animation.info.track->getAddedValue(values, alone, 1, &out);
    EXPECT_EQ(out, 0);
    node->drop();
}

TEST(FloatAndWeightTracks, InterpolateAndBlend)
{
    TestAnimation animation(SChannel::ECT_MORPH_WEIGHT, EKT_MILLISECONDS, std::vector<std::int32_t>{0, 1000},
                            std::vector<float>{0.2f, 1.0f});
    const SAnimationAccessor& accessor = animation.finish();
    float weight = -1.0f;
    std::int32_t hint = 0;
    // The target of a morph weight is a plain float. A quarter of the way from 0.2 to 1.0 is 0.2 +
    // 0.25 * 0.8 = 0.4.
    accessor.applyValue(250, &weight, hint, true);
    EXPECT_FLOAT_EQ(weight, 0.4f);
    // Without interpolation the earlier key is used as it is.
    accessor.applyValue(250, &weight, hint, false);
    EXPECT_FLOAT_EQ(weight, 0.2f);

    // The weight applies even to a single value.
    const float two = 2.0f;
    const float half = 0.5f;
    float out = 0.0f;
    // 2 * 0.5 = 1, whereas the vector tracks return a single value without its weight.
    CFloatEx::s_Instance.getBlendedValue(&two, &half, 1, &out);
    EXPECT_FLOAT_EQ(out, 1.0f);
}

TEST(TextureTransformTrack, CombinesChannelsOverTheDefaultValue)
{
    // Offset U from 0 to 1 over a second; the rest from the default.
    TestAnimation animation(SChannel::ECT_TEXTURE_OFFSET_U, EKT_MILLISECONDS, std::vector<std::int32_t>{0, 1000},
                            std::vector<float>{0.0f, 1.0f});
    // The order is offset U, offset V, rotation, scale U, scale V. The 9 sits in the animated
    // place and must not reach the result.
    animation.defaults = {9.0f, 0.25f, 30.0f, 2.0f, 3.0f};
    const SAnimationAccessor& accessor = animation.finish();
    std::array<float, 5> value{};
    std::int32_t hint = 0;
    // One channel is animated, but the track writes all five floats, so the buffer must hold the
    // whole transform.
    accessor.getValue(500, value.data(), hint, true);
    EXPECT_EQ(value, (std::array<float, 5>{0.5f, 0.25f, 30.0f, 2.0f, 3.0f}));

    // A second channel (rotation) after one past its last key takes its key
    // as it is, not interpolated.
    TestAnimation two(SChannel::ECT_TEXTURE_OFFSET_U, EKT_MILLISECONDS, std::vector<std::int32_t>{0, 100},
                      std::vector<float>{0.0f, 1.0f});
    two.addChannel(std::vector<std::int32_t>{0, 1000}, std::vector<float>{0.0f, 90.0f});
    // addChannel copies the type of the first channel, so the second has to be turned into a
    // rotation before finish().
    two.channels[1].type = 107;
    two.defaults = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
    const SAnimationAccessor& carried = two.finish();
    // The first channel ended at 100 ms and gives 1. The second lies halfway between 0 and 90, yet
    // gives its earlier key 0 and not 45.
    carried.getValue(500, value.data(), hint, true);
    EXPECT_EQ(value[0], 1.0f);
    EXPECT_EQ(value[2], 0.0f);

    // Blending starts from the identity: one value of weight 1 with scales 1
    // gives scales 2.
    float blended[5] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
    const float one = 1.0f;
    CTextureTransformEx::s_Instance.getBlendedValue(blended, &one, 1, value.data());
    EXPECT_EQ(value, (std::array<float, 5>{0.0f, 0.0f, 0.0f, 2.0f, 2.0f}));

    // The matrix of rotation 90, offset (0.1, 0.2), scale (2, 3), computed
    // with numpy from the rotation 90 / 180 * 3.141596 about (0.5, 0.5).
    const float transform[5] = {0.1f, 0.2f, 90.0f, 2.0f, 3.0f};
    const core::matrix4 m = CTextureTransformEx::matrixOf(transform);
    // Rotating the origin about (0.5, 0.5) gives (1, 0); scale and offset make that (2 * 1 + 0.1,
    // 3 * 0 + 0.2), stored at elements 8 and 9. The tiny entries appear because 3.141596 is
    // slightly more than pi, so the cosine is about -1.7e-6 and not 0.
    const float expected[16] = {-3.425283e-06f, 3.0f, 0, 0, -2.0f, -5.1379247e-06f, 0, 0,
                                2.1000016f,     0.20000257f, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
    {
        // The tolerance is smaller than the effect of that constant: with a closer pi, element 0
        // would be off by about 3.3e-6 and fail.
        EXPECT_NEAR(m[i], expected[i], 2e-6f) << i;
    }
}

TEST(MaterialParameterTracks, ByteArithmetic)
{
    // Whole three-byte colours: 10 and 20 at weight 0.55 give 15 (15.5
    // truncated).
    TestAnimation colour(SChannel::ECT_MATERIAL_PARAMETER, EKT_MILLISECONDS, std::vector<std::int32_t>{0, 1000},
                         std::vector<unsigned char>{10, 20, 30, 20, 40, 60});
    // The byte vector alone does not tell the sampler its layout, so kind and element count are
    // set to match it.
    withOutputs<unsigned char>(colour, 1, 3);
    const SAnimationAccessor& accessor = colour.finish();
    // The buffer below holds three bytes, so the test stops here if a track with a larger value
    // was picked.
    ASSERT_EQ(colour.info.track, (CMaterialTrack<unsigned char, 3, -1>::getInstance()));
    std::array<unsigned char, 3> out{};
    std::int32_t hint = 0;
    accessor.getValue(550, out.data(), hint, true);
    // The other two bytes are 20 + 0.55 * 20 = 31 and 30 + 0.55 * 30 = 46.5, cut to 46.
    EXPECT_EQ(out, (std::array<unsigned char, 3>{15, 31, 46}));
    // The change from key 1 (20) back to key 0 (10) wraps: 246.
    colour.info.track->getKeyBasedValue(accessor, 1, 0, out.data());
    EXPECT_EQ(out[0], 246);

    // Blends are not normalised: 200 and 200 at 0.75 each give 300, stored
    // as 44; a negative sum gives 0.
    const IAnimationTrackEx* bytes = colour.info.track;
    const unsigned char values[6] = {200, 200, 0, 200, 10, 0};
    const float weights[2] = {0.75f, 0.75f};
    bytes->getBlendedValue(values, weights, 2, out.data());
    // The second byte is 0.75 * 200 + 0.75 * 10 = 157.5, cut to 157.
    EXPECT_EQ(out, (std::array<unsigned char, 3>{44, 157, 0}));
    const float negative[2] = {-1.0f, 0.5f};
    // -200 + 100 = -100 is raised to 0, so a sum is limited at the low end while one above 255
    // wraps.
    bytes->getBlendedValue(values, negative, 2, out.data());
    EXPECT_EQ(out[0], 0);

    // A float component track keeps the default's other elements.
    TestAnimation component(SChannel::ECT_MATERIAL_PARAMETER, EKT_MILLISECONDS, std::vector<std::int32_t>{0},
                            std::vector<float>{9.0f});
    component.defaults = {1, 2, 3, 4};
    // Bit 2 selects the third element and the count makes the value four floats long, so the
    // result is the default with its 3 replaced by 9.
    component.defaultRecord.componentMask = 4;
    component.defaultRecord.componentCount = 4;
    const SAnimationAccessor& third = component.finish();
    std::array<float, 4> vector{};
    third.getValue(0, vector.data(), hint, true);
    EXPECT_EQ(vector, (std::array<float, 4>{1, 2, 9, 4}));
}

TEST(LightAndEmitterTracks, WriteTheLightAndTheParameter)
{
    // The sampler keeps its kind 6 and one element a key here, and the light track still reads key
    // 0 as three bytes.
    TestAnimation light(SChannel::ECT_LIGHT_COLOR, EKT_MILLISECONDS, std::vector<std::int32_t>{0, 1000},
                        std::vector<unsigned char>{255, 128, 0, 0, 0, 200});
    const SAnimationAccessor& accessor = light.finish();
    video::CLight data;
    // The alpha of 0.3 differs from the 1 expected after applying, which shows that the track sets
    // alpha although the keys hold just three bytes.
    data.DiffuseColor = video::SColorf(0.1f, 0.1f, 0.1f, 0.3f);
    std::int32_t hint = 0;
    accessor.applyValue(0, &data, hint, true);
    EXPECT_FLOAT_EQ(data.DiffuseColor.r, 1.0f);
    EXPECT_FLOAT_EQ(data.DiffuseColor.g, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(data.DiffuseColor.b, 0.0f);
    EXPECT_FLOAT_EQ(data.DiffuseColor.a, 1.0f);

    const auto* track = static_cast<const CAnimationTrackEx*>(light.info.track);
    struct SCase
    {
        float r, g, b;
        std::array<unsigned char, 3> bytes;
    };
    // Each channel is multiplied by 255 and cut: 0.5 gives 127 and 0.25 gives 63. Out of range,
    // 1.2 gives 306, which wraps to 306 - 256 = 50, while -0.5 gives 0.
    for (const SCase& c : {SCase{1.0f, 0.5f, 0.25f, {255, 127, 63}}, SCase{1.2f, -0.5f, 0.0f, {50, 0, 0}}})
    {
        data.DiffuseColor = video::SColorf(c.r, c.g, c.b, 0.3f);
        std::array<unsigned char, 3> read{};
        track->retrieveValue(&data, read.data());
        EXPECT_EQ(read, c.bytes) << c.r;
    }

    // An X-component emitter track over the default (1, 2, 3).
    TestAnimation emitter(52, EKT_MILLISECONDS, std::vector<std::int32_t>{0}, std::vector<float>{7.0f});
    emitter.defaults = {1.0f, 2.0f, 3.0f};
    const SAnimationAccessor& x = emitter.finish();
    std::array<float, 3> parameter{};
    // The target is the bare parameter of three floats. The key 7 replaces the default's x, and 2
    // and 3 are written along with it.
    x.applyValue(0, parameter.data(), hint, true);
    EXPECT_EQ(parameter, (std::array<float, 3>{7, 2, 3}));
}
