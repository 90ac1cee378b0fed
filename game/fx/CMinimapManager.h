// The race minimap, in its first form: an empty manager.
#pragma once

#include "game/base/Singleton.h"

class CMinimapManager : public Singleton<CMinimapManager>
{
};
