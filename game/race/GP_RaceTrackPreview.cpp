/*
 * Runs the announcer line and the camera flight over the track, and decides when both give way to
 * the race start. Every way out goes through EndTrackPreview: the flight and line finishing, a
 * skip, or all network players being loaded. It sets m_ended and starts the fade, but the menu
 * changes only later, when ExecuteGPPostUpdateScene finds the screen black. The cars' control
 * types are saved by index in ExecuteGPInit and given back in ExecuteGPClose.
 */
#include "game/race/GP_RaceTrackPreview.h"

#include "game/base/Game.h"
#include "game/camera/FadeEffect.h"
#include "game/car/RaceCar.h"
#include "game/career/PlayerProfile.h"
#include "game/career/ProfileManager.h"
#include "game/race/RacePageHost.h"
#include "game/catalog/TrackManager.h"

namespace
{
PlayerProfile* previewProfile()
{
    ProfileManager* profiles = ProfileManager::Peek();
    return profiles != nullptr ? profiles->GetPlayerProfile(profiles->GetCurrentProfile()) : nullptr;
}
} // namespace

int GP_RaceTrackPreview::IntroVoice(int raceType)
{
    // The race type's own value is the offset here, so renumbering these types would change their
    // lines. Collector and drift have fixed offsets instead, giving 96 and 97.
    if (raceType >= RACE_NORMAL && raceType <= RACE_BEAT_THEM_ALL)
        return VOICE_INTRO_FIRST + raceType;
    if (raceType == RACE_COLLECTOR)
        return VOICE_INTRO_FIRST + 6;
    if (raceType == RACE_DRIFT)
        return VOICE_INTRO_FIRST + 7;
    return VOICE_INTRO_FIRST;
}

void GP_RaceTrackPreview::ExecuteGPInit()
{
    RacePageHost& host = RacePageHost::Get();
    m_ended = false;
    m_firstUpdate = true;
    m_waitTime = 0;
    host.ClearTraffic();
    host.ClearTrophies();
    host.ResetHud();
    host.ResetTrack();
    host.ResetCamera();
    m_savedControlTypes.clear();
    for (int i = 0; i < host.GetCarCount(); ++i)
    {
        RaceCar* car = host.GetCar(i);
        if (car == nullptr)
        {
            // Fills the empty slot so that ExecuteGPClose finds each saved type at its car's
            // index.
            m_savedControlTypes.push_back(CONTROL_TYPE_AI);
            continue;
        }
        car->SetToStartingPosition(-1, true, false);
        m_savedControlTypes.push_back(car->m_controlType);
        car->SetCarControlType(CONTROL_TYPE_AI);
        // The other cars stay inactive through the preview; the race start page activates them
        // again.
        if (!car->IsPlayerCar())
            car->SetActive(false);
    }
    if (host.IsNetworkGame())
        host.SendCarControl();
    m_voiceId = IntroVoice(host.GetRaceType());
    if (PlayerProfile* profile = previewProfile())
    {
        if (profile->PlayedVFX(m_voiceId))
        {
            const TrackManager* tracks = TrackManager::Peek();
            const int track = Game::s_pInstance != nullptr ? Game::s_pInstance->m_raceTrackIndex : -1;
            m_voiceId = tracks != nullptr ? tracks->GetMapAudioID(track) : -1;
        }
        else
        {
            profile->SetPlayedVFX(m_voiceId);
        }
    }
    m_voiceHandle = m_voiceId >= 0 ? host.Play2D(m_voiceId) : -1;
    if (host.IsRaceState())
        host.SetWaitForClients(true);
}

void GP_RaceTrackPreview::ExecuteGPPostUpdateScene(int dt)
{
    RacePageHost& host = RacePageHost::Get();
    const bool network = host.IsNetworkGame();
    if (!network && m_firstUpdate)
    {
        m_firstUpdate = false;
        host.m_touchToSkip = true;
    }
    // Set again at each update, so the relative camera's scene follows the first car's position
    // and rotation.
    if (const RaceCar* player = host.GetCar(0))
        host.ExtraSceneActivate(RacePageHost::EXTRA_RELATIVE_CAM, player->m_position,
                                travik::core::quaternion(player->m_rotation));
    if (!network)
    {
        // No line to play counts as a finished one; otherwise a silent preview would never end by
        // itself.
        const bool voiceDone = m_voiceId < 0 || !host.IsSoundPlaying(m_voiceId, m_voiceHandle);
        if (host.CameraScriptFinished() && voiceDone)
            EndTrackPreview(true);
    }
    else
    {
        m_waitTime += dt;
        // The count starts again after the notice, so a wait that goes on raises it once more
        // after another minute.
        if (m_waitTime > NETWORK_WAIT_LIMIT)
        {
            m_waitTime = 0;
            host.RaiseConnectionLost();
        }
        if (!m_ended && host.AllPlayersLoaded())
            EndTrackPreview(true);
    }
    const FadeEffect* fade = host.GetFade();
    // The m_ended test keeps a black screen left by some other fade from starting the race early.
    if (m_ended && fade != nullptr && fade->m_state == FadeEffect::FADE_BLACK)
        host.SetCurrentMenu(MENU_RACE_START, true);
}

// False means that this call changed nothing on screen: the preview had already ended, or a
// network call with send set came before all players were loaded. With send false, neither the
// loaded check nor the message to the others takes place.
bool GP_RaceTrackPreview::EndTrackPreview(bool send)
{
    RacePageHost& host = RacePageHost::Get();
    if (m_ended)
        return false;
    if (host.IsRaceState())
        host.SetWaitForClients(false);
    if (host.IsNetworkGame() && send)
    {
        if (!host.AllPlayersLoaded())
            return false;
        host.SendSkipTrackPreview();
    }
    // Set before the fade so that repeated calls, from a second skip or the next update, cannot
    // restart it.
    m_ended = true;
    if (FadeEffect* fade = host.GetFade())
        fade->fade(0, 1000, 250, true);
    if (m_voiceId >= 0 && host.IsSoundPlaying(m_voiceId, m_voiceHandle))
        host.StopSound(m_voiceId, 1000, m_voiceHandle);
    return true;
}

void GP_RaceTrackPreview::ExecuteFlashEventRace(ZavovoZO::Event& event, GS_Race*)
{
    RacePageHost& host = RacePageHost::Get();
    if (host.IsNetworkGame() || event.type != 2 || !host.m_touchToSkip || host.m_igmState != 0 ||
        !host.IsSkipButton(event))
        return;
    EndTrackPreview(true);
    // Without this a second tap during the fade would play the confirm sound again.
    host.m_touchToSkip = false;
    host.Play2D(SOUND_CONFIRM);
}

void GP_RaceTrackPreview::ExecuteGamePad(eGamePadActions action, int pad)
{
    RacePageHost& host = RacePageHost::Get();
    // The accelerator skips the preview, but not while the pause menu shows:
    // there it is the menu's up key.
    if (!host.IsNetworkGame() && host.m_igmState == 0 && action == GAMEPAD_PRESSED &&
        host.GetPadMask(GAMEPAD_PRESSED) == 1)
        EndTrackPreview(true);
    host.PausePadNavigation(action, pad);
}

void GP_RaceTrackPreview::ExecuteGPClose()
{
    RacePageHost& host = RacePageHost::Get();
    for (int i = 0; i < host.GetCarCount(); ++i)
    {
        RaceCar* car = host.GetCar(i);
        if (car == nullptr)
            continue;
        car->SetToStartingPosition(-1, true, false);
        // The size check leaves a car without a saved entry on its present control type.
        if (static_cast<std::size_t>(i) < m_savedControlTypes.size())
            car->SetCarControlType(m_savedControlTypes[static_cast<std::size_t>(i)]);
        car->ResetCarDamage(0);
    }
    host.ResetCamera();
    host.ExtraSceneDeactivate(RacePageHost::EXTRA_RELATIVE_CAM);
    host.m_touchToSkip = false;
}
