#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/core/math/dimension2d.h"
#include "engine/core/math/rect.h"

#include <cstdint>

namespace travik::video
{

class IVideoDriver;

// Something the driver draws into: the screen framebuffer or an off-screen
// target. It keeps its size and a viewport that never reaches outside it.
class IRenderTarget : public IReferenceCounted
{
public:
    IRenderTarget(IVideoDriver* driver, const core::dimension2d<std::int32_t>& size);

    // Stores the rectangle clamped into the target; the driver applies it at
    // once when this target is current.
    virtual void setViewport(const core::rect<std::int32_t>& viewport);
    virtual void bind() = 0;
    virtual void unbind() = 0;

    const core::dimension2d<std::int32_t>& getSize() const { return Size; }
    const core::rect<std::int32_t>& getViewport() const { return Viewport; }
    IVideoDriver* getDriver() const { return Driver; }

protected:
    IVideoDriver* Driver;
    core::dimension2d<std::int32_t> Size;
    core::rect<std::int32_t> Viewport;

    friend class IVideoDriver;
};

} // namespace travik::video
