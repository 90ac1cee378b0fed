#include "engine/device/DriverCreation.h"

namespace travik::video
{

// The engine has no video driver yet: every driver type is unavailable, which
// the device answers as it does for a driver that failed to start.
IVideoDriver* createNullDriver(IDevice*)
{
    return nullptr;
}

IVideoDriver* createOpenGLES2Driver(IDevice*)
{
    return nullptr;
}

} // namespace travik::video
