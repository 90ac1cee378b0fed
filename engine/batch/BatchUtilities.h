#pragma once

#include "engine/core/math/vector2d.h"
#include "engine/core/math/vector3d.h"
#include "engine/video/CPrimitiveStream.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::video
{
class CMaterial;
class IVideoDriver;
} // namespace travik::video

namespace travik::scene
{
class CMeshBuffer;
} // namespace travik::scene

namespace travik::core
{

// Copies the elements both parameters have (the smaller array size) from
// the source material's parameter to the destination's, each read and
// written with the source's value type. 2x2 and 3x3 matrices and byte
// parameters are not copied. The indices must be valid for both renderers.
bool copyParameter(video::CMaterial& destination, std::uint16_t destinationIndex,
                   const video::CMaterial& source, std::uint16_t sourceIndex);

// Copies every parameter the shader of the first pass of the destination's
// current technique binds from the one the source's current technique binds
// in the same place.
void copyMaterialParameters(video::CMaterial& destination, const video::CMaterial& source);

// Whether the two parameters hold equal values: same value type and array
// size, then element by element (float colours within 1e-6, textures and
// lights by identity). 2x2 and 3x3 matrices and bytes count as equal.
bool compareParameter(const video::CMaterial& a, std::uint16_t aIndex, const video::CMaterial& b,
                      std::uint16_t bIndex);

// Writes source triangles [first, end) into the destination's index buffer as
// 16-bit index triples from triangle destinationTriangle on, each index moved
// by bias (16-bit arithmetic). Indexed sources are triangle lists, strips
// (winding kept) or fans; unindexed ones take every triangle of their vertex
// range and ignore first and end. Other primitive types write nothing.
void overridePrimitiveStream(const video::CPrimitiveStream& source, std::uint32_t first, std::uint32_t end,
                             video::CPrimitiveStream& destination, std::uint32_t destinationTriangle,
                             std::int32_t bias);

// Unit vectors to three signed components scaled by the type's largest
// value (127 or 32767), truncated toward zero.
template <class T>
void quantize(void* destination, std::uint32_t destinationStride, const core::vector3d<float>* source,
              std::uint32_t sourceStride, std::uint32_t count);

// Values to signed 16-bit components over their own range per axis: the
// minimum becomes -32767, the maximum 32767, the midpoint 0; read back as
// q x scale + offset. An axis whose values are all equal stores 0.
void quantizeScaleOffset(core::vector3d<std::int16_t>* destination, std::uint32_t destinationStride,
                         const core::vector3d<float>* source, std::uint32_t sourceStride, std::uint32_t count,
                         core::vector3d<float>& scale, core::vector3d<float>& offset);
void quantizeScaleOffset(core::vector2d<std::int16_t>* destination, std::uint32_t destinationStride,
                         const core::vector2d<float>* source, std::uint32_t sourceStride, std::uint32_t count,
                         core::vector2d<float>& scale, core::vector2d<float>& offset);

// A copy of the mesh buffer with float texture coordinates, normals and
// (when asked) positions stored as 16-bit or 8-bit values. Streams that
// shared a source buffer stay interleaved in one new buffer, each aligned to
// its element size; the primitive stream (and its index buffer) is shared.
// Streams that are not floats where a float is expected are copied as they
// are.
boost::intrusive_ptr<scene::CMeshBuffer> createQuantizedBuffer(const scene::CMeshBuffer& meshBuffer,
                                                               bool shortNormals, bool quantizePositions,
                                                               video::IVideoDriver* driver);

} // namespace travik::core
