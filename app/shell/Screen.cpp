/*
 * Brings up EGL, an OpenGL ES 2 context and one native window, and presents finished frames
 * through them. The start-up runs in a fixed order: display, configuration, context, window with
 * its buffers, and last the surface that joins window and context. Each step uses handles stored
 * by the earlier ones in the single shared object, so drawing and swapping need a start-up that
 * returned true. The configuration is picked by filtering everything EGL lists, and the window's
 * pixel format is derived from the one picked. Shutting down releases the handles and resets the
 * fields to their empty values.
 */
#include "app/shell/Screen.h"

#include "platform/Platform.h"

#include <GLES2/gl2.h>

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <vector>

namespace
{

// Returns false so that init can report and leave in one statement. eglGetError gives the error of
// this thread's latest EGL call and resets it, so no other EGL call may come between the failure
// and this one.
bool failed(const char* call)
{
    std::fprintf(stderr, "Screen::init: %s failed (EGL error 0x%04x)\n", call, eglGetError());
    return false;
}

// For failures that leave no EGL error code to print: the window calls, and a configuration search
// that merely found no match.
bool windowFailed(const char* call)
{
    std::fprintf(stderr, "Screen::init: %s failed\n", call);
    return false;
}

// The value stays 0 when the query fails, so a failed query reads as a size of 0 or as no bits
// set.
EGLint attribute(EGLDisplay display, EGLConfig config, EGLint name)
{
    EGLint value = 0;
    eglGetConfigAttrib(display, config, name, &value);
    return value;
}

// Colour, alpha and sample sizes must be equal, while depth and stencil are minimums. With
// WantedConfig, a configuration with 24 depth bits passes the minimum of 16, but one with 10 red
// bits is refused.
bool matches(EGLDisplay display, EGLConfig config, const Screen::egl_conf_attr& wanted)
{
    return (attribute(display, config, EGL_SURFACE_TYPE) & nl_egl_window_surface_bit()) &&
           (attribute(display, config, EGL_RENDERABLE_TYPE) & EGL_OPENGL_ES2_BIT) &&
           attribute(display, config, EGL_RED_SIZE) == wanted.red &&
           attribute(display, config, EGL_GREEN_SIZE) == wanted.green &&
           attribute(display, config, EGL_BLUE_SIZE) == wanted.blue &&
           attribute(display, config, EGL_ALPHA_SIZE) == wanted.alpha &&
           attribute(display, config, EGL_SAMPLES) == wanted.samples &&
           attribute(display, config, EGL_DEPTH_SIZE) >= wanted.depth &&
           attribute(display, config, EGL_STENCIL_SIZE) >= wanted.stencil;
}

// Mesa loads its driver at eglInitialize and unloads it at eglTerminate. The
// driver is kept for the life of the process: a screen made again skips the
// reload, and the driver's frames keep a name in the leak check at exit, so
// the suppressions for the graphics libraries hold whichever unwinder
// recorded the stacks (the driver has no frame pointers to follow).
void keepGraphicsDriversLoaded()
{
    // RTLD_NOLOAD makes dlopen touch only a library that is already loaded, and RTLD_NODELETE then
    // pins it, so the returned handle need not be kept. Returning 0 lets the walk go on to the
    // next library.
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*)
        {
            if (std::strstr(info->dlpi_name, "_dri.so") != nullptr)
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

} // namespace

Screen& Screen::instance()
{
    static Screen screen;
    return screen;
}

bool Screen::init()
{
    m_display = nl_egl_get_display();
    if (m_display == EGL_NO_DISPLAY)
        return failed("eglGetDisplay");
    if (!eglInitialize(m_display, nullptr, nullptr))
        return failed("eglInitialize");
    // Has to follow eglInitialize, because the walk finds only drivers that are already loaded.
    keepGraphicsDriversLoaded();
    m_config = chooseConfig(m_display, WantedConfig);
    if (!m_config)
        return windowFailed(
            "chooseConfig (no 8-8-8-8 configuration without samples, with depth and stencil)");
    // Without this attribute EGL would create a version 1 context, which cannot run ES 2 shaders.
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    m_context = eglCreateContext(m_display, m_config, EGL_NO_CONTEXT, contextAttributes);
    if (m_context == EGL_NO_CONTEXT)
        return failed("eglCreateContext");
    if (s_showEglInfo)
        showEglInfo();

    if (screen_create_context(&m_screenContext, 0) != 0)
        return windowFailed("screen_create_context");
    if (screen_create_window(&m_screenWindow, m_screenContext) != 0)
        return windowFailed("screen_create_window");
    // The same group name stands in the video player's output address, so a change here has to be
    // made there too.
    if (screen_create_window_group(m_screenWindow, "screenGroup") != 0)
        return windowFailed("screen_create_window_group");
    // The format comes from the chosen configuration, so that the window's pixels agree with what
    // the context draws. WantedConfig has 8+8+8+8 = 32 colour bits, which formatFor turns into 8.
    const int format = chooseFormat(m_display, m_config);
    const int one = 1;
    const int usage = 0x228;
    const int rotation = 0;
    const int size[2] = {1024, 600};
    const int zero = 0;
    if (screen_set_window_property_iv(m_screenWindow, SCREEN_PROPERTY_FORMAT, &format) != 0 ||
        screen_set_window_property_iv(m_screenWindow, 1, &one) != 0 ||
        screen_set_window_property_iv(m_screenWindow, SCREEN_PROPERTY_USAGE, &usage) != 0 ||
        screen_set_window_property_iv(m_screenWindow, SCREEN_PROPERTY_ROTATION, &rotation) != 0 ||
        screen_set_window_property_iv(m_screenWindow, SCREEN_PROPERTY_SIZE, size) != 0)
        return windowFailed("screen_set_window_property_iv");
    if (screen_create_window_buffers(m_screenWindow, 2) != 0)
        return windowFailed("screen_create_window_buffers");
    if (screen_set_window_property_iv(m_screenWindow, 45, &one) != 0 ||
        screen_set_window_property_iv(m_screenWindow, 54, &zero) != 0)
        return windowFailed("screen_set_window_property_iv");
    if (screen_create_event(&m_screenEvent) != 0)
        return windowFailed("screen_create_event");

    const EGLint surfaceAttributes[] = {EGL_RENDER_BUFFER, EGL_BACK_BUFFER, EGL_NONE};
    m_surface = nl_egl_create_window_surface(m_display, m_config, m_screenWindow, surfaceAttributes);
    if (m_surface == EGL_NO_SURFACE)
        return failed("eglCreateWindowSurface");
    // The surface and context are bound to the calling thread, so the GL calls have to come from
    // this thread.
    if (!eglMakeCurrent(m_display, m_surface, m_surface, m_context))
        return failed("eglMakeCurrent");
    // The interval applies to the surface current on this thread, so this comes after
    // eglMakeCurrent. With 1, a swap waits for at least one display refresh.
    if (!eglSwapInterval(m_display, 1))
        return failed("eglSwapInterval");
    return true;
}

// Asks EGL twice, first for the number of configurations and then for the list itself. The first
// match in EGL's own order wins; nullptr means that nothing matched or the list could not be read.
EGLConfig Screen::chooseConfig(EGLDisplay display, const egl_conf_attr& wanted)
{
    EGLint count = 0;
    eglGetConfigs(display, nullptr, 0, &count);
    // A count left at 0 by a failed query gives an empty list, which the next check reports as an
    // error.
    std::vector<EGLConfig> configs(static_cast<std::size_t>(count > 0 ? count : 0));
    if (configs.empty() || !eglGetConfigs(display, configs.data(), count, &count))
    {
        std::printf("Error in eglGetConfigs\n");
        return nullptr;
    }
    for (EGLConfig config : configs)
    {
        if (matches(display, config, wanted))
            return config;
    }
    return nullptr;
}

// Only 16-bit buffers need the alpha size to tell their layouts apart: alpha 1 gives 4, alpha 4
// gives 2 and any other alpha gives 6. Buffer sizes other than 16, 24 and 32 fall back to 1.
int Screen::formatFor(int bufferSize, int alphaSize)
{
    switch (bufferSize)
    {
    case 24:
        return 7;
    case 32:
        return 8;
    case 16:
        if (alphaSize == 1)
            return 4;
        if (alphaSize == 4)
            return 2;
        return 6;
    default:
        return 1;
    }
}

int Screen::chooseFormat(EGLDisplay display, EGLConfig config)
{
    return formatFor(attribute(display, config, EGL_BUFFER_SIZE), attribute(display, config, EGL_ALPHA_SIZE));
}

// Reads m_display and m_config, so it can run only after init has chosen a configuration; it needs
// neither window nor surface.
void Screen::showEglInfo()
{
    std::printf("EGL_VENDOR = %s\n", eglQueryString(m_display, EGL_VENDOR));
    std::printf("EGL_VERSION = %s\n", eglQueryString(m_display, EGL_VERSION));
    std::printf("EGL_CLIENT_APIS = %s\n", eglQueryString(m_display, EGL_CLIENT_APIS));
    std::printf("EGL_EXTENSIONS = %s\n", eglQueryString(m_display, EGL_EXTENSIONS));
    auto value = [this](EGLint name) { return attribute(m_display, m_config, name); };
    std::printf("EGL_CONFIG_ID = %d\n", value(EGL_CONFIG_ID));
    std::printf("EGL_RED_SIZE = %d\n", value(EGL_RED_SIZE));
    std::printf("EGL_GREEN_SIZE = %d\n", value(EGL_GREEN_SIZE));
    std::printf("EGL_BLUE_SIZE = %d\n", value(EGL_BLUE_SIZE));
    std::printf("EGL_ALPHA_SIZE = %d\n", value(EGL_ALPHA_SIZE));
    std::printf("EGL_DEPTH_SIZE = %d\n", value(EGL_DEPTH_SIZE));
    std::printf("EGL_LEVEL = %d\n", value(EGL_LEVEL));
    std::printf("EGL_NATIVE_RENDERABLE = %s\n", value(EGL_NATIVE_RENDERABLE) ? "EGL_TRUE" : "EGL_FALSE");
    std::printf("EGL_NATIVE_VISUAL_TYPE = %d\n", value(EGL_NATIVE_VISUAL_TYPE));
    std::printf("EGL_RENDERABLE_TYPE = 0x%04x\n", static_cast<unsigned>(value(EGL_RENDERABLE_TYPE)));
    std::printf("EGL_SURFACE_TYPE = 0x%04x\n", static_cast<unsigned>(value(EGL_SURFACE_TYPE)));
    // The three transparent colour values have a meaning only for this transparency type.
    if (value(EGL_TRANSPARENT_TYPE) == EGL_TRANSPARENT_RGB)
    {
        std::printf("EGL_TRANSPARENT_TYPE = EGL_TRANSPARENT_RGB\n");
        std::printf("EGL_TRANSPARENT_RED = 0x%02x\n",
                    static_cast<unsigned>(value(EGL_TRANSPARENT_RED_VALUE)));
        std::printf("EGL_TRANSPARENT_GREEN = 0x%02x\n",
                    static_cast<unsigned>(value(EGL_TRANSPARENT_GREEN_VALUE)));
        std::printf("EGL_TRANSPARENT_BLUE = 0x%02x\n",
                    static_cast<unsigned>(value(EGL_TRANSPARENT_BLUE_VALUE)));
    }
    else
    {
        std::printf("EGL_TRANSPARENT_TYPE = EGL_NONE\n");
    }
}

Screen::BeforeSwap Screen::s_beforeSwap = nullptr;
bool Screen::s_showEglInfo = false;

void Screen::swapBuffers()
{
    // The hook must run before the swap, since EGL does not by default preserve the back buffer
    // across it. The number is one more than the frames already posted: after 4 frames the hook
    // gets 5.
    if (s_beforeSwap)
        s_beforeSwap(nl::platform::trace().framesPosted + 1);
    eglSwapBuffers(m_display, m_surface);
    nl::platform::windowPosted();
}

// The clears before the intro are not frames of the game: they do not count
// towards the frame limit.
void Screen::cleanScreenForVideo()
{
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    eglSwapBuffers(m_display, m_surface);
    // In an 8-bit channel 0.0025 is 0.64 of a step and rounds to 1 of 255, so the second picture
    // is almost black and almost fully transparent. This clear colour stays set in the context
    // after the method returns.
    glClearColor(0.0025f, 0.0025f, 0.0025f, 0.0025f);
    glClear(GL_COLOR_BUFFER_BIT);
    eglSwapBuffers(m_display, m_surface);
}

void Screen::destroy()
{
    std::printf("Shutting down Screen\n");
    // Unbinds first: EGL puts off destroying a surface or context for as long as it is current on
    // a thread.
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(m_display, m_surface);
    screen_destroy_event(m_screenEvent);
    // The surface drawing into this window is already gone here; the window in turn goes before
    // the screen context it was created from.
    screen_destroy_window(m_screenWindow);
    screen_destroy_context(m_screenContext);
    eglDestroyContext(m_display, m_context);
    eglTerminate(m_display);
    eglReleaseThread();
    // Back to the initial values, so no stale handle remains and init can fill the fields again.
    m_display = EGL_NO_DISPLAY;
    m_config = nullptr;
    m_context = EGL_NO_CONTEXT;
    m_surface = EGL_NO_SURFACE;
    m_screenContext = nullptr;
    m_screenWindow = nullptr;
    m_screenEvent = nullptr;
}
