#include "game/front/MenuData.h"

#include "game/base/GameTrace.h"
#include "game/front/BaseState.h"
#include "platform/hooks/AllocHooks.h"

#include <new>

namespace
{

constexpr const char* kGarage = "Garage.bdae";
constexpr const char* kNewGarage = "NewGarage.bdae";

} // namespace

// clang-format off
const sMenuRow aMenuData[MENU_COUNT] = {
    // kind state page scene            cam flash select param        locked
    {0, 0,  0, NO_LOADED_SCENE,  0,  0, 0, nullptr,     false}, // 0 no menu
    {0, 2,  0, NO_LOADED_SCENE,  0,  0, 0, nullptr,     false}, // 1 initial state
    {0, 5,  0, NO_LOADED_SCENE,  0,  0, 0, "logo.m4v",  false}, // 2 video state
    {0, 3,  1, kGarage,          1,  2, 0, nullptr,     false}, // 3 main menu
    {0, 3,  1, kGarage,          1,  1, 0, nullptr,     false}, // 4 splash screen
    {0, 3,  1, kGarage,          2,  2, 0, nullptr,     false}, // 5 main menu
    {0, 3,  1, kGarage,          2,  3, 0, nullptr,     false}, // 6 main menu with its sub-menus
    {0, 3, 20, kGarage,          3,  4, 0, nullptr,     false}, // 7 career
    {0, 3, 21, kGarage,          3,  5, 0, nullptr,     false}, // 8 multiplayer
    {0, 3,  1, kGarage,          3,  7, 0, nullptr,     false}, // 9 car selection
    {0, 3,  5, kGarage,          4,  8, 1, nullptr,     false}, // 10 transition to tuning
    {0, 3,  1, kGarage,          4,  8, 1, nullptr,     false}, // 11 tuning
    {0, 3,  1, kGarage,          4, 17, 1, nullptr,     false}, // 12 tuning view
    {0, 3, 25, kGarage,          4,  9, 1, nullptr,     false}, // 13 car customisation
    {0, 3,  1, kGarage,          4, 10, 1, nullptr,     false}, // 14 tuning shop
    {0, 3,  1, kGarage,          3, 11, 0, nullptr,     false}, // 15 multiplayer car selection
    {0, 3, 25, kGarage,          3, 12, 0, nullptr,     false}, // 16 multiplayer car customisation
    {0, 3,  1, kGarage,          3, 13, 0, nullptr,     false}, // 17 multiplayer tuning shop
    {0, 3, 24, kGarage,          6, 14, 0, nullptr,     false}, // 18 options
    {0, 1,  2, kNewGarage,      10, 15, 0, nullptr,     false}, // 19 3D garage
    {0, 1,  3, kNewGarage,      13, 16, 0, nullptr,     false}, // 20 garage car view
    {0, 3,  1, kGarage,          3,  6, 0, nullptr,     false}, // 21 quick race
    {0, 3, 28, kGarage,          2, 31, 0, nullptr,     false}, // 22 first choice of language
    {0, 3, 29, kGarage,          2, 32, 0, nullptr,     false}, // 23 information
    {1, 4,  6, TRACK_SCENE,     15, 18, 0, nullptr,     false}, // 24 race: track preview
    {1, 4,  7, TRACK_SCENE,     11, 20, 0, nullptr,     false}, // 25 race: hints
    {1, 4,  8, TRACK_SCENE,     14, 20, 0, nullptr,     false}, // 26 race: start
    {1, 4,  9, TRACK_SCENE,     14, 21, 0, nullptr,     false}, // 27 race: countdown
    {2, 4, 10, TRACK_SCENE,     11, 22, 0, nullptr,     false}, // 28 race: driving
    {4, 4, 11, TRACK_SCENE,     11, 23, 0, nullptr,     false}, // 29 race: crash
    {4, 4, 12, TRACK_SCENE,     11, 24, 0, nullptr,     false}, // 30 race: opponent crash
    {2, 4, 13, TRACK_SCENE,     11, 22, 0, nullptr,     false}, // 31 race: scripted event
    {2, 4, 14, TRACK_SCENE,     12, 22, 0, nullptr,     false}, // 32 race: jump
    {3, 4, 15, TRACK_SCENE,     13, 19, 0, nullptr,     false}, // 33 race: won
    {1, 4, 16, TRACK_SCENE,     13, 25, 0, nullptr,     false}, // 34 race: lost
    {0, 1, 17, NO_LOADED_SCENE,  0, 26, 0, nullptr,     false}, // 35 race result
    {0, 1, 18, NO_LOADED_SCENE,  0, 27, 0, nullptr,     false}, // 36 multiplayer race result
    {0, 1, 19, NO_LOADED_SCENE,  0, 28, 0, nullptr,     false}, // 37 unlocks
    {0, 1, 26, NO_LOADED_SCENE,  0, 29, 0, nullptr,     false}, // 38 next career event
    {0, 1, 27, NO_LOADED_SCENE,  0, 30, 0, nullptr,     false}, // 39 retry career event
    {0, 2,  0, NO_LOADED_SCENE,  0,  0, 0, nullptr,     false}, // 40 second row of the initial state
    {0, 3,  1, kGarage,          0,  0, 0, nullptr,     false}, // 41 main menu without camera or movies
};
// clang-format on

sStateInfo sMenuData::aStateInfoData[STATE_COUNT] = {};
GP_Base* sMenuData::aGameplayInfoData[PAGE_COUNT] = {};

namespace
{

template <class T> void freeFromRegistry(T*& object)
{
    if (!object)
        return;
    // The objects are destroyed as well as freed: a state or page may hold
    // memory of its own by the end of the run.
    object->~T();
    CustomFree(object);
    object = nullptr;
}

} // namespace

void sMenuData::MenuDataRelease()
{
    for (sStateInfo& info : aStateInfoData)
        freeFromRegistry(info.state);
    for (GP_Base*& page : aGameplayInfoData)
        freeFromRegistry(page);
}

const sMenuRow& MenuRow(int menu)
{
    if (menu < 0 || menu >= MENU_COUNT)
        return aMenuData[0];
    return aMenuData[menu];
}

BaseState* MenuState(int menu)
{
    const int state = MenuRow(menu).state;
    return state > 0 && state < sMenuData::STATE_COUNT ? sMenuData::aStateInfoData[state].state : nullptr;
}

GP_Base* MenuPage(int menu)
{
    const int page = MenuRow(menu).page;
    return page > 0 && page < sMenuData::PAGE_COUNT ? sMenuData::aGameplayInfoData[page] : nullptr;
}
