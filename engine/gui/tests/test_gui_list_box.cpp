// The list box: choosing lines by mouse, keys and typing, keeping the
// selection through removals, scrolling, drawing and GUI files.
#include "engine/gui/tests/gui_test_support.h"

#include "engine/core/Timer.h"
#include "engine/gui/CGUIListBox.h"
#include "engine/gui/IGUIScrollBar.h"
#include "engine/io/IAttributes.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace travik::gui::test
{
namespace
{

class GuiListBox : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        os::Timer::stopTimer();
        os::Timer::setTime(10000);
        parent = new CRecordingElement(environment, environment, 1, {10, 10, 310, 210});
        parent->drop();
        box = static_cast<CGUIListBox*>(environment->addListBox({0, 0, 120, 100}, parent, 2, true));
        for (const wchar_t* line : {L"Apple", L"Banana", L"Blueberry", L"Cherry", L"apricot"})
        {
            box->addItem(line);
        }
    }

    void TearDown() override
    {
        os::Timer::startTimer();
        GuiTest::TearDown();
    }

    // A click at the box's absolute point (x, y).
    void click(std::int32_t x, std::int32_t y)
    {
        environment->postEventFromUser(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, x, y));
        environment->postEventFromUser(mouseEvent(EMIE_LMOUSE_LEFT_UP, x, y));
    }

    static SEvent typed(wchar_t c)
    {
        SEvent event = keyEvent(0, true);
        event.KeyInput.Char = c;
        return event;
    }

    std::vector<std::int32_t> listEvents() const
    {
        std::vector<std::int32_t> events;
        std::copy_if(parent->events.begin(), parent->events.end(), std::back_inserter(events),
                     [](std::int32_t e) { return e == EGUIE_LIST_BOX_CHANGED || e == EGUIE_LIST_BOX_SELECTED_AGAIN; });
        return events;
    }

    CRecordingElement* parent = nullptr;
    CGUIListBox* box = nullptr;
};

// Lines are the built-in font's height (12) plus 4: line 1 spans absolute
// y 26 to 42. A second click on it within 500 ms chooses it again; later,
// it is a change again.
TEST_F(GuiListBox, ClicksSelectAndChooseAgain)
{
    ASSERT_EQ(box->getItemHeight(), 16);
    click(20, 30);
    EXPECT_EQ(box->getSelected(), 1);
    os::Timer::setTime(10499);
    click(20, 30);
    os::Timer::setTime(11000);
    click(20, 30);
    click(20, 45);
    EXPECT_EQ(box->getSelected(), 2);
    EXPECT_EQ(listEvents(), (std::vector<std::int32_t>{EGUIE_LIST_BOX_CHANGED, EGUIE_LIST_BOX_SELECTED_AGAIN,
                                                        EGUIE_LIST_BOX_CHANGED, EGUIE_LIST_BOX_CHANGED}));
    // Below the last line the last one is taken.
    click(20, 105);
    EXPECT_EQ(box->getSelected(), 4);
    box->OnEvent(keyEvent(KEY_RETURN, false));
    EXPECT_EQ(listEvents().back(), EGUIE_LIST_BOX_SELECTED_AGAIN);
}

TEST_F(GuiListBox, NavigationKeys)
{
    const struct
    {
        std::int32_t key;
        std::int32_t from;
        std::int32_t to;
    } cases[] = {
        {KEY_DOWN, 1, 2},  {KEY_UP, 1, 0},   {KEY_UP, 0, 0},   {KEY_DOWN, 4, 4},
        {KEY_HOME, 3, 0},  {KEY_END, 0, 4},  {KEY_NEXT, 0, 4}, // 100 / 16 = 6 lines, held at the end
        {KEY_PRIOR, 4, 0}, {KEY_DOWN, -1, 0},
    };
    for (const auto& c : cases)
    {
        box->setSelected(c.from);
        parent->events.clear();
        EXPECT_TRUE(box->OnEvent(keyEvent(c.key, true)));
        EXPECT_EQ(box->getSelected(), c.to) << c.key << " from " << c.from;
        EXPECT_EQ(listEvents().size(), c.from != c.to ? 1u : 0u) << c.key << " from " << c.from;
    }
}

// Typed characters close together search as one prefix; the same single
// character again steps to the next line with it, wrapping round.
TEST_F(GuiListBox, TypeAhead)
{
    const struct
    {
        std::uint32_t after;
        wchar_t c;
        std::int32_t selected;
        bool changed;
    } steps[] = {
        {0, L'B', 1, true},   {100, L'B', 2, true}, {100, L'B', 1, true},   {600, L'a', 4, true},
        {100, L'p', 4, false}, {600, L'C', 3, true}, {100, L'x', 3, false},
    };
    for (const auto& s : steps)
    {
        os::Timer::setTime(os::Timer::getTime() + s.after);
        parent->events.clear();
        EXPECT_TRUE(box->OnEvent(typed(s.c)));
        EXPECT_EQ(box->getSelected(), s.selected) << char(s.c);
        EXPECT_EQ(listEvents().size(), s.changed ? 1u : 0u) << char(s.c);
    }
}

// Without a parent nothing is posted; moving over lines selects silently.
TEST_F(GuiListBox, QuietWithoutParentOrWhenMovingOver)
{
    auto* orphan = new CGUIListBox(environment, nullptr, 3, {0, 0, 100, 100}, true, false, false);
    orphan->addItem(L"one");
    orphan->addItem(L"two");
    EXPECT_TRUE(orphan->OnEvent(keyEvent(KEY_DOWN, true)));
    EXPECT_TRUE(orphan->OnEvent(keyEvent(KEY_SPACE, false)));
    EXPECT_EQ(orphan->getSelected(), 0);
    orphan->drop();

    auto* hover = new CGUIListBox(environment, parent, 4, {150, 0, 250, 100}, true, false, true);
    hover->addItem(L"one");
    hover->addItem(L"two");
    parent->events.clear();
    EXPECT_TRUE(hover->OnEvent(mouseEvent(EMIE_MOUSE_MOVED, 170, 30)));
    EXPECT_EQ(hover->getSelected(), 1);
    hover->OnEvent(keyEvent(KEY_UP, true));
    EXPECT_EQ(hover->getSelected(), 0);
    EXPECT_TRUE(listEvents().empty());
    hover->drop();
}

TEST_F(GuiListBox, RemovalKeepsTheSelectedLine)
{
    box->setSelected(2);
    box->removeItem(0);
    EXPECT_EQ(box->getSelected(), 1);
    EXPECT_STREQ(box->getListItem(1), L"Blueberry");
    box->removeItem(3);
    EXPECT_EQ(box->getSelected(), 1);
    box->removeItem(1);
    EXPECT_EQ(box->getSelected(), -1);
    box->removeItem(0);
    EXPECT_EQ(box->getSelected(), -1);
    box->removeItem(7);
    EXPECT_EQ(box->getItemCount(), 1u);
    EXPECT_EQ(box->getListItem(1), nullptr);
    EXPECT_EQ(box->getIcon(1), -1);
}

// 20 lines of 16 pixels in a box 100 high: the bar's maximum is 220; no
// selection scrolls to the end, line 0 back to the top.
TEST_F(GuiListBox, SelectionScrollsIntoView)
{
    EXPECT_FALSE(box->getScrollBar()->isVisible());
    for (int i = 0; i < 15; ++i)
    {
        box->addItem(L"more");
    }
    EXPECT_TRUE(box->getScrollBar()->isVisible());
    EXPECT_EQ(box->getScrollBar()->getMax(), 220);
    box->setSelected(-1);
    EXPECT_EQ(box->getScrollBar()->getPos(), 220);
    box->setSelected(0);
    EXPECT_EQ(box->getScrollBar()->getPos(), 0);
    box->setSelected(10);
    EXPECT_EQ(box->getScrollBar()->getPos(), 10 * 16 - (100 - 16));
}

// Without a font there is no line height: the page keys change nothing and
// a click leaves the selection where it was.
TEST_F(GuiListBox, PageKeysWithoutAFont)
{
    environment->getSkin()->setFont(nullptr);
    auto* bare = static_cast<CGUIListBox*>(environment->addListBox({0, 0, 100, 100}, parent));
    bare->addItem(L"one");
    bare->addItem(L"two");
    bare->addItem(L"three");
    ASSERT_EQ(bare->getItemHeight(), 0);
    bare->setSelected(1);
    EXPECT_TRUE(bare->OnEvent(keyEvent(KEY_NEXT, true)));
    EXPECT_TRUE(bare->OnEvent(keyEvent(KEY_PRIOR, true)));
    EXPECT_EQ(bare->getSelected(), 1);
    bare->OnEvent(mouseEvent(EMIE_LMOUSE_LEFT_UP, 20, 60));
    EXPECT_EQ(bare->getSelected(), 1);
    driver->draws.clear();
    bare->draw();
    EXPECT_FALSE(driver->draws.empty()) << "the pane is still drawn";
}

// The selected line is filled with the skin's highlight colour across the
// box (left edge + 1, without the bar), its text in the highlight text
// colour; an override colour replaces the default.
TEST_F(GuiListBox, DrawsTheSelectedLineHighlighted)
{
    box->setSelected(1);
    const video::SColor red(255, 0, 0, 255);
    box->setItemOverrideColor(2, EGUI_LBC_TEXT, red);
    EXPECT_EQ(box->getItemOverrideColor(2, EGUI_LBC_TEXT), red);
    EXPECT_EQ(box->getItemOverrideColor(9, EGUI_LBC_TEXT), video::SColor(0));
    EXPECT_EQ(box->getItemDefaultColor(EGUI_LBC_TEXT_HIGHLIGHT), environment->getSkin()->getColor(EGDC_HIGH_LIGHT_TEXT));
    driver->draws.clear();
    box->draw();
    const video::SColor highlight = environment->getSkin()->getColor(EGDC_HIGH_LIGHT);
    const auto fill = std::find_if(driver->draws.begin(), driver->draws.end(),
                                   [&](const SDraw& d) { return d.upperLeft() == highlight; });
    ASSERT_NE(fill, driver->draws.end());
    EXPECT_EQ(fill->destination, (recti{11, 26, 130, 42}));
    EXPECT_TRUE(std::any_of(driver->draws.begin(), driver->draws.end(), [&](const SDraw& d) {
        return d.upperLeft() == environment->getSkin()->getColor(EGDC_HIGH_LIGHT_TEXT) && d.destination.y0 >= 26 &&
               d.destination.y1 <= 42;
    }));
    EXPECT_TRUE(std::any_of(driver->draws.begin(), driver->draws.end(),
                            [&](const SDraw& d) { return d.upperLeft() == red && d.destination.y0 >= 42; }));
}

// Lines are written under decimal keys; a file keeps only characters XML
// allows and reads back the same lines and override colours.
TEST_F(GuiListBox, GuiFilesKeepTheLines)
{
    box->setItemOverrideColor(1, EGUI_LBC_ICON_HIGHLIGHT, video::SColor(1, 2, 3, 4));
    io::IAttributes* attributes = fileSystem->createEmptyAttributes(nullptr);
    box->serializeAttributes(attributes, nullptr);
    EXPECT_EQ(attributes->getInt("ItemCount"), 5);
    EXPECT_EQ(attributes->getStringW("text0"), core::stringw(L"Apple"));
    EXPECT_EQ(attributes->getStringW("text4"), core::stringw(L"apricot"));
    EXPECT_TRUE(attributes->getBool("UseColIconHl1"));
    attributes->drop();

    ASSERT_TRUE(environment->saveGUI("list.xml"));
    // The file holds wide characters.
    std::ifstream in("list.xml", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    EXPECT_NE(text.find(L"text4"), std::wstring::npos);
    EXPECT_TRUE(std::none_of(text.begin(), text.end(),
                             [](wchar_t c) { return c < 0x20 && c != L'\n' && c != L'\r' && c != L'\t'; }));
    environment->clear();
    ASSERT_TRUE(environment->loadGUI("list.xml"));
    auto* loaded = static_cast<CGUIListBox*>(environment->getElementById(2));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->getItemCount(), 5u);
    EXPECT_STREQ(loaded->getListItem(4), L"apricot");
    EXPECT_EQ(loaded->getItemOverrideColor(1, EGUI_LBC_ICON_HIGHLIGHT), video::SColor(1, 2, 3, 4));
    EXPECT_FALSE(loaded->hasItemOverrideColor(0, EGUI_LBC_TEXT));
}

// Older files number their keys with one character of the index's code,
// line 0 bare; a count larger than the lines present stops at the last.
TEST_F(GuiListBox, ReadsOlderKeysAndStopsAtTheLastLine)
{
    io::IAttributes* attributes = fileSystem->createEmptyAttributes(nullptr);
    attributes->addInt("ItemCount", 2000000000, false);
    attributes->addString("text", L"zero", false);
    attributes->addString("text\x01", L"one", false);
    attributes->addBool("UseColText\x01", true, false);
    attributes->addColor("ColText\x01", video::SColor(9, 8, 7, 6), false);
    attributes->addString("text\x02", L"two", false);
    box->deserializeAttributes(attributes, nullptr);
    attributes->drop();
    ASSERT_EQ(box->getItemCount(), 3u);
    EXPECT_STREQ(box->getListItem(0), L"zero");
    EXPECT_STREQ(box->getListItem(2), L"two");
    EXPECT_EQ(box->getItemOverrideColor(1, EGUI_LBC_TEXT), video::SColor(9, 8, 7, 6));
    EXPECT_EQ(box->getIcon(1), -1);
}

} // namespace
} // namespace travik::gui::test
