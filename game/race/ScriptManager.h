// The race scripts, in their first form: an empty manager.
#pragma once

#include "game/base/Singleton.h"

class ScriptManager : public Singleton<ScriptManager>
{
};
