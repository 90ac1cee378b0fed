// The newer kind's scene node: its parameters from an emitter, the index
// buffers of billboards and of mesh particles, and the force nodes binding
// to it.
#include "engine/collada/CColladaDatabase.h"
#include "engine/core/IReferenceCounted.h"
#include "engine/ps/CForceSceneNode.h"
#include "engine/ps/CTravikNewParticleSystemSceneNode.h"
#include "engine/ps/PForces.h"
#include "engine/scene/CGeometryCreator.h"
#include "engine/scene/IMesh.h"
#include "engine/video/CNullDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace travik::ps::test
{
namespace
{

using collada::CTravikNewParticleSystemSceneNode;
using Node = CTravikNewParticleSystemSceneNode;

// Turns small hand-made emitter descriptions into scene nodes on a null video driver and checks
// what reaches their particle systems. A node is constructed first, then given its system by
// initParticleSystem, and only then takes a mesh, forces, init and animation steps. Settings are
// read back from the system by parameter name, while index buffers are compared number by number.
// The billboard quad, its index buffer and the particle limit belong to the node class, not to one
// node, so tests would affect each other if these were not released between them.
STNPSEmitterDescription emitter(std::int32_t cap, std::int32_t capVariation = 0)
{
    STNPSEmitterDescription e;
    e.id = "mist";
    e.maxParticles = cap;
    e.maxParticlesVariation = capVariation;
    e.birthRate = 20;
    e.life = 2;
    e.targetSize = {1, 1, 1};
    e.sizeScale = {1, 1, 1};
    e.speed = 1;
    e.speedScale = 1;
    e.direction = {0, 1, 0};
    return e;
}

class NewerParticleNode : public ::testing::Test
{
protected:
    // Releasing here as well as in the destructor gives a test an empty shared state even if code
    // outside this fixture left buffers behind. The limit starts over with the buffers.
    NewerParticleNode() : m_driver(nullptr, video::SDriverParameters{}) { Node::deleteSharedBuffer(); }
    // The destructor's body runs before m_driver is destroyed, so the shared buffers go while the
    // driver they were made with still exists.
    ~NewerParticleNode() override { Node::deleteSharedBuffer(); }

    boost::intrusive_ptr<Node> makeNode(const STNPSEmitterDescription& e, bool billboards)
    {
        boost::intrusive_ptr<Node> node = adopt(new Node(collada::CColladaDatabase(), e, nullptr, nullptr));
        node->initParticleSystem(&m_driver, billboards);
        return node;
    }

    static std::vector<std::uint16_t> indicesOf(const video::IBuffer& buffer)
    {
        const auto* data = static_cast<const std::uint16_t*>(buffer.getData());
        // The size is in bytes and an index takes two, so 2400 bytes give 1200 indices. The copy
        // stays valid when the buffer is later replaced or released.
        return std::vector<std::uint16_t>(data, data + buffer.getSize() / 2);
    }

    template <class T> static T parameter(Node& node, const char* name)
    {
        // The type must be given by the caller, since the lookup has only the name to go by.
        // EXPECT_NE records a missing parameter but lets the function go on, so the return below
        // falls back to T{} instead of reading through null.
        const T* value = node.getParticleSystem()->getParameter<T>(name);
        EXPECT_NE(value, nullptr) << name;
        return value != nullptr ? *value : T{};
    }

    video::CNullDriver m_driver;
};

TEST_F(NewerParticleNode, BillboardNodesShareOneQuadAndAGrowingIndexBuffer)
{
    const auto small = makeNode(emitter(50), true);
    // The larger cap comes second on purpose: it forces the index buffer to grow after the small
    // node was set up, and the small node must still report the current buffer further down.
    const auto large = makeNode(emitter(200), true);
    EXPECT_EQ(Node::getBillboardMaxParticles(), 200);
    const boost::intrusive_ptr<video::IBuffer> shared = Node::getOutBillboardIndexBuffer();
    ASSERT_NE(shared, nullptr);
    const std::vector<std::uint16_t> indices = indicesOf(*shared);
    // Six indices for each of 200 quads. The last quad starts at vertex 199 x 4 = 796 and is split
    // into the triangles 0 1 2 and 0 2 3 from there.
    ASSERT_EQ(indices.size(), 1200u);
    EXPECT_EQ(std::vector<std::uint16_t>(indices.end() - 6, indices.end()),
              (std::vector<std::uint16_t>{796, 797, 798, 796, 798, 799}));
    EXPECT_EQ(small->getParticleMesh(), large->getParticleMesh());
    EXPECT_EQ(parameter<boost::intrusive_ptr<video::IBuffer>>(*small, "OutIndexBuffer"), shared);
    EXPECT_EQ(small->getAttributeMask(), 0x60003u);

    // The cap's random change counts towards the limit; a cap of 0 (none)
    // or a huge one stops at the 16-bit range.
    const auto jittered = makeNode(emitter(300, -20), true);
    // The size of the change is added whatever its sign: 300 and -20 give 320, not 280.
    EXPECT_EQ(Node::getBillboardMaxParticles(), 320);
    const auto huge = makeNode(emitter(2147483647, 2147483647), true);
    // Four vertices per quad leave 65536 / 4 = 16384 quads for 16-bit indices. The last one starts
    // at 16383 x 4 = 65532, so its last index is 65535. Adding cap and change in 32 bits would
    // overflow here.
    EXPECT_EQ(Node::getBillboardMaxParticles(), 16384);
    EXPECT_EQ(indicesOf(*Node::getOutBillboardIndexBuffer()).back(), 65535);

    // After the buffers are released a new node builds them again.
    const boost::intrusive_ptr<scene::CMeshBuffer> quad = Node::getBillboardMeshBuffer();
    Node::deleteSharedBuffer();
    EXPECT_EQ(Node::getOutBillboardIndexBuffer(), nullptr);
    const auto again = makeNode(emitter(10), true);
    EXPECT_NE(Node::getBillboardMeshBuffer(), nullptr);
    // The old quad is still held by this test, so the new one cannot get the same address and the
    // comparison really shows a rebuild.
    EXPECT_NE(Node::getBillboardMeshBuffer(), quad);
    // 10 x 6 indices: the limit was reset too, otherwise the buffer would again be sized for 16384
    // particles.
    EXPECT_EQ(indicesOf(*Node::getOutBillboardIndexBuffer()).size(), 60u);
}

TEST_F(NewerParticleNode, MeshParticlesGetTheirOwnCopiesOfTheMeshIndices)
{
    const auto node = makeNode(emitter(10, 2), false);
    // The mesh is a temporary that ends with this statement; the counted pointer keeps its buffer
    // alive.
    const boost::intrusive_ptr<scene::CMeshBuffer> box =
        scene::createCubeMesh(0x20003, &m_driver, 1.0f)->getMeshBuffer(0);
    ASSERT_EQ(box->vertexStreams->VertexCount, 24u);
    ASSERT_EQ(box->primitiveStream.IndexCount, 36u);
    node->setParticleMesh(box);
    const auto buffer = parameter<boost::intrusive_ptr<video::IBuffer>>(*node, "OutIndexBuffer");
    ASSERT_NE(buffer, nullptr);
    const std::vector<std::uint16_t> indices = indicesOf(*buffer);
    // The cap and its change make room for 10 + 2 = 12 copies of 36 indices, which is 432.
    ASSERT_EQ(indices.size(), 432u);
    const std::vector<std::uint16_t> first(indices.begin(), indices.begin() + 36);
    for (std::size_t i = 0; i < 36; ++i)
    {
        // Each copy is moved on by the box's 24 vertices, so the twelfth starts at 11 x 24 = 264.
        EXPECT_EQ(indices[11 * 36 + i], first[i] + 264);
    }
    // The loop only compares two copies with each other. This fixes where they start: a lowest
    // index of 264 here means 0 in the first copy.
    EXPECT_EQ(*std::min_element(indices.begin() + 11 * 36, indices.end()), 264);
    EXPECT_EQ(parameter<scene::CMeshBuffer*>(*node, "RenderMesh"), box.get());
    EXPECT_EQ(node->getAttributeMask(), box->vertexStreams->getActiveAttributeMask());
    EXPECT_EQ(Node::getOutBillboardIndexBuffer(), nullptr);
}

TEST_F(NewerParticleNode, TheEmitterFillsTheSettingsAndScalesWaitForTheirTracks)
{
    STNPSEmitterDescription e = emitter(40, 5);
    e.emitterType = EDT_CYLINDER;
    e.shape[0] = 3;
    e.shape[1] = 4;
    e.shape[2] = 5;
    e.sizeScale = {2, 3, 4};
    e.sizeScaleOverLife = 1;
    e.speedScale = 7;
    e.spinScale = 0.5f;
    // Any value but 0 should count as set, so this one is 2; the node's flag is still expected to
    // be 1.
    e.spinScaleOverLife = 2;
    e.motionRandomScale = 6;
    e.startAngleType = 2;
    e.atlasColumns = 4;
    e.atlasRows = 4;
    e.atlasRandomPick = 1;
    e.upVector = {0, 0, 1};
    e.alignUpToVelocity = 1;
    const auto billboard = makeNode(e, true);
    Node& n = *billboard;
    EXPECT_EQ(n.getType(), scene::makeSceneNodeType('d', 'a', 'e', 'g'));
    EXPECT_STREQ(n.getUID(), "mist");
    EXPECT_EQ(parameter<std::int32_t>(n, "EmitterType"), EDT_CYLINDER);
    // For a cylinder the first two shape values become radius and height. The third, 5, does not
    // show up as the width, which reads 2.
    EXPECT_EQ(parameter<float>(n, "RadiusLength"), 3.0f);
    EXPECT_EQ(parameter<float>(n, "Height"), 4.0f);
    EXPECT_EQ(parameter<float>(n, "Width"), 2.0f);
    EXPECT_EQ(parameter<std::int32_t>(n, "MaxParticles"), 40);
    EXPECT_EQ(parameter<std::int32_t>(n, "MaxParticlesVariation"), 5);
    // A scale whose OverLife byte is set keeps the model's default of 0
    // until its track is found; the others take the constant.
    EXPECT_EQ(parameter<vector3df>(n, "SizeScale"), vector3df(0, 0, 0));
    EXPECT_EQ(parameter<std::int32_t>(n, "SizeScaleOverLife"), 1);
    EXPECT_EQ(parameter<float>(n, "SpeedScale"), 7.0f);
    EXPECT_EQ(parameter<float>(n, "SpinScale"), 0.0f);
    EXPECT_EQ(parameter<float>(n, "MotionRandomScale"), 6.0f);
    EXPECT_EQ(parameter<std::int32_t>(n, "StartAngleType"), 2);
    EXPECT_EQ(parameter<std::int32_t>(n, "TextureSubDiviseH"), 4);
    EXPECT_EQ(parameter<std::int32_t>(n, "TextureSubDiviseV"), 4);
    EXPECT_EQ(parameter<std::int32_t>(n, "TextureSubDiviseRandomPick"), 1);
    // The up vector is a mesh particle's setting.
    EXPECT_EQ(parameter<vector3df>(n, "UpVector"), vector3df(0, 0, 0));
    EXPECT_EQ(n.sizeScaleFlag, 1);
    EXPECT_EQ(n.spinScaleFlag, 1);
    EXPECT_EQ(n.speedScaleFlag, 0);
    const auto mesh = makeNode(e, false);
    EXPECT_EQ(parameter<vector3df>(*mesh, "UpVector"), vector3df(0, 0, 1));
    EXPECT_TRUE(mesh->getParticleSystem()->isAlignUp());

    // Started and stepped by the scene's clock in milliseconds.
    n.init();
    // 20 births a second over 0.5 s make 10 particles. The drawn cap is at least 40 - 5 = 35 and a
    // life lasts 2 s, so neither lowers the count.
    n.onAnimate(500);
    EXPECT_EQ(n.getParticleCount(), 10u);
}

TEST_F(NewerParticleNode, EveryBindHandsTheSystemANewForce)
{
    using namespace collada::particle_system;
    const auto node = makeNode(emitter(10), true);
    auto gravity = adopt(new CGravityForceSceneNode(collada::CColladaDatabase(), nullptr));
    auto wind = adopt(new CWindForceSceneNode(collada::CColladaDatabase(), nullptr));
    auto deflector = adopt(new CDeflectorForceSceneNode(collada::CColladaDatabase(), nullptr));
    deflector->setPosition(1, 2, 3);
    // The absolute transform has to hold the new position before the bind, because the force takes
    // it as its last transform at that moment.
    deflector->updateAbsolutePosition(false);
    deflector->bind(node.get());
    gravity->bind(node.get());
    gravity->bind(node.get());
    wind->bind(node.get());
    auto& model = dynamic_cast<PForcesModel<TNPSParticle>&>(*node->getParticleSystem());
    ASSERT_EQ(model.forces.size(), 4u);
    EXPECT_NE(model.forces[1].get(), model.forces[2].get());
    // The two gravity forces are separate objects that point to the same parameters, so the second
    // bind neither reuses the first force nor copies its settings.
    EXPECT_EQ(model.forces[1]->getParams(), model.forces[2]->getParams());
    auto* bounce = dynamic_cast<PForceProxy<TNPSParticle, PDeflector>*>(model.forces[0].get());
    ASSERT_NE(bounce, nullptr);
    EXPECT_EQ(bounce->getPriority(), 1);
    EXPECT_EQ(bounce->lastTransform, deflector->getAbsoluteTransformation());
    using Wind = PForceProxy<TNPSParticle, PWind>;
    EXPECT_NE(dynamic_cast<Wind*>(model.forces[3].get()), nullptr);
    // Deflectors act after gravity and wind, whatever the binding order.
    node->init();
    // The deflector was bound first and sat at index 0 until init put the forces in order of
    // priority. Index lookups made before init therefore do not hold after it.
    EXPECT_EQ(model.forces.back()->getParams(), &deflector->params);

    // A node without a system (a render type the factory does not draw)
    // binds nothing and runs without one.
    auto bare = adopt(new Node(collada::CColladaDatabase(), emitter(1), nullptr, nullptr));
    gravity->bind(bare.get());
    // A null target must be accepted too. Most calls in this block have no expectation of their
    // own: returning without a crash is the check.
    deflector->bind(static_cast<Node*>(nullptr));
    bare->setParticleMesh(nullptr);
    bare->init();
    bare->attach(nullptr);
    bare->onAnimate(100);
    bare->render(nullptr);
    EXPECT_TRUE(bare->onRegisterSceneNode());
    EXPECT_EQ(bare->getParticleCount(), 0u);
    EXPECT_EQ(bare->getParticleSystemParameter("BirthRate"), nullptr);
}

TEST_F(NewerParticleNode, BillboardAxisSettingsLockAlignOrFollowTheNode)
{
    struct SCase
    {
        const char* name;
        // These are the inputs. Mode 0 aligns to the velocity and locks axis 1 but leaves its
        // default direction. Mode 1 locks axis 1 to the given direction even with lock1 at 0. In
        // mode 2 lock0 and lock1 each stand for their own axis.
        std::uint8_t enabled, mode, nodeSpace, lock0, lock1;
        bool locked0, locked1, aligned, followWorld;
        // The given (2, 0, 0) ends as (0.5, 0, 0), which is also the default of axis 0, so only
        // locked0 tells whether that axis was locked. For axis 1 the default (0, 0.5, 0) and the
        // locked (0, 0, 0.5) differ.
        vector3df axis0, axis1;
    };
    // The axes given are (2, 0, 0) and (0, 0, 4); locked ones are kept
    // normalised and halved. An enable byte above 127 reads as negative.
    const SCase cases[] = {
        {"off", 0, 1, 0, 0, 0, false, false, false, false, {0.5f, 0, 0}, {0, 0.5f, 0}},
        {"negative", 0x80, 1, 0, 0, 0, false, false, false, false, {0.5f, 0, 0}, {0, 0.5f, 0}},
        {"align to velocity", 1, 0, 0, 0, 0, false, true, true, false, {0.5f, 0, 0}, {0, 0.5f, 0}},
        {"lock axis 1", 1, 1, 0, 1, 0, false, true, false, false, {0.5f, 0, 0}, {0, 0, 0.5f}},
        {"lock both in node space", 1, 2, 1, 1, 1, true, true, false, true, {0.5f, 0, 0}, {0, 0, 0.5f}},
        {"lock axis 0 only", 1, 2, 0, 1, 0, true, false, false, false, {0.5f, 0, 0}, {0, 0.5f, 0}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        STNPSEmitterDescription e = emitter(10);
        e.lockEnabled = c.enabled;
        e.lockMode = c.mode;
        e.axesInNodeSpace = c.nodeSpace;
        e.lockAxis0 = c.lock0;
        e.lockAxis1 = c.lock1;
        e.axis0 = {2, 0, 0};
        e.axis1 = {0, 0, 4};
        const auto node = makeNode(e, true);
        const IParticleSystem<TNPSParticle>& s = *node->getParticleSystem();
        EXPECT_EQ(s.axisLocked[0], c.locked0);
        EXPECT_EQ(s.axisLocked[1], c.locked1);
        EXPECT_EQ(s.alignToVelocity, c.aligned);
        EXPECT_EQ(s.axesFollowWorld, c.followWorld);
        EXPECT_EQ(s.lockedAxis[0], c.axis0);
        EXPECT_EQ(s.lockedAxis[1], c.axis1);
    }
}

} // namespace
} // namespace travik::ps::test
