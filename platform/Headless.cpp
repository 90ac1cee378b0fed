// The headless backend: no window (the screen window is a record), Mesa's
// surfaceless EGL platform with a pbuffer of the window's size, and the
// scripted event feed as the only input.
#include "platform/Backend.h"
#include "platform/PcmDevice.h"
#include "platform/PlatformState.h"

#include <EGL/eglext.h>

namespace nl::platform::detail
{
namespace
{

class HeadlessBackend final : public IBackend
{
public:
    bool openWindow(ScreenWindow&) override { return true; }
    void resizeWindow(ScreenWindow&) override {}
    void showWindow(ScreenWindow&) override {}
    void closeWindow(ScreenWindow&) override {}

    EGLDisplay eglDisplay() override
    {
        return eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    EGLint surfaceBit() override { return EGL_PBUFFER_BIT; }
    EGLSurface createSurface(EGLDisplay display, EGLConfig config, ScreenWindow& window,
                             const EGLint*) override
    {
        // A pbuffer has a single colour buffer, so the render-buffer choice does not apply.
        const EGLint pbuffer[] = {EGL_WIDTH, window.size[0], EGL_HEIGHT, window.size[1], EGL_NONE};
        return eglCreatePbufferSurface(display, config, pbuffer);
    }

    void pumpEvents() override {}
    void updateForces(double[3]) override {}
    bool networkAvailable() override { return state().networkAvailable; }
    bool openUri(const char*) override { return true; }
    bool takeOpenFailure() override { return false; }
    PcmDevice* openPcm() override { return newPacingSink(); }
};

} // namespace

IBackend& headlessBackend()
{
    static HeadlessBackend backend;
    return backend;
}

} // namespace nl::platform::detail
