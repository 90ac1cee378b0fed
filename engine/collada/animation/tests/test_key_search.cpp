/*
 * Checks how an animation accessor turns a time into a key index, an interpolation flag and a
 * weight. The first test compares plain and hinted searches with a table of expected results, and
 * the second compares them with an independent std::upper_bound search over a sweep of times. The
 * rest cover key times in whole milliseconds, the search cache and animations without usable keys.
 * Keys and samplers are set first, then finish() resolves them and returns an accessor that points
 * into the animation object, so that object must outlive it and stay where it is.
 */
#include "engine/collada/animation/tests/AnimationTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace travik::collada;
using travik::collada::test::TestAnimation;

namespace
{

// One row of the table: key times and interpolation mode of a sampler, the time to look up and the
// expected result. Keys are held wide here and narrowed by animationOf.
struct SearchCase
{
    const char* what;
    std::uint32_t encoding;
    std::vector<std::int32_t> keys; // frames or milliseconds
    std::uint32_t interpolation;
    std::int32_t time;
    std::int32_t key;
    bool flag;
    float weight; // checked when flag is true
};

// Leaves the animation unfinished, so the caller can still change the sampler and the object is in
// its final place before finish() stores addresses of its members. The outputs are zeros, three
// floats a key, because the search does not depend on them.
TestAnimation animationOf(const SearchCase& c)
{
    std::vector<float> outputs(c.keys.size() * 3, 0.0f);
    if (c.encoding == EKT_FRAMES_U8)
    {
        std::vector<std::uint8_t> keys(c.keys.begin(), c.keys.end());
        return TestAnimation(SChannel::ECT_POSITION, c.encoding, keys, outputs);
    }
    if (c.encoding == EKT_FRAMES_U16)
    {
        std::vector<std::uint16_t> keys(c.keys.begin(), c.keys.end());
        return TestAnimation(SChannel::ECT_POSITION, c.encoding, keys, outputs);
    }
    return TestAnimation(SChannel::ECT_POSITION, c.encoding, c.keys, outputs);
}

} // namespace

// Every search form, without and with hints anywhere (clamped ones
// included), gives the key, flag and weight worked out by hand.
TEST(AnimationKeySearch, FindsTheKeyAtOrBeforeTheTime)
{
    // A weight is the distance from the found key over the gap to the next: 250 gives (250 - 200)
    // / (400 - 200) = 0.25. Frame 1 lies at 33.33 ms, so 33 still finds key 0, yet the weight
    // divides by whole milliseconds, 33 / 33 = 1.
    const std::vector<SearchCase> cases = {
        {"before the first key", EKT_MILLISECONDS, {100, 200, 400}, 1, 50, 0, true, 0.0f},
        {"between keys", EKT_MILLISECONDS, {100, 200, 400}, 1, 250, 1, true, 0.25f},
        {"after the last key", EKT_MILLISECONDS, {100, 200, 400}, 1, 900, 2, false, 0.0f},
        {"on the last key", EKT_MILLISECONDS, {100, 200, 400}, 1, 400, 2, false, 0.0f},
        {"exactly on a key", EKT_MILLISECONDS, {100, 200, 400}, 1, 200, 1, false, 0.0f},
        {"frame 3 is exactly 100 ms", EKT_FRAMES_U8, {0, 3, 6}, 1, 100, 1, false, 0.0f},
        {"frame 1 is not 33 ms", EKT_FRAMES_U8, {0, 1, 6}, 1, 33, 0, true, 1.0f},
        {"16-bit frames", EKT_FRAMES_U16, {0, 300, 600}, 1, 15000, 1, true, 0.5f},
        {"single key", EKT_MILLISECONDS, {100}, 1, 500, 0, false, 0.0f},
        {"single key, before it", EKT_MILLISECONDS, {100}, 1, 0, 0, false, 0.0f},
        {"step sampler", EKT_MILLISECONDS, {100, 200, 400}, 0, 250, 1, false, 0.0f},
        {"negative time", EKT_FRAMES_U8, {0, 3}, 1, -40, 0, true, 0.0f},
    };
    for (const SearchCase& c : cases)
    {
        TestAnimation animation = animationOf(c);
        // With mode 0 the flag stays false even between two keys.
        animation.samplers[0].interpolation = c.interpolation;
        const SAnimationAccessor& accessor = animation.finish();
        // -7 and 99 lie outside every key list of the table, and 3 is one past the last key of the
        // longest.
        std::vector<std::int32_t> hints = {-7, 0, 1, 2, 3, 99};
        // Form 0 is the overload without a hint and form n uses hints[n - 1], hence one pass more
        // than there are hints.
        for (int form = 0; form < 1 + static_cast<int>(hints.size()); ++form)
        {
            std::int32_t key = -1;
            float weight = -1.0f;
            const bool flag = form == 0 ? accessor.findKeyFrameNo(0, c.time, key, weight)
                                        : accessor.findKeyFrameNo(0, c.time, key, weight, hints[form - 1]);
            SCOPED_TRACE(::testing::Message() << c.what << ", form " << form);
            if (form > 0 && !c.flag && key == c.key - 1)
            {
                // A time exactly on a key reached from the key before it is
                // that key with weight 1: the same value.
                EXPECT_TRUE(flag);
                EXPECT_EQ(weight, 1.0f);
                continue;
            }
            EXPECT_EQ(key, c.key);
            EXPECT_EQ(flag, c.flag);
            if (c.flag)
            {
                EXPECT_FLOAT_EQ(weight, c.weight);
            }
            else
            {
                EXPECT_EQ(weight, -1.0f) << "the weight is written only when interpolating";
            }
        }
    }
}

// Hinted and plain searches agree with a search by std::upper_bound on the
// compared times, for every time and every hint, including the two-step
// advance from a stale hint and the fallback.
TEST(AnimationKeySearch, HintedSearchMatchesPlainSearchEverywhere)
{
    const std::vector<std::uint8_t> frames = {0, 2, 3, 7, 8, 9, 20, 21};
    TestAnimation animation(SChannel::ECT_POSITION, EKT_FRAMES_U8, frames, std::vector<float>(24, 0.0f));
    const SAnimationAccessor& accessor = animation.finish();
    // The sweep runs from before frame 0 to past frame 21, which lies at 700 ms, so both ends are
    // searched.
    for (std::int32_t time = -50; time < 800; time += 3)
    {
        const float x = static_cast<float>(time) / kMsPerFrame;
        const auto above = std::upper_bound(frames.begin(), frames.end(), x,
                                            [](float v, std::uint8_t f) { return v < static_cast<float>(f); });
        // upper_bound finds the first key above the time, so the key wanted is the one before it.
        // 250 ms is frame 7.5, the first key above is 8 at index 4, and the result is 3. Before
        // the first key this would be -1, which is raised to 0.
        const std::int32_t expected = std::max<std::int32_t>(0, static_cast<std::int32_t>(above - frames.begin()) - 1);
        std::int32_t plain = -1;
        accessor.findKeyFrameNo(0, time, plain);
        ASSERT_EQ(plain, expected) << time;
        for (std::int32_t hint = -2; hint < 10; ++hint)
        {
            std::int32_t key = -1;
            accessor.findKeyFrameNo(0, time, key, hint);
            EXPECT_EQ(key, expected) << "time " << time << " hint " << hint;
        }
    }
}

TEST(AnimationKeySearch, KeyTimesInDoubleAndWeightsInSinglePrecision)
{
    TestAnimation animation(SChannel::ECT_POSITION, EKT_FRAMES_U8, std::vector<std::uint8_t>{0, 3, 255},
                            std::vector<float>(9, 0.0f));
    const SAnimationAccessor& accessor = animation.finish();
    // Reported times are one below the 100 and 8500 that the weights use, so a search at a
    // reported key time need not land on that key: at 99 it still finds key 0.
    EXPECT_EQ(accessor.getKeyTime(0, 1), 99);
    EXPECT_EQ(accessor.getKeyTime(0, 2), 8499);
    EXPECT_EQ(accessor.getStart(0), 0);
    EXPECT_EQ(accessor.getEnd(0), 8499);
    EXPECT_EQ(accessor.getLength(0), 8499);
    // The same 0 is the time of key 0, so the result alone does not tell a bad index from the
    // first key.
    EXPECT_EQ(accessor.getKeyTime(0, 3), 0) << "past the last key";

    // The weights take frame 3 as 100 ms and frame 255 as 8500 ms.
    std::int32_t key = 0;
    float weight = 0.0f;
    ASSERT_TRUE(accessor.findKeyFrameNo(0, 99, key, weight));
    EXPECT_EQ(key, 0);
    EXPECT_FLOAT_EQ(weight, 0.99f);
    // Key 1 counts as 100 ms and key 2 as 8500 ms, so the weight is (8499 - 100) / (8500 - 100).
    ASSERT_TRUE(accessor.findKeyFrameNo(0, 8499, key, weight));
    EXPECT_EQ(key, 1);
    EXPECT_FLOAT_EQ(weight, 8399.0f / 8400.0f);
    EXPECT_FALSE(accessor.findKeyFrameNo(0, 8500, key, weight));
    EXPECT_EQ(key, 2);
}

TEST(AnimationKeySearch, CacheAnswersEverySearchAtItsTime)
{
    TestAnimation animation(SChannel::ECT_POSITION, EKT_MILLISECONDS, std::vector<std::int32_t>{100, 200, 400},
                            std::vector<float>(9, 0.0f));
    animation.addChannel(std::vector<std::int32_t>{0, 1000}, std::vector<float>(6, 0.0f));
    SAnimationAccessor& accessor = animation.finish();
    // The accessor holds the address of this cache, so the switch works without another finish().
    animation.cache.enabled = true;

    // A fresh cache holds time 0: key 0, no interpolation, without a search.
    std::int32_t key = 5;
    float weight = -1.0f;
    EXPECT_FALSE(accessor.findKeyFrameNo(0, 0, key, weight));
    EXPECT_EQ(key, 0);

    ASSERT_TRUE(accessor.findKeyFrameNo(0, 300, key, weight));
    EXPECT_EQ(key, 1);
    EXPECT_FLOAT_EQ(weight, 0.5f);
    // Sampler 1 has other keys, but the cache answers for the time.
    std::int32_t other = -1;
    float otherWeight = -1.0f;
    // A search of sampler 1 itself would give key 0 and 300 / 1000 = 0.3. The cache is matched by
    // time and not by sampler, so it suits only samplers that share their key times.
    EXPECT_TRUE(accessor.findKeyFrameNo(1, 300, other, otherWeight));
    EXPECT_EQ(other, 1);
    EXPECT_FLOAT_EQ(otherWeight, 0.5f);

    animation.cache.enabled = false;
    EXPECT_TRUE(accessor.findKeyFrameNo(1, 300, other, otherWeight));
    EXPECT_EQ(other, 0);
    EXPECT_FLOAT_EQ(otherWeight, 0.3f);
}

// Unknown key-time encodings and empty key-time sources find nothing, and a
// track given such an animation writes and applies nothing.
TEST(AnimationKeySearch, NoKeysFindNothingAndApplyNothing)
{
    for (const bool empty : {false, true})
    {
        // The first pass has two keys under encoding 2, the second has millisecond keys with no
        // elements.
        TestAnimation animation(SChannel::ECT_POSITION, empty ? EKT_MILLISECONDS : 2,
                                empty ? std::vector<std::int32_t>{} : std::vector<std::int32_t>{100, 200},
                                std::vector<float>{1, 2, 3, 4, 5, 6});
        SAnimationAccessor& accessor = animation.finish();
        std::int32_t key = 7;
        float weight = -1.0f;
        // False is also the answer for a key found without interpolation; here the untouched 7 and
        // -1 show that nothing was found.
        EXPECT_FALSE(accessor.findKeyFrameNo(0, 150, key, weight, 1));
        EXPECT_FALSE(accessor.findKeyFrameNo(0, 150, key));
        EXPECT_EQ(key, 7);
        EXPECT_EQ(weight, -1.0f);
        EXPECT_EQ(accessor.getKeyTime(0, 0), 0);
        // The track is still chosen when the keys are unusable, so it has to cope with a failed
        // search itself.
        ASSERT_NE(accessor.getAnimator(), nullptr);
        float out[3] = {-9.0f, -9.0f, -9.0f};
        std::int32_t hint = 4;
        accessor.getValue(150, out, hint, true);
        if (empty)
        {
            EXPECT_EQ(out[0], -9.0f);
            EXPECT_EQ(hint, 4);
        }
    }
}
