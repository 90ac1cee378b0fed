// One virtual game pad of 32 buttons: what is held, and what was pressed and
// released in the current frame.
#pragma once

#include <cstdint>

enum eGamePadActions
{
    GAMEPAD_PRESSED = 0,
    GAMEPAD_HELD = 1,
    GAMEPAD_RELEASED = 2,
    GAMEPAD_PENDING_PRESS = 3,
    GAMEPAD_PENDING_RELEASE = 4,
    GAMEPAD_ACTION_COUNT = 5,
};

class GamePadManager
{
public:
    GamePadManager();
    virtual ~GamePadManager();

    // Records a press or a release of the buttons of the mask, for the next
    // frame step. Only pad 0 exists.
    void GamePadEvt(bool pressed, std::uint32_t mask, int pad);
    // The frame step: the pending masks become the frame's masks; at most one
    // press call and one release call, the press call first, showing no
    // release of the frame.
    void ProcessGamePads();
    std::uint32_t GetGamePadAction(eGamePadActions action, int pad) const;
    // True when the mask, read as a signed number, is above zero and shares a
    // button with the mask of the action.
    bool IsGamePadButtonActive(eGamePadActions action, std::uint32_t mask, int pad) const;
    void ResetGamePad();
    void ClearAllGamePads();

    virtual int OnGamePadAction(eGamePadActions action, int pad) = 0;

private:
    std::uint32_t m_masks[GAMEPAD_ACTION_COUNT] = {};
};
