// The combo box: its items and selection, the drop-down list it opens and
// closes, and GUI files.
#include "engine/gui/tests/gui_test_support.h"

#include "engine/core/Timer.h"
#include "engine/gui/CGUIComboBox.h"
#include "engine/gui/IGUIButton.h"
#include "engine/gui/IGUIListBox.h"
#include "engine/io/IAttributes.h"

#include <algorithm>

namespace travik::gui::test
{
namespace
{

class GuiComboBox : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        os::Timer::stopTimer();
        os::Timer::setTime(20000);
        parent = new CRecordingElement(environment, environment, 1, {0, 0, 300, 300});
        parent->drop();
        combo = static_cast<CGUIComboBox*>(environment->addComboBox({20, 20, 140, 40}, parent, 2));
    }

    void TearDown() override
    {
        os::Timer::startTimer();
        GuiTest::TearDown();
    }

    void addItems(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            combo->addItem((L"item " + std::to_wstring(i)).c_str());
        }
    }

    long changes() const
    {
        return std::count(parent->events.begin(), parent->events.end(), EGUIE_COMBO_BOX_CHANGED);
    }

    CRecordingElement* parent = nullptr;
    CGUIComboBox* combo = nullptr;
};

TEST_F(GuiComboBox, ItemsAndTheShownText)
{
    EXPECT_EQ(combo->getText(), nullptr);
    combo->addItem(L"first");
    combo->addItem(L"second");
    EXPECT_EQ(combo->getSelected(), 0);
    EXPECT_STREQ(combo->getText(), L"first");
    combo->setSelected(5);
    EXPECT_EQ(combo->getSelected(), 0) << "out of range is ignored";
    combo->setSelected(1);
    combo->removeItem(0);
    EXPECT_EQ(combo->getSelected(), 1) << "an earlier removal leaves the index";
    EXPECT_EQ(combo->getText(), nullptr);
    combo->clear();
    EXPECT_EQ(combo->getSelected(), -1);
    EXPECT_EQ(combo->getItem(0), nullptr);
    EXPECT_EQ(changes(), 0);
}

// Keys move the selection without opening the list, held inside the items.
TEST_F(GuiComboBox, KeysAndWheelStayInsideTheItems)
{
    addItems(3);
    const struct
    {
        SEvent event;
        std::int32_t from;
        std::int32_t to;
    } cases[] = {
        {keyEvent(KEY_UP, true), 0, 0},   {keyEvent(KEY_DOWN, true), 2, 2}, {keyEvent(KEY_DOWN, true), 0, 1},
        {keyEvent(KEY_END, true), 0, 2},  {keyEvent(KEY_PRIOR, true), 2, 0},
        {[] {
             SEvent wheel = mouseEvent(EMIE_MOUSE_WHEEL, 30, 30);
             wheel.MouseInput.Wheel = -1.0f;
             return wheel;
         }(),
         1, 2},
    };
    for (const auto& c : cases)
    {
        combo->setSelected(c.from);
        parent->events.clear();
        combo->OnEvent(c.event);
        EXPECT_EQ(combo->getSelected(), c.to) << c.from;
        EXPECT_EQ(changes(), c.from != c.to ? 1 : 0) << c.from;
        EXPECT_EQ(combo->getListBox(), nullptr);
    }
}

// Return shows the button pressed and opens the list on its release, with
// the selected line selected and focused; the list is five rows of 16
// pixels for seven items, one row for none.
TEST_F(GuiComboBox, ReturnOpensTheList)
{
    addItems(7);
    combo->setSelected(3);
    combo->OnEvent(keyEvent(KEY_RETURN, true));
    EXPECT_TRUE(combo->getListButton()->isPressed());
    EXPECT_EQ(combo->getListBox(), nullptr);
    combo->OnEvent(keyEvent(KEY_RETURN, false));
    IGUIListBox* list = combo->getListBox();
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(combo->getListButton()->isPressed());
    EXPECT_EQ(list->getSelected(), 3);
    EXPECT_TRUE(environment->hasFocus(list));
    EXPECT_EQ(list->getAbsolutePosition(), (recti{20, 40, 140, 40 + 5 * 16}));
    combo->OnEvent(keyEvent(KEY_ESCAPE, true));
    EXPECT_EQ(combo->getListBox(), nullptr);
    EXPECT_TRUE(environment->hasFocus(combo));

    combo->clear();
    combo->OnEvent(keyEvent(KEY_SPACE, false));
    ASSERT_NE(combo->getListBox(), nullptr);
    EXPECT_EQ(combo->getListBox()->getAbsolutePosition().getHeight(), 16);
}

// A click on a line of the open list selects its item, closes the list
// (which goes while its own handler runs) and posts one change.
TEST_F(GuiComboBox, ChoosingInTheListClosesIt)
{
    addItems(4);
    environment->postEventFromUser(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, 60, 30));
    environment->postEventFromUser(mouseEvent(EMIE_LMOUSE_LEFT_UP, 60, 30));
    ASSERT_NE(combo->getListBox(), nullptr);
    // Line 2 of the list spans y 73 to 89.
    environment->postEventFromUser(mouseEvent(EMIE_MOUSE_MOVED, 60, 78));
    environment->postEventFromUser(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, 60, 78));
    environment->postEventFromUser(mouseEvent(EMIE_LMOUSE_LEFT_UP, 60, 78));
    EXPECT_EQ(combo->getListBox(), nullptr);
    EXPECT_EQ(combo->getSelected(), 2);
    EXPECT_EQ(changes(), 1);

    // A list handed a release directly, with nobody holding it, closes
    // from inside its own handler as well.
    combo->OnEvent(keyEvent(KEY_SPACE, false));
    IGUIListBox* list = combo->getListBox();
    ASSERT_NE(list, nullptr);
    list->OnEvent(mouseEvent(EMIE_LMOUSE_LEFT_UP, 60, 45));
    EXPECT_EQ(combo->getListBox(), nullptr);
    EXPECT_EQ(combo->getSelected(), 0);
    EXPECT_EQ(changes(), 2);
}

// The list closes when the focus leaves for another element, not when it
// moves onto the list's own scroll bar.
TEST_F(GuiComboBox, FocusLeavingClosesTheList)
{
    addItems(9);
    IGUIElement* other = environment->addButton({200, 200, 250, 220}, parent);
    combo->OnEvent(keyEvent(KEY_SPACE, false));
    IGUIListBox* list = combo->getListBox();
    ASSERT_NE(list, nullptr);
    IGUIElement* bar = nullptr;
    for (IGUIElement* child : list->getChildren())
    {
        bar = child->getType() == EGUIET_SCROLL_BAR ? child : bar;
    }
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->isVisible());
    environment->setFocus(bar);
    EXPECT_EQ(combo->getListBox(), list);
    environment->setFocus(other);
    EXPECT_EQ(combo->getListBox(), nullptr);
}

// Items are written under decimal keys and read back with the alignment
// and selection; older files' keys ("Item", "Item" + code 1 + "Text") still
// read, and a count beyond the items present stops at the last.
TEST_F(GuiComboBox, GuiAttributes)
{
    addItems(2);
    combo->setSelected(1);
    combo->setTextAlignment(EGUIA_CENTER, EGUIA_LOWERRIGHT);
    io::IAttributes* attributes = fileSystem->createEmptyAttributes(nullptr);
    combo->serializeAttributes(attributes, nullptr);
    EXPECT_EQ(attributes->getStringW("Item1Text"), core::stringw(L"item 1"));
    auto* copy = static_cast<CGUIComboBox*>(environment->addComboBox({0, 0, 100, 20}));
    copy->deserializeAttributes(attributes, nullptr);
    attributes->drop();
    ASSERT_EQ(copy->getItemCount(), 2u);
    EXPECT_STREQ(copy->getText(), L"item 1");
    io::IAttributes* saved = fileSystem->createEmptyAttributes(nullptr);
    copy->serializeAttributes(saved, nullptr);
    EXPECT_STREQ(saved->getEnum("HTextAlign"), "center");
    EXPECT_STREQ(saved->getEnum("VTextAlign"), "lowerRight");
    saved->drop();

    io::IAttributes* older = fileSystem->createEmptyAttributes(nullptr);
    older->addInt("ItemCount", 1000000, false);
    older->addString("Item", L"zero", false);
    older->addString("Item\x01Text", L"one", false);
    older->addInt("Selected", 1, false);
    copy->deserializeAttributes(older, nullptr);
    older->drop();
    ASSERT_EQ(copy->getItemCount(), 2u);
    EXPECT_STREQ(copy->getItem(0), L"zero");
    EXPECT_STREQ(copy->getText(), L"one");
}

} // namespace
} // namespace travik::gui::test
