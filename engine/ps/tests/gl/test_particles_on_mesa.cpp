// Particle nodes drawn by the scene manager through the GL driver on Mesa:
// first-kind nodes built in code and from databases written by
// tools/bdaegen, and newer-kind nodes from such a database. The camera is orthographic at (0, 0, 5) looking down -z with
// a half height of 1.5 (32 pixels per unit on a 128 x 96 frame), so world +x
// is to the right and +y up. The frames are left in the temporary folder.
#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaFactory.h"
#include "engine/collada/CColladaResFileManager.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/core/IReferenceCounted.h"
#include "engine/core/InitializationSteps.h"
#include "engine/io/CFileSystem.h"
#include "engine/ps/CForceSceneNode.h"
#include "engine/ps/CParticleSystemSceneNode.h"
#include "engine/ps/CTravikNewParticleSystemSceneNode.h"
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CGeometryCreator.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/IMesh.h"
#include "engine/testing/EngineEnvironment.h"
#include "engine/testing/TempFolder.h"
#include "engine/testing/TestPaths.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/gles2/CGLSLShader.h"
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "engine/video/material/CGLSLShaderManager.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRendererManager.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace travik::ps::test
{
namespace
{

// At 32 pixels per unit the frame shows 4 x 3 world units, so world (x, y) lands at pixel (64 +
// 32x, 48 - 32y). The pixel rectangles in the tests follow from this: the point (0.5, 0.25) is
// column 80, row 40. Changing the size means working them all out again.
constexpr int Width = 128;
constexpr int Height = 96;
// The shader leaves the blue of the vertex colour unshaded, so a white particle has blue 255
// against the 60 here and can't be mistaken for the background.
const video::SColor Background(20, 30, 60, 255);

// The vertex colour, shaded across the quad by its texture coordinates so
// that a picture shows each billboard's corners.
constexpr const char* ParticleVertex = "attribute highp vec4 Vertex;\n"
                                       "attribute lowp vec4 Color0;\n"
                                       "attribute mediump vec2 TexCoord0;\n"
                                       "uniform highp mat4 WorldViewProjectionMatrix;\n"
                                       "varying lowp vec4 v_color;\n"
                                       "void main(void)\n"
                                       "{\n"
                                       "    v_color = Color0 * vec4(0.4 + 0.6 * TexCoord0.x, 0.4 + 0.6 * "
                                       "TexCoord0.y, 1.0, 1.0);\n"
                                       "    gl_Position = WorldViewProjectionMatrix * Vertex;\n"
                                       "}\n";
// No texture is sampled, so a frame depends on geometry, vertex colour and texture coordinates
// alone.
constexpr const char* ParticleFragment = "varying lowp vec4 v_color;\n"
                                         "void main(void) { gl_FragColor = v_color; }\n";

// Adds the shader pair above to the driver, wraps it in a renderer with one technique of one pass,
// and allocates a material from that renderer. Each driver needs its own material, because the
// shader and renderer are stored in that driver's managers.
boost::intrusive_ptr<video::CMaterial> particleMaterial(video::COpenGLES2Driver* gles)
{
    auto& shaders = static_cast<video::CGLSLShaderManager&>(*gles->getShaderManager());
    // The null entry marks the end of the source strings, as no count is passed with the array.
    const char* vertexSources[] = {ParticleVertex, nullptr};
    const char* fragmentSources[] = {ParticleFragment, nullptr};
    boost::intrusive_ptr<video::IShader> shader(new video::CGLSLShader(
        0, "particles",
        new video::CGLSLShaderCode("particles", vertexSources, video::EST_VERTEX_SHADER, gles, true),
        new video::CGLSLShaderCode("particles", fragmentSources, video::EST_FRAGMENT_SHADER, gles, true),
        gles, true));
    // EXPECT rather than ASSERT, because gtest's fatal checks need a function that returns void.
    EXPECT_TRUE(shaders.addShader(shader));
    video::CMaterialRendererManager& renderers = *gles->getMaterialRendererManager();
    // The begin and end calls nest: the pass goes into the open technique, the technique into the
    // open renderer. endMaterialRenderer gives the handle that get() turns into the renderer, so
    // it has to come last.
    renderers.beginMaterialRenderer("particles", true);
    renderers.beginTechnique("T", true);
    renderers.addRenderPass(boost::intrusive_ptr<const video::IShader>(shader), {});
    renderers.endTechnique(true, 0);
    return video::CMaterial::allocate(renderers.get(renderers.endMaterialRenderer()), "particles");
}

// Gives a database's materials the test shader in place of what their records describe, so that
// frames can be predicted. In the tests it is a local of the test body, so it lets go of its
// material before TearDown releases the driver.
class CParticleFactory : public collada::CColladaFactory
{
public:
    boost::intrusive_ptr<video::CMaterial> createMaterial(const collada::CColladaDatabase&,
                                                          video::IVideoDriver* driver,
                                                          const collada::SMaterial*,
                                                          collada::CRootSceneNode*) override
    {
        // Built on the first call, when the driver becomes known, and shared afterwards. One
        // factory therefore adds the "particles" shader and renderer to the driver once, even when
        // it serves several materials or several scenes.
        if (!m_material)
        {
            // The cast is unchecked; it holds because the tests pass the fixture's GLES2 driver to
            // constructScene.
            m_material = particleMaterial(static_cast<video::COpenGLES2Driver*>(driver));
        }
        return m_material;
    }

private:
    boost::intrusive_ptr<video::CMaterial> m_material;
};

// Notes the scene manager's pass each time it draws the node.
class CWatchedNode : public collada::CParticleSystemSceneNode
{
public:
    using CParticleSystemSceneNode::CParticleSystemSceneNode;
    void render(void* data) override
    {
        // Noted before the base class draws, so the entry is the pass in which the scene manager
        // made this call.
        passes.push_back(getSceneManager()->getSceneNodeRenderPass());
        CParticleSystemSceneNode::render(data);
    }
    // One entry per render call, in call order. Comparing it with a list of one pass proves both
    // that the node was drawn in that pass and that it was drawn exactly once.
    std::vector<scene::E_SCENE_NODE_RENDER_PASS> passes;
};

// Shares one offscreen GL context across the suite, while the file system, driver, scene and
// resource manager are made afresh for each test. Test bodies fill m_scene, step it with update()
// and then read a frame back through drawFrame().
class ParticlesOnMesa : public ::travik::test::TempFolderTest
{
protected:
    static void SetUpTestSuite() { s_gl = std::make_unique<::travik::test::COffscreenGL>(Width, Height); }
    static void TearDownTestSuite() { s_gl.reset(); }

    void SetUp() override
    {
        TempFolderTest::SetUp();
        ASSERT_TRUE(s_gl->valid()) << s_gl->failure();
        m_fileSystem = new io::CFileSystem;
        // Lets the tests open the databases they write into m_root by bare file name.
        ASSERT_TRUE(m_fileSystem->changeWorkingDirectoryTo(m_root.c_str()));
        video::SDriverParameters parameters;
        parameters.WindowSize = {Width, Height};
        parameters.FileSystem = m_fileSystem.get();
        // The false makes the pointer take over the reference the new driver was created with,
        // instead of adding a second one that nobody would drop.
        m_driver.reset(
            static_cast<video::COpenGLES2Driver*>(video::createOpenGLES2Driver(nullptr, parameters)), false);
        ASSERT_NE(m_driver, nullptr);
        m_scene.reset(new scene::CSceneManager(m_driver.get(), m_fileSystem.get(), nullptr, nullptr, nullptr),
                      false);
        // Comes after the driver, whose texture manager it is given.
        m_resFiles = adopt(new collada::CResFileManager(m_fileSystem.get(), m_driver->getTextureManager()));
        // Both node kinds are registered before a test body runs, so the makers are in place when
        // a database with emitters is constructed.
        collada::CParticleSystemSceneNode::registerWithDatabaseFactory();
        collada::CTravikNewParticleSystemSceneNode::registerWithDatabaseFactory();
    }

    void TearDown() override
    {
        // gtest runs TearDown even when an ASSERT in SetUp has failed, and then the scene may not
        // have been created yet.
        if (m_scene)
        {
            // The nodes leave the tree while the driver and the scene are still there. The members
            // are then released in the reverse of the order SetUp made them.
            m_scene->getRootSceneNode()->removeAll();
        }
        m_scene = nullptr;
        m_resFiles = nullptr;
        // The shared billboard buffers belong to the driver that goes now.
        collada::CParticleSystemSceneNode::deleteSharedBuffer();
        collada::CTravikNewParticleSystemSceneNode::deleteSharedBuffer();
        m_driver = nullptr;
        m_fileSystem = nullptr;
        TempFolderTest::TearDown();
    }

    void addCamera()
    {
        auto* camera = new scene::CCameraSceneNode(0, {0, 0, 5}, {0, 0, 0}, false);
        // 4 x 3 units on 128 x 96 pixels gives 32 pixels per unit on both axes, so squares stay
        // square and the edges chosen in the tests fall on pixel borders.
        camera->setProjectionMatrix(core::buildProjectionMatrixOrtho(4.0f, 3.0f, 1.0f, 100.0f), true);
        // These values describe the same view as the matrix: half height 1.5, and 1.5 * 4/3 = 2
        // for the half width. Keep the two in step.
        camera->setMAG(1.5f);
        camera->setAspectRatio(4.0f / 3.0f);
        camera->setNearValue(1.0f);
        camera->setFarValue(100.0f);
        m_scene->getRootSceneNode()->addChild(camera);
        // Drops the creating reference. The pointer stays good for setActiveCamera because the
        // root node now holds the camera, so this can't move above addChild.
        camera->drop();
        m_scene->setActiveCamera(camera);
    }

    // Clears, draws the scene once, and returns the pixels as RGBA bytes with row 0 at the top,
    // which is what the callers' row numbers rely on. The scene must already have been stepped:
    // nothing here advances time.
    std::vector<std::uint8_t> drawFrame(const char* name)
    {
        m_driver->setClearColor(Background);
        m_driver->clearBuffers(3);
        m_scene->drawAll();
        // GL keeps an error until it is read, so one raised earlier in the test and not yet
        // fetched would also be reported here.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        std::vector<std::uint8_t> rgba = s_gl->readPixels();
        const std::filesystem::path frame = std::filesystem::temp_directory_path() / name;
        EXPECT_TRUE(::travik::test::writeRgbaPng(frame.c_str(), rgba, Width, Height));
        return rgba;
    }

    // Exact comparison of red, green and blue; alpha is ignored. There is no range check, so x and
    // y must lie within the frame. Pixel (64, 24) starts at byte (24 * 128 + 64) * 4 = 12544.
    static bool isBackground(const std::vector<std::uint8_t>& rgba, int x, int y)
    {
        const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * Width + x) * 4];
        return p[0] == Background.getRed() && p[1] == Background.getGreen() && p[2] == Background.getBlue();
    }

    // Static because the suite's setup and teardown functions, which create and free it, are
    // static too.
    static inline std::unique_ptr<::travik::test::COffscreenGL> s_gl;
    boost::intrusive_ptr<io::CFileSystem> m_fileSystem;
    boost::intrusive_ptr<video::COpenGLES2Driver> m_driver;
    boost::intrusive_ptr<scene::CSceneManager> m_scene;
    boost::intrusive_ptr<collada::CResFileManager> m_resFiles;
};

TEST_F(ParticlesOnMesa, ABillboardBuiltInCodeCoversItsSquareInTheTransparentPass)
{
    addCamera();
    // One particle of edge 1 born at the node, standing still.
    SEmitterDescription emitter;
    emitter.id = "one";
    // At ten births a second the 1000 ms step has time for several; the cap holds the count to the
    // single particle whose square is measured.
    emitter.maxParticles = 1;
    emitter.birthRate = 10;
    // Far longer than the step, so the particle is still alive when the frame is drawn.
    emitter.life = 100;
    emitter.targetSize = 1;
    auto* node = new CWatchedNode(collada::CColladaDatabase(), emitter, nullptr, nullptr);
    // True asks for billboards; the cube tests pass false and supply a mesh. The system, then the
    // material, are set before init() in each test that builds a node by hand.
    node->initParticleSystem(m_driver.get(), true);
    node->addMaterial(particleMaterial(m_driver.get()));
    node->init();
    // The centre lands at pixel (80, 40), and an edge of 1 reaches 16 pixels to each side.
    node->setPosition({0.5f, 0.25f, 0});
    m_scene->getRootSceneNode()->addChild(node);
    node->drop();
    m_scene->update(1000.0f, false);
    // Fatal, because the pixel counts below mean nothing without exactly one particle.
    ASSERT_EQ(node->getParticleCount(), 1u);
    const std::vector<std::uint8_t> rgba = drawFrame("travik_particle_one.png");
    EXPECT_EQ(node->passes, std::vector<scene::E_SCENE_NODE_RENDER_PASS>{scene::ESNRP_TRANSPARENT});

    // The square spans x 0..1, y -0.25..0.75 of the world: pixels 64..96
    // across and 24..56 down.
    int covered = 0;
    int outside = 0;
    for (int y = 0; y < Height; ++y)
    {
        for (int x = 0; x < Width; ++x)
        {
            const bool drawn = !isBackground(rgba, x, y);
            const bool inside = x >= 64 && x < 96 && y >= 24 && y < 56;
            covered += drawn && inside;
            outside += drawn && !inside;
        }
    }
    // The square's edges lie on pixel borders, so each pixel is wholly in or out and the count can
    // be exact. Together with the zero outside it, this fixes position and size at once.
    EXPECT_EQ(covered, 32 * 32);
    EXPECT_EQ(outside, 0);
}

// The billboard axis settings of the emitters on node "aside".
void expectAxisSettings(collada::CRootSceneNode& root)
{
    // Reports an unknown uid or a node of another kind by name and returns null, leaving it to the
    // caller to stop before the pointer is used.
    const auto system = [&](const char* uid)
    {
        auto* node = dynamic_cast<collada::CParticleSystemSceneNode*>(root.getParticleSystem(uid));
        EXPECT_NE(node, nullptr) << uid;
        return node != nullptr ? node->getParticleSystem() : nullptr;
    };
    IParticleSystem<SParticle>* both = system("locked-both");
    IParticleSystem<SParticle>* up = system("locked-up");
    IParticleSystem<SParticle>* aligned = system("aligned");
    // Leaves this function but not the test that called it, which carries on with its own checks.
    ASSERT_TRUE(both && up && aligned);
    EXPECT_TRUE(both->axisLocked[0] && both->axisLocked[1]);
    EXPECT_EQ(both->lockedAxis[0], vector3df(0.5f, 0, 0));
    EXPECT_EQ(both->lockedAxis[1], vector3df(0, 0, 0.5f));
    // Each axis has its own flag: this emitter locks the second and leaves the first free.
    EXPECT_FALSE(up->axisLocked[0]);
    EXPECT_TRUE(up->axisLocked[1]);
    EXPECT_EQ(up->lockedAxis[1], vector3df(0, 0, 0.5f));
    // Aligning to velocity and locking an axis can be set together. Here the second axis is locked
    // along y, where the two emitters above have it along z.
    EXPECT_TRUE(aligned->alignToVelocity);
    EXPECT_FALSE(aligned->axisLocked[0]);
    EXPECT_TRUE(aligned->axisLocked[1]);
    EXPECT_EQ(aligned->lockedAxis[1], vector3df(0, 0.5f, 0));
}

TEST_F(ParticlesOnMesa, AMeshParticleBuiltInCodeIsItsTemplateScaledAndPlaced)
{
    addCamera();
    // One standing cube of edge 1 with its colours, scaled to 1.5 and seen
    // face on: a square of 48 pixels around (-0.5, 0) of the world.
    SEmitterDescription emitter;
    emitter.id = "cube";
    emitter.maxParticles = 1;
    emitter.birthRate = 10;
    emitter.life = 100;
    emitter.targetSize = 1.5f;
    auto* node = new CWatchedNode(collada::CColladaDatabase(), emitter, nullptr, nullptr);
    node->initParticleSystem(m_driver.get(), false);
    // The template has edge 1, so targetSize is directly the edge of the drawn cube: 1.5 units, or
    // 48 pixels.
    node->setParticleMesh(scene::createCubeMesh(0x60003, m_driver.get(), 1.0f)->getMeshBuffer(0));
    node->addMaterial(particleMaterial(m_driver.get()));
    node->init();
    node->setPosition({-0.5f, 0, 0});
    m_scene->getRootSceneNode()->addChild(node);
    node->drop();
    m_scene->update(1000.0f, false);
    ASSERT_EQ(node->getParticleCount(), 1u);
    const std::vector<std::uint8_t> rgba = drawFrame("travik_particle_cube.png");
    // Mesh particles are held to the same pass as billboards, although the cube itself is a solid
    // shape.
    EXPECT_EQ(node->passes, std::vector<scene::E_SCENE_NODE_RENDER_PASS>{scene::ESNRP_TRANSPARENT});
    // x -1.25..0.25 and y -0.75..0.75: pixels 24..72 across, 24..72 down.
    int covered = 0;
    int outside = 0;
    for (int y = 0; y < Height; ++y)
    {
        for (int x = 0; x < Width; ++x)
        {
            const bool drawn = !isBackground(rgba, x, y);
            const bool inside = x >= 24 && x < 72 && y >= 24 && y < 72;
            covered += drawn && inside;
            outside += drawn && !inside;
        }
    }
    // Without perspective the near and far faces of the cube cover the same pixels, so its outline
    // is exactly one 48 x 48 square.
    EXPECT_EQ(covered, 48 * 48);
    EXPECT_EQ(outside, 0);
}

TEST_F(ParticlesOnMesa, ADatabaseEmitterDrawsTheSamePictureFromTheSameSeed)
{
    // The script is given the relative folder "fixtures", so the shell first moves to the test's
    // own folder. The quotes keep paths with spaces in one piece.
    const std::string make = "cd '" + m_root.string() +
                             "' && /usr/bin/python3 '" + travik::test::sourceDir() + "/tools/bdaegen/bdaegen.py' fixtures && cp fixtures/particles.bdae .";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    // Outlives both runs, so the second scene is drawn with the very material the first one
    // created.
    CParticleFactory factory;
    std::vector<std::uint8_t> frames[2];
    for (int run = 0; run < 2; ++run)
    {
        boost::intrusive_ptr<collada::CRootSceneNode> root =
            adopt(collada::CColladaDatabase::constructScene(m_driver.get(), "particles.bdae", &factory));
        ASSERT_NE(root, nullptr);
        // The cast gives null both for an unknown uid and for an emitter of the other kind; the
        // ASSERT below catches either.
        auto* smoke =
            dynamic_cast<collada::CParticleSystemSceneNode*>(root->getParticleSystem("fountain-smoke"));
        ASSERT_NE(smoke, nullptr);
        EXPECT_STREQ(smoke->getUID(), "fountain-smoke");
        EXPECT_TRUE(smoke->isBillboard());
        EXPECT_EQ(smoke->getMaterialCount(), 1u);
        // Both runs load the same file, so checking the record once is enough.
        if (run == 0)
        {
            const SEmitterDescription& e = smoke->getEmitter();
            EXPECT_EQ(e.maxParticles, 60);
            EXPECT_EQ(e.birthRate, 20.0f);
            EXPECT_EQ(e.life, 2.0f);
            EXPECT_EQ(e.targetSize, 0.25f);
            EXPECT_EQ(e.speed, 0.6f);
            EXPECT_EQ(e.sizes[0], 0.2f);
            EXPECT_EQ(e.sizes[1], 1.0f);
            EXPECT_EQ(e.direction[1], 1.0f);
            EXPECT_EQ(e.spinTime, 1.0f);
            EXPECT_EQ(e.spinAxis[2], 1.0f);
            expectAxisSettings(*root);
            // Neither named force exists: both entries stay empty.
            EXPECT_EQ(smoke->getForceNodes(), (std::vector<scene::ISceneNode*>{nullptr, nullptr}));
        }
        // constructScene builds the tree apart from m_scene, so the tree has to be attached and
        // then told which manager it belongs to.
        m_scene->getRootSceneNode()->addChild(root.get());
        root->setSceneManager(m_scene.get());
        // Needed in each run, since the end of the loop empties the root node and replaces the
        // scene manager, camera included.
        addCamera();
        // 30 steps of 100 ms make 3 s, longer than the life of 2 s, so births and deaths have
        // balanced out. At 20 births a second about 40 particles are alive, under the cap of 60,
        // which is why more than 30 are expected below.
        for (int step = 0; step < 30; ++step)
        {
            m_scene->update(100.0f, false);
        }
        EXPECT_GT(smoke->getParticleCount(), 30u);
        frames[run] =
            drawFrame(run == 0 ? "travik_particle_fountain.png" : "travik_particle_fountain_again.png");
        // The tree is taken apart before the scene manager it points to is replaced. From here on
        // smoke must not be used.
        m_scene->getRootSceneNode()->removeAll();
        root = nullptr;
        // A fresh clock for the second run.
        m_scene.reset(new scene::CSceneManager(m_driver.get(), m_fileSystem.get(), nullptr, nullptr, nullptr),
                      false);
    }
    // Compares every byte of the two pictures, so a difference of one shade in one pixel fails the
    // test.
    EXPECT_EQ(frames[0], frames[1]);
    // Smoke rises from the fountain at y -1 (row 80) within its life of 2 s
    // at 0.6 a second: nothing below the fountain's box, something above it.
    int above = 0;
    // Row 80 is y -1, from 48 + 32. Rising 0.6 * 2 = 1.2 units takes the smoke about 38 rows up.
    // Some pixels below are allowed, as a billboard of edge 0.25 reaches up to 4 rows under its
    // centre.
    int below = 0;
    for (int y = 0; y < Height; ++y)
    {
        for (int x = 0; x < Width; ++x)
        {
            if (!isBackground(frames[0], x, y))
            {
                (y < 80 ? above : below) += 1;
            }
        }
    }
    EXPECT_GT(above, 200);
    EXPECT_LT(below, 120);
}

TEST_F(ParticlesOnMesa, ForcesNamedByADatabaseEmitterBendAndBounceItsParticles)
{
    const std::string make = "/usr/bin/python3 '" + travik::test::sourceDir() + "/tools/bdaegen/forces.py' '" + m_root.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    CParticleFactory factory;
    boost::intrusive_ptr<collada::CRootSceneNode> root =
        adopt(collada::CColladaDatabase::constructScene(m_driver.get(), "forces.bdae", &factory));
    ASSERT_NE(root, nullptr);
    auto* spray = dynamic_cast<collada::CParticleSystemSceneNode*>(root->getParticleSystem("spray"));
    ASSERT_NE(spray, nullptr);

    // "#nobody" names no node; the others each hold one force node.
    const std::vector<scene::ISceneNode*>& found = spray->getForceNodes();
    // The list keeps one entry per force named in the record, in the record's order, with null
    // where no node was found. The indices used below depend on this.
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[2], nullptr);
    auto* gravity = dynamic_cast<collada::particle_system::CGravityForceSceneNode*>(found[0]);
    auto* wall = dynamic_cast<collada::particle_system::CDeflectorForceSceneNode*>(found[1]);
    auto* wind = dynamic_cast<collada::particle_system::CWindForceSceneNode*>(found[3]);
    ASSERT_TRUE(gravity && wall && wind);
    EXPECT_EQ(gravity->params.strength, 0.002f);
    EXPECT_EQ(wall->params.width, 6.0f);
    EXPECT_EQ(wall->params.length, 4.0f);
    // The record keeps the wind's type third, the node last.
    EXPECT_EQ(wind->params.strength, 0.0005f);
    EXPECT_EQ(wind->params.decay, 0.0f);
    EXPECT_EQ(wind->params.turbulence, 0.5f);
    EXPECT_EQ(wind->params.frequency, 2.0f);
    EXPECT_EQ(wind->params.scale, 5.0f);
    EXPECT_EQ(wind->params.type, 1);
    // A cast to a reference throws on the wrong type, so a model without forces fails the test
    // here. Its own list holds the three forces that were found and has no entry for the null one.
    auto& model = dynamic_cast<PForcesModel<SParticle>&>(*spray->getParticleSystem());
    EXPECT_EQ(model.forces.size(), 3u);

    m_scene->getRootSceneNode()->addChild(root.get());
    root->setSceneManager(m_scene.get());
    addCamera();
    // Fixes the sequence of std::rand, so that values drawn from it repeat from one run of the
    // test to the next.
    std::srand(5);
    int bounced = 0;
    // From y 0 to the wall at y -1 under 2 units/s/s takes about 1 s, so 3 s leave time to fall,
    // bounce and rise. The position is checked after each step, because a particle that slipped
    // through could have died by the end.
    for (int step = 0; step < 30; ++step)
    {
        m_scene->update(100.0f, false);
        for (const SParticle& p : spray->getParticleSystem()->particles)
        {
            // The wall spans x -2..4 at y -1: nothing gets through it.
            EXPECT_GT(p.position.y, -1.0f);
            // Adds one for each particle moving up at each step, so one bounce may count several
            // times; the test asks merely that it happens.
            bounced += p.velocity.y > 0;
        }
    }
    EXPECT_GT(bounced, 0);
    // The wall is second in the record but last in the model, behind the wind, so the list doesn't
    // keep the record's order. Comparing addresses shows that the model reads the node's own
    // parameters, not a copy.
    EXPECT_EQ(model.forces.back()->getParams(), &wall->params);
    const std::vector<std::uint8_t> rgba = drawFrame("travik_particle_forces.png");
    // Falling at 2 units/s/s while drifting at 1 unit/s, the stream bends
    // down from the nozzle (row 48) to the wall (row 80) and comes back up;
    // nothing is drawn below the wall's plane less the billboards' half size.
    int bent = 0;
    // Row 84 is y -1.125, which leaves an eighth of a unit under the wall's plane for the lower
    // halves of billboards.
    int under = 0;
    for (int y = 0; y < Height; ++y)
    {
        for (int x = 0; x < Width; ++x)
        {
            if (!isBackground(rgba, x, y))
            {
                bent += y > 60 && y < 84;
                under += y >= 84;
            }
        }
    }
    EXPECT_GT(bent, 50);
    EXPECT_EQ(under, 0);
}

TEST_F(ParticlesOnMesa, NewerKindEmittersFromADatabaseAreBentBouncedAndCutFromTheirAtlas)
{
    const std::string make =
        "/usr/bin/python3 '" + travik::test::sourceDir() + "/tools/bdaegen/forces.py' '" + m_root.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    CParticleFactory factory;
    boost::intrusive_ptr<collada::CRootSceneNode> root =
        adopt(collada::CColladaDatabase::constructScene(m_driver.get(), "newer_forces.bdae", &factory));
    ASSERT_NE(root, nullptr);
    auto* mist = dynamic_cast<collada::CTravikNewParticleSystemSceneNode*>(root->getParticleSystem("mist"));
    auto* card = dynamic_cast<collada::CTravikNewParticleSystemSceneNode*>(root->getParticleSystem("card"));
    ASSERT_TRUE(mist && card);
    EXPECT_EQ(mist->getType(), scene::makeSceneNodeType('d', 'a', 'e', 'g'));
    EXPECT_TRUE(mist->isBillboard());
    EXPECT_EQ(mist->getMaterialCount(), 1u);

    // The record as the writer laid it out.
    const STNPSEmitterDescription& e = mist->getEmitter();
    EXPECT_EQ(e.maxParticles, 40);
    EXPECT_EQ(e.birthRate, 10.0f);
    EXPECT_EQ(e.life, 3.0f);
    EXPECT_EQ(e.targetSize, vector3df(0.3f, 0.15f, 0.3f));
    EXPECT_EQ(e.sizeScale, vector3df(1, 1, 1));
    EXPECT_EQ(e.speed, 1.0f);
    EXPECT_EQ(e.speedScale, 1.0f);
    EXPECT_EQ(e.direction, vector3df(1, 0, 0));
    EXPECT_EQ(e.startAngleType, 1);
    EXPECT_EQ(e.atlasColumns, 2);
    EXPECT_EQ(e.spinAxis, vector3df(0, 0, 1));

    // Gravity, the wall and the wind bind; "#nobody" names no node.
    const std::vector<scene::ISceneNode*>& found = mist->getForceNodes();
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[2], nullptr);
    auto* wall = dynamic_cast<collada::particle_system::CDeflectorForceSceneNode*>(found[1]);
    ASSERT_NE(wall, nullptr);
    auto& model = dynamic_cast<PForcesModel<TNPSParticle>&>(*mist->getParticleSystem());
    EXPECT_EQ(model.forces.size(), 3u);
    // The card names no forces, so its list is empty rather than filled with nulls, and nothing
    // pulls it from the place where its pixels are checked.
    EXPECT_TRUE(card->getForceNodes().empty());

    m_scene->getRootSceneNode()->addChild(root.get());
    root->setSceneManager(m_scene.get());
    addCamera();
    std::srand(5);
    int bounced = 0;
    for (int step = 0; step < 30; ++step)
    {
        m_scene->update(100.0f, false);
        for (const TNPSParticle& p : mist->getParticleSystem()->particles)
        {
            // The wall spans x -2..4 at y -1: nothing gets through it.
            EXPECT_GT(p.position.y, -1.0f);
            bounced += p.velocity.y > 0;
        }
    }
    EXPECT_GT(bounced, 0);
    // Ten births a second for 3 s give about 30, and with a life of 3 s hardly any have died. The
    // bound of 20 leaves room for how births fall on the steps.
    EXPECT_GT(mist->getParticleCount(), 20u);
    ASSERT_EQ(card->getParticleCount(), 1u);
    EXPECT_EQ(model.forces.back()->getParams(), &wall->params);
    const std::vector<std::uint8_t> rgba = drawFrame("travik_particle_newer_forces.png");

    // The mist falls at 2 units/s/s while drifting at 1 unit/s, from the
    // nozzle (row 48) to the wall (row 80) and back up; its billboards are
    // 0.15 high, so nothing is drawn below row 83.
    int bent = 0;
    int under = 0;
    for (int y = 0; y < Height; ++y)
    {
        // Starts at column 48 to leave out the card, whose right edge is at column 40.
        for (int x = 48; x < Width; ++x)
        {
            if (!isBackground(rgba, x, y))
            {
                bent += y > 60 && y < 84;
                under += y >= 84;
            }
        }
    }
    EXPECT_GT(bent, 50);
    EXPECT_EQ(under, 0);

    // The card is 1 x 0.5 around (-1.25, 1): pixels 8..40 across and 8..24
    // down, and nothing else is drawn left of the nozzle. It shows the top
    // left quarter of the texture, so its shade runs from 0.4 to 0.7 of full
    // red left to right and of full green top to bottom, never brighter.
    int covered = 0;
    // Counted above row 40 alone, clear of the rows from the nozzle's 48 downwards where the mist
    // is drawn.
    int stray = 0;
    for (int y = 0; y < Height; ++y)
    {
        for (int x = 0; x < 48; ++x)
        {
            const bool inside = x >= 8 && x < 40 && y >= 8 && y < 24;
            const bool drawn = !isBackground(rgba, x, y);
            covered += drawn && inside;
            stray += drawn && !inside && y < 40;
        }
    }
    EXPECT_EQ(covered, 32 * 16);
    EXPECT_EQ(stray, 0);
    // Channel c is 0 for red, 1 for green and 2 for blue.
    const auto channel = [&](int x, int y, int c)
    { return rgba[(static_cast<std::size_t>(y) * Width + x) * 4 + c]; };
    // With two atlas columns the coordinate ends at 0.5, and 0.4 + 0.6 * 0.5 = 0.7. Pixels are
    // sampled at their centres, so column 8 gives about 103 rather than 102; the tolerance of 6
    // covers that and rounding.
    EXPECT_NEAR(channel(8, 16, 0), 0.4 * 255, 6);
    EXPECT_NEAR(channel(39, 16, 0), 0.7 * 255, 6);
    EXPECT_NEAR(channel(24, 8, 1), 0.4 * 255, 6);
    EXPECT_NEAR(channel(24, 23, 1), 0.7 * 255, 6);
    // Blue isn't shaded by the coordinates, so full blue shows that the particle's own colour is
    // undimmed.
    EXPECT_EQ(channel(24, 16, 2), 255);
}

TEST_F(ParticlesOnMesa, ANewerKindMeshParticleIsScaledPerAxisAndMovedByItsPivot)
{
    addCamera();
    // One standing cube of edge 1 scaled to 1.5 x 0.75 and moved back by
    // its pivot of 0.25 along x, seen face on around the node at (-0.5, 0).
    STNPSEmitterDescription emitter;
    emitter.id = "brick";
    emitter.maxParticles = 1;
    emitter.birthRate = 10;
    emitter.life = 100;
    // Different sizes on x and y, so that a single scale used for both axes would show up as a
    // wrong outline: 48 x 24 pixels are expected.
    emitter.targetSize = {1.5f, 0.75f, 1};
    emitter.sizeScale = {1, 1, 1};
    emitter.startAngleType = 1;
    // The pivot is taken off in world units, unscaled: 0.25 moves the centre 8 pixels left, from
    // column 48 to 40. Multiplied by the size of 1.5 it would be 12 pixels, and the exact counts
    // below would fail.
    emitter.spinPivotPoint = {0.25f, 0, 0};
    // adopt() keeps the creating reference until the test body ends, so no drop() follows addChild
    // here.
    auto node = adopt(new collada::CTravikNewParticleSystemSceneNode(collada::CColladaDatabase(), emitter,
                                                                     nullptr, nullptr));
    node->initParticleSystem(m_driver.get(), false);
    node->setParticleMesh(scene::createCubeMesh(0x60003, m_driver.get(), 1.0f)->getMeshBuffer(0));
    node->addMaterial(particleMaterial(m_driver.get()));
    node->init();
    node->setPosition({-0.5f, 0, 0});
    m_scene->getRootSceneNode()->addChild(node.get());
    m_scene->update(1000.0f, false);
    ASSERT_EQ(node->getParticleCount(), 1u);
    const std::vector<std::uint8_t> rgba = drawFrame("travik_particle_newer_brick.png");
    // x -1.5..0 and y -0.375..0.375: pixels 16..64 across, 36..60 down.
    int covered = 0;
    int outside = 0;
    for (int y = 0; y < Height; ++y)
    {
        for (int x = 0; x < Width; ++x)
        {
            const bool drawn = !isBackground(rgba, x, y);
            const bool inside = x >= 16 && x < 64 && y >= 36 && y < 60;
            covered += drawn && inside;
            outside += drawn && !inside;
        }
    }
    EXPECT_EQ(covered, 48 * 24);
    EXPECT_EQ(outside, 0);
}

} // namespace
} // namespace travik::ps::test
