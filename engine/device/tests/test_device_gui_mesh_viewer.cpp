// The GUI's mesh viewer drawn by the GL driver on Mesa: boxes given in the
// viewer's own pixels (the GUI's 2D projection narrowed to the viewer's
// inside), in one material's colour, read back pixel by pixel.
#include "engine/core/Timer.h"
#include "engine/device/tests/gui_device_test.h"
#include "engine/gui/IGUIImage.h"
#include "engine/gui/IGUIMeshViewer.h"
#include "engine/gui/IGUISkin.h"
#include "engine/gui/IGUIStaticText.h"
#include "engine/scene/CMesh.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/SAnimatedMesh.h"
#include "engine/testing/BoxGeometry.h"
#include "engine/video/EMaterialTypes.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialRendererManager.h"

#include <gtest/gtest.h>

#include <vector>

namespace travik::gui_mesh_viewer_test
{
namespace
{

using namespace travik;
using recti = core::rect<std::int32_t>;

// 0xRRGGBBAA, as the frame is read back.
constexpr std::uint32_t Black = 0x000000FF, Red = 0xFF0000FF, Highlight = 0xF0F0F0FF, Shadow = 0x808080FF,
                        Dark = 0x204060FF;

// The colour of a value read back as 0xRRGGBBAA.
video::SColor rgba(std::uint32_t value)
{
    return video::SColor(value >> 24, (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

class DeviceGuiMeshViewer : public test::GuiDeviceTest
{
protected:
    static constexpr int Width = 128;
    static constexpr int Height = 64;

    DeviceGuiMeshViewer() : GuiDeviceTest(Width, Height) {}

    void TearDown() override
    {
        os::Timer::startTimer();
        GuiDeviceTest::TearDown();
    }

    video::IVideoDriver* driver() const { return m_device->getVideoDriver(); }

    void SetUp() override
    {
        GuiDeviceTest::SetUp();
        os::Timer::stopTimer();
        os::Timer::setTime(0);
        if (environment != nullptr)
        {
            gui::IGUISkin* skin = environment->getSkin();
            skin->setColor(gui::EGDC_3D_HIGH_LIGHT, rgba(Highlight));
            skin->setColor(gui::EGDC_3D_SHADOW, rgba(Shadow));
            skin->setColor(gui::EGDC_3D_DARK_SHADOW, rgba(Dark));
        }
    }

    // An animated mesh of one box per frame, each in the viewer's pixels.
    boost::intrusive_ptr<scene::SAnimatedMesh> boxes(const std::vector<recti>& frames)
    {
        boost::intrusive_ptr<scene::SAnimatedMesh> mesh(new scene::SAnimatedMesh);
        for (const recti& r : frames)
        {
            const test::SBoxGeometry box = test::makeBoxGeometry(
                *driver(), {core::aabbox3d<float>({float(r.x0), float(r.y0), -0.5f}, {float(r.x1), float(r.y1), 0.5f})});
            boost::intrusive_ptr<scene::CMesh> frame(new scene::CMesh);
            frame->addMeshBuffer(boost::intrusive_ptr<scene::CMeshBuffer>(new scene::CMeshBuffer(box.streams, box.primitives)),
                                 nullptr, nullptr);
            mesh->addFrame(frame);
        }
        return mesh;
    }

    // The plain material in one colour.
    boost::intrusive_ptr<video::CMaterial> material(std::uint32_t colour)
    {
        boost::intrusive_ptr<video::CMaterial> m =
            driver()->getMaterialRendererManager()->createMaterialInstance(video::EMT_UNLIT_NON_TEXTURED);
        m->setParameterCvt(m->getMaterialRenderer()->getParameterID(video::ESPT_DIFFUSE_COLOR), 0u, rgba(colour));
        return m;
    }

};

// A box far larger than the viewer fills exactly the inside of its one-pixel
// sunken frame; the viewer's child is drawn over the mesh, and a widget drawn
// after the viewer lands where it belongs (the viewport is given back).
TEST_F(DeviceGuiMeshViewer, TheMeshFillsTheInsideOfTheFrame)
{
    gui::IGUIMeshViewer* viewer = environment->addMeshViewer({8, 8, 58, 48});
    viewer->setMesh(boxes({{-1000, -1000, 1000, 1000}}));
    viewer->setMaterial(material(Red));
    environment->addImage({40, 30, 48, 38}, viewer);
    environment->addImage({70, 8, 90, 28});
    drawFrame("mesh_viewer");

    EXPECT_EQ(countColour({9, 9, 57, 47}, Red), 48 * 38 - 8 * 8) << "the inside, less the child";
    EXPECT_EQ(countColour({48, 38, 56, 46}, Dark), 8 * 8) << "the child over the mesh";
    EXPECT_EQ(countColour({8, 8, 58, 9}, Shadow), 49) << "top edge (its last pixel the right edge's)";
    EXPECT_EQ(countColour({8, 9, 9, 47}, Shadow), 38) << "left edge";
    EXPECT_EQ(countColour({57, 8, 58, 48}, Highlight), 40) << "right edge";
    EXPECT_EQ(countColour({8, 47, 58, 48}, Highlight), 50) << "bottom edge";
    EXPECT_EQ(countColour({0, 0, Width, Height}, Red), 48 * 38 - 8 * 8) << "no red outside the viewer";
    EXPECT_EQ(countColour({70, 8, 90, 28}, Dark), 20 * 20) << "the widget after the viewer";
    EXPECT_EQ(countColour({0, 0, Width, Height}, Dark), 20 * 20 + 8 * 8);
}

// Two frames, each a box in one half of the viewer: the engine timer picks
// the frame, one every 20 ms, looping.
TEST_F(DeviceGuiMeshViewer, TheTimerPlaysTheFrames)
{
    gui::IGUIMeshViewer* viewer = environment->addMeshViewer({10, 10, 52, 32});
    viewer->setMesh(boxes({{0, 0, 20, 20}, {20, 0, 40, 20}}));
    viewer->setMaterial(material(Red));
    const struct
    {
        std::uint32_t time;
        bool second;
    } cases[] = {{0, false}, {19, false}, {20, true}, {39, true}, {40, false}, {1234, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.time);
        os::Timer::setTime(c.time);
        drawFrame("mesh_viewer_frames");
        EXPECT_EQ(countColour({11, 11, 31, 31}, Red), c.second ? 0 : 400);
        EXPECT_EQ(countColour({31, 11, 51, 31}, Red), c.second ? 400 : 0);
    }
}

// A viewer cut by its parent draws the mesh in the cut inside alone; one
// wholly outside its parent draws nothing of it, nowhere on the screen (the
// driver refuses an empty viewport and would keep the whole screen's).
// Without a material the mesh is not drawn.
TEST_F(DeviceGuiMeshViewer, TheParentCutsTheMesh)
{
    gui::IGUIElement* parent = environment->addStaticText(nullptr, {0, 0, 40, 40});
    gui::IGUIMeshViewer* viewer = environment->addMeshViewer({20, 20, 70, 70}, parent);
    viewer->setMesh(boxes({{-1000, -1000, 1000, 1000}}));
    viewer->setMaterial(material(Red));
    drawFrame("mesh_viewer_cut");
    EXPECT_EQ(countColour({21, 21, 40, 40}, Red), 19 * 19);
    EXPECT_EQ(countColour({0, 0, Width, Height}, Red), 19 * 19);

    viewer->setRelativePosition(recti{50, 10, 90, 30});
    drawFrame("mesh_viewer_outside");
    EXPECT_EQ(countColour({0, 0, Width, Height}, Red), 0);
    EXPECT_EQ(countColour({0, 0, Width, Height}, Black), Width * Height);

    viewer->setMaterial(nullptr);
    viewer->setRelativePosition(recti{20, 20, 70, 70});
    drawFrame("mesh_viewer_no_material");
    EXPECT_EQ(countColour({21, 21, 40, 40}, Black), 19 * 19) << "no material: the frame alone";
}

} // namespace
} // namespace travik::gui_mesh_viewer_test
