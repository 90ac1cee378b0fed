// The services that differ between the two backends, behind one interface;
// internal to nl_platform. The launcher picks the backend once (setBackend)
// and every call of the tablet's services goes through it. A new service
// that differs per backend (the PCM output, for one) becomes one more group
// of operations here, implemented by both backends.
#pragma once

#include "platform/Platform.h"

#include <EGL/egl.h>

struct ScreenWindow;

namespace nl::platform
{
struct PcmDevice;
}

namespace nl::platform::detail
{

class IBackend
{
public:
    virtual ~IBackend() = default;

    // Windowing: the window behind a screen window, its size and visibility.
    virtual bool openWindow(ScreenWindow& window) = 0;
    virtual void resizeWindow(ScreenWindow& window) = 0;
    virtual void showWindow(ScreenWindow& window) = 0;
    virtual void closeWindow(ScreenWindow& window) = 0;

    // The EGL display, the surface kind its configurations must support, and
    // the surface that stands for a screen window.
    virtual EGLDisplay eglDisplay() = 0;
    virtual EGLint surfaceBit() = 0;
    virtual EGLSurface createSurface(EGLDisplay display, EGLConfig config, ScreenWindow& window,
                                     const EGLint* attributes) = 0;

    // Moves pending input into the event queue.
    virtual void pumpEvents() = 0;
    // Brings the accelerometer's forces up to date.
    virtual void updateForces(double forces[3]) = 0;
    virtual bool networkAvailable() = 0;
    // Opens an address that nav_invoke accepted; false when no opener could
    // be started.
    virtual bool openUri(const char* uri) = 0;
    // True once for every opener started by openUri that has since failed
    // (it ran and could not open the address).
    virtual bool takeOpenFailure() = 0;

    // The preferred PCM playback channel (platform/PcmOutput.h).
    virtual PcmDevice* openPcm() = 0;
};

IBackend& headlessBackend();
IBackend& desktopBackend();

// The backend chosen by setBackend (headless until then).
IBackend& services();

} // namespace nl::platform::detail
