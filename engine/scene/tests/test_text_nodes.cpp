// Text scene nodes with fonts that record what they are asked to draw; the
// screen positions are checked against glm::project of the same point.
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISpriteBank.h"
#include "engine/scene/CSceneCollisionManager.h"
#include "engine/scene/CTextSceneNode.h"
#include "engine/scene/tests/SceneManagerTestSupport.h"
#include "engine/testing/BuiltInTestEffects.h"
#include "engine/testing/LogCatcher.h"
#include "engine/testing/RecordingTexture.h"
#include "engine/video/IRenderTarget.h"
#include "engine/video/material/CMaterial.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace scenetest
{
namespace
{

// One recorded wide-text draw. CLabelFont fills one per call, and the tests compare the fields
// with what the node should have passed on.
struct STextDraw
{
    // An owned copy, so the record stays valid after the node changes its text or is destroyed.
    std::wstring text;
    core::rect<std::int32_t> position;
    video::SColor color;
    bool hcenter;
    bool vcenter;
    // Holds only whether a clip rectangle was passed, not its extents.
    bool clipped;
    // The pass the scene manager was in at the moment of the draw, or ESNRP_NONE if the font has
    // no manager.
    E_SCENE_NODE_RENDER_PASS pass;
};

// Records the wide-text draws; a bitmap font when given a sprite bank.
class CLabelFont : public gui::IGUIFontBitmap
{
public:
    // The type is reported as given and is not derived from the bank, so a test can pair
    // EGFT_BITMAP with no bank or pass a type that is not a bitmap one.
    explicit CLabelFont(gui::EGUI_FONT_TYPE type, gui::IGUISpriteBank* bank = nullptr)
        : m_type(type), m_bank(bank)
    {
    }
    void draw(const wchar_t* text, const core::rect<std::int32_t>& position, video::SColor color, bool hcenter,
              bool vcenter, const core::rect<std::int32_t>* clip) override
    {
        // The pass has to be read here, during the call, because the manager moves on to other
        // passes once the node has drawn.
        draws.push_back({text, position, color, hcenter, vcenter, clip != nullptr,
                         manager ? manager->getSceneNodeRenderPass() : ESNRP_NONE});
    }
    void draw(const char*, const core::rect<std::int32_t>&, video::SColor, bool, bool,
              const core::rect<std::int32_t>*) override
    {
        // Fails the running test without stopping it, so a node that switched to the narrow
        // overload cannot go unnoticed.
        ADD_FAILURE() << "narrow text";
    }
    // Unlike the narrow draw above, both drawInTexture overloads swallow the call: nothing is
    // recorded and no test fails.
    void drawInTexture(const wchar_t*, const core::rect<std::int32_t>&, video::SColor, bool, bool,
                       const core::rect<std::int32_t>*) override
    {
    }
    void drawInTexture(const char*, const core::rect<std::int32_t>&, video::SColor, bool, bool,
                       const core::rect<std::int32_t>*) override
    {
    }
    // Text measures as zero by zero, so the tests can check the rectangle and centring flags
    // handed to the font, but not the extent of drawn glyphs.
    core::dimension2d<std::int32_t> getDimension(const wchar_t*) const override { return {0, 0}; }
    core::dimension2d<std::int32_t> getDimension(const char*) const override { return {0, 0}; }
    std::int32_t getCharacterFromPos(const wchar_t*, std::int32_t) const override { return -1; }
    gui::EGUI_FONT_TYPE getType() const override { return m_type; }
    void setKerningWidth(std::int32_t) override {}
    void setKerningHeight(std::int32_t) override {}
    void setBorder(bool) override {}
    std::int32_t getKerningWidth(const wchar_t*, const wchar_t*) const override { return 0; }
    std::int32_t getKerningHeight() const override { return 0; }
    void setTracking(std::int32_t) override {}
    std::int32_t getTracking() const override { return 0; }
    gui::IGUISpriteBank* getSpriteBank() const override { return m_bank; }
    std::uint32_t getSpriteNoFromChar(const wchar_t*) const override { return 0; }

    // Grows across frames and is never cleared here, so tests index it by draw order and check its
    // size for missing or extra draws.
    std::vector<STextDraw> draws;
    // Optional and not owned. Set it before drawing if the recorded pass matters.
    ISceneManager* manager = nullptr;

private:
    gui::EGUI_FONT_TYPE m_type;
    // A plain pointer that takes no reference, so the bank has to outlive the font. A test gets
    // this by declaring the bank first.
    gui::IGUISpriteBank* m_bank;
};

// A sprite bank reduced to its texture list, which is what the billboard test varies. Sprites and
// positions stay empty unless a caller fills them through the returned references, and setTexture
// and draw2DSprite do nothing.
class CFontTextureBank : public gui::IGUISpriteBank
{
public:
    std::vector<core::rect<std::int32_t>>& getPositions() override { return m_positions; }
    std::vector<gui::SGUISprite>& getSprites() override { return m_sprites; }
    std::uint32_t getTextureCount() const override { return static_cast<std::uint32_t>(textures.size()); }
    boost::intrusive_ptr<video::ITexture> getTexture(std::uint32_t index) const override
    {
        // An index past the end gives a null texture instead of reading outside the vector.
        return index < textures.size() ? textures[index] : nullptr;
    }
    void addTexture(const boost::intrusive_ptr<video::ITexture>& texture) override { textures.push_back(texture); }
    void setTexture(std::uint32_t, const boost::intrusive_ptr<video::ITexture>&) override {}
    void draw2DSprite(std::uint32_t, const core::position2d<std::int32_t>&, const core::rect<std::int32_t>*,
                      video::SColor, std::uint32_t, std::uint32_t, bool, bool) override
    {
    }
    std::vector<boost::intrusive_ptr<video::ITexture>> textures;

private:
    std::vector<core::rect<std::int32_t>> m_positions;
    std::vector<gui::SGUISprite> m_sprites;
};

class TextNodeTest : public SceneManagerTest
{
protected:
    // Where glm puts the world point for the camera's own matrices on the
    // driver's viewport, with y counted down from the top.
    core::position2d<std::int32_t> expectedPixel(const ICameraSceneNode& camera, const core::vector3df& point)
    {
        // Only the width and height are used below; the projection assumes a viewport that starts
        // at 0, 0.
        const core::rect<std::int32_t> viewport = driver->getCurrentRenderTarget()->getViewport();
        const glm::mat4 view = glm::make_mat4(camera.getViewMatrix().pointer());
        const glm::mat4 projection = glm::make_mat4(camera.getProjectionMatrix().pointer());
        const glm::vec3 window = glm::project(glm::vec3(point.x, point.y, point.z), view, projection,
                                              glm::vec4(0, 0, viewport.getWidth(), viewport.getHeight()));
        // glm counts y up from the bottom, so it is flipped here. Rounding comes before the
        // subtraction, and the order matters at halves: with a height of 480 and a window y of
        // 300.5, this gives 480 - 301 = 179, while rounding 179.5 would give 180.
        return {static_cast<std::int32_t>(std::lround(window.x)),
                viewport.getHeight() - static_cast<std::int32_t>(std::lround(window.y))};
    }
    SBuiltInEffects effects;
};

// A text node registers for the transparent pass in every frame; one made
// by the factory has no font and draws nothing.
TEST_F(TextNodeTest, FactoryNodeHasNoFontAndNodesDrawInTheTransparentPass)
{
    addCamera();
    auto* made = static_cast<CTextSceneNode*>(manager->addSceneNode("text"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getType(), ESNT_TEXT);
    // Pins the numeric value as well, so renumbering the enum fails here even though the symbolic
    // comparison above would still hold.
    EXPECT_EQ(static_cast<std::uint32_t>(made->getType()), 0x74786574u);
    EXPECT_EQ(made->getID(), -1);
    EXPECT_EQ(made->getText(), L"example");
    EXPECT_EQ(made->getTextColor(), video::SColor(255, 255, 255, 100));
    EXPECT_EQ(made->getFont(), nullptr);
    EXPECT_EQ(made->getAutomaticCulling(), EAC_OFF);
    EXPECT_EQ(made->getBoundingBox(), core::aabbox3d<float>(-1, -1, -1, 1, 1, 1));

    CLabelFont font(gui::EGFT_BITMAP);
    // Without this each draw would be recorded with ESNRP_NONE and the pass check below would
    // fail.
    font.manager = manager.get();
    auto* labelled = new CTextSceneNode(2, &font, manager->getSceneCollisionManager(), {0, 0, 10}, L"hi",
                                        video::SColor());
    root->addChild(labelled);
    // The root holds its own reference after addChild, so the test gives up the one it got from
    // new.
    labelled->drop();
    // Three frames must give exactly three draws: a node that registered only once would leave
    // one, and one that registered twice per frame would leave six.
    for (int frame = 0; frame < 3; ++frame)
    {
        manager->drawAll();
    }
    ASSERT_EQ(font.draws.size(), 3u);
    for (const STextDraw& draw : font.draws)
    {
        EXPECT_EQ(draw.pass, ESNRP_TRANSPARENT);
    }
    // The font lives on the stack and dies before the fixture's scene does, so the node that
    // refers to it has to go first.
    root->removeAll();
}

// The text is drawn centred on the one-pixel rectangle at the projected
// point, without a clip, with the node's text and colour.
TEST_F(TextNodeTest, TextIsCentredOnTheProjectedPoint)
{
    CCameraSceneNode* camera = addCamera();
    CLabelFont font(gui::EGFT_BITMAP);
    const core::vector3df where(3, -2, 20);
    auto* node = new CTextSceneNode(4, &font, manager->getSceneCollisionManager(), where, L"lap 2", video::SColor(1, 2, 3, 4));
    // One reference is the font's own and the other is the node's. The check at the end of the
    // test expects the count to fall back to 1.
    EXPECT_EQ(font.getReferenceCount(), 2);
    root->addChild(node);
    node->drop();
    // Text and colour are changed after construction, so the draw shows that the node uses its
    // current values and not the constructor's.
    node->setText(L"lap 3");
    node->setTextColor(video::SColor(10, 20, 30, 40));
    // render is called directly instead of through drawAll, so the test brings the absolute
    // positions up to date itself, here and again after the move.
    root->updateAbsolutePosition(true);
    node->render(nullptr);
    ASSERT_EQ(font.draws.size(), 1u);
    const core::position2d<std::int32_t> at = expectedPixel(*camera, where);
    EXPECT_EQ(font.draws[0].text, L"lap 3");
    // The rectangle spans one pixel each way: a point at 400, 240 gives 400, 240, 401, 241.
    EXPECT_EQ(font.draws[0].position, core::rect<std::int32_t>(at.x, at.y, at.x + 1, at.y + 1));
    EXPECT_EQ(font.draws[0].color, video::SColor(10, 20, 30, 40));
    EXPECT_TRUE(font.draws[0].hcenter);
    EXPECT_TRUE(font.draws[0].vcenter);
    EXPECT_FALSE(font.draws[0].clipped);

    // The label follows its node.
    node->setPosition({-5, 4, 30});
    root->updateAbsolutePosition(true);
    node->render(nullptr);
    ASSERT_EQ(font.draws.size(), 2u);
    const core::position2d<std::int32_t> moved = expectedPixel(*camera, {-5, 4, 30});
    EXPECT_EQ(font.draws[1].position, core::rect<std::int32_t>(moved.x, moved.y, moved.x + 1, moved.y + 1));

    // Without a collision manager nothing is drawn.
    auto* lost = new CTextSceneNode(5, &font, nullptr, where, L"x", video::SColor());
    lost->render(nullptr);
    EXPECT_EQ(font.draws.size(), 2u);
    lost->drop();
    root->removeAll();
    EXPECT_EQ(font.getReferenceCount(), 1) << "every node let go of the font";
}

// Behind the camera, in its plane, and without any camera.
TEST_F(TextNodeTest, ProjectionOfAWorldPoint)
{
    CSceneCollisionManager* collision = manager->getSceneCollisionManager();
    // Must run before addCamera: with no camera the result is the marker -1000, -1000, which
    // differs from the -10000 marker for a point behind the camera.
    EXPECT_EQ(collision->getScreenCoordinatesFrom3DPosition({0, 0, 10}), core::position2d<std::int32_t>(-1000, -1000));
    CCameraSceneNode* camera = addCamera();
    for (const core::vector3df& point : {core::vector3df(0, 0, 10), core::vector3df(7, 3, 50), core::vector3df(-20, -9, 60)})
    {
        EXPECT_EQ(collision->getScreenCoordinatesFrom3DPosition(point), expectedPixel(*camera, point));
    }
    // A literal pixel, so this check does not depend on expectedPixel and would catch an error
    // shared by the helper and the engine.
    EXPECT_EQ(collision->getScreenCoordinatesFrom3DPosition({0, 0, 10}), core::position2d<std::int32_t>(400, 240));
    EXPECT_EQ(collision->getScreenCoordinatesFrom3DPosition({1, 2, -5}),
              core::position2d<std::int32_t>(-10000, -10000));
}

TEST_F(TextNodeTest, BillboardTextHasOneMaterialPerFontTexture)
{
    CFontTextureBank bank;
    for (const char* name : {"a", "b", "c"})
    {
        bank.textures.push_back(boost::intrusive_ptr<video::ITexture>(
            new video::test::CRecordingTexture(name, driver.get(), video::STextureDesc{})));
    }
    CLabelFont font(gui::EGFT_BITMAP, &bank);
    // The zero width is deliberate: the size check below expects it to be replaced by 1 while the
    // height of 5 is kept.
    auto* node = new CBillboardTextSceneNode(driver->getMaterialRendererManager(), 3, &font, L"unused", {1, 2, 3},
                                             {0, 5}, video::SColor(1, 1, 1, 1), video::SColor(2, 2, 2, 2));
    ASSERT_EQ(node->getMaterialCount(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        ASSERT_NE(node->getMaterial(i), nullptr) << i;
        EXPECT_EQ(node->getMaterial(i)->getMaterialRenderer()->getName(),
                  std::string("Unlit Textured Blend Texture Alpha No Culling"));
    }
    // Valid indices are 0 to 2 for three textures; the first one past the end gives null.
    EXPECT_EQ(node->getMaterial(3), nullptr);
    EXPECT_EQ(node->getSize(), core::dimension2d<float>(1, 5));
    // Only a zero is replaced, not a negative value: -2, 0 becomes -2, 1.
    node->setSize({-2, 0});
    EXPECT_EQ(node->getSize(), core::dimension2d<float>(-2, 1));
    // The single-colour setter leaves the top and bottom colours as the constructor set them.
    node->setColor(video::SColor(9, 9, 9, 9));
    video::SColor top;
    video::SColor bottom;
    node->getColor(top, bottom);
    EXPECT_EQ(top, video::SColor(1, 1, 1, 1));
    EXPECT_EQ(bottom, video::SColor(2, 2, 2, 2));
    EXPECT_EQ(node->getAutomaticCulling(), EAC_BOX);
    EXPECT_EQ(node->getType(), ESNT_TEXT);
    // A draw of a buffer that does not exist (render data 4) or of none
    // does nothing; render data 1 draws the first (empty) buffer.
    root->addChild(node);
    EXPECT_TRUE(node->onRegisterSceneNode());
    node->render(nullptr);
    // Render data is a buffer number carried in the pointer value and counted from 1, with null
    // meaning none. With three buffers, 4 is the first number out of range.
    node->render(reinterpret_cast<void*>(std::uintptr_t{4}));
    node->render(reinterpret_cast<void*>(std::uintptr_t{1}));
    // The test keeps its own reference until here, so the node stays valid through the direct
    // render calls.
    node->drop();
    root->removeAll();
    EXPECT_EQ(font.getReferenceCount(), 1);
}

// A font of another type leaves a node without materials that can still be queried and dropped. A
// null font gives the same material count.
TEST_F(TextNodeTest, BillboardTextRefusesFontsThatAreNotBitmaps)
{
    CLabelFont vector(gui::EGFT_CUSTOM);
    ::travik::test::CLogCatcher logs;
    // The log catcher above has to exist already, because the message is written while the node is
    // being constructed.
    auto* node = new CBillboardTextSceneNode(driver->getMaterialRendererManager(), 1, &vector, L"", {0, 0, 0},
                                             {2, 3}, video::SColor(), video::SColor());
    EXPECT_TRUE(logs.contains("Sorry, CBillboardTextSceneNode does not support this font type"));
    EXPECT_EQ(node->getMaterialCount(), 0u);
    EXPECT_EQ(node->getMaterial(0), nullptr);
    // Still 1 while the node is alive, so a refused font is not kept by the node.
    EXPECT_EQ(vector.getReferenceCount(), 1);
    node->drop();
    auto* none = new CBillboardTextSceneNode(driver->getMaterialRendererManager(), 1, nullptr, L"", {0, 0, 0},
                                             {2, 3}, video::SColor(), video::SColor());
    EXPECT_EQ(none->getMaterialCount(), 0u);
    none->drop();
}

} // namespace
} // namespace scenetest
