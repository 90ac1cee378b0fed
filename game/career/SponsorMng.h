// Unlockable items, in their first form: an empty manager.
#pragma once

#include "game/base/Singleton.h"

class SponsorMng : public Singleton<SponsorMng>
{
public:
    void IUL_Init() { GameTrace::Note("SponsorMng::IUL_Init"); }
};
