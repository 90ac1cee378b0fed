// The composition root's game: it creates the engine device and every
// manager of the game and wires them to one another, runs the frame's update
// and render, switches the menus and loads their scenes. Every subject reaches
// it through the Game it implements (game/base/Game.h); only the start-up
// (Application) and the tests name it.
#pragma once

#include "game/base/Game.h"
#include "game/track/CustomTravikFactory.h"

class GameRoot final : public Game
{
public:
    GameRoot();
    ~GameRoot() override;

    // Destroys the game there is and makes a new one (Game::s_pInstance).
    static void CreateGame();
    static void DestroyGame();

    bool Init() override;
    bool CleanUp() override;
    int GameUpdate(int dt) override;
    bool GameRender() override;
    void SetCurrentMenu(int menu, bool force) override;
    void CloseMenu(int menu) override;
    int GetCurrentMenu() const override;
    BaseState* GetCurrentState() const override;
    bool IsInRaceMode() const override;
    bool isGameplay() const override;
    bool canChangeCamera() const override;
    void Fade(int from, int to, int duration, bool force) override;
    bool OrientationLocked() const override;
    void SetRaceType(eRaceType raceType, int careerEvent) override;
    int OnTouch(int type, int x, int y, int controllerID) override;
    int OnGamePadAction(eGamePadActions action, int pad) override;
    void OnAcceleration(float x, float y, float z) override;
    int OnFlashEvent(ZavovoZO::Event& event) override;
    int OnSetGameData(const char* name, flint::FlashFX::Data& data) override;
    int GetPlayerCount() const override;
    int GetActivePlayersCount() const override;
    RaceCar* GetPlayer(int index) const override;
    RaceCar* GetPlayerByRank(int rank) const override;
    int GetTrafficCount() override;
    TrafficCar* GetTrafficCar(int index) override;
    bool EndTrackPreview(bool skip) override;
    bool UseHiResCarMeshType(bool hiRes) const override;
    void LoadScene() override;
    void FreeScene() override;
    void FileSystemResetWorkingDirectory() override;
    std::queue<std::string> GetResourceFileList(const char* folder, const char* extension) override;
    void GetTimeResetClockForProfiling() override;
    void GameRenderDebug() override;
    void HandleMemoryWarning() override;
    void DrawDebugPhysic() override;
    void DrawDebugAccelerometerSteering() override;
    void DrawDebugCarOrientation() override;
    Camera* GetCamera() const override;
    travik::scene::ICameraSceneNode* GetCameraNode() const override;
    SoundManager* GetSoundManager() override;
    FlashDataBase* GetFlashDB() override;
    TrafficManager* GetTrafficMgr() override;
    CWeatherManager* GetWeatherManager() override;
    CMinimapManager* GetMinimapManager() override;
    StateStack* GetStateStack() override;
    T_SWFManager* GetSWFMgr() override;
    ScriptManager* GetScriptMgr() override;
    TrophyManager* GetTrophyMgr() override;
    NavLineManager* GetNavLineMgr() override;
    ProfileManager* GetProfileManager() override;
    SceneObjectManager* GetSceneObjMgr() override;
    BaseCarManager* GetCarMgr() override;
    EventManager* GetEventMgr() override;
    CareerManager* GetCareerMgr() override;
    SponsorMng* GetSponsorMng() override;
    TuningManager* GetTuningManager() override;
    DecalsManager* GetDecalsManager() override;
    RayCastManager* GetRayCastMgr() override;
    TrackManager* GetTrackMgr() override;
    RaceManager* GetRaceManager() override;
    PlayerProfile* GetCurrentProfile() override;
    int GetProfileLanguage() override;

    // Constructed before the device, which takes its scene manager from it.
    CustomTravikFactory m_travikFactory;
};
