/*
 * Drives the game from the platform's calls. CreateInstance makes the one application, and Init
 * builds the game, loads profile and language, then starts network and sound. After that Update
 * runs a frame per call, measuring time from m_frameTime and placing the game's update between
 * receiving and sending packets. PauseGame and ResumeGame switch m_isPaused, which stops Update
 * outright offline but in a network game only holds the game's time still. Input comes in through
 * onEvent and the Read methods and is passed to the game if there is one.
 */
#include "game/app/Application.h"

#include "engine/core/memory/CProcessBufferHeap.h"
#include "engine/core/thread/CTaskHandler.h"
#include "engine/device/IDevice.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/video/IVideoDriver.h"
#include "flash/script/flint_value.h"
#include "game/base/DeviceConfig.h"
#include "game/base/GameFolders.h"
#include "game/app/GameRoot.h"
#include "game/base/GameClock.h"
#include "game/car/RaceCar.h"
#include "game/career/ProfileManager.h"
#include "game/net/rooms/CMatching.h"
#include "game/net/NetworkManager.h"
#include "game/race/GS_Race.h"
#include "game/sound/SoundManager.h"
#include "game/front/Keyboard.h"
#include "game/front/MenuData.h"
#include "game/front/MenuPageSupport.h"
#include "game/front/StateStack.h"
#include "game/ui/GS_MenuMain.h"
#include "game/ui/MenuSignIn.h"
#include "game/base/StringManager.h"
#include "game/front/T_SWFManager.h"
#include "netlib/COnline.h"
#include "platform/bps.h"
#include "platform/hooks/AllocHooks.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <new>

// Owns a block from CustomAlloc, which DestroyInstance must give back; null while there is no
// application.
Application* Application::s_pInstance = nullptr;

namespace
{

// Engine key codes and the pad button each presses, in search order.
struct KeyButton
{
    int key;
    int button;
};

// The button is a bit number: onEvent sends 1u << button, so key 38 gives mask 1 and key 13 gives
// 0x8000. The table uses the numbers 0 to 31 once apiece, which fills a 32-bit mask; a further
// button would not fit.
const KeyButton kKeyLayout[] = {
    {38, 0},   {40, 1},   {37, 2},   {39, 3},   {70, 4},   {77, 5},   {81, 10},  {87, 11},
    {69, 12},  {82, 13},  {78, 14},  {65, 6},   {83, 7},   {68, 8},   {32, 9},   {13, 15},
    {27, 16},  {115, 17}, {116, 18}, {117, 19}, {118, 20}, {119, 21}, {122, 22}, {9, 23},
    {16, 24},  {17, 25},  {187, 26}, {49, 27},  {50, 28},  {51, 29},  {52, 30},  {79, 31},
};

bool networkGameActive()
{
    return netlib::GetOnline()->IsOnlineGame();
}

// Chooses by the run-time type of the service, so a COnlineImpl is initialised through its own
// class.
void initializeNetworkGame()
{
    netlib::COnline* online = netlib::GetOnline();
    if (auto* impl = dynamic_cast<netlib::COnlineImpl*>(online))
        impl->Initialize();
    else
        online->Initialize();
}

// Returns the current state cast to State, or null if there is no game, no state or one of another
// kind. The compiler cannot check that name and State belong together; the cast relies on the
// caller passing a matching pair.
template <class State> State* currentStateOfKind(const char* name)
{
    Game* game = Game::s_pInstance;
    BaseState* state = game ? game->GetCurrentState() : nullptr;
    return state && state->IsStateOfKind(name) ? static_cast<State*>(state) : nullptr;
}

// Drops the event if the game, its scene manager or an active camera is absent.
void passToActiveCamera(const travik::SEvent& event)
{
    Game* game = Game::s_pInstance;
    travik::scene::CSceneManager* scene = game ? game->GetSceneManager() : nullptr;
    if (travik::scene::ICameraSceneNode* camera = scene ? scene->getActiveCamera() : nullptr)
        camera->onEvent(event);
}

} // namespace

// The keyboard is built in a CustomAlloc block, so RemoveKeyboard and not delete must end it. If
// the allocation fails the pointer stays null and GetKeyboard tries again.
Application::Application()
{
    SetCurrent(this);
    void* block = CustomAlloc(sizeof(Keyboard));
    m_keyboard = block ? new (block) Keyboard : nullptr;
    SetVersion("1.0.2");
}

// Takes things down in order: the online service, then the game, then the keyboard and the worker.
// The current application is cleared only if it is still this one.
Application::~Application()
{
    GameTrace::Note("Application::~Application");
    GameTrace::Note("COnlineImpl::Destroy");
    netlib::COnline::Destroy();
    GameRoot::DestroyGame();
    RemoveKeyboard();
    // The worker started by Init ends with the application, so a later one
    // starts from an idle queue.
    travik::task::CCpuTaskHandler::exit();
    if (Current() == this)
        SetCurrent(nullptr);
}

// The old application goes first, so two never exist together. If the allocation fails,
// s_pInstance is left null.
void Application::CreateInstance(const char* dataPath, int driverType, int option, int, int)
{
    DestroyInstance();
    void* block = CustomAlloc(sizeof(Application));
    if (!block)
        return;
    // Set before Init runs, because the GameRoot created there hands s_pInstance to the device as
    // event receiver and reads the version and data path through it.
    s_pInstance = new (block) Application;
    s_pInstance->Init(dataPath, driverType, option, 1024, 600);
}

void Application::DestroyInstance()
{
    Application* app = s_pInstance;
    if (!app)
        return;
    // The object was made by placement new, so it is destroyed by hand before its block is freed.
    // s_pInstance stays set meanwhile, and code run by the destructor can still reach the
    // application.
    app->~Application();
    CustomFree(app);
    s_pInstance = nullptr;
}

void Application::Init(const char* dataPath, int driverType, int, int width, int height)
{
    GameTrace::Note("Application::Init");
    // The driver type and screen size must be set before CreateGame, whose constructor makes the
    // device from them.
    m_DriverType = driverType;
    Game::NATIVE_SCREEN_WIDTH = width;
    Game::NATIVE_SCREEN_HEIGHT = height;
    // Where the multiplayer page was to open belongs to the game that ended:
    // a new game opens it at its first screen.
    MenuReturn::Reset();
    GS_MenuMain::isFromShouldGoMultiMenu = false;
    GameRoot::CreateGame();
    // Needed before game->Init, which makes this path the working directory.
    m_dataPath = dataPath ? dataPath : "";
    GameTrace::Note("CCpuTaskHandler::init");
    travik::task::CCpuTaskHandler::init(1);
    travik::core::setProcessBufferHeapSize(0x80000);
    DeviceConfig::SetupGameForDevice();
    Game* game = Game::s_pInstance;
    // False from game->Init means a start-up file is missing. A game that could not be allocated
    // does not count as missing data.
    m_dataMissing = game && !game->Init();
    // Read after game->Init, so that its loading time does not enter the first frame's dt.
    m_frameTime = GameClock::Now();
    m_isInitialized = true;

    // The save folder, the one place the game writes, is made once the
    // start-up files are all there.
    if (game && !m_dataMissing && !m_gSavPath.empty())
    {
        // With an error code the call does not throw, and start-up goes on if the folder cannot be
        // made.
        std::error_code ignored;
        std::filesystem::create_directories(m_gSavPath, ignored);
    }
    if (game)
    {
        ProfileManager* profiles = game->GetProfileManager();
        // Without them, for a shell that then ends the program, the
        // profiles are read and made in memory but not written.
        profiles->m_savesHeld = m_dataMissing && s_writesOnlyWhenStartable;
        // The order matters: the second call leaves the player's profile as the current one, which
        // the language below is read from.
        profiles->SetCurrentProfile(ProfileManager::PROFILE_INIT);
        profiles->SetCurrentProfile(ProfileManager::PROFILE_PLAYER);
        PlayerProfile* profile = game->GetCurrentProfile();
        int language = profile ? profile->GetCurrentLanguage() : -1;
        // A negative language means none was chosen yet. The device's is then stored and saved, so
        // a German device gives 3. A device language outside the table gives -1, and the string
        // manager keeps the language it has.
        if (language < 0)
        {
            language = GetDeviceLanguage();
            if (profile)
                profile->SetCurrentLanguage(language);
            profiles->SaveCurrentProfile();
        }
        // Released only after the save above, so that the hold covers it.
        profiles->m_savesHeld = false;
        StringManager* strings = StringManager::GetInstance();
        if (language >= 0 && strings)
            strings->m_language = language;
        if (strings)
            strings->RefreshPacks(1);
        if (travik::video::IVideoDriver* driver = GetDevice() ? GetDevice()->getVideoDriver() : nullptr)
        {
            driver->setOption(0x100, true);
            driver->setClearColor(travik::video::SColor(0, 0, 0, 0));
            driver->clearBuffers(1);
        }
    }
    GameTrace::Note("COnlineImpl::Initialize");
    initializeNetworkGame();
    if (game)
        game->GetSoundManager()->Init();
}

int Application::GetDeviceLanguage()
{
    char* language = nullptr;
    char* country = nullptr;
    int result = -1;
    if (locale_get(&language, &country) == BPS_SUCCESS && language && std::strlen(language) >= 2)
    {
        static const struct
        {
            const char* code;
            int index;
        } kLanguages[] = {{"en", 1}, {"fr", 2}, {"es", 4}, {"ja", 6}, {"de", 3},
                          {"it", 5}, {"pt", 7}, {"zh", 8}, {"ko", 9}};
        for (const auto& entry : kLanguages)
        {
            // Comparing two characters lets a longer code such as "en_US" match "en" too.
            if (std::strncmp(language, entry.code, 2) == 0)
            {
                result = entry.index;
                break;
            }
        }
    }
    // The strings come from locale_get and are freed here on every path, found or not.
    bps_free(language);
    bps_free(country);
    return result;
}

void Application::Update()
{
    // Read once, so that the steps of this frame agree on it even if the connection is ended
    // halfway.
    const bool network = networkGameActive();
    // Leaves before m_frameTime is renewed, so after an offline pause it still holds the time of
    // the last frame that ran.
    if (m_isPaused && !network)
        return;
    if (network)
        netlib::GetOnline()->ReceivePackets();
    Game* game = Game::s_pInstance;
    // The device may deliver input to onEvent here, so a pause made by a key already counts
    // further down in this frame.
    if (travik::IDevice* device = GetDevice())
        device->run();
    const bool skipFrame = game && game->GetStateStack()->DoStateChange();

    // Read after the state change, so a slow change falls into this dt, which the game does not
    // get when the frame is skipped.
    const std::uint32_t now = GameClock::Now();
    // Makes dt zero while a pause is requested. ResumeGame sets such a request in most races, so
    // the race does not jump ahead by the time it stood paused.
    if (m_requestPauseMenu || m_requestGamePause)
        m_frameTime = now;
    // Unsigned subtraction stays right when the clock wraps: 0x10 - 0xFFFFFFF0 is 0x20, or 32 ms.
    const std::uint32_t dt = now - m_frameTime;

    // A network game cannot wait for ever for a player whose device paused
    // the game in a race.
    if (m_isPaused && game && MenuRow(game->GetCurrentMenu()).raceKind != 0)
    {
        // Only a network game gets here paused. At 33 ms a frame the limit of 7500 is passed on
        // frame 228, at 7524.
        m_pausedTime += dt;
        if (m_pausedTime > NETWORK_PAUSE_LIMIT_MS)
        {
            NetworkManager::GetInstance()->TerminateConnection();
            if (GS_Race* race = currentStateOfKind<GS_Race>("GS_Race"))
            {
                // A race still loading only raises the lost-link flag, which the block below
                // handles in this same call; a loaded one goes to its in-game menu.
                if (race->IsLoading())
                    NetworkManager::GetInstance()->m_lostLink = true;
                else
                    race->PauseToIGM(12);
            }
        }
    }

    NetworkManager* manager = NetworkManager::GetInstance();
    if (network && manager->m_lostLink)
    {
        // The message is shown and the flag cleared only with the multiplayer menu up; on another
        // screen the flag stays set while the connection is ended.
        if (game && currentStateOfKind<GS_MenuMain>("GS_MenuMain") && game->GetCurrentMenu() == MENU_MULTIPLAYER)
        {
            const StringManager* strings = StringManager::GetInstance();
            const char* text = strings ? strings->GetString(0x60107) : nullptr;
            const flint::as_value args[2] = {flint::as_value(text ? text : ""), flint::as_value("menu_10")};
            game->GetSWFMgr()->SWFInvokeASCallback(4, "_root", "showErrorMessage", args, 2);
            manager->m_lostLink = false;
        }
        manager->TerminateConnection();
    }
    if (network)
    {
        netlib::GetOnline()->Update();
        manager->Update(static_cast<int>(dt));
    }
    if (!skipFrame && game)
    {
        // A paused network game is still updated, but with no time passing, and it is not drawn.
        game->GameUpdate(m_isPaused ? 0 : static_cast<int>(dt));
        if (!m_isPaused)
            game->GameRender();
    }
    // Sent after the game's update, so what it queued goes out in the same frame.
    if (network)
        netlib::GetOnline()->SendPackets();
    m_frameTime = now;
}

// A second call while paused does nothing. Otherwise m_pausedTime would start again and the
// network limit could be put off.
void Application::PauseGame()
{
    if (m_isPaused)
        return;
    GameTrace::Note("Application::PauseGame");
    m_isPaused = true;
    m_pausedTime = 0;
    if (SoundManager* sound = SoundManager::Peek())
    {
        sound->PauseAllSounds();
        sound->SuspendEngine();
    }
}

void Application::ResumeGame()
{
    if (!m_isPaused)
        return;
    GameTrace::Note("Application::ResumeGame");
    m_isPaused = false;
    if (GS_MenuMain* menu = currentStateOfKind<GS_MenuMain>("GS_MenuMain"))
        if (RaceCar* car = menu->GetGarageCar())
            car->RegenerateTexture();
    if (SoundManager* sound = SoundManager::Peek())
    {
        // The reverse of PauseGame: the engine must run again before its sounds resume.
        sound->ResumeEngine();
        sound->ResumeAllSounds();
    }
    if (Game* game = Game::s_pInstance)
    {
        // Kind 0 is no race and kind 3 is left to run on; the others come back to the pause menu.
        const int kind = MenuRow(game->GetCurrentMenu()).raceKind;
        if (kind != 0 && kind != 3)
            m_requestPauseMenu = true;
    }
}

// Returns true on every path, so an event counts as handled whether or not anything used it.
bool Application::onEvent(const travik::SEvent& event)
{
    Game* game = Game::s_pInstance;
    switch (event.EventType)
    {
    case travik::EET_MOUSE_INPUT_EVENT:
    {
        int kind = -1;
        // Translates the engine's event numbers to the game's: 0 to 0, 3 to 2 and 6 to 1. Other
        // mouse events, such as moves of another number, end here without reaching game or camera.
        switch (event.MouseInput.Event)
        {
        case 0:
            kind = 0;
            break;
        case 3:
            kind = 2;
            break;
        case 6:
            kind = 1;
            break;
        default:
            return true;
        }
        char caption[64];
        std::snprintf(caption, sizeof caption, "%s - (%d, %d)", "Molvan 6", event.MouseInput.X, event.MouseInput.Y);
        wchar_t wide[64];
        std::size_t i = 0;
        // The bound keeps one place for the terminating zero. Even with two 11-character numbers
        // the caption has 37 characters, so 64 are enough.
        for (; caption[i] && i + 1 < sizeof wide / sizeof wide[0]; ++i)
            wide[i] = static_cast<wchar_t>(static_cast<signed char>(caption[i]));
        wide[i] = L'\0';
        if (travik::IDevice* device = GetDevice())
            device->setWindowCaption(wide);
        if (game)
            game->AddMouseEvent(kind, event.MouseInput.X, event.MouseInput.Y, 0);
        passToActiveCamera(event);
        return true;
    }
    case travik::EET_KEY_INPUT_EVENT:
        // A typed character (no key of its own): it types into the field
        // being edited, and does nothing anywhere else.
        if (event.KeyInput.Key == 0)
        {
            if (IsKeyboardInEditMode() && event.KeyInput.Char != 0)
                MenuSignIn::TypeWindowCharacter(static_cast<char32_t>(event.KeyInput.Char));
            return true;
        }
        // While the on-screen keyboard is up, the window's keyboard types
        // into the edited field, and its keys do nothing else.
        if (IsKeyboardInEditMode() &&
            MenuSignIn::TypeWindowKey(event.KeyInput.Key, event.KeyInput.PressedDown))
            return true;
        // Press and release both arrive here, which does no harm because PauseGame and ResumeGame
        // ignore a repeat. The two keys also go on to the table as buttons 27 and 28.
        if (event.KeyInput.Key == 49)
            PauseGame();
        else if (event.KeyInput.Key == 50)
            ResumeGame();
        for (const KeyButton& entry : kKeyLayout)
        {
            if (entry.key == event.KeyInput.Key)
            {
                if (game)
                    game->GamePadEvt(event.KeyInput.PressedDown, 1u << entry.button, 0);
                break;
            }
        }
        passToActiveCamera(event);
        return true;
    case travik::EET_GUI_EVENT:
        // Only lowers the flag; the game itself is not taken down here.
        if (event.GUIEvent.EventType == 4)
            m_isInitialized = false;
        return true;
    default:
        return true;
    }
}

void Application::ReadAcceleration(float x, float y, float z)
{
    if (Game* game = Game::s_pInstance)
        game->OnAcceleration(x, y, z);
}

void Application::ReadTouchScreen(int kind, int x, int y, int touchId)
{
    if (Game* game = Game::s_pInstance)
        game->AddMouseEvent(kind, x, y, touchId);
}

travik::IDevice* Application::GetDevice()
{
    return Game::s_pInstance ? Game::s_pInstance->m_device : nullptr;
}

// Makes the keyboard again if RemoveKeyboard ended it or the first allocation failed. The result
// can still be null.
Keyboard* Application::GetKeyboard()
{
    if (!m_keyboard)
    {
        void* block = CustomAlloc(sizeof(Keyboard));
        m_keyboard = block ? new (block) Keyboard : nullptr;
    }
    return m_keyboard;
}

bool Application::IsKeyboardInEditMode() const
{
    return m_keyboard && m_keyboard->m_shown;
}

void Application::RemoveKeyboard()
{
    if (!m_keyboard)
        return;
    m_keyboard->~Keyboard();
    CustomFree(m_keyboard);
    m_keyboard = nullptr;
}

bool Application::IsWifiEnabled()
{
    // Starts false, so a query that leaves it untouched reads as no network.
    bool available = false;
    netstatus_get_availability(&available);
    return available;
}

// "1.0.2" is stored as those five characters, a space at index 5 and the zero at index 6. A null
// text leaves just the space. The GameRoot constructor cuts the space off again for the online
// service.
void Application::SetVersion(const char* version)
{
    // Room for the space and the terminating zero.
    constexpr std::size_t kKept = sizeof m_version - 2;
    std::size_t length = 0;
    while (version && version[length] && length < kKept)
        ++length;
    if (length)
        std::memcpy(m_version, version, length);
    m_version[length] = ' ';
    m_version[length + 1] = '\0';
}

void Application::CloseNetworkConnection()
{
    // Only raises the flag; the next Update that sees the network game active ends the connection.
    if (networkGameActive())
        NetworkManager::GetInstance()->m_lostLink = true;
}

void Application::DidBecomeActive()
{
    // A Bluetooth game does not depend on Wi-Fi, so losing that must not end it.
    if (!networkGameActive() || CMatching::s_matchingProvider == CMatching::MATCHING_PROVIDER_BLUETOOTH)
        return;
    if (IsWifiEnabled())
        return;
    NetworkManager::GetInstance()->TerminateConnection();
    if (Game* game = Game::s_pInstance)
        game->GetSWFMgr()->SWFInvokeASCallback(4, "_root", "goto_Multi_Root", nullptr, 0);
}

// Mostly leaves a request in Application's static fields, after first leaving a loaded race.
void autoStartGame(int host, const char* roomName)
{
    Game* game = Game::s_pInstance;
    const GS_Race* race = currentStateOfKind<GS_Race>("GS_Race");
    const bool raceLoaded = race && !race->IsLoading();
    // A loaded race implies a game, which is why the block below uses game without a test.
    if (raceLoaded)
    {
        game->GetSoundManager()->UnloadAllSounds();
        game->SetCurrentMenu(MENU_MAIN, false);
        if (Application* app = Application::s_pInstance)
            app->m_isInitialized = true;
        game->GetProfileManager()->SaveCurrentProfile();
    }
    Application::m_autoStartGameIsHost = host == 1;
    Application::m_autoStartGame = true;
    Application::m_autoStartGameStarted = false;
    Application::m_autoStartDontShowWIFIWarningMessage = false;
    std::size_t length = 0;
    // Stops one short of the buffer to keep room for the zero; a longer name is cut and a null one
    // becomes empty.
    while (roomName && roomName[length] && length + 1 < sizeof Application::m_autoStartRoomName)
        ++length;
    if (length)
        std::memcpy(Application::m_autoStartRoomName, roomName, length);
    Application::m_autoStartRoomName[length] = '\0';
    BaseState* state = game ? game->GetCurrentState() : nullptr;
    // A race still loading and the main menu are left where they are; a race that had loaded was
    // already sent to the main menu above.
    if (state && !raceLoaded && !state->IsStateOfKind("GS_Race") && !state->IsStateOfKind("GS_MenuMain"))
        game->GetStateStack()->CloseToMenu(MENU_MULTIPLAYER);
}
