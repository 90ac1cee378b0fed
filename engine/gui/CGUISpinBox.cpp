/*
 * Builds a number field from an edit box and two stacked buttons. The number is stored nowhere but
 * in the text of the edit box: getValue parses that text each time, and setValue clamps a number,
 * formats it and writes it back. Button clicks and Enter reach OnEvent, which updates the text
 * first and then tells the parent. Precision is therefore limited by the current format, and a
 * change of range or decimals works on whatever the text says at that moment.
 */
#include "engine/gui/CGUISpinBox.h"

#include "engine/core/fast_atof.h"
#include "engine/gui/IGUIButton.h"
#include "engine/gui/IGUIEditBox.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/io/IAttributes.h"

#include <cmath>
#include <cwchar>
#include <string>

namespace travik::gui
{

namespace
{

// Compares against the ASCII range, so neither the locale nor a negative char matters, and the
// terminating zero ends each digit loop.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

CGUISpinBox::CGUISpinBox(const wchar_t* text, IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                         const core::rect<std::int32_t>& rectangle)
    : IGUISpinBox(environment, parent, id, rectangle)
{
    // Without an environment the three child pointers stay null; the value and text methods check
    // the edit box for that.
    if (m_environment == nullptr)
    {
        return;
    }
    const std::int32_t w = rectangle.getWidth();
    const std::int32_t h = rectangle.getHeight();
    // Button width when there is no skin to ask.
    std::int32_t b = 16;
    IGUISpriteBank* bank = nullptr;
    IGUISkin* skin = m_environment->getSkin();
    if (skin != nullptr)
    {
        b = skin->getSize(EGDS_SCROLLBAR_SIZE);
        bank = skin->getSpriteBank();
    }

    // The buttons share the right edge. With a width of 100, a height of 20 and b = 16, this one
    // spans x 84 to 100 and y 11 to 20, the upper one y 0 to 10, and the edit box ends at x 83.
    m_downButton = m_environment->addButton({w - b, h / 2 + 1, w, h}, this, -1, nullptr, nullptr);
    // Takes a reference for the member pointer, which the destructor drops; the other two children
    // are handled alike.
    m_downButton->grab();
    m_downButton->setSubElement(true);
    m_downButton->setTabStop(false);
    // The edges come as left, right, top, bottom. Both sides follow the right edge of the spin
    // box, which keeps the button's width, while the top follows the middle, so the two buttons go
    // on sharing the height.
    m_downButton->setAlignment(EGUIA_LOWERRIGHT, EGUIA_LOWERRIGHT, EGUIA_CENTER, EGUIA_LOWERRIGHT);

    m_upButton = m_environment->addButton({w - b, 0, w, h / 2}, this, -1, nullptr, nullptr);
    m_upButton->grab();
    m_upButton->setSubElement(true);
    m_upButton->setTabStop(false);
    m_upButton->setAlignment(EGUIA_LOWERRIGHT, EGUIA_LOWERRIGHT, EGUIA_UPPERLEFT, EGUIA_CENTER);

    // A bank can only come from a skin, so skin is not null in this branch.
    if (bank != nullptr)
    {
        const video::SColor symbol = skin->getColor(EGDC_WINDOW_SYMBOL);
        m_downButton->setSpriteBank(bank);
        const auto down = static_cast<std::int32_t>(skin->getIcon(EGDI_SMALL_CURSOR_DOWN));
        m_downButton->setSprite(EGBS_BUTTON_UP, down, symbol, false);
        m_downButton->setSprite(EGBS_BUTTON_DOWN, down, symbol, false);
        m_upButton->setSpriteBank(bank);
        const auto up = static_cast<std::int32_t>(skin->getIcon(EGDI_SMALL_CURSOR_UP));
        m_upButton->setSprite(EGBS_BUTTON_UP, up, symbol, false);
        m_upButton->setSprite(EGBS_BUTTON_DOWN, up, symbol, false);
    }
    else
    {
        m_downButton->setText(L"-");
        m_upButton->setText(L"+");
    }

    // The starting text goes in as given; it is neither clamped nor formatted until setValue runs.
    m_editBox = m_environment->addEditBox(text, {0, 0, w - b - 1, h}, true, this, -1);
    m_editBox->grab();
    m_editBox->setSubElement(true);
    m_editBox->setAlignment(EGUIA_UPPERLEFT, EGUIA_LOWERRIGHT, EGUIA_UPPERLEFT, EGUIA_LOWERRIGHT);
}

CGUISpinBox::~CGUISpinBox()
{
    // The casts give the list one element type, as the members point to different classes. The
    // pointers are null if the constructor returned early.
    for (IGUIElement* child : {static_cast<IGUIElement*>(m_upButton), static_cast<IGUIElement*>(m_downButton),
                               static_cast<IGUIElement*>(m_editBox)})
    {
        if (child != nullptr)
        {
            child->drop();
        }
    }
}

// Needs a zero-terminated string and stops at the first character that does not fit, so "abc" and
// "" give 0. For "-2.5e1" whole is 2, the fraction adds 0.5, the exponent multiplies by 10 and the
// sign comes last: -25.
float CGUISpinBox::parse(const char* text)
{
    const char* p = text;
    const bool negative = *p == '-';
    if (negative)
    {
        ++p;
    }
    std::uint32_t whole = 0;
    for (; isDigit(*p); ++p)
    {
        whole = whole * 10u + static_cast<std::uint32_t>(*p - '0');
    }
    float value = static_cast<float>(whole);
    if (*p == '.')
    {
        ++p;
        std::uint32_t fraction = 0;
        std::int32_t digits = 0;
        for (; isDigit(*p); ++p)
        {
            // Digits past the table's reach add nothing.
            if (digits < 15)
            {
                fraction = fraction * 10u + static_cast<std::uint32_t>(*p - '0');
                ++digits;
            }
        }
        // The digits were gathered as an integer, and their count picks the scale. For "5." the
        // fraction is 0 and nothing is added.
        value += static_cast<float>(fraction) * core::fast_atof_table[digits];
        // Reached only after a '.', so "1e3" reads as 1 while "1.0e3" reads as 1000.
        if (*p == 'e')
        {
            ++p;
            const bool down = *p == '-';
            if (down)
            {
                ++p;
            }
            // An 'e' without digits leaves this at 0, which multiplies by 1.
            std::uint32_t exponent = 0;
            for (; isDigit(*p); ++p)
            {
                // Beyond this every float is zero or infinite anyway.
                exponent = std::min<std::uint32_t>(exponent * 10u + static_cast<std::uint32_t>(*p - '0'), 1000u);
            }
            value *= std::pow(10.0f, down ? -static_cast<float>(exponent) : static_cast<float>(exponent));
        }
    }
    return negative ? -value : value;
}

float CGUISpinBox::getValue() const
{
    const wchar_t* text = m_editBox != nullptr ? m_editBox->getText() : nullptr;
    if (text == nullptr)
    {
        return 0.0f;
    }
    // The narrowed string is a temporary that lives until the end of this statement, long enough
    // for parse.
    return parse(core::stringw2stringc(text).c_str());
}

// The value is put into the range before it is formatted, once: a bound
// that does not survive the format (0.5 shown without decimals) stays as
// the format shows it instead of asking for another correction.
void CGUISpinBox::setValue(float value)
{
    if (m_editBox == nullptr)
    {
        return;
    }
    if (value < m_min)
    {
        value = m_min;
    }
    else if (value > m_max)
    {
        value = m_max;
    }
    // Room for the longest result: the lowest float with 20 decimals takes a sign, 39 digits, a
    // point and 20 more digits, 61 characters in all.
    wchar_t text[99];
    if (std::swprintf(text, 99, m_format.c_str(), static_cast<double>(value)) < 0)
    {
        // After a failed format the buffer cannot be relied on; the empty text reads back as 0.
        text[0] = 0;
    }
    m_editBox->setText(text);
}

// Rewrites the text only when the value is outside, so "1.50" within the range stays as typed.
// With a range of 0 to 10, "12" goes through setValue and becomes 10.
void CGUISpinBox::verifyValueRange()
{
    const float value = getValue();
    if (value < m_min || value > m_max)
    {
        setValue(value);
    }
}

void CGUISpinBox::setRange(float min, float max)
{
    if (min > max)
    {
        std::swap(min, max);
    }
    // Both bounds must be stored before the check below, which reads them.
    m_min = min;
    m_max = max;
    verifyValueRange();
}

void CGUISpinBox::setDecimalPlaces(std::int32_t places)
{
    // Negative input becomes -1, which selects plain "%f" with its six decimals; 25 becomes 20,
    // which the buffer in setValue relies on.
    m_decimalPlaces = places < 0 ? -1 : std::min(places, MaxDecimalPlaces);
    m_format = m_decimalPlaces == -1 ? core::stringw(L"%f")
                                     : core::stringw(L"%.") + std::to_wstring(m_decimalPlaces).c_str() + L"f";
    // Needs the new format in place. Rounding is lasting, since the text is the only store: 2.76
    // shown with one decimal becomes 2.8, and going back to three gives 2.800.
    setValue(getValue());
}

void CGUISpinBox::setText(const wchar_t* text)
{
    if (m_editBox == nullptr)
    {
        return;
    }
    m_editBox->setText(text);
    // Normalises what was just set: "abc" parses as 0, is clamped to the range and appears in the
    // current format.
    setValue(getValue());
}

const wchar_t* CGUISpinBox::getText() const
{
    return m_editBox != nullptr ? m_editBox->getText() : L"";
}

bool CGUISpinBox::OnEvent(const SEvent& event)
{
    // A disabled spin box does not react to its children and passes their events on to the parent.
    if (isEnabled() && event.EventType == EET_GUI_EVENT)
    {
        bool changed = false;
        if (event.GUIEvent.EventType == EGUIE_BUTTON_CLICKED && event.GUIEvent.Caller == m_upButton)
        {
            setValue(getValue() + m_step);
            changed = true;
        }
        else if (event.GUIEvent.EventType == EGUIE_BUTTON_CLICKED && event.GUIEvent.Caller == m_downButton)
        {
            setValue(getValue() - m_step);
            changed = true;
        }
        else if (event.GUIEvent.EventType == EGUIE_EDIT_BOX_ENTER && event.GUIEvent.Caller == m_editBox)
        {
            verifyValueRange();
            changed = true;
        }
        // Counts the action, not a difference in value: a click at the upper bound still posts the
        // event. The text is already updated, so a listener that calls getValue sees the new
        // number.
        if (changed)
        {
            postToParent(EGUIE_SPIN_BOX_CHANGED);
            return true;
        }
    }
    return sendToParent(event);
}

void CGUISpinBox::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const
{
    IGUIElement::serializeAttributes(out, options);
    out->addFloat("Min", m_min, false);
    out->addFloat("Max", m_max, false);
    out->addFloat("Step", m_step, false);
    out->addInt("DecimalPlaces", m_decimalPlaces, false);
}

void CGUISpinBox::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    IGUIElement::deserializeAttributes(in, options);
    // The range goes first, so that the reformatting in setDecimalPlaces clamps to the new bounds.
    setRange(in->getFloat("Min"), in->getFloat("Max"));
    setStepSize(in->getFloat("Step"));
    setDecimalPlaces(in->getInt("DecimalPlaces"));
}

} // namespace travik::gui
