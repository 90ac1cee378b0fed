#include "game/race/GS_Race.h"

#include "game/base/Utf8.h"
#include "game/net/NetworkManager.h"

#include "game/camera/CameraScriptObject.h"

#include "game/race/GS_RaceHosts.h"
#include "game/race/GP_RaceCrash.h"
#include "game/race/ScriptManager.h"

#include "game/base/AppHost.h"
#include "game/base/Game.h"
#include "game/base/GameConstants.h"
#include "game/base/GameTrace.h"
#include "game/front/CustomizeControls.h"
#include "game/camera/Camera.h"
#include "game/catalog/CarManager.h"
#include "game/car/RaceCar.h"
#include "game/career/PlayerProfile.h"
#include "game/career/ProfileManager.h"
#include "game/level/SceneObjectManager.h"
#include "engine/collada/CColladaResFileManager.h"
#include "game/fx/CMinimapManager.h"
#include "game/race/GP_Option.h"
#include "game/fx/CWeatherManager.h"
#include "game/fx/PostEffects.h"
#include "game/race/RaceTrackScene.h"
#include "game/sound/SoundManager.h"
#include "game/front/MenuData.h"
#include "game/catalog/TrackManager.h"
#include "game/front/FlashDataBase.h"
#include "game/base/StringManager.h"
#include "flash/script/flint_player.h"
#include "game/front/FlashFXHandler.h"
#include "game/front/T_SWFManager.h"
#include "netlib/COnline.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace
{

Game* raceGame()
{
    return Game::s_pInstance;
}

int raceKindOfMenu()
{
    const Game* game = raceGame();
    return game != nullptr ? MenuRow(game->GetCurrentMenu()).raceKind : 0;
}

bool raceIsNetworkGame()
{
    const netlib::COnline* online = netlib::GetOnline();
    return online != nullptr && online->IsOnlineGame();
}

// A race that other players' games drive too: a local-network or online
// race, not the weekly challenge's race, which the player drives alone.
bool raceSharedWithOthers()
{
    const Game* game = raceGame();
    return raceIsNetworkGame() && (game == nullptr || !game->m_academyRace);
}

// A race that other players' games drive and that one of them still does:
// a player's record beside this game's own (a player who quit is gone from
// them), in a network game still on.
bool raceDrivenByOthers()
{
    return raceSharedWithOthers() && NetworkManager::GetInstance()->OtherPlayersRemain();
}

bool raceBackKeyReleased()
{
    const Game* game = raceGame();
    return game != nullptr && (game->GetGamePadAction(GAMEPAD_RELEASED, 0) & GS_Race::BACK_BUTTON) != 0;
}

void raceInvoke(int flashFile, const char* target, const char* method, const flint::as_value* args, int count)
{
    if (T_SWFManager* movies = T_SWFManager::Peek())
        movies->SWFInvokeASCallback(flashFile, target, method, args, count);
}

// The pages share the countdown, the skip prompt and the pause-menu state
// with the race state through its page host: the state's values go to the
// host before a page runs and come back after it.
class RaceHostSync
{
public:
    explicit RaceHostSync(GS_RacePageHost* host) : m_host(host)
    {
        if (m_host != nullptr)
            m_host->TakeFromState();
    }
    ~RaceHostSync()
    {
        if (m_host != nullptr)
            m_host->GiveToState();
    }
    RaceHostSync(const RaceHostSync&) = delete;
    RaceHostSync& operator=(const RaceHostSync&) = delete;

private:
    GS_RacePageHost* m_host;
};

FlashFXHandler* raceMovie(int flashFile)
{
    const T_SWFManager* movies = T_SWFManager::Peek();
    return movies != nullptr ? movies->GetFxByByFlashFile(flashFile) : nullptr;
}

} // namespace

GS_Race::GS_Race() = default;

GS_Race::~GS_Race()
{
    // The pages and the scene may be gone already; only the global hooks
    // that point at this state's hosts are taken back.
    if (m_pageHost != nullptr && &RacePageHost::Get() == m_pageHost.get())
        RacePageHost::Install(nullptr);
    if (SceneObjectManager* objects = SceneObjectManager::Peek())
        if (m_levelRace != nullptr && &objects->GetRace() == m_levelRace.get())
            objects->SetRace(nullptr);
}

void GS_Race::installHosts()
{
    if (m_pageHost == nullptr)
    {
        m_pageHost = std::make_unique<GS_RacePageHost>(*this);
        m_drivingHost = std::make_unique<GS_RaceDrivingHost>(*this);
        m_levelRace = std::make_unique<GS_RaceLevelRace>(*this);
    }
    // A new race: the starts recorded for the last race's cars go.
    m_pageHost->m_chronometerStarts.clear();
    m_pageHost->m_sceneChronometerStart = -1;
    RacePageHost::Install(m_pageHost.get());
    if (auto* driving = dynamic_cast<GP_RaceNormal*>(MenuPage(MENU_RACE_NORMAL)))
        driving->SetHost(m_drivingHost.get());
}

void GS_Race::removeHosts()
{
    if (m_pageHost != nullptr && &RacePageHost::Get() == m_pageHost.get())
        RacePageHost::Install(nullptr);
    if (auto* driving = dynamic_cast<GP_RaceNormal*>(MenuPage(MENU_RACE_NORMAL)))
        if (&driving->Host() == m_drivingHost.get())
            driving->SetHost(nullptr);
    if (m_scene != nullptr && RacePageContext::s_race == &m_scene->m_race)
        RacePageContext::s_race = nullptr;
    if (SceneObjectManager* objects = SceneObjectManager::Peek())
        if (m_levelRace != nullptr && &objects->GetRace() == m_levelRace.get())
            objects->SetRace(nullptr);
    if (m_levelRace != nullptr)
        m_levelRace->ForgetCutSceneAnimator();
}

RaceCar* GS_Race::GetPlayerCar() const
{
    return m_scene != nullptr ? m_scene->GetPlayerCar() : nullptr;
}

int GS_Race::RaceCarCount()
{
    const Game* game = raceGame();
    if (game != nullptr && game->m_academyRace)
        return 1;
    return std::max(Game::m_numberOfOpponents, 0) + 1;
}

void GS_Race::StateCreate()
{
    m_loading = true;
    m_loadStage = 0;
    m_page = nullptr;
    m_resetFlags = 0;
    m_firstUpdate = true;
    m_waitForClients = false;
    m_timeDiffShowAt = 10000;
    m_timeDiffVisible = false;
    m_customizeControls = false;
    m_controlsAlpha = 1.0f;
    m_quitFromBack = false;
    m_trackRefused = false;
    m_trackRefusedTime = 0;
    m_scene = nullptr;
    m_pauseReasons.clear();
    m_connectionNotices = 0;
    m_havocLines.clear();
    m_raceHud = RaceHud();
    for (std::string& text : m_timeTexts)
        text.clear();
    m_duelNewGap = false;
    installHosts();
    Game* game = raceGame();
    if (game == nullptr)
        return;
    int id = 0;
    if (raceIsNetworkGame())
    {
        // The room's track; the car states travel on packet slot 3 while
        // the race lasts.
        id = NetworkManager::GetInstance()->m_roomTrackId;
        NetworkManager::RegisterDataStream();
    }
    else
    {
        id = static_cast<int>(FlashDataBase::GetInstance()->ReadFromDBDouble(FDB_trackID));
    }
    const TrackManager* tracks = TrackManager::GetInstance();
    int index = tracks->GetTrackIdxFromId(id);
    if (index == -1)
        index = 0;
    game->m_raceTrackIndex = index;
    game->GetMinimapManager()->InitMinimap(index);
}

void GS_Race::StateDestroy(bool unload)
{
    NetworkManager::UnregisterDataStream();
    Game* game = raceGame();
    if (game != nullptr)
    {
        game->GetMinimapManager()->ReleaseMinimap();
        game->m_academyRace = false;
        game->m_trackPreview = false;
    }
    {
        RaceHostSync sync(m_pageHost.get());
        BaseState::StateDestroy(false);
    }
    m_page = nullptr;
    removeHosts();
    m_hudFx = nullptr;
    std::fill(std::begin(m_hud), std::end(m_hud), nullptr);
    // The track scene goes with the race, unless the game already freed it
    // (it is the game's scene from the first loading stage on).
    if (game != nullptr && m_scene != nullptr && game->GetScene() == m_scene)
    {
        game->SetScene(nullptr);
        delete m_scene;
    }
    m_scene = nullptr;
    if (unload)
        Unload3D();
    if (game != nullptr)
    {
        game->GetWeatherManager()->SetWeatherType(0, 15, 500, 90, 3);
        game->m_orientationLocked = false;
    }
    m_loading = false;
}

std::string GS_Race::TrackRefusedText()
{
    const StringManager* strings = StringManager::GetInstance();
    const char* text = strings != nullptr ? strings->GetString(STR_TRACK_REFUSED) : nullptr;
    return text != nullptr && text[0] != '\0' ? text : "Track files missing";
}

void GS_Race::refuseTrack()
{
    m_trackRefused = true;
    m_trackRefusedTime = 0;
    const Game* game = raceGame();
    const int track = game != nullptr ? game->m_raceTrackIndex : -1;
    const std::string text = TrackRefusedText();
    std::fprintf(stderr, "race: track %d refused, its files are missing\n", track);
    if (GameTrace::Active())
        GameTrace::Note("GS_Race::refuseTrack " + std::to_string(track));
    // The loading screen stays up with the message in place of its title.
    Loading::GetFlashFX().SetText("loading_txt", text.c_str(), false);
}

void GS_Race::UpdateLoading()
{
    Game* game = raceGame();
    if (game == nullptr)
        return;
    if (m_trackRefused)
        return;
    // Without its scene the load starts again.
    if (m_loadStage > 0 && m_scene == nullptr)
        m_loadStage = 0;
    switch (m_loadStage)
    {
    case 0:
        m_scene = new RaceTrackScene(game->m_raceTrackIndex);
        game->SetScene(m_scene);
        // The crash pages and the cars' menu changes work on this race.
        RacePageContext::s_race = &m_scene->m_race;
        m_scene->m_race.m_onSelectMenu = [](int menu) {
            if (Game* g = raceGame())
                g->SetCurrentMenu(menu, false);
        };
        ++m_loadStage;
        break;
    case 1:
        if (m_scene->LoadTextures())
            ++m_loadStage;
        break;
    case 2:
        m_scene->LoadLevelGeometry();
        ++m_loadStage;
        break;
    case 3:
        m_scene->LoadLevelCollision();
        // Without its geometry, collision and guide lines the race would
        // run in an empty world that never ends.
        if (!m_scene->HasTrackWorld())
        {
            refuseTrack();
            return;
        }
        ++m_loadStage;
        break;
    case 4:
        m_scene->LoadNitroLine();
        ++m_loadStage;
        break;
    case 5:
        m_scene->CreateLevelGeometry();
        ++m_loadStage;
        break;
    case 6:
        m_scene->LoadRoadEffects();
        ++m_loadStage;
        break;
    case 7:
        // The level objects run against this race; the checkpoints are the
        // race's own kinds, put in before the level file is read.
        if (SceneObjectManager* objects = SceneObjectManager::GetInstance())
        {
            // The level race's cars are this race's (none before stage 10):
            // a former race's, deleted with it, must not reach the new
            // checkpoints.
            m_levelRace->SyncCars();
            objects->SetRace(m_levelRace.get());
            InstallCheckpointKinds(*objects, m_levelRace.get());
            // The track preview's camera points.
            CameraScriptObject::Install(*objects);
        }
        m_scene->LoadLevelObjects();
        ++m_loadStage;
        break;
    case 8:
        m_scene->LoadFinalize();
        ++m_loadStage;
        break;
    case 9:
        OnLoad3DScene();
        ++m_loadStage;
        break;
    case 10:
        if (m_scene->LoadCars())
            ++m_loadStage;
        break;
    case 11:
        m_scene->InitTrackSound();
        m_scene->LoadRankTextures();
        ++m_loadStage;
        [[fallthrough]];
    case 12:
        m_scene->SceneCreateCamera();
        OnLoad3DSceneEnd();
        ++m_loadStage;
        break;
    case 13:
        OnMenuReset(false);
        ++m_loadStage;
        break;
    case 14:
        if (AppHost* app = AppHost::Current())
            app->m_requestPauseMenu = false;
        m_igmState = 0;
        game->m_orientationLocked = true;
        m_paused = false;
        m_raceHeld = false;
        ResetRace();
        for (int i = 0; i < game->GetPlayerCount(); ++i)
            if (RaceCar* car = game->GetPlayer(i))
                car->RegenerateTexture();
        ++m_loadStage;
        break;
    default:
        // Stage 15 ends in the render call.
        break;
    }
}

void GS_Race::OnLoad3DScene()
{
    Game* game = raceGame();
    if (game == nullptr || m_scene == nullptr)
        return;
    const CarManager* cars = CarManager::GetInstance();
    int& selected = game->m_selection[0];
    if (!cars->IsCarPresent(selected))
        selected = cars->GetCarIdxFromId(Game::m_defaultCarID);
    m_scene->InitLoadCars(RaceCarCount());
}

void GS_Race::OnLoad3DSceneEnd()
{
    // The built scenes stay; the databases they came from are not needed.
    if (travik::collada::CResFileManager* files = travik::collada::CResFileManager::Inst)
        files->unloadAll();
    m_eliminations = 0;
    m_eliminationDeadline = FIRST_ELIMINATION_MS;
    if (SoundManager* sound = SoundManager::Peek())
    {
        sound->UnloadAllSounds();
        sound->SetRandomMusic();
    }
}

void GS_Race::OnMenuReset(bool resumed)
{
    // The loading stages call it once the scene stands.
    if (m_loading && m_loadStage < 13)
        return;
    {
        RaceHostSync sync(m_pageHost.get());
        BaseState::OnMenuReset(resumed);
    }
    // The level's ambient sound, looped without a position.
    if (const SceneObjectManager* objects = SceneObjectManager::Peek())
        if (const char* ambient = objects->GetAmbiantSound(); ambient != nullptr && ambient[0] != '\0')
            if (SoundManager* sound = SoundManager::Peek())
                if (const int id = sound->GetSoundID(ambient); id >= 0 && !sound->IsSoundPlaying(id, -1))
                    sound->Play2D(id, true, 0, false);
    // The HUD movie of the new menu and its display objects by path.
    m_hudFx = raceMovie(FLASH_HUD);
    m_raceHud.LookUpHandles();
    for (int i = 0; i < HUD_COUNT; ++i)
        m_hud[i] = m_raceHud.Get(i);
    setMovieActivity();
    CustomizeControlsUpdateValuesFromProfile();
}

void GS_Race::setMovieActivity()
{
    // The pause menu's movie takes the input while it is up; the HUD's
    // touch controls stay live under the customise-controls screen.
    if (FlashFXHandler* hud = raceMovie(FLASH_HUD))
        hud->m_active = m_igmState == 0 || m_igmState == 3;
    if (FlashFXHandler* igm = raceMovie(FLASH_IGM))
        igm->m_active = m_igmState == 1 || m_igmState == 3;
}

void GS_Race::StateRender()
{
    if (m_loading)
    {
        if (m_loadStage != 15)
        {
            Loading::DisplayLoadingFrame();
            return;
        }
        m_loadStage = LOAD_STAGE_DONE;
        Loading::Stop();
        m_loading = false;
    }
    BaseState::StateRender();
}

int GS_Race::SlowMotionStep(int dt, int slowMotion)
{
    if (slowMotion == 0)
        return 0;
    return std::max(dt / slowMotion, 1);
}

void GS_Race::StateUpdate(int dt)
{
    Game* game = raceGame();
    if (game == nullptr)
        return;
    // A scene the game freed is never used again.
    if (m_scene != nullptr && game->GetScene() != m_scene)
        m_scene = nullptr;
    if (m_trackRefused)
    {
        // The refusal's message stays up for its time, then the main menu.
        const std::int32_t before = m_trackRefusedTime;
        m_trackRefusedTime = std::min(before + std::max(dt, 0), TRACK_REFUSED_MS);
        if (before < TRACK_REFUSED_MS && m_trackRefusedTime >= TRACK_REFUSED_MS)
            quitToMainMenu(false);
        return;
    }
    if (m_loading)
    {
        UpdateLoading();
        return;
    }
    // The automatic start of a network game leaves the race for the menus.
    if (AppHost::m_autoStartGame)
    {
        quitToMainMenu(false);
        return;
    }
    AppHost* app = AppHost::Current();
    const int kind = raceKindOfMenu();
    // The back key before the race: the pause menu's back while paused,
    // else a pause request.
    if (kind == 1 && raceBackKeyReleased())
    {
        if (m_paused)
            PausedBackKey(false);
        else if (game->isGameplay() && app != nullptr)
            app->m_requestPauseMenu = true;
    }
    // Pause requests, the first that applies.
    if (app != nullptr && app->m_requestPauseMenu)
    {
        PauseToIGM(0);
        app->m_requestPauseMenu = false;
    }
    else if (app != nullptr && app->m_requestGamePause)
    {
        SetGamePause(true, false);
        app->m_requestGamePause = false;
    }
    else if (kind == 2 && raceBackKeyReleased())
    {
        std::puts("enter back key");
        if (m_paused)
            PausedBackKey(true);
        else if (game->isGameplay() && app != nullptr)
            app->m_requestPauseMenu = true;
    }
    // A camera nobody hands over follows the player's car as the race
    // camera: one left without a type, or an animated one (the preview's
    // and the start's cut-scene rows) that found no camera of the track's
    // database to play and stands on a node of its own at the origin, at
    // the road's height, where it would show the sky under the horizon
    // (a track without the opening's extra scenes).
    if (Camera* camera = game->GetCamera(); camera != nullptr && kind != 0 &&
                                            (camera->m_type == CAM_TYPE_NONE ||
                                             (camera->m_type == CAM_TYPE_ANIMATED && camera->m_ownsCamNode)))
        camera->Camera_SetUp(CAM_TYPE_RACE, true, nullptr, nullptr, nullptr, nullptr, nullptr, false);
    Preupdate(dt);
    const int step = SlowMotionStep(dt, Game::GetSlowMotion());
    // Paused while others drove the race, and now none is left (they quit,
    // or the network game ended): the race stands still from here.
    if (m_paused && !m_raceHeld && !raceDrivenByOthers())
        holdRace(true, false);
    if (m_scene != nullptr)
        m_scene->m_paused = m_paused;
    {
        RaceHostSync sync(m_pageHost.get());
        BaseState::StateUpdate(step);
    }
    if (!m_paused)
    {
        // A message waits for the countdown's "GO" to go (the HUD holds it
        // back while the countdown shows): its time starts once it shows.
        ScriptManager::GetInstance()->ScriptUpdate(m_countdownStep >= 1 ? 0 : step);
        if (SceneObjectManager* objects = SceneObjectManager::Peek())
        {
            if (m_levelRace != nullptr)
                m_levelRace->SyncCars();
            objects->SceneObjects_Update(step);
        }
    }
    if (!m_paused)
        UpdateHavoc(step);
    UpdateHud(step);
    if (!m_raceEnded)
        m_raceEnded = CheckRaceEnd(false, false);
    IGMUpdate();
}

void GS_Race::UpdateHavoc(int dt)
{
    if (m_havocPending == 0)
    {
        m_havocTimer = 0;
        return;
    }
    m_havocTimer += dt;
    if (m_havocPending > 4)
    {
        const int r = getRand();
        if (static_cast<float>(r) / 65535.0f < 0.25f)
        {
            getRand();
            const int r2 = getRand();
            const int line = VFX_URBAN_HAVOC_01 + r2 % 5;
            m_havocLines.push_back(line);
            if (SoundManager* sound = SoundManager::Peek())
                sound->Play2D(line, false, 0, false);
        }
        m_havocPending -= 5;
        m_havocTimer = 0;
    }
    else if (m_havocTimer > 4000)
    {
        m_havocPending = 0;
        m_havocTimer = 0;
    }
}

void GS_Race::ResetRace()
{
    m_netNotice = 0;
    m_disconnectNoticeTime = -1;
    m_eliminations = 0;
    m_eliminationDeadline = FIRST_ELIMINATION_MS;
    m_countdownTimer = -1;
    m_countdownStep = -1;
    m_countdownGo = false;
    m_touchToSkip = false;
    m_hudScale = 100;
    m_eliminationBeepAt = ELIMINATION_BEEP_MS;
    if (Game* game = raceGame())
    {
        game->m_trackPreview = false;
        game->m_raceWon = false;
    }
    m_raceEnded = false;
    m_restartRequested = false;
    m_achievementTimer = 0;
    m_havocPending = 0;
    m_havocTimer = 0;
    m_havocLines.clear();
    if (m_paused)
        SetGamePause(false, true);
}

void GS_Race::SetGamePause(bool pause, bool playSound)
{
    if (pause == m_paused)
        return;
    m_paused = pause;
    // A race other players still drive is never paused: only the flag. A
    // player left alone in it pauses as in a single race.
    if (pause ? !raceDrivenByOthers() : m_raceHeld)
        holdRace(pause, playSound);
}

void GS_Race::holdRace(bool hold, bool playSound)
{
    m_raceHeld = hold;
    if (m_scene != nullptr)
        m_scene->m_paused = hold;
    SoundManager* sound = SoundManager::Peek();
    if (hold)
    {
        if (sound != nullptr)
        {
            sound->PauseAllSounds();
            if (playSound)
                sound->Play2D(SFX_MENU_PAUSE, false, 0, false);
        }
        if (m_scene != nullptr)
        {
            for (RaceCar* car : m_scene->m_cars)
                car->m_Chrono.Pause();
            m_sceneChronoWasRunning = m_scene->m_chrono.IsRunning();
            if (m_sceneChronoWasRunning)
                m_scene->m_chrono.Pause();
        }
        return;
    }
    if (sound != nullptr)
        sound->ResumeAllSounds();
    if (m_scene != nullptr)
    {
        for (RaceCar* car : m_scene->m_cars)
            if (!car->m_Chrono.IsRunning())
                car->m_Chrono.Resume();
        if (m_sceneChronoWasRunning)
            m_scene->m_chrono.Resume();
    }
}

void GS_Race::showConnectionLost(int reason)
{
    ++m_connectionNotices;
    const StringManager* strings = StringManager::GetInstance();
    const char* text =
        strings != nullptr ? strings->GetString(reason == 9 ? STR_NETWORK_EVENT_FAILED : STR_CONNECTION_LOST) : nullptr;
    // The text goes to the movie as a plain argument.
    const flint::as_value arg(text != nullptr ? text : "");
    raceInvoke(FLASH_IGM, "_root", "showConnectionLost", &arg, 1);
}

void GS_Race::PauseToIGM(int reason)
{
    m_pauseReasons.push_back(reason);
    Game* game = raceGame();
    if (m_igmState != 1)
    {
        if (game != nullptr && game->m_postEffects != nullptr)
            game->m_postEffects->DesactivateEffect();
        SetGamePause(true, true);
        if (game != nullptr)
            game->m_orientationLocked = false;
        // The pause menu holds the options screen: it opens on the profile's settings.
        GP_Option::InitOptions(FLASH_IGM);
        // One player cannot restart a race that others drive: a network
        // race's menu offers "Resume" and "Main menu" only.
        if (FlashFXHandler* igm = raceMovie(FLASH_IGM))
            if (flint::character* restart = igm->Find("menu_main.restart_btn"))
                restart->set_visible(!raceSharedWithOthers());
        raceInvoke(FLASH_IGM, "_root", "menu_main.onFocusIn", nullptr, 0);
        if (reason != 0)
            showConnectionLost(reason);
        if (m_igmState != 3)
            m_igmState = 1;
        return;
    }
    if (reason != 0)
    {
        showConnectionLost(reason);
        // Paused for the link already: the silence watchdog has had its say.
        NetworkManager::GetInstance()->m_lastPeerDataTime = 0;
    }
}

void GS_Race::ResumeFromIGM(bool unpause)
{
    if (unpause)
        SetGamePause(false, true);
    if (Game* game = raceGame())
        game->m_orientationLocked = true;
    m_igmState = 0;
}

void GS_Race::quitToMainMenu(bool network)
{
    Game* game = raceGame();
    if (game == nullptr)
        return;
    if (SoundManager* sound = SoundManager::Peek())
        sound->UnloadAllSounds();
    game->SetCurrentMenu(MENU_MAIN, false);
    game->GetProfileManager()->SaveCurrentProfile();
    // A player who quits a network race leaves its room and its matching:
    // the others see the player go (its car, a "Left" on their results, the
    // room taken over when it was the creator's), and this game is out of
    // the network game on its main menu.
    if (network && raceIsNetworkGame())
    {
        NetworkManager::GetInstance()->TerminateConnection();
        netlib::GetOnline()->SetIsOnlineGame(false);
    }
}

void GS_Race::IGMExecuteButton(int button)
{
    if (m_igmState != 1)
        return;
    Game* game = raceGame();
    switch (button)
    {
    case BTN_RESTART:
        // Not in a race that others drive, whatever reported the button.
        if (raceSharedWithOthers())
            break;
        m_restartRequested = true;
        if (game != nullptr)
            game->Fade(0, 1000, 1000, true);
        ResumeFromIGM(false);
        break;
    case BTN_RETURN:
    case BTN_LOST_CONNECTION_OK:
        quitToMainMenu(true);
        break;
    case BTN_RESUME:
        ResumeFromIGM(!m_restartRequested);
        // The camera button comes back, but before the race.
        if (raceKindOfMenu() != 1)
            if (flint::character* info = m_raceHud.Get(RaceHud::HUD_BTN_INFO))
                info->set_visible(true);
        break;
    case BTN_BACK:
        if (m_quitFromBack)
        {
            quitToMainMenu(false);
            m_quitFromBack = false;
        }
        else
        {
            // Leaving the options screen silences its volume feedback.
            GP_Option::StopOptionSounds();
        }
        break;
    default:
        break;
    }
}

void GS_Race::IGMExecuteSetGameData(const char* name, flint::FlashFX::Data&)
{
    if (m_igmState != 1 || name == nullptr)
        return;
    if (std::strcmp(name, "Option Menu") == 0)
    {
        // The options screen's finished settings: applied and saved; the
        // minimap follows the profile's choice.
        GP_Option::SetOptionsFromFlash();
        Game* game = raceGame();
        if (const PlayerProfile* profile = game != nullptr ? game->GetCurrentProfile() : nullptr)
            if (CMinimapManager* minimap = CMinimapManager::GetInstance())
                minimap->SetEnabled(profile->GetMiniMapEnabled());
        return;
    }
    if (std::strcmp(name, "buttonClick") != 0)
        return;
    IGMExecuteButton(FlashDataBase::GetInstance()->GetDataID(FDB_buttonClick));
}

int GS_Race::StateOnSetGameData(const char* name, flint::FlashFX::Data& data)
{
    BaseState::StateOnSetGameData(name, data);
    if (name != nullptr && std::strcmp(name, "buttonClick") == 0)
    {
        const char* button = FlashDataBase::GetInstance()->ReadFromDBString(FDB_buttonClick);
        const std::string clicked = button != nullptr ? button : "";
        if (clicked == "EMP_btn")
        {
            if (RaceCar* player = GetPlayerCar())
                player->ActivateEmp();
        }
        else if (clicked == "custom_controls_btn")
        {
            m_igmState = 3;
            m_customizeControls = true;
        }
        else if (clicked == "back_custom_controls_btn")
        {
            m_igmState = 1;
            m_customizeControls = false;
            CustomizeControlsSaveValuesToProfile();
        }
        else if (clicked == "reset_controls_pos_btn")
        {
            CustomizeControlsReset();
        }
    }
    IGMExecuteSetGameData(name, data);
    return 0;
}

int GS_Race::StateOnFlashEvent(ZavovoZO::Event& event)
{
    if (m_customizeControls)
    {
        CustomizeControlsFlashEvent(event);
        return 0;
    }
    RaceHostSync sync(m_pageHost.get());
    BaseState::StateOnFlashEvent(event);
    // The HUD's pause and camera buttons, when released while shown.
    constexpr int kRelease = 2;
    flint::character* pauseButton = m_raceHud.Get(RaceHud::HUD_BTN_IGM);
    flint::character* infoButton = m_raceHud.Get(RaceHud::HUD_BTN_INFO);
    if (event.type == kRelease && event.character != nullptr && event.character == pauseButton &&
        pauseButton->get_visible())
    {
        if (AppHost* app = AppHost::Current())
            app->m_requestPauseMenu = true;
        event.handled = 1;
        return 0;
    }
    if (event.type == kRelease && event.character != nullptr && event.character == infoButton &&
        infoButton->get_visible())
    {
        if (auto* driving = dynamic_cast<GP_RaceNormal*>(MenuPage(MENU_RACE_NORMAL)))
            driving->m_infoRequested = true;
        event.handled = 1;
        return 0;
    }
    if (m_page != nullptr)
        m_page->ExecuteFlashEventRace(event, this);
    return 0;
}

int GS_Race::StateOnTouch(eTouchEvents type, int x, int y, int index)
{
    RaceHostSync sync(m_pageHost.get());
    BaseState::StateOnTouch(type, x, y, index);
    if (m_page != nullptr)
        m_page->ExecuteTouchRace(type, x, y, this);
    return 0;
}

void GS_Race::PausedBackKey(bool fromDriving)
{
    FlashFXHandler* igm = raceMovie(FLASH_IGM);
    flint::character* menuMain = igm != nullptr ? igm->Find("menu_main") : nullptr;
    flint::character* customControls = igm != nullptr ? igm->Find("menu_custom_controls") : nullptr;
    if (menuMain != nullptr && menuMain->get_visible())
    {
        raceInvoke(FLASH_IGM, "_root", "onBack", nullptr, 0);
        if (fromDriving)
            m_quitFromBack = true;
    }
    else if ((customControls != nullptr && customControls->get_visible()) || m_customizeControls)
    {
        m_igmState = 1;
        m_customizeControls = false;
        CustomizeControlsSaveValuesToProfile();
        raceInvoke(FLASH_IGM, "back_btn", "onRelease", nullptr, 0);
    }
    else
    {
        std::puts("should back menu");
        raceInvoke(FLASH_IGM, "_root", "popMenu", nullptr, 0);
    }
}

void GS_Race::FillHudFrame(RaceHudFrame& frame)
{
    Game* game = raceGame();
    frame.menu = game != nullptr ? game->GetCurrentMenu() : 0;
    frame.raceKind = MenuRow(frame.menu).raceKind;
    frame.raceType = game != nullptr ? game->m_raceType : 0;
    frame.online = raceIsNetworkGame();
    frame.multiplayer = frame.online;
    frame.paused = m_paused;
    frame.customizeControls = m_customizeControls;
    frame.touchToSkip = m_touchToSkip;
    frame.countdownStep = &m_countdownStep;
    frame.countdownTimer = &m_countdownTimer;
    frame.go = &m_countdownGo;
    frame.disconnectTime = &m_disconnectNoticeTime;
    frame.disconnectedName = m_disconnectedName;
    frame.waitingForClients = m_waitForClients;
    RaceCar* player = GetPlayerCar();
    frame.player = player;
    if (const PlayerProfile* profile = game != nullptr ? game->GetCurrentProfile() : nullptr)
    {
        frame.controlType = profile->GetControlTypeUsed();
        frame.unit = profile->GetUnitUsed();
    }
    ScriptManager* scripts = ScriptManager::GetInstance();
    frame.messages = scripts->m_messageLines;
    const int type = frame.raceType >= 0 && frame.raceType < RACE_TYPE_LIMIT ? frame.raceType : RACE_NORMAL;
    frame.leftPanel = aRaceTypeInfoData[type].leftPanel;
    frame.rightPanel = aRaceTypeInfoData[type].rightPanel;
    const RaceTrackScene* scene = m_scene;
    const int cars = scene != nullptr ? static_cast<int>(scene->m_cars.size()) : 0;
    frame.playerCount = std::max(cars, 1);
    frame.activePlayers = std::max(cars - (scene != nullptr ? scene->GetDisabledCarCount() : 0), 1);
    frame.lapCount = game != nullptr ? game->m_laps : 0;
    if (player != nullptr)
    {
        frame.playerRank = player->m_Rank;
        frame.displayedLap = std::clamp(player->m_currentLap, 1, std::max(frame.lapCount, 1));
        frame.collectedItems = player->m_collectedItems;
        frame.takedowns = player->m_TakedownCount;
        frame.lives = player->m_lives;
        frame.driftScore = player->m_TotalDrift;
        frame.raceTime = player->m_Chrono.GetElapsedRaceTime();
    }
    frame.collectorObjective = GetCurrentCollectorObjective();
    frame.takedownObjective = GetCurrentTakedownObjective();
    frame.driftObjective = GetCurrentDriftObjective();
    if (game != nullptr)
    {
        frame.eliminationTimeLeft = game->m_eliminationTimeLeft;
        frame.timeLimitSeconds = game->m_raceInfo.m_timeLimit;
    }
    // The checkpoints' messages: the time attack's deadline, and a duel's
    // new gap with its four texts.
    if (m_levelRace != nullptr)
    {
        CheckpointMessages& messages = m_levelRace->m_messages;
        frame.timeAttackDeadline = messages.m_timeAttackDeadline;
        if (messages.m_newGap)
        {
            m_timeTexts[0] = messages.m_aheadTime;
            m_timeTexts[1] = messages.m_aheadName;
            m_timeTexts[2] = messages.m_behindTime;
            m_timeTexts[3] = messages.m_behindName;
            m_duelNewGap = true;
            messages.m_newGap = false;
        }
    }
    frame.timeTexts = m_timeTexts;
    frame.duelNewGap = &m_duelNewGap;
    frame.lastRank = scene != nullptr ? std::max(scene->GetLastRank(), 1) : 1;
    frame.carAtRank = [scene](int rank) { return scene != nullptr ? scene->GetCarByRank(rank) : nullptr; };
    frame.rankText = [](const RaceCar* car) { return car != nullptr ? std::to_string(car->m_Rank) : std::string(); };
    frame.carName = [](const RaceCar* car) { return car != nullptr ? car->GetDriverName() : std::string(); };
}

void GS_Race::UpdateHud(int dt)
{
    RaceHudFrame frame;
    FillHudFrame(frame);
    // The message lines show while driving once the countdown's "GO" has
    // gone: a message of the lead shows only if the player still leads.
    if (frame.raceKind == 2 && m_countdownStep < 1)
        ScriptManager::GetInstance()->MessageShows(frame.player != nullptr && frame.playerRank == 1);
    m_raceHud.RaceUpdateHud(dt, frame);
}

void GS_Race::IGMUpdate()
{
    setMovieActivity();
    if (!m_restartRequested || m_fade.m_state != 3)
        return;
    if (SoundManager* sound = SoundManager::Peek())
    {
        sound->UnloadAllSounds();
        sound->SetRandomMusic();
    }
    Game* game = raceGame();
    if (game != nullptr)
    {
        if (m_scene != nullptr)
            m_scene->ResetTrack();
        if (game->GetCurrentMenu() == MENU_RACE_TRACK_PREVIEW)
            RequestMenuReset();
        else
            game->SetCurrentMenu(MENU_RACE_TRACK_PREVIEW, false);
    }
    m_restartRequested = false;
}

void GS_Race::MultiMsgPlayerDisconnected(const char* name)
{
    m_netNotice = 1;
    m_disconnectNoticeTime = 2000;
    const std::size_t length = name != nullptr ? strnlen(name, sizeof m_disconnectedName) : 0;
    const std::string kept = Utf8Prefix(std::string_view(name != nullptr ? name : "", length),
                                        sizeof m_disconnectedName - 1);
    std::memcpy(m_disconnectedName, kept.data(), kept.size());
    m_disconnectedName[kept.size()] = '\0';
}

void GS_Race::StartCheckpointMessages()
{
    if (m_levelRace == nullptr)
        return;
    CheckpointMessages& messages = m_levelRace->m_messages;
    messages = CheckpointMessages();
    const Game* game = raceGame();
    if (game == nullptr || game->m_raceType != RACE_TIME_ATTACK)
        return;
    // The first checkpoint time counts from the lap line at race time 0.
    const std::vector<int>& times = game->m_raceInfo.m_checkPointTimes;
    if (!times.empty())
        messages.m_timeAttackDeadline =
            static_cast<int>(std::clamp<std::int64_t>(1000 * static_cast<std::int64_t>(times[0]), 0, INT32_MAX));
}
