/*
 * Declares a tool bar that spans its parent's width and creates its own buttons through addButton.
 */
#pragma once

#include "engine/gui/IGUIToolBar.h"

namespace travik::gui
{

class CGUIToolBar : public IGUIToolBar
{
public:
    CGUIToolBar(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                const core::rect<std::int32_t>& rectangle);

    IGUIButton* addButton(std::int32_t id = -1, const wchar_t* text = nullptr, const wchar_t* tooltiptext = nullptr,
                          const boost::intrusive_ptr<video::ITexture>& img = nullptr,
                          const boost::intrusive_ptr<video::ITexture>& pressedimg = nullptr,
                          bool isPushButton = false, bool useAlphaChannel = false) override;

    bool OnEvent(const SEvent& event) override;
    void updateAbsolutePosition() override;
    void draw() override;

private:
    // Running x position inside the bar. addButton adds a gap of 3 before using it, so the first
    // image button starts at 8, not 5.
    std::int32_t m_buttonX = 5;
};

} // namespace travik::gui
