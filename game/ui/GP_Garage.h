// The two pages of the 3D garage: the walk through the garage (menu 19:
// first-person camera moved by the pad, the movie's joystick and finger
// drags; slots picked by touch) and the close look at one slot's car (menu
// 20: previous and next step through the owned cars after the first
// second; back returns to the walk).
#pragma once

#include "game/front/BaseState.h"

#include <vector>

class GP_Garage : public GP_Base
{
public:
    void ExecuteGPOn3DLoad() override;
    void ExecuteGPInit() override;
    void ExecuteGPUpdate(int dt) override;
    void ExecuteSetGameData(const char* title, flint::FlashFX::Data& data) override;
    void ExecuteTouch(eTouchEvents kind, int x, int y, int touchId) override;
    void ExecuteGamePad(eGamePadActions slot, int pad) override;
    void ExecuteGPClose() override {}
    // The slots 1-9 that hold no car, in ascending order.
    static void GetListOfAvailableSlots(std::vector<int>& slots);
};

class GP_GarageCarView : public GP_Base
{
public:
    void ExecuteGPUpdate(int dt) override;
    void ExecuteSetGameData(const char* title, flint::FlashFX::Data& data) override;
    void ExecuteFlashEvent(ZavovoZO::Event& event) override;
    void ExecuteGamePad(eGamePadActions slot, int pad) override;
};
