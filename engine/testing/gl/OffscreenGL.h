#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <EGL/egl.h>

namespace travik::test
{

// An OpenGL ES 2.0 context on Mesa's surfaceless platform with a pbuffer of
// the given size, current on the calling thread for its lifetime. Tests that
// need real GL create one; valid() is false (with the EGL error in
// failure()) when the machine offers no such context.
class COffscreenGL
{
public:
    COffscreenGL(int width = 64, int height = 64);
    ~COffscreenGL();
    COffscreenGL(const COffscreenGL&) = delete;
    COffscreenGL& operator=(const COffscreenGL&) = delete;

    bool valid() const { return m_context != EGL_NO_CONTEXT; }
    const char* failure() const { return m_failure; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    EGLDisplay display() const { return m_display; }
    EGLSurface surface() const { return m_surface; }

    // Loses the context as a suspended device does: the current context is
    // destroyed with every GL object in it, and a fresh one on the same
    // surface is made current. False when no new context could be made.
    bool replaceContext();

    // The bound framebuffer's pixels as RGBA bytes, top row first.
    std::vector<std::uint8_t> readPixels() const;
    // One pixel of the bound framebuffer, x from the left, y from the top.
    std::uint32_t pixel(int x, int y) const; // 0xRRGGBBAA

private:
    int m_width;
    int m_height;
    const char* m_failure = nullptr;
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLSurface m_surface = EGL_NO_SURFACE;
    EGLConfig m_config = nullptr;
    EGLContext m_context = EGL_NO_CONTEXT;
};

// Keeps Mesa's driver modules loaded to the end of the process: unloaded at
// eglTerminate, the memory they keep from drawing could not be named by the
// leak check, and the suppressions for the graphics libraries would not apply.
void keepGraphicsDriversLoaded();

// Writes RGBA bytes (top row first) as a PNG, so a test can leave the frame
// it checked for a person to look at. Returns false when the file could not
// be written.
bool writeRgbaPng(const char* path, const std::vector<std::uint8_t>& rgba, int width, int height);

// Pixels of two pictures that differ by more than 3%, as ImageMagick's
// compare counts them; -1 when compare could not run.
long differingPixels(const std::string& reference, const std::string& picture);

} // namespace travik::test
