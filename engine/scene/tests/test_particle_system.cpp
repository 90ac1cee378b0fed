// The emitter-and-affector particle node: a pinned-seed run against the
// particles that tests/particle_reference.py computes on its own, the
// limit, expiry and box rules with an emitter that hands out given
// particles, the attribute form, scene files and copies.
#include "engine/core/Randomizer.h"
#include "engine/core/Timer.h"
#include "engine/io/attributes/CAttributes.h"
#include "engine/scene/CParticleAffectors.h"
#include "engine/scene/CParticleEmitters.h"
#include "engine/scene/CParticleSystemSceneNode.h"
#include "engine/scene/IAnimatedMeshSceneNode.h"
#include "engine/scene/tests/SceneFolderTestSupport.h"
#include "engine/testing/BuiltInTestEffects.h"
#include "engine/video/material/CMaterialRendererManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace scenetest
{
namespace
{

// Hands out the particles it is given, once each.
class CGivenEmitter : public IParticleEmitter
{
public:
    // The pointer given out refers to handedOut, which therefore has to live until the node has
    // copied the particles. It stays valid until the next call. Both time arguments are ignored:
    // what is emitted depends on next alone.
    std::int32_t emitt(std::uint32_t, std::uint32_t, SParticle*& out) override
    {
        handedOut = std::move(next);
        // A moved-from vector has an unspecified content, so clearing it is what ensures that the
        // same particles are not handed out twice.
        next.clear();
        out = handedOut.data();
        return static_cast<std::int32_t>(handedOut.size());
    }
    void setDirection(const core::vector3df&) override {}
    void setMinParticlesPerSecond(std::uint32_t) override {}
    // The maximum rate is stored because the node reads it: at 0 it stops asking for particles.
    // The other setters have nothing to act on.
    void setMaxParticlesPerSecond(std::uint32_t rate) override { maxRate = rate; }
    void setMinStartColor(const video::SColor&) override {}
    void setMaxStartColor(const video::SColor&) override {}
    const core::vector3df& getDirection() const override { return direction; }
    std::uint32_t getMinParticlesPerSecond() const override { return 1; }
    std::uint32_t getMaxParticlesPerSecond() const override { return maxRate; }
    const video::SColor& getMinStartColor() const override { return color; }
    const video::SColor& getMaxStartColor() const override { return color; }

    std::vector<SParticle> next;
    std::vector<SParticle> handedOut;
    std::uint32_t maxRate = 10;
    core::vector3df direction;
    video::SColor color;
};

// An animated-mesh node that only knows how to copy itself.
class CStillAnimatedNode : public IAnimatedMeshSceneNode
{
public:
    // The counter lets a test see when a copy that it does not own is destroyed.
    CStillAnimatedNode() : IAnimatedMeshSceneNode(-1, {0, 0, 0}, core::quaternion(0, 0, 0, 1), {1, 1, 1}) { ++alive; }
    ~CStillAnimatedNode() override { --alive; }
    void render(void*) override {}
    const core::aabbox3d<float>& getBoundingBox() const override { return box; }
    // The copy carries the one reference it was born with, and that belongs to the caller. The
    // members taken over include the name, which the clone test checks.
    ISceneNode* clone() override
    {
        auto* copy = new CStillAnimatedNode;
        copy->cloneMembers(this);
        return copy;
    }
    void setCurrentFrame(float) override {}
    bool setFrameLoop(std::int32_t, std::int32_t) override { return true; }
    void setAnimationSpeed(float) override {}
    IShadowVolumeSceneNode* addShadowVolumeSceneNode(const boost::intrusive_ptr<const IMesh>&, std::int32_t, bool,
                                                     float) override
    {
        return nullptr;
    }
    float getFrameNr() const override { return 0.0f; }
    std::int32_t getStartFrame() const override { return 0; }
    std::int32_t getEndFrame() const override { return 0; }
    void setLoopMode(bool) override {}
    void setAnimationEndCallback(IAnimationEndCallBack*) override {}
    void setMesh(const boost::intrusive_ptr<IAnimatedMesh>&) override {}
    boost::intrusive_ptr<IAnimatedMesh> getMesh() override { return nullptr; }
    void setRenderFromIdentity(bool) override {}

    core::aabbox3d<float> box;
    // Shared by all instances and never reset, so a node that outlived its test would upset the
    // counts in a later one.
    static inline int alive = 0;
};

// Sets both velocities alike, because the node turns the start velocity and moves the particle by
// the other. Fields not named here are zero, the start time among them.
SParticle particle(const core::vector3df& position, std::uint32_t endTime,
                   const core::vector3df& velocity = {0, 0, 0})
{
    SParticle p{};
    p.position = position;
    p.velocity = velocity;
    p.startVelocity = velocity;
    p.endTime = endTime;
    return p;
}

class ParticleTest : public SceneManagerTest
{
protected:
    void SetUp() override
    {
        SceneManagerTest::SetUp();
        // Emitters draw from a global random sequence. Restarting it before each test makes the
        // pinned run independent of the tests before it.
        os::Randomizer::reset();
        node = adopt(new CParticleSystemSceneNode(true, 7, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}));
        given = adopt(new CGivenEmitter);
    }
    void TearDown() override
    {
        // Materials go before the driver their shaders belong to.
        node = nullptr;
        given = nullptr;
        SceneManagerTest::TearDown();
    }

    // The node's emitter made by the given node's create call, attached.
    void useGiven()
    {
        node->setEmitter(given.get());
        // The first step after attaching only records the time, so a next step at 1001 covers
        // exactly 1 ms. Fill given->next after this call.
        node->doParticleSystem(1000);
    }

    SBuiltInEffects effects;
    // Declared before the node, which may refer to it until it goes.
    FakeSceneManager fake;
    boost::intrusive_ptr<CParticleSystemSceneNode> node;
    boost::intrusive_ptr<CGivenEmitter> given;
};

// One grey value stands for red, green and blue, since the emitter in this run goes from black to
// white with a single draw per particle.
struct SExpected
{
    std::uint32_t start;
    std::uint32_t end;
    float y;
    std::uint32_t grey;
};

// The first step only records the time; from then on the point emitter's
// draws decide rates, lives and colours. Expected values from
// tests/particle_reference.py.
TEST_F(ParticleTest, PinnedSeedRunMatchesTheReference)
{
    // An angle of 0 keeps the flight straight along y, so y is enough to check the movement: 0.01
    // per ms, or 0.1 for each step of 10 ms.
    IParticleEmitter* emitter = node->createPointEmitter({0, 0.01f, 0}, 100, 150, video::SColor(0, 0, 0, 255),
                                                         video::SColor(255, 255, 255, 255), 50, 90, 0);
    node->setEmitter(emitter);
    // The node has its own reference now, so the one from the create call is given up.
    emitter->drop();
    node->setParticlesAreGlobal(false);
    node->doParticleSystem(1000);
    EXPECT_EQ(node->getNumberOfParticles(), 0u);
    // Particles after the steps at 1010, 1020 and so on up to 1200. Lives last 50 to 90 ms, so the
    // count first climbs and then hovers as early particles expire.
    const std::uint32_t counts[] = {1, 2, 3, 4, 5, 6, 7, 7, 8, 8, 8, 7, 7, 7, 8, 7, 8, 9, 8, 7};
    for (std::uint32_t step = 0; step < 20; ++step)
    {
        node->doParticleSystem(1010 + 10 * step);
        EXPECT_EQ(node->getNumberOfParticles(), counts[step]) << "at " << 1010 + 10 * step;
    }
    // A new particle already moves in the step that emits it: the one started at 1200 is at 0.1,
    // and the one started at 1140 has made seven moves and is at 0.7. That one also ends at 1200
    // and is still present at that time.
    const SExpected expected[] = {
        {1140, 1200, 0.699999928f, 232}, {1150, 1202, 0.599999964f, 214}, {1160, 1227, 0.49999997f, 140},
        {1170, 1221, 0.399999976f, 168}, {1180, 1243, 0.299999982f, 109}, {1190, 1248, 0.199999988f, 147},
        {1200, 1272, 0.099999994f, 122},
    };
    const std::vector<SParticle>& particles = node->getParticles();
    ASSERT_EQ(particles.size(), std::size(expected));
    for (std::size_t i = 0; i < particles.size(); ++i)
    {
        EXPECT_EQ(particles[i].startTime, expected[i].start) << i;
        EXPECT_EQ(particles[i].endTime, expected[i].end) << i;
        // Exact comparison on purpose: y is a sum of small steps, so the rounding of each addition
        // is part of the expected value. Reordering the arithmetic can break this without any
        // visible change on screen.
        EXPECT_EQ(particles[i].position.y, expected[i].y) << i;
        EXPECT_EQ(particles[i].color, video::SColor(expected[i].grey, expected[i].grey, expected[i].grey, 255)) << i;
    }
}

TEST_F(ParticleTest, EmissionStopsAtTheLimit)
{
    useGiven();
    given->next.assign(16200, particle({0, 0, 0}, 5000));
    node->doParticleSystem(1001);
    // Of these 100, 50 fit: 16200 + 50 = 16250. A batch that goes over the limit is cut, not
    // refused as a whole.
    given->next.assign(100, particle({0, 0, 0}, 5000));
    node->doParticleSystem(1002);
    EXPECT_EQ(node->getNumberOfParticles(), 16250u);
    // At the limit even a single particle is turned away. None of the earlier ones has expired, as
    // they live until 5000.
    given->next.assign(1, particle({0, 0, 0}, 5000));
    node->doParticleSystem(1003);
    EXPECT_EQ(node->getNumberOfParticles(), 16250u);
}

// A particle lives through its end time and leaves the step after; the
// others keep their order. Emission pauses while the node is hidden or the
// emitter's rate is 0, and the particles still age.
TEST_F(ParticleTest, ExpiryKeepsTheOrderOfTheRest)
{
    useGiven();
    for (std::uint32_t i = 0; i < 6; ++i)
    {
        // Even x ends at 1010 and odd x at 1020, so the ones that expire first are spread between
        // those that stay.
        given->next.push_back(particle({static_cast<float>(i), 0, 0}, i % 2 == 0 ? 1010 : 1020, {0, 1, 0}));
    }
    node->doParticleSystem(1010);
    ASSERT_EQ(node->getNumberOfParticles(), 6u);
    // Moved for 10 ms at 1 per ms. Its end time is this very step, and it is still there.
    EXPECT_EQ(node->getParticles()[0].position, core::vector3df(0, 10, 0));
    node->setVisible(false);
    // This particle would live until 5000, so it would show up in either of the counts below if
    // the node emitted while hidden or at rate 0. It stays waiting in the emitter throughout.
    given->next.push_back(particle({9, 0, 0}, 5000));
    node->doParticleSystem(1011);
    std::vector<float> xs;
    for (const SParticle& p : node->getParticles())
        xs.push_back(p.position.x);
    // Filling a gap with the last particle would be quicker but would break this order.
    EXPECT_EQ(xs, (std::vector<float>{1, 3, 5}));
    // 10 from the step before plus 1 for the step taken while hidden.
    EXPECT_EQ(node->getParticles()[1].position.y, 11.0f);
    node->setVisible(true);
    given->maxRate = 0;
    node->doParticleSystem(1021);
    EXPECT_EQ(node->getNumberOfParticles(), 0u);
}

// Each case emits one resting particle, so its place does not change with the step and the box can
// be worked out by hand.
struct SBoxCase
{
    const char* name;
    bool global;
    core::vector3df translation;
    core::vector3df emitted;
    core::dimension2d<float> size;
    core::aabbox3d<float> box;
};

// The box grows from the node's origin (local) or its world position
// (global) around the moved particles, by half the larger particle side,
// and is then taken into the node's space.
TEST_F(ParticleTest, BoxesInNodeSpace)
{
    // Local: half of 10 is 5, so the span from (0, 0, 0) to (1, 2, 3) grows to -5 and to (6, 7,
    // 8). Global: the node is at x = 100 and the particle at 101; widened by 1 that is 99 to 102,
    // which is -1 to 2 in the node's space.
    const SBoxCase cases[] = {
        {"local", false, {0, 0, 0}, {1, 2, 3}, {4, 10}, {-5, -5, -5, 6, 7, 8}},
        {"global, moved by (100, 0, 0)", true, {100, 0, 0}, {1, 0, 0}, {2, 2}, {-1, -1, -1, 2, 1, 1}},
    };
    for (const SBoxCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        node = adopt(new CParticleSystemSceneNode(true, 7, c.translation, {0, 0, 0}, {1, 1, 1}));
        // The node is outside any scene, so its absolute transformation has to be computed here
        // before particles are placed with it.
        node->updateAbsolutePosition(false);
        node->setParticlesAreGlobal(c.global);
        node->setParticleSize(c.size);
        useGiven();
        given->next.push_back(particle(c.emitted, 5000));
        node->doParticleSystem(1001);
        EXPECT_EQ(node->getBoundingBox(), c.box);
    }
    // A transformation without inverse collapses the box onto the origin.
    node = adopt(new CParticleSystemSceneNode(true, 7, {3, 4, 5}, {0, 0, 0}, {0, 0, 0}));
    // The scale of (0, 0, 0) is what leaves the matrix without an inverse. The box cannot be taken
    // back into the node's space, so a fixed empty one is expected.
    node->updateAbsolutePosition(false);
    useGiven();
    given->next.push_back(particle({1, 1, 1}, 5000));
    node->doParticleSystem(1001);
    EXPECT_EQ(node->getBoundingBox(), core::aabbox3d<float>(0, 0, 0, 0, 0, 0));
}

// Emitted start velocities turn with the node; positions of global
// particles are placed in the world.
TEST_F(ParticleTest, EmittedParticlesTakeTheNodesTransformation)
{
    // A quarter turn about y takes x onto the z axis.
    node = adopt(new CParticleSystemSceneNode(true, 7, {10, 0, 0}, {0, 1.5707964f, 0}, {1, 1, 1}));
    node->updateAbsolutePosition(false);
    useGiven();
    // Position and both velocities point along x, so whichever of them is turned moves to the z
    // axis and can be told apart from the one that is not.
    given->next.push_back(particle({1, 0, 0}, 5000, {1, 0, 0}));
    node->doParticleSystem(1001);
    const SParticle& p = node->getParticles()[0];
    EXPECT_NEAR(p.startVelocity.x, 0.0f, 1e-6f);
    // The test leaves open to which side the quarter turn goes, so the sign is dropped here and
    // taken from the particle itself for the position below.
    EXPECT_NEAR(std::fabs(p.startVelocity.z), 1.0f, 1e-6f);
    EXPECT_EQ(p.velocity, core::vector3df(1, 0, 0));
    // Placed at (10, 0, ±1), then moved for 1 ms by the velocity, which
    // is not turned.
    EXPECT_NEAR(p.position.x, 11.0f, 1e-5f);
    // Position and start velocity began as the same vector and had the same turn, so their z
    // values agree. The movement along x adds nothing to z.
    EXPECT_NEAR(p.position.z, p.startVelocity.z, 1e-5f);
}

TEST_F(ParticleTest, RegistersOnlyWithParticlesAndAMaterial)
{
    node->setSceneManager(&fake);
    useGiven();
    // Without particles nothing is registered, yet the call returns true.
    EXPECT_TRUE(node->onRegisterSceneNode());
    given->next.push_back(particle({0, 0, 0}, 5000));
    node->doParticleSystem(1001);
    // Now there is a particle but still no material, so the list must remain empty.
    EXPECT_TRUE(node->onRegisterSceneNode());
    EXPECT_TRUE(fake.registrations.empty());
    // getMaterial() gives a reference to the node's own slot, which is how the material is set.
    node->getMaterial(0) =
        driver->getMaterialRendererManager()->createMaterialInstance(video::EMT_UNLIT_NON_TEXTURED);
    node->onRegisterSceneNode();
    ASSERT_EQ(fake.registrations.size(), 1u);
    EXPECT_EQ(fake.registrations[0].node, node.get());
    EXPECT_EQ(fake.registrations[0].pass, ESNRP_AUTOMATIC);
    EXPECT_EQ(fake.registrations[0].layer, 0x7FFFFFFF);
}

TEST_F(ParticleTest, AnimationStepsOnTheEngineTimer)
{
    node = adopt(new CParticleSystemSceneNode(true, 7, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}));
    node->setEmitter(given.get());
    os::Timer::setTime(5000);
    // The argument is not used as the time: the step is recorded at 5000, the value of the engine
    // timer.
    node->onAnimate(1);
    EXPECT_EQ(node->getLastEmitTime(), 5000u);
    os::Timer::stopTimer();
    os::Timer::setTime(6000);
    // With the timer stopped no step is taken, even though the time has been set forward.
    node->onAnimate(2);
    EXPECT_EQ(node->getLastEmitTime(), 5000u);
    // The timer is global, so it must run again for the tests that follow.
    os::Timer::startTimer();
}

// Written and read back, a node keeps its emitter's settings and its
// affectors; a node without emitter writes no kind, and reading an emitter
// kind that is not made keeps neither emitter nor affectors.
TEST_F(ParticleTest, AttributesRoundTrip)
{
    IParticleBoxEmitter* box = node->createBoxEmitter({-1, 0, -2, 3, 4, 2}, {0, 0.5f, 0}, 20, 40,
                                                      video::SColor(1, 2, 3, 4), video::SColor(5, 6, 7, 8), 300,
                                                      600, 15);
    node->setEmitter(box);
    box->drop();
    IParticleAffector* fade = node->createFadeOutParticleAffector(video::SColor(9, 9, 9, 9), 250);
    IParticleAffector* gravity = node->createGravityAffector({0, -1, 0}, 700);
    node->addAffector(fade);
    node->addAffector(gravity);
    fade->drop();
    gravity->drop();
    node->setParticleSize({3, 6});
    node->setParticlesAreGlobal(false);

    auto attributes = adopt(new io::CAttributes(nullptr));
    node->serializeAttributes(attributes.get(), nullptr);
    // Built with another id and default settings, so whatever matches below must have come through
    // the attributes.
    auto copy = adopt(new CParticleSystemSceneNode(true, 1, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}));
    copy->deserializeAttributes(attributes.get(), nullptr);
    // The cast checks that the emitter was made again as a box emitter and not as some other kind.
    auto* emitter = dynamic_cast<CParticleBoxEmitter*>(copy->getEmitter());
    ASSERT_NE(emitter, nullptr);
    // The attributes keep the box's size but not its place. The original spans 4 on each axis,
    // from -1 to 3, 0 to 4 and -2 to 2, and comes back centred on the origin as -2 to 2.
    EXPECT_EQ(emitter->getBox(), core::aabbox3d<float>(-2, -2, -2, 2, 2, 2));
    EXPECT_EQ(emitter->getDirection(), core::vector3df(0, 0.5f, 0));
    EXPECT_EQ(emitter->getMaxParticlesPerSecond(), 40u);
    EXPECT_EQ(emitter->getMinStartColor(), video::SColor(1, 2, 3, 4));
    EXPECT_EQ(emitter->getMaxLifeTime(), 600u);
    EXPECT_EQ(emitter->getMaxAngleDegrees(), 15);
    // Affectors come back in the order in which they were added, which the two indexes below rely
    // on.
    ASSERT_EQ(copy->getAffectors().size(), 2u);
    auto* readFade = dynamic_cast<CParticleFadeOutAffector*>(copy->getAffectors()[0]);
    auto* readGravity = dynamic_cast<CParticleGravityAffector*>(copy->getAffectors()[1]);
    ASSERT_NE(readFade, nullptr);
    ASSERT_NE(readGravity, nullptr);
    EXPECT_EQ(readFade->getFadeOutTime(), 250.0f);
    EXPECT_EQ(readFade->getTargetColor(), video::SColor(9, 9, 9, 9));
    EXPECT_EQ(readGravity->getGravity(), core::vector3df(0, -1, 0));
    EXPECT_EQ(copy->getParticleSize(), core::dimension2d<float>(3, 6));
    EXPECT_FALSE(copy->getParticlesAreGlobal());

    auto empty = adopt(new io::CAttributes(nullptr));
    node->setEmitter(nullptr);
    node->serializeAttributes(empty.get(), nullptr);
    // The attribute is written even without an emitter; its value matches none of the names, hence
    // the -1.
    ASSERT_TRUE(empty->existsAttribute("Emitter"));
    EXPECT_EQ(empty->getEnum("Emitter", ParticleEmitterTypeNames), -1);

    auto ring = adopt(new io::CAttributes(nullptr));
    copy->serializeAttributes(ring.get(), nullptr);
    // Everything else in this set is valid, the two affectors included. The unknown kind alone
    // makes the node give up its present emitter and leave the affectors unread.
    ring->setAttribute("Emitter", "Ring", ParticleEmitterTypeNames);
    copy->deserializeAttributes(ring.get(), nullptr);
    EXPECT_EQ(copy->getEmitter(), nullptr);
    EXPECT_TRUE(copy->getAffectors().empty());
}

// The copy shares the affectors, gets its own emitter of the same kind and
// settings and its own material, keeps the transformation and no particles.
TEST_F(ParticleTest, CloneRemakesTheEmitterAndSharesTheAffectors)
{
    // Turned about all three axes, so a rotation that is lost or rebuilt in the wrong order shows
    // up in the comparison at the end.
    node = adopt(new CParticleSystemSceneNode(true, 7, {1, 2, 3}, {0.3f, 1.1f, -0.4f}, {2, 2, 2}));
    IParticleSphereEmitter* sphere = node->createSphereEmitter({4, 5, 6}, 2.5f, {0, 1, 0}, 30, 60,
                                                               video::SColor(10, 20, 30, 40),
                                                               video::SColor(50, 60, 70, 80), 100, 200, 45);
    node->setEmitter(sphere);
    sphere->drop();
    IParticleAffector* spin = node->createSpinAffector(500, 0.0f);
    node->addAffector(spin);
    spin->drop();
    node->getMaterial(0) =
        driver->getMaterialRendererManager()->createMaterialInstance(video::EMT_UNLIT_NON_TEXTURED);
    node->doParticleSystem(1000);
    // 100 ms at 30 to 60 particles per second is time enough to emit. The assertion below matters
    // because an empty original would make the check for an empty copy meaningless.
    node->doParticleSystem(1100);
    ASSERT_GT(node->getNumberOfParticles(), 0u);

    auto copy = adopt(static_cast<CParticleSystemSceneNode*>(node->clone()));
    auto* emitter = dynamic_cast<CParticleSphereEmitter*>(copy->getEmitter());
    ASSERT_NE(emitter, nullptr);
    EXPECT_NE(copy->getEmitter(), node->getEmitter());
    EXPECT_EQ(emitter->getCenter(), core::vector3df(4, 5, 6));
    EXPECT_EQ(emitter->getRadius(), 2.5f);
    EXPECT_EQ(emitter->getMinParticlesPerSecond(), 30u);
    EXPECT_EQ(emitter->getMaxStartColor(), video::SColor(50, 60, 70, 80));
    EXPECT_EQ(emitter->getMinLifeTime(), 100u);
    EXPECT_EQ(emitter->getMaxAngleDegrees(), 45);
    // Compares pointers, so the copy must hold the same affector objects and not equal ones.
    EXPECT_EQ(copy->getAffectors(), node->getAffectors());
    EXPECT_EQ(copy->getNumberOfParticles(), 0u);
    // The time of the last step is carried over although the particles are not.
    EXPECT_EQ(copy->getLastEmitTime(), 1100u);
    ASSERT_NE(copy->getMaterial(0u), nullptr);
    EXPECT_NE(copy->getMaterial(0u), node->getMaterial(0u));
    EXPECT_EQ(copy->getPosition(), core::vector3df(1, 2, 3));
    const core::quaternion a = node->getRotation();
    const core::quaternion b = copy->getRotation();
    // A quaternion and its negative describe the same rotation, so the absolute value of the dot
    // product is compared with 1 instead of the components one by one.
    EXPECT_NEAR(std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w), 1.0f, 1e-5f);
}

// The emitter holds no reference to its animated-mesh node, so the copy of
// a node with such an emitter keeps the node copy it made: alive while the
// copy's emitter points at it, released with the copy.
TEST_F(ParticleTest, CloneKeepsTheCopiedAnimatedMeshNodeAlive)
{
    auto animated = adopt(new CStillAnimatedNode);
    animated->setName("flag");
    IParticleAnimatedMeshSceneNodeEmitter* emitter = node->createAnimatedMeshSceneNodeEmitter(
        animated.get(), true, {0, 1, 0}, 2.0f, 3, true, 5, 10, video::SColor(0u), video::SColor(~0u), 100, 200, 7);
    node->setEmitter(emitter);
    emitter->drop();
    auto copy = adopt(static_cast<CParticleSystemSceneNode*>(node->clone()));
    auto* copied = dynamic_cast<CParticleAnimatedMeshSceneNodeEmitter*>(copy->getEmitter());
    ASSERT_NE(copied, nullptr);
    IAnimatedMeshSceneNode* copiedNode = copied->getAnimatedMeshSceneNode();
    ASSERT_NE(copiedNode, nullptr);
    // The copy's emitter must not point at the original node, which may be destroyed before the
    // copy is.
    EXPECT_NE(copiedNode, animated.get());
    EXPECT_STREQ(copiedNode->getName(), "flag");
    // That single reference belongs to the copied particle node, since the emitter takes none.
    EXPECT_EQ(copiedNode->getReferenceCount(), 1);
    EXPECT_EQ(copied->getMBNumber(), 3);
    EXPECT_EQ(copied->getNormalDirectionModifier(), 2.0f);
    EXPECT_EQ(copied->getMaxAngleDegrees(), 7);
    // The original and its copy. This count assumes that no such node was left over from before.
    EXPECT_EQ(CStillAnimatedNode::alive, 2);
    // Releasing the particle node must also release the node copy it kept; the original is still
    // held by the local handle.
    copy = nullptr;
    EXPECT_EQ(CStillAnimatedNode::alive, 1);
}

using ParticleFileTest = SceneFolderTest<>;

TEST_F(ParticleFileTest, FactoryMadeNodeComesBackFromASceneFile)
{
    auto* made = dynamic_cast<CParticleSystemSceneNode*>(manager->addSceneNode("particleSystem"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getType(), ESNT_PARTICLE_SYSTEM);
    // The factory gives the node no emitter, so one found after loading must have come from the
    // file.
    EXPECT_EQ(made->getEmitter(), nullptr);
    made->setName("smoke");
    IParticleEmitter* point = made->createPointEmitter({0, 0.2f, 0}, 7, 9, video::SColor(0, 0, 0, 255),
                                                       video::SColor(255, 0, 0, 255), 1000, 1500, 20);
    made->setEmitter(point);
    point->drop();
    IParticleAffector* size = made->createSizeAffector(3.0f, 0.0f, 400, 100);
    made->addAffector(size);
    size->drop();
    ASSERT_TRUE(manager->saveScene("smoke.xml"));

    // A second manager with a scene of its own, on the same driver and file system: the node found
    // in it cannot be the one that was saved.
    auto second = adopt(new CSceneManager(driver.get(), fileSystem.get(), nullptr, nullptr, nullptr));
    ASSERT_TRUE(second->loadScene("smoke.xml"));
    // The pointer is borrowed from the scene of the second manager and is valid while that scene
    // holds the node.
    auto* loaded =
        dynamic_cast<CParticleSystemSceneNode*>(second->getRootSceneNode()->getSceneNodeFromName("smoke"));
    ASSERT_NE(loaded, nullptr);
    auto* emitter = dynamic_cast<CParticlePointEmitter*>(loaded->getEmitter());
    ASSERT_NE(emitter, nullptr);
    EXPECT_EQ(emitter->getDirection(), core::vector3df(0, 0.2f, 0));
    EXPECT_EQ(emitter->getMaxParticlesPerSecond(), 9u);
    EXPECT_EQ(emitter->getMinLifeTime(), 1000u);
    // The count is asserted first because the next line reads index 0.
    ASSERT_EQ(loaded->getAffectors().size(), 1u);
    EXPECT_EQ(loaded->getAffectors()[0]->getType(), EPAT_SIZE);
}

} // namespace
} // namespace scenetest
