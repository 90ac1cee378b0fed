// The game's hooks into the loading of asset databases, in their first form:
// the engine's own behaviour.
#pragma once

#include "engine/collada/CColladaResFileManager.h"

class CustomResFactory : public travik::collada::CResFactory
{
};
