// What the race state lends the pieces that run inside it: the opening
// pages' host (the countdown, the touch-to-skip prompt and the pause menu
// shared with the state, the chronometers started at the go, the scene's
// reset and race start), the driving page's host (the HUD, the pause menu,
// the forced race end of the test keys, the traffic switch) and the race as
// the level objects and checkpoints see it (its cars, laps, ranks and
// times). The race state installs them when it is created and takes them
// back when it ends.
#pragma once

#include "game/level/SceneObjectServices.h"
#include "game/race/Checkpoint.h"
#include "game/race/GP_RaceNormal.h"
#include "game/race/RacePageHost.h"

#include <memory>
#include <vector>

class GS_Race;
class RaceCar;

class GS_RacePageHost : public RacePageHost
{
public:
    explicit GS_RacePageHost(GS_Race& race) : m_race(race) {}

    // The state's shared members to the host and back, around every call
    // into the pages. Only what the host's pages changed goes back: pages
    // that work on the state itself (the race-end pages) keep their writes.
    void TakeFromState();
    void GiveToState();

    void SetWaitForClients(bool wait) override;
    void SetGamePause(bool pause, bool silent) override;
    void RequestSilentPause() override;
    void ResetTrack() override;
    void OnRaceStart() override;
    void StartChronometer(RaceCar* car, int time) override;
    void StartSceneChronometer(int time) override;
    bool IsNetworkGame() const override;
    bool AllPlayersLoaded() const override;
    bool AllReachedSyncPoint(int point) const override;
    void SendCarControl() override;
    void SendSkipTrackPreview() override;
    // The driving page's navigation of the pause menu, over any page.
    void PausePadNavigation(eGamePadActions action, int pad) override;

private:
    struct Shared
    {
        bool touchToSkip = false;
        int igmState = 0;
        int countdownStep = 0;
        int countdownTimer = 0;
        bool countdownGo = false;
    };
    GS_Race& m_race;
    // The values as taken from the state.
    Shared m_taken;
};

class GS_RaceDrivingHost : public RaceDrivingHost
{
public:
    explicit GS_RaceDrivingHost(GS_Race& race) : m_race(race) {}

    int GetIGMState() const override;
    bool IsCustomizeControlsUp() const override;
    RaceHud* GetHud() override;
    void ForceRaceEnd(int rank, bool won) override;
    void SetTrafficEnabled(bool on) override;
    // The race's ferovin flag, and the nitro line shown while it lasts on
    // devices that use the ferovin nitro.
    void SetFerovinModeActivated(bool on, bool start) override;

private:
    GS_Race& m_race;
};

// A race car as the level objects see it.
class GS_RaceLevelCar : public SceneObjectCar
{
public:
    explicit GS_RaceLevelCar(RaceCar& car) : m_car(car) {}

    travik::core::vector3df GetPosition() const override;
    float GetHeadingAngle() const override;
    int GetPlayerIndex() const override;
    float GetNitro() const override;
    void SetNitro(float nitro) override;
    float GetCashGauge() const override { return m_cashGauge; }
    void SetCashGauge(float cash) override { m_cashGauge = cash; }
    int GetCurrentLap() const override;
    float GetCurrentSpeed() const override;
    int GetCollectedItems() const override;
    void SetCollectedItems(int count) override;
    RaceCar& Car() const { return m_car; }

private:
    RaceCar& m_car;
    float m_cashGauge = 0.0f;
};

class GS_RaceLevelRace : public CheckpointRace
{
public:
    explicit GS_RaceLevelRace(GS_Race& race) : m_race(race) {}

    // One level car per race car, rebuilt when the race's cars change.
    void SyncCars();

    int GetCarCount() const override { return static_cast<int>(m_levelCars.size()); }
    SceneObjectCar* GetCar(int index) const override;
    int GetPageKind() const override;
    int GetRaceType() const override;
    bool IsOnlineGame() const override;
    int GetLapCount() const override { return GetRaceLaps(); }
    void SetCurrentMenu(int menu, bool force) override;
    void FireScriptedEvent(int event, int carIndex, float first, float second) override;
    void AddBrokenObject() override;
    // The level objects' and extra scenes' nodes live in the game's scene
    // manager, built by the application's asset factory.
    travik::scene::ISceneManager* GetSceneManager() const override;
    CustomColladaFactory* GetColladaFactory() const override;
    bool GetCameraPosition(travik::core::vector3df& position) const override;
    // The race types with a podium end on the winning outro scene.
    bool HasOutroFlag() const override;
    // The extra scenes' cameras: the game camera as an animated camera on
    // a scene's node and clip, and the script manager's cut-scene camera
    // that the cut-scene camera rows take over.
    void SetAnimatedCamera(bool recordType, const char* cameraNode, const char* clip, const char* upNode,
                           CustomAnimator* animator, bool loop) override;
    void SetCutSceneCamera(const char* cameraNode, const char* clip, const char* upNode,
                           CustomAnimator* animator) override;
    // The extra scenes' animators go with the track: the script manager
    // stops pointing at the one this race gave it.
    void ForgetCutSceneAnimator();

    bool HasTrackScene() const override;
    int GetRaceLaps() const override;
    bool IsCareerEvent() const override;
    const std::vector<int>& GetCheckpointTimes() const override;
    int GetGameTime() const override;
    int GetPlayerRaceTime() const override;
    int GetCarLap(int car) const override;
    int GetCarRank(int car) const override;
    int GetCarLapMark(int car) const override;
    std::string GetCarName(int car) const override;

private:
    RaceCar* raceCar(int index) const;

    GS_Race& m_race;
    std::vector<std::unique_ptr<GS_RaceLevelCar>> m_levelCars;
    CustomAnimator* m_cutSceneAnimator = nullptr;
};
