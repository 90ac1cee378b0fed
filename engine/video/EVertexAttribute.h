#pragma once

#include <cstdint>

namespace travik::video
{

// The attributes a vertex may carry. Attribute a is bit a of 32-bit attribute
// masks.
enum E_VERTEX_ATTRIBUTE : std::uint16_t
{
    EVA_POSITION = 0,
    EVA_TEXCOORD0,
    EVA_TEXCOORD1,
    EVA_TEXCOORD2,
    EVA_TEXCOORD3,
    EVA_TEXCOORD4,
    EVA_TEXCOORD5,
    EVA_TEXCOORD6,
    EVA_TEXCOORD7,
    EVA_TEXCOORD8,
    EVA_TEXCOORD9,
    EVA_TEXCOORD10,
    EVA_TEXCOORD11,
    EVA_TEXCOORD12,
    EVA_TEXCOORD13,
    EVA_TEXCOORD14,
    EVA_TEXCOORD15,
    EVA_NORMAL,
    EVA_COLOR0,
    EVA_COLOR1,
    EVA_TANGENT0,
    EVA_TANGENT1,
    EVA_TANGENT2,
    EVA_TANGENT3,
    EVA_BINORMAL0,
    EVA_BINORMAL1,
    EVA_BINORMAL2,
    EVA_BINORMAL3,
    EVA_SKIN_WEIGHTS,
    EVA_SKIN_INDICES,
    EVA_COUNT,
    EVA_NONE = 0xFF
};

// Mask bits of the sixteen texture-coordinate attributes.
constexpr std::uint32_t EVA_TEXCOORD_MASK = 0x1FFFEu;

// Scalar types of vertex attribute components.
enum E_VERTEX_ATTRIBUTE_VALUE_TYPE : std::uint16_t
{
    EVAVT_BYTE = 0,
    EVAVT_UBYTE,
    EVAVT_SHORT,
    EVAVT_USHORT,
    EVAVT_INT,
    EVAVT_UINT,
    EVAVT_FLOAT,
    EVAVT_COUNT,
    // The value type of an empty stream.
    EVAVT_NONE = 0xFF
};

// The 30 attribute names in value order, then a null entry.
const char* const* getStringsInternal(E_VERTEX_ATTRIBUTE*);
// The 7 value-type names in value order, then a null entry.
const char* const* getStringsInternal(E_VERTEX_ATTRIBUTE_VALUE_TYPE*);

// The attribute a vertex-shader input stands for, from its name: the part
// after the first full stop, compared without letter case against a fixed
// dictionary. EVA_NONE when the name is not recognised.
E_VERTEX_ATTRIBUTE guessShaderVertexAttribute(const char* name);

namespace detail
{

struct SVertexAttributeTypeInspection
{
    struct SDefault
    {
        E_VERTEX_ATTRIBUTE_VALUE_TYPE ValueType;
        std::uint8_t ComponentCount;
    };

    // Bytes per component, indexed by value type.
    static constexpr std::uint8_t ValueTypeSize[EVAVT_COUNT] = {1, 1, 2, 2, 4, 4, 4};

    // Default layout of every attribute, indexed by attribute.
    static constexpr SDefault Defaults[EVA_COUNT] = {
        {EVAVT_FLOAT, 3},                                                       // position
        {EVAVT_FLOAT, 2}, {EVAVT_FLOAT, 2}, {EVAVT_FLOAT, 2}, {EVAVT_FLOAT, 2}, // texture coordinates 0-3
        {EVAVT_FLOAT, 2}, {EVAVT_FLOAT, 2}, {EVAVT_FLOAT, 2}, {EVAVT_FLOAT, 2}, // 4-7
        {EVAVT_FLOAT, 2}, {EVAVT_FLOAT, 2}, {EVAVT_FLOAT, 2}, {EVAVT_FLOAT, 2}, // 8-11
        {EVAVT_FLOAT, 2}, {EVAVT_FLOAT, 2}, {EVAVT_FLOAT, 2}, {EVAVT_FLOAT, 2}, // 12-15
        {EVAVT_FLOAT, 3},                                                       // normal
        {EVAVT_UBYTE, 4}, {EVAVT_UBYTE, 4},                                     // colours
        {EVAVT_FLOAT, 3}, {EVAVT_FLOAT, 3}, {EVAVT_FLOAT, 3}, {EVAVT_FLOAT, 3}, // tangents
        {EVAVT_FLOAT, 3}, {EVAVT_FLOAT, 3}, {EVAVT_FLOAT, 3}, {EVAVT_FLOAT, 3}, // binormals
        {EVAVT_FLOAT, 4},                                                       // skin weights
        {EVAVT_UBYTE, 4},                                                       // skin indices
    };
};

// Bytes per component of a value type; 0 for a type outside the seven.
constexpr std::uint32_t getValueTypeSize(E_VERTEX_ATTRIBUTE_VALUE_TYPE type)
{
    return type < EVAVT_COUNT ? SVertexAttributeTypeInspection::ValueTypeSize[type] : 0;
}

} // namespace detail

} // namespace travik::video
