// Cars for the physics tests: packs written by tools/packs/packwriter.py
// holding one sample car's attributes and torque curve, and a game started
// on them.
#pragma once

#include "../../base/tests/PackTestSupport.h"

#include "game/car/CarControl.h"
#include "game/car/PhysicCar.h"

#include <string>

namespace car_test
{

// The sample car, in metres, kilograms and degrees: 1400 kg, 2.7 m
// wheelbase, 55 % of the weight on the front, rear-wheel drive, five gears,
// 7000 rpm, wheels of 0.33 m. Its torque curve rises from 200 N.m at
// 1000 rpm to 350 N.m at 4500 rpm and falls to 280 N.m at 7000 rpm.
inline const char* const kSampleCar = R"(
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
def car(i, attributes=None, torque=None, words=None):
    w = words if words is not None else p.car_attribute_words(attributes or A)
    put(p.CAR_FILES[i], p.car_pack(p.car_info({0: 100 + i}), attributes=w,
                                   torque=T if torque is None else torque))
)";

// A game on the data folder after the code (run after kSampleCar) wrote its
// packs.
class CarOnPacks : public pack_test::GameOnPacks
{
protected:
    void startCars(const std::string& code) { start(std::string(kSampleCar) + code); }
};

} // namespace car_test

#include "game/collision/CCollisionManager.h"
#include "game/collision/tests/CollisionTestSupport.h"

namespace car_test
{

// A synthetic track built from collision sections under a game started on
// the sample car's packs; the world is the one the cars ask.
class CarOnTrack : public collisiontest::CollisionTest
{
protected:
    using NodePtr = boost::intrusive_ptr<travik::scene::ISceneNode>;
    using Triangles = std::vector<travik::core::vector3df>;

    void SetUp() override
    {
        collisiontest::CollisionTest::SetUp();
        pack_test::removePacks();
        ASSERT_TRUE(pack_test::runPackWriter(std::string(kSampleCar) + "car(0)"));
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
    }
    void TearDown() override
    {
        CCollisionManager::s_pInstance = nullptr;
        world.reset();
        Application::DestroyInstance();
        pack_test::removePacks();
        collisiontest::CollisionTest::TearDown();
    }
    // Triangles (three points each) of one material.
    static collisiontest::SBufferLayout part(const Triangles& points, const char* material = "molvan")
    {
        return collisiontest::floats(points, {}, material);
    }
    // Builds the world from the floor's and the walls' parts (the world
    // takes one mesh node under each group) and makes it current.
    void build(const std::vector<collisiontest::SBufferLayout>& floors,
               const std::vector<collisiontest::SBufferLayout>& walls)
    {
        std::vector<NodePtr> floorNodes;
        std::vector<NodePtr> wallNodes;
        if (!floors.empty())
            floorNodes.push_back(meshNode("floor", mesh(floors)));
        if (!walls.empty())
            wallNodes.push_back(meshNode("walls", mesh(walls)));
        auto root = group("collision root", {group("Collision_Floor", floorNodes), group("Collision_Wall", wallNodes)});
        root->grab();
        world = std::make_unique<CCollisionManager>(root.get(), nullptr);
        CCollisionManager::s_pInstance = world.get();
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

    std::unique_ptr<CCollisionManager> world;
};

// A vertical wall in the plane x = at, from z0 to z1, whose normal points
// to -x or +x (the collision reader reverses each triple).
inline std::vector<travik::core::vector3df> wallAtX(float at, float z0, float z1, bool facingMinusX)
{
    using travik::core::vector3df;
    const vector3df a(at, -500, z0), b(at, 1500, z0), c(at, -500, z1), d(at, 1500, z1);
    if (facingMinusX)
        return {c, b, a, d, b, c};
    return {b, c, a, b, d, c};
}

} // namespace car_test
