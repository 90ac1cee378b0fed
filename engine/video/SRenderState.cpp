/*
 * Turns a render state into named attributes and back, and exposes its bit-fields as one integer.
 * Writing and reading share the same attribute names, so a name changed on one side only is seen
 * as missing by the other. On reading, enumerations go through readEnum, which bounds the index by
 * the width of the field it is stored in, while bools, floats and the colour are assigned
 * directly. The dirty flags of the pass holding the state are not touched here, so whoever reads a
 * state in has to set them.
 */
#include "engine/video/SRenderState.h"

#include "engine/core/coreUtil.h"
#include "engine/io/IAttributes.h"

#include <cstring>

namespace travik::video::detail::renderpass
{
namespace
{

// The index of the enumeration's literal, or the current value when the
// literal is missing, unknown or too large for a field of that many bits.
template <class E>
std::uint32_t readEnum(io::IAttributes* in, const char* name, std::uint32_t bits, std::uint32_t current)
{
    const std::int32_t value = in->getEnum(name, core::getStrings<E>());
    // The limit is the number of values the field can hold: with 3 bits it is 8, so index 7 is
    // accepted and 8 keeps the current value. Stored unchecked, 8 would lose its top bit and
    // become 0, another valid setting.
    if (value < 0 || static_cast<std::uint32_t>(value) >= (1u << bits))
    {
        return current;
    }
    return static_cast<std::uint32_t>(value);
}

} // namespace

std::uint32_t SRenderState::getPackedWord() const
{
    std::uint32_t word = 0;
    // The bit-fields fill the first four bytes of the struct. In the default 0x1801801 the lowest
    // 1 is BlendFactorSrc, 0x1800 is DepthFunc 3 starting at bit 11, and 0x1800000 is
    // DepthTestEnable and DepthMask at bits 23 and 24.
    std::memcpy(&word, this, sizeof(word));
    return word;
}

void SRenderState::serializeAttributes(io::IAttributes* out) const
{
    out->addBool("BlendEnable", BlendEnable != 0, false);
    out->addColor("BlendColor", BlendColor, false);
    // The string table must be the one readEnum uses for the same attribute, or the index read
    // back means another literal.
    out->addEnum("BlendEquation", static_cast<std::int32_t>(BlendEquation),
                 core::getStrings<E_BLEND_EQUATION>(), false);
    out->addEnum("BlendFactorSrc", static_cast<std::int32_t>(BlendFactorSrc),
                 core::getStrings<E_BLEND_FACTOR>(), false);
    out->addEnum("BlendFactorDest", static_cast<std::int32_t>(BlendFactorDest),
                 core::getStrings<E_BLEND_FACTOR>(), false);
    out->addBool("CullFaceEnable", CullFaceEnable != 0, false);
    out->addEnum("CullFace", static_cast<std::int32_t>(CullFace), core::getStrings<E_FACE_SIDE>(), false);
    out->addEnum("FrontFace", static_cast<std::int32_t>(FrontFace), core::getStrings<E_FACE_WINDING>(),
                 false);
    out->addBool("DepthTestEnable", DepthTestEnable != 0, false);
    out->addEnum("DepthFunc", static_cast<std::int32_t>(DepthFunc), core::getStrings<E_COMPARE_FUNC>(),
                 false);
    out->addBool("DepthMask", DepthMask != 0, false);
    out->addFloat("LineWidth", LineWidth, false);
    out->addFloat("PointSize", PointSize, false);
    out->addEnum("PolygonModeFront", static_cast<std::int32_t>(PolygonModeFront),
                 core::getStrings<E_POLYGON_MODE>(), false);
    out->addEnum("PolygonModeBack", static_cast<std::int32_t>(PolygonModeBack),
                 core::getStrings<E_POLYGON_MODE>(), false);
    out->addBool("PolygonOffsetFillEnable", PolygonOffsetFillEnable != 0, false);
    out->addBool("PolygonOffsetLineEnable", PolygonOffsetLineEnable != 0, false);
    out->addBool("PolygonOffsetPointEnable", PolygonOffsetPointEnable != 0, false);
    out->addFloat("PolygonOffsetFactor", PolygonOffsetFactor, false);
    out->addFloat("PolygonOffsetUnits", PolygonOffsetUnits, false);
    out->addBool("SampleAlphaToCoverageEnable", SampleAlphaToCoverageEnable != 0, false);
    out->addBool("SampleCoverageEnable", SampleCoverageEnable != 0, false);
    out->addBool("SampleCoverageInvert", SampleCoverageInvert != 0, false);
    out->addFloat("SampleCoverageValue", SampleCoverageValue, false);
}

// Works in place, so a missing enumeration keeps whatever the state held before the call. Unused
// is not assigned and keeps its defined value, which byte-wise comparison needs.
void SRenderState::deserializeAttributes(io::IAttributes* in)
{
    BlendEnable = in->getBool("BlendEnable");
    BlendColor = in->getColor("BlendColor");
    // The number is the field's width in the header and has to change with it. A bit-field cannot
    // bind to a non-const reference, so the current value is passed in and the result assigned
    // back.
    BlendEquation = readEnum<E_BLEND_EQUATION>(in, "BlendEquation", 3, BlendEquation);
    BlendFactorSrc = readEnum<E_BLEND_FACTOR>(in, "BlendFactorSrc", 4, BlendFactorSrc);
    BlendFactorDest = readEnum<E_BLEND_FACTOR>(in, "BlendFactorDest", 4, BlendFactorDest);
    CullFaceEnable = in->getBool("CullFaceEnable");
    CullFace = readEnum<E_FACE_SIDE>(in, "CullFace", 2, CullFace);
    FrontFace = readEnum<E_FACE_WINDING>(in, "FrontFace", 1, FrontFace);
    DepthTestEnable = in->getBool("DepthTestEnable");
    DepthFunc = readEnum<E_COMPARE_FUNC>(in, "DepthFunc", 3, DepthFunc);
    DepthMask = in->getBool("DepthMask");
    LineWidth = in->getFloat("LineWidth");
    PointSize = in->getFloat("PointSize");
    PolygonModeFront = readEnum<E_POLYGON_MODE>(in, "PolygonModeFront", 2, PolygonModeFront);
    PolygonModeBack = readEnum<E_POLYGON_MODE>(in, "PolygonModeBack", 2, PolygonModeBack);
    PolygonOffsetFillEnable = in->getBool("PolygonOffsetFillEnable");
    PolygonOffsetLineEnable = in->getBool("PolygonOffsetLineEnable");
    PolygonOffsetPointEnable = in->getBool("PolygonOffsetPointEnable");
    PolygonOffsetFactor = in->getFloat("PolygonOffsetFactor");
    PolygonOffsetUnits = in->getFloat("PolygonOffsetUnits");
    SampleAlphaToCoverageEnable = in->getBool("SampleAlphaToCoverageEnable");
    SampleCoverageEnable = in->getBool("SampleCoverageEnable");
    SampleCoverageInvert = in->getBool("SampleCoverageInvert");
    SampleCoverageValue = in->getFloat("SampleCoverageValue");
}

} // namespace travik::video::detail::renderpass
