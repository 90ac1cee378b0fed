#pragma once

// One animation built in memory: its records, a key data block laid out as a
// database stores it (count, then per source an element count and a
// self-relative offset), and the accessor over them.

#include "engine/collada/animation/CColladaAnimationTrack.h"
#include "engine/collada/animation/SColladaAnimationAccessor.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace travik::collada::test
{

template <class E> std::vector<std::byte> bytesOf(const std::vector<E>& elements)
{
    std::vector<std::byte> out(elements.size() * sizeof(E));
    if (!out.empty())
    {
        std::memcpy(out.data(), elements.data(), out.size());
    }
    return out;
}

// Lays sources out after the table, each starting on a 4-byte boundary.
inline std::vector<std::uint32_t> keyBlock(const std::vector<std::vector<std::byte>>& sources,
                                           const std::vector<std::uint32_t>& counts)
{
    const std::size_t n = sources.size();
    std::vector<std::uint32_t> words(1 + 2 * n, 0);
    words[0] = static_cast<std::uint32_t>(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const std::size_t start = words.size() * 4;
        words.resize(words.size() + (sources[i].size() + 3) / 4, 0);
        if (!sources[i].empty())
        {
            std::memcpy(reinterpret_cast<std::byte*>(words.data()) + start, sources[i].data(), sources[i].size());
        }
        words[1 + 2 * i] = counts[i];
        words[2 + 2 * i] = static_cast<std::uint32_t>(static_cast<std::int64_t>(start) - (8 + 8 * i));
    }
    return words;
}

struct TestAnimation
{
    // One channel of `type` whose sampler reads source 0 as times and source
    // 1 as outputs.
    template <class Time, class Out>
    TestAnimation(std::uint32_t type, std::uint32_t timeEncoding, const std::vector<Time>& times,
                  const std::vector<Out>& outputs, std::optional<std::uint32_t> outputEncoding = std::nullopt)
    {
        channels.push_back({0, {}, type, 0});
        samplers.push_back({1, timeEncoding, 0, 0, 6, 1, 1});
        sources = {bytesOf(times), bytesOf(outputs)};
        counts = {static_cast<std::uint32_t>(times.size()), static_cast<std::uint32_t>(outputs.size())};
        encoding = outputEncoding;
    }

    // A further channel and sampler over their own sources.
    template <class Time, class Out> void addChannel(const std::vector<Time>& times, const std::vector<Out>& outputs)
    {
        channels.push_back(channels.front());
        const auto at = static_cast<std::int32_t>(sources.size());
        samplers.push_back({1, samplers.front().timeEncoding, 0, at, 6, 1, at + 1});
        sources.push_back(bytesOf(times));
        sources.push_back(bytesOf(outputs));
        counts.push_back(static_cast<std::uint32_t>(times.size()));
        counts.push_back(static_cast<std::uint32_t>(outputs.size()));
    }

    // Resolves everything and picks the track; call after the last change.
    SAnimationAccessor& finish()
    {
        block = keyBlock(sources, counts);
        data.resolve(block.data(), block.size() * 4);
        info = {};
        info.samplers = samplers.data();
        info.channels = channels.data();
        info.channelCount = static_cast<std::int32_t>(channels.size());
        info.hasOffsetScale = encoding.has_value();
        info.outputEncoding = encoding.value_or(EOE_FLOAT);
        info.scales = scales.empty() ? nullptr : scales.data();
        info.offsets = offsets.empty() ? nullptr : offsets.data();
        if (!defaults.empty() || defaultRecord.componentCount != 0)
        {
            defaultRecord.value = Ref<float>{defaults.empty() ? 0u : 4u};
            info.defaultRecord = &defaultRecord;
            info.defaultValue = defaults.empty() ? nullptr : defaults.data();
        }
        const STrackChoice choice = getAnimationTrackEx(info);
        info.track = choice.track;
        info.elementsPerKey = choice.elementsPerKey;
        info.elementSize = choice.elementSize;
        accessor = {&info, &data, &cache};
        return accessor;
    }

    std::vector<SChannel> channels;
    std::vector<SAnimationSampler> samplers;
    std::vector<std::vector<std::byte>> sources;
    std::vector<std::uint32_t> counts;
    std::optional<std::uint32_t> encoding;
    std::vector<float> scales;
    std::vector<float> offsets;
    std::vector<float> defaults;
    SAnimationDefaultValue defaultRecord{};
    std::vector<std::uint32_t> block;
    CAnimationKeyData data;
    SAnimationInfo info;
    SKeySearchCache cache;
    SAnimationAccessor accessor;
};

} // namespace travik::collada::test
