#pragma once

#include "engine/video/material/EShaderParameterTypes.h"

#include <cstdint>

namespace travik::io
{
class IAttributes;
} // namespace travik::io

namespace travik::video
{
class ITexture;
class CLight;
} // namespace travik::video

// The untyped work behind IMaterialParameters: reading, writing, converting
// and owning the elements of one parameter inside a value block. The caller's
// element type is named by a value type; a sampler value type stands for
// texture handles (boost::intrusive_ptr<ITexture>), light for light handles,
// float4x4 for CMatrix4<float> records.
namespace travik::video::detail::parameters
{

// ok: the parameter took the value (type and index tests passed).
// dirty: a material must mark itself changed.
struct SSetResult
{
    bool ok = false;
    bool dirty = false;
};

// Bytes of one caller element of the given value type.
std::uint32_t getCallerElementSize(E_SHADER_PARAMETER_VALUE_TYPE callerType);

SSetResult setElement(const SShaderParameterDef& def, std::uint8_t* block, std::uint32_t index,
                      E_SHADER_PARAMETER_VALUE_TYPE callerType, const void* value, bool convert, bool compare);
bool getElement(const SShaderParameterDef& def, const std::uint8_t* block, std::uint32_t index,
                E_SHADER_PARAMETER_VALUE_TYPE callerType, void* value, bool convert);
SSetResult setArray(const SShaderParameterDef& def, std::uint8_t* block, E_SHADER_PARAMETER_VALUE_TYPE callerType,
                    const void* values, std::int32_t stride, bool convert);
bool getArray(const SShaderParameterDef& def, const std::uint8_t* block, E_SHADER_PARAMETER_VALUE_TYPE callerType,
              void* values, std::int32_t stride, bool convert);
// Writes one component; baseType is the caller's scalar (ubyte, int or float).
SSetResult setComponent(const SShaderParameterDef& def, std::uint8_t* block, std::uint32_t index,
                        E_SHADER_PARAMETER_VALUE_TYPE baseType, std::uint8_t component, const void* value,
                        bool compare);
// Numbers, vectors and colours: elements copied as they stand.
inline bool isPlainValueType(std::uint32_t type)
{
    return type < ESPVT_FLOAT4X4 || type == ESPVT_COLOR || type == ESPVT_COLORF;
}
// Whether value, of the stored type, counts as a change of the stored element.
bool differs(std::uint32_t type, const std::uint8_t* stored, const void* value);
// True for the value types the untyped accessors accept.
bool isUntypedValueType(std::uint32_t callerType);

void grabParameter(const SShaderParameterDef& def, std::uint8_t* block);
void dropParameter(const SShaderParameterDef& def, std::uint8_t* block);
void initParameterToIdentity(const SShaderParameterDef& def, std::uint8_t* block);
void serializeParameter(const SShaderParameterDef& def, const std::uint8_t* block, io::IAttributes* out);
void deserializeParameter(const SShaderParameterDef& def, std::uint8_t* block, io::IAttributes* in);

// Texture handle services; the only place that needs the texture's type.
void grabTexture(ITexture* texture);
void dropTexture(ITexture* texture);
// Assigns texture to the caller's boost::intrusive_ptr<ITexture> at handle.
void assignTextureHandle(void* handle, ITexture* texture);
// The sampler value type (12 + texture type) a texture fits.
E_SHADER_PARAMETER_VALUE_TYPE getSamplerValueType(const ITexture* texture);
// The attribute form of one texture element; the read texture comes with one
// reference that the caller gives back.
void writeTextureElement(ITexture* texture, const char* key, io::IAttributes* out);
ITexture* readTextureElement(std::int32_t position, io::IAttributes* in);

} // namespace travik::video::detail::parameters
