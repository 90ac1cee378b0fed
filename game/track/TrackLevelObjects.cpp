/*
 * Connects the level objects to the running race. A car view passes reads and writes straight
 * through to its car, and the race view creates such views on request and keeps them per slot.
 * Race type, lap count, camera, scene manager and factory come from the game and the app host,
 * with fallbacks when these are absent. The functions at the end supply the sound port and
 * register the spline, traffic, sound and weather kinds with the object manager.
 */
#include "game/track/TrackLevelObjects.h"

#include "engine/scene/CSceneManager.h"
#include "engine/scene/ICameraSceneNode.h"
#include "game/base/AppHost.h"
#include "game/base/Game.h"
#include "game/base/GameConstants.h"
#include "game/car/RaceCar.h"
#include "game/fx/CWeatherManager.h"
#include "game/camera/BaseScene.h"
#include "game/level/SceneObjectManager.h"
#include "game/sound/SoundManager.h"
#include "game/track/CustomSpline.h"
#include "game/track/SoundTriggers.h"

// The car is dereferenced without a test here and in the methods below; GetCar makes views for
// non-null cars only.
travik::core::vector3df TrackLevelObjectCar::GetPosition() const
{
    return m_car->m_position;
}
float TrackLevelObjectCar::GetHeadingAngle() const
{
    return m_car->m_rotation.y;
}
int TrackLevelObjectCar::GetPlayerIndex() const
{
    // The player's car reports 0 whatever its slot; any other car reports its stored index.
    return m_car->IsPlayerCar() ? 0 : m_index;
}
float TrackLevelObjectCar::GetNitro() const
{
    return m_car->m_nitroGauge;
}
void TrackLevelObjectCar::SetNitro(float nitro)
{
    m_car->m_nitroGauge = nitro;
}
float TrackLevelObjectCar::GetCashGauge() const
{
    return m_car->m_cashBonus;
}
void TrackLevelObjectCar::SetCashGauge(float cash)
{
    m_car->m_cashBonus = cash;
}
travik::scene::ISceneNode* TrackLevelObjectCar::GetRootNode() const
{
    return m_car->m_rootNode;
}
int TrackLevelObjectCar::GetCurrentLap() const
{
    return m_car->m_currentLap;
}
float TrackLevelObjectCar::GetCurrentSpeed() const
{
    return m_car->GetCurrentSpeed(false);
}
int TrackLevelObjectCar::GetCollectedItems() const
{
    return m_car->m_collectedItems;
}
void TrackLevelObjectCar::SetCollectedItems(int count)
{
    m_car->m_collectedItems = count;
}
int TrackLevelObjectCar::GetNavLine() const
{
    return m_car->m_navLineIndex;
}

TrackLevelObjectRace::TrackLevelObjectRace(const BaseScene& scene) : m_scene(scene) {}
TrackLevelObjectRace::~TrackLevelObjectRace() = default;

int TrackLevelObjectRace::GetCarCount() const
{
    return m_scene.GetCarCount();
}

SceneObjectCar* TrackLevelObjectRace::GetCar(int index) const
{
    RaceCar* car = m_scene.GetCar(index);
    // An empty slot answers null and leaves any cached view untouched.
    if (car == nullptr)
        return nullptr;
    const auto slot = static_cast<std::size_t>(index);
    // Asking for slot 4 first makes five entries, the other four staying null until they are
    // requested.
    if (m_cars.size() <= slot)
        m_cars.resize(slot + 1);
    // A car removed and another loaded in its slot gets a view of its own.
    if (m_cars[slot] == nullptr || m_cars[slot]->Car() != car)
        m_cars[slot] = std::make_unique<TrackLevelObjectCar>(car, index);
    // The pointer holds while the slot keeps its car: growing the vector moves only the owning
    // pointers, but a request after a change of car destroys the old view.
    return m_cars[slot].get();
}

int TrackLevelObjectRace::GetRaceType() const
{
    const Game* game = Game::s_pInstance;
    return game != nullptr ? game->m_raceType : 0;
}

int TrackLevelObjectRace::GetLapCount() const
{
    const Game* game = Game::s_pInstance;
    // Without a game the base class's lap count applies.
    return game != nullptr ? game->m_laps : SceneObjectRace::GetLapCount();
}

bool TrackLevelObjectRace::GetCameraPosition(travik::core::vector3df& position) const
{
    return ActiveCameraPosition(position);
}

travik::scene::ISceneManager* TrackLevelObjectRace::GetSceneManager() const
{
    return GameSceneManager();
}

CustomColladaFactory* TrackLevelObjectRace::GetColladaFactory() const
{
    return GameColladaFactory();
}

// The position is written only on success, so the caller's value survives when there is no game,
// scene manager or active camera.
bool TrackLevelObjectRace::ActiveCameraPosition(travik::core::vector3df& position)
{
    travik::scene::ISceneManager* manager = GameSceneManager();
    travik::scene::ICameraSceneNode* camera = manager != nullptr ? manager->getActiveCamera() : nullptr;
    if (camera == nullptr)
        return false;
    position = camera->getAbsolutePosition();
    return true;
}

travik::scene::ISceneManager* TrackLevelObjectRace::GameSceneManager()
{
    const Game* game = Game::s_pInstance;
    return game != nullptr ? game->GetSceneManager() : nullptr;
}

CustomColladaFactory* TrackLevelObjectRace::GameColladaFactory()
{
    AppHost* app = AppHost::Current();
    // This is the address of the host's own factory, so the caller must not delete it.
    return app != nullptr ? &app->m_colladaFactory : nullptr;
}

namespace
{

// Plays nothing: a game without its sound manager.
class TrackSilentTriggerPort : public TriggerSoundPort
{
public:
    // The -1 makes a switch or a looping trigger give up before playing, and a one-shot trigger
    // stores it as no sound.
    int GetSoundID(const char*) override { return -1; }
    bool IsPlaying(int) override { return false; }
    void Play2D(int, bool) override {}
    void Play3D(int, const travik::core::vector3df&, bool) override {}
    void Stop(int, int) override {}
    void Update3DPos(int, const travik::core::vector3df&) override {}
};

} // namespace

std::unique_ptr<TriggerSoundPort> MakeTrackTriggerSoundPort()
{
    // The choice is made once: a silent port stays silent even if a sound manager appears later.
    // The other port keeps a reference, so the manager must outlive it.
    if (SoundManager* sounds = SoundManager::Peek())
        return std::make_unique<SoundManagerTriggerPort>(*sounds);
    return std::make_unique<TrackSilentTriggerPort>();
}

// The sound kinds keep a reference to the port, so it must live as long as they are used.
void InstallTrackLevelKinds(SceneObjectManager& manager, TriggerSoundPort& sounds)
{
    manager.SetKind(TOT_CUSTOM_SPLINE, std::make_unique<CustomSpline>());
    manager.SetKind(TOT_CUSTOM_TRAFFIC, std::make_unique<CustomTraffic>());
    // The cast to unsigned matters for the variant choice: a negative random number could give a
    // negative remainder and so an id below the named one.
    manager.SetKind(TOT_SOUND_TRIGGER,
                    std::make_unique<SoundTrigger>(std::vector<std::unique_ptr<TrackObject>>(), sounds,
                                                   [] { return static_cast<unsigned>(getRand()); }));
    manager.SetKind(TOT_SOUND_SWITCH,
                    std::make_unique<SoundSwitch>(std::vector<std::unique_ptr<TrackObject>>(), sounds));
    // The weather manager is looked up when a trigger fires, not while the kinds are being
    // installed.
    manager.SetKind(
        TOT_WEATHER_TRIGGER,
        std::make_unique<WeatherTrigger>(
            std::vector<std::unique_ptr<TrackObject>>(),
            [](int type, int screenDrops, int drops, int rotation, int wind)
            { CWeatherManager::GetInstance()->SetWeatherType(type, screenDrops, drops, rotation, wind); }));
}
