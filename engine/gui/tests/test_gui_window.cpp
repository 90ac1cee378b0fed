// The window: its title-bar buttons, closing with the parent's consent,
// dragging inside the parent, coming to the front.
#include "engine/gui/tests/gui_test_support.h"

#include "engine/gui/CGUIWindow.h"
#include "engine/gui/IGUIButton.h"

namespace travik::gui::test
{
namespace
{

// A parent that may object to a window closing.
class CVetoingElement : public CRecordingElement
{
public:
    using CRecordingElement::CRecordingElement;
    bool OnEvent(const SEvent& event) override
    {
        CRecordingElement::OnEvent(event);
        return event.EventType == EET_GUI_EVENT && event.GUIEvent.EventType == EGUIE_CLOSED && veto;
    }
    bool veto = false;
};

class GuiWindow : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        parent = new CVetoingElement(environment, environment, 1, {0, 0, 300, 300});
        parent->drop();
        window = environment->addWindow({10, 10, 210, 110}, false, L"Title", parent, 2);
    }

    // A click on the close button (absolute (191 .. 206, 13 .. 28)).
    void clickClose()
    {
        environment->postEventFromUser(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, 198, 20));
        environment->postEventFromUser(mouseEvent(EMIE_LMOUSE_LEFT_UP, 198, 20));
    }

    CVetoingElement* parent = nullptr;
    IGUIWindow* window = nullptr;
};

TEST_F(GuiWindow, TitleBarButtons)
{
    EXPECT_EQ(window->getCloseButton()->getRelativePosition(), (recti{181, 3, 196, 18}));
    EXPECT_EQ(window->getMaximizeButton()->getRelativePosition(), (recti{164, 3, 179, 18}));
    EXPECT_EQ(window->getMinimizeButton()->getRelativePosition(), (recti{147, 3, 162, 18}));
    EXPECT_TRUE(window->getCloseButton()->isVisible());
    EXPECT_FALSE(window->getMaximizeButton()->isVisible());
    EXPECT_FALSE(window->getMinimizeButton()->isVisible());

    environment->setSkin(nullptr);
    IGUIWindow* bare = environment->addWindow({0, 0, 100, 50});
    EXPECT_EQ(bare->getCloseButton()->getRelativePosition(), (recti{81, 3, 96, 18}));
    EXPECT_EQ(bare->getCloseButton()->getToolTipText(), core::stringw(L"Close"));
    EXPECT_EQ(bare->getMaximizeButton()->getToolTipText(), core::stringw(L"Restore"));
    EXPECT_EQ(bare->getMinimizeButton()->getToolTipText(), core::stringw(L"Minimize"));
    bare->draw();
}

// A parent that objects keeps the window; one that does not lets it go, from
// inside the close button's own click.
TEST_F(GuiWindow, ClosesWhenTheParentAgrees)
{
    parent->veto = true;
    clickClose();
    EXPECT_EQ(environment->getElementById(2), window);
    EXPECT_EQ(std::count(parent->events.begin(), parent->events.end(), EGUIE_CLOSED), 1);
    parent->veto = false;
    clickClose();
    EXPECT_EQ(environment->getElementById(2), nullptr);
    EXPECT_EQ(std::count(parent->events.begin(), parent->events.end(), EGUIE_CLOSED), 2);

    IGUIWindow* modal = environment->addWindow({0, 0, 100, 50}, true, nullptr, parent, 3);
    EXPECT_EQ(modal->getParent()->getType(), EGUIET_MODAL_SCREEN);
}

// The drag follows the pointer while it stays inside the parent (less a
// pixel), and carries on from there when the pointer comes back.
TEST_F(GuiWindow, DragStaysInsideTheParent)
{
    window->OnEvent(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, 50, 30));
    window->OnEvent(mouseEvent(EMIE_MOUSE_MOVED, 60, 40));
    EXPECT_EQ(window->getAbsolutePosition().getUpperLeft(), (pos2(20, 20)));
    window->OnEvent(mouseEvent(EMIE_MOUSE_MOVED, 300, 40));
    window->OnEvent(mouseEvent(EMIE_MOUSE_MOVED, 150, 0));
    EXPECT_EQ(window->getAbsolutePosition().getUpperLeft(), (pos2(20, 20)));
    window->OnEvent(mouseEvent(EMIE_MOUSE_MOVED, 70, 40));
    EXPECT_EQ(window->getAbsolutePosition().getUpperLeft(), (pos2(30, 20)));
    window->OnEvent(mouseEvent(EMIE_LMOUSE_LEFT_UP, 70, 40));
    window->OnEvent(mouseEvent(EMIE_MOUSE_MOVED, 90, 40));
    EXPECT_EQ(window->getAbsolutePosition().getUpperLeft(), (pos2(30, 20)));
}

TEST_F(GuiWindow, FocusingAChildBringsTheWindowToFront)
{
    IGUIElement* child = environment->addButton({20, 40, 60, 60}, window);
    IGUIWindow* other = environment->addWindow({50, 50, 150, 150}, false, nullptr, parent);
    ASSERT_EQ(parent->getChildren().back(), other);
    environment->setFocus(child);
    EXPECT_EQ(parent->getChildren().back(), window);
}

} // namespace
} // namespace travik::gui::test
