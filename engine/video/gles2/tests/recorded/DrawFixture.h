// Draws through the GL driver on scripted GL: a material of hand-made
// passes whose programs read the attributes a test names, and vertex and
// index buffers of the driver.
#pragma once

#include "engine/testing/EngineEnvironment.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/gles2/tests/recorded/ScriptedDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/IShader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace travik::video::test
{

// A program that only describes its vertex inputs: (attribute, location).
class CAttributeShader : public IShader
{
public:
    explicit CAttributeShader(std::vector<std::pair<E_VERTEX_ATTRIBUTE, std::uint16_t>> inputs)
    {
        std::uint32_t mask = 0;
        for (const auto& [attribute, location] : inputs)
        {
            SVertexAttributeDef def;
            // Named apart, so that saved attributes tell the inputs apart.
            def.Name = ("Input" + std::to_string(m_defs.size())).c_str();
            def.Attribute = attribute;
            def.Index = location;
            m_defs.push_back(def);
            mask |= 1u << attribute;
        }
        setVertexAttributeDefs(m_defs.data(), static_cast<std::uint8_t>(m_defs.size()), mask);
    }
    void releaseDriverSpecificResources() override {}

    // Reads input number `input` from another location from now on, as a
    // relinked program may.
    void moveInput(std::size_t input, std::uint16_t location)
    {
        m_defs[input].Index = location;
        setVertexAttributeDefs(m_defs.data(), static_cast<std::uint8_t>(m_defs.size()), getVertexAttributeMask());
    }

private:
    std::vector<SVertexAttributeDef> m_defs;
};

using ShaderPtr = boost::intrusive_ptr<IShader>;

// A material of one technique whose passes use the shaders in order.
inline boost::intrusive_ptr<CMaterial> materialOf(const std::vector<ShaderPtr>& shaders)
{
    detail::material_renderer_manager::STechniqueList techniques;
    detail::material_renderer_manager::STechniqueDesc technique;
    technique.Name = "Main";
    for (const ShaderPtr& shader : shaders)
    {
        detail::material_renderer_manager::SBuiltPass pass;
        std::memset(&pass.RenderState, 0, sizeof(pass.RenderState));
        pass.Shader = shader;
        technique.Passes.push_back(pass);
    }
    techniques.Techniques.push_back(technique);
    const auto renderer =
        CMaterialRenderer::allocate(nullptr, 0, "Effect", techniques, 0, nullptr, 0, 0, nullptr);
    return renderer != nullptr ? CMaterial::allocate(renderer, "material") : nullptr;
}

// Streams of the mask laid out interleaved in one static buffer of the
// driver (zeroed vertices).
inline boost::intrusive_ptr<CVertexStreams> streamsOf(IVideoDriver& driver, std::uint32_t mask,
                                                      std::uint32_t vertexCount)
{
    auto streams = CVertexStreams::allocate(mask);
    auto buffer = driver.createBuffer(EBT_VERTEX, EBU_STATIC, 0, nullptr, false);
    const std::uint16_t size = streams->setupStreams(buffer, mask);
    const std::uint32_t bytes = size * vertexCount;
    buffer->reset(bytes, new std::uint8_t[bytes](), true);
    streams->VertexCount = vertexCount;
    return streams;
}

inline CPrimitiveStream unindexed(E_PRIMITIVE_TYPE type, std::uint32_t count, std::uint32_t start = 0)
{
    CPrimitiveStream primitives;
    primitives.PrimitiveType = type;
    primitives.IndexCount = count;
    primitives.VertexStart = start;
    primitives.VertexEnd = start + count;
    return primitives;
}

inline CPrimitiveStream indexed(IVideoDriver& driver, E_PRIMITIVE_TYPE type,
                                std::vector<std::uint16_t> indices, E_BUFFER_USAGE usage = EBU_STATIC)
{
    CPrimitiveStream primitives = unindexed(type, static_cast<std::uint32_t>(indices.size()));
    const auto bytes = static_cast<std::uint32_t>(indices.size() * 2);
    auto* data = new std::uint8_t[bytes];
    std::memcpy(data, indices.data(), bytes);
    primitives.IndexBuffer = driver.createBuffer(EBT_INDEX, usage, bytes, data, true);
    primitives.IndexType = EIT_16BIT;
    primitives.VertexEnd = 16;
    return primitives;
}

} // namespace travik::video::test
