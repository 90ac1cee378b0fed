// The countdown page (menu 27): while the HUD counts down, the countdown
// cut-scene circles the player's car and the engines rev; when the cut-scene
// ends the camera blends into the race camera; at the go every car's
// chronometer starts on one game-clock value and the driving page follows.
#pragma once

#include "game/front/BaseState.h"

class GP_RaceCountDown : public GP_Base
{
public:
    static constexpr int NETWORK_WAIT_LIMIT = 40000; // ms
    static constexpr int COUNTDOWN_STEPS = 5;

    // The rev sound by opponents (0, 1, 2 or more) and the sound type of
    // the player's car (6 motorbike, 4 electric, any other a car).
    static int RevSound(int opponents, int soundType);

    void ExecuteGPOn3DLoad() override;
    void ExecuteGPInit() override;
    void ExecuteGPUpdate(int dt) override;
    void ExecuteGamePad(eGamePadActions action, int pad) override;
    void ExecuteOnCamAnimEnd() override;
    void ExecuteGPClose() override;

    int m_revSound = 17;
    int m_waitTime = 0;
};
