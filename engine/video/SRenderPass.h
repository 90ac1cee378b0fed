#pragma once

#include "engine/video/material/IShader.h"
#include "engine/video/SRenderState.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::io
{
class IAttributes;
struct SAttributeReadWriteOptions;
} // namespace travik::io

namespace travik::video
{

// One compiled uniform binding of a pass: the uniform (bit 15 the shader
// stage, bits 0-14 the index in that stage's parameter table) and its source
// (a renderer parameter index or a global parameter id).
struct SShaderParameterBinding
{
    std::uint16_t Parameter;
    std::uint16_t Source;
};

// What the driver draws with: the pass's fixed-function state, its program
// and the bindings that feed the program's uniforms. The passes of one
// technique lie in one array; the parameter map and the bindings live in the
// material renderer's block.
struct SRenderPass
{
    detail::renderpass::SRenderState RenderState;
    boost::intrusive_ptr<IShader> Shader;
    // Per bindable uniform: the renderer parameter that feeds it, or with the
    // top bit set a global parameter id.
    std::uint16_t* ParameterMap = nullptr;
    // Direct material bindings, then indirect ones, then global ones.
    SShaderParameterBinding* Bindings = nullptr;
    std::uint16_t DirectBindingCount = 0;
    std::uint16_t IndirectBindingCount = 0;
    // Set when RenderState changed and the driver has not applied it yet.
    std::uint8_t RenderStateDirty = 0;
    // Set when RenderState changed and the renderer has not rehashed it yet.
    std::uint8_t HashCodeDirty = 0;

    // Options flag asking for the shader to be written as well.
    static constexpr std::uint32_t WriteShaderOption = 2;

    // Writes the group "Render States" and, when the options ask for it and
    // the pass has a shader, the group "Shader" before it.
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const;
    // Reads the group "Render States" over a default state and marks the state
    // changed. The shader is attached by the material renderer, never read.
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options);
};

} // namespace travik::video
