// Logic cars for the tests: the sample car's packs, a recording race world,
// and a square centre route 10000 units round (sides of 2500 from the start
// point at the origin: +x, +z, -x, -z).
#pragma once

#include "CarPhysicsTestSupport.h"

#include "game/car/CarControl.h"
#include "game/car/LogicCar.h"
#include "game/level/NavLineManager.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace car_test
{

// Stands in for the race around a logic car: a test sets the public fields the car will read as
// answers, and calls the car makes are kept in lists or counted for checking afterwards. The
// fixture further down first writes two car packs and starts the game, then swaps the route
// manager's lines for one closed route. Its place() turns a distance left in the lap into a
// position, a target point and a stored distance, so a test can start from a chosen spot on that
// route.
class RecordingWorld : public CarRaceWorld
{
public:
    int GetRaceLaps() const override { return laps; }
    int GetRaceKind() const override { return raceKind; }
    int GetCurrentMenu() const override { return menu; }
    bool IsOnlineRace() const override { return online; }
    bool IsHost() const override { return host; }
    void SendSetLap(int car, int lap) override { sentLaps.emplace_back(car, lap); }
    void ReportAIRaceTime(int racer, int time) override { reportedTimes.emplace_back(racer, time); }
    // Reported times match on the negated car index: an entry for racer -2 answers for car 2,
    // while one for racer 2 does not. The finishedElsewhere list holds plain indices.
    bool HasAIRaceTime(int car) const override
    {
        for (const auto& [racer, time] : reportedTimes)
            if (racer == -car)
                return true;
        return std::find(finishedElsewhere.begin(), finishedElsewhere.end(), car) != finishedElsewhere.end();
    }
    int GetPlayerRaceTime() const override { return playerTime; }
    long long FastestRaceTime() const override { return fastest; }
    void OnNewLap(LogicCar*) override { ++sceneNewLaps; }
    void PlaySound2D(int id) override { sounds.push_back(id); }
    bool PlayerDroveOnLine(int) const override { return playerDrove; }
    // An event with no name counts as launched even when the flag is false.
    bool HasScriptedEventLaunched(const std::string& name) const override { return name.empty() || launched; }
    // One shared bit is enough: pad 6 answers true to mask 2, and a mask of 0 gives false.
    bool IsGamePadButtonActive(std::uint32_t mask) const override { return (mask & pad) != 0; }
    bool UsesGyroscope() const override { return gyroscope; }
    float GetGyroscopeSteering() const override { return gyroSteering; }

    int laps = 3;
    int raceKind = 2;
    int menu = 28;
    bool online = false;
    bool host = false;
    int playerTime = 0;
    long long fastest = 0;
    int sceneNewLaps = 0;
    bool playerDrove = false;
    bool launched = true;
    std::uint32_t pad = 0;
    bool gyroscope = false;
    float gyroSteering = 0;
    std::vector<std::pair<int, int>> sentLaps;
    std::vector<std::pair<int, int>> reportedTimes;
    // AI cars whose finish came from their driver's game.
    std::vector<int> finishedElsewhere;
    std::vector<int> sounds;
};

// A logic car that counts its lap calls.
class TestLogicCar : public LogicCar
{
public:
    TestLogicCar(CarRaceWorld* world, int carIndex, eControlType control)
        : LogicCar(CARTYPE_CAR, 0, world, carIndex, control, nullptr, 0)
    {
    }
    void SetDamageWeight(int, float) override {}
    float GetDamageWeight(int) override { return 0; }
    // Counts, then still runs the base lap handling; OnLapChange below only counts, so the base
    // version does not run.
    void OnNewLap() override
    {
        ++newLaps;
        LogicCar::OnNewLap();
    }
    void OnLapChange() override { ++lapChanges; }

    int newLaps = 0;
    int lapChanges = 0;
};

inline int addNavLine(NavLineManager& manager, const std::vector<travik::core::vector3df>& points, eNavLineType type,
                      const char* name)
{
    // The count before the add is the new line's slot and the returned index; the constructor's
    // second argument is its place among lines of the same type.
    const int index = static_cast<int>(manager.m_navLineCount);
    NavLine* line = new NavLine(index, static_cast<int>(manager.m_navLinesByType[type].size()), name, type);
    line->m_points = points;
    line->m_pointCount = static_cast<std::uint32_t>(points.size());
    // Takes no arguments, so the points and their count must be set first.
    line->ComputeLengths();
    manager.m_navLinesByType[type].push_back(index);
    manager.m_navLines[index] = line;
    ++manager.m_navLineCount;
    return index;
}

// The first corner is not repeated at the end; the fourth side runs from the last corner back to
// the origin.
inline const std::vector<travik::core::vector3df> kSquareRoute = {
    {0, 0, 0}, {2500, 0, 0}, {2500, 0, 2500}, {0, 0, 2500}};

// Cars on the sample packs with the square centre route loaded.
class LogicCarTest : public CarOnPacks
{
protected:
    void SetUp() override
    {
        startCars("car(0)\ncar(1)");
        nav = NavLineManager::GetInstance();
        nav->Uninit();
        // The lists and the count are emptied together so that the route added next gets index 0
        // and is the first of its type.
        for (auto& list : nav->m_navLinesByType)
            list.clear();
        nav->m_navLineCount = 0;
        addNavLine(*nav, kSquareRoute, NAVLINE_CENTER_ROUTE, "CENTER_ROUTE");
    }
    // The position whose distance left to the end of the lap is left, and
    // the point it heads for.
    static std::pair<travik::core::vector3df, int> atDistanceLeft(float left)
    {
        // With left 6000, d is 4000, side 1 and along 1500, giving (2500, 0, 1500) and target
        // point 2. Keep left above 0: at 0 the side would be 4, past the last corner.
        const float d = 10000.0f - left;
        const int side = static_cast<int>(d / 2500.0f);
        const float along = d - 2500.0f * static_cast<float>(side);
        const travik::core::vector3df& a = kSquareRoute[side];
        const travik::core::vector3df& b = kSquareRoute[(side + 1) % 4];
        return {a + (b - a) * (along / 2500.0f), (side + 1) % 4};
    }
    void place(LogicCar& car, float left)
    {
        const auto at = atDistanceLeft(left);
        car.SetPhysicPosition(at.first);
        // Target point and distance are set by hand to agree with the position; the lap number
        // stays as it was.
        car.m_targetNavPointIndex = at.second;
        car.m_distanceLeft = left;
    }

    NavLineManager* nav = nullptr;
    RecordingWorld world;
};

} // namespace car_test
