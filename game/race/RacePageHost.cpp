/*
 * Answers the race pages' requests by passing each one to the game object or to a manager, looked
 * up afresh on every call. Most lookups go through Peek or the game's instance pointer and are
 * tested for null, so a missing object gives a neutral answer or no action. Pages reach the active
 * host through Get, which prefers an installed host over the built-in one. Since the methods are
 * virtual, helpers such as GetCar, GetCarCount and PutOnFloor called from inside other methods
 * also use an installed host's overrides. The default host keeps only small state of its own: the
 * chronometer starts and the silent pause request.
 */
#include "game/race/RacePageHost.h"

#include "game/base/Game.h"
#include "game/base/GameConstants.h"
#include "game/camera/Camera.h"
#include "game/camera/FadeEffect.h"
#include "game/car/RaceCar.h"
#include "game/career/PlayerProfile.h"
#include "game/career/ProfileManager.h"
#include "game/career/TrophyManager.h"
#include "game/level/BaseSceneObject.h"
#include "game/level/SceneObjectManager.h"
#include "game/net/NetworkManager.h"
#include "game/race/RaceHud.h"
#include "game/sound/SoundManager.h"
#include "game/front/BaseState.h"
#include "game/level/NavLineManager.h"
#include "game/car/TrafficManager.h"
#include "game/front/FlashDataBase.h"
#include "game/front/T_SWFManager.h"

#include "engine/scene/ICameraSceneNode.h"

namespace
{
// Borrowed pointer that is never deleted here. Null means the default host answers.
RacePageHost* g_installedHost = nullptr;
// The HUD movie's file id.
constexpr int kHudMovie = 8;

// Looks the movie up on every call instead of keeping the pointer, so callers must handle null
// each time.
ZavovoZO* hudMovie()
{
    const T_SWFManager* movies = T_SWFManager::Peek();
    return movies != nullptr ? movies->GetFxByByFlashFile(kHudMovie) : nullptr;
}
} // namespace

RacePageHost& RacePageHost::Get()
{
    // Built on the first call and kept until the program ends, so its fields carry over from one
    // race to the next. An installed host has its own copies of those fields, and nothing is
    // copied between the two when the host changes.
    static RacePageHost defaultHost;
    return g_installedHost != nullptr ? *g_installedHost : defaultHost;
}

// The caller keeps ownership. A host must stay alive while it is installed, and null has to be
// installed before it is destroyed, or Get would return a dangling reference.
void RacePageHost::Install(RacePageHost* host)
{
    g_installedHost = host;
}

bool RacePageHost::IsRaceState() const
{
    const BaseState* state = Game::s_pInstance != nullptr ? Game::s_pInstance->GetCurrentState() : nullptr;
    return state != nullptr && state->IsStateOfKind("GS_Race");
}

// The returned pointer refers to a member of the current state, so fetch it again after a state
// change instead of storing it.
FadeEffect* RacePageHost::GetFade()
{
    BaseState* state = Game::s_pInstance != nullptr ? Game::s_pInstance->GetCurrentState() : nullptr;
    return state != nullptr && state->IsStateOfKind("GS_Race") ? &state->m_fade : nullptr;
}

// Here only leaving the pause has an effect: it drops a request left by RequestSilentPause.
// Entering the pause changes nothing, and the silent flag is ignored.
void RacePageHost::SetGamePause(bool pause, bool)
{
    if (!pause)
        m_silentPauseRequested = false;
}

void RacePageHost::SetCurrentMenu(int menu, bool force)
{
    if (Game::s_pInstance != nullptr)
        Game::s_pInstance->SetCurrentMenu(menu, force);
}

std::uint32_t RacePageHost::GetPadMask(eGamePadActions action) const
{
    return Game::s_pInstance != nullptr ? Game::s_pInstance->GetGamePadAction(action, 0) : 0;
}

int RacePageHost::GetCarCount() const
{
    return Game::s_pInstance != nullptr ? Game::s_pInstance->GetPlayerCount() : 0;
}

RaceCar* RacePageHost::GetCar(int index) const
{
    return Game::s_pInstance != nullptr ? Game::s_pInstance->GetPlayer(index) : nullptr;
}

int RacePageHost::GetRaceType() const
{
    return Game::s_pInstance != nullptr ? Game::s_pInstance->m_raceType : 0;
}

// The count is a static member, so no game instance is needed.
int RacePageHost::GetNumberOfOpponents() const
{
    return Game::m_numberOfOpponents;
}

int RacePageHost::GetGameTime() const
{
    return Game::s_pInstance != nullptr ? Game::s_pInstance->GetTime() : 0;
}

void RacePageHost::OnRaceStart()
{
    ProfileManager* profiles = ProfileManager::Peek();
    PlayerProfile* profile = profiles != nullptr ? profiles->GetPlayerProfile(profiles->GetCurrentProfile()) : nullptr;
    // A profile that is not null also proves that the profile manager exists, so the calls below
    // need no second test.
    if (profile == nullptr)
        return;
    profile->SetPlayedRaceType(GetRaceType());
    profile->SetControlSchemeUsed(profile->GetControlTypeUsed());
    // Saving comes last so that both values set above are in the saved profile.
    profiles->SaveCurrentProfile();
}

// The pointer serves only as a map key and is not dereferenced. Starting the same car again
// overwrites its earlier time.
void RacePageHost::StartChronometer(RaceCar* car, int time)
{
    m_chronometerStarts[car] = time;
}

void RacePageHost::StartSceneChronometer(int time)
{
    m_sceneChronometerStart = time;
}

void RacePageHost::GiveStartBoost(RaceCar* car)
{
    // 50 km/h more forward speed, in m/s.
    if (car != nullptr)
        car->m_localVelocity.z += 13.888889f;
}

bool RacePageHost::GetStartLineEnd(travik::core::vector3df& beforeLast, travik::core::vector3df& last) const
{
    const NavLineManager* nav = NavLineManager::Peek();
    // The player's car is fetched only to check that there is one; its data is not read.
    const RaceCar* player = GetCar(0);
    // The player starts last: its grid place is the last one.
    const int place = GetCarCount() - 1;
    const NavLine* line = nav != nullptr && player != nullptr ? nav->GetNavLine(place + 2) : nullptr;
    // Both end points need at least two points on the line. On a false return the two output
    // vectors are left untouched.
    if (line == nullptr || line->m_type != NAVLINE_START || line->m_pointCount < 2)
        return false;
    // On a line of six points these are indices 4 and 5. PutOnFloor returns its argument unchanged
    // unless a host overrides it.
    beforeLast = PutOnFloor(line->m_points[line->m_pointCount - 2]);
    last = PutOnFloor(line->m_points[line->m_pointCount - 1]);
    return true;
}

void RacePageHost::SetStartObjectBehaviour(int behaviour)
{
    const SceneObjectManager* objects = SceneObjectManager::Peek();
    // The object manager hands out one object per kind, which holds several items; the count test
    // below makes sure item 0 exists before it is addressed.
    BaseSceneObject* kind = objects != nullptr ? objects->GetObj(TOT_CONTROLLABLE_ANIMATED_SCENE_OBJECT) : nullptr;
    if (kind != nullptr && kind->SceneObjGetCount() > 0)
        kind->SceneObjSetAnimBhv(0, behaviour);
}

void RacePageHost::ClearTraffic()
{
    if (TrafficManager* traffic = TrafficManager::Peek())
    {
        traffic->m_trafficOn = false;
        traffic->ResetTraffic();
    }
}

void RacePageHost::ClearTrophies()
{
    if (TrophyManager* trophy = TrophyManager::Peek())
        trophy->Clear();
}

void RacePageHost::ResetHud()
{
    if (FlashDataBase* values = FlashDataBase::Peek())
        values->FlashDBResetHud();
    // The message lines are static, so they are cleared even when there is no flash database.
    RaceHud::ClearMessageLines();
}

void RacePageHost::ResetCamera()
{
    if (Camera* camera = Game::s_pInstance != nullptr ? Game::s_pInstance->GetCamera() : nullptr)
        camera->ResetCam();
}

bool RacePageHost::CameraScriptFinished() const
{
    const Camera* camera = Game::s_pInstance != nullptr ? Game::s_pInstance->GetCamera() : nullptr;
    // Without a camera there is no fly-over to wait for.
    return camera == nullptr || camera->m_scriptWrapped;
}

void RacePageHost::SetCameraPreset(int preset)
{
    if (Camera* camera = Game::s_pInstance != nullptr ? Game::s_pInstance->GetCamera() : nullptr)
        camera->SetCamPosConfigIndex(preset);
}

// Fills in every blend field first and switches the camera type last, so that the blend starts
// from complete values. A preset outside 0 to CAM_POSITION_COUNT - 1 leaves the camera as it was,
// which also protects the table lookup.
void RacePageHost::BlendIntoRaceCamera(int preset)
{
    Camera* camera = Game::s_pInstance != nullptr ? Game::s_pInstance->GetCamera() : nullptr;
    if (camera == nullptr || preset < 0 || preset >= CAM_POSITION_COUNT)
        return;
    camera->SetCamPosConfigIndex(preset);
    const sCamPosData& row = aCamPosData[preset];
    camera->m_blendFov = row.fov;
    camera->m_blendRoll = row.roll;
    const RaceCar* player = GetCar(0);
    const travik::scene::ICameraSceneNode* node = camera->GetCameraNode();
    // The start position is stored relative to the car. With the camera at (10, 2, 0) and the car
    // at (10, 0, 5), the offset passed on is (0, 2, -5). Without a car or camera node, the
    // previous m_blendPos stays.
    if (player != nullptr && node != nullptr)
        camera->m_blendPos = player->GetWorldToLocalVec(node->getAbsolutePosition() - player->m_position);
    camera->m_blendTarget = travik::core::vector3df(row.tgtX, row.tgtY, row.tgtZ);
    camera->m_blendBytes[0] = camera->m_blendBytes[1] = camera->m_blendBytes[2] = 0;
    camera->m_blendDuration = 1000;
    // Zeroing the elapsed time makes a repeated call run the whole blend again.
    camera->m_blendElapsed = 0;
    camera->m_blendFastTarget = false;
    camera->m_blendAdvance = true;
    camera->Camera_SetUp(CAM_TYPE_RACE_BLEND, false, nullptr, nullptr, nullptr, nullptr, nullptr, false);
}

void RacePageHost::ExtraSceneActivate(int scene, const travik::core::vector3df& position,
                                      const travik::core::quaternion& rotation)
{
    if (SceneObjectManager* objects = SceneObjectManager::Peek())
        objects->ExtraBDAEActivate(scene, position, rotation);
}

void RacePageHost::ExtraSceneDeactivate(int scene)
{
    if (SceneObjectManager* objects = SceneObjectManager::Peek())
        objects->ExtraBDAEDeactivate(scene);
}

void RacePageHost::ExtraSceneLaunchCutSceneCam(int scene)
{
    if (SceneObjectManager* objects = SceneObjectManager::Peek())
        objects->ExtraBDAELaunchCutSceneCam(scene);
}

int RacePageHost::Play2D(int id)
{
    SoundManager* sounds = SoundManager::Peek();
    // Without a sound manager the handle is -1, and IsSoundPlaying then answers false, so a page
    // waiting for the sound to end is not held up.
    return sounds != nullptr ? sounds->Play2D(id, false, 0, false) : -1;
}

void RacePageHost::Play3D(int id, const travik::core::vector3df& position)
{
    if (SoundManager* sounds = SoundManager::Peek())
        sounds->Play3D(id, position, false, 1.0f);
}

bool RacePageHost::IsSoundPlaying(int id, int handle)
{
    SoundManager* sounds = SoundManager::Peek();
    return sounds != nullptr && sounds->IsSoundPlaying(id, handle);
}

void RacePageHost::StopSound(int id, int fadeMs, int handle)
{
    if (SoundManager* sounds = SoundManager::Peek())
        sounds->Stop(id, fadeMs, handle);
}

void RacePageHost::Update3DPos(int id, const travik::core::vector3df& position)
{
    if (SoundManager* sounds = SoundManager::Peek())
        sounds->Update3DPos(id, position, -1);
}

bool RacePageHost::IsSkipButton(const ZavovoZO::Event& event) const
{
    ZavovoZO* hud = hudMovie();
    // Compares character pointers, not names. The null test on the event's character matters
    // because Find can return null, and two nulls would otherwise count as a press of the button.
    return hud != nullptr && event.character != nullptr && event.character == hud->Find("hud.mc_touchToSkip.btn_skip");
}

bool RacePageHost::HasHudMovie() const
{
    return hudMovie() != nullptr;
}

void RacePageHost::SetHudVisible(const char* path, bool visible)
{
    if (ZavovoZO* hud = hudMovie())
        hud->SetVisible(path, visible);
}

void RacePageHost::SetHudText(const char* path, const char* text)
{
    ZavovoZO* hud = hudMovie();
    // Null text leaves the shown text as it is; pass an empty string to blank it.
    if (hud == nullptr || text == nullptr)
        return;
    if (flint::character* ch = hud->Find(path))
        hud->SetText(ch, text, false);
}

void RacePageHost::ClearTouch()
{
    if (T_SWFManager* movies = T_SWFManager::Peek())
        movies->ClearTouch();
}

// Only raises the flag; the page change or message that follows is left to whoever reads it.
void RacePageHost::RaiseConnectionLost()
{
    NetworkManager::GetInstance()->m_lostLink = true;
}
