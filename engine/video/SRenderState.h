#pragma once

#include "engine/core/SColor.h"
#include "engine/video/ERenderStateTypes.h"

#include <cstdint>

namespace travik::io
{
class IAttributes;
} // namespace travik::io

namespace travik::video::detail::renderpass
{

// The fixed-function state of one render pass as a 28-byte image: a packed
// word, then six 32-bit values, little-endian and without gaps. Material
// renderers compare and hash states byte for byte, so the layout is fixed
// and every bit, the unused top bit of the word included, is always defined.
struct SRenderState
{
    // The packed word, least significant bit first.
    std::uint32_t BlendFactorSrc : 4 = EBF_ONE;
    std::uint32_t BlendFactorDest : 4 = EBF_ZERO;
    std::uint32_t BlendEquation : 3 = EBE_ADD;
    // "Less or Equal", so that later passes over the same geometry pass the
    // depth test; this is what gives the default word 0x1801801.
    std::uint32_t DepthFunc : 3 = ECF_LESS_OR_EQUAL;
    std::uint32_t CullFace : 2 = EFS_BACK;
    std::uint32_t PolygonModeFront : 2 = EPM_FILL;
    std::uint32_t PolygonModeBack : 2 = EPM_FILL;
    std::uint32_t BlendEnable : 1 = 0;
    std::uint32_t CullFaceEnable : 1 = 0;
    std::uint32_t FrontFace : 1 = EFW_COUNTERCLOCKWISE;
    std::uint32_t DepthTestEnable : 1 = 1;
    std::uint32_t DepthMask : 1 = 1;
    std::uint32_t PolygonOffsetFillEnable : 1 = 0;
    std::uint32_t PolygonOffsetLineEnable : 1 = 0;
    std::uint32_t PolygonOffsetPointEnable : 1 = 0;
    std::uint32_t SampleAlphaToCoverageEnable : 1 = 0;
    std::uint32_t SampleCoverageEnable : 1 = 0;
    std::uint32_t SampleCoverageInvert : 1 = 0;
    std::uint32_t Unused : 1 = 0;

    SColor BlendColor;
    float LineWidth = 1.0f;
    float PointSize = 1.0f;
    float PolygonOffsetFactor = 0.0f;
    float PolygonOffsetUnits = 1.0f;
    float SampleCoverageValue = 1.0f;

    // The packed word as the 28-byte image holds it.
    std::uint32_t getPackedWord() const;

    // Writes the 24 attributes of the state into the current group.
    void serializeAttributes(io::IAttributes* out) const;

    // Reads the 24 attributes back. A missing bool, float or colour reads as
    // false, 0 or colour 0; an enumeration whose text is missing, unknown or
    // does not fit its field keeps the field's current value, so nothing
    // spills into the neighbouring fields of the packed word.
    void deserializeAttributes(io::IAttributes* in);
};

static_assert(sizeof(SRenderState) == 28, "render states are compared and hashed as 28-byte images");

} // namespace travik::video::detail::renderpass
