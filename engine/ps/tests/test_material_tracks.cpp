// The database particle nodes hook their material's animations to the
// system: particles take the animated colour and texture offset at their
// age, and the newer kind its scales over life from animations named after
// the emitter, read from databases written by tools/bdaegen.
#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaResFileManager.h"
#include "engine/core/InitializationSteps.h"
#include "engine/io/CFileSystem.h"
#include "engine/ps/CParticleSystemSceneNode.h"
#include "engine/ps/CTravikNewParticleSystemSceneNode.h"
#include "engine/testing/EngineEnvironment.h"
#include "engine/testing/TempFolder.h"
#include "engine/testing/TestPaths.h"
#include "engine/video/CNullDriver.h"
#include "engine/video/material/CMaterialRendererManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <string>

namespace travik::ps::test
{
namespace
{

using collada::CParticleSystemSceneNode;

class MaterialTracks : public ::travik::test::TempFolderTest
{
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        const std::string make = "cd '" + m_root.string() + "' && /usr/bin/python3 '" + travik::test::sourceDir() + "/tools/bdaegen/bdaegen.py' fixtures > /dev/null";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        m_fileSystem = adopt(new io::CFileSystem);
        ASSERT_TRUE(m_fileSystem->changeWorkingDirectoryTo((m_root / "fixtures").c_str()));
        m_driver.reset(new video::CNullDriver(nullptr, video::SDriverParameters{{64, 64}, 0x10000, 0x2000,
                                                                                 m_fileSystem.get()}));
        m_manager = adopt(new collada::CResFileManager(m_fileSystem.get(), m_driver->getTextureManager()));
        CParticleSystemSceneNode::deleteSharedBuffer();
    }

    void TearDown() override
    {
        m_node = nullptr;
        CParticleSystemSceneNode::deleteSharedBuffer();
        m_manager = nullptr;
        m_driver.reset();
        TempFolderTest::TearDown();
    }

    // The fountain's node of the file, with one material named `material`,
    // initialised.
    CParticleSystemSceneNode& makeNode(const char* file, const char* material)
    {
        const collada::CColladaDatabase db(file);
        EXPECT_TRUE(db.isValid()) << file;
        const collada::SEmitter* emitter = db.getEmitter("fountain-smoke");
        EXPECT_NE(emitter, nullptr);
        m_node = adopt(new CParticleSystemSceneNode(db, SEmitterDescription::read(db, *emitter), nullptr, nullptr));
        m_node->initParticleSystem(m_driver.get(), true);
        m_node->addMaterial(video::CMaterial::allocate(
            m_driver->getMaterialRendererManager()->createPinkWireFrameMaterialRenderer("plain"), material));
        m_node->init();
        return *m_node;
    }

    template <class T> static T parameter(CParticleSystemSceneNode& node, const char* name)
    {
        const T* value = node.getParticleSystem()->getParameter<T>(name);
        EXPECT_NE(value, nullptr) << name;
        return value != nullptr ? *value : T{};
    }

    boost::intrusive_ptr<io::CFileSystem> m_fileSystem;
    std::unique_ptr<video::CNullDriver> m_driver;
    boost::intrusive_ptr<collada::CResFileManager> m_manager;
    boost::intrusive_ptr<CParticleSystemSceneNode> m_node;
};

TEST_F(MaterialTracks, ParticlesTakeTheMaterialsAnimatedColourAndOffsetAtTheirAge)
{
    // Keys at 0, 1000 and 2000 ms: colours (255, 0, 0, 255), (0, 255, 0,
    // 255), (0, 0, 255, 128) and offsets u 0, 0.5, 1. Byte colours are
    // interpolated and truncated, e.g. at 250 ms red 255 - 0.25 x 255 =
    // 191.25 -> 191; at 1500 ms alpha 255 - 0.5 x 127 = 191.5 -> 191. The
    // texture offset is not interpolated: it holds the key at or before.
    struct SCase
    {
        float age;
        video::SColor colour;
        float offsetU;
    };
    const SCase cases[] = {
        {0.0f, {255, 0, 0, 255}, 0.0f},    {0.25f, {191, 63, 0, 255}, 0.0f},
        {1.0f, {0, 255, 0, 255}, 0.5f},    {1.5f, {0, 127, 127, 191}, 0.5f},
        {1.9f, {0, 25, 229, 140}, 0.5f},   {2.0f, {0, 0, 255, 128}, 1.0f},
    };
    // The keys inside the image, and read from the file after it: those
    // live only while the node holds their block.
    for (const char* file : {"particles-animated.bdae", "particles-streamed.bdae"})
    {
        SCOPED_TRACE(file);
        CParticleSystemSceneNode& node = makeNode(file, "mat-smoke");
        EXPECT_NE(parameter<const PTrack*>(node, "DiffuseColorTrack"), nullptr);
        EXPECT_NE(parameter<const PTrack*>(node, "TextureTransformTrack"), nullptr);
        EXPECT_NE(parameter<const void*>(node, "AnimationDatabase"), nullptr);
        EXPECT_TRUE(node.hasTextureAnimation());
        EXPECT_TRUE(node.getParticleSystem()->hasColorAnimationTrack());

        node.onAnimate(0);
        node.onAnimate(500);
        IParticleSystem<SParticle>& system = *node.getParticleSystem();
        ASSERT_GE(system.getParticleCount(), std::size(cases));
        SParticle* particle = system.begin();
        for (const SCase& c : cases)
        {
            particle->age = c.age;
            particle->lifetime = 2.0f;
            particle->animOffset = 0.0f;
            ++particle;
        }
        system.applyPColor(system.begin(), particle);
        particle = system.begin();
        for (const SCase& c : cases)
        {
            SCOPED_TRACE(c.age);
            EXPECT_EQ(particle->color.color, c.colour.color);
            EXPECT_NEAR(particle->textureMatrix[2], c.offsetU, 1e-6);
            EXPECT_FLOAT_EQ(particle->textureMatrix[0], 1.0f);
            EXPECT_FLOAT_EQ(particle->textureMatrix[4], 1.0f);
            ++particle;
        }
    }
}

// A float colour fills four floats, four times a particle's colour: it is
// turned into bytes as a material takes it (x 255, truncated, saturated)
// rather than written over the rest of the particle.
TEST_F(MaterialTracks, FloatColoursBecomeBytesWithoutSpillingOverTheParticle)
{
    CParticleSystemSceneNode& node = makeNode("particles-animated.bdae", "mat-glow");
    ASSERT_NE(parameter<const PTrack*>(node, "DiffuseColorTrack"), nullptr);
    EXPECT_EQ(parameter<const PTrack*>(node, "TextureTransformTrack"), nullptr);
    node.onAnimate(0);
    node.onAnimate(500);
    IParticleSystem<SParticle>& system = *node.getParticleSystem();
    ASSERT_GE(system.getParticleCount(), 2u);
    // Keys (0, 0, 1, 1) at 0 ms and (1, 0.5, 2, 0.5) from 1000 ms: at 500
    // ms (0.5, 0.25, 1.5, 0.75) -> 127.5, 63.75, 382.5, 191.25.
    const float ages[] = {0.5f, 1.5f};
    const video::SColor expected[] = {{127, 63, 255, 191}, {255, 127, 255, 127}};
    SParticle* particles = system.begin();
    for (int i = 0; i < 2; ++i)
    {
        particles[i].age = ages[i];
        particles[i].lifetime = 2.0f;
        particles[i].animOffset = 0.0f;
    }
    system.applyPColor(particles, particles + 2);
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(ages[i]);
        EXPECT_EQ(particles[i].color.color, expected[i].color);
        // The texture transform behind the colour is left as it was.
        EXPECT_EQ(particles[i].textureMatrix[0], 1.0f);
        EXPECT_EQ(particles[i].textureMatrix[1], 0.0f);
        EXPECT_EQ(particles[i].textureMatrix[2], 0.0f);
    }
}

TEST_F(MaterialTracks, WithoutTheMaterialsAnimationsTheTracksStayNull)
{
    struct SCase
    {
        const char* file;
        const char* material;
    };
    // No animations at all; animations of another material.
    for (const SCase& c : {SCase{"particles.bdae", "mat-smoke"}, SCase{"particles-animated.bdae", "mat-other"}})
    {
        SCOPED_TRACE(c.file);
        CParticleSystemSceneNode& node = makeNode(c.file, c.material);
        EXPECT_EQ(parameter<const PTrack*>(node, "DiffuseColorTrack"), nullptr);
        EXPECT_EQ(parameter<const PTrack*>(node, "TextureTransformTrack"), nullptr);
        EXPECT_FALSE(node.hasTextureAnimation());
        EXPECT_FALSE(node.getParticleSystem()->hasColorAnimationTrack());
        // Particles keep the colour they are born with.
        node.onAnimate(0);
        node.onAnimate(500);
        ASSERT_GT(node.getParticleSystem()->getParticleCount(), 0u);
        EXPECT_EQ(node.getParticleSystem()->begin()->color.color, video::SColor(255, 255, 255, 255).color);
    }
}

TEST_F(MaterialTracks, NewerKindScalesFollowTheTracksNamedAfterTheEmitter)
{
    const collada::CColladaDatabase db("particles-newer-scaled.bdae");
    ASSERT_TRUE(db.isValid());
    const collada::STNPSEmitter* emitter = db.getTNPSEmitter("puff");
    ASSERT_NE(emitter, nullptr);
    auto node = adopt(new collada::CTravikNewParticleSystemSceneNode(
        db, STNPSEmitterDescription::read(db, *emitter), nullptr, nullptr));
    node->initParticleSystem(m_driver.get(), true);
    node->init();
    IParticleSystem<TNPSParticle>& system = *node->getParticleSystem();
    const auto track = [&](const char* name) { return *system.getParameter<const PTrack*>(name); };
    EXPECT_NE(track("SizeScaleTrack"), nullptr);
    EXPECT_NE(track("SpeedScaleTrack"), nullptr);
    EXPECT_EQ(track("SpinScaleTrack"), nullptr);
    EXPECT_EQ(track("MotionRandomScaleTrack"), nullptr);
    EXPECT_EQ(node->sizeScaleFlag, 1);
    EXPECT_EQ(node->speedScaleFlag, 1);

    // Keys at 0, 1000 and 2000 ms over a life of 2 s: at a quarter of its
    // life a particle is read at 500 ms, half-way from (1, 1, 1) to (2, 4, 6)
    // and from 0 to 2.
    node->onAnimate(0);
    node->onAnimate(100);
    ASSERT_EQ(system.getParticleCount(), 1u);
    TNPSParticle& p = system.particles[0];
    p.age = 0.5f;
    p.lifetime = 2.0f;
    p.baseSize = {2, 2, 2};
    p.position = {0, 0, 0};
    p.velocity = {3, 0, 0};
    system.deltaTime = 0.5f;
    system.applyPSize(&p, &p + 1);
    system.applyPMotion(&p, &p + 1);
    EXPECT_EQ(p.size, vector3df(3, 5, 7));
    EXPECT_FLOAT_EQ(p.position.x, 1 * 0.5f * 3);
}

} // namespace
} // namespace travik::ps::test
