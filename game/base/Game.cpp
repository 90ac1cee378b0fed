/*
 * Builds, starts and tears down the single game object and gives access to its managers.
 * CreateGame constructs it in custom-allocated memory; the constructor makes the engine device,
 * publishes s_pInstance and creates a first group of managers. Init then needs that device's file
 * system and driver to mount the archives, initialise the career, car and track managers and open
 * the first menu. Tear-down runs through DestroyGame: the destructor stops the states, destroys
 * managers, effects and scene, and drops the device after them. The helpers near the top are
 * callbacks that the constructor installs in the profile and ray-cast managers.
 */
#include "game/base/Game.h"

#include "app/hooks/AllocHooks.h"
#include "engine/collada/CColladaResFileManager.h"
#include "engine/device/IDevice.h"
#include "engine/io/DataScramble.h"
#include "engine/io/IFileSystem.h"
#include "engine/scene/CSceneManager.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/textures/CTextureManager.h"
#include "game/base/Application.h"
#include "game/base/GameConstants.h"
#include "game/base/IOManager.h"
#include "game/camera/Camera.h"
#include "game/car/CarManager.h"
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
#include "game/level/BaseScene.h"
#include "game/level/RayCastManager.h"
#include "game/level/SceneObjectManager.h"
#include "game/race/RaceManager.h"
#include "game/race/ScriptManager.h"
#include "game/sound/SoundManager.h"

#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISkin.h"
#include "engine/gui/IGUISpriteBank.h"
#include "engine/video/textures/ITexture.h"
#include "game/states/Accelerometer.h"
#include "game/states/Gyroscope.h"
#include "game/states/BaseState.h"
#include "game/states/MenuData.h"
#include "game/race/SampleRaceSession.h"
#include "game/states/StateStack.h"
#include "game/track/NavLineManager.h"
#include "game/track/TrackManager.h"
#include "game/traffic/TrafficManager.h"
#include "game/ui/FlashDataBase.h"
#include "game/ui/StringManager.h"
#include "game/ui/FlashFXHandler.h"
#include "game/ui/T_SWFManager.h"

#include <new>

Game* Game::s_pInstance = nullptr;
// The constructor reads the size when it makes the device, so another size must be set before
// CreateGame. The default 480 x 320 lies exactly on the low-resolution limit of DeviceConfig.
std::int32_t Game::NATIVE_SCREEN_WIDTH = 480;
std::int32_t Game::NATIVE_SCREEN_HEIGHT = 320;
std::int32_t Game::m_numberOfOpponents = 5;
std::int32_t Game::s_nSlowMotion = 1;
std::int32_t Game::s_nTrueDT = 0;
std::int32_t Game::m_defaultTrackID = 1;
std::int32_t Game::m_defaultCarID = 42;
std::int32_t Game::s_deviceDriverType = travik::video::EDT_OGLES2;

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
    const Game* game = Game::s_pInstance;
    const Camera* camera = game ? game->GetCamera() : nullptr;
    // A scene camera that has no node yet is treated like a missing camera and falls through to
    // the scene manager's active one.
    if (travik::scene::ICameraSceneNode* node = camera ? camera->GetCameraNode() : nullptr)
        return node;
    return game && game->GetSceneManager() ? game->GetSceneManager()->getActiveCamera() : nullptr;
}

bool rayCastMovieSize(int plane, int& width, int& height)
{
    const T_SWFManager* movies = T_SWFManager::Peek();
    const FlashFXHandler* movie = movies ? movies->GetFxByPlane(plane) : nullptr;
    // The outputs are left unwritten on this path, so a caller may use them only after a true
    // result.
    if (!movie)
        return false;
    width = movie->GetW();
    height = movie->GetH();
    return true;
}

} // namespace

void Game::RaceInfo::SetCheckPointTime(int checkpoint, int time)
{
    // With two stored times, checkpoint 2 overwrites index 1, while checkpoint 3 is appended. A
    // checkpoint of 5 is also just appended, landing at index 2 and not 4, so times must arrive in
    // order to keep their places. The test for 1 comes first because 0 would pass the size test
    // and then wrap around when 1 is subtracted.
    if (checkpoint >= 1 && static_cast<std::size_t>(checkpoint) <= m_checkPointTimes.size())
        m_checkPointTimes[static_cast<std::size_t>(checkpoint) - 1] = time;
    else
        m_checkPointTimes.push_back(time);
}

namespace
{
// A loaded profile's volumes go to the options movie's values and to the
// sound groups (1 music, 2 effects, 3 co-driver, 4 engine).
void applyProfileSettings(const PlayerProfile& profile)
{
    // The hook is a plain function pointer with no object of its own, so it finds the game through
    // s_pInstance and does nothing when there is none.
    Game* game = Game::s_pInstance;
    if (!game)
        return;
    if (FlashDataBase* values = game->GetFlashDB())
    {
        values->WriteToDB<double>(FDB_sound_master_lvl, profile.m_masterVolume);
        values->WriteToDB<double>(FDB_sound_music_lvl, profile.m_musicVolume);
        values->WriteToDB<double>(FDB_sound_sfx_lvl, profile.m_effectsVolume);
        values->WriteToDB<double>(FDB_sound_engine_lvl, profile.m_engineVolume);
        values->WriteToDB<double>(FDB_sound_co_driver_lvl, profile.m_coDriverVolume);
    }
    if (SoundManager* sound = SoundManager::Peek())
    {
        // A stored level of 75 reaches the sound manager as 0.75, while the options values above
        // receive 75 itself. The float divisor keeps the fraction whatever number type the profile
        // uses.
        sound->SetMasterVolume(profile.m_masterVolume / 100.0f);
        sound->SetVolume(1, profile.m_musicVolume / 100.0f);
        sound->SetVolume(2, profile.m_effectsVolume / 100.0f);
        sound->SetVolume(4, profile.m_engineVolume / 100.0f);
        sound->SetVolume(3, profile.m_coDriverVolume / 100.0f);
    }
}
} // namespace

Game::Game()
{
    GameTrace::Note("Game::Game");
    // Installed before the profile manager is created further down, so the hook is in place for
    // whatever profile that manager loads. The Flash values and the sound manager, which the hook
    // writes to, are also created ahead of it.
    ProfileManager::s_applySettings = applyProfileSettings;
    RegisterGameMessages();
    m_device = travik::createDevice(static_cast<travik::video::E_DRIVER_TYPE>(s_deviceDriverType),
                                    {NATIVE_SCREEN_WIDTH, NATIVE_SCREEN_HEIGHT}, 16, false,
                                    Application::m_DriverType != 0, false, GetApp());
    GameTrace::Note(m_device ? "createDevice" : "createDevice failed");
    // If the device could not be made, both pointers stay null and construction goes on. Later
    // code therefore tests m_device before using it.
    if (m_device)
        m_sceneManager = dynamic_cast<travik::scene::CSceneManager*>(m_device->getSceneManager());
    StringManager::CreateStringManager();
    m_scene = nullptr;
    if (travik::collada::CResFileManager::Inst)
        travik::collada::CResFileManager::Inst->setResFactory(&m_resFactory);
    // Set before the managers below are created, so code they run can already reach the game and
    // its device. While createDevice itself runs, s_pInstance is still null.
    s_pInstance = this;

    T_SWFManager::GetInstance();
    FlashDataBase::GetInstance();
    RayCastManager::GetInstance();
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
}

Game::~Game()
{
    GameTrace::Note("Game::~Game");
    SampleRaceDevelopment::End();
    // Comes before any manager is destroyed, because it cleans up the state stack and may switch
    // off an active post effect, and both must still exist for that.
    CleanUp();
    IOManager::ManageInstance(true);
    if (T_SWFManager* swf = T_SWFManager::Peek())
        swf->SWFUninit();
    T_SWFManager::ManageInstance(true);
    if (SoundManager* sound = SoundManager::Peek())
    {
        // Sounds are stopped and the manager shut down while the object still exists; the instance
        // itself goes only afterwards.
        sound->StopAllSounds();
        sound->Shutdown();
    }
    SoundManager::ManageInstance(true);

    FlashDataBase::ManageInstance(true);
    RayCastManager::ManageInstance(true);
    // Puts the default callbacks back in place of the two from this file, which look things up
    // through the game that is now going away.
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

    // The object was built with placement new in a CustomAlloc block, so it needs an explicit
    // destructor call and CustomFree; plain delete would hand the block to the wrong allocator. It
    // was given the device's scene manager, so it must go before the device is dropped.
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
    // m_debugFont is a member of this object, so the print-screen code would be left with a
    // dangling pointer. A font set by someone else is kept.
    if (GetPrintScreenFont() == &m_debugFont)
        SetPrintScreenFont(nullptr);
    if (m_device)
    {
        GameTrace::Note("release device");
        // Releases this object's reference. The scene manager was obtained from the device and
        // never held separately, so its pointer is cleared together with it.
        m_device->drop();
        m_device = nullptr;
        m_sceneManager = nullptr;
    }
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

void Game::CreateGame()
{
    // An existing game is destroyed first, so two never overlap. If the allocation then fails,
    // s_pInstance stays null, and that is how a caller can tell.
    DestroyGame();
    void* block = CustomAlloc(sizeof(Game));
    if (!block)
        return;
    // The returned pointer is not kept, since the constructor stores it in s_pInstance itself.
    new (block) Game;
}

void Game::DestroyGame()
{
    Game* game = s_pInstance;
    if (!game)
        return;
    // s_pInstance stays set while the destructor runs, so managers being destroyed can still reach
    // the game. The memory is freed only after that, with the counterpart of the CustomAlloc in
    // CreateGame.
    game->~Game();
    CustomFree(game);
    s_pInstance = nullptr;
}

bool Game::Init()
{
    GameTrace::Note("Game::Init");
    sMenuData::MenuDataInit();
    travik::io::IFileSystem* fileSystem = m_device ? m_device->getFileSystem() : nullptr;
    travik::video::IVideoDriver* driver = m_device ? m_device->getVideoDriver() : nullptr;
    if (fileSystem)
    {
        // The archives below and the debug font are opened by bare file names, so the working
        // directory has to be the data folder before they are requested. Without an application
        // the current directory is kept.
        if (Application* app = GetApp())
            fileSystem->changeWorkingDirectoryTo(app->m_dataPath.c_str());
        fileSystem->addObfuscationFileMap(travik::io::datascramble::MapFileName, travik::io::datascramble::MapKey,
                                          "");
    }
    if (driver && driver->getTextureManager())
        driver->getTextureManager()->setFlag(travik::video::ETMF_KEEP_CLIENT_DATA, false);
    GetSWFMgr()->SWFInit();
    if (StringManager* strings = StringManager::GetInstance())
        strings->InitStrings(1);
    if (fileSystem)
        for (const char* archive : kTextureArchives)
            fileSystem->addZipFileArchive(archive, true, true, 1);

    // The managers are initialised after the strings are loaded and the archives mounted, so both
    // are available to them.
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

    // Driver type 1 is also the value for which DeviceConfig picks device type 2. With any other
    // driver m_postEffects stays null, so each use has to test it.
    if (Application::m_DriverType == 1)
    {
        void* block = CustomAlloc(sizeof(PostEffects));
        if (block)
        {
            // Set before the effects object is constructed. The lambda captures nothing and looks
            // up the game on each call, so it answers false when there is no game or no current
            // state.
            PostEffects::s_isRaceState = [] {
                const BaseState* state = s_pInstance ? s_pInstance->GetCurrentState() : nullptr;
                return state != nullptr && state->IsStateOfKind("GS_Race");
            };
            m_postEffects = new (block) PostEffects(m_device ? m_device->getSceneManager() : nullptr);
        }
    }
    // Left to the end because opening a menu may use anything set up above. StartMenu receives
    // MENU_INIT and its result decides which menu opens.
    SetCurrentMenu(SampleRaceDevelopment::StartMenu(MENU_INIT), false);
    return true;
}

// The bitmap font of the data folder becomes the GUI skin's default font, in
// which the debug text is drawn; without it the skin keeps its own.
void Game::InitDebugFont()
{
    travik::gui::IGUIEnvironment* gui = m_device ? m_device->getGUIEnvironment() : nullptr;
    travik::gui::IGUISkin* skin = gui ? gui->getSkin() : nullptr;
    // Without a device, GUI or skin the print-screen font is left untouched.
    if (!skin)
        return;
    if (travik::gui::IGUIFont* font = gui->getFont("font_simple1.bmp"))
    {
        auto* bitmapFont = dynamic_cast<travik::gui::IGUIFontBitmap*>(font);
        if (travik::gui::IGUISpriteBank* bank = bitmapFont ? bitmapFont->getSpriteBank() : nullptr)
        {
            // Glyph textures get linear filtering for both shrinking and enlarging. A font that is
            // not a bitmap font, or has no sprite bank, skips this step but still becomes the
            // default font.
            for (std::uint32_t i = 0; i < bank->getTextureCount(); ++i)
            {
                if (const auto texture = bank->getTexture(i))
                {
                    texture->setMinFilter(travik::video::ETFT_LINEAR);
                    texture->setMagFilter(travik::video::ETFT_LINEAR);
                }
            }
        }
        skin->setFont(font, travik::gui::EGDF_DEFAULT);
    }
    m_debugFont.m_skin = skin;
    SetPrintScreenFont(&m_debugFont);
}

void Game::SkinFont::draw(const wchar_t* text, const travik::core::rect<std::int32_t>& position,
                          travik::video::SColor color)
{
    // The font is looked up at each draw and not stored, so replacing the skin's default font
    // takes effect at once.
    if (travik::gui::IGUIFont* font = m_skin ? m_skin->getFont(travik::gui::EGDF_DEFAULT) : nullptr)
        font->draw(text, position, color, false, false, nullptr);
}

bool Game::CleanUp()
{
    // Peek is used because this also runs from the destructor, where a missing stack should simply
    // be skipped.
    if (StateStack* stack = StateStack::Peek())
        stack->CleanUp();
    sMenuData::MenuDataRelease();
    if (m_postEffects && m_postEffects->IsEffectActive())
        m_postEffects->DesactivateEffect();
    return true;
}

Application* Game::GetApp()
{
    return Application::s_pInstance;
}

Camera* Game::GetCamera() const
{
    // The result can be null even with a scene, as long as that scene has not made its camera.
    return m_scene ? m_scene->m_camera : nullptr;
}

travik::scene::ICameraSceneNode* Game::GetCameraNode() const
{
    const Camera* camera = GetCamera();
    return camera ? camera->GetCameraNode() : nullptr;
}

// These getters go through GetInstance. Code that must cope with an absent manager, such as the
// destructor, uses Peek and tests for null.
SoundManager* Game::GetSoundManager() { return SoundManager::GetInstance(); }
FlashDataBase* Game::GetFlashDB() { return FlashDataBase::GetInstance(); }
Accelerometer* Game::GetAccelerometer() { return Accelerometer::GetInstance(); }
TrafficManager* Game::GetTrafficMgr() { return TrafficManager::GetInstance(); }
CWeatherManager* Game::GetWeatherManager() { return CWeatherManager::GetInstance(); }
CMinimapManager* Game::GetMinimapManager() { return CMinimapManager::GetInstance(); }
StateStack* Game::GetStateStack() { return StateStack::GetInstance(); }
T_SWFManager* Game::GetSWFMgr() { return T_SWFManager::GetInstance(); }
ScriptManager* Game::GetScriptMgr() { return ScriptManager::GetInstance(); }
TrophyManager* Game::GetTrophyMgr() { return TrophyManager::GetInstance(); }
NavLineManager* Game::GetNavLineMgr() { return NavLineManager::GetInstance(); }
ProfileManager* Game::GetProfileManager() { return ProfileManager::GetInstance(); }
SceneObjectManager* Game::GetSceneObjMgr() { return SceneObjectManager::GetInstance(); }
BaseCarManager* Game::GetCarMgr() { return CarManager::GetInstance(); }
EventManager* Game::GetEventMgr() { return EventManager::GetInstance(); }
CareerManager* Game::GetCareerMgr() { return CareerManager::GetInstance(); }
SponsorMng* Game::GetSponsorMng() { return SponsorMng::GetInstance(); }
TuningManager* Game::GetTuningManager() { return TuningManager::GetInstance(); }
DecalsManager* Game::GetDecalsManager() { return DecalsManager::GetInstance(); }
Gyroscope* Game::GetGyroscope() { return Gyroscope::GetInstance(); }
IOManager* Game::GetIOManager() { return IOManager::GetInstance(); }
RayCastManager* Game::GetRayCastMgr() { return RayCastManager::GetInstance(); }
TrackManager* Game::GetTrackMgr() { return TrackManager::GetInstance(); }
RaceManager* Game::GetRaceManager() { return RaceManager::GetInstance(); }

PlayerProfile* Game::GetCurrentProfile()
{
    // Asks for the profile at the manager's current index, so the answer follows a change of
    // profile and should not be cached across one.
    ProfileManager* profiles = ProfileManager::Peek();
    return profiles ? profiles->GetPlayerProfile(profiles->GetCurrentProfile()) : nullptr;
}

travik::IDevice* GetGameDevice()
{
    // Null covers both a missing game and a game whose device could not be made, so callers need
    // just one test.
    return Game::s_pInstance ? Game::s_pInstance->m_device : nullptr;
}
