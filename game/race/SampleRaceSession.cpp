/*
 * Runs races in two ways. A SampleRaceSession owns its race: repeated Load calls take it through
 * the track's stages and then the cars, after which Frame steps the world, notes which cars have
 * finished and sorts the results, and Render draws the scene. The static half holds no race; it
 * sets up the game's own race state through StartMenu and then watches the menus once per game
 * frame, handing the player's car its driver and moving on pages that stay up too long. Both reach
 * the engine through Game::s_pInstance and do little or nothing while that is null.
 */
#include "game/race/SampleRaceSession.h"

#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/video/IVideoDriver.h"
#include "engine/io/IReadFile.h"
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "game/base/Application.h"
#include "game/base/Game.h"
#include "game/base/GameClock.h"
#include "game/base/GamePadManager.h"
#include "game/car/CarControl.h"
#include "game/car/CarManager.h"
#include "game/car/RaceCar.h"
#include "game/car/TrafficCar.h"
#include "game/race/GP_RaceCountDown.h"
#include "game/race/GS_Race.h"
#include "game/race/RaceTrackScene.h"
#include "game/states/BaseState.h"
#include "game/states/MenuData.h"
#include "game/track/TrackManager.h"
#include "game/ui/FlashDataBase.h"
#include "game/track/TrackScene.h"
#include "game/traffic/TrafficManager.h"

#include <algorithm>
#include <cmath>
#include <string>

using travik::core::vector3df;
using travik::scene::ISceneNode;

namespace
{

constexpr int kRaceMenuWin = 33;
constexpr int kSampleCountdownMenu = 27;
constexpr int kRaceMenuLose = 34;

travik::scene::CSceneManager* sessionSceneManager()
{
    Game* game = Game::s_pInstance;
    return game != nullptr ? game->GetSceneManager() : nullptr;
}

travik::video::IVideoDriver* sessionDriver()
{
    travik::scene::CSceneManager* manager = sessionSceneManager();
    return manager != nullptr ? manager->getVideoDriver() : nullptr;
}

// The model of a traffic kind: entry 2 of its pack.
ISceneNode* trafficModel(int kind)
{
    // The node returned still carries the reference of its construction, which buildDisplay drops
    // once the scene root holds the node.
    const TrafficManager* traffic = TrafficManager::Peek();
    travik::video::IVideoDriver* driver = sessionDriver();
    if (traffic == nullptr || driver == nullptr)
        return nullptr;
    travik::io::IReadFile* file = traffic->GetPackFile(kind, traffic->GetObjectId());
    if (file == nullptr)
        return nullptr;
    ISceneNode* root = nullptr;
    // An empty file skips construction but still reaches the drop below, so the file is released
    // on both ways out and the caller gets null.
    if (file->getSize() > 0)
        root = travik::collada::CColladaDatabase::constructScene(driver, file, false);
    file->drop();
    return root;
}

} // namespace

bool SampleRaceSession::World::IsGamePadButtonActive(std::uint32_t mask) const
{
    const Game* game = Game::s_pInstance;
    return game != nullptr && game->IsGamePadButtonActive(GAMEPAD_HELD, mask, 0);
}

SampleRaceSession::SampleRaceSession(const Options& options) : m_options(options)
{
    // Seeded before the track scene and the cars exist, so that random draws made while they are
    // built start from the seed in the options.
    GameRandom::Seed(options.seed);
    Game* game = Game::s_pInstance;
    // Without a game m_scene stays null, and Load then returns false on each call.
    if (game == nullptr)
        return;
    std::fill(std::begin(game->m_selection), std::end(game->m_selection), -1);
    game->m_selection[0] = options.playerCar;
    m_scene = new TrackScene(options.track);
    game->SetScene(m_scene);
}

// Teardown runs against the order of building: traffic models and camera leave the scene graph
// first, then the race goes, and the track scene is deleted last because the models and cars hang
// in it.
SampleRaceSession::~SampleRaceSession()
{
    for (ISceneNode* model : m_models)
        if (model != nullptr)
            model->remove();
    m_models.clear();
    if (m_camera != nullptr)
    {
        // The manager must not be left pointing at a camera that is about to be removed, but a
        // camera that someone else has made active since is left alone.
        if (travik::scene::CSceneManager* manager = sessionSceneManager())
            if (manager->getActiveCamera() == m_camera)
                manager->setActiveCamera(nullptr);
        m_camera->remove();
        m_camera = nullptr;
    }
    // The cars first: they still ask the track's world while they go.
    m_race.reset();
    Game* game = Game::s_pInstance;
    // The game's scene slot is emptied only while it still holds this session's scene; a scene put
    // there later stays.
    if (game != nullptr && game->GetScene() == m_scene)
        game->SetScene(nullptr);
    delete m_scene;
}

// Call it repeatedly until it returns true; later calls change nothing and return true again.
// Track stages come first because the cars take their look from the finished track scene, and the
// race starts in the same call that completes the last car.
bool SampleRaceSession::Load()
{
    if (m_loaded || m_scene == nullptr)
        return m_loaded;
    // m_step starts at 1 and moves on only when a stage reports that it is done, so one stage can
    // take several calls.
    if (m_step < TrackScene::LOADING_STEP_COUNT)
    {
        // The track scene's own car slots stay empty: the race's cars live
        // in the TrackSceneRace.
        if (m_scene->RunLoadingStep(m_step, 0))
            ++m_step;
        return false;
    }
    if (!m_carsStarted)
    {
        m_race = std::make_unique<World>();
        m_race->m_laps = m_options.laps;
        // The player's car is counted in: 5 opponents make 6 cars, and a negative count is taken
        // as none.
        m_race->InitLoadCars(1 + std::max(m_options.opponents, 0));
        m_carsStarted = true;
        return false;
    }
    // The race's cars take their looks from the track scene (and hang
    // their models under its cars node) while they are built.
    RaceTrackScene::FillCarSceneLook(*m_scene, m_carLook);
    // The shared pointer is set just around LoadCars and cleared before the result is looked at,
    // so it is not left behind on the early return for unfinished cars.
    RaceCarSceneLook::s_current = &m_carLook;
    const bool built = m_race->LoadCars();
    RaceCarSceneLook::s_current = nullptr;
    if (!built)
        return false;
    startRace();
    m_loaded = true;
    return true;
}

void SampleRaceSession::startRace()
{
    RaceCar* player = m_race->GetPlayerCar();
    if (player != nullptr)
    {
        if (m_options.playerByAI)
            player->SetCarControlType(CONTROL_TYPE_AI);
        else if (player->m_control != nullptr)
        {
            // Keys: arrows steer, up accelerates and down brakes.
            CarControlSettings settings = player->m_control->m_settings;
            // The settings are a copy of the car's own, so the fields not set here keep their
            // values.
            settings.m_steeringControl = 3;
            settings.m_throttleControl = 0;
            player->m_control->SetCarControlSettings(settings);
        }
    }
    m_race->ResetTrack();
    m_race->OnRaceStart();
    // One entry per race car, -1 for not finished. Frame indexes this list by car without a bounds
    // check, so it has to be sized before the first frame.
    m_finishFrames.assign(m_race->m_cars.size(), -1);
    if (m_options.display)
    {
        buildDisplay();
        placeModels();
        PlaceCamera();
    }
    updateResults();
}

void SampleRaceSession::buildDisplay()
{
    travik::scene::CSceneManager* manager = sessionSceneManager();
    // Without a manager m_models stays empty and m_camera null, which turns placeModels and
    // PlaceCamera into no-ops.
    if (manager == nullptr)
        return;
    for (LogicCar* car : m_race->m_updateCars)
    {
        // A race car builds and places its own model.
        ISceneNode* model = car->IsTrafficCar() ? trafficModel(car->m_catalogueIndex) : nullptr;
        if (model != nullptr)
        {
            manager->getRootSceneNode()->addChild(model);
            model->drop();
        }
        // Null is pushed as well, for race cars and for traffic without a model, so that index i
        // here matches index i of m_updateCars.
        m_models.push_back(model);
    }
    auto* camera = new travik::scene::CCameraSceneNode(-1, {0.0f, 500.0f, 0.0f}, {0.0f, 0.0f, 1000.0f}, false);
    camera->setNearValue(20.0f);
    camera->setFarValue(150000.0f);
    manager->getRootSceneNode()->addChild(camera);
    camera->setSceneManager(manager);
    // As with the models, the scene root keeps the camera alive from here on and m_camera is a
    // plain pointer, valid until the destructor removes the node.
    camera->drop();
    manager->setActiveCamera(camera);
    m_camera = camera;
}

void SampleRaceSession::placeModels()
{
    for (std::size_t i = 0; i < m_models.size() && i < m_race->m_updateCars.size(); ++i)
    {
        ISceneNode* model = m_models[i];
        const LogicCar* car = m_race->m_updateCars[i];
        if (model == nullptr && !car->IsTrafficCar() && car->m_rootNode != nullptr)
        {
            // A race car places its own model from its first frame on; the
            // session only brings its world transforms up to date (it draws
            // without the scene manager's animation pass).
            if (m_frame == 0)
            {
                // Frame raises m_frame before it places the models, so this runs only for the
                // placement made by startRace.
                car->m_rootNode->setPosition(car->m_position);
                car->m_rootNode->setRotation(travik::core::quaternion(vector3df(0.0f, car->m_rotation.y, 0.0f)));
            }
            car->m_rootNode->updateAbsolutePosition(true);
            continue;
        }
        if (model == nullptr)
            continue;
        model->setPosition(car->m_position);
        // Only the heading is taken over; pitch and roll of the car are left out.
        model->setRotation(travik::core::quaternion(vector3df(0.0f, car->m_rotation.y, 0.0f)));
        model->updateAbsolutePosition(true);
    }
}

void SampleRaceSession::PlaceCamera(float back, float up)
{
    const RaceCar* player = m_race != nullptr ? m_race->GetPlayerCar() : nullptr;
    if (m_camera == nullptr || player == nullptr)
        return;
    // The heading is in radians and 0 looks along +z. With the default distances, a car at the
    // origin with yaw 0 gets the camera at (0, 320, -900), looking at (0, 120, 600).
    const float yaw = player->m_rotation.y;
    const vector3df forward(std::sin(yaw), 0.0f, std::cos(yaw));
    const vector3df at = player->m_position;
    m_camera->setPosition(at - forward * back + vector3df(0.0f, up, 0.0f));
    m_camera->setTarget(at + forward * 600.0f + vector3df(0.0f, 120.0f, 0.0f));
    m_camera->updateAbsolutePosition(true);
}

void SampleRaceSession::Frame(int dt)
{
    // A call without time passing is not counted as a frame, so finish frames count real steps
    // only.
    if (!m_loaded || dt <= 0)
        return;
    m_race->SceneUpdateNormal(dt, dt);
    ++m_frame;
    const int laps = m_race->m_laps;
    // Starts false for a race without cars, which therefore never counts as over.
    bool all = !m_race->m_cars.empty();
    for (std::size_t i = 0; i < m_race->m_cars.size(); ++i)
    {
        // A lap counter beyond the lap count means finished: with 3 laps a car finishes when
        // m_currentLap reaches 4. Only the first such frame is kept, and since m_frame is at least
        // 1 here it can't be mistaken for -1.
        if (m_finishFrames[i] < 0 && m_race->m_cars[i]->m_currentLap > laps)
            m_finishFrames[i] = m_frame;
        all = all && m_finishFrames[i] >= 0;
    }
    if (all && !m_over)
    {
        m_over = true;
        m_race->m_raceOver = true;
    }
    updateResults();
    if (m_options.display)
    {
        placeModels();
        PlaceCamera();
    }
}

void SampleRaceSession::updateResults()
{
    m_results.clear();
    for (std::size_t i = 0; i < m_race->m_cars.size(); ++i)
    {
        const RaceCar* car = m_race->m_cars[i];
        Result r;
        r.slot = static_cast<int>(i);
        r.catalogueIndex = car->m_catalogueIndex;
        // A car without an entry in the finish list counts as not finished.
        r.finishFrame = i < m_finishFrames.size() ? m_finishFrames[i] : -1;
        r.lap = car->m_currentLap;
        r.distanceLeft = car->m_distanceLeft;
        m_results.push_back(r);
    }
    // Finished cars by their finishing frame, the others by lap and distance.
    std::stable_sort(m_results.begin(), m_results.end(), [](const Result& a, const Result& b) {
        // Example: cars finished at frames 900 and 950 come first in that order, then an
        // unfinished car on lap 3 with 200 left, one on lap 3 with 500 left, and one on lap 2.
        // Full ties keep slot order, because the sort is stable and the list was filled by slot.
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

int SampleRaceSession::ResultMenu() const
{
    // Reads the current order, so before the race is over it tells who leads now. Empty results
    // give the lose page.
    return !m_results.empty() && m_results.front().slot == 0 ? kRaceMenuWin : kRaceMenuLose;
}

void SampleRaceSession::Render()
{
    travik::scene::CSceneManager* manager = sessionSceneManager();
    travik::video::IVideoDriver* driver = sessionDriver();
    if (manager == nullptr || driver == nullptr)
        return;
    driver->beginScene();
    manager->drawAll();
    driver->endScene();
}

bool SampleRaceDevelopment::s_requested = false;
bool SampleRaceDevelopment::s_controlApplied = false;
// The menu seen by the last Frame; -1 matches no page yet, so the first Frame starts the clock
// afresh.
int SampleRaceDevelopment::s_pageMenu = -1;
int SampleRaceDevelopment::s_pageTime = 0;
SampleRaceSession::Options SampleRaceDevelopment::s_options;

int SampleRaceDevelopment::StartMenu(int usual)
{
    Game* game = Game::s_pInstance;
    if (!s_requested || game == nullptr)
        return usual;
    GameRandom::Seed(s_options.seed);
    std::fill(std::begin(game->m_selection), std::end(game->m_selection), -1);
    game->m_selection[0] = s_options.playerCar;
    // Held to at least 0 opponents, and below to at least 1 lap, whatever the options say.
    Game::m_numberOfOpponents = std::max(s_options.opponents, 0);
    game->SetRaceType(RACE_NORMAL, -1);
    game->m_laps = std::max(s_options.laps, 1);
    game->m_isCareerEvent = false;
    // The options name the track by catalogue index while the database wants the record's id. A
    // negative index or one without a record leaves the stored track as it was.
    if (const TrackManager* tracks = TrackManager::Peek(); tracks != nullptr && s_options.track >= 0)
        if (const TrackRecord* record = tracks->GetTrackRecord(s_options.track))
            FlashDataBase::GetInstance()->WriteToDB<double>(FDB_trackID, record->m_id);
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
    // The cast rests on the IsStateOfKind check above, which must stay in front of it.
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
            // Marked only once a player's car was found; until then the next frames try again.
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
    // Showing the preview means a race is starting over, so its car has to be given a driver again
    // at the next countdown.
    if (menu == MENU_RACE_TRACK_PREVIEW)
        s_controlApplied = false;
    // A pre-race page that waits for a touch nobody gives.
    if (menu != s_pageMenu)
    {
        // A new page starts its clock at zero, and the frame that notices the change adds no time.
        s_pageMenu = menu;
        s_pageTime = 0;
        return;
    }
    // With 16 ms frames, 187 of them make 2992 and the 188th makes 3008, which passes the 3000 of
    // PAGE_PATIENCE.
    s_pageTime += std::max(dt, 0);
    if (s_pageTime < PAGE_PATIENCE)
        return;
    // Restarted for other menus too, which then stay as they are: only the preview and the race
    // start are moved on.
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
            // The pause may still be a request or already be in force, so both are undone.
            if (Application* app = Application::s_pInstance)
                app->m_requestGamePause = false;
            if (running->m_paused)
                running->SetGamePause(false, false);
        }
    }
}

void SampleRaceDevelopment::End()
{
    // Only the watchdog's own state is reset; the request and the options stay.
    s_controlApplied = false;
    s_pageMenu = -1;
    s_pageTime = 0;
}
