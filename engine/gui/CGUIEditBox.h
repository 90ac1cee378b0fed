/*
 * Declares a text edit box that keeps a cursor, a pair of selection marks and the display lines
 * its text is broken into. Input enters through OnEvent, with separate private helpers for keys
 * and mouse. The cursor, the marks and the line starts are all positions in the same text, so a
 * change to the text has to bring them back in step with it.
 */
#pragma once

#include "engine/gui/IGUIEditBox.h"

#include <vector>

namespace travik
{
class IOSOperator;
} // namespace travik

namespace travik::gui
{

class CGUIEditBox : public IGUIEditBox
{
public:
    // The cursor shows for the first half of each period.
    static constexpr std::uint32_t BlinkPeriodMs = 700;

    CGUIEditBox(const wchar_t* text, bool border, IGUIEnvironment* environment, IGUIElement* parent,
                std::int32_t id, const core::rect<std::int32_t>& rectangle);
    ~CGUIEditBox() override;

    void setOverrideFont(IGUIFont* font = nullptr) override;
    void setOverrideColor(video::SColor color) override;
    // Flips the flag and leaves m_overrideColor alone, so the colour survives being switched off
    // and on again.
    void enableOverrideColor(bool enable) override { m_overrideColorEnabled = enable; }
    void setDrawBorder(bool border) override { m_border = border; }
    void setTextAlignment(EGUI_ALIGNMENT horizontal, EGUI_ALIGNMENT vertical) override;
    void setWordWrap(bool enable) override;
    bool isWordWrapEnabled() const override { return m_wordWrap; }
    void setMultiLine(bool enable) override { m_multiLine = enable; }
    bool isMultiLineEnabled() const override { return m_multiLine; }
    void setAutoScroll(bool enable) override { m_autoScroll = enable; }
    bool isAutoScrollEnabled() const override { return m_autoScroll; }
    void setPasswordBox(bool passwordBox, wchar_t passwordChar = L'*') override;
    bool isPasswordBox() const override { return m_passwordBox; }
    core::dimension2d<std::int32_t> getTextDimension() override;
    void setMax(std::uint32_t max) override;
    std::uint32_t getMax() const override { return m_max; }
    void setText(const wchar_t* text) override;

    bool OnEvent(const SEvent& event) override;
    void updateAbsolutePosition() override;
    void draw() override;
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

    // Reads the stored position, unlike the private getCursorPos, which takes a point.
    std::int32_t getCursorPosition() const { return m_cursorPos; }
    std::int32_t getMarkBegin() const { return m_markBegin; }
    std::int32_t getMarkEnd() const { return m_markEnd; }
    // The display lines and where each starts in the text.
    const std::vector<core::stringw>& getBrokenText() const { return m_brokenText; }
    // Refers to the box's own list, so copy it if it has to outlast the next line break.
    const std::vector<std::int32_t>& getBrokenTextPositions() const { return m_brokenTextPositions; }
    std::int32_t getHorizontalScroll() const { return m_hScrollPos; }

private:
    IGUIFont* activeFont() const;
    // Either flag is enough: a box that wraps words counts as line mode even when multi-line is
    // off.
    bool lineMode() const { return m_wordWrap || m_multiLine; }
    void setTextRect(std::int32_t line);
    std::int32_t getCursorPos(std::int32_t x, std::int32_t y);
    std::int32_t getLineFromPos(std::int32_t pos) const;
    void breakText();
    void calculateScrollPos();
    void inputChar(wchar_t c);
    bool processKey(const SEvent& event);
    bool processMouse(const SEvent& event);
    // The marks need not be in order: 7 and 3 are a selection just as 3 and 7 are, and equal marks
    // mean none. Use selectionLow and selectionHigh for an ordered range.
    bool hasSelection() const { return m_markBegin != m_markEnd; }
    // The selection as a range inside the text.
    std::int32_t selectionLow() const;
    std::int32_t selectionHigh() const;
    void copySelection() const;
    // Keeps the cursor and the marks inside the text.
    void clampPositions();
    void insetFrame();

    bool m_mouseMarking = false;
    // Has no default here, unlike the other flags, so a constructor must set it.
    bool m_border;
    bool m_overrideColorEnabled = false;
    std::int32_t m_markBegin = 0;
    std::int32_t m_markEnd = 0;
    video::SColor m_overrideColor{0x65FFFFFFu};
    IGUIFont* m_overrideFont = nullptr;
    // Only compared, never used to reach the font.
    const IGUIFont* m_lastBreakFont = nullptr;
    IOSOperator* m_operator = nullptr;
    // Blinking is timed from here: with a period of 700 ms the cursor shows for 350 ms and then
    // hides for 350.
    std::uint32_t m_blinkStartTime = 0;
    std::int32_t m_cursorPos = 0;
    std::int32_t m_hScrollPos = 0;
    std::int32_t m_vScrollPos = 0;
    std::uint32_t m_max = 0;
    bool m_wordWrap = false;
    bool m_multiLine = false;
    bool m_autoScroll = true;
    bool m_passwordBox = false;
    wchar_t m_passwordChar = L'*';
    EGUI_ALIGNMENT m_hAlign = EGUIA_UPPERLEFT;
    EGUI_ALIGNMENT m_vAlign = EGUIA_CENTER;
    std::vector<core::stringw> m_brokenText;
    // Runs parallel to m_brokenText, so both lists must be rebuilt together.
    std::vector<std::int32_t> m_brokenTextPositions;
    core::rect<std::int32_t> m_currentTextRect{0, 0, 1, 1};
    core::rect<std::int32_t> m_frameRect;
};

} // namespace travik::gui
