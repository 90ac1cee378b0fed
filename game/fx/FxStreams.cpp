/*
 * Builds the two halves of an indexed draw for an effect node: vertex streams that share one
 * interleaved buffer, and a triangle list over an index buffer.
 */
#include "game/fx/FxStreams.h"

#include <vector>

namespace fx_streams
{

boost::intrusive_ptr<travik::video::CVertexStreams> over(const boost::intrusive_ptr<travik::video::IBuffer>& buffer,
                                                         std::uint16_t stride, std::uint32_t vertexCount,
                                                         std::initializer_list<SAttribute> attributes)
{
    using namespace travik::video;
    std::vector<SVertexStreamData> records;
    std::uint32_t mask = 0;
    for (const SAttribute& attribute : attributes)
    {
        // A record does not name its attribute, only the mask does, so the list must follow
        // attribute order. The offset differs per record, while the stride is that of the whole
        // interleaved vertex.
        records.push_back({buffer, attribute.Offset, attribute.Type, attribute.Components, stride});
        mask |= 1u << attribute.Attribute;
    }
    boost::intrusive_ptr<CVertexStreams> streams = CVertexStreams::allocate(mask);
    streams->setupStreams(records.data(), mask, false);
    streams->updateHomogeneityInternal(true);
    streams->VertexCount = vertexCount;
    return streams;
}

travik::video::CPrimitiveStream triangles(const boost::intrusive_ptr<travik::video::IBuffer>& indices,
                                          std::uint32_t indexCount, std::uint32_t vertexCount)
{
    travik::video::CPrimitiveStream primitives;
    primitives.IndexBuffer = indices;
    primitives.IndexCount = indexCount;
    // The range runs from 0 to vertexCount, so each index must be below that count.
    primitives.VertexStart = 0;
    primitives.VertexEnd = vertexCount;
    primitives.IndexType = travik::video::EIT_16BIT;
    primitives.PrimitiveType = travik::video::EPT_TRIANGLES;
    return primitives;
}

} // namespace fx_streams
