// The pages of the menus and of the race, in their first form: each is a
// page under its own name that keeps every default of GP_Base. The menus and
// the race give them their behaviour.
#pragma once

#include "game/states/BaseState.h"

class GP_Main : public GP_Base {};
#include "game/ui/GP_Garage.h"
#include "game/ui/GP_Vehicle.h"
#include "game/race/GP_RaceTrackPreview.h"
class GP_Hints : public GP_Base {};
#include "game/race/GP_RaceStart.h"
#include "game/race/GP_RaceCountDown.h"
#include "game/race/GP_RaceNormal.h"
#include "game/race/GP_RaceCrash.h"
class GP_RaceWin : public GP_Base {};
class GP_RaceLose : public GP_Base {};
class GP_Result : public GP_Base {};
class GP_MPresult : public GP_Base {};
class GP_Unlock : public GP_Base {};
class GP_Career : public GP_Base {};
class GP_Multiplayer : public GP_Base {};
class GP_CareerTrans : public GP_Base
{
public:
    explicit GP_CareerTrans(bool second) : m_second(second) {}
    bool m_second;
};
class GP_Option : public GP_Base {};
class GP_CarCustom : public GP_Base {};
class GP_NextEvent : public GP_Base {};
class GP_RetryEvent : public GP_Base {};
class GP_InitLanguage : public GP_Base {};
class GP_Info : public GP_Base {};
