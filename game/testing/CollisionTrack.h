// A collision world for tests, built from floor and wall sections of
// triangles and made current for the cars while it lives.
#pragma once

#include "engine/core/InitializationSteps.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CMesh.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/testing/RecordingDriver.h"
#include "engine/video/CNullShader.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "game/collision/CCollisionManager.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace game_test
{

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

// A renderer of one plain pass on a counting driver: enough for the
// materials of collision meshes, which are read and never drawn.
inline boost::intrusive_ptr<travik::video::CMaterialRenderer> solidRenderer(
    travik::video::test::CCountingDriver& driver)
{
    using namespace travik;
    auto* shaders = static_cast<video::CNullShaderManager*>(driver.getShaderManager());
    video::detail::material_renderer_manager::SBuiltPass pass;
    std::memset(&pass.RenderState, 0, sizeof(pass.RenderState));
    pass.Shader = shaders->createShader("plain");
    video::detail::material_renderer_manager::STechniqueList list;
    list.Techniques.push_back({"Only", {pass}});
    return video::CMaterialRenderer::allocate(&driver, 0, "Solid", list, 0, nullptr, 0, 0, nullptr);
}

// A collision world built from floor and wall sections, made current for
// the cars while it lives. The materials come from a counting driver of its
// own.
class CollisionTrack
{
public:
    using NodePtr = boost::intrusive_ptr<travik::scene::ISceneNode>;

    CollisionTrack()
    {
        using namespace travik;
        travik::init();
        driver = std::make_unique<video::test::CCountingDriver>();
        renderer = solidRenderer(*driver);
    }
    ~CollisionTrack()
    {
        clear();
        renderer.reset();
        driver.reset();
        travik::exit();
    }
    CollisionTrack(const CollisionTrack&) = delete;
    CollisionTrack& operator=(const CollisionTrack&) = delete;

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
    // No world any more.
    void clear()
    {
        if (CCollisionManager::s_pInstance == world.get())
            CCollisionManager::s_pInstance = nullptr;
        world.reset();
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

} // namespace game_test
