// The launcher's race ("--race --ai") run as its main loop runs it, watched
// car by car on every frame as an outside observer would watch it. The
// frames are the launcher's headless ones: the application's update (state
// change, the game's update and its drawing) on the frame clock of 60
// presented frames a second, the engine's timer on the same clock. The race
// is set up as the launcher's "--race" sets it up, of any race type, or as
// the career's event list starts one of the sample cup's events.
//
// What is watched, from the track's description in
// tools/sampledata/sampletrack.py (never from the game's own answers):
// - the floor: each car's base against the road under its footprint, neither
//   sunk below it nor higher over it than a jump off the ramp takes a car;
// - the walls: no car beyond a wall line, and no car's way from one frame to
//   the next through a wall of the collision world, either face;
// - no jump: no car's way in a frame longer than its own speed (the faster
//   of its speeds at the frame's start and end) carries it in the frame's
//   time, give or take a contact's push. A car placed on the grid, a car
//   put back on the road (its physics reset: the time since its last car
//   impact back at 9999) and newly placed traffic start a new way: traffic
//   taken off the road and put back in one frame is known by its restarted
//   activation clock. A traffic wreck drives on at its lane's speed;
// - no race car faster than its pack lets it drive (the top gear's
//   wheel-speed limit at its highest nitro level) unless a car that touched
//   it in the last half second drove as fast: a car hit from behind is
//   pushed along by the faster car, no faster than it;
// - a touched race car's way in the frame no longer than the faster of its
//   own and the touching car's drives carries a car in the frame's time
//   (the speed value is not the way: a parting moves a car without it),
//   cars just put down at one place aside;
// - a race car's wreck slides to rest on its own: no car pushes it along;
// - traffic is placed only where no car stands;
// - an eliminated car is hidden and neither moves nor is moved;
// - no rain falls inside the tunnel, on the road or on the screen, while it
//   falls outside;
// - a collector race's item taken in a lap is back on the road, for a later
//   lap, once the car that took it is in the next lap.
// Used by the race tests (game/race/tests/test_launcher_race.cpp) and the
// drawn long watch in bench/game/bench_launcher_race.cpp.
#pragma once

#include "engine/core/Timer.h"
#include "engine/device/IDevice.h"
#include "engine/core/math/line3d.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneNode.h"
#include "game/app/Application.h"
#include "game/app/SampleRaceSession.h"
#include "game/base/Game.h"
#include "game/base/GameClock.h"
#include "game/base/GameIds.h"
#include "game/car/PhysicCar.h"
#include "game/car/RaceCar.h"
#include "game/car/TrafficCar.h"
#include "game/collision/CCollisionManager.h"
#include "game/fx/CWeatherManager.h"
#include "game/front/StateStack.h"
#include "game/level/BaseSceneObject.h"
#include "game/level/SceneObjectManager.h"
#include "game/level/CollectibleItem.h"
#include "game/race/GS_Race.h"
#include "game/race/RaceTrackScene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace race_watch
{

using travik::core::vector3df;

// The sample track's shape (tools/sampledata/sampletrack.py): a loop of two
// straights at x = +-14000 for |z| <= 23000 and two half circles of radius
// 14000, 1000 of road either side of the route and the walls 150 further out;
// the shortcut along the chord z = 23000; the ramp on the back straight
// (x = -14000, driven towards -z) rising 250 over z 15000 to 11000, level to
// 9500 and down again by 8000.
struct SampleTrackShape
{
    static constexpr double kRadius = 14000, kHalfStraight = 23000, kWallLine = 1000 + 150;

    static double rampHeight(double z)
    {
        double d = 15000 - z;
        if (d < 0)
            return 0;
        if (d < 4000)
            return 250 * d / 4000;
        d -= 4000;
        if (d < 1500)
            return 250;
        d -= 1500;
        return d < 1500 ? 250 * (1 - d / 1500) : 0;
    }
    // The distance from the loop's route.
    static double fromRoute(double x, double z)
    {
        if (std::fabs(z) <= kHalfStraight)
            return std::min(std::fabs(x - kRadius), std::fabs(x + kRadius));
        const double cz = z > 0 ? kHalfStraight : -kHalfStraight;
        return std::fabs(std::hypot(x, z - cz) - kRadius);
    }
    // The tunnel over the back straight: 1150 either side of the route,
    // from z -16000 to -4000, its roof 900 over the road. Within `margin`
    // of its mouths the wind may blow a drop in.
    static bool inTunnel(double x, double y, double z, double margin)
    {
        return std::fabs(x + kRadius) < kWallLine && z > -16000 + margin && z < -4000 - margin && y < 900;
    }
    static bool onShortcut(double x, double z)
    {
        return std::fabs(x) <= kRadius && std::fabs(z - kHalfStraight) <= kWallLine;
    }
    // The road's height at a point of the road.
    static double roadHeight(double x, double z)
    {
        return std::fabs(x + kRadius) <= kWallLine && std::fabs(z) <= kHalfStraight ? rampHeight(z) : 0.0;
    }
};

// A car's base may sit this far into the road (tyres, suspension, a slope
// under a footprint): a wreck sunk through the road lies far deeper.
constexpr double kSinkTolerance = 60;
// Leaving the ramp's lip at 510 km/h on its slope of 250 / 4000 a car rises
// (141.7 x 0.0624)^2 / (2 x 9.81) = 4 m (368 units) more: 620 over the road
// below. 700 is the bound.
constexpr double kJumpHeight = 700;
// A frame's way may exceed what the car's speed carries it in the frame's
// time by a quarter (the speed read at the frame's ends, a step's rounding)
// and by a wall's push, some tens of units; a race car that another car
// touched in the frame also by the push that parts two overlapping bodies,
// up to some half a car's length each (two cars put back on the road at
// one place are parted so: 186 the most seen).
constexpr double kSpeedSlack = 1.25;
constexpr double kContactPush = 60;
constexpr double kCarContactPush = 200;
// A car's physics reset (the grid, a respawn) sets the time since its last
// car impact to this; the next physics step counts on from it.
constexpr int kResetImpactTime = 9999;
// A race car over its pack's speed bound is carried by the cars that touched
// it within this time, and may be this much faster than the bound or than
// the fastest of them (the speed read at the frame's end, a step's
// rounding).
constexpr int kCarriedMs = 500;
constexpr double kBoundSlack = 1.03;
// A race car touched by another car in the frame goes no further in it than
// the faster of the two drives (each car's own speed at the frame's start
// and end) carries a car in the frame's time, give or take a step's
// rounding and a few units of the parting's margin. Cars put back on the
// road within kPlacedFrames frames are parted from where they were put
// down, which no drive explains.
constexpr double kDriversSlack = 1.08;
constexpr double kDriversPush = 12;
constexpr int kPlacedFrames = 30;
// A race car's wreck slides to rest on its own: no car pushes it along. Its
// way in a frame is what its crash step's speed carries it, give or take a
// quarter and the push of a wall or of the margin that parts it from a car
// it lies against.
constexpr double kWreckPush = 30;

struct Watch
{
    int carFrames = 0;
    int belowFloor = 0;
    int aboveFloor = 0;
    int offRoad = 0;
    int throughWall = 0;
    int jumps = 0;
    int busySpawns = 0;
    int eliminatedShown = 0;
    int eliminatedMoved = 0;
    int overBound = 0;
    int beyondDrivers = 0;
    int wrecksPushed = 0;
    // Rain drops drawn inside the tunnel, and frames with drops on the
    // screen while the camera is in the tunnel.
    int rainInTunnel = 0;
    int screenRainInTunnel = 0;
    // Item-frames of a collector race's item still held by a car in a
    // later lap of the race than the item's.
    int itemsKept = 0;
    // Frames of rain with the camera deep in the tunnel, and the drops drawn
    // outside it (that the rain fell at all).
    int rainyTunnelFrames = 0;
    long rainOutside = 0;
    double deepest = 0;
    double highest = 0;
    double longestStep = 0;
    // The largest way beyond what the car's speed carried it in a frame
    // (before the slack), and the car's speed then (units a millisecond).
    double mostOverSpeed = 0;
    double speedAtMostOver = 0;
    // The fastest a race car drove over its pack's bound, in km/h (carried
    // by a car that touched it).
    double mostOverBound = 0;
    // The longest way a touched race car went in a frame beyond what the
    // faster of its and the touching car's drives carried in the frame
    // (before the slack), and that drive then (units a millisecond).
    double mostBeyondDrivers = 0;
    double driveAtMostBeyond = 0;
    // The longest way a race car's wreck went in a frame beyond its own
    // slide (before the slack).
    double mostWreckPushed = 0;
    std::vector<std::string> texts;

    int faults() const
    {
        return belowFloor + aboveFloor + offRoad + throughWall + jumps + busySpawns + eliminatedShown +
               eliminatedMoved + overBound + beyondDrivers + wrecksPushed + rainInTunnel + screenRainInTunnel + itemsKept;
    }
    void note(const std::string& what, const char* kind, int index, int frame, const vector3df& p)
    {
        if (texts.size() < 12)
            texts.push_back(what + ": " + kind + " " + std::to_string(index) + " at frame " + std::to_string(frame) +
                            " (" + std::to_string(int(p.x)) + ", " + std::to_string(int(p.y)) + ", " +
                            std::to_string(int(p.z)) + ")");
    }
    std::string report() const
    {
        std::string text = std::to_string(faults()) + " faults in " + std::to_string(carFrames) +
                           " car-frames: below the floor " + std::to_string(belowFloor) + ", above it " +
                           std::to_string(aboveFloor) + ", off the road " + std::to_string(offRoad) +
                           ", through a wall " + std::to_string(throughWall) + ", jumps " + std::to_string(jumps) +
                           ", traffic put onto a car " + std::to_string(busySpawns) + ", eliminated shown " +
                           std::to_string(eliminatedShown) + ", eliminated moved " +
                           std::to_string(eliminatedMoved) + ", over the speed bound " + std::to_string(overBound) +
                           ", beyond its drivers " + std::to_string(beyondDrivers) +
                           ", wrecks pushed " + std::to_string(wrecksPushed) + ", rain in the tunnel " + std::to_string(rainInTunnel) +
                           ", on the screen there " + std::to_string(screenRainInTunnel) + ", items kept " +
                           std::to_string(itemsKept) + " (deepest " + std::to_string(int(deepest)) +
                           ", highest " + std::to_string(int(highest)) + ", longest step " +
                           std::to_string(int(longestStep)) + ", most beyond the speed " + std::to_string(int(mostOverSpeed)) +
                           " at " + std::to_string(speedAtMostOver).substr(0, 5) + " units/ms, most over the speed bound " +
                           std::to_string(int(mostOverBound)) + " km/h, most beyond the drivers " +
                           std::to_string(int(mostBeyondDrivers)) + " at " +
                           std::to_string(driveAtMostBeyond).substr(0, 5) + " units/ms, a wreck pushed at most " +
                           std::to_string(int(mostWreckPushed)) + ")";
        for (const std::string& t : texts)
            text += "\n  " + t;
        return text;
    }
};

// What one car was in the frame before.
struct Seen
{
    bool known = false;
    bool active = false;
    bool eliminated = false;
    vector3df position;
    // Game units a millisecond.
    double speed = 0;
    // A traffic car's activation clock (the game restarts it when it puts
    // the car on the road).
    int activationTime = 0;
    // The speed in km/h, and the fastest car that touched this race car in
    // its last contacts.
    double kmh = 0;
    double carrierKmh = 0;
    // Its own speed (units a millisecond, no carrier's), and the frame it
    // was last put on or back on the road.
    double own = 0;
    int placedAt = -1000000;
    bool wrecked = false;
};

class Watcher
{
public:
    // frameMs: the frame's time on the game's clock.
    void frame(const TrackSceneRace& race, int frame, int frameMs, bool driving)
    {
        m_frameMs = frameMs;
        m_race.resize(race.m_cars.size());
        m_traffic.resize(race.m_trafficCars.size());
        // The race cars' speeds of the frame before, for the cars they touch.
        m_kmhBefore.clear();
        for (std::size_t i = 0; i < race.m_cars.size(); ++i)
            m_kmhBefore.emplace_back(race.m_cars[i], m_race[i].kmh);
        m_seenBefore.clear();
        for (std::size_t i = 0; i < race.m_cars.size(); ++i)
            m_seenBefore.emplace_back(race.m_cars[i], m_race[i]);
        for (std::size_t i = 0; i < race.m_trafficCars.size(); ++i)
            m_seenBefore.emplace_back(race.m_trafficCars[i], m_traffic[i]);
        for (std::size_t i = 0; i < race.m_cars.size(); ++i)
            car(*race.m_cars[i], m_race[i], "race car", int(i), frame, driving, race);
        for (std::size_t i = 0; i < race.m_trafficCars.size(); ++i)
            car(*race.m_trafficCars[i], m_traffic[i], "traffic car", int(i), frame, driving, race);
        if (driving)
        {
            rain(frame);
            items(frame, race.m_laps);
        }
    }
    Watch watch;
    int eliminatedCars = 0;

private:
    // What the car's own physics says it covers in a millisecond, in game
    // units, over the ground: its rigid body's displacement of a second
    // (velocity and lasting forces); a traffic car's drive of the frame,
    // its speed x 30.30303 a second along its heading, wrecked or not; a
    // crashing race car's last step over the step's time (the crash step
    // keeps m_speed in units a step; a traffic wreck has no crash step, its
    // update sets m_speed to its drive's speed every frame).
    static double ownUnitsPerMs(const LogicCar& car)
    {
        const vector3df d = car.ComputePhysicDisplacementOneSecond(1.0f);
        double v = std::hypot(double(d.x), double(d.z)) / 1000.0;
        if (car.IsTrafficCar())
            return std::max(v, std::fabs(double(car.m_speed)) * 30.30303 / 1000.0);
        if ((car.m_collisionFlags & PhysicCar::COLLISION_CRASH_MODE) != 0 && car.m_stepMs > 0)
            v = std::max(v, std::fabs(double(car.m_speed)) / car.m_stepMs);
        return v;
    }
    // The fastest the car's pack lets it drive, in km/h as the car reports
    // its speed: the driving step holds the driven wheels under the top
    // gear's wheel-speed limit (the maximum engine speed over the gear's
    // engine speed per m/s, the final drive swapped for the nitro level's),
    // the highest of those of no nitro and the three nitro levels, times the
    // larger of its speed factors.
    static double packBoundKmh(const PhysicCar& car)
    {
        const int top = std::clamp(car.m_rawAttributes[CAR_ATTR_GEAR_COUNT], 0, 7);
        const double perMs = car.m_gearRpmFactor[top];
        const double finalDrive = car.m_attributes[CAR_ATTR_FINAL_DRIVE];
        double slowest = perMs;
        for (int level = 0; level < 3 && finalDrive != 0; ++level)
        {
            const double factor = perMs / finalDrive * car.m_attributes[CAR_ATTR_NITRO_FINAL_DRIVE + level];
            if (factor > 0)
                slowest = std::min(slowest, factor);
        }
        const double speedFactor = std::max(car.m_nitroSpeedFactor, car.m_upgradeSpeedFactor);
        return slowest > 0 ? car.m_attributes[CAR_ATTR_MAX_RPM] / slowest * 3.6 * speedFactor : 1e9;
    }
    // Whether another car touched this race car in this frame (its time
    // since a car contact counts from 0 again; a traffic car keeps no such
    // time).
    static bool touchedByCar(const LogicCar& car)
    {
        return !car.IsTrafficCar() && car.m_timeSinceCarContact == 0;
    }
    // A car touched in this frame may be carried along at the other car's
    // speed: a wreck pushed down the road.
    static double unitsPerMs(const LogicCar& car)
    {
        double v = ownUnitsPerMs(car);
        if (touchedByCar(car) && car.m_lastCollidedCar != nullptr)
            v = std::max(v, ownUnitsPerMs(*car.m_lastCollidedCar));
        return v;
    }
    static bool hidden(const LogicCar& car) { return car.m_rootNode == nullptr || (car.m_rootNode->getFlags() & travik::scene::ISceneNode::ESNF_VISIBLE) == 0; }

    void car(LogicCar& car, Seen& seen, const char* kind, int index, int frame, bool driving,
             const TrackSceneRace& race)
    {
        const bool active = car.IsActive();
        const bool eliminated = !car.IsTrafficCar() && static_cast<RaceCar&>(car).m_Disabled != 0;
        const vector3df p = car.m_position;
        if (driving && eliminated)
        {
            if (!seen.eliminated)
                ++eliminatedCars;
            ++watch.carFrames;
            if (!hidden(car))
            {
                ++watch.eliminatedShown;
                watch.note("an eliminated car drawn", kind, index, frame, p);
            }
            if (seen.eliminated && p != seen.position)
            {
                ++watch.eliminatedMoved;
                watch.note("an eliminated car moved", kind, index, frame, p);
            }
        }
        else if (driving && active)
        {
            ++watch.carFrames;
            // Traffic taken off the road and put back on it in one frame
            // stays active: the game's restarted activation clock says so.
            const int activation = car.IsTrafficCar() ? static_cast<TrafficCar&>(car).m_activationTime : 0;
            const bool placed = !seen.known || !seen.active || activation < seen.activationTime;
            if (placed && car.IsTrafficCar())
                spawnPlace(car, index, frame, race);
            place(p, kind, index, frame);
            // Put back on the road: the physics reset this frame.
            const bool respawned = car.m_timeSinceCarImpact == kResetImpactTime;
            if (placed || respawned)
                seen.placedAt = frame;
            if (seen.known && seen.active && !placed)
                way(seen.position, p, std::max(seen.speed, unitsPerMs(car)), touchedByCar(car), kind, index, frame,
                    respawned);
            if (seen.known && seen.active && !placed && !respawned && touchedByCar(car))
                drivers(car, seen, p, kind, index, frame);
            if (seen.known && seen.active && !placed && !respawned && seen.wrecked && wrecked(car))
                wreck(car, seen, p, kind, index, frame);
            // A crashing car's m_speed holds its crash step's way, not km/h.
            if (!car.IsTrafficCar() && (car.m_collisionFlags & PhysicCar::COLLISION_CRASH_MODE) == 0)
                speedBound(car, seen, kind, index, frame);
        }
        seen.known = true;
        seen.active = active;
        seen.eliminated = eliminated;
        seen.position = p;
        seen.speed = unitsPerMs(car);
        seen.activationTime = car.IsTrafficCar() ? static_cast<TrafficCar&>(car).m_activationTime : 0;
        seen.kmh = car.GetCurrentSpeed(false);
        seen.own = ownUnitsPerMs(car);
        seen.wrecked = wrecked(car);
    }

    // A race car in crash mode from its crash (a traffic wreck drives on).
    static bool wrecked(const LogicCar& car)
    {
        return !car.IsTrafficCar() && car.m_crashType != CRASH_NONE &&
               (car.m_collisionFlags & PhysicCar::COLLISION_CRASH_MODE) != 0;
    }

    // A wreck's way in the frame against its own slide.
    void wreck(const LogicCar& car, const Seen& seen, const vector3df& p, const char* kind, int index, int frame)
    {
        const double step = std::hypot(double(p.x) - seen.position.x, double(p.z) - seen.position.z);
        const double carried = std::max(seen.own, ownUnitsPerMs(car)) * m_frameMs;
        watch.mostWreckPushed = std::max(watch.mostWreckPushed, step - carried);
        if (step <= carried * kSpeedSlack + kWreckPush)
            return;
        ++watch.wrecksPushed;
        watch.note("a wreck pushed " + std::to_string(int(step)) + " in a frame, its slide " +
                       std::to_string(int(carried)),
                   kind, index, frame, p);
    }

    // A touched race car's way in the frame against the faster of its own
    // drive and the touching car's: a parting moves a car out of the other's
    // way, never faster than either drives.
    void drivers(const LogicCar& car, const Seen& seen, const vector3df& p, const char* kind, int index, int frame)
    {
        const LogicCar* other = car.m_lastCollidedCar;
        const Seen* otherBefore = nullptr;
        for (const auto& [before, s] : m_seenBefore)
            if (before == other)
                otherBefore = &s;
        if (other == nullptr || otherBefore == nullptr)
            return;
        // Cars put down at one place are parted from there.
        if (frame - seen.placedAt <= kPlacedFrames || frame - otherBefore->placedAt <= kPlacedFrames ||
            other->m_timeSinceCarImpact == kResetImpactTime)
            return;
        const double drive =
            std::max({seen.own, ownUnitsPerMs(car), otherBefore->own, ownUnitsPerMs(*other)});
        const double step = std::hypot(double(p.x) - seen.position.x, double(p.z) - seen.position.z);
        const double carried = drive * m_frameMs;
        if (step - carried > watch.mostBeyondDrivers)
        {
            watch.mostBeyondDrivers = step - carried;
            watch.driveAtMostBeyond = drive;
        }
        if (step <= carried * kDriversSlack + kDriversPush)
            return;
        ++watch.beyondDrivers;
        watch.note("a way of " + std::to_string(int(step)) + " in a frame, touched, its and the other's drives " +
                       std::to_string(int(carried)),
                   kind, index, frame, p);
    }

    // A race car over its pack's bound: only while carried by a car that
    // touched it within kCarriedMs, and no faster than that car drove (the
    // faster of its speeds before and after the touch).
    void speedBound(const LogicCar& car, Seen& seen, const char* kind, int index, int frame)
    {
        if (car.m_timeSinceCarContact > kCarriedMs)
            seen.carrierKmh = 0;
        if (car.m_timeSinceCarContact == 0 && car.m_lastCollidedCar != nullptr)
        {
            double other = car.m_lastCollidedCar->GetCurrentSpeed(false);
            for (const auto& [before, kmh] : m_kmhBefore)
                if (before == car.m_lastCollidedCar)
                    other = std::max(other, kmh);
            seen.carrierKmh = std::max(seen.carrierKmh, other);
        }
        const double speed = car.GetCurrentSpeed(false);
        const double bound = packBoundKmh(car);
        if (speed <= bound * kBoundSlack)
            return;
        watch.mostOverBound = std::max(watch.mostOverBound, speed - bound);
        if (speed <= seen.carrierKmh * kBoundSlack)
            return;
        ++watch.overBound;
        watch.note(std::to_string(int(speed)) + " km/h over its bound of " + std::to_string(int(bound)) +
                       (seen.carrierKmh > 0 ? ", touched by one at " + std::to_string(int(seen.carrierKmh))
                                            : std::string(", untouched")),
                   kind, index, frame, car.m_position);
    }

    // The drops drawn this frame against the tunnel; those near its mouths
    // may have been blown in. The camera deep in it sees no drop on the
    // screen.
    void rain(int frame)
    {
        CWeatherManager* weather = CWeatherManager::Peek();
        Game* game = Game::s_pInstance;
        if (weather == nullptr || !weather->IsEnabled() || game == nullptr || game->GetSceneManager() == nullptr)
            return;
        for (int i = 0; i < weather->GetParticleCount(); ++i)
        {
            if (!weather->IsParticleShown(i))
                continue;
            const CWeatherManager::Particle& p = weather->GetParticle(i);
            if (SampleTrackShape::inTunnel(p.x, p.y, p.z, 200))
            {
                ++watch.rainInTunnel;
                watch.note("rain drawn in the tunnel", "drop", i, frame, vector3df(p.x, p.y, p.z));
            }
            else if (!SampleTrackShape::inTunnel(p.x, p.y, p.z, -3000))
                ++watch.rainOutside;
        }
        const travik::scene::ICameraSceneNode* camera = game->GetSceneManager()->getActiveCamera();
        if (camera == nullptr)
            return;
        const vector3df at = camera->getAbsolutePosition();
        if (!SampleTrackShape::inTunnel(at.x, at.y, at.z, 1000))
            return;
        ++watch.rainyTunnelFrames;
        if (weather->GetShownScreenDrops() > 0)
        {
            ++watch.screenRainInTunnel;
            watch.note("rain on the screen in the tunnel", "camera", 0, frame, at);
        }
    }

    // Every held item of a collector race belongs to its holder's lap: a
    // car that begins a new lap of the race gives its items back.
    void items(int frame, int laps)
    {
        const SceneObjectManager* objects = SceneObjectManager::Peek();
        const auto* items =
            objects != nullptr ? dynamic_cast<const CollectibleItem*>(objects->GetObj(TOT_COLLECTIBLE_ITEM)) : nullptr;
        for (int i = 0; items != nullptr && i < int(items->GetItemLaps().size()); ++i)
        {
            const SceneObjectCar* owner = items->GetItemOwner(i);
            if (owner != nullptr && owner->GetCurrentLap() <= laps && owner->GetCurrentLap() > items->GetItemLap(i))
            {
                ++watch.itemsKept;
                watch.note("an item of lap " + std::to_string(items->GetItemLap(i)) + " held in lap " +
                               std::to_string(owner->GetCurrentLap()),
                           "item", i, frame, items->SceneObjGetPosition(i));
            }
        }
    }

    // The car's base against the road and the wall lines.
    void place(const vector3df& p, const char* kind, int index, int frame)
    {
        const double lateral = SampleTrackShape::onShortcut(p.x, p.z) ? 0.0 : SampleTrackShape::fromRoute(p.x, p.z);
        if (lateral > SampleTrackShape::kWallLine)
        {
            ++watch.offRoad;
            watch.note("beyond a wall line by " + std::to_string(int(lateral - SampleTrackShape::kWallLine)), kind,
                       index, frame, p);
            return;
        }
        const double floor = SampleTrackShape::roadHeight(p.x, p.z);
        const double over = p.y - floor;
        watch.deepest = std::max(watch.deepest, -over);
        watch.highest = std::max(watch.highest, over);
        if (over < -kSinkTolerance)
        {
            ++watch.belowFloor;
            watch.note(std::to_string(int(-over)) + " below the road", kind, index, frame, p);
        }
        else if (over > kJumpHeight)
        {
            ++watch.aboveFloor;
            watch.note(std::to_string(int(over)) + " over the road", kind, index, frame, p);
        }
    }

    // The way from the last frame's place: no wall crossed, no jump. A car
    // put back on the road (respawned) starts a new way.
    void way(const vector3df& from, const vector3df& to, double speed, bool touched, const char* kind, int index,
             int frame, bool respawned)
    {
        if (respawned)
            return;
        const double step = std::hypot(double(to.x) - from.x, double(to.z) - from.z);
        watch.longestStep = std::max(watch.longestStep, step);
        const double carried = speed * m_frameMs;
        if (step - carried > watch.mostOverSpeed)
        {
            watch.mostOverSpeed = step - carried;
            watch.speedAtMostOver = speed;
        }
        if (step > carried * kSpeedSlack + kContactPush + (touched ? kCarContactPush : 0.0))
        {
            ++watch.jumps;
            watch.note("a jump of " + std::to_string(int(step)) + " at " + std::to_string(int(carried)) +
                           " a frame",
                       kind, index, frame, to);
        }
        CCollisionManager* world = CCollisionManager::s_pInstance;
        if (world == nullptr || step < 1.0)
            return;
        // Walls stand from 50 under the road to 300 over it: the way is
        // tested 100 over the road at both ends.
        const float lift = 100.0f;
        travik::core::line3df segment(
            vector3df(from.x, float(SampleTrackShape::roadHeight(from.x, from.z)) + lift, from.z),
            vector3df(to.x, float(SampleTrackShape::roadHeight(to.x, to.z)) + lift, to.z));
        CCollisionResult hit{};
        if (world->TestWallRay(segment, hit, true))
        {
            ++watch.throughWall;
            watch.note("through a wall at (" + std::to_string(int(hit.point.x)) + ", " +
                           std::to_string(int(hit.point.z)) + ")",
                       kind, index, frame, to);
        }
    }

    // A traffic car just put on the road: no other car within a car's
    // length and a half of it (the sample cars are some 450 long).
    void spawnPlace(LogicCar& car, int index, int frame, const TrackSceneRace& race)
    {
        const auto near = [&](LogicCar* other) {
            return other != &car && other->IsActive() && other->m_position.getDistanceFrom(car.m_position) < 700.0f;
        };
        bool busy = false;
        for (RaceCar* other : race.m_cars)
            busy |= static_cast<RaceCar*>(other)->m_Disabled == 0 && near(other);
        for (TrafficCar* other : race.m_trafficCars)
            busy |= near(other);
        if (busy)
        {
            ++watch.busySpawns;
            watch.note("placed onto another car", "traffic car", index, frame, car.m_position);
        }
    }

    std::vector<Seen> m_race;
    std::vector<Seen> m_traffic;
    std::vector<std::pair<const LogicCar*, double>> m_kmhBefore;
    std::vector<std::pair<const LogicCar*, Seen>> m_seenBefore;
    int m_frameMs = 0;
};

// The launcher's headless frames: frame n is drawn at n / 60 s.
inline std::uint64_t& framesPresented()
{
    static std::uint64_t frames = 0;
    return frames;
}
inline std::uint64_t frameClockMicroseconds()
{
    return framesPresented() * 1000000u / 60u;
}

struct Setup
{
    int raceType = RACE_NORMAL;
    int careerEvent = -1; // the sample cup's event instead of a quick race
    int laps = 1;
    std::uint32_t seed = 1;
    // Stop once the player's car has ended this many laps (0: at the race's
    // end), or once this many cars are eliminated and ten seconds more ran.
    int untilPlayerLaps = 0;
    int untilEliminated = 0;
    // At most this many frames (60 a second).
    int frameLimit = 60 * 60 * 10;
    // Frames run after the race's end (its end page, the cars driving on).
    int framesAfterEnd = 5;
    // Each frame drawn, as the launcher draws it; without, the frame is the
    // application's update up to the drawing (the state change, the clock's
    // step and the game's update; the loading pages are still drawn, the
    // last loading stage ending in the drawing), some eight times cheaper
    // under the sanitizers.
    bool draw = true;
    // The AI drives the player's car (else the player's keys do).
    bool playerByAI = true;
    // Called on every frame of the loaded race, after the watch's own
    // checks, with the race and whether it is a driving frame.
    std::function<void(const TrackSceneRace&, bool)> onFrame;
};

struct Outcome
{
    bool loaded = false;
    bool ended = false;
    int frames = 0;
    int drivingFrames = 0;
    int resultMenu = 0;
    int playerLap = 0;
    int collected = 0;
    int collectorTarget = 0;
    int collectibles = -1;
    int eliminations = 0;
    // The player's race time when the race ended (ms), and its laps' times.
    std::int64_t raceTime = 0;
    std::vector<int> lapEnds;
    std::int64_t timeAttackLimit = 0;
    // The player's place in the order the cars crossed the finish line, as
    // a spectator counts it (a range when several crossed on one frame; 0
    // before the player's finish), and the lowest and highest place the
    // race gave the player's car on the frames after the race's end.
    int finishPlaceFirst = 0;
    int finishPlaceLast = 0;
    int rankAfterEndLowest = 0;
    int rankAfterEndHighest = 0;
    Watch watch;
};

// Runs the race from the application's start (the game folder root, as the
// launcher's --root) to its end or the setup's stop, and takes the
// application down again.
inline Outcome run(const char* root, const Setup& setup)
{
    Outcome out;
    SampleRaceDevelopment::Request(true);
    SampleRaceSession::Options options;
    options.playerByAI = setup.playerByAI;
    options.laps = setup.laps;
    options.seed = setup.seed;
    options.raceType = setup.raceType;
    options.careerEvent = setup.careerEvent;
    SampleRaceDevelopment::s_options = options;
    framesPresented() = 0;
    GameClock::SetSource([] { return static_cast<std::uint32_t>(frameClockMicroseconds() / 1000u); });
    travik::os::Timer::setClock(&frameClockMicroseconds);
    travik::os::Timer::initVirtualTimer();
    Application::CreateInstance(root, 1, 0, 1024, 600);
    Application* app = Application::s_pInstance;
    Game* game = Game::s_pInstance;
    Watcher watcher;
    std::uint32_t watchedAt = GameClock::Now();
    int eliminatedFor = 0;
    std::uint32_t frameTime = 0xFFFFFFFFu;
    std::vector<const RaceCar*> finished;
    // The cars whose lap count first passes the race's laps on this frame.
    const auto noteFinishes = [&](const TrackSceneRace& race) {
        const int before = int(finished.size());
        bool player = false;
        for (const RaceCar* car : race.m_cars)
        {
            if (car->m_currentLap <= game->m_laps || std::find(finished.begin(), finished.end(), car) != finished.end())
                continue;
            finished.push_back(car);
            player = player || car == game->GetPlayer(0);
        }
        if (player)
        {
            out.finishPlaceFirst = before + 1;
            out.finishPlaceLast = int(finished.size());
        }
    };
    const auto step = [&] {
        if (setup.draw)
            app->Update();
        else
        {
            // Application::Update without its drawing.
            if (travik::IDevice* device = app->GetDevice())
                device->run();
            const bool skipFrame = game->GetStateStack()->DoStateChange();
            const std::uint32_t now = GameClock::Now();
            if (app->m_requestPauseMenu || app->m_requestGamePause)
                frameTime = now;
            if (!skipFrame)
            {
                game->GameUpdate(static_cast<int>(now - frameTime));
                // The race state's last loading stage ends in its drawing.
                BaseState* current = game->GetCurrentState();
                if (current == nullptr || !current->IsStateOfKind("GS_Race") ||
                    static_cast<GS_Race*>(current)->IsLoading())
                    game->GameRender();
            }
            frameTime = now;
        }
        ++framesPresented();
    };
    for (; app != nullptr && game != nullptr && out.frames < setup.frameLimit; ++out.frames)
    {
        step();
        BaseState* state = game->GetCurrentState();
        if (state == nullptr || !state->IsStateOfKind("GS_Race"))
            continue;
        auto* race = static_cast<GS_Race*>(state);
        RaceTrackScene* scene = race->IsLoading() ? nullptr : race->GetRaceScene();
        if (scene == nullptr)
            continue;
        out.loaded = true;
        const int menu = game->GetCurrentMenu();
        const bool driving = menu >= MENU_RACE_NORMAL && menu <= MENU_RACE_JUMP;
        out.drivingFrames += driving ? 1 : 0;
        const std::uint32_t now = GameClock::Now();
        watcher.frame(scene->m_race, out.frames, static_cast<int>(now - watchedAt), driving);
        watchedAt = now;
        noteFinishes(scene->m_race);
        if (setup.onFrame)
            setup.onFrame(scene->m_race, driving);
        const RaceCar* player = game->GetPlayer(0);
        if (player != nullptr && player->m_currentLap > out.playerLap)
        {
            if (out.playerLap >= 1)
                out.lapEnds.push_back(int(player->m_Chrono.GetElapsedRaceTime()));
            out.playerLap = player->m_currentLap;
        }
        if (player != nullptr)
            out.collected = player->m_collectedItems;
        if (driving && out.collectibles < 0)
        {
            const SceneObjectManager* objects = SceneObjectManager::Peek();
            const BaseSceneObject* items = objects != nullptr ? objects->GetObj(TOT_COLLECTIBLE_ITEM) : nullptr;
            out.collectibles = items != nullptr ? items->SceneObjGetCount() : 0;
        }
        if (race->m_raceEnded)
        {
            out.ended = true;
            break;
        }
        if (setup.untilPlayerLaps > 0 && out.playerLap > setup.untilPlayerLaps)
            break;
        if (setup.untilEliminated > 0 && watcher.eliminatedCars >= setup.untilEliminated && ++eliminatedFor > 600)
            break;
    }
    if (game != nullptr)
    {
        // The results page comes with the next frames; the cars drive on.
        for (int i = 0; i < setup.framesAfterEnd && out.ended; ++i)
        {
            step();
            BaseState* state = game->GetCurrentState();
            auto* race = state != nullptr && state->IsStateOfKind("GS_Race") ? static_cast<GS_Race*>(state) : nullptr;
            if (race != nullptr && race->GetRaceScene() != nullptr)
                noteFinishes(race->GetRaceScene()->m_race);
            if (const RaceCar* player = game->GetPlayer(0))
            {
                out.rankAfterEndLowest =
                    out.rankAfterEndLowest == 0 ? player->m_Rank : std::min(out.rankAfterEndLowest, player->m_Rank);
                out.rankAfterEndHighest = std::max(out.rankAfterEndHighest, player->m_Rank);
            }
        }
        out.resultMenu = game->GetCurrentMenu();
        out.collectorTarget = game->m_raceInfo.m_collectorTarget;
        out.timeAttackLimit =
            GS_Race::TimeAttackLimit(game->m_raceInfo.m_checkPointTimes, game->m_laps, game->m_isCareerEvent);
        if (const RaceCar* player = game->GetPlayer(0))
            out.raceTime = player->m_Chrono.GetElapsedRaceTime();
        if (BaseState* state = game->GetCurrentState(); state != nullptr && state->IsStateOfKind("GS_Race"))
            out.eliminations = static_cast<GS_Race*>(state)->m_eliminations;
    }
    out.watch = watcher.watch;
    SampleRaceDevelopment::End();
    SampleRaceDevelopment::Request(false);
    SampleRaceDevelopment::s_options = SampleRaceSession::Options();
    Application::DestroyInstance();
    GameClock::SetSource({});
    travik::os::Timer::setClock(nullptr);
    return out;
}

} // namespace race_watch
