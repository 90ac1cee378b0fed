// The front end's small pages: the main menu's (the splash screen's
// language mark, the buy button without a car), the career menu's (fills its
// cup list when it opens), the career transitions', the information page's
// (its movie closes it through "closeInfoMenu"), the first-language
// screen's (any button goes on to the splash screen) and the multiplayer
// page's (where its movie opens after a race or a sign-in ends, and the
// weekly challenge's track on the keys 1 and 2).
#pragma once

#include "game/front/BaseState.h"

class GP_Main : public GP_Base
{
public:
    // The window's space key and F7 in the key layout.
    static constexpr unsigned PAD_SPACE = 0x200u;
    static constexpr unsigned PAD_F7 = 0x100000u;
    void ExecuteGPInit() override;
    void ExecuteFlashEvent(ZavovoZO::Event& event) override;
    // Space alone starts a race with the current settings, every opponent in
    // the player's car model; F7 alone opens the bare main menu.
    void ExecuteGamePad(eGamePadActions action, int pad) override;
};

class GP_Career : public GP_Base
{
public:
    void ExecuteGPInit() override;
};

class GP_CareerTrans : public GP_Base
{
public:
    explicit GP_CareerTrans(bool toMainMenu) : m_toMainMenu(toMainMenu) {}
    void ExecuteOnCamAnimEnd() override;
    // True: the transition ends on the main menu (5), else on the career (7).
    bool m_toMainMenu;
};

class GP_Info : public GP_Base
{
public:
    static constexpr int FLASH_INFO = 21;
    void ExecuteGPInit() override;
    // The page is opened from a menu, and closing it goes back there (the
    // main menu when it was opened from nowhere else).
    static void OpenFrom(int menu);
    static int ReturnMenu() { return s_returnMenu; }
    static void Close();

private:
    static int s_returnMenu;
};

class GP_InitLanguage : public GP_Base
{
public:
    void ExecuteSetGameData(const char* title, flint::FlashFX::Data& data) override;
};

class GP_Multiplayer : public GP_Base
{
public:
    static constexpr int FLASH_MULTIPLAYER = 4;
    // The digit keys 1 and 2 of the key layout.
    static constexpr unsigned PAD_KEY_1 = 0x8000000u;
    static constexpr unsigned PAD_KEY_2 = 0x10000000u;
    void ExecuteGPInit() override;
    void ExecuteGamePad(eGamePadActions action, int pad) override;
    // The car previews of the lobby and of the weekly challenge: the 3D
    // scene shows the car, the movie's clips only keep its place.
    static void RenderCarMultiLobby(flint::render_state&, void*) {}
    static void RenderCarAcademy(flint::render_state&, void*) {}
};
