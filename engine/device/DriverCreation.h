#pragma once

namespace travik
{
class IDevice;
}

namespace travik::video
{

class IVideoDriver;

// The drivers the device can create; null when a driver cannot be made.
IVideoDriver* createNullDriver(IDevice* device);
IVideoDriver* createOpenGLES2Driver(IDevice* device);

} // namespace travik::video
