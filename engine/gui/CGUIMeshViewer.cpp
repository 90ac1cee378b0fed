/*
 * Draws an animated mesh inside a one-pixel frame on the GUI. The draw call works out the inner
 * area, paints the frame from the skin's colours and hands the area to drawMesh, which narrows the
 * render target's viewport to it for the time of the draw. The frame of the animation follows from
 * the global timer alone, so the viewer keeps no playback state and viewers showing meshes of
 * equal length run in step.
 */
#include "engine/gui/CGUIMeshViewer.h"

#include "engine/core/Timer.h"
#include "engine/core/math/CMatrix4.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUISkin.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/video/IRenderTarget.h"
#include "engine/video/IVideoDriver.h"

namespace travik::gui
{

CGUIMeshViewer::CGUIMeshViewer(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                               const core::rect<std::int32_t>& rectangle)
    : IGUIMeshViewer(environment, parent, id, rectangle)
{
}

std::uint32_t CGUIMeshViewer::frameAt(std::uint32_t time, std::uint32_t frameCount)
{
    // The test for 0 keeps the modulo from dividing by zero. With 7 frames at 1000 ms, 1000 / 20
    // is 50 and 50 % 7 gives frame 1.
    return frameCount == 0 ? 0 : (time / 20) % frameCount;
}

void CGUIMeshViewer::draw()
{
    if (!isVisible())
    {
        return;
    }
    const core::rect<std::int32_t>& a = m_absoluteRect;
    const core::rect<std::int32_t>* clip = &m_absoluteClippingRect;
    // One pixel is left free on each side for the frame: {10, 10, 110, 60} gives {11, 11, 109,
    // 59}. Clipping then keeps the mesh inside the visible part, since the viewport is handed over
    // without a clip rectangle.
    core::rect<std::int32_t> viewport(a.x0 + 1, a.y0 + 1, a.x1 - 1, a.y1 - 1);
    viewport.clipAgainst(m_absoluteClippingRect);

    // Without a skin there are no colours for the frame; the mesh is still
    // drawn.
    if (IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr)
    {
        const video::SColor shadow = skin->getColor(EGDC_3D_SHADOW);
        const video::SColor highlight = skin->getColor(EGDC_3D_HIGH_LIGHT);
        // Shadow goes on top and left, highlight on right and bottom. The highlight strips come
        // later and so win the two corners they share with the shadow.
        skin->draw2DRectangle(this, shadow, {a.x0, a.y0, a.x1, a.y0 + 1}, clip);
        skin->draw2DRectangle(this, shadow, {a.x0, a.y0, a.x0 + 1, a.y1}, clip);
        skin->draw2DRectangle(this, highlight, {a.x1 - 1, a.y0, a.x1, a.y1}, clip);
        skin->draw2DRectangle(this, highlight, {a.x0, a.y1 - 1, a.x1, a.y1}, clip);
    }

    // An empty viewport is one the driver would not take, leaving the whole
    // target's in force: nothing of the mesh is visible then.
    if (m_mesh != nullptr && !viewport.isEmpty())
    {
        drawMesh(viewport);
    }
    IGUIElement::draw();
}

// The caller must have checked that m_mesh is set and the viewport is not empty; neither is tested
// again here.
void CGUIMeshViewer::drawMesh(const core::rect<std::int32_t>& viewport)
{
    video::IVideoDriver* driver = m_environment != nullptr ? m_environment->getVideoDriver() : nullptr;
    video::IRenderTarget* target = driver != nullptr ? driver->getCurrentRenderTarget() : nullptr;
    if (target == nullptr)
    {
        return;
    }
    // Held for the draw: nothing the driver calls may take them away.
    const boost::intrusive_ptr<scene::IAnimatedMesh> animated = m_mesh;
    const boost::intrusive_ptr<video::CMaterial> material = m_material;

    // Copied by value, because the next line changes the target's viewport and the old one is
    // needed at the end.
    const core::rect<std::int32_t> previous = target->getViewport();
    target->setViewport(viewport);
    driver->setTransform(video::ETS_WORLD, core::CMatrix4<float>());
    driver->setMaterial(material, material != nullptr ? material->getTechnique() : 255, nullptr);
    const std::uint32_t frame = frameAt(os::Timer::getTime(), animated->getFrameCount());
    const boost::intrusive_ptr<scene::IMesh> mesh = animated->getMesh(static_cast<std::int32_t>(frame), 255, -1, -1);
    // A null mesh is handled in the loop condition rather than by an early return, so the viewport
    // is put back below in that case too.
    for (std::uint32_t i = 0; mesh != nullptr && i < mesh->getMeshBufferCount(); ++i)
    {
        const boost::intrusive_ptr<scene::CMeshBuffer> buffer = mesh->getMeshBuffer(i);
        if (buffer != nullptr && buffer->vertexStreams != nullptr)
        {
            driver->draw(*buffer->vertexStreams, buffer->primitiveStream, &buffer->binding, buffer.get());
        }
    }
    target->setViewport(previous);
}

} // namespace travik::gui
