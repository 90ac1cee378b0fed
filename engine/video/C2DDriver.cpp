/*
 * Draws screen-space images, rectangles, lines and polygons by choosing a material and handing the
 * geometry to the video driver. Images and plain rectangles go through set2DTexture, which takes a
 * material from get2DMaterial (building the three on first use), puts the texture into it and
 * makes it current just before the driver's rectangle call. Lines and the rectangle with a colour
 * array skip that step and leave the current material alone. The two textured materials are shared
 * by all images, and each holds its last texture until freeTextures clears it. Apart from the two
 * that go straight to the driver, the static twins look up the helper and call its member.
 */
#include "engine/video/C2DDriver.h"

#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/textures/ITexture.h"

#include <cmath>
#include <cstdlib>

namespace travik::video
{

namespace
{

constexpr SColor OpaqueWhite(255, 255, 255, 255);
constexpr float TwoPi = 6.2831855f;

// The first texture parameter of the material's renderer; none without a
// material.
std::uint16_t findTextureParameter(const boost::intrusive_ptr<CMaterial>& material)
{
    // The id returned here goes unused, because setTexture skips the same null material.
    if (material == nullptr)
    {
        return InvalidParameterId;
    }
    // init stores the result, so a draw can set its texture without another parameter lookup.
    return material->getMaterialRenderer()->getParameterID(ESPT_TEXTURE, 0);
}

// Null means that there is no video driver or that it has no 2D driver. The static twins that ask
// here then draw nothing or return null.
C2DDriver* helperOf(IVideoDriver* driver)
{
    return driver != nullptr ? driver->get2DDriver() : nullptr;
}

} // namespace

C2DDriver::C2DDriver(IVideoDriver* driver) : m_driver(driver) {}

// Releases the materials only. The video driver is a plain pointer that this class does not own,
// and nothing pending is flushed here.
C2DDriver::~C2DDriver()
{
    m_opaqueMaterial = nullptr;
    m_alphaMaterial = nullptr;
    m_plainMaterial = nullptr;
}

void C2DDriver::init()
{
    // get2DMaterial calls init each time, so later calls must return at once and keep the
    // materials already handed out.
    if (m_initialised)
    {
        return;
    }
    CMaterialRendererManager* manager = m_driver->getMaterialRendererManager();
    m_plainMaterial = manager->createMaterialInstance(EMT_UNLIT_NON_TEXTURED_BLEND_NO_DEPTH);
    m_alphaMaterial =
        manager->createMaterialInstance(EMT_UNLIT_TEXTURED_BLEND_TEXTURE_ALPHA_NO_CULLING_NO_DEPTH);
    m_opaqueMaterial = manager->createMaterialInstance(EMT_UNLIT_TEXTURED_BLEND_NO_DEPTH);
    m_alphaTextureParameter = findTextureParameter(m_alphaMaterial);
    m_opaqueTextureParameter = findTextureParameter(m_opaqueMaterial);
    // The flag does not depend on what the manager returned: a null material would stay null and
    // not be asked for again.
    m_initialised = true;
}

void C2DDriver::setTexture(CMaterial* material, std::uint16_t parameter,
                           const boost::intrusive_ptr<ITexture>& texture)
{
    // freeTextures can come here before init has made the materials, so null is passed over. A
    // null texture is set like any other and replaces the one held.
    if (material != nullptr)
    {
        material->setParameter(parameter, 0u, texture);
    }
}

// The result is one of three shared materials, not a copy. A second call with another texture and
// the same useAlpha changes the material that the first caller still holds. Without a texture,
// useAlpha makes no difference.
boost::intrusive_ptr<CMaterial> C2DDriver::get2DMaterial(const boost::intrusive_ptr<ITexture>& texture,
                                                         bool useAlpha)
{
    init();
    if (texture == nullptr)
    {
        return m_plainMaterial;
    }
    if (useAlpha)
    {
        setTexture(m_alphaMaterial.get(), m_alphaTextureParameter, texture);
        return m_alphaMaterial;
    }
    setTexture(m_opaqueMaterial.get(), m_opaqueTextureParameter, texture);
    return m_opaqueMaterial;
}

boost::intrusive_ptr<CMaterial> C2DDriver::set2DTexture(const boost::intrusive_ptr<ITexture>& texture,
                                                        bool useAlpha)
{
    boost::intrusive_ptr<CMaterial> material = get2DMaterial(texture, useAlpha);
    // A null material cannot be asked for its technique, so 255 is passed along with it.
    m_driver->setMaterial(material, material != nullptr ? material->getTechnique() : 255, nullptr);
    return material;
}

void C2DDriver::freeTextures()
{
    // The flush has to come first: draws still pending may use these two materials, and clearing
    // the parameter earlier would take their texture away. The plain material has no texture to
    // release.
    m_driver->flush();
    setTexture(m_alphaMaterial.get(), m_alphaTextureParameter, nullptr);
    setTexture(m_opaqueMaterial.get(), m_opaqueTextureParameter, nullptr);
}

void C2DDriver::draw2DLine(const core::position2d<std::int32_t>& from,
                           const core::position2d<std::int32_t>& to, SColor color)
{
    m_driver->draw2DLine(from, to, color);
}

void C2DDriver::draw2DRectangle(const core::rect<std::int32_t>& destination,
                                const core::rect<std::int32_t>& source, const SColor* colors,
                                const core::rect<std::int32_t>* clip)
{
    // The caller chooses the material beforehand, for instance with set2DTexture. Otherwise the
    // rectangle is drawn with whatever the last draw left current.
    m_driver->draw2DRectangle(destination, source, colors, clip);
}

// The last two colours change places on the way to the driver. Red, green, blue and yellow as c1
// to c4 become the array red, green, yellow, blue.
void C2DDriver::draw2DRectangle(const core::rect<std::int32_t>& destination, SColor c1, SColor c2, SColor c3,
                                SColor c4, const core::rect<std::int32_t>* clip)
{
    set2DTexture(nullptr, false);
    // The driver's corners run upper left, lower left, lower right, upper
    // right.
    const SColor colors[4] = {c1, c2, c4, c3};
    // There is no texture to cut from, so the source is a default rectangle.
    m_driver->draw2DRectangle(destination, core::rect<std::int32_t>(), colors, clip);
}

void C2DDriver::draw2DRectangle(SColor color, const core::rect<std::int32_t>& destination,
                                const core::rect<std::int32_t>* clip)
{
    draw2DRectangle(destination, color, color, color, color, clip);
}

void C2DDriver::draw2DImage(const boost::intrusive_ptr<ITexture>& texture,
                            const core::rect<std::int32_t>& destination,
                            const core::rect<std::int32_t>& source, const core::rect<std::int32_t>* clip,
                            const SColor* colors, bool useAlpha)
{
    // Must precede the rectangle call, which draws with the current material. The destination has
    // its own size here, so the source may be stretched or shrunk to it.
    set2DTexture(texture, useAlpha);
    const SColor white[4] = {OpaqueWhite, OpaqueWhite, OpaqueWhite, OpaqueWhite};
    m_driver->draw2DRectangle(destination, source, colors != nullptr ? colors : white, clip);
}

void C2DDriver::draw2DImage(const boost::intrusive_ptr<ITexture>& texture,
                            const core::position2d<std::int32_t>& position,
                            const core::rect<std::int32_t>& source, const core::rect<std::int32_t>* clip,
                            SColor color, bool useAlpha)
{
    set2DTexture(texture, useAlpha);
    // The absolute differences keep the destination upright when the source is mirrored. Position
    // (10, 20) with a source from (64, 0) to (0, 32) gives a destination from (10, 20) to (74,
    // 52), while the source goes to the driver still mirrored.
    const core::rect<std::int32_t> destination(position.x, position.y,
                                               position.x + std::abs(source.x1 - source.x0),
                                               position.y + std::abs(source.y1 - source.y0));
    const SColor colors[4] = {color, color, color, color};
    m_driver->draw2DRectangle(destination, source, colors, clip);
}

void C2DDriver::draw2DImage(const boost::intrusive_ptr<ITexture>& texture,
                            const core::position2d<std::int32_t>& position,
                            const std::vector<core::rect<std::int32_t>>& sources,
                            const std::vector<std::int32_t>& indices, std::int32_t spacing,
                            const core::rect<std::int32_t>* clip, SColor color, bool useAlpha)
{
    core::position2d<std::int32_t> at = position;
    for (const std::int32_t index : indices)
    {
        // A skipped index leaves no gap, since the position does not move: 0, 9, 1 against two
        // sources draws the same row as 0, 1.
        if (index < 0 || static_cast<std::size_t>(index) >= sources.size())
        {
            continue;
        }
        const core::rect<std::int32_t>& source = sources[static_cast<std::size_t>(index)];
        draw2DImage(texture, at, source, clip, color, useAlpha);
        // Starting at x 10 with sources 8 and 6 wide and spacing 1, the images land at 10 and 19.
        // A negative spacing makes them overlap.
        at.x += source.getWidth() + spacing;
    }
}

void C2DDriver::draw2DImage(const boost::intrusive_ptr<ITexture>& texture,
                            const core::position2d<std::int32_t>& position)
{
    // The size comes from the texture, so null has to stop here. The other overloads accept null
    // and draw a rectangle with the plain material instead.
    if (texture == nullptr)
    {
        return;
    }
    const core::rect<std::int32_t> whole(0, 0, texture->getWidth(), texture->getHeight());
    draw2DImage(texture, position, whole, nullptr, OpaqueWhite, false);
}

void C2DDriver::draw2DPolygon(core::position2d<std::int32_t> centre, float radius, SColor color,
                              std::int32_t vertexCount)
{
    core::position2d<std::int32_t> first;
    core::position2d<std::int32_t> last;
    // Each corner after the first is joined to the one before it, and the first is kept for the
    // closing edge. With 4 corners, radius 10 and centre (100, 100) they are (100, 110), (110,
    // 100), (100, 90) and (90, 100).
    for (std::int32_t i = 0; i < vertexCount; ++i)
    {
        const float angle = static_cast<float>(i) / static_cast<float>(vertexCount) * TwoPi;
        // The casts cut the offsets toward zero, so a corner can lie up to a pixel nearer the
        // centre than the exact circle.
        const core::position2d<std::int32_t> corner(
            centre.x + static_cast<std::int32_t>(radius * std::sin(angle)),
            centre.y + static_cast<std::int32_t>(radius * std::cos(angle)));
        if (i == 0)
        {
            first = corner;
        }
        else
        {
            m_driver->draw2DLine(corner, last, color);
        }
        last = corner;
    }
    // Closes the outline; the loop has drawn one edge fewer than there are corners.
    m_driver->draw2DLine(last, first, color);
}

boost::intrusive_ptr<CMaterial>
C2DDriver::get2DMaterial(IVideoDriver* driver, const boost::intrusive_ptr<ITexture>& texture, bool useAlpha)
{
    // A null result covers both a missing helper and a null material, so callers test just the
    // pointer.
    C2DDriver* helper = helperOf(driver);
    return helper != nullptr ? helper->get2DMaterial(texture, useAlpha) : nullptr;
}

boost::intrusive_ptr<CMaterial>
C2DDriver::set2DTexture(IVideoDriver* driver, const boost::intrusive_ptr<ITexture>& texture, bool useAlpha)
{
    C2DDriver* helper = helperOf(driver);
    return helper != nullptr ? helper->set2DTexture(texture, useAlpha) : nullptr;
}

void C2DDriver::freeTextures(IVideoDriver* driver)
{
    if (C2DDriver* helper = helperOf(driver))
    {
        helper->freeTextures();
    }
}

void C2DDriver::draw2DLine(IVideoDriver* driver, const core::position2d<std::int32_t>& from,
                           const core::position2d<std::int32_t>& to, SColor color)
{
    // Goes to the driver without the helper and without a null test, so driver must be valid here,
    // unlike in the twins that use helperOf.
    driver->draw2DLine(from, to, color);
}

void C2DDriver::draw2DRectangle(IVideoDriver* driver, const core::rect<std::int32_t>& destination,
                                const core::rect<std::int32_t>& source, const SColor* colors,
                                const core::rect<std::int32_t>* clip)
{
    // The same rule holds here: driver must not be null, and its current material is used.
    driver->draw2DRectangle(destination, source, colors, clip);
}

void C2DDriver::draw2DRectangle(IVideoDriver* driver, const core::rect<std::int32_t>& destination, SColor c1,
                                SColor c2, SColor c3, SColor c4, const core::rect<std::int32_t>* clip)
{
    if (C2DDriver* helper = helperOf(driver))
    {
        helper->draw2DRectangle(destination, c1, c2, c3, c4, clip);
    }
}

void C2DDriver::draw2DRectangle(IVideoDriver* driver, SColor color,
                                const core::rect<std::int32_t>& destination,
                                const core::rect<std::int32_t>* clip)
{
    if (C2DDriver* helper = helperOf(driver))
    {
        helper->draw2DRectangle(color, destination, clip);
    }
}

void C2DDriver::draw2DImage(IVideoDriver* driver, const boost::intrusive_ptr<ITexture>& texture,
                            const core::rect<std::int32_t>& destination,
                            const core::rect<std::int32_t>& source, const core::rect<std::int32_t>* clip,
                            const SColor* colors, bool useAlpha)
{
    if (C2DDriver* helper = helperOf(driver))
    {
        helper->draw2DImage(texture, destination, source, clip, colors, useAlpha);
    }
}

void C2DDriver::draw2DImage(IVideoDriver* driver, const boost::intrusive_ptr<ITexture>& texture,
                            const core::position2d<std::int32_t>& position,
                            const core::rect<std::int32_t>& source, const core::rect<std::int32_t>* clip,
                            SColor color, bool useAlpha)
{
    if (C2DDriver* helper = helperOf(driver))
    {
        helper->draw2DImage(texture, position, source, clip, color, useAlpha);
    }
}

void C2DDriver::draw2DImage(IVideoDriver* driver, const boost::intrusive_ptr<ITexture>& texture,
                            const core::position2d<std::int32_t>& position,
                            const std::vector<core::rect<std::int32_t>>& sources,
                            const std::vector<std::int32_t>& indices, std::int32_t spacing,
                            const core::rect<std::int32_t>* clip, SColor color, bool useAlpha)
{
    if (C2DDriver* helper = helperOf(driver))
    {
        helper->draw2DImage(texture, position, sources, indices, spacing, clip, color, useAlpha);
    }
}

void C2DDriver::draw2DImage(IVideoDriver* driver, const boost::intrusive_ptr<ITexture>& texture,
                            const core::position2d<std::int32_t>& position)
{
    if (C2DDriver* helper = helperOf(driver))
    {
        helper->draw2DImage(texture, position);
    }
}

void C2DDriver::draw2DPolygon(IVideoDriver* driver, core::position2d<std::int32_t> centre, float radius,
                              SColor color, std::int32_t vertexCount)
{
    if (C2DDriver* helper = helperOf(driver))
    {
        helper->draw2DPolygon(centre, radius, color, vertexCount);
    }
}

} // namespace travik::video
