/*
 * Turns plain lists of boxes into batch meshes and draws them through a scene manager, so that a
 * test can compare what reaches the driver with the boxes it started from. A description passes
 * through CBatchMeshMaker into a mesh, the fixture's addNode hangs a node over that mesh under the
 * root, and frame() draws once and hands back the records of that frame. The index lists of the
 * same draws wait in driver->drawnIndices, entry n belonging to record n. Meshes with dynamic
 * segments are given plain pointers to objects the maker owns, so the maker has to live as long as
 * they are used.
 */
#pragma once

// Batch meshes built by hand (every segment a box of 8 corners and 12
// triangles, positions only), a scene manager with a camera over a recording
// null driver, and a brute-force view test.
#include "engine/batch/CBatchMesh.h"
#include "engine/batch/CBatchSceneNode.h"
#include "engine/batch/tests/BatchTestSupport.h"
#include "engine/core/Timer.h"
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/testing/BoxGeometry.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace travik::scene::test
{

using Box = core::aabbox3d<float>;

struct SSegmentDesc
{
    Box box;
    // A dynamic segment also gets a link and a copy of its box as source in make(); its geometry
    // in the batch buffer is built the same way as a static one's.
    bool dynamic = false;
    std::int16_t layer = 0;
};

struct SBatchDesc
{
    std::vector<SSegmentDesc> segments;
    bool transparent = false;
};

using travik::test::BoxTriangles;

inline core::vector3df corner(const Box& box, int k)
{
    return travik::test::boxCorner(box, k);
}

// Builds meshes and keeps what their dynamic segments point at.
class CBatchMeshMaker
{
public:
    explicit CBatchMeshMaker(video::IVideoDriver& driver) : m_driver(driver)
    {
        shader = video::test::addShader(driver, "position", {video::EVA_POSITION});
        solid = video::test::makeMaterial(driver, "solid", shader, 1.0f);
        video::detail::renderpass::SRenderState blend;
        blend.BlendEnable = 1;
        transparent = video::test::makeMaterial(driver, "blend", shader, 0.5f, blend);
    }

    // The geometry of one batch as its segments lie, each box in turn.
    boost::intrusive_ptr<CMeshBuffer> makeBuffer(const std::vector<SSegmentDesc>& segments)
    {
        std::vector<Box> boxes;
        // The boxes keep the order of the segments, because make() reserves vertices and indices
        // in that order: the third segment starts at vertex 16 and index 72.
        for (const SSegmentDesc& segment : segments)
        {
            boxes.push_back(segment.box);
        }
        travik::test::SBoxGeometry geometry = travik::test::makeBoxGeometry(m_driver, boxes);
        return new CMeshBuffer(geometry.streams, geometry.primitives);
    }

    boost::intrusive_ptr<CBatchMesh> make(const std::vector<SBatchDesc>& batches, std::uint32_t segmentSize = 44)
    {
        boost::intrusive_ptr<CBatchMesh> mesh(new CBatchMesh(segmentSize));
        for (const SBatchDesc& desc : batches)
        {
            const std::uint32_t batch = mesh->addBatch();
            for (const SSegmentDesc& segment : desc.segments)
            {
                // 8 corners, and 12 triangles of 3 indices each make 36.
                const std::uint32_t index = mesh->addSegment(8, 36, segment.layer);
                if (segment.dynamic)
                {
                    // Link and box are allocated one by one, so their addresses stay put when the
                    // vectors grow; the mesh receives the bare addresses.
                    links.push_back(std::make_unique<SBatchSegmentLink>());
                    sourceBoxes.push_back(std::make_unique<Box>(segment.box));
                    mesh->setDynamicSource(index, links.back().get(), sourceBoxes.back().get());
                }
            }
            mesh->setBuffer(batch, makeBuffer(desc.segments), desc.transparent ? transparent : solid);
        }
        return mesh;
    }

    boost::intrusive_ptr<video::IShader> shader;
    boost::intrusive_ptr<video::CMaterial> solid;
    boost::intrusive_ptr<video::CMaterial> transparent;
    std::vector<std::unique_ptr<SBatchSegmentLink>> links;
    std::vector<std::unique_ptr<Box>> sourceBoxes;

private:
    video::IVideoDriver& m_driver;
};

// The positions and indices of a batch as they stand in its buffers.
struct SBatchGeometry
{
    std::vector<core::vector3df> positions;
    std::vector<std::uint16_t> indices;
};

// Expects tightly packed float triples and 16-bit indices, both from the start of their buffers,
// as the maker's meshes have them. Vertex 2 is read from floats 6, 7 and 8.
inline SBatchGeometry readGeometry(const CMeshBuffer& buffer)
{
    SBatchGeometry out;
    const video::SVertexStream& position = *buffer.vertexStreams->getStream(video::EVA_POSITION);
    const auto* floats = static_cast<const float*>(position.Buffer->getData());
    for (std::uint32_t v = 0; v < buffer.vertexStreams->VertexCount; ++v)
    {
        out.positions.emplace_back(floats[3 * v], floats[3 * v + 1], floats[3 * v + 2]);
    }
    const auto* indices = static_cast<const std::uint16_t*>(buffer.primitiveStream.IndexBuffer->getData());
    out.indices.assign(indices, indices + buffer.primitiveStream.IndexCount);
    return out;
}

// Keeps the indices of every draw as well.
class CIndexRecordingDriver : public video::test::CBatchRecordingDriver
{
public:
    void drawImpl(const video::CVertexStreams& streams, const video::CPrimitiveStream& primitives,
                  video::CDriverBinding** binding) override
    {
        // Offset counts bytes, so it is added before the cast to 16-bit indices: an offset of 72
        // skips 36 indices, one whole box. The draw must have an index buffer.
        const auto* data = static_cast<const std::uint8_t*>(primitives.IndexBuffer->getData()) + primitives.Offset;
        const auto* indices = reinterpret_cast<const std::uint16_t*>(data);
        drawnIndices.emplace_back(indices, indices + primitives.IndexCount);
        CBatchRecordingDriver::drawImpl(streams, primitives, binding);
    }

    std::vector<std::vector<std::uint16_t>> drawnIndices;
};

// A manager over a recording null driver with a camera at the origin looking
// along +z (near 1, far 100, vertical field 72 degrees, aspect 4:3).
class BatchSceneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        driver = std::make_unique<CIndexRecordingDriver>();
        driver->init(0, 2, 8);
        // The false makes the pointer take over the reference the new object starts with instead
        // of adding a second one.
        manager.reset(new CSceneManager(driver.get(), nullptr, nullptr, nullptr, nullptr), false);
        maker = std::make_unique<CBatchMeshMaker>(*driver);
        camera = new CCameraSceneNode(0, {0, 0, 0}, {0, 0, 1}, false);
        attach(camera);
        // Set before moveCamera, which ends by recalculating the matrices.
        camera->setFarValue(100.0f);
        moveCamera({0, 0, 0}, {0, 0, 1});
        manager->setActiveCamera(camera);
    }

    void TearDown() override
    {
        // The manager goes first, as its nodes use the maker's meshes and materials, and the
        // driver last, as both others were built on it.
        manager = nullptr;
        maker = nullptr;
        driver = nullptr;
    }

    void attach(ISceneNode* node)
    {
        // The parent has to take its reference before drop() gives up the creator's, or the node
        // would be destroyed here. Afterwards the tree owns it and callers hold a plain pointer.
        manager->getRootSceneNode()->addChild(node);
        node->setSceneManager(manager.get());
        node->drop();
    }

    void moveCamera(const core::vector3df& position, const core::vector3df& target)
    {
        camera->setPosition(position);
        camera->setTarget(target);
        camera->updateAbsolutePosition(false);
        camera->recalculateMatrices();
    }

    // A node over the mesh, set up and attached.
    template <class Node = CBatchSceneNode, class... Args>
    Node* addNode(const boost::intrusive_ptr<CBatchMesh>& mesh, Args&&... args)
    {
        // The mesh is passed as the last constructor argument, after whatever extra arguments the
        // node type takes.
        auto* node = new Node(std::forward<Args>(args)..., mesh);
        attach(node);
        node->setup(false, driver.get());
        return node;
    }

    // One frame on a new tick; returns the draws it made.
    std::vector<video::test::SDrawRecord> frame()
    {
        os::Timer::tick();
        // Both lists are emptied together, which keeps their entries paired.
        driver->draws.clear();
        driver->drawnIndices.clear();
        manager->drawAll();
        return driver->draws;
    }

    std::unique_ptr<CIndexRecordingDriver> driver;
    boost::intrusive_ptr<CSceneManager> manager;
    std::unique_ptr<CBatchMeshMaker> maker;
    CCameraSceneNode* camera = nullptr;
};

} // namespace travik::scene::test
