// Unlockable items, in their first form: an empty manager.
#pragma once

#include "game/base/Singleton.h"

class TuningManager : public Singleton<TuningManager>
{
public:
    void IUL_Init() { GameTrace::Note("TuningManager::IUL_Init"); }
};
