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

    std::map<int, std::array<int, 4>> m_params;
};
