// The one object of the game proper, as every subject sees it: the engine
// device, the current scene, the race set-up and the getters of the game's
// managers. The subjects stand below the managers they reach, so what needs
// them is virtual here and implemented by the composition root's GameRoot
// (game/app/), which creates and wires every manager, runs the frame's update
// and render and switches the menus.
#pragma once

#include "game/base/GameIds.h"
#include "game/base/GamePadManager.h"
#include "game/base/PrintScreen.h"
#include "game/base/TouchScreen.h"
#include "game/base/CustomResFactory.h"
#include "flash/fx/flashfx.h"

#include <cstdint>
#include <queue>
#include <string>
#include <vector>

namespace travik
{
class IDevice;
namespace gui
{
class IGUISkin;
}
namespace scene
{
class CSceneManager;
class ICameraSceneNode;
} // namespace scene
} // namespace travik

class AppHost;
class BaseState;
class BaseScene;
class Camera;
class RaceCar;
class TrafficCar;
class PostEffects;
class SoundManager;
class FlashDataBase;
class Accelerometer;
class Gyroscope;
class TrafficManager;
class CWeatherManager;
class CMinimapManager;
class StateStack;
class T_SWFManager;
class ScriptManager;
class TrophyManager;
class NavLineManager;
class ProfileManager;
class SceneObjectManager;
class BaseCarManager;
class EventManager;
class CareerManager;
class SponsorMng;
class TuningManager;
class DecalsManager;
class IOManager;
class RayCastManager;
class TrackManager;
class RaceManager;
class PlayerProfile;

// The interface orientation the platform reports.
enum eInterfaceOrient
{
    ORIENT_UNKNOWN = 0,
    ORIENT_PORTRAIT = 1,
    ORIENT_PORTRAIT_UPSIDE_DOWN = 2,
    ORIENT_LANDSCAPE_LEFT = 3,
    ORIENT_LANDSCAPE_RIGHT = 4,
};

class Game : public TouchScreen, public GamePadManager
{
public:
    struct RaceInfo
    {
        // Stores the time of checkpoint n (counted from 1) when n is within
        // the list, appends it otherwise.
        void SetCheckPointTime(int checkpoint, int time);

        std::vector<int> m_checkPointTimes;
        int m_laps = 0;
        int m_timeLimit = 0; // seconds
        int m_takedownTarget = 0;
        int m_driftTarget = 0;
        int m_collectorTarget = 0;
        int m_values[8] = {};
        std::string m_texts[4];
    };

    Game() = default;
    ~Game() override = default;
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    virtual bool Init() = 0;
    virtual bool CleanUp() = 0;

    // The frame: the update with the frame time in milliseconds, then the render.
    virtual int GameUpdate(int dt) = 0;
    virtual bool GameRender() = 0;

    virtual void SetCurrentMenu(int menu, bool force) = 0;
    virtual void CloseMenu(int menu) = 0;
    virtual int GetCurrentMenu() const = 0;
    virtual BaseState* GetCurrentState() const = 0;
    virtual bool IsInRaceMode() const = 0;
    virtual bool isGameplay() const = 0;
    virtual bool canChangeCamera() const = 0;
    virtual void Fade(int from, int to, int duration, bool force) = 0;
    virtual bool OrientationLocked() const = 0;

    virtual void SetRaceType(eRaceType raceType, int careerEvent) = 0;
    static void SetNumberOfOpponents(int count) { m_numberOfOpponents = count; }
    void ClearRaceInfo() {}

    // The buffer sizes that hold any result of the formatting below.
    static constexpr int TIME_TEXT_SIZE = 16;
    static constexpr int DATE_TEXT_SIZE = 40;
    // "mm:ss.mmm", minutes not wrapped at 60.
    static char* FormatPrecisionTimeNotFake(unsigned int ms, char* buffer);
    // A date written as the number YYYYMMDD.
    static char* FormatDate(int date, char* buffer);
    // In the order and with the separator of the current profile's language.
    static char* FormatDate(int day, int month, int year, char* buffer);

    int OnTouch(int type, int x, int y, int controllerID) override = 0;
    int OnGamePadAction(eGamePadActions action, int pad) override = 0;
    virtual void OnAcceleration(float x, float y, float z) = 0;
    virtual int OnFlashEvent(ZavovoZO::Event& event) = 0;
    virtual int OnSetGameData(const char* name, flint::FlashFX::Data& data) = 0;
    void OnOrientationChange(eInterfaceOrient orientation);
    // The video driver's orientation (0 to 3) for an interface orientation.
    static int FromUIOrientToOrthoOrient(eInterfaceOrient orientation);

    // The cars of the current race scene.
    virtual int GetPlayerCount() const = 0;
    virtual int GetActivePlayersCount() const = 0;
    virtual RaceCar* GetPlayer(int index) const = 0;
    // The current scene's car of that race rank, null without a scene.
    virtual RaceCar* GetPlayerByRank(int rank) const = 0;
    virtual int GetTrafficCount() = 0;
    virtual TrafficCar* GetTrafficCar(int index) = 0;
    virtual bool EndTrackPreview(bool skip) = 0;
    // The localised name of race types 0 to 9; "" for any other value.
    static const char* GetRaceTypeString(int raceType);

    std::int32_t GetTime() const { return m_time; }
    static std::int32_t GetTrueDT() { return s_nTrueDT; }
    static std::int32_t GetSlowMotion() { return s_nSlowMotion; }
    static void SetSlowMotion(std::int32_t divisor) { s_nSlowMotion = divisor; }
    virtual bool UseHiResCarMeshType(bool hiRes) const = 0;
    // The highest button of pad 0 in the action's mask; -1 for none.
    int GetCurrentSingleUserAction(eGamePadActions action) const;

    // Frees the menu scene there is and makes the current menu's one.
    virtual void LoadScene() = 0;
    virtual void FreeScene() = 0;
    virtual void FileSystemResetWorkingDirectory() = 0;
    // Points the file system at the folder below the data folder and gives
    // the packs of the kind the extension names (".car", ".traffic",
    // ".track") in catalogue order; empty for any other extension or when
    // the folder cannot be entered.
    virtual std::queue<std::string> GetResourceFileList(const char* folder, const char* extension) = 0;

    // Restarts the application's profiling clock when profiling is on.
    virtual void GetTimeResetClockForProfiling() = 0;
    // The memory warning when debug drawing is on.
    virtual void GameRenderDebug() = 0;
    // A warning triangle coloured by the memory-warning level (green,
    // orange, red, repeating); nothing while the level is negative.
    virtual void HandleMemoryWarning() = 0;
    // Developer read-outs of the player car, drawn as 2D lines on a 480 x
    // 320 layout: its physics (speed, engine speed, throttle, brake, gear,
    // steering), the accelerometer steering (the three forces and the tilt
    // control) and its orientation (yaw, pitch and roll against marks
    // labelled "0" and "90"). Nothing in the game calls them.
    virtual void DrawDebugPhysic() = 0;
    virtual void DrawDebugAccelerometerSteering() = 0;
    virtual void DrawDebugCarOrientation() = 0;
    // Green, orange, red for levels 0, 1, 2, repeating.
    static travik::video::SColor MemoryWarningColor(int level);

    // The running application, null outside one.
    static AppHost* GetApp();
    BaseScene* GetScene() const { return m_scene; }
    void SetScene(BaseScene* scene) { m_scene = scene; }
    // The current scene's camera, null without a scene.
    virtual Camera* GetCamera() const = 0;
    // The engine node of the current scene's camera, null without one.
    virtual travik::scene::ICameraSceneNode* GetCameraNode() const = 0;
    travik::IDevice* GetDevice() const { return m_device; }
    travik::scene::CSceneManager* GetSceneManager() const { return m_sceneManager; }
    virtual SoundManager* GetSoundManager() = 0;
    virtual FlashDataBase* GetFlashDB() = 0;
    Accelerometer* GetAccelerometer();
    virtual TrafficManager* GetTrafficMgr() = 0;
    virtual CWeatherManager* GetWeatherManager() = 0;
    virtual CMinimapManager* GetMinimapManager() = 0;
    virtual StateStack* GetStateStack() = 0;
    virtual T_SWFManager* GetSWFMgr() = 0;
    virtual ScriptManager* GetScriptMgr() = 0;
    virtual TrophyManager* GetTrophyMgr() = 0;
    virtual NavLineManager* GetNavLineMgr() = 0;
    virtual ProfileManager* GetProfileManager() = 0;
    virtual SceneObjectManager* GetSceneObjMgr() = 0;
    virtual BaseCarManager* GetCarMgr() = 0;
    virtual EventManager* GetEventMgr() = 0;
    virtual CareerManager* GetCareerMgr() = 0;
    virtual SponsorMng* GetSponsorMng() = 0;
    virtual TuningManager* GetTuningManager() = 0;
    virtual DecalsManager* GetDecalsManager() = 0;
    Gyroscope* GetGyroscope();
    IOManager* GetIOManager();
    virtual RayCastManager* GetRayCastMgr() = 0;
    virtual TrackManager* GetTrackMgr() = 0;
    virtual RaceManager* GetRaceManager() = 0;
    // The current profile, null without a profile manager.
    virtual PlayerProfile* GetCurrentProfile() = 0;
    // The current profile's language, -1 without a profile.
    virtual int GetProfileLanguage() = 0;

    RaceInfo m_raceInfo;
    bool m_raceControl = false;
    CustomResFactory m_resFactory;
    bool m_raceCreated = false;
    std::int32_t m_time = 0;
    BaseScene* m_scene = nullptr;
    travik::IDevice* m_device = nullptr;
    travik::scene::CSceneManager* m_sceneManager = nullptr;

    // The debug text's font: the GUI skin's default font at each draw.
    struct SkinFont : IPrintScreenFont
    {
        void draw(const wchar_t* text, const travik::core::rect<std::int32_t>& position,
                  travik::video::SColor color) override;
        travik::gui::IGUISkin* m_skin = nullptr;
    };
    void InitDebugFont();
    SkinFont m_debugFont;
    std::int32_t m_selection[6] = {-1, -1, -1, -1, -1, -1};
    std::int32_t m_raceTrackIndex = -1;
    std::int32_t m_careerValue = -1;
    std::int32_t m_currentEventId = 0;
    // The id of the cup whose event is raced (set by the career menus).
    std::int32_t m_currentCupId = 0;
    bool m_isCareerEvent = false;
    std::int32_t m_raceType = RACE_NORMAL;
    std::int32_t m_playerLives = 0;
    std::int32_t m_opponentLives = 0;
    std::int32_t m_laps = 3;
    std::int32_t m_playerSecondCounter = 5;
    std::int32_t m_opponentSecondCounter = 1;
    PostEffects* m_postEffects = nullptr;
    bool m_flags[4] = {};
    bool m_orientationLocked = false;
    bool m_showFps = false;
    std::int32_t m_memoryWarningLevel = -1;
    // Debug drawing (the memory warning); off unless a developer sets it.
    bool m_debugDrawing = false;
    bool m_menuFlags[2] = {};
    bool m_cameraFlag = false;
    bool m_useGyroscope = false;
    bool m_unusedFlag = false;
    bool m_racePrepared = false;
    std::int32_t m_deviceType = -1;
    eInterfaceOrient m_interfaceOrient = ORIENT_UNKNOWN;
    // Set by the driving page while a nitro boost burns or the ferovin mode
    // runs: the player's car control then accelerates by itself.
    std::uint8_t m_nitroDrive = 0;

    // Race state: what the race rules write for the pages and the HUD.
    // The race was won.
    bool m_raceWon = false;
    // The end check is switched off (a developer setting).
    bool m_isRaceEndDisabled = false;
    // Stars while the race runs (beat them all and drift events), and one
    // flag per bonus objective of the event, true while it is met.
    std::int32_t m_liveStars = 0;
    bool m_bonusFlags[4] = {};
    // ms until the next elimination (last man standing).
    std::int32_t m_eliminationTimeLeft = 0;
    // ms by which a won time attack beat its limit (negative). The duel's
    // gap is the checkpoints' (CheckpointMessages).
    std::int32_t m_timeAttackMargin = 0;
    // The track preview runs.
    bool m_trackPreview = false;
    // The network race is an academy race (one car, pausable).
    bool m_academyRace = false;

    static Game* s_pInstance;
    static std::int32_t NATIVE_SCREEN_WIDTH;
    static std::int32_t NATIVE_SCREEN_HEIGHT;
    static std::int32_t m_numberOfOpponents;
    static std::int32_t s_nSlowMotion;
    static std::int32_t s_nTrueDT;
    static std::int32_t m_defaultTrackID;
    static std::int32_t m_defaultCarID;
    // The video driver the device is made with: the OpenGL ES 2 driver; the
    // tests that need no pixels make it with the null driver.
    static std::int32_t s_deviceDriverType;
};

// The game's engine device.
travik::IDevice* GetGameDevice();

// Whether the garage car is drawn a second time as its reflection.
extern bool EnableMirroredCar;
