// Sampling 1,000 position and 1,000 rotation channels at random times
// through their shared tracks, against the same sampling written directly
// with std::upper_bound and GLM over the same key arrays (millisecond key
// times, float keys, 32 keys per channel).
#include "engine/collada/animation/CColladaAnimationTrack.h"
#include "engine/collada/animation/SColladaAnimationAccessor.h"

#include <benchmark/benchmark.h>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace
{

using namespace travik;
using namespace travik::collada;

constexpr int kChannels = 1000;
constexpr int kKeys = 32;
// timeOf reads entry round % 255 plus 0 or 1, so the highest index used is 254 + 1 = 255, the last
// of these 256.
constexpr int kTimes = 256;

// Holds one set of keys in two views: infos with data for the tracks, times with keys for the
// plain loop. infos, times and keys hold pointers into samplers, channels and block, so none of
// those three may grow once the pointers are taken, and a copied SScene would still point into the
// one it came from.
struct SScene
{
    // One key block: per channel a time source and an output source.
    std::vector<std::uint32_t> block;
    CAnimationKeyData data;
    std::vector<SAnimationSampler> samplers;
    std::vector<SChannel> channels;
    std::vector<SAnimationInfo> infos;
    std::vector<const std::int32_t*> times;
    std::vector<const float*> keys;
    std::vector<std::int32_t> sampleTimes;

    SScene()
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        const int animations = 2 * kChannels;
        // Layout: table, then per animation kKeys times and kKeys * N floats.
        std::vector<std::vector<std::uint32_t>> sources;
        for (int a = 0; a < animations; ++a)
        {
            // Animations 0 to 999 are positions and 1000 to 1999 rotations; BM_GlmSampleChannels
            // splits them at the same index.
            const bool rotation = a >= kChannels;
            std::vector<std::uint32_t> t(kKeys);
            std::int32_t at = 0;
            for (int k = 0; k < kKeys; ++k)
            {
                // Gaps are 10 to 59 ms, so key times strictly rise. The binary search needs that
                // order, and the blend weight divides by the gap, which therefore can't be 0.
                at += 10 + static_cast<std::int32_t>(random() % 50);
                t[k] = static_cast<std::uint32_t>(at);
            }
            const int n = rotation ? 4 : 3;
            std::vector<std::uint32_t> values(static_cast<std::size_t>(kKeys * n));
            for (int k = 0; k < kKeys; ++k)
            {
                float v[4] = {unit(random), unit(random), unit(random), unit(random)};
                if (rotation)
                {
                    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
                    for (float& c : v)
                    {
                        c /= length;
                    }
                }
                // A position copies only the first three of the four values, so its key k starts
                // at word 3 * k, that of a rotation at 4 * k.
                std::memcpy(&values[static_cast<std::size_t>(k * n)], v, sizeof(float) * n);
            }
            sources.push_back(t);
            sources.push_back(values);
        }
        // Word 0 is the number of sources, then come a count and an offset for each. With 4000
        // sources the table takes 8001 words.
        block.assign(1 + 2 * sources.size(), 0);
        block[0] = static_cast<std::uint32_t>(sources.size());
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i < sources.size(); ++i)
        {
            starts.push_back(block.size());
            // The offset counts bytes from its own field, which lies at byte 8 + 8 * i. Source 0
            // starts at byte 8001 * 4 = 32004 and so stores 31996. This has to come before the
            // insert, while block.size() is still the start of the source.
            block[2 + 2 * i] = static_cast<std::uint32_t>(block.size() * 4 - (8 + 8 * i));
            block.insert(block.end(), sources[i].begin(), sources[i].end());
        }
        for (std::size_t i = 0; i < sources.size(); ++i)
        {
            block[1 + 2 * i] = static_cast<std::uint32_t>(sources[i].size());
        }
        data.resolve(block.data(), block.size() * 4);

        samplers.resize(static_cast<std::size_t>(animations));
        channels.resize(static_cast<std::size_t>(animations));
        infos.resize(static_cast<std::size_t>(animations));
        for (int a = 0; a < animations; ++a)
        {
            const bool rotation = a >= kChannels;
            // Sources alternate between times and values, so animation a uses 2 * a and 2 * a + 1;
            // animation 1000 reads sources 2000 and 2001.
            samplers[a] = {1, EKT_MILLISECONDS, 0, 2 * a, 6, 1, 2 * a + 1};
            channels[a] = {0, {}, rotation ? SChannel::ECT_ROTATION : SChannel::ECT_POSITION, 0};
            SAnimationInfo& info = infos[a];
            info.samplers = &samplers[a];
            info.channels = &channels[a];
            info.channelCount = 1;
            // The track is chosen from info, so its sampler and channel have to be set first.
            const STrackChoice choice = getAnimationTrackEx(info);
            info.track = choice.track;
            info.elementsPerKey = choice.elementsPerKey;
            info.elementSize = choice.elementSize;
            times.push_back(reinterpret_cast<const std::int32_t*>(block.data() + starts[2 * a]));
            keys.push_back(reinterpret_cast<const float*>(block.data() + starts[2 * a + 1]));
        }
        std::uniform_int_distribution<std::int32_t> when(0, kKeys * 60);
        for (int i = 0; i < kTimes; ++i)
        {
            sampleTimes.push_back(when(random));
        }
    }
};

const SScene& scene()
{
    static const SScene s;
    return s;
}

// Argument 0: every round samples at random times; 1: time advances 16 ms a
// round, as a playing animation does (wrapping at the end).
std::int32_t timeOf(const SScene& s, int round, std::size_t channel, bool advancing)
{
    if (advancing)
    {
        // The period is 1120 ms: round 69 gives 1104 and round 70 starts again at 0.
        return (round * 16) % (kKeys * 35);
    }
    // Even and odd channels read neighbouring entries, so a round works with two table entries:
    // round 300 takes entry 45 for even channels and 46 for odd ones.
    return s.sampleTimes[static_cast<std::size_t>(round % (kTimes - 1)) + (channel & 1)];
}

void BM_TracksSampleChannels(benchmark::State& state)
{
    const SScene& s = scene();
    SKeySearchCache cache;
    std::vector<std::int32_t> hints(s.infos.size(), 0);
    int round = 0;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (std::size_t a = 0; a < s.infos.size(); ++a)
        {
            const SAnimationAccessor accessor{&s.infos[a], &s.data, &cache};
            float out[4] = {0, 0, 0, 0};
            accessor.getValue(timeOf(s, round, a, state.range(0) != 0), out, hints[a], true);
            // out starts as zeros, so where a position track fills three floats, out[3] adds
            // nothing and the terms match p.x and q.x + q.w in BM_GlmSampleChannels.
            sum += out[0] + out[3];
        }
        ++round;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.infos.size()));
}
BENCHMARK(BM_TracksSampleChannels)->Arg(0)->Arg(1);

// The same keys read directly: search the times, then mix or slerp.
void BM_GlmSampleChannels(benchmark::State& state)
{
    const SScene& s = scene();
    int round = 0;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (std::size_t a = 0; a < s.infos.size(); ++a)
        {
            const std::int32_t time = timeOf(s, round, a, state.range(0) != 0);
            const std::int32_t* keyTimes = s.times[a];
            const std::int32_t* last = keyTimes + kKeys;
            const std::int32_t* above = std::upper_bound(keyTimes, last, time);
            // upper_bound gives the first key later than time, and k is the one before it. With
            // keys at 20 and 50 and time 35, above points to 50, k is 0 and the weight is 15 / 30
            // = 0.5.
            const std::int32_t k = above == keyTimes ? 0 : static_cast<std::int32_t>(above - keyTimes) - 1;
            // Before the first key, past the last or exactly on a key, the value of key k is taken
            // unblended. This also keeps k + 1 inside the arrays in the blends below.
            const bool between = above != keyTimes && above != last && keyTimes[k] != time;
            const float* v = s.keys[a];
            if (a < static_cast<std::size_t>(kChannels))
            {
                glm::vec3 p(v[3 * k], v[3 * k + 1], v[3 * k + 2]);
                if (between)
                {
                    const float w = static_cast<float>(time - keyTimes[k]) /
                                    static_cast<float>(keyTimes[k + 1] - keyTimes[k]);
                    p = glm::mix(p, glm::vec3(v[3 * k + 3], v[3 * k + 4], v[3 * k + 5]), w);
                }
                sum += p.x;
            }
            else
            {
                // Keys are stored as x, y, z, w, while this constructor takes w first.
                glm::quat q(v[4 * k + 3], v[4 * k], v[4 * k + 1], v[4 * k + 2]);
                if (between)
                {
                    const float w = static_cast<float>(time - keyTimes[k]) /
                                    static_cast<float>(keyTimes[k + 1] - keyTimes[k]);
                    q = glm::slerp(q, glm::quat(v[4 * k + 7], v[4 * k + 4], v[4 * k + 5], v[4 * k + 6]), w);
                }
                sum += q.x + q.w;
            }
        }
        ++round;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.infos.size()));
}
BENCHMARK(BM_GlmSampleChannels)->Arg(0)->Arg(1);

} // namespace
