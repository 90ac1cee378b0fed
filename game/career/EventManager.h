// The career events, in their first form: no events are loaded, and a test
// can give an event its four parameters.
#pragma once

#include "game/base/Singleton.h"

#include <array>
#include <map>

class EventManager : public Singleton<EventManager>
{
public:
    void Init() { GameTrace::Note("EventManager::Init"); }
    // Parameter 1 to 4 of an event; 0 for what is not there.
    int GetEventParam(int event, int index) const
    {
        const auto found = m_params.find(event);
        if (found == m_params.end() || index < 1 || index > 4)
            return 0;
        return found->second[index - 1];
    }

    // The event records the loading screen reads, in their first form: by
    // event index, its id, track id, loading tip and the values of the four
    // bonus kinds (-1 where the event has none).
    struct EventRecord
    {
        int id = 0;
        int trackId = 0;
        int loadingTip = -1;
        std::array<int, 4> bonus = {-1, -1, -1, -1};
    };
    int GetEventIndexByID(int id) const
    {
        for (const auto& [index, record] : m_events)
            if (record.id == id)
                return index;
        return -1;
    }
    int GetEventTrackID(int event) const
    {
        const auto found = m_events.find(event);
        return found == m_events.end() ? 0 : found->second.trackId;
    }
    int GetLoadingTipStringID(int event) const
    {
        const auto found = m_events.find(event);
        return found == m_events.end() ? -1 : found->second.loadingTip;
    }
    // The next bonus kind after the given one (-1 to start) that the event
    // has; -1 when none.
    int GetNextBonusType(int event, int kind) const
    {
        const auto found = m_events.find(event);
        if (found == m_events.end())
            return -1;
        for (int next = kind < 0 ? 0 : kind + 1; next < 4; ++next)
            if (found->second.bonus[static_cast<std::size_t>(next)] >= 0)
                return next;
        return -1;
    }
    int GetBonusParam(int event, int kind) const
    {
        const auto found = m_events.find(event);
        if (found == m_events.end() || kind < 0 || kind > 3)
            return 0;
        return found->second.bonus[static_cast<std::size_t>(kind)];
    }

    std::map<int, std::array<int, 4>> m_params;
    std::map<int, EventRecord> m_events;
};
