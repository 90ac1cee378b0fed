/*
 * Renders the scene into an off-screen texture and puts it on the screen through one effect
 * material, while choosing the rendered size and stepping the timed blurs. The constructor makes
 * the target, the quads and a slot for each effect that loads. Each frame PreDraw settles the
 * active effect and redirects drawing if that effect asks for it; after the scene, PostDraw
 * restores the target, draws the screen quad and advances the blurs. The two must be called as a
 * pair, since PostDraw pops what PreDraw pushed. The blur modes are driven by the globals below,
 * which this code steps but does not switch on.
 */
#include "game/fx/PostEffects.h"

#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/collada/animation/CColladaTimelineController.h"
#include "engine/collada/animation/IColladaSceneNodeAnimator.h"
#include "engine/core/Timer.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ISceneNode.h"
#include "engine/scene/ISceneNodeAnimator.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/IRenderBuffer.h"
#include "engine/video/IRenderTarget.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CGlobalMaterialParameterManager.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/textures/CTextureManager.h"
#include "engine/video/textures/ITexture.h"
#include "game/base/DeviceConfig.h"
#include "game/base/Game.h"
#include "game/base/GameClock.h"
#include "game/base/GameTrace.h"
#include "game/fx/CustomSceneManager.h"

#include <cmath>

bool k_isFerovinModeActive = false;
// Step of RunFerovinBlur: 2 raises the blur, 1 starts the fade-out, 3 carries it on, and 0 is set
// once it has ended.
std::int32_t k_FerovinState = 0;
// Clock reading from which RunFerovinBlur counts the 1000 ticks of its fade-out.
std::uint32_t k_FerovinModeTimeToFinish = 0;
bool k_isBlurImpactModeActive = false;
// Index into the floors of RunCrashBlur, left at -1 when a run ends. A new run needs 0 here, or it
// finishes on its first call.
std::int32_t k_BlurImpactState = 0;
float k_BlurRadialValue = 0.0f;
float BlurImpact_centerX = 0.50731f;
float BlurImpact_centerY = 0.33222f;
float k_BlurImpactValue = 0.02f;

std::int32_t PostEffects::k_screenSize[2] = {0, 0};
std::int32_t PostEffects::m_textureSize[2] = {0, 0};
// While this is null the game counts as not in a race, and PreDraw switches effects off.
bool (*PostEffects::s_isRaceState)() = nullptr;

namespace
{

using namespace travik::video;

bool FirstRenderTarget = true;
std::uint32_t PreDrawCalls = 0;

constexpr std::int32_t ColorTargetSize = 1024;
constexpr std::uint32_t QuadBytes = 80;

CPrimitiveStream quadStrip()
{
    CPrimitiveStream primitives;
    primitives.IndexCount = 4;
    primitives.VertexEnd = 4;
    primitives.IndexType = static_cast<E_INDEX_TYPE>(255);
    primitives.PrimitiveType = EPT_TRIANGLE_STRIP;
    return primitives;
}

std::uint16_t parameterId(CMaterial* material, const char* name)
{
    if (material == nullptr || material->getMaterialRenderer() == nullptr)
        return 0xFFFF;
    return material->getMaterialRenderer()->getParameterID(name);
}

// Looks at the first animator only. Null means no scene, no animator or a controller of another
// type.
travik::collada::CTimelineController* lensTimeline(travik::scene::ISceneNode* scene)
{
    if (scene == nullptr || scene->getAnimators().empty())
        return nullptr;
    return dynamic_cast<travik::collada::CTimelineController*>((*scene->getAnimators().begin())->getTimelineCtrl());
}

} // namespace

// Copies the highest set bit of n - 1 into every lower bit, then adds 1. 1280 becomes 1279, then
// 2047, then 2048; taking 1 off first keeps 1024 at 1024. Zero wraps round and comes back as 0.
std::uint32_t roundUpToNearestPOW2(std::uint32_t n)
{
    n -= 1;
    n |= n >> 1;
    n |= n >> 2;
    n |= n >> 4;
    n |= n >> 8;
    n |= n >> 16;
    return n + 1;
}

// Reads the screen size from the render target bound at this moment, so the screen's own target
// must be current. Without a driver or a current target it stops early, and no texture, quad or
// effect is made.
PostEffects::PostEffects(travik::scene::CSceneManager* sceneManager) : m_sceneManager(sceneManager)
{
    GameTrace::Note("PostEffects::PostEffects");
    m_currentEffect = DeviceConfig::s_isLowResPlatform ? EPE_NONE : EPE_NULL;
    IVideoDriver* driver = Driver();
    if (driver == nullptr || driver->getCurrentRenderTarget() == nullptr)
        return;
    k_screenSize[0] = driver->getCurrentRenderTarget()->getSize().width;
    k_screenSize[1] = driver->getCurrentRenderTarget()->getSize().height;
    const SScopedDriverOption noMipMaps(driver, EVDO_GENERATE_MIPMAPS, false);
    MakeTargets();

    const float r = DeviceConfig::s_renderTargetScreenRatio;
    m_screenRect = {0, 0, k_screenSize[0], k_screenSize[1]};
    m_sourceRect = {0, 0, static_cast<std::int32_t>(static_cast<float>(k_screenSize[0]) * r),
                    static_cast<std::int32_t>(static_cast<float>(k_screenSize[1]) * r)};
    m_viewportRect = m_sourceRect;
    m_chainQuads.resize(8);
    for (int i = 0; i < 8; ++i)
        BuildQuad(m_chainQuads[i], m_chainStores[i]);
    BuildQuad(m_screenQuad, m_screenStore);
    SetScreenRatio(r);

    // A missing database, effect or material leaves its slot empty: that
    // kind then acts as a request to deactivate.
    {
        const travik::collada::CColladaDatabase database("PostEffect.bdae");
        if (database.isValid())
        {
            struct
            {
                std::int32_t kind;
                const char* effect;
            } const slots[] = {{EPE_NULL, "Null"}, {EPE_RADIAL_BLUR, "RadialBlur"}};
            for (const auto& slot : slots)
            {
                if (database.getEffect(slot.effect) == nullptr)
                    continue;
                boost::intrusive_ptr<CMaterialRenderer> renderer = database.constructEffect(driver, slot.effect);
                if (renderer == nullptr)
                    continue;
                EffectParam* effect = slot.kind == EPE_NULL ? static_cast<EffectParam*>(new EffectParamNull)
                                                            : static_cast<EffectParam*>(new EffectParamRadialBlur);
                // Init must come first: SetColorTextureInto skips an effect that has no material.
                effect->Init(CMaterial::allocate(renderer, nullptr, 0));
                m_effects[slot.kind] = effect;
                SetColorTextureInto(slot.kind, "texture0");
            }
        }
    }
    {
        const travik::collada::CColladaDatabase database("LensAnimation.bdae");
        travik::collada::CRootSceneNode* root = database.isValid() ? database.constructScene(driver) : nullptr;
        if (root != nullptr)
        {
            if (travik::scene::ISceneNodeAnimator* animator = database.constructAnimator())
            {
                root->addAnimator(animator);
                animator->drop();
            }
            boost::intrusive_ptr<CMaterial> material = root->getMaterial("LensAnimation", driver);
            travik::collada::CTimelineController* timeline = lensTimeline(root);
            if (material != nullptr && timeline != nullptr)
            {
                // PreDraw waits for the timeline to stand exactly on its end, which a looping one
                // could pass over.
                timeline->setLoop(false);
                m_lensScene = root;
                auto* lens = new EffectParamLens(this);
                lens->Init(material);
                m_effects[EPE_LENS] = lens;
                SetColorTextureInto(EPE_LENS, "DiffuseMap");
            }
            else
            {
                root->drop();
            }
        }
    }
}

// Effects are deleted first, so DropColorTexture finds no slots left to clear. The quads are let
// go here while m_stores, whose memory their buffers read, still exists.
PostEffects::~PostEffects()
{
    for (EffectParam*& effect : m_effects)
    {
        delete effect;
        effect = nullptr;
    }
    DropColorTexture();
    m_depthBuffer = nullptr;
    m_chainQuads.clear();
    m_screenQuad = nullptr;
    m_renderTarget = nullptr;
    if (m_lensScene != nullptr)
    {
        m_lensScene->drop();
        m_lensScene = nullptr;
    }
}

IVideoDriver* PostEffects::Driver() const
{
    return m_sceneManager != nullptr ? m_sceneManager->getVideoDriver() : nullptr;
}

bool PostEffects::InRace() const
{
    return s_isRaceState != nullptr && s_isRaceState();
}

// Needs a driver, which the constructor and Reload check beforehand. The size does not follow the
// screen; m_viewportRect picks the part that is drawn. An attachment that could not be made is
// left out.
void PostEffects::MakeTargets()
{
    IVideoDriver* driver = Driver();
    m_colorTexture = driver->getTextureManager()->addTexture({ColorTargetSize, ColorTargetSize}, "MRTColorTarget",
                                                             EPF_R8G8B8A8, true);
    if (m_colorTexture != nullptr)
    {
        m_colorTexture->setMinFilter(ETFT_LINEAR);
        m_colorTexture->setMagFilter(ETFT_LINEAR);
    }
    m_depthBuffer = driver->createRenderBuffer({ColorTargetSize, ColorTargetSize}, EPF_DEPTH16);
    m_renderTarget = driver->createMultipleRenderTarget();
    if (m_renderTarget != nullptr)
    {
        if (m_colorTexture != nullptr)
            m_renderTarget->addTarget(IRenderTarget::EAT_COLOR, m_colorTexture, 0u, 0);
        if (m_depthBuffer != nullptr)
            m_renderTarget->addTarget(IRenderTarget::EAT_DEPTH, m_depthBuffer);
    }
}

void PostEffects::DropColorTexture()
{
    if (m_colorTexture == nullptr)
        return;
    IVideoDriver* driver = Driver();
    if (driver != nullptr && driver->getTextureManager() != nullptr)
    {
        // The effects' materials hold it too; only the registry's last hold
        // lets it go.
        for (EffectParam* effect : m_effects)
        {
            if (effect == nullptr || effect->GetMaterial() == nullptr)
                continue;
            for (const char* name : {"texture0", "DiffuseMap"})
            {
                const std::uint16_t id = parameterId(effect->GetMaterial().get(), name);
                if (id != 0xFFFF)
                    effect->GetMaterial()->setParameter(id, 0u, boost::intrusive_ptr<ITexture>());
            }
        }
        // The render target must still exist here, which is why Reload calls this before clearing
        // m_renderTarget.
        if (m_renderTarget != nullptr)
            m_renderTarget->removeTarget(IRenderTarget::EAT_COLOR, 0u);
        driver->getTextureManager()->removeTexture(m_colorTexture);
    }
    m_colorTexture = nullptr;
}

void PostEffects::SetColorTextureInto(std::int32_t kind, const char* name)
{
    EffectParam* effect = m_effects[kind];
    if (effect == nullptr || effect->GetMaterial() == nullptr)
        return;
    const std::uint16_t id = parameterId(effect->GetMaterial().get(), name);
    if (id != 0xFFFF)
        effect->GetMaterial()->setParameter(id, 0u, m_colorTexture);
}

// Gives streams over a fresh zeroed store of four 20-byte vertices: three floats of position, then
// two of texture coordinates from byte 12. The store pointer is only borrowed for later rewriting;
// m_stores owns the memory.
void PostEffects::BuildQuad(boost::intrusive_ptr<CVertexStreams>& streams, QuadStore*& store)
{
    IVideoDriver* driver = Driver();
    store = new QuadStore{};
    const boost::intrusive_ptr<IBuffer> buffer =
        driver->createBuffer(EBT_VERTEX, EBU_CLIENT_ONLY, QuadBytes, store, false);
    const SVertexStreamData records[] = {{buffer, 0, EVAVT_FLOAT, 3, 20}, {buffer, 12, EVAVT_FLOAT, 2, 20}};
    const std::uint32_t mask = getAttributeBit(EVA_POSITION) | getAttributeBit(EVA_TEXCOORD0);
    streams = CVertexStreams::allocate(mask);
    streams->setupStreams(records, mask, false);
    streams->updateHomogeneityInternal(true);
    streams->VertexCount = 4;
    // The streams keep the buffer; the buffer's memory is the store, which
    // lives as long as the set.
    m_stores.push_back(std::unique_ptr<QuadStore>(store));
}

void PostEffects::WriteQuad(QuadStore& store, float left, float top, float right, float bottom, float z, float u0,
                            float v0, float u1, float v1)
{
    // Strip order: the first triangle takes bottom right, top right and bottom left, the second
    // the last three rows, and together they cover the rectangle. v0 goes with top and v1 with
    // bottom.
    const float rows[4][5] = {{right, bottom, z, u1, v1},
                              {right, top, z, u1, v0},
                              {left, bottom, z, u0, v1},
                              {left, top, z, u0, v0}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 5; ++j)
            store.v[i][j] = rows[i][j];
}

// Quads 0 to 7 are the chain and 8 is the screen quad. The pointer gives 20 floats, which
// SetScreenRatio may rewrite later.
const float* PostEffects::GetQuadVertices(std::uint32_t quad) const
{
    const QuadStore* store = quad < 8 ? m_chainStores[quad] : (quad == 8 ? m_screenStore : nullptr);
    return store != nullptr ? &store->v[0][0] : nullptr;
}

// Lets the scene be drawn small and stretched: the source and viewport shrink with ratio, the
// screen rectangle does not. On a 1280 x 800 screen a ratio of 0.75 gives 960 x 600.
void PostEffects::SetScreenRatio(float ratio)
{
    if (ratio == m_screenRatio)
        return;
    m_screenRatio = ratio;
    m_sourceRect = {0, 0, static_cast<std::int32_t>(ratio * static_cast<float>(k_screenSize[0])),
                    static_cast<std::int32_t>(ratio * static_cast<float>(k_screenSize[1]))};
    m_viewportRect = m_sourceRect;

    // Texture coordinates are fractions of the screen size rounded up to powers of two. 1280 x 800
    // gives 2048 x 1024, so at ratio 0.75 the right edge is 960.5 / 2048, about 0.469.
    const auto tw = static_cast<float>(roundUpToNearestPOW2(static_cast<std::uint32_t>(k_screenSize[0])));
    const auto th = static_cast<float>(roundUpToNearestPOW2(static_cast<std::uint32_t>(k_screenSize[1])));
    m_textureSize[0] = static_cast<std::int32_t>(tw);
    m_textureSize[1] = static_cast<std::int32_t>(th);
    if (m_screenStore != nullptr)
        WriteQuad(*m_screenStore, static_cast<float>(m_screenRect.x0), static_cast<float>(m_screenRect.y0),
                  static_cast<float>(m_screenRect.x1), static_cast<float>(m_screenRect.y1), 0.0f, 0.5f / tw,
                  0.5f / th, (static_cast<float>(m_sourceRect.x1) + 0.5f) / tw,
                  (static_cast<float>(m_sourceRect.y1) + 0.5f) / th);

    // The down-sampling chain: each quad halves the width of the one before
    // and sits under it; quad 0 samples a 1280 x 800 area of a 2048 x 1024
    // image, every later quad the area of the quad before.
    std::int32_t x = 512, y0 = 0, y1 = 300;
    std::int32_t sx0 = 0, sy0 = 0, sx1 = 1280, sy1 = 800;
    float sw = 2048.0f, sh = 1024.0f;
    for (int i = 0; i < 8; ++i)
    {
        // Half a texel is taken off each side of the source, so linear filtering does not reach
        // past its edge into a neighbouring quad.
        if (m_chainStores[i] != nullptr)
            WriteQuad(*m_chainStores[i], 0.0f, static_cast<float>(y0), static_cast<float>(x), static_cast<float>(y1),
                      1.0f / static_cast<float>(i + 1), (static_cast<float>(sx0) + 0.5f) / sw,
                      (static_cast<float>(sy0) + 0.5f) / sh, (static_cast<float>(sx1) - 0.5f) / sw,
                      (static_cast<float>(sy1) - 0.5f) / sh);
        sx0 = 0;
        sy0 = y0;
        sx1 = x;
        sy1 = y1;
        sw = sh = 1024.0f;
        // Quad 0 covers 512 columns and rows 0 to 300, quad 1 256 columns and rows 300 to 450,
        // quad 2 128 columns and rows 450 to 525. Halves round down, so quad 3 is 37 rows high,
        // and quad 7 ends at row 595.
        const std::int32_t height = y1 - y0;
        x /= 2;
        y0 = y1;
        y1 = y1 + height / 2;
    }
    m_textureSize[0] = 1024;
    m_textureSize[1] = 1024;
}

PostEffects::EffectParam* PostEffects::GetEffectParam(std::int32_t kind) const
{
    return kind >= 0 && kind < EPE_COUNT ? m_effects[kind] : nullptr;
}

PostEffects::EffectParam* PostEffects::GetActiveEffectParam() const { return GetEffectParam(m_currentEffect); }

void PostEffects::ActivateEffect(EPostEffects kind)
{
    // An empty slot cannot draw: it is taken as a request to deactivate.
    if (kind < 0 || kind >= EPE_COUNT || m_effects[kind] == nullptr)
    {
        DesactivateEffect();
        return;
    }
    if (kind == m_currentEffect)
        return;
    m_currentEffect = kind;
    m_effects[kind]->Activate();
}

// Differs from ActivateEffect in taking EPE_NONE as a state of its own, entered without any
// Activate call.
void PostEffects::SetEffect(EPostEffects kind)
{
    if (kind < EPE_NONE || kind >= EPE_COUNT || (kind != EPE_NONE && m_effects[kind] == nullptr))
    {
        DesactivateEffect();
        return;
    }
    if (kind == m_currentEffect)
        return;
    m_currentEffect = kind;
    if (kind != EPE_NONE)
        m_effects[kind]->Activate();
}

void PostEffects::DesactivateEffect()
{
    // The scene no longer applies an effect in the middle of its lists.
    if (auto* scene = dynamic_cast<CustomSceneManager*>(m_sceneManager))
    {
        scene->m_isPostEffectMidScene = false;
    }
    // A running crash blur keeps its effect. The fallback is EPE_NULL and not EPE_NONE, so a
    // filled null slot goes on drawing the screen quad.
    if (!k_isBlurImpactModeActive)
        m_currentEffect = EPE_NULL;
}

void PostEffects::PreDraw()
{
    IVideoDriver* driver = Driver();
    if (driver != nullptr && driver->getGlobalMaterialParameterManager() != nullptr)
    {
        CGlobalMaterialParameterManager* globals = driver->getGlobalMaterialParameterManager();
        const std::uint16_t id = globals->getId("FrameBuffer-sampler");
        if (id != 0xFFFF)
        {
            FirstRenderTarget = !FirstRenderTarget;
            globals->setParameter(id, 0u, m_colorTexture);
        }
    }
    ++PreDrawCalls;

    // Both times move on before the race test, so the first dynamic ratio in a race measures one
    // frame and not the whole time away.
    m_previousMicros = m_currentMicros;
    m_currentMicros = travik::os::Timer::getMicroSeconds();

    // Outside a race the effect is reset on every call, so one activated there lasts only until
    // the next PreDraw.
    if (!InRace())
    {
        m_currentEffect = EPE_NONE;
        SetScreenRatio(DeviceConfig::s_renderTargetScreenRatio);
        return;
    }
    if (m_currentEffect == EPE_LENS)
    {
        travik::collada::CTimelineController* timeline = lensTimeline(m_lensScene);
        // A timeline without clips plays its whole range.
        const std::int32_t end = timeline == nullptr        ? 0
                                 : timeline->hasClipLibrary() ? timeline->getCurrentClipEnd()
                                                              : timeline->getRangeEnd();
        // The lens has played out: the radial blur takes over from near zero in its rising state,
        // and the timeline is rewound so that the next lens run does not find itself already at
        // the end.
        if (timeline != nullptr && timeline->getCurrentTime() == end)
        {
            k_FerovinState = 2;
            k_BlurRadialValue = 0.0001f;
            ActivateEffect(EPE_RADIAL_BLUR);
            timeline->jumpTo(0);
        }
        else if (m_lensScene != nullptr)
        {
            m_lensScene->onAnimate(static_cast<std::uint32_t>(m_currentMicros / 1000u));
        }
    }
    else if ((m_currentEffect == 0 || m_currentEffect == 2) && DeviceConfig::s_useDynamicScreenRatio)
    {
        const std::uint64_t elapsed = m_currentMicros - m_previousMicros;
        // A frame of up to 16665 microseconds, about a sixtieth of a second, gets the full size. A
        // frame of 20000 gives about 0.833; 25000 would give 0.667 and is held at 0.75.
        float ratio = 1.0f;
        if (elapsed > 16665)
            ratio = std::fmax(16666.0f / static_cast<float>(elapsed), 0.75f);
        SetScreenRatio(ratio);
    }
    else
    {
        SetScreenRatio(DeviceConfig::s_renderTargetScreenRatio);
    }

    // Fetched only now, because the lens branch may have changed the effect.
    EffectParam* effect = GetActiveEffectParam();
    if (effect == nullptr || !effect->NeedsBufferRefresh() || driver == nullptr || m_renderTarget == nullptr)
        return;
    driver->pushRenderTarget(m_renderTarget);
    driver->getCurrentRenderTarget()->setViewport(m_viewportRect);
    driver->clearBuffers(2);
}

void PostEffects::PostDraw()
{
    EffectParam* effect = GetActiveEffectParam();
    IVideoDriver* driver = Driver();
    if (effect == nullptr || driver == nullptr || m_renderTarget == nullptr)
        return;
    if (effect->NeedsBufferRefresh())
    {
        if (m_clearPending)
        {
            driver->clearBuffers(1);
            m_clearPending = false;
        }
        // Only the set's own target leaves the stack.
        if (driver->getCurrentRenderTarget() == m_renderTarget.get())
            driver->popRenderTarget();
    }
    // The screen quad samples the colour texture, so it is drawn only after that texture has
    // stopped being the target.
    driver->beginScene2D();
    if (m_currentEffect != EPE_LENS)
        effect->Apply();
    const boost::intrusive_ptr<CMaterial>& material = effect->GetMaterial();
    driver->setMaterial(material, material != nullptr ? material->getTechnique() : 255, nullptr);
    if (m_screenQuad != nullptr)
        driver->draw(*m_screenQuad, quadStrip(), nullptr, nullptr);
    driver->endScene2D();

    // Run after the draw, so the new values count from the next frame. When PostDraw returns
    // early, both blurs stand still.
    RunFerovinBlur();
    RunCrashBlur();
}

void PostEffects::RunFerovinBlur()
{
    if (!k_isFerovinModeActive)
        return;
    if (k_FerovinState == 2)
    {
        // Rises by a fixed step per call, from 0.0001 to 0.035 in about 291 calls, and then holds.
        // Nothing in this function leaves state 2; k_FerovinState has to be set to 1 elsewhere to
        // begin the fade.
        if (k_BlurRadialValue < 0.035f)
            k_BlurRadialValue += 0.00012f;
        return;
    }
    if (k_FerovinState == 1)
    {
        k_BlurRadialValue = 0.025f;
        k_FerovinState = 3;
    }
    if (k_FerovinState == 3)
    {
        // The fade is linear in the clock: 0.025 at 0, 0.0125 at 500 and 0 at 1000, then the mode
        // ends. The subtraction is unsigned, so a start time still ahead of the clock wraps to a
        // large value and ends the fade at once.
        const std::uint32_t since = GameClock::Now() - k_FerovinModeTimeToFinish;
        if (since <= 1000u)
        {
            k_BlurRadialValue = 0.025f - 0.025f * static_cast<float>(since) / 1000.0f;
        }
        else
        {
            k_isFerovinModeActive = false;
            k_BlurRadialValue = 0.0f;
            k_FerovinState = 0;
            DesactivateEffect();
        }
    }
}

void PostEffects::RunCrashBlur()
{
    if (!k_isBlurImpactModeActive)
        return;
    static const float floors[3] = {0.013333333f, 0.0066666664f, 0.0f};
    // Each call either lowers the value by one step or ends the run; passing a floor only moves on
    // to the next. From 0.02 it takes 9 calls to get to 0.0128, under the first floor, and about
    // 25 to reach zero.
    while (k_BlurImpactState >= 0 && k_BlurImpactState < 3)
    {
        if (k_BlurImpactValue > floors[k_BlurImpactState])
        {
            k_BlurImpactValue -= 0.0008f;
            return;
        }
        ++k_BlurImpactState;
    }
    k_BlurRadialValue = 0.0001f;
    // Cleared before DesactivateEffect, which leaves the current effect alone while this flag is
    // set.
    k_isBlurImpactModeActive = false;
    k_BlurImpactValue = 0.02f;
    k_BlurImpactState = -1;
    DesactivateEffect();
}

// Rebuilds the targets for the current screen and scene manager while keeping the effects, quads
// and lens scene; the kept materials are handed the new texture at the end.
void PostEffects::Reload()
{
    if (Game::s_pInstance != nullptr && Game::s_pInstance->GetSceneManager() != nullptr)
        m_sceneManager = Game::s_pInstance->GetSceneManager();
    IVideoDriver* driver = Driver();
    if (driver == nullptr || driver->getCurrentRenderTarget() == nullptr)
        return;
    k_screenSize[0] = driver->getCurrentRenderTarget()->getSize().width;
    k_screenSize[1] = driver->getCurrentRenderTarget()->getSize().height;
    const SScopedDriverOption noMipMaps(driver, EVDO_GENERATE_MIPMAPS, false);
    DropColorTexture();
    m_renderTarget = nullptr;
    m_depthBuffer = nullptr;
    MakeTargets();
    if (m_colorTexture != nullptr)
        m_colorTexture->setMinFilter(ETFT_NEAREST);
    SetColorTextureInto(EPE_NULL, "texture0");
    SetColorTextureInto(EPE_RADIAL_BLUR, "texture0");
    SetColorTextureInto(EPE_LENS, "DiffuseMap");
}
