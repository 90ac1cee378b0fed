// The mesh viewer on the recording driver: its frame, the viewport and
// transform its mesh is drawn with, the frame of the animation it asks for,
// and where its events go. Its pictures on Mesa are checked by
// engine/device/tests/test_device_gui_mesh_viewer.cpp.
#include "engine/gui/tests/gui_test_support.h"

#include "engine/core/Timer.h"
#include "engine/gui/CGUIMeshViewer.h"
#include "engine/gui/IGUIElementFactory.h"
#include "engine/gui/IGUIStaticText.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/IAnimatedMesh.h"
#include "engine/video/IRenderTarget.h"
#include "engine/video/material/CMaterialVertexAttributeMap.h"

namespace travik::gui::test
{
namespace
{

// An animated mesh that records, for every frame asked for, the state of the
// driver at that moment; each frame has `buffers` empty buffer slots.
class CRecordingAnimatedMesh : public scene::IAnimatedMesh
{
public:
    struct SAsked
    {
        std::int32_t frame, detail, loopStart, loopEnd;
        recti viewport;
        bool worldIsIdentity;
        std::uint8_t technique;
    };

    CRecordingAnimatedMesh(video::IVideoDriver* driver, std::uint32_t frames) : m_driver(driver), m_frames(frames) {}

    boost::intrusive_ptr<scene::IMesh> clone() const override { return nullptr; }
    std::uint32_t getMeshBufferCount() const override { return buffers; }
    boost::intrusive_ptr<scene::CMeshBuffer> getMeshBuffer(std::uint32_t index) const override
    {
        bufferIndices.push_back(index);
        return nullptr;
    }
    boost::intrusive_ptr<video::CMaterial> getMaterial(std::uint32_t) const override { return nullptr; }
    boost::intrusive_ptr<video::CMaterialVertexAttributeMap> getMaterialVertexAttributeMap(std::uint32_t) const override
    {
        return nullptr;
    }
    void setMaterial(std::uint32_t, const boost::intrusive_ptr<video::CMaterial>&,
                     const boost::intrusive_ptr<video::CMaterialVertexAttributeMap>&) override
    {
    }
    const core::aabbox3d<float>& getBoundingBox() const override { return m_box; }
    void setBoundingBox(const core::aabbox3d<float>& box) override { m_box = box; }

    std::uint32_t getFrameCount() const override { return m_frames; }
    boost::intrusive_ptr<scene::IMesh> getMesh(std::int32_t frame, std::int32_t detail, std::int32_t loopStart,
                                               std::int32_t loopEnd) override
    {
        asked.push_back({frame, detail, loopStart, loopEnd, m_driver->getCurrentRenderTarget()->getViewport(),
                         m_driver->getTransform(video::ETS_WORLD).isIdentity(), m_driver->getCurrentTechnique()});
        return this;
    }

    std::vector<SAsked> asked;
    mutable std::vector<std::uint32_t> bufferIndices;
    std::uint32_t buffers = 2;

private:
    video::IVideoDriver* m_driver;
    std::uint32_t m_frames;
    core::aabbox3d<float> m_box;
};

class GuiMeshViewer : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        os::Timer::stopTimer();
    }
    void TearDown() override
    {
        os::Timer::startTimer();
        GuiTest::TearDown();
    }

    boost::intrusive_ptr<CRecordingAnimatedMesh> mesh(std::uint32_t frames)
    {
        return boost::intrusive_ptr<CRecordingAnimatedMesh>(new CRecordingAnimatedMesh(driver, frames));
    }
};

// A one-pixel sunken frame in the skin's shadow (top, left) and highlight
// (right, bottom) colours; the mesh inside it, the world transform the
// identity, the target's viewport given back afterwards.
TEST_F(GuiMeshViewer, DrawsItsFrameAndTheMeshInsideIt)
{
    IGUIMeshViewer* viewer = environment->addMeshViewer({10, 20, 110, 80}, nullptr, 4, L"car");
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->getType(), EGUIET_MESH_VIEWER);
    EXPECT_STREQ(viewer->getTypeName(), "meshViewer");
    EXPECT_EQ(viewer->getID(), 4);
    EXPECT_EQ(std::wstring(viewer->getText()), L"car");
    const boost::intrusive_ptr<CRecordingAnimatedMesh> shown = mesh(10);
    viewer->setMesh(shown);
    EXPECT_EQ(viewer->getMesh(), shown);

    core::CMatrix4<float> moved;
    moved.setTranslation({5, 6, 7});
    driver->setTransform(video::ETS_WORLD, moved);
    const recti before = driver->getCurrentRenderTarget()->getViewport();
    os::Timer::setTime(1234);
    environment->drawAll();

    const video::SColor shadow = environment->getSkin()->getColor(EGDC_3D_SHADOW);
    const video::SColor highlight = environment->getSkin()->getColor(EGDC_3D_HIGH_LIGHT);
    const struct
    {
        recti rect;
        video::SColor colour;
    } frame[] = {{{10, 20, 110, 21}, shadow},
                 {{10, 20, 11, 80}, shadow},
                 {{109, 20, 110, 80}, highlight},
                 {{10, 79, 110, 80}, highlight}};
    ASSERT_EQ(driver->draws.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(driver->draws[i].destination, frame[i].rect) << i;
        EXPECT_EQ(driver->draws[i].upperLeft(), frame[i].colour) << i;
        EXPECT_EQ(driver->draws[i].clip, (recti{10, 20, 110, 80})) << i;
    }
    // 1234 / 20 = 61, 61 mod 10 = 1.
    ASSERT_EQ(shown->asked.size(), 1u);
    EXPECT_EQ(shown->asked[0].frame, 1);
    EXPECT_EQ(shown->asked[0].detail, 255);
    EXPECT_EQ(shown->asked[0].loopStart, -1);
    EXPECT_EQ(shown->asked[0].loopEnd, -1);
    EXPECT_EQ(shown->asked[0].viewport, (recti{11, 21, 109, 79}));
    EXPECT_TRUE(shown->asked[0].worldIsIdentity);
    EXPECT_EQ(shown->asked[0].technique, 255) << "no material: technique 255";
    EXPECT_EQ(shown->bufferIndices, (std::vector<std::uint32_t>{0, 1})) << "every buffer, the missing ones skipped";
    EXPECT_EQ(driver->getCurrentRenderTarget()->getViewport(), before);
}

// The frame follows the engine timer alone, one every 20 ms, wrapping in 32
// bits; a mesh without frames is asked for frame 0.
TEST_F(GuiMeshViewer, PlaysFiftyFramesASecondFromTheTimer)
{
    // Frames expected worked by hand: 19 / 20 = 0; 20 / 20 = 1; 4294967295 /
    // 20 = 214748364, mod 7 = 5.
    const struct
    {
        std::uint32_t time, frames;
        std::int32_t frame;
    } cases[] = {{1234, 10, 1}, {1234, 0, 0}, {0, 0, 0}, {19, 3, 0}, {20, 3, 1}, {0xFFFFFFFFu, 7, 5}};
    IGUIMeshViewer* viewer = environment->addMeshViewer({0, 0, 50, 50});
    for (const auto& c : cases)
    {
        const boost::intrusive_ptr<CRecordingAnimatedMesh> shown = mesh(c.frames);
        viewer->setMesh(shown);
        os::Timer::setTime(c.time);
        environment->drawAll();
        ASSERT_EQ(shown->asked.size(), 1u);
        EXPECT_EQ(shown->asked[0].frame, c.frame) << c.time << " ms, " << c.frames << " frames";
    }
}

// Without a mesh only the frame and the children are drawn; a viewer cut by
// its parent draws the mesh inside the cut viewport, and one wholly outside
// it draws no mesh at all (an empty viewport would leave the whole target's).
TEST_F(GuiMeshViewer, ClippingByTheParentNarrowsOrEmptiesTheViewport)
{
    IGUIElement* parent = environment->addStaticText(nullptr, {0, 0, 50, 50});
    IGUIMeshViewer* viewer = environment->addMeshViewer({30, 30, 80, 80}, parent);
    environment->addImage({2, 2, 12, 12}, viewer);
    environment->drawAll();
    EXPECT_EQ(driver->draws.size(), 5u) << "the frame and the child";
    EXPECT_EQ(driver->draws.back().destination, (recti{32, 32, 42, 42}));

    const boost::intrusive_ptr<CRecordingAnimatedMesh> shown = mesh(1);
    viewer->setMesh(shown);
    environment->drawAll();
    ASSERT_EQ(shown->asked.size(), 1u);
    EXPECT_EQ(shown->asked[0].viewport, (recti{31, 31, 50, 50}));

    viewer->setRelativePosition(recti{60, 60, 100, 100});
    environment->drawAll();
    EXPECT_EQ(shown->asked.size(), 1u) << "nothing of the mesh outside the parent";
}

// Events are the parent's to answer; without a parent nobody answers.
TEST_F(GuiMeshViewer, HandsEveryEventToItsParent)
{
    auto* parent = new CRecordingElement(environment, environment, 1, {0, 0, 200, 200});
    parent->drop();
    IGUIMeshViewer* viewer = environment->addMeshViewer({10, 10, 60, 60}, parent);
    EXPECT_TRUE(viewer->OnEvent(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, 20, 20)));
    EXPECT_FALSE(viewer->OnEvent(keyEvent(KEY_SPACE, true)));
    EXPECT_EQ(parent->mouseEvents, 1);
    EXPECT_EQ(parent->keyEvents, 1);
    parent->handleMouse = false;
    EXPECT_FALSE(viewer->OnEvent(mouseEvent(EMIE_MOUSE_MOVED, 20, 20)));

    auto* orphan = new CGUIMeshViewer(environment, nullptr, -1, {0, 0, 10, 10});
    EXPECT_FALSE(orphan->OnEvent(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, 5, 5)));
    orphan->drop();
}

TEST_F(GuiMeshViewer, TheFactoryMakesOneByItsKindName)
{
    IGUIElement* made = environment->addGUIElement("meshViewer", nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getType(), EGUIET_MESH_VIEWER);
    EXPECT_EQ(made->getParent(), environment->getRootGUIElement());
    EXPECT_EQ(made->getRelativePosition(), (recti{0, 0, 100, 100}));
    EXPECT_EQ(made->getID(), -1);
    EXPECT_EQ(static_cast<IGUIMeshViewer*>(made)->getMesh(), nullptr);
}

} // namespace
} // namespace travik::gui::test
