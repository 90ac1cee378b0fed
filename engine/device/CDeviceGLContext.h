#pragma once

#include "engine/core/math/dimension2d.h"

#include <cstdint>
#include <memory>

namespace travik
{

// The OpenGL ES 2.0 context of a device created where no context is current
// on the calling thread (a program without a window of its own): an
// off-screen RGBA8 surface of the window size with depth and stencil, made
// current here and given up when the object goes.
class CDeviceGLContext
{
public:
    ~CDeviceGLContext();
    CDeviceGLContext(const CDeviceGLContext&) = delete;
    CDeviceGLContext& operator=(const CDeviceGLContext&) = delete;

    // Null, with a log line, when EGL offers no such context.
    static std::unique_ptr<CDeviceGLContext> create(const core::dimension2d<std::int32_t>& size);
    // Whether some GL context is current on the calling thread.
    static bool isContextCurrent();

private:
    CDeviceGLContext() = default;

    void* m_display = nullptr;
    void* m_surface = nullptr;
    void* m_context = nullptr;
};

} // namespace travik
