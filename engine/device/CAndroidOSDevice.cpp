/*
 * Builds the platform device, its video driver and its cursor control, and provides the functions
 * that create such a device. The constructor does the whole setup, and createDeviceEx afterwards
 * checks whether a driver came out of it. A failed driver therefore shows up as a null device, not
 * as an exception. The cursor control keeps a pixel position and converts it to and from fractions
 * of the window or of a reference rectangle.
 */
#include "engine/device/CAndroidOSDevice.h"

#include "engine/device/CPlatformOSOperator.h"
#include "engine/core/Printer.h"
#include "engine/device/CDeviceGLContext.h"
#include "engine/device/DriverCreation.h"
#include "engine/video/IVideoDriver.h"

#include <sys/utsname.h>

#include <ctime>
#include <string>

namespace travik
{

CAndroidOSDevice::CAndroidOSDevice(const SCreationParameters& parameters) : IDevice(parameters)
{
    utsname info{};
    uname(&info);
    const std::string version = std::string(info.sysname) + " " + info.release + " " + info.version;
    m_osOperator = new CPlatformOSOperator(version.c_str());
    os::Printer::log(version.c_str(), ELL_INFORMATION);
    m_cursorControl = new CCursorControl(m_parameters.WindowSize);
    createDriver();
    createGUIAndScene();
}

void CAndroidOSDevice::createDriver()
{
    // The last two branches only log and assign no driver; createDeviceEx turns that into a null
    // device.
    switch (static_cast<std::int32_t>(m_parameters.DriverType))
    {
    case video::EDT_NULL:
        m_videoDriver = video::createNullDriver(this);
        break;
    case video::EDT_OGLES2:
        // A program without a window of its own draws off screen.
        if (!CDeviceGLContext::isContextCurrent())
            m_ownContext = CDeviceGLContext::create(m_parameters.WindowSize);
        // The context has to be current before this call, because the driver starts on whatever
        // context this thread has. A context made by the application is used as it is, and
        // m_ownContext then stays empty.
        m_videoDriver = video::createOpenGLES2Driver(this);
        break;
    case 128:
    case 256:
        os::Printer::log("This driver is not available in OSX. Try OpenGL or Software renderer.", ELL_ERROR);
        break;
    default:
        os::Printer::log("Unable to create video driver of unknown type.", ELL_ERROR);
        break;
    }
}

bool CAndroidOSDevice::runImpl()
{
    // The timer ticks on each call, including the one that reports false after closeDevice.
    os::Timer::tick();
    return m_running;
}

void CAndroidOSDevice::sleep(std::uint32_t milliseconds, bool pauseTimer)
{
    timespec interval{};
    // Split because tv_nsec must stay below one second: 2500 ms becomes 2 s and 500000000 ns.
    interval.tv_sec = static_cast<time_t>(milliseconds / 1000);
    interval.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    // Only a timer that is running now is stopped and restarted, so one the caller had already
    // stopped stays stopped after the sleep.
    const bool stopTimer = pauseTimer && m_timer && !m_timer->isStopped();
    if (stopTimer)
        m_timer->stop();
    nanosleep(&interval, nullptr);
    if (stopTimer)
        m_timer->start();
}

CAndroidOSDevice::CCursorControl::CCursorControl(const core::dimension2d<std::int32_t>& windowSize)
    : m_windowSize(windowSize)
{
    // A zero side keeps its inverse at 0, so relative positions along that axis come out as 0
    // instead of dividing by zero.
    if (windowSize.width != 0)
        m_invWidth = 1.0f / static_cast<float>(windowSize.width);
    if (windowSize.height != 0)
        m_invHeight = 1.0f / static_cast<float>(windowSize.height);
}

void CAndroidOSDevice::CCursorControl::setPosition(float x, float y)
{
    // Fractions are scaled by the window size, even while a reference rectangle is set, and the
    // cast drops the remainder: 0.5 in a window 801 wide gives 400.
    setPosition(static_cast<std::int32_t>(x * static_cast<float>(m_windowSize.width)),
                static_cast<std::int32_t>(y * static_cast<float>(m_windowSize.height)));
}

void CAndroidOSDevice::CCursorControl::setPosition(const core::position2d<std::int32_t>& position)
{
    if (position != m_position)
        setPosition(position.x, position.y);
}

void CAndroidOSDevice::CCursorControl::setPosition(std::int32_t x, std::int32_t y)
{
    m_position = {x, y};
}

core::position2d<float> CAndroidOSDevice::CCursorControl::getRelativePosition()
{
    // Without a reference rectangle the stored inverses replace a division: x = 200 in a window
    // 800 wide gives 0.25.
    if (!m_useReferenceRect)
        return {static_cast<float>(m_position.x) * m_invWidth,
                static_cast<float>(m_position.y) * m_invHeight};
    return {static_cast<float>(m_position.x) / static_cast<float>(m_referenceRect.getWidth()),
            static_cast<float>(m_position.y) / static_cast<float>(m_referenceRect.getHeight())};
}

void CAndroidOSDevice::CCursorControl::setReferenceRect(const core::rect<std::int32_t>* rect)
{
    if (!rect)
    {
        m_useReferenceRect = false;
        return;
    }
    // The rectangle is copied, so the adjustments below don't touch the caller's, which may go
    // away after the call. Passing null switches back to window-relative positions.
    m_referenceRect = *rect;
    m_useReferenceRect = true;
    // Keeps the rectangle's sides even and non-zero, so relative positions
    // never divide by zero.
    const std::int32_t height = m_referenceRect.getHeight();
    if (height == 0 || height % 2 != 0)
        ++m_referenceRect.y1;
    const std::int32_t width = m_referenceRect.getWidth();
    if (width == 0 || width % 2 != 0)
        ++m_referenceRect.x1;
}

IDevice* createDeviceEx(const SCreationParameters& parameters)
{
    auto* device = new CAndroidOSDevice(parameters);
    // A missing driver is accepted only when the null driver was asked for. In the other cases the
    // half-built device is released here, so the caller has nothing to clean up.
    if (!device->getVideoDriver() && parameters.DriverType != video::EDT_NULL)
    {
        device->drop();
        return nullptr;
    }
    return device;
}

IDevice* createDevice(video::E_DRIVER_TYPE driverType, const core::dimension2d<std::int32_t>& windowSize,
                      std::uint32_t bits, bool fullscreen, bool stencilbuffer, bool vsync,
                      IEventReceiver* receiver)
{
    SCreationParameters parameters;
    parameters.DriverType = driverType;
    parameters.WindowSize = windowSize;
    // Stored in eight bits, so only values up to 255 survive unchanged. Parameters not listed here
    // keep the defaults of SCreationParameters.
    parameters.Bits = static_cast<std::uint8_t>(bits);
    parameters.Fullscreen = fullscreen;
    parameters.Stencilbuffer = stencilbuffer;
    parameters.Vsync = vsync;
    parameters.EventReceiver = receiver;
    return createDeviceEx(parameters);
}

} // namespace travik
