// The render handler on the engine's video driver: every mesh and bitmap of
// a movie becomes coloured, textured triangles transformed on the CPU into
// movie twips and queued in one batch, drawn with the blend-mode materials
// of "flint_effects.bdae"; lines are drawn at once. A display hands the
// driver back in the state in which it found it.
#pragma once

#include "engine/core/math/CMatrix4.h"
#include "engine/core/math/rect.h"
#include "engine/video/IVideoDriver.h"
#include "flash/base/smart_ptr.h"
#include "flash/player/flint_render.h"
#include "flash/render/flint_bitmap_info_ogl.h"
#include "flash/render/flint_buffered_renderer.h"
#include "flash/render/flint_triangle_intersector.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <vector>

namespace flint
{

class render_handler_travik : public render_handler
{
public:
    static constexpr int k_fill_nothing = -1;

    // One style record: fill side 0, fill side 1 or the line.
    struct handler_style
    {
        // 0 none chosen yet, 1 colour, 2 bitmap repeat, 3 bitmap clamp,
        // k_fill_nothing: the shape's fill had nothing to draw with.
        int m_mode = 0;
        rgba m_color;
        // Held: a style outlives the call that chose it, and a later draw
        // reads it again.
        smart_ptr<bitmap_info> m_bitmap;
        matrix m_bitmap_matrix;
        cxform m_cxform;
        float m_width = 0.0f;
    };

    explicit render_handler_travik(travik::video::IVideoDriver* driver);
    ~render_handler_travik() override;

    bitmap_info* create_bitmap_info_empty() override;
    bitmap_info* create_bitmap_info_alpha(int width, int height, const std::uint8_t* data) override;
    bitmap_info* create_bitmap_info_rgb(const image_rgb* image) override;
    bitmap_info* create_bitmap_info_rgba(const image_rgba* image) override;
    bitmap_info* create_bitmap_info_native(int width, int height, membuf* data) override;
    bitmap_info* create_bitmap_info_target(int width, int height) override;
    bitmap_info* create_bitmap_info_texture(void* texture) override;

    void begin_display(const rgba& background, int viewport_x, int viewport_y, int viewport_width,
                       int viewport_height, float x0, float x1, float y0, float y1) override;
    void end_display() override;
    void set_blend_mode(int mode) override;
    void set_target(bitmap_info* target) override;
    void set_wire_frame(bool on) override { m_batch.setWireframe(on); }
    void set_buffer_capacity(int mode, int vertex_count) override;
    void set_context(player_context* context) override;
    void set_render_cache(render_cache* cache) override;
    void set_matrix(const matrix& m) override { m_matrix = m; }
    void set_cxform(const cxform& c) override { m_cxform = c; }
    void draw_mesh_strip(const void* coords, int vertex_count) override;
    void draw_triangle_list(const void* coords, int vertex_count, const std::uint16_t* indices,
                            int index_count) override;
    void draw_line_strip(const void* coords, int vertex_count) override;
    void draw(render_cache* cache) override;
    void fill_style_disable(int fill_side) override;
    void fill_style_color(int fill_side, const rgba& color) override;
    void fill_style_bitmap(int fill_side, bitmap_info* bitmap, const matrix& m, bitmap_wrap_mode wrap) override;
    void line_style_disable() override { m_styles[LINE_STYLE].m_mode = 0; }
    void line_style_color(rgba color) override;
    void line_style_width(float width) override { m_styles[LINE_STYLE].m_width = width; }
    void draw_bitmap(const matrix& m, bitmap_info* bitmap, const rect& coords, const rect& uv, rgba color) override;
    void flush() override { m_batch.flush(); }
    bool is_visible(const rect& bound) override;
    void reset() override;
    void draw_character(character* instance, character_def* definition, const matrix& world,
                        const cxform& colour) override;
    void begin_display_callback() override { m_batch.flush(); }
    // Masks live in the depth buffer: a mask's shapes write the mask depth
    // without colour, masked content draws at that depth with an equality
    // test. A nested mask is clipped on the CPU to the enclosing one.
    void begin_submit_mask() override;
    void end_submit_mask() override;
    void disable_mask() override;
    void end_display_callback() override;

    BufferedRenderer& get_batch() { return m_batch; }
    travik::video::IVideoDriver* get_driver() const { return m_driver.get(); }
    const handler_style& get_style(int index) const { return m_styles[index]; }
    bitmap_info_ogl& get_default_bitmap() { return *m_default_bitmap; }
    float get_mask_depth() const { return m_mask_depth; }
    int get_mask_level() const { return m_mask_level; }
    // The area of mask level (1-based) as triangles of three points each.
    const std::vector<point>* get_mask_area(int level) const;

    // Each mask level lies nearer than the one before by this much z.
    static constexpr float mask_depth_step = 0.001f;

    static constexpr int LINE_STYLE = 2;

private:
    void draw_mesh_primitive(travik::video::E_PRIMITIVE_TYPE primitive, const void* coords, int vertex_count,
                             const std::uint16_t* indices, int index_count);
    // Whether the mask of a nested level took the vertices.
    bool process_mask_intersection(const Vertex* vertices, int vertex_count, const std::uint16_t* indices,
                                   int index_count, travik::video::E_PRIMITIVE_TYPE primitive);
    void grow_scratch(int count);
    // Draws triangles of points as white vertices at the mask depth with
    // the default bitmap, in runs that split no triangle, then flushes.
    void draw_mask_area(const std::vector<point>& area);
    // The colour parameter for the texture the material is given.
    static void set_texture_parameters(BufferedRenderer::MaterialData& slot,
                                       const boost::intrusive_ptr<travik::video::ITexture>& texture);

    player_context* m_context = nullptr;
    render_cache* m_render_cache = nullptr;
    boost::intrusive_ptr<travik::video::IVideoDriver> m_driver;
    travik::video::detail::driver::SRenderState m_saved_render_state;
    travik::core::CMatrix4<float> m_saved_projection;
    travik::core::CMatrix4<float> m_saved_view;
    travik::core::CMatrix4<float> m_saved_world;
    travik::core::rect<std::int32_t> m_saved_viewport;
    travik::core::CMatrix4<float> m_projection;
    travik::core::CMatrix4<float> m_view;
    travik::core::CMatrix4<float> m_world;
    BufferedRenderer m_batch;
    bool m_saved_batching = false;
    // Between begin_display and end_display.
    bool m_displaying = false;
    float m_display_width = 0.0f;
    float m_display_height = 0.0f;
    matrix m_matrix;
    cxform m_cxform;
    int m_mask_level = 0;
    float m_mask_depth = 0.0f;
    // One triangle list per open level (entry i for level i + 1); entries
    // are emptied, never dropped, when levels close.
    std::vector<std::vector<point>> m_mask_polygons;
    std::vector<point> m_mask_scratch;
    array<point> m_intersection;
    triangle_intersector m_intersector;
    int m_scratch_capacity = 0;
    Vertex* m_scratch = nullptr;
    boost::intrusive_ptr<travik::video::IBuffer> m_scratch_buffer;
    boost::intrusive_ptr<travik::video::CVertexStreams> m_scratch_streams;
    smart_ptr<bitmap_info_ogl> m_default_bitmap;
    handler_style m_styles[3];
};

// Makes the handler for the driver (an IVideoDriver*).
render_handler* create_render_handler_travik(void* driver);

} // namespace flint
