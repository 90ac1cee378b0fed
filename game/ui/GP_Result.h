// The screens after a single-player race: the result screen counting up
// the money of the race row by row, then the unlocks, the next career
// event or the retry screen; and the next-event and retry screens, which
// show the coming (or the same) event's track and race type and start the
// race again.
#pragma once

#include "game/front/BaseState.h"

#include <cstdint>

class GP_Result : public GP_Base
{
public:
    static constexpr int FLASH_RESULT = 12;
    // One counter step per full 33 ms; a row shows step/15 of its amount.
    static constexpr int STEP_MS = 33;
    static constexpr int STEPS = 15;

    void ExecuteGPInit() override;
    void ExecuteGPUpdate(int dt) override;
    void ExecuteSetGameData(const char* title, flint::FlashFX::Data& data) override;

    // The way on from the result screen: the unlocks when something was
    // unlocked, the next event after a won career event that has one, the
    // career menu after the last, the retry screen otherwise.
    static void Leave();

    std::int32_t m_elapsed = 0;
    std::int32_t m_delay = 0;
    std::int32_t m_row = 0;
    std::int32_t m_step = 0;
};

class GP_NextEvent : public GP_Base
{
public:
    static constexpr int FLASH_NEXT = 15;
    void ExecuteGPInit() override;
    void ExecuteSetGameData(const char* title, flint::FlashFX::Data& data) override;
    void ExecuteGamePad(eGamePadActions action, int pad) override;
};

class GP_RetryEvent : public GP_Base
{
public:
    static constexpr int FLASH_RETRY = 16;
    void ExecuteGPInit() override;
    void ExecuteSetGameData(const char* title, flint::FlashFX::Data& data) override;
    void ExecuteGamePad(eGamePadActions action, int pad) override;
};

// Prepares the next career event (labels, track, race type) and selects the
// career menu: 1 when one was prepared. In a network game it returns to the
// lobby instead; without a next event it selects the main menu.
int SetNextEvent();
