/*
 * Keeps track of the current engine factory and creates the default file system, scene manager and
 * GUI environment. Constructing a factory makes it current, and getInstance falls back to a
 * built-in one when there is none.
 */
#include "engine/device/CTravikFactory.h"

#include "engine/gui/CGUIEnvironment.h"
#include "engine/io/CFileSystem.h"
#include "engine/scene/CSceneManager.h"

namespace travik
{

CTravikFactory* CTravikFactory::s_instance = nullptr;

CTravikFactory::CTravikFactory()
{
    s_instance = this;
}

CTravikFactory::~CTravikFactory()
{
    // An older factory going away must not clear a newer one. Destroying the current one leaves
    // none, as the previous factory isn't restored.
    if (s_instance == this)
        s_instance = nullptr;
}

CTravikFactory* CTravikFactory::getInstance()
{
    if (s_instance)
        return s_instance;
    // Its constructor also makes it current, so later calls normally return above. The explicit
    // return covers the time after a replacement factory was destroyed.
    static CTravikFactory defaultFactory;
    return &defaultFactory;
}

boost::intrusive_ptr<io::IFileSystem> CTravikFactory::createFileSystem()
{
    // A new file system starts with no reference; the holder takes the first.
    return boost::intrusive_ptr<io::IFileSystem>(new io::CFileSystem);
}

// The manager makes its own mesh cache.
scene::CSceneManager* CTravikFactory::createSceneManager(video::IVideoDriver* driver, io::IFileSystem* fileSystem,
                                                         gui::ICursorControl* cursorControl,
                                                         gui::IGUIEnvironment* guiEnvironment)
{
    return new scene::CSceneManager(driver, fileSystem, cursorControl, nullptr, guiEnvironment);
}

gui::IGUIEnvironment* CTravikFactory::createGUIEnvironment(io::IFileSystem* fileSystem, video::IVideoDriver* driver,
                                                           IOSOperator* op)
{
    return gui::createGUIEnvironment(fileSystem, driver, op);
}

} // namespace travik
