/*
 * Draws a screen rectangle by reducing it to one drawQuads call. The current material picks the
 * path: with a usable first texture, source texels become texture coordinates; otherwise the area
 * is clipped here and drawn with default coordinates. The corner colours are copied first, so the
 * caller's array is never changed, and a null array means white.
 */
#include "engine/video/gles2/CCommonGLDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/textures/ITexture.h"

#include <algorithm>

namespace travik::video
{

namespace
{

// The first texture of the material, if it has a texture parameter holding
// one.
boost::intrusive_ptr<ITexture> firstTexture(const CMaterial* material)
{
    boost::intrusive_ptr<ITexture> texture;
    if (material == nullptr)
    {
        return texture;
    }
    const std::uint16_t id = material->getMaterialRenderer()->getParameterID(ESPT_TEXTURE, 0);
    if (id != InvalidParameterId)
    {
        material->getParameter(id, 0u, texture);
    }
    return texture;
}

} // namespace

void CCommonGLDriver::draw2DRectangle(const core::rect<std::int32_t>& destination,
                                      const core::rect<std::int32_t>& source, const SColor* colors,
                                      const core::rect<std::int32_t>* clip)
{
    const SColor white(255, 255, 255, 255);
    SColor corners[4] = {white, white, white, white};
    if (colors != nullptr)
    {
        std::copy(colors, colors + 4, corners);
    }
    core::rect<std::int32_t> area = destination;
    const boost::intrusive_ptr<ITexture> texture = firstTexture(getCurrentMaterial());
    if (texture == nullptr || texture->getWidth() <= 0 || texture->getHeight() <= 0)
    {
        if (clip != nullptr)
        {
            area.x0 = std::max(area.x0, clip->x0);
            area.y0 = std::max(area.y0, clip->y0);
            area.x1 = std::min(area.x1, clip->x1);
            area.y1 = std::min(area.y1, clip->y1);
            // A clip that misses the area crosses its edges: 10..20 against 30..40 gives 30..20,
            // which is pulled back to 20..20, a quad of no width.
            area.x0 = std::min(area.x0, area.x1);
            area.y0 = std::min(area.y0, area.y1);
        }
        drawQuads(area, core::rect<float>(), corners);
        return;
    }
    const auto width = static_cast<float>(texture->getWidth());
    const auto height = static_cast<float>(texture->getHeight());
    // Texels become fractions of the texture size: texel 64 of 256 gives 0.25.
    core::rect<float> coordinates(static_cast<float>(source.x0) / width, static_cast<float>(source.y0) / height,
                                  static_cast<float>(source.x1) / width, static_cast<float>(source.y1) / height);
    // The call is qualified because the parameter clip hides the method; a false result ends the
    // draw.
    if (clip != nullptr && !IVideoDriver::clip(area, coordinates, *clip, corners))
    {
        return;
    }
    drawQuads(area, coordinates, corners);
}

} // namespace travik::video
