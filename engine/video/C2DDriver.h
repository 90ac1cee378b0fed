#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/core/SColor.h"
#include "engine/core/math/position2d.h"
#include "engine/core/math/rect.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <vector>

namespace travik::video
{

class CMaterial;
class ITexture;
class IVideoDriver;

// Screen-space rectangles, images, lines and regular polygons on top of a
// video driver. Three built-in materials, made at the first use, carry the
// drawing: one without a texture and two with one (using the texture's alpha
// or not). The device makes one for its video driver; the static twins take
// a video driver and use that one.
class C2DDriver : public IReferenceCounted
{
public:
    explicit C2DDriver(IVideoDriver* driver);
    ~C2DDriver() override;

    // Makes the three materials once and finds their texture parameters.
    void init();
    // The material that draws the texture (alpha or opaque); the plain one
    // without a texture.
    boost::intrusive_ptr<CMaterial> get2DMaterial(const boost::intrusive_ptr<ITexture>& texture,
                                                  bool useAlpha);
    // get2DMaterial, made the driver's current material.
    boost::intrusive_ptr<CMaterial> set2DTexture(const boost::intrusive_ptr<ITexture>& texture,
                                                 bool useAlpha);
    // Draws what is pending, then lets go of the last textures drawn.
    void freeTextures();

    void draw2DLine(const core::position2d<std::int32_t>& from, const core::position2d<std::int32_t>& to,
                    SColor color);
    // With the current material as it is; colours for the corners upper
    // left, lower left, lower right, upper right, or null.
    void draw2DRectangle(const core::rect<std::int32_t>& destination, const core::rect<std::int32_t>& source,
                         const SColor* colors, const core::rect<std::int32_t>* clip);
    // Plain colours: c1 upper left, c2 lower left, c3 upper right, c4 lower
    // right.
    void draw2DRectangle(const core::rect<std::int32_t>& destination, SColor c1, SColor c2, SColor c3,
                         SColor c4, const core::rect<std::int32_t>* clip);
    void draw2DRectangle(SColor color, const core::rect<std::int32_t>& destination,
                         const core::rect<std::int32_t>* clip);
    // Colours null: opaque white.
    void draw2DImage(const boost::intrusive_ptr<ITexture>& texture,
                     const core::rect<std::int32_t>& destination, const core::rect<std::int32_t>& source,
                     const core::rect<std::int32_t>* clip, const SColor* colors, bool useAlpha);
    // The source's size (taken positive) drawn at the position.
    void draw2DImage(const boost::intrusive_ptr<ITexture>& texture,
                     const core::position2d<std::int32_t>& position, const core::rect<std::int32_t>& source,
                     const core::rect<std::int32_t>* clip, SColor color, bool useAlpha);
    // A row of the indexed source rectangles from the position, spacing
    // pixels apart; indices outside the list are skipped.
    void draw2DImage(const boost::intrusive_ptr<ITexture>& texture,
                     const core::position2d<std::int32_t>& position,
                     const std::vector<core::rect<std::int32_t>>& sources,
                     const std::vector<std::int32_t>& indices, std::int32_t spacing,
                     const core::rect<std::int32_t>* clip, SColor color, bool useAlpha);
    // The whole texture, opaque.
    void draw2DImage(const boost::intrusive_ptr<ITexture>& texture,
                     const core::position2d<std::int32_t>& position);
    // The outline of a regular polygon whose first corner lies straight below
    // the centre (y grows by the radius).
    void draw2DPolygon(core::position2d<std::int32_t> centre, float radius, SColor color,
                       std::int32_t vertexCount);

    // The same on the 2D driver of the video driver's device; draw2DLine and
    // the rectangle with a colour array go to the video driver itself.
    static boost::intrusive_ptr<CMaterial>
    get2DMaterial(IVideoDriver* driver, const boost::intrusive_ptr<ITexture>& texture, bool useAlpha);
    static boost::intrusive_ptr<CMaterial>
    set2DTexture(IVideoDriver* driver, const boost::intrusive_ptr<ITexture>& texture, bool useAlpha);
    static void freeTextures(IVideoDriver* driver);
    static void draw2DLine(IVideoDriver* driver, const core::position2d<std::int32_t>& from,
                           const core::position2d<std::int32_t>& to, SColor color);
    static void draw2DRectangle(IVideoDriver* driver, const core::rect<std::int32_t>& destination,
                                const core::rect<std::int32_t>& source, const SColor* colors,
                                const core::rect<std::int32_t>* clip);
    static void draw2DRectangle(IVideoDriver* driver, const core::rect<std::int32_t>& destination, SColor c1,
                                SColor c2, SColor c3, SColor c4, const core::rect<std::int32_t>* clip);
    static void draw2DRectangle(IVideoDriver* driver, SColor color,
                                const core::rect<std::int32_t>& destination,
                                const core::rect<std::int32_t>* clip);
    static void draw2DImage(IVideoDriver* driver, const boost::intrusive_ptr<ITexture>& texture,
                            const core::rect<std::int32_t>& destination,
                            const core::rect<std::int32_t>& source, const core::rect<std::int32_t>* clip,
                            const SColor* colors, bool useAlpha);
    static void draw2DImage(IVideoDriver* driver, const boost::intrusive_ptr<ITexture>& texture,
                            const core::position2d<std::int32_t>& position,
                            const core::rect<std::int32_t>& source, const core::rect<std::int32_t>* clip,
                            SColor color, bool useAlpha);
    static void draw2DImage(IVideoDriver* driver, const boost::intrusive_ptr<ITexture>& texture,
                            const core::position2d<std::int32_t>& position,
                            const std::vector<core::rect<std::int32_t>>& sources,
                            const std::vector<std::int32_t>& indices, std::int32_t spacing,
                            const core::rect<std::int32_t>* clip, SColor color, bool useAlpha);
    static void draw2DImage(IVideoDriver* driver, const boost::intrusive_ptr<ITexture>& texture,
                            const core::position2d<std::int32_t>& position);
    static void draw2DPolygon(IVideoDriver* driver, core::position2d<std::int32_t> centre, float radius,
                              SColor color, std::int32_t vertexCount);

    IVideoDriver* getDriver() const { return m_driver; }
    bool isInitialised() const { return m_initialised; }

private:
    // Sets element 0 of a textured material's texture parameter.
    static void setTexture(CMaterial* material, std::uint16_t parameter,
                           const boost::intrusive_ptr<ITexture>& texture);

    IVideoDriver* m_driver;
    boost::intrusive_ptr<CMaterial> m_plainMaterial;
    boost::intrusive_ptr<CMaterial> m_alphaMaterial;
    std::uint16_t m_alphaTextureParameter = 0;
    boost::intrusive_ptr<CMaterial> m_opaqueMaterial;
    std::uint16_t m_opaqueTextureParameter = 0;
    bool m_initialised = false;
};

} // namespace travik::video
