// The menu table, in its first form: for each of the 42 menus the state that
// runs it, whether the race counts it (its race kind) and whether it is
// locked. Pages, scenes, cameras and movies come with the state stack.
#pragma once

class BaseState;

enum eMenus
{
    MENU_NONE = 0,
    MENU_INIT = 1,
    MENU_MAIN = 3,
    MENU_SPLASH = 4,
    MENU_MULTIPLAYER = 8,
    MENU_RACE_TRACK_PREVIEW = 24,
    MENU_RACE_NORMAL = 28,
    MENU_RACE_WIN = 33,
    MENU_COUNT = 42,
};

// Race kinds: 0 menu, 1 race not running, 2 race running, 3 race won,
// 4 crash sequence.
struct sMenuRow
{
    int raceKind;
    int state;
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
    static void MenuDataInit();
    static void MenuDataRelease();
    static sStateInfo aStateInfoData[6];
};

// The row of a menu; the row of menu 0 for a value outside the table.
const sMenuRow& MenuRow(int menu);
