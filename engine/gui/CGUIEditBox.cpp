/*
 * An editable text field with selection, clipboard, scrolling and a blinking cursor. m_text is the
 * source: breakText derives from it the display lines and the index at which each one starts, and
 * the cursor and both marks are indices into m_text too. Key edits change m_text, run breakText
 * and then calculateScrollPos, which needs the new lines to find the cursor. OnEvent offers input
 * to processKey and processMouse and sends what they refuse to the parent. setTextRect leaves its
 * result in m_currentTextRect, which the next call overwrites, so hit testing, scrolling and
 * drawing read it straight afterwards.
 */
#include "engine/gui/CGUIEditBox.h"

#include "engine/gui/GUIUtf8.h"

#include "engine/core/IOSOperator.h"
#include "engine/core/Timer.h"
#include "engine/gui/GUIElementKeys.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/io/IAttributes.h"

#include <algorithm>

namespace travik::gui
{

namespace
{

constexpr std::int32_t KeyBackspace = 0x08;
constexpr std::int32_t KeyShift = 0x10;
constexpr std::int32_t KeyDelete = 0x2E;
constexpr std::int32_t KeyF1 = 0x70;
constexpr std::int32_t KeyF24 = 0x87;

// The scroll that brings the span [low, high] (unscrolled) inside the frame
// edges: past the far edge by the overshoot, before the near one by the
// shortfall, else none.
std::int32_t scrollToShow(std::int32_t low, std::int32_t high, std::int32_t frameLow, std::int32_t frameHigh)
{
    // The far edge is tested first, so a span wider than the frame shows its end. A span from 90
    // to 130 in a frame from 0 to 100 gives 30.
    if (high > frameHigh)
    {
        return high - frameHigh;
    }
    if (low < frameLow)
    {
        return low - frameLow;
    }
    return 0;
}

// Measures the first `count` characters. The count is clamped to the text, so callers can pass a
// plain difference such as low - start, even when it is negative or runs past the line.
std::int32_t widthOf(IGUIFont* font, const core::stringw& text, std::int32_t count)
{
    const auto n = static_cast<std::size_t>(std::clamp<std::int32_t>(count, 0, static_cast<std::int32_t>(text.size())));
    return font->getDimension(text.substr(0, n).c_str()).width;
}

} // namespace

// The order matters at the end: the scroll position depends on the inset frame and on the broken
// lines. m_frameRect starts as the rectangle passed in, and draw later replaces it with the
// absolute one.
CGUIEditBox::CGUIEditBox(const wchar_t* text, bool border, IGUIEnvironment* environment, IGUIElement* parent,
                         std::int32_t id, const core::rect<std::int32_t>& rectangle)
    : IGUIEditBox(environment, parent, id, rectangle), m_border(border), m_frameRect(rectangle)
{
    m_text = text != nullptr ? text : L"";
    m_operator = m_environment != nullptr ? m_environment->getOSOperator() : nullptr;
    if (m_operator != nullptr)
    {
        m_operator->grab();
    }
    setTabStop(true);
    setTabOrder(-1);
    if (m_border)
    {
        insetFrame();
    }
    breakText();
    calculateScrollPos();
}

CGUIEditBox::~CGUIEditBox()
{
    if (m_overrideFont != nullptr)
    {
        m_overrideFont->drop();
    }
    if (m_operator != nullptr)
    {
        m_operator->drop();
    }
}

// Shrinks m_frameRect in place, so a second call on the same rectangle would inset it twice. A
// text distance of 2 moves that side in by 3. Without a skin the frame is left alone.
void CGUIEditBox::insetFrame()
{
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    if (skin == nullptr)
    {
        return;
    }
    const std::int32_t dx = skin->getSize(EGDS_TEXT_DISTANCE_X) + 1;
    const std::int32_t dy = skin->getSize(EGDS_TEXT_DISTANCE_Y) + 1;
    m_frameRect.x0 += dx;
    m_frameRect.x1 -= dx;
    m_frameRect.y0 += dy;
    m_frameRect.y1 -= dy;
}

// The override font wins over the skin's default. The pointer is borrowed, not grabbed, and is
// null when neither font exists, so callers have to test it.
IGUIFont* CGUIEditBox::activeFont() const
{
    if (m_overrideFont != nullptr)
    {
        return m_overrideFont;
    }
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    return skin != nullptr ? skin->getFont(EGDF_DEFAULT) : nullptr;
}

// The new font is grabbed before the old one is dropped. In the other order, setting the same font
// again could destroy it when this box holds the last reference. Null goes back to the skin's
// font.
void CGUIEditBox::setOverrideFont(IGUIFont* font)
{
    if (font != nullptr)
    {
        font->grab();
    }
    if (m_overrideFont != nullptr)
    {
        m_overrideFont->drop();
    }
    m_overrideFont = font;
    breakText();
}

// Setting a colour also switches it on, so code that wants to store a colour but leave it off has
// to clear the flag afterwards.
void CGUIEditBox::setOverrideColor(video::SColor color)
{
    m_overrideColor = color;
    m_overrideColorEnabled = true;
}

void CGUIEditBox::setTextAlignment(EGUI_ALIGNMENT horizontal, EGUI_ALIGNMENT vertical)
{
    m_hAlign = horizontal;
    m_vAlign = vertical;
}

void CGUIEditBox::setWordWrap(bool enable)
{
    m_wordWrap = enable;
    breakText();
}

// A password box works as one unwrapped line. Switching it off changes nothing but the flag:
// multi-line and word wrap stay off and the lines are not rebuilt here.
void CGUIEditBox::setPasswordBox(bool passwordBox, wchar_t passwordChar)
{
    m_passwordBox = passwordBox;
    if (m_passwordBox)
    {
        m_passwordChar = passwordChar;
        setMultiLine(false);
        setWordWrap(false);
        // draw makes a new mask when the length of the display line differs from that of the text.
        // A line left from normal display can have just that length and would then be shown in
        // clear, and a changed mask character would not appear. Clearing the lines forces a fresh
        // mask.
        m_brokenText.clear();
        m_brokenTextPositions.clear();
    }
}

// Zero means no limit. Cutting the text can leave the cursor or the marks behind its end: with a
// limit of 4, a cursor at 8 comes back to 4.
void CGUIEditBox::setMax(std::uint32_t max)
{
    m_max = max;
    if (m_max != 0 && m_text.size() > m_max)
    {
        m_text.resize(m_max);
        clampPositions();
    }
}

// The old cursor and marks mean nothing in the new text, so they go back to the start before the
// lines are made. Null counts as empty text.
void CGUIEditBox::setText(const wchar_t* text)
{
    m_text = text != nullptr ? text : L"";
    m_cursorPos = 0;
    m_hScrollPos = 0;
    m_markBegin = 0;
    m_markEnd = 0;
    breakText();
}

// A position equal to the size is valid: it is the place behind the last character. Input and
// drawing call this before they use the positions as string offsets.
void CGUIEditBox::clampPositions()
{
    const auto size = static_cast<std::int32_t>(m_text.size());
    m_cursorPos = std::clamp(m_cursorPos, 0, size);
    m_markBegin = std::clamp(m_markBegin, 0, size);
    m_markEnd = std::clamp(m_markEnd, 0, size);
}

// The marks keep the order in which the user set them, so the begin can be the larger one after a
// selection made backwards. Marks of 7 and 3 give 3 here and 7 in selectionHigh.
std::int32_t CGUIEditBox::selectionLow() const
{
    return std::clamp(std::min(m_markBegin, m_markEnd), 0, static_cast<std::int32_t>(m_text.size()));
}

std::int32_t CGUIEditBox::selectionHigh() const
{
    return std::clamp(std::max(m_markBegin, m_markEnd), 0, static_cast<std::int32_t>(m_text.size()));
}

// Wrapping depends on the width of the element, so the lines are made again once the base class
// has updated the rectangles.
void CGUIEditBox::updateAbsolutePosition()
{
    IGUIElement::updateAbsolutePosition();
    breakText();
}

// Grows one rectangle around those of the display lines. As a side effect m_currentTextRect ends
// up describing the last line.
core::dimension2d<std::int32_t> CGUIEditBox::getTextDimension()
{
    setTextRect(0);
    core::rect<std::int32_t> all = m_currentTextRect;
    for (std::size_t i = 1; i < m_brokenText.size(); ++i)
    {
        setTextRect(static_cast<std::int32_t>(i));
        all.addInternalPoint(m_currentTextRect.getUpperLeft());
        all.addInternalPoint(m_currentTextRect.getLowerRight());
    }
    return all.getSize();
}

// Works out where a display line lies in absolute coordinates. Alignment is first computed inside
// a frame that starts at zero, then the scroll is subtracted, then the frame's corner is added.
// Without a font the previous rectangle stays.
void CGUIEditBox::setTextRect(std::int32_t line)
{
    IGUIFont* font = activeFont();
    if (font == nullptr)
    {
        return;
    }
    core::dimension2d<std::int32_t> d;
    std::int32_t lineCount = 1;
    if (lineMode())
    {
        lineCount = static_cast<std::int32_t>(m_brokenText.size());
        if (line >= 0 && line < lineCount)
        {
            d = font->getDimension(m_brokenText[static_cast<std::size_t>(line)].c_str());
        }
    }
    else
    {
        d = font->getDimension(m_text.c_str());
        // A single line takes the full height of the element, and the font centres the text
        // vertically in it when drawing.
        d.height = m_absoluteRect.getHeight();
    }
    d.height += font->getKerningHeight();

    const std::int32_t w = m_frameRect.getWidth();
    const std::int32_t h = m_frameRect.getHeight();
    core::rect<std::int32_t> r;
    switch (m_hAlign)
    {
    case EGUIA_LOWERRIGHT:
        r.x0 = w - d.width;
        r.x1 = w;
        break;
    case EGUIA_CENTER:
        r.x0 = w / 2 - d.width / 2;
        r.x1 = w / 2 + d.width / 2;
        break;
    default:
        r.x0 = 0;
        r.x1 = d.width;
        break;
    }
    switch (m_vAlign)
    {
    case EGUIA_LOWERRIGHT:
        r.y0 = h + d.height * (line - lineCount);
        break;
    case EGUIA_CENTER:
        r.y0 = line * d.height + h / 2 - (lineCount * d.height) / 2;
        break;
    default:
        r.y0 = line * d.height;
        break;
    }
    r.x0 -= m_hScrollPos;
    r.x1 -= m_hScrollPos;
    r.y0 -= m_vScrollPos;
    r.y1 = r.y0 + d.height;
    m_currentTextRect = r + m_frameRect.getUpperLeft();
}

std::int32_t CGUIEditBox::getLineFromPos(std::int32_t pos) const
{
    if (!lineMode() || m_brokenTextPositions.empty())
    {
        return 0;
    }
    for (std::size_t i = 0; i < m_brokenTextPositions.size(); ++i)
    {
        if (pos < m_brokenTextPositions[i])
        {
            return std::max<std::int32_t>(static_cast<std::int32_t>(i) - 1, 0);
        }
    }
    return static_cast<std::int32_t>(m_brokenTextPositions.size()) - 1;
}

// Turns a point into an index into m_text: first the line is found by y, then the character by x.
// Without a font the cursor stays where it is.
std::int32_t CGUIEditBox::getCursorPos(std::int32_t x, std::int32_t y)
{
    IGUIFont* font = activeFont();
    if (font == nullptr)
    {
        return m_cursorPos;
    }
    // Line mode without lines (a password box switched back) reads the whole
    // text as one line.
    const bool lines = lineMode() && !m_brokenText.empty();
    const std::int32_t lineCount = lines ? static_cast<std::int32_t>(m_brokenText.size()) : 1;
    const core::stringw* text = &m_text;
    std::int32_t start = 0;
    core::rect<std::int32_t> hit = m_currentTextRect;
    for (std::int32_t i = 0; i < lineCount; ++i)
    {
        setTextRect(i);
        // A point above the first line or below the last is pulled to the nearest one, so dragging
        // past the text still selects.
        if (i == 0 && y < m_currentTextRect.y0)
        {
            y = m_currentTextRect.y0;
        }
        if (i == lineCount - 1 && y > m_currentTextRect.y1)
        {
            y = m_currentTextRect.y1;
        }
        if (m_currentTextRect.y0 <= y && y <= m_currentTextRect.y1)
        {
            if (lines)
            {
                text = &m_brokenText[static_cast<std::size_t>(i)];
                start = m_brokenTextPositions[static_cast<std::size_t>(i)];
            }
            hit = m_currentTextRect;
            break;
        }
    }
    // The 3 pixels added to x let a click just before a character's left edge count as that
    // character. Points left of the line give offset 0.
    const std::int32_t offset = x + 3 < hit.x0 ? 0 : x + 3 - hit.x0;
    const std::int32_t index = font->getCharacterFromPos(text->c_str(), offset);
    // An index of -1 is taken as behind the line's last character. The line's start turns the
    // index within the line into one within m_text.
    return std::min(start + (index == -1 ? static_cast<std::int32_t>(text->size()) : index),
                    static_cast<std::int32_t>(m_text.size()));
}

// Splits m_text into display lines. m_brokenText and m_brokenTextPositions grow together, so the
// same index is valid in both. Outside line mode, or without a skin, it returns before clearing,
// so lines from earlier stay as they were.
void CGUIEditBox::breakText()
{
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    if (skin == nullptr || !lineMode())
    {
        return;
    }
    m_brokenText.clear();
    m_brokenTextPositions.clear();
    IGUIFont* font = activeFont();
    if (font == nullptr)
    {
        return;
    }
    // Lets draw notice that the font has changed since the lines were measured.
    m_lastBreakFont = font;

    core::stringw line, word, whitespace;
    std::int32_t lineWidth = 0;
    std::int32_t lineStart = 0;
    const std::int32_t elementWidth = m_relativeRect.getWidth() - 6;
    for (std::size_t i = 0; i < m_text.size(); ++i)
    {
        wchar_t c = m_text[i];
        bool lineBreak = false;
        if (c == L'\r')
        {
            if (i + 1 < m_text.size() && m_text[i + 1] == L'\n')
            {
                // This edits m_text itself: a CR LF pair becomes one CR, so a line break takes
                // exactly one index. Text behind it moves up by one.
                m_text.erase(i + 1, 1);
            }
            // A break is shown as a blank but still fills one place in the line, which keeps
            // offsets in the line equal to offsets in m_text.
            c = L' ';
            lineBreak = true;
        }
        else if (c == L'\n')
        {
            c = L' ';
            lineBreak = true;
        }
        // A word ends at a blank or with the text; a word that ends the text
        // is measured with its last character.
        const bool blank = c == 0 || c == L' ';
        if (!blank)
        {
            word += c;
        }
        if (blank || i + 1 == m_text.size())
        {
            if (!word.empty())
            {
                const std::int32_t whitespaceWidth = font->getDimension(whitespace.c_str()).width;
                const std::int32_t wordWidth = font->getDimension(word.c_str()).width;
                // A word is moved to the next line when it no longer fits together with the blanks
                // before it. Those blanks are dropped from both lines but remain in m_text.
                if (m_wordWrap && lineWidth + wordWidth + whitespaceWidth > elementWidth)
                {
                    m_brokenText.push_back(line);
                    m_brokenTextPositions.push_back(lineStart);
                    // On a blank, i is already behind the word; at the end of the text, i is the
                    // word's last character. For "one two" with room for one word, the end comes
                    // at i = 6, so wordEnd is 7 and the new line starts at 4, giving starts 0 and
                    // 4.
                    const std::size_t wordEnd = blank ? i : i + 1;
                    lineStart = static_cast<std::int32_t>(wordEnd - word.size());
                    line = word;
                    lineWidth = wordWidth;
                }
                else
                {
                    line += whitespace;
                    line += word;
                    lineWidth += whitespaceWidth + wordWidth;
                }
                word.clear();
                whitespace.clear();
            }
            if (!blank)
            {
                // The last character is already part of the word, so it must not be added to the
                // blanks as well.
                continue;
            }
            whitespace += c;
            // Without multi-line a break is an ordinary blank. With it, "ab" and "cd" parted by a
            // line feed give the lines "ab " and "cd" with starts 0 and 3.
            if (lineBreak && m_multiLine)
            {
                line += whitespace;
                line += word;
                m_brokenText.push_back(line);
                m_brokenTextPositions.push_back(lineStart);
                lineStart = static_cast<std::int32_t>(i + 1);
                line.clear();
                word.clear();
                whitespace.clear();
                lineWidth = 0;
            }
        }
    }
    line += whitespace;
    line += word;
    // The remainder is added even when it is empty. Text that ends in a line break thus has an
    // empty last line for the cursor, and empty text has one line.
    m_brokenText.push_back(line);
    m_brokenTextPositions.push_back(lineStart);
    // Joining CR LF pairs may have shortened the text below the cursor or the marks.
    clampPositions();
}

// Chooses the scroll that shows the cursor. It is computed afresh from unscrolled positions
// instead of adjusting the old value, so it falls back to 0 once everything needed fits in the
// frame.
void CGUIEditBox::calculateScrollPos()
{
    IGUIFont* font = activeFont();
    if (!m_autoScroll || font == nullptr)
    {
        return;
    }
    const std::int32_t cursorLine = getLineFromPos(m_cursorPos);
    setTextRect(cursorLine);
    if (!m_wordWrap)
    {
        const core::stringw* text = &m_text;
        std::int32_t column = m_cursorPos;
        if (m_multiLine && static_cast<std::size_t>(cursorLine) < m_brokenText.size())
        {
            text = &m_brokenText[static_cast<std::size_t>(cursorLine)];
            // The lines hold their own text, so the index into m_text has to become a column
            // within the cursor's line.
            column = m_cursorPos - m_brokenTextPositions[static_cast<std::size_t>(cursorLine)];
        }
        // setTextRect has already subtracted the scroll; adding it back gives the unscrolled
        // place. With a frame from 0 to 100, a cursor at 120 and 10 pixels for the cursor sign,
        // the end is 130 and the scroll becomes 30. Right-aligned text wider than the frame begins
        // left of it and can give a negative scroll.
        const std::int32_t start = m_currentTextRect.x0 + m_hScrollPos + widthOf(font, *text, column);
        const std::int32_t end = start + font->getDimension(L"_ ").width;
        m_hScrollPos = scrollToShow(start, end, m_frameRect.x0, m_frameRect.x1);
    }
    m_vScrollPos = scrollToShow(m_currentTextRect.y0 + m_vScrollPos, m_currentTextRect.y1 + m_vScrollPos,
                                m_frameRect.y0, m_frameRect.y1);
}

// A zero character, as sent by keys without text, inserts nothing. The caller has to update the
// scroll afterwards.
void CGUIEditBox::inputChar(wchar_t c)
{
    if (!isEnabled())
    {
        return;
    }
    clampPositions();
    if (c != 0 && (m_text.size() < m_max || m_max == 0))
    {
        if (!hasSelection())
        {
            m_text.insert(static_cast<std::size_t>(m_cursorPos), 1, c);
            ++m_cursorPos;
        }
        else
        {
            // The character takes the place of the whole selection: in "hello" with marks 1 and 3,
            // an x gives "hxlo" and the cursor goes to 2.
            const std::int32_t low = selectionLow();
            m_text.replace(static_cast<std::size_t>(low), static_cast<std::size_t>(selectionHigh() - low), 1, c);
            m_cursorPos = low + 1;
        }
        // Restarts the blinking so that the cursor is visible right after the input.
        m_blinkStartTime = os::Timer::getTime();
        m_markBegin = 0;
        m_markEnd = 0;
    }
    breakText();
}

// A password box refuses to copy, so its text does not reach the clipboard. The clipboard gets
// UTF-8, the form that pasting reads back.
void CGUIEditBox::copySelection() const
{
    if (m_passwordBox || m_operator == nullptr || !hasSelection())
    {
        return;
    }
    const std::int32_t low = selectionLow();
    const core::stringw part =
        m_text.substr(static_cast<std::size_t>(low), static_cast<std::size_t>(selectionHigh() - low));
    m_operator->copyToClipboard(wideToUtf8(part.c_str()).c_str());
}

// True means the key was used up, even if it changed nothing, such as Backspace in empty text.
// False, as for a key release, lets OnEvent pass the event to the parent.
bool CGUIEditBox::processKey(const SEvent& event)
{
    if (!event.KeyInput.PressedDown)
    {
        return false;
    }
    clampPositions();
    const std::int32_t key = event.KeyInput.Key;
    const bool shift = event.KeyInput.Shift;
    const auto length = static_cast<std::int32_t>(m_text.size());
    const std::uint32_t now = os::Timer::getTime();

    if (event.KeyInput.Control)
    {
        switch (key)
        {
        case KEY_HOME:
            if (shift)
            {
                // With Shift the selection runs from the start of the text to the old cursor, so
                // the marks are set before the cursor moves. From cursor 5 this gives marks 0 and
                // 5.
                m_markEnd = m_cursorPos;
                m_markBegin = 0;
            }
            else
            {
                m_markBegin = m_markEnd = 0;
            }
            m_cursorPos = 0;
            break;
        case KEY_END:
            if (shift)
            {
                m_markBegin = m_cursorPos;
                m_markEnd = length;
            }
            else
            {
                m_markBegin = m_markEnd = 0;
            }
            m_cursorPos = length;
            break;
        case 'A':
            m_markBegin = 0;
            // The cursor stays where it is, so selecting everything does not scroll the view.
            m_markEnd = length;
            break;
        case 'C':
            copySelection();
            break;
        case 'X':
            // A password box gives nothing away, and so cuts nothing either.
            if (!m_passwordBox && m_operator != nullptr && hasSelection())
            {
                copySelection();
                if (isEnabled())
                {
                    const std::int32_t low = selectionLow();
                    m_text.erase(static_cast<std::size_t>(low), static_cast<std::size_t>(selectionHigh() - low));
                    m_cursorPos = low;
                    m_markBegin = m_markEnd = 0;
                    breakText();
                }
            }
            break;
        case 'V':
            if (isEnabled() && m_operator != nullptr)
            {
                if (const char* pasted = m_operator->getTextFromClipboard())
                {
                    const core::stringw widened = utf8ToWide(pasted);
                    // The paste is tried on a copy and taken over whole or not at all. With a
                    // limit of 8, pasting 4 characters into 6 would make 10, so the text keeps its
                    // old content, a marked part included.
                    core::stringw text = m_text;
                    std::int32_t at = m_cursorPos;
                    if (hasSelection())
                    {
                        at = selectionLow();
                        text.erase(static_cast<std::size_t>(at), static_cast<std::size_t>(selectionHigh() - at));
                    }
                    text.insert(static_cast<std::size_t>(at), widened);
                    if (m_max == 0 || text.size() <= m_max)
                    {
                        m_text = text;
                        m_cursorPos = at + static_cast<std::int32_t>(widened.size());
                    }
                }
                m_markBegin = m_markEnd = 0;
                breakText();
            }
            break;
        default:
            // Leaves early so that unused Control combinations reach the parent.
            return false;
        }
        calculateScrollPos();
        return true;
    }

    switch (key)
    {
    case KeyBackspace:
    case KeyDelete:
        if (!isEnabled() || m_text.empty())
        {
            break;
        }
        // A selection is removed by either key alike. Without one, Backspace at cursor 3 removes
        // the character at index 2, while Delete removes the one at index 3.
        if (hasSelection())
        {
            const std::int32_t low = selectionLow();
            m_text.erase(static_cast<std::size_t>(low), static_cast<std::size_t>(selectionHigh() - low));
            m_cursorPos = low;
        }
        else if (key == KeyBackspace && m_cursorPos > 0)
        {
            m_text.erase(static_cast<std::size_t>(m_cursorPos - 1), 1);
            --m_cursorPos;
        }
        else if (key == KeyDelete && m_cursorPos < length)
        {
            m_text.erase(static_cast<std::size_t>(m_cursorPos), 1);
        }
        m_cursorPos = std::min(m_cursorPos, static_cast<std::int32_t>(m_text.size()));
        m_blinkStartTime = now;
        m_markBegin = m_markEnd = 0;
        breakText();
        break;
    case KEY_RETURN:
        if (m_multiLine)
        {
            inputChar(L'\n');
        }
        else
        {
            // The parent may remove the box while it handles the entry.
            CElementHold hold(this);
            postToParent(EGUIE_EDIT_BOX_ENTER);
            // The hold above keeps the box alive for this call even if the parent has removed it.
            calculateScrollPos();
            return true;
        }
        break;
    case KEY_HOME:
    case KEY_END:
    {
        std::int32_t target = key == KEY_HOME ? 0 : length;
        // With display lines, Home and End work on the cursor's line; otherwise they go to the
        // ends of the whole text.
        if (lineMode() && !m_brokenText.empty())
        {
            const auto line = static_cast<std::size_t>(getLineFromPos(m_cursorPos));
            target = m_brokenTextPositions[line];
            if (key == KEY_END)
            {
                target += static_cast<std::int32_t>(m_brokenText[line].size());
                // The line's length includes its break, so its end is really the start of the next
                // line. For "ab", a line feed and "cd", End on the first line computes 3, finds
                // the break at index 2 and steps back to 2.
                if (target > 0 && target <= length && (m_text[static_cast<std::size_t>(target - 1)] == L'\r' ||
                                                       m_text[static_cast<std::size_t>(target - 1)] == L'\n'))
                {
                    --target;
                }
                target = std::min(target, length);
            }
        }
        if (shift)
        {
            // The first step with Shift fixes the cursor's place as the anchor; later steps move
            // just the other mark.
            if (!hasSelection())
            {
                m_markBegin = m_cursorPos;
            }
            m_markEnd = target;
        }
        else
        {
            m_markBegin = m_markEnd = 0;
        }
        m_cursorPos = target;
        m_blinkStartTime = now;
        break;
    }
    case KEY_LEFT:
    case KEY_RIGHT:
    {
        const bool left = key == KEY_LEFT;
        if (shift)
        {
            if (left ? m_cursorPos > 0 : m_cursorPos < length)
            {
                if (!hasSelection())
                {
                    m_markBegin = m_cursorPos;
                }
                // Set before the cursor moves below, hence the step of one. From cursor 4, Shift
                // and Left give marks 4 and 3, then the cursor goes to 3.
                m_markEnd = m_cursorPos + (left ? -1 : 1);
            }
        }
        else
        {
            m_markBegin = m_markEnd = 0;
        }
        if (left ? m_cursorPos > 0 : m_cursorPos < length)
        {
            m_cursorPos += left ? -1 : 1;
        }
        m_blinkStartTime = now;
        break;
    }
    case KEY_UP:
    case KEY_DOWN:
    {
        // Without lines to move between, the parent gets the key. The test for empty lines also
        // protects the lookups below.
        if (!(m_multiLine || (m_wordWrap && m_brokenText.size() > 1)) || m_brokenText.empty())
        {
            return false;
        }
        const bool up = key == KEY_UP;
        // The end that stays fixed when Shift is held: the upper end of a selection when going up,
        // the lower when going down, or the cursor when nothing is marked.
        const std::int32_t anchor = !hasSelection() ? m_cursorPos : up ? selectionHigh() : selectionLow();
        const std::int32_t line = getLineFromPos(m_cursorPos);
        const std::int32_t target = line + (up ? -1 : 1);
        if (target >= 0 && target < static_cast<std::int32_t>(m_brokenText.size()))
        {
            const std::int32_t column = m_cursorPos - m_brokenTextPositions[static_cast<std::size_t>(line)];
            const auto targetLength = static_cast<std::int32_t>(m_brokenText[static_cast<std::size_t>(target)].size());
            const std::int32_t targetStart = m_brokenTextPositions[static_cast<std::size_t>(target)];
            // Keeps the column where the target line is long enough. On a shorter one it goes
            // before the last place, which is the break in a line that ends with one: from column
            // 5 to the line "ab " with start 0, the cursor lands on 2. The clamp below catches an
            // empty target at the start of the text.
            m_cursorPos = targetLength < column ? targetStart + targetLength - 1 : targetStart + column;
            m_cursorPos = std::clamp(m_cursorPos, 0, length);
        }
        if (shift)
        {
            m_markBegin = anchor;
            m_markEnd = m_cursorPos;
        }
        else
        {
            m_markBegin = m_markEnd = 0;
        }
        break;
    }
    case KEY_TAB:
    case KeyShift:
    case KEY_ESCAPE:
        // These are left to the parent, as are the function keys below, so they do not end up as
        // typed characters.
        return false;
    default:
        if (key >= KeyF1 && key <= KeyF24)
        {
            return false;
        }
        inputChar(event.KeyInput.Char);
        break;
    }
    calculateScrollPos();
    return true;
}

// A press starts marking, moves extend the selection and the release ends it. Positions are found
// with the scroll the user currently sees; calculateScrollPos follows and may shift the view for
// the next event.
bool CGUIEditBox::processMouse(const SEvent& event)
{
    const std::int32_t x = event.MouseInput.X;
    const std::int32_t y = event.MouseInput.Y;
    const bool focused = m_environment != nullptr && m_environment->hasFocus(this);
    switch (event.MouseInput.Event)
    {
    case EMIE_LMOUSE_LEFT_UP:
        if (!focused)
        {
            return false;
        }
        m_cursorPos = getCursorPos(x, y);
        if (m_mouseMarking)
        {
            m_markEnd = m_cursorPos;
        }
        m_mouseMarking = false;
        calculateScrollPos();
        return true;
    case EMIE_MOUSE_MOVED:
        // Once marking has begun there is no test whether the pointer is inside, so a drag may
        // leave the box and goes on scrolling the text.
        if (!m_mouseMarking)
        {
            return false;
        }
        m_cursorPos = getCursorPos(x, y);
        m_markEnd = m_cursorPos;
        calculateScrollPos();
        return true;
    case EMIE_LMOUSE_PRESSED_DOWN:
        if (!focused)
        {
            m_blinkStartTime = os::Timer::getTime();
            m_mouseMarking = true;
            m_cursorPos = getCursorPos(x, y);
            // Equal marks mean an empty selection, which the following moves extend.
            m_markBegin = m_markEnd = m_cursorPos;
            calculateScrollPos();
            return true;
        }
        // A focused box can receive presses that lie outside it; those go to the parent.
        if (!m_absoluteClippingRect.isPointInside({x, y}))
        {
            return false;
        }
        m_cursorPos = getCursorPos(x, y);
        // If marking is still on, the old begin is kept and the press extends the selection.
        if (!m_mouseMarking)
        {
            m_markBegin = m_cursorPos;
        }
        m_mouseMarking = true;
        m_markEnd = m_cursorPos;
        calculateScrollPos();
        return true;
    default:
        return false;
    }
}

// A disabled box takes no input and passes every event to its parent.
bool CGUIEditBox::OnEvent(const SEvent& event)
{
    if (isEnabled())
    {
        if (event.EventType == EET_MOUSE_INPUT_EVENT && processMouse(event))
        {
            return true;
        }
        if (event.EventType == EET_KEY_INPUT_EVENT && processKey(event))
        {
            return true;
        }
        if (event.EventType == EET_GUI_EVENT && event.GUIEvent.EventType == EGUIE_FOCUS_LOST &&
            event.GUIEvent.Caller == this)
        {
            // Ends a drag whose release may go elsewhere. The event is not used up here, so the
            // parent hears of the lost focus too.
            m_mouseMarking = false;
            m_markBegin = m_markEnd = 0;
        }
    }
    return sendToParent(event);
}

// The text is painted line by line, with the selected part painted again over a highlight, and the
// cursor comes last.
void CGUIEditBox::draw()
{
    if (!isVisible())
    {
        return;
    }
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    if (skin == nullptr)
    {
        return;
    }
    const bool focused = m_environment->hasFocus(this);
    // Starts from the full rectangle in each call because insetFrame shrinks it in place. The pane
    // is painted before the inset so that it covers the border area.
    m_frameRect = m_absoluteRect;
    if (m_border)
    {
        skin->draw3DSunkenPane(this, skin->getColor(EGDC_WINDOW), false, true, m_frameRect,
                               &m_absoluteClippingRect);
        insetFrame();
    }
    core::rect<std::int32_t> localClip = m_frameRect;
    // Confines text, highlight and cursor to the part of the frame that is inside the element's
    // own clipping area.
    localClip.clipAgainst(m_absoluteClippingRect);

    if (IGUIFont* font = activeFont())
    {
        // Catches a change of font that did not come through setOverrideFont, such as a new
        // default font in the skin.
        if (m_lastBreakFont != font)
        {
            breakText();
        }
        clampPositions();
        const std::int32_t low = selectionLow();
        const std::int32_t high = selectionHigh();
        const bool oneLine = m_passwordBox || !lineMode();
        const std::int32_t firstHighlighted = oneLine ? 0 : getLineFromPos(low);
        const std::int32_t lastHighlighted = oneLine ? 0 : getLineFromPos(high);
        const std::int32_t lineCount = oneLine ? 1 : static_cast<std::int32_t>(m_brokenText.size());

        if (m_passwordBox)
        {
            // The one display line is the mask: the real text is measured
            // for positions but never shown.
            m_brokenText.resize(1);
            m_brokenTextPositions.assign(1, 0);
            // Comparing the lengths is enough because the mask depends on nothing else but its
            // character, and setPasswordBox clears the line when that is set.
            if (m_brokenText[0].size() != m_text.size())
            {
                m_brokenText[0] = core::stringw(m_text.size(), m_passwordChar);
            }
        }
        // Gives the text shown for a line and the index in m_text where it starts. The result
        // points into m_brokenText or m_text, so neither may be rebuilt while it is in use.
        const auto lineText = [&](std::int32_t i) -> std::pair<const core::stringw*, std::int32_t> {
            if (m_passwordBox)
            {
                return {&m_brokenText[0], 0};
            }
            if (lineMode() && static_cast<std::size_t>(i) < m_brokenText.size())
            {
                return {&m_brokenText[static_cast<std::size_t>(i)], m_brokenTextPositions[static_cast<std::size_t>(i)]};
            }
            return {&m_text, 0};
        };

        if (!m_text.empty())
        {
            const bool savedEnabled = m_overrideColorEnabled;
            const video::SColor savedColor = m_overrideColor;
            // Borrows the override colour to paint disabled text grey. The saved values are put
            // back after the loop, so the change does not outlast this call.
            if (!isEnabled() && !m_overrideColorEnabled)
            {
                m_overrideColorEnabled = true;
                m_overrideColor = skin->getColor(EGDC_GRAY_TEXT);
            }
            for (std::int32_t i = 0; i < lineCount; ++i)
            {
                setTextRect(i);
                const auto [text, start] = lineText(i);
                font->draw(text->c_str(), m_currentTextRect,
                           m_overrideColorEnabled ? m_overrideColor : skin->getColor(EGDC_BUTTON_TEXT), false, true,
                           &localClip);
                if (!focused || low == high || i < firstHighlighted || i > lastHighlighted)
                {
                    continue;
                }
                const auto size = static_cast<std::int32_t>(text->size());
                std::int32_t leftOffset = 0;
                std::int32_t from = 0;
                if (i == firstHighlighted)
                {
                    // Indices into m_text become columns by subtracting the line's start. For a
                    // line that starts at 6, a selection from 8 to 10 covers columns 2 to 4.
                    leftOffset = widthOf(font, *text, low - start);
                    from = std::min(std::max(low - start, 0), size);
                }
                std::int32_t right = 0;
                std::int32_t to = size;
                if (i == lastHighlighted)
                {
                    right = widthOf(font, *text, high - start);
                    to = std::clamp(high - start, from, size);
                }
                else
                {
                    // A line before the last selected one is marked to its end.
                    right = font->getDimension(text->c_str()).width;
                }
                core::rect<std::int32_t> mark = m_currentTextRect;
                // Both offsets count from the line's left edge, so the right side has to be set
                // before x0 is moved. With glyphs 10 pixels wide, columns 2 to 4 mark x0 + 20 to
                // x0 + 40.
                mark.x1 = mark.x0 + right;
                mark.x0 += leftOffset;
                skin->draw2DRectangle(this, skin->getColor(EGDC_HIGH_LIGHT), mark, &localClip);
                if (to > from)
                {
                    const core::stringw part =
                        text->substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
                    font->draw(part.c_str(), mark,
                               m_overrideColorEnabled ? m_overrideColor : skin->getColor(EGDC_HIGH_LIGHT_TEXT), false,
                               true, &localClip);
                }
            }
            m_overrideColorEnabled = savedEnabled;
            m_overrideColor = savedColor;
        }

        const std::int32_t cursorLine = lineMode() && !m_passwordBox ? getLineFromPos(m_cursorPos) : 0;
        const auto [cursorText, cursorStart] = lineText(cursorLine);
        const std::int32_t offset = widthOf(font, *cursorText, m_cursorPos - cursorStart);
        // The cursor shows in the first half of a blink period, counted from the last restart.
        if (focused && (os::Timer::getTime() - m_blinkStartTime) % BlinkPeriodMs < BlinkPeriodMs / 2)
        {
            // The loop above left the rectangle at its last line, or did not run at all for empty
            // text.
            setTextRect(cursorLine);
            core::rect<std::int32_t> at = m_currentTextRect;
            at.x0 += offset;
            font->draw(L"_", at, m_overrideColorEnabled ? m_overrideColor : skin->getColor(EGDC_BUTTON_TEXT), false,
                       true, &localClip);
        }
    }
    IGUIElement::draw();
}

void CGUIEditBox::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const
{
    out->addBool("OverrideColorEnabled", m_overrideColorEnabled, false);
    out->addColor("OverrideColor", m_overrideColor, false);
    out->addInt("MaxChars", static_cast<std::int32_t>(m_max), false);
    out->addBool("WordWrap", m_wordWrap, false);
    out->addBool("MultiLine", m_multiLine, false);
    out->addBool("AutoScroll", m_autoScroll, false);
    out->addBool("PasswordBox", m_passwordBox, false);
    // The attribute takes a string, so the single character gets a terminator.
    const wchar_t passwordChar[2] = {m_passwordChar, 0};
    out->addString("PasswordChar", passwordChar, false);
    out->addEnum("HTextAlign", m_hAlign, GUIAlignmentNames, false);
    out->addEnum("VTextAlign", m_vAlign, GUIAlignmentNames, false);
    // Comes before the caption is set for a password box, so that the value set there is the one
    // that stands.
    IGUIElement::serializeAttributes(out, options);
    // A password is a secret: the file keeps the box, not what was typed.
    if (m_passwordBox)
    {
        out->setAttribute("Caption", L"");
    }
}

// The setters are used instead of plain assignments so that limits, lines and positions follow the
// values read. Their order matters in two places below.
void CGUIEditBox::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    IGUIElement::deserializeAttributes(in, options);
    setOverrideColor(in->getColor("OverrideColor"));
    // Has to follow setOverrideColor, which switches the colour on whatever the file says.
    enableOverrideColor(in->getBool("OverrideColorEnabled"));
    // A negative number becomes 0, meaning no limit, instead of a huge unsigned value.
    setMax(static_cast<std::uint32_t>(std::max(in->getInt("MaxChars"), 0)));
    setWordWrap(in->getBool("WordWrap"));
    setMultiLine(in->getBool("MultiLine"));
    setAutoScroll(in->getBool("AutoScroll"));
    const core::stringw passwordChar = in->getStringW("PasswordChar");
    // Comes after word wrap and multi-line because a password box switches both off again. A
    // missing mask character falls back to an asterisk.
    setPasswordBox(in->getBool("PasswordBox"), passwordChar.empty() ? L'*' : passwordChar[0]);
    const std::int32_t h = in->getEnum("HTextAlign", GUIAlignmentNames);
    const std::int32_t v = in->getEnum("VTextAlign", GUIAlignmentNames);
    setTextAlignment(static_cast<EGUI_ALIGNMENT>(h), static_cast<EGUI_ALIGNMENT>(v));
}

} // namespace travik::gui
