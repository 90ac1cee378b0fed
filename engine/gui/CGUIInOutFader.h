#pragma once

#include "engine/gui/IGUIInOutFader.h"

namespace travik::gui
{

// A finished fade in removes the overlay; a finished fade out keeps its end
// colour until another fade starts.
class CGUIInOutFader : public IGUIInOutFader
{
public:
    enum EAction : std::int32_t
    {
        EFA_NOTHING = 0,
        EFA_FADE_IN,
        EFA_FADE_OUT
    };

    CGUIInOutFader(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                   const core::rect<std::int32_t>& rectangle);

    video::SColor getColor() const override { return m_colors[1]; }
    void setColor(video::SColor color) override;
    void setColor(video::SColor first, video::SColor second) override;
    void fadeIn(std::uint32_t timeMs) override { start(EFA_FADE_IN, timeMs); }
    void fadeOut(std::uint32_t timeMs) override { start(EFA_FADE_OUT, timeMs); }
    bool isReady() const override;
    EAction getAction() const { return m_action; }
    video::SColor getFullColor() const { return m_fullColor; }
    video::SColor getTransparentColor() const { return m_transparentColor; }

    void draw() override;
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

private:
    void start(EAction action, std::uint32_t timeMs);

    std::uint32_t m_startTime = 0;
    std::uint32_t m_endTime = 0;
    EAction m_action = EFA_NOTHING;
    video::SColor m_colors[2];
    // Before the first fade: the default colours of a fade out.
    video::SColor m_fullColor{0, 0, 0, 0};
    video::SColor m_transparentColor{0, 0, 0, 255};
};

} // namespace travik::gui
