/*
 * Builds the table that tells which stream feeds which vertex attribute, from raw indices, another
 * map or a stream set. Entries are positions in the set's stream array, so a map fits only sets
 * with the same stream order. Changes to the entries are reported through noteVertexInputChange.
 */
#include "engine/video/CVertexAttributeMap.h"

#include "engine/video/VertexInputEpoch.h"

#include <algorithm>
#include <cstring>

namespace travik::video
{

CVertexAttributeMap::CVertexAttributeMap(const std::uint8_t (&streamIndices)[EVA_COUNT])
{
    std::memcpy(m_streamIndex, streamIndices, sizeof m_streamIndex);
    noteVertexInputChange();
}

// The reference count is not copied: the new map starts at 0, whatever the source's count is.
CVertexAttributeMap::CVertexAttributeMap(const CVertexAttributeMap& other)
{
    std::memcpy(m_streamIndex, other.m_streamIndex, sizeof m_streamIndex);
    noteVertexInputChange();
}

CVertexAttributeMap::CVertexAttributeMap(const boost::intrusive_ptr<CVertexStreams>& streams)
{
    clear();
    if (streams == nullptr)
    {
        return;
    }
    const SVertexStream* first = streams->getStreams();
    for (const SVertexStream* stream = first; stream != streams->getStreamsEnd(); ++stream)
    {
        // A larger value would write past the end of the table.
        if (stream->Attribute < EVA_COUNT)
        {
            m_streamIndex[stream->Attribute] = static_cast<std::uint8_t>(stream - first);
        }
    }
}

CVertexAttributeMap::CVertexAttributeMap(const boost::intrusive_ptr<CVertexStreams>& streams,
                                         std::uint32_t pairCount, const SAttributePair* pairs, bool sorted)
{
    clear();
    if (streams != nullptr)
    {
        set(streams, pairCount, pairs, sorted);
    }
}

CVertexAttributeMap& CVertexAttributeMap::operator=(const CVertexAttributeMap& other)
{
    std::memcpy(m_streamIndex, other.m_streamIndex, sizeof m_streamIndex);
    noteVertexInputChange();
    return *this;
}

void CVertexAttributeMap::clear()
{
    std::fill(std::begin(m_streamIndex), std::end(m_streamIndex), NoStream);
    noteVertexInputChange();
}

void CVertexAttributeMap::set(const boost::intrusive_ptr<CVertexStreams>& streams, std::uint32_t pairCount,
                              const SAttributePair* pairs, bool sorted)
{
    // Returns before the change is noted, because no entry is altered.
    if (streams == nullptr)
    {
        return;
    }
    noteVertexInputChange();
    const SVertexStream* first = streams->getStreams();
    const SVertexStream* end = streams->getStreamsEnd();
    const SVertexStream* hint = first;
    for (std::uint32_t i = 0; i < pairCount; ++i)
    {
        const SAttributePair& pair = pairs[i];
        const SVertexStream* stream =
            streams->getStream(static_cast<E_VERTEX_ATTRIBUTE>(pair.Source), hint, end);
        // A target outside the attributes has no entry to fill.
        if (stream == end || pair.Target >= EVA_COUNT)
        {
            continue;
        }
        m_streamIndex[pair.Target] = static_cast<std::uint8_t>(stream - first);
        if (sorted)
        {
            // The hint stays on the hit, not behind it, so the next pair may use the same Source.
            // A lower Source would be missed, because the search only moves forward.
            hint = stream;
        }
    }
}

} // namespace travik::video
