/*
 * Fills a race with cars over several calls and then runs its frames. InitLoadCars works out which
 * classes the opponents may come from, and LoadCars then builds one car per call through LoadCar,
 * ending with the traffic, so InitLoadCars has to run first. Race cars enter m_cars, m_updateCars
 * and m_cameraViews in slot order with the traffic behind them in the last two, and index lookups
 * count on that order. A normal frame moves the cars, resolves contacts between pairs, ranks the
 * field and lastly wrecks cars caught in pile-ups, while a replay takes a shorter path.
 */
#include "game/race/TrackSceneRace.h"

#include "game/base/AppHost.h"
#include "game/base/DeviceConfig.h"
#include "game/base/Game.h"
#include "game/base/GameConstants.h"
#include "game/car/RaceRanks.h"
#include "game/catalog/CarManager.h"
#include "game/car/RaceCar.h"
#include "game/car/TrafficCar.h"
#include "game/career/CareerManager.h"
#include "game/career/EventManager.h"
#include "game/career/TrophyManager.h"
#include "game/career/SponsorMng.h"
#include "game/level/CollectibleItem.h"
#include "game/level/SceneHelper.h"
#include "game/level/SceneObjectManager.h"
#include "game/net/NetworkManager.h"
#include "game/level/NavLineManager.h"
#include "game/car/TrafficManager.h"

#include <cmath>

#include <algorithm>

namespace
{
// Reads column 11 of the car's catalogue entry, which InitLoadCars treats as the player's class.
// Without a car manager it gives 0, which the clamp there raises to 1.
int carClass(int catalogueIndex)
{
    const CarManager* cars = CarManager::Peek();
    return cars != nullptr ? cars->GetCarInfo(catalogueIndex, 11) : 0;
}
} // namespace

TrackSceneRace::~TrackSceneRace()
{
    // The traffic manager owns the traffic cars of the scene it was given.
    TrafficManager* traffic = TrafficManager::Peek();
    // The manager is shared, so it may by now serve another scene; comparing hosts keeps this race
    // from clearing traffic that is not its own.
    if (traffic != nullptr && traffic->GetHost() == &m_trafficHost)
        traffic->Uninit();
    // Only m_cars is walked, because m_updateCars and the rank lists hold the same race car
    // pointers and the traffic cars in m_updateCars are not this class's to delete.
    for (RaceCar* car : m_cars)
        delete car;
}

LogicCar* TrackSceneRace::RaceTrafficHost::GetTrafficPlayerCar() const
{
    return m_race.GetPlayerCar();
}

void TrackSceneRace::InitLoadCars(int count)
{
    m_carsToLoad = std::max(count, 0);
    m_carsLoaded = 0;
    m_aiCarCandidates.clear();
    m_drawCounts.clear();
    // The roles have to be known before the first LoadCar, since SlotControlType and the network
    // record lookup both read them.
    ReadNetworkRoles();
    if (m_carsToLoad == 0)
        return;
    Game* game = Game::s_pInstance;
    const int playerCar = game != nullptr ? game->m_selection[0] : -1;
    const int cls = carClass(playerCar);
    int low = 0;
    int high = 0;
    if (game != nullptr && game->m_isCareerEvent)
    {
        const EventManager* events = EventManager::Peek();
        const int index = events != nullptr ? events->GetEventIndexByID(game->m_currentEventId) : -1;
        // An event the manager does not know leaves both bounds at 0, unless the cup rule below
        // moves them.
        if (index >= 0)
        {
            low = events->GetEventCatLow(index);
            high = events->GetEventCatHigh(index);
        }
        const CareerManager* career = CareerManager::Peek();
        // For a cup before the last unlocked one, the event's class window slides up until its top
        // meets the player's class, keeping its width. Classes 3 to 5 with a class 7 player become
        // 5 to 7. The low bound has to move first, as it needs the old high one.
        if (career != nullptr && career->GetLastUnlockCupID() > game->m_currentCupId && high < cls)
        {
            low += cls - high;
            high = cls;
        }
    }
    else
    {
        // The clamp keeps the row inside the ten-row table: class 4 reads row 3 and gives classes
        // 3 to 4, while class 0 reads row 0 and gives 1 to 2.
        const int row = std::clamp(cls, 1, 10) - 1;
        low = PREDEFINED_AI_CARS_IDS_RANGE[row][0];
        high = PREDEFINED_AI_CARS_IDS_RANGE[row][1];
    }
    if (const CarManager* cars = CarManager::Peek())
        cars->GetCarList(low, high, m_aiCarCandidates);
}

// With six cars the first five calls return false, and the sixth loads the last car and the
// traffic together and returns true. Further calls load no more race cars.
bool TrackSceneRace::LoadCars()
{
    // Nothing to load: the traffic alone, once.
    if (m_carsLoaded < m_carsToLoad)
    {
        LoadCar(m_carsLoaded);
        ++m_carsLoaded;
        if (m_carsLoaded != m_carsToLoad)
            return false;
    }
    if (m_trafficCars.empty())
        InitTraffic();
    return true;
}

// Slots run player, other humans, then AI. Online with two humans and four cars, slot 1 is a
// network car; slots 2 and 3 are driven as AI on the host and as network AI on the other machines.
eControlType TrackSceneRace::SlotControlType(int slot) const
{
    if (slot == 0)
        return CONTROL_TYPE_PLAYER;
    if (!m_online)
        return CONTROL_TYPE_AI;
    if (slot < m_networkPlayerCount)
        return CONTROL_TYPE_NETWORK;
    return m_networkHost ? CONTROL_TYPE_AI : CONTROL_TYPE_NETWORK_AI;
}

// Draws candidates at random until one is acceptable. The player's car is the fallback, so slot 0
// has to be loaded before the opponents; with no car loaded yet the fallback is catalogue index 0.
int TrackSceneRace::drawCar(int slot)
{
    const int n = static_cast<int>(m_aiCarCandidates.size());
    const RaceCar* player = GetPlayerCar();
    // No candidates: the player's car, as the one-car-model setting gives.
    if (DeviceConfig::s_useOneCarModel || m_ForceOneCarModel || n == 0)
        return player != nullptr ? player->m_catalogueIndex : 0;
    const CarManager* cars = CarManager::Peek();
    for (int draw = 1;; ++draw)
    {
        const int g = getRand(0, n - 1);
        const int car = cars != nullptr ? cars->GetCarIdxFromId(m_aiCarCandidates[static_cast<std::size_t>(g)]) : -1;
        // A repeat is allowed once n draws have failed, or at once for slot n, when n cars are
        // already in the race. With three candidates, the fourth draw may repeat a car, so a known
        // id ends the loop there at the latest.
        const bool allowDuplicate = draw > n || slot == n;
        // An id the catalogue does not know is drawn again; after a
        // catalogue's worth of draws the player's car stands in.
        if (car < 0)
        {
            if (draw > 4 * n)
                return player != nullptr ? player->m_catalogueIndex : 0;
            continue;
        }
        if (CanUseCarInRace(car, allowDuplicate))
        {
            m_drawCounts.push_back(draw);
            return car;
        }
    }
}

void TrackSceneRace::LoadCar(int slot)
{
    Game* game = Game::s_pInstance;
    const bool player = slot == 0;
    const eControlType control = SlotControlType(slot);
    // The game keeps selections for slots 0 to 5; a slot beyond them, or one with a negative
    // selection, has its car drawn.
    int car = game != nullptr && slot >= 0 && slot < 6 ? game->m_selection[slot] : -1;
    if (car < 0)
        car = drawCar(slot);
    // A network race: the slot's player record names the car and the grid
    // place; what the record holds is checked before it is used.
    int grid = m_carsToLoad - slot - 1;
    PlayerInfo* record = IsNetworkRace() ? NetworkSlotRecord(slot) : nullptr;
    // Without a usable grid place in the record the slots fill the grid backwards: of six cars the
    // player in slot 0 gets place 5 and slot 5 gets place 0.
    if (record != nullptr)
    {
        // A negative result means the catalogue does not know the record's car, and the car chosen
        // above stays.
        const int recordCar = NetworkRecordCar(*record);
        if (recordCar >= 0)
            car = recordCar;
        record->m_carIndex = slot;
        if (record->m_gridSlot >= 0 && record->m_gridSlot < RaceCar::START_SLOTS)
            grid = record->m_gridSlot;
    }
    int tuning[10];
    // Only the player's car gets tuning values, from the ten catalogue columns 47 to 56; the
    // others pass -1 throughout.
    std::fill(std::begin(tuning), std::end(tuning), -1);
    const CarManager* cars = CarManager::Peek();
    if (player && cars != nullptr)
        for (int i = 0; i < 10; ++i)
            tuning[i] = cars->GetCarInfo(car, 47 + i);
    int sponsor = -1;
    if (player && !m_online)
        if (const SponsorMng* sponsors = SponsorMng::Peek())
            sponsor = sponsors->GetSponsor();
    // The record's name, and a human's colours, go to the car.
    RaceCar::RaceCarNetInfo netInfo;
    if (record != nullptr)
    {
        netInfo.name = record->GetName();
        netInfo.hasColors = slot < m_networkPlayerCount;
        std::copy(std::begin(record->m_colors), std::end(record->m_colors), netInfo.colors);
    }
    // netInfo and tuning live on this function's stack, so the pointers handed over here are good
    // only until LoadCar returns.
    auto* made = new RaceCar(car, this, slot, player, control, !player, control != CONTROL_TYPE_AI, tuning, sponsor,
                             record != nullptr ? &netInfo : nullptr, nullptr);
    // The race car may have built its model in the factory's detail mode.
    if (AppHost::Current() != nullptr)
        AppHost::Current()->m_colladaFactory.m_detailMode = 0;
    made->SetToStartingPosition(grid, true, false);
    // The car joins m_cars only now, after drawCar has compared its candidates with the cars
    // already there. The update list and the camera views must grow together, because RemoveCar
    // and the camera find a view by its car's position.
    m_cars.push_back(made);
    m_updateCars.push_back(made);
    m_cameraViews.push_back(std::make_unique<CarCameraView>(made));
    if (!player)
        made->m_lod = -1;
}

// Must not be called from inside a loop over m_cars or m_updateCars, as the erasures invalidate
// their iterators. GetPlayerCar answers with the first entry of m_cars, so taking that one out
// makes the next car the player's.
void TrackSceneRace::RemoveCar(RaceCar* car)
{
    const auto at = std::find(m_cars.begin(), m_cars.end(), car);
    if (car == nullptr || at == m_cars.end())
        return;
    // The humans' cars come first: one of them taken out leaves one fewer.
    if (at - m_cars.begin() < m_networkPlayerCount)
        --m_networkPlayerCount;
    car->m_showMeshes = false;
    car->m_Shown = 0;
    car->UpdateMeshes(0);
    m_cars.erase(at);
    const auto update = std::find(m_updateCars.begin(), m_updateCars.end(), car);
    if (update != m_updateCars.end())
    {
        // One camera view per car of the frame, in the same order.
        const auto view = update - m_updateCars.begin();
        if (static_cast<std::size_t>(view) < m_cameraViews.size())
            m_cameraViews.erase(m_cameraViews.begin() + view);
        // Erased after the view, because the view's position was measured from this iterator.
        m_updateCars.erase(update);
    }
    // The rank list is rebuilt only while the race runs, so after the finish a pointer left here
    // would outlast the car.
    std::erase(m_carsByRank, car);
    std::erase(m_carsByCollectedItems, car);
    // The other cars drop their references while the car still exists; the delete has to come
    // after this.
    for (LogicCar* other : m_updateCars)
        other->ForgetCar(car);
    delete car;
    // The cars after it move up one index: a car's own index is what its
    // lap and finish messages name, and what the peers look it up by.
    for (std::size_t i = 0; i < m_cars.size(); ++i)
        m_cars[i]->m_carIndex = static_cast<std::int32_t>(i);
}

// Compares catalogue indices with the cars loaded so far, the player's included, so an opponent
// normally differs from the player's car too.
bool TrackSceneRace::CanUseCarInRace(int car, bool allowDuplicate) const
{
    if (allowDuplicate)
        return true;
    return std::none_of(m_cars.begin(), m_cars.end(), [car](const RaceCar* c) { return c->m_catalogueIndex == car; });
}

// Appends the traffic behind the race cars, so it has to run after the last LoadCar. Without a
// traffic manager m_trafficCars stays empty and LoadCars tries again on its next call.
void TrackSceneRace::InitTraffic()
{
    TrafficManager* traffic = TrafficManager::Peek();
    if (traffic == nullptr)
        return;
    traffic->InitTraffic(&m_trafficHost);
    for (int i = 0; i < traffic->GetTrafficCount(); ++i)
    {
        TrafficCar* car = traffic->GetTrafficCar(i);
        m_trafficCars.push_back(car);
        m_updateCars.push_back(car);
        m_cameraViews.push_back(std::make_unique<CarCameraView>(car));
    }
}

// Traffic views follow the race cars' views: with six race cars, traffic index 2 is view 8. The
// sign test is needed for traffic, where index -1 would otherwise land on the last race car.
ICameraCar* TrackSceneRace::RaceCameraWorld::GetCar(int index, bool traffic)
{
    const std::size_t raceCars = m_race.m_cars.size();
    const std::size_t at = traffic ? raceCars + static_cast<std::size_t>(index) : static_cast<std::size_t>(index);
    const std::size_t limit = traffic ? m_race.m_cameraViews.size() : raceCars;
    if (index < 0 || at >= limit)
        return nullptr;
    return m_race.m_cameraViews[at].get();
}

bool TrackSceneRace::IsCollisionPair(LogicCar* a, LogicCar* b)
{
    if (!a->IsActive() || !b->IsActive())
        return false;
    // The pair is dropped only when both cars are below -1; the -1 that LoadCar gives opponents
    // still counts.
    if (a->m_lod < -1 && b->m_lod < -1)
        return false;
    const bool neitherTraffic = !a->IsTrafficCar() && !b->IsTrafficCar();
    const bool bothCollide = a->DoCollisions() && b->DoCollisions();
    const bool bothCrashed = a->m_crashType != CRASH_NONE && b->m_crashType != CRASH_NONE;
    // Two race cars qualify by being active and near enough in detail level. Once a traffic car is
    // involved, both must take collisions or both must already be crashed.
    return neitherTraffic || bothCollide || bothCrashed;
}

void TrackSceneRace::SceneUpdateNormal(int dt, int carDt)
{
    if (m_replay)
    {
        SceneUpdateReplay(dt, carDt);
        return;
    }
    // A separate pass, so that the pre-update of all cars is done before the first one moves.
    for (LogicCar* car : m_updateCars)
        car->PreUpdateCar(carDt);
    for (LogicCar* car : m_updateCars)
    {
        // Saved before UpdateCar moves the car, so it holds where the car stood at the end of the
        // last frame.
        car->m_previousPosition = car->m_position;
        car->UpdateCar(carDt);
    }
    // Car pairs; a handled contact restarts the scan once.
    m_pairRestarts = 0;
    const std::size_t count = m_updateCars.size();
    for (std::size_t j = 0; j < count; ++j)
    {
        bool restart = false;
        for (std::size_t k = j + 1; k < count; ++k)
        {
            LogicCar* a = m_updateCars[j];
            LogicCar* b = m_updateCars[k];
            // A car playing a crash animation, marked by an index other than -1, takes part in no
            // contact here.
            if (!IsCollisionPair(a, b) || a->m_crashAnimIndex != -1 || b->m_crashAnimIndex != -1)
                continue;
            const bool handled = m_manageCarCollision ? m_manageCarCollision(a, b) : a->ManageCarCollision(b);
            // The first handled contact sends the scan back to the first pair, and later ones let
            // it run on, so the frame makes at most two passes. If cars 1 and 2 touch first, pair
            // 0 and 1 is tested again and 1 and 2 may be handled a second time.
            if (handled && m_pairRestarts == 0)
            {
                m_pairRestarts = 1;
                restart = true;
                break;
            }
        }
        // The loop's own increment wraps this largest value round to 0, so the scan resumes at the
        // first car.
        if (restart)
            j = static_cast<std::size_t>(-1);
    }
    // The traffic after the car-to-car contacts, then the weather.
    if (TrafficManager* traffic = TrafficManager::Peek(); traffic != nullptr && traffic->GetHost() == &m_trafficHost)
        traffic->UpdateTraffic(dt);
    if (m_updateWeather)
    {
        const RaceCar* driver = GetPlayerCar();
        m_updateWeather(dt, driver != nullptr ? driver->GetCurrentSpeed(false) : 0.0f);
    }
    ScenePostUpdate(dt);
    for (LogicCar* car : m_updateCars)
    {
        // Race kind 1 drops the recorded collision flags instead of acting on them.
        if (m_raceKind == 1)
            car->ClearCollisionFlags();
        else
            car->ManageCollisions(dt);
    }
    NetworkManager::GetInstance()->UpdateNetworkPlayerCar(dt, GetPlayerCar());
    // Pile-ups.
    LogicCar* player = GetPlayerCar();
    // The cast relies on the IsTrafficCar test just before it; race cars are wrecked through a
    // crash type instead.
    auto wreck = [](LogicCar* car) {
        if (car->IsTrafficCar())
            static_cast<TrafficCar*>(car)->TakeDown();
        else
            car->SetCrashType(static_cast<eCrashType>(7), false);
    };
    for (LogicCar* car : m_updateCars)
    {
        // One contact in a frame is an ordinary bump; two or more make a pile-up.
        if (car->GetFrameCarCollisionCount() <= 1)
            continue;
        // A car other than the player's is wrecked itself. The player's car is spared and the
        // first car it touched that is not a player's is wrecked: touching two rivals costs only
        // the first of them in its contact list.
        if ((player != nullptr && car->IsFrameCarCollision(player)) || !car->IsPlayerCar())
        {
            wreck(car);
            continue;
        }
        for (LogicCar* touched : car->m_frameCarContacts)
        {
            if (!touched->IsPlayerCar())
            {
                wreck(touched);
                break;
            }
        }
    }
    // Contacts are kept until the whole pile-up pass is over, then dropped so that the next frame
    // counts from none.
    for (LogicCar* car : m_updateCars)
        car->ClearFrameCarCollision();
}

void TrackSceneRace::SceneUpdateReplay(int dt, int carDt)
{
    // The records hold where every car went: nothing is driven, no contact
    // is judged and the traffic neither spawns nor leaves.
    for (LogicCar* car : m_updateCars)
    {
        car->m_previousPosition = car->m_position;
        car->UpdateCarReplay(carDt);
    }
    if (m_updateWeather)
    {
        const RaceCar* driver = GetPlayerCar();
        m_updateWeather(dt, driver != nullptr ? driver->GetCurrentSpeed(false) : 0.0f);
    }
    // Ranks, laps and trophies were settled when the race was driven.
    for (LogicCar* car : m_updateCars)
        car->GraphicUpdate(dt);
}

void TrackSceneRace::ScenePostUpdate(int dt)
{
    for (LogicCar* car : m_updateCars)
        car->PostUpdate(dt);
    // Places are computed afresh each frame until the race is over. After that they stay fixed,
    // except in a network race, where late finishes can still change them.
    if (!m_raceOver)
        UpdateRanks();
    else if (IsNetworkRace())
        SettleNetworkRanks();
    for (LogicCar* car : m_updateCars)
        car->GraphicUpdate(dt);
    // The trophies' values of the race so far, from the player's car.
    if (const RaceCar* player = GetPlayerCar())
    {
        TrophyManager* trophies = TrophyManager::GetInstance();
        trophies->m_rank = player->m_Rank;
        trophies->m_takedowns = player->m_TakedownCount;
        trophies->m_wrecks = player->m_CrashCount;
        trophies->m_jumpTotal = player->m_TotalJump;
        trophies->m_driftTotal = player->m_TotalDrift;
        trophies->GenerateTrophies();
    }
}

void TrackSceneRace::UpdateRanks()
{
    m_carsByRank.clear();
    // Offline, a disabled car drops out of the list and the cars behind it close up; online it
    // keeps its place among the ranked cars.
    for (RaceCar* car : m_cars)
        if (m_online || !car->IsDisabled())
            m_carsByRank.push_back(car);
    // The weekly challenge is online but not a network race, so it is sorted by CompareRank like
    // an offline one.
    if (IsNetworkRace())
        SortNetworkRanks();
    else
        std::sort(m_carsByRank.begin(), m_carsByRank.end(), RaceRanks::CompareRank);
    for (std::size_t i = 0; i < m_carsByRank.size(); ++i)
        m_carsByRank[i]->SetRank(static_cast<int>(i) + 1);
}

// The returned list is a member rebuilt on each call, so a reference kept from an earlier call
// shows the newer order.
const std::vector<RaceCar*>& TrackSceneRace::SortCarsByCollectedItems(int& playerPosition)
{
    m_carsByCollectedItems.clear();
    playerPosition = -1;
    for (RaceCar* car : m_cars)
        if (!car->IsDisabled())
            m_carsByCollectedItems.push_back(car);
    std::sort(m_carsByCollectedItems.begin(), m_carsByCollectedItems.end(), RaceRanks::CompareByCollectedItems);
    for (std::size_t i = 0; i < m_carsByCollectedItems.size(); ++i)
        if (m_carsByCollectedItems[i]->IsPlayerCar())
        {
            playerPosition = static_cast<int>(i) + 1;
            break;
        }
    return m_carsByCollectedItems;
}

// Eliminates opponents in race kind 2 only. The player's car is passed over even when it is out of
// lives.
void TrackSceneRace::UpdateLifeStatus()
{
    if (m_raceKind != 2)
        return;
    for (RaceCar* car : m_cars)
    {
        if (car->IsDisabled() || !car->IsOutOfLives() || car->IsPlayerCar())
            continue;
        // An eliminated car leaves the race whole: hidden, out of every
        // contact, and no longer driven or put back on the road.
        car->m_Disabled = 1;
        car->SetActive(false);
    }
}

void TrackSceneRace::OnRaceStart()
{
    // One counter per lap, all at zero; a negative lap count gives an empty list, and OnNewLap
    // checks the size before it counts.
    m_lapCounts.assign(static_cast<std::size_t>(std::max(m_laps, 0)), 0);
}

void TrackSceneRace::ResetTrack()
{
    for (LogicCar* car : m_updateCars)
        car->ResetCar();
    // The traffic leaves the road with the reset and spawns anew.
    if (TrafficManager* traffic = TrafficManager::Peek(); traffic != nullptr && traffic->GetHost() == &m_trafficHost)
        traffic->ResetTraffic();
}

// The car's lap number has already moved on: a value of 2 means lap 1 was just completed. The
// player entering the last lap queues one of the sounds from 203 upwards.
void TrackSceneRace::OnNewLap(LogicCar* car)
{
    const int lap = car->m_currentLap;
    if (car->IsPlayerCar() && lap == m_laps)
        PlaySound2D(203 + getRand(0, 4));
    // Collector races count the cars through each lap.
    if (m_raceType == RACE_COLLECTOR && lap <= m_laps && lap >= 2 &&
        static_cast<std::size_t>(lap - 2) < m_lapCounts.size())
    {
        // Completed lap 1 is counted at index 0, so a car now on lap 2 uses lap - 2. In a
        // three-lap race laps 1 and 2 are counted; completing lap 3 puts the car on lap 4, which
        // the condition above leaves out.
        const int done = ++m_lapCounts[static_cast<std::size_t>(lap - 2)];
        const int racing = static_cast<int>(std::count_if(m_cars.begin(), m_cars.end(),
                                                          [](RaceCar* c) { return c->m_Disabled == 0; }));
        // Equality makes this fire on the crossing that completes the count: with four cars not
        // disabled, on the fourth. The lap is then recorded, and the collectible items are told if
        // the scene has any.
        if (done == racing)
        {
            m_collectorLapsDone.push_back(lap - 1);
            if (const SceneObjectManager* objects = SceneObjectManager::Peek())
                if (auto* items = dynamic_cast<CollectibleItem*>(objects->GetObj(TOT_COLLECTIBLE_ITEM)))
                    items->OnAllCarsCompletedLap(lap - 1);
        }
    }
}
