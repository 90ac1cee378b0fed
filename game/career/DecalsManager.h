// The 24 decals' unlock states (decal ids are items 0 to 23).
#pragma once

#include "game/base/Singleton.h"
#include "game/career/IUnlockable.h"

class DecalsManager : public Singleton<DecalsManager>, public IUnlockable
{
public:
    static constexpr int DECAL_COUNT = 24;
    void IUL_Init() override
    {
        GameTrace::Note("DecalsManager::IUL_Init");
        InitStates(DECAL_COUNT);
    }
    // Every decal unlocked (state 1), whatever its state was.
    void UnlockAll()
    {
        for (int i = 0; i < IUL_GetCount(); ++i)
            IUL_SetState(i, STATE_OPEN);
    }
};
