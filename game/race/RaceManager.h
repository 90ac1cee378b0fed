// A bare manager that nothing in the game uses beyond its creation.
#pragma once

#include "game/base/Singleton.h"

class RaceManager : public Singleton<RaceManager>
{
};
