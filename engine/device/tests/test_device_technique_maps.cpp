// Technique maps whose renderers are named by an effect of an asset database:
// the device's effect loader builds them from the database, on Mesa.
#include "engine/device/IDevice.h"
#include "engine/testing/LogCatcher.h"
#include "engine/testing/TempFolder.h"
#include "engine/testing/TestPaths.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialRendererManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{

using namespace travik;

// Used both after the # in the renderer's url and as the key for getId, so a single spelling ties
// the map file to the renderer looked up.
constexpr const char* kCubeEffect = "Unlit Cube Map No Depth";

class TechniqueMapDeviceTest : public test::TempFolderTest
{
protected:
    // The base SetUp runs first because m_root is used right after it. The script writes into ".",
    // so the change of folder must come before the command; the tests then name maps.xml and
    // DefaultEffects.bdae relative to that folder. A fatal failure here makes gtest skip the test
    // body.
    void SetUp() override
    {
        TempFolderTest::SetUp();
        std::filesystem::current_path(m_root);
        const std::string command =
            "python3 '" + travik::test::sourceDir() + "/tools/bdaegen/defaulteffects.py' .";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // A map "low" whose default group draws the named renderer's "Main"
    // technique as itself.
    void writeMaps(const std::string& url)
    {
        // The url goes into the attribute unescaped, so it must not hold a double quote, an
        // ampersand or a less-than sign.
        writeFile("maps.xml", "<TRAVIKTECHNIQUEMAPS>\n"
                              "  <map id=\"low\"/>\n"
                              "  <renderer url=\"" + url + "\">\n"
                              "    <map ref=\"low\"><group ref=\"default\">\n"
                              "      <rule from=\"Main\" to=\"Main\"/>\n"
                              "    </group></map>\n"
                              "  </renderer>\n"
                              "</TRAVIKTECHNIQUEMAPS>\n");
    }
};

TEST_F(TechniqueMapDeviceTest, ARendererUrlBuildsTheEffectFromItsDatabase)
{
    test::COffscreenGL gl(64, 48);
    ASSERT_TRUE(gl.valid()) << gl.failure();
    IDevice* device = createDevice(video::EDT_OGLES2, {64, 48}, 32, false, true, false, nullptr);
    ASSERT_NE(device, nullptr);
    video::CMaterialRendererManager& renderers = *device->getVideoDriver()->getMaterialRendererManager();
    // 0xFFFF is the id of an unknown name. Without this check a renderer present from the start
    // could pass for one built by the map.
    ASSERT_EQ(renderers.getId(kCubeEffect), 0xFFFF);

    writeMaps(std::string("DefaultEffects.bdae#") + kCubeEffect);
    {
        test::CLogCatcher logs;
        EXPECT_TRUE(renderers.loadMaterialTechniqueMaps("maps.xml"));
        // The return value alone proves little: the load also returns true when a renderer's
        // effect file is not found, as the next test shows. The log is searched for each fault
        // instead.
        for (const char* fault : {"renderer not found", "effect file not found", "unknown technique", "pink"})
            EXPECT_FALSE(logs.contains(fault)) << fault;
    }
    const std::uint16_t id = renderers.getId(kCubeEffect);
    ASSERT_NE(id, 0xFFFF);
    // The database's effect, not a stand-in: its cube-map texture parameter.
    EXPECT_STREQ(renderers.get(id)->getName(), kCubeEffect);
    // The "not found" values differ by lookup: 0xFFFF for a parameter, 0xFF for a technique and -1
    // for a map name.
    EXPECT_NE(renderers.get(id)->getParameterID(video::ESPT_TEXTURE), 0xFFFF);
    EXPECT_NE(renderers.get(id)->getTechniqueID("Main"), 0xFF);
    EXPECT_NE(renderers.getNameID("low", 0), -1);

    // Loaded again, the renderer is found by name and has its place in the rows.
    {
        test::CLogCatcher logs;
        EXPECT_TRUE(renderers.loadMaterialTechniqueMaps("maps.xml"));
        EXPECT_FALSE(logs.contains("not found"));
    }
    // The second load must keep the id, since a new one would mean the renderer had been
    // registered twice.
    EXPECT_EQ(renderers.getId(kCubeEffect), id);
    device->drop();
}

TEST_F(TechniqueMapDeviceTest, AUrlWhoseFileIsNoDatabaseIsReported)
{
    test::COffscreenGL gl(64, 48);
    ASSERT_TRUE(gl.valid()) << gl.failure();
    IDevice* device = createDevice(video::EDT_OGLES2, {64, 48}, 32, false, true, false, nullptr);
    ASSERT_NE(device, nullptr);
    video::CMaterialRendererManager& renderers = *device->getVideoDriver()->getMaterialRendererManager();
    // Three ways to miss: a file that exists but is no database (the map file itself), a file that
    // is absent, and the database's name one folder above the one it was written to.
    for (const char* url : {"maps.xml#Anything", "absent.bdae#Anything", "../DefaultEffects.bdae#Anything"})
    {
        SCOPED_TRACE(url);
        writeMaps(url);
        // A fresh catcher for each url, so that a message logged for an earlier one cannot satisfy
        // the check.
        test::CLogCatcher logs;
        EXPECT_TRUE(renderers.loadMaterialTechniqueMaps("maps.xml"));
        EXPECT_TRUE(logs.contains("effect file not found"));
        EXPECT_EQ(renderers.getId("Anything"), 0xFFFF);
    }
    device->drop();
}

} // namespace
