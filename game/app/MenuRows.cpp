// The menu table's rows come to life here: the one object of every state and
// page that the rows name.
#include "game/app/MenuRows.h"

#include "game/app/GamePages.h"
#include "game/base/GameTrace.h"
#include "game/front/BaseState.h"
#include "game/front/GS_Init.h"
#include "game/front/GS_Video.h"
#include "game/front/MenuData.h"
#include "game/race/GS_Race.h"
#include "game/ui/GS_MenuMain.h"
#include "platform/hooks/AllocHooks.h"

#include <new>

namespace
{

// Constructs a T by placement new in a block of exactly sizeof(T) bytes from CustomAlloc. The
// arguments arrive by value and go on to the constructor; with none, the expression becomes T().
template <class T, class... Args> T* makeInRegistry(Args... args)
{
    void* block = CustomAlloc(sizeof(T));
    // Placement new must not be given a null block, so a failed allocation yields null here. The
    // caller stores that null in the row and goes on to the next one.
    return block ? new (block) T(args...) : nullptr;
}

} // namespace

void MenuDataInit()
{
    GameTrace::Note("sMenuData::MenuDataInit");
    // This has to come before the assignments: they overwrite the slots without looking at the old
    // pointers, so a second call would otherwise lose the objects of the first.
    sMenuData::MenuDataRelease();
    // The index is the row number that the menu table uses, so a type must keep its slot. Slot 0
    // is not filled here, nor is page 0 below.
    sMenuData::aStateInfoData[1].state = makeInRegistry<BaseState>();
    sMenuData::aStateInfoData[2].state = makeInRegistry<GS_Init>();
    sMenuData::aStateInfoData[3].state = makeInRegistry<GS_MenuMain>();
    sMenuData::aStateInfoData[4].state = makeInRegistry<GS_Race>();
    sMenuData::aStateInfoData[5].state = makeInRegistry<GS_Video>();

    GP_Base** pages = sMenuData::aGameplayInfoData;
    pages[1] = makeInRegistry<GP_Main>();
    pages[2] = makeInRegistry<GP_Garage>();
    pages[3] = makeInRegistry<GP_GarageCarView>();
    pages[4] = makeInRegistry<GP_Vehicle>();
    pages[5] = makeInRegistry<GP_Vehicle_Trans>();
    pages[6] = makeInRegistry<GP_RaceTrackPreview>();
    pages[7] = makeInRegistry<GP_Hints>();
    pages[8] = makeInRegistry<GP_RaceStart>();
    pages[9] = makeInRegistry<GP_RaceCountDown>();
    pages[10] = makeInRegistry<GP_RaceNormal>();
    pages[11] = makeInRegistry<GP_RaceCrash>();
    pages[12] = makeInRegistry<GP_RaceCrashAI>();
    pages[13] = makeInRegistry<GP_ScriptedEvent>();
    pages[14] = makeInRegistry<GP_Jump>();
    pages[15] = makeInRegistry<GP_RaceWin>();
    pages[16] = makeInRegistry<GP_RaceLose>();
    pages[17] = makeInRegistry<GP_Result>();
    pages[18] = makeInRegistry<GP_MPresult>();
    pages[19] = makeInRegistry<GP_Unlock>();
    pages[20] = makeInRegistry<GP_Career>();
    pages[21] = makeInRegistry<GP_Multiplayer>();
    pages[22] = makeInRegistry<GP_CareerTrans>(false);
    // One class serves two rows as two separate objects, told apart only by the constructor's
    // flag: false in row 22, true in row 23.
    pages[23] = makeInRegistry<GP_CareerTrans>(true);
    pages[24] = makeInRegistry<GP_Option>();
    pages[25] = makeInRegistry<GP_CarCustom>();
    pages[26] = makeInRegistry<GP_NextEvent>();
    pages[27] = makeInRegistry<GP_RetryEvent>();
    pages[28] = makeInRegistry<GP_InitLanguage>();
    pages[29] = makeInRegistry<GP_Info>();
}
