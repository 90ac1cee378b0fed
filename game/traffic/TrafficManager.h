// The traffic catalogue and cars, in their first form: none are loaded.
#pragma once

#include "game/base/Singleton.h"

#include <vector>

class TrafficCar;

class TrafficManager : public Singleton<TrafficManager>
{
public:
    void InitCarMng() { GameTrace::Note("TrafficManager::InitCarMng"); }
    int GetTrafficCount() const { return static_cast<int>(m_trafficCars.size()); }
    // The traffic car of that index, or null.
    TrafficCar* GetTrafficCar(int index) const
    {
        return index >= 0 && index < GetTrafficCount() ? m_trafficCars[static_cast<std::size_t>(index)] : nullptr;
    }

    std::vector<TrafficCar*> m_trafficCars;
};
