/*
 * Supplies material renderers without effect files, by hooking a loader into the material renderer
 * manager. While the hook object lives, a load request is answered by building, for each requested
 * name, a technique list around a fresh shader and registering it with the driver's manager.
 * Shader and renderer each describe the same two parameters, a texture and a colour, in tables of
 * their own, so a change to one has to be matched in the other.
 */
#pragma once

// Built-in renderers for tests on the null driver: every effect the manager
// asks for is one technique of one pass on a shader that binds a texture
// and a diffuse colour parameter (and blends for the names that say so).
#include "engine/video/CNullShader.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/material/IShader.h"

#include <cstring>
#include <string>
#include <vector>

namespace scenetest
{

using namespace travik;

class CTableShader : public video::IShader
{
public:
    // The base is constructed before m_defs, so the table can only be filled and handed over in
    // the body, entries first.
    explicit CTableShader(video::IVideoDriver* driver) : IShader(0, "table", driver)
    {
        m_defs[0].Name = "Texture0";
        m_defs[0].Type = video::ESPT_TEXTURE;
        m_defs[0].ValueType = video::ESPVT_SAMPLER2D;
        m_defs[0].SubID = 0;
        m_defs[1].Name = "DiffuseColor";
        m_defs[1].Type = video::ESPT_DIFFUSE_COLOR;
        m_defs[1].ValueType = video::ESPVT_COLOR;
        m_defs[1].Offset = 1;
        setParameterDefs(video::ESS_STAGE0, m_defs, 2, 0);
    }
    void releaseDriverSpecificResources() override {}

private:
    video::SShaderParameterDef m_defs[2];
};

struct SBuiltInEffects
{
    // Counts calls of load, not effects: one call asking for five names adds one. Nothing here
    // resets it, so a test should compare against an earlier value.
    static inline int openings = 0;

    static bool load(video::IVideoDriver* driver, const char*, const char* const* names, std::uint32_t count,
                     boost::intrusive_ptr<video::CMaterialRenderer>* renderers)
    {
        ++openings;
        video::CMaterialRendererManager& manager = *driver->getMaterialRendererManager();
        // Static, so the descriptions outlive the call; each call fills them again with the same
        // values.
        static video::SShaderParameterDef texture;
        static video::SShaderParameterDef color;
        texture.Name = "Texture";
        texture.Type = video::ESPT_TEXTURE;
        texture.ValueType = video::ESPVT_SAMPLER2D;
        texture.Offset = 0;
        color.Name = "Color";
        color.Type = video::ESPT_DIFFUSE_COLOR;
        color.ValueType = video::ESPVT_COLOR;
        // The colour sits directly behind the texture's bytes, which makes the sum of both sizes
        // passed below the full parameter size.
        color.Offset = texture.getByteSize();
        const video::SShaderParameterDef* defs[] = {&texture, &color};
        for (std::uint32_t i = 0; i < count; ++i)
        {
            video::detail::material_renderer_manager::STechniqueList list;
            video::detail::material_renderer_manager::SBuiltPass pass;
            pass.Shader = new CTableShader(driver);
            pass.HasBindings = true;
            // The match is case-sensitive and works anywhere in the name: "AddBlend" turns
            // blending on, "blend" does not.
            pass.RenderState.BlendEnable = std::strstr(names[i], "Blend") != nullptr;
            list.Techniques.push_back({"Main", {pass}});
            const std::uint16_t sources[] = {0, 1};
            renderers[i] = manager.addMaterialRenderer(names[i], list, 2, defs,
                                                       texture.getByteSize() + color.getByteSize(), 2, sources);
        }
        return true;
    }

    // The loader is a static hook, so this object must exist before the first effect is requested
    // and stay until the last. Destruction sets the hook to null and does not bring back an
    // earlier loader.
    SBuiltInEffects() { video::CMaterialRendererManager::BuiltInEffectLoader = &load; }
    ~SBuiltInEffects() { video::CMaterialRendererManager::BuiltInEffectLoader = nullptr; }
};

} // namespace scenetest
