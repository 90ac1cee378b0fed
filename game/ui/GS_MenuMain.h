// The main-menu state, in its first form: its name, and the garage car it
// shows (none yet).
#pragma once

#include "game/states/BaseState.h"

class RaceCar;

class GS_MenuMain : public BaseState
{
public:
    const char* GetName() const override { return "GS_MenuMain"; }
    RaceCar* GetGarageCar() const { return m_garageCar; }

    RaceCar* m_garageCar = nullptr;
};
