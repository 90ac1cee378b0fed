#pragma once

#include "engine/core/SSharedString.h"
#include "engine/video/material/EShaderParameterTypes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The rules that read a uniform's meaning and number from its name.
namespace travik::video
{

// The type a uniform name stands for: digits and bracketed indices are left
// out and letters lower-cased before the dictionary is asked; 255 for none.
E_SHADER_PARAMETER_TYPE guessShaderParameterType(const char* name);
// The same for a name whose length the caller knows; it ends at its first
// zero byte if it holds one, as the C string would.
E_SHADER_PARAMETER_TYPE guessShaderParameterType(std::string_view name);
// The number after the first occurrence of key (lower case) in the name;
// 255 when there is none or it does not fit in 8 bits.
std::uint8_t guessSubIdFromName(const char* name, const char* key);
// The light, sampler, clip plane, fog or bone set a parameter of that type
// refers to.
std::uint8_t guessSubIdFromName(const char* name, E_SHADER_PARAMETER_TYPE type);
// Moves the definitions the driver computes itself (types 35-64) to the
// front, keeping the order within both groups; returns their number.
std::uint16_t sortParameters(SShaderParameterDef* definitions, std::uint16_t count);
// "light" followed by the light's digits, "light" without digits, or null
// when the name names no light.
core::SSharedString getLightParameterName(const char* name);

namespace detail
{
// Every key the type dictionary holds, with its type, in the order added.
std::vector<std::pair<std::string, E_SHADER_PARAMETER_TYPE>> getShaderParameterNameKeys();
} // namespace detail

} // namespace travik::video
