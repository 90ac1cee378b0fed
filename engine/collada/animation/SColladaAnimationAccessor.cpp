/*
 * Turns stored animation records and key data into checked pointers, then answers key searches and
 * value requests through them. CAnimationKeyData resolves the sources of a block, SAnimationInfo
 * resolves one animation's records and obtains its track, and SAnimationAccessor joins the two.
 * Both build() and fits() should succeed before an accessor reads keys, because a search itself
 * only rejects an empty source. Searches may share a cache keyed by time alone, which suits only
 * samplers that pass searchesLike(). Values come from the track, to which the accessor forwards.
 */
#include "engine/collada/animation/SColladaAnimationAccessor.h"

#include "engine/collada/animation/CColladaAnimationTrack.h"
#include "engine/core/Printer.h"

#include <cstring>

namespace travik::collada
{

namespace
{

// A table entry is a 32-bit element count followed by a signed 32-bit offset. The 64-bit type
// keeps 8 * count from wrapping, whatever count the data holds.
constexpr std::uint64_t kEntryBytes = 8;

// Zero for an unknown encoding makes fits() skip the time check, as search() and getKeyTime() do
// not read such times.
std::uint32_t timeElementSize(std::uint32_t encoding)
{
    switch (encoding)
    {
    case EKT_FRAMES_U8:
        return 1;
    case EKT_FRAMES_U16:
        return 2;
    case EKT_MILLISECONDS:
        return 4;
    default:
        return 0;
    }
}

bool warn(const char* what, const SAnimationInfo&)
{
    os::Printer::log("animation record does not fit the image", what, ELL_WARNING);
    return false;
}

} // namespace

// Checks where each source starts but not its element count; that is left to holds(), which is
// told the element size. On failure both lists are empty. The block must outlive this object,
// since the sources point into it.
bool CAnimationKeyData::resolve(const void* block, std::size_t size)
{
    m_sources.clear();
    m_bytes.clear();
    const auto* base = static_cast<const std::byte*>(block);
    if (!base || size < 4 || reinterpret_cast<std::uintptr_t>(base) % 4 != 0)
    {
        return false;
    }
    std::uint32_t count = 0;
    std::memcpy(&count, base, 4);
    const std::uint64_t table = 4 + kEntryBytes * std::uint64_t{count};
    if (table > size)
    {
        return false;
    }
    m_sources.resize(count);
    m_bytes.resize(count);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        std::uint32_t elements = 0;
        std::int32_t offset = 0;
        std::memcpy(&elements, base + 4 + kEntryBytes * i, 4);
        std::memcpy(&offset, base + 8 + kEntryBytes * i, 4);
        // An offset counts from its own field, at byte 8 + 8 * i. With two sources the table ends
        // at 20, so entry 0 with offset 12 starts at 20, the first byte allowed. A start equal to
        // size is accepted and has no bytes.
        const std::int64_t start = static_cast<std::int64_t>(8 + kEntryBytes * i) + offset;
        if (start < static_cast<std::int64_t>(table) || start > static_cast<std::int64_t>(size))
        {
            m_sources.clear();
            m_bytes.clear();
            return false;
        }
        m_sources[i] = {elements, base + start};
        // Counted to the end of the block, not to the next source, so sources may share bytes.
        m_bytes[i] = size - static_cast<std::uint64_t>(start);
    }
    return true;
}

bool CAnimationKeyData::resolve(const CImageView& image, Ref<std::uint32_t> block)
{
    m_sources.clear();
    m_bytes.clear();
    const std::uint32_t* count = image.get(block);
    if (!count)
    {
        return false;
    }
    // The bound keeps 1 + 2 * count within 32 bits: the largest count let through, 0x7FFFFFFE,
    // gives 0xFFFFFFFD.
    const std::uint32_t* table = *count < 0x7FFFFFFFu ? image.get(block, 1 + 2 * *count) : nullptr;
    if (!table)
    {
        return false;
    }
    m_sources.resize(*count);
    m_bytes.resize(*count);
    for (std::uint32_t i = 0; i < *count; ++i)
    {
        const std::uint32_t entry = block.value + 8 + 8 * i;
        // Unsigned addition wraps, so a negative offset still moves back: entry 100 with offset
        // -20 gives 80.
        const std::uint32_t start = entry + static_cast<std::uint32_t>(table[2 + 2 * i]);
        // How many bytes the image holds from there: the largest fitting run.
        std::uint64_t lo = 0;
        std::uint64_t hi = 0xFFFFFFFFu;
        while (lo < hi)
        {
            // Rounding up lets lo advance when two values are left; rounded down, mid would equal
            // lo and the loop might not end. The bounds are 64-bit because the first hi - lo + 1
            // is 2^32. The search relies on a shorter run fitting wherever a longer one does.
            const std::uint64_t mid = lo + (hi - lo + 1) / 2;
            if (image.get(Ref<std::byte>{start}, static_cast<std::uint32_t>(mid)))
            {
                lo = mid;
            }
            else
            {
                hi = mid - 1;
            }
        }
        const std::byte* elements = lo > 0 ? image.get(Ref<std::byte>{start}, static_cast<std::uint32_t>(lo)) : nullptr;
        // A start with no readable bytes keeps its count but gets null elements. Unlike the other
        // overload, this does not fail the whole block; holds() refuses the source later unless
        // zero elements are asked for.
        m_sources[i] = {table[1 + 2 * i], elements};
        m_bytes[i] = elements ? lo : 0;
    }
    return true;
}

bool CAnimationKeyData::holds(std::int32_t index, std::uint64_t count, std::uint32_t elementSize) const
{
    const SAnimationSource* source = getSource(index);
    // The source test must come first, as it proves the index for m_bytes. Ten 2-byte elements
    // need a stored count of at least 10, 20 bytes and an even address. An element size of 0 is
    // treated as 1 to avoid dividing by zero.
    return source && source->count >= count && (count == 0 || source->elements) &&
           count * elementSize <= m_bytes[static_cast<std::size_t>(index)] &&
           reinterpret_cast<std::uintptr_t>(source->elements) % (elementSize ? elementSize : 1) == 0;
}

// Returns true with a null track when there is nothing to animate, so callers must look at the
// track as well as the result. The animation record must outlive this object, which keeps its
// address.
bool SAnimationInfo::build(const CImageView& image, const SAnimation& animation)
{
    *this = {};
    record = &animation;
    channelCount = animation.channelCount;
    if (channelCount <= 0)
    {
        return true; // nothing to animate: no track
    }
    const auto n = static_cast<std::uint32_t>(channelCount);
    samplers = image.get(animation.samplers, n);
    channels = image.get(animation.channels, n);
    if (!samplers || !channels)
    {
        return warn("animation samplers or channels", *this);
    }
    if (!animation.offsetScale.isNull())
    {
        const auto* os = image.get(Ref<SAnimationOffsetScale>{animation.offsetScale.value});
        if (!os)
        {
            return warn("offset and scale", *this);
        }
        hasOffsetScale = true;
        outputEncoding = os->encoding;
    }
    if (!animation.defaultValue.isNull())
    {
        defaultRecord = image.get(Ref<SAnimationDefaultValue>{animation.defaultValue.value});
        if (!defaultRecord)
        {
            return warn("default value", *this);
        }
    }
    // Has to follow the lookups above, because the choice is handed this object with the fields
    // filled so far.
    const STrackChoice choice = getAnimationTrackEx(*this);
    track = choice.track;
    elementsPerKey = choice.elementsPerKey;
    elementSize = choice.elementSize;
    if (!track)
    {
        return true;
    }
    // What the chosen track reads: offsets and scales for each element of a
    // quantised key, and the whole default value of component tracks.
    if (hasOffsetScale && outputEncoding != EOE_FLOAT)
    {
        // Needs no null test: hasOffsetScale is set only after this same lookup has succeeded.
        const auto* os = image.get(Ref<SAnimationOffsetScale>{animation.offsetScale.value});
        scales = image.get(os->scales, elementsPerKey);
        offsets = image.get(os->offsets, elementsPerKey);
        if (!scales || !offsets)
        {
            // With the track cleared, fits() refuses the animation and the accessor's value calls
            // do nothing.
            track = nullptr;
            return warn("offsets and scales", *this);
        }
    }
    // If the track reads no default words, defaultValue stays null and hasDefaultValue() is false
    // even though a record exists.
    if (defaultRecord && !defaultRecord->value.isNull() && choice.defaultWords > 0)
    {
        // Only what the track reads must fit: three floats for vectors and
        // the axis of angle keys, five for texture transforms.
        defaultValue = image.get(defaultRecord->value, choice.defaultWords);
        if (!defaultValue)
        {
            track = nullptr;
            return warn("default value", *this);
        }
    }
    return true;
}

bool SAnimationInfo::fits(const CAnimationKeyData& data) const
{
    if (!track || !samplers)
    {
        return false;
    }
    // Sampler 0's encoding stands for all samplers, as it does in search() and getKeyTime().
    const std::uint32_t timeSize = timeElementSize(samplers[0].timeEncoding);
    for (std::int32_t i = 0; i < channelCount; ++i)
    {
        const SAnimationSource* times = data.getSource(samplers[i].timeSource);
        // Outputs are counted per key: 10 keys of three 2-byte elements need 30 elements, or 60
        // bytes.
        if (!times || (timeSize && !data.holds(samplers[i].timeSource, times->count, timeSize)) ||
            !data.holds(samplers[i].outputSource, std::uint64_t{times->count} * elementsPerKey, elementSize))
        {
            return false;
        }
    }
    return true;
}

bool SAnimationInfo::searchesLike(const SAnimationSampler& reference, const CAnimationKeyData& data) const
{
    if (!samplers || samplers[0].timeEncoding != reference.timeEncoding)
    {
        return false;
    }
    const std::uint32_t timeSize = timeElementSize(reference.timeEncoding);
    const SAnimationSource* wanted = data.getSource(reference.timeSource);
    for (std::int32_t i = 0; i < channelCount; ++i)
    {
        const SAnimationSampler& sampler = samplers[i];
        // Only zero or non-zero matters, which is also how search() reads the mode.
        if ((sampler.interpolation != 0) != (reference.interpolation != 0))
        {
            return false;
        }
        if (sampler.timeSource == reference.timeSource)
        {
            continue;
        }
        const SAnimationSource* times = data.getSource(sampler.timeSource);
        // Both sources must pass holds() before memcmp reads them. Comparing bytes is enough
        // because the known key-time encodings are integers.
        if (!times || !wanted || times->count != wanted->count ||
            !data.holds(sampler.timeSource, times->count, timeSize) ||
            !data.holds(reference.timeSource, wanted->count, timeSize) ||
            (timeSize && times->count &&
             std::memcmp(times->elements, wanted->elements, std::size_t{times->count} * timeSize) != 0))
        {
            return false;
        }
    }
    return true;
}

const char* SAnimationAccessor::getTarget(const CImageView& image) const
{
    // Requires at least one channel; build() leaves channels null otherwise.
    return image.getString(animation->channels[0].target);
}

std::int32_t SAnimationAccessor::getKeyTime(std::int32_t i, std::int32_t k) const
{
    const SAnimationSource times = getKeyTime(i);
    // Also covers getEnd() on an empty source, which asks for key -1 and gets 0.
    if (k < 0 || static_cast<std::uint32_t>(k) >= times.count)
    {
        return 0;
    }
    switch (getTimeInternalType(0))
    {
    case EKT_FRAMES_U8:
        // The product is cut, not rounded: frame 3 is 99.999996 and gives 99.
        return static_cast<std::int32_t>(static_cast<const std::uint8_t*>(times.elements)[k] * 33.333332);
    case EKT_FRAMES_U16:
        return static_cast<std::int32_t>(static_cast<const std::uint16_t*>(times.elements)[k] * 33.333332);
    case EKT_MILLISECONDS:
        return static_cast<const std::int32_t*>(times.elements)[k];
    default:
        return 0;
    }
}

namespace
{

template <class E, int Units>
bool searchIn(const SAnimationSource& keyTimes, bool interpolates, std::int32_t time, std::int32_t& key,
              float* weight, const std::int32_t* hint)
{
    const E* keys = static_cast<const E*>(keyTimes.elements);
    using Search = SKeySearch<E, Units>;
    const bool found = hint ? Search::find(keys, keyTimes.count, time, key, *hint)
                            : Search::find(keys, keyTimes.count, time, key);
    // The key is set even when this is false, so step samplers and times past the last key still
    // get one. A true flag also proves that key + 1 exists, which the weight reads. With frame
    // keys 0, 10 and 20 and time 500, the time is about frame 15, so key is 1; its neighbours lie
    // at 333 and 666 ms, and the weight is 167 / 333, about 0.50.
    const bool flag = found && interpolates;
    if (flag && weight)
    {
        *weight = Search::weight(keys, key, time);
    }
    return flag;
}

} // namespace

bool SAnimationAccessor::search(std::int32_t sampler, const SAnimationSource& keyTimes, std::int32_t time,
                                std::int32_t& key, float* weight, const std::int32_t* hint) const
{
    // Leaves without writing key; the searches below would otherwise work with a last index of -1.
    if (keyTimes.count == 0 || !keyTimes.elements)
    {
        return false;
    }
    const bool interpolates = getInterpolationType(sampler) != 0;
    switch (getTimeInternalType(0))
    {
    case EKT_FRAMES_U8:
        return searchIn<std::uint8_t, 30>(keyTimes, interpolates, time, key, weight, hint);
    case EKT_FRAMES_U16:
        return searchIn<std::uint16_t, 30>(keyTimes, interpolates, time, key, weight, hint);
    case EKT_MILLISECONDS:
        return searchIn<std::int32_t, 1000>(keyTimes, interpolates, time, key, weight, hint);
    default:
        return false;
    }
}

namespace
{

// The cache answers every search at its time; a search at another time
// becomes the cached one.
template <class Search>
bool cached(SKeySearchCache* cache, std::int32_t time, std::int32_t& key, float* weight, Search&& run)
{
    if (!cache || !cache->enabled)
    {
        return run(key, weight);
    }
    // Only the time is compared, not the sampler, source or hint, so everything sharing this cache
    // must search alike.
    if (cache->time != time)
    {
        cache->time = time;
        cache->result = run(cache->key, weight ? &cache->weight : nullptr);
    }
    if (weight)
    {
        *weight = cache->weight;
    }
    // Copied whatever the result, since a step track needs the key although the flag is false.
    key = cache->key;
    return cache->result;
}

} // namespace

bool SAnimationAccessor::findKeyFrameNo(std::int32_t sampler, const SAnimationSource& keyTimes, std::int32_t time,
                                        std::int32_t& key) const
{
    return cached(cache, time, key, nullptr,
                  [&](std::int32_t& k, float* w) { return search(sampler, keyTimes, time, k, w, nullptr); });
}

bool SAnimationAccessor::findKeyFrameNo(std::int32_t sampler, const SAnimationSource& keyTimes, std::int32_t time,
                                        std::int32_t& key, float& weight) const
{
    return cached(cache, time, key, &weight,
                  [&](std::int32_t& k, float* w) { return search(sampler, keyTimes, time, k, w, nullptr); });
}

// The hint only gives the search a place to start. It tries one key back or up to two forward,
// then falls back to the full search, so hinted and plain searches agree and can share a cache.
bool SAnimationAccessor::findKeyFrameNo(std::int32_t sampler, const SAnimationSource& keyTimes, std::int32_t time,
                                        std::int32_t& key, std::int32_t hint) const
{
    return cached(cache, time, key, nullptr,
                  [&](std::int32_t& k, float* w) { return search(sampler, keyTimes, time, k, w, &hint); });
}

bool SAnimationAccessor::findKeyFrameNo(std::int32_t sampler, const SAnimationSource& keyTimes, std::int32_t time,
                                        std::int32_t& key, float& weight, std::int32_t hint) const
{
    return cached(cache, time, key, &weight,
                  [&](std::int32_t& k, float* w) { return search(sampler, keyTimes, time, k, w, &hint); });
}

void SAnimationAccessor::applyValue(std::int32_t time, void* target, const animation_track::CApplicatorInfo* info,
                                    std::int32_t& hint, bool interpolate) const
{
    // The cast is unchecked, so each track stored in SAnimationInfo must derive from
    // CAnimationTrackEx. Without a track the target is left untouched.
    if (const auto* track = static_cast<const CAnimationTrackEx*>(getAnimator()))
    {
        track->applyValue(*this, time, target, info, hint, interpolate);
    }
}

void SAnimationAccessor::applyValue(std::int32_t referenceTime, std::int32_t time, void* target,
                                    const animation_track::CApplicatorInfo* info, std::int32_t& hint,
                                    bool interpolate) const
{
    if (const auto* track = static_cast<const CAnimationTrackEx*>(getAnimator()))
    {
        track->applyValue(*this, referenceTime, time, target, info, hint, interpolate);
    }
}

void SAnimationAccessor::getValue(std::int32_t time, void* out, std::int32_t& hint, bool interpolate) const
{
    // Without a track nothing is written to out, so the caller needs a value of its own there.
    if (const auto* track = static_cast<const CAnimationTrackEx*>(getAnimator()))
    {
        track->getValue(*this, time, out, hint, interpolate);
    }
}

void SAnimationAccessor::getValue(std::int32_t referenceTime, std::int32_t time, void* out, std::int32_t& hint,
                                  bool interpolate) const
{
    if (const auto* track = static_cast<const CAnimationTrackEx*>(getAnimator()))
    {
        track->getValue(*this, referenceTime, time, out, hint, interpolate);
    }
}

} // namespace travik::collada
