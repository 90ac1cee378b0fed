#pragma once

#include "engine/gui/IGUIComboBox.h"

#include <vector>

namespace travik::gui
{

class IGUIButton;
class IGUIListBox;
class IGUIStaticText;

// Opens its list as a child below itself; choosing a line there closes it.
class CGUIComboBox : public IGUIComboBox
{
public:
    // The open list shows at most this many rows.
    static constexpr std::int32_t MaxListRows = 5;

    CGUIComboBox(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                 const core::rect<std::int32_t>& rectangle);

    std::uint32_t getItemCount() const override { return static_cast<std::uint32_t>(m_items.size()); }
    const wchar_t* getItem(std::uint32_t index) const override;
    std::int32_t addItem(const wchar_t* text) override;
    void removeItem(std::uint32_t index) override;
    void clear() override;
    std::int32_t getSelected() const override { return m_selected; }
    void setSelected(std::int32_t index) override;
    void setTextAlignment(EGUI_ALIGNMENT horizontal, EGUI_ALIGNMENT vertical) override;
    // The selected item's text; null when nothing is selected.
    const wchar_t* getText() const override;

    bool OnEvent(const SEvent& event) override;
    void draw() override;
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

    // The open list; null while closed.
    IGUIListBox* getListBox() const { return m_listBox; }
    IGUIButton* getListButton() const { return m_listButton; }

private:
    void openCloseMenu();
    void sendSelectionChangedEvent();
    // Keeps the selection inside the items after a key or the wheel and
    // tells the parent when that changed it.
    void clampAndPost(std::int32_t before);
    bool isInsideList(const IGUIElement* element) const;

    IGUIButton* m_listButton = nullptr;
    IGUIStaticText* m_selectedText = nullptr;
    IGUIListBox* m_listBox = nullptr;
    std::vector<core::stringw> m_items;
    std::int32_t m_selected = -1;
    bool m_hasFocus = false;
    IGUIElement* m_lastFocus = nullptr;
    EGUI_ALIGNMENT m_horizontalAlignment = EGUIA_UPPERLEFT;
    EGUI_ALIGNMENT m_verticalAlignment = EGUIA_CENTER;
};

} // namespace travik::gui
