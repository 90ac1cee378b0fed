#include "game/car/TrafficManager.h"

#include "game/car/CarRaceWorld.h"

#include "game/base/DeviceConfig.h"
#include "game/base/Game.h"
#include "game/base/GameConstants.h"
#include "game/car/TrafficCar.h"
#include "game/sound/SoundManager.h"
#include "game/level/NavLineManager.h"
#include "game/catalog/TrackManager.h"

#include <algorithm>

using travik::core::vector3df;

// Rows are reached by track id minus 1. A model listed twice in a row is drawn twice as often: in
// {2, 4, 2, 8} model 2 fills about half of the free places.
const int TrafficManager::aSPECIFIEDTRAFFICBYTRACK[TRACK_ROW_COUNT][4] = {
    {0, 4, 5, 6}, {0, 8, 2, 7}, {2, 8, 5, 7}, {3, 4, 5, 6}, {3, 2, 5, 7}, {2, 4, 5, 6}, {2, 4, 2, 8},
    {3, 4, 5, 6}, {3, 2, 5, 2}, {3, 4, 5, 6}, {2, 8, 2, 7}, {3, 8, 2, 6}, {0, 0, 0, 0},
};

namespace
{
const TrackRecord* currentTrackRecord()
{
    const TrackManager* tracks = TrackManager::Peek();
    const Game* game = Game::s_pInstance;
    return tracks != nullptr && game != nullptr ? tracks->GetTrackRecord(game->m_raceTrackIndex) : nullptr;
}
} // namespace

// The game's track index only finds the record; the id stored in that record is what selects the
// table row. Zero matches no row, so InitTraffic falls back to its general model list.
int TrafficHost::GetTrafficTrackId() const
{
    const TrackRecord* record = currentTrackRecord();
    return record != nullptr ? record->m_id : 0;
}

// A result of 0 never holds the spawn timer above zero, so a spawn is then tried at every update.
int TrafficHost::GetTrafficInterval() const
{
    const TrackRecord* record = currentTrackRecord();
    return record != nullptr ? record->m_trafficRespawnTime : 0;
}

TrafficManager::~TrafficManager()
{
    // The cars are normally gone with the scene's Uninit; a game that ends
    // with a race still loaded frees them here.
    for (auto it = m_trafficCars.rbegin(); it != m_trafficCars.rend(); ++it)
        delete *it;
    m_trafficCars.clear();
}

LogicCar* TrafficManager::GetPlayerCar() const
{
    return m_host != nullptr ? m_host->GetTrafficPlayerCar() : nullptr;
}

// The new host is stored after Uninit because Uninit clears it. Uninit also switches the traffic
// off, so no car appears until m_trafficOn is set again after this call.
void TrafficManager::InitTraffic(TrafficHost* host)
{
    Uninit();
    m_host = host;
    const int modelCount = GetCarCount();
    int remaining = TRAFFIC_CAR_COUNT;
    std::vector<int> models;
    const NavLineManager* nav = NavLineManager::Peek();
    if (nav != nullptr)
    {
        for (const NavLine* lane : nav->GetFilteredLanes(NAVLINE_TRAFFIC))
        {
            if (lane == nullptr || lane->m_trafficCarId == -1 || lane->m_trafficCarMax < 1 || remaining == 0)
                continue;
            // A lane naming a model the catalogue lacks brings no car.
            if (lane->m_trafficCarId < 0 || lane->m_trafficCarId >= modelCount)
                continue;
            // Lanes are served in order until the seven places are used up: with maxima of 5 and
            // 4, the first lane brings five cars, the second two, and later lanes none.
            const int n = std::min(lane->m_trafficCarMax, remaining);
            models.insert(models.end(), static_cast<std::size_t>(n), lane->m_trafficCarId);
            remaining -= n;
        }
    }
    std::vector<int> candidates;
    const int trackId = host != nullptr ? host->GetTrafficTrackId() : 0;
    // An unknown track draws from the whole catalogue except model 0, the forklift.
    if (trackId >= 1 && trackId <= TRACK_ROW_COUNT)
        candidates.assign(std::begin(aSPECIFIEDTRAFFICBYTRACK[trackId - 1]),
                          std::end(aSPECIFIEDTRAFFICBYTRACK[trackId - 1]));
    else
        for (int model = 1; model < modelCount; ++model)
            candidates.push_back(model);
    // Must come before the draw below: a table row may name models that a smaller catalogue lacks.
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [modelCount](int model) { return model < 0 || model >= modelCount; }),
                     candidates.end());
    while (remaining > 0 && !candidates.empty())
    {
        models.push_back(candidates[static_cast<std::size_t>(getRand(0, static_cast<int>(candidates.size()) - 1))]);
        --remaining;
    }
    CarRaceWorld* world = host != nullptr ? host->GetTrafficWorld() : nullptr;
    for (int i = 0; i < static_cast<int>(models.size()); ++i)
    {
        // Cars are created from the end of the list, so the models named by lanes get the highest
        // car indices.
        const int model = models[models.size() - 1 - static_cast<std::size_t>(i)];
        m_trafficCars.push_back(new TrafficCar(model, world, i, CONTROL_TYPE_AI));
    }
    m_countedLines.assign(m_trafficCars.size(), -1);
    if (SoundManager* sounds = SoundManager::Peek())
        sounds->LoadSound(SOUND_SLOW_CAR);
    m_engineSounds.assign(m_trafficCars.size(), -1);
}

void TrafficManager::deactivate(TrafficCar* car, std::size_t index)
{
    car->SetActive(false);
    uncount(index);
}

// Resetting the remembered lane to -1 makes repeated calls harmless, which matters because
// UpdateTraffic calls this for an inactive car at every update.
void TrafficManager::uncount(std::size_t index)
{
    if (index >= m_countedLines.size())
        return;
    const int line = m_countedLines[index];
    if (line >= 0 && line < LINE_COUNT && m_lineCounts[line] > 0)
        --m_lineCounts[line];
    m_countedLines[index] = -1;
}

void TrafficManager::UpdateTraffic(int dt)
{
    LogicCar* player = GetPlayerCar();
    for (std::size_t i = 0; i < m_trafficCars.size(); ++i)
    {
        TrafficCar* car = m_trafficCars[i];
        if (!car->IsActive())
        {
            // A car taken off the road elsewhere leaves its lane too.
            uncount(i);
            continue;
        }
        // Without a player the distance counts as 0, so range alone removes no car.
        const float d = player != nullptr ? car->GetDistanceWithCar(player, false) : 0.0f;
        // The range test applies only to cars out of view, and reaches much further on the
        // positive side than on the negative one.
        if (!m_trafficOn || car->ShouldRemove() || (!car->IsViewable() && (d > 150000.0f || d < -10000.0f)))
            deactivate(car, i);
    }
    if (m_trafficOn && player != nullptr)
    {
        m_spawnTimer -= dt;
        if (m_spawnTimer < 0)
        {
            const int interval = m_host != nullptr ? m_host->GetTrafficInterval() : 0;
            // The wait shrinks by 7.5 ms per unit of speed: at 200 an interval of 2000 ms becomes
            // 500 ms. A negative result means another try at the next update. The timer is set
            // before the spawn, so a failed try also waits its turn.
            m_spawnTimer = interval - static_cast<int>(player->GetCurrentSpeed(false) / 20.0f * 0.15f * 1000.0f);
            spawn(player);
        }
    }
    updateEngineSounds(player);
}

void TrafficManager::spawn(LogicCar* player)
{
    const NavLineManager* nav = NavLineManager::Peek();
    const NavLine* centre = nav != nullptr ? nav->GetNavLine(0) : nullptr;
    if (centre == nullptr)
        return;
    int segment = nav->GetClosestSegmentToPos(0, player->m_position).first;
    if (segment < 0)
        return;
    nav->AdvanceOnSpline(0, &segment, player->m_position, 32000.0f, 0.0f);
    if (segment < 0 || static_cast<std::size_t>(segment) >= centre->m_trafficPointsNear.size())
        return;
    const std::vector<std::pair<int, int>> beside = centre->m_trafficPointsNear[static_cast<std::size_t>(segment)];
    if (beside.empty())
        return;
    const auto [lane, point] = beside[static_cast<std::size_t>(getRand(0, static_cast<int>(beside.size()) - 1))];
    const NavLine* line = nav->GetNavLine(lane);
    if (line == nullptr || lane < 0 || lane >= LINE_COUNT)
        return;
    // A lane without its own maximum is limited only by the size of the pool.
    const int limit = line->m_trafficCarMax >= 1 ? line->m_trafficCarMax : TRAFFIC_CAR_COUNT;
    if (m_lineCounts[lane] >= limit)
        return;
    int at = point;
    const vector3df start = nav->GetPoint(lane, point);
    const vector3df position = nav->AdvanceOnSpline(lane, &at, start, getRand(-5000.0f, 5000.0f), 0.0f);
    // The count rises only when a car was really placed, matching the lane AddTrafficCar has
    // remembered for it.
    if (AddTrafficCar(line->m_isOpen, lane, position, line->m_trafficCarId))
        ++m_lineCounts[lane];
}

// The position passed in only selects the nearest segment of the lane; the car then lands at a
// random distance along that segment.
bool TrafficManager::AddTrafficCar(bool despawnAtEnd, int line, vector3df position, int model)
{
    const int id = GetFreeTrafficCarId(model != -1, model);
    const NavLineManager* nav = NavLineManager::Peek();
    if (id < 0 || nav == nullptr || nav->GetNavLine(line) == nullptr)
        return false;
    int segment = nav->GetClosestSegmentToPos(line, position).first;
    if (segment < 0)
        return false;
    const float length = nav->GetSegmentDistance(line, segment, nav->GetNextPointIndex(line, segment));
    vector3df at = nav->AdvanceOnSpline(line, &segment, nav->GetPoint(line, segment), getRand(0.0f, length), 0.0f);
    // The walk keeps the height it started from: the car is put at the
    // lane's height where it ends, which tells the floor it stands on (a
    // ramp's road rather than the ground under it).
    at.y = nav->GetLineHeight(line, segment, at);
    // A car is put only on a free place: one put onto another car would be
    // thrown off it by their contact in the next frame. The spawn waits for
    // its next turn instead.
    if (!IsPlaceFree(at))
        return false;
    m_trafficCars[static_cast<std::size_t>(id)]->Respawn(false, despawnAtEnd, line, segment, at);
    if (static_cast<std::size_t>(id) < m_countedLines.size() && line >= 0 && line < LINE_COUNT)
    {
        // Counted by the spawn that asked for it; remembered for the removal.
        m_countedLines[static_cast<std::size_t>(id)] = line;
    }
    return true;
}

bool TrafficManager::IsPlaceFree(const vector3df& place) const
{
    // Distances are compared squared, 490000 for 700 units, which saves the square roots. Inactive
    // cars are ignored, since they keep a position without being on the road.
    const float clearance = SPAWN_CLEARANCE * SPAWN_CLEARANCE;
    for (TrafficCar* car : m_trafficCars)
        if (car->IsActive() && car->m_position.getDistanceFromSQ(place) < clearance)
            return false;
    CarRaceWorld* world = m_host != nullptr ? m_host->GetTrafficWorld() : nullptr;
    const int raceCars = world != nullptr ? world->GetRaceCarCount() : 0;
    for (int i = 0; i < raceCars; ++i)
    {
        LogicCar* car = world->GetRaceCarAt(i);
        if (car != nullptr && car->IsActive() && car->m_position.getDistanceFromSQ(place) < clearance)
            return false;
    }
    return true;
}

int TrafficManager::GetFreeTrafficCarId(bool modelWanted, int model) const
{
    const int count = GetTrafficCount();
    if (count == 0)
        return -1;
    // The search starts at a random car so that the same one is not always reused. The modulo
    // visits each car once even in a smaller pool: with five cars and a start of 6, the order is
    // 1, 2, 3, 4, 0.
    const int start = getRand(0, TRAFFIC_CAR_COUNT - 1);
    for (int k = 0; k < count; ++k)
    {
        const int i = (start + k) % count;
        TrafficCar* car = m_trafficCars[static_cast<std::size_t>(i)];
        if (car->IsActive() || (model != -1 && car->m_model != model))
            continue;
        // Forklifts come only from lanes that name them.
        if (!modelWanted && car->m_special)
            continue;
        return i;
    }
    return -1;
}

void TrafficManager::updateEngineSounds(LogicCar* player)
{
    if (!DeviceConfig::s_useFullSounds)
        return;
    SoundManager* sounds = SoundManager::Peek();
    for (std::size_t i = 0; i < m_trafficCars.size() && i < m_engineSounds.size(); ++i)
    {
        TrafficCar* car = m_trafficCars[i];
        int& handle = m_engineSounds[i];
        // The limit is a squared distance: a car is heard within 10000 units of the player. An
        // inactive car or a missing player makes this false, which stops a sound still playing.
        const bool near = player != nullptr && car->IsActive() && !car->IsDisabled() &&
                          car->m_position.getDistanceFromSQ(player->m_position) < 1.0e8f;
        if (near)
        {
            // A handle still at -1 after a failed start is tried again at the next update.
            if (handle == -1)
                handle = sounds != nullptr ? sounds->Play3D(SOUND_SLOW_CAR, car->m_position, true, 1.0f) : -1;
            else if (sounds != nullptr)
                sounds->Update3DPos(SOUND_SLOW_CAR, car->m_position, handle);
        }
        else if (handle != -1)
        {
            if (sounds != nullptr)
                sounds->Stop(SOUND_SLOW_CAR, 100, handle);
            handle = -1;
        }
    }
}

// The cars stay in the pool for reuse. Their engine sound handles are left alone too; the next
// UpdateTraffic finds the cars inactive and stops them.
void TrafficManager::ResetTraffic()
{
    for (TrafficCar* car : m_trafficCars)
        if (car->IsActive())
            car->SetActive(false);
    std::fill(std::begin(m_lineCounts), std::end(m_lineCounts), 0);
    std::fill(m_countedLines.begin(), m_countedLines.end(), -1);
}

void TrafficManager::Uninit()
{
    m_engineSounds.clear();
    if (SoundManager* sounds = SoundManager::Peek())
        sounds->UnloadSound(SOUND_SLOW_CAR);
    m_trafficOn = false;
    for (auto it = m_trafficCars.rbegin(); it != m_trafficCars.rend(); ++it)
        delete *it;
    m_trafficCars.clear();
    m_countedLines.clear();
    std::fill(std::begin(m_lineCounts), std::end(m_lineCounts), 0);
    m_host = nullptr;
}
