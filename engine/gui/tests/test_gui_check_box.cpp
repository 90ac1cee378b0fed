// The check box: its event table, what it tells its parent, the rectangles
// it asks the skin to fill, and how it is made and saved.
#include "engine/gui/tests/gui_test_support.h"

#include "engine/core/Timer.h"
#include "engine/gui/CGUICheckBox.h"

#include <algorithm>
#include <fstream>

namespace travik::gui::test
{
namespace
{

// Sends event sequences to a check box and compares its value, pressed state, focus and drawing
// with what is expected. A press only arms the box; a release inside it, or the key going up,
// flips the value and posts one change event to the parent, whose recorded list is then counted.
// Escape or lost focus in between disarms it, and the table tests use lost focus to reset the box
// between cases. One test swaps in a parent that removes the box while being told, and sends its
// events through the environment.
class GuiCheckBox : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        parent = new CRecordingElement(environment, environment, 1, {0, 0, 200, 100});
        parent->drop();
        box = static_cast<CGUICheckBox*>(
            environment->addCheckBox(false, {10, 10, 110, 30}, parent, 2, L"Sound"));
    }

    CRecordingElement* parent = nullptr;
    CGUICheckBox* box = nullptr;
};

TEST_F(GuiCheckBox, EventSequencesFlipTheValueAndTellTheParent)
{
    const SEvent press = mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, 20, 20);
    const SEvent release = mouseEvent(EMIE_LMOUSE_LEFT_UP, 20, 20);
    // Expected values are those after the last event. Two clicks flip the value on and off again,
    // so checked is false with 2 changes, while a key held down leaves the box pressed with no
    // change yet.
    const struct
    {
        const char* name;
        std::vector<SEvent> events;
        bool checked;
        bool pressed;
        int changes;
    } cases[] = {
        {"click", {press, release}, true, false, 1},
        {"release outside", {press, mouseEvent(EMIE_LMOUSE_LEFT_UP, 111, 20)}, false, false, 0},
        {"release on the last pixel", {press, mouseEvent(EMIE_LMOUSE_LEFT_UP, 110, 30)}, true, false, 1},
        {"release without a press", {release}, false, false, 0},
        {"space", {keyEvent(KEY_SPACE, true), keyEvent(KEY_SPACE, false)}, true, false, 1},
        {"return", {keyEvent(KEY_RETURN, true), keyEvent(KEY_RETURN, false)}, true, false, 1},
        {"key up without key down", {keyEvent(KEY_SPACE, false)}, false, false, 0},
        {"escape cancels a key",
         {keyEvent(KEY_SPACE, true), keyEvent(KEY_ESCAPE, true), keyEvent(KEY_SPACE, false)},
         false,
         false,
         0},
        {"escape cancels the mouse", {press, keyEvent(KEY_ESCAPE, true), release}, false, false, 0},
        {"focus lost cancels",
         {keyEvent(KEY_RETURN, true), guiEvent(nullptr, EGUIE_FOCUS_LOST), keyEvent(KEY_RETURN, false)},
         false,
         false,
         0},
        {"held down", {keyEvent(KEY_SPACE, true)}, false, true, 0},
        {"two clicks", {press, release, press, release}, false, false, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The order of the reset matters: setChecked posts nothing, lost focus undoes a press left
        // over from a case such as "held down", and the parent's list is cleared last so the reset
        // itself is not counted.
        box->setChecked(false);
        box->OnEvent(guiEvent(box, EGUIE_FOCUS_LOST));
        parent->events.clear();
        for (SEvent event : c.events)
        {
            if (event.EventType == EET_GUI_EVENT)
            {
                event.GUIEvent.Caller = box;
            }
            box->OnEvent(event);
        }
        EXPECT_EQ(box->isChecked(), c.checked);
        EXPECT_EQ(box->isPressed(), c.pressed);
        int changes = 0;
        for (std::int32_t type : parent->events)
        {
            changes += type == EGUIE_CHECK_BOX_CHANGED ? 1 : 0;
        }
        EXPECT_EQ(changes, c.changes);
    }
}

TEST_F(GuiCheckBox, AnswersFocusAndTimes)
{
    os::Timer::setTime(5000);
    EXPECT_TRUE(box->OnEvent(keyEvent(KEY_SPACE, true)));
    EXPECT_EQ(box->getCheckTime(), 0u) << "a key does not start the icon's animation";
    EXPECT_TRUE(box->OnEvent(keyEvent(KEY_ESCAPE, true)));
    EXPECT_FALSE(box->OnEvent(keyEvent(KEY_ESCAPE, true))) << "escape while not pressed goes to the parent";
    // Of the three key events so far just the second escape got through: the box took the space,
    // and the first escape cancelled the press.
    EXPECT_EQ(parent->keyEvents, 1);

    EXPECT_TRUE(box->OnEvent(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, 20, 20)));
    EXPECT_EQ(box->getCheckTime(), 5000u);
    EXPECT_EQ(environment->getFocus(), box);
    EXPECT_TRUE(box->OnEvent(mouseEvent(EMIE_LMOUSE_LEFT_UP, 150, 90)));
    EXPECT_EQ(environment->getFocus(), nullptr) << "any release removes the focus";
    EXPECT_FALSE(box->isChecked());

    box->setChecked(true);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(std::count(parent->events.begin(), parent->events.end(), EGUIE_CHECK_BOX_CHANGED), 0)
        << "setChecked posts nothing";

    box->setEnabled(false);
    EXPECT_TRUE(box->OnEvent(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, 20, 20))) << "the parent's answer";
    // A disabled box handles neither event itself; the recording parent answers true for the mouse
    // and false for the key.
    EXPECT_FALSE(box->OnEvent(keyEvent(KEY_SPACE, true)));
    EXPECT_FALSE(box->isPressed());
}

// The sequences that flip a box with a parent are still answered true here, yet the value stays
// false: the flip depends on there being a parent to tell. The tab key is not one the box handles,
// so that answer is false.
TEST_F(GuiCheckBox, WithoutAParentNothingFlips)
{
    auto* orphan = new CGUICheckBox(false, environment, nullptr, 3, {0, 0, 50, 20});
    EXPECT_TRUE(orphan->OnEvent(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, 5, 5)));
    EXPECT_TRUE(orphan->OnEvent(mouseEvent(EMIE_LMOUSE_LEFT_UP, 5, 5)));
    EXPECT_TRUE(orphan->OnEvent(keyEvent(KEY_RETURN, true)));
    EXPECT_TRUE(orphan->OnEvent(keyEvent(KEY_RETURN, false)));
    EXPECT_FALSE(orphan->isChecked());
    EXPECT_FALSE(orphan->OnEvent(keyEvent(KEY_TAB, true)));
    orphan->drop();
}

// A parent that removes the box when told of the change: the environment
// holds the box while it handles the release.
class CRemovingParent : public CRecordingElement
{
public:
    using CRecordingElement::CRecordingElement;
    bool OnEvent(const SEvent& event) override
    {
        if (event.EventType == EET_GUI_EVENT && event.GUIEvent.EventType == EGUIE_CHECK_BOX_CHANGED)
        {
            // May take away the last reference held by the tree, so nothing here touches the
            // caller afterwards.
            event.GUIEvent.Caller->remove();
            ++removed;
            return true;
        }
        return CRecordingElement::OnEvent(event);
    }
    int removed = 0;
};

TEST_F(GuiCheckBox, ParentMayRemoveTheBoxFromItsHandler)
{
    // Set apart from the fixture's parent, which ends at x = 200, so the environment's search for
    // the element under the mouse finds this holder's box.
    auto* holder = new CRemovingParent(environment, environment, 7, {300, 0, 400, 100});
    holder->drop();
    environment->addCheckBox(false, {10, 10, 60, 30}, holder, 8);
    // x = 320 is 20 into the holder at 300; the box spans 310 to 360 on the screen. Posting
    // through the environment matters, because it is what keeps the box alive while the release is
    // handled.
    EXPECT_TRUE(environment->postEventFromUser(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, 320, 20)));
    EXPECT_TRUE(environment->postEventFromUser(mouseEvent(EMIE_LMOUSE_LEFT_UP, 320, 20)));
    EXPECT_EQ(holder->removed, 1);
    EXPECT_TRUE(holder->getChildren().empty());
    environment->drawAll();
}

// The square: 18 x 18 ("CheckBoxWidth"), vertically centred at (10, 11)
// in the 20-pixel-high box, as the skin's bevel of five fills.
TEST_F(GuiCheckBox, DrawsTheSquareOnTheStateBackground)
{
    // The box is 20 high, so (20 - 18) / 2 = 1 puts the top at 10 + 1 = 11 and the bottom at 11 +
    // 18 = 29.
    const recti square{10, 11, 28, 29};
    const std::uint32_t highlight = 0x65FFFFFF, shadow = 0x65828282, light = 0x65D2D2D2, dark = 0x65323232;
    const struct
    {
        const char* name;
        bool pressed;
        bool enabled;
        std::uint32_t background;
    } cases[] = {
        {"normal", false, true, 0xC8FFFFFF},
        {"pressed", true, true, 0x65D2D2D2},
        {"disabled", false, false, 0x65D2D2D2},
    };
    environment->getSkin()->setFont(nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        box->setEnabled(true);
        // Undoes the press left by the case before. Enabling comes first, since a disabled box
        // does not take the key that follows.
        box->OnEvent(guiEvent(box, EGUIE_FOCUS_LOST));
        if (c.pressed)
        {
            box->OnEvent(keyEvent(KEY_SPACE, true));
        }
        box->setEnabled(c.enabled);
        driver->draws.clear();
        box->draw();
        ASSERT_GE(driver->draws.size(), 5u);
        // Later fills cover the earlier ones and leave one-pixel strips. The highlight covers 18 x
        // 18; the shadow stops at (27, 28), so the highlight stays visible at the right and
        // bottom; the last fill leaves a 14 x 14 middle for the background.
        const struct
        {
            recti rect;
            std::uint32_t colour;
        } fills[] = {{square, highlight},
                     {{10, 11, 27, 28}, shadow},
                     {{11, 12, 27, 28}, light},
                     {{11, 12, 26, 27}, dark},
                     {{12, 13, 26, 27}, c.background}};
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_EQ(driver->draws[i].destination, fills[i].rect) << "step " << i + 1;
            EXPECT_EQ(driver->draws[i].upperLeft(), argb(fills[i].colour)) << "step " << i + 1;
            // The clip is the box's own rectangle, not the parent's.
            EXPECT_EQ(driver->draws[i].clip, (recti{10, 10, 110, 30}));
        }
    }
}

TEST_F(GuiCheckBox, EnvironmentFactoryAndFiles)
{
    IGUIElement* made = environment->addGUIElement("checkBox");
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->getType(), EGUIET_CHECK_BOX);
    EXPECT_EQ(made->getRelativePosition(), (recti{0, 0, 100, 100}));
    EXPECT_TRUE(made->isTabStop());
    EXPECT_GE(made->getTabOrder(), 0);
    EXPECT_FALSE(static_cast<IGUICheckBox*>(made)->isChecked());
    EXPECT_STREQ(box->getText(), L"Sound");

    box->setChecked(true);
    ASSERT_TRUE(environment->saveGUI("boxes.xml"));
    // The box pointer is dead after this, so the loaded one is found by its ID.
    environment->clear();
    ASSERT_TRUE(environment->loadGUI("boxes.xml"));
    auto* loaded = static_cast<IGUICheckBox*>(environment->getElementById(2));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->getType(), EGUIET_CHECK_BOX);
    EXPECT_TRUE(loaded->isChecked());
    EXPECT_STREQ(loaded->getText(), L"Sound");
    // The file gives nothing but the ID, and the box comes up unchecked.
    writeOneElementFile("bare.xml", "checkBox", "<int name=\"Id\" value=\"9\"/>");
    ASSERT_TRUE(environment->loadGUI("bare.xml"));
    auto* bare = static_cast<IGUICheckBox*>(environment->getElementById(9));
    ASSERT_NE(bare, nullptr);
    EXPECT_FALSE(bare->isChecked());
}

} // namespace
} // namespace travik::gui::test
