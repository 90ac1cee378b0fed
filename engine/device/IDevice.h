#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/core/SEvent.h"
#include "engine/device/ICursorControl.h"
#include "engine/device/ITimer.h"
#include "engine/device/SCreationParameters.h"

#include <boost/intrusive_ptr.hpp>

#include <deque>
#include <memory>

namespace travik
{

class CDeviceGLContext;
class ILogger;
class IOSOperator;

namespace io
{
class IFileSystem;
}
namespace video
{
class IVideoDriver;
class CVideoModeList;
class C2DDriver;
} // namespace video
namespace scene
{
class CSceneManager;
class ISceneManager;
} // namespace scene
namespace gui
{
class IGUIEnvironment;
}
namespace task
{
class CCpuGraphicsTaskHandler;
}
namespace collada
{
class CResFileManager;
}

// The root object of the engine: it owns the long-lived services (video
// driver, GUI, scene manager, timer, cursor, operating-system object, file
// system), routes input events, and runs the main-thread tasks each frame.
class IDevice : public IReferenceCounted
{
public:
    explicit IDevice(const SCreationParameters& parameters);
    ~IDevice() override;

    // One engine frame; false once the device was closed.
    bool run();
    bool postEventFromUser(const SEvent& event, bool queue);
    // A mouse event in full-screen coordinates: moved into the screen
    // render target's area (its position subtracted), then posted.
    bool postMouseEventFromUser(SEvent& event, bool queue);
    void setEventReceiver(IEventReceiver* receiver);
    IEventReceiver* getEventReceiver() const { return m_userReceiver; }
    void setInputReceivingSceneManager(scene::ISceneManager* sceneManager);
    bool checkVersion(const char* version);

    video::IVideoDriver* getVideoDriver() const { return m_videoDriver; }
    // The 2D drawing helper over the video driver; null without a driver.
    video::C2DDriver* get2DDriver() const { return m_2dDriver; }
    gui::IGUIEnvironment* getGUIEnvironment() const { return m_guiEnvironment; }
    scene::CSceneManager* getSceneManager() const { return m_sceneManager; }
    ITimer* getTimer() const { return m_timer; }
    gui::ICursorControl* getCursorControl() const { return m_cursorControl; }
    ILogger* getLogger() const { return m_logger; }
    IOSOperator* getOSOperator() const { return m_osOperator; }
    io::IFileSystem* getFileSystem() const { return m_fileSystem.get(); }
    const SCreationParameters& getCreationParameters() const { return m_parameters; }
    task::CCpuGraphicsTaskHandler* getGraphicsTaskHandler() const { return m_graphicsTasks.get(); }

    virtual void yield() = 0;
    virtual void sleep(std::uint32_t milliseconds, bool pauseTimer) = 0;
    virtual video::CVideoModeList* getVideoModeList() { return nullptr; }
    virtual void setWindowCaption(const wchar_t* text) = 0;
    virtual bool isWindowActive() const = 0;
    virtual bool isWindowFocused() const = 0;
    virtual bool isWindowMinimized() const = 0;
    virtual bool isFullscreen() const { return m_parameters.Fullscreen; }
    // Pixel format 5, R5G6B5.
    virtual std::int32_t getColorFormat() const { return 5; }
    virtual void closeDevice() = 0;
    virtual void setResizeAble(bool resizable) = 0;
    virtual void setScreenCapture(bool capture) {}
    virtual bool isExitRequested() const { return false; }

protected:
    virtual bool runImpl() = 0;
    // Creates the 2D drawing object, the GUI environment and the scene
    // manager once the platform device has its driver.
    void createGUIAndScene();

    video::IVideoDriver* m_videoDriver = nullptr;
    video::C2DDriver* m_2dDriver = nullptr;
    gui::IGUIEnvironment* m_guiEnvironment = nullptr;
    scene::CSceneManager* m_sceneManager = nullptr;
    ITimer* m_timer = nullptr;
    gui::ICursorControl* m_cursorControl = nullptr;
    IEventReceiver* m_userReceiver = nullptr;
    ILogger* m_logger = nullptr;
    IOSOperator* m_osOperator = nullptr;
    boost::intrusive_ptr<io::IFileSystem> m_fileSystem;
    // The asset databases' files, when the device made the manager.
    boost::intrusive_ptr<collada::CResFileManager> m_resFileManager;
    scene::ISceneManager* m_inputReceivingSceneManager = nullptr;
    SCreationParameters m_parameters;
    std::unique_ptr<task::CCpuGraphicsTaskHandler> m_graphicsTasks;
    std::deque<SEvent> m_events;
    // The GL context the device made because none was current; it goes
    // after the driver.
    std::unique_ptr<CDeviceGLContext> m_ownContext;
};

// Creates the device with the defaults of the creation record and the given
// arguments; null when the requested video driver cannot be made.
IDevice* createDevice(video::E_DRIVER_TYPE driverType, const core::dimension2d<std::int32_t>& windowSize,
                      std::uint32_t bits, bool fullscreen, bool stencilbuffer, bool vsync,
                      IEventReceiver* receiver);
IDevice* createDeviceEx(const SCreationParameters& parameters);

} // namespace travik
