/*
 * Builds and caches the menu cars in three stages. reset records a request under the lock, begin
 * lowers the abort flag and shows the centre car if it is cached, and buildAll builds whatever is
 * missing. Builds run with the lock released, so each stage takes it again and compares its own
 * number with the newest before going on. The cache owns its cars until clear deletes them; manage
 * uses it to decide whether a returned car is detached or deleted.
 */
#include "game/ui/RaceCarLoadingThread.h"

#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/core/thread/CTask.h"
#include "engine/core/thread/CTaskHandler.h"
#include "engine/core/thread/CTaskManager.h"
#include "engine/device/IDevice.h"
#include "engine/scene/ESceneNodeTypes.h"
#include "engine/scene/ISceneNode.h"
#include "game/base/AppHost.h"
#include "game/base/Game.h"
#include "game/catalog/CarManager.h"
#include "game/car/RaceCar.h"
#include "game/level/SceneHelper.h"

#include <ctime>
#include <string>

using travik::scene::ISceneNode;
using travik::thread::LockScope;

RaceCarLoadingThread raceCarLoadingFunctor;

RaceCarLoadingThread::Builder RaceCarLoadingThread::s_builder = &RaceCarLoadingThread::BuildMenuCar;
travik::thread::CMutex RaceCarLoadingThread::s_lock;
// The key is the list position, not the catalogue index, and reset swaps the list without touching
// the cache. A list in a different order therefore needs clear first, or old cars answer for new
// positions.
std::vector<std::pair<int, RaceCar*>> RaceCarLoadingThread::_raceCars;
std::vector<int> RaceCarLoadingThread::_sortedList;
RaceCar* RaceCarLoadingThread::_raceCar = nullptr;
ISceneNode* RaceCarLoadingThread::_marker = nullptr;
CarRaceWorld* RaceCarLoadingThread::_track = nullptr;
int RaceCarLoadingThread::_trackIndex = 0;
eControlType RaceCarLoadingThread::_controlType = CONTROL_TYPE_SCRIPTED;
bool RaceCarLoadingThread::_isDone = true;
bool RaceCarLoadingThread::_started = false;
int RaceCarLoadingThread::_taskUID = 0;
// One flag serves all runs: reset and wait raise it, begin lowers it.
std::atomic<bool> RaceCarLoadingThread::_abort{false};
std::atomic<int> RaceCarLoadingThread::s_inFlight{0};
bool RaceCarLoadingThread::s_onWorker = false;

namespace
{

constexpr std::uint32_t kDisplayFlagsCleared = 7u;

// The car's root node takes the marker's position and rotation.
void placeOnMarker(RaceCar* car, ISceneNode* marker)
{
    if (car != nullptr)
        car->MoveToNode(marker);
}

} // namespace

void MenuCarDisplayDriver(RaceCar* car, bool show)
{
    if (car == nullptr || car->m_rootNode == nullptr)
        return;
    if (ISceneNode* driver = car->m_rootNode->getSceneNodeFromName("Driver"))
        driver->setVisible(show);
}

RaceCar* RaceCarLoadingThread::BuildMenuCar(int catalogueIndex, CarRaceWorld* track, int trackIndex,
                                            eControlType control, const std::atomic<bool>* abort)
{
    const CarManager* cars = CarManager::Peek();
    if (cars == nullptr || !cars->IsCarPresent(catalogueIndex))
        return nullptr;
    // The race car as the menus want it: full quality, not an opponent,
    // with decals, no tuning list, no sponsor, no network player; the track
    // index stands in its slot (0 in the menus: the player's chosen colour).
    auto* car = new RaceCar(catalogueIndex, track, trackIndex, true, control, false, true, nullptr, -1, nullptr,
                            abort);
    // The car builds its model itself (the no-morph model outside a race).
    return car;
}

void RaceCarLoadingThread::reset(ISceneNode* marker, const int* sortedList, int centre, CarRaceWorld* track,
                                 int trackIndex, eControlType control, bool, int uid)
{
    const CarManager* cars = CarManager::Peek();
    // The garage's positions: the cars of the game.
    const int count = cars != nullptr ? cars->GetPresentCarCount() : 0;
    LockScope lock(s_lock);
    _marker = marker;
    // Copies as many entries as there are present cars, so the caller's array must hold at least
    // that many. A null list gives an empty copy.
    _sortedList.assign(sortedList != nullptr ? sortedList : nullptr,
                       sortedList != nullptr ? sortedList + count : nullptr);
    _track = track;
    _trackIndex = trackIndex;
    _controlType = control;
    m_centre = centre;
    _raceCar = nullptr;
    _isDone = false;
    _started = false;
    _taskUID = uid;
    m_uid = uid;
    // A cached centre is named at once, but the request is not done until begin has placed it and
    // made it visible.
    if (RaceCar* car = findLocked(centre))
    {
        _raceCar = car;
        return;
    }
    const int n = static_cast<int>(_sortedList.size());
    if (n <= 0)
    {
        _abort = true;
        return;
    }
    // The added n is needed because % keeps the sign of a negative left side. With n = 5 and
    // centre 0, before is (-1 + 5) % 5 = 4 and after is 1.
    const int before = ((centre - 1) % n + n) % n;
    const int after = ((centre + 1) % n + n) % n;
    // When a neighbour is already cached, a build still under way may finish; otherwise it is cut
    // short.
    if (findLocked(before) == nullptr && findLocked(after) == nullptr)
        _abort = true;
}

bool RaceCarLoadingThread::staleLocked() const
{
    // m_uid belongs to this run and _taskUID to the newest request, so successive requests need
    // different numbers for an older run to notice that it was replaced.
    return m_uid != _taskUID;
}

RaceCar* RaceCarLoadingThread::findLocked(int position)
{
    for (const auto& entry : _raceCars)
        if (entry.first == position)
            return entry.second;
    return nullptr;
}

void RaceCarLoadingThread::prepareLocked(RaceCar* car)
{
    // The car stays hidden after this; buildAll makes only the centre visible, so neighbours wait
    // unseen in the cache.
    MenuCarDisplayDriver(car, false);
    if (car->m_rootNode != nullptr)
    {
        car->m_rootNode->setName("SelectableMenuCar");
        car->m_rootNode->setVisible(false);
    }
    placeOnMarker(car, _marker);
    // Clears the low three bits and keeps the rest: 0x0F becomes 0x08.
    car->m_lightFlags &= ~kDisplayFlagsCleared;
}

// Call this without holding the lock: it takes the lock itself to copy the request, then builds
// from the copies, so the main thread's queries need not wait for a whole build.
RaceCar* RaceCarLoadingThread::build(int position)
{
    // Stays -1 when the position lies outside the list, and the builder is still called with it.
    int index = -1;
    CarRaceWorld* track = nullptr;
    int trackIndex = 0;
    eControlType control = CONTROL_TYPE_SCRIPTED;
    {
        LockScope lock(s_lock);
        if (position >= 0 && position < static_cast<int>(_sortedList.size()))
            index = _sortedList[static_cast<std::size_t>(position)];
        track = _track;
        trackIndex = _trackIndex;
        control = _controlType;
    }
    RaceCar* car = s_builder != nullptr ? s_builder(index, track, trackIndex, control, &_abort) : nullptr;
    // A build the abort flag cut short holds only part of a car: it is never
    // cached, or a later request would show it as a finished car.
    if (car != nullptr && _abort.load())
    {
        delete car;
        return nullptr;
    }
    return car;
}

bool RaceCarLoadingThread::begin()
{
    LockScope lock(s_lock);
    if (staleLocked())
        return false;
    // Must come after reset, which may have raised the flag itself; left up, it would make build
    // discard this request's own cars.
    _abort = false;
    _isDone = false;
    _raceCar = nullptr;
    _started = true;
    if (RaceCar* car = findLocked(m_centre))
    {
        _raceCar = car;
        _isDone = true;
        _started = false;
        placeOnMarker(car, _marker);
        if (car->m_rootNode != nullptr)
            car->m_rootNode->setVisible(true);
        car->m_lightFlags &= ~kDisplayFlagsCleared;
    }
    // True even when the centre was cached, since its neighbours may still have to be built.
    return true;
}

void RaceCarLoadingThread::buildAll()
{
    int n = 0;
    int centre = 0;
    {
        LockScope lock(s_lock);
        if (staleLocked())
            return;
        n = static_cast<int>(_sortedList.size());
        if (n <= 0)
            return;
        centre = ((m_centre % n) + n) % n;
        RaceCar* car = findLocked(centre);
        if (car == nullptr)
        {
            // build takes the same lock, so it is released here. It must be held again before any
            // return, because the enclosing scope releases it on the way out.
            s_lock.unlock();
            car = build(centre);
            s_lock.lock();
            if (car == nullptr)
                return;
            // Cached before the stale check, so a car finished for a replaced request is kept for
            // later ones, though it is not shown.
            _raceCars.emplace_back(centre, car);
            prepareLocked(car);
            if (staleLocked())
                return;
        }
        else
        {
            // An earlier run built the centre as its neighbour after this
            // run began: it is this run's car all the same, or the run would
            // end done with no car.
            placeOnMarker(car, _marker);
            car->m_lightFlags &= ~kDisplayFlagsCleared;
        }
        _raceCar = car;
        // The request counts as done once the centre is ready; the neighbours are built afterwards
        // while the menu can already show the car.
        _isDone = true;
        _started = false;
        if (car->m_rootNode != nullptr)
            car->m_rootNode->setVisible(true);
    }
    // With n = 5 and centre 0 this gives 4, 0, 1. With n = 2 both neighbours are the same
    // position, and the second finds the first in the cache. With n = 1 all three are the centre
    // and nothing is built.
    const int neighbours[3] = {(n + centre - 1) % n, centre, (n + centre + 1) % n};
    for (int position : neighbours)
    {
        if (position == centre)
            continue;
        {
            LockScope lock(s_lock);
            if (staleLocked())
                return;
            if (findLocked(position) != nullptr)
                continue;
        }
        RaceCar* car = build(position);
        if (car == nullptr)
            return;
        // No stale check is needed before caching: the car stays hidden, and the next check ends a
        // replaced run.
        LockScope lock(s_lock);
        _raceCars.emplace_back(position, car);
        prepareLocked(car);
    }
    LockScope lock(s_lock);
    if (staleLocked())
        return;
    _isDone = true;
    _started = false;
}

void RaceCarLoadingThread::operator()()
{
    if (begin())
        buildAll();
}

void RaceCarLoadingThread::launch()
{
    if (!begin())
        return;
    if (!s_onWorker || travik::task::CCpuTaskHandler::ThreadsCount <= 0)
    {
        buildAll();
        return;
    }
    // The task works on a copy, so m_uid and m_centre keep this request's values when a later
    // reset changes the loader object.
    RaceCarLoadingThread run = *this;
    // Counted before the push, so wait cannot see zero while the task is still queued.
    ++s_inFlight;
    (new travik::task::CCpuTask(
         [run]() mutable
         {
             run.buildAll();
             --s_inFlight;
         },
         true))
        ->push();
}

RaceCar* RaceCarLoadingThread::getRaceCar()
{
    LockScope lock(s_lock);
    return _raceCar;
}

bool RaceCarLoadingThread::isDone()
{
    LockScope lock(s_lock);
    return _isDone;
}

bool RaceCarLoadingThread::started()
{
    LockScope lock(s_lock);
    return _started;
}

int RaceCarLoadingThread::cachedCount()
{
    LockScope lock(s_lock);
    return static_cast<int>(_raceCars.size());
}

std::vector<int> RaceCarLoadingThread::cachedPositions()
{
    LockScope lock(s_lock);
    std::vector<int> positions;
    for (const auto& entry : _raceCars)
        positions.push_back(entry.first);
    return positions;
}

bool RaceCarLoadingThread::manage(RaceCar* car)
{
    if (car == nullptr)
        return false;
    // The search compares pointers, so a car belongs to the cache only if it is the very object
    // stored there.
    bool cached = false;
    {
        LockScope lock(s_lock);
        for (const auto& entry : _raceCars)
            cached = cached || entry.second == car;
    }
    if (cached)
    {
        if (car->m_rootNode != nullptr)
            car->m_rootNode->remove();
        return true;
    }
    delete car;
    return false;
}

// Each car leaves the cache under the lock and is deleted outside it, so no destructor runs with
// the lock held. Clearing _raceCar in the same step keeps getRaceCar from handing out a deleted
// car.
void RaceCarLoadingThread::clear()
{
    for (;;)
    {
        RaceCar* car = nullptr;
        {
            LockScope lock(s_lock);
            if (_raceCars.empty())
                break;
            car = _raceCars.front().second;
            _raceCars.erase(_raceCars.begin());
            if (_raceCar == car)
                _raceCar = nullptr;
        }
        delete car;
    }
}

void RaceCarLoadingThread::wait()
{
    // Only while a run of the loader is out on the worker: the queue may hold
    // other tasks, or report busy with no worker at all, and would keep this
    // loop going for ever.
    travik::task::CTaskManager& tasks = travik::task::CTaskManager::getInstance();
    while (s_inFlight.load() > 0 && tasks.hasPendingTask())
    {
        // Raised on every pass, so the flag is up again if something lowered it meanwhile.
        _abort = true;
        const Game* game = Game::s_pInstance;
        travik::IDevice* device = game != nullptr ? game->GetDevice() : nullptr;
        if (device == nullptr)
        {
            // No device to run: a short pause for the worker instead.
            struct timespec pause = {0, 1000000};
            nanosleep(&pause, nullptr);
            continue;
        }
        device->run();
        device->sleep(1, false);
    }
}
