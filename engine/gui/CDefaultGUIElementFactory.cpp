/*
 * Turns an element kind, given as an enum value or as a name, into a new GUI element by calling
 * the matching add method of the environment with plain starting values. A name is first looked up
 * in a table whose index doubles as the enum value, and the typed overload then does the creating.
 * The remaining queries go from an index or type back to a type or name through the same
 * numbering. The table's order must therefore follow the enum's, and a new kind needs both a table
 * entry and a case in the switch.
 */
#include "engine/gui/CDefaultGUIElementFactory.h"

#include "engine/gui/IGUIButton.h"
#include "engine/gui/IGUICheckBox.h"
#include "engine/gui/IGUIColorSelectDialog.h"
#include "engine/gui/IGUIComboBox.h"
#include "engine/gui/IGUIEditBox.h"
#include "engine/gui/IGUIFileOpenDialog.h"
#include "engine/gui/IGUIElement.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIContextMenu.h"
#include "engine/gui/IGUITabControl.h"
#include "engine/gui/IGUITable.h"
#include "engine/gui/IGUIToolBar.h"
#include "engine/gui/IGUIInOutFader.h"
#include "engine/gui/IGUIListBox.h"
#include "engine/gui/IGUIMeshViewer.h"
#include "engine/gui/IGUIScrollBar.h"
#include "engine/gui/IGUISpinBox.h"
#include "engine/gui/IGUIImage.h"
#include "engine/gui/IGUIStaticText.h"
#include "engine/gui/IGUIWindow.h"

#include <cstring>

namespace travik::gui
{

namespace
{

// The factory's own copy of the kind names.
const char* const FactoryTypeNames[EGUIET_COUNT + 1] = {
    "button",     "checkBox",   "comboBox",   "contextMenu", "menu",       "editBox",
    "fileOpenDialog", "colorSelectDialog", "inOutFader", "image", "listBox", "meshViewer",
    "messageBox", "modalScreen", "scrollBar", "spinBox",     "staticText", "tab",
    "tabControl", "table",      "toolBar",    "window",      nullptr};

// Placeholder bounds for the kinds created with a rectangle; the caller is left to place the
// element.
const core::rect<std::int32_t> DefaultRect(0, 0, 100, 100);

} // namespace

// Returns what the environment's add method returns and takes no reference of its own. The parent
// is passed on unchecked, so what a null parent means is up to the environment.
IGUIElement* CDefaultGUIElementFactory::addGUIElement(EGUI_ELEMENT_TYPE type, IGUIElement* parent)
{
    // Without an environment there is nothing to create the element with, so each kind gives null.
    if (m_environment == nullptr)
    {
        return nullptr;
    }
    switch (type)
    {
    case EGUIET_BUTTON:
        return m_environment->addButton(DefaultRect, parent, -1, nullptr, nullptr);
    case EGUIET_CHECK_BOX:
        return m_environment->addCheckBox(false, DefaultRect, parent, -1, nullptr);
    case EGUIET_CONTEXT_MENU:
        return m_environment->addContextMenu(DefaultRect, parent, -1);
    case EGUIET_MENU:
        return m_environment->addMenu(parent, -1);
    case EGUIET_COMBO_BOX:
        return m_environment->addComboBox(DefaultRect, parent, -1);
    case EGUIET_EDIT_BOX:
        return m_environment->addEditBox(nullptr, DefaultRect, true, parent, -1);
    case EGUIET_FILE_OPEN_DIALOG:
        return m_environment->addFileOpenDialog(nullptr, true, parent, -1);
    case EGUIET_COLOR_SELECT_DIALOG:
        return m_environment->addColorSelectDialog(nullptr, true, parent, -1);
    case EGUIET_IN_OUT_FADER:
        return m_environment->addInOutFader(nullptr, parent, -1);
    case EGUIET_IMAGE:
        return m_environment->addImage(nullptr, {0, 0}, true, parent, -1, nullptr);
    case EGUIET_LIST_BOX:
        return m_environment->addListBox(DefaultRect, parent, -1, false);
    case EGUIET_MESH_VIEWER:
        return m_environment->addMeshViewer(DefaultRect, parent, -1, nullptr);
    case EGUIET_MESSAGE_BOX:
        return m_environment->addMessageBox(nullptr, nullptr, false, 0, parent, -1);
    case EGUIET_MODAL_SCREEN:
        return m_environment->addModalScreen(parent);
    case EGUIET_SCROLL_BAR:
        return m_environment->addScrollBar(false, DefaultRect, parent, -1);
    case EGUIET_SPIN_BOX:
        // Unlike the edit box and static text, which start with a null text, the spin box starts
        // with a number.
        return m_environment->addSpinBox(L"0.0", DefaultRect, parent, -1);
    case EGUIET_STATIC_TEXT:
        return m_environment->addStaticText(nullptr, DefaultRect, false, true, parent, -1, false);
    case EGUIET_TAB:
        return m_environment->addTab(DefaultRect, parent, -1);
    case EGUIET_TAB_CONTROL:
        // Here the id comes last, after the two flags, unlike in the neighbouring calls.
        return m_environment->addTabControl(DefaultRect, parent, false, true, -1);
    case EGUIET_TABLE:
        return m_environment->addTable(DefaultRect, parent, -1, false);
    case EGUIET_TOOL_BAR:
        return m_environment->addToolBar(parent, -1);
    case EGUIET_WINDOW:
        return m_environment->addWindow(DefaultRect, false, nullptr, parent, -1);
    // EGUIET_ELEMENT ends up here, which is how a name that is not in the table comes to give
    // null.
    default:
        return nullptr;
    }
}

IGUIElement* CDefaultGUIElementFactory::addGUIElement(const char* typeName, IGUIElement* parent)
{
    return addGUIElement(getTypeFromName(typeName), parent);
}

// Meant for walking the kinds by index from 0 to EGUIET_COUNT - 1. An index outside that range
// gives EGUIET_ELEMENT, which addGUIElement turns into null.
EGUI_ELEMENT_TYPE CDefaultGUIElementFactory::getCreateableGUIElementType(std::int32_t index) const
{
    return index >= 0 && index < EGUIET_COUNT ? static_cast<EGUI_ELEMENT_TYPE>(index) : EGUIET_ELEMENT;
}

const char* CDefaultGUIElementFactory::getCreateableGUIElementTypeName(std::int32_t index) const
{
    // The bounds check keeps a negative or too large index from reading outside the table.
    return index >= 0 && index < EGUIET_COUNT ? FactoryTypeNames[index] : nullptr;
}

const char* CDefaultGUIElementFactory::getCreateableGUIElementTypeName(EGUI_ELEMENT_TYPE type) const
{
    return getCreateableGUIElementTypeName(static_cast<std::int32_t>(type));
}

// Matches whole names and is case-sensitive: "tab" gives index 17 and does not match "tabControl"
// at 18, while "Tab" gives EGUIET_ELEMENT. The null at the table's end stops the search, and a
// null name stops it before the first strcmp.
EGUI_ELEMENT_TYPE CDefaultGUIElementFactory::getTypeFromName(const char* name)
{
    for (std::int32_t i = 0; name != nullptr && FactoryTypeNames[i] != nullptr; ++i)
    {
        if (std::strcmp(name, FactoryTypeNames[i]) == 0)
        {
            return static_cast<EGUI_ELEMENT_TYPE>(i);
        }
    }
    return EGUIET_ELEMENT;
}

} // namespace travik::gui
