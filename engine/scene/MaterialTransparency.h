#pragma once

#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"

namespace travik::scene
{

// Whether the first pass of the material's current technique blends: such
// buffers are drawn in the transparent pass.
inline bool isTransparentMaterial(const video::CMaterial& material)
{
    const video::CMaterialRenderer& renderer = *material.getMaterialRenderer();
    const std::uint8_t technique = material.getTechnique();
    if (technique >= renderer.getTechniqueCount() || renderer.getTechnique(technique).PassCount == 0)
    {
        return false;
    }
    return renderer.getPass(technique, 0).RenderState.BlendEnable != 0;
}

} // namespace travik::scene
