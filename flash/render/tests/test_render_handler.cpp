// The render handler's displays on the recording driver: where movie twips
// land in clip space, how call sequences become driver draws, styles, line
// widths, pixel snapping, and the driver handed back as it was found.
#include "flash/render/tests/render_test_support.h"

#include "flash/player/flint_render.h"
#include "flash/text/flint_render_cache.h"

#include <cmath>
#include <functional>

namespace flint::test
{
namespace
{

// (x, y, z, 1) through the driver's view and then projection matrices, the
// engine's row vector on the left; answers clip x, y, z (w stays 1).
void to_clip(const travik::core::CMatrix4<float>& view, const travik::core::CMatrix4<float>& projection, float x,
             float y, float z, float out[3])
{
    // A row vector with w = 1, so the translation held in elements 12 to 14 of each matrix is
    // added to the point.
    float v[4] = {x, y, z, 1.0f};
    // The order matters: the view is applied first and its result then goes through the
    // projection.
    for (const auto* m : {&view, &projection})
    {
        // The product is built in a separate array because each result reads all four old
        // components. Writing into v directly would feed a new x into the sum for y.
        float r[4];
        for (int c = 0; c < 4; ++c)
            r[c] = v[0] * (*m)[c] + v[1] * (*m)[4 + c] + v[2] * (*m)[8 + c] + v[3] * (*m)[12 + c];
        std::memcpy(v, r, sizeof(v));
    }
    // No division by w is needed here, because both matrices leave it at 1 for these displays.
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
}

// Each case opens a display on its own frame rectangle and reads back the matrices that
// begin_display left on the driver, so nothing has to be drawn.
TEST_F(render_handler_test, twips_land_at_the_clip_coordinates_and_depth_of_the_frame_rectangle)
{
    // Expected values by hand: x from -1 at x0 to 1 at x1, y from 1 at y0 to
    // -1 at y1, depth 0.5 - 0.5 z.
    struct
    {
        // The frame rectangle in twips, passed on to begin_display. The ends may come in
        // descending order, which flips that axis.
        float x0, x1, y0, y1;
        float x, y, z;
        // The expected clip position. For x = 500 in 0..2000 it is -1 + 2 x 500 / 2000 = -0.5, for
        // y = 250 in 0..1000 it is 1 - 2 x 250 / 1000 = 0.5, and z = 0.001 gives 0.5 - 0.0005 =
        // 0.4995. With the frame 2000..0, x = 1500 is a quarter of the way along and also lands at
        // -0.5.
        float cx, cy, cz;
    } cases[] = {
        {0, 2000, 0, 1000, 0, 0, 0, -1, 1, 0.5f},
        {0, 2000, 0, 1000, 2000, 1000, 0, 1, -1, 0.5f},
        {0, 2000, 0, 1000, 500, 250, 0.001f, -0.5f, 0.5f, 0.4995f},
        {100, 300, 50, 150, 200, 100, 0, 0, 0, 0.5f},
        // x1 < x0 mirrors: the frame's left edge lands on the right.
        {2000, 0, 0, 1000, 0, 0, 0, 1, 1, 0.5f},
        {2000, 0, 0, 1000, 1500, 500, 0, -0.5f, 0, 0.5f},
    };
    for (const auto& c : cases)
    {
        // The viewport stays at 64 by 32 while the frame changes, so the clip coordinates can
        // depend on the frame rectangle alone.
        m_handler->begin_display(rgba(), 0, 0, 64, 32, c.x0, c.x1, c.y0, c.y1);
        float clip[3];
        to_clip(m_driver->getTransform(tv::ETS_VIEW), m_driver->getTransform(tv::ETS_PROJECTION), c.x, c.y, c.z,
                clip);
        EXPECT_NEAR(clip[0], c.cx, 1e-5f) << c.x0 << ".." << c.x1 << " at " << c.x;
        EXPECT_NEAR(clip[1], c.cy, 1e-5f) << c.y0 << ".." << c.y1 << " at " << c.y;
        // Depth gets a tighter tolerance than x and y: a z step of 0.001 moves it by only 0.0005,
        // and mask levels are told apart by such steps.
        EXPECT_NEAR(clip[2], c.cz, 1e-6f);
        // to_clip leaves the world matrix out, so its result is the full transform only while that
        // matrix is the identity.
        EXPECT_TRUE(m_driver->getTransform(tv::ETS_WORLD).isIdentity());
        m_handler->end_display();
    }
}

// Draws are counted after end_display, which sends out whatever is still queued. A new draw is
// expected only where the texture, blend mode or primitive changes, or where a line or a flush
// comes between.
TEST_F(render_handler_test, call_sequences_become_one_draw_per_batch)
{
    auto* bitmap = m_handler->create_bitmap_info_alpha(2, 2, nullptr);
    // The lambdas below capture the raw pointer, so this reference has to keep the bitmap alive
    // until the last case has run.
    smart_ptr<bitmap_info> hold(bitmap);
    rect unit;
    unit.m_x_max = unit.m_y_max = 40.0f;
    const rect uv = unit;
    const float line[] = {0, 0, 100, 100};
    const float triangle[] = {0, 0, 100, 0, 0, 100};
    const std::uint16_t triangle_indices[] = {0, 1, 2};
    struct
    {
        const char* name;
        std::function<void()> calls;
        std::size_t draws;
    } cases[] = {
        {"nothing", [] {}, 0},
        {"two meshes, other matrices and colours",
         [&] {
             // Matrix and colour are worked into the vertices on the CPU, so changing them between
             // meshes does not break the batch.
             draw_square(0, 0);
             matrix moved;
             moved.m_[0][2] = 500.0f;
             m_handler->set_matrix(moved);
             m_handler->fill_style_color(0, rgba(0, 255, 0, 128));
             draw_square(0, 0);
         },
         1},
        {"a mesh and a bitmap of another texture",
         [&] {
             // The colour fill draws with the handler's default bitmap, so the second call needs
             // another texture and closes the batch.
             draw_square(0, 0);
             m_handler->draw_bitmap(matrix(), bitmap, unit, uv, rgba());
         },
         2},
        {"a blend mode between two meshes",
         [&] {
             draw_square(0, 0);
             m_handler->set_blend_mode(3);
             draw_square(0, 0);
         },
         2},
        {"the same blend mode again",
         [&] {
             draw_square(0, 0);
             // The loop below has already set mode 0. Setting the same value again must not flush,
             // or unchanged modes would split batches.
             m_handler->set_blend_mode(0);
             draw_square(0, 0);
         },
         1},
        {"a strip then a triangle list",
         [&] {
             // Both use the same fill and texture. Only the primitive differs, and a strip and a
             // list cannot share one draw.
             draw_square(0, 0);
             m_handler->draw_triangle_list(triangle, 3, triangle_indices, 3);
         },
         2},
        {"a line between two meshes",
         [&] {
             draw_square(0, 0);
             // A line is drawn at once, so the queued square has to go out before it to keep the
             // painting order. The square after it starts a third draw.
             m_handler->draw_line_strip(line, 2);
             draw_square(0, 0);
         },
         3},
        {"a flush in the middle",
         [&] {
             draw_square(0, 0);
             m_handler->flush();
             // The second flush finds an empty queue and must not add a draw of nothing, which
             // would make the count 3.
             m_handler->flush();
             draw_square(0, 0);
         },
         2},
        {"a fill of alpha 0", [&] { m_handler->fill_style_color(0, rgba(255, 0, 0, 0)); draw_square(0, 0); }, 0},
        {"a colour transform to alpha 0",
         [&] {
             // Row 3 is alpha and column 0 its multiplier. The transform is set before the fill
             // because the fill's colour is worked out when the style is set; alpha x 0 then gives
             // 0 and the square is skipped.
             cxform clear;
             clear.m_[3][0] = 0.0f;
             m_handler->set_cxform(clear);
             m_handler->fill_style_color(0, rgba());
             draw_square(0, 0);
         },
         0},
        {"a bitmap of alpha 0", [&] { m_handler->draw_bitmap(matrix(), bitmap, unit, uv, rgba(9, 9, 9, 0)); }, 0},
    };
    for (const auto& c : cases)
    {
        // Matrix, colour transform, blend mode and fill stay on the handler from one display to
        // the next, so each case starts by undoing what the one before it changed. The transform
        // comes before the fill, whose colour depends on it.
        m_handler->set_matrix(matrix());
        m_handler->set_cxform(cxform());
        m_handler->set_blend_mode(0);
        m_handler->fill_style_color(0, rgba(255, 0, 0, 255));
        m_driver->draws.clear();
        begin();
        c.calls();
        m_handler->end_display();
        EXPECT_EQ(m_driver->draws.size(), c.draws) << c.name;
    }
}

TEST_F(render_handler_test, blend_modes_draw_with_their_techniques_and_the_others_with_slot_0)
{
    // Draws one square in the given mode and answers the name of the technique it was drawn with.
    // The recorded draw stays in m_driver->draws, so the checks after a call can look at its
    // material as well.
    const auto technique_of = [&](int mode) {
        m_driver->draws.clear();
        begin();
        m_handler->set_blend_mode(mode);
        m_handler->fill_style_color(0, rgba());
        draw_square(0, 0);
        m_handler->end_display();
        // An EXPECT, since an ASSERT cannot be used in a function that returns a value. The at(0)
        // below then throws if nothing was drawn, instead of reading past the end.
        EXPECT_EQ(m_driver->draws.size(), 1u);
        const recorded_draw& d = m_driver->draws.at(0);
        return std::string(d.material->getMaterialRenderer()->getTechnique(d.technique).Name.c_str());
    };
    EXPECT_EQ(technique_of(0), "default");
    EXPECT_EQ(technique_of(3), "multiply");
    EXPECT_EQ(technique_of(4), "screen");
    EXPECT_EQ(technique_of(13), "overlay");
    EXPECT_EQ(technique_of(5), "default");
    // This looks at the draw of mode 5 just above, which has no technique of its own here and
    // falls back to the material of slot 0.
    EXPECT_EQ(m_driver->draws.at(0).material, m_handler->get_batch().getSlot(0).material.get());
    // A movie's mode byte naming the mask or wireframe slot, or no mode at
    // all, draws as normal and leaves later modes working.
    for (const int mode : {15, 16, 255, -1})
    {
        EXPECT_EQ(technique_of(mode), "default") << mode;
        EXPECT_EQ(m_driver->draws.at(0).material, m_handler->get_batch().getSlot(0).material.get()) << mode;
        // Mode 3 is tried after each bad value, to show that the fallback has not left a wrong
        // slot or mode selected.
        EXPECT_EQ(technique_of(3), "multiply") << mode;
    }
}

TEST_F(render_handler_test, meshes_are_transformed_on_the_cpu_and_coloured_by_the_fill)
{
    begin();
    // Scale and move differ on the two axes, so swapped rows or columns would show in the corner
    // checked below.
    matrix m;
    m.m_[0][0] = 2.0f;
    m.m_[0][2] = 30.0f;
    m.m_[1][1] = 0.5f;
    m.m_[1][2] = -10.0f;
    m_handler->set_matrix(m);
    cxform c;
    c.m_[0][0] = 0.5f;
    c.m_[2][1] = 40.0f;
    m_handler->set_cxform(c);
    m_handler->fill_style_color(0, rgba(200, 100, 50, 255));
    draw_square(10, 20, 100);
    m_handler->end_display();
    ASSERT_EQ(m_driver->draws.size(), 1u);
    const recorded_draw& d = m_driver->draws[0];
    // Four corners and a repeat of the last one, which ends a strip run in the batch.
    ASSERT_EQ(d.vertices.size(), 5u);
    const Vertex& corner = d.vertices[3]; // the last corner (110, 120)
    // The matrix is already applied in the vertex: 2 x 110 + 30 = 250 here, and 0.5 x 120 - 10 =
    // 50 for y.
    EXPECT_FLOAT_EQ(corner.x, 2.0f * 110.0f + 30.0f);
    EXPECT_FLOAT_EQ(corner.y, 0.5f * 120.0f - 10.0f);
    // With no mask open, content is placed at depth 0.
    EXPECT_EQ(corner.z, 0.0f);
    // Multiplier and add term work per channel: red 200 x 0.5 = 100, green is unchanged at 100,
    // blue 50 + 40 = 90.
    EXPECT_EQ((std::vector<int>{corner.red, corner.green, corner.blue, corner.alpha}),
              (std::vector<int>{100, 100, 90, 255}));
    EXPECT_EQ(corner.u, 0.0f);
    EXPECT_EQ(d.texture, m_handler->get_default_bitmap().get_engine_texture().get());
    // The default bitmap is coverage: the parameter adds white to its texels.
    EXPECT_EQ(d.color_parameter.r, 1.0f);
    // An added alpha of 0 leaves the coverage in the texel's alpha as it is.
    EXPECT_EQ(d.color_parameter.a, 0.0f);
}

// A fill that selected nothing (a missing bitmap, a gradient without stops)
// draws nothing, instead of the fill selected before it.
TEST_F(render_handler_test, a_disabled_fill_draws_nothing)
{
    begin();
    m_handler->fill_style_color(0, rgba(200, 100, 50, 255));
    // Takes back the colour chosen on the line above. The next square must vanish, and a later
    // fill_style_color on the same style must bring drawing back.
    m_handler->fill_style_disable(0);
    draw_square(10, 20, 100);
    m_handler->fill_style_color(0, rgba(1, 2, 3, 255));
    draw_square(10, 20, 100);
    m_handler->end_display();
    // The number of draws alone proves little, since two squares in different colours would share
    // one batch. The vertex count and the red value below tell which square was drawn.
    ASSERT_EQ(m_driver->draws.size(), 1u);
    ASSERT_EQ(m_driver->draws[0].vertices.size(), 5u) << "only the second square";
    EXPECT_EQ(m_driver->draws[0].vertices[0].red, 1);
}

TEST_F(render_handler_test, bitmap_fills_map_shape_coordinates_through_the_bitmap_matrix)
{
    image_rgba* image = create_rgba(64, 64);
    // The size is pitch times height, as a row may take more bytes than its pixels do.
    std::memset(image->m_data, 0, static_cast<std::size_t>(image->m_pitch) * 64);
    smart_ptr<bitmap_info> bitmap(m_handler->create_bitmap_info_rgba(image));
    // The image goes before the bitmap is first used, so the bitmap must not depend on it once it
    // has been created.
    delete image;
    begin();
    matrix shape;
    // The shape's own move must reach the positions but not the texture coordinates: the first
    // vertex lands at 32 + 1000 = 1032 while its u stays 32 / 64 = 0.5.
    shape.m_[0][2] = 1000.0f;
    m_handler->set_matrix(shape);
    cxform c;
    c.m_[0][0] = 0.5f;
    c.m_[1][0] = 2.0f;
    c.m_[2][0] = -1.0f;
    // An add term on red. If it were applied, the red vertex value would be 227 instead of 127,
    // which is 0.5 x 255 cut to a whole number.
    c.m_[0][1] = 100.0f;
    m_handler->set_cxform(c);
    m_handler->fill_style_bitmap(0, bitmap.get_ptr(), matrix(), render_handler::WRAP_REPEAT);
    const float coords[] = {32, 16, 64, 64, 0, 0};
    m_handler->draw_mesh_strip(coords, 3);
    m_handler->end_display();
    ASSERT_EQ(m_driver->draws.size(), 1u);
    const recorded_draw& d = m_driver->draws[0];
    EXPECT_FLOAT_EQ(d.vertices[0].u, 0.5f);
    EXPECT_FLOAT_EQ(d.vertices[0].v, 0.25f);
    EXPECT_FLOAT_EQ(d.vertices[1].u, 1.0f);
    EXPECT_FLOAT_EQ(d.vertices[0].x, 1032.0f);
    // The multipliers, clamped to 0..1, times 255; the add terms are lost.
    EXPECT_EQ((std::vector<int>{d.vertices[0].red, d.vertices[0].green, d.vertices[0].blue, d.vertices[0].alpha}),
              (std::vector<int>{127, 255, 0, 255}));
    auto* ogl = static_cast<bitmap_info_ogl*>(bitmap.get_ptr());
    EXPECT_EQ(d.texture, ogl->get_engine_texture().get());
    // The wrap mode is kept on the texture itself, so it belongs to the fill that used the bitmap
    // last.
    EXPECT_EQ(ogl->get_engine_texture()->getWrapS(), tv::ETC_REPEAT);
    EXPECT_EQ(d.color_parameter.r, 0.0f);

    m_driver->draws.clear();
    begin();
    // The same bitmap with the other wrap mode: the setting from the first display must be
    // replaced, not kept.
    m_handler->fill_style_bitmap(0, bitmap.get_ptr(), matrix(), render_handler::WRAP_CLAMP);
    m_handler->draw_mesh_strip(coords, 3);
    m_handler->end_display();
    EXPECT_EQ(ogl->get_engine_texture()->getWrapT(), tv::ETC_CLAMP_TO_EDGE);
}

// The style keeps its bitmap: a mesh drawn after the caller let the bitmap
// go still draws with it.
TEST_F(render_handler_test, a_bitmap_fill_holds_its_bitmap)
{
    smart_ptr<bitmap_info> bitmap(m_handler->create_bitmap_info_alpha(8, 8, nullptr));
    // The style is set before the display opens, so begin_display must leave the styles as they
    // are.
    m_handler->fill_style_bitmap(0, bitmap.get_ptr(), matrix(), render_handler::WRAP_CLAMP);
    // A weak pointer does not keep the bitmap alive, so it shows whether the style holds a
    // reference of its own.
    const weak_ptr<bitmap_info> watch(bitmap.get_ptr());
    // Gives up the only strong reference of the caller. What keeps the bitmap now is the style.
    bitmap = nullptr;
    EXPECT_NE(watch.get_ptr(), nullptr);
    begin();
    draw_square(0, 0);
    m_handler->end_display();
    ASSERT_EQ(m_driver->draws.size(), 1u);
    ASSERT_NE(m_driver->draws[0].texture, nullptr);
    // 8 is the width the bitmap was created with, which ties the recorded texture to it.
    EXPECT_EQ(m_driver->draws[0].texture->getWidth(), 8);
}

TEST_F(render_handler_test, colour_fills_clamp_the_colour_transform)
{
    cxform strong;
    for (auto& channel : strong.m_)
    {
        // Both values are out of range on purpose: multipliers are limited to 0..1 and add terms
        // to -255..255, so these become 1 and 255.
        channel[0] = 3.0f;
        channel[1] = 400.0f;
    }
    // Green goes out of range at the other end and is limited to 0 and -255.
    strong.m_[1][0] = -2.0f;
    strong.m_[1][1] = -300.0f;
    m_handler->set_cxform(strong);
    m_handler->fill_style_color(0, rgba(10, 20, 30, 40));
    const auto& style = m_handler->get_style(0);
    EXPECT_EQ(style.m_mode, 1);
    // The colour is limited once more after the transform: red 10 x 1 + 255 = 265 becomes 255,
    // green 20 x 0 - 255 = -255 becomes 0.
    EXPECT_EQ(style.m_color, rgba(255, 0, 255, 255));
    // The style keeps the limited transform, not the one that was passed in.
    EXPECT_EQ(style.m_cxform.m_[0][0], 1.0f);
    EXPECT_EQ(style.m_cxform.m_[0][1], 255.0f);
    EXPECT_EQ(style.m_cxform.m_[1][0], 0.0f);
    EXPECT_EQ(style.m_cxform.m_[1][1], -255.0f);
    m_handler->line_style_color(rgba(1, 2, 3, 4));
    // The line style goes through the same transform and limits as the fills.
    EXPECT_EQ(m_handler->get_style(render_handler_travik::LINE_STYLE).m_color, rgba(255, 0, 255, 255));
}

TEST_F(render_handler_test, lines_are_drawn_at_once_with_the_pixel_width_of_their_matrix)
{
    // (|row 0| + |row 1|) x width x 0.5 / 20, at least 1.
    struct
    {
        // The top left 2 by 2 part of the matrix, row by row. For 3, 4, 0, 1 and width 40 the rows
        // have lengths 5 and 1, so 6 x 40 x 0.5 / 20 = 6 pixels. A width of 0 gives 0 and is
        // raised to 1.
        float a, b, c, d;
        float width;
        float pixels;
    } cases[] = {
        {1, 0, 0, 1, 20, 1},  {1, 0, 0, 1, 0, 1},   {2, 0, 0, 2, 100, 10},
        {0, -1, 1, 0, 60, 3}, {0.5f, 0, 0, 0.5f, 40, 1}, {3, 4, 0, 1, 40, 6},
    };
    for (const auto& c : cases)
    {
        m_driver->draws.clear();
        begin();
        matrix m;
        m.m_[0][0] = c.a;
        m.m_[0][1] = c.b;
        m.m_[1][0] = c.c;
        m.m_[1][1] = c.d;
        m_handler->set_matrix(m);
        m_handler->line_style_color(rgba(0, 0, 255, 255));
        m_handler->line_style_width(c.width);
        const float points[] = {0, 0, 100, 0, 100, 100};
        m_handler->draw_line_strip(points, 3);
        // The display is still open and nothing has been flushed by hand, so the strip must have
        // gone to the driver inside draw_line_strip.
        ASSERT_EQ(m_driver->draws.size(), 1u) << "drawn before end_display";
        const recorded_draw& d = m_driver->draws[0];
        EXPECT_EQ(d.primitive, tv::EPT_LINE_STRIP);
        // The strip is drawn without an index list; the count then stands for its three points.
        EXPECT_EQ(d.index_count, 3u);
        EXPECT_TRUE(d.indices.empty());
        EXPECT_FLOAT_EQ(d.line_width, c.pixels) << c.a << " " << c.b << " " << c.width;
        EXPECT_EQ(d.vertices[2].blue, 255);
        // The last point is (100, 100), so x takes both terms of row 0: with 3 and 4 it is 700.
        EXPECT_FLOAT_EQ(d.vertices[2].x, c.a * 100.0f + c.b * 100.0f);
        EXPECT_EQ(d.texture, m_handler->get_default_bitmap().get_engine_texture().get());
        m_handler->end_display();
    }
}

TEST_F(render_handler_test, bitmap_corners_snap_to_whole_pixels)
{
    smart_ptr<bitmap_info> bitmap(m_handler->create_bitmap_info_alpha(4, 4, nullptr));
    // 20 x trunc((trunc(v) + 10) / 20).
    struct
    {
        // Both divisions cut towards zero. 29.9 gives 29 + 10 = 39, 39 / 20 = 1, so 20, and 30
        // gives 40 / 20 = 2, so 40. Below zero the sides are not mirrored: -29.9 gives -19 / 20 =
        // 0, while -30 gives -20 / 20 = -1, so -20.
        float x;
        float snapped;
    } cases[] = {{29.9f, 20}, {30, 40}, {9.9f, 0}, {10, 20}, {-29.9f, 0}, {-30, -20}, {400, 400}};
    // The same corners run with snapping off as well, where they must come through unchanged.
    for (const bool snap : {true, false})
    {
        for (const auto& c : cases)
        {
            m_driver->draws.clear();
            m_handler->m_pixel_snap = snap;
            begin();
            rect coords;
            coords.m_x_min = c.x;
            coords.m_x_max = c.x + 200.0f;
            coords.m_y_min = c.x;
            coords.m_y_max = c.x + 200.0f;
            rect uv;
            uv.m_x_max = uv.m_y_max = 1.0f;
            m_handler->draw_bitmap(matrix(), bitmap.get_ptr(), coords, uv, rgba());
            m_handler->end_display();
            ASSERT_EQ(m_driver->draws.size(), 1u);
            const recorded_draw& d = m_driver->draws[0];
            ASSERT_EQ(d.vertices.size(), 4u);
            EXPECT_EQ(d.vertices[0].x, snap ? c.snapped : c.x) << c.x;
            EXPECT_EQ(d.vertices[0].y, snap ? c.snapped : c.x) << c.x;
            // Two triangles that share the edge from 1 to 2, with vertex 3 as the corner opposite
            // vertex 0.
            EXPECT_EQ(d.indices, (std::vector<std::uint16_t>{0, 1, 2, 1, 2, 3}));
            EXPECT_EQ(d.vertices[3].u, 1.0f);
            EXPECT_EQ(d.vertices[3].v, 1.0f);
        }
    }
}

TEST_F(render_handler_test, is_visible_tests_the_display_rectangle_from_the_origin)
{
    begin();
    // Takes both x bounds first and then both y bounds, in twips.
    const auto r = [](float x0, float x1, float y0, float y1) {
        rect out;
        out.m_x_min = x0;
        out.m_x_max = x1;
        out.m_y_min = y0;
        out.m_y_max = y1;
        return out;
    };
    EXPECT_FALSE(m_handler->is_visible(r(-500, -1, 0, 100)));
    // Overlapping is enough: this one starts left of the origin but reaches 10 twips into the
    // display.
    EXPECT_TRUE(m_handler->is_visible(r(-500, 10, 0, 100)));
    EXPECT_TRUE(m_handler->is_visible(r(12000, 13000, 9000, 10000)));
    // This one and the next start just past the far edges in x and y, so no part of them is
    // inside.
    EXPECT_FALSE(m_handler->is_visible(r(12801, 13000, 0, 100)));
    EXPECT_FALSE(m_handler->is_visible(r(0, 100, 9601, 9700)));
    m_handler->end_display();
}

TEST_F(render_handler_test, end_display_hands_back_the_driver_state_it_found)
{
    // The three matrices differ from the identity and from each other, so a reset to defaults or a
    // mix-up between them would be noticed.
    travik::core::CMatrix4<float> projection;
    projection[0] = 3.0f;
    travik::core::CMatrix4<float> view;
    view[13] = 7.0f;
    travik::core::CMatrix4<float> world;
    world[5] = -2.0f;
    m_driver->setTransform(tv::ETS_PROJECTION, projection);
    m_driver->setTransform(tv::ETS_VIEW, view);
    m_driver->setTransform(tv::ETS_WORLD, world);
    m_driver->setOption(tv::EVDO_BATCHING, true);
    m_driver->getCurrentRenderTarget()->setViewport({5, 6, 70, 80});
    m_driver->renderState.StencilValues = 0x12345678;
    m_driver->renderState.Flags = 0xABC;
    m_driver->renderState.ClearDepth = 0.25f;
    m_driver->renderState.Scissor = {1, 2, 3, 4};
    // A copy of the whole state, taken before begin_display, to compare with after the display has
    // changed it.
    const tv::detail::driver::SRenderState saved = m_driver->renderState;

    m_handler->begin_display(rgba(), 10, 20, 300, 200, 0.0f, 6000.0f, 0.0f, 4000.0f);
    // The display is given by position and size but the viewport by its two corners: 10 + 300 =
    // 310 and 20 + 200 = 220.
    EXPECT_EQ(m_driver->getCurrentRenderTarget()->getViewport(), (travik::core::rect<std::int32_t>{10, 20, 310, 220}));
    EXPECT_FALSE(m_driver->hasOption(tv::EVDO_BATCHING));
    EXPECT_EQ(m_driver->clears, std::vector<int>{2});
    // Everything the display changes on the driver.
    m_driver->renderState = tv::detail::driver::SRenderState();
    // A mesh and a line, so that both the batched path and the immediate one have touched the
    // driver before the state is put back.
    m_handler->fill_style_color(0, rgba());
    draw_square(0, 0);
    m_handler->line_style_width(40.0f);
    const float line[] = {0, 0, 10, 10};
    m_handler->draw_line_strip(line, 2);
    m_handler->end_display();

    EXPECT_EQ(m_driver->getTransform(tv::ETS_PROJECTION), projection);
    EXPECT_EQ(m_driver->getTransform(tv::ETS_VIEW), view);
    EXPECT_EQ(m_driver->getTransform(tv::ETS_WORLD), world);
    EXPECT_TRUE(m_driver->hasOption(tv::EVDO_BATCHING));
    EXPECT_EQ(m_driver->getCurrentRenderTarget()->getViewport(), (travik::core::rect<std::int32_t>{5, 6, 70, 80}));
    // Compares the full state, so fields that this test never set must come back too.
    EXPECT_EQ(std::memcmp(&m_driver->renderState, &saved, sizeof(saved)), 0);

    // A second end_display, with no display open, has nothing to put back.
    m_driver->setTransform(tv::ETS_VIEW, world);
    // The saved values have been used up by the first end_display. Putting them back again would
    // overwrite what the driver's owner has set since then.
    m_driver->getCurrentRenderTarget()->setViewport({0, 0, 9, 9});
    m_handler->end_display();
    EXPECT_EQ(m_driver->getTransform(tv::ETS_VIEW), world);
    EXPECT_EQ(m_driver->getCurrentRenderTarget()->getViewport(), (travik::core::rect<std::int32_t>{0, 0, 9, 9}));
}

TEST_F(render_handler_test, display_callbacks_flush_and_put_the_flash_transforms_back)
{
    begin();
    // auto makes a copy here. A reference would follow the change below and the comparison at the
    // end would prove nothing.
    const auto view = m_driver->getTransform(tv::ETS_VIEW);
    draw_square(0, 0);
    // The queued square has to be drawn before the callback runs, or it would end up on top of
    // what the callback draws.
    m_handler->begin_display_callback();
    EXPECT_EQ(m_driver->draws.size(), 1u);
    // Stands in for a callback that sets a view of its own.
    m_driver->setTransform(tv::ETS_VIEW, travik::core::CMatrix4<float>());
    m_handler->end_display_callback();
    EXPECT_EQ(m_driver->getTransform(tv::ETS_VIEW), view);
    m_handler->end_display();
}

TEST_F(render_handler_test, reset_lets_go_of_every_texture)
{
    begin();
    m_handler->fill_style_color(0, rgba());
    draw_square(0, 0);
    m_handler->end_display();
    // The batch still holds the texture after end_display, so the null found after reset is the
    // work of reset.
    ASSERT_NE(m_handler->get_batch().getTexture(), nullptr);
    m_handler->reset();
    EXPECT_EQ(m_handler->get_batch().getTexture(), nullptr);
    EXPECT_EQ(m_driver->getCurrentMaterial(), nullptr);
    // Each slot's material keeps a texture in its own parameter, so clearing the batch's current
    // texture alone would leave those references behind.
    for (int k = 0; k < BufferedRenderer::slot_count; ++k)
    {
        const auto& slot = m_handler->get_batch().getSlot(k);
        // A slot may have no material, and then there is no parameter to ask for.
        if (!slot.material)
            continue;
        boost::intrusive_ptr<tv::ITexture> texture;
        slot.material->getParameter(slot.texture_parameter, 0u, texture);
        EXPECT_EQ(texture, nullptr) << "slot " << k;
    }
}

TEST_F(render_handler_test, a_render_cache_records_bitmap_quads_and_draws_them_again)
{
    smart_ptr<bitmap_info> atlas(m_handler->create_bitmap_info_alpha(16, 16, nullptr));
    render_cache cache;
    begin();
    // From here on, bitmaps are recorded in the cache and still drawn as usual, which is why this
    // display also yields a draw to compare with.
    m_handler->set_render_cache(&cache);
    for (int k = 0; k < 3; ++k)
    {
        rect coords;
        coords.m_x_min = 100.0f * k;
        coords.m_x_max = coords.m_x_min + 80.0f;
        coords.m_y_max = 80.0f;
        rect uv;
        uv.m_x_max = uv.m_y_max = 0.5f;
        m_handler->draw_bitmap(matrix(), atlas.get_ptr(), coords, uv, rgba(1, 2, 3, 4));
    }
    // Ends the recording. The cache is a local object that goes before the handler does, so the
    // handler must not keep its address.
    m_handler->set_render_cache(nullptr);
    m_handler->end_display();
    EXPECT_EQ(cache.m_entries.size(), 3);
    // Three quads of 4 vertices make 12, with 3 floats for a position and 2 for a texture
    // coordinate, and 6 indices per quad make 18.
    EXPECT_EQ(cache.m_positions.size(), 12 * 3);
    EXPECT_EQ(cache.m_uvs.size(), 12 * 2);
    EXPECT_EQ(cache.m_indices.size(), 18);
    // Entries hold running offsets into the shared arrays: two quads come before this one, so it
    // starts at vertex 2 x 4 = 8 and index 2 x 6 = 12.
    EXPECT_EQ(cache.m_entries[2].m_first_vertex, 8);
    EXPECT_EQ(cache.m_entries[2].m_first_index, 12);
    ASSERT_EQ(m_driver->draws.size(), 1u);
    // Copied, because the list is cleared before the second display.
    const recorded_draw first = m_driver->draws[0];

    m_driver->draws.clear();
    begin();
    m_handler->draw(&cache);
    m_handler->end_display();
    ASSERT_EQ(m_driver->draws.size(), 1u);
    const recorded_draw& again = m_driver->draws[0];
    EXPECT_EQ(again.indices, first.indices);
    ASSERT_EQ(again.vertices.size(), first.vertices.size());
    // The vertices must match byte for byte, so colours and texture coordinates are replayed as
    // well as positions.
    EXPECT_EQ(std::memcmp(again.vertices.data(), first.vertices.data(), sizeof(Vertex) * first.vertices.size()), 0);
}

TEST_F(render_handler_test, a_missing_effects_file_is_reported_and_nothing_is_drawn)
{
    // The file has to be gone before the second handler is built, since its constructor is what
    // reports the loss. The fixture's own handler is not used here.
    std::filesystem::remove(path("flint_effects.bdae"));
    travik::test::CLogCatcher engine_log;
    // Must exist before the handler, or the line logged during construction would be missed.
    flint_log_catcher log;
    render_handler_travik handler(m_driver.get());
    // Stops the test if nothing was logged, as the next line reads the first entry.
    ASSERT_FALSE(log.lines().empty());
    EXPECT_NE(log.lines()[0].find("flint_effects.bdae"), std::string::npos);
    // A full display still has to run through without effects, with the mesh dropped and not drawn
    // with a missing material.
    handler.begin_display(rgba(), 0, 0, 64, 64, 0, 1280, 0, 1280);
    const float coords[] = {0, 0, 100, 0, 0, 100};
    handler.draw_mesh_strip(coords, 3);
    handler.end_display();
    EXPECT_TRUE(m_driver->draws.empty());
}

} // namespace
} // namespace flint::test
