/*
 * Builds, counts and releases the one material that stencil shadow drawing shares, and looks up
 * the technique numbers for its passes. The first setupMaterials call that gets a renderer from
 * ShadowEffectLoader fills Material and the technique numbers together, so the loader has to be
 * installed before then. The numbers are not reset on release, so they mean something only while
 * Material is set.
 */
#include "engine/scene/IShadowVolumeSceneNode.h"

#include "engine/core/Printer.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"

namespace travik::scene
{

namespace
{

constexpr const char* ShadowEffectFile = "ShadowVolume.bdae";
constexpr const char* ShadowEffectName = "ShadowVolume";

} // namespace

IShadowVolumeSceneNode::EffectLoader IShadowVolumeSceneNode::ShadowEffectLoader = nullptr;
boost::intrusive_ptr<video::CMaterial> IShadowVolumeSceneNode::Material;
std::int32_t IShadowVolumeSceneNode::MaterialCount = 0;
std::uint8_t IShadowVolumeSceneNode::TechniqueZPass[2] = {video::InvalidTechnique, video::InvalidTechnique};
std::uint8_t IShadowVolumeSceneNode::TechniqueZFail[2] = {video::InvalidTechnique, video::InvalidTechnique};
std::uint8_t IShadowVolumeSceneNode::TechniqueDraw = video::InvalidTechnique;

void IShadowVolumeSceneNode::setupMaterials(video::IVideoDriver* driver)
{
    // Counted before the effect is tried, so a caller whose load failed still owes one
    // unSetupMaterials. While Material is null, each further call tries the load again.
    ++MaterialCount;
    if (Material != nullptr)
    {
        return;
    }
    boost::intrusive_ptr<video::CMaterialRenderer> renderer;
    if (ShadowEffectLoader != nullptr)
    {
        renderer = ShadowEffectLoader(driver, ShadowEffectFile, ShadowEffectName);
    }
    if (renderer == nullptr)
    {
        os::Printer::logf(ELL_WARNING, "%s: no effect \"%s\"; stencil shadows are not drawn",
                          ShadowEffectFile, ShadowEffectName);
        return;
    }
    Material = video::CMaterial::allocate(renderer, nullptr, 0);
    TechniqueZPass[0] = renderer->getTechniqueID("DepthPassFirstPass");
    TechniqueZPass[1] = renderer->getTechniqueID("DepthPassSecondPass");
    TechniqueZFail[0] = renderer->getTechniqueID("DepthFailFirstPass");
    TechniqueZFail[1] = renderer->getTechniqueID("DepthFailSecondPass");
    TechniqueDraw = renderer->getTechniqueID("DrawShadowZone");
}

void IShadowVolumeSceneNode::unSetupMaterials()
{
    --MaterialCount;
    // Needs exactly one call for each setupMaterials, since the material goes only when the count
    // lands on 0.
    if (MaterialCount == 0)
    {
        Material = nullptr;
    }
}

} // namespace travik::scene
