#pragma once

#include "engine/core/IReferenceCounted.h"

#include <boost/intrusive_ptr.hpp>

namespace travik::video
{
class IVideoDriver;
}

namespace travik::collada
{
class CResFileManager;
}

namespace travik
{

// Effects files read by the layers below the asset database (the built-in
// materials, the shadow-volume effect) reach it through loaders the device
// installs. Also gives the process its database file manager over the
// driver's file system and textures when none exists yet; null when one
// already does.
boost::intrusive_ptr<collada::CResFileManager> installAssetEffects(video::IVideoDriver* driver);
// Removes the loaders again when they are the device's.
void uninstallAssetEffects();

} // namespace travik
