/*
 * Gathers the driver settings from a device and passes them to the driver constructors' overloads,
 * so that both kinds of driver start from the same parameters.
 */
#include "engine/device/DriverCreation.h"

#include "engine/batch/CBatchingFactory.h"
#include "engine/device/IDevice.h"
#include "engine/video/CNullDriver.h"
#include "engine/video/gles2/COpenGLES2Driver.h"

namespace travik::video
{

namespace
{

SDriverParameters getDriverParameters(IDevice* device)
{
    const SCreationParameters& parameters = device->getCreationParameters();
    // Filled by position, so the order must match the members of SDriverParameters.
    return {parameters.WindowSize, parameters.AppendVertexBufferSize, parameters.AppendIndexBufferSize,
            device->getFileSystem(), getGenericBatchingFactory()};
}

} // namespace

IVideoDriver* createNullDriver(IDevice* device)
{
    // The second argument selects a different overload, so this isn't recursion.
    return createNullDriver(device, getDriverParameters(device));
}

// Starts on the GL context the screen made current on this thread.
IVideoDriver* createOpenGLES2Driver(IDevice* device)
{
    return createOpenGLES2Driver(device, getDriverParameters(device));
}

} // namespace travik::video
