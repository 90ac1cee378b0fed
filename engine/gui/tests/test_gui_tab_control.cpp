// The tab control and its tabs: scroll buttons, activation, numbering,
// clicks on the row, drawing of the row's edge and GUI files.
#include "engine/gui/tests/gui_test_support.h"

#include "engine/gui/CGUITabControl.h"
#include "engine/gui/IGUIButton.h"
#include "engine/gui/IGUISkin.h"
#include "engine/io/IAttributes.h"

#include <algorithm>

namespace travik::gui::test
{
namespace
{

// Captions measured with a font whose characters are 10 wide; the control
// lies under a recording parent.
class GuiTabControl : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        font = new CFixedFont;
        environment->getSkin()->setFont(font, EGDF_DEFAULT);
        parent = new CRecordingElement(environment, environment, 1, {0, 0, 640, 480});
        parent->drop();
    }
    void TearDown() override
    {
        environment->clear();
        font->drop();
        GuiTest::TearDown();
    }

    CGUITabControl* control(const recti& rectangle)
    {
        return static_cast<CGUITabControl*>(environment->addTabControl(rectangle, parent, false, true, 2));
    }
    long changes() const
    {
        return std::count(parent->events.begin(), parent->events.end(), EGUIE_TAB_CHANGED);
    }

    CFixedFont* font = nullptr;
    CRecordingElement* parent = nullptr;
};

// Window button width 15 and button height 30: tab height 32, buttons 15
// square with a 37-pixel area at the row's right end, centred at 16 - 7.
TEST_F(GuiTabControl, ScrollButtonsSitAtTheRowsRightEnd)
{
    CGUITabControl* tabs = control({0, 0, 300, 200});
    EXPECT_EQ(tabs->getTabHeight(), 32);
    EXPECT_EQ(tabs->getUpButton()->getRelativePosition(), (recti{262, 9, 277, 24}));
    EXPECT_EQ(tabs->getDownButton()->getRelativePosition(), (recti{278, 9, 293, 24}));
    EXPECT_FALSE(tabs->getUpButton()->isVisible()) << "no tabs: nothing to scroll";
    tabs->setTabHeight(20);
    EXPECT_EQ(tabs->getUpButton()->getRelativePosition(), (recti{262, 9, 277, 24})) << "the buttons stay";
    tabs->setTabHeight(-4);
    EXPECT_EQ(tabs->getTabHeight(), 0);
}

TEST_F(GuiTabControl, TheFirstTabIsActiveAndChangesArePosted)
{
    CGUITabControl* tabs = control({0, 0, 300, 200});
    IGUITab* first = tabs->addTab(L"One", 10);
    IGUITab* second = tabs->addTab(L"Two", 11);
    EXPECT_EQ(first->getRelativePosition(), (recti{1, 32, 299, 199}));
    EXPECT_EQ(tabs->getActiveTab(), 0);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(second->getNumber(), 1);
    EXPECT_EQ(changes(), 0) << "the first tab is active without an event";

    EXPECT_TRUE(tabs->setActiveTab(0));
    EXPECT_FALSE(tabs->setActiveTab(2));
    EXPECT_FALSE(tabs->setActiveTab(-1));
    EXPECT_FALSE(tabs->setActiveTab(parent));
    EXPECT_EQ(changes(), 0);
    EXPECT_TRUE(tabs->setActiveTab(second));
    EXPECT_EQ(changes(), 1);
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
}

// Attaching free tabs at their numbers; numbers a file could carry that no
// control could hold are taken as unassigned.
TEST_F(GuiTabControl, AttachedTabsKeepTheirNumbers)
{
    CGUITabControl* tabs = control({0, 0, 300, 200});
    auto* five = static_cast<CGUITab*>(environment->addTab({0, 0, 10, 10}, tabs));
    five->setNumber(5);
    tabs->addTab(five);
    EXPECT_EQ(tabs->getTabCount(), 6);
    EXPECT_EQ(tabs->getTab(2), nullptr);
    EXPECT_EQ(tabs->getActiveTab(), 5);

    auto* intruder = static_cast<CGUITab*>(environment->addTab({0, 0, 10, 10}, tabs));
    intruder->setNumber(5);
    tabs->addTab(intruder);
    EXPECT_EQ(tabs->getTab(5), intruder);
    EXPECT_EQ(tabs->getTab(6), five) << "the occupant moves to the end";
    EXPECT_EQ(five->getNumber(), 6);
    tabs->addTab(intruder);
    EXPECT_EQ(tabs->getTabCount(), 7) << "a tab already attached is ignored";

    for (const std::int32_t number : {-7, CGUITabControl::MaxTabNumber + 1, 2000000000})
    {
        auto* hostile = static_cast<CGUITab*>(environment->addTab({0, 0, 10, 10}, tabs));
        hostile->setNumber(number);
        const std::int32_t count = tabs->getTabCount();
        tabs->addTab(hostile);
        EXPECT_EQ(tabs->getTabCount(), count + 1) << number;
        EXPECT_EQ(hostile->getNumber(), count) << number;
    }

    // Removal renumbers the rest and leaves the active index alone.
    tabs->setActiveTab(5);
    intruder->remove();
    EXPECT_EQ(tabs->getTab(5), five);
    EXPECT_EQ(five->getNumber(), 5);
    EXPECT_EQ(tabs->getActiveTab(), 5);
}

// "One" and "Two" are 30 + 20 wide: buttons 2..52 and 52..102 on the row
// y 2..34 of a control at (0, 0).
TEST_F(GuiTabControl, ClicksOnTheRowSelectAndTheScrollButtonsShiftIt)
{
    CGUITabControl* tabs = control({0, 0, 300, 200});
    tabs->addTab(L"One");
    tabs->addTab(L"Two");
    environment->postEventFromUser(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, 70, 10));
    environment->postEventFromUser(mouseEvent(EMIE_LMOUSE_LEFT_UP, 70, 10));
    EXPECT_EQ(tabs->getActiveTab(), 1);
    EXPECT_EQ(changes(), 1);

    // Below the row the release goes to the parent; a press is kept.
    parent->handleMouse = false;
    const int before = parent->mouseEvents;
    EXPECT_TRUE(tabs->OnEvent(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, 30, 100)));
    EXPECT_FALSE(tabs->OnEvent(mouseEvent(EMIE_LMOUSE_LEFT_UP, 30, 100)));
    EXPECT_EQ(parent->mouseEvents, before + 1);
    EXPECT_EQ(tabs->getActiveTab(), 1);

    // Six 100-pixel captions do not fit: the scroll buttons show and shift
    // the first button drawn.
    for (int i = 0; i < 4; ++i)
        tabs->addTab(L"abcdefgh");
    ASSERT_TRUE(tabs->getDownButton()->isVisible());
    environment->drawAll();
    ASSERT_FALSE(font->lines.empty());
    EXPECT_EQ(font->lines.front().rect.x0, 2);
    EXPECT_EQ(font->lines.front().text, L"One");
    tabs->OnEvent(guiEvent(tabs->getDownButton(), EGUIE_BUTTON_CLICKED));
    font->lines.clear();
    environment->drawAll();
    ASSERT_FALSE(font->lines.empty());
    EXPECT_EQ(font->lines.front().rect.x0, 52) << "the row starts with \"Two\", drawn last as the active tab";
    EXPECT_EQ(font->lines.back().text, L"Two");
    EXPECT_EQ(font->lines.back().rect.x0, 0) << "the active tab is drawn 2 wider on each side";
    EXPECT_TRUE(std::none_of(font->lines.begin(), font->lines.end(),
                             [](const CFixedFont::SLine& line) { return line.text == L"One"; }));
    tabs->OnEvent(guiEvent(tabs->getUpButton(), EGUIE_BUTTON_CLICKED));
    font->lines.clear();
    environment->drawAll();
    EXPECT_EQ(font->lines.front().text, L"One");
}

// Without an active tab in the row, the line along the row's edge runs to
// the control's own right edge, at the top or the bottom.
TEST_F(GuiTabControl, TheRowsEdgeEndsAtTheControl)
{
    const video::SColor highlight = environment->getSkin()->getColor(EGDC_3D_HIGH_LIGHT);
    const video::SColor shadow = environment->getSkin()->getColor(EGDC_3D_DARK_SHADOW);
    const struct
    {
        EGUI_ALIGNMENT alignment;
        recti line;
        video::SColor color;
    } cases[] = {
        {EGUIA_UPPERLEFT, {10, 53, 310, 54}, highlight}, // row 22..54
        {EGUIA_LOWERRIGHT, {10, 186, 310, 187}, shadow}, // row 187..218
    };
    for (const auto& c : cases)
    {
        CGUITabControl* tabs = control({10, 20, 310, 220});
        tabs->setTabVerticalAlignment(c.alignment);
        driver->draws.clear();
        tabs->draw();
        const bool found = std::any_of(driver->draws.begin(), driver->draws.end(), [&](const SDraw& d) {
            return d.destination == c.line && d.upperLeft() == c.color;
        });
        EXPECT_TRUE(found) << c.alignment;
        for (const SDraw& d : driver->draws)
            EXPECT_LE(d.destination.x1, 310);
        tabs->remove();
    }
}

TEST_F(GuiTabControl, GuiFilesKeepTabsAndTheActiveOne)
{
    CGUITabControl* tabs = control({0, 0, 300, 200});
    tabs->setName("tabs");
    tabs->addTab(L"One");
    IGUITab* second = tabs->addTab(L"Two");
    tabs->addTab(L"Three");
    second->setDrawBackground(true);
    second->setBackgroundColor(argb(0xFF203040));
    tabs->setActiveTab(1);
    tabs->setTabVerticalAlignment(EGUIA_LOWERRIGHT);
    ASSERT_TRUE(environment->saveGUI("tabs.xml", tabs));
    EXPECT_EQ(run("xmllint --noout '" + utf8Copy(path("tabs.xml").string()) + "'"), 0);

    environment->clear();
    ASSERT_TRUE(environment->loadGUI("tabs.xml"));
    auto* loaded = static_cast<IGUITabControl*>(environment->getElementByName("tabs"));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->getType(), EGUIET_TAB_CONTROL);
    ASSERT_EQ(loaded->getTabCount(), 3);
    EXPECT_EQ(loaded->getActiveTab(), 1);
    EXPECT_EQ(loaded->getTabVerticalAlignment(), EGUIA_LOWERRIGHT);
    EXPECT_STREQ(loaded->getTab(1)->getText(), L"Two");
    EXPECT_TRUE(loaded->getTab(1)->isVisible());
    EXPECT_FALSE(loaded->getTab(2)->isVisible());
    EXPECT_EQ(loaded->getTab(1)->getBackgroundColor(), argb(0xFF203040));
    EXPECT_EQ(loaded->getTab(2)->getNumber(), 2);

    // A tab number no control could hold is read as unassigned.
    writeOneElementFile("hostile.xml", "tabControl",
                        "<string name=\"Name\" value=\"h\"/></attributes><element type=\"tab\"><attributes>"
                        "<int name=\"TabNumber\" value=\"2000000000\"/>");
    ASSERT_TRUE(environment->loadGUI("hostile.xml"));
    auto* hostile = static_cast<IGUITabControl*>(environment->getElementByName("h"));
    ASSERT_NE(hostile, nullptr);
    EXPECT_EQ(hostile->getTabCount(), 1);
}

} // namespace
} // namespace travik::gui::test
