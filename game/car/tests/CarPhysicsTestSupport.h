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
#include "game/testing/PackWriter.h"
#include "engine/video/CNullShader.h"
#include "engine/video/material/CMaterialRenderer.h"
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
