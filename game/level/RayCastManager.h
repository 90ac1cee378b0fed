// Touch picking of 3D objects, in its first form: an empty manager.
#pragma once

#include "game/base/Singleton.h"

class RayCastManager : public Singleton<RayCastManager>
{
};
