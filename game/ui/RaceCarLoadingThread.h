// The loader of the menus' preview car. The car-selection screens step
// through the sorted car list one car at a time, so a request builds the car
// at the wanted list position and its two neighbours, keeps the built cars
// in a small cache keyed by list position, and names the car to show.
//
// The state lives in class-wide statics under one plain mutex. A request
// (reset) carries a generation number; a run whose number is no longer the
// newest stops at its next check without touching the newer request's
// state. reset and wait raise the abort flag, which the car builder reads
// between its loading steps.
//
// The run builds at once on the calling (main) thread. With s_onWorker set
// it builds on the engine's worker thread instead, when the engine has one:
// the loader's own state is safe for that, but the engine's scene
// construction is not safe beside a main thread that updates and draws the
// scene (node transforms, the resource-file registry and the driver's
// buffer set are shared without locks), so the menus leave it off. What the worker needs
// of the menu (the sorted list and the catalogue's car count) is copied
// under the lock by reset on the main thread, so the worker never reads the
// menu's list, which the menu frees when its scene goes. Everything that
// touches a car the main thread may already show (a cached car becoming the
// car to show) happens on the main thread, in launch, before the worker
// starts; the worker touches only cars it builds itself, and only until it
// hands them over under the lock.
#pragma once

#include "engine/core/thread/CMutex.h"
#include "game/car/PhysicCar.h"

#include <atomic>
#include <utility>
#include <vector>

class RaceCar;
class CarRaceWorld;

namespace travik::scene
{
class ISceneNode;
}

class RaceCarLoadingThread
{
public:
    // Builds one car for the menus: (catalogue index, track scene, track
    // index, control type, abort flag). A build that sees the abort flag
    // raised returns what it built so far (or null).
    using Builder = RaceCar* (*)(int, CarRaceWorld*, int, eControlType, const std::atomic<bool>*);
    // The car builder of every run; tests may replace it.
    static Builder s_builder;
    // The menus' builder: a race car with its model from the car packs.
    static RaceCar* BuildMenuCar(int catalogueIndex, CarRaceWorld* track, int trackIndex,
                                 eControlType control, const std::atomic<bool>* abort);

    // Starts a new request for list position centre of the sorted list.
    void reset(travik::scene::ISceneNode* marker, const int* sortedList, int centre, CarRaceWorld* track,
               int trackIndex, eControlType control, bool lowRes, int uid);
    // The run: the centre's car, then its neighbours.
    void operator()();
    // Runs the current request: the part that may touch a shown car here,
    // the builds on the engine's worker thread when there is one.
    void launch();

    static RaceCar* getRaceCar();
    static bool isDone();
    static bool started();
    // Takes back a car the menu showed: a cached car is detached from the
    // scene and stays cached (true); any other car is deleted (false).
    static bool manage(RaceCar* car);
    // Deletes every cached car.
    static void clear();
    // Waits until no task of the engine's queue is pending, raising the
    // abort flag and running the device's main-thread tasks meanwhile.
    static void wait();
    // The number of cached cars (under the lock).
    static int cachedCount();
    // The list positions of the cache, in order of building.
    static std::vector<int> cachedPositions();

    int m_centre = 0;
    int m_uid = 0;

private:
    // True when the run is stale (the lock must be held).
    bool staleLocked() const;
    // The cached car of a list position, or null (the lock must be held).
    static RaceCar* findLocked(int position);
    // Builds the car of a list position; null when the build was abandoned
    // (a partial car is deleted, never cached).
    RaceCar* build(int position);
    // Hides, names and places a freshly built car (the lock must be held).
    static void prepareLocked(RaceCar* car);
    // Steps 1 and 2 of the run: false when the run has nothing more to do.
    bool begin();
    // Steps 3 to 5.
    void buildAll();

    static travik::thread::CMutex s_lock;
    static std::vector<std::pair<int, RaceCar*>> _raceCars;
    static std::vector<int> _sortedList;
    static RaceCar* _raceCar;
    static travik::scene::ISceneNode* _marker;
    static CarRaceWorld* _track;
    static int _trackIndex;
    static eControlType _controlType;
    static bool _isDone;
    static bool _started;
    static int _taskUID;
    static std::atomic<bool> _abort;
    // Runs pushed to the worker and not finished.
    static std::atomic<int> s_inFlight;

public:
    // Builds on the engine's worker thread (off by default, see above).
    static bool s_onWorker;
};

// The one loader object the menu state resets and launches.
extern RaceCarLoadingThread raceCarLoadingFunctor;

// What the menus do to a menu car the race car does not offer yet: hide or
// show its driver (the "Driver" node of its model).
void MenuCarDisplayDriver(RaceCar* car, bool show);
