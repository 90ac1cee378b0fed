// What the race-opening pages (track preview, race start, countdown) use of
// the race around them: the race state's shared members (the touch-to-skip
// prompt, the pause menu, the countdown, the fade, the silent pause), the
// race cars and their chronometers, the scene's reset and race start, the
// camera and the extra scenes, sounds, the HUD movie's tutorial objects and
// the network race. The defaults answer through the game's own managers;
// the race state installs a host that forwards to its members, and tests
// install one that records.
#pragma once

#include "engine/core/math/quaternion.h"
#include "engine/core/math/vector3d.h"
#include "flash/fx/menufx.h"
#include "game/base/GamePadManager.h"

#include <map>
#include <vector>

class FadeEffect;
class RaceCar;

class RacePageHost
{
public:
    // The extra scenes the opening pages use.
    enum eOpeningScene
    {
        EXTRA_RELATIVE_CAM = 0,
        EXTRA_RACE_START = 1,
        EXTRA_COUNTDOWN_INTRO = 2,
    };

    virtual ~RacePageHost() = default;

    // The installed host, or the default one.
    static RacePageHost& Get();
    // null puts the default back.
    static void Install(RacePageHost* host);

    // --- the race state ----------------------------------------------------
    // The current state is the race state ("GS_Race").
    virtual bool IsRaceState() const;
    // The race state's screen fade; null without a race state.
    virtual FadeEffect* GetFade();
    virtual void SetWaitForClients(bool) {}
    // Leaves (or enters) the race pause; silent: without the pause menu.
    virtual void SetGamePause(bool pause, bool silent);
    // The application's silent-pause request (the race pauses without the
    // pause menu at its next update).
    virtual void RequestSilentPause() { m_silentPauseRequested = true; }
    virtual void SetCurrentMenu(int menu, bool force);
    // Pad 0's button mask of an action.
    virtual std::uint32_t GetPadMask(eGamePadActions action) const;
    // Pad navigation of the pause menu (the driving page's); the race
    // state's host gives it, the default has no pause menu.
    virtual void PausePadNavigation(eGamePadActions, int) {}

    // --- the race ----------------------------------------------------------
    virtual int GetCarCount() const;
    virtual RaceCar* GetCar(int index) const;
    virtual bool IsNetworkGame() const { return false; }
    virtual int GetRaceType() const;
    virtual int GetNumberOfOpponents() const;
    virtual int GetGameTime() const;
    // The track scene's reset and race start (the latter records the race
    // type as played and the control type's introduction as shown, and
    // saves the profile).
    virtual void ResetTrack() {}
    virtual void OnRaceStart();
    // Starts a car's race chronometer at that game time.
    virtual void StartChronometer(RaceCar* car, int time);
    virtual void StartSceneChronometer(int time);
    // The power bonus's boost of 50 km/h (forward speed, 2500 ms timer).
    virtual void GiveStartBoost(RaceCar* car);
    // The start line's last two points of a car (navigation line
    // m_StartSlot + 2), put on the floor; false without one.
    virtual bool GetStartLineEnd(travik::core::vector3df& beforeLast, travik::core::vector3df& last) const;
    virtual travik::core::vector3df PutOnFloor(const travik::core::vector3df& p) const { return p; }
    // The controllable animated object (kind 17): its item 0's behaviour.
    virtual void SetStartObjectBehaviour(int behaviour);
    // Traffic off and reset (the traffic manager).
    virtual void ClearTraffic();
    // The trophies' race counters cleared.
    virtual void ClearTrophies();
    virtual void ResetHud();

    // --- camera and extra scenes -------------------------------------------
    virtual void ResetCamera();
    virtual bool CameraScriptFinished() const;
    virtual void SetCameraPreset(int preset);
    // The blend from where the cut-scene left the camera into the race
    // preset over 1000 ms, then the race camera (type 7).
    virtual void BlendIntoRaceCamera(int preset);
    virtual void ExtraSceneActivate(int scene, const travik::core::vector3df& position,
                                    const travik::core::quaternion& rotation);
    virtual void ExtraSceneDeactivate(int scene);
    virtual void ExtraSceneLaunchCutSceneCam(int scene);

    // --- sounds ------------------------------------------------------------
    virtual int Play2D(int id);
    virtual void Play3D(int id, const travik::core::vector3df& position);
    virtual bool IsSoundPlaying(int id, int handle);
    virtual void StopSound(int id, int fadeMs, int handle);
    virtual void Update3DPos(int id, const travik::core::vector3df& position);

    // --- HUD movie ---------------------------------------------------------
    // Whether the event comes from the skip button "hud.mc_touchToSkip.btn_skip".
    virtual bool IsSkipButton(const ZavovoZO::Event& event) const;
    // The HUD movie exists (the tutorial is shown in it).
    virtual bool HasHudMovie() const;
    virtual void SetHudVisible(const char* path, bool visible);
    virtual void SetHudText(const char* path, const char* text);
    virtual void ClearTouch();

    // --- network -----------------------------------------------------------
    virtual bool AllPlayersLoaded() const { return true; }
    virtual void SendCarControl() {}
    virtual void SendSkipTrackPreview() {}
    virtual void RaiseConnectionLost();
    virtual void SyncTime() {}
    virtual bool AllReachedSyncPoint(int) const { return true; }
    virtual bool IsAcademyRace() const { return false; }
    virtual void InitRaceResult() {}

    // The race state's members that the pages share with it.
    bool m_touchToSkip = false;
    int m_igmState = 0;
    int m_countdownStep = 0;
    int m_countdownTimer = 0;
    bool m_countdownGo = false;
    bool m_silentPauseRequested = false;
    // The chronometers started by the default host: car -> start time.
    std::map<const RaceCar*, int> m_chronometerStarts;
    int m_sceneChronometerStart = -1;
};
