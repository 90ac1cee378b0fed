/*
 * Advances a playing position by the scaled difference between successive clock values and wraps
 * or stops it at the edge of the range. The position lives in float seconds, and update derives
 * the millisecond time from it last. setClip and jumpTo clear m_started, so the next update only
 * takes a new clock reading and the time spent before it is not played.
 */
#include "engine/collada/animation/CColladaTimelineController.h"

#include <cmath>
#include <cstdint>
#include <strings.h>

namespace travik::collada
{

namespace
{

// Seconds as whole milliseconds, held inside the 32-bit range (a time far
// outside it, or not a number, has no meaning for the clips).
std::int32_t toMilliseconds(float seconds)
{
    const float ms = 1000.0f * seconds;
    if (ms != ms)
    {
        return 0;
    }
    // The bound is 2 to the power 31, which a float holds exactly, unlike INT32_MAX. Converting a
    // value at or above it would be undefined.
    if (ms >= 2147483648.0f)
    {
        return INT32_MAX;
    }
    return ms < -2147483648.0f ? INT32_MIN : static_cast<std::int32_t>(ms);
}

} // namespace

void CTimelineController::setSeconds()
{
    m_rangeStartSeconds = static_cast<float>(m_rangeStart) / 1000.0f;
    // Ranges come from files: their length may not fit 32 bits.
    m_rangeLengthSeconds = static_cast<float>(std::int64_t{m_rangeEnd} - m_rangeStart) / 1000.0f;
}

void CTimelineController::update(std::int32_t clockMs)
{
    const float now = static_cast<float>(clockMs) / 1000.0f;
    float step = 0.0f;
    if (!m_started)
    {
        // The first update after a (re)start only records the clock.
        m_started = true;
    }
    else
    {
        step = (now - m_lastRealTime) * m_scale;
        m_currentSeconds += step;
    }
    m_lastRealTime = now;

    const bool forward = step >= 0.0f;
    const float limit = static_cast<float>(forward ? m_rangeEnd : m_rangeStart) / 1000.0f;
    // Playing backward, the edge is the range start and the wrap continues from the end. For a
    // range of 0 to 1 second, 1.2 wraps to 0 + 0.2, and -0.2 wraps to 1 + (-0.2) = 0.8, as fmod
    // keeps the sign.
    const float wrapBase = forward ? m_rangeStartSeconds : m_rangeStartSeconds + m_rangeLengthSeconds;
    const bool passed = forward ? m_currentSeconds > limit : m_currentSeconds < limit;
    if (passed)
    {
        if (m_loop)
        {
            // fmod by zero would give a NaN position, so an empty range stays at its edge. A step
            // across several lengths still calls the callback once.
            const float r =
                m_rangeLengthSeconds == 0.0f ? 0.0f : std::fmod(m_currentSeconds - limit, m_rangeLengthSeconds);
            m_currentSeconds = wrapBase + r;
            if (m_endCallback)
            {
                m_endCallback(this, m_endUserData);
            }
        }
        else
        {
            m_currentSeconds = limit;
            endReached();
        }
    }
    m_currentTime = toMilliseconds(m_currentSeconds);
}

// Each update past the edge comes here, but the callback runs once until jumpTo or setClip clears
// the flag.
void CTimelineController::endReached()
{
    if (!m_endReached)
    {
        m_endReached = true;
        if (m_endCallback)
        {
            m_endCallback(this, m_endUserData);
        }
    }
}

void CTimelineController::jumpTo(std::int32_t ms)
{
    m_currentTime = ms;
    m_currentSeconds = static_cast<float>(ms) / 1000.0f;
    m_endReached = false;
    m_started = false;
}

void CTimelineController::setClip(std::int32_t index)
{
    if (index < 0 || index >= getClipCount())
    {
        return;
    }
    m_clip = index;
    m_endReached = false;
    m_started = false;
    m_rangeStart = getCurrentClipStart();
    m_rangeEnd = getCurrentClipEnd();
    setSeconds();
    m_currentSeconds = static_cast<float>(m_rangeStart) / 1000.0f;
    m_currentTime = m_rangeStart;
}

std::int32_t CTimelineController::setClip(const char* name)
{
    const std::int32_t index = getClipIndex(name);
    if (index >= 0)
    {
        setClip(index);
    }
    return index;
}

// Ignores case and returns the first match, so a later clip with the same name is reachable only
// by index.
std::int32_t CTimelineController::getClipIndex(const char* name) const
{
    if (!name)
    {
        return -1;
    }
    for (std::size_t i = 0; i < m_clips.size(); ++i)
    {
        if (m_clips[i].name && strcasecmp(m_clips[i].name, name) == 0)
        {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

std::int32_t CTimelineController::getClipStart(std::int32_t i) const
{
    return i >= 0 && i < getClipCount() ? m_clips[i].start : 0;
}

std::int32_t CTimelineController::getClipEnd(std::int32_t i) const
{
    return i >= 0 && i < getClipCount() ? m_clips[i].end : 0;
}

const char* CTimelineController::getClipName(std::int32_t i) const
{
    return i >= 0 && i < getClipCount() ? m_clips[i].name : nullptr;
}

void CTimelineController::setRange(std::int32_t start, std::int32_t end, bool jump)
{
    if (m_clips.empty())
    {
        m_rangeStart = start;
        m_rangeEnd = end;
        setSeconds();
    }
    // With a library the given range was ignored, so the jump goes to the start of the range
    // already playing.
    if (jump)
    {
        jumpTo(m_rangeStart);
    }
}

} // namespace travik::collada
