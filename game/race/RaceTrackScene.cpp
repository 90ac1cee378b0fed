#include "game/race/RaceTrackScene.h"

#include "game/base/Game.h"
#include "game/camera/Camera.h"
#include "game/car/RaceCar.h"
#include "game/race/GS_Race.h"
#include "game/states/MenuData.h"

#include <algorithm>

RaceTrackScene::RaceTrackScene(int trackIndex) : TrackScene(trackIndex) {}

RaceTrackScene::~RaceTrackScene()
{
    delete m_camera;
    m_camera = nullptr;
    // The race list owns the cars; the track scene only shares the list.
    m_cars.clear();
}

void RaceTrackScene::SyncRaceRules()
{
    const Game* game = Game::s_pInstance;
    if (game == nullptr)
        return;
    const int menu = game->GetCurrentMenu();
    m_race.m_currentMenu = menu;
    m_race.m_raceKind = MenuRow(menu).raceKind;
    m_race.m_laps = game->m_laps;
    m_race.m_raceType = game->m_raceType;
    m_race.m_paused = m_paused;
    m_race.m_trackIndex = game->m_raceTrackIndex;
}

void RaceTrackScene::InitLoadCars(int count)
{
    TrackScene::InitLoadCars(count);
    SyncRaceRules();
    m_race.InitLoadCars(count);
}

bool RaceTrackScene::LoadCars()
{
    const bool done = m_race.LoadCars();
    m_cars = m_race.m_cars;
    m_carsLoaded = static_cast<int>(m_cars.size());
    return done;
}

void RaceTrackScene::SceneCreateCamera()
{
    delete m_camera;
    m_camera = new Camera;
    m_camera->SetWorld(&m_race.m_cameraWorld);
}

void RaceTrackScene::SceneUpdate(int dt)
{
    SyncRaceRules();
    if (m_race.m_raceKind == 1 || m_race.m_raceKind == 0)
        return;
    m_race.SceneUpdateNormal(dt, dt);
    m_race.UpdateLifeStatus();
}

RaceCar* RaceTrackScene::GetCarByRank(int rank) const
{
    for (RaceCar* car : m_cars)
        if (car->m_rank == rank && !car->IsDisabled())
            return car;
    return nullptr;
}

int RaceTrackScene::GetDisabledCarCount() const
{
    return static_cast<int>(std::count_if(m_cars.begin(), m_cars.end(), [](RaceCar* c) { return c->IsDisabled(); }));
}

int RaceTrackScene::GetLastRank() const
{
    int last = 0;
    for (RaceCar* car : m_cars)
        if (!car->IsDisabled())
            last = std::max(last, car->m_rank);
    return last;
}

void RaceTrackScene::StartAllCarChronos()
{
    for (RaceCar* car : m_cars)
        car->m_Chrono.Start();
    m_chrono.Start();
}

void RaceTrackScene::StopAllCarChronos()
{
    for (RaceCar* car : m_cars)
        if (car->m_Chrono.IsRunning())
            car->m_Chrono.Stop();
}

void RaceTrackScene::ResetTrack()
{
    m_chrono.Reset();
    m_race.m_raceOver = false;
    const int count = static_cast<int>(m_cars.size());
    for (int i = 0; i < count; ++i)
        m_cars[static_cast<std::size_t>(i)]->SetToStartingPosition(count - 1 - i, true, false);
    m_race.OnRaceStart();
    const Game* game = Game::s_pInstance;
    BaseState* state = game != nullptr ? game->GetCurrentState() : nullptr;
    if (state != nullptr && state->IsStateOfKind("GS_Race"))
        static_cast<GS_Race*>(state)->ResetRace();
}
