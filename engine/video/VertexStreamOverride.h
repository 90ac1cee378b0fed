#pragma once

#include "engine/core/SColor.h"
#include "engine/core/math/CMatrix4.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/EVertexAttribute.h"

#include <cstdint>

namespace travik::core
{

// What decides the attributes an override writes and how: the vertex inputs
// of the shader that will draw the target (in the shader's order, with its
// attribute mask), the world transformation that brings the vertices into
// world space, and the colour given to vertices whose source has no Color0
// (the material's diffuse colour, or opaque white).
struct SVertexStreamOverrideSetup
{
    const video::E_VERTEX_ATTRIBUTE* ShaderAttributes = nullptr;
    std::uint32_t ShaderAttributeCount = 0;
    std::uint32_t ShaderAttributeMask = 0;
    CMatrix4<float> World;
    video::SColor FillColor = video::SColor(255, 255, 255, 255);
};

// Copies vertices first up to end (excluded) of source into target from
// vertex firstTarget on, converting each attribute the shader reads (and the
// target set and attributeMask allow) into the target's float layout:
// positions and texture coordinates dequantised, positions moved and
// directions turned into world space, short and byte directions scaled to
// unit range. Attributes the source lacks are filled with defaults: (0, 1, 0)
// for directions, (0, 0) for texture coordinates 0 to 7, the fill colour for
// Color0. The maps give, per attribute, the index of the stream holding it
// (255 for none). Each stream is mapped at most once and unmapped before the
// call returns. A stream whose buffer does not hold the vertex range is left
// alone, with a warning.
void overrideVertexStreams(const std::uint8_t* sourceMap, const video::CVertexStreams& source,
                           std::uint16_t firstVertex, std::uint16_t endVertex, const std::uint8_t* targetMap,
                           video::CVertexStreams& target, const SVertexStreamOverrideSetup& setup,
                           std::uint16_t firstTargetVertex, std::uint32_t attributeMask);

} // namespace travik::core
