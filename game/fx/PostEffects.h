// The full-screen post effects of a race: the scene is drawn into an
// off-screen colour texture (at a fraction of the screen's resolution) and
// copied back over the screen through one effect material: a plain copy, the
// lens animation that opens ferovin mode, or a radial blur. Outside a race
// nothing is redirected.
#pragma once

#include "engine/core/math/CMatrix4.h"
#include "engine/core/math/rect.h"
#include "engine/core/math/vector3d.h"
#include "engine/core/math/vector4d.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace travik::scene
{
class CSceneManager;
class ISceneNode;
} // namespace travik::scene

namespace travik::video
{
class CMaterial;
class CVertexStreams;
class IRenderBuffer;
class IMultipleRenderTarget;
class ITexture;
class IVideoDriver;
} // namespace travik::video

// Ferovin mode and the crash blur: flags and values the track scene writes
// and the post effects read and advance every frame.
extern bool k_isFerovinModeActive;
// 0 ferovin started, 1 ending, 2 blur rising, 3 blur fading out.
extern std::int32_t k_FerovinState;
// Game clock (milliseconds) at which ferovin mode was switched off.
extern std::uint32_t k_FerovinModeTimeToFinish;
extern bool k_isBlurImpactModeActive;
// 0, 1, 2 while the crash blur runs; -1 after it ended.
extern std::int32_t k_BlurImpactState;

// Strength of the radial blur outside a crash.
extern float k_BlurRadialValue;
// Centre and strength of the crash blur.
extern float BlurImpact_centerX;
extern float BlurImpact_centerY;
extern float k_BlurImpactValue;

// The smallest power of two not below n; 0 for 0.
std::uint32_t roundUpToNearestPOW2(std::uint32_t n);

class PostEffects
{
public:
    enum EPostEffects : std::int32_t
    {
        EPE_NONE = -1,
        EPE_NULL = 0,
        EPE_LENS = 6,
        EPE_RADIAL_BLUR = 8,
        EPE_COUNT = 18
    };

    // One effect: its material and the values of the material's shader
    // parameters. The owning set releases the material and frees the object.
    class EffectParam
    {
    public:
        virtual void Init(boost::intrusive_ptr<travik::video::CMaterial> material);
        virtual void Apply() {}
        virtual void Activate() {}
        virtual bool NeedsBufferRefresh() { return true; }

        virtual ~EffectParam();

        const boost::intrusive_ptr<travik::video::CMaterial>& GetMaterial() const { return m_material; }

    protected:
        // The id of a parameter of the material's renderer, 0xFFFF when it
        // has none.
        std::uint16_t ParameterId(const char* name) const;

        boost::intrusive_ptr<travik::video::CMaterial> m_material;
        travik::core::CMatrix4<float> m_textureMatrix;
        std::uint16_t m_textureMatrixId = 0xFFFF;
    };

    // Screen and texture sizes shared with the effects.
    static std::int32_t k_screenSize[2];
    static std::int32_t m_textureSize[2];

    explicit PostEffects(travik::scene::CSceneManager* sceneManager);
    virtual ~PostEffects();
    PostEffects(const PostEffects&) = delete;
    PostEffects& operator=(const PostEffects&) = delete;

    // Around the 3D scene, once per frame each, in this order.
    void PreDraw();
    void PostDraw();

    // A kind outside 0..17 deactivates; the current kind changes nothing.
    void ActivateEffect(EPostEffects kind);
    // Like ActivateEffect, but -1 is a kind of its own: no redirection.
    void SetEffect(EPostEffects kind);
    // Back to the plain copy, unless the crash blur is running.
    void DesactivateEffect();
    EPostEffects GetCurrentEffect() const { return m_currentEffect; }
    EffectParam* GetActiveEffectParam() const;
    EffectParam* GetEffectParam(std::int32_t kind) const;
    // Whether frames are redirected at all (kind not -1).
    bool IsEffectActive() const { return m_currentEffect != EPE_NONE; }

    void SetScreenRatio(float ratio);
    // Rebuilds the colour texture, depth buffer and target after the
    // graphics context was lost.
    void Reload();

    travik::scene::ISceneNode* GetLensScene() const { return m_lensScene; }
    const travik::core::rect<std::int32_t>& GetSourceRect() const { return m_sourceRect; }
    const travik::core::rect<std::int32_t>& GetViewportRect() const { return m_viewportRect; }
    const travik::core::rect<std::int32_t>& GetScreenRect() const { return m_screenRect; }
    float GetScreenRatio() const { return m_screenRatio; }
    const boost::intrusive_ptr<travik::video::ITexture>& GetColorTexture() const { return m_colorTexture; }
    // Four vertices of 5 floats (x, y, z, u, v) each; quad 8 is the screen quad.
    const float* GetQuadVertices(std::uint32_t quad) const;

    // Whether the current game state is the race ("GS_Race"); the game
    // sets it, and without it no frame is redirected.
    static bool (*s_isRaceState)();

private:
    struct QuadStore
    {
        float v[4][5];
    };

    travik::video::IVideoDriver* Driver() const;
    bool InRace() const;
    void BuildQuad(boost::intrusive_ptr<travik::video::CVertexStreams>& streams, QuadStore*& store);
    static void WriteQuad(QuadStore& store, float left, float top, float right, float bottom, float z, float u0,
                          float v0, float u1, float v1);
    void MakeTargets();
    void DropColorTexture();
    void SetColorTextureInto(std::int32_t kind, const char* name);
    void RunFerovinBlur();
    void RunCrashBlur();

    travik::scene::CSceneManager* m_sceneManager;
    EPostEffects m_currentEffect = EPE_NULL;
    EffectParam* m_effects[EPE_COUNT] = {};
    boost::intrusive_ptr<travik::video::IMultipleRenderTarget> m_renderTarget;
    boost::intrusive_ptr<travik::video::ITexture> m_colorTexture;
    boost::intrusive_ptr<travik::video::IRenderBuffer> m_depthBuffer;
    bool m_clearPending = true;
    travik::scene::ISceneNode* m_lensScene = nullptr;
    std::vector<std::unique_ptr<QuadStore>> m_stores;
    std::vector<boost::intrusive_ptr<travik::video::CVertexStreams>> m_chainQuads;
    boost::intrusive_ptr<travik::video::CVertexStreams> m_screenQuad;
    QuadStore* m_chainStores[8] = {};
    QuadStore* m_screenStore = nullptr;
    travik::core::rect<std::int32_t> m_screenRect;
    travik::core::rect<std::int32_t> m_sourceRect;
    travik::core::rect<std::int32_t> m_viewportRect;
    float m_screenRatio = -1.0f;
    std::uint64_t m_previousMicros = 0;
    std::uint64_t m_currentMicros = 0;
};

// Slot 0: the plain copy; writes nothing.
class EffectParamNull : public PostEffects::EffectParam
{
public:
    void Init(boost::intrusive_ptr<travik::video::CMaterial> material) override;
    void Apply() override {}
};

// Slot 6: the lens distortion that opens ferovin mode; its parameters come
// from its own animation, so the set never calls Apply for it.
class EffectParamLens : public PostEffects::EffectParam
{
public:
    explicit EffectParamLens(PostEffects* owner = nullptr) : m_owner(owner) {}
    void Init(boost::intrusive_ptr<travik::video::CMaterial> material) override;
    void Apply() override;
    void Activate() override;

    float m_scale = -0.25f, m_uvScale = 1.0f, m_offsetX = 0.03125f, m_offsetY = 0.1875f;
    std::uint16_t m_ids[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};

private:
    PostEffects* m_owner;
};

// Slot 8: the radial blur of ferovin mode and of crashes.
class EffectParamRadialBlur : public PostEffects::EffectParam
{
public:
    void Init(boost::intrusive_ptr<travik::video::CMaterial> material) override;
    void Apply() override;

    float m_centerX = 0.0f, m_centerY = 0.0f, m_scale = 0.0f;
    std::uint16_t m_centerXId = 0xFFFF, m_centerYId = 0xFFFF, m_scaleId = 0xFFFF;
};

// The family's other effects: the set as configured builds none of them.
// Each writes its values under the ids Init looked up.
class EffectParamIntensity : public PostEffects::EffectParam
{
public:
    void Init(boost::intrusive_ptr<travik::video::CMaterial> material) override;
    void Apply() override;
    float m_whiteInputIntensity = 1.0f;
    std::uint16_t m_id = 0xFFFF;
};

// Grey and colour weights; the ferovin variant writes nothing.
class EffectParamWeights : public PostEffects::EffectParam
{
public:
    void Init(boost::intrusive_ptr<travik::video::CMaterial> material) override;
    void Apply() override;
    float m_values[5] = {};
    std::uint16_t m_ids[5] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};

protected:
    EffectParamWeights(float grey, float r, float g, float b, float white, bool writes)
        : m_defaults{grey, r, g, b, white}, m_writes(writes)
    {
    }

private:
    float m_defaults[5];
    bool m_writes;
};

class EffectParamFerovin : public EffectParamWeights
{
public:
    EffectParamFerovin() : EffectParamWeights(0.199f, 0.375f, 0.73046875f, 1.0f, 0.42968f, false) {}
};

class EffectParamDesaturateTakeDown : public EffectParamWeights
{
public:
    EffectParamDesaturateTakeDown() : EffectParamWeights(0.86f, 0.25f, 0.35f, 0.55f, 1.18f, true) {}
};

class EffectParamDesaturate : public EffectParamWeights
{
public:
    EffectParamDesaturate() : EffectParamWeights(0.61f, 0.26f, 0.155f, 0.22f, 1.5f, true) {}
};

class EffectParamHeat : public PostEffects::EffectParam
{
public:
    void Init(boost::intrusive_ptr<travik::video::CMaterial> material) override;
    void Apply() override;
    float m_speed = 0.01f, m_scale = -0.25f;
    std::uint16_t m_ids[2] = {0xFFFF, 0xFFFF};
};

class EffectParamRain : public PostEffects::EffectParam
{
public:
    void Init(boost::intrusive_ptr<travik::video::CMaterial> material) override;
    void Apply() override {}
};

// Offset and weight of a noise texture; the grey-scale variant is the same.
class EffectParamNoise : public PostEffects::EffectParam
{
public:
    void Init(boost::intrusive_ptr<travik::video::CMaterial> material) override;
    void Apply() override;
    float m_offsetX = 0.0f, m_offsetY = 0.0f, m_weight = 0.3f;
    std::uint16_t m_ids[3] = {0xFFFF, 0xFFFF, 0xFFFF};
};

class EffectParamGreyScaleNoise : public EffectParamNoise
{
};

class EffectParamRadialBlurMap : public PostEffects::EffectParam
{
public:
    void Init(boost::intrusive_ptr<travik::video::CMaterial> material) override;
    void Apply() override;
    float m_centerX = 0.5f, m_centerY = 0.5f, m_scale = 0.011718f, m_screenRatio = 1.0f;
    std::uint16_t m_ids[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
};

class EffectParamDepthOfField : public PostEffects::EffectParam
{
public:
    void Init(boost::intrusive_ptr<travik::video::CMaterial> material) override;
    void Apply() override {}
    float m_scale = 0.004f, m_focus = 1.0f;
    std::uint16_t m_ids[2] = {0xFFFF, 0xFFFF};
};

// Captures one frame when activated and keeps drawing it over the scene.
class EffectParamFlash : public PostEffects::EffectParam
{
public:
    void Init(boost::intrusive_ptr<travik::video::CMaterial> material) override;
    void Apply() override;
    void Activate() override { m_captured = false; }
    bool NeedsBufferRefresh() override { return !m_captured; }
    float m_blurOffsetX = 0.004f, m_blurOffsetY = 0.005f;
    travik::core::vector4d<float> m_threshold;
    bool m_captured = false;
    std::uint16_t m_ids[3] = {0xFFFF, 0xFFFF, 0xFFFF};
};

class EffectParamFilter : public PostEffects::EffectParam
{
public:
    void Init(boost::intrusive_ptr<travik::video::CMaterial> material) override;
    void Apply() override;
    float m_offsetX = 0.008f, m_offsetY = 0.01f, m_weightScale = 1.0f, m_offset = 0.0f;
    travik::core::vector3d<float> m_weights[3];
    std::uint16_t m_ids[6] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
};

class EffectParamBloomHD : public PostEffects::EffectParam
{
public:
    void Init(boost::intrusive_ptr<travik::video::CMaterial> material) override;
    void Apply() override;
    float m_blurOffsetX = 0.004f, m_blurOffsetY = 0.005f;
    travik::core::vector4d<float> m_threshold, m_bloomFactor, m_origFactor;
    std::uint16_t m_ids[5] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
};

// Writes its four values; the threshold a bloom material may have keeps the
// asset's value.
class EffectParamBloom : public PostEffects::EffectParam
{
public:
    void Init(boost::intrusive_ptr<travik::video::CMaterial> material) override;
    void Apply() override;
    float m_blurOffsetX = 0.008f, m_blurOffsetY = 0.01f;
    travik::core::vector4d<float> m_bloomFactor, m_origFactor;
    std::uint16_t m_ids[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
};

class EffectParamPhoto : public PostEffects::EffectParam
{
public:
    void Init(boost::intrusive_ptr<travik::video::CMaterial> material) override;
    void Apply() override;
    float m_offsetX = 0.004f, m_offsetY = 0.005f;
    std::uint16_t m_ids[2] = {0xFFFF, 0xFFFF};
};
