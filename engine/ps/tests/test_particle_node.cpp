// The database particle node: its parameters from an emitter, the shared
// billboard index buffer, mesh particles' own index buffer, the clock and
// the boxes.
#include "engine/core/IReferenceCounted.h"
#include "engine/core/InitializationSteps.h"
#include "engine/ps/CParticleSystemSceneNode.h"
#include "engine/ps/PRenderData.h"
#include "engine/scene/CGeometryCreator.h"
#include "engine/scene/IMesh.h"
#include "engine/testing/EngineEnvironment.h"
#include "engine/video/CNullDriver.h"

#include <gtest/gtest.h>

#include <vector>

namespace travik::ps::test
{
namespace
{

using collada::CParticleSystemSceneNode;

// Checks the database particle node on a null driver, without reading a file: emitters are built
// in memory, turned into nodes by the fixture, and the system's parameters, index buffers,
// particles and boxes are read back. Billboard nodes go through one index buffer held statically
// by the node class, so its state outlives a single node and the fixture clears it around each
// test. Mesh nodes get an index buffer from the mesh handed to them. Nodes come out of the fixture
// with their system set up but not started, and the clock test calls init before it animates them.
SEmitterDescription billboardEmitter(std::int32_t cap)
{
    SEmitterDescription e;
    e.id = "smoke";
    e.maxParticles = cap;
    e.birthRate = 20;
    e.life = 2;
    e.targetSize = 1;
    e.speed = 1;
    e.directionType = SEmitterDescription::EDT_DIRECTED;
    e.direction[1] = 1;
    return e;
}

// The driver is a member and the shared buffers are static, so the destructor body drops the
// buffers while the driver that made them still exists. Clearing them in the constructor as well
// keeps a capacity left by earlier code out of the first check.
class ParticleNode : public ::testing::Test
{
protected:
    ParticleNode() : m_driver(nullptr, video::SDriverParameters{})
    {
        CParticleSystemSceneNode::deleteSharedBuffer();
    }
    ~ParticleNode() override { CParticleSystemSceneNode::deleteSharedBuffer(); }

    // Stops after initParticleSystem, which is enough to create the parameters and, for
    // billboards, the shared index buffer. A mesh node still needs setParticleMesh, and a node
    // that is to be animated needs init.
    boost::intrusive_ptr<CParticleSystemSceneNode> makeNode(const SEmitterDescription& emitter,
                                                            bool billboards)
    {
        boost::intrusive_ptr<CParticleSystemSceneNode> node =
            adopt(new CParticleSystemSceneNode(collada::CColladaDatabase(), emitter, nullptr, nullptr));
        node->initParticleSystem(&m_driver, billboards);
        return node;
    }

    // The buffer's size is in bytes and an index takes two, hence the halving. The result is a
    // copy, so it does not follow a later refill of the buffer.
    static std::vector<std::uint16_t> indicesOf(const video::IBuffer& buffer)
    {
        const auto* data = static_cast<const std::uint16_t*>(buffer.getData());
        return std::vector<std::uint16_t>(data, data + buffer.getSize() / 2);
    }

    video::CNullDriver m_driver;
};

TEST_F(ParticleNode, BillboardNodesShareAnIndexBufferThatOnlyGrows)
{
    const auto first = makeNode(billboardEmitter(100), true);
    // Holding a reference keeps this buffer allocated, so the address comparisons below cannot be
    // met by a new buffer placed at the same address.
    const boost::intrusive_ptr<video::IBuffer> shared =
        CParticleSystemSceneNode::getOutBillboardIndexBuffer();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(CParticleSystemSceneNode::getBillboardMaxParticles(), 100);
    EXPECT_EQ(shared->getSize(), 100u * 6 * 2);
    // Remembered to show that a smaller node leaves the storage alone, not just the buffer object.
    const void* data = shared->getData();

    const auto second = makeNode(billboardEmitter(50), true);
    EXPECT_EQ(CParticleSystemSceneNode::getOutBillboardIndexBuffer(), shared);
    EXPECT_EQ(shared->getData(), data);
    EXPECT_EQ(CParticleSystemSceneNode::getBillboardMaxParticles(), 100);
    EXPECT_EQ(second->getParticleMesh(), first->getParticleMesh());

    // Outgrowing the capacity refills the same buffer object, so nodes made earlier keep a valid
    // pointer. Billboard i uses vertices 4i to 4i + 3: the last one here, 199, has indices 796,
    // 797, 798, 796, 798, 799.
    const auto third = makeNode(billboardEmitter(200), true);
    EXPECT_EQ(CParticleSystemSceneNode::getOutBillboardIndexBuffer(), shared);
    EXPECT_EQ(CParticleSystemSceneNode::getBillboardMaxParticles(), 200);
    const std::vector<std::uint16_t> indices = indicesOf(*shared);
    ASSERT_EQ(indices.size(), 1200u);
    const std::uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
    for (std::uint32_t i = 0; i < 200; ++i)
    {
        for (std::uint32_t j = 0; j < 6; ++j)
        {
            ASSERT_EQ(indices[6 * i + j], quad[j] + 4 * i);
        }
    }
    EXPECT_EQ(third->getAttributeMask(), 0x60003u);
    // Every node's system draws from the one shared buffer.
    for (const auto& node : {first, second, third})
    {
        EXPECT_EQ(
            *node->getParticleSystem()->getParameter<boost::intrusive_ptr<video::IBuffer>>("OutIndexBuffer"),
            shared);
    }
}

TEST_F(ParticleNode, ANodeOfAnotherDriverMakesTheSharedBuffersAnew)
{
    const auto first = makeNode(billboardEmitter(100), true);
    // Kept referenced so that the replacement cannot reuse its address and look unchanged.
    const boost::intrusive_ptr<video::IBuffer> old = CParticleSystemSceneNode::getOutBillboardIndexBuffer();
    video::CNullDriver other(nullptr, video::SDriverParameters{});
    const auto second = adopt(
        new CParticleSystemSceneNode(collada::CColladaDatabase(), billboardEmitter(10), nullptr, nullptr));
    second->initParticleSystem(&other, true);
    EXPECT_NE(CParticleSystemSceneNode::getOutBillboardIndexBuffer(), old);
    // The capacity drops from 100 to 10: growing without shrinking holds for one driver, not
    // across a change of driver.
    EXPECT_EQ(CParticleSystemSceneNode::getBillboardMaxParticles(), 10);
    EXPECT_NE(second->getParticleMesh(), first->getParticleMesh());
}

TEST_F(ParticleNode, IndexBuffersStopAtTheSixteenBitRange)
{
    // A cap past 16,384 billboards, or a cap of 0 (none), indexes no more
    // than 65,536 vertices instead of wrapping back to vertex 0.
    for (const std::int32_t cap : {100000, 0})
    {
        // Without this the second pass would find the 16,384 billboards of the first already in
        // place and prove nothing about a cap of 0.
        CParticleSystemSceneNode::deleteSharedBuffer();
        const auto node = makeNode(billboardEmitter(cap), true);
        EXPECT_EQ(CParticleSystemSceneNode::getBillboardMaxParticles(), 16384);
        // Billboard 16,383 ends at vertex 4 x 16,383 + 3 = 65,535, the largest 16-bit index.
        const std::vector<std::uint16_t> indices =
            indicesOf(*CParticleSystemSceneNode::getOutBillboardIndexBuffer());
        ASSERT_EQ(indices.size(), 16384u * 6);
        EXPECT_EQ(indices.back(), 65535);
    }

    // Mesh particles: a box of 24 vertices and 36 indices.
    SEmitterDescription emitter = billboardEmitter(10);
    // The reference held here lets the mesh buffer be used after this expression, independently of
    // the mesh it was taken from.
    boost::intrusive_ptr<scene::CMeshBuffer> box =
        scene::createCubeMesh(0x20003, &m_driver, 1.0f)->getMeshBuffer(0);
    ASSERT_NE(box, nullptr);
    const std::uint32_t vpp = box->vertexStreams->VertexCount;
    const std::uint32_t ipp = box->primitiveStream.IndexCount;
    const auto* source = static_cast<const std::uint16_t*>(box->primitiveStream.IndexBuffer->getData());
    for (const std::int32_t cap : {10, 5000})
    {
        emitter.maxParticles = cap;
        const auto node = makeNode(emitter, false);
        node->setParticleMesh(box);
        const auto& buffer =
            *node->getParticleSystem()->getParameter<boost::intrusive_ptr<video::IBuffer>>("OutIndexBuffer");
        ASSERT_NE(buffer, nullptr);
        // Whole particles only: 65,536 / 24 gives 2,730, so a cap of 5000 is cut to that and a cap
        // of 10 stays.
        const std::uint32_t particles = std::min<std::uint32_t>(cap, 65536 / vpp);
        const std::vector<std::uint16_t> indices = indicesOf(*buffer);
        ASSERT_EQ(indices.size(), particles * ipp);
        // Visits the first and last particle, e.g. 0 and 9 for ten. The step would be 0 for a
        // single particle and the loop would not end, so the caps must leave at least two.
        for (std::uint32_t i = 0; i < particles; i += particles - 1)
        {
            for (std::uint32_t j = 0; j < ipp; ++j)
            {
                ASSERT_EQ(indices[i * ipp + j], source[j] + i * vpp);
            }
        }
        EXPECT_EQ(node->getAttributeMask(), 0x20003u);
        EXPECT_EQ(*node->getParticleSystem()->getParameter<scene::CMeshBuffer*>("RenderMesh"), box.get());
    }
}

TEST_F(ParticleNode, TheEmitterFillsTheSystemsParameters)
{
    SEmitterDescription e = billboardEmitter(40);
    e.emitterType = 2;
    e.sizes[0] = 1.5f;
    e.sizes[1] = 3.0f;
    // With this type the direction's first entry, 9, is ignored and the vector stays zero, while
    // the second entry is taken as the variation.
    e.directionType = SEmitterDescription::EDT_VARIATION_ONLY;
    e.direction[0] = 9;
    e.direction[1] = 0.25f;
    // A multiplier of 0 reaches the system as 1.
    e.scaleMultiplier = 0;
    e.spinAxisType = 1;
    e.spinAxis[0] = 0;
    e.spinAxis[1] = 0;
    // The axis is passed on at its given length, not normalised; the fourth entry becomes its
    // variation.
    e.spinAxis[2] = 2;
    e.spinAxis[3] = 0.1f;
    const auto node = makeNode(e, true);
    IParticleSystem<SParticle>& s = *node->getParticleSystem();
    EXPECT_EQ(*s.getParameter<std::int32_t>("EmitterType"), 2);
    EXPECT_EQ(*s.getParameter<float>("RadiusLength"), 1.5f);
    EXPECT_EQ(*s.getParameter<float>("Height"), 3.0f);
    EXPECT_EQ(*s.getParameter<std::int32_t>("MaxParticles"), 40);
    EXPECT_EQ(*s.getParameter<vector3df>("Direction"), vector3df(0, 0, 0));
    EXPECT_EQ(*s.getParameter<float>("DirectionVariation"), 0.25f);
    EXPECT_EQ(*s.getParameter<float>("AnimScaleMultiplier"), 1.0f);
    EXPECT_EQ(*s.getParameter<vector3df>("SpinAxis"), vector3df(0, 0, 2));
    EXPECT_EQ(*s.getParameter<float>("SpinAxisVariation"), 0.1f);
    // The game steers running systems through these three; they stay put.
    EXPECT_EQ(node->getParticleSystemParameter("BirthRate"), s.getParameter<float>("BirthRate"));
    EXPECT_NE(node->getParticleSystemParameter("Speed"), nullptr);
    // An unknown name gives null, so callers have to check before writing through the pointer.
    EXPECT_EQ(node->getParticleSystemParameter("Nothing"), nullptr);
    EXPECT_STREQ(node->getUID(), "smoke");
    EXPECT_EQ(node->getType(), scene::makeSceneNodeType('d', 'a', 'e', 'p'));
}

TEST_F(ParticleNode, TheSceneClockStepsTheSystemAndGoingBackRestartsIt)
{
    const auto node = makeNode(billboardEmitter(100), true);
    node->init();
    for (std::uint32_t t = 100; t <= 5000; t += 100)
    {
        node->onAnimate(t);
    }
    // Twenty a second living two seconds.
    EXPECT_NEAR(node->getParticleCount(), 40, 1);
    // Earlier than the last time seen, so the system starts over and runs up to 1000 ms: 20 a
    // second for one second, none old enough to die.
    node->onAnimate(1000);
    EXPECT_EQ(node->getParticleCount(), 20u);
    // A node that never ran past 1000 ms is the reference: equal positions show that a restart
    // repeats the run exactly, with nothing left over from the first five seconds.
    const auto fresh = makeNode(billboardEmitter(100), true);
    fresh->init();
    fresh->onAnimate(1000);
    ASSERT_EQ(fresh->getParticleCount(), 20u);
    for (std::uint32_t i = 0; i < 20; ++i)
    {
        EXPECT_EQ(node->getParticleSystem()->particles[i].position,
                  fresh->getParticleSystem()->particles[i].position);
    }
}

TEST_F(ParticleNode, TheLocalBoxIsTheWorldBoxLessTheNodesTranslation)
{
    const auto node = makeNode(billboardEmitter(10), true);
    node->setPosition({10, 0, 0});
    // The translation taken off the box is the absolute one, so it has to be brought up to date
    // after setPosition.
    node->updateAbsolutePosition(false);
    *node->getParticleSystem()->getParameter<core::aabbox3d<float>>("BBox") =
        core::aabbox3d<float>(9, -1, -1, 11, 1, 1);
    // This refers to a box that nodes share, as the last check shows. Read or copy it before
    // asking another node for its box.
    const core::aabbox3d<float>& local = node->getBoundingBox();
    EXPECT_EQ(local.minEdge, vector3df(-1, -1, -1));
    EXPECT_EQ(local.maxEdge, vector3df(1, 1, 1));
    EXPECT_EQ(node->getTransformedBoundingBox().minEdge, vector3df(9, -1, -1));
    const auto other = makeNode(billboardEmitter(10), true);
    EXPECT_EQ(&other->getBoundingBox(), &local);
}

} // namespace
} // namespace travik::ps::test
