// The pages of the menus and of the race, in their first form: each is a
// page under its own name that keeps every default of GP_Base. The menus and
// the race give them their behaviour.
#pragma once

#include "game/front/BaseState.h"

#include "game/ui/GP_MainPages.h"
#include "game/ui/GP_Garage.h"
#include "game/ui/GP_Vehicle.h"
#include "game/race/GP_RaceTrackPreview.h"
class GP_Hints : public GP_Base {};
#include "game/race/GP_RaceStart.h"
#include "game/race/GP_RaceCountDown.h"
#include "game/race/GP_RaceNormal.h"
#include "game/race/GP_RaceCrash.h"
#include "game/ui/GP_RaceResult.h"
#include "game/ui/GP_Result.h"
#include "game/ui/GP_MPresult.h"
#include "game/ui/GP_Unlock.h"
#include "game/race/GP_Option.h"
#include "game/ui/GP_CarCustom.h"
