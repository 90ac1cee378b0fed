/*
 * Holds the fixed tables behind two shader parameter enums: the text of each value and, for value
 * types, the size, element type, element count and conversion mask. The tables are indexed by enum
 * value, so their order has to follow the enum, and a new value type needs an entry at the same
 * place in each table that covers it. The getStringsInternal overloads hand out the text lists,
 * while the numeric tables are static members of SShaderParameterTypeInspection.
 */
#include "engine/video/material/EShaderParameterTypes.h"

namespace travik::video
{

namespace
{

// The texts of 34 to 57 sit one place early ("Point Size" at 34, "Texture
// Bias" at 57); stored files rely on these texts, so they stay as they are.
const char* const ParameterTypeNames[] = {"Constant",
                                          "Color",
                                          "Texture",
                                          "Texture Matrix",
                                          "Texture Env Color",
                                          "Ambient Color",
                                          "Diffuse Color",
                                          "Specular Color",
                                          "Emsission Color",
                                          "Shininess",
                                          "Alpha Ref",
                                          "Bone Matrices",
                                          "Bone Texture",
                                          "Bone Texture Params",
                                          "Bone Quaternions",
                                          "Weight Mask",
                                          "ColorGen Constant Color",
                                          "Light",
                                          "Light Position",
                                          "Light Position in Object Space",
                                          "Light Direction",
                                          "Light Direction in Object Space",
                                          "Light Attenuation",
                                          "Light Ambient Color",
                                          "Light Diffuse Color",
                                          "Light Specular Color",
                                          "Light Spot Exponent",
                                          "Light Spot Cutoff",
                                          "Light Cone Angles",
                                          "Scene Ambient Light",
                                          "Fog Density",
                                          "Fog Start End",
                                          "Fog Color",
                                          "Clip Plane",
                                          "Point Size",
                                          "Model Matrix",
                                          "View Matrix",
                                          "Projection Matrix",
                                          "Model View Matrix",
                                          "Model View Projection Matrix",
                                          "Model Matrix Inverse",
                                          "View Matrix Inverse",
                                          "View Projection Matrix Inverse",
                                          "Model View Inverse",
                                          "Model View Projection Inverse",
                                          "Model Matrix Inverse Transpose",
                                          "View Matrix Inverse Transpose",
                                          "View Projection Matrix Inverse Transpose",
                                          "Model View Matrix Inverse Transpose",
                                          "Model View Projection Inverse Transpose",
                                          "Model Matrix Transpose",
                                          "View Matrix Transpose",
                                          "Model View Matrix Transpose",
                                          "Model View Projection Matrix Transpose",
                                          "Projection Matrix Inverse",
                                          "Projection Matrix Transpose",
                                          "Projection Matrix Inverse Transpose",
                                          "Texture Bias",
                                          "Camera Near and Far",
                                          "Eye Position",
                                          "Eye Position in Object Space",
                                          "Viewport",
                                          "Viewport Dimensions",
                                          "Viewport Dimensions Inverse",
                                          "Time",
                                          nullptr};
// One more than the count because of the closing nullptr. An entry left out or added stops the
// build, but two entries in the wrong order do not.
static_assert(sizeof(ParameterTypeNames) / sizeof(ParameterTypeNames[0]) == ESPT_COUNT + 1);

// The null entry ends the list, so it can be walked without knowing its length. "float" is entry 5
// and "color" entry 16, positions that the bits in Convertions follow too.
const char* const ValueTypeNames[] = {"ubyte",     "int",       "int2",        "int3",        "int4",
                                      "float",     "float2",    "float3",      "float4",      "float2x2",
                                      "float3x3",  "float4x4",  "sampler2D",   "sampler3D",   "samplerCUBE",
                                      "samplerRECT", "color",   "colorf",      "light",       nullptr};
// The array states no size, so its length comes from its entries and this check can catch a
// missing one.
static_assert(sizeof(ValueTypeNames) / sizeof(ValueTypeNames[0]) == ESPVT_COUNT + 1);

} // namespace

// The argument is not read; its pointer type alone picks the overload, so a null pointer of the
// right type is enough. The result is static storage and must not be freed.
const char* const* getStringsInternal(E_SHADER_PARAMETER_TYPE*)
{
    return ParameterTypeNames;
}

// Chosen by type in the same way; the nullptr follows after ESPVT_COUNT texts.
const char* const* getStringsInternal(E_SHADER_PARAMETER_VALUE_TYPE*)
{
    return ValueTypeNames;
}

namespace detail
{

// Bytes per value. For plain types this is element count times element size: int3 is 3 * 4 = 12,
// float3x3 is 9 * 4 = 36 and color is 4 * 1 = 4. Samplers, light and also float4x4 take HandleSize
// instead. As the array size is stated, a missing entry would be filled with zero without an
// error.
const std::uint8_t SShaderParameterTypeInspection::ValueTypeSize[ESPVT_COUNT] = {
    1, 4, 8, 12, 16, 4, 8, 12, 16, 16, 36, HandleSize, HandleSize, HandleSize, HandleSize, HandleSize, 4, 16,
    HandleSize};

// The element type that ValueTypeArraySize counts. color breaks down to ubyte and colorf to float,
// though both have 4 elements; samplers and light are their own base type.
const E_SHADER_PARAMETER_VALUE_TYPE SShaderParameterTypeInspection::ValueTypeBaseType[ESPVT_COUNT] = {
    ESPVT_UBYTE,     ESPVT_INT,       ESPVT_INT,         ESPVT_INT,         ESPVT_INT,   ESPVT_FLOAT,  ESPVT_FLOAT,
    ESPVT_FLOAT,     ESPVT_FLOAT,     ESPVT_FLOAT,       ESPVT_FLOAT,       ESPVT_FLOAT, ESPVT_SAMPLER2D,
    ESPVT_SAMPLER3D, ESPVT_SAMPLERCUBE, ESPVT_SAMPLERRECT, ESPVT_UBYTE,     ESPVT_FLOAT, ESPVT_LIGHT};

// Matrices count all their cells, so float2x2 has 4 like float4, and float4x4 has 16 even though
// its entry in ValueTypeSize is HandleSize.
const std::uint8_t SShaderParameterTypeInspection::ValueTypeArraySize[ESPVT_COUNT] = {
    1, 1, 2, 3, 4, 1, 2, 3, 4, 4, 9, 16, 1, 1, 1, 1, 4, 4, 1};

// One mask per value type, with bit n for value type n. int (1) and float (5) both hold 0x22, bits
// 1 and 5, so each accepts the other; float4 (8), color (16) and colorf (17) share 0x30100 in the
// same way. The remaining types have just their own bit. The table is symmetric, so a new pair
// needs its bit set in both entries.
const std::uint32_t SShaderParameterTypeInspection::Convertions[ESPVT_COUNT] = {
    0x1,    0x22,   0x4,    0x8,    0x10,   0x22,    0x40,    0x80,    0x30100, 0x200,
    0x400,  0x800,  0x1000, 0x2000, 0x4000, 0x8000,  0x30100, 0x30100, 0x40000};

} // namespace detail

} // namespace travik::video
