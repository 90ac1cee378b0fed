// Races for the tests: car packs written by tools/packs/packwriter.py (one
// sample car's attributes and torque curve under every catalogue slot asked
// for, with its class), a game started on them, and a round centre route.
#pragma once

#include "engine/testing/TestPaths.h"
#include "game/base/Application.h"
#include "game/base/Game.h"
#include "game/base/GameFolders.h"
#include "game/car/RaceCar.h"
#include "game/car/TrafficCar.h"
#include "game/race/TrackSceneRace.h"
#include "game/track/NavLineManager.h"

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
    const std::string script = m_gAppPath + "write_race_packs.py";
    std::ofstream(script) << "import sys, os, struct\n"
                          << "sys.path.insert(0, '" << travik::test::sourceDir() << "/tools/packs')\n"
                          << "import packwriter as p\n"
                          << "def put(name, data):\n"
                          << "    open(name, 'wb').write(data)\n"
                          << code << "\n";
    const std::string command = "cd '" + m_gAppPath + "' && /usr/bin/python3 write_race_packs.py";
    return std::system(command.c_str()) == 0;
}

inline void removePacks()
{
    std::error_code ignored;
    for (const auto& item : std::filesystem::directory_iterator(m_gAppPath, ignored))
    {
        const std::string ext = item.path().extension().string();
        if (ext == ".car" || ext == ".traffic" || ext == ".py")
            std::filesystem::remove(item.path(), ignored);
    }
}

inline const char* const kRaceCars = R"(
A = {0: 4.5, 1: 1.9, 3: 2.7, 4: 1.6, 5: 1.5, 6: 0.55, 7: 0.5, 8: 1400, 9: 0.4,
     10: 12.0, 11: 0.05, 12: 120, 13: 0.05, 14: 0.05, 15: 180, 16: 170,
     17: 190, 18: 120, 19: 1.0, 20: 2, 21: 30.0, 22: -4097 / 4096, 23: -1.5,
     24: 1.0, 28: 1.0, 32: 1.2, 33: 1.2, 41: 0.1, 42: 0.1, 43: 150, 44: 0.6,
     46: 0.6, 47: 0.5, 48: 0.9, 49: 0.4, 50: 0.2, 51: 0.5, 53: 0.6, 54: 0.5,
     55: 0.9, 56: 0.4, 57: 0.2, 58: 0.5, 59: 200.0, 60: 400.0, 61: 50.0,
     62: 300.0, 63: 10.0, 64: 500.0, 65: 350.0, 66: 50, 67: 100, 68: 150,
     69: 1.0, 70: 1.0, 71: 0.9, 72: 0.7, 73: 100.0, 74: 250.0, 75: 0.1,
     76: 0.1, 77: 1000.0, 78: 50.0, 79: 200.0, 80: 5.0, 81: 10.0, 82: 10.0,
     84: 7000, 87: 1500, 88: 1.0, 89: 5, 90: 3.2, 91: 3.0, 92: 2.0, 93: 1.5,
     94: 1.15, 95: 0.9, 98: 3.5, 99: 3.3, 100: 3.1, 101: 2.9, 102: 0.33,
     103: 10.0, 104: 300, 105: 0.4, 106: 0.2}
T = [int(200 + 150 * min(k, 35) / 35 - (70 * (k - 35) / 25 if k > 35 else 0))
     for k in range(61)]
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
