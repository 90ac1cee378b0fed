// Cars for the physics tests: packs written by tools/packs/packwriter.py
// holding one sample car's attributes and torque curve, a game started on
// them, and synthetic tracks built from collision sections.
#pragma once

#include "engine/testing/TestPaths.h"
#include "game/testing/CollisionTrack.h"
#include "game/testing/PackWriter.h"
#include "game/app/Application.h"
#include "game/base/Game.h"
#include "game/base/GameFolders.h"
#include "game/car/CarControl.h"
#include "game/car/PhysicCar.h"
#include "game/collision/CCollisionManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace car_test
{

using game_test::CollisionTrack;
using game_test::Part;
using game_test::square;
using game_test::wallAtX;

inline bool runPackWriter(const std::string& code)
{
    return game_test::runPackWriter(code, "write_car_packs.py");
}

inline void removePacks()
{
    game_test::removeDataFiles({".car", ".traffic", ".py"});
}


// The sample car of the pack writer (A, T) under a catalogue slot.
inline const char* const kSampleCar = R"(
def car(i, attributes=None, torque=None, words=None):
    w = words if words is not None else p.car_attribute_words(attributes or A)
    put(p.CAR_FILES[i], p.car_pack(p.car_info({0: 100 + i}), attributes=w,
                                   torque=T if torque is None else torque))
)";

// A game on the data folder after the code (run after kSampleCar) wrote its
// packs.
class CarOnPacks : public ::testing::Test
{
protected:
    void TearDown() override
    {
        Application::DestroyInstance();
        removePacks();
        // A later test's game would read these cars' states and colours
        // from the profile this one saved.
        game_test::removeSavedProfiles();
    }
    void startCars(const std::string& code)
    {
        removePacks();
        ASSERT_TRUE(runPackWriter(std::string(kSampleCar) + code));
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
        ASSERT_NE(Game::s_pInstance, nullptr);
    }
};


// A synthetic track built from collision sections under a game started on
// the sample car's packs; the world is the one the cars ask.
class CarOnTrack : public ::testing::Test
{
protected:
    using Triangles = std::vector<travik::core::vector3df>;

    void SetUp() override
    {
        track = std::make_unique<CollisionTrack>();
        removePacks();
        ASSERT_TRUE(runPackWriter(std::string(kSampleCar) + "car(0)"));
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
    }
    void TearDown() override
    {
        track->clear();
        Application::DestroyInstance();
        removePacks();
        track.reset();
    }
    static Part part(const Triangles& points, const char* material = "molvan") { return {points, material}; }

    void build(const std::vector<Part>& floors, const std::vector<Part>& walls)
    {
        track->build(floors, walls);
        world = track->world.get();
    }
    // The sample car, placed at pos heading along +z and put on the floor.
    std::unique_ptr<PhysicCar> placeCar(const travik::core::vector3df& pos, float yaw = 0.0f)
    {
        auto car = std::make_unique<PhysicCar>(0, CONTROL_TYPE_PLAYER, CARTYPE_CAR, nullptr, 0);
        car->m_carControl = new CarControl(nullptr);
        car->PhysicSetup(pos, travik::core::vector3df(0, yaw, 0), false, true);
        car->UpdateGroundPosition(true, false);
        car->SetPhysicPosition(travik::core::vector3df(pos.x, car->m_groundHeight, pos.z));
        return car;
    }

    std::unique_ptr<CollisionTrack> track;
    CCollisionManager* world = nullptr;
};

} // namespace car_test
