/*
 * Holds the menu table and owns the state objects. A row's state number is an index into
 * aStateInfoData, so menu 28 has state 4, the GS_Race that MenuDataInit creates there.
 */
#include "game/states/MenuData.h"

#include "game/base/GameTrace.h"
#include "game/race/GS_Race.h"
#include "game/states/BaseState.h"
#include "game/ui/GS_MenuMain.h"

// clang-format off
const sMenuRow aMenuData[MENU_COUNT] = {
    {0, 0, false}, {0, 2, false}, {0, 5, false}, {0, 3, false}, {0, 3, false}, {0, 3, false}, {0, 3, false},
    {0, 3, false}, {0, 3, false}, {0, 3, false}, {0, 3, false}, {0, 3, false}, {0, 3, false}, {0, 3, false},
    {0, 3, false}, {0, 3, false}, {0, 3, false}, {0, 3, false}, {0, 3, false}, {0, 1, false}, {0, 1, false},
    {0, 3, false}, {0, 3, false}, {0, 3, false}, {1, 4, false}, {1, 4, false}, {1, 4, false}, {1, 4, false},
    {2, 4, false}, {4, 4, false}, {4, 4, false}, {2, 4, false}, {2, 4, false}, {3, 4, false}, {1, 4, false},
    {0, 1, false}, {0, 1, false}, {0, 1, false}, {0, 1, false}, {0, 1, false}, {0, 2, false}, {0, 3, false},
};
// clang-format on

sStateInfo sMenuData::aStateInfoData[6] = {};

void sMenuData::MenuDataInit()
{
    GameTrace::Note("sMenuData::MenuDataInit");
    // Releasing first lets the function run again without leaking the earlier states. Slot 0 is
    // never filled, so menu 0 leads to a null state.
    MenuDataRelease();
    aStateInfoData[1].state = new BaseState;
    aStateInfoData[2].state = new GS_Init;
    aStateInfoData[3].state = new GS_MenuMain;
    aStateInfoData[4].state = new GS_Race;
    aStateInfoData[5].state = new GS_Video;
}

void sMenuData::MenuDataRelease()
{
    for (sStateInfo& info : aStateInfoData)
    {
        delete info.state;
        // Clearing the pointer makes a second release harmless; state pointers taken from the
        // table earlier are no longer valid.
        info.state = nullptr;
    }
}

const sMenuRow& MenuRow(int menu)
{
    if (menu < 0 || menu >= MENU_COUNT)
        return aMenuData[0];
    return aMenuData[menu];
}
