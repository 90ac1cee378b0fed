// The career's cups, in their first form: an empty manager.
#pragma once

#include "game/base/Singleton.h"

class CareerManager : public Singleton<CareerManager>
{
public:
    void Init() { GameTrace::Note("CareerManager::Init"); }
};
