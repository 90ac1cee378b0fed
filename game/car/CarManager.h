// The player-car catalogue, in its first form: none is loaded.
#pragma once

#include "game/base/Singleton.h"

class BaseCarManager
{
public:
    virtual ~BaseCarManager() = default;
};

class CarManager : public BaseCarManager, public Singleton<CarManager>
{
public:
    void InitCarMng() { GameTrace::Note("CarManager::InitCarMng"); }
};
