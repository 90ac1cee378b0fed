#pragma once

#include "engine/core/IReferenceCounted.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace travik::collada
{

// An event handed to the events callback: how long ago its key time lies
// and its name (text of the database image).
struct STriggeredEvent
{
    std::int32_t delay = 0;
    const char* name = nullptr;
};

using EventsCallback = void (*)(const STriggeredEvent& event, void* userData);

// The callback installed by default: logs that nobody handled the event.
void FxEchoNotHandledEvents(const STriggeredEvent& event, void* userData);

// The named events of a database at key times, resolved out of the image:
// times in the key-time encoding (1 and 3 frames, 4 milliseconds) and one
// list of names per key.
struct SEventTable
{
    std::uint32_t timeEncoding = 0;
    // Ascending key times as stored, each as a float.
    std::vector<float> keyTimes;
    // The names fired at each key, in order.
    std::vector<std::vector<const char*>> names;
};

class IEventsManager : public IReferenceCounted
{
public:
    virtual void onUpdate(std::int32_t from, std::int32_t to) = 0;
    virtual void onUpdate(std::int32_t previous, std::int32_t current, std::int32_t rangeStart,
                          std::int32_t rangeEnd) = 0;
    virtual std::int32_t getEventTimeFromEventName(const char* name) const = 0;
};

// Fires, for one animator, the events whose key times a timeline step
// passed, with the wrap of a looping range.
class CEventsManager : public IEventsManager
{
public:
    CEventsManager(EventsCallback callback, void* userData, const SEventTable& events)
        : m_callback(callback), m_userData(userData), m_events(events)
    {
    }

    void onUpdate(std::int32_t from, std::int32_t to) override;
    void onUpdate(std::int32_t previous, std::int32_t current, std::int32_t rangeStart,
                  std::int32_t rangeEnd) override;
    std::int32_t getEventTimeFromEventName(const char* name) const override;
    void dispatchEvents(std::int32_t first, std::int32_t last, std::int64_t now) const;

    std::int32_t getLastDispatched() const { return m_lastDispatched; }

private:
    std::int32_t firstAfter(std::int64_t t) const;
    std::int32_t lastAtOrBefore(std::int64_t t) const;
    bool known() const;
    std::int32_t count() const
    {
        return static_cast<std::int32_t>(std::min(m_events.keyTimes.size(), m_events.names.size()));
    }
    float keyTime(std::int32_t k) const;

    EventsCallback m_callback;
    void* m_userData;
    std::int32_t m_lastDispatched = -1;
    SEventTable m_events;
};

} // namespace travik::collada
