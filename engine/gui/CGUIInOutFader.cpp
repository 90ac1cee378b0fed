/*
 * Covers a rectangle with one colour that moves between two end colours over time. start() notes
 * the clock and the direction, setColor() sorts the two given colours into the pair that direction
 * needs, and draw() mixes the pair by the share of time left. A fade in switches itself off once
 * its time has passed, while a fade out goes on drawing.
 */
#include "engine/gui/CGUIInOutFader.h"

#include "engine/core/Timer.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/io/IAttributes.h"
#include "engine/video/C2DDriver.h"

#include <algorithm>

namespace travik::gui
{

CGUIInOutFader::CGUIInOutFader(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                               const core::rect<std::int32_t>& rectangle)
    : IGUIInOutFader(environment, parent, id, rectangle)
{
    setColor(video::SColor(0, 0, 0, 0));
}

void CGUIInOutFader::setColor(video::SColor color)
{
    video::SColor opaque = color;
    video::SColor clear = color;
    opaque.setAlpha(255);
    clear.setAlpha(0);
    setColor(opaque, clear);
}

void CGUIInOutFader::setColor(video::SColor first, video::SColor second)
{
    m_colors[0] = first;
    m_colors[1] = second;
    // With no fade chosen the pair in use stays as it is; start() calls this method again to fill
    // it.
    if (m_action == EFA_FADE_IN)
    {
        m_fullColor = first;
        m_transparentColor = second;
    }
    else if (m_action == EFA_FADE_OUT)
    {
        m_fullColor = second;
        m_transparentColor = first;
    }
}

void CGUIInOutFader::start(EAction action, std::uint32_t timeMs)
{
    m_startTime = os::Timer::getTime();
    m_endTime = m_startTime + timeMs;
    // The action must be set before setColor(), which picks the order of the pair by it.
    m_action = action;
    setColor(m_colors[0], m_colors[1]);
}

bool CGUIInOutFader::isReady() const
{
    return os::Timer::getTime() > m_endTime;
}

void CGUIInOutFader::draw()
{
    if (!isVisible() || m_action == EFA_NOTHING)
    {
        return;
    }
    const std::uint32_t now = os::Timer::getTime();
    if (now > m_endTime && m_action == EFA_FADE_IN)
    {
        m_action = EFA_NOTHING;
        return;
    }
    if (video::IVideoDriver* driver = m_environment != nullptr ? m_environment->getVideoDriver() : nullptr)
    {
        // The share runs from 1 at the start to 0 at the end: a 500 ms fade begun at 1000 gives
        // (1500 - 1200) / 500 = 0.6 at 1200. A fade of zero length skips the division and keeps 1
        // until the clock passes the end.
        float d = 1.0f;
        if (now > m_endTime)
        {
            d = 0.0f;
        }
        else if (m_endTime != m_startTime)
        {
            d = std::clamp(static_cast<float>(m_endTime - now) / static_cast<float>(m_endTime - m_startTime),
                           0.0f, 1.0f);
        }
        const video::SColor color = m_fullColor.getInterpolated(m_transparentColor, d);
        video::C2DDriver::draw2DRectangle(driver, color, m_absoluteRect, &m_absoluteClippingRect);
    }
    IGUIElement::draw();
}

void CGUIInOutFader::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const
{
    IGUIElement::serializeAttributes(out, options);
    out->addColor("FullColor", m_fullColor, false);
    out->addColor("TransColor", m_transparentColor, false);
}

void CGUIInOutFader::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    IGUIElement::deserializeAttributes(in, options);
    m_fullColor = in->getColor("FullColor");
    m_transparentColor = in->getColor("TransColor");
}

} // namespace travik::gui
