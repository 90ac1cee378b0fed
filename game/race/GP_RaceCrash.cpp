/*
 * Runs the four pages that interrupt driving: the player's crash, a takedown, a jump and a
 * scripted cutscene. Each sets a timer on opening, counts it down with Game::GetTrueDT and returns
 * to the normal race menu when it runs out; closing puts back what the page changed. The crash and
 * takedown pages share the sound, effect and slow-motion helpers and hand the cars back repaired
 * and repositioned. RacePageContext finds the player and switches menus through the race scene
 * when one is set, otherwise through the Game instance.
 */
#include "game/race/GP_RaceCrash.h"

#include "game/base/Game.h"
#include "game/base/GameConstants.h"
#include "game/car/CarControl.h"
#include "game/catalog/CarManager.h"
#include "game/car/RaceCar.h"
#include "game/fx/PostEffects.h"
#include "game/race/RacePageHost.h"
#include "game/race/ScriptManager.h"
#include "game/race/TrackSceneRace.h"
#include "game/sound/SoundManager.h"

#include <algorithm>
#include "game/front/T_SWFManager.h"

#include <algorithm>
#include <cmath>

// While this is null, the player, the menu change and the victim check fall back on the Game
// instance, and the helpers for scene effects and traffic do nothing.
TrackSceneRace* RacePageContext::s_race = nullptr;
int GP_Jump::JUMPTIME = 2000;
int GP_ScriptedEvent::CUTSCENE_LENGTH = 2350;

namespace
{
// 75 km/h forward, in m/s.
constexpr float CRASH_RESTART_SPEED = 20.833334f;
// The crash voices are sounds 177 to 185 and the takedown voices 159 to 176. The two ranges touch,
// so raising the takedown count would run into the crash voices.
constexpr int CRASH_VOICE_FIRST = 177;
constexpr int CRASH_VOICE_COUNT = 9;
constexpr int TAKEDOWN_VOICE_FIRST = 159;
constexpr int TAKEDOWN_VOICE_COUNT = 18;

Camera* crashPagesCamera()
{
    return Game::s_pInstance != nullptr ? Game::s_pInstance->GetCamera() : nullptr;
}

void crashPagesPlayCrashSounds(RaceCar* car, int voiceFirst, int voiceCount)
{
    Game* game = Game::s_pInstance;
    if (game == nullptr || car == nullptr)
        return;
    SoundManager* sound = game->GetSoundManager();
    // The impact sound plays at the car's position and needs the catalogue to choose it; the voice
    // below is not positional and plays without the catalogue.
    if (const CarManager* cars = CarManager::Peek())
        if (sound != nullptr)
            sound->Play3D(cars->GetCrashCamSFX(car->m_catalogueIndex), car->m_position, false, 1.0f);
    if (getRand(0.0f, 1.0f) < 1.0f)
    {
        // The first draw only tests a sign that a draw never has.
        (void)getRand();
        // The remainder keeps the voice inside its range: a draw of 20 with first 177 and count 9
        // gives 177 + 2 = 179.
        const int r = getRand();
        if (sound != nullptr)
            sound->Play2D(voiceFirst + r % voiceCount, false, 0, false);
    }
}

void crashPagesSetCrashEffect(bool on)
{
    if (TrackSceneRace* race = RacePageContext::s_race)
        race->SetCrashEffect(on);
}

void crashPagesPostEffectsOff()
{
    Game* game = Game::s_pInstance;
    if (game != nullptr && game->m_postEffects != nullptr)
        game->m_postEffects->DesactivateEffect();
}

void crashPagesResetTraffic()
{
    if (TrackSceneRace* race = RacePageContext::s_race)
        race->ResetTraffic();
}

void crashPagesClearInput(RaceCar* car)
{
    if (car != nullptr && car->m_control != nullptr)
        car->m_control->m_controlFlags = 0;
}

bool crashPagesIsMotorbike(const RaceCar* car)
{
    // Reads the car without a null test, so callers check the pointer first.
    return (car->m_carFlags & PhysicCar::CARFLAG_RIDER_ANIMATION) != 0;
}
} // namespace

RaceCar* RacePageContext::Player()
{
    // A scene that has no player car gives null here; the Game instance is not asked as well.
    if (s_race != nullptr)
        return s_race->GetPlayerCar();
    return Game::s_pInstance != nullptr ? Game::s_pInstance->GetPlayer(0) : nullptr;
}

void RacePageContext::SelectMenu(int menu)
{
    if (s_race != nullptr)
        s_race->SelectMenu(menu);
    else if (Game::s_pInstance != nullptr)
        Game::s_pInstance->SetCurrentMenu(menu, false);
}

// Gives the slow-motion factor for a remaining time t, falling in a straight line from 50 at t =
// total to 1 at t = 0. With total 2000 and t 1000 it is 49 * 0.5 + 1 = 25.5, cut to 25. A negative
// t gives 1, so the last update of a page already runs at normal speed, and a t above total is
// held at 50. A total near zero also gives 1, which avoids the division.
int RacePageContext::CrashSlowMotion(int total, int t)
{
    const float T = static_cast<float>(total);
    const float tf = static_cast<float>(t);
    float f;
    if (std::fabs(T) <= 0.0001f || tf < 0.0f)
        f = 1.0f;
    else if (tf > T)
        f = 50.0f;
    else
        f = 49.0f * tf / T + 1.0f;
    return static_cast<int>(f);
}

void RacePageContext::BlendFromCurrentView(Camera* camera, int duration, bool fastTarget)
{
    if (camera == nullptr)
        return;
    // The position, target and field of view come from the camera's preset row, not from where the
    // camera is at this moment; only the roll is live. Callers that also change the preset must
    // therefore call this first. The clamp keeps an index outside the table from reading past it.
    const int row = std::clamp(camera->m_camPosConfigIndex, 0, CAM_POSITION_COUNT - 1);
    const sCamPosData& source = aCamPosData[row];
    camera->m_blendFov = source.fov;
    camera->m_blendRoll = camera->m_roll;
    camera->m_blendPos = {source.posX, source.posY, source.posZ};
    camera->m_blendTarget = {source.tgtX, source.tgtY, source.tgtZ};
    camera->m_blendBytes[0] = source.flag0;
    camera->m_blendBytes[1] = source.springMotion;
    camera->m_blendBytes[2] = source.showPlayerCar;
    camera->m_blendDuration = duration;
    // A blend counts as running while its duration exceeds its elapsed time, as GP_Jump tests, so
    // resetting this restarts a blend already under way.
    camera->m_blendElapsed = 0;
    camera->m_blendFastTarget = fastTarget;
    camera->m_blendAdvance = true;
}

// --- the player's crash -------------------------------------------------------

void GP_RaceCrash::ExecuteGPInit()
{
    // Set before the early return for a missing player, so the page still runs out and gives way
    // to the race.
    m_timer = CRASHCAM_TOTAL_TIME;
    Game* game = Game::s_pInstance;
    BaseState* state = game != nullptr ? game->GetCurrentState() : nullptr;
    // A fade already in progress is left alone. The new one is timed from the page: its first two
    // arguments add up to the whole crash time.
    if (state != nullptr && (state->m_fade.m_state == FadeEffect::FADE_IDLE ||
                             state->m_fade.m_state == FadeEffect::FADE_WAITING))
        state->m_fade.fade(m_timer - 500, 500, 1, false);
    RaceCar* P = RacePageContext::Player();
    if (P == nullptr)
        return;
    P->m_crashModeTime = -1;
    P->SaveRespawnPoint();
    crashPagesPlayCrashSounds(P, CRASH_VOICE_FIRST, CRASH_VOICE_COUNT);
    P->InputBlock();
    if (crashPagesIsMotorbike(P))
        P->DisplayDriver(false);
    if (Camera* camera = crashPagesCamera())
        camera->Camera_InitCrashCamHQ(0, m_timer, P->m_crashType == 4, -1);
    crashPagesSetCrashEffect(true);
}

void GP_RaceCrash::ExecuteGPUpdate(int)
{
    // The step passed in is ignored; the page's length is measured by GetTrueDT alone.
    m_timer -= Game::GetTrueDT();
    Game::SetSlowMotion(RacePageContext::CrashSlowMotion(CRASHCAM_TOTAL_TIME, m_timer));
    if (m_timer < 0)
        RacePageContext::SelectMenu(MENU_RACE_NORMAL);
}

void GP_RaceCrash::ExecuteGamePad(eGamePadActions action, int pad)
{
    RacePageHost::Get().PausePadNavigation(action, pad);
}

void GP_RaceCrash::ExecuteGPClose()
{
    Game::SetSlowMotion(1);
    RaceCar* P = RacePageContext::Player();
    if (P != nullptr)
    {
        P->ResetCarDamage(0.0f);
        P->InputAllow();
        // The reset comes before the restart speed is written below, so it cannot undo it.
        P->ResetPhysicValues();
        // The first forward gear.
        P->m_gear = 1;
        // The car drives off at speed instead of from a standstill. The velocity is in m/s and
        // m_speed in km/h, so the two must change together: 20.833334 * 3.6 = 75.
        P->m_localVelocity = travik::core::vector3df(0.0f, 0.0f, CRASH_RESTART_SPEED);
        P->m_speed = CRASH_RESTART_SPEED * 3.6f;
        P->m_collisionFlags |= PhysicCar::COLLISION_REPOSITION;
        P->m_RespawnKeepsVelocity = true;
    }
    if (Camera* camera = crashPagesCamera())
        camera->ResetCam();
    if (P != nullptr)
    {
        P->SetCrashMode(false);
        if (crashPagesIsMotorbike(P))
            P->DisplayDriver(true);
    }
    crashPagesResetTraffic();
    crashPagesPostEffectsOff();
    crashPagesSetCrashEffect(false);
    // Fired only after the car is repaired, out of crash mode and driving again, so a script
    // reacting to the event does not meet a half-restored car.
    if (P != nullptr)
        ScriptManager::GetInstance()->FireScriptedEvent(P, SCRIPT_EVENT_WRECKED, 0.0f);
    // Comes after the event, so control flags set up to this point do not carry over into the
    // race.
    crashPagesClearInput(P);
    if (Game* game = Game::s_pInstance)
    {
        game->ResetGamePad();
        if (T_SWFManager* swf = T_SWFManager::Peek())
            swf->ClearTouch();
    }
}

// --- a takedown ---------------------------------------------------------------

void GP_RaceCrashAI::ExecuteGPInit()
{
    m_timer = TAKEDOWNCAM_TOTAL_TIME;
    RaceCar* P = RacePageContext::Player();
    // The victim is kept in the page, because the car's own m_CrashedCar is cleared on closing
    // before the victim is restored.
    m_victim = P != nullptr ? P->m_CrashedCar : nullptr;
    RaceCar* V = m_victim;
    if (P == nullptr || V == nullptr)
        return;
    V->InputBlock();
    // The AI drives the player's car during the takedown, so the nitro level here and the gauge
    // below are saved and given back on closing; nothing used or gained meanwhile counts.
    m_savedNitroLevel = P->GetNitroLevel(false);
    V->m_crashModeTime = -1;
    V->SaveRespawnPoint();
    if (crashPagesIsMotorbike(V))
        V->DisplayDriver(false);
    crashPagesPlayCrashSounds(V, TAKEDOWN_VOICE_FIRST, TAKEDOWN_VOICE_COUNT);
    // Must be read before the switch to AI control, or closing would leave the player's car with
    // the AI.
    m_savedControlType = P->m_controlType;
    P->SetCarControlType(CONTROL_TYPE_AI);
    P->m_collisionFlags |= RaceCar::COLLISION_LEAVE_CRASH;
    m_savedNitroGauge = P->NitroGaugeRef();
    if (Camera* camera = crashPagesCamera())
        camera->Camera_InitCrashCamHQ(V->m_carIndex, m_timer, false, 0);
    if (TrackSceneRace* race = RacePageContext::s_race)
        race->SetTakeDownEffect(true);
}

// Returns the victim only while it is still one of the race's cars. The stored pointer is merely
// compared with the car list, never followed, so a car removed during the page does no harm here.
// Once it is not found it is forgotten, and later calls return null at once.
RaceCar* GP_RaceCrashAI::Victim()
{
    if (m_victim == nullptr)
        return nullptr;
    bool inRace = false;
    if (const TrackSceneRace* race = RacePageContext::s_race)
        inRace = std::find(race->m_cars.begin(), race->m_cars.end(), m_victim) != race->m_cars.end();
    else if (const Game* game = Game::s_pInstance)
        for (int i = 0; i < game->GetPlayerCount() && !inRace; ++i)
            inRace = game->GetPlayer(i) == m_victim;
    if (!inRace)
        m_victim = nullptr;
    return m_victim;
}

void GP_RaceCrashAI::ExecuteGPUpdate(int)
{
    m_timer -= Game::GetTrueDT();
    if (RaceCar* victim = Victim())
    {
        // Halved on every update, whatever its length, so the wreck stops within a few updates:
        // 40, 20, 10, 5.
        victim->m_velocity *= 0.5f;
        victim->m_localVelocity *= 0.5f;
    }
    // The ramp is scaled to the crash camera's time, while this timer started from the takedown's
    // own time; any excess is held at the factor 50.
    Game::SetSlowMotion(RacePageContext::CrashSlowMotion(CRASHCAM_TOTAL_TIME, m_timer));
    if (m_timer < 1)
        RacePageContext::SelectMenu(MENU_RACE_NORMAL);
}

void GP_RaceCrashAI::ExecuteGamePad(eGamePadActions action, int pad)
{
    RacePageHost::Get().PausePadNavigation(action, pad);
}

void GP_RaceCrashAI::ExecuteGPClose()
{
    RaceCar* P = RacePageContext::Player();
    Camera* camera = crashPagesCamera();
    // Clears only the flag set on opening and leaves the car's other collision flags as they are.
    if (P != nullptr)
        P->m_collisionFlags &= ~RaceCar::COLLISION_LEAVE_CRASH;
    if (camera != nullptr)
    {
        // The crash camera was pointed at the victim, so it is brought back to car 0 before its
        // reset.
        camera->m_followedCar = 0;
        camera->m_followTraffic = false;
        camera->ResetCam();
    }
    Game::SetSlowMotion(1);
    if (P != nullptr)
    {
        P->m_CrashedCar = nullptr;
        P->SetCarControlType(m_savedControlType);
        P->ResetCarDamage(0.0f);
    }
    // Checked again, since the car may have left the race since the last update.
    if (RaceCar* V = Victim())
    {
        V->ResetCarDamage(0.0f);
        V->InputAllow();
        // Unlike the player after a crash, the victim restarts from a standstill.
        V->m_velocity = travik::core::vector3df(0, 0, 0);
        V->m_localVelocity = travik::core::vector3df(0, 0, 0);
        V->m_collisionFlags |= PhysicCar::COLLISION_REPOSITION;
        V->SetCrashMode(false);
        if (crashPagesIsMotorbike(V))
            V->DisplayDriver(true);
    }
    crashPagesResetTraffic();
    if (P != nullptr)
    {
        // NitroGaugeRef gives a reference, so this writes into the car. The saved gauge is limited
        // to 0..96 and put back before the level.
        P->NitroGaugeRef() = std::clamp(m_savedNitroGauge, 0.0f, 96.0f);
        P->SetNitroLevel(static_cast<eNitroLevel>(m_savedNitroLevel));
    }
    crashPagesPostEffectsOff();
    if (TrackSceneRace* race = RacePageContext::s_race)
    {
        race->SetTakeDownEffect(false);
        race->UpdateLifeStatus();
    }
    m_victim = nullptr;
    crashPagesClearInput(P);
    // Comes after ResetCam so that the blend set up here is the last word on the camera. A null
    // camera is accepted.
    RacePageContext::BlendFromCurrentView(camera, 1000, true);
}

// --- a jump -------------------------------------------------------------------

void GP_Jump::ExecuteGPInit()
{
    Game::SetSlowMotion(2);
    m_timer = JUMPTIME;
}

void GP_Jump::ExecuteGPUpdate(int)
{
    if (RaceCar* P = RacePageContext::Player())
        P->SetVisible(true);
    m_timer -= Game::GetTrueDT();
    if (m_timer < 0)
    {
        RacePageContext::SelectMenu(MENU_RACE_NORMAL);
        // Leaves at once, so the camera is not touched after the menu has been switched.
        return;
    }
    Camera* camera = crashPagesCamera();
    // In the second half of the jump the view returns to the race camera. With JUMPTIME 2000 this
    // begins once less than 1000 remains, and the blend lasts 1000, about the time left. The test
    // for a running blend keeps it from being restarted on every update.
    if (camera != nullptr && m_timer < JUMPTIME / 2 && !(camera->m_blendDuration > camera->m_blendElapsed))
    {
        RacePageContext::BlendFromCurrentView(camera, JUMPTIME / 2, false);
        camera->Camera_SetUp(CAM_TYPE_RACE, true, nullptr, nullptr, nullptr, nullptr, nullptr, false);
    }
}

void GP_Jump::ExecuteGamePad(eGamePadActions action, int pad)
{
    RacePageHost::Get().PausePadNavigation(action, pad);
}

void GP_Jump::ExecuteGPClose()
{
    Game::SetSlowMotion(1);
}

// --- a scripted cutscene ------------------------------------------------------

void GP_ScriptedEvent::ExecuteGPInit()
{
    Camera* camera = crashPagesCamera();
    if (camera != nullptr)
    {
        // Saved before preset 5 replaces it, as closing restores this index.
        m_savedCamPos = camera->m_camPosConfigIndex;
        RacePageContext::BlendFromCurrentView(camera, 1000, false);
        camera->SetCamPosConfigIndex(5);
    }
    // Set outside the camera test, so the cutscene also ends when there is no camera.
    m_timer = CUTSCENE_LENGTH;
}

void GP_ScriptedEvent::ExecuteGPUpdate(int)
{
    m_timer -= Game::GetTrueDT();
    if (m_timer < 0)
        RacePageContext::SelectMenu(MENU_RACE_NORMAL);
}

void GP_ScriptedEvent::ExecuteGamePad(eGamePadActions action, int pad)
{
    RacePageHost::Get().PausePadNavigation(action, pad);
}

void GP_ScriptedEvent::ExecuteGPClose()
{
    if (Camera* camera = crashPagesCamera())
    {
        // Blends from the cutscene's preset, so it has to run before the saved index is put back.
        RacePageContext::BlendFromCurrentView(camera, 1000, false);
        camera->SetCamPosConfigIndex(m_savedCamPos);
        camera->ResetCam();
    }
}
