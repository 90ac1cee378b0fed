#pragma once

#include "engine/collada/CImageView.h"
#include "engine/collada/SColladaRecords.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace travik::collada
{

class IAnimationTrackEx;

namespace animation_track
{
class CApplicatorInfo;
}

// The key-time encodings of a sampler.
enum E_KEY_TIME : std::uint32_t
{
    EKT_FRAMES_U8 = 1,
    EKT_FRAMES_U16 = 3,
    EKT_MILLISECONDS = 4,
};

// The output encodings of an offset-and-scale record.
enum E_OUTPUT_ENCODING : std::uint32_t
{
    EOE_INT8 = 0,
    EOE_INT16 = 1,
    EOE_FLOAT = 2,
};

// Milliseconds per frame at 30 frames per second, as the key data stores it.
constexpr float kMsPerFrame = 33.333332f;

// The stored offset-and-scale and default-value records.
struct SAnimationOffsetScale
{
    std::uint32_t encoding;
    Ref<float> scales;
    Ref<float> offsets;
};

struct SAnimationDefaultValue
{
    std::uint32_t componentMask;
    std::int32_t componentCount;
    Ref<float> value;
};

static_assert(sizeof(SAnimationOffsetScale) == 12 && sizeof(SAnimationDefaultValue) == 12);

// One source of a key data block: its element count and the first element.
struct SAnimationSource
{
    std::uint32_t count = 0;
    const void* elements = nullptr;
};

// A key data block with its self-relative source offsets resolved into
// addresses. The block itself is never written; each source remembers how
// many bytes the memory holds from its first element on, so that a use can be
// checked once before any key is read.
class CAnimationKeyData
{
public:
    // A block of `size` bytes in memory. False when its table or a source
    // start lies outside it.
    bool resolve(const void* block, std::size_t size);
    // A block inside a database image.
    bool resolve(const CImageView& image, Ref<std::uint32_t> block);

    std::uint32_t getSourceCount() const { return static_cast<std::uint32_t>(m_sources.size()); }
    // Null for an index outside the table.
    const SAnimationSource* getSource(std::int32_t index) const
    {
        return index >= 0 && static_cast<std::size_t>(index) < m_sources.size() ? &m_sources[index] : nullptr;
    }
    // Whether source `index` holds `count` elements of `elementSize` bytes.
    bool holds(std::int32_t index, std::uint64_t count, std::uint32_t elementSize) const;

private:
    std::vector<SAnimationSource> m_sources;
    std::vector<std::uint64_t> m_bytes;
};

// The run-time view of one animation: its records resolved and checked
// against the image, and the shared track chosen for it (null: the animation
// is not animated).
struct SAnimationInfo
{
    const SAnimation* record = nullptr;
    const SAnimationSampler* samplers = nullptr;
    const SChannel* channels = nullptr;
    std::int32_t channelCount = 0;
    const IAnimationTrackEx* track = nullptr;
    std::uint32_t outputEncoding = EOE_FLOAT;
    bool hasOffsetScale = false;
    const float* scales = nullptr;
    const float* offsets = nullptr;
    const SAnimationDefaultValue* defaultRecord = nullptr;
    // The default value's floats, null when there are none.
    const float* defaultValue = nullptr;
    // What the track reads of each key: elements and bytes per element.
    std::uint32_t elementsPerKey = 0;
    std::uint32_t elementSize = 0;

    // Resolves the records of `animation`; false, with a warning, when one
    // does not fit the image. The track is chosen as well.
    bool build(const CImageView& image, const SAnimation& animation);
    // Whether every sampler's key times and outputs fit the block, with at
    // least as many output elements as its keys need.
    bool fits(const CAnimationKeyData& data) const;
    // Whether every sampler's key search in the block gives what a search
    // with `reference` gives: the same time encoding, whether it
    // interpolates, and key times of equal count and value. Only then may
    // one cached search serve both.
    bool searchesLike(const SAnimationSampler& reference, const CAnimationKeyData& data) const;
};

// The key-search cache: one search per time serves every track searched
// through it, so it may be enabled only when they share their key times.
struct SKeySearchCache
{
    float weight = 0.0f;
    std::int32_t time = 0;
    std::int32_t key = 0;
    bool result = false;
    bool enabled = false;
};

// What every consumer reads one animation through: the animation, its key
// data and a key-search cache. Copied freely; owns nothing. Key searches
// never read an empty key-time source: they find no key.
struct SAnimationAccessor
{
    const SAnimationInfo* animation = nullptr;
    const CAnimationKeyData* data = nullptr;
    SKeySearchCache* cache = nullptr;

    const char* getTarget(const CImageView& image) const;
    std::uint32_t getType(std::int32_t i) const { return animation->channels[i].type; }
    const SChannel& getChannel(std::int32_t i) const { return animation->channels[i]; }
    std::int32_t getChannelsCount() const { return animation->channelCount; }
    std::uint32_t getTimeInternalType(std::int32_t i) const { return animation->samplers[i].timeEncoding; }
    std::uint32_t getInterpolationType(std::int32_t i) const { return animation->samplers[i].interpolation; }
    std::uint32_t getOffsetScaleType() const { return animation->outputEncoding; }
    const float* getOffsets() const { return animation->offsets; }
    const float* getScales() const { return animation->scales; }
    bool hasDefaultValue() const { return animation->defaultValue != nullptr; }
    const float* getDefaultValue() const { return animation->defaultValue; }
    const IAnimationTrackEx* getAnimator() const { return animation->track; }

    // Sources of sampler i; empty when the block lacks them.
    SAnimationSource getKeyTime(std::int32_t i) const { return source(animation->samplers[i].timeSource); }
    SAnimationSource getOutput(std::int32_t i) const { return source(animation->samplers[i].outputSource); }

    std::int32_t getKeyTime(std::int32_t i, std::int32_t k) const;
    std::int32_t getStart(std::int32_t i) const { return getKeyTime(i, 0); }
    std::int32_t getEnd(std::int32_t i) const
    {
        return getKeyTime(i, static_cast<std::int32_t>(getKeyTime(i).count) - 1);
    }
    std::int32_t getLength(std::int32_t i) const { return getEnd(i) - getStart(i); }

    // Key searches: the flag says whether to interpolate between key and
    // key + 1; the weight is written only when it is true.
    bool findKeyFrameNo(std::int32_t sampler, const SAnimationSource& keyTimes, std::int32_t time,
                        std::int32_t& key) const;
    bool findKeyFrameNo(std::int32_t sampler, const SAnimationSource& keyTimes, std::int32_t time,
                        std::int32_t& key, float& weight) const;
    bool findKeyFrameNo(std::int32_t sampler, const SAnimationSource& keyTimes, std::int32_t time,
                        std::int32_t& key, std::int32_t hint) const;
    bool findKeyFrameNo(std::int32_t sampler, const SAnimationSource& keyTimes, std::int32_t time,
                        std::int32_t& key, float& weight, std::int32_t hint) const;
    bool findKeyFrameNo(std::int32_t sampler, std::int32_t time, std::int32_t& key) const
    {
        return findKeyFrameNo(sampler, getKeyTime(sampler), time, key);
    }
    bool findKeyFrameNo(std::int32_t sampler, std::int32_t time, std::int32_t& key, float& weight) const
    {
        return findKeyFrameNo(sampler, getKeyTime(sampler), time, key, weight);
    }
    bool findKeyFrameNo(std::int32_t sampler, std::int32_t time, std::int32_t& key, std::int32_t hint) const
    {
        return findKeyFrameNo(sampler, getKeyTime(sampler), time, key, hint);
    }
    bool findKeyFrameNo(std::int32_t sampler, std::int32_t time, std::int32_t& key, float& weight,
                        std::int32_t hint) const
    {
        return findKeyFrameNo(sampler, getKeyTime(sampler), time, key, weight, hint);
    }

    // Value requests, forwarded to the animation's track.
    void applyValue(std::int32_t time, void* target, const animation_track::CApplicatorInfo* info,
                    std::int32_t& hint, bool interpolate) const;
    void applyValue(std::int32_t time, void* target, std::int32_t& hint, bool interpolate) const
    {
        applyValue(time, target, nullptr, hint, interpolate);
    }
    void applyValue(std::int32_t referenceTime, std::int32_t time, void* target,
                    const animation_track::CApplicatorInfo* info, std::int32_t& hint, bool interpolate) const;
    void applyValue(std::int32_t referenceTime, std::int32_t time, void* target, std::int32_t& hint,
                    bool interpolate) const
    {
        applyValue(referenceTime, time, target, nullptr, hint, interpolate);
    }
    void getValue(std::int32_t time, void* out, std::int32_t& hint, bool interpolate) const;
    void getValue(std::int32_t referenceTime, std::int32_t time, void* out, std::int32_t& hint,
                  bool interpolate) const;

private:
    SAnimationSource source(std::int32_t index) const
    {
        const SAnimationSource* s = data ? data->getSource(index) : nullptr;
        return s ? *s : SAnimationSource{};
    }
    bool search(std::int32_t sampler, const SAnimationSource& keyTimes, std::int32_t time, std::int32_t& key,
                float* weight, const std::int32_t* hint) const;
};

// The search over one key-time element type E stored at `Units` per second:
// the last key at or before the time (key 0 before the first), and whether
// the time lies strictly between that key and the next. Keys must not be
// empty.
template <class E, int Units> struct SKeySearch
{
    static float compared(std::int32_t time)
    {
        if constexpr (Units == 1000)
        {
            return static_cast<float>(time);
        }
        else
        {
            return static_cast<float>(time) / kMsPerFrame;
        }
    }
    // The key's time in milliseconds as the weights use it, held inside the
    // 32-bit range (key times come from files).
    static std::int64_t milliseconds(E key)
    {
        float ms = static_cast<float>(key);
        if constexpr (Units != 1000)
        {
            ms *= kMsPerFrame;
        }
        if (!(ms > -2147483648.0f))
        {
            return ms != ms ? 0 : INT32_MIN;
        }
        return ms < 2147483648.0f ? static_cast<std::int32_t>(ms) : INT32_MAX;
    }
    static bool flag(const E* keys, std::int32_t last, std::int32_t key, std::int32_t time)
    {
        if (key >= last)
        {
            return false;
        }
        if constexpr (Units == 1000)
        {
            return static_cast<float>(time) != static_cast<float>(keys[key]);
        }
        else
        {
            return static_cast<float>(time) != static_cast<float>(keys[key]) * kMsPerFrame;
        }
    }
    static bool find(const E* keys, std::uint32_t count, std::int32_t time, std::int32_t& key)
    {
        const float x = compared(time);
        std::int32_t hi = static_cast<std::int32_t>(count) - 1;
        if (hi > 0)
        {
            std::int32_t lo = 1;
            while (lo <= hi)
            {
                // Written without branches: the outcome of each step is
                // unpredictable for times that jump about.
                const std::int32_t mid = (lo + hi) / 2;
                const bool above = static_cast<float>(keys[mid]) > x;
                hi = above ? mid - 1 : hi;
                lo = above ? lo : mid + 1;
            }
        }
        key = hi;
        return flag(keys, static_cast<std::int32_t>(count) - 1, key, time);
    }
    static bool find(const E* keys, std::uint32_t count, std::int32_t time, std::int32_t& key, std::int32_t hint)
    {
        const float x = compared(time);
        const std::int32_t last = static_cast<std::int32_t>(count) - 1;
        std::int32_t c = hint < 0 ? 0 : (hint > last ? last : hint);
        if (static_cast<float>(keys[c]) > x && c > 0)
        {
            --c;
        }
        else
        {
            for (int steps = 0; steps < 2 && c < last && static_cast<float>(keys[c + 1]) <= x; ++steps)
            {
                ++c;
            }
        }
        // The answer is the plain search's, whatever the hint: the last key at
        // or before the time (key 0 before the first). A time on key c + 1 is
        // that key's, which a step track shows without a weight.
        const bool atOrAfter = c == 0 || static_cast<float>(keys[c]) <= x;
        const bool beforeNext = c == last || x < static_cast<float>(keys[c + 1]);
        if (!atOrAfter || !beforeNext)
        {
            return find(keys, count, time, key);
        }
        key = c;
        return flag(keys, last, key, time);
    }
    static float weight(const E* keys, std::int32_t key, std::int32_t time)
    {
        // In 64 bits: two keys of a file may lie more than 31 bits apart.
        const std::int64_t t0 = milliseconds(keys[key]);
        const std::int64_t t1 = milliseconds(keys[key + 1]);
        if (t1 == t0)
        {
            return 0.0f;
        }
        const float w = static_cast<float>(time - t0) / static_cast<float>(t1 - t0);
        return w < 0.0f ? 0.0f : (w > 1.0f ? 1.0f : w);
    }
};

} // namespace travik::collada
