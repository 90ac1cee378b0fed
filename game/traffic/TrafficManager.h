// The traffic catalogue (the 9 traffic vehicle kinds from their ".traffic"
// packs, which hold no info, decal or string entry) and the traffic cars of
// the current race.
#pragma once

#include "game/base/BaseCarManager.h"
#include "game/base/Singleton.h"

#include <vector>

class TrafficCar;

class TrafficManager : public BaseCarManager, public Singleton<TrafficManager>
{
public:
    // Loads the 9 records from their ".traffic" packs.
    void InitCarMng()
    {
        GameTrace::Note("TrafficManager::InitCarMng");
        BaseCarManager::InitCarMng("", ".traffic");
    }
    void InitCarMng(const char* folder, const char* extension) override
    {
        BaseCarManager::InitCarMng(folder, extension);
    }

    int GetMaxFileIds() const override { return 3; }
    int GetInfoId() const override { return -1; }
    int GetObjectId() const override { return 2; }
    int GetTorqueId() const override { return 1; }
    int GetAttributeId() const override { return 0; }
    int GetDecalId() const override { return -1; }
    int GetStringId() const override { return -1; }

    int GetTrafficCount() const { return static_cast<int>(m_trafficCars.size()); }
    // The traffic car of that index, or null.
    TrafficCar* GetTrafficCar(int index) const
    {
        return index >= 0 && index < GetTrafficCount() ? m_trafficCars[static_cast<std::size_t>(index)]
                                                       : nullptr;
    }

    std::vector<TrafficCar*> m_trafficCars;
};
