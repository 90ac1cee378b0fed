#include "engine/device/CTravikFactory.h"

#include "engine/io/CFileSystem.h"

namespace travik
{

CTravikFactory* CTravikFactory::s_instance = nullptr;

CTravikFactory::CTravikFactory()
{
    s_instance = this;
}

CTravikFactory::~CTravikFactory()
{
    if (s_instance == this)
        s_instance = nullptr;
}

CTravikFactory* CTravikFactory::getInstance()
{
    if (s_instance)
        return s_instance;
    static CTravikFactory defaultFactory;
    return &defaultFactory;
}

boost::intrusive_ptr<io::IFileSystem> CTravikFactory::createFileSystem()
{
    // A new file system starts with no reference; the holder takes the first.
    return boost::intrusive_ptr<io::IFileSystem>(new io::CFileSystem);
}

// The scene graph and the GUI are not part of the engine yet; the device runs
// without them, as it does without a video driver.
scene::ISceneManager* CTravikFactory::createSceneManager(video::IVideoDriver*, io::IFileSystem*,
                                                         gui::ICursorControl*, gui::IGUIEnvironment*)
{
    return nullptr;
}

gui::IGUIEnvironment* CTravikFactory::createGUIEnvironment(io::IFileSystem*, video::IVideoDriver*,
                                                           IOSOperator*)
{
    return nullptr;
}

} // namespace travik
