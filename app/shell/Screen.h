// The game's only window and the OpenGL ES 2 context bound to it through EGL.
#pragma once

#include "platform/screen.h"

#include <EGL/egl.h>

class Screen
{
public:
    struct egl_conf_attr
    {
        int red;
        int green;
        int blue;
        int alpha;
        int samples;
        // Least depth and stencil bits. EGL lists configurations without a
        // depth buffer first, so a filter that ignored depth would draw
        // without depth testing.
        int depth = 16;
        int stencil = 0;
    };

    // The configuration init asks for: RGBA 8888 without samples, a depth
    // buffer, and the stencil buffer that the engine device may be created
    // with (chosen before the game reads its driver setting).
    static constexpr egl_conf_attr WantedConfig = {8, 8, 8, 8, 0, 16, 8};

    static Screen& instance();
    virtual ~Screen() = default;

    // Creates display, configuration, context, window and surface; on the
    // first failing call prints which one failed and returns false.
    bool init();
    void destroy();
    void swapBuffers();
    // Called with the number of the frame about to be presented, while its
    // picture is still in the back buffer (the launcher's frame shots).
    using BeforeSwap = void (*)(int frame);
    static BeforeSwap s_beforeSwap;
    // Whether init prints the EGL configuration (the launcher's --trace): a
    // player's console shows none of it.
    static bool s_showEglInfo;
    void cleanScreenForVideo();
    void showEglInfo();

    static EGLConfig chooseConfig(EGLDisplay display, const egl_conf_attr& wanted);
    static int chooseFormat(EGLDisplay display, EGLConfig config);
    // The screen pixel format for a configuration's buffer and alpha sizes.
    static int formatFor(int bufferSize, int alphaSize);

    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLConfig m_config = nullptr;
    EGLContext m_context = EGL_NO_CONTEXT;
    EGLSurface m_surface = EGL_NO_SURFACE;
    screen_context_t m_screenContext = nullptr;
    screen_window_t m_screenWindow = nullptr;
    screen_event_t m_screenEvent = nullptr;
};
