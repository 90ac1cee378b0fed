#include "game/app/SampleRaceSession.h"

#include "game/app/Application.h"
#include "game/base/Game.h"
#include "game/base/GameClock.h"
#include "game/car/CarControl.h"
#include "game/career/CareerManager.h"
#include "game/career/EventManager.h"
#include "game/car/RaceCar.h"
#include "game/race/GP_RaceCountDown.h"
#include "game/race/GS_Race.h"
#include "game/race/RaceTrackScene.h"
#include "game/front/BaseState.h"
#include "game/front/MenuData.h"
#include "game/front/StateStack.h"
#include "game/catalog/TrackManager.h"
#include "game/front/FlashDataBase.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace
{

constexpr int kRaceMenuWin = MENU_RACE_WIN;
constexpr int kSampleCountdownMenu = MENU_RACE_COUNTDOWN;
constexpr int kRaceMenuLose = MENU_RACE_LOSE;

} // namespace

SampleRaceSession::SampleRaceSession(const Options& options) : m_options(options)
{
    Game* game = Game::s_pInstance;
    if (game == nullptr)
        return;
    SampleRaceDevelopment::s_options = options;
    SampleRaceDevelopment::Request(true);
    // As the launcher starts the game: the race set up, then its first page.
    game->SetCurrentMenu(SampleRaceDevelopment::StartMenu(MENU_MAIN), true);
    game->GetStateStack()->DoStateChange();
    BaseState* state = game->GetCurrentState();
    if (state != nullptr && state->IsStateOfKind("GS_Race"))
        m_state = static_cast<GS_Race*>(state);
}

SampleRaceSession::~SampleRaceSession()
{
    Game* game = Game::s_pInstance;
    SampleRaceDevelopment::Request(false);
    SampleRaceDevelopment::s_options = Options();
    if (game == nullptr || m_state == nullptr || game->GetCurrentState() != m_state)
        return;
    game->SetCurrentMenu(MENU_MAIN, true);
    game->GetStateStack()->DoStateChange();
}

bool SampleRaceSession::Load()
{
    Game* game = Game::s_pInstance;
    if (m_loaded || m_state == nullptr || game == nullptr || game->GetCurrentState() != m_state)
        return m_loaded;
    game->GameUpdate(33);
    // The last loading stage ends in the race state's render.
    if (m_state->IsLoading())
        game->GameRender();
    game->GetStateStack()->DoStateChange();
    m_loaded = !m_state->IsLoading() && Race() != nullptr;
    if (m_loaded)
    {
        m_finishFrames.assign(Race()->m_cars.size(), -1);
        updateResults();
    }
    return m_loaded;
}

void SampleRaceSession::Frame(int dt)
{
    Game* game = Game::s_pInstance;
    if (!m_loaded || dt <= 0 || game == nullptr || game->GetCurrentState() != m_state)
        return;
    game->GameUpdate(dt);
    game->GetStateStack()->DoStateChange();
    ++m_frame;
    TrackSceneRace* race = Race();
    if (race == nullptr)
        return;
    const int laps = race->m_laps;
    for (std::size_t i = 0; i < race->m_cars.size() && i < m_finishFrames.size(); ++i)
        if (m_finishFrames[i] < 0 && race->m_cars[i]->m_currentLap > laps)
            m_finishFrames[i] = m_frame;
    updateResults();
}

void SampleRaceSession::Render()
{
    Game* game = Game::s_pInstance;
    if (m_options.display && game != nullptr)
        game->GameRender();
}

bool SampleRaceSession::IsOver() const
{
    return m_state != nullptr && m_state->m_raceEnded;
}

int SampleRaceSession::CurrentMenu() const
{
    const Game* game = Game::s_pInstance;
    return game != nullptr ? game->GetCurrentMenu() : 0;
}

int SampleRaceSession::ResultMenu() const
{
    const int menu = CurrentMenu();
    if (menu == kRaceMenuWin || menu == kRaceMenuLose)
        return menu;
    return !m_results.empty() && m_results.front().slot == 0 ? kRaceMenuWin : kRaceMenuLose;
}

TrackScene* SampleRaceSession::Scene() const
{
    return m_state != nullptr ? m_state->GetRaceScene() : nullptr;
}

TrackSceneRace* SampleRaceSession::Race() const
{
    RaceTrackScene* scene = m_state != nullptr ? m_state->GetRaceScene() : nullptr;
    return scene != nullptr ? &scene->m_race : nullptr;
}

void SampleRaceSession::updateResults()
{
    m_results.clear();
    const TrackSceneRace* race = Race();
    if (race == nullptr)
        return;
    for (std::size_t i = 0; i < race->m_cars.size(); ++i)
    {
        const RaceCar* car = race->m_cars[i];
        Result r;
        r.slot = static_cast<int>(i);
        r.catalogueIndex = car->m_catalogueIndex;
        r.finishFrame = i < m_finishFrames.size() ? m_finishFrames[i] : -1;
        r.lap = car->m_currentLap;
        r.distanceLeft = car->m_distanceLeft;
        m_results.push_back(r);
    }
    // Finished cars by their finishing frame, the others by lap and distance.
    std::stable_sort(m_results.begin(), m_results.end(), [](const Result& a, const Result& b) {
        const bool fa = a.finishFrame >= 0;
        const bool fb = b.finishFrame >= 0;
        if (fa != fb)
            return fa;
        if (fa && a.finishFrame != b.finishFrame)
            return a.finishFrame < b.finishFrame;
        if (a.lap != b.lap)
            return a.lap > b.lap;
        return a.distanceLeft < b.distanceLeft;
    });
}

bool SampleRaceDevelopment::s_requested = false;
bool SampleRaceDevelopment::s_controlApplied = false;
int SampleRaceDevelopment::s_pageMenu = -1;
int SampleRaceDevelopment::s_pageTime = 0;
SampleRaceSession::Options SampleRaceDevelopment::s_options;
int SampleRaceDevelopment::s_laps = 0;

int SampleRaceDevelopment::StartMenu(int usual)
{
    Game* game = Game::s_pInstance;
    if (!s_requested || game == nullptr)
        return usual;
    GameRandom::Seed(s_options.seed);
    std::fill(std::begin(game->m_selection), std::end(game->m_selection), -1);
    game->m_selection[0] = s_options.playerCar;
    Game::m_numberOfOpponents = std::max(s_options.opponents, 0);
    const CareerManager* career = CareerManager::Peek();
    const EventManager* events = EventManager::Peek();
    const int eventId =
        s_options.careerEvent >= 0 && career != nullptr ? career->GetEventID(0, s_options.careerEvent) : -1;
    const int event = eventId >= 0 && events != nullptr ? events->GetEventIndexByID(eventId) : -1;
    if (event >= 0)
    {
        // As the career's event list starts it: the event's race type,
        // laps and targets on its track.
        game->m_currentCupId = career->GetCupIDByIndex(0);
        game->m_currentEventId = eventId;
        game->SetRaceType(static_cast<eRaceType>(events->GetEventGameType(event)), event);
        FlashDataBase::GetInstance()->WriteToDB<int>(FDB_trackID, events->GetEventTrackID(event));
    }
    else
    {
        game->SetRaceType(static_cast<eRaceType>(s_options.raceType), -1);
        game->m_laps = std::max(s_options.laps, 1);
        game->m_isCareerEvent = false;
        if (const TrackManager* tracks = TrackManager::Peek(); tracks != nullptr && s_options.track >= 0)
            if (const TrackRecord* record = tracks->GetTrackRecord(s_options.track))
                FlashDataBase::GetInstance()->WriteToDB<double>(FDB_trackID, record->m_id);
    }
    s_controlApplied = false;
    s_pageMenu = -1;
    s_pageTime = 0;
    return MENU_RACE_TRACK_PREVIEW;
}

void SampleRaceDevelopment::Frame(int dt)
{
    Game* game = Game::s_pInstance;
    BaseState* state = game != nullptr ? game->GetCurrentState() : nullptr;
    // "--ai" alone: the AI drives the player's car in every race, from the
    // menus too (a career event played through to its reward).
    if ((!s_requested && !s_options.playerByAI) || state == nullptr || !state->IsStateOfKind("GS_Race"))
        return;
    const auto* race = static_cast<const GS_Race*>(state);
    if (race->IsLoading())
        return;
    const int menu = game->GetCurrentMenu();
    // The player's car takes its driver at the countdown, after the
    // preview and the race start have reset it: once the countdown's page
    // runs (the race start's page gives the cars their control types back
    // when it closes, on the state's update after the menu change).
    if (menu == kSampleCountdownMenu && !s_controlApplied && dynamic_cast<GP_RaceCountDown*>(race->GetPage()) != nullptr)
        if (RaceCar* player = game->GetPlayer(0))
        {
            s_controlApplied = true;
            if (s_options.playerByAI)
                player->SetCarControlType(CONTROL_TYPE_AI);
            else if (player->m_control != nullptr)
            {
                // Keys: arrows steer, up accelerates and down brakes.
                CarControlSettings settings = player->m_control->m_settings;
                settings.m_steeringControl = 3;
                settings.m_throttleControl = 0;
                player->m_control->SetCarControlSettings(settings);
            }
        }
    if (menu == MENU_RACE_TRACK_PREVIEW)
        s_controlApplied = false;
    // A pre-race page that waits for a touch nobody gives.
    if (menu != s_pageMenu)
    {
        s_pageMenu = menu;
        s_pageTime = 0;
        return;
    }
    s_pageTime += std::max(dt, 0);
    if (s_pageTime < PAGE_PATIENCE)
        return;
    s_pageTime = 0;
    if (menu == MENU_RACE_TRACK_PREVIEW)
        game->SetCurrentMenu(MENU_RACE_START, false);
    else if (menu == MENU_RACE_START)
    {
        game->SetCurrentMenu(kSampleCountdownMenu, false);
        // As the tutorial's last message does: the silent pause that the
        // tutorial asked for ends with it (else the countdown would run
        // over a frozen scene). The pause menu is left alone.
        auto* running = static_cast<GS_Race*>(state);
        if (running->m_igmState == 0)
        {
            if (Application* app = Application::s_pInstance)
                app->m_requestGamePause = false;
            if (running->m_paused)
                running->SetGamePause(false, false);
        }
    }
}

void SampleRaceDevelopment::End()
{
    s_controlApplied = false;
    s_pageMenu = -1;
    s_pageTime = 0;
}
