#pragma once

#include "engine/gui/IGUIElement.h"

#include <boost/intrusive_ptr.hpp>

namespace travik::video
{
class ITexture;
}

namespace travik::gui
{

class IGUIButton;

// A strip of buttons across the top of its parent, below the full-width bars
// already there.
class IGUIToolBar : public IGUIElement
{
public:
    IGUIToolBar(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                const core::rect<std::int32_t>& rectangle)
        : IGUIElement(EGUIET_TOOL_BAR, environment, parent, id, rectangle)
    {
    }

    // Placed right of the last button with an image, 3 pixels apart; the
    // tool bar holds the only reference.
    virtual IGUIButton* addButton(std::int32_t id = -1, const wchar_t* text = nullptr,
                                  const wchar_t* tooltiptext = nullptr,
                                  const boost::intrusive_ptr<video::ITexture>& img = nullptr,
                                  const boost::intrusive_ptr<video::ITexture>& pressedimg = nullptr,
                                  bool isPushButton = false, bool useAlphaChannel = false) = 0;
};

} // namespace travik::gui
