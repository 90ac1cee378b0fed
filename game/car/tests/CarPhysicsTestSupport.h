// Cars for the physics tests: packs written by tools/packs/packwriter.py
// holding one sample car's attributes and torque curve, a game started on
// them, and synthetic tracks built from collision sections.
#pragma once

#include "engine/core/InitializationSteps.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CMesh.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/testing/RecordingDriver.h"
#include "engine/testing/TestPaths.h"
#include "engine/video/CNullShader.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "game/base/Application.h"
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

// Runs python code in the data folder with the pack writer imported as p
// and put(name, bytes) writing a file there.
inline bool runPackWriter(const std::string& code)
{
    const std::string script = m_gAppPath + "write_car_packs.py";
    std::ofstream(script) << "import sys, os, struct\n"
                          << "sys.path.insert(0, '" << travik::test::sourceDir() << "/tools/packs')\n"
                          << "import packwriter as p\n"
                          << "def put(name, data):\n"
                          << "    open(name, 'wb').write(data)\n"
                          << code << "\n";
    const std::string command = "cd '" + m_gAppPath + "' && /usr/bin/python3 write_car_packs.py";
    return std::system(command.c_str()) == 0;
}

// Removes the packs and scripts the tests wrote into the data folder.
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
class CarOnPacks : public ::testing::Test
{
protected:
    void TearDown() override
    {
        Application::DestroyInstance();
        removePacks();
    }
    void startCars(const std::string& code)
    {
        removePacks();
        ASSERT_TRUE(runPackWriter(std::string(kSampleCar) + code));
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
        ASSERT_NE(Game::s_pInstance, nullptr);
    }
};


// Triangles (three points each, as the collision reader takes them) of one
// floor material.
struct Part
{
    std::vector<travik::core::vector3df> points;
    std::string material = "molvan";
};

// A horizontal square from (x0, z0) to (x1, z1) at height y.
inline std::vector<travik::core::vector3df> square(float x0, float z0, float x1, float z1, float y)
{
    return {{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z0}, {x1, y, z1}, {x0, y, z1}};
}

// A synthetic track built from collision sections under a game started on
// the sample car's packs; the world is the one the cars ask.
class CarOnTrack : public ::testing::Test
{
protected:
    using NodePtr = boost::intrusive_ptr<travik::scene::ISceneNode>;
    using Triangles = std::vector<travik::core::vector3df>;

    void SetUp() override
    {
        using namespace travik;
        travik::init();
        driver = std::make_unique<video::test::CCountingDriver>();
        auto* shaders = static_cast<video::CNullShaderManager*>(driver->getShaderManager());
        video::detail::material_renderer_manager::SBuiltPass pass;
        std::memset(&pass.RenderState, 0, sizeof(pass.RenderState));
        pass.Shader = shaders->createShader("plain");
        video::detail::material_renderer_manager::STechniqueList list;
        list.Techniques.push_back({"Only", {pass}});
        renderer = video::CMaterialRenderer::allocate(driver.get(), 0, "Solid", list, 0, nullptr, 0, 0, nullptr);
        removePacks();
        ASSERT_TRUE(runPackWriter(std::string(kSampleCar) + "car(0)"));
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
    }
    void TearDown() override
    {
        CCollisionManager::s_pInstance = nullptr;
        world.reset();
        Application::DestroyInstance();
        removePacks();
        renderer.reset();
        driver.reset();
        travik::exit();
    }
    static Part part(const Triangles& points, const char* material = "molvan") { return {points, material}; }

    // Builds the world from the floor's and the walls' parts (the world
    // takes one mesh node under each group) and makes it current.
    void build(const std::vector<Part>& floors, const std::vector<Part>& walls)
    {
        std::vector<NodePtr> floorNodes;
        std::vector<NodePtr> wallNodes;
        if (!floors.empty())
            floorNodes.push_back(meshNode("floor", floors));
        if (!walls.empty())
            wallNodes.push_back(meshNode("walls", walls));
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

private:
    // One mesh buffer of float positions per part, with its material.
    NodePtr meshNode(const char* name, const std::vector<Part>& parts)
    {
        using namespace travik;
        boost::intrusive_ptr<scene::CMesh> made(new scene::CMesh);
        for (const Part& p : parts)
        {
            const auto count = static_cast<std::uint32_t>(p.points.size());
            auto streams = video::CVertexStreams::allocate(1u << video::EVA_POSITION);
            video::test::fillStream(*streams, video::EVA_POSITION, video::EVAVT_FLOAT, 3, p.points.data(), count);
            streams->VertexCount = count;
            video::CPrimitiveStream primitives;
            primitives.PrimitiveType = video::EPT_TRIANGLES;
            primitives.IndexType = video::EIT_16BIT;
            primitives.VertexEnd = count;
            primitives.IndexCount = count;
            made->addMeshBuffer(new scene::CMeshBuffer(streams, primitives),
                                video::CMaterial::allocate(renderer, p.material.c_str()), nullptr);
        }
        made->recalculateBoundingBox();
        boost::intrusive_ptr<scene::CMeshSceneNode> node(
            new scene::CMeshSceneNode(made, -1, {}, {0, 0, 0, 1}, {1, 1, 1}), false);
        node->setName(name);
        return node;
    }
    static NodePtr group(const char* name, const std::vector<NodePtr>& children)
    {
        boost::intrusive_ptr<travik::scene::CEmptySceneNode> node(new travik::scene::CEmptySceneNode(-1), false);
        node->setName(name);
        for (const auto& child : children)
            node->addChild(child.get());
        return node;
    }

    std::unique_ptr<travik::video::test::CCountingDriver> driver;
    boost::intrusive_ptr<travik::video::CMaterialRenderer> renderer;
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
