#pragma once

#include "engine/gui/IGUIStaticText.h"

namespace travik::gui
{

// The label the environment shows as its tool tip: background, flat border
// and one block of text in the override or the skin's font. Lines break only
// where the text does.
class CGUIStaticText : public IGUIStaticText
{
public:
    CGUIStaticText(const wchar_t* text, bool border, IGUIEnvironment* environment, IGUIElement* parent,
                   std::int32_t id, const core::rect<std::int32_t>& rectangle, bool background = false);
    ~CGUIStaticText() override;

    void draw() override;
    void setOverrideFont(IGUIFont* font) override;
    IGUIFont* getOverrideFont() const override { return m_overrideFont; }
    void setOverrideColor(video::SColor color) override
    {
        m_overrideColor = color;
        m_overrideColorEnabled = true;
    }
    void setBackgroundColor(video::SColor color) override
    {
        m_backgroundColor = color;
        m_background = true;
    }
    void setDrawBackground(bool draw) override { m_background = draw; }
    void setDrawBorder(bool draw) override { m_border = draw; }
    void setWordWrap(bool enable) override { m_wordWrap = enable; }
    std::int32_t getTextHeight() const override;

private:
    IGUIFont* activeFont() const;

    IGUIFont* m_overrideFont = nullptr;
    video::SColor m_overrideColor;
    video::SColor m_backgroundColor;
    bool m_overrideColorEnabled = false;
    bool m_border;
    bool m_background;
    bool m_wordWrap = false;
};

} // namespace travik::gui
