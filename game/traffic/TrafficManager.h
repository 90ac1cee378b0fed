// The traffic catalogue and cars, in their first form: none are loaded.
#pragma once

#include "game/base/Singleton.h"

class TrafficManager : public Singleton<TrafficManager>
{
public:
    void InitCarMng() { GameTrace::Note("TrafficManager::InitCarMng"); }
};
