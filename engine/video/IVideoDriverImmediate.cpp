/*
 * Draws simple shapes from memory the caller lends: lines, wire triangles and boxes, and a quad
 * over the whole view. The shape helpers point shared scratch buffers at the data, set the vertex
 * count of a shared stream set and call draw; none of them sets a material, and the 2D and wire
 * shapes reduce to the 3D line calls. The lent data must stay valid until draw returns. The other
 * functions cut a rectangle together with its source area and corner colours, draw one point to
 * get a texture committed, trim a framebuffer capture to valid bounds, and pass a colour mask to
 * the driver.
 */
#include "engine/core/memory/CProcessBufferHeap.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexAttributeMap.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/textures/ITexture.h"

#include <algorithm>

namespace travik::video
{

namespace
{

// The vertex of the single lines and the full-screen quad, in the layout of
// the line vertex streams.
struct SLineVertex
{
    SColor Color;
    float X;
    float Y;
    float Z;
};
static_assert(sizeof(SLineVertex) == 16);
// The line functions write these sizes out as 12 and 4 bytes a vertex, so padding in either type
// would make the lent byte counts and the converted 2D positions wrong.
static_assert(sizeof(core::vector3d<float>) == 12);
static_assert(sizeof(SColor) == 4);

// The identity of a draw with no index buffer.
CPrimitiveStream unindexed(std::uint32_t count, E_PRIMITIVE_TYPE type)
{
    CPrimitiveStream primitives;
    primitives.IndexCount = count;
    // VertexEnd is one past the last vertex: a count of 4 covers vertices 0 to 3.
    primitives.VertexEnd = count;
    primitives.IndexType = static_cast<E_INDEX_TYPE>(255);
    primitives.PrimitiveType = type;
    return primitives;
}

// Lends the caller's bytes to a scratch buffer. A buffer that is uploaded
// must learn that its contents changed even when the pointer did not.
void pointAt(IBuffer& buffer, std::uint32_t size, const void* data)
{
    buffer.reset(size, const_cast<void*>(data), false);
    // A client-only buffer is not uploaded, and without data there is no new content to announce.
    if (buffer.getUsage() == EBU_CLIENT_ONLY || buffer.getData() == nullptr)
    {
        return;
    }
    // Nothing is written between the two calls; the map and unmap pair alone marks the contents as
    // changed.
    buffer.map(EBMA_WRITE_CLIENT);
    buffer.unmap();
}

// Moves one edge of a clipped rectangle to the clip edge. The source edge
// moves by the same fraction of the source, and each corner colour on the
// edge towards its partner on the opposite edge.
void cutEdge(std::int32_t& edge, std::int32_t opposite, std::int32_t limit, float& sourceEdge,
             float sourceOpposite, SColor* colors, const std::uint8_t (&pairs)[2][2])
{
    // The fraction of the rectangle that is cut away. With a right edge at 100, the left at 0 and
    // the limit at 75, f is 0.25, and a source edge of 1.0 opposite 0.0 moves to 0.75. The edges
    // must differ, or this divides by zero.
    const float f = static_cast<float>(edge - limit) / static_cast<float>(edge - opposite);
    sourceEdge += f * (sourceOpposite - sourceEdge);
    for (const auto& pair : pairs)
    {
        if (colors != nullptr)
        {
            colors[pair[1]] = colors[pair[0]].getInterpolated(colors[pair[1]], f);
        }
    }
    edge = limit;
}

SLineVertex lineVertex(SColor color, float x, float y, float z)
{
    return {color, x, y, z};
}

} // namespace

void IVideoDriver::draw3DLine(const core::vector3d<float>& start, const core::vector3d<float>& end,
                              SColor color)
{
    const SLineVertex vertices[2] = {lineVertex(color, start.x, start.y, start.z),
                                     lineVertex(color, end.x, end.y, end.z)};
    pointAt(*ImmediateVertexBuffer, sizeof(vertices), vertices);
    // The stream set is shared with drawFullScreenQuad, which needs 4 vertices, so the count is
    // set before each draw.
    LineVertexStreams->VertexCount = 2;
    draw(*LineVertexStreams, unindexed(2, EPT_LINES), nullptr, nullptr);
}

void IVideoDriver::draw2DLine(const core::position2d<std::int32_t>& start,
                              const core::position2d<std::int32_t>& end, SColor color)
{
    // Only the type changes here: no transform is set, so the coordinates go through whatever
    // transforms are current.
    draw3DLine({static_cast<float>(start.x), static_cast<float>(start.y), 0.0f},
               {static_cast<float>(end.x), static_cast<float>(end.y), 0.0f}, color);
}

void IVideoDriver::draw3DLines(const core::vector3d<float>* positions, const std::uint16_t* indices,
                               const SColor* colors, std::uint32_t vertexCount, std::uint32_t lineCount)
{
    // Positions and colours sit in separate arrays, unlike the interleaved SLineVertex. Each line
    // takes two 16-bit indices, hence 4 bytes a line.
    pointAt(*ImmediateVertexBuffer, vertexCount * 12, positions);
    pointAt(*ImmediateColorBuffer, vertexCount * 4, colors);
    pointAt(*ImmediateIndexBuffer, lineCount * 4, indices);
    LineListVertexStreams->VertexCount = vertexCount;
    CPrimitiveStream primitives;
    primitives.IndexBuffer = ImmediateIndexBuffer;
    primitives.IndexCount = lineCount * 2;
    primitives.VertexEnd = vertexCount;
    primitives.IndexType = EIT_16BIT;
    primitives.PrimitiveType = EPT_LINES;
    draw(*LineListVertexStreams, primitives, nullptr, nullptr);
}

void IVideoDriver::draw2DLines(const core::position2d<std::int32_t>* positions, const std::uint16_t* indices,
                               const SColor* colors, std::uint32_t vertexCount, std::uint32_t lineCount)
{
    // Temporary 3D copy of the positions, because draw3DLines reads three floats a vertex. If the
    // allocation fails, nothing is drawn.
    auto* converted =
        static_cast<core::vector3d<float>*>(core::allocProcessBuffer(std::size_t{12} * vertexCount));
    if (converted == nullptr)
    {
        return;
    }
    for (std::uint32_t i = 0; i < vertexCount; ++i)
    {
        converted[i] = {static_cast<float>(positions[i].x), static_cast<float>(positions[i].y), 0.0f};
    }
    draw3DLines(converted, indices, colors, vertexCount, lineCount);
    // Released only after the draw, as draw3DLines lends this memory to the vertex buffer instead
    // of copying it.
    core::releaseProcessBuffer(converted);
}

void IVideoDriver::draw3DTriangle(const core::triangle3d<float>& triangle, SColor color)
{
    const core::vector3d<float> corners[3] = {triangle.pointA, triangle.pointB, triangle.pointC};
    const std::uint16_t indices[6] = {0, 1, 1, 2, 2, 0};
    const SColor colors[3] = {color, color, color};
    draw3DLines(corners, indices, colors, 3, 3);
}

void IVideoDriver::draw3DBox(const core::aabbox3d<float>& box, SColor color)
{
    const core::vector3d<float> centre = (box.minEdge + box.maxEdge) * 0.5f;
    // Half the box size with its sign turned, so adding it gives the minimum corner and
    // subtracting it the maximum. For edges 2 and 6 the centre is 4 and half is -2: low is 2 and
    // high is 6.
    const core::vector3d<float> half = centre - box.maxEdge;
    const core::vector3d<float> low = centre + half;
    const core::vector3d<float> high = centre - half;
    // The corner number encodes its position: bit 0 picks high y, bit 1 high z and bit 2 high x.
    // Corner 5 is therefore high x, high y, low z.
    const core::vector3d<float> corners[8] = {
        {low.x, low.y, low.z},  {low.x, high.y, low.z},  {low.x, low.y, high.z},  {low.x, high.y, high.z},
        {high.x, low.y, low.z}, {high.x, high.y, low.z}, {high.x, low.y, high.z}, {high.x, high.y, high.z}};
    // Twelve edges: the ring at high y, the ring at low y, then the four edges along y that join
    // them. Changing the corner order means changing these pairs too.
    const std::uint16_t indices[24] = {5, 1, 1, 3, 3, 7, 7, 5, 0, 2, 2, 6,
                                       6, 4, 4, 0, 1, 0, 3, 2, 7, 6, 5, 4};
    SColor colors[8];
    std::fill(std::begin(colors), std::end(colors), color);
    draw3DLines(corners, indices, colors, 8, 12);
}

void IVideoDriver::drawFullScreenQuad(SColor c0, SColor c1, SColor c2, SColor c3)
{
    // Copies, so the caller's transforms can be put back after the draw.
    const core::CMatrix4<float> world = getTransform(ETS_WORLD);
    const core::CMatrix4<float> view = getTransform(ETS_VIEW);
    const core::CMatrix4<float> projection = getTransform(ETS_PROJECTION);
    const core::CMatrix4<float> identity;
    setTransform(ETS_WORLD, identity);
    setTransform(ETS_VIEW, identity);
    setTransform(ETS_PROJECTION, identity);

    // With identity transforms these positions reach the shader unchanged and span -1 to 1 on both
    // axes. As a strip, the vertices form triangles 0, 1, 2 and 1, 2, 3, so this order must stay.
    const SLineVertex vertices[4] = {lineVertex(c0, -1.0f, -1.0f, 0.0f), lineVertex(c1, -1.0f, 1.0f, 0.0f),
                                     lineVertex(c2, 1.0f, -1.0f, 0.0f), lineVertex(c3, 1.0f, 1.0f, 0.0f)};
    pointAt(*ImmediateVertexBuffer, sizeof(vertices), vertices);
    LineVertexStreams->VertexCount = 4;
    draw(*LineVertexStreams, unindexed(4, EPT_TRIANGLE_STRIP), nullptr, nullptr);

    setTransform(ETS_WORLD, world);
    setTransform(ETS_VIEW, view);
    setTransform(ETS_PROJECTION, projection);
}

// Trims destination to clip in place and keeps source and the optional four colours in step.
// Returns false, with everything untouched, when the rectangles lie apart.
bool IVideoDriver::clip(core::rect<std::int32_t>& destination, core::rect<float>& source,
                        const core::rect<std::int32_t>& clip, SColor* colors)
{
    core::rect<std::int32_t>& d = destination;
    const core::rect<std::int32_t>& c = clip;
    // Strict comparisons let rectangles that merely touch pass: the result is then true with a
    // destination of zero width or height.
    if (c.x1 < d.x0 || c.y1 < d.y0 || d.x1 < c.x0 || d.y1 < c.y0)
    {
        return false;
    }
    // Corner pairs (kept, cut) of the right, bottom, left and top edges.
    static constexpr std::uint8_t Right[2][2] = {{0, 3}, {1, 2}};
    // The pairs imply the corner order 0 left top, 1 left bottom, 2 right bottom, 3 right top;
    // colours must be passed in that order.
    static constexpr std::uint8_t Bottom[2][2] = {{0, 1}, {3, 2}};
    static constexpr std::uint8_t Left[2][2] = {{3, 0}, {2, 1}};
    static constexpr std::uint8_t Top[2][2] = {{1, 0}, {2, 3}};
    if (c.x1 < d.x1)
    {
        cutEdge(d.x1, d.x0, c.x1, source.x1, source.x0, colors, Right);
    }
    if (c.y1 < d.y1)
    {
        cutEdge(d.y1, d.y0, c.y1, source.y1, source.y0, colors, Bottom);
    }
    // Works on the right edge as already cut. For a destination of 0 to 100, a source of 0 to 1
    // and a clip of 25 to 75, the right cut leaves 75 and 0.75; here f is 25/75, so the source
    // starts at 0.25.
    if (d.x0 < c.x0)
    {
        cutEdge(d.x0, d.x1, c.x0, source.x0, source.x1, colors, Left);
    }
    if (d.y0 < c.y0)
    {
        cutEdge(d.y0, d.y1, c.y0, source.y0, source.y1, colors, Top);
    }
    return true;
}

void IVideoDriver::forceCommitTexture(const boost::intrusive_ptr<ITexture>& texture)
{
    if (!hasOption(EVDO_TEXTURE_WARMUP) || texture == nullptr || MissingAttributeStreams == nullptr)
    {
        return;
    }
    // Lasts until the function returns, so the point is drawn and the previous material restored
    // with batching off.
    const SScopedDriverOption noBatching(this, EVDO_BATCHING, false);
    // The built-in renderers come from the default effects; without that
    // renderer there is nothing to draw the point with.
    const std::uint16_t id = MaterialRendererManager->getBuiltInRenderer(EMT_FORCE_COMMIT_TEXTURE);
    const boost::intrusive_ptr<CMaterial> material = MaterialRendererManager->getMaterialInstance(id, true);
    if (material == nullptr)
    {
        return;
    }
    // The renderer has one sampler per texture type, numbered by the type.
    const auto type = static_cast<std::uint16_t>(texture->getType());
    material->setParameter(type, 0u, texture);

    CMaterial* const previous = CurrentMaterial;
    const std::uint8_t previousTechnique = CurrentTechnique;
    const boost::intrusive_ptr<CVertexAttributeMap>* const previousMap = CurrentAttributeMap;
    // The texture type also selects the technique, so techniques must be numbered like the
    // samplers.
    setMaterial(material, static_cast<std::uint8_t>(type), &MissingAttributeMaps[0]);
    draw(*MissingAttributeStreams, unindexed(1, EPT_POINTS), nullptr, nullptr);
    // Cleared so that the material does not go on holding the texture after the draw.
    material->setParameter(type, 0u, boost::intrusive_ptr<ITexture>());

    if (previous != nullptr)
    {
        setMaterial(boost::intrusive_ptr<CMaterial>(previous), previousTechnique, previousMap);
        return;
    }
    // With no earlier material to set again, the fields are put back by hand. CurrentMaterial does
    // not own what it points to, so it must not keep naming the warm-up material once the local
    // reference ends.
    moveDrawStamp();
    CurrentMaterial = nullptr;
    CurrentTechnique = previousTechnique;
    CurrentAttributeMap = previousMap;
}

bool IVideoDriver::captureFramebuffer(const boost::intrusive_ptr<ITexture>& texture,
                                      core::position2d<std::int32_t> position, core::rect<std::int32_t> area,
                                      std::uint8_t level, E_TEXTURE_CUBE_MAP_FACE face, bool flag)
{
    // The upper bounds are exclusive. Negative positions pass this test and are handled next.
    if (texture == nullptr || level >= texture->getMipmapCount() ||
        (texture->hasStatus(ETS_ONLY_CLIENT_LEVEL0) && level != 0) || face >= texture->getFaceCount() ||
        position.x >= texture->getWidth() || position.y >= texture->getHeight())
    {
        return false;
    }
    if (position.x < 0)
    {
        // Drops the part that would land before the texture's first column. Position -10 with an
        // area starting at 0 becomes position 0 with the area starting at 10.
        area.x0 -= position.x;
        position.x = 0;
    }
    if (position.y < 0)
    {
        area.y0 -= position.y;
        position.y = 0;
    }
    if (const IRenderTarget* target = getCurrentRenderTarget())
    {
        const core::rect<std::int32_t>& viewport = target->getViewport();
        area.x1 = std::min(area.x1, viewport.x1);
        area.y1 = std::min(area.y1, viewport.y1);
        area.x0 = std::max(area.x0, viewport.x0);
        area.y0 = std::max(area.y0, viewport.y0);
        // An area outside the viewport becomes empty instead of inverted: 50 to 80 against a
        // viewport of 0 to 40 ends as 40 to 40. This needs the far edges clamped first.
        area.y0 = std::min(area.y0, area.y1);
        area.x0 = std::min(area.x0, area.x1);
    }
    return captureFramebufferImpl(texture, position, area, level, face, flag);
}

void setColorMask(CMaterial& material, bool red, bool green, bool blue, bool alpha)
{
    // The material only leads to its driver; the mask is set there and nothing in the material
    // changes.
    material.getMaterialRenderer()->getDriver()->setColorMask(red, green, blue, alpha);
}

} // namespace travik::video
