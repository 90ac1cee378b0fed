// The game's engine object factory: the device's scene manager becomes the
// game's. The Game constructs it before the device, which asks the most
// recently constructed factory.
#pragma once

#include "engine/device/CTravikFactory.h"

class CustomTravikFactory : public travik::CTravikFactory
{
public:
    travik::scene::CSceneManager* createSceneManager(travik::video::IVideoDriver* driver,
                                                     travik::io::IFileSystem* fileSystem,
                                                     travik::gui::ICursorControl* cursorControl,
                                                     travik::gui::IGUIEnvironment* guiEnvironment) override;
};
