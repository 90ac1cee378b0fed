// The button: its state machine, pictures and sprites, what it draws, and
// how it is made and saved.
#include "engine/gui/tests/gui_test_support.h"

#include "engine/core/Timer.h"
#include "engine/gui/CGUIButton.h"
#include "engine/gui/IGUISpriteBank.h"
#include "engine/video/textures/ITexture.h"

#include <algorithm>
#include <fstream>

namespace travik::gui::test
{
namespace
{

// Drives one button through events, setters, drawing and a save and load, and compares its state
// with expected values. The fixture puts the button under a recording parent, whose event list
// shows what the button reported; a recording driver shows what it drew. Both lists keep growing,
// so tests clear them before the step they measure. Events go straight to OnEvent, past the
// environment's search for the element under the mouse, so a release outside the rectangle still
// reaches the button.
class GuiButton : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        parent = new CRecordingElement(environment, environment, 1, {0, 0, 200, 100});
        // Gives up the reference from new. The environment, passed as the parent element, keeps it
        // alive, so the raw pointer stays usable until the environment lets its elements go.
        parent->drop();
        // The parent starts at (0, 0), so the button's relative rectangle is also its place on the
        // screen and the mouse positions below can be read against it directly.
        button = static_cast<CGUIButton*>(environment->addButton({10, 10, 50, 30}, parent, 2, L"Go", L"tip"));
    }

    int clicks() const
    {
        return static_cast<int>(
            std::count(parent->events.begin(), parent->events.end(), EGUIE_BUTTON_CLICKED));
    }

    // Registers the texture under its name with the driver, which lets a loaded file find the same
    // one by name later.
    boost::intrusive_ptr<video::ITexture> texture(const char* name, int width, int height)
    {
        return driver->getTextureManager()->addTexture(core::dimension2d<int>(width, height), name,
                                                       video::EPF_R8G8B8A8, false);
    }

    CRecordingElement* parent = nullptr;
    CGUIButton* button = nullptr;
};

TEST_F(GuiButton, StateMachine)
{
    const SEvent press = mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, 20, 20);
    const SEvent release = mouseEvent(EMIE_LMOUSE_LEFT_UP, 20, 20);
    // The right edge counts as inside: (50, 30) still hits in the table below, so x = 51 is the
    // first column outside.
    const SEvent releaseOutside = mouseEvent(EMIE_LMOUSE_LEFT_UP, 51, 20);
    const SEvent spaceDown = keyEvent(KEY_SPACE, true), spaceUp = keyEvent(KEY_SPACE, false);
    const SEvent focusLost = guiEvent(nullptr, EGUIE_FOCUS_LOST); // caller set to the button below
    // A plain button is up again after a sequence, except while held. A push button keeps its
    // state, and mouse and keys count differently: press and release twice by mouse gives on, off
    // and 2 clicks, while space twice gives on, off and 1 click. Escape or lost focus between key
    // down and key up cancels a plain button's click but not a push button's.
    const struct
    {
        const char* name;
        bool push;
        bool enabled;
        std::vector<SEvent> events;
        bool pressed;
        int clicks;
    } cases[] = {
        {"click", false, true, {press, release}, false, 1},
        {"held by the mouse", false, true, {press}, true, 0},
        {"release outside", false, true, {press, releaseOutside}, false, 0},
        {"release on the last pixel",
         false,
         true,
         {press, mouseEvent(EMIE_LMOUSE_LEFT_UP, 50, 30)},
         false,
         1},
        {"release without a press", false, true, {release}, false, 0},
        {"space", false, true, {spaceDown, spaceUp}, false, 1},
        {"return", false, true, {keyEvent(KEY_RETURN, true), keyEvent(KEY_RETURN, false)}, false, 1},
        {"key up alone", false, true, {spaceUp}, false, 0},
        {"escape", false, true, {spaceDown, keyEvent(KEY_ESCAPE, true), spaceUp}, false, 0},
        {"escape after the mouse", false, true, {press, keyEvent(KEY_ESCAPE, true), release}, false, 0},
        {"focus lost", false, true, {spaceDown, focusLost, spaceUp}, false, 0},
        {"push: click", true, true, {press, release}, true, 1},
        {"push: two clicks", true, true, {press, release, press, release}, false, 2},
        {"push: press alone", true, true, {press}, false, 0},
        {"push: release outside", true, true, {press, releaseOutside}, false, 0},
        {"push: key on", true, true, {spaceDown, spaceUp}, true, 1},
        {"push: key on then off", true, true, {spaceDown, spaceUp, spaceDown, spaceUp}, false, 1},
        {"push: escape keeps it", true, true, {spaceDown, keyEvent(KEY_ESCAPE, true), spaceUp}, true, 1},
        {"push: focus lost keeps it", true, true, {spaceDown, focusLost, spaceUp}, true, 1},
        {"disabled", false, false, {press, release, spaceDown, spaceUp}, false, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Cases share one button, so each begins by putting it back to enabled and up; "held by
        // the mouse", for example, leaves it pressed. The case's own enabled flag comes last.
        button->setEnabled(true);
        button->setIsPushButton(c.push);
        button->setPressed(false);
        button->setEnabled(c.enabled);
        // Cleared after the setters, so nothing they might send is counted.
        parent->events.clear();
        for (SEvent event : c.events)
        {
            if (event.EventType == EET_GUI_EVENT)
            {
                event.GUIEvent.Caller = button;
            }
            button->OnEvent(event);
        }
        EXPECT_EQ(button->isPressed(), c.pressed);
        EXPECT_EQ(clicks(), c.clicks);
    }
}

// The click time follows changes of the pressed state: down at 1000, up at 1500, and no move at
// 2000 when setPressed(false) finds the button already up.
TEST_F(GuiButton, AnswersFocusAndClickTime)
{
    os::Timer::setTime(1000);
    EXPECT_TRUE(button->OnEvent(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, 20, 20)));
    EXPECT_EQ(button->getClickTime(), 1000u);
    EXPECT_EQ(environment->getFocus(), button);
    os::Timer::setTime(1500);
    EXPECT_TRUE(button->OnEvent(mouseEvent(EMIE_LMOUSE_LEFT_UP, 20, 20)));
    EXPECT_EQ(button->getClickTime(), 1500u);
    EXPECT_EQ(environment->getFocus(), button) << "a release keeps the focus";
    // A press outside while focused gives up the focus, unhandled.
    EXPECT_FALSE(button->OnEvent(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, 150, 90)));
    EXPECT_EQ(environment->getFocus(), nullptr);
    EXPECT_FALSE(button->isPressed());
    os::Timer::setTime(2000);
    button->setPressed(false);
    EXPECT_EQ(button->getClickTime(), 1500u) << "no change, no new time";
    EXPECT_FALSE(button->OnEvent(keyEvent(KEY_ESCAPE, true))) << "escape while up goes to the parent";
    button->setEnabled(false);
    // Made without a parent, so the test holds its one reference and has to drop it at the end.
    auto* orphan = new CGUIButton(environment, nullptr, 5, {0, 0, 10, 10});
    orphan->setEnabled(false);
    EXPECT_FALSE(orphan->OnEvent(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, 5, 5)));
    orphan->setEnabled(true);
    EXPECT_TRUE(orphan->OnEvent(keyEvent(KEY_SPACE, true)));
    EXPECT_TRUE(orphan->OnEvent(keyEvent(KEY_SPACE, false))) << "no parent to tell, still handled";
    orphan->drop();
}

// The steps build on each other: a picture set without a rectangle uses its whole size, and the
// first one also fills the empty pressed slot.
TEST_F(GuiButton, PicturesAndSprites)
{
    const auto up = texture("up", 8, 6);
    button->setImage(nullptr);
    EXPECT_EQ(button->getImageRect(), (recti{0, 0, 0, 0}));
    button->setImage(up);
    EXPECT_EQ(button->getImageRect(), (recti{0, 0, 8, 6}));
    EXPECT_EQ(button->getPressedImage(), up) << "the up picture serves while pressed";
    EXPECT_EQ(button->getPressedImageRect(), (recti{0, 0, 8, 6}));
    button->setImage(nullptr);
    EXPECT_EQ(button->getImageRect(), (recti{0, 0, 8, 6})) << "a null picture keeps the rectangle";
    // The pressed slot was filled by the first setImage(up), so the small rectangle goes to the up
    // picture alone and the pressed one stays 8 x 6.
    button->setImage(up, {1, 1, 3, 3});
    EXPECT_EQ(button->getPressedImageRect(), (recti{0, 0, 8, 6})) << "a pressed picture exists";

    IGUISpriteBank* bank = environment->getSkin()->getSpriteBank();
    ASSERT_NE(bank, nullptr);
    button->setSprite(EGBS_BUTTON_UP, 3, argb(0xFF00FF00), true);
    EXPECT_EQ(button->getSpriteIndex(EGBS_BUTTON_UP), -1) << "no bank yet";
    button->setSpriteBank(bank);
    button->setSpriteBank(bank);
    button->setSprite(EGBS_BUTTON_UP, 3, argb(0xFF00FF00), true);
    EXPECT_EQ(button->getSpriteIndex(EGBS_BUTTON_UP), 3);
    button->setSprite(static_cast<EGUI_BUTTON_STATE>(9), 3, argb(0xFF00FF00), true);
    // An index of -1 takes the sprite off, and reads the same as a state that never had one.
    button->setSprite(EGBS_BUTTON_UP, -1, argb(0xFF00FF00), true);
    EXPECT_EQ(button->getSpriteIndex(EGBS_BUTTON_UP), -1);
}

// Button (10, 10, 50, 30), centre (30, 20): the pane's first fill is the
// whole button; an 8 x 6 picture sits at (26, 17), pressed one pixel lower
// right; another pressed picture, 4 x 4, at (28, 18) without the shift.
TEST_F(GuiButton, DrawsPaneAndPicturesPerState)
{
    // Without text there are no glyph draws to upset the exact counts below.
    button->setText(L"");
    const auto up = texture("up", 8, 6);
    button->setImage(up);
    const auto pictureAt = [&](const recti& where)
    {
        return std::any_of(driver->draws.begin(), driver->draws.end(),
                           [&](const SDraw& d) { return d.destination == where; });
    };
    driver->draws.clear();
    button->draw();
    // One draw is the picture, which leaves four for the pane. An assertion, because draws[0] is
    // read next.
    ASSERT_EQ(driver->draws.size(), 5u);
    EXPECT_EQ(driver->draws[0].destination, (recti{10, 10, 50, 30}));
    EXPECT_EQ(driver->draws[0].upperLeft(), argb(0x65323232)) << "3DDarkShadow under the raised pane";
    EXPECT_TRUE(pictureAt({26, 17, 34, 23}));

    button->setPressed(true);
    driver->draws.clear();
    button->draw();
    EXPECT_EQ(driver->draws[0].upperLeft(), argb(0x65FFFFFF)) << "3DHighlight under the pressed pane";
    EXPECT_TRUE(pictureAt({27, 18, 35, 24}));

    button->setPressedImage(texture("down", 4, 4));
    driver->draws.clear();
    button->draw();
    EXPECT_TRUE(pictureAt({28, 18, 32, 22}));

    button->setDrawBorder(false);
    // The bank has to come before the sprite, since setSprite without a bank is ignored. The
    // button is still pressed from above, so the sprite goes on the down state.
    button->setSpriteBank(environment->getSkin()->getSpriteBank());
    button->setSprite(EGBS_BUTTON_DOWN,
                      static_cast<std::int32_t>(environment->getSkin()->getIcon(EGDI_CURSOR_UP)),
                      argb(0xFF000000), false);
    driver->draws.clear();
    button->draw();
    EXPECT_EQ(driver->draws.size(), 2u) << "the pressed picture and the sprite, no pane";
    button->setVisible(false);
    driver->draws.clear();
    button->draw();
    EXPECT_TRUE(driver->draws.empty());
}

TEST_F(GuiButton, EnvironmentFactoryAndFiles)
{
    EXPECT_STREQ(button->getText(), L"Go");
    EXPECT_EQ(std::wstring(button->getToolTipText().c_str()), L"tip");
    EXPECT_TRUE(button->isTabStop());
    EXPECT_TRUE(button->isDrawingBorder());
    IGUIElement* made = environment->addGUIElement("button");
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->getType(), EGUIET_BUTTON);
    EXPECT_EQ(made->getRelativePosition(), (recti{0, 0, 100, 100}));
    // Type names are matched with case, so the capital B finds nothing to make.
    EXPECT_EQ(environment->addGUIElement("Button"), nullptr);

    const auto picture = texture("button picture", 8, 6);
    button->setImage(picture, {1, 2, 5, 6});
    button->setIsPushButton(true);
    button->setPressed(true);
    button->setUseAlphaChannel(true);
    ASSERT_TRUE(environment->saveGUI("buttons.xml"));
    // Removes the elements, so parent, button and made must not be used from here on. The picture
    // lives on through the test's own pointer, and the loaded button is looked up by ID.
    environment->clear();
    ASSERT_TRUE(environment->loadGUI("buttons.xml"));
    auto* loaded = static_cast<CGUIButton*>(environment->getElementById(2));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->getType(), EGUIET_BUTTON);
    EXPECT_TRUE(loaded->isPushButton());
    // Pressed survives because the push flag was saved with it; the bare button below is not a
    // push button and comes back up.
    EXPECT_TRUE(loaded->isPressed());
    EXPECT_TRUE(loaded->isAlphaChannelUsed());
    EXPECT_TRUE(loaded->isDrawingBorder());
    EXPECT_EQ(loaded->getImage(), picture);
    EXPECT_EQ(loaded->getImageRect(), (recti{1, 2, 5, 6}));
    EXPECT_EQ(loaded->getPressedImageRect(), (recti{1, 2, 5, 6}));

    writeOneElementFile("bare.xml", "button",
                        "<int name=\"Id\" value=\"9\"/><bool name=\"Pressed\" value=\"true\"/>"
                        "<texture name=\"Image\" value=\"&lt;null&gt;;button picture\"/>");
    ASSERT_TRUE(environment->loadGUI("bare.xml"));
    auto* bare = static_cast<CGUIButton*>(environment->getElementById(9));
    ASSERT_NE(bare, nullptr);
    EXPECT_FALSE(bare->isDrawingBorder()) << "a missing Border reads as false";
    EXPECT_FALSE(bare->isPressed()) << "a loaded non-push button is up";
    EXPECT_EQ(bare->getImage(), picture);
    // Loading does not fall back to the whole picture as setImage without a rectangle does, which
    // would give (0, 0, 8, 6).
    EXPECT_EQ(bare->getImageRect(), (recti{0, 0, 0, 0})) << "the missing rectangle counts as valid";
}

} // namespace
} // namespace travik::gui::test
