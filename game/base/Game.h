// The one object of the game proper: it owns the engine device, the current
// scene and the race set-up, runs the frame's update and render, and is the
// root from which every module reaches the game's managers.
#pragma once

#include "game/base/GameIds.h"
#include "game/base/GamePadManager.h"
#include "game/base/PrintScreen.h"
#include "game/base/TouchScreen.h"
#include "game/level/CustomResFactory.h"
#include "flash/fx/flashfx.h"
#include "game/track/CustomTravikFactory.h"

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

class Application;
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

    Game();
    ~Game() override;
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    static void CreateGame();
    static void DestroyGame();

    bool Init();
    bool CleanUp();

    // The frame: the update with the frame time in milliseconds, then the render.
    int GameUpdate(int dt);
    bool GameRender();

    void SetCurrentMenu(int menu, bool force);
    void CloseMenu(int menu);
    int GetCurrentMenu() const;
    BaseState* GetCurrentState() const;
    bool IsInRaceMode() const;
    bool isGameplay() const;
    bool canChangeCamera() const;
    void Fade(int from, int to, int duration, bool force);
    bool OrientationLocked() const;

    void SetRaceType(eRaceType raceType, int careerEvent);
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

    int OnTouch(int type, int x, int y, int controllerID) override;
    int OnGamePadAction(eGamePadActions action, int pad) override;
    void OnAcceleration(float x, float y, float z);
    int OnFlashEvent(ZavovoZO::Event& event);
    int OnSetGameData(const char* name, flint::FlashFX::Data& data);
    void OnOrientationChange(eInterfaceOrient orientation);
    // The video driver's orientation (0 to 3) for an interface orientation.
    static int FromUIOrientToOrthoOrient(eInterfaceOrient orientation);

    // The cars of the current race scene.
    int GetPlayerCount() const;
    int GetActivePlayersCount() const;
    RaceCar* GetPlayer(int index) const;
    // The current scene's car of that race rank, null without a scene.
    RaceCar* GetPlayerByRank(int rank) const;
    int GetTrafficCount();
    TrafficCar* GetTrafficCar(int index);
    bool EndTrackPreview(bool skip);
    // The localised name of race types 0 to 9; "" for any other value.
    static const char* GetRaceTypeString(int raceType);

    std::int32_t GetTime() const { return m_time; }
    static std::int32_t GetTrueDT() { return s_nTrueDT; }
    static std::int32_t GetSlowMotion() { return s_nSlowMotion; }
    static void SetSlowMotion(std::int32_t divisor) { s_nSlowMotion = divisor; }
    bool UseHiResCarMeshType(bool hiRes) const;
    // The highest button of pad 0 in the action's mask; -1 for none.
    int GetCurrentSingleUserAction(eGamePadActions action) const;

    // Frees the menu scene there is and makes the current menu's one.
    void LoadScene();
    void FreeScene();
    void FileSystemResetWorkingDirectory();
    // Points the file system at the folder below the data folder and gives
    // the packs of the kind the extension names (".car", ".traffic",
    // ".track") in catalogue order; empty for any other extension or when
    // the folder cannot be entered.
    std::queue<std::string> GetResourceFileList(const char* folder, const char* extension);

    // Restarts the application's profiling clock when profiling is on.
    void GetTimeResetClockForProfiling();
    // The memory warning when debug drawing is on.
    void GameRenderDebug();
    // A warning triangle coloured by the memory-warning level (green,
    // orange, red, repeating); nothing while the level is negative.
    void HandleMemoryWarning();
    // Developer read-outs of the player car, drawn as 2D lines on a 480 x
    // 320 layout: its physics (speed, engine speed, throttle, brake, gear,
    // steering), the accelerometer steering (the three forces and the tilt
    // control) and its orientation (yaw, pitch and roll against marks
    // labelled "0" and "90"). Nothing in the game calls them.
    void DrawDebugPhysic();
    void DrawDebugAccelerometerSteering();
    void DrawDebugCarOrientation();
    // Green, orange, red for levels 0, 1, 2, repeating.
    static travik::video::SColor MemoryWarningColor(int level);

    static Application* GetApp();
    BaseScene* GetScene() const { return m_scene; }
    void SetScene(BaseScene* scene) { m_scene = scene; }
    // The current scene's camera, null without a scene.
    Camera* GetCamera() const;
    // The engine node of the current scene's camera, null without one.
    travik::scene::ICameraSceneNode* GetCameraNode() const;
    travik::IDevice* GetDevice() const { return m_device; }
    travik::scene::CSceneManager* GetSceneManager() const { return m_sceneManager; }
    SoundManager* GetSoundManager();
    FlashDataBase* GetFlashDB();
    Accelerometer* GetAccelerometer();
    TrafficManager* GetTrafficMgr();
    CWeatherManager* GetWeatherManager();
    CMinimapManager* GetMinimapManager();
    StateStack* GetStateStack();
    T_SWFManager* GetSWFMgr();
    ScriptManager* GetScriptMgr();
    TrophyManager* GetTrophyMgr();
    NavLineManager* GetNavLineMgr();
    ProfileManager* GetProfileManager();
    SceneObjectManager* GetSceneObjMgr();
    BaseCarManager* GetCarMgr();
    EventManager* GetEventMgr();
    CareerManager* GetCareerMgr();
    SponsorMng* GetSponsorMng();
    TuningManager* GetTuningManager();
    DecalsManager* GetDecalsManager();
    Gyroscope* GetGyroscope();
    IOManager* GetIOManager();
    RayCastManager* GetRayCastMgr();
    TrackManager* GetTrackMgr();
    RaceManager* GetRaceManager();
    // The current profile, null without a profile manager.
    PlayerProfile* GetCurrentProfile();

    RaceInfo m_raceInfo;
    bool m_raceControl = false;
    CustomResFactory m_resFactory;
    // Constructed before the device, which takes its scene manager from it.
    CustomTravikFactory m_travikFactory;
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
    // ms by which a won time attack beat its limit (negative), and the duel
    // gap at the last duel checkpoint.
    std::int32_t m_timeAttackMargin = 0;
    std::int32_t m_duelGap = 0;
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
