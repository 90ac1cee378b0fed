// The navigation lines, in their first form: an empty manager.
#pragma once

#include "game/base/Singleton.h"

class NavLineManager : public Singleton<NavLineManager>
{
};
