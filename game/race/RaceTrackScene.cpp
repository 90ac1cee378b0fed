#include "game/race/RaceTrackScene.h"

#include "engine/scene/ISceneNode.h"
#include "game/base/Game.h"
#include "game/camera/Camera.h"
#include "game/car/RaceCar.h"
#include "game/career/EventManager.h"
#include "game/career/PlayerProfile.h"
#include "game/career/ProfileManager.h"
#include "game/fx/CWeatherManager.h"
#include "game/fx/CarsSceneNode.h"
#include "game/level/SceneObjectManager.h"
#include "game/catalog/TrackManager.h"
#include "game/race/GS_Race.h"
#include "game/race/ScriptManager.h"
#include "game/front/MenuData.h"

#include <algorithm>

RaceTrackScene::RaceTrackScene(int trackIndex) : TrackScene(trackIndex)
{
    m_race.m_ForceOneCarModel = TrackScene::m_ForceOneCarModel;
    m_race.m_updateWeather = [](int dt, float speed) {
        if (Game* game = Game::s_pInstance)
            game->GetWeatherManager()->UpdateWeather(dt, speed);
    };
    m_race.m_showEffect = [this](TrackSceneRace::ShownEffect effect, bool on) {
        if (effect == TrackSceneRace::EFFECT_CRASH)
            SetCrashEffect(on);
        else
            SetTakeDownEffect(on);
    };
}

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

void RaceTrackScene::FillCarSceneLook(TrackScene& scene, RaceCarSceneLook& look)
{
    look.skidTrail = scene.m_skidMarkTrail;
    look.nitroTrail = scene.m_nitroTrail;
    if (scene.m_rankTextures[0] == nullptr)
        scene.LoadRankTextures();
    for (int i = 0; i < RaceCarSceneLook::RANK_TEXTURES && i < TrackScene::RANK_TEXTURE_COUNT; ++i)
        look.rankTextures[i] = scene.m_rankTextures[i];
    look.sunPosition = scene.GetSunPosition();
    look.carsNode = scene.m_carsNode;
    const TrackRecord* record = TrackManager::GetInstance()->GetTrackRecord(scene.m_currentTrack);
    // A track without the sun (its record hides the lens flare) keeps the
    // stop lamps lit and the soft shadow and glow off.
    look.stopLightsOn = record != nullptr && record->m_lensFlareOff == 1;
    look.raceState = true;
    TrackScene* at = &scene;
    look.setCarInShadow = [at](bool inShadow, float light, float specular) { at->SetCarInShadow(inShadow, light, specular); };
    look.setLightColor = [at](const unsigned char (&c)[4], float scale) {
        at->SetLightColor(travik::video::SColor(c[0], c[1], c[2], c[3]), scale);
    };
}

bool RaceTrackScene::LoadCars()
{
    if (!m_carLookFilled)
    {
        FillCarSceneLook(*this, m_carLook);
        m_carLookFilled = true;
    }
    RaceCarSceneLook::s_current = &m_carLook;
    const bool done = m_race.LoadCars();
    RaceCarSceneLook::s_current = nullptr;
    m_cars = m_race.m_cars;
    m_carsLoaded = static_cast<int>(m_cars.size());
    return done;
}

void RaceTrackScene::RemoveCar(RaceCar* car, bool)
{
    // The car is deleted whatever the flag says, so no list may keep it.
    m_race.RemoveCar(car);
    m_cars = m_race.m_cars;
}

void RaceTrackScene::SceneCreateCamera()
{
    delete m_camera;
    // The race's cameras play the scene's clips (cut-scenes, fly-overs).
    m_camera = new Camera(m_animator.get());
    m_camera->SetWorld(&m_race.m_cameraWorld);
}

void RaceTrackScene::SceneUpdate(int dt)
{
    SyncRaceRules();
    // Road shine, lens flare and the flash ramp follow the camera first.
    UpdateTrackEffects(dt);
    // The cars run on every race page: before the go the AI drives them
    // along their start lines to the grid (their input blocked there until
    // the countdown ends), their nodes follow them and the ranks are
    // counted; the pre-race and lost pages only skip the collisions.
    m_race.SceneUpdateNormal(dt, dt);
    m_race.UpdateLifeStatus();
    // After the cars' graphic update: the wall and car impacts they heard.
    UpdateImpactSounds(dt);
}

int RaceTrackScene::GetCurrentRaceKind() const
{
    return m_race.m_raceKind;
}

RaceCar* RaceTrackScene::GetCarByRank(int rank) const
{
    for (RaceCar* car : m_cars)
        if (car->m_Rank == rank && !car->IsDisabled())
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
            last = std::max(last, car->m_Rank);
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
    // The race's cash counts, its once-per-race bonuses and the books of
    // the player's place start anew with each race (a restart included),
    // not once per session.
    ScriptManager::GetInstance()->ScriptReset();
    // Each car back on the place it was loaded on: offline the player's car
    // last, in a network race its record's place, the same in every game.
    for (RaceCar* car : m_cars)
        car->SetToStartingPosition(-1, true, false);
    m_race.OnRaceStart();
    ResetTrackEffects();
    if (SceneObjectManager* objects = SceneObjectManager::Peek())
        objects->SceneObjects_Reset();
    const Game* game = Game::s_pInstance;
    BaseState* state = game != nullptr ? game->GetCurrentState() : nullptr;
    if (state != nullptr && state->IsStateOfKind("GS_Race"))
        static_cast<GS_Race*>(state)->ResetRace();
}

void RaceTrackScene::SetCheckpointTimes()
{
    Game* game = Game::s_pInstance;
    if (game == nullptr || game->m_raceType != RACE_TIME_ATTACK)
        return;
    Game::RaceInfo& info = game->m_raceInfo;
    if (!game->m_isCareerEvent)
    {
        const TrackRecord* record = TrackManager::GetInstance()->GetTrackRecord(m_currentTrack);
        if (record == nullptr)
            return;
        for (int i = 0; i < 3; ++i)
            info.SetCheckPointTime(i + 1, record->m_checkpointTimes[i]);
        return;
    }
    const EventManager* events = EventManager::Peek();
    const int index = events != nullptr ? events->GetEventIndexByID(game->m_currentEventId) : -1;
    if (index < 0)
        return;
    // n laps of three times; the event's parameter columns stop the count
    // where they end.
    const int laps = std::clamp(events->GetEventParam(index, 1), 0, 32);
    for (int i = 0; i < 3 * laps; ++i)
        info.SetCheckPointTime(i + 1, events->GetEventParam(index, 3 + i));
}

void RaceTrackScene::OnRaceStart()
{
    Game* game = Game::s_pInstance;
    if (game != nullptr)
    {
        // The race's counters and texts; the rules the race type set stay.
        Game::RaceInfo& info = game->m_raceInfo;
        info.m_checkPointTimes.clear();
        std::fill(std::begin(info.m_values), std::end(info.m_values), 0);
        for (std::string& text : info.m_texts)
            text.clear();
        game->m_timeAttackMargin = 0;
    }
    SetCheckpointTimes();
    if (ProfileManager* profiles = ProfileManager::Peek())
        if (PlayerProfile* profile = profiles->GetPlayerProfile(profiles->GetCurrentProfile()))
        {
            profile->SetPlayedRaceType(game != nullptr ? game->m_raceType : 0);
            profile->SetControlSchemeUsed(profile->GetControlTypeUsed());
            profiles->SaveCurrentProfile();
        }
    m_chrono.Reset();
    SyncRaceRules();
    m_race.OnRaceStart();
}

