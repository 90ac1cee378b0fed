#pragma once

#include "engine/gui/CGUIWindow.h"

namespace travik::gui
{

class IGUIStaticText;

// The buttons a message box shows, or-ed together.
enum EMESSAGE_BOX_FLAG : std::int32_t
{
    EMBF_OK = 0x1,
    EMBF_CANCEL = 0x2,
    EMBF_YES = 0x4,
    EMBF_NO = 0x8
};

// A window with a message and up to four answer buttons. It hands its
// parent one answer event and then removes itself; the parent may still
// read it while it handles the answer.
class CGUIMessageBox : public CGUIWindow
{
public:
    CGUIMessageBox(IGUIEnvironment* environment, const wchar_t* caption, const wchar_t* text, std::int32_t flags,
                   IGUIElement* parent, std::int32_t id, const core::rect<std::int32_t>& rectangle);
    ~CGUIMessageBox() override;

    bool OnEvent(const SEvent& event) override;
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

    // Null when the flags do not ask for the button.
    IGUIButton* getOkButton() const { return m_buttons[0]; }
    IGUIButton* getCancelButton() const { return m_buttons[1]; }
    IGUIButton* getYesButton() const { return m_buttons[2]; }
    IGUIButton* getNoButton() const { return m_buttons[3]; }
    IGUIStaticText* getMessageText() const { return m_staticText; }

private:
    void refreshControls();
    // Tells the parent and leaves the tree.
    bool answer(EGUI_EVENT_TYPE type);

    // OK, Cancel, Yes, No: the order of the flag bits.
    IGUIButton* m_buttons[4] = {nullptr, nullptr, nullptr, nullptr};
    IGUIStaticText* m_staticText = nullptr;
    std::int32_t m_flags;
    core::stringw m_messageText;
    bool m_pressed = false;
};

} // namespace travik::gui
