/*
 * Declares the window element: it overrides event handling and drawing and keeps a drag position
 * with its flag, next to pointers to its three buttons.
 */
#pragma once

#include "engine/gui/IGUIWindow.h"

namespace travik::gui
{

class CGUIWindow : public IGUIWindow
{
public:
    CGUIWindow(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
               const core::rect<std::int32_t>& rectangle, EGUI_ELEMENT_TYPE type = EGUIET_WINDOW);
    ~CGUIWindow() override;

    IGUIButton* getCloseButton() const override { return m_closeButton; }
    IGUIButton* getMinimizeButton() const override { return m_minButton; }
    // Answers with the button kept in m_restoreButton; like the other getters it may return null.
    IGUIButton* getMaximizeButton() const override { return m_restoreButton; }

    bool OnEvent(const SEvent& event) override;
    void draw() override;

private:
    core::position2d<std::int32_t> m_dragStart;
    bool m_dragging = false;
    IGUIButton* m_closeButton = nullptr;
    IGUIButton* m_minButton = nullptr;
    IGUIButton* m_restoreButton = nullptr;
};

} // namespace travik::gui
