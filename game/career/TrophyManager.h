// Trophies, in their first form: an empty manager.
#pragma once

#include "game/base/Singleton.h"

class TrophyManager : public Singleton<TrophyManager>
{
};
