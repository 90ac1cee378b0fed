#pragma once

#include "engine/core/ISharedMemoryBlockHeader.h"
#include "engine/video/CVertexAttributeMap.h"
#include "engine/video/material/CMaterialRenderer.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::video
{

// For every pass of a material renderer, the vertex attribute map that tells
// which stream feeds which attribute. The maps of one technique lie next to
// each other; the driver takes a pointer to the first. One block holds the
// renderer reference and the slots.
class CMaterialVertexAttributeMap : public ISharedMemoryBlockHeader<CMaterialVertexAttributeMap>
{
public:
    using MapPointer = boost::intrusive_ptr<CVertexAttributeMap>;

    static std::uint32_t totalMapCount(const CMaterialRenderer& renderer) { return renderer.getTotalPassCount(); }
    // Every slot empty.
    static boost::intrusive_ptr<CMaterialVertexAttributeMap>
    allocate(const boost::intrusive_ptr<CMaterialRenderer>& renderer);
    // Every slot its own map built from the streams.
    static boost::intrusive_ptr<CMaterialVertexAttributeMap>
    allocate(const boost::intrusive_ptr<CMaterialRenderer>& renderer,
             const boost::intrusive_ptr<CVertexStreams>& streams);

    ~CMaterialVertexAttributeMap();

    // Deep: every slot a copy of its own; shallow: the same maps, shared.
    boost::intrusive_ptr<CMaterialVertexAttributeMap> clone(bool deep) const;
    void set(std::uint8_t technique, std::uint8_t pass, const MapPointer& map);

    const boost::intrusive_ptr<CMaterialRenderer>& getMaterialRenderer() const { return m_renderer; }
    std::uint32_t getMapCount() const { return m_count; }
    // The technique's first slot, as the driver takes it.
    MapPointer* getMaps(std::uint8_t technique) const
    {
        return m_slots + m_renderer->getFirstPassIndex(technique);
    }
    const MapPointer& getMap(std::uint32_t slot) const { return m_slots[slot]; }

private:
    explicit CMaterialVertexAttributeMap(const boost::intrusive_ptr<CMaterialRenderer>& renderer,
                                         std::uint32_t count, MapPointer* slots);

    boost::intrusive_ptr<CMaterialRenderer> m_renderer;
    std::uint32_t m_count;
    MapPointer* m_slots;
};

} // namespace travik::video
