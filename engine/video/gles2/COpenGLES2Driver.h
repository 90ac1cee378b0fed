#pragma once

#include "engine/video/gles2/CProgrammableGLDriver.h"

namespace travik::video
{

// The OpenGL ES 2.0 driver: it swaps through EGL on the context the screen
// made current.
class COpenGLES2Driver : public CProgrammableGLDriver
{
public:
    // What getDriverType answers for this driver.
    static constexpr auto DriverType = static_cast<E_DRIVER_TYPE>(8);

    COpenGLES2Driver(IDevice* device, const SDriverParameters& parameters);
    ~COpenGLES2Driver() override;

    E_DRIVER_TYPE getDriverType() const override { return DriverType; }
    // False, clearing nothing, when EGL could not swap.
    bool swapBuffersImpl(std::int32_t clearFlags) override;
};

// A started driver on the calling thread's current GL context; null when
// GL is too old or no context is current. The caller holds the one
// reference.
IVideoDriver* createOpenGLES2Driver(IDevice* device, const SDriverParameters& parameters);

} // namespace travik::video
