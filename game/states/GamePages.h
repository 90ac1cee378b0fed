// The pages of the menus and of the race, in their first form: each is a
// page under its own name that keeps every default of GP_Base. The menus and
// the race give them their behaviour.
#pragma once

#include "game/states/BaseState.h"

class GP_Main : public GP_Base {};
class GP_Garage : public GP_Base {};
class GP_GarageCarView : public GP_Base {};
#include "game/ui/GP_Vehicle.h"
class GP_RaceTrackPreview : public GP_Base
{
public:
    // Ends the track preview; there is no preview to end yet.
    bool EndTrackPreview(bool) { return false; }
};
class GP_Hints : public GP_Base {};
class GP_RaceStart : public GP_Base {};
class GP_RaceCountDown : public GP_Base {};
class GP_RaceNormal : public GP_Base {};
class GP_RaceCrash : public GP_Base {};
class GP_RaceCrashAI : public GP_Base {};
class GP_ScriptedEvent : public GP_Base {};
class GP_Jump : public GP_Base {};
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
