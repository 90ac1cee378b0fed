// The context menu and the menu bar: layouts, highlighting and clicking down
// a menu tree, closing on focus loss, and GUI files.
#include "engine/gui/tests/gui_test_support.h"

#include "engine/gui/CGUIContextMenu.h"
#include "engine/gui/IGUISkin.h"
#include "engine/io/IAttributes.h"

#include <algorithm>

namespace travik::gui::test
{
namespace
{

// Menus on a 14-pixel font whose characters are 10 wide, under a parent
// that covers the screen and records what reaches it.
class GuiMenu : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        font = new CFixedFont;
        font->height = 14;
        environment->getSkin()->setFont(font, EGDF_MENU);
        parent = new CRecordingElement(environment, environment, 1, {0, 0, 640, 480});
        parent->drop();
    }
    void TearDown() override
    {
        environment->clear();
        font->drop();
        GuiTest::TearDown();
    }

    void post(std::int32_t kind, std::int32_t x, std::int32_t y)
    {
        environment->postEventFromUser(mouseEvent(kind, x, y));
    }
    void click(std::int32_t x, std::int32_t y)
    {
        post(EMIE_MOUSE_MOVED, x, y);
        post(EMIE_LMOUSE_PRESSED_DOWN, x, y);
        post(EMIE_LMOUSE_LEFT_UP, x, y);
    }
    long chosen() const
    {
        return std::count(parent->events.begin(), parent->events.end(), EGUIE_MENU_ITEM_SELECTED);
    }
    bool hasChild(const IGUIElement* owner, const IGUIElement* child) const
    {
        const auto& children = owner->getChildren();
        return std::find(children.begin(), children.end(), child) != children.end();
    }

    CFixedFont* font = nullptr;
    CRecordingElement* parent = nullptr;
};

// Worked by hand: 100 wide at least, items from y = 3, 5 below the last;
// a text item is its text plus 40 wide, a separator 10 high.
TEST_F(GuiMenu, ContextMenuLayout)
{
    const struct
    {
        std::vector<const wchar_t*> items; // null: a separator
        recti rectangle;
    } cases[] = {
        {{}, {20, 30, 120, 40}},
        {{L"abc"}, {20, 30, 120, 52}},
        {{L"123456789"}, {20, 30, 150, 52}},
        {{L"abc", nullptr, L"d"}, {20, 30, 120, 76}},
    };
    for (const auto& c : cases)
    {
        IGUIContextMenu* menu = environment->addContextMenu({20, 30, 50, 50}, parent);
        for (const wchar_t* text : c.items)
            menu->addItem(text, 7);
        EXPECT_EQ(menu->getRelativePosition(), c.rectangle) << c.items.size() << " items";
        menu->remove();
    }

    auto* menu = static_cast<CGUIContextMenu*>(environment->addContextMenu({0, 0, 10, 10}, parent));
    menu->addItem(L"abc");
    menu->addSeparator();
    EXPECT_EQ(menu->getItemCommandId(1), -1);
    EXPECT_TRUE(menu->isItemEnabled(1));
    EXPECT_EQ(menu->getItemText(1), std::wstring());
    menu->addItem(L"File", 5, true, true);
    // Sub-menus open to the right, overlapping by 5, level with their item.
    IGUIContextMenu* sub = menu->getSubMenu(2);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->getRelativePosition(), (recti{95, 27, 195, 37}));
    EXPECT_EQ(sub->getID(), 5);
    EXPECT_FALSE(sub->isVisible());
    EXPECT_EQ(menu->getItemText(9), nullptr);
    EXPECT_EQ(menu->getItemCommandId(9), -1);

    // Removing the item leaves its sub-menu behind as an invisible child.
    menu->removeItem(2);
    EXPECT_EQ(menu->getItemCount(), 2u);
    EXPECT_TRUE(hasChild(menu, sub));
    menu->setSubMenu(0, nullptr);
    EXPECT_TRUE(hasChild(menu, sub));
}

// Items are their text plus 20 wide in one row as high as "A" plus 5; the
// bar is as wide as its parent, or as its items without one. Sub-menus drop
// down below their item.
TEST_F(GuiMenu, MenuBarLayout)
{
    IGUIContextMenu* bar = environment->addMenu(parent);
    EXPECT_EQ(bar->getType(), EGUIET_MENU);
    EXPECT_STREQ(bar->getTypeName(), "menu");
    bar->addItem(L"File");
    bar->addItem(L"Edit", 3, true, true);
    bar->addSeparator();
    bar->addItem(L"Go");
    EXPECT_EQ(bar->getRelativePosition(), (recti{0, 0, 640, 19}));
    EXPECT_EQ(bar->getSubMenu(1)->getRelativePosition().x0, 60);
    EXPECT_EQ(bar->getSubMenu(1)->getRelativePosition().y0, 19);

    parent->setRelativePosition({0, 0, 300, 480});
    EXPECT_EQ(bar->getAbsolutePosition().getWidth(), 300) << "follows the parent's width";

    auto* alone = new CGUIMenu(environment, nullptr, -1, {0, 0, 10, 10});
    alone->addItem(L"File");
    alone->addItem(L"Go");
    alone->addSeparator();
    EXPECT_EQ(alone->getRelativePosition(), (recti{0, 0, 100, 19}));
    alone->drop();
}

// A menu at (0, 0): "Open" (10) at y 3..17, a separator at 17..27, the
// disabled "Gone" at 27..41 and "More" at 41..55 with a sub-menu at
// (95, 41) holding "Deep" (30) at y 44..58.
TEST_F(GuiMenu, HighlightAndClickDownTheTree)
{
    auto* menu = static_cast<CGUIContextMenu*>(environment->addContextMenu({0, 0, 10, 10}, parent));
    menu->addItem(L"Open", 10);
    menu->addSeparator();
    menu->addItem(L"Gone", 20, false);
    menu->addItem(L"More", 40, true, true);
    auto* sub = static_cast<CGUIContextMenu*>(menu->getSubMenu(3));
    sub->addItem(L"Deep", 30);

    EXPECT_EQ(menu->sendClick({5, 10}), 0u) << "nothing highlighted";
    const struct
    {
        pos2 at;
        std::int32_t highlighted;
        std::uint32_t answer;
    } cases[] = {{{5, 10}, 0, 1}, {{5, 20}, 1, 2}, {{5, 30}, 2, 2}, {{5, 45}, 3, 2}};
    for (const auto& c : cases)
    {
        EXPECT_TRUE(menu->highlight(c.at, true));
        EXPECT_EQ(menu->getSelectedItem(), c.highlighted);
        EXPECT_EQ(menu->sendClick(c.at), c.answer) << c.highlighted;
    }
    EXPECT_EQ(chosen(), 1) << "only the enabled plain item is chosen";
    EXPECT_TRUE(sub->isVisible()) << "highlighting \"More\" opened its sub-menu";

    // The open sub-menu answers first; the menu keeps its branch highlighted.
    EXPECT_TRUE(menu->highlight({100, 50}, true));
    EXPECT_EQ(menu->getSelectedItem(), 3);
    EXPECT_EQ(sub->getSelectedItem(), 0);
    EXPECT_EQ(menu->sendClick({100, 50}), 1u);
    EXPECT_EQ(chosen(), 2) << "passed up from the sub-menu through the menu";

    EXPECT_FALSE(menu->highlight({300, 300}, true));
    EXPECT_EQ(menu->getSelectedItem(), 3) << "off the menu the open branch stays highlighted";
    EXPECT_EQ(menu->sendClick({300, 300}), 0u);

    EXPECT_TRUE(menu->highlight({5, 10}, true));
    EXPECT_FALSE(sub->isVisible()) << "another item closes the sub-menu";
}

// Through the environment: the menu has the focus from its creation, a
// choice reaches the parent, and the menu then removes itself.
TEST_F(GuiMenu, ContextMenuChoosesAndCloses)
{
    IGUIContextMenu* menu = environment->addContextMenu({100, 100, 110, 110}, parent);
    menu->addItem(L"Open", 10);
    menu->addItem(L"More", 40, true, true);
    menu->getSubMenu(1)->addItem(L"Deep", 30);
    EXPECT_TRUE(environment->hasFocus(menu));

    post(EMIE_MOUSE_MOVED, 110, 120); // "More": opens the sub-menu at (195, 117)
    EXPECT_TRUE(menu->getSubMenu(1)->isVisible());
    click(200, 125);
    EXPECT_EQ(chosen(), 1);
    EXPECT_FALSE(hasChild(parent, menu)) << "closed after the choice";
    EXPECT_EQ(environment->getFocus(), nullptr);

    // A press elsewhere moves the focus away and closes the menu unchosen.
    IGUIContextMenu* second = environment->addContextMenu({100, 100, 110, 110}, parent);
    second->addItem(L"Open", 10);
    auto* other = new CRecordingElement(environment, parent, 2, {400, 400, 450, 450});
    other->drop();
    click(420, 420);
    EXPECT_FALSE(hasChild(parent, second));
    EXPECT_EQ(chosen(), 1);
}

// A click on a bar item opens its sub-menu, moving along the bar switches
// the open sub-menu, a click inside one chooses, and the bar stays.
TEST_F(GuiMenu, MenuBarOpensSwitchesAndChooses)
{
    IGUIContextMenu* bar = environment->addMenu(parent);
    bar->addItem(L"File", 1, true, true);
    bar->addItem(L"Edit", 2, true, true);
    IGUIContextMenu* file = bar->getSubMenu(0);
    IGUIContextMenu* edit = bar->getSubMenu(1);
    file->addItem(L"Quit", 99);
    edit->addItem(L"Undo", 98);

    click(10, 5);
    EXPECT_TRUE(file->isVisible());
    EXPECT_TRUE(environment->hasFocus(bar));
    post(EMIE_MOUSE_MOVED, 70, 5);
    EXPECT_FALSE(file->isVisible());
    EXPECT_TRUE(edit->isVisible());
    click(80, 30); // "Undo", below "Edit"
    EXPECT_EQ(chosen(), 1);
    EXPECT_FALSE(edit->isVisible());
    EXPECT_FALSE(environment->hasFocus(bar));
    EXPECT_EQ(bar->getSelectedItem(), -1);
    EXPECT_TRUE(hasChild(parent, bar));

    click(10, 5);
    click(10, 5);
    EXPECT_FALSE(file->isVisible()) << "a second click on the bar closes the sub-menu";
}

// Checked flags are written and read back; keys carry decimal indices; a
// sub-menu comes back linked to its item.
TEST_F(GuiMenu, GuiFilesKeepItemsAndSubMenus)
{
    IGUIContextMenu* bar = environment->addMenu(parent);
    bar->setName("bar");
    bar->addItem(L"File", 1, true, true);
    bar->addItem(L"Edit \u00E9", 2, false, false, true);
    IGUIContextMenu* file = bar->getSubMenu(0);
    file->setName("file");
    file->addItem(L"Quit", 99, true, false, true);
    file->addSeparator();
    ASSERT_TRUE(environment->saveGUI("menu.xml", bar));

    const std::string utf8 = utf8Copy(path("menu.xml").string());
    EXPECT_EQ(run("xmllint --noout '" + utf8 + "'"), 0);
    EXPECT_EQ(python("import sys, xml.etree.ElementTree as T\n"
                     "a = T.parse(sys.argv[1]).getroot().find('attributes')\n"
                     "v = lambda kind, name: a.find(kind + '[@name=\"' + name + '\"]').get('value')\n"
                     "print(v('int', 'ItemCount'), v('string', 'Text0'), v('bool', 'Checked0'),\n"
                     "      v('string', 'Text1'), v('bool', 'Checked1'), v('bool', 'Enabled1'))\n",
                     utf8),
              "2 File false Edit \xC3\xA9 true false\n");

    environment->clear();
    ASSERT_TRUE(environment->loadGUI("menu.xml"));
    auto* loaded = static_cast<IGUIContextMenu*>(environment->getElementByName("bar"));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->getType(), EGUIET_MENU);
    ASSERT_EQ(loaded->getItemCount(), 2u);
    EXPECT_STREQ(loaded->getItemText(1), L"Edit \u00E9");
    EXPECT_TRUE(loaded->isItemChecked(1));
    EXPECT_FALSE(loaded->isItemEnabled(1));
    EXPECT_EQ(loaded->getItemCommandId(0), 1);
    auto* sub = static_cast<IGUIContextMenu*>(environment->getElementByName("file"));
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(loaded->getSubMenu(0), sub);
    EXPECT_FALSE(sub->isVisible());
    ASSERT_EQ(sub->getItemCount(), 2u);
    EXPECT_TRUE(sub->isItemChecked(0));
    EXPECT_EQ(sub->getItemCommandId(1), -1) << "the separator";
    EXPECT_EQ(sub->getItemText(1), std::wstring());
}

// Older files carry the index as one character of that code, item 0 under
// the bare names; a count beyond the keys present stops at the list's size.
TEST_F(GuiMenu, OlderKeysAndHostileCounts)
{
    IGUIContextMenu* menu = environment->addContextMenu({0, 0, 10, 10}, parent);
    io::IAttributes* in = fileSystem->createEmptyAttributes(nullptr);
    in->addInt("ItemCount", 2000000000, false);
    in->addBool("IsSeparator", false, false);
    in->addString("Text", L"zero", false);
    in->addInt("CommandID", 4, false);
    in->addBool("Enabled", true, false);
    in->addBool("IsSeparator\x01", false, false);
    in->addString("Text\x01", L"one", false);
    in->addBool("Checked\x01", true, false);
    menu->deserializeAttributes(in, nullptr);
    in->drop();
    EXPECT_STREQ(menu->getItemText(0), L"zero");
    EXPECT_EQ(menu->getItemCommandId(0), 4);
    EXPECT_TRUE(menu->isItemEnabled(0));
    EXPECT_STREQ(menu->getItemText(1), L"one");
    EXPECT_TRUE(menu->isItemChecked(1));
    EXPECT_LE(menu->getItemCount(), 10u);
}

} // namespace
} // namespace travik::gui::test
