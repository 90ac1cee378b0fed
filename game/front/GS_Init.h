// The first game state: it shows nothing and, a tenth of a second after it
// starts, asks for the splash screen of the main menu.
#pragma once

#include "game/front/BaseState.h"

class GS_Init : public BaseState
{
public:
    const char* GetName() const override { return "GS_Init"; }
    void StateCreate() override;
    void StateUpdate(int dt) override;
    void StateRender() override {}

    // Milliseconds of the updates so far.
    int m_elapsed = 0;
};
