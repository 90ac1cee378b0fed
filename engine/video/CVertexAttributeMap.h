#pragma once

#include "engine/video/CVertexStreams.h"
#include "engine/video/EVertexAttribute.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::video
{

// For every vertex attribute, the index in a vertex-stream set's stream array
// of the stream that feeds it (NoStream when none). An attribute may be fed
// from another attribute's stream.
class CVertexAttributeMap
{
public:
    static constexpr std::uint8_t NoStream = 0xFF;

    // Feed attribute Target from the stream of attribute Source.
    struct SAttributePair
    {
        std::uint8_t Target;
        std::uint8_t Source;
    };

    explicit CVertexAttributeMap(const std::uint8_t (&streamIndices)[EVA_COUNT]);
    CVertexAttributeMap(const CVertexAttributeMap& other);
    // Each attribute of the set is fed by its own stream.
    explicit CVertexAttributeMap(const boost::intrusive_ptr<CVertexStreams>& streams);
    CVertexAttributeMap(const boost::intrusive_ptr<CVertexStreams>& streams, std::uint32_t pairCount,
                        const SAttributePair* pairs, bool sorted);
    // Copies the entries; the reference count stays.
    CVertexAttributeMap& operator=(const CVertexAttributeMap& other);

    // Applies the pairs in order: Target is fed by the stream of Source when
    // the set has one. With sorted, each lookup starts at the previous hit, so
    // the pairs must come in ascending Source order.
    void set(const boost::intrusive_ptr<CVertexStreams>& streams, std::uint32_t pairCount,
             const SAttributePair* pairs, bool sorted);

    std::uint8_t getStreamIndex(E_VERTEX_ATTRIBUTE attribute) const
    {
        return attribute < EVA_COUNT ? m_streamIndex[attribute] : NoStream;
    }
    const std::uint8_t* getStreamIndices() const { return m_streamIndex; }
    std::int32_t getReferenceCount() const { return m_referenceCount; }

    friend void intrusive_ptr_add_ref(const CVertexAttributeMap* map) { ++map->m_referenceCount; }
    friend void intrusive_ptr_release(const CVertexAttributeMap* map)
    {
        if (--map->m_referenceCount == 0)
        {
            delete map;
        }
    }

private:
    void clear();

    mutable std::int32_t m_referenceCount = 0;
    std::uint8_t m_streamIndex[EVA_COUNT];
};

} // namespace travik::video
