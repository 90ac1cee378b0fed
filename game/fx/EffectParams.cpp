// The effect objects of the post-effect set: each looks up its material's
// parameters once and writes its values every frame.
#include "engine/collada/animation/CColladaTimelineController.h"
#include "engine/scene/ISceneNode.h"
#include "engine/scene/ISceneNodeAnimator.h"
#include "engine/video/IRenderTarget.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/textures/CTextureManager.h"
#include "engine/video/textures/ITexture.h"
#include "game/base/DeviceConfig.h"
#include "game/fx/PostEffects.h"

namespace
{

using travik::video::CMaterial;

// The one gate for parameter writes in the effects below. A null material or the id 0xFFFF, which
// stands for a parameter the renderer does not have, makes the write a no-op, so an effect can run
// with a material that offers only some of its parameters.
template <class T> void writeParameter(CMaterial* material, std::uint16_t id, const T& value)
{
    if (material != nullptr && id != 0xFFFF)
        material->setParameter(id, 0u, value);
}

// Loads the effect's texture, filters Linear, and binds it as "texture1".
void bindEffectTexture(CMaterial* material, const char* file, travik::video::E_TEXTURE_CLAMP wrap)
{
    // Each missing link (material, renderer, driver, texture manager, texture) ends the binding
    // quietly and leaves the material as it was.
    if (material == nullptr || material->getMaterialRenderer() == nullptr)
        return;
    travik::video::IVideoDriver* driver = material->getMaterialRenderer()->getDriver();
    if (driver == nullptr || driver->getTextureManager() == nullptr)
        return;
    boost::intrusive_ptr<travik::video::ITexture> texture = driver->getTextureManager()->getTexture(file);
    if (texture == nullptr)
        return;
    // Filters and wrap modes are set on the texture object and not on the material, so whatever
    // else uses the same object sees them too.
    texture->setMinFilter(travik::video::ETFT_LINEAR);
    texture->setMagFilter(travik::video::ETFT_LINEAR);
    texture->setWrapS(wrap);
    texture->setWrapT(wrap);
    const std::uint16_t id = material->getMaterialRenderer()->getParameterID("texture1");
    writeParameter(material, id, texture);
}

} // namespace

PostEffects::EffectParam::~EffectParam() = default;

// The material has to be stored before the lookup, because ParameterId asks m_material. The Init
// methods of the derived effects call this one first for the same reason: before it, their lookups
// would go to the previous material or give 0xFFFF.
void PostEffects::EffectParam::Init(boost::intrusive_ptr<travik::video::CMaterial> material)
{
    m_material = std::move(material);
    m_textureMatrixId = ParameterId("TextureMatrix0");
}

// Gives 0xFFFF when there is no material or renderer, the same value writeParameter skips, so
// callers can store the result unchecked.
std::uint16_t PostEffects::EffectParam::ParameterId(const char* name) const
{
    if (m_material == nullptr || m_material->getMaterialRenderer() == nullptr)
        return 0xFFFF;
    return m_material->getMaterialRenderer()->getParameterID(name);
}

void EffectParamNull::Init(boost::intrusive_ptr<travik::video::CMaterial> material)
{
    EffectParam::Init(std::move(material));
}

// Looks up the ids, then resets the values to their defaults, so a second Init discards any values
// set in between. The pointer has been moved into the base by then, which is why the texture is
// bound through m_material and not through the argument.
void EffectParamLens::Init(boost::intrusive_ptr<travik::video::CMaterial> material)
{
    EffectParam::Init(std::move(material));
    const char* names[4] = {"scale", "uvScale", "offsetX", "offsetY"};
    for (int i = 0; i < 4; ++i)
        m_ids[i] = ParameterId(names[i]);
    m_scale = -0.25f;
    m_uvScale = 1.0f;
    m_offsetX = 0.03125f;
    m_offsetY = 0.1875f;
    // Clamping makes coordinates outside 0 to 1 take the edge texels instead of tiling the
    // picture.
    bindEffectTexture(m_material.get(), "sphere_normal.tga", travik::video::ETC_CLAMP_TO_EDGE);
}

void EffectParamLens::Apply()
{
    writeParameter(m_material.get(), m_ids[0], m_scale);
    writeParameter(m_material.get(), m_ids[1], m_uvScale);
    writeParameter(m_material.get(), m_ids[2], m_offsetX);
    writeParameter(m_material.get(), m_ids[3], m_offsetY);
}

// Rewinds the lens scene's animation to time 0. Only the first animator is looked at, and nothing
// happens without an owner, a scene, an animator or a controller of the collada timeline type; the
// cast gives null for any other type.
void EffectParamLens::Activate()
{
    travik::scene::ISceneNode* scene = m_owner != nullptr ? m_owner->GetLensScene() : nullptr;
    if (scene == nullptr || scene->getAnimators().empty())
        return;
    auto* timeline = dynamic_cast<travik::collada::CTimelineController*>(
        (*scene->getAnimators().begin())->getTimelineCtrl());
    if (timeline != nullptr)
        timeline->jumpTo(0);
}

void EffectParamRadialBlur::Init(boost::intrusive_ptr<travik::video::CMaterial> material)
{
    EffectParam::Init(std::move(material));
    m_centerXId = ParameterId("center_x");
    m_centerYId = ParameterId("center_y");
    m_scaleId = ParameterId("scale");
    // The mode at the time of Init picks the starting centre and scale: the shared impact values,
    // or a fixed centre with the shared radial scale.
    if (k_isBlurImpactModeActive)
    {
        m_centerX = BlurImpact_centerX;
        m_centerY = BlurImpact_centerY;
        m_scale = k_BlurImpactValue;
        // Reset here only; Apply leaves the state alone.
        k_BlurImpactState = 0;
    }
    else
    {
        m_centerX = 0.50731f;
        m_centerY = 0.33222f;
        m_scale = k_BlurRadialValue;
    }
}

void EffectParamRadialBlur::Apply()
{
    // Impact mode takes centre and scale from the shared values on every call, so changes to them
    // show up in the next Apply without another Init. The ids are looked up again as well.
    if (k_isBlurImpactModeActive)
    {
        m_centerXId = ParameterId("center_x");
        m_centerYId = ParameterId("center_y");
        m_scaleId = ParameterId("scale");
        m_centerX = BlurImpact_centerX;
        m_centerY = BlurImpact_centerY;
        m_scale = k_BlurImpactValue;
        writeParameter(m_material.get(), m_centerXId, m_centerX);
        writeParameter(m_material.get(), m_centerYId, m_centerY);
        writeParameter(m_material.get(), m_scaleId, m_scale);
        return;
    }
    // Outside impact mode the centre is written as stored, while the scale is always refreshed
    // from k_BlurRadialValue, so a value put into m_scale by hand does not last.
    writeParameter(m_material.get(), m_centerXId, m_centerX);
    writeParameter(m_material.get(), m_centerYId, m_centerY);
    m_scaleId = ParameterId("scale");
    m_scale = k_BlurRadialValue;
    writeParameter(m_material.get(), m_scaleId, m_scale);
}

void EffectParamIntensity::Init(boost::intrusive_ptr<travik::video::CMaterial> material)
{
    EffectParam::Init(std::move(material));
    m_id = ParameterId("whiteInputIntensity");
    m_whiteInputIntensity = 1.0f;
}

void EffectParamIntensity::Apply() { writeParameter(m_material.get(), m_id, m_whiteInputIntensity); }

void EffectParamWeights::Init(boost::intrusive_ptr<travik::video::CMaterial> material)
{
    EffectParam::Init(std::move(material));
    const char* names[5] = {"greyWeight", "rWeight", "gWeight", "bWeight", "whiteInputIntensity"};
    for (int i = 0; i < 5; ++i)
    {
        m_ids[i] = ParameterId(names[i]);
        // The defaults are copied here, so a change to m_defaults has no effect on the written
        // values until the next Init.
        m_values[i] = m_defaults[i];
    }
}

void EffectParamWeights::Apply()
{
    // With the switch off, none of the five is written and the material keeps what it last had.
    if (!m_writes)
        return;
    for (int i = 0; i < 5; ++i)
        writeParameter(m_material.get(), m_ids[i], m_values[i]);
}

void EffectParamHeat::Init(boost::intrusive_ptr<travik::video::CMaterial> material)
{
    EffectParam::Init(std::move(material));
    m_ids[0] = ParameterId("speed");
    m_ids[1] = ParameterId("scale");
    m_speed = 0.01f;
    m_scale = -0.25f;
    // Repeat lets coordinates beyond 0 to 1 tile the texture, unlike the clamped lens texture.
    bindEffectTexture(m_material.get(), "heat_normal.tga", travik::video::ETC_REPEAT);
}

void EffectParamHeat::Apply()
{
    writeParameter(m_material.get(), m_ids[0], m_speed);
    writeParameter(m_material.get(), m_ids[1], m_scale);
}

void EffectParamRain::Init(boost::intrusive_ptr<travik::video::CMaterial> material)
{
    EffectParam::Init(std::move(material));
    // This effect looks up no parameters of its own beyond the base's; its setup is the tiled
    // texture.
    bindEffectTexture(m_material.get(), "rain_normal.tga", travik::video::ETC_REPEAT);
}

void EffectParamNoise::Init(boost::intrusive_ptr<travik::video::CMaterial> material)
{
    EffectParam::Init(std::move(material));
    const char* names[3] = {"offsetX", "offsetY", "weight"};
    for (int i = 0; i < 3; ++i)
        m_ids[i] = ParameterId(names[i]);
    m_offsetX = 0.0f;
    m_offsetY = 0.0f;
    m_weight = 0.3f;
    bindEffectTexture(m_material.get(), "noise_filter.tga", travik::video::ETC_REPEAT);
}

void EffectParamNoise::Apply()
{
    writeParameter(m_material.get(), m_ids[0], m_offsetX);
    writeParameter(m_material.get(), m_ids[1], m_offsetY);
    writeParameter(m_material.get(), m_ids[2], m_weight);
}

void EffectParamRadialBlurMap::Init(boost::intrusive_ptr<travik::video::CMaterial> material)
{
    EffectParam::Init(std::move(material));
    const char* names[4] = {"center_x", "center_y", "scale", "screenRatio"};
    for (int i = 0; i < 4; ++i)
        m_ids[i] = ParameterId(names[i]);
    m_centerX = 0.5f;
    m_centerY = 0.5f;
    m_scale = 0.011718f;
    // Copied once. Apply writes this copy as "screenRatio" but reads the static afresh when it
    // works out the centre.
    m_screenRatio = DeviceConfig::s_renderTargetScreenRatio;
    bindEffectTexture(m_material.get(), "blur_map.tga", travik::video::ETC_CLAMP_TO_EDGE);
}

// Turns the centre from a fraction of the render target into a fraction of the texture behind it.
// With a target 800 wide, a ratio of 1, a texture 1024 wide and m_centerX at 0.5, the value
// written is 800 * 0.5 / 1024 = 0.390625. The stored centre is not changed, so repeated calls do
// not add up.
void EffectParamRadialBlurMap::Apply()
{
    travik::video::IVideoDriver* driver =
        m_material != nullptr && m_material->getMaterialRenderer() != nullptr
            ? m_material->getMaterialRenderer()->getDriver()
            : nullptr;
    float w = 0.0f, h = 0.0f;
    if (driver != nullptr && driver->getCurrentRenderTarget() != nullptr)
    {
        w = static_cast<float>(driver->getCurrentRenderTarget()->getSize().width);
        h = static_cast<float>(driver->getCurrentRenderTarget()->getSize().height);
    }
    const float r = DeviceConfig::s_renderTargetScreenRatio;
    // Zero texture sizes (no ratio applied yet) leave the centre as stored.
    const float tw = static_cast<float>(PostEffects::m_textureSize[0]);
    const float th = static_cast<float>(PostEffects::m_textureSize[1]);
    // The test on the texture size also guards the division; each axis is decided on its own.
    writeParameter(m_material.get(), m_ids[0], tw > 0.0f ? w * m_centerX * r / tw : m_centerX);
    writeParameter(m_material.get(), m_ids[1], th > 0.0f ? h * m_centerY * r / th : m_centerY);
    writeParameter(m_material.get(), m_ids[2], m_scale);
    writeParameter(m_material.get(), m_ids[3], m_screenRatio);
}

void EffectParamDepthOfField::Init(boost::intrusive_ptr<travik::video::CMaterial> material)
{
    EffectParam::Init(std::move(material));
    m_ids[0] = ParameterId("scale");
    m_ids[1] = ParameterId("focus");
    m_scale = 0.004f;
    m_focus = 1.0f;
}

void EffectParamFlash::Init(boost::intrusive_ptr<travik::video::CMaterial> material)
{
    EffectParam::Init(std::move(material));
    m_ids[0] = ParameterId("blurOffsetX");
    m_ids[1] = ParameterId("blurOffsetY");
    m_ids[2] = ParameterId("threshold");
    m_blurOffsetX = 0.004f;
    m_blurOffsetY = 0.005f;
    m_threshold = {0.0f, 0.0f, 0.0f, 0.0f};
}

void EffectParamFlash::Apply()
{
    writeParameter(m_material.get(), m_ids[2], m_threshold);
    writeParameter(m_material.get(), m_ids[0], m_blurOffsetX);
    writeParameter(m_material.get(), m_ids[1], m_blurOffsetY);
    // Set after the writes on every Apply, even when the material has none of the parameters and
    // nothing was written.
    m_captured = true;
}

void EffectParamFilter::Init(boost::intrusive_ptr<travik::video::CMaterial> material)
{
    EffectParam::Init(std::move(material));
    const char* names[6] = {"offsetX", "offsetY", "offset", "weight0", "weight1", "weight2"};
    for (int i = 0; i < 6; ++i)
        m_ids[i] = ParameterId(names[i]);
    m_offsetX = 0.008f;
    m_offsetY = 0.01f;
    m_offset = 0.0f;
    // By default only the y component of the second weight is non-zero.
    m_weights[0] = {0.0f, 0.0f, 0.0f};
    m_weights[1] = {0.0f, 1.0f, 0.0f};
    m_weights[2] = {0.0f, 0.0f, 0.0f};
}

void EffectParamFilter::Apply()
{
    writeParameter(m_material.get(), m_ids[0], m_offsetX);
    writeParameter(m_material.get(), m_ids[1], m_offsetY);
    writeParameter(m_material.get(), m_ids[2], m_offset);
    for (int i = 0; i < 3; ++i)
    {
        // The scale is applied to a temporary, so the stored weights stay unscaled and the factor
        // does not compound from frame to frame. With m_weightScale at 0.5 the default second
        // weight (0, 1, 0) is written as (0, 0.5, 0).
        const travik::core::vector3d<float> scaled(m_weights[i].x * m_weightScale, m_weights[i].y * m_weightScale,
                                                   m_weights[i].z * m_weightScale);
        // The weight ids follow the three offsets in the name table of Init, so weight0 to weight2
        // sit at indices 3 to 5; reordering the names there would send values to the wrong
        // parameters.
        writeParameter(m_material.get(), m_ids[3 + i], scaled);
    }
}

void EffectParamBloomHD::Init(boost::intrusive_ptr<travik::video::CMaterial> material)
{
    EffectParam::Init(std::move(material));
    const char* names[5] = {"blurOffsetX", "blurOffsetY", "threshold", "bloomFactor", "origFactor"};
    // The order of the names fixes what each index means, and Apply relies on it: 0 and 1 are the
    // blur offsets, 2 the threshold, 3 and 4 the two factors.
    for (int i = 0; i < 5; ++i)
        m_ids[i] = ParameterId(names[i]);
    m_blurOffsetX = 0.004f;
    m_blurOffsetY = 0.005f;
    m_threshold = {0.6f, 0.5f, 0.4f, 0.0f};
    m_bloomFactor = {0.5f, 0.5f, 0.5f, 1.0f};
    m_origFactor = {1.0f, 1.0f, 1.0f, 1.0f};
}

void EffectParamBloomHD::Apply()
{
    writeParameter(m_material.get(), m_ids[0], m_blurOffsetX);
    writeParameter(m_material.get(), m_ids[1], m_blurOffsetY);
    writeParameter(m_material.get(), m_ids[2], m_threshold);
    writeParameter(m_material.get(), m_ids[3], m_bloomFactor);
    writeParameter(m_material.get(), m_ids[4], m_origFactor);
}

// Has no threshold, unlike the HD variant, so the factors sit at indices 2 and 3 here. The default
// blur offsets are twice those of the HD variant.
void EffectParamBloom::Init(boost::intrusive_ptr<travik::video::CMaterial> material)
{
    EffectParam::Init(std::move(material));
    const char* names[4] = {"blurOffsetX", "blurOffsetY", "bloomFactor", "origFactor"};
    for (int i = 0; i < 4; ++i)
        m_ids[i] = ParameterId(names[i]);
    m_blurOffsetX = 0.008f;
    m_blurOffsetY = 0.01f;
    m_bloomFactor = {0.2f, 0.05f, 0.05f, 1.0f};
    m_origFactor = {1.0f, 1.0f, 1.0f, 1.0f};
}

void EffectParamBloom::Apply()
{
    writeParameter(m_material.get(), m_ids[0], m_blurOffsetX);
    writeParameter(m_material.get(), m_ids[1], m_blurOffsetY);
    writeParameter(m_material.get(), m_ids[2], m_bloomFactor);
    writeParameter(m_material.get(), m_ids[3], m_origFactor);
}

// Both offsets restart from these defaults on every Init; Apply then writes whatever the members
// hold at that moment.
void EffectParamPhoto::Init(boost::intrusive_ptr<travik::video::CMaterial> material)
{
    EffectParam::Init(std::move(material));
    m_ids[0] = ParameterId("offsetX");
    m_ids[1] = ParameterId("offsetY");
    m_offsetX = 0.004f;
    m_offsetY = 0.005f;
}

void EffectParamPhoto::Apply()
{
    writeParameter(m_material.get(), m_ids[0], m_offsetX);
    writeParameter(m_material.get(), m_ids[1], m_offsetY);
}
