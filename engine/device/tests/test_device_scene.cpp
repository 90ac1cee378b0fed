// The device's scene manager and built-in materials, from the default effects
// that tools/bdaegen/defaulteffects.py writes, on Mesa; and the first-cube
// example of docs/examples, compiled into this test and run.
#include "engine/device/IDevice.h"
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

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

bool drawFirstCube(const char* screenshot);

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
        const std::string command = "convert '" + file + "' -format '%[fx:int(255*p{" + std::to_string(x) + "," +
                                    std::to_string(y) + "}.r)],%[fx:int(255*p{" + std::to_string(x) + "," +
                                    std::to_string(y) + "}.g)],%[fx:int(255*p{" + std::to_string(x) + "," +
                                    std::to_string(y) + "}.b)]' info:";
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

TEST_F(DeviceSceneTest, WithoutTheDefaultEffectsNoBuiltInLoads)
{
    test::COffscreenGL gl(64, 48);
    ASSERT_TRUE(gl.valid()) << gl.failure();
    test::CLogCatcher logs;
    IDevice* device = createDevice(video::EDT_OGLES2, {64, 48}, 32, false, true, false, nullptr);
    ASSERT_NE(device, nullptr);
    video::CMaterialRendererManager& renderers = *device->getVideoDriver()->getMaterialRendererManager();
    EXPECT_EQ(renderers.createMaterialRenderer(video::EMT_UNLIT_NON_TEXTURED), 0xFFFF);
    EXPECT_EQ(renderers.createMaterialInstance(video::EMT_UNLIT_TEXTURED_NO_DEPTH), nullptr);
    EXPECT_TRUE(logs.contains("DefaultEffects.bdae"));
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

// The example draws an orange cube in the middle of a black frame, seen
// from above one corner; the screenshot is read back by ImageMagick.
TEST_F(DeviceSceneTest, FirstCubeExampleDrawsAnOrangeCube)
{
    test::COffscreenGL gl(128, 96);
    ASSERT_TRUE(gl.valid()) << gl.failure();
    writeDefaultEffects();
    test::CLogCatcher logs;
    ASSERT_TRUE(drawFirstCube("cube.png"));
    const std::string file = (m_root / "cube.png").string();
    EXPECT_EQ(pngPixel(file, 64, 48), "255,128,0") << "frame left in " << file;
    EXPECT_EQ(pngPixel(file, 2, 2), "0,0,0");
    EXPECT_EQ(pngPixel(file, 125, 93), "0,0,0");
    const std::string keep = std::filesystem::temp_directory_path() / "first_cube.png";
    std::filesystem::copy_file(file, keep, std::filesystem::copy_options::overwrite_existing);
}

} // namespace
