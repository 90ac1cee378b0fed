// The device's scene manager and built-in materials on Mesa, from the default
// effects that tools/bdaegen/defaulteffects.py writes or from the device's
// built-in copy of them; and the first-cube example of docs/examples, a
// program of its own, run and its picture read back.
#include "engine/collada/CColladaDatabase.h"
#include "engine/core/InitializationSteps.h"
#include "engine/device/IDevice.h"
#include "engine/io/CFileSystem.h"
#include "engine/scene/IMesh.h"
#include "engine/scene/CGeometryCreator.h"
#include "engine/scene/IAnimatedMeshSceneNode.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/IMeshSceneNode.h"
#include "engine/scene/SAnimatedMesh.h"
#include "engine/scene/CSceneCollisionManager.h"
#include "engine/video/CNullDriver.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ISceneManager.h"
#include "engine/testing/LogCatcher.h"
#include "engine/testing/TempFolder.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/EMaterialTypes.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/testing/TestPaths.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>

namespace
{

using namespace travik;

class DeviceSceneTest : public test::TempFolderTest
{
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        std::filesystem::current_path(m_root);
    }

    static void writeDefaultEffects()
    {
        const std::string command = "python3 '" + travik::test::sourceDir() + "/tools/bdaegen/defaulteffects.py' .";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // The pixel of a PNG as ImageMagick reads it, "r,g,b".
    static std::string pngPixel(const std::string& file, int x, int y)
    {
        const std::string at = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
        const std::string command = "convert '" + file + "' -format '%[fx:int(255*" + at + ".r+0.5)],%[fx:int(255*" +
                                    at + ".g+0.5)],%[fx:int(255*" + at + ".b+0.5)]' info:";
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r"))
        {
            char buffer[64];
            while (std::fgets(buffer, sizeof(buffer), pipe))
            {
                out += buffer;
            }
            pclose(pipe);
        }
        return out;
    }
};

TEST_F(DeviceSceneTest, EveryBuiltInTypeLoadsFromTheDefaultEffects)
{
    test::COffscreenGL gl(64, 48);
    ASSERT_TRUE(gl.valid()) << gl.failure();
    writeDefaultEffects();
    test::CLogCatcher logs;
    IDevice* device = createDevice(video::EDT_OGLES2, {64, 48}, 32, false, true, false, nullptr);
    ASSERT_NE(device, nullptr);
    ASSERT_NE(device->getSceneManager(), nullptr);
    video::CMaterialRendererManager& renderers = *device->getVideoDriver()->getMaterialRendererManager();
    ASSERT_NE(renderers.createMaterialRenderer(video::EMT_UNLIT_NON_TEXTURED), 0xFFFF);
    const char* const* names = video::getStringsInternal(static_cast<video::E_MATERIAL_TYPE*>(nullptr));
    for (int type = 0; type < video::EMT_COUNT; ++type)
    {
        const std::uint16_t id = renderers.getBuiltInRenderer(static_cast<video::E_MATERIAL_TYPE>(type));
        if (type == video::EMT_PLACEHOLDER)
        {
            EXPECT_EQ(id, 0xFFFF);
            continue;
        }
        ASSERT_NE(id, 0xFFFF) << names[type];
        EXPECT_STREQ(renderers.get(id)->getName(), names[type]);
        EXPECT_NE(renderers.get(id)->getParameterID(video::ESPT_DIFFUSE_COLOR), 0xFFFF) << names[type];
    }
    EXPECT_NE(renderers.get(renderers.getBuiltInRenderer(video::EMT_UNLIT_TEXTURED_NO_DEPTH))
                  ->getParameterID(video::ESPT_TEXTURE),
              0xFFFF);
    EXPECT_FALSE(logs.contains("pink")) << "an effect fell back";

    // A removed renderer comes back on the next request, alone.
    const std::uint16_t removed = renderers.getBuiltInRenderer(video::EMT_UNLIT_CUBE_MAP_NO_DEPTH);
    const std::uint16_t kept = renderers.getBuiltInRenderer(video::EMT_UNLIT_TEXTURED_BLEND);
    ASSERT_TRUE(renderers.remove(removed));
    EXPECT_NE(renderers.createMaterialRenderer(video::EMT_UNLIT_CUBE_MAP_NO_DEPTH), 0xFFFF);
    EXPECT_EQ(renderers.getBuiltInRenderer(video::EMT_UNLIT_TEXTURED_BLEND), kept);
    device->drop();
}

// A built-in material kept after the device is gone: releasing it later
// reaches neither the destroyed driver nor the shader manager.
TEST_F(DeviceSceneTest, BuiltInMaterialReleasedAfterTheDevice)
{
    test::COffscreenGL gl(64, 48);
    ASSERT_TRUE(gl.valid()) << gl.failure();
    writeDefaultEffects();
    test::CLogCatcher logs;
    IDevice* device = createDevice(video::EDT_OGLES2, {64, 48}, 32, false, true, false, nullptr);
    ASSERT_NE(device, nullptr);
    EXPECT_NE(scene::CSceneManager::BatchCompiler, nullptr) << "the device installs the compile pass";
    boost::intrusive_ptr<video::CMaterial> material =
        device->getVideoDriver()->getMaterialRendererManager()->createMaterialInstance(
            video::EMT_UNLIT_NON_TEXTURED);
    ASSERT_NE(material, nullptr);
    device->drop();
    EXPECT_EQ(material->getMaterialRenderer()->getDriver(), nullptr);
    material = nullptr;
}

// No file beside the program: the device's own copy of the default effects
// and their shaders serves every built-in type. A file of that name in the
// working folder comes first, even a broken one.
TEST_F(DeviceSceneTest, WithoutTheDefaultEffectsFileTheBuiltInCopyLoads)
{
    test::COffscreenGL gl(64, 48);
    ASSERT_TRUE(gl.valid()) << gl.failure();
    test::CLogCatcher logs;
    IDevice* device = createDevice(video::EDT_OGLES2, {64, 48}, 32, false, true, false, nullptr);
    ASSERT_NE(device, nullptr);
    video::CMaterialRendererManager& renderers = *device->getVideoDriver()->getMaterialRendererManager();
    ASSERT_NE(renderers.createMaterialRenderer(video::EMT_UNLIT_NON_TEXTURED), 0xFFFF);
    ASSERT_NE(renderers.createMaterialInstance(video::EMT_UNLIT_TEXTURED_NO_DEPTH), nullptr);
    EXPECT_FALSE(logs.contains("pink")) << "an effect fell back";
    device->drop();

    writeFile("DefaultEffects.bdae", "not a database");
    device = createDevice(video::EDT_OGLES2, {64, 48}, 32, false, true, false, nullptr);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getVideoDriver()->getMaterialRendererManager()->createMaterialRenderer(
                  video::EMT_UNLIT_NON_TEXTURED),
              0xFFFF);
    device->drop();
}

// A database material built before the engine is initialised would lose
// its technique names: it is refused with a line that says why. The device
// initialises the engine, so the same effect then builds with its names.
TEST_F(DeviceSceneTest, DatabaseMaterialsBeforeTheEngineIsInitialisedSayWhy)
{
    ASSERT_EQ(InitializationCount, 0) << "a device of an earlier test is still alive";
    writeDefaultEffects();
    test::CLogCatcher logs;
    {
        const boost::intrusive_ptr<io::IFileSystem> files(new io::CFileSystem);
        video::SDriverParameters parameters;
        parameters.FileSystem = files.get();
        const boost::intrusive_ptr<video::IVideoDriver> driver(video::createNullDriver(nullptr, parameters), false);
        const auto databases = adopt(new collada::CResFileManager(files.get(), driver->getTextureManager()));
        const collada::CColladaDatabase effects("DefaultEffects.bdae");
        ASSERT_TRUE(effects.isValid());
        EXPECT_EQ(effects.constructEffect(driver.get(), "Unlit Non Textured"), nullptr);
        EXPECT_TRUE(logs.contains("not initialised")) << "nothing said why";
    }

    IDevice* device = createDevice(video::EDT_NULL, {64, 48}, 32, false, false, false, nullptr);
    ASSERT_NE(device, nullptr);
    {
        const collada::CColladaDatabase effects("DefaultEffects.bdae");
        const auto renderer = effects.constructEffect(device->getVideoDriver(), "Unlit Non Textured");
        ASSERT_NE(renderer, nullptr);
        EXPECT_STREQ(renderer->getName(), "Unlit Non Textured");
        EXPECT_NE(renderer->getTechniqueID("Main"), 0xFF);
    }
    device->drop();
}

// The device's scene manager loads asset databases by file name: the file's
// scene joins the tree with the database's animator on its root, and the
// mesh lookup itself sees no mesh.
TEST_F(DeviceSceneTest, DatabaseFileByNameBuildsItsSceneIntoTheTree)
{
    const std::string command = "python3 '" + travik::test::sourceDir() + "/tools/bdaegen/bdaegen.py' .";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    test::CLogCatcher logs;
    IDevice* device = createDevice(video::EDT_NULL, {64, 48}, 32, false, false, false, nullptr);
    ASSERT_NE(device, nullptr);
    scene::CSceneManager* scene = device->getSceneManager();
    ASSERT_EQ(scene->getMeshLoaderCount(), 1u);
    EXPECT_TRUE(scene->getMeshLoader(0)->isALoadableFileExtension("track.bdae.zip"));
    EXPECT_FALSE(scene->getMeshLoader(0)->isALoadableFileExtension("TRACK.BDAE"));
    EXPECT_EQ(scene->getMesh("animated-construct.bdae"), nullptr);
    EXPECT_TRUE(logs.contains("Could not load mesh, file format seems to be unsupported"));
    ASSERT_EQ(scene->getRootSceneNode()->getChildren().size(), 1u);
    const scene::ISceneNode& loaded = scene->getRootSceneNode()->getChildren().front();
    EXPECT_NE(scene->getSceneNodeFromUID("actor"), nullptr);
    EXPECT_EQ(loaded.getAnimators().size(), 1u);
    device->drop();
}

TEST_F(DeviceSceneTest, NullDriverDeviceHasASceneManagerToo)
{
    test::CLogCatcher logs;
    IDevice* device = createDevice(video::EDT_NULL, {64, 48}, 32, false, false, false, nullptr);
    ASSERT_NE(device, nullptr);
    EXPECT_NE(device->getSceneManager(), nullptr);
    EXPECT_EQ(device->getSceneManager()->getVideoDriver(), device->getVideoDriver());
    device->drop();
}

// A saved scene loads back drawing the same picture: the cube and sphere
// nodes come back with their meshes, and with them their materials. The
// frame is read back whole before and after and compared pixel by pixel.
TEST_F(DeviceSceneTest, SavedSceneLoadsBackDrawingTheSamePicture)
{
    test::CLogCatcher logs;
    IDevice* device = createDevice(video::EDT_OGLES2, {96, 72}, 32, false, true, false, nullptr);
    ASSERT_NE(device, nullptr);
    video::IVideoDriver* driver = device->getVideoDriver();
    scene::CSceneManager* scene = device->getSceneManager();
    video::CMaterialRendererManager& renderers = *driver->getMaterialRendererManager();
    const auto paint = [&](scene::ISceneNode* node, video::SColor colour) {
        auto material = renderers.createMaterialInstance(video::EMT_UNLIT_NON_TEXTURED);
        material->setParameterCvt(material->getMaterialRenderer()->getParameterID(video::ESPT_DIFFUSE_COLOR), 0u,
                                  colour);
        static_cast<scene::IMeshSceneNode*>(node)->getMesh()->setMaterial(0, material, nullptr);
    };
    scene->addSceneNode("camera")->setPosition({0, 0, -1});
    scene::ISceneNode* cube = scene->addSceneNode("cube");
    cube->setPosition({-0.6f, 0, 3});
    cube->setRotation(core::quaternion(core::vector3df(0.4f, 0.6f, 0)));
    paint(cube, video::SColor(255, 128, 0, 255));
    scene::ISceneNode* ball = scene->addSceneNode("sphere");
    ball->setPosition({0.8f, 0.2f, 4});
    ball->setScale({0.12f, 0.12f, 0.12f});
    paint(ball, video::SColor(40, 90, 255, 255));
    const auto frame = [&] {
        driver->beginScene();
        driver->clearBuffers(1 | 2);
        scene->update(0.0f, false);
        scene->drawAll();
        std::vector<std::uint8_t> bottomUp(96 * 72 * 4);
        glReadPixels(0, 0, 96, 72, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
        driver->endScene();
        std::vector<std::uint8_t> pixels;
        for (int row = 71; row >= 0; --row)
            pixels.insert(pixels.end(), bottomUp.begin() + row * 96 * 4, bottomUp.begin() + (row + 1) * 96 * 4);
        return pixels;
    };
    const std::vector<std::uint8_t> before = frame();
    ASSERT_TRUE(test::writeRgbaPng((m_root / "before.png").c_str(), before, 96, 72));
    const auto count = [&](const std::vector<std::uint8_t>& pixels, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        int found = 0;
        for (std::size_t i = 0; i < pixels.size(); i += 4)
            found += pixels[i] == r && pixels[i + 1] == g && pixels[i + 2] == b;
        return found;
    };
    EXPECT_GT(count(before, 255, 128, 0), 200) << "no cube in " << (m_root / "before.png");
    EXPECT_GT(count(before, 40, 90, 255), 20) << "no sphere in " << (m_root / "before.png");

    ASSERT_TRUE(scene->saveScene("scene.xml"));
    scene->clear();
    EXPECT_EQ(count(frame(), 255, 128, 0), 0);
    ASSERT_TRUE(scene->loadScene("scene.xml"));
    const std::vector<std::uint8_t> after = frame();
    ASSERT_TRUE(test::writeRgbaPng((m_root / "after.png").c_str(), after, 96, 72));
    const std::string keep = std::filesystem::temp_directory_path() / "scene_after_load.png";
    std::filesystem::copy_file(m_root / "after.png", keep, std::filesystem::copy_options::overwrite_existing);
    EXPECT_TRUE(after == before) << "the loaded scene draws otherwise: " << keep;
    device->drop();
}

// Stencil shadows on a stock device, no effects file beside the program: the
// shadow effect comes with the built-in ones. A unit box at (0, 2, 0) under a
// point light at (3, 6, 0) shades the white ground (top at y = 0) where the
// light's rays through the box reach it; worked by hand, a ground point is
// light + (corner - light) * 6 / (6 - corner.y), so the shadow spans x from
// -3.0 to -0.33 and z from -0.86 to 0.86. There the ground takes the scene's
// shadow colour, black at alpha 150: 255 - 150 = 105. Elsewhere it stays
// white.
TEST_F(DeviceSceneTest, StencilShadowOfABoxFallsOnTheGround)
{
    test::CLogCatcher logs;
    constexpr int W = 96;
    constexpr int H = 72;
    IDevice* device = createDevice(video::EDT_OGLES2, {W, H}, 32, false, true, false, nullptr);
    ASSERT_NE(device, nullptr);
    video::IVideoDriver* driver = device->getVideoDriver();
    scene::CSceneManager* scene = device->getSceneManager();
    // Stencil shadows allowed.
    driver->setOption(0x8, true);
    video::CMaterialRendererManager& renderers = *driver->getMaterialRendererManager();
    const auto paint = [&](const boost::intrusive_ptr<scene::IMesh>& mesh, video::SColor colour) {
        auto material = renderers.createMaterialInstance(video::EMT_UNLIT_NON_TEXTURED);
        material->setParameterCvt(material->getMaterialRenderer()->getParameterID(video::ESPT_DIFFUSE_COLOR), 0u,
                                  colour);
        mesh->setMaterial(0, material, nullptr);
    };
    auto* camera = static_cast<scene::ICameraSceneNode*>(scene->addSceneNode("camera"));
    camera->setPosition({0, 10, -4});
    camera->setTarget({-1, 0, 0});
    scene->addSceneNode("light")->setPosition({3, 6, 0});
    scene::IMeshSceneNode* ground = scene->addMeshSceneNode("cube");
    ground->setPosition({0, -0.5f, 0});
    ground->setScale({40, 1, 40});
    paint(ground->getMesh(), video::SColor(255, 255, 255, 255));
    const auto boxMesh = scene::createCubeMesh(1u << video::EVA_POSITION, driver, 1.0f);
    paint(boxMesh, video::SColor(0, 0, 255, 255));
    auto* box = static_cast<scene::IAnimatedMeshSceneNode*>(scene->addSceneNode("animatedMesh"));
    box->setMesh(adopt(new scene::SAnimatedMesh(boxMesh)));
    box->setPosition({0, 2, 0});
    ASSERT_NE(box->addShadowVolumeSceneNode(nullptr, -1, false, 100.0f), nullptr);

    driver->beginScene();
    driver->clearBuffers(1 | 2 | 4);
    scene->update(0.0f, false);
    scene->drawAll();
    std::vector<std::uint8_t> bottomUp(W * H * 4);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    driver->endScene();
    std::vector<std::uint8_t> pixels;
    for (int row = H - 1; row >= 0; --row)
        pixels.insert(pixels.end(), bottomUp.begin() + row * W * 4, bottomUp.begin() + (row + 1) * W * 4);
    const std::string keep = std::filesystem::temp_directory_path() / "device_stencil_shadow.png";
    ASSERT_TRUE(test::writeRgbaPng(keep.c_str(), pixels, W, H));
    EXPECT_FALSE(logs.contains("stencil shadows are not drawn")) << keep;

    const auto red = [&](const core::vector3df& point) {
        const auto at = scene->getSceneCollisionManager()->getScreenCoordinatesFrom3DPosition(point);
        EXPECT_TRUE(at.x >= 0 && at.x < W && at.y >= 0 && at.y < H) << point.x << "," << point.z;
        return at.x >= 0 && at.x < W && at.y >= 0 && at.y < H ? int(pixels[(at.y * W + at.x) * 4]) : -1;
    };
    for (const core::vector3df& shaded : {core::vector3df(-1.5f, 0, 0), {-2.5f, 0, 0.4f}, {-1.0f, 0, -0.5f}})
        EXPECT_NEAR(red(shaded), 105, 2) << shaded.x << "," << shaded.z << " in " << keep;
    for (const core::vector3df& lit : {core::vector3df(1.5f, 0, 0), {-1.5f, 0, 1.5f}, {-3.6f, 0, 0}})
        EXPECT_EQ(red(lit), 255) << lit.x << "," << lit.z << " in " << keep;
    device->drop();
}

// The example, run as its own program in an empty folder (no context of
// this test's, no effects file), draws its cube with a texture ImageMagick
// made: white on its left half, blue on its right. Seen from 2.5 in front, the
// cube (turned 0.5 about x and 0.7 about y) shows its top face above, and
// two side faces below it; the light stands above and to the left, in front.
// Each face shows both halves of the texture; the lit top face is brighter
// than the side faces, which the light reaches at a slant or not at all.
TEST_F(DeviceSceneTest, FirstCubeExampleDrawsATexturedLitCube)
{
    const std::string make = "convert -size 64x64 xc:white -fill blue -draw 'rectangle 32,0 63,63' "
                             "-depth 8 PNG24:halves.png";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "first_cube";
    const std::string run = "'" + program.string() + "' halves.png cube.png";
    ASSERT_EQ(std::system(run.c_str()), 0) << run;
    EXPECT_FALSE(std::filesystem::exists(m_root / "DefaultEffects.bdae"));
    const std::string file = (m_root / "cube.png").string();
    const std::string keep = std::filesystem::temp_directory_path() / "first_cube.png";
    std::filesystem::copy_file(file, keep, std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(pngPixel(file, 2, 2), "0,0,0") << "frame left in " << keep;
    EXPECT_EQ(pngPixel(file, 253, 189), "0,0,0");
    // The left face is turned from the light: the ambient light alone, 0.2
    // of the texel (51 of 255).
    EXPECT_EQ(pngPixel(file, 95, 110), "51,51,51");
    EXPECT_EQ(pngPixel(file, 120, 105), "0,0,51");
    // The top face faces the light: the texels at full brightness.
    EXPECT_EQ(pngPixel(file, 145, 72), "255,255,255");
    EXPECT_EQ(pngPixel(file, 130, 68), "0,0,255");
    // The right face takes the light at a slant: grey and blue between the two.
    for (const auto& [x, y, blue] : {std::tuple{140, 100, false}, {158, 100, true}})
    {
        int r = 0, g = 0, b = 0;
        ASSERT_EQ(std::sscanf(pngPixel(file, x, y).c_str(), "%d,%d,%d", &r, &g, &b), 3);
        EXPECT_GT(b, 100) << x << "," << y;
        EXPECT_LT(b, 220) << x << "," << y;
        EXPECT_EQ(r, blue ? 0 : b) << x << "," << y;
        EXPECT_EQ(g, r) << x << "," << y;
    }
}

} // namespace
