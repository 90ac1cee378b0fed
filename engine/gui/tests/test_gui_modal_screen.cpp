// The modal screen: it keeps the focus inside, blinks frames when the focus
// is asked elsewhere, takes every event, and goes with its last child.
#include "engine/gui/tests/gui_test_support.h"

#include "engine/core/Timer.h"
#include "engine/gui/CGUIModalScreen.h"
#include "engine/gui/IGUICheckBox.h"

#include <fstream>

namespace travik::gui::test
{
namespace
{

class GuiModalScreen : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        os::Timer::stopTimer();
        os::Timer::setTime(5000);
        outside = new CRecordingElement(environment, environment, 1, {0, 0, 50, 50});
        outside->drop();
        screen = static_cast<CGUIModalScreen*>(environment->addModalScreen(nullptr));
        // A plain element: its GUI events climb to the screen.
        window = new IGUIElement(EGUIET_ELEMENT, environment, screen, 2, {100, 100, 300, 200});
        window->drop();
    }
    void TearDown() override
    {
        os::Timer::startTimer();
        GuiTest::TearDown();
    }

    CRecordingElement* outside = nullptr;
    CGUIModalScreen* screen = nullptr;
    IGUIElement* window = nullptr;
};

TEST_F(GuiModalScreen, KeepsTheFocusInside)
{
    EXPECT_EQ(screen->getType(), EGUIET_MODAL_SCREEN);
    EXPECT_EQ(screen->getRelativePosition(), (recti{0, 0, 640, 480})) << "covers its parent";
    EXPECT_TRUE(screen->isTabGroup());
    EXPECT_EQ(environment->getFocus(), window) << "a new child takes the focus";

    os::Timer::setTime(6000);
    EXPECT_FALSE(environment->setFocus(outside));
    EXPECT_EQ(environment->getFocus(), window);
    EXPECT_EQ(screen->getMouseDownTime(), 6000u) << "the refusal starts the blinking";

    os::Timer::setTime(6100);
    EXPECT_FALSE(environment->removeFocus(window));
    EXPECT_EQ(environment->getFocus(), window);
    EXPECT_EQ(screen->getMouseDownTime(), 6100u);
    EXPECT_TRUE(environment->removeFocus(outside)) << "naming another element clears without asking";

    // Inside the screen the focus moves freely.
    auto* other = new IGUIElement(EGUIET_ELEMENT, environment, screen, 3, {400, 100, 500, 200});
    other->drop();
    EXPECT_EQ(environment->getFocus(), other);
    EXPECT_TRUE(environment->setFocus(window));
}

TEST_F(GuiModalScreen, TakesEveryEvent)
{
    os::Timer::setTime(7000);
    // A click beside the window hits the screen: the press is taken and blinks.
    EXPECT_TRUE(environment->postEventFromUser(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, 20, 20)));
    EXPECT_EQ(screen->getMouseDownTime(), 7000u);
    EXPECT_EQ(outside->mouseEvents, 0);
    EXPECT_TRUE(screen->OnEvent(keyEvent(KEY_TAB, true))) << "handled whatever the parent says";
    EXPECT_TRUE(screen->OnEvent(mouseEvent(EMIE_MOUSE_MOVED, 20, 20)));
    EXPECT_TRUE(screen->OnEvent(guiEvent(window, EGUIE_HOVERED)));
    EXPECT_FALSE(screen->OnEvent(guiEvent(window, EGUIE_FOCUSED)));
    EXPECT_FALSE(screen->OnEvent(guiEvent(outside, EGUIE_FOCUSED)));
    EXPECT_EQ(environment->getFocus(), screen) << "a focus outside is pulled back to the screen";
}

// Frames in 3DHighlight one pixel around each visible child, in the 70 ms
// phases where now / 70 is odd, for 300 ms after the last refusal at 6930
// (6930 / 70 = 99).
TEST_F(GuiModalScreen, BlinksInPhasesFor300Ms)
{
    os::Timer::setTime(6930);
    EXPECT_FALSE(environment->setFocus(outside));
    auto* hidden = new IGUIElement(EGUIET_ELEMENT, environment, screen, 4, {0, 0, 10, 10});
    hidden->drop();
    hidden->setVisible(false);
    outside->setVisible(false);
    const struct
    {
        std::uint32_t now;
        bool frames;
    } times[] = {{6930, true}, {6999, true},  {7000, false}, {7069, false}, {7070, true},
                 {7139, true}, {7140, false}, {7229, true},  {7230, false}, {7300, false}};
    for (const auto& t : times)
    {
        os::Timer::setTime(t.now);
        driver->draws.clear();
        screen->draw();
        if (t.frames)
        {
            ASSERT_EQ(driver->draws.size(), 1u) << t.now;
            EXPECT_EQ(driver->draws[0].destination, (recti{99, 99, 301, 201}));
            EXPECT_EQ(driver->draws[0].upperLeft(), argb(0x65FFFFFF));
            EXPECT_EQ(driver->draws[0].clip, (recti{0, 0, 640, 480}));
        }
        else
        {
            EXPECT_TRUE(driver->draws.empty()) << t.now;
        }
    }
    environment->setSkin(nullptr);
    os::Timer::setTime(6930);
    driver->draws.clear();
    environment->drawAll();
    EXPECT_TRUE(driver->draws.empty());
}

TEST_F(GuiModalScreen, GoesWithItsLastChildAndIsNotSaved)
{
    IGUIElement* box = environment->addCheckBox(true, {10, 10, 60, 30}, screen, 7);
    ASSERT_TRUE(environment->saveGUI("modal.xml"));
    window->remove();
    EXPECT_EQ(environment->getChildren().size(), 2u);
    box->remove();
    EXPECT_EQ(environment->getChildren().size(), 1u) << "the screen went with its last child";
    EXPECT_EQ(environment->getChildren().front(), outside);

    environment->clear();
    ASSERT_TRUE(environment->loadGUI("modal.xml"));
    IGUIElement* loaded = environment->getElementById(7);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->getParent(), environment) << "written at the screen's level";

    IGUIElement* made = environment->addGUIElement("modalScreen");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getType(), EGUIET_MODAL_SCREEN);
}

// A modal screen whose parent moves follows it and still covers it: a GUI
// file that gives the parent its rectangle after the screen inside it.
TEST_F(GuiModalScreen, FollowsAParentAFileMoves)
{
    environment->clear();
    {
        std::ofstream file("moved.xml");
        file << "<?xml version=\"1.0\"?><travik_gui><element type=\"staticText\"><element type=\"modalScreen\"/>"
                "<attributes><rect name=\"Rect\" value=\"5, 6, 45, 36\"/></attributes></element></travik_gui>";
    }
    ASSERT_TRUE(environment->loadGUI("moved.xml"));
    ASSERT_EQ(environment->getChildren().size(), 1u);
    IGUIElement* parent = environment->getChildren().front();
    ASSERT_EQ(parent->getChildren().size(), 1u);
    IGUIElement* loaded = parent->getChildren().front();
    ASSERT_EQ(loaded->getType(), EGUIET_MODAL_SCREEN);
    EXPECT_EQ(loaded->getRelativePosition(), (recti{0, 0, 40, 30}));
    EXPECT_EQ(loaded->getAbsolutePosition(), (recti{5, 6, 45, 36}));
}

// The window resized while a modal dialog is open (the driver told of the new
// size, the environment drawn): the screen covers the new window.
TEST_F(GuiModalScreen, FollowsTheWindowWhenItIsResized)
{
    environment->clear();
    IGUIElement* dialog = environment->addMessageBox(L"Quit?", L"Really quit?", true);
    ASSERT_NE(dialog, nullptr);
    IGUIElement* modal = dialog->getParent();
    ASSERT_EQ(modal->getType(), EGUIET_MODAL_SCREEN);
    driver->onResize({800, 600});
    environment->drawAll();
    EXPECT_EQ(modal->getAbsolutePosition(), (recti{0, 0, 800, 600}));
    const IGUIElement* focus = environment->getFocus();
    while (focus != nullptr && focus != dialog)
        focus = focus->getParent();
    EXPECT_EQ(focus, dialog) << "the focus stays inside the dialog";
    driver->onResize({320, 200});
    environment->drawAll();
    EXPECT_EQ(modal->getRelativePosition(), (recti{0, 0, 320, 200}));
}

} // namespace
} // namespace travik::gui::test
