#pragma once

// Built-in renderers for tests on the null driver: every effect the manager
// asks for is one technique of one pass on a null shader, with a texture and
// a diffuse colour parameter (and blending for the names that say so).
#include "engine/video/CNullShader.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterialRendererManager.h"

#include <cstring>
#include <string>
#include <vector>

namespace scenetest
{

using namespace travik;

struct SBuiltInEffects
{
    static inline int openings = 0;

    static bool load(video::IVideoDriver* driver, const char*, const char* const* names, std::uint32_t count,
                     boost::intrusive_ptr<video::CMaterialRenderer>* renderers)
    {
        ++openings;
        video::CMaterialRendererManager& manager = *driver->getMaterialRendererManager();
        auto* shaders = static_cast<video::CNullShaderManager*>(driver->getShaderManager());
        static video::SShaderParameterDef texture;
        static video::SShaderParameterDef color;
        texture.Name = "Texture";
        texture.Type = video::ESPT_TEXTURE;
        texture.ValueType = video::ESPVT_SAMPLER2D;
        texture.Offset = 0;
        color.Name = "Color";
        color.Type = video::ESPT_DIFFUSE_COLOR;
        color.ValueType = video::ESPVT_COLOR;
        color.Offset = texture.getByteSize();
        const video::SShaderParameterDef* defs[] = {&texture, &color};
        for (std::uint32_t i = 0; i < count; ++i)
        {
            video::detail::material_renderer_manager::STechniqueList list;
            video::detail::material_renderer_manager::SBuiltPass pass;
            pass.Shader = shaders->createShader("plain");
            pass.RenderState.BlendEnable = std::strstr(names[i], "Blend") != nullptr;
            list.Techniques.push_back({"Main", {pass}});
            renderers[i] = manager.addMaterialRenderer(names[i], list, 2, defs,
                                                       texture.getByteSize() + color.getByteSize(), 0, nullptr);
        }
        return true;
    }

    SBuiltInEffects() { video::CMaterialRendererManager::BuiltInEffectLoader = &load; }
    ~SBuiltInEffects() { video::CMaterialRendererManager::BuiltInEffectLoader = nullptr; }
};

} // namespace scenetest
