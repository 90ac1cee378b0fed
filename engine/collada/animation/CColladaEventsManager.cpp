#include "engine/collada/animation/CColladaEventsManager.h"

#include "engine/collada/animation/SColladaAnimationAccessor.h"
#include "engine/core/Printer.h"

#include <algorithm>
#include <cstring>

namespace travik::collada
{

void FxEchoNotHandledEvents(const STriggeredEvent& event, void*)
{
    os::Printer::log("Warning - Event not handled : See collada::CSceneNodeAnimator::setEventsCallback",
                     ELL_INFORMATION);
    os::Printer::log(event.name ? event.name : "", ELL_INFORMATION);
}

bool CEventsManager::known() const
{
    return m_events.timeEncoding == EKT_FRAMES_U8 || m_events.timeEncoding == EKT_FRAMES_U16 ||
           m_events.timeEncoding == EKT_MILLISECONDS;
}

// A key's time in the units the search compares: frames or milliseconds.
// Times and ranges come from the file, so the steps around them are taken in
// 64 bits and results are kept to the 32-bit range.
namespace
{
float compared(std::uint32_t encoding, std::int64_t t)
{
    return encoding == EKT_MILLISECONDS ? static_cast<float>(t) : static_cast<float>(t) / kMsPerFrame;
}

std::int32_t toTime(float ms)
{
    // The largest float below 2^31.
    constexpr float Highest = 2147483520.0f;
    return static_cast<std::int32_t>(std::clamp(ms, -2147483648.0f, Highest));
}
} // namespace

float CEventsManager::keyTime(std::int32_t k) const
{
    const float key = m_events.keyTimes[k];
    return m_events.timeEncoding == EKT_MILLISECONDS ? key : key * kMsPerFrame;
}

std::int32_t CEventsManager::firstAfter(std::int64_t t) const
{
    if (!known())
    {
        return 1;
    }
    const float x = compared(m_events.timeEncoding, t);
    std::int32_t k = 0;
    while (k < count() && !(x < m_events.keyTimes[k]))
    {
        ++k;
    }
    return k;
}

std::int32_t CEventsManager::lastAtOrBefore(std::int64_t t) const
{
    if (!known())
    {
        return 0;
    }
    const float x = compared(m_events.timeEncoding, t);
    std::int32_t k = count() - 1;
    while (k >= 0 && !(m_events.keyTimes[k] <= x))
    {
        --k;
    }
    return k;
}

void CEventsManager::dispatchEvents(std::int32_t first, std::int32_t last, std::int64_t now) const
{
    if (first < 0)
    {
        first = 0;
    }
    if (last >= count())
    {
        last = count() - 1;
    }
    for (std::int32_t k = first; k <= last; ++k)
    {
        const std::int32_t delay = toTime(static_cast<float>(now) - keyTime(k));
        for (std::int32_t n = 0; n < static_cast<std::int32_t>(m_events.names[k].size()); ++n)
        {
            m_callback({delay, m_events.names[k][n]}, m_userData);
        }
    }
}

void CEventsManager::onUpdate(std::int32_t previous, std::int32_t current, std::int32_t rangeStart,
                              std::int32_t rangeEnd)
{
    if (previous == current || !m_callback)
    {
        return;
    }
    std::int32_t first = firstAfter(std::int64_t{previous} - 1);
    const std::int32_t last = lastAtOrBefore(current);
    // A key exactly at the previous time went out with the previous step.
    if (first == m_lastDispatched)
    {
        ++first;
    }
    if (previous <= current)
    {
        dispatchEvents(first, last, current);
    }
    else
    {
        // Wrapped: the keys up to the range end as if time had gone on, then
        // those from the range start.
        dispatchEvents(first, lastAtOrBefore(rangeEnd), std::int64_t{rangeEnd} - rangeStart + current);
        dispatchEvents(firstAfter(std::int64_t{rangeStart} - 1), last, current);
    }
    m_lastDispatched = last;
}

void CEventsManager::onUpdate(std::int32_t from, std::int32_t to)
{
    if (m_callback)
    {
        dispatchEvents(firstAfter(from), lastAtOrBefore(to), to);
    }
}

std::int32_t CEventsManager::getEventTimeFromEventName(const char* name) const
{
    if (!known())
    {
        return 0;
    }
    std::int32_t time = -1;
    for (std::int32_t k = 0; k < count(); ++k)
    {
        for (std::int32_t n = 0; n < static_cast<std::int32_t>(m_events.names[k].size()); ++n)
        {
            const char* candidate = m_events.names[k][n];
            if (name && candidate && std::strcmp(candidate, name) == 0)
            {
                time = toTime(keyTime(k));
            }
        }
    }
    return time;
}

} // namespace travik::collada
