#pragma once

#include "engine/gui/GUIElementKeys.h"
#include "engine/gui/IGUIElement.h"

namespace travik::gui
{

class IGUIButton;

// What the file-open and colour-select dialogs share: a fixed size centred in
// the parent, the close, OK and Cancel buttons along the right edge, moving
// by mouse inside the parent and the window-like frame with its title.
class CGUIDialogFrame
{
public:
    CGUIDialogFrame() = default;
    ~CGUIDialogFrame();
    CGUIDialogFrame(const CGUIDialogFrame&) = delete;
    CGUIDialogFrame& operator=(const CGUIDialogFrame&) = delete;

    // A dialog of the size centred in the parent's absolute rectangle.
    static core::rect<std::int32_t> centredIn(const IGUIElement* parent, std::int32_t width,
                                              std::int32_t height);

    // Puts the close, OK and Cancel buttons on the dialog and holds them.
    void addButtons(IGUIEnvironment* environment, IGUIElement* dialog);

    // The dialog's answer to a mouse event it moves by, or false in
    // `handled` for the events it leaves to its parent. `releaseFocus` lets
    // the focus go when the left button comes up.
    bool onMouse(IGUIElement* dialog, const SEvent& event, bool releaseFocus, bool& handled);
    void stopDragging() { m_dragging = false; }

    bool isCloseOrCancel(const IGUIElement* caller) const;
    bool isOk(const IGUIElement* caller) const;

    // The frame, the title bar and the title; the children are the caller's.
    static void draw(IGUIElement* dialog);

    IGUIButton* getCloseButton() const { return m_closeButton; }
    IGUIButton* getOkButton() const { return m_okButton; }
    IGUIButton* getCancelButton() const { return m_cancelButton; }

private:
    core::position2d<std::int32_t> m_dragStart;
    bool m_dragging = false;
    IGUIButton* m_closeButton = nullptr;
    IGUIButton* m_okButton = nullptr;
    IGUIButton* m_cancelButton = nullptr;
};

// The element side of both dialogs over their interface: made centred at
// its size with the title and the buttons, drawn as a window, moved by
// mouse, and ended by telling the parent once before it leaves the tree.
template <class Interface> class CGUIDialog : public Interface
{
public:
    void draw() override
    {
        if (!this->isVisible())
        {
            return;
        }
        CGUIDialogFrame::draw(this);
        IGUIElement::draw();
    }

    IGUIButton* getCloseButton() const { return m_frame.getCloseButton(); }
    IGUIButton* getOkButton() const { return m_frame.getOkButton(); }
    IGUIButton* getCancelButton() const { return m_frame.getCancelButton(); }

protected:
    CGUIDialog(const wchar_t* title, IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
               std::int32_t width, std::int32_t height)
        : Interface(environment, parent, id, CGUIDialogFrame::centredIn(parent, width, height))
    {
        this->setText(title);
        if (environment != nullptr)
        {
            m_frame.addButtons(environment, this);
        }
    }

    // The parent hears of the end while the dialog is whole, and may remove
    // it meanwhile; the dialog may be gone once it has left the tree.
    bool finish(EGUI_EVENT_TYPE type)
    {
        CElementHold hold(this);
        this->postToParent(type);
        this->remove();
        return true;
    }

    // A mouse event: moves the dialog, or goes to the parent.
    bool onMouse(const SEvent& event, bool releaseFocus)
    {
        bool handled = false;
        const bool answer = m_frame.onMouse(this, event, releaseFocus, handled);
        return handled ? answer : this->sendToParent(event);
    }

    CGUIDialogFrame m_frame;
};

} // namespace travik::gui
