// Vertex streams over arrays that the game's effect nodes own and rewrite:
// one driver buffer over the array, read in place.
#pragma once

#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/IBuffer.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <initializer_list>

namespace travik::video
{
class IVideoDriver;
}

namespace fx_streams
{

struct SAttribute
{
    travik::video::E_VERTEX_ATTRIBUTE Attribute;
    std::uint32_t Offset;
    travik::video::E_VERTEX_ATTRIBUTE_VALUE_TYPE Type;
    std::uint16_t Components;
};

// Streams of the attributes (given in attribute order) over the buffer.
boost::intrusive_ptr<travik::video::CVertexStreams> over(const boost::intrusive_ptr<travik::video::IBuffer>& buffer,
                                                         std::uint16_t stride, std::uint32_t vertexCount,
                                                         std::initializer_list<SAttribute> attributes);

// A 16-bit indexed triangle list.
travik::video::CPrimitiveStream triangles(const boost::intrusive_ptr<travik::video::IBuffer>& indices,
                                          std::uint32_t indexCount, std::uint32_t vertexCount);

} // namespace fx_streams
