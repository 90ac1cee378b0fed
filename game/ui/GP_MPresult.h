// The result page after a network race or a weekly-challenge race: the
// movie lists the players' results and is asked to refresh them once a
// second; the page decides whether the way back to the lobby is offered
// and, when the player leaves, winds the multiplayer game back to the right
// screen of the multiplayer menu.
#pragma once

#include "game/front/BaseState.h"

class GP_MPresult : public GP_Base
{
public:
    static constexpr int FLASH_MP_RESULT = 13;
    static constexpr int REFRESH_MS = 1000;

    void ExecuteGPInit() override;
    void ExecuteGPUpdate(int dt) override;
    void ExecuteSetGameData(const char* title, flint::FlashFX::Data& data) override;
    void ExecuteGamePad(eGamePadActions action, int pad) override;

    // The lobby button is offered on the local network once every player's
    // result is in, never after a weekly-challenge race.
    static bool ShowLobbyButton();

    int m_refreshTimer = REFRESH_MS;

private:
    static void restartOnline();
};
