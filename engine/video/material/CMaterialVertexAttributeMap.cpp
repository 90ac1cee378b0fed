/*
 * Keeps a renderer's vertex attribute maps in the same memory block as the object that owns them.
 * allocate sizes the block from the renderer's total pass count and builds the object at its
 * front, with the slots behind. The constructor and destructor begin and end each slot's life by
 * hand, and clone goes through allocate as well.
 */
#include "engine/video/material/CMaterialVertexAttributeMap.h"

#include <cstring>
#include <new>

namespace travik::video
{

namespace
{

std::size_t slotsOffset()
{
    // Rounds up to the alignment, a power of two: 40 bytes at alignment 16 give 55 & ~15 = 48.
    return (sizeof(CMaterialVertexAttributeMap) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
}

} // namespace

CMaterialVertexAttributeMap::CMaterialVertexAttributeMap(const boost::intrusive_ptr<CMaterialRenderer>& renderer,
                                                         std::uint32_t count, MapPointer* slots)
    : m_renderer(renderer), m_count(count), m_slots(slots)
{
    for (std::uint32_t i = 0; i < m_count; ++i)
    {
        new (&m_slots[i]) MapPointer();
    }
}

CMaterialVertexAttributeMap::~CMaterialVertexAttributeMap()
{
    // The slots are not members, so these calls are what releases their references to the maps.
    for (std::uint32_t i = 0; i < m_count; ++i)
    {
        m_slots[i].~MapPointer();
    }
}

boost::intrusive_ptr<CMaterialVertexAttributeMap>
CMaterialVertexAttributeMap::allocate(const boost::intrusive_ptr<CMaterialRenderer>& renderer)
{
    if (!renderer)
    {
        return nullptr;
    }
    const std::uint32_t count = totalMapCount(*renderer);
    const std::size_t size = slotsOffset() + count * sizeof(MapPointer);
    auto* bytes = static_cast<std::uint8_t*>(allocateBlock(size));
    if (!bytes)
    {
        return nullptr;
    }
    // Must come before the placement new, as it would wipe the finished object.
    std::memset(bytes, 0, size);
    auto* slots = reinterpret_cast<MapPointer*>(bytes + slotsOffset());
    return boost::intrusive_ptr<CMaterialVertexAttributeMap>(
        new (bytes) CMaterialVertexAttributeMap(renderer, count, slots));
}

boost::intrusive_ptr<CMaterialVertexAttributeMap>
CMaterialVertexAttributeMap::allocate(const boost::intrusive_ptr<CMaterialRenderer>& renderer,
                                      const boost::intrusive_ptr<CVertexStreams>& streams)
{
    boost::intrusive_ptr<CMaterialVertexAttributeMap> map = allocate(renderer);
    for (std::uint32_t i = 0; map && i < map->m_count; ++i)
    {
        map->m_slots[i] = new CVertexAttributeMap(streams);
    }
    return map;
}

boost::intrusive_ptr<CMaterialVertexAttributeMap> CMaterialVertexAttributeMap::clone(bool deep) const
{
    boost::intrusive_ptr<CMaterialVertexAttributeMap> copy = allocate(m_renderer);
    for (std::uint32_t i = 0; copy && i < m_count; ++i)
    {
        // Empty slots stay empty; a deep copy would otherwise dereference null.
        if (m_slots[i])
        {
            copy->m_slots[i] = deep ? new CVertexAttributeMap(*m_slots[i]) : m_slots[i];
        }
    }
    return copy;
}

void CMaterialVertexAttributeMap::set(std::uint8_t technique, std::uint8_t pass, const MapPointer& map)
{
    // If a technique's first pass is slot 3, its pass 1 is slot 4. The pass must belong to the
    // technique, or the index lands outside its slots.
    m_slots[m_renderer->getFirstPassIndex(technique) + pass] = map;
}

} // namespace travik::video
