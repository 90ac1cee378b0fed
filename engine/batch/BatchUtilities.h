#pragma once

#include "engine/video/CPrimitiveStream.h"

#include <cstdint>

namespace travik::video
{
class CMaterial;
} // namespace travik::video

namespace travik::core
{

// Copies the elements both parameters have (the smaller array size) from
// the source material's parameter to the destination's, each read and
// written with the source's value type. 2x2 and 3x3 matrices and byte
// parameters are not copied. The indices must be valid for both renderers.
bool copyParameter(video::CMaterial& destination, std::uint16_t destinationIndex,
                   const video::CMaterial& source, std::uint16_t sourceIndex);

// Writes source triangles [first, end) into the destination's index buffer as
// 16-bit index triples from triangle destinationTriangle on, each index moved
// by bias (16-bit arithmetic). Indexed sources are triangle lists, strips
// (winding kept) or fans; unindexed ones take every triangle of their vertex
// range and ignore first and end. Other primitive types write nothing.
void overridePrimitiveStream(const video::CPrimitiveStream& source, std::uint32_t first, std::uint32_t end,
                             video::CPrimitiveStream& destination, std::uint32_t destinationTriangle,
                             std::int32_t bias);

} // namespace travik::core
