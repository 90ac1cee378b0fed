/*
 * Connects the race state to the code that runs on it: the opening pages, the driving page and the
 * level objects. The opening pages' host works on copies of a few state members and has to
 * exchange them with TakeFromState and GiveToState, while the driving host reads and changes the
 * state directly. The level race wraps each car of the scene in a small adapter, which SyncCars
 * keeps in step with the scene's car list. Many queries fall back to 0, null or an empty value
 * when the game, scene or car is missing, so callers can ask at any time.
 */
#include "game/race/GS_RaceHosts.h"
#include "netlib/CMessaging.h"
#include "game/race/NetRaceLink.h"
#include "game/net/GameMessages.h"
#include "game/net/NetworkManager.h"

#include "game/base/AppHost.h"
#include "game/base/DeviceConfig.h"
#include "game/base/Game.h"
#include "game/camera/Camera.h"
#include "game/car/RaceCar.h"
#include "game/race/GS_Race.h"
#include "game/race/RaceTrackScene.h"
#include "game/race/ScriptManager.h"
#include "game/front/MenuData.h"
#include "game/track/TrackLevelObjects.h"
#include "game/car/TrafficManager.h"
#include "netlib/COnline.h"
#include "netlib/CSyncPointManager.h"

// --- the opening pages' host ------------------------------------------------

void GS_RacePageHost::TakeFromState()
{
    // Each value is stored twice: as the copy the page works on and as the taken value that
    // GiveToState later compares with.
    m_touchToSkip = m_taken.touchToSkip = m_race.m_touchToSkip;
    m_igmState = m_taken.igmState = m_race.m_igmState;
    m_countdownStep = m_taken.countdownStep = m_race.m_countdownStep;
    m_countdownTimer = m_taken.countdownTimer = m_race.m_countdownTimer;
    m_countdownGo = m_taken.countdownGo = m_race.m_countdownGo;
}

void GS_RacePageHost::GiveToState()
{
    // Only members the page itself changed are written back, so a change made by the state in the
    // meantime survives. If the page took step 2 and left it alone while the state moved to 3, the
    // state keeps 3.
    if (m_touchToSkip != m_taken.touchToSkip)
        m_race.m_touchToSkip = m_touchToSkip;
    if (m_igmState != m_taken.igmState)
        m_race.m_igmState = m_igmState;
    if (m_countdownStep != m_taken.countdownStep)
        m_race.m_countdownStep = m_countdownStep;
    if (m_countdownTimer != m_taken.countdownTimer)
        m_race.m_countdownTimer = m_countdownTimer;
    if (m_countdownGo != m_taken.countdownGo)
        m_race.m_countdownGo = m_countdownGo;
    // Both sides now agree again, so giving a second time without a change writes nothing.
    TakeFromState();
}

void GS_RacePageHost::SetWaitForClients(bool wait)
{
    m_race.MultiMsgSetWaitForClients(wait);
}

void GS_RacePageHost::SetGamePause(bool pause, bool silent)
{
    RacePageHost::SetGamePause(pause, silent);
    // The flag is turned around: the page says whether to be silent, the state whether to play the
    // sound.
    m_race.SetGamePause(pause, !silent);
}

void GS_RacePageHost::RequestSilentPause()
{
    RacePageHost::RequestSilentPause();
    // The pause is only requested through the application's flag here; without an application
    // object just the base class's part is done.
    if (AppHost* app = AppHost::Current())
        app->m_requestGamePause = true;
}

void GS_RacePageHost::ResetTrack()
{
    // The scene's reset puts the state back to its start values; the
    // shared members follow.
    GiveToState();
    if (RaceTrackScene* scene = m_race.GetRaceScene())
        scene->ResetTrack();
    // Without reading back, the page would go on with the countdown values from before the reset.
    TakeFromState();
}

void GS_RacePageHost::OnRaceStart()
{
    // The scene's own start replaces the base version; the base runs only when there is no scene.
    if (RaceTrackScene* scene = m_race.GetRaceScene())
        scene->OnRaceStart();
    else
        RacePageHost::OnRaceStart();
    // Done in both cases, and after the start, so that the checkpoint messages begin afresh with
    // the race.
    m_race.StartCheckpointMessages();
}

void GS_RacePageHost::StartChronometer(RaceCar* car, int time)
{
    // The base call gets the time; the car's own chronometer is then started without it. A null
    // car starts no chronometer here.
    RacePageHost::StartChronometer(car, time);
    if (car != nullptr)
        car->m_Chrono.Start();
}

void GS_RacePageHost::StartSceneChronometer(int time)
{
    // Same pairing as for a car: the base part first, then the scene's race clock if a scene
    // exists.
    RacePageHost::StartSceneChronometer(time);
    if (RaceTrackScene* scene = m_race.GetRaceScene())
        scene->m_chrono.Start();
}

void GS_RacePageHost::PausePadNavigation(eGamePadActions, int)
{
    // Pad navigation is shared with the driving page, so it needs that page's host and does
    // nothing until there is one.
    if (GS_RaceDrivingHost* driving = m_race.GetDrivingHost())
        GP_RaceNormal::PauseMenuNavigation(*driving);
}

// --- the driving page's host ------------------------------------------------

int GS_RaceDrivingHost::GetIGMState() const
{
    // Read live from the state, unlike the opening pages' host, which sees its copy from the last
    // TakeFromState.
    return m_race.m_igmState;
}

bool GS_RaceDrivingHost::IsCustomizeControlsUp() const
{
    return m_race.m_customizeControls;
}

RaceHud* GS_RaceDrivingHost::GetHud()
{
    // Points into the race state, so it is valid only as long as that state exists.
    return &m_race.m_raceHud;
}

void GS_RaceDrivingHost::ForceRaceEnd(int rank, bool won)
{
    // CheckRaceEnd raises profile counters and pays the prize, so a race that has already ended
    // must not go through it again.
    if (m_race.m_raceEnded)
        return;
    // Set before the check, because prize, streak and trophies are all taken from the player's
    // rank.
    if (RaceCar* player = m_race.GetPlayerCar())
        player->SetRank(rank);
    // Stays false when CheckRaceEnd refuses, for instance while the race end is disabled, and a
    // later call can then try again.
    m_race.m_raceEnded = m_race.CheckRaceEnd(true, won);
}

void GS_RaceDrivingHost::SetTrafficEnabled(bool on)
{
    TrafficManager* traffic = TrafficManager::Peek();
    if (traffic == nullptr)
        return;
    // Traffic is reset only on the change from on to off; switching off twice does not reset it
    // again.
    if (!on && traffic->m_trafficOn)
        traffic->ResetTraffic();
    traffic->m_trafficOn = on;
}

void GS_RaceDrivingHost::SetFerovinModeActivated(bool on, bool)
{
    RaceTrackScene* scene = m_race.GetRaceScene();
    if (scene == nullptr)
        return;
    // The mode flag is always set, but the nitro line follows it only when the device
    // configuration asks for it.
    scene->m_race.m_ferovinMode = on;
    if (DeviceConfig::s_useFerovinNitro)
        scene->ActivateNitroLine(on);
}

// --- the race the level objects see --------------------------------------------

travik::core::vector3df GS_RaceLevelCar::GetPosition() const
{
    return m_car.m_position;
}

float GS_RaceLevelCar::GetHeadingAngle() const
{
    // Only the rotation about the y axis counts as heading.
    return m_car.m_rotation.y;
}

int GS_RaceLevelCar::GetPlayerIndex() const
{
    return m_car.m_carIndex;
}

float GS_RaceLevelCar::GetNitro() const
{
    return m_car.m_nitroGauge;
}

void GS_RaceLevelCar::SetNitro(float nitro)
{
    // Written straight into the car without a range check, so the caller has to pass a valid gauge
    // value.
    m_car.m_nitroGauge = nitro;
}

int GS_RaceLevelCar::GetCurrentLap() const
{
    return m_car.m_currentLap;
}

float GS_RaceLevelCar::GetCurrentSpeed() const
{
    return m_car.GetCurrentSpeed(false);
}

int GS_RaceLevelCar::GetCollectedItems() const
{
    return m_car.m_collectedItems;
}

void GS_RaceLevelCar::SetCollectedItems(int count)
{
    // Changes the count that the collector rules and their live objective read.
    m_car.m_collectedItems = count;
}

void GS_RaceLevelRace::SyncCars()
{
    const RaceTrackScene* scene = m_race.GetRaceScene();
    // Without a scene the count is 0, so wrappers left from an earlier scene are dropped below.
    const std::size_t count = scene != nullptr ? scene->m_race.m_cars.size() : 0;
    bool same = count == m_levelCars.size();
    // Compares the cars by address and in order, so a swapped or replaced car is noticed even when
    // the number stays the same.
    for (std::size_t i = 0; same && i < count; ++i)
        same = &m_levelCars[i]->Car() == scene->m_race.m_cars[i];
    if (same)
        return;
    // This destroys the old wrappers, so a pointer from GetCar must not be kept across a call that
    // finds the car list changed.
    m_levelCars.clear();
    // Wrapper i stands for car i of the scene, which is what lets the index queries below work on
    // this list alone.
    for (std::size_t i = 0; i < count; ++i)
        m_levelCars.push_back(std::make_unique<GS_RaceLevelCar>(*scene->m_race.m_cars[i]));
}

RaceCar* GS_RaceLevelRace::raceCar(int index) const
{
    // The negative test has to come before the cast, which would turn -1 into a huge unsigned
    // index.
    if (index < 0 || static_cast<std::size_t>(index) >= m_levelCars.size())
        return nullptr;
    return &m_levelCars[static_cast<std::size_t>(index)]->Car();
}

SceneObjectCar* GS_RaceLevelRace::GetCar(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_levelCars.size())
        return nullptr;
    // The wrapper stays owned by this list; callers only borrow it.
    return m_levelCars[static_cast<std::size_t>(index)].get();
}

int GS_RaceLevelRace::GetPageKind() const
{
    const Game* game = Game::s_pInstance;
    return game != nullptr ? MenuRow(game->GetCurrentMenu()).raceKind : 0;
}

int GS_RaceLevelRace::GetRaceType() const
{
    const Game* game = Game::s_pInstance;
    return game != nullptr ? game->m_raceType : 0;
}

bool GS_RaceLevelRace::IsOnlineGame() const
{
    const netlib::COnline* online = netlib::GetOnline();
    return online != nullptr && online->IsOnlineGame();
}

travik::scene::ISceneManager* GS_RaceLevelRace::GetSceneManager() const
{
    return TrackLevelObjectRace::GameSceneManager();
}

CustomColladaFactory* GS_RaceLevelRace::GetColladaFactory() const
{
    return TrackLevelObjectRace::GameColladaFactory();
}

bool GS_RaceLevelRace::GetCameraPosition(travik::core::vector3df& position) const
{
    return TrackLevelObjectRace::ActiveCameraPosition(position);
}

bool GS_RaceLevelRace::HasOutroFlag() const
{
    const int type = GetRaceType();
    // The type is checked against the limit first, since it is used directly as an index into the
    // table.
    return type >= 0 && type < RACE_TYPE_LIMIT && aRaceTypeInfoData[type].winFlag != 0;
}

void GS_RaceLevelRace::SetAnimatedCamera(bool recordType, const char* cameraNode, const char* clip,
                                         const char* upNode, CustomAnimator* animator, bool loop)
{
    // Without a game or a camera the request is dropped.
    Camera* camera = Game::s_pInstance != nullptr ? Game::s_pInstance->GetCamera() : nullptr;
    if (camera != nullptr)
        camera->Camera_SetUp(CAM_TYPE_ANIMATED, recordType, cameraNode, clip, upNode, animator, nullptr, loop);
}

void GS_RaceLevelRace::SetCutSceneCamera(const char* cameraNode, const char* clip, const char* upNode,
                                         CustomAnimator* animator)
{
    ScriptManager* scripts = ScriptManager::GetInstance();
    // Null names are stored as empty ones, so no name from an earlier cut-scene is left behind.
    scripts->m_cutsceneCamera = cameraNode != nullptr ? cameraNode : "";
    scripts->m_cutsceneAnimation = clip != nullptr ? clip : "";
    scripts->m_cutsceneTarget = upNode != nullptr ? upNode : "";
    scripts->m_cutsceneAnimator = animator;
    // Remembered here as well, so that ForgetCutSceneAnimator can tell whether the script manager
    // still holds this animator.
    m_cutSceneAnimator = animator;
}

void GS_RaceLevelRace::ForgetCutSceneAnimator()
{
    ScriptManager* scripts = ScriptManager::Peek();
    // Clears the script manager's pointer only if it is still the one set from here; an animator
    // that someone else has set since then is kept.
    if (scripts != nullptr && m_cutSceneAnimator != nullptr && scripts->m_cutsceneAnimator == m_cutSceneAnimator)
        scripts->m_cutsceneAnimator = nullptr;
    m_cutSceneAnimator = nullptr;
}

void GS_RaceLevelRace::SetCurrentMenu(int menu, bool force)
{
    if (Game* game = Game::s_pInstance)
        game->SetCurrentMenu(menu, force);
}

void GS_RaceLevelRace::FireScriptedEvent(int event, int carIndex, float first, float second)
{
    RaceCar* car = raceCar(carIndex);
    // The event number is checked before it is cast to the enum, and an unknown car or event is
    // ignored.
    if (car == nullptr || event < 0 || event >= SCRIPT_EVENT_COUNT)
        return;
    ScriptManager::GetInstance()->FireScriptedEvent(car, static_cast<eScriptEvent>(event), first, second);
}

void GS_RaceLevelRace::AddBrokenObject()
{
    // Only adds one to the state's count of pending smashed objects.
    m_race.OnHavoc();
}

bool GS_RaceLevelRace::HasTrackScene() const
{
    return m_race.GetRaceScene() != nullptr;
}

int GS_RaceLevelRace::GetRaceLaps() const
{
    const Game* game = Game::s_pInstance;
    return game != nullptr ? game->m_laps : 0;
}

bool GS_RaceLevelRace::IsCareerEvent() const
{
    const Game* game = Game::s_pInstance;
    return game != nullptr && game->m_isCareerEvent;
}

const std::vector<int>& GS_RaceLevelRace::GetCheckpointTimes() const
{
    const Game* game = Game::s_pInstance;
    // Returns a reference and not a copy, so what the caller sees follows the game's current race
    // info. Without a game the base class's list is used.
    return game != nullptr ? game->m_raceInfo.m_checkPointTimes : CheckpointRace::GetCheckpointTimes();
}

int GS_RaceLevelRace::GetGameTime() const
{
    const Game* game = Game::s_pInstance;
    return game != nullptr ? game->GetTime() : 0;
}

int GS_RaceLevelRace::GetPlayerRaceTime() const
{
    // Car 0 is taken as the player, so this relies on the order of the scene's car list.
    const RaceCar* player = raceCar(0);
    return player != nullptr ? player->m_Chrono.GetElapsedRaceTime() : 0;
}

int GS_RaceLevelRace::GetCarLap(int car) const
{
    const RaceCar* c = raceCar(car);
    // An unknown car gives lap 0, as it does for rank and lap mark below, so callers cannot tell
    // it from a real 0.
    return c != nullptr ? c->m_currentLap : 0;
}

int GS_RaceLevelRace::GetCarRank(int car) const
{
    const RaceCar* c = raceCar(car);
    return c != nullptr ? c->m_Rank : 0;
}

int GS_RaceLevelRace::GetCarLapMark(int car) const
{
    const RaceCar* c = raceCar(car);
    return c != nullptr ? c->m_Chrono.m_lapMark : 0;
}

std::string GS_RaceLevelRace::GetCarName(int car) const
{
    const RaceCar* c = raceCar(car);
    return c != nullptr ? c->GetDriverName() : std::string();
}

bool GS_RacePageHost::IsNetworkGame() const
{
    const Game* game = Game::s_pInstance;
    // An academy race counts as offline even while a multiplayer session is up, and so does not
    // wait at sync points.
    return NetworkManager::GetInstance()->IsMultiplayer() && (game == nullptr || !game->m_academyRace);
}

bool GS_RacePageHost::AllPlayersLoaded() const
{
    return NetworkManager::GetInstance()->AllPlayersLoaded();
}

bool GS_RacePageHost::AllReachedSyncPoint(int point) const
{
    // The start page waits here for every member's cut-scene, so that the
    // countdowns, and the cars they release, start together: a game that
    // went on alone let the host's AI cars drive while the others' cars
    // still stood. Online the game server relays the members' points but
    // opens none of its own, so there nobody waits.
    if (!IsNetworkGame() || NetworkManager::IsOnlineProvider())
        return true;
    netlib::CSyncPointManager* sync = netlib::GetSyncPointMgr();
    // Without a sync point manager the answer is true, so that the start page does not wait
    // forever.
    return sync == nullptr || sync->TestSyncPoint(static_cast<netlib::tSyncPointId>(point), 0xFFFFFFFFu);
}

void GS_RacePageHost::SendCarControl()
{
    NetRaceLink::SendCarControl();
}

void GS_RacePageHost::SendSkipTrackPreview()
{
    // When no message can be created, nothing is sent.
    if (auto* skip = CreateGameMessage<MsgSkipTrackPreview>("MsgSkipTrackPreview"))
    {
        // After SendMsg the message is no longer deleted here; it is freed on this side only when
        // there is no messaging to hand it to, since it would leak otherwise.
        if (netlib::CMessaging* messaging = netlib::CMessaging::GetExisting())
            messaging->SendMsg(skip);
        else
            delete skip;
    }
}
