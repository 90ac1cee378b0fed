/*
 * Creates and destroys an off-screen OpenGL ES 2.0 context through EGL. Creation runs in a fixed
 * order: open a display, choose a configuration, make the surface and context, then make them
 * current on the calling thread. A failing step logs and returns null. The destructor undoes the
 * surface and context but not the display.
 */
#include "engine/device/CDeviceGLContext.h"

#include "engine/core/Printer.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace travik
{
namespace
{

// Mesa's display that needs no window system; any other EGL's default
// display otherwise.
EGLDisplay openDisplay()
{
    EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    // Getting a display handle doesn't prove that it works, so a failed initialisation also falls
    // through to the default display.
    if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr))
    {
        return display;
    }
    display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr))
    {
        return display;
    }
    return EGL_NO_DISPLAY;
}

} // namespace

bool CDeviceGLContext::isContextCurrent()
{
    return eglGetCurrentContext() != EGL_NO_CONTEXT;
}

std::unique_ptr<CDeviceGLContext> CDeviceGLContext::create(const core::dimension2d<std::int32_t>& size)
{
    const EGLDisplay display = openDisplay();
    // The API is bound first because eglCreateContext makes a context for whichever API is bound
    // on the thread.
    if (display == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_ES_API))
    {
        os::Printer::log("No EGL display for the device's own OpenGL ES 2.0 context.", ELL_ERROR);
        return nullptr;
    }
    const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                             EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                             EGL_DEPTH_SIZE, 16, EGL_STENCIL_SIZE, 8, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // EGL reports success even when nothing matches, so the count has to be checked as well. The
    // sizes asked for are minimums.
    if (!eglChooseConfig(display, wanted, &config, 1, &count) || count < 1)
    {
        os::Printer::log("No RGBA8 off-screen EGL configuration for the device's own context.", ELL_ERROR);
        return nullptr;
    }
    // Zero or negative sides become 1, so a 0 by 600 window gets a 1 by 600 surface.
    const EGLint surfaceSize[] = {EGL_WIDTH, size.width > 0 ? size.width : 1, EGL_HEIGHT,
                                  size.height > 0 ? size.height : 1, EGL_NONE};
    const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    // Owned before the handles are checked, so that when a later step fails, the destructor frees
    // whichever of the two was made.
    std::unique_ptr<CDeviceGLContext> own(new CDeviceGLContext);
    own->m_display = display;
    own->m_surface = eglCreatePbufferSurface(display, config, surfaceSize);
    own->m_context = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
    if (own->m_surface == EGL_NO_SURFACE || own->m_context == EGL_NO_CONTEXT ||
        !eglMakeCurrent(display, own->m_surface, own->m_surface, own->m_context))
    {
        os::Printer::log("The device's own OpenGL ES 2.0 context could not be made.", ELL_ERROR);
        return nullptr;
    }
    return own;
}

// The display stays initialised: it is the process's, and the next device
// opens it again.
CDeviceGLContext::~CDeviceGLContext()
{
    // Released first, since EGL puts off destroying a context that is still current. Another
    // context current on this thread is left alone.
    if (eglGetCurrentContext() == m_context)
    {
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    if (m_context != EGL_NO_CONTEXT)
    {
        eglDestroyContext(m_display, m_context);
    }
    if (m_surface != EGL_NO_SURFACE)
    {
        eglDestroySurface(m_display, m_surface);
    }
}

} // namespace travik
