// The tool bar: its place below the parent's full-width bars, its buttons'
// places, the presses it swallows and its width following the parent.
#include "engine/gui/tests/gui_test_support.h"

#include "engine/gui/IGUIButton.h"
#include "engine/gui/IGUISkin.h"
#include "engine/gui/IGUIToolBar.h"
#include "engine/video/textures/CTextureManager.h"

namespace travik::gui::test
{
namespace
{

using GuiToolBar = GuiTest;

// A new bar goes directly under the lowest full-width bar already in its parent. With a menu
// height of 20, the element ending at 30 puts the first tool bar at 30..50 and the second at
// 50..70, so the order of creation decides the stacking.
TEST_F(GuiToolBar, StacksBelowTheFullWidthBarsOfItsParent)
{
    const std::int32_t h = environment->getSkin()->getSize(EGDS_MENU_HEIGHT);
    new CRecordingElement(environment, environment, 1, {0, 0, 640, 30}); // a menu bar
    // No pointer was kept, so the reference from new is given up through the parent's newest
    // child.
    environment->getChildren().back()->drop();
    IGUIToolBar* first = environment->addToolBar();
    IGUIToolBar* second = environment->addToolBar();
    EXPECT_EQ(first->getRelativePosition(), (recti{0, 30, 640, 30 + h}));
    EXPECT_EQ(second->getRelativePosition(), (recti{0, 30 + h, 640, 30 + 2 * h}));

    auto* inset = new CRecordingElement(environment, environment, 2, {10, 100, 210, 200});
    inset->drop();
    // Spans its parent's whole width just as the menu bar above does, yet the tool bar added next
    // still starts at y 0 and not at 30.
    new CRecordingElement(environment, inset, 3, {0, 0, 200, 30});
    inset->getChildren().back()->drop();
    EXPECT_EQ(environment->addToolBar(inset)->getRelativePosition(), (recti{0, 0, 200, h}))
        << "a parent away from the left edge: its bars are not seen";

    auto* resized = new CRecordingElement(environment, environment, 4, {0, 300, 100, 400});
    resized->drop();
    IGUIToolBar* inside = environment->addToolBar(resized);
    // Widened from 100 to 300 after the bar was added; the bar has to follow without a call of its
    // own.
    resized->setRelativePosition({0, 300, 300, 400});
    EXPECT_EQ(inside->getAbsolutePosition().getWidth(), 300) << "follows the parent's width";
}

// 16 x 16 images give buttons 24 x 22 from x = 8, 3 pixels apart; a button
// without an image gets the inverted rectangle (swapped into place) and the
// next button starts over at 3.
TEST_F(GuiToolBar, ButtonsArePlacedLeftToRight)
{
    IGUIToolBar* bar = environment->addToolBar();
    const auto image =
        driver->getTextureManager()->addTexture(core::dimension2d<int>(16, 16), "icon", video::EPF_R8G8B8A8, false);
    const struct
    {
        bool withImage;
        recti rectangle;
    } buttons[] = {{true, {8, 2, 32, 24}},  {true, {35, 2, 59, 24}}, {true, {62, 2, 86, 24}},
                   {false, {0, 0, 89, 2}},  {true, {3, 2, 27, 24}}};
    // Each place depends on the button before it, so the entries cannot be reordered. The third
    // ends at 86, and 86 + 3 = 89 is where the one without an image starts: (89, 2) to (0, 0),
    // swapped to {0, 0, 89, 2}. Its right edge now counts as 0, which puts the next button at 3.
    for (const auto& b : buttons)
    {
        IGUIButton* button = bar->addButton(-1, L"b", L"tip", b.withImage ? image : nullptr, nullptr, true, true);
        EXPECT_EQ(button->getRelativePosition(), b.rectangle);
        EXPECT_EQ(button->getParent(), bar);
        EXPECT_TRUE(button->isPushButton());
        EXPECT_STREQ(button->getToolTipText().c_str(), L"tip");
    }
}

TEST_F(GuiToolBar, SwallowsLeftPressesOnly)
{
    auto* parent = new CRecordingElement(environment, environment, 1, {0, 0, 640, 480});
    parent->drop();
    // The parent still counts mouse events but does not handle them, so a false result shows that
    // the bar passed the event on.
    parent->handleMouse = false;
    IGUIToolBar* bar = environment->addToolBar(parent);
    EXPECT_TRUE(bar->OnEvent(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, 300, 5)));
    EXPECT_EQ(parent->mouseEvents, 0);
    EXPECT_FALSE(bar->OnEvent(mouseEvent(EMIE_MOUSE_MOVED, 300, 5)));
    // A left press too, but at y 200, below the bar, so it goes to the parent like the move before
    // it. These two make up the count of 2.
    EXPECT_FALSE(bar->OnEvent(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, 300, 200)));
    EXPECT_EQ(parent->mouseEvents, 2);
}

TEST_F(GuiToolBar, TheFactoryMakesTablesToolBarsMenusAndTabs)
{
    const struct
    {
        const char* name;
        EGUI_ELEMENT_TYPE type;
    } kinds[] = {{"table", EGUIET_TABLE}, {"toolBar", EGUIET_TOOL_BAR}, {"contextMenu", EGUIET_CONTEXT_MENU},
                 {"menu", EGUIET_MENU},   {"tab", EGUIET_TAB},         {"tabControl", EGUIET_TAB_CONTROL}};
    for (const auto& kind : kinds)
    {
        // Made by type name alone; with no parent given, the element must end up directly under
        // the environment.
        IGUIElement* made = environment->addGUIElement(kind.name);
        ASSERT_NE(made, nullptr) << kind.name;
        EXPECT_EQ(made->getType(), kind.type);
        EXPECT_EQ(made->getParent(), environment);
    }
}

} // namespace
} // namespace travik::gui::test
