// AI drivers for the tests: race cars on the sample car's packs, a race
// world and an AI view the test sets, a round centre route whose lanes the
// test marks valid, and a race frame in the race scene's order.
#pragma once

#include "engine/testing/TestPaths.h"
#include "game/car/AIRaceView.h"
#include "game/app/Application.h"
#include "game/base/Game.h"
#include "game/base/GameClock.h"
#include "game/base/GameFolders.h"
#include "game/car/CarControl.h"
#include "game/car/RaceCar.h"
#include "game/testing/PackWriter.h"
#include "game/level/NavLineManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace ai_test
{

class AIWorld : public CarRaceWorld
{
public:
    int GetRaceLaps() const override { return laps; }
    int GetRaceKind() const override { return raceKind; }
    int GetCurrentMenu() const override { return menu; }
    bool IsOnlineRace() const override { return online; }
    bool IsHost() const override { return host; }
    void PlaySound2D(int id) override { sounds.push_back(id); }

    int laps = 3;
    int raceKind = 2;
    int menu = 28;
    bool online = false;
    bool host = false;
    std::vector<int> sounds;
};

class AIView : public AIRaceView
{
public:
    int GetRaceCarCount() const override { return static_cast<int>(cars.size()); }
    RaceCar* GetRaceCar(int i) const override
    {
        return i >= 0 && i < GetRaceCarCount() ? cars[static_cast<std::size_t>(i)] : nullptr;
    }
    LogicCar* GetTrafficCar(int i) const override
    {
        return i >= 0 && i < static_cast<int>(traffic.size()) ? traffic[static_cast<std::size_t>(i)] : nullptr;
    }
    int GetRaceType() const override { return raceType; }
    int GetHumanPlayerCount() const override { return humans; }

    std::vector<RaceCar*> cars;
    std::vector<LogicCar*> traffic;
    int raceType = 0;
    int humans = 0;
};

inline int addNavLine(NavLineManager& manager, const std::vector<travik::core::vector3df>& points, eNavLineType type,
                      const char* name)
{
    const int index = static_cast<int>(manager.m_navLineCount);
    NavLine* line = new NavLine(index, static_cast<int>(manager.m_navLinesByType[type].size()), name, type);
    line->m_points = points;
    line->m_pointCount = static_cast<std::uint32_t>(points.size());
    line->ComputeLengths();
    manager.m_navLinesByType[type].push_back(index);
    manager.m_navLines[index] = line;
    ++manager.m_navLineCount;
    return index;
}

// A circle of the given radius about the origin, counter-clockwise seen
// from above (+y), starting on +x.
inline std::vector<travik::core::vector3df> circle(float radius, int points)
{
    std::vector<travik::core::vector3df> out;
    for (int i = 0; i < points; ++i)
    {
        const float a = 6.2831855f * static_cast<float>(i) / static_cast<float>(points);
        out.emplace_back(radius * std::cos(a), 0.0f, radius * std::sin(a));
    }
    return out;
}

// Marks the lanes within maxOffset of the line valid at every point, the
// others invalid (what the collision world gives a road of that width).
inline void setLanes(NavLineManager& nav, int line, float maxOffset)
{
    NavLine* l = nav.GetNavLine(line);
    for (int j = 0; j < LANEBHV_COUNT; ++j)
    {
        l->m_lanes[j].assign(l->m_pointCount, sLanePoint{});
        for (std::uint32_t k = 0; k < l->m_pointCount; ++k)
        {
            int at = static_cast<int>(k);
            l->m_lanes[j][k].position = nav.AdvanceOnSpline(line, &at, l->m_points[k], 0, aLANEBHV_DISTANCES[j]);
            l->m_lanes[j][k].valid = std::fabs(aLANEBHV_DISTANCES[j]) <= maxOffset ? 1 : 0;
        }
    }
}

inline const char* const kAICars = R"(
def car(i):
    put(p.CAR_FILES[i], p.car_pack(p.car_info({0: 100 + i, 11: 3}), attributes=p.car_attribute_words(A), torque=T))
)";

// A game on the sample packs with a round centre route (radius 6000, 48
// points, lanes up to 1250 valid) and an AI view in place.
class AITest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        game_test::removeDataFiles({".car", ".traffic", ".py"});
        ASSERT_TRUE(game_test::runPackWriter(std::string(kAICars) + "for i in range(6): car(i)", "write_ai_packs.py"));
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
        ASSERT_NE(Game::s_pInstance, nullptr);
        useRoundRoute(6000);
        AIRaceView::SetCurrent(&view);
        GameRandom::Seed(4321);
    }
    void TearDown() override
    {
        AIRaceView::SetCurrent(nullptr);
        cars.clear();
        view.cars.clear();
        Application::DestroyInstance();
        game_test::removeDataFiles({".car", ".traffic", ".py"});
    }

    // The centre route: a circle of that radius, 48 points.
    void useRoundRoute(float radius)
    {
        nav = NavLineManager::GetInstance();
        nav->Uninit();
        for (auto& list : nav->m_navLinesByType)
            list.clear();
        nav->m_navLineCount = 0;
        addNavLine(*nav, circle(radius, 48), NAVLINE_CENTER_ROUTE, "CENTER_ROUTE");
        setLanes(*nav, 0, 1250);
        m_radius = radius;
    }

    // count race cars, all AI-driven, on their grid places.
    void makeCars(int count)
    {
        cars.clear();
        view.cars.clear();
        for (int i = 0; i < count; ++i)
        {
            auto car = std::make_unique<RaceCar>(i, &world, i, i == 0, CONTROL_TYPE_AI, nullptr, -1);
            car->SetToStartingPosition(count - i - 1, true, false);
            view.cars.push_back(car.get());
            cars.push_back(std::move(car));
        }
        for (auto& car : cars)
        {
            car->ResetCar();
            car->m_ai.AIReset(true);
        }
    }
    // Puts a car on the centre route at an angle (radians from +x) and a
    // lateral offset, heading along the route.
    void placeOnCircle(RaceCar& car, float angle, float offset = 0)
    {
        const float r = m_radius - offset; // positive offsets lie inside
        car.PhysicSetup(travik::core::vector3df(r * std::cos(angle), 0, r * std::sin(angle)),
                        travik::core::vector3df(0, -angle, 0), true, true);
        car.SetNavLineIndex(0, true);
        car.UpdateNavLine(0);
    }

    // One race frame in the race scene's order.
    void frame(int dt)
    {
        for (auto& car : cars)
            car->AIPreUpdate(dt);
        for (auto& car : cars)
        {
            car->m_previousPosition = car->m_position;
            car->UpdateCar(dt);
        }
        for (std::size_t a = 0; a < cars.size(); ++a)
            for (std::size_t b = a + 1; b < cars.size(); ++b)
                cars[a]->ManageCarCollision(cars[b].get());
        for (auto& car : cars)
            car->PostUpdate(dt);
        std::vector<RaceCar*> byRank = view.cars;
        std::stable_sort(byRank.begin(), byRank.end(), [](const RaceCar* a, const RaceCar* b) {
            if (a->m_currentLap != b->m_currentLap)
                return a->m_currentLap > b->m_currentLap;
            return a->m_distanceLeft < b->m_distanceLeft;
        });
        for (std::size_t i = 0; i < byRank.size(); ++i)
            byRank[i]->SetRank(static_cast<int>(i) + 1);
        for (auto& car : cars)
            car->GraphicUpdate(dt);
        for (auto& car : cars)
            car->ManageCollisions(dt);
    }

    NavLineManager* nav = nullptr;
    float m_radius = 6000;
    AIWorld world;
    AIView view;
    std::vector<std::unique_ptr<RaceCar>> cars;
};

} // namespace ai_test
