#pragma once

#include "engine/gui/IGUIStaticText.h"

#include <vector>

namespace travik::gui
{

// Word wrap breaks at blanks, hyphens and line breaks into lines narrower
// than the element less 6 pixels; a word wider than that gets a line of its
// own and is never split. A CR-LF pair counts as one break and loses its LF
// from the text.
class CGUIStaticText : public IGUIStaticText
{
public:
    CGUIStaticText(const wchar_t* text, bool border, IGUIEnvironment* environment, IGUIElement* parent,
                   std::int32_t id, const core::rect<std::int32_t>& rectangle, bool background = false);
    ~CGUIStaticText() override;

    void draw() override;
    void setText(const wchar_t* text) override;
    void updateAbsolutePosition() override;
    void setOverrideFont(IGUIFont* font) override;
    IGUIFont* getOverrideFont() const override { return m_overrideFont; }
    void setOverrideColor(video::SColor color) override
    {
        m_overrideColor = color;
        m_overrideColorEnabled = true;
    }
    video::SColor getOverrideColor() const override { return m_overrideColor; }
    void enableOverrideColor(bool enable) override { m_overrideColorEnabled = enable; }
    bool isOverrideColorEnabled() const override { return m_overrideColorEnabled; }
    void setBackgroundColor(video::SColor color) override
    {
        m_backgroundColor = color;
        m_background = true;
    }
    void setDrawBackground(bool draw) override { m_background = draw; }
    void setDrawBorder(bool draw) override { m_border = draw; }
    void setTextAlignment(EGUI_ALIGNMENT horizontal, EGUI_ALIGNMENT vertical) override
    {
        m_hAlign = horizontal;
        m_vAlign = vertical;
    }
    EGUI_ALIGNMENT getHorizontalAlignment() const { return m_hAlign; }
    EGUI_ALIGNMENT getVerticalAlignment() const { return m_vAlign; }
    void setWordWrap(bool enable) override;
    bool isWordWrapEnabled() const override { return m_wordWrap; }
    std::int32_t getTextHeight() const override;
    std::int32_t getTextWidth() const override;
    // The lines of the last word wrap.
    const std::vector<core::stringw>& getBrokenText() const { return m_brokenText; }

    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

private:
    IGUIFont* activeFont() const;
    std::int32_t lineHeight(IGUIFont* font) const;
    void breakText();

    std::vector<core::stringw> m_brokenText;
    bool m_border;
    EGUI_ALIGNMENT m_hAlign = EGUIA_UPPERLEFT;
    EGUI_ALIGNMENT m_vAlign = EGUIA_UPPERLEFT;
    bool m_overrideColorEnabled = false;
    bool m_wordWrap = false;
    bool m_background;
    video::SColor m_overrideColor{255, 255, 255, 101};
    video::SColor m_backgroundColor{210, 210, 210, 101};
    IGUIFont* m_overrideFont = nullptr;
    // Only compared, never used: the font the lines were measured with.
    const IGUIFont* m_lastBreakFont = nullptr;
};

} // namespace travik::gui
