// Batched meshes keep the colours they have without batching, drawn on Mesa
// with the built-in "Unlit Non Textured" effect of the device's default
// effects (vertex colour times "Diffuse Color"). A baked mesh without vertex
// colours gets the material's diffuse colour in its vertices; the batch it
// lands in must then not multiply by that colour a second time.
//
// Four boxes of one material (diffuse 240, 128, 32) in a row across the
// picture, seen head on: the outer two without vertex colours, the inner two
// with the vertex colour 128, 255, 64. By hand: the outer boxes show the
// diffuse colour itself, the inner ones its product with the vertex colour,
// (240 * 128 / 255, 128 * 255 / 255, 32 * 64 / 255) = (120.5, 128, 8.0).
// The same frame is drawn three times: node by node, with the driver's
// batching on, and compiled into a batch node. The frames are left in the
// temporary folder ("batch_colour_<frame>.png"): orange boxes at both ends,
// olive ones between them, on black.
#include "engine/device/IDevice.h"
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CMesh.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/testing/BoxGeometry.h"
#include "engine/testing/LogCatcher.h"
#include "engine/testing/TempFolder.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/EMaterialTypes.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialRendererManager.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace
{

using namespace travik;

constexpr int Width = 96;
constexpr int Height = 72;

struct SExpected
{
    int column;
    std::array<int, 3> rgb;
};

// The boxes' centres land on these columns of the middle row: with a
// vertical field of view of 90 degrees and the front faces 4 units ahead,
// x = 4 * (4/3) * (column + 0.5 - 48) / 48.
const SExpected Boxes[] = {{12, {240, 128, 32}}, {36, {120, 128, 8}}, {60, {120, 128, 8}}, {84, {240, 128, 32}}};
constexpr float BoxX[] = {-4.0f, -4.0f / 3.0f, 4.0f / 3.0f, 4.0f};

class DeviceBatchColourTest : public test::TempFolderTest
{
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        // No effects file here: the device's own copy of the default
        // effects serves the built-in types.
        std::filesystem::current_path(m_root);
        device = createDevice(video::EDT_OGLES2, {Width, Height}, 32, false, true, false, nullptr);
        ASSERT_NE(device, nullptr);
        driver = device->getVideoDriver();
        scene = device->getSceneManager();
        material = driver->getMaterialRendererManager()->createMaterialInstance(video::EMT_UNLIT_NON_TEXTURED);
        ASSERT_NE(material, nullptr);
        const std::uint16_t diffuse = material->getMaterialRenderer()->getParameterID(video::ESPT_DIFFUSE_COLOR);
        ASSERT_TRUE(material->setParameterCvt(diffuse, 0u, video::SColor(240, 128, 32, 255)));

        auto* camera = new scene::CCameraSceneNode(0, {0, 0, -1}, {0, 0, 3}, false);
        attach(scene->getRootSceneNode(), camera);
        camera->setFOV(std::numbers::pi_v<float> / 2.0f);
        camera->setAspectRatio(static_cast<float>(Width) / Height);
        scene->setActiveCamera(camera);

        group = new scene::CEmptySceneNode(7);
        attach(scene->getRootSceneNode(), group);
        const video::SColor vertexColour(128, 255, 64, 255);
        // The two without colours first, so that each kind is one run.
        for (const int i : {0, 3, 1, 2})
        {
            const bool coloured = i == 1 || i == 2;
            const core::aabbox3d<float> box{BoxX[i] - 0.8f, -1.0f, 3.0f, BoxX[i] + 0.8f, 1.0f, 4.0f};
            test::SBoxGeometry geometry =
                test::makeBoxGeometry(*driver, {box}, coloured ? &vertexColour : nullptr);
            boost::intrusive_ptr<scene::CMesh> mesh(new scene::CMesh);
            mesh->addMeshBuffer(new scene::CMeshBuffer(geometry.streams, geometry.primitives), material, nullptr);
            mesh->recalculateBoundingBox();
            attach(group, new scene::CMeshSceneNode(mesh, 0, {0, 0, 0}, {}, {1, 1, 1}));
        }
    }

    void TearDown() override
    {
        material = nullptr;
        if (device != nullptr)
        {
            device->drop();
        }
        TempFolderTest::TearDown();
    }

    void attach(scene::ISceneNode* parent, scene::ISceneNode* node)
    {
        parent->addChild(node);
        node->setSceneManager(scene);
        node->drop();
    }

    // One frame, top row first; also left in the temporary folder.
    std::vector<std::uint8_t> frame(const char* name, bool batching)
    {
        driver->beginScene();
        driver->setClearColor(video::SColor(0, 0, 0, 255));
        driver->clearBuffers(1 | 2);
        scene->update(0.0f, false);
        driver->setOption(video::EVDO_BATCHING, batching);
        scene->drawAll();
        driver->setOption(video::EVDO_BATCHING, false);
        std::vector<std::uint8_t> bottomUp(Width * Height * 4);
        glReadPixels(0, 0, Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
        driver->endScene();
        drawCalls = driver->getDrawCallCount();
        std::vector<std::uint8_t> pixels;
        for (int row = Height - 1; row >= 0; --row)
        {
            pixels.insert(pixels.end(), bottomUp.begin() + row * Width * 4,
                          bottomUp.begin() + (row + 1) * Width * 4);
        }
        const std::filesystem::path file =
            std::filesystem::temp_directory_path() / (std::string("batch_colour_") + name + ".png");
        EXPECT_TRUE(test::writeRgbaPng(file.c_str(), pixels, Width, Height));
        return pixels;
    }

    static void expectBoxes(const std::vector<std::uint8_t>& pixels, const char* name)
    {
        for (const SExpected& box : Boxes)
        {
            const std::uint8_t* p = &pixels[(Height / 2 * Width + box.column) * 4];
            for (int c = 0; c < 3; ++c)
            {
                EXPECT_NEAR(p[c], box.rgb[c], 2) << name << ": channel " << c << " of the box at column "
                                                 << box.column << " (batch_colour_" << name << ".png)";
            }
        }
    }

    IDevice* device = nullptr;
    video::IVideoDriver* driver = nullptr;
    scene::CSceneManager* scene = nullptr;
    boost::intrusive_ptr<video::CMaterial> material;
    scene::CEmptySceneNode* group = nullptr;
    std::uint32_t drawCalls = 0;
};

TEST_F(DeviceBatchColourTest, BoxesWithAndWithoutVertexColoursLookTheSameBatchedOrNot)
{
    test::CLogCatcher logs;
    const std::vector<std::uint8_t> separate = frame("nodes", false);
    expectBoxes(separate, "nodes");
    EXPECT_EQ(drawCalls, 4u);

    // The four draws of one material go into the driver's batches: one for
    // the boxes whose baked vertices carry the diffuse colour, one for the
    // others.
    const std::vector<std::uint8_t> batched = frame("driver_batches", true);
    expectBoxes(batched, "driver_batches");
    EXPECT_EQ(drawCalls, 2u);
    EXPECT_TRUE(batched == separate);

    // Compiled into a batch node, the same.
    const boost::intrusive_ptr<scene::ISceneNode> compiled =
        scene->compile(group, nullptr, false, nullptr, nullptr, std::uint32_t{1} << 20);
    ASSERT_NE(compiled, nullptr);
    group->remove();
    scene->getRootSceneNode()->addChild(compiled.get());
    compiled->setSceneManager(scene);
    const std::vector<std::uint8_t> baked = frame("compiled", false);
    expectBoxes(baked, "compiled");
    EXPECT_EQ(drawCalls, 2u);
    EXPECT_TRUE(baked == separate);
    EXPECT_FALSE(logs.contains("pink")) << "the built-in effect fell back";
}

} // namespace
