/*
 * Implements a driver that keeps state and counts but draws nothing, created alone or beside an
 * existing driver. Buffers and textures are made on request, transforms are stored and read back,
 * and several render-state queries answer with fixed values. Both constructors push a framebuffer
 * through initDriver, and endScene passes the frame's counts to the FPS counter.
 */
#include "engine/video/CNullDriver.h"

#include "engine/core/Printer.h"
#include "engine/core/Timer.h"
#include "engine/video/CNullShader.h"

#include <string>

namespace travik::video
{

boost::intrusive_ptr<IBuffer> CNullDriver::CBuffer::cloneImpl() const
{
    return new CBuffer(getType(), getUsage(), getSize(), getData(), false);
}

bool CNullDriver::CTexture::bindImpl(bool)
{
    // No upload takes place here, so the pending flags are just cleared; left set, they would go
    // on marking the texture as changed.
    clearDirtyFlags(ETDF_DATA | ETDF_LEVELS_REGENERATED);
    return false;
}

CNullDriver::CNullDriver(IDevice* device, const SDriverParameters& parameters)
    : IVideoDriver(device, parameters, new CNullShaderManager, nullptr, nullptr, nullptr, nullptr)
{
    DriverName = "NullDriver";
    VendorName = "Not available on this driver.";
    initDriver();
    init(1, 1, 0);
}

// Shares the other driver's material renderers, textures, global parameters and default light, but
// gets a shader manager of its own. The other driver must not be null, as it is read at once.
CNullDriver::CNullDriver(IVideoDriver* other)
    : IVideoDriver(other->getDevice(), other->getParameters(), new CNullShaderManager,
                   other->getMaterialRendererManager(), other->getTextureManager(),
                   other->getGlobalMaterialParameterManager(), other->getDefaultLight())
{
    initDriver();
}

void CNullDriver::initDriver()
{
    // getScissor dereferences the current render target, so one has to be in place from
    // construction on.
    pushRenderTarget(new CFramebuffer(this, Parameters.WindowSize));
}

void CNullDriver::printVersion() const
{
    const std::wstring text = L"Using renderer: " + std::wstring(DriverName.begin(), DriverName.end());
    os::Printer::log(text.c_str(), ELL_INFORMATION);
}

bool CNullDriver::endScene()
{
    FPSCounter.registerFrame(os::Timer::getRealTime(), PrimitiveCount, DrawCallCount, DrawCall2DCount,
                             TextureBindingCount);
    return true;
}

void CNullDriver::setTransform(E_TRANSFORMATION_STATE state, const core::CMatrix4<float>& matrix)
{
    if (state < ETS_COUNT)
    {
        Matrices[state] = matrix;
    }
}

const core::CMatrix4<float>& CNullDriver::getTransform(E_TRANSFORMATION_STATE state) const
{
    // An out-of-range state reads the view matrix, so there is a real matrix to refer to;
    // setTransform ignores such a state.
    return Matrices[state < ETS_COUNT ? state : ETS_VIEW];
}

boost::intrusive_ptr<IBuffer> CNullDriver::createBuffer(E_BUFFER_TYPE type, E_BUFFER_USAGE usage,
                                                        std::uint32_t size, void* data, bool ownsData)
{
    return new CBuffer(type, usage, size, data, ownsData);
}

void CNullDriver::getBlendFunc(E_BLEND_FACTOR& source, E_BLEND_FACTOR& destination) const
{
    // One and zero describe plain overwriting: source * 1 + destination * 0.
    source = EBF_ONE;
    destination = EBF_ZERO;
}

void CNullDriver::getColorMask(bool& red, bool& green, bool& blue, bool& alpha) const
{
    red = green = blue = alpha = true;
}

void CNullDriver::getDepthRange(float& zNear, float& zFar) const
{
    zNear = 0.0f;
    zFar = 1.0f;
}

void CNullDriver::getPolygonOffset(float& factor, float& units) const
{
    factor = 0.0f;
    units = 1.0f;
}

boost::intrusive_ptr<ITexture> CNullDriver::createTextureImpl(const char* name, const STextureDesc& desc)
{
    return new CTexture(name, this, desc);
}

const core::rect<std::int32_t>& CNullDriver::getScissor() const
{
    return getCurrentRenderTarget()->getViewport();
}

IVideoDriver* createNullDriver(IDevice* device, const SDriverParameters& parameters)
{
    return new CNullDriver(device, parameters);
}

} // namespace travik::video
