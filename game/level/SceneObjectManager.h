// The level objects of a track, in their first form: an empty manager.
#pragma once

#include "game/base/Singleton.h"

class SceneObjectManager : public Singleton<SceneObjectManager>
{
};
