/*
 * Presents frames through EGL and builds started drivers: the factory constructs the object, runs
 * initDriver on it and hands it over only if that succeeds.
 */
#include "engine/video/gles2/COpenGLES2Driver.h"

#include <EGL/egl.h>

namespace travik::video
{

COpenGLES2Driver::COpenGLES2Driver(IDevice* device, const SDriverParameters& parameters)
    : CProgrammableGLDriver(device, parameters)
{
}

COpenGLES2Driver::~COpenGLES2Driver()
{
    clearImplementationDependentData();
    clearRenderTargets();
}

// The screen's display and window surface are the ones current on the GL
// thread.
bool COpenGLES2Driver::swapBuffersImpl(std::int32_t clearFlags)
{
    if (eglSwapBuffers(eglGetCurrentDisplay(), eglGetCurrentSurface(EGL_DRAW)) != EGL_TRUE)
        return false;
    return CProgrammableGLDriver::swapBuffersImpl(clearFlags);
}

IVideoDriver* createOpenGLES2Driver(IDevice* device, const SDriverParameters& parameters)
{
    auto* driver = new COpenGLES2Driver(device, parameters);
    if (driver->initDriver())
        return driver;
    // Gives up the one reference held since construction, so a failed start leaves no driver
    // behind.
    driver->drop();
    return nullptr;
}

} // namespace travik::video
