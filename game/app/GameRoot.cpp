/*
 * Builds the game, gives access to its managers and takes it apart again. The constructor makes
 * the device and the first singletons, and Init then mounts the archives, checks the start-up
 * files, fills the catalogue and career managers and opens the first menu. Other code reaches the
 * managers through s_pInstance and the getters, so the pointer is set as soon as the device is
 * made. The destructor works the other way: managers and scene go while the device still exists,
 * and the device is released near the end. A failed device leaves null pointers, which the later
 * steps test for.
 */
#include "game/app/GameRoot.h"
#include "game/net/NetworkManager.h"
#include "game/race/NetRaceLink.h"

#include "engine/collada/CColladaResFileManager.h"
#include "engine/device/IDevice.h"
#include "engine/io/DataScramble.h"
#include "engine/io/IFileSystem.h"
#include "engine/scene/CSceneManager.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/textures/CTextureManager.h"
#include "game/app/Application.h"
#include "game/base/GameConstants.h"
#include "game/base/IOManager.h"
#include "game/camera/Camera.h"
#include "game/catalog/CarManager.h"
#include "game/career/CareerManager.h"
#include "game/career/DecalsManager.h"
#include "game/career/EventManager.h"
#include "game/career/ProfileManager.h"
#include "game/career/SponsorMng.h"
#include "game/career/TrophyManager.h"
#include "game/career/TuningManager.h"
#include "game/fx/CMinimapManager.h"
#include "game/fx/CWeatherManager.h"
#include "game/fx/PostEffects.h"
#include "game/camera/BaseScene.h"
#include "game/level/RayCastManager.h"
#include "game/level/SceneObjectManager.h"
#include "game/race/GameCameraWorld.h"
#include "game/race/RaceManager.h"
#include "game/race/ScriptManager.h"
#include "game/sound/SoundManager.h"
#include "platform/hooks/AllocHooks.h"

#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISkin.h"
#include "engine/gui/IGUISpriteBank.h"
#include "engine/video/textures/ITexture.h"
#include "game/base/Accelerometer.h"
#include "game/base/Gyroscope.h"
#include "game/front/BaseState.h"
#include "game/front/CustomizeControls.h"
#include "game/net/GameMessages.h"
#include "game/net/OnlineSession.h"
#include "game/base/GameFolders.h"
#include "game/front/MenuData.h"
#include "game/app/SampleRaceSession.h"
#include "game/front/StateStack.h"
#include "game/level/NavLineManager.h"
#include "game/catalog/TrackManager.h"
#include "game/car/TrafficManager.h"
#include "game/front/FlashDataBase.h"
#include "game/base/StringManager.h"
#include "game/front/FlashFXHandler.h"
#include "game/front/T_SWFManager.h"
#include "game/app/MenuRows.h"
#include "game/app/StartupFiles.h"

#include <new>


namespace
{

// The texture archives, mounted once at start-up in this order.
const char* const kTextureArchives[] = {
    "trackTextures.zip",   "carTextures.zip",   "trafficTextures.zip",
    "objectsTextures.zip", "sceneTextures.zip", "particleTextures.zip",
};

// Touch picking reads the game camera's node and the size of the movie on a
// Flash plane, both above the level objects. Before a scene has made its game
// camera, the scene manager's active camera is the one that draws.
travik::scene::ICameraSceneNode* rayCastCameraNode()
{
    // Either camera may be absent early on, so the answer can be null.
    const Game* game = Game::s_pInstance;
    const Camera* camera = game ? game->GetCamera() : nullptr;
    if (travik::scene::ICameraSceneNode* node = camera ? camera->GetCameraNode() : nullptr)
        return node;
    return game && game->GetSceneManager() ? game->GetSceneManager()->getActiveCamera() : nullptr;
}

// Returns false and leaves width and height untouched when the plane has no movie, so the caller
// must check the result before using them.
bool rayCastMovieSize(int plane, int& width, int& height)
{
    const T_SWFManager* movies = T_SWFManager::Peek();
    const FlashFXHandler* movie = movies ? movies->GetFxByPlane(plane) : nullptr;
    if (!movie)
        return false;
    width = movie->GetW();
    height = movie->GetH();
    return true;
}

} // namespace

namespace
{
// A loaded profile's volumes go to the options movie's values and to the
// sound groups (1 music, 2 effects, 3 co-driver, 4 engine).
void applyProfileSettings(const PlayerProfile& profile)
{
    Game* game = Game::s_pInstance;
    if (!game)
        return;
    if (FlashDataBase* values = game->GetFlashDB())
    {
        // The options movie takes the profile's numbers as they are, while the sound manager below
        // wants fractions: a volume of 80 is written here as 80 and set there as 0.8.
        values->WriteToDB<double>(FDB_sound_master_lvl, profile.m_masterVolume);
        values->WriteToDB<double>(FDB_sound_music_lvl, profile.m_musicVolume);
        values->WriteToDB<double>(FDB_sound_sfx_lvl, profile.m_effectsVolume);
        values->WriteToDB<double>(FDB_sound_engine_lvl, profile.m_engineVolume);
        values->WriteToDB<double>(FDB_sound_co_driver_lvl, profile.m_coDriverVolume);
    }
    if (SoundManager* sound = SoundManager::Peek())
    {
        sound->SetMasterVolume(profile.m_masterVolume / 100.0f);
        sound->SetVolume(1, profile.m_musicVolume / 100.0f);
        sound->SetVolume(2, profile.m_effectsVolume / 100.0f);
        sound->SetVolume(4, profile.m_engineVolume / 100.0f);
        // Mind the order of the groups: the co-driver is 3 and the engine 4.
        sound->SetVolume(3, profile.m_coDriverVolume / 100.0f);
    }
    CustomizeControlsUpdateValuesFromProfile();
}
} // namespace

GameRoot::GameRoot()
{
    GameTrace::Note("Game::Game");
    // Installed before ProfileManager is first asked for below, so profiles loaded later find the
    // function in place.
    ProfileManager::s_applySettings = applyProfileSettings;
    RegisterGameMessages();
    // Static because the network manager keeps its address: it must outlive this object and serves
    // the next game as well.
    static NetRaceLink s_netLink;
    NetworkManager::GetInstance()->SetGameLink(&s_netLink);
    // The menus' cameras answer from this game (also installed at start-up).
    CameraWorld::SetDefault(&GameCameraWorld::Instance());
    // Application::Init set the size and driver type before this object was made. The last
    // argument makes the application the receiver of the engine's events.
    m_device = travik::createDevice(static_cast<travik::video::E_DRIVER_TYPE>(s_deviceDriverType),
                                    {NATIVE_SCREEN_WIDTH, NATIVE_SCREEN_HEIGHT}, 16, false,
                                    Application::m_DriverType != 0, false, Application::s_pInstance);
    GameTrace::Note(m_device ? "createDevice" : "createDevice failed");
    // Without a device the constructor carries on, and the scene manager is not fetched.
    if (m_device)
        m_sceneManager = dynamic_cast<travik::scene::CSceneManager*>(m_device->getSceneManager());
    StringManager::CreateStringManager();
    m_scene = nullptr;
    // Lends out the address of a member, which the destructor has to take back.
    if (travik::collada::CResFileManager::Inst)
        travik::collada::CResFileManager::Inst->setResFactory(&m_resFactory);
    // Set before the managers below are made, so that those looking up the game while starting
    // find it, with device and scene manager ready.
    s_pInstance = this;

    // These calls are made for their effect: the results are dropped, and the managers exist from
    // here on.
    T_SWFManager::GetInstance();
    FlashDataBase::GetInstance();
    RayCastManager::GetInstance();
    // Lets picking ask for camera and movie through function pointers, so the level code need not
    // know the classes above it. The pointers are static and outlast this object, so the
    // destructor puts the defaults back.
    RayCastManager::s_services.cameraNode = &rayCastCameraNode;
    RayCastManager::s_services.movieSize = &rayCastMovieSize;
    StateStack::GetInstance();
    Accelerometer::GetInstance();
    Gyroscope::GetInstance();
    ScriptManager::GetInstance();
    TrophyManager::GetInstance();
    NavLineManager::GetInstance();
    TrafficManager::GetInstance();
    SoundManager::GetInstance();
    CWeatherManager::GetInstance();
    IOManager::GetInstance();
    ProfileManager::GetInstance();

    m_memoryWarningLevel = -1;
    SetRaceType(RACE_NORMAL, -1);
    // The online service: "oconf.bar" in the data folder, its cached
    // configuration in the save folder; nothing is sent before the player
    // signs in.
    std::string version = Application::s_pInstance ? Application::s_pInstance->m_version : "";
    // Removes the space SetVersion appends: "1.0.2 " becomes "1.0.2". Without an application the
    // version is empty.
    while (!version.empty() && version.back() == ' ')
        version.pop_back();
    OnlineSession::Get().Configure(m_gAppPath, m_gSavPath, version);
}

// The order is the point here. Whatever uses a manager, the scene or the device is ended before
// the thing it uses, so a new manager needs its place chosen with care.
GameRoot::~GameRoot()
{
    GameTrace::Note("Game::~Game");
    OnlineSession::Get().Reset();
    SampleRaceDevelopment::End();
    // Runs while the state stack and the post effects still exist, since it works on both.
    CleanUp();
    IOManager::ManageInstance(true);
    // The movies are shut down before their manager is destroyed; Peek is tested because there may
    // be none.
    if (T_SWFManager* swf = T_SWFManager::Peek())
        swf->SWFUninit();
    T_SWFManager::ManageInstance(true);
    if (SoundManager* sound = SoundManager::Peek())
    {
        // Sounds stop before the sound system shuts down, and both before the manager goes.
        sound->StopAllSounds();
        sound->Shutdown();
    }
    SoundManager::ManageInstance(true);

    FlashDataBase::ManageInstance(true);
    RayCastManager::ManageInstance(true);
    RayCastManager::s_services = RayCastManager::DefaultServices();
    StateStack::ManageInstance(true);
    Accelerometer::ManageInstance(true);
    ScriptManager::ManageInstance(true);
    TrophyManager::ManageInstance(true);
    SceneObjectManager::ManageInstance(true);
    NavLineManager::ManageInstance(true);
    TrafficManager::ManageInstance(true);
    ProfileManager::ManageInstance(true);
    CarManager::ManageInstance(true);
    CWeatherManager::ManageInstance(true);
    CMinimapManager::ManageInstance(true);
    RaceManager::ManageInstance(true);
    SponsorMng::ManageInstance(true);
    TrackManager::DestroyInstance();

    // Built with the device's scene manager and in a CustomAlloc block, so it is destroyed by
    // hand, and before the device.
    if (m_postEffects)
    {
        GameTrace::Note("destroy PostEffects");
        m_postEffects->~PostEffects();
        CustomFree(m_postEffects);
        m_postEffects = nullptr;
    }
    FreeScene();

    StringManager::DestroyStringManager();
    EventManager::ManageInstance(true);
    CareerManager::ManageInstance(true);

    // The resource-file manager may outlive the device: it must not keep a
    // pointer to the factory that goes with this object.
    if (travik::collada::CResFileManager::Inst &&
        travik::collada::CResFileManager::Inst->getResFactory() == &m_resFactory)
        travik::collada::CResFileManager::Inst->setResFactory(nullptr);
    // m_debugFont is a member of this object; if printing still used it, the pointer would dangle.
    if (GetPrintScreenFont() == &m_debugFont)
        SetPrintScreenFont(nullptr);
    if (m_device)
    {
        GameTrace::Note("release device");
        // Gives up this object's reference to the device. The scene manager was obtained from the
        // device, so its pointer is cleared along with it.
        m_device->drop();
        m_device = nullptr;
        m_sceneManager = nullptr;
    }
    // Left alone if another game has taken the place in the meantime.
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

// The result of new is not kept because the constructor sets s_pInstance itself. If the allocation
// fails, there is no game and s_pInstance stays null.
void GameRoot::CreateGame()
{
    DestroyGame();
    void* block = CustomAlloc(sizeof(GameRoot));
    if (!block)
        return;
    new (block) GameRoot;
}

// Does nothing without a game, so CreateGame can call it every time. Destructor and CustomFree
// match the placement new there.
void GameRoot::DestroyGame()
{
    Game* game = s_pInstance;
    if (!game)
        return;
    game->~Game();
    CustomFree(game);
    s_pInstance = nullptr;
}

// The result says only whether the start-up files were found. The steps that depend on the device
// are passed over when there is none, and the managers are set up regardless.
bool GameRoot::Init()
{
    GameTrace::Note("Game::Init");
    MenuDataInit();
    travik::io::IFileSystem* fileSystem = m_device ? m_device->getFileSystem() : nullptr;
    travik::video::IVideoDriver* driver = m_device ? m_device->getVideoDriver() : nullptr;
    if (fileSystem)
    {
        // Comes before the archives, whose names are relative and are looked up from the data
        // folder.
        if (Application* app = Application::s_pInstance)
            fileSystem->changeWorkingDirectoryTo(app->m_dataPath.c_str());
        fileSystem->addObfuscationFileMap(travik::io::datascramble::MapFileName, travik::io::datascramble::MapKey,
                                          "");
    }
    // Set before the movies and the archives below can bring in textures.
    if (driver && driver->getTextureManager())
        driver->getTextureManager()->setFlag(travik::video::ETMF_KEEP_CLIENT_DATA, false);
    GetSWFMgr()->SWFInit();
    if (StringManager* strings = StringManager::GetInstance())
        strings->InitStrings(1);
    if (fileSystem)
        for (const char* archive : kTextureArchives)
            fileSystem->addZipFileArchive(archive, true, true, 1);
    // Said before anything else is loaded; the rest still loads, so that the
    // caller that stops the game on a missing file stops a whole one.
    bool startable = true;
    // Without a file system nothing is checked and startable stays true.
    if (fileSystem)
    {
        const Application* app = Application::s_pInstance;
        startable = CheckStartupFiles(*fileSystem, app ? app->m_dataPath : std::string(), stderr);
    }

    CarManager::GetInstance()->InitCarMng();
    TrafficManager::GetInstance()->InitCarMng();
    GetEventMgr()->Init();
    GetCareerMgr()->Init();
    GetTrackMgr()->Init();
    GetSponsorMng()->IUL_Init();
    GetTuningManager()->IUL_Init();
    GetDecalsManager()->IUL_Init();
    GetWeatherManager()->InitWeather();

    InitDebugFont();

    // Post effects exist only for driver type 1, so code using m_postEffects has to test it for
    // null.
    if (Application::m_DriverType == 1)
    {
        void* block = CustomAlloc(sizeof(PostEffects));
        if (block)
        {
            // Captures nothing and looks the game up at each call, so it stays valid when the game
            // is replaced and answers false when there is none.
            PostEffects::s_isRaceState = [] {
                const BaseState* state = s_pInstance ? s_pInstance->GetCurrentState() : nullptr;
                return state != nullptr && state->IsStateOfKind("GS_Race");
            };
            m_postEffects = new (block) PostEffects(m_device ? m_device->getSceneManager() : nullptr);
        }
    }
    // Last, because the menu opened here may use any of the tables loaded above. StartMenu is
    // given MENU_INIT and decides which menu it is.
    SetCurrentMenu(SampleRaceDevelopment::StartMenu(MENU_INIT), false);
    return startable;
}

// Closes the states before the menu data is released, then switches off a running effect. The post
// effects object itself is left to the destructor. The result is true on every path.
bool GameRoot::CleanUp()
{
    if (StateStack* stack = StateStack::Peek())
        stack->CleanUp();
    sMenuData::MenuDataRelease();
    if (m_postEffects && m_postEffects->IsEffectActive())
        m_postEffects->DesactivateEffect();
    return true;
}

// Null until a scene has been made, so callers have to test it.
Camera* GameRoot::GetCamera() const
{
    return m_scene ? m_scene->m_camera : nullptr;
}

travik::scene::ICameraSceneNode* GameRoot::GetCameraNode() const
{
    const Camera* camera = GetCamera();
    return camera ? camera->GetCameraNode() : nullptr;
}

// The getters ask for the singleton at every call and keep no pointer of their own, so none is
// left dangling when the destructor takes the managers away.
SoundManager* GameRoot::GetSoundManager() { return SoundManager::GetInstance(); }
FlashDataBase* GameRoot::GetFlashDB() { return FlashDataBase::GetInstance(); }
TrafficManager* GameRoot::GetTrafficMgr() { return TrafficManager::GetInstance(); }
CWeatherManager* GameRoot::GetWeatherManager() { return CWeatherManager::GetInstance(); }
CMinimapManager* GameRoot::GetMinimapManager() { return CMinimapManager::GetInstance(); }
StateStack* GameRoot::GetStateStack() { return StateStack::GetInstance(); }
T_SWFManager* GameRoot::GetSWFMgr() { return T_SWFManager::GetInstance(); }
ScriptManager* GameRoot::GetScriptMgr() { return ScriptManager::GetInstance(); }
TrophyManager* GameRoot::GetTrophyMgr() { return TrophyManager::GetInstance(); }
NavLineManager* GameRoot::GetNavLineMgr() { return NavLineManager::GetInstance(); }
ProfileManager* GameRoot::GetProfileManager() { return ProfileManager::GetInstance(); }
SceneObjectManager* GameRoot::GetSceneObjMgr() { return SceneObjectManager::GetInstance(); }
// Hands the manager out as its base class; Init goes to CarManager directly for InitCarMng.
BaseCarManager* GameRoot::GetCarMgr() { return CarManager::GetInstance(); }
EventManager* GameRoot::GetEventMgr() { return EventManager::GetInstance(); }
CareerManager* GameRoot::GetCareerMgr() { return CareerManager::GetInstance(); }
SponsorMng* GameRoot::GetSponsorMng() { return SponsorMng::GetInstance(); }
TuningManager* GameRoot::GetTuningManager() { return TuningManager::GetInstance(); }
DecalsManager* GameRoot::GetDecalsManager() { return DecalsManager::GetInstance(); }
RayCastManager* GameRoot::GetRayCastMgr() { return RayCastManager::GetInstance(); }
TrackManager* GameRoot::GetTrackMgr() { return TrackManager::GetInstance(); }
RaceManager* GameRoot::GetRaceManager() { return RaceManager::GetInstance(); }

// Uses Peek and returns null if there is no profile manager, so it can be called early or late in
// the game's life.
PlayerProfile* GameRoot::GetCurrentProfile()
{
    ProfileManager* profiles = ProfileManager::Peek();
    return profiles ? profiles->GetPlayerProfile(profiles->GetCurrentProfile()) : nullptr;
}

// -1 stands for no profile; Application::Init likewise treats a negative language as not chosen
// yet.
int GameRoot::GetProfileLanguage()
{
    const PlayerProfile* profile = GetCurrentProfile();
    return profile ? profile->GetCurrentLanguage() : -1;
}
