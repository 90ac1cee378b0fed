/*
 * Draws movie content through the engine's video driver. Meshes, bitmap quads and cached quads
 * become vertices in display coordinates and are queued on a batch, while line strips go straight
 * to the driver after a flush. begin_display saves the driver's state and installs the movie's
 * transforms; end_display flushes the batch and puts that state back. Masks work through depth:
 * mask shapes write m_mask_depth, and content drawn inside them carries the same depth to pass an
 * equality test. Nested masks are clipped on the CPU against the enclosing area, so queued draws
 * first pass through process_mask_intersection.
 */
#include "flash/render/flint_render_handler_travik.h"

#include "engine/collada/CColladaDatabase.h"
#include "engine/video/CDriverBinding.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/IRenderTarget.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/textures/ITexture.h"
#include "flash/flint_log.h"
#include "flash/loader/flint_character_def.h"
#include "flash/text/flint_render_cache.h"

#include <algorithm>
#include <cmath>

namespace flint
{

using namespace travik::video;

namespace
{

// The default bitmap: fully opaque coverage, drawn for solid colours, lines
// and mask areas.
const std::uint8_t s_no_bitmap_data[4 * 4] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

constexpr const char* k_effects_file = "flint_effects.bdae";
// More vertices than any movie draws in one call; a count past it comes from
// damaged data and would overflow the scratch array's size.
constexpr int k_max_draw_vertices = 1 << 22;
constexpr const char* k_effect_name = "_1_-_Default-fx";

// Keeps the low eight bits only and does not saturate: 256 becomes 0 and -1 becomes 255, so
// channels must already lie in 0 to 255.
std::uint8_t byte_of(int channel)
{
    return static_cast<std::uint8_t>(channel);
}

// Corners land on whole pixels of 20 twips, both truncations toward zero.
float snap_to_pixel(float v)
{
    // 29.7 becomes 29, then 39 / 20 truncates to 1 and gives 20, while 30 gives 40. Truncation
    // toward zero makes negatives differ: 25 goes to 20, but -25 goes to zero.
    return 20.0f * std::trunc((std::trunc(v) + 10.0f) / 20.0f);
}

} // namespace

// The pointer must have started out as an IVideoDriver*, since a static_cast from void* checks
// nothing.
render_handler* create_render_handler_travik(void* driver)
{
    return new render_handler_travik(static_cast<IVideoDriver*>(driver));
}

render_handler_travik::render_handler_travik(IVideoDriver* driver)
    : m_driver(driver), m_batch(driver), m_default_bitmap(new bitmap_info_ogl(driver, 4, 4, s_no_bitmap_data))
{
    // One growable vertex array serves the draws made here. The streams are set up over this
    // buffer, so the line drawing can hand them to the driver directly.
    m_scratch_buffer = driver->createBuffer(EBT_VERTEX, EBU_CLIENT_ONLY, 0, nullptr, true);
    m_scratch_streams = CVertexStreams::allocate(1, getAttributeBit(EVA_COLOR0));
    setup_vertex_streams(*m_scratch_streams, m_scratch_buffer);
    m_scratch_streams->VertexCount = 0;
    grow_scratch(256);

    const travik::collada::CColladaDatabase database(k_effects_file);
    boost::intrusive_ptr<CMaterialRenderer> renderer;
    if (database.isValid() && database.getEffect(k_effect_name))
        renderer = database.constructEffect(driver, k_effect_name);
    // Returning here skips the creation of the blend mode materials, so code that uses a slot has
    // to test slot.material first.
    if (!renderer)
    {
        log_error("%s: no effect %s; movies are not drawn\n", k_effects_file, k_effect_name);
        return;
    }
    // Pairs a batch slot with the effect technique that draws it. The loop below creates materials
    // for the listed slots only.
    static const struct
    {
        int slot;
        const char* technique;
    } slots[] = {{0, "default"}, {1, "default"},  {3, "multiply"}, {4, "screen"},
                 {13, "overlay"}, {15, "default"}, {16, "default"}};
    for (const auto& s : slots)
        m_batch.createBlendModeMaterial(renderer, s.slot, s.technique);
}

render_handler_travik::~render_handler_travik()
{
    // Nothing may hold the bitmaps' textures when they go, or the texture
    // manager would keep them registered.
    m_batch.dropTexture();
    for (int k = 0; k < BufferedRenderer::slot_count; ++k)
    {
        BufferedRenderer::MaterialData& slot = m_batch.getSlot(k);
        if (slot.material)
            slot.material->setParameter(slot.texture_parameter, 0u, boost::intrusive_ptr<ITexture>());
    }
    // A solid fill stores the default bitmap in its style, so the styles let go of their bitmaps
    // before the handler drops its own reference.
    for (handler_style& style : m_styles)
        style.m_bitmap = nullptr;
    m_default_bitmap = nullptr;
    // The streams were set up over the buffer, so they are released before it.
    m_scratch_streams = nullptr;
    m_scratch_buffer = nullptr;
}

// Makes room for at least count vertices and never shrinks. Growing replaces m_scratch, so callers
// must grow first and fill afterwards, and must not keep a pointer into the old array across a
// call.
void render_handler_travik::grow_scratch(int count)
{
    if (count <= m_scratch_capacity)
        return;
    m_scratch = reset_vertex_array(*m_scratch_buffer, count);
    m_scratch_capacity = count;
}

bitmap_info* render_handler_travik::create_bitmap_info_empty()
{
    return new bitmap_info_ogl(m_driver.get());
}

bitmap_info* render_handler_travik::create_bitmap_info_alpha(int width, int height, const std::uint8_t* data)
{
    return new bitmap_info_ogl(m_driver.get(), width, height, data);
}

bitmap_info* render_handler_travik::create_bitmap_info_rgb(const image_rgb* image)
{
    return new bitmap_info_ogl(m_driver.get(), image);
}

bitmap_info* render_handler_travik::create_bitmap_info_rgba(const image_rgba* image)
{
    return new bitmap_info_ogl(m_driver.get(), image);
}

bitmap_info* render_handler_travik::create_bitmap_info_native(int width, int height, membuf* data)
{
    return new bitmap_info_ogl(m_driver.get(), width, height, data);
}

bitmap_info* render_handler_travik::create_bitmap_info_target(int width, int height)
{
    return bitmap_info_ogl::create_target(m_driver.get(), width, height);
}

// The pointer must really be an ITexture*, because the cast is unchecked.
bitmap_info* render_handler_travik::create_bitmap_info_texture(void* texture)
{
    return new bitmap_info_ogl(m_driver.get(), static_cast<ITexture*>(texture));
}

// Must be paired with end_display: a second call in between would save the movie's own transforms
// and state over the ones meant to be restored. The colour argument is ignored.
void render_handler_travik::begin_display(const rgba&, int viewport_x, int viewport_y, int viewport_width,
                                          int viewport_height, float x0, float x1, float y0, float y1)
{
    // The display coordinates may run in either direction, so the sizes are kept as absolute
    // values for is_visible.
    m_display_width = std::fabs(x1 - x0);
    m_display_height = std::fabs(y1 - y0);
    m_saved_projection = m_driver->getTransform(ETS_PROJECTION);
    m_saved_view = m_driver->getTransform(ETS_VIEW);
    m_saved_world = m_driver->getTransform(ETS_WORLD);
    IRenderTarget* target = m_driver->getCurrentRenderTarget();
    if (target)
        m_saved_viewport = target->getViewport();
    m_saved_batching = m_driver->hasOption(EVDO_BATCHING);
    m_driver->getRenderState(m_saved_render_state);
    m_displaying = true;

    // The viewport takes two corners, not a size: x 10, y 20, width 100 and height 50 become 10,
    // 20, 110, 70.
    if (target)
        target->setViewport({viewport_x, viewport_y, viewport_x + viewport_width, viewport_y + viewport_height});
    m_batch.discard();
    if (CMaterial* material = m_batch.getSlot(0).material.get())
    {
        m_driver->setColorMask(true, true, true, true);
        state_change change;
        change.blend = 1;
        change.depth_test = 0;
        change.polygon_mode = EPM_FILL;
        edit_render_state(*material, change);
    }
    m_driver->setOption(EVDO_BATCHING, false);
    m_driver->clearBuffers(2);
    // Masking starts afresh for each display. The area lists are emptied but stay in the vector,
    // because begin_submit_mask reuses them by level and relies on finding them empty.
    m_mask_level = 0;
    m_mask_depth = 0.0f;
    for (std::vector<point>& area : m_mask_polygons)
        area.clear();

    m_projection = travik::core::buildProjectionMatrixOrtho(2.0f, -2.0f, -1.0f, 1.0f);
    m_driver->setTransform(ETS_PROJECTION, m_projection);
    m_view = travik::core::CMatrix4<float>();
    // The view maps x0..x1 and y0..y1 onto -1..1. With x0 = 0 and x1 = 800 the scale is 0.0025 and
    // the offset -1, so 0 goes to -1 and 800 to 1. Both ranges must be non-empty, as their lengths
    // are divisors.
    m_view[0] = 2.0f / (x1 - x0);
    m_view[5] = 2.0f / (y1 - y0);
    m_view[10] = -1.0f;
    m_view[12] = -(x1 + x0) / (x1 - x0);
    m_view[13] = -(y1 + y0) / (y1 - y0);
    m_view[14] = -0.0f;
    m_view[15] = 1.0f;
    m_driver->setTransform(ETS_VIEW, m_view);
    m_world = travik::core::CMatrix4<float>();
    m_driver->setTransform(ETS_WORLD, m_world);
}

void render_handler_travik::end_display()
{
    // Queued geometry has to be drawn while the movie's transforms and viewport are still in
    // force, so the flush comes before the restoring.
    m_batch.flush();
    // Without a display there is no saved state to put back.
    if (!m_displaying)
        return;
    m_displaying = false;
    m_driver->setTransform(ETS_PROJECTION, m_saved_projection);
    m_driver->setTransform(ETS_VIEW, m_saved_view);
    m_driver->setTransform(ETS_WORLD, m_saved_world);
    if (IRenderTarget* target = m_driver->getCurrentRenderTarget())
        target->setViewport(m_saved_viewport);
    m_driver->setOption(EVDO_BATCHING, m_saved_batching);
    m_driver->setRenderState(m_saved_render_state);
}

// Reinstates the three transforms built by begin_display, for when other drawing has changed them
// during the display. The viewport and render state are not touched.
void render_handler_travik::end_display_callback()
{
    m_driver->setTransform(ETS_PROJECTION, m_projection);
    m_driver->setTransform(ETS_VIEW, m_view);
    m_driver->setTransform(ETS_WORLD, m_world);
}

void render_handler_travik::set_blend_mode(int mode)
{
    // While a mask is being submitted the slot has to stay the mask slot, so blend changes are
    // ignored until end_submit_mask.
    if (m_batch.getCurrentSlot() == BufferedRenderer::mask_slot)
        return;
    // Movies give modes 0 to 14; the mask and wireframe slots above them are
    // the handler's own, and a movie naming one would lock the batch into it.
    if (mode < 0 || mode >= BufferedRenderer::mask_slot)
        mode = 0;
    // With a mask open, the old slot's geometry is drawn and its mask state switched off before
    // the slot changes; the test state is then applied again after the change. This happens even
    // when the mode stays the same.
    if (m_mask_level >= 1)
    {
        m_batch.flush();
        m_batch.applyMaskState(BufferedRenderer::MASK_OFF);
    }
    // Geometry already queued belongs to the old mode and must be drawn before the slot changes.
    if (mode != m_batch.getCurrentSlot())
        m_batch.flush();
    m_batch.setCurrentSlot(mode);
    if (m_mask_level >= 1)
        m_batch.applyMaskState(BufferedRenderer::MASK_TEST);
}

// A bitmap with a render target is pushed and null pops, so targets nest like a stack. A bitmap
// without one pushes nothing.
void render_handler_travik::set_target(bitmap_info* target)
{
    if (target)
    {
        auto* ogl = dynamic_cast<bitmap_info_ogl*>(target);
        if (ogl && ogl->get_render_target())
            m_driver->pushRenderTarget(ogl->get_render_target());
        return;
    }
    m_driver->popRenderTarget();
}

void render_handler_travik::set_buffer_capacity(int mode, int vertex_count)
{
    m_batch.setMode(mode);
    m_batch.grow(vertex_count);
}

void render_handler_travik::set_context(player_context* context)
{
    m_context = context;
    m_batch.setContext(context);
}

void render_handler_travik::fill_style_disable(int fill_side)
{
    if (fill_side == 0 || fill_side == 1)
        m_styles[fill_side].m_mode = k_fill_nothing;
}

void render_handler_travik::fill_style_color(int fill_side, const rgba& color)
{
    if (fill_side != 0 && fill_side != 1)
        return;
    handler_style& style = m_styles[fill_side];
    style.m_bitmap = m_default_bitmap.get_ptr();
    style.m_bitmap_matrix = matrix();
    style.m_cxform = m_cxform;
    style.m_cxform.clamp();
    style.m_mode = 1;
    // The colour is transformed now, not at draw time, so m_cxform must be set before the style is
    // chosen; later changes to it do not reach this fill.
    style.m_color = m_cxform.transform(color);
}

void render_handler_travik::fill_style_bitmap(int fill_side, bitmap_info* bitmap, const matrix& m,
                                              bitmap_wrap_mode wrap)
{
    if (fill_side != 0 && fill_side != 1)
        return;
    handler_style& style = m_styles[fill_side];
    // Mode 2 repeats the bitmap and mode 3 clamps it at its edges; draw_mesh_primitive sets the
    // texture's wrap from this number.
    style.m_mode = wrap == WRAP_REPEAT ? 2 : 3;
    style.m_bitmap = bitmap;
    style.m_bitmap_matrix = m;
    style.m_cxform = m_cxform;
    style.m_cxform.clamp();
    // Only the multipliers tint a bitmap.
    const auto channel = [&](int k) { return static_cast<int>(style.m_cxform.m_[k][0] * 255.0f) & 0xFF; };
    // The conversion truncates: a multiplier of 1 gives 255 and 0.5 gives 127. An alpha multiplier
    // below 1/255 gives 0, and draw_mesh_primitive then skips the fill.
    style.m_color = rgba(channel(0), channel(1), channel(2), channel(3));
}

void render_handler_travik::line_style_color(rgba color)
{
    handler_style& style = m_styles[LINE_STYLE];
    style.m_mode = 1;
    // As with fills, the colour transform is applied when the style is set, so it must be current
    // by then.
    style.m_color = m_cxform.transform(color);
}

void render_handler_travik::draw_mesh_strip(const void* coords, int vertex_count)
{
    draw_mesh_primitive(EPT_TRIANGLE_STRIP, coords, vertex_count, nullptr, 0);
}

void render_handler_travik::draw_triangle_list(const void* coords, int vertex_count, const std::uint16_t* indices,
                                               int index_count)
{
    draw_mesh_primitive(EPT_TRIANGLES, coords, vertex_count, indices, index_count);
}

// Works in stages on the scratch array: raw positions first, then texture coordinates taken from
// those raw positions, then colours and the transform to display coordinates. The result is either
// collected for a nested mask or queued. Null indices or a zero index count mean the vertices are
// drawn in order.
void render_handler_travik::draw_mesh_primitive(E_PRIMITIVE_TYPE primitive, const void* coords, int vertex_count,
                                                const std::uint16_t* indices, int index_count)
{
    // Only fill side 0 is used for meshes, so a style set on side 1 has no effect here.
    const handler_style& style = m_styles[0];
    // A fill that selected nothing to draw with draws nothing, rather than
    // with whatever was selected before it.
    if (!coords || vertex_count <= 0 || style.m_mode == k_fill_nothing || style.m_color.m_a == 0)
        return;
    if (vertex_count > k_max_draw_vertices)
    {
        log_error("mesh of %d vertices not drawn\n", vertex_count);
        return;
    }
    grow_scratch(vertex_count + 2);
    const auto* points = static_cast<const float*>(coords);
    // The input is packed x, y pairs. The z is the current mask depth: mask shapes write it, and
    // masked content needs exactly this value to pass the equality test.
    for (int k = 0; k < vertex_count; ++k)
    {
        m_scratch[k].x = points[2 * k];
        m_scratch[k].y = points[2 * k + 1];
        m_scratch[k].z = m_mask_depth;
    }
    if (style.m_mode == 1)
    {
        // Every texel of the default bitmap is 0xFF, so one fixed texture coordinate is enough and
        // the vertex colour alone decides the result.
        m_batch.setTexture(layout_texture(style.m_bitmap.get_ptr()));
        for (int k = 0; k < vertex_count; ++k)
            m_scratch[k].u = m_scratch[k].v = 0.0f;
    }
    else if (style.m_mode == 2 || style.m_mode == 3)
    {
        ITexture* texture = layout_texture(style.m_bitmap.get_ptr());
        m_batch.setTexture(texture);
        if (texture)
            texture->setWrap(style.m_mode == 2 ? ETC_REPEAT : ETC_CLAMP_TO_EDGE);
        const float width = style.m_bitmap ? static_cast<float>(style.m_bitmap->get_width()) : 0.0f;
        const float height = style.m_bitmap ? static_cast<float>(style.m_bitmap->get_height()) : 0.0f;
        // The bitmap matrix takes untransformed mesh coordinates to bitmap pixels, and dividing by
        // the size gives texture space. With a scale of 0.05, no offset and a width of 64, x = 640
        // becomes pixel 32 and u = 0.5. This must therefore run before the positions are
        // transformed below.
        const float(&b)[2][3] = style.m_bitmap_matrix.m_;
        for (int k = 0; k < vertex_count; ++k)
        {
            const float x = m_scratch[k].x;
            const float y = m_scratch[k].y;
            // A bitmap of no size has no texture space to map into.
            m_scratch[k].u = width > 0.0f ? (b[0][0] * x + b[0][1] * y + b[0][2]) / width : 0.0f;
            m_scratch[k].v = height > 0.0f ? (b[1][0] * x + b[1][1] * y + b[1][2]) / height : 0.0f;
        }
    }
    const float(&m)[2][3] = m_matrix.m_;
    for (int k = 0; k < vertex_count; ++k)
    {
        Vertex& v = m_scratch[k];
        v.red = byte_of(style.m_color.m_r);
        v.green = byte_of(style.m_color.m_g);
        v.blue = byte_of(style.m_color.m_b);
        v.alpha = byte_of(style.m_color.m_a);
        // Copies are needed because v.x is overwritten before v.y is computed from the old x.
        const float x = v.x;
        const float y = v.y;
        v.x = m[0][0] * x + m[0][1] * y + m[0][2];
        v.y = m[1][0] * x + m[1][1] * y + m[1][2];
    }
    m_scratch_streams->VertexCount = static_cast<std::uint32_t>(vertex_count);
    // A true result means the triangles were stored in a nested mask's area; end_submit_mask draws
    // them later, so they must not be queued here.
    if (process_mask_intersection(m_scratch, vertex_count, indices, index_count, primitive))
        return;
    if (indices && index_count > 0)
        m_batch.queueIndexedTriangles(m_scratch, vertex_count, indices, index_count);
    else
        m_batch.queueBuffer(m_scratch, vertex_count, primitive);
}

// Levels count from 1, and a level outside the stored range gives null. The pointer must not be
// kept across begin_submit_mask, which may resize the outer vector, and the list is emptied when
// its level closes.
const std::vector<point>* render_handler_travik::get_mask_area(int level) const
{
    if (level < 1 || level > static_cast<int>(m_mask_polygons.size()))
        return nullptr;
    return &m_mask_polygons[static_cast<std::size_t>(level - 1)];
}

// Opens a mask level. The order is begin_submit_mask, the mask's shapes, end_submit_mask, the
// masked content, then disable_mask; levels may nest inside the content.
void render_handler_travik::begin_submit_mask()
{
    // Content queued so far belongs to the previous slot and mask state, so it is drawn before
    // either changes.
    m_batch.flush();
    m_batch.setCurrentSlot(BufferedRenderer::mask_slot);
    // The depth only grows within a display, so that every new level lies
    // nearer than all written before; the projection ends at z = 1. A new
    // outermost mask past that starts over on a cleared depth buffer (no
    // level is open, so nothing written before is still needed). Nested
    // past it, the depth stays at the end of the range.
    if (m_mask_depth + mask_depth_step > 1.0f + 0.5f * mask_depth_step)
    {
        if (m_mask_level == 0)
        {
            m_driver->clearBuffers(2);
            m_mask_depth = mask_depth_step;
        }
    }
    else
        m_mask_depth += mask_depth_step;
    // The level is raised before the resize so that index m_mask_level - 1 is valid while shapes
    // are collected. The vector keeps its size when levels close, and a later mask at the same
    // level reuses the entry.
    ++m_mask_level;
    if (static_cast<int>(m_mask_polygons.size()) < m_mask_level)
        m_mask_polygons.resize(static_cast<std::size_t>(m_mask_level));
    m_batch.applyMaskState(BufferedRenderer::MASK_WRITE);
}

void render_handler_travik::end_submit_mask()
{
    // Shapes of the outermost mask were queued as they came. Those of a nested mask were only
    // clipped and collected, so their area is written to the depth buffer now, while the mask slot
    // is still current.
    if (m_mask_level > 1)
        draw_mask_area(m_mask_polygons[static_cast<std::size_t>(m_mask_level - 1)]);
    m_batch.flush();
    // Leaves the batch in slot 0, so a blend mode wanted for the masked content has to be set
    // after this call.
    m_batch.setCurrentSlot(0);
    m_batch.applyMaskState(BufferedRenderer::MASK_TEST);
}

void render_handler_travik::disable_mask()
{
    // The display list pairs the calls; an unpaired one would close a level
    // that was never opened.
    if (m_mask_level <= 0)
        return;
    // The content of the closing level must be drawn while its mask still applies, before the
    // level and state change.
    m_batch.flush();
    --m_mask_level;
    m_batch.applyMaskState(BufferedRenderer::MASK_OFF);
    // After the decrement this index is the level just closed; emptying it readies the entry for
    // the next mask at that depth of nesting.
    m_mask_polygons[static_cast<std::size_t>(m_mask_level)].clear();
    if (m_mask_level < 1)
        return;
    // The enclosing area is written again at the current (nearest) depth,
    // so content that follows passes the equality test exactly inside it.
    BufferedRenderer::MaterialData& slot = m_batch.getDrawSlot(m_batch.getCurrentSlot());
    if (!slot.material)
        return;
    // The area is written at m_mask_depth, which can equal what the closed mask left there, so the
    // comparison has to accept equal depths as well as nearer ones.
    state_change write;
    write.depth_test = 1;
    write.depth_function = ECF_LESS_OR_EQUAL;
    write.depth_write = 1;
    write.blend = 0;
    edit_render_state(*slot.material, write);
    // Only depth is wanted from this pass, so colour writes are off until the area has been drawn.
    m_driver->setColorMask(false, false, false, false);
    // draw_mask_area flushes at its end, so the triangles are drawn under the write state before
    // the test state below replaces it.
    draw_mask_area(m_mask_polygons[static_cast<std::size_t>(m_mask_level - 1)]);
    state_change test;
    test.blend = 1;
    test.depth_function = ECF_EQUAL;
    test.depth_write = 0;
    edit_render_state(*slot.material, test);
    m_driver->setColorMask(true, true, true, true);
}

// Writes an area, stored as separate triangles in display coordinates, at the current mask depth.
// The state in force decides whether depth or colour is affected, and the closing flush lets
// callers change it straight afterwards.
void render_handler_travik::draw_mask_area(const std::vector<point>& area)
{
    m_batch.setTexture(layout_texture(m_default_bitmap.get_ptr()));
    grow_scratch(256);
    // 255 is a whole number of triangles.
    constexpr std::size_t run = 255;
    // An area of 600 points goes out as runs of 255, 255 and 90 vertices, each within the 256
    // reserved above. Fewer than three points draw nothing.
    for (std::size_t first = 0; first + 2 < area.size(); first += run)
    {
        std::size_t count = std::min(run, area.size() - first);
        count -= count % 3;
        for (std::size_t k = 0; k < count; ++k)
        {
            Vertex& v = m_scratch[k];
            v.x = area[first + k].m_x;
            v.y = area[first + k].m_y;
            v.z = m_mask_depth;
            v.u = v.v = 0.0f;
            v.red = v.green = v.blue = v.alpha = 255;
        }
        m_batch.queueBuffer(m_scratch, static_cast<int>(count), EPT_TRIANGLES);
    }
    m_batch.flush();
}

// Collects mask triangles for the open level and returns true if the caller must not draw them
// itself. The vertices must already be in display coordinates, because they are clipped against
// areas gathered by earlier draws.
bool render_handler_travik::process_mask_intersection(const Vertex* v, int n, const std::uint16_t* indices,
                                                      int index_count, E_PRIMITIVE_TYPE primitive)
{
    // Outside mask submission, or with too few vertices for a triangle, nothing is collected and
    // the caller draws as usual.
    if (m_mask_level < 1 || m_batch.getCurrentSlot() != BufferedRenderer::mask_slot || n <= 2)
        return false;
    std::vector<point>& triangles = m_mask_scratch;
    triangles.clear();
    const auto add = [&](int k) { triangles.emplace_back(v[k].x, v[k].y); };
    if (primitive == EPT_TRIANGLE_STRIP)
    {
        // A strip of 5 vertices becomes the triangles 0 1 2, 1 2 3 and 2 3 4. Their winding
        // alternates, as it does in the strip.
        for (int k = 2; k < n; ++k)
        {
            add(k - 2);
            add(k - 1);
            add(k);
        }
    }
    else if (indices && index_count > 0)
    {
        // A triangle naming a vertex the draw does not have is left out.
        for (int t = 0; t + 2 < index_count; t += 3)
            if (indices[t] < n && indices[t + 1] < n && indices[t + 2] < n)
                for (int c = 0; c < 3; ++c)
                    add(indices[t + c]);
    }
    else
    {
        // Vertices left over after the last whole triangle are ignored.
        for (int k = 0; k + 2 < n; k += 3)
        {
            add(k);
            add(k + 1);
            add(k + 2);
        }
    }
    std::vector<point>& area = m_mask_polygons[static_cast<std::size_t>(m_mask_level - 1)];
    if (m_mask_level == 1)
    {
        // The outermost mask is drawn as it is and its depth written.
        area.insert(area.end(), triangles.begin(), triangles.end());
        return false;
    }
    // The enclosing area was itself clipped to the level outside it, so clipping against this one
    // level is enough for any nesting. If it is empty, the new area stays empty too. It is a
    // different list from area, so appending below does not disturb it.
    const std::vector<point>& outer = m_mask_polygons[static_cast<std::size_t>(m_mask_level - 2)];
    for (std::size_t t = 0; t + 2 < triangles.size(); t += 3)
        for (std::size_t u = 0; u + 2 < outer.size(); u += 3)
        {
            // Each pair of triangles yields its overlap as a strip, unpacked here into separate
            // triangles: 4 points give 2, and fewer than 3 give none. The work grows with the
            // product of both triangle counts.
            m_intersector.process(&triangles[t], &outer[u], &m_intersection);
            const array<point>& strip = m_intersection;
            for (int k = 2; k < strip.size(); ++k)
            {
                area.push_back(strip[k - 2]);
                area.push_back(strip[k - 1]);
                area.push_back(strip[k]);
            }
        }
    return true;
}

// Binds a texture to a slot whose material must exist. A null texture is bound too, but leaves the
// colour parameter as it was.
void render_handler_travik::set_texture_parameters(BufferedRenderer::MaterialData& slot,
                                                   const boost::intrusive_ptr<ITexture>& texture)
{
    slot.material->setParameter(slot.texture_parameter, 0u, texture);
    // 0xFFFF marks a material without the colour parameter. An A8 texture holds coverage and no
    // colour of its own, so it gets different values from the other formats.
    if (slot.color_parameter != 0xFFFF && texture)
    {
        const bool coverage = texture->getPixelFormat() == EPF_A8;
        slot.material->setParameterCvt(slot.color_parameter, 0u,
                                       coverage ? SColorf(1.0f, 1.0f, 1.0f, 0.0f) : SColorf(0.0f, 0.0f, 0.0f, 0.0f));
    }
}

// Draws at once instead of queueing, so the batch is flushed first to keep the drawing order.
// Lines do not pass through process_mask_intersection and add nothing to a mask's area.
void render_handler_travik::draw_line_strip(const void* coords, int vertex_count)
{
    m_batch.flush();
    if (!coords || vertex_count <= 0)
        return;
    if (vertex_count > k_max_draw_vertices)
    {
        log_error("line of %d points not drawn\n", vertex_count);
        return;
    }
    const float(&m)[2][3] = m_matrix.m_;
    // Averages the lengths of the matrix's two rows as the scale and turns twips into pixels: with
    // both lengths 1 and a width of 60, (1 + 1) * 60 * 0.5 / 20 gives 3.
    float width = (std::fabs(std::sqrt(m[0][0] * m[0][0] + m[0][1] * m[0][1])) +
                   std::fabs(std::sqrt(m[1][0] * m[1][0] + m[1][1] * m[1][1]))) *
                  m_styles[LINE_STYLE].m_width * 0.5f / 20.0f;
    // The negated comparison also turns a NaN width into 1, besides raising thin lines to one
    // pixel.
    if (!(width > 1.0f))
        width = 1.0f;
    BufferedRenderer::MaterialData& slot = m_batch.getDrawSlot(m_batch.getCurrentSlot());
    if (!slot.material)
        return;
    state_change change;
    change.line_width = width;
    edit_render_state(*slot.material, change);
    m_default_bitmap->layout();
    // The default bitmap is coverage: its colour parameter goes with it, so
    // that the line shows its own colour whatever the batch drew last.
    set_texture_parameters(slot, m_default_bitmap->get_engine_texture());
    m_driver->setMaterial(slot.material, slot.material->getTechnique(), nullptr);

    grow_scratch(vertex_count);
    const auto* points = static_cast<const float*>(coords);
    const rgba& color = m_styles[LINE_STYLE].m_color;
    for (int k = 0; k < vertex_count; ++k)
    {
        const float x = points[2 * k];
        const float y = points[2 * k + 1];
        Vertex& v = m_scratch[k];
        v.x = m[0][0] * x + m[0][1] * y + m[0][2];
        v.y = m[1][0] * x + m[1][1] * y + m[1][2];
        v.z = m_mask_depth;
        v.u = v.v = 0.0f;
        v.red = byte_of(color.m_r);
        v.green = byte_of(color.m_g);
        v.blue = byte_of(color.m_b);
        v.alpha = byte_of(color.m_a);
    }
    m_scratch_streams->VertexCount = static_cast<std::uint32_t>(vertex_count);
    CPrimitiveStream primitives;
    primitives.IndexCount = static_cast<std::uint32_t>(vertex_count);
    primitives.VertexEnd = static_cast<std::uint32_t>(vertex_count);
    primitives.IndexType = static_cast<E_INDEX_TYPE>(0xFF);
    primitives.PrimitiveType = EPT_LINE_STRIP;
    CDriverBinding* binding = nullptr;
    m_driver->draw(*m_scratch_streams, primitives, &binding, nullptr);
    // The driver may have stored a binding through the pointer it was given. It is not kept for a
    // later draw; deleting null does nothing.
    delete binding;
}

// Queues one textured quad, and while a render cache is set also records it for draw to replay.
void render_handler_travik::draw_bitmap(const matrix& m, bitmap_info* bitmap, const rect& coords, const rect& uv,
                                        rgba color)
{
    if (color.m_a == 0)
        return;
    point corners[4];
    m.transform(&corners[0], point(coords.m_x_min, coords.m_y_min));
    m.transform(&corners[1], point(coords.m_x_max, coords.m_y_min));
    m.transform(&corners[2], point(coords.m_x_min, coords.m_y_max));
    // An affine transform keeps the rectangle a parallelogram, so the last corner follows from the
    // others: (0,0), (10,0) and (0,5) give (10,5).
    corners[3] = point(corners[1].m_x + corners[2].m_x - corners[0].m_x,
                       corners[1].m_y + corners[2].m_y - corners[0].m_y);
    ITexture* texture = layout_texture(bitmap);
    if (texture && (texture->getWrapS() != ETC_CLAMP || texture->getWrapT() != ETC_CLAMP))
        texture->setWrap(ETC_CLAMP);
    m_batch.setTexture(texture);
    const float us[4] = {uv.m_x_min, uv.m_x_max, uv.m_x_min, uv.m_x_max};
    const float vs[4] = {uv.m_y_min, uv.m_y_min, uv.m_y_max, uv.m_y_max};
    Vertex quad[4];
    for (int k = 0; k < 4; ++k)
    {
        Vertex& v = quad[k];
        v.x = m_pixel_snap ? snap_to_pixel(corners[k].m_x) : corners[k].m_x;
        v.y = m_pixel_snap ? snap_to_pixel(corners[k].m_y) : corners[k].m_y;
        v.z = m_mask_depth;
        v.u = us[k];
        v.v = vs[k];
        v.red = byte_of(color.m_r);
        v.green = byte_of(color.m_g);
        v.blue = byte_of(color.m_b);
        v.alpha = byte_of(color.m_a);
    }
    // The corners run left to right, then top to bottom in the rectangle's own terms, so the two
    // triangles share the diagonal from 1 to 2.
    static const std::uint16_t indices[6] = {0, 1, 2, 1, 2, 3};
    if (!process_mask_intersection(quad, 4, indices, 6, EPT_TRIANGLES))
        m_batch.queueIndexedTriangles(quad, 4, indices, 6);
    // Recording happens whether the quad was queued or went into a mask's area.
    if (!m_render_cache)
        return;
    render_cache& cache = *m_render_cache;
    render_cache::entry entry;
    entry.m_bitmap = bitmap;
    entry.m_color = color;
    // Positions take three floats per vertex, hence the division. This must be read before the new
    // vertices are appended.
    entry.m_first_vertex = cache.m_positions.size() / 3;
    entry.m_vertex_count = 4;
    entry.m_first_index = cache.m_indices.size();
    entry.m_index_count = 6;
    // The stored positions are already transformed and snapped, so replaying does not apply the
    // matrix of that later moment.
    for (const Vertex& v : quad)
    {
        cache.m_positions.push_back(v.x);
        cache.m_positions.push_back(v.y);
        cache.m_positions.push_back(v.z);
        cache.m_uvs.push_back(v.u);
        cache.m_uvs.push_back(v.v);
    }
    // Indices are stored relative to the entry's own first vertex, 0 to 3, which suits draw
    // because it copies one entry at a time to the start of the scratch array.
    for (const std::uint16_t index : indices)
        cache.m_indices.push_back(index);
    cache.m_entries.push_back(entry);
}

// Starts recording into an emptied cache, or stops recording when given null.
void render_handler_travik::set_render_cache(render_cache* cache)
{
    m_render_cache = cache;
    if (cache)
        cache->clear();
}

void render_handler_travik::draw(render_cache* cache)
{
    if (!cache)
        return;
    for (int e = 0; e < cache->m_entries.size(); ++e)
    {
        const render_cache::entry& entry = cache->m_entries[e];
        // With first = 4 and count = 4 the cache must hold at least 24 position floats and 16
        // texture coordinates. An entry that fails the check is skipped and the others are still
        // drawn.
        const int first = entry.m_first_vertex;
        const int count = entry.m_vertex_count;
        // A cache is our own record, but its parts are kept in step only by
        // draw_bitmap: check before reading.
        if (first < 0 || count <= 0 || (first + count) * 3 > cache->m_positions.size() ||
            (first + count) * 2 > cache->m_uvs.size() || entry.m_first_index < 0 ||
            entry.m_first_index + entry.m_index_count > cache->m_indices.size())
            continue;
        m_batch.setTexture(layout_texture(entry.m_bitmap.get_ptr()));
        grow_scratch(count);
        for (int k = 0; k < count; ++k)
        {
            Vertex& v = m_scratch[k];
            v.x = cache->m_positions[3 * (first + k)];
            v.y = cache->m_positions[3 * (first + k) + 1];
            // The recorded depth belongs to the mask open at recording time and would fail the
            // equality test now, so an open mask supplies its current depth instead.
            v.z = m_mask_level > 0 ? m_mask_depth : cache->m_positions[3 * (first + k) + 2];
            v.u = cache->m_uvs[2 * (first + k)];
            v.v = cache->m_uvs[2 * (first + k) + 1];
            v.red = byte_of(entry.m_color.m_r);
            v.green = byte_of(entry.m_color.m_g);
            v.blue = byte_of(entry.m_color.m_b);
            v.alpha = byte_of(entry.m_color.m_a);
        }
        const std::uint16_t* indices = cache->m_indices.data() + entry.m_first_index;
        if (!process_mask_intersection(m_scratch, count, indices, entry.m_index_count, EPT_TRIANGLES))
            m_batch.queueIndexedTriangles(m_scratch, count, indices, entry.m_index_count);
    }
}

bool render_handler_travik::is_visible(const rect& bound)
{
    // The display is taken to run from 0 to the sizes kept by begin_display. Bounds that only
    // touch an edge count as visible.
    return !(m_display_width < bound.m_x_min || bound.m_x_max < 0.0f || bound.m_y_max < 0.0f ||
             m_display_height < bound.m_y_min);
}

// Releases the textures held by the batch and the slot materials. The materials, the styles and
// the default bitmap stay, so drawing can go on afterwards.
void render_handler_travik::reset()
{
    m_driver->setMaterial(nullptr, 0xFF, nullptr);
    if (m_batch.getTexture())
    {
        // Queued geometry still needs the texture, so it is drawn before the texture is dropped.
        m_batch.flush();
        m_batch.dropTexture();
    }
    for (int k = 0; k < BufferedRenderer::slot_count; ++k)
    {
        BufferedRenderer::MaterialData& slot = m_batch.getSlot(k);
        if (slot.material)
            slot.material->setParameter(slot.texture_parameter, 0u, boost::intrusive_ptr<ITexture>());
    }
}

void render_handler_travik::draw_character(character* instance, character_def* definition, const matrix& world,
                                           const cxform& colour)
{
    // Shapes and morphs draw their own meshes; a bitmap character is one
    // quad over its bounds.
    auto* bitmap = cast_to<bitmap_character>(definition);
    if (!bitmap)
    {
        render_handler::draw_character(instance, definition, world, colour);
        return;
    }
    // A bitmap character without image data draws nothing.
    if (!bitmap->get_bitmap_info())
        return;
    cxform tint = colour;
    tint.clamp();
    // Only the multipliers are used, as in fill_style_bitmap; the additive terms are dropped. If
    // alpha comes out as 0, draw_bitmap returns without drawing or recording.
    const auto channel = [&](int k) { return static_cast<int>(tint.m_[k][0] * 255.0f) & 0xFF; };
    rect bounds;
    bitmap->get_bound(&bounds);
    rect uv;
    uv.m_x_max = 1.0f;
    uv.m_y_max = 1.0f;
    draw_bitmap(world, bitmap->get_bitmap_info(), bounds, uv, rgba(channel(0), channel(1), channel(2), channel(3)));
}

} // namespace flint
