// Force scene nodes: their box, their attributes and what binding hands a
// particle system.
#include "engine/collada/CColladaDatabase.h"
#include "engine/core/IReferenceCounted.h"
#include "engine/io/attributes/CAttributes.h"
#include "engine/ps/CForceSceneNode.h"
#include "engine/ps/CParticleSystemSceneNode.h"
#include "engine/ps/CTravikNewParticleSystemSceneNode.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/video/CNullDriver.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace travik::ps::test
{
namespace
{

using namespace collada::particle_system;
using collada::CColladaDatabase;
using collada::CParticleSystemSceneNode;

// Binds force scene nodes to real particle systems of two kinds, then reads back the forces list,
// the particles and the saved attributes. The helpers return nodes whose system is already
// initialised against the null driver, and the tests reach the bound forces through that system. A
// force refers to its node's own parameter block, which points at the node's absolute
// transformation, so tests that place a node update its absolute position before they bind or
// step. The systems' shared buffers belong to no single node and are deleted before and after each
// test.
class ForceNodes : public ::testing::Test
{
protected:
    ForceNodes() : m_driver(nullptr, video::SDriverParameters{}) { deleteSharedBuffers(); }
    // The body runs before m_driver is destroyed, so the shared buffers go while the driver still
    // exists.
    ~ForceNodes() override { deleteSharedBuffers(); }

    static void deleteSharedBuffers()
    {
        CParticleSystemSceneNode::deleteSharedBuffer();
        collada::CTravikNewParticleSystemSceneNode::deleteSharedBuffer();
    }

    boost::intrusive_ptr<CParticleSystemSceneNode> makeSystemNode()
    {
        SEmitterDescription e;
        e.id = "spray";
        e.maxParticles = 10;
        auto node = adopt(new CParticleSystemSceneNode(CColladaDatabase(), e, nullptr, nullptr));
        // Creates the particle system behind getParticleSystem(). The tests dereference that
        // pointer unchecked, so a node must not leave this helper before the call.
        node->initParticleSystem(&m_driver, true);
        return node;
    }

    boost::intrusive_ptr<collada::CTravikNewParticleSystemSceneNode> makeNewerSystemNode()
    {
        STNPSEmitterDescription e;
        e.id = "mist";
        e.maxParticles = 10;
        // The outliving test holds both kinds of system to the same velocity and position, so this
        // scale has to stay at 1.
        e.speedScale = 1;
        auto node = adopt(new collada::CTravikNewParticleSystemSceneNode(CColladaDatabase(), e, nullptr, nullptr));
        node->initParticleSystem(&m_driver, true);
        return node;
    }

    static PForcesModel<SParticle>& forcesOf(CParticleSystemSceneNode& node)
    {
        // A reference cast throws std::bad_cast on a mismatch instead of giving null, so a system
        // without a forces model fails the test here.
        return dynamic_cast<PForcesModel<SParticle>&>(*node.getParticleSystem());
    }

    video::CNullDriver m_driver;
};

TEST_F(ForceNodes, EveryKindReportsTheSameUnitBoxAndType)
{
    auto gravity = adopt(new CGravityForceSceneNode(CColladaDatabase(), nullptr));
    auto deflector = adopt(new CDeflectorForceSceneNode(CColladaDatabase(), nullptr));
    deflector->setPosition(40, 0, 0);
    deflector->setScale({5, 5, 5});
    deflector->updateAbsolutePosition(false);
    // Comparing addresses shows that both kinds share one box object. The deflector was moved to x
    // = 40 and scaled by 5 beforehand, so the box from -1 to 1 follows neither position nor scale.
    EXPECT_EQ(&gravity->getBoundingBox(), &deflector->getBoundingBox());
    EXPECT_EQ(deflector->getBoundingBox(), core::aabbox3d<float>(-1, -1, -1, 1, 1, 1));
    EXPECT_EQ(gravity->getType(), scene::makeSceneNodeType('d', 'a', 'e', 'f'));
    EXPECT_EQ(deflector->getID(), -1);
    // The parameters point at the node's own matrix rather than hold a copy, which is how a bound
    // force sees the node move without being bound again.
    EXPECT_EQ(gravity->params.transform, &gravity->getAbsoluteTransformation());
}

TEST_F(ForceNodes, AttributesRoundTripTheParametersAndTheType)
{
    auto from = adopt(new CGravityForceSceneNode(CColladaDatabase(), nullptr));
    // The whole block is assigned, so the node's own transform pointer has to be passed back in;
    // the rest is strength, decay and type.
    from->params = {from->params.transform, 0.25f, 1.5f, 1};
    auto attributes = adopt(new io::CAttributes());
    from->serializeAttributes(attributes.get(), nullptr);
    EXPECT_EQ(attributes->getFloat("strength"), 0.25f);
    EXPECT_EQ(attributes->getInt("type"), 1);

    auto to = adopt(new CGravityForceSceneNode(CColladaDatabase(), nullptr));
    to->deserializeAttributes(attributes.get(), nullptr);
    EXPECT_EQ(to->params.strength, 0.25f);
    EXPECT_EQ(to->params.decay, 1.5f);
    // A spherical pull must stay spherical when saved and loaded.
    EXPECT_EQ(to->params.type, 1);
    // Loading must leave the pointer on the receiving node. Taking over the source's pointer would
    // tie this force to another node's matrix and lifetime.
    EXPECT_EQ(to->params.transform, &to->getAbsoluteTransformation());

    // Attributes saved without a type leave the node's own.
    auto wind = adopt(new CWindForceSceneNode(CColladaDatabase(), nullptr));
    wind->params.type = 1;
    auto older = adopt(new io::CAttributes());
    older->addFloat("strength", 2, false);
    older->addFloat("turbulence", 3, false);
    older->addFloat("frequency", 4, false);
    older->addFloat("scale", 5, false);
    wind->deserializeAttributes(older.get(), nullptr);
    EXPECT_EQ(wind->params.type, 1);
    EXPECT_EQ(wind->params.strength, 2);
    EXPECT_EQ(wind->params.scale, 5);
    auto saved = adopt(new io::CAttributes());
    wind->serializeAttributes(saved.get(), nullptr);
    EXPECT_EQ(saved->getInt("type"), 1);
    EXPECT_EQ(saved->getFloat("frequency"), 4);

    auto deflector = adopt(new CDeflectorForceSceneNode(CColladaDatabase(), nullptr));
    // Each number differs from the others, so two fields swapped while saving or loading would
    // show. The transform can be null because no force is bound or applied here.
    deflector->params = {nullptr, 0.5f, 0.1f, 0.2f, 0.3f, 0.4f, 6, 7};
    auto walls = adopt(new io::CAttributes());
    deflector->serializeAttributes(walls.get(), nullptr);
    auto copy = adopt(new CDeflectorForceSceneNode(CColladaDatabase(), nullptr));
    copy->deserializeAttributes(walls.get(), nullptr);
    const SDeflectorParams& p = copy->params;
    EXPECT_EQ(p.bounce, 0.5f);
    EXPECT_EQ(p.variation, 0.1f);
    EXPECT_EQ(p.chaos, 0.2f);
    EXPECT_EQ(p.friction, 0.3f);
    EXPECT_EQ(p.inheritVelocity, 0.4f);
    EXPECT_EQ(p.width, 6);
    EXPECT_EQ(p.length, 7);
}

TEST_F(ForceNodes, EveryBindMakesANewForceAndDeflectorsRunLast)
{
    auto system = makeSystemNode();
    auto deflector = adopt(new CDeflectorForceSceneNode(CColladaDatabase(), nullptr));
    auto gravity = adopt(new CGravityForceSceneNode(CColladaDatabase(), nullptr));
    auto wind = adopt(new CWindForceSceneNode(CColladaDatabase(), nullptr));
    deflector->bind(system.get());
    gravity->bind(system.get());
    gravity->bind(system.get());
    wind->bind(system.get());
    PForcesModel<SParticle>& model = forcesOf(*system);
    ASSERT_EQ(model.forces.size(), 4u);
    EXPECT_NE(model.forces[1].get(), model.forces[2].get());
    system->getParticleSystem()->update(0);
    EXPECT_EQ(model.forces[3]->getParams(), &deflector->params);
    EXPECT_EQ(model.forces[3]->getPriority(), 1);
    int gravities = 0;
    // Nothing is assumed about the order among the three forces of priority 0, so the gravity ones
    // are counted instead of looked up by index. Matching on the address of params also shows that
    // both forces refer to the node's own block.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(model.forces[i]->getPriority(), 0);
        gravities += model.forces[i]->getParams() == &gravity->params;
    }
    EXPECT_EQ(gravities, 2);

    // A node without a system binds nothing.
    auto bare = adopt(new CParticleSystemSceneNode(CColladaDatabase(), SEmitterDescription{}, nullptr, nullptr));
    // This node never had initParticleSystem called. Neither this call nor the next has an
    // expectation after it: they pass by returning.
    gravity->bind(bare.get());
    gravity->bind(static_cast<CParticleSystemSceneNode*>(nullptr));
}

TEST_F(ForceNodes, AMovedDeflectorKicksWhatItHitsByItsDisplacement)
{
    auto system = makeSystemNode();
    IParticleSystem<SParticle>& ps = *system->getParticleSystem();
    ps.setParameter("BirthRate", 0.0f);
    ps.init();
    auto deflector = adopt(new CDeflectorForceSceneNode(CColladaDatabase(), nullptr));
    // Bounce 1 with no variation, chaos or friction gives an exact reversal, and the 1 before the
    // two sizes passes on the deflector's whole displacement.
    deflector->params = {deflector->params.transform, 1, 0, 0, 0, 1, 10, 10};
    // Has to come before bind, which records the transformation of that moment as lastTransform;
    // the first displacement is measured from it.
    deflector->updateAbsolutePosition(false);
    deflector->bind(system.get());
    auto* bound = dynamic_cast<PForceProxy<SParticle, PDeflector>*>(forcesOf(*system).forces[0].get());
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->lastTransform, deflector->getAbsoluteTransformation());

    // Sets the system's clock to 0 before the particle exists, so the later update(0.1f) is a step
    // of exactly 0.1.
    ps.update(0);
    SParticle particle;
    particle.position = {0, 0, 1};
    particle.velocity = {0, 0, -20};
    particle.lifetime = 100;
    ps.particles.push_back(particle);
    deflector->setPosition(0.5f, -0.25f, 0);
    deflector->updateAbsolutePosition(false);
    // At -20 the particle travels 2 units in this step and crosses the plane z = 0 from z = 1. The
    // kick is the displacement itself, not divided by the step: x gains 0.5, not 5.
    ps.update(0.1f);
    ASSERT_EQ(ps.particles.size(), 1u);
    EXPECT_NEAR(ps.particles[0].velocity.x, 0.5f, 1e-5f);
    EXPECT_NEAR(ps.particles[0].velocity.y, -0.25f, 1e-5f);
    EXPECT_NEAR(ps.particles[0].velocity.z, 20, 1e-5f);
}

// A force node taken out of its scene while systems of both kinds are bound
// to it: their forces keep acting as the node last stood, at every step.
TEST_F(ForceNodes, ASystemOutlivesTheForceNodesBoundToIt)
{
    auto first = makeSystemNode();
    auto newer = makeNewerSystemNode();
    auto scene = adopt(new scene::CEmptySceneNode(0));
    auto* gravity = new CGravityForceSceneNode(CColladaDatabase(), nullptr);
    auto* wind = new CWindForceSceneNode(CColladaDatabase(), nullptr);
    auto* deflector = new CDeflectorForceSceneNode(CColladaDatabase(), nullptr);
    // A planar pull of 0.5 units/s per second along z; no wind; a deflector
    // far away from the particles.
    gravity->params.strength = 0.0005f;
    deflector->params = {deflector->params.transform, 1, 0, 0, 0, 1, 1, 1};
    deflector->setPosition(0, 0, -100);
    for (CForceSceneNode* node : std::initializer_list<CForceSceneNode*>{gravity, wind, deflector})
    {
        scene->addChild(node);
        // Gives up the reference from new, leaving the node to the scene. The raw pointers are
        // therefore not used again once the nodes are removed.
        node->drop();
        node->updateAbsolutePosition(false);
        node->bind(first.get());
        node->bind(newer.get());
    }
    for (CForceSceneNode* node : std::initializer_list<CForceSceneNode*>{gravity, wind, deflector})
    {
        node->remove();
    }
    scene = nullptr;

    // Generic because the two kinds of system have different types. A failed ASSERT leaves only
    // this lambda, so the second system is still checked after the first fails.
    const auto step = [](auto& system)
    {
        system.setParameter("BirthRate", 0.0f);
        system.init();
        system.update(0);
        system.particles.emplace_back();
        system.particles.back().lifetime = 100;
        system.update(1);
        // Each step adds 0.5 to the velocity before the particle moves: the speeds are 0.5 and 1,
        // so z goes to 0.5 and then 1.5. Moving first would end at 0.5.
        system.update(2);
        ASSERT_EQ(system.getParticleCount(), 1u);
        EXPECT_FLOAT_EQ(system.particles[0].velocity.z, 1.0f);
        EXPECT_FLOAT_EQ(system.particles[0].position.z, 1.5f);
    };
    step(*first->getParticleSystem());
    step(*newer->getParticleSystem());
}

} // namespace
} // namespace travik::ps::test
