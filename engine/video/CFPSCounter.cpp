/*
 * Adds each frame to the running window, overwrites the last-frame counts and, once the window is
 * long enough, recomputes both rates and starts a new window at that frame.
 */
#include "engine/video/CFPSCounter.h"

#include <cmath>

namespace travik::video
{

namespace
{

constexpr std::uint32_t MinimumWindow = 1500;

// Rounds up: 91 frames in 1500 ms give 60.67, reported as 61.
std::int32_t perSecond(std::uint32_t count, float inverseElapsed)
{
    const std::uint32_t scaled = count * 1000u;
    return static_cast<std::int32_t>(std::ceil(static_cast<float>(scaled) * inverseElapsed));
}

} // namespace

void CFPSCounter::registerFrame(std::uint32_t now, std::uint32_t primitives, std::uint32_t drawCalls,
                                std::uint32_t drawCalls2D, std::uint32_t textureBindings)
{
    ++m_windowFrames;
    m_primitiveTotal += primitives;
    m_windowPrimitives += primitives;
    m_primitives = primitives;
    m_drawCalls = drawCalls;
    m_drawCalls2D = drawCalls2D;
    m_textureBindings = textureBindings;

    // Unsigned subtraction keeps the elapsed time right when the millisecond clock wraps past
    // zero.
    const std::uint32_t elapsed = now - m_windowStart;
    if (elapsed < MinimumWindow)
    {
        return;
    }
    const float inverseElapsed = 1.0f / static_cast<float>(elapsed);
    m_fps = perSecond(m_windowFrames, inverseElapsed);
    m_primitiveAverage = perSecond(m_windowPrimitives, inverseElapsed);
    m_windowFrames = 0;
    m_windowPrimitives = 0;
    m_windowStart = now;
}

} // namespace travik::video
