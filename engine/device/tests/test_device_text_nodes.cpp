// Text scene nodes on Mesa: labels drawn with the GUI's built-in font sit on
// the screen points glm projects their nodes' positions to, and a label
// that moves is drawn again, pixel for pixel, where its new point lies.
#include "engine/device/IDevice.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/scene/CSceneCollisionManager.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/CTextSceneNode.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/testing/TempFolder.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/IVideoDriver.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

namespace
{

using namespace travik;

// The size shared by the GL surface, the device, the projection's viewport and the pixel indexing;
// they must agree for the projected points to match the frame.
constexpr int LabelWidth = 320;
constexpr int LabelHeight = 240;

// The box starts inside out, so the first lit pixel sets all four sides through min and max. The
// bounds are inclusive. With no ink x0 stays 320 and x1 stays -1, so check that pixels is not
// empty before using the box.
struct SLabelInk
{
    int x0 = LabelWidth;
    int y0 = LabelHeight;
    int x1 = -1;
    int y1 = -1;
    std::vector<std::pair<int, int>> pixels;
};

// The lit pixels of the frame within radius of (cx, cy).
SLabelInk labelInkAround(const std::vector<std::uint8_t>& rgba, int cx, int cy, int radius)
{
    SLabelInk ink;
    for (int y = std::max(0, cy - radius); y < std::min(LabelHeight, cy + radius); ++y)
    {
        for (int x = std::max(0, cx - radius); x < std::min(LabelWidth, cx + radius); ++x)
        {
            // Four bytes per pixel, rows from the top, and only the first channel is tested, which
            // is enough for white text on black. Pixel (10, 2) starts at byte (2 * 320 + 10) * 4 =
            // 2600. Faint glyph edges of 128 or less do not count as ink.
            if (rgba[(static_cast<std::size_t>(y) * LabelWidth + x) * 4] > 128)
            {
                ink.pixels.emplace_back(x, y);
                ink.x0 = std::min(ink.x0, x);
                ink.y0 = std::min(ink.y0, y);
                ink.x1 = std::max(ink.x1, x);
                ink.y1 = std::max(ink.y1, y);
            }
        }
    }
    return ink;
}

class TextNodesOnMesa : public test::TempFolderTest
{
protected:
    // Where a right-handed camera at the origin looking along +z with the
    // camera's field of view and planes puts the point, y counted down.
    static glm::ivec2 projected(const scene::ICameraSceneNode& camera, const core::vector3df& p)
    {
        // Looking along +z with y up, a right-handed view has +x on the left of the screen, so a
        // point with negative x lands right of the centre.
        const glm::mat4 view = glm::lookAtRH(glm::vec3(0, 0, 0), glm::vec3(0, 0, 100), glm::vec3(0, 1, 0));
        const glm::mat4 projection =
            glm::perspectiveRH_NO(camera.getFOV(), camera.getAspectRatio(), camera.getNearValue(),
                                  camera.getFarValue());
        const glm::vec3 window =
            glm::project(glm::vec3(p.x, p.y, p.z), view, projection, glm::vec4(0, 0, LabelWidth, LabelHeight));
        // glm counts window y up from the bottom while the frame's rows count down, hence the
        // flip: a window y of 140 becomes row 100.
        return {static_cast<int>(std::lround(window.x)), LabelHeight - static_cast<int>(std::lround(window.y))};
    }

    // Draws one frame and returns its pixels, also keeping them as a PNG in the system's temporary
    // folder; different names stop one frame from overwriting another. The checks are EXPECT
    // because gtest's ASSERT cannot be used in a function that returns a value.
    std::vector<std::uint8_t> frame(IDevice* device, test::COffscreenGL& gl, const char* name)
    {
        video::IVideoDriver* driver = device->getVideoDriver();
        scene::CSceneManager* scene = device->getSceneManager();
        EXPECT_TRUE(device->run());
        driver->setClearColor(video::SColor(0, 0, 0, 255));
        EXPECT_TRUE(driver->beginScene());
        driver->clearBuffers(1 | 2);
        scene->update(0.0f, false);
        scene->drawAll();
        std::vector<std::uint8_t> pixels = gl.readPixels();
        EXPECT_TRUE(driver->endScene());
        const std::filesystem::path keep = std::filesystem::temp_directory_path() / name;
        EXPECT_TRUE(test::writeRgbaPng(keep.c_str(), pixels, LabelWidth, LabelHeight));
        return pixels;
    }
};

TEST_F(TextNodesOnMesa, LabelsFollowTheirProjectedPoints)
{
    test::COffscreenGL gl(LabelWidth, LabelHeight);
    ASSERT_TRUE(gl.valid()) << gl.failure();
    std::filesystem::current_path(m_root);
    IDevice* device = createDevice(video::EDT_OGLES2, {LabelWidth, LabelHeight}, 32, false, true, false, nullptr);
    ASSERT_NE(device, nullptr);
    gui::IGUIFont* font = device->getGUIEnvironment()->getBuiltInFont();
    ASSERT_NE(font, nullptr);
    scene::CSceneManager* scene = device->getSceneManager();
    // The camera's place and direction are left at their defaults, because projected() fixes the
    // eye and target itself and reads just the lens values from the node. Moving this camera means
    // changing projected() too.
    auto* camera = static_cast<scene::ICameraSceneNode*>(scene->addSceneNode("camera"));
    ASSERT_NE(camera, nullptr);

    // The depths differ so that the perspective divide matters. The ratios x/z and y/z are -0.2
    // and 0.1 for first, 0.2 and -0.1 for second, and -0.1 and -0.225 for moved, which puts the
    // three labels on separate parts of the screen.
    const core::vector3df first(-10, 5, 50);
    const core::vector3df second(12, -6, 60);
    const core::vector3df moved(-4, -9, 40);
    const auto add = [&](const core::vector3df& at, const wchar_t* text) {
        auto* node = new scene::CTextSceneNode(-1, font, scene->getSceneCollisionManager(), at, text,
                                               video::SColor(255, 255, 255, 255));
        // The root's reference keeps the node alive after the drop, so the returned pointer is
        // borrowed and valid while the node stays in the scene.
        scene->getRootSceneNode()->addChild(node);
        node->drop();
        return node;
    };
    scene::CTextSceneNode* a = add(first, L"A1");
    add(second, L"B22");

    const std::vector<std::uint8_t> before = frame(device, gl, "travik_text_nodes_1.png");
    const glm::ivec2 pa = projected(*camera, first);
    const glm::ivec2 pb = projected(*camera, second);
    // The radius must be wide enough to hold a whole label yet small enough to leave out the other
    // one.
    const SLabelInk inkA = labelInkAround(before, pa.x, pa.y, 30);
    const SLabelInk inkB = labelInkAround(before, pb.x, pb.y, 30);
    ASSERT_FALSE(inkA.pixels.empty());
    ASSERT_FALSE(inkB.pixels.empty());
    // The ink's box is centred on the projected point, within the glyph
    // cells' blank margins.
    for (const auto& [ink, point] : {std::pair{inkA, pa}, std::pair{inkB, pb}})
    {
        // The + 1 allows for the inclusive right side: ink in columns 100 to 109 spans 100 to 110
        // and has its centre at 105.
        EXPECT_NEAR((ink.x0 + ink.x1 + 1) / 2.0, point.x, 2.0);
        EXPECT_NEAR((ink.y0 + ink.y1 + 1) / 2.0, point.y, 2.0);
    }
    EXPECT_GT(inkB.x1 - inkB.x0, inkA.x1 - inkA.x0) << "three characters are wider than two";

    // The moved label is the same ink shifted by the projected movement.
    a->setPosition(moved);
    const std::vector<std::uint8_t> after = frame(device, gl, "travik_text_nodes_2.png");
    const glm::ivec2 pm = projected(*camera, moved);
    const SLabelInk inkMoved = labelInkAround(after, pm.x, pm.y, 30);
    std::vector<std::pair<int, int>> shifted;
    for (const auto& [x, y] : inkA.pixels)
    {
        // With pa.x at 200 and pm.x at 180, a pixel in column 203 is expected in column 183.
        shifted.emplace_back(x + pm.x - pa.x, y + pm.y - pa.y);
    }
    // Sorting both lists makes the comparison one of pixel sets, whatever order the scan collected
    // them in.
    std::sort(shifted.begin(), shifted.end());
    std::vector<std::pair<int, int>> got = inkMoved.pixels;
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, shifted);
    EXPECT_TRUE(labelInkAround(after, pa.x, pa.y, 8).pixels.empty()) << "nothing is left at the old place";
    // The label that did not move must keep the same pixels. Both lists come from the same window
    // scanned in the same order, so they need no sorting.
    EXPECT_EQ(labelInkAround(after, pb.x, pb.y, 30).pixels, inkB.pixels);
    device->drop();
}

} // namespace
