// The menu table: every screen of the game is a menu, and its row says which
// state runs it, which page that state shows, which 3D scene is loaded, which
// camera set-up and Flash configuration it uses and how the race counts it.
// The state and page registries hold the one object of every state and page
// for the whole run.
#pragma once

#include "game/base/GameIds.h"

class BaseState;
class GP_Base;

// Scene-file names with a meaning of their own.
inline constexpr const char* NO_LOADED_SCENE = "NO_LOADED_SCENE";
inline constexpr const char* TRACK_SCENE = "TRACK_SCENE";

// Race kinds: 0 menu, 1 race not running, 2 race running, 3 race won,
// 4 crash sequence.
struct sMenuRow
{
    int raceKind;
    int state;
    int page;
    const char* sceneFile;
    int camInfo;
    int flashConfig;
    int selectConfig;
    const char* param;
    bool locked;
};

extern const sMenuRow aMenuData[MENU_COUNT];

struct sStateInfo
{
    BaseState* state;
    bool push;
};

struct sMenuData
{
    static constexpr int STATE_COUNT = 6;
    static constexpr int PAGE_COUNT = 30;

    // The states and pages are made by MenuDataInit (game/app/MenuRows.h).
    static void MenuDataRelease();
    static sStateInfo aStateInfoData[STATE_COUNT];
    static GP_Base* aGameplayInfoData[PAGE_COUNT];
};

// The row of a menu; the row of menu 0 for a value outside the table.
const sMenuRow& MenuRow(int menu);
// The state of a menu's row, null for menu 0 or before the registry is made.
BaseState* MenuState(int menu);
// The page of a menu's row, null for a row without a page.
GP_Base* MenuPage(int menu);
