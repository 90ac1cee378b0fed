#include "engine/device/DriverCreation.h"

#include "engine/device/IDevice.h"
#include "engine/video/CNullDriver.h"

namespace travik::video
{

IVideoDriver* createNullDriver(IDevice* device)
{
    const SCreationParameters& parameters = device->getCreationParameters();
    return createNullDriver(device, {parameters.WindowSize, parameters.AppendVertexBufferSize,
                                     parameters.AppendIndexBufferSize});
}

// The OpenGL ES 2.0 driver is not part of the engine yet: the device answers
// it as it does for a driver that failed to start.
IVideoDriver* createOpenGLES2Driver(IDevice*)
{
    return nullptr;
}

} // namespace travik::video
