#pragma once

#include "engine/core/SSharedString.h"

#include <cstddef>
#include <cstdint>

namespace travik::video
{

// What a shader parameter means to the renderer and the driver. 0-16 are
// material values, 17-28 describe a light, 29-33 are scene values, 34 is per
// sampler and 35-64 are computed by the driver when it draws.
enum E_SHADER_PARAMETER_TYPE : std::uint16_t
{
    ESPT_CONSTANT = 0,
    ESPT_COLOR,
    ESPT_TEXTURE,
    ESPT_TEXTURE_MATRIX,
    ESPT_TEXTURE_ENV_COLOR,
    ESPT_AMBIENT_COLOR,
    ESPT_DIFFUSE_COLOR,
    ESPT_SPECULAR_COLOR,
    ESPT_EMISSION_COLOR,
    ESPT_SHININESS,
    ESPT_ALPHA_REF,
    ESPT_BONE_MATRICES,
    ESPT_BONE_TEXTURE,
    ESPT_BONE_TEXTURE_PARAMS,
    ESPT_BONE_QUATERNIONS,
    ESPT_WEIGHT_MASK,
    ESPT_COLORGEN_CONSTANT_COLOR,
    ESPT_LIGHT,
    ESPT_LIGHT_POSITION,
    ESPT_LIGHT_POSITION_OS,
    ESPT_LIGHT_DIRECTION,
    ESPT_LIGHT_DIRECTION_OS,
    ESPT_LIGHT_ATTENUATION,
    ESPT_LIGHT_AMBIENT_COLOR,
    ESPT_LIGHT_DIFFUSE_COLOR,
    ESPT_LIGHT_SPECULAR_COLOR,
    ESPT_LIGHT_SPOT_EXPONENT,
    ESPT_LIGHT_SPOT_CUTOFF,
    ESPT_LIGHT_CONE_ANGLES,
    ESPT_SCENE_AMBIENT_LIGHT,
    ESPT_FOG_DENSITY,
    ESPT_FOG_START_END,
    ESPT_FOG_COLOR,
    ESPT_CLIP_PLANE,
    ESPT_TEXTURE_BIAS,
    ESPT_POINT_SIZE,
    ESPT_MODEL_MATRIX,
    ESPT_VIEW_MATRIX,
    ESPT_PROJECTION_MATRIX,
    ESPT_MODEL_VIEW_MATRIX,
    ESPT_MODEL_VIEW_PROJECTION_MATRIX,
    ESPT_MODEL_MATRIX_INVERSE,
    ESPT_VIEW_MATRIX_INVERSE,
    ESPT_VIEW_PROJECTION_MATRIX_INVERSE,
    ESPT_MODEL_VIEW_INVERSE,
    ESPT_MODEL_VIEW_PROJECTION_INVERSE,
    ESPT_MODEL_MATRIX_INVERSE_TRANSPOSE,
    ESPT_VIEW_MATRIX_INVERSE_TRANSPOSE,
    ESPT_VIEW_PROJECTION_MATRIX_INVERSE_TRANSPOSE,
    ESPT_MODEL_VIEW_MATRIX_INVERSE_TRANSPOSE,
    ESPT_MODEL_VIEW_PROJECTION_INVERSE_TRANSPOSE,
    ESPT_MODEL_MATRIX_TRANSPOSE,
    ESPT_VIEW_MATRIX_TRANSPOSE,
    ESPT_MODEL_VIEW_MATRIX_TRANSPOSE,
    ESPT_MODEL_VIEW_PROJECTION_MATRIX_TRANSPOSE,
    ESPT_PROJECTION_MATRIX_INVERSE,
    ESPT_PROJECTION_MATRIX_TRANSPOSE,
    ESPT_PROJECTION_MATRIX_INVERSE_TRANSPOSE,
    ESPT_CAMERA_NEAR_AND_FAR,
    ESPT_EYE_POSITION,
    ESPT_EYE_POSITION_OS,
    ESPT_VIEWPORT,
    ESPT_VIEWPORT_DIMENSIONS,
    ESPT_VIEWPORT_DIMENSIONS_INVERSE,
    ESPT_TIME,
    ESPT_COUNT,
    ESPT_NONE = 255
};

// How one element of a parameter's value is stored.
enum E_SHADER_PARAMETER_VALUE_TYPE : std::uint8_t
{
    ESPVT_UBYTE = 0,
    ESPVT_INT,
    ESPVT_INT2,
    ESPVT_INT3,
    ESPVT_INT4,
    ESPVT_FLOAT,
    ESPVT_FLOAT2,
    ESPVT_FLOAT3,
    ESPVT_FLOAT4,
    ESPVT_FLOAT2X2,
    ESPVT_FLOAT3X3,
    ESPVT_FLOAT4X4,
    ESPVT_SAMPLER2D,
    ESPVT_SAMPLER3D,
    ESPVT_SAMPLERCUBE,
    ESPVT_SAMPLERRECT,
    ESPVT_COLOR,
    ESPVT_COLORF,
    ESPVT_LIGHT,
    ESPVT_COUNT,
    ESPVT_NONE = 255
};

// The two programmable stages of a shader.
enum E_SHADER_STAGE : std::uint8_t
{
    ESS_STAGE0 = 0,
    ESS_STAGE1,
    ESS_COUNT
};

const char* const* getStringsInternal(E_SHADER_PARAMETER_TYPE*);
const char* const* getStringsInternal(E_SHADER_PARAMETER_VALUE_TYPE*);

// Value blocks hold native pointers for matrices, textures and lights, so the
// size of such an element is the host's pointer size.
inline constexpr std::uint8_t HandleSize = sizeof(void*);

namespace detail
{

// Constant facts about each value type, indexed by value type 0-18.
struct SShaderParameterTypeInspection
{
    static const std::uint8_t ValueTypeSize[ESPVT_COUNT];
    static const E_SHADER_PARAMETER_VALUE_TYPE ValueTypeBaseType[ESPVT_COUNT];
    static const std::uint8_t ValueTypeArraySize[ESPVT_COUNT];
    // Bit j of entry i: a value of type j converts to and from type i.
    static const std::uint32_t Convertions[ESPVT_COUNT];
};

inline bool isSamplerValueType(std::uint32_t valueType)
{
    return valueType >= ESPVT_SAMPLER2D && valueType <= ESPVT_SAMPLERRECT;
}

// True for types whose value the driver computes itself before each draw.
inline bool isAutomaticParameterType(std::uint32_t type)
{
    return type >= ESPT_POINT_SIZE && type <= ESPT_TIME;
}

} // namespace detail

// The description of one shader, renderer or global parameter. For a
// renderer or the global manager Offset is the byte offset of element 0 in the
// value block; for a shader it is the program's location of the parameter.
struct SShaderParameterDef
{
    core::SSharedString Name;
    std::uint16_t Type = ESPT_NONE;
    std::uint8_t ValueType = ESPVT_NONE;
    std::uint8_t SubID = 0xFF;
    std::uint32_t ArraySize = 1;
    std::uint32_t Offset = 0;

    // 0 for a value type the engine does not know (a uniform of a GL type it
    // has no mapping for).
    std::uint32_t getElementSize() const
    {
        return ValueType < ESPVT_COUNT ? detail::SShaderParameterTypeInspection::ValueTypeSize[ValueType] : 0;
    }
    std::uint32_t getByteSize() const { return ArraySize * getElementSize(); }
};

inline constexpr std::uint16_t InvalidParameterId = 0xFFFF;

} // namespace travik::video
