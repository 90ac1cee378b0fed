/*
 * Builds a message window from a set of flag bits and turns key strokes and button clicks into one
 * answer for the parent. Index i stands for the same button in the flags, the button array and the
 * tables of keys and texts. The constructor and deserializeAttributes both end in refreshControls,
 * which creates, moves or removes the controls to match the flags. OnEvent recognises an answer
 * and passes it to answer, which posts it and takes the box out of the tree.
 */
#include "engine/gui/CGUIMessageBox.h"

#include "engine/gui/GUIElementKeys.h"
#include "engine/gui/IGUIButton.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIStaticText.h"
#include "engine/io/IAttributes.h"

namespace travik::gui
{

namespace
{

constexpr std::int32_t KeyY = 0x59;
constexpr std::int32_t KeyN = 0x4E;
// This table and the two below are indexed by flag bit, so their order must stay in line with
// EMESSAGE_BOX_FLAG: bit 2 (0x4) is Yes in all three.
const char* const ButtonKeys[4] = {"OkayButton", "CancelButton", "YesButton", "NoButton"};
const EGUI_DEFAULT_TEXT ButtonTexts[4] = {EGDT_MSG_BOX_OK, EGDT_MSG_BOX_CANCEL, EGDT_MSG_BOX_YES, EGDT_MSG_BOX_NO};
const wchar_t* const FallbackTexts[4] = {L"OK", L"Cancel", L"Yes", L"No"};

} // namespace

CGUIMessageBox::CGUIMessageBox(IGUIEnvironment* environment, const wchar_t* caption, const wchar_t* text,
                               std::int32_t flags, IGUIElement* parent, std::int32_t id,
                               const core::rect<std::int32_t>& rectangle)
    : CGUIWindow(environment, parent, id, rectangle, EGUIET_MESSAGE_BOX), m_flags(flags),
      m_messageText(text != nullptr ? text : L"")
{
    if (m_environment != nullptr)
    {
        m_environment->setFocus(nullptr);
    }
    if (getMaximizeButton() != nullptr)
    {
        getMaximizeButton()->remove();
    }
    if (getMinimizeButton() != nullptr)
    {
        getMinimizeButton()->remove();
    }
    if (caption != nullptr)
    {
        setText(caption);
    }
    if (m_environment != nullptr)
    {
        // The box must have the focus before refreshControls runs, since that moves the focus on
        // to the first button only if the box itself holds it.
        m_environment->setFocus(this);
    }
    refreshControls();
}

CGUIMessageBox::~CGUIMessageBox()
{
    if (m_staticText != nullptr)
    {
        // Gives back the reference refreshControls took with grab; the buttons below are released
        // for the same reason.
        m_staticText->drop();
    }
    for (IGUIButton* button : m_buttons)
    {
        if (button != nullptr)
        {
            button->drop();
        }
    }
}

// Without a skin the layout takes the classic sizes and texts.
void CGUIMessageBox::refreshControls()
{
    if (m_environment == nullptr)
    {
        return;
    }
    IGUISkin* skin = m_environment->getSkin();
    const std::int32_t bh = skin != nullptr ? skin->getSize(EGDS_BUTTON_HEIGHT) : 30;
    const std::int32_t bw = skin != nullptr ? skin->getSize(EGDS_BUTTON_WIDTH) : 80;
    const std::int32_t gap = skin != nullptr ? skin->getSize(EGDS_WINDOW_BUTTON_WIDTH) : 15;
    // With the fallback sizes (button 80 by 30, gap 15) title is 17, and the text area starts at x
    // 40, y 32.
    const std::int32_t title = gap + 2;
    const std::int32_t w = m_absoluteClippingRect.getWidth();
    const std::int32_t h = m_absoluteClippingRect.getHeight();

    core::rect<std::int32_t> area;
    area.x0 = bw / 2;
    area.y0 = bh / 2 + title;
    area.x1 = area.x0 + (w - bw);
    area.y1 = area.y0 + (h - 3 * bh);
    if (m_staticText != nullptr)
    {
        m_staticText->setRelativePosition(area);
        m_staticText->setText(m_messageText.c_str());
    }
    else
    {
        // The text is created once and reused by later calls. The extra grab keeps m_staticText
        // valid even if the element is taken out of the tree.
        m_staticText = m_environment->addStaticText(m_messageText.c_str(), area, false, false, this, -1, false);
        m_staticText->setWordWrap(true);
        m_staticText->setSubElement(true);
        m_staticText->grab();
    }
    // The height is read only after the width and word wrap are set, because wrapping decides the
    // number of lines. The area is then cut to that height, keeping its width.
    const std::int32_t th = m_staticText->getTextHeight();
    const core::rect<std::int32_t> placed = m_staticText->getRelativePosition();
    m_staticText->setRelativePosition({placed.x0, placed.y0, placed.x1, placed.y0 + th});

    // The box grows with its text and is centred vertically, while its left and right edges stay.
    // For a text 20 high and the fallback sizes, the height is 20 + 75 + 17 = 112; in a parent 600
    // high, y0 becomes 244.
    const std::int32_t boxHeight = th + (5 * bh) / 2 + title;
    const std::int32_t parentHeight = m_parent != nullptr ? m_parent->getAbsolutePosition().getHeight() : 0;
    core::rect<std::int32_t> box = m_relativeRect;
    box.y0 = (parentHeight - boxHeight) / 2;
    box.y1 = box.y0 + boxHeight;
    setRelativePosition(box);

    core::rect<std::int32_t> slot;
    // Half a button height separates the text from the buttons. In the same example the row runs
    // from 67 to 97, which leaves 15 below it in the box of 112.
    slot.y0 = bh / 2 + title + bh / 2 + th;
    slot.y1 = slot.y0 + bh;
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < 4; ++i)
    {
        // Only the lowest four bits count; any higher bit in the flags has no effect on the
        // layout.
        count += (m_flags >> i) & 1;
    }
    // Each button takes its width plus one gap. Two buttons in a width of 300 need 190, so they
    // start at x 55 and x 150.
    slot.x0 = (m_absoluteClippingRect.getWidth() - count * (bw + gap)) / 2;
    slot.x1 = slot.x0 + bw;

    IGUIButton* focusMe = nullptr;
    for (std::int32_t i = 0; i < 4; ++i)
    {
        // A reference to the array slot, so creating or clearing the button below updates
        // m_buttons itself.
        IGUIButton*& button = m_buttons[i];
        if ((m_flags >> i) & 1)
        {
            if (button != nullptr)
            {
                button->setRelativePosition(slot);
            }
            else
            {
                button = m_environment->addButton(slot, this, -1, nullptr, nullptr);
                button->setSubElement(true);
                button->grab();
            }
            button->setText(skin != nullptr ? skin->getDefaultText(ButtonTexts[i]) : FallbackTexts[i]);
            slot.x0 += bw + gap;
            slot.x1 += bw + gap;
            if (focusMe == nullptr)
            {
                focusMe = button;
            }
        }
        else if (button != nullptr)
        {
            // Leaving the tree and giving up the box's own reference are separate steps. The slot
            // must then be null, as OnEvent and the getters take null to mean that the button is
            // not offered.
            button->remove();
            button->drop();
            button = nullptr;
        }
    }
    // Focus moves only if the box itself has it, so a later refresh does not take it from another
    // element.
    if (m_environment->hasFocus(this) && focusMe != nullptr)
    {
        m_environment->setFocus(focusMe);
    }
}

bool CGUIMessageBox::answer(EGUI_EVENT_TYPE type)
{
    // The parent reads the box while it handles the answer; the box leaves
    // the tree only afterwards, and stays whole until this call is over.
    CElementHold hold(this);
    postToParent(type);
    remove();
    return true;
}

bool CGUIMessageBox::OnEvent(const SEvent& event)
{
    if (isEnabled())
    {
        IGUIButton* const ok = m_buttons[0];
        IGUIButton* const cancel = m_buttons[1];
        IGUIButton* const yes = m_buttons[2];
        IGUIButton* const no = m_buttons[3];
        IGUIButton* const close = getCloseButton();
        if (event.EventType == EET_KEY_INPUT_EVENT)
        {
            const std::int32_t key = event.KeyInput.Key;
            if (event.KeyInput.PressedDown)
            {
                // A key whose button is not offered gives null here, and then neither a button nor
                // m_pressed changes.
                IGUIButton* press = key == KEY_RETURN ? ok : key == KeyY ? yes : key == KeyN ? no : nullptr;
                if (key == KEY_ESCAPE)
                {
                    if (m_pressed)
                    {
                        // Escape during a pending press takes that press back: the buttons come up
                        // again and, with m_pressed false, the release that follows sends no
                        // answer.
                        for (IGUIButton* button : {ok, yes, no})
                        {
                            if (button != nullptr)
                            {
                                button->setPressed(false);
                            }
                        }
                        m_pressed = false;
                    }
                    else
                    {
                        // Without a Cancel button, Escape falls to the close button, provided it
                        // is visible.
                        press = cancel != nullptr ? cancel : close != nullptr && close->isVisible() ? close : nullptr;
                    }
                }
                if (press != nullptr)
                {
                    press->setPressed(true);
                    m_pressed = true;
                }
            }
            else if (m_pressed)
            {
                if (key == KEY_RETURN && ok != nullptr)
                {
                    // The hold inside answer ends when it returns and the box may be gone by then,
                    // so its members must not be touched afterwards.
                    return answer(EGUIE_MESSAGE_BOX_OK);
                }
                if (key == KEY_ESCAPE && (cancel != nullptr || close != nullptr))
                {
                    return answer(EGUIE_MESSAGE_BOX_CANCEL);
                }
                if (key == KeyY && yes != nullptr)
                {
                    return answer(EGUIE_MESSAGE_BOX_YES);
                }
                if (key == KeyN && no != nullptr)
                {
                    return answer(EGUIE_MESSAGE_BOX_NO);
                }
            }
        }
        else if (event.EventType == EET_GUI_EVENT && event.GUIEvent.EventType == EGUIE_BUTTON_CLICKED)
        {
            const IGUIElement* caller = event.GUIEvent.Caller;
            // The null test matters because a button not offered is null as well: an event without
            // a caller would otherwise match it.
            if (caller != nullptr && caller == ok)
            {
                return answer(EGUIE_MESSAGE_BOX_OK);
            }
            if (caller != nullptr && (caller == cancel || caller == close))
            {
                return answer(EGUIE_MESSAGE_BOX_CANCEL);
            }
            if (caller != nullptr && caller == yes)
            {
                return answer(EGUIE_MESSAGE_BOX_YES);
            }
            if (caller != nullptr && caller == no)
            {
                return answer(EGUIE_MESSAGE_BOX_NO);
            }
        }
    }
    // Whatever gave no answer goes on to the window, as does every event while the box is
    // disabled.
    return CGUIWindow::OnEvent(event);
}

void CGUIMessageBox::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const
{
    CGUIWindow::serializeAttributes(out, options);
    for (std::int32_t i = 0; i < 4; ++i)
    {
        out->addBool(ButtonKeys[i], ((m_flags >> i) & 1) != 0, false);
    }
    out->addString("MessageText", m_messageText.c_str(), false);
}

void CGUIMessageBox::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    m_flags = 0;
    for (std::int32_t i = 0; i < 4; ++i)
    {
        // Rebuilds the bits from the four named values: true for OkayButton and YesButton gives
        // 0x1 | 0x4 = 0x5.
        m_flags |= in->getBool(ButtonKeys[i]) ? (1 << i) : 0;
    }
    m_messageText = in->getStringW("MessageText");
    CGUIWindow::deserializeAttributes(in, options);
    // Comes last so that the layout works with the flags, the text and the window attributes just
    // read.
    refreshControls();
}

} // namespace travik::gui
