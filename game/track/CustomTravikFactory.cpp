/*
 * Gives the device the game's scene manager in place of the engine's, passing null for the mesh
 * cache; the object comes from plain new, so the receiver has to release it.
 */
#include "game/track/CustomTravikFactory.h"

#include "game/fx/CustomSceneManager.h"

travik::scene::CSceneManager* CustomTravikFactory::createSceneManager(travik::video::IVideoDriver* driver,
                                                                      travik::io::IFileSystem* fileSystem,
                                                                      travik::gui::ICursorControl* cursorControl,
                                                                      travik::gui::IGUIEnvironment* guiEnvironment)
{
    return new CustomSceneManager(driver, fileSystem, cursorControl, nullptr, guiEnvironment);
}
