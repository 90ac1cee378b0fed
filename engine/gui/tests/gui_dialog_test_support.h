#pragma once

#include "engine/gui/IGUIFileOpenDialog.h"
#include "engine/gui/tests/gui_test_support.h"

namespace travik::gui::test
{

// Notes how each dialog ended and the file name it gave while the parent
// handled the end.
class CDialogParent : public CRecordingElement
{
public:
    using CRecordingElement::CRecordingElement;
    bool OnEvent(const SEvent& event) override
    {
        if (event.EventType == EET_GUI_EVENT && (event.GUIEvent.EventType == EGUIE_FILE_SELECTED ||
                                                 event.GUIEvent.EventType == EGUIE_FILE_DIALOG_CANCELLED))
        {
            ends.push_back(event.GUIEvent.EventType);
            IGUIElement* caller = event.GUIEvent.Caller;
            names.push_back(caller->getType() == EGUIET_FILE_OPEN_DIALOG
                                ? static_cast<IGUIFileOpenDialog*>(caller)->getFileName()
                                : L"");
            if (closeOnEnd)
            {
                caller->remove();
            }
        }
        return CRecordingElement::OnEvent(event);
    }
    std::vector<std::int32_t> ends;
    std::vector<std::wstring> names;
    // Removes the dialog itself while it handles the end.
    bool closeOnEnd = false;
};

} // namespace travik::gui::test
