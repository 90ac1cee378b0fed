// The sky box on a null driver that logs each draw: which faces are drawn,
// where the box stands, which face an orthogonal camera sees, and clones.
#include "engine/scene/CSkyBoxSceneNode.h"
#include "engine/testing/BuiltInTestEffects.h"
#include "engine/scene/tests/SceneManagerTestSupport.h"
#include "engine/testing/LogCatcher.h"
#include "engine/testing/RecordingTexture.h"
#include "engine/video/C2DDriver.h"

#include <gtest/gtest.h>

namespace scenetest
{
namespace
{

// One record per draw call, filled during the call because the current material and world
// transform are driver state that the next draw may change. The material pointer is not owned, so
// compare it while the nodes of the frame still exist.
struct SDraw
{
    std::uint32_t first;
    std::uint32_t count;
    video::E_PRIMITIVE_TYPE type;
    video::CMaterial* material;
    core::vector3df worldTranslation;
};

// Logs 3D and 2D draws into the same list, so the size of draws counts both and a test can tell
// six faces from one flat image. Only the 3D override passes the call on to the base driver.
class CDrawLogDriver : public CJournalDriver
{
public:
    explicit CDrawLogDriver(Journal* journal) : CJournalDriver(journal) {}
    void drawImpl(const video::CVertexStreams& streams, const video::CPrimitiveStream& primitives,
                  video::CDriverBinding** binding) override
    {
        draws.push_back({primitives.VertexStart, primitives.IndexCount, primitives.PrimitiveType, getCurrentMaterial(),
                         getTransform(video::ETS_WORLD).getTranslation()});
        CJournalDriver::drawImpl(streams, primitives, binding);
    }
    void draw2DRectangle(const core::rect<std::int32_t>& destination, const core::rect<std::int32_t>& source,
                         const video::SColor* colors, const core::rect<std::int32_t>* clip) override
    {
        // A rectangle has no vertex range or world position, so those fields hold zeros and a
        // default; the rectangles themselves go to images.
        draws.push_back({0, 0, video::EPT_TRIANGLE_FAN, getCurrentMaterial(), {}});
        images.push_back({destination, source});
    }
    std::vector<SDraw> draws;
    // Destination first, source second. It grows only with 2D draws, so its indices match those of
    // draws only while no 3D draw is logged, and frame() does not clear it.
    std::vector<std::pair<core::rect<std::int32_t>, core::rect<std::int32_t>>> images;
};

// The sides differ, 8 by 4, so a source rectangle with width and height swapped would be noticed.
boost::intrusive_ptr<video::ITexture> texture(video::IVideoDriver* driver, const char* name)
{
    video::STextureDesc desc;
    desc.Width = 8;
    desc.Height = 4;
    return new video::test::CRecordingTexture(name, driver, desc);
}

class SkyBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        travik::init();
        driver = std::make_unique<CDrawLogDriver>(&journal);
        driver->init(0, 2, 8);
        manager = adopt(new CTestSceneManager(driver.get(), &journal));
        // The order matters: addSkyBox passes these by index as the constructor's six textures, so
        // index 1 is the bottom.
        for (const char* name : {"top", "bottom", "left", "right", "front", "back"})
        {
            textures.push_back(texture(driver.get(), name));
        }
    }
    // Releases users before what they use: textures and the scene hold the raw driver pointer, so
    // they go before the driver. The driver's pointer to the 2D driver is cleared before that
    // object is released, and the engine exits last.
    void TearDown() override
    {
        textures.clear();
        manager = nullptr;
        if (twoD)
        {
            driver->set2DDriver(nullptr);
            twoD = nullptr;
        }
        driver = nullptr;
        travik::exit();
    }

    // Attached under the root, which holds the only reference.
    CSkyBoxSceneNode* addSkyBox(bool withTextures, bool withBottom = true)
    {
        // withBottom affects index 1 alone, and withTextures set to false overrides it, giving six
        // null textures.
        const auto t = [&](std::size_t i) { return withTextures && (i != 1 || withBottom) ? textures[i] : nullptr; };
        auto* sky = new CSkyBoxSceneNode(driver.get(), t(0), t(1), t(2), t(3), t(4), t(5), 9);
        manager->getRootSceneNode()->addChild(sky);
        sky->drop();
        return sky;
    }

    CCameraSceneNode* addCamera(const core::vector3df& position, const core::vector3df& target)
    {
        auto* camera = new CCameraSceneNode(0, position, target, false);
        manager->getRootSceneNode()->addChild(camera);
        // The root's reference keeps the camera alive from here on, so the returned pointer is
        // good only while it stays attached.
        camera->drop();
        manager->setActiveCamera(camera);
        return camera;
    }

    // Clears the draw log first, so that each call leaves the draws of one frame only. The scene
    // is updated before it is drawn.
    void frame()
    {
        driver->draws.clear();
        manager->update(0.0f, false);
        manager->drawAll();
    }

    // A member, so it is built before SetUp creates the driver. The last test in this file has no
    // such object and finds no material on its textured face.
    SBuiltInEffects effects;
    Journal journal;
    std::unique_ptr<CDrawLogDriver> driver;
    boost::intrusive_ptr<CTestSceneManager> manager;
    // Stays null unless a test installs a 2D driver, which TearDown checks for.
    boost::intrusive_ptr<video::C2DDriver> twoD;
    std::vector<boost::intrusive_ptr<video::ITexture>> textures;
};

TEST_F(SkyBoxTest, DrawsTexturedFacesAsFansAndSkipsTheUntextured)
{
    CSkyBoxSceneNode* sky = addSkyBox(true, false);
    addCamera({0, 0, 0}, {0, 0, 1});
    EXPECT_EQ(sky->getType(), ESNT_SKY_BOX);
    EXPECT_EQ(sky->getAutomaticCulling(), EAC_OFF);
    EXPECT_EQ(sky->getMaterialCount(), 6u);
    EXPECT_EQ(sky->getMaterial(6), nullptr);
    EXPECT_EQ(textures[0]->getWrapS(), video::ETC_CLAMP_TO_EDGE);
    EXPECT_EQ(textures[0]->getWrapT(), video::ETC_CLAMP_TO_EDGE);

    frame();
    ASSERT_EQ(driver->draws.size(), 5u);
    for (std::uint32_t face = 0; face < 5; ++face)
    {
        const SDraw& draw = driver->draws[face];
        // Each face owns four consecutive vertices, so face 3 starts at 12. The missing bottom is
        // face 5, the last one, which leaves draws 0 to 4 lined up with faces 0 to 4.
        EXPECT_EQ(draw.first, 4 * face);
        EXPECT_EQ(draw.count, 4u);
        EXPECT_EQ(draw.type, video::EPT_TRIANGLE_FAN);
        EXPECT_EQ(draw.material, sky->getMaterial(face).get());
    }
    // The constructor's textures land on faces 4, 5, 1, 3, 0, 2; the
    // renderer's colour is set to opaque white on the textured faces.
    const std::uint32_t faces[] = {4, 5, 1, 3, 0, 2};
    for (std::size_t i = 0; i < 6; ++i)
    {
        boost::intrusive_ptr<video::ITexture> held;
        // The read must succeed for the untextured face too: it yields a null texture, not a
        // failure.
        ASSERT_TRUE(sky->getMaterial(faces[i])->getParameter(0, 0u, held));
        EXPECT_EQ(held, i == 1 ? nullptr : textures[i]) << i;
    }
    video::SColor white;
    ASSERT_TRUE(sky->getMaterial(0)->getParameter(1, 0u, white));
    EXPECT_EQ(white.color, 0xFFFFFFFFu);
}

TEST_F(SkyBoxTest, UntexturedBoxDrawsNothingInEitherModeAndStillRegistersItsChildren)
{
    CSkyBoxSceneNode* sky = addSkyBox(false);
    auto* child = attachPassNode(sky, "child", &journal, {{ESNRP_SOLID}});
    // With culling off, the child's registration depends only on the sky box passing the call on,
    // not on the view.
    child->setAutomaticCulling(EAC_OFF);
    CCameraSceneNode* camera = addCamera({0, 0, 0}, {0, 0, 1});
    frame();
    EXPECT_TRUE(driver->draws.empty());
    EXPECT_EQ(child->registrations, 1);

    twoD = adopt(new video::C2DDriver(driver.get()));
    driver->set2DDriver(twoD.get());
    // The flag marks the projection as orthogonal, which together with the 2D driver selects the
    // flat path for the second frame.
    camera->setProjectionMatrix(core::matrix4(), true);
    frame();
    EXPECT_TRUE(driver->draws.empty());
}

TEST_F(SkyBoxTest, BoxStandsAtTheCameraWithTheNodesRotationAndScale)
{
    CSkyBoxSceneNode* sky = addSkyBox(true);
    // Far from the camera on purpose: the logged translation must be the camera's (5, 6, 7), with
    // nothing of this position in it.
    sky->setPosition({100, 50, -20});
    sky->setScale({2, 2, 2});
    addCamera({5, 6, 7}, {5, 6, 8});
    frame();
    ASSERT_EQ(driver->draws.size(), 6u);
    EXPECT_EQ(driver->draws[0].worldTranslation, core::vector3df(5, 6, 7));
    // The transform left by the last face drawn. Without rotation its diagonal is the node's
    // scale.
    const core::matrix4& world = driver->getTransform(video::ETS_WORLD);
    EXPECT_FLOAT_EQ(world[0], 2.0f);
    EXPECT_FLOAT_EQ(world[5], 2.0f);
    EXPECT_FLOAT_EQ(world[10], 2.0f);
}

TEST_F(SkyBoxTest, OrthogonalFaceFollowsTheLargestComponent)
{
    const struct
    {
        core::vector3df direction;
        std::uint32_t face;
    } cases[] = {
        {{1, 0, 0}, 0},      {{-1, 0, 0}, 2},     {{0, 1, 0}, 4},  {{0, -1, 0}, 5},
        {{0, 0, 1}, 1},      {{0, 0, -1}, 3},     {{0, 0, 0}, 2},  // no direction
        {{1, 1, 1}, 0},      {{-1, 1, -1}, 2},                       // x wins ties
        {{0.1f, -1, 1}, 5},  {{0.1f, 1, -1}, 4},                     // y beats z on a tie
        {{0.2f, 0.3f, -0.5f}, 3},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(CSkyBoxSceneNode::getFaceForDirection(c.direction), c.face)
            << c.direction.x << " " << c.direction.y << " " << c.direction.z;
    }
}

TEST_F(SkyBoxTest, OrthogonalCameraDrawsTheFaceItLooksAtFlat)
{
    addSkyBox(true);
    twoD = adopt(new video::C2DDriver(driver.get()));
    driver->set2DDriver(twoD.get());
    // Target minus position is (0, -5, 0), so the x offset of 3 cancels and y alone decides the
    // face.
    CCameraSceneNode* camera = addCamera({3, 0, 0}, {3, -5, 0});
    camera->setProjectionMatrix(core::matrix4(), true);
    frame();
    // Looking down -y: face 5, the second texture, as one 2D image.
    ASSERT_EQ(driver->draws.size(), 1u);
    boost::intrusive_ptr<video::ITexture> shown;
    video::CMaterial* material = driver->draws[0].material;
    ASSERT_NE(material, nullptr);
    // The slot is looked up by its meaning, since the material current during a 2D draw need not
    // be one of the sky box's own.
    const std::uint16_t parameter = material->getMaterialRenderer()->getParameterID(video::ESPT_TEXTURE);
    ASSERT_TRUE(material->getParameter(parameter, 0u, shown));
    EXPECT_EQ(shown, textures[1]);
    // Over the whole target, one pixel to the left, from the whole texture.
    const core::dimension2d<std::int32_t> size = driver->getCurrentRenderTarget()->getSize();
    // The right edge moves along with the left, so the width is kept: a target 640 wide is covered
    // from -1 to 639.
    EXPECT_EQ(driver->images[0].first, core::rect<std::int32_t>(-1, 0, size.width - 1, size.height));
    EXPECT_EQ(driver->images[0].second, core::rect<std::int32_t>(0, 0, 8, 4));
}

TEST_F(SkyBoxTest, CloneSharesTheSixMaterials)
{
    CSkyBoxSceneNode* sky = addSkyBox(true);
    sky->setName("sky");
    // The clone comes back without a parent, so the test holds its reference until it is added to
    // the root and dropped below.
    auto* copy = static_cast<CSkyBoxSceneNode*>(sky->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getParent(), nullptr);
    EXPECT_STREQ(copy->getName(), "sky");
    EXPECT_EQ(copy->getID(), 9);
    for (std::uint32_t face = 0; face < 6; ++face)
    {
        EXPECT_EQ(copy->getMaterial(face), sky->getMaterial(face));
    }
    // Writes through the copy and reads through the original: face 4 held textures[0] before, so
    // seeing textures[5] proves the material is shared and not merely equal.
    ASSERT_TRUE(copy->getMaterial(4)->setParameter(0, 0u, textures[5]));
    boost::intrusive_ptr<video::ITexture> seen;
    ASSERT_TRUE(sky->getMaterial(4)->getParameter(0, 0u, seen));
    EXPECT_EQ(seen, textures[5]);

    // The clone draws with them around the camera.
    manager->getRootSceneNode()->addChild(copy);
    copy->drop();
    // Hides the original, so the six draws counted below can only be the clone's.
    sky->setVisible(false);
    addCamera({0, 0, 0}, {0, 0, 1});
    frame();
    ASSERT_EQ(driver->draws.size(), 6u);
    EXPECT_EQ(driver->draws[4].material, sky->getMaterial(4).get());
}

// Without the built-in renderer the node exists and draws nothing.
TEST(SkyBoxWithoutBuiltIns, DrawsNothing)
{
    travik::init();
    {
        ::travik::test::CLogCatcher quiet;
        Journal journal;
        CDrawLogDriver driver(&journal);
        driver.init(0, 2, 8);
        auto manager = adopt(new CTestSceneManager(&driver, &journal));
        // The one texture is the first argument, which belongs to face 4, so the null material
        // checked below is not due to a missing texture.
        auto* sky = new CSkyBoxSceneNode(&driver, texture(&driver, "t"), nullptr, nullptr, nullptr, nullptr, nullptr, 1);
        manager->getRootSceneNode()->addChild(sky);
        sky->drop();
        EXPECT_EQ(sky->getMaterial(4), nullptr);
        auto* camera = new CCameraSceneNode(0, {0, 0, 0}, {0, 0, 1}, false);
        manager->getRootSceneNode()->addChild(camera);
        camera->drop();
        manager->setActiveCamera(camera);
        manager->update(0.0f, false);
        manager->drawAll();
        EXPECT_TRUE(driver.draws.empty());
        manager = nullptr;
    }
    // Runs after the inner block has closed, when the scene, driver and journal are already
    // destroyed.
    travik::exit();
}

} // namespace
} // namespace scenetest
