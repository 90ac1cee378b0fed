/*
 * Opens a real X window with an OpenGL ES 2.0 context current on it, so that frames can be drawn
 * and shown there. The constructor connects to the X server and makeContext does the rest in
 * steps, storing the display, window and surface in members as it goes. After a failure at any
 * step, the destructor releases whatever those members hold. The context is stored last, once it
 * is current, so a stored context means that the whole set-up worked.
 */
#include "engine/scene/tests/gl/X11WindowGL.h"

#include "engine/testing/gl/OffscreenGL.h"

#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace travik::test
{

CX11WindowGL::CX11WindowGL(int width, int height)
{
    m_connection = XOpenDisplay(nullptr);
    if (m_connection == nullptr)
    {
        m_failure = "no X display";
        return;
    }
    if (!makeContext(width, height) && m_failure == nullptr)
        m_failure = "no OpenGL ES 2.0 context on the window";
}

// The window takes the visual of an EGL configuration with depth and
// stencil, so that the surface and the window agree.
bool CX11WindowGL::makeContext(int width, int height)
{
    m_display = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, m_connection, nullptr);
    if (m_display == EGL_NO_DISPLAY || !eglInitialize(m_display, nullptr, nullptr))
        return false;
    keepGraphicsDriversLoaded();
    // The sizes are minimums, so a configuration with 24 bits of depth also matches.
    const EGLint wanted[] = {EGL_SURFACE_TYPE,
                             EGL_WINDOW_BIT,
                             EGL_RENDERABLE_TYPE,
                             EGL_OPENGL_ES2_BIT,
                             EGL_RED_SIZE,
                             8,
                             EGL_GREEN_SIZE,
                             8,
                             EGL_BLUE_SIZE,
                             8,
                             EGL_DEPTH_SIZE,
                             16,
                             EGL_STENCIL_SIZE,
                             8,
                             EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // The call can succeed with no match, so the count is checked as well.
    if (!eglChooseConfig(m_display, wanted, &config, 1, &count) || count < 1)
        return false;
    EGLint visualId = 0;
    eglGetConfigAttrib(m_display, config, EGL_NATIVE_VISUAL_ID, &visualId);
    XVisualInfo pattern{};
    pattern.visualid = static_cast<VisualID>(visualId);
    int visuals = 0;
    XVisualInfo* visual = XGetVisualInfo(m_connection, VisualIDMask, &pattern, &visuals);
    if (visual == nullptr)
        return false;
    const Window root = DefaultRootWindow(m_connection);
    XSetWindowAttributes attributes{};
    // A window whose visual differs from its parent's needs a colormap made for that visual, or
    // the server rejects it.
    attributes.colormap = XCreateColormap(m_connection, root, visual->visual, AllocNone);
    // Asks for the MapNotify event; without this mask the loop below would wait for ever.
    attributes.event_mask = StructureNotifyMask;
    m_window =
        XCreateWindow(m_connection, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                      0, visual->depth, InputOutput, visual->visual, CWColormap | CWEventMask, &attributes);
    XFree(visual);
    XMapWindow(m_connection, m_window);
    XEvent event;
    // Blocks until the window is mapped, discarding other events on the way.
    do
        XNextEvent(m_connection, &event);
    while (event.type != MapNotify);

    // For X11 the platform call takes a pointer to the window id, not the id itself as
    // eglCreateWindowSurface does.
    Window native = m_window;
    m_surface = eglCreatePlatformWindowSurface(m_display, config, &native, nullptr);
    const EGLint attributesES2[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    const EGLContext context = eglCreateContext(m_display, config, EGL_NO_CONTEXT, attributesES2);
    if (m_surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT ||
        !eglMakeCurrent(m_display, m_surface, m_surface, context))
    {
        // The context is still only a local, so the destructor could not release it; the surface
        // and the window are already members.
        if (context != EGL_NO_CONTEXT)
            eglDestroyContext(m_display, context);
        return false;
    }
    m_context = context;
    return true;
}

CX11WindowGL::~CX11WindowGL()
{
    if (m_display != EGL_NO_DISPLAY)
    {
        // A context that is still current is not really destroyed until it is released, so this
        // comes first.
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (m_context != EGL_NO_CONTEXT)
            eglDestroyContext(m_display, m_context);
        if (m_surface != EGL_NO_SURFACE)
            eglDestroySurface(m_display, m_surface);
        eglTerminate(m_display);
    }
    if (m_connection == nullptr)
        return;
    if (m_window != 0)
        XDestroyWindow(m_connection, m_window);
    // Closed last, because the EGL display and the window both depend on this connection. Closing
    // it also frees the colormap.
    XCloseDisplay(m_connection);
}

// Needs a valid() object. XSync makes a round trip to the server after the swap, and its False
// argument keeps queued events.
bool CX11WindowGL::present()
{
    glFinish();
    const bool swapped = eglSwapBuffers(m_display, m_surface) == EGL_TRUE;
    XSync(m_connection, False);
    return swapped;
}

} // namespace travik::test
