// Every kind of element the default factory names exists, made through the
// environment by its kind name; and every add operation of the environment
// makes its kind under the given parent (inside a new modal screen when
// asked to be modal).
#include "engine/gui/tests/gui_test_support.h"

#include "engine/gui/IGUIButton.h"
#include "engine/gui/IGUICheckBox.h"
#include "engine/gui/IGUIColorSelectDialog.h"
#include "engine/gui/IGUIComboBox.h"
#include "engine/gui/IGUIContextMenu.h"
#include "engine/gui/IGUIEditBox.h"
#include "engine/gui/IGUIElementFactory.h"
#include "engine/gui/IGUIFileOpenDialog.h"
#include "engine/gui/IGUIImage.h"
#include "engine/gui/IGUIInOutFader.h"
#include "engine/gui/IGUIListBox.h"
#include "engine/gui/IGUIMeshViewer.h"
#include "engine/gui/IGUIScrollBar.h"
#include "engine/gui/IGUISpinBox.h"
#include "engine/gui/IGUIStaticText.h"
#include "engine/gui/IGUITabControl.h"
#include "engine/gui/IGUITable.h"
#include "engine/gui/IGUIToolBar.h"
#include "engine/gui/IGUIWindow.h"

#include <functional>
#include <set>

namespace travik::gui::test
{
namespace
{

using GuiKinds = GuiTest;

// The kind names in the order of their values, as GUI files name them.
const char* const KindNames[] = {"button",     "checkBox",   "comboBox",   "contextMenu", "menu",
                                 "editBox",    "fileOpenDialog", "colorSelectDialog", "inOutFader",
                                 "image",      "listBox",    "meshViewer", "messageBox",  "modalScreen",
                                 "scrollBar",  "spinBox",    "staticText", "tab",         "tabControl",
                                 "table",      "toolBar",    "window"};

// Each name the factory knows makes an element of that kind, whose type
// name is the name again; the kinds that take a rectangle get (0, 0, 100,
// 100), and the dialogs stand in a modal screen of their own.
TEST_F(GuiKinds, TheFactoryMakesEveryKindItNames)
{
    // The factory is asked only for its count, names and type numbers; the elements themselves are
    // made through the environment, so the test also covers the lookup by name.
    IGUIElementFactory* factory = environment->getDefaultGUIElementFactory();
    // This has to stop the test on a mismatch, because the loop below runs to the factory's count
    // and indexes KindNames with it: a 23rd kind would read past the 22 names.
    ASSERT_EQ(factory->getCreatableGUIElementTypeCount(), static_cast<std::int32_t>(std::size(KindNames)));
    // (A context menu lays itself out at once.)
    const std::set<std::string> fixedRectangle = {"button",     "checkBox",  "comboBox", "editBox", "listBox",
                                                  "meshViewer", "scrollBar", "spinBox",  "staticText", "tab",
                                                  "tabControl", "table",     "window"};
    // With a null parent these two get one extra level between themselves and the root. The
    // message box is not listed, so it is expected directly under the root, and so is the modal
    // screen itself.
    const std::set<std::string> inModalScreen = {"fileOpenDialog", "colorSelectDialog"};
    // The index serves as both the position in KindNames and the type value, so the order of the
    // names matters: "button" must be type 0, "comboBox" type 2 and "window" type 21.
    for (std::int32_t kind = 0; kind < factory->getCreatableGUIElementTypeCount(); ++kind)
    {
        const char* name = KindNames[kind];
        SCOPED_TRACE(name);
        EXPECT_STREQ(factory->getCreateableGUIElementTypeName(kind), name);
        EXPECT_EQ(factory->getCreateableGUIElementType(kind), kind);
        IGUIElement* made = environment->addGUIElement(name, nullptr);
        EXPECT_NE(made, nullptr) << "no element of this kind";
        // A kind that cannot be made is reported and skipped, so the remaining kinds are still
        // tried; going on with the null pointer would crash.
        if (made == nullptr)
        {
            continue;
        }
        EXPECT_EQ(made->getType(), kind);
        EXPECT_STREQ(made->getTypeName(), name);
        // No ID is passed to addGUIElement, and an element made without one carries -1.
        EXPECT_EQ(made->getID(), -1);
        IGUIElement* parent = made->getParent();
        if (inModalScreen.count(name) != 0)
        {
            // The pointer is used on the next lines, so a null here ends the whole test, not just
            // this kind.
            ASSERT_NE(parent, nullptr);
            EXPECT_EQ(parent->getType(), EGUIET_MODAL_SCREEN);
            // Stepping over the modal screen lets the check below serve both cases: the null
            // parent given above must have become the root element.
            parent = parent->getParent();
        }
        EXPECT_EQ(parent, environment->getRootGUIElement());
        // Kinds outside the set get no check of their rectangle at all, so a new kind that should
        // start at 100 by 100 has to be added there.
        if (fixedRectangle.count(name) != 0)
        {
            EXPECT_EQ(made->getRelativePosition(), (recti{0, 0, 100, 100}));
        }
        // Each kind starts with an emptied environment; made and parent must not be used after
        // this.
        environment->clear();
    }
}

// Each add operation under a parent of its own: the kind it makes and where
// it puts it.
TEST_F(GuiKinds, EveryAddOperationMakesItsKindUnderTheParent)
{
    // The lambdas capture this by reference and the fader's is even given its address, so it has
    // to outlive the loop that calls them.
    const recti r{10, 10, 60, 40};
    const struct
    {
        const char* operation;
        EGUI_ELEMENT_TYPE kind;
        // Says only whether a modal screen is expected around the element. It is not handed to
        // add, whose lambda has its own flag written in, so the two must be kept in step.
        bool modal;
        // One signature for operations with different argument lists: each lambda fixes everything
        // but the parent, and its result converts to the common base pointer.
        std::function<IGUIElement*(IGUIElement*)> add;
    } cases[] = {
        {"addButton", EGUIET_BUTTON, false,
         [&](IGUIElement* p) { return environment->addButton(r, p, 1, L"text", L"tip"); }},
        {"addWindow", EGUIET_WINDOW, false, [&](IGUIElement* p) { return environment->addWindow(r, false, L"text", p, 1); }},
        {"addWindow (modal)", EGUIET_WINDOW, true,
         [&](IGUIElement* p) { return environment->addWindow(r, true, L"text", p, 1); }},
        {"addModalScreen", EGUIET_MODAL_SCREEN, false, [&](IGUIElement* p) { return environment->addModalScreen(p); }},
        {"addMessageBox", EGUIET_MESSAGE_BOX, false,
         [&](IGUIElement* p) { return environment->addMessageBox(L"text", L"message", false, 1, p, 1); }},
        {"addMessageBox (modal)", EGUIET_MESSAGE_BOX, true,
         [&](IGUIElement* p) { return environment->addMessageBox(L"text", L"message", true, 1, p, 1); }},
        {"addScrollBar", EGUIET_SCROLL_BAR, false, [&](IGUIElement* p) { return environment->addScrollBar(true, r, p, 1); }},
        {"addImage (texture)", EGUIET_IMAGE, false,
         [&](IGUIElement* p) { return environment->addImage(nullptr, {10, 10}, true, p, 1, L"text"); }},
        {"addImage (rectangle)", EGUIET_IMAGE, false, [&](IGUIElement* p) { return environment->addImage(r, p, 1, L"text"); }},
        {"addCheckBox", EGUIET_CHECK_BOX, false,
         [&](IGUIElement* p) { return environment->addCheckBox(true, r, p, 1, L"text"); }},
        {"addListBox", EGUIET_LIST_BOX, false, [&](IGUIElement* p) { return environment->addListBox(r, p, 1, true); }},
        {"addMeshViewer", EGUIET_MESH_VIEWER, false,
         [&](IGUIElement* p) { return environment->addMeshViewer(r, p, 1, L"text"); }},
        {"addFileOpenDialog", EGUIET_FILE_OPEN_DIALOG, false,
         [&](IGUIElement* p) { return environment->addFileOpenDialog(L"text", false, p, 1); }},
        {"addFileOpenDialog (modal)", EGUIET_FILE_OPEN_DIALOG, true,
         [&](IGUIElement* p) { return environment->addFileOpenDialog(L"text", true, p, 1); }},
        {"addColorSelectDialog", EGUIET_COLOR_SELECT_DIALOG, false,
         [&](IGUIElement* p) { return environment->addColorSelectDialog(L"text", false, p, 1); }},
        {"addColorSelectDialog (modal)", EGUIET_COLOR_SELECT_DIALOG, true,
         [&](IGUIElement* p) { return environment->addColorSelectDialog(L"text", true, p, 1); }},
        {"addStaticText", EGUIET_STATIC_TEXT, false,
         [&](IGUIElement* p) { return environment->addStaticText(L"text", r, true, true, p, 1, true); }},
        {"addEditBox", EGUIET_EDIT_BOX, false, [&](IGUIElement* p) { return environment->addEditBox(L"text", r, true, p, 1); }},
        {"addSpinBox", EGUIET_SPIN_BOX, false, [&](IGUIElement* p) { return environment->addSpinBox(L"text", r, p, 1); }},
        {"addInOutFader", EGUIET_IN_OUT_FADER, false, [&](IGUIElement* p) { return environment->addInOutFader(&r, p, 1); }},
        {"addTabControl", EGUIET_TAB_CONTROL, false,
         [&](IGUIElement* p) { return environment->addTabControl(r, p, true, true, 1); }},
        {"addTab", EGUIET_TAB, false, [&](IGUIElement* p) { return environment->addTab(r, p, 1); }},
        {"addContextMenu", EGUIET_CONTEXT_MENU, false, [&](IGUIElement* p) { return environment->addContextMenu(r, p, 1); }},
        {"addMenu", EGUIET_MENU, false, [&](IGUIElement* p) { return environment->addMenu(p, 1); }},
        {"addToolBar", EGUIET_TOOL_BAR, false, [&](IGUIElement* p) { return environment->addToolBar(p, 1); }},
        {"addComboBox", EGUIET_COMBO_BOX, false, [&](IGUIElement* p) { return environment->addComboBox(r, p, 1); }},
        {"addTable", EGUIET_TABLE, false, [&](IGUIElement* p) { return environment->addTable(r, p, 1, true); }},
    };
    // Collects kinds, not rows: the 27 rows include four modal variants and a second addImage,
    // which leaves 22 distinct kinds.
    std::set<EGUI_ELEMENT_TYPE> made;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.operation);
        // Made anew in each round because the clear at the end removes it too. It differs from the
        // root, so an operation that ignored its parent argument would fail the check below.
        IGUIElement* parent = environment->addStaticText(nullptr, {0, 0, 300, 200});
        IGUIElement* element = c.add(parent);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->getType(), c.kind);
        IGUIElement* under = element->getParent();
        if (c.modal)
        {
            ASSERT_NE(under, nullptr);
            EXPECT_EQ(under->getType(), EGUIET_MODAL_SCREEN);
            // From here the screen's own parent is compared, which shows that the new modal screen
            // was put under the given parent and not under the root.
            under = under->getParent();
        }
        EXPECT_EQ(under, parent);
        // Every row passes ID 1 except addModalScreen, whose lambda passes only the parent, so
        // that element keeps -1.
        EXPECT_EQ(element->getID(), c.kind == EGUIET_MODAL_SCREEN ? -1 : 1);
        made.insert(c.kind);
        environment->clear();
    }
    // Compares 22 with 22; a name added to KindNames without a row for its kind above makes this
    // fail.
    EXPECT_EQ(made.size(), std::size(KindNames)) << "an operation for every kind";
}

} // namespace
} // namespace travik::gui::test
