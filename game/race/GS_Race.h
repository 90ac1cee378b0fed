// The race state: one race from the track preview to the win or lose page.
// It loads the track in sixteen stages, one per frame, behind the race
// loading screen (the scene, its textures, geometry, collision, nitro line,
// batches, road effects, level objects, the cars, sound, rank badges and the
// camera); then every frame it runs the page, the scene, the race rules
// (eliminations, live stars, bonus objectives), the end-of-race check that
// rates the race, writes the profile's statistics and picks the win or lose
// page, and the pause menu with its restart and quit buttons.
#pragma once

#include "game/race/RaceHud.h"
#include "game/front/BaseState.h"
#include "game/front/Loading.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class RaceTrackScene;
class RaceCar;
class ZavovoZO;
class GS_RacePageHost;
class GS_RaceDrivingHost;
class GS_RaceLevelRace;
namespace flint
{
class character;
}

// Stars of the race types, from the event's star levels (level 1 is not
// read by any of them).
int StarNumberByRank(int rank);
int StarNumberByTimeDiff(int value, int level1, int level2, int level3);
int StarNumberByTakeDownDiff(int value, int level1, int level2, int level3);
int StarNumberByWreck(int value, int level1, int level2, int level3);
int StarNumberByDriftDiff(float value, int level1, int level2, int level3);

// Per race type: the car-mesh flag byte, the win-page flag byte, the HUD's
// left and right panel kinds.
struct sRaceTypeInfo
{
    std::uint8_t meshFlag;
    std::uint8_t winFlag;
    std::int32_t leftPanel;
    std::int32_t rightPanel;
};
extern const sRaceTypeInfo aRaceTypeInfoData[10];
// Seconds: the first elimination comes from the initial deadline, entries 1
// to 4 are the intervals after each elimination.
extern const std::int32_t EliminationTimes[5];

class GS_Race : public BaseState
{
public:
    static constexpr int HUD_COUNT = 60;
    static constexpr int LOAD_STAGE_DONE = 16;
    static constexpr int FIRST_ELIMINATION_MS = 60000;
    static constexpr int ELIMINATION_BEEP_MS = 10000;
    // Sounds and texts of the race rules.
    static constexpr int SFX_MENU_PAUSE = 611;
    static constexpr int SFX_COUNTDOWN_ELIMINATION = 73;
    static constexpr int SFX_COUNTDOWN_ELIMINATION_3210 = 74;
    static constexpr int VFX_URBAN_HAVOC_01 = 208;
    static constexpr int STR_ELIMINATED = 393555;
    static constexpr int STR_CONNECTION_LOST = 393479;
    static constexpr int STR_NETWORK_EVENT_FAILED = 262219;
    // Flash files of the HUD and of the in-game menu.
    static constexpr int FLASH_HUD = 8;
    static constexpr int FLASH_IGM = 11;
    // Buttons of the in-game menu by their index in the button-name table.
    static constexpr int BTN_RESTART = 34;
    static constexpr int BTN_RETURN = 35;
    static constexpr int BTN_LOST_CONNECTION_OK = 36;
    static constexpr int BTN_RESUME = 37;
    static constexpr int BTN_BACK = 42;
    // The debug shortcut's button of five stars.
    static constexpr std::uint32_t FIVE_STARS_BUTTON = 1u << 24;
    static constexpr std::uint32_t BACK_BUTTON = 0x10000u;

    GS_Race();
    ~GS_Race() override;
    GS_Race(const GS_Race&) = delete;
    GS_Race& operator=(const GS_Race&) = delete;

    const char* GetName() const override { return "GS_Race"; }
    void StateCreate() override;
    void StateDestroy(bool unload) override;
    void StateUpdate(int dt) override;
    void StateRender() override;
    // Loading stage 9: how many cars, and the player's car checked.
    void OnLoad3DScene() override;
    void OnMenuReset(bool resumed) override;
    int StateOnTouch(eTouchEvents type, int x, int y, int index) override;
    int StateOnSetGameData(const char* name, flint::FlashFX::Data& data) override;
    int StateOnFlashEvent(ZavovoZO::Event& event) override;
    bool GetUpdateFade() const override { return m_igmState == 0; }

    // --- loading ---------------------------------------------------------------
    void UpdateLoading();
    void OnLoad3DSceneEnd();
    bool IsLoading() const { return m_loading; }
    // A track whose world did not load (its files missing) is refused: the
    // loading screen shows STR_TRACK_REFUSED for TRACK_REFUSED_MS of game
    // time, then the race goes back to the main menu.
    static constexpr int TRACK_REFUSED_MS = 3000;
    static constexpr int STR_TRACK_REFUSED = (2 << 16) + 74;
    bool IsTrackRefused() const { return m_trackRefused; }
    // The refusal's text (the string pack's, or English when it has none).
    static std::string TrackRefusedText();
    // The number of cars a race loads: the opponents and the player offline,
    // the player alone in an academy race.
    static int RaceCarCount();

    // --- the race ----------------------------------------------------------------
    void ResetRace();
    void Preupdate(int dt);
    // One frame's step under slow motion s: 0 for s == 0, else dt / s but at
    // least 1.
    static int SlowMotionStep(int dt, int slowMotion);
    bool CheckRaceEnd(bool forceEnd, bool forceWin);
    void CheckDisqualification();
    void SetPlaces(unsigned& first, unsigned& second, unsigned& third) const;
    int GetBaseStarCount(int eventIndex) const;
    int ProcessEventStarCount(int eventIndex) const;
    int GetCurrentCollectorObjective() const;
    int GetCurrentTakedownObjective() const;
    int GetCurrentDriftObjective() const;
    // The finish limit of a time attack in ms, 0 without times. Outside
    // career events the list holds one lap's three times, counted from the
    // lap line: laps x its last time. A career event's list holds three
    // times per lap counted from the go (as its checkpoints read them): the
    // time of the race's last checkpoint, never multiplied.
    static std::int64_t TimeAttackLimit(const std::vector<int>& checkpointTimes, int laps, bool careerEvent);
    // At the race start the checkpoints' messages are cleared; a time
    // attack then runs against its first checkpoint time until the first
    // checkpoint sets the next deadline.
    void StartCheckpointMessages();
    // Havoc voice lines: breakable objects smashed by the player.
    void OnHavoc() { ++m_havocPending; }
    void UpdateHavoc(int dt);

    // --- pause and in-game menu --------------------------------------------------
    void SetGamePause(bool pause, bool playSound);
    void PauseToIGM(int reason);
    void ResumeFromIGM(bool unpause);
    void IGMUpdate();
    void IGMExecuteSetGameData(const char* name, flint::FlashFX::Data& data);
    void IGMExecuteButton(int button);
    void MultiMsgSetWaitForClients(bool wait) { m_waitForClients = wait; }
    void MultiMsgPlayerDisconnected(const char* name);
    void UpdateKeyboardState() {}
    // The back key while the pause menu is up: the pause menu's own back
    // ("onBack"), the customise-controls screen closed, or the menu popped.
    void PausedBackKey(bool fromDriving);

    // --- the HUD ---------------------------------------------------------------
    // What the HUD shows this frame, read from the race.
    void FillHudFrame(RaceHudFrame& frame);
    void UpdateHud(int dt);

    RaceTrackScene* GetRaceScene() const { return m_scene; }
    RaceCar* GetPlayerCar() const;

    bool m_sceneChronoWasRunning = false;
    std::int32_t m_igmState = 0;
    bool m_restartRequested = false;
    std::int32_t m_havocPending = 0;
    std::int32_t m_havocTimer = 0;
    ZavovoZO* m_hudFx = nullptr;
    flint::character* m_hud[HUD_COUNT] = {};
    bool m_raceEnded = false;
    RaceTrackScene* m_scene = nullptr;
    float m_hudScale = 100;
    std::int32_t m_eliminations = 0;
    std::int32_t m_eliminationDeadline = FIRST_ELIMINATION_MS;
    std::int32_t m_eliminationBeepAt = ELIMINATION_BEEP_MS;
    std::int32_t m_countdownTimer = -1;
    std::int32_t m_countdownStep = -1;
    bool m_countdownGo = false;
    bool m_touchToSkip = false;
    std::int32_t m_netNotice = 0;
    bool m_waitForClients = false;
    std::int32_t m_disconnectNoticeTime = -1;
    char m_disconnectedName[16] = {};
    std::int32_t m_achievementTimer = 0;
    std::int32_t m_timeDiffHideAt = 0;
    std::int32_t m_timeDiffShowAt = 10000;
    bool m_timeDiffVisible = false;
    bool m_paused = false;
    // The pause holds the race (its chronometers and sounds): always in a
    // single race, in a network race once no other player is left in it.
    bool m_raceHeld = false;
    bool m_loading = false;
    std::int32_t m_loadStage = 0;
    bool m_customizeControls = false;
    float m_controlsAlpha = 1.0f;
    bool m_quitFromBack = false;
    bool m_trackRefused = false;
    std::int32_t m_trackRefusedTime = 0;

    // The reasons the pause menu was asked for, in order (the connection-lost
    // notice shows for a nonzero one).
    std::vector<int> m_pauseReasons;
    // Times the connection-lost notice was shown.
    int m_connectionNotices = 0;
    // Havoc voice lines played (sound ids).
    std::vector<int> m_havocLines;

    // The HUD movie's display objects and its frame update.
    RaceHud m_raceHud;
    // The race's three time texts of the HUD (ahead time, ahead name,
    // behind time, behind name) and the duel's new-gap flag.
    std::string m_timeTexts[4];
    bool m_duelNewGap = false;
    // What the state lends the pages and the level objects while it runs.
    GS_RacePageHost* GetPageHost() const { return m_pageHost.get(); }
    GS_RaceDrivingHost* GetDrivingHost() const { return m_drivingHost.get(); }
    GS_RaceLevelRace* GetLevelRace() const { return m_levelRace.get(); }

private:
    void installHosts();
    void removeHosts();
    void setMovieActivity();
    void quitToMainMenu(bool network);
    void refuseTrack();
    void showConnectionLost(int reason);
    void holdRace(bool hold, bool playSound);

    std::unique_ptr<GS_RacePageHost> m_pageHost;
    std::unique_ptr<GS_RaceDrivingHost> m_drivingHost;
    std::unique_ptr<GS_RaceLevelRace> m_levelRace;
};
