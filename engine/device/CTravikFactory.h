#pragma once

#include <boost/intrusive_ptr.hpp>

namespace travik
{

class IOSOperator;
namespace io
{
class IFileSystem;
}
namespace video
{
class IVideoDriver;
}
namespace scene
{
class CSceneManager;
}
namespace gui
{
class ICursorControl;
class IGUIEnvironment;
} // namespace gui

// The engine's object factory. The most recently constructed factory is the
// current one, so the game replaces it by constructing its own before the
// device exists.
class CTravikFactory
{
public:
    CTravikFactory();
    virtual ~CTravikFactory();
    CTravikFactory(const CTravikFactory&) = delete;
    CTravikFactory& operator=(const CTravikFactory&) = delete;

    static CTravikFactory* getInstance();

    virtual boost::intrusive_ptr<io::IFileSystem> createFileSystem();
    virtual scene::CSceneManager* createSceneManager(video::IVideoDriver* driver, io::IFileSystem* fileSystem,
                                                     gui::ICursorControl* cursorControl,
                                                     gui::IGUIEnvironment* guiEnvironment);
    virtual gui::IGUIEnvironment* createGUIEnvironment(io::IFileSystem* fileSystem,
                                                       video::IVideoDriver* driver, IOSOperator* osOperator);

private:
    static CTravikFactory* s_instance;
};

} // namespace travik
