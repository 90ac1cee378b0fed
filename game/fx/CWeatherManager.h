// The weather, in its first form: no settings are loaded.
#pragma once

#include "game/base/Singleton.h"

class CWeatherManager : public Singleton<CWeatherManager>
{
public:
    void InitWeather() { GameTrace::Note("CWeatherManager::InitWeather"); }
};
