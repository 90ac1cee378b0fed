/*
 * Draws a label with optional background, border, alignment and word wrap. The wrapped lines are a
 * cache computed from the text, the element's width and the active font. Setters that change one
 * of these call breakText after storing the new state, and draw calls it again when the font is
 * not the one last measured. Measuring and drawing both go through activeFont and lineHeight, so
 * they agree on the font. Without word wrap the cache is ignored and the text is handled as one
 * piece.
 */
#include "engine/gui/CGUIStaticText.h"

#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISkin.h"
#include "engine/io/IAttributes.h"

#include <algorithm>

namespace travik::gui
{

CGUIStaticText::CGUIStaticText(const wchar_t* text, bool border, IGUIEnvironment* environment,
                               IGUIElement* parent, std::int32_t id,
                               const core::rect<std::int32_t>& rectangle, bool background)
    : IGUIStaticText(environment, parent, id, rectangle), m_border(border), m_background(background)
{
    IGUIElement::setText(text);
    if (IGUISkin* skin = environment != nullptr ? environment->getSkin() : nullptr)
    {
        m_backgroundColor = skin->getColor(EGDC_3D_FACE);
    }
}

CGUIStaticText::~CGUIStaticText()
{
    if (m_overrideFont != nullptr)
    {
        m_overrideFont->drop();
    }
}

void CGUIStaticText::setText(const wchar_t* text)
{
    IGUIElement::setText(text);
    // Must follow the base call, since breakText reads the stored text.
    breakText();
}

void CGUIStaticText::setWordWrap(bool enable)
{
    m_wordWrap = enable;
    breakText();
}

void CGUIStaticText::updateAbsolutePosition()
{
    IGUIElement::updateAbsolutePosition();
    // The wrap width comes from the element's rectangle, so a resize needs new lines.
    breakText();
}

void CGUIStaticText::setOverrideFont(IGUIFont* font)
{
    // Setting the same font again changes no reference and skips the wrap. Past this point the
    // fonts differ, so dropping the old one first cannot release the new one.
    if (font == m_overrideFont)
    {
        return;
    }
    if (m_overrideFont != nullptr)
    {
        m_overrideFont->drop();
    }
    m_overrideFont = font;
    if (m_overrideFont != nullptr)
    {
        m_overrideFont->grab();
    }
    breakText();
}

// The override font wins and needs no skin. The result is null when neither source has a font, so
// callers check it.
IGUIFont* CGUIStaticText::activeFont() const
{
    if (m_overrideFont != nullptr)
    {
        return m_overrideFont;
    }
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    return skin != nullptr ? skin->getFont(EGDF_DEFAULT) : nullptr;
}

// Measures "A" for every line, so rows are equally high whatever their letters. The font must not
// be null.
std::int32_t CGUIStaticText::lineHeight(IGUIFont* font) const
{
    return font->getDimension(L"A").height + font->getKerningHeight();
}

std::int32_t CGUIStaticText::getTextHeight() const
{
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    IGUIFont* font = activeFont();
    if (skin == nullptr || font == nullptr)
    {
        return 0;
    }
    const std::int32_t height = lineHeight(font);
    // Unwrapped text counts as one line, even if it contains line breaks.
    return m_wordWrap ? height * static_cast<std::int32_t>(m_brokenText.size()) : height;
}

std::int32_t CGUIStaticText::getTextWidth() const
{
    IGUIFont* font = activeFont();
    if (font == nullptr)
    {
        return 0;
    }
    if (!m_wordWrap)
    {
        return font->getDimension(m_text.c_str()).width;
    }
    std::int32_t widest = 0;
    for (const core::stringw& line : m_brokenText)
    {
        widest = std::max(widest, font->getDimension(line.c_str()).width);
    }
    return widest;
}

// Collects letters in word and the separators before it in whitespace, and moves both to line once
// the word ends and fits. Take glyphs 10 wide and 70 available, with "aa bb cc": "aa" gives size
// 20, "aa bb" gives 50, and the last word would make 80, so "aa bb" is stored and "cc" becomes the
// second line.
void CGUIStaticText::breakText()
{
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    // Leaves the old lines in place while wrapping is off; switching it on builds them anew.
    if (!m_wordWrap || skin == nullptr)
    {
        return;
    }
    m_brokenText.clear();
    IGUIFont* font = activeFont();
    if (font == nullptr)
    {
        return;
    }
    // Remembered so that draw can notice a font changed in the skin, which does not notify the
    // label.
    m_lastBreakFont = font;
    const auto width = [font](const core::stringw& text) { return font->getDimension(text.c_str()).width; };
    const std::int32_t available = m_relativeRect.getWidth() - 6;
    core::stringw line;
    core::stringw word;
    core::stringw whitespace;
    std::int32_t size = 0;
    for (std::size_t i = 0; i < m_text.size(); ++i)
    {
        wchar_t c = m_text[i];
        bool lineBreak = false;
        if (c == L'\r')
        {
            lineBreak = true;
            if (i + 1 < m_text.size() && m_text[i + 1] == L'\n')
            {
                // Changes the stored text itself. A later pass finds a lone CR and breaks at the
                // same place.
                m_text.erase(i + 1, 1);
            }
            // From here on a break acts as a blank, which ends the current word.
            c = L' ';
        }
        else if (c == L'\n')
        {
            lineBreak = true;
            c = L' ';
        }
        // Has to be worked out after the erase above, which may have made this character the last
        // one.
        const bool last = i + 1 == m_text.size();
        if (c != L' ' && c != L'-' && !last)
        {
            word += c;
            continue;
        }
        // With several separators in a row word is empty, and they just pile up in whitespace. The
        // last character always gets through, so that its width is checked.
        if (!word.empty() || last)
        {
            const std::int32_t wordWidth = width(word);
            std::int32_t sum = size + width(whitespace) + wordWidth;
            if (last)
            {
                // The last character never enters word, even if it is a letter; it is added
                // through whitespace below. Its width has to be counted here: for "ab" the word is
                // "a" and the sum covers both letters.
                sum += width(core::stringw(1, c));
            }
            // Strictly less: a line exactly as wide as the space available wraps.
            if (sum < available)
            {
                line += whitespace;
                line += word;
                size = sum;
            }
            else
            {
                // A hyphen stays with the word before it; blanks before a
                // wrapped word are dropped. A word too wide for any line
                // starts its own without an empty line before it.
                if (whitespace == L"-")
                {
                    line += whitespace;
                }
                if (!line.empty())
                {
                    m_brokenText.push_back(line);
                }
                line = word;
                size = wordWidth;
            }
            word.clear();
            whitespace.clear();
        }
        whitespace += c;
        // The stored line ends with the blank that stands for the break. Size returns to 0 because
        // the next line starts empty.
        if (lineBreak)
        {
            line += whitespace;
            line += word;
            m_brokenText.push_back(line);
            line.clear();
            word.clear();
            whitespace.clear();
            size = 0;
        }
    }
    // Stores the rest, even when it is empty: empty text gives one empty line, and text ending in
    // a break gets an empty last line.
    line += whitespace;
    line += word;
    m_brokenText.push_back(line);
}

void CGUIStaticText::draw()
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
    core::rect<std::int32_t> frame = m_absoluteRect;
    if (m_background)
    {
        skin->draw2DRectangle(this, m_backgroundColor, frame, &m_absoluteClippingRect);
    }
    if (m_border)
    {
        skin->draw3DSunkenPane(this, video::SColor(), true, false, frame, &m_absoluteClippingRect);
        // Only the left edge moves in, so right-aligned text still ends at the element's edge.
        frame.x0 += skin->getSize(EGDS_TEXT_DISTANCE_X);
    }
    IGUIFont* font = activeFont();
    if (font != nullptr && !m_text.empty())
    {
        const video::SColor color = m_overrideColorEnabled
                                        ? m_overrideColor
                                        : skin->getColor(isEnabled() ? EGDC_BUTTON_TEXT : EGDC_GRAY_TEXT);
        const std::int32_t height = lineHeight(font);
        if (!m_wordWrap)
        {
            if (m_vAlign == EGUIA_LOWERRIGHT)
            {
                // Moves the top down so that one line ends at the bottom edge. Centring is left to
                // the font through the two flags below.
                frame.y0 = frame.y1 - height;
            }
            if (m_hAlign == EGUIA_LOWERRIGHT)
            {
                frame.x0 = frame.x1 - getTextWidth();
            }
            font->draw(m_text.c_str(), frame, color, m_hAlign == EGUIA_CENTER, m_vAlign == EGUIA_CENTER,
                       &m_absoluteClippingRect);
        }
        else
        {
            // Covers a default font replaced in the skin since the last wrap; the old lines were
            // measured with other widths.
            if (font != m_lastBreakFont)
            {
                breakText();
            }
            const auto lines = static_cast<std::int32_t>(m_brokenText.size());
            const std::int32_t tracking = font->getTracking();
            // There is one gap fewer than there are lines: three lines of 12 with a tracking of 2
            // make 40. Centred in a frame from 0 to 100 they start at 50 - 20 = 30, then 44 and
            // 58.
            const std::int32_t total = height * lines + tracking * (lines - 1);
            core::rect<std::int32_t> row = frame;
            if (m_vAlign == EGUIA_CENTER)
            {
                row.y0 = (frame.y0 + frame.y1) / 2 - total / 2;
            }
            else if (m_vAlign == EGUIA_LOWERRIGHT)
            {
                row.y0 = frame.y1 - total;
            }
            for (const core::stringw& line : m_brokenText)
            {
                // A fresh copy for each line, because right alignment moves the left edge by that
                // line's own width while row carries only the height.
                core::rect<std::int32_t> place = row;
                if (m_hAlign == EGUIA_LOWERRIGHT)
                {
                    place.x0 = frame.x1 - font->getDimension(line.c_str()).width;
                }
                font->draw(line.c_str(), place, color, m_hAlign == EGUIA_CENTER, false,
                           &m_absoluteClippingRect);
                row.y0 += height + tracking;
            }
        }
    }
    // Comes last so that children appear on top of the text. The early returns above skip the
    // children too.
    IGUIElement::draw();
}

void CGUIStaticText::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const
{
    IGUIElement::serializeAttributes(out, options);
    out->addBool("Border", m_border, false);
    out->addBool("OverrideColorEnabled", m_overrideColorEnabled, false);
    out->addBool("WordWrap", m_wordWrap, false);
    out->addBool("Background", m_background, false);
    out->addColor("OverrideColor", m_overrideColor, false);
    out->addEnum("HTextAlign", m_hAlign, GUIAlignmentNames, false);
    out->addEnum("VTextAlign", m_vAlign, GUIAlignmentNames, false);
}

void CGUIStaticText::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    IGUIElement::deserializeAttributes(in, options);
    m_border = in->getBool("Border");
    // Written directly because setOverrideColor would also switch the colour on; the stored flag
    // decides that in the next line.
    m_overrideColor = in->getColor("OverrideColor");
    enableOverrideColor(in->getBool("OverrideColorEnabled"));
    setWordWrap(in->getBool("WordWrap"));
    m_background = in->getBool("Background");
    // An alignment missing or unknown reads as -1, which draws as upper left.
    setTextAlignment(static_cast<EGUI_ALIGNMENT>(in->getEnum("HTextAlign", GUIAlignmentNames)),
                     static_cast<EGUI_ALIGNMENT>(in->getEnum("VTextAlign", GUIAlignmentNames)));
}

} // namespace travik::gui
