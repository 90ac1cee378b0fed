// Unlockable items, in their first form: an empty manager.
#pragma once

#include "game/base/Singleton.h"

class DecalsManager : public Singleton<DecalsManager>
{
public:
    void IUL_Init() { GameTrace::Note("DecalsManager::IUL_Init"); }
};
