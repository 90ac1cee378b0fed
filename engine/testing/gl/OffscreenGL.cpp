/*
 * Sets up a windowless OpenGL ES context through EGL and offers ways to read, save and compare
 * what was drawn with it. The constructor goes display, configuration, surface, context, and stops
 * at the first failure with a message. The context member is filled last, so it alone tells
 * whether the whole chain worked. A test draws, then reads the bound framebuffer with the rows
 * turned over, since GL counts them from the bottom.
 */
#include "engine/testing/gl/OffscreenGL.h"

#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>

namespace travik::test
{
// Mesa's driver keeps a little memory from drawing until it is unloaded at
// eglTerminate; kept loaded to the end, the leak check can name it and the
// suppressions for the graphics libraries apply.
void keepGraphicsDriversLoaded()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*)
        {
            // RTLD_NOLOAD loads nothing new; it reopens a module that is already present so that
            // RTLD_NODELETE can be set on it.
            if (std::strstr(info->dlpi_name, "_dri.so") != nullptr)
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            // Zero lets the walk go on to the next loaded module.
            return 0;
        },
        nullptr);
}

COffscreenGL::COffscreenGL(int width, int height) : m_width(width), m_height(height)
{
    m_display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (m_display == EGL_NO_DISPLAY || !eglInitialize(m_display, nullptr, nullptr))
    {
        m_failure = "no surfaceless EGL display";
        return;
    }
    // Has to follow eglInitialize: the walk sees just the modules loaded by then.
    keepGraphicsDriversLoaded();
    const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                             EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                             EGL_DEPTH_SIZE, 16, EGL_STENCIL_SIZE, 8, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(m_display, wanted, &config, 1, &count) || count < 1)
    {
        m_failure = "no RGBA8 pbuffer configuration";
        return;
    }
    const EGLint pbuffer[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    m_surface = eglCreatePbufferSurface(m_display, config, pbuffer);
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(m_display, config, EGL_NO_CONTEXT, attributes);
    if (m_surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT ||
        !eglMakeCurrent(m_display, m_surface, m_surface, context))
    {
        // The context is still a local here, so the destructor would not find it. The surface is a
        // member and is left to the destructor.
        if (context != EGL_NO_CONTEXT)
            eglDestroyContext(m_display, context);
        m_failure = "no OpenGL ES 2.0 context";
        return;
    }
    m_context = context;
    m_config = config;
}

bool COffscreenGL::replaceContext()
{
    if (!valid())
        return false;
    // A context that is still current is only marked for deletion, so it is released first.
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(m_display, m_context);
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    m_context = eglCreateContext(m_display, m_config, EGL_NO_CONTEXT, attributes);
    if (m_context == EGL_NO_CONTEXT)
        return false;
    if (eglMakeCurrent(m_display, m_surface, m_surface, m_context))
        return true;
    eglDestroyContext(m_display, m_context);
    // Makes valid() false and keeps the destructor from destroying the same context again.
    m_context = EGL_NO_CONTEXT;
    return false;
}

COffscreenGL::~COffscreenGL()
{
    if (m_display == EGL_NO_DISPLAY)
        return;
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_context != EGL_NO_CONTEXT)
        eglDestroyContext(m_display, m_context);
    if (m_surface != EGL_NO_SURFACE)
        eglDestroySurface(m_display, m_surface);
    // The surfaceless display is one per process; left initialised, Mesa's
    // driver stays loaded between tests instead of being unloaded and loaded
    // again for every context, which the leak checker does not survive.
}

std::vector<std::uint8_t> COffscreenGL::readPixels() const
{
    const std::size_t row = std::size_t(m_width) * 4;
    std::vector<std::uint8_t> bottomUp(row * std::size_t(m_height));
    // Rows are packed without padding. An alignment of 8 would stretch a 3 pixel row from 12 to 16
    // bytes and break the row arithmetic below.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    std::vector<std::uint8_t> topDown(bottomUp.size());
    // With a height of 64, output row 0 comes from GL row 63.
    for (int y = 0; y < m_height; ++y)
        std::memcpy(&topDown[row * std::size_t(y)], &bottomUp[row * std::size_t(m_height - 1 - y)], row);
    return topDown;
}

std::uint32_t COffscreenGL::pixel(int x, int y) const
{
    std::uint8_t rgba[4] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, m_height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // Opaque red, bytes FF 00 00 FF, becomes 0xFF0000FF.
    return std::uint32_t(rgba[0]) << 24 | std::uint32_t(rgba[1]) << 16 | std::uint32_t(rgba[2]) << 8 | rgba[3];
}

bool writeRgbaPng(const char* path, const std::vector<std::uint8_t>& rgba, int width, int height)
{
    if (rgba.size() < std::size_t(width) * std::size_t(height) * 4)
        return false;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGBA;
    // The stride of 0 tells libpng that the rows are tightly packed.
    return png_image_write_to_file(&image, path, 0, rgba.data(), 0, nullptr) != 0;
}

long differingPixels(const std::string& reference, const std::string& picture)
{
    // The count arrives on the error stream, hence 2>&1; "null:" discards the difference picture.
    const std::string command = "compare -metric AE -fuzz 3% '" + reference + "' '" + picture + "' null: 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[256];
        while (std::fgets(buffer, sizeof(buffer), pipe))
            output += buffer;
        pclose(pipe);
    }
    char* end = nullptr;
    const long count = std::strtol(output.c_str(), &end, 10);
    // Output that does not start with a number, such as a shell error, leaves end at the beginning
    // and gives -1.
    return end != output.c_str() ? count : -1;
}

} // namespace travik::test
