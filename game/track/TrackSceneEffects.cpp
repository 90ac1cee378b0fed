// The track scene's effects during the race: the reflecting road, the lens
// flare behind the low-detail mesh, the colour flash for takedowns, crashes
// and ferovin mode with its side effects, the track light's colours, the
// weather and the nitro line.
#include "engine/scene/CLightSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/video/CLight.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/textures/CTextureManager.h"
#include "game/base/DeviceConfig.h"
#include "game/base/Game.h"
#include "game/base/GameClock.h"
#include "game/car/RaceCar.h"
#include "game/collision/CCollisionManager.h"
#include "game/fx/CWeatherManager.h"
#include "game/fx/LensFlareSceneNode.h"
#include "game/fx/PostEffects.h"
#include "game/fx/TrailManager.h"
#include "game/sound/PlayerCarSounds.h"
#include "game/sound/SoundManager.h"
#include "game/fx/CustomSceneManager.h"
#include "game/track/TrackFlashEffects.h"
#include "game/catalog/TrackManager.h"
#include "game/track/TrackRoadMaterials.h"
#include "game/track/TrackScene.h"

namespace
{

// Gives null while no Game instance exists, so callers test the result before using it.
PostEffects* trackPostEffects()
{
    const Game* game = Game::s_pInstance;
    return game != nullptr ? game->m_postEffects : nullptr;
}

// The array reference accepts only arrays of exactly four bytes, and the bytes go to SColor in
// stored order. A colour filled by ColorFromWord from 0x102030 arrives as 16, 32, 48, 255.
travik::video::SColor trackColorOf(const std::uint8_t (&c)[4])
{
    return travik::video::SColor(c[0], c[1], c[2], c[3]);
}

} // namespace

void TrackScene::UpdateTrackEffects(int dt)
{
    // Runs ahead of the camera and flare checks, so the road follows the disabled flag even on a
    // track without a flare node.
    UpdateSpecularRoad(m_lensFlareDisabled != 0);
    travik::scene::ICameraSceneNode* camera =
        m_sceneManager != nullptr ? m_sceneManager->getActiveCamera() : nullptr;
    if (m_lensFlareNode != nullptr && camera != nullptr && CCollisionManager::s_pInstance != nullptr)
    {
        // A hit on the ray from the camera to the sun hides the flare whatever the flag says. With
        // a clear ray it is shown again only while the flag is 0, so a flare hidden during a
        // disabled phase stays hidden until the flag clears.
        if (CCollisionManager::s_pInstance->TestLODRay(camera->getAbsolutePosition(), m_sunPosition))
            m_lensFlareNode->setVisible(false);
        else if (m_lensFlareDisabled == 0)
            m_lensFlareNode->setVisible(true);
    }
    // Kept outside the flare check so that the colour flash also advances without a camera, flare
    // or collision manager.
    m_materialEffects.UpdateEffect(dt);
}

void TrackScene::UpdateWeather(int dt)
{
    RaceCar* player = GetCar(0);
    CWeatherManager::GetInstance()->UpdateWeather(dt,
                                                  player != nullptr ? player->GetCurrentSpeed(false) : 0.0f);
}

void TrackScene::ActivateNitroLine(bool show)
{
    if (m_nitroLineNode != nullptr)
        m_nitroLineNode->setVisible(show);
}

void TrackScene::SetFerovinModeActivated(bool on, bool count)
{
    // The flash object exists only once initFlash has run; before that this call and the other
    // effect switches do nothing, and the two queries answer false and 0.
    if (m_flash != nullptr)
        m_flash->SetFerovinModeActivated(on, count);
}

void TrackScene::SetTakeDownEffect(bool on)
{
    if (m_flash != nullptr)
        m_flash->SetTakeDownEffect(on);
}

void TrackScene::SetCrashEffect(bool on)
{
    if (m_flash != nullptr)
        m_flash->SetCrashEffect(on);
}

void TrackScene::ResetTrackEffects()
{
    if (m_flash != nullptr)
        m_flash->ResetTrack();
    m_carInShadow = 0;
}

bool TrackScene::IsFerovinActive() const
{
    return m_flash != nullptr && m_flash->m_ferovinActive;
}
int TrackScene::GetFerovinActivations() const
{
    return m_flash != nullptr ? m_flash->m_ferovinActivations : 0;
}

void TrackScene::applyLight(const TrackLightColors& colors)
{
    // The cast gives null both for an empty light node and for a node of another type, and the
    // colours are then dropped.
    auto* light = dynamic_cast<travik::scene::CLightSceneNode*>(m_lightNode.get());
    if (light == nullptr)
        return;
    travik::video::CLight& data = *light->getLightData();
    data.AmbientColor = colors.ambient;
    data.DiffuseColor = colors.diffuse;
    data.SpecularColor = colors.specular;
}

void TrackScene::SetLightColor(travik::video::SColor color, float scale)
{
    // Computed from the scene's stored base colours, not from what the light shows now, so
    // repeated calls do not build up. Only the ambient and diffuse bases go in here, while
    // SetCarInShadow passes the specular one too.
    applyLight(ColoredTrackLight(color, scale, trackColorOf(m_ambientColor), trackColorOf(m_diffuseColor)));
}

void TrackScene::SetCarInShadow(bool inShadow, float lightScale, float specularScale)
{
    m_carInShadow = inShadow ? 1 : 0;
    applyLight(CarInShadowLight(inShadow, lightScale, specularScale, trackColorOf(m_ambientColor),
                                trackColorOf(m_diffuseColor), trackColorOf(m_specularColor)));
}

// The flash's colours from the track record and its side effects wired to
// the post effects, the trails, the nitro line and the sounds.
void TrackScene::initFlash()
{
    // Without a track record the colours stay as TrackFlashColors constructs them.
    TrackFlashColors colors;
    if (const TrackRecord* record = TrackManager::GetInstance()->GetTrackRecord(m_currentTrack))
    {
        for (int i = 0; i < 3; ++i)
        {
            colors.takedown[i] = record->m_takedownColors[i];
            colors.crash[i] = record->m_crashColors[i];
            colors.ferovin[i] = record->m_ferovinColors[i];
        }
    }
    FlashHooks hooks;
    // These hooks take addresses, not copies, so the flash works on the same variables that other
    // code sees.
    hooks.ferovinModeActive = &k_isFerovinModeActive;
    hooks.ferovinState = &k_FerovinState;
    hooks.ferovinTimeToFinish = &k_FerovinModeTimeToFinish;
    hooks.blurImpactActive = &k_isBlurImpactModeActive;
    hooks.blurImpactState = &k_BlurImpactState;
    hooks.blurImpactValue = &k_BlurImpactValue;
    hooks.blurImpactCenterX = &BlurImpact_centerX;
    hooks.blurImpactCenterY = &BlurImpact_centerY;
    hooks.activateRadialBlur = []
    {
        if (PostEffects* effects = trackPostEffects())
            effects->ActivateEffect(PostEffects::EPE_RADIAL_BLUR);
    };
    // The lambdas that capture this need the scene to outlive them; the scene owns the flash that
    // receives them.
    hooks.swapTrailTexture = [this](int slot)
    {
        auto* game = dynamic_cast<CustomSceneManager*>(m_sceneManager);
        // Slot 2 picks texture 2 and any other slot picks texture 0, so slot 1 also gives texture
        // 0. The texture is looked up at the time of the call, so one loaded after initFlash is
        // still found.
        if (game != nullptr && game->GetTrailManager() != nullptr)
            game->GetTrailManager()->SwapTrailtexture(m_trailTextures[slot == 2 ? 2 : 0]);
    };
    hooks.activateNitroLine = [this](bool on) { ActivateNitroLine(on); };
    hooks.hyperSpeedSound = [this](bool on)
    {
        SoundManager* sounds = SoundManager::Peek();
        if (sounds == nullptr)
            return;
        if (on)
        {
            RaceCar* player = GetCar(0);
            // Starts at the player car's position, or at a default vector when the race has no car
            // yet.
            sounds->Play3D(PlayerCarSounds::SFX_NITRO_HYPER_SPEED,
                           player != nullptr ? player->m_position : travik::core::vector3df(), false, 1.0f);
        }
        else
        {
            sounds->Stop(PlayerCarSounds::SFX_NITRO_HYPER_SPEED, 1400, -1);
        }
    };
    // The post effects time the blur's fade from this stamp on the game
    // clock itself: the stamp must come from the same clock.
    hooks.nowMs = [] { return GameClock::Now(); };
    // Read once here; a later change of the setting reaches the flash only through another
    // initFlash.
    hooks.useFerovinNitro = DeviceConfig::s_useFerovinNitro;
    // The hooks are moved away, so each one must be set before this line. A second call replaces
    // the earlier flash object together with its state.
    m_flash = std::make_unique<TrackFlashEffects>(m_materialEffects, colors, std::move(hooks));
}
