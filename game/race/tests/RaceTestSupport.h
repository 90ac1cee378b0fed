// Races for the tests: car packs written by tools/packs/packwriter.py (one
// sample car's attributes and torque curve under every catalogue slot asked
// for, with its class), a game started on them, and a round centre route.
#pragma once

#include "engine/testing/TestPaths.h"
#include "game/testing/PackWriter.h"
#include "game/app/Application.h"
#include "game/base/Game.h"
#include "game/base/GameFolders.h"
#include "game/car/RaceCar.h"
#include "game/car/TrafficCar.h"
#include "game/race/TrackSceneRace.h"
#include "game/level/NavLineManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace race_test
{

inline bool runPackWriter(const std::string& code)
{
    return game_test::runPackWriter(code, "write_race_packs.py");
}

inline void removePacks()
{
    game_test::removeDataFiles({".car", ".traffic", ".py"});
}

inline const char* const kRaceCars = R"(
def car(i, cls):
    put(p.CAR_FILES[i], p.car_pack(p.car_info({0: 100 + i, 11: cls}), attributes=p.car_attribute_words(A),
                                   torque=T))
def traffic(i):
    put(p.TRAFFIC_FILES[i], p.traffic_pack(attributes=p.car_attribute_words(A), torque=T))
)";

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

// What the player's car does in a race, counted by the game's own rules
// rather than written into the car: an opponent it crashed is taken down
// (the crash of an opponent the player touched recently, as the
// frame's collision step handles it), a drift of some metres (the record
// distances while the car drifts under the player's control, in a running
// race), a jump of some metres (the jump reward's take-off and flight; 30 m
// and more count). The car is left where it started.
inline void takeDown(RaceCar* player, RaceCar* opponent)
{
    opponent->AddCollidedCar(player);
    opponent->SetCrashType(static_cast<eCrashType>(1), false);
    opponent->ManageCollisions(0);
}

inline void drift(RaceCar* player, float metres)
{
    const travik::core::vector3df from = player->m_position;
    player->m_flags &= ~PhysicCar::FLAG_DRIFT;
    player->CalculateRecordDistances();
    player->m_flags |= PhysicCar::FLAG_DRIFT;
    player->m_airTime = 0;
    player->m_position = from + travik::core::vector3df(0.0f, 0.0f, metres * 100.0f);
    player->CalculateRecordDistances();
    player->m_flags &= ~PhysicCar::FLAG_DRIFT;
    player->m_position = from;
    player->CalculateRecordDistances();
}

inline void jump(RaceCar* player, float metres)
{
    const travik::core::vector3df from = player->m_position;
    constexpr std::uint32_t air = PhysicCar::FLAG_FRONT_AIR | PhysicCar::FLAG_REAR_AIR;
    player->m_flags &= ~air;
    player->ManageWhatAJumpReward(33);
    player->m_position = from + travik::core::vector3df(0.0f, 0.0f, metres * 100.0f);
    player->m_flags |= PhysicCar::FLAG_FRONT_AIR;
    player->ManageWhatAJumpReward(33);
    player->m_flags &= ~air;
    player->ManageWhatAJumpReward(33);
    player->m_position = from;
}

// A game on the packs the code writes (after kRaceCars), with a round
// centre route of radius 6000.
class RaceTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        scene.reset();
        Application::DestroyInstance();
        removePacks();
    }
    void start(const std::string& code)
    {
        removePacks();
        ASSERT_TRUE(runPackWriter(std::string(kRaceCars) + code));
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
        ASSERT_NE(Game::s_pInstance, nullptr);
        nav = NavLineManager::GetInstance();
        nav->Uninit();
        addNavLine(*nav, circle(6000, 48), NAVLINE_CENTER_ROUTE, "CENTER_ROUTE");
        scene = std::make_unique<TrackSceneRace>();
    }
    void load(int count)
    {
        scene->InitLoadCars(count);
        for (int i = 0; i < 20 && !scene->LoadCars(); ++i)
        {
        }
    }

    NavLineManager* nav = nullptr;
    std::unique_ptr<TrackSceneRace> scene;
};

} // namespace race_test
