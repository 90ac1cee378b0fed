/*
 * Gives a target a viewport of its full size and limits later ones to that size, passing a change
 * to the driver when the target is current.
 */
#include "engine/video/IRenderTarget.h"

#include "engine/video/IVideoDriver.h"

#include <algorithm>

namespace travik::video
{

IRenderTarget::IRenderTarget(IVideoDriver* driver, const core::dimension2d<std::int32_t>& size)
    : IReferenceCounted(0), Driver(driver), Size(size), Viewport(0, 0, size.width, size.height)
{
}

void IRenderTarget::setViewport(const core::rect<std::int32_t>& viewport)
{
    Viewport = viewport;
    Viewport.x1 = std::min(Viewport.x1, Size.width);
    Viewport.y1 = std::min(Viewport.y1, Size.height);
    Viewport.x0 = std::max(Viewport.x0, 0);
    Viewport.y0 = std::max(Viewport.y0, 0);
    // The upper-left corner is limited last, by the already limited lower-right one, so no
    // negative extent remains: on a width of 100, 120 to 150 becomes 100 to 100.
    Viewport.y0 = std::min(Viewport.y0, Viewport.y1);
    Viewport.x0 = std::min(Viewport.x0, Viewport.x1);
    if (Driver != nullptr && Driver->getCurrentRenderTarget() == this)
    {
        Driver->setViewportImpl(Viewport);
    }
}

} // namespace travik::video
