#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/core/math/dimension2d.h"
#include "engine/video/textures/EPixelFormat.h"

#include <cstdint>

namespace travik::video
{

// A render buffer: an image of the graphics API that a render target draws
// into but that is never sampled. The driver's objects derive from it.
class IRenderBuffer : public IReferenceCounted
{
public:
    IRenderBuffer(E_PIXEL_FORMAT format, const core::dimension2d<std::int32_t>& size)
        : IReferenceCounted(0), m_format(format), m_size(size)
    {
    }

    E_PIXEL_FORMAT getPixelFormat() const { return m_format; }
    const core::dimension2d<std::int32_t>& getSize() const { return m_size; }
    virtual void unbind() = 0;

private:
    E_PIXEL_FORMAT m_format;
    core::dimension2d<std::int32_t> m_size;
};

} // namespace travik::video
