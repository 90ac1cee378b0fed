// The track scene's sounds: every race car's engine-sound model built at the
// end of the load from the engine sound sets, fed every frame, and the
// player car's clutch, voice lines, nitro, impact, scrape and surface sounds.
#include "engine/device/IDevice.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ICameraSceneNode.h"
#include "game/base/DeviceConfig.h"
#include "game/base/Game.h"
#include "game/base/GameConstants.h"
#include "game/catalog/CarManager.h"
#include "game/car/RaceCar.h"
#include "game/sound/PlayerCarSounds.h"
#include "game/sound/SoundManager.h"
#include "game/sound/TrackEngineSounds.h"
#include "game/track/TrackScene.h"

namespace
{

// Car sounds for a game without its sound manager: nothing plays.
class TrackSilentCarSoundPort : public CarSoundPort
{
public:
    bool IsPlaying(int, int) override { return false; }
    int Play3D(int, const travik::core::vector3df&, bool, float) override { return -1; }
    void Stop(int, int, int) override {}
    void Update3DPos(int, const travik::core::vector3df&, int) override {}
    void SetVolume(int, int, float) override {}
    void Play2D(int) override {}
};

// Gives the engine sounds and the player's sounds the same random source; the bounds go to getRand
// unchanged.
int trackSoundRandom(int lo, int hi)
{
    return getRand(lo, hi);
}

constexpr int kInfoSoundType = 8;
constexpr int kInfoTurbo = 50;

} // namespace

// The race cars must exist by now, since one catalogue value is collected per car. The engine
// sounds are built first, because the clutch sound is looked up from the first sound set they
// hold, and the player's sounds last, because they are given the port.
void TrackScene::InitTrackSound()
{
    SoundManager* sounds = SoundManager::Peek();
    const CarManager* catalogue = CarManager::Peek();
    const int n = GetCarCount();
    // Keeps one entry per car: a missing catalogue or car still adds -1, so entry k belongs to car
    // k.
    std::vector<int> types;
    for (int k = 0; k < n; ++k)
    {
        const RaceCar* car = GetCar(k);
        types.push_back(catalogue != nullptr && car != nullptr
                            ? catalogue->GetCarInfo(car->m_catalogueIndex, kInfoSoundType)
                            : -1);
    }
    // Answers the engine sounds' questions about a sound set and a car. The rumble values are
    // filled in only for a set that has a rumble. The turbo is looked up for car 0 alone: it
    // counts as fitted by default or when catalogue value 50 is zero or more, so -1 there means
    // none unless the default says otherwise.
    auto facts = [catalogue, this](int set, int car)
    {
        EngineSoundSetFacts out;
        out.hasRumble = CarManager::HasRumble(set);
        if (out.hasRumble)
            CarManager::GetRumbleInitParams(set, out.rumbleSoundId, out.rumbleFullRpm, out.rumbleStartRpm,
                                            out.rumbleStopRpm, out.rumbleFadeStart, out.rumbleFadeEnd);
        out.hasLimiterSfx = CarManager::HasLimiterSFX(set);
        const RaceCar* raceCar = GetCar(car);
        if (car == 0 && catalogue != nullptr && raceCar != nullptr)
            out.hasTurbo = catalogue->HasTurboByDefault(raceCar->m_catalogueIndex) ||
                           catalogue->GetCarInfo(raceCar->m_catalogueIndex, kInfoTurbo) >= 0;
        return out;
    };
    m_engineSounds = std::make_unique<TrackEngineSounds>(trackSoundRandom);
    // Looks the sound manager up at each call instead of capturing the pointer, so switching the
    // filter does nothing when there is no manager.
    m_engineSounds->m_playerFilter = [](bool on)
    {
        if (SoundManager* manager = SoundManager::Peek())
        {
            if (on)
                manager->addTestFilter(1);
            else
                manager->removeTestFilter(1);
        }
    };
    Game* game = Game::s_pInstance;
    travik::io::IFileSystem* files =
        game != nullptr && game->GetDevice() != nullptr ? game->GetDevice()->getFileSystem() : nullptr;
    // The file system and the sound manager are passed on even when null; without a manager the
    // effects volume falls back to 1.0.
    m_engineSounds->InitTrackSound(
        files, TrackEngineSounds::SoundSetsPack, types, facts, DeviceConfig::s_useFullSounds,
        sounds != nullptr ? sounds->GetVolume(SoundManager::GROUP_EFFECTS) : 1.0f, sounds);
    // Back to -1, the mark for no clutch sound, before the lookup, so that a load without sound
    // sets cannot keep an id from an earlier one.
    m_clutchSoundId = -1;
    if (n > 0 && !m_engineSounds->GetSoundSets().empty())
    {
        m_clutchSoundId = CarManager::GetClutchSFX(m_engineSounds->GetSoundSets()[0]);
        if (m_clutchSoundId != -1 && sounds != nullptr)
            sounds->LoadSound(m_clutchSoundId);
    }
    // One of the two ports exists after this, so the dereference below needs no check and the
    // player's sounds run the same code with or without a manager.
    if (sounds != nullptr)
        m_carSoundPort = std::make_unique<SoundManagerPort>(*sounds);
    else
        m_carSoundPort = std::make_unique<TrackSilentCarSoundPort>();
    m_playerSounds = std::make_unique<PlayerCarSounds>(*m_carSoundPort, trackSoundRandom);
    m_playerSounds->InitCarSounds();
}

int TrackScene::GetCurrentRaceKind() const
{
    // UpdateCarSounds hands this to the engine sounds and compares it with 2 for the places-gained
    // call, which is therefore true for this value.
    return 2;
}

void TrackScene::SceneUpdateAudio(int dt)
{
    BaseScene::SceneUpdateAudio(dt);
    UpdateCarSounds(dt);
}

bool TrackScene::GetLimiterBounce() const
{
    return m_engineSounds != nullptr && m_engineSounds->m_limiterBounce;
}

// Copies each car's state into a plain record, picks the cars to be heard and gives both to the
// engine sounds. The gear change reported by that update then drives the clutch, so the engine
// sounds must run before the player's. Nothing happens until InitTrackSound has made both sound
// objects and car 0 exists.
void TrackScene::UpdateCarSounds(int dt)
{
    RaceCar* player = GetCar(0);
    if (m_engineSounds == nullptr || m_playerSounds == nullptr || player == nullptr)
        return;
    const SoundManager* sounds = SoundManager::Peek();
    const Game* game = Game::s_pInstance;
    // 28 stands for the menu when there is no game, here and in UpdateImpactSounds alike.
    const int menu = game != nullptr ? game->GetCurrentMenu() : 28;
    const int raceKind = GetCurrentRaceKind();
    const int n = GetCarCount();
    std::vector<EngineSoundCar> cars(static_cast<std::size_t>(n));
    std::vector<travik::core::vector3df> positions(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        RaceCar* car = GetCar(i);
        EngineSoundCar& out = cars[static_cast<std::size_t>(i)];
        positions[static_cast<std::size_t>(i)] = car->m_position;
        out.disabled = car->IsDisabled();
        // Either bit is enough: 0x8000 alone or 0x10000 alone counts as being in the air.
        out.inAir = (car->m_flags & 0x18000u) != 0;
        out.engineRpm = car->m_engineRpm;
        out.gear = car->m_gear;
        out.topGear = car->m_gear == car->m_rawAttributes[CAR_ATTR_GEAR_COUNT];
        out.nitroLevel = car->GetNitroLevel(false);
        out.nitroBoosting = car->IsNitroBoosting(false);
        out.throttle = car->m_throttle;
        out.shiftTimer = car->m_shiftTimer;
        // Without a game every car counts as the local player's.
        out.localPlayer = game == nullptr || game->GetPlayer(0) == car;
        out.controlType = static_cast<int>(car->m_controlType);
        out.forwardGears = car->m_rawAttributes[CAR_ATTR_GEAR_COUNT];
        out.revLimit = car->m_rawAttributes[CAR_ATTR_SHIFT_RPM];
        out.bounceDrop = car->m_rawAttributes[CAR_ATTR_SHIFT_RPM_DROP];
        out.maxRpm = car->m_rawAttributes[CAR_ATTR_MAX_RPM];
        // The engine sounds get the place relative to the listener, while the choice of heard cars
        // below compares world positions with the camera's place; the two kinds must not be mixed.
        out.position = sounds != nullptr ? sounds->GetRelativeToListener(car->m_position) : car->m_position;
    }
    travik::core::vector3df listener;
    if (travik::scene::ICameraSceneNode* camera =
            m_sceneManager != nullptr ? m_sceneManager->getActiveCamera() : nullptr)
        listener = camera->getAbsolutePosition();
    const std::vector<bool> heard = SelectHeardCars(positions, listener, DeviceConfig::s_nbRaceCarAudio, menu,
                                                    DeviceConfig::s_useFullSounds);
    const bool gearChanged = m_engineSounds->UpdateCarSounds(cars, heard, menu, raceKind, dt);
    m_playerSounds->UpdateClutch(gearChanged, m_clutchSoundId, player->m_position);
    m_playerSounds->UpdatePlacesGained(player->m_Rank, dt, raceKind == 2);
    m_playerSounds->UpdateNitroSound(player->GetNitroLevel(false), player->m_position, IsFerovinActive());
}

// Needs only the player's sounds, not the engine sounds, and is not reached from UpdateCarSounds.
// The previous collision flags travel with the current ones, so a new contact can be told from a
// lasting one.
void TrackScene::UpdateImpactSounds(int dt)
{
    RaceCar* player = GetCar(0);
    if (m_playerSounds == nullptr || player == nullptr)
        return;
    const Game* game = Game::s_pInstance;
    PlayerCarSoundInput input;
    input.flags = static_cast<int>(player->m_flags);
    input.collisionFlags = static_cast<int>(player->m_collisionFlags);
    input.previousCollisionFlags = static_cast<int>(player->m_previousCollisionFlags);
    input.impactStrength = player->m_impactStrength;
    input.speed = player->GetCurrentSpeed(false);
    input.controlType = static_cast<int>(player->m_controlType);
    input.brake = player->m_brake;
    input.visualSlide[0] = player->m_visualSlide[0];
    input.visualSlide[1] = player->m_visualSlide[1];
    input.lastAirTime = player->m_lastAirTime;
    input.menuIndex = game != nullptr ? game->GetCurrentMenu() : 28;
    input.position = player->m_position;
    m_playerSounds->UpdateImpactSounds(input, dt);
}
