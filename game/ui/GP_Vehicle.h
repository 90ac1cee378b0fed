// The two pages of the vehicle selection: the transition page of the
// main menu's car view, which hands over to the car view when its camera
// animation ends, and a free-look page whose pad buttons move the camera,
// change its field of view or switch menus.
#pragma once

#include "game/front/BaseState.h"

class GP_Vehicle_Trans : public GP_Base
{
public:
    void ExecuteOnCamAnimEnd() override;
};

class GP_Vehicle : public GP_Base
{
public:
    void ExecuteSetGameData(const char*, flint::FlashFX::Data&) override {}
    void ExecuteTouch(eTouchEvents kind, int x, int y, int touchId) override;
    void ExecuteGamePad(eGamePadActions slot, int pad) override;
};
