/*
 * Builds small collision scenes in memory, so that tests need no asset files. Points become an
 * SBufferLayout through floats, the fixture turns layouts into mesh buffers and a mesh, and
 * meshNode and group hang meshes under named nodes, up to the root that a test hands to the
 * collision world. The fixture owns the driver and the material renderer that the meshes'
 * materials are made with, so buffers and meshes can be built only between SetUp and TearDown.
 */
#pragma once

// Collision meshes made by hand: buffers of any position type with colours
// and 16-bit indices, named materials, mesh nodes and a collision root.
#include "engine/core/InitializationSteps.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CMesh.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/testing/RecordingDriver.h"
#include "engine/video/CNullShader.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "game/testing/CollisionTrack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace collisiontest
{

using namespace travik;
using core::vector3df;

// Positions are raw bytes so that a test can supply any component type; type and components must
// describe those bytes, and vertexCount must match them, since nothing here checks it.
struct SBufferLayout
{
    std::vector<std::uint8_t> positionBytes;
    video::E_VERTEX_ATTRIBUTE_VALUE_TYPE type = video::EVAVT_FLOAT;
    std::uint16_t components = 3;
    std::uint32_t vertexCount = 0;
    std::vector<std::uint8_t> colors; // 4 bytes a vertex; empty for none
    std::vector<std::uint16_t> indices; // empty for none
    std::uint32_t indexCount = 0;       // defaults to the list's or the vertex count
    std::string material;
    bool named = true;
};

inline SBufferLayout floats(const std::vector<vector3df>& points, const std::vector<std::uint16_t>& indices = {},
                          const std::string& material = "molvan")
{
    SBufferLayout layout;
    // Copies the points as they lie in memory, three floats each, which is what the layout's
    // default type and component count describe.
    layout.positionBytes.resize(points.size() * sizeof(vector3df));
    std::memcpy(layout.positionBytes.data(), points.data(), layout.positionBytes.size());
    layout.vertexCount = static_cast<std::uint32_t>(points.size());
    layout.indices = indices;
    layout.material = material;
    return layout;
}

class CollisionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The engine starts before the driver, and the renderer is made from the driver. TearDown
        // releases them in the opposite order, so nothing held by the fixture outlives
        // travik::exit.
        travik::init();
        driver = std::make_unique<video::test::CCountingDriver>();
        renderer = game_test::solidRenderer(*driver);
    }
    void TearDown() override
    {
        renderer.reset();
        driver.reset();
        travik::exit();
    }

    boost::intrusive_ptr<scene::CMeshBuffer> buffer(const SBufferLayout& layout)
    {
        std::uint32_t mask = 1u << video::EVA_POSITION;
        if (!layout.colors.empty())
        {
            mask |= 1u << video::EVA_COLOR0;
        }
        auto streams = video::CVertexStreams::allocate(mask);
        video::test::fillStream(*streams, video::EVA_POSITION, layout.type, layout.components,
                                layout.positionBytes.data(), layout.vertexCount);
        if (!layout.colors.empty())
        {
            // The count comes from the colour bytes, four to a vertex, so colors should hold 4 x
            // vertexCount bytes.
            video::test::fillStream(*streams, video::EVA_COLOR0, video::EVAVT_UBYTE, 4, layout.colors.data(),
                                    static_cast<std::uint32_t>(layout.colors.size() / 4));
        }
        streams->VertexCount = layout.vertexCount;
        video::CPrimitiveStream primitives;
        primitives.PrimitiveType = video::EPT_TRIANGLES;
        primitives.IndexType = video::EIT_16BIT;
        primitives.VertexEnd = layout.vertexCount;
        // An explicit count wins, then the list's length, then the vertex count: 12 indices give
        // 12, no indices and 6 vertices give 6, and an indexCount of 3 draws one triangle whatever
        // the list holds.
        primitives.IndexCount = layout.indexCount != 0 ? layout.indexCount
                                : layout.indices.empty()
                                    ? layout.vertexCount
                                    : static_cast<std::uint32_t>(layout.indices.size());
        if (!layout.indices.empty())
        {
            auto indexBuffer = video::test::makeBuffer(static_cast<std::uint32_t>(layout.indices.size() * 2),
                                                       video::EBU_STATIC, video::EBT_INDEX);
            std::memcpy(indexBuffer->getData(), layout.indices.data(), layout.indices.size() * 2);
            primitives.IndexBuffer = indexBuffer;
        }
        return new scene::CMeshBuffer(streams, primitives);
    }

    boost::intrusive_ptr<scene::CMesh> mesh(const std::vector<SBufferLayout>& layouts)
    {
        boost::intrusive_ptr<scene::CMesh> made(new scene::CMesh);
        for (const SBufferLayout& layout : layouts)
        {
            made->addMeshBuffer(buffer(layout),
                                layout.named ? video::CMaterial::allocate(renderer, layout.material.c_str())
                                           : video::CMaterial::allocate(renderer),
                                nullptr);
        }
        made->recalculateBoundingBox();
        return made;
    }

    // A mesh node named name holding the mesh, placed at position.
    boost::intrusive_ptr<scene::CMeshSceneNode> meshNode(const char* name,
                                                         const boost::intrusive_ptr<scene::CMesh>& made,
                                                         const vector3df& position = {})
    {
        // The false stops boost::intrusive_ptr from adding a reference, so the pointer takes over
        // the one the new node already holds. The mesh and buffer pointers above do add one;
        // mixing the two forms up would leak an object or free it too early.
        boost::intrusive_ptr<scene::CMeshSceneNode> node(
            new scene::CMeshSceneNode(made, -1, position, {0, 0, 0, 1}, {1, 1, 1}), false);
        node->setName(name);
        return node;
    }

    // A named empty node with the given children below it.
    static boost::intrusive_ptr<scene::CEmptySceneNode>
    group(const char* name, const std::vector<boost::intrusive_ptr<scene::ISceneNode>>& children)
    {
        boost::intrusive_ptr<scene::CEmptySceneNode> node(new scene::CEmptySceneNode(-1), false);
        node->setName(name);
        for (const auto& child : children)
        {
            node->addChild(child.get());
        }
        return node;
    }

    std::unique_ptr<video::test::CCountingDriver> driver;
    boost::intrusive_ptr<video::CMaterialRenderer> renderer;
};

// A horizontal square from (x0, z0) to (x1, z1) at height y as two
// triangles.
inline std::vector<vector3df> square(float x0, float z0, float x1, float z1, float y)
{
    // Six separate vertices, so no index list is needed. Both triangles share the diagonal from
    // (x0, z0) to (x1, z1) and wind the same way: with x0 < x1 and z0 < z1, (b - a) x (c - a)
    // points down, and reversing the corners turns it up. Swapping the bounds of one axis flips
    // the square.
    return {{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z0}, {x1, y, z1}, {x0, y, z1}};
}

} // namespace collisiontest

namespace collisiontest
{
inline void expectNear(const travik::core::vector3df& actual, const travik::core::vector3df& expected,
                       float tolerance = 1e-4f)
{
    // EXPECT and not ASSERT, so a failure reports each component that is off.
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}
} // namespace collisiontest
