#pragma once

#include "engine/gui/IGUIElement.h"

namespace travik::gui
{

// A dialog that browses folders and lets the user choose a file. It tells
// its parent EGUIE_FILE_SELECTED or EGUIE_FILE_DIALOG_CANCELLED once and then
// removes itself; the parent reads the choice while it handles the event.
class IGUIFileOpenDialog : public IGUIElement
{
public:
    IGUIFileOpenDialog(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                       const core::rect<std::int32_t>& rectangle)
        : IGUIElement(EGUIET_FILE_OPEN_DIALOG, environment, parent, id, rectangle)
    {
    }

    // The full name of the chosen file, its bytes widened one by one (see
    // core::stringw2stringc); empty while no file is chosen.
    virtual const wchar_t* getFileName() const = 0;
};

} // namespace travik::gui
