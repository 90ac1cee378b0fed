#pragma once

#include <EGL/egl.h>

// X11's headers stay out of the tests: their macros clash with engine names.
struct _XDisplay;

namespace travik::test
{

// A mapped X11 window of the given size on the display that DISPLAY names,
// with an OpenGL ES 2.0 context on its EGL window surface current on the
// calling thread for its lifetime. valid() is false (with the reason in
// failure()) when there is no display or no such context.
class CX11WindowGL
{
public:
    CX11WindowGL(int width, int height);
    ~CX11WindowGL();
    CX11WindowGL(const CX11WindowGL&) = delete;
    CX11WindowGL& operator=(const CX11WindowGL&) = delete;

    bool valid() const { return m_context != EGL_NO_CONTEXT; }
    const char* failure() const { return m_failure; }
    // Swaps the drawn frame onto the window and waits until the server has it.
    bool present();
    // The X window, as a screenshot tool names it.
    unsigned long window() const { return m_window; }

private:
    bool makeContext(int width, int height);

    const char* m_failure = nullptr;
    _XDisplay* m_connection = nullptr;
    unsigned long m_window = 0;
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLSurface m_surface = EGL_NO_SURFACE;
    EGLContext m_context = EGL_NO_CONTEXT;
};

} // namespace travik::test
