// The batch on the recording driver: strips joined by degenerate triangles,
// growth, the 16-bit index range, the colour parameter per texture kind, the
// wireframe slot and flushes without a player context.
#include "flash/render/tests/render_test_support.h"

#include "flash/text/flint_texture_cache.h"
#include "flash/script/flint_player.h"

#include <set>

namespace flint::test
{
namespace
{

// Makes a strip whose vertices can be told apart by x alone: strip_of(4, 100.0f) has x 100, 101,
// 102, 103. y alternates between 0 and 1, so three neighbouring vertices span a real triangle and
// not a line.
std::vector<Vertex> strip_of(int count, float first_x)
{
    std::vector<Vertex> vertices(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k)
    {
        vertices[k] = Vertex{};
        vertices[k].x = first_x + static_cast<float>(k);
        vertices[k].y = static_cast<float>(k % 2);
        vertices[k].alpha = 255;
    }
    return vertices;
}

using batch_test = render_handler_test;

TEST_F(batch_test, strips_in_one_batch_are_joined_by_degenerate_triangles)
{
    BufferedRenderer& batch = m_handler->get_batch();
    begin();
    const auto a = strip_of(4, 0.0f);
    const auto b = strip_of(4, 100.0f);
    // Both runs are strips with the same state, so they wait in the batch until end_display
    // flushes them as one draw.
    batch.queueBuffer(a.data(), 4, tv::EPT_TRIANGLE_STRIP);
    batch.queueBuffer(b.data(), 4, tv::EPT_TRIANGLE_STRIP);
    m_handler->end_display();
    ASSERT_EQ(m_driver->draws.size(), 1u);
    const recorded_draw& d = m_driver->draws[0];
    EXPECT_EQ(d.primitive, tv::EPT_TRIANGLE_STRIP);
    std::vector<float> xs;
    for (const Vertex& v : d.vertices)
        xs.push_back(v.x);
    // A0 A1 A2 A3 A3 B0 B0 B1 B2 B3 B3.
    EXPECT_EQ(xs, (std::vector<float>{0, 1, 2, 3, 3, 100, 100, 101, 102, 103, 103}));
    EXPECT_EQ(d.indices, (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // The first run takes its 4 vertices and a repeat of its last; the second also repeats its
    // first, so 5 + 6 = 11. The repeats are stored as vertices of their own, which is why the
    // indices simply count up.
    EXPECT_EQ(d.vertex_end, 11u);
}

TEST_F(batch_test, a_run_that_does_not_fit_grows_the_batch)
{
    struct
    {
        int count;
        // The figures fit a demand of count + 2: 1022 asks for 1024 and fits, 1023 asks for 1025
        // and grows the batch to just that. Only count + 1 places end up used, because a run that
        // starts a batch has no leading repeat.
        int capacity;
    } cases[] = {{1022, 1024}, {1023, 1025}};
    for (const auto& c : cases)
    {
        // Each case needs a handler of its own, since growth is measured from a fresh batch of
        // 1024. No display is begun or ended, so the run stays queued and its vertex count can
        // still be read.
        render_handler_travik handler(m_driver.get());
        BufferedRenderer& batch = handler.get_batch();
        EXPECT_EQ(batch.getCapacity(), 1024);
        const auto run = strip_of(c.count, 0.0f);
        batch.queueBuffer(run.data(), c.count, tv::EPT_TRIANGLE_STRIP);
        EXPECT_EQ(batch.getCapacity(), c.capacity) << c.count;
        EXPECT_EQ(batch.getVertexCount(), c.count + 1);
    }
}

TEST_F(batch_test, strips_and_triangle_lists_do_not_share_a_batch)
{
    BufferedRenderer& batch = m_handler->get_batch();
    begin();
    const auto strip = strip_of(4, 0.0f);
    const std::uint16_t indices[] = {0, 1, 2};
    // Three runs give three draws, because each change between list and strip flushes what is
    // queued. The second list cannot rejoin the first: that would draw it ahead of the strip and
    // change the order of painting.
    batch.queueIndexedTriangles(strip.data(), 3, indices, 3);
    batch.queueBuffer(strip.data(), 4, tv::EPT_TRIANGLE_STRIP);
    batch.queueIndexedTriangles(strip.data(), 3, indices, 3);
    m_handler->end_display();
    ASSERT_EQ(m_driver->draws.size(), 3u);
    EXPECT_EQ(m_driver->draws[0].primitive, tv::EPT_TRIANGLES);
    EXPECT_EQ(m_driver->draws[1].primitive, tv::EPT_TRIANGLE_STRIP);
    // A strip that starts a batch gets no leading repeat.
    EXPECT_EQ(m_driver->draws[1].vertices.size(), 5u);
    EXPECT_EQ(m_driver->draws[2].primitive, tv::EPT_TRIANGLES);
}

// Every triangle of a long strip is drawn, and no draw holds an index that
// 16 bits cannot carry: the strip is cut into overlapping pieces.
TEST_F(batch_test, a_strip_longer_than_16_bit_indices_reach_is_drawn_in_pieces)
{
    // More vertices than the 65536 that 16-bit indices can name. Whole numbers up to 69999 are
    // exact in a float, so the x values below can be compared without a tolerance.
    constexpr int count = 70000;
    const auto run = strip_of(count, 0.0f);
    begin();
    m_handler->get_batch().queueBuffer(run.data(), count, tv::EPT_TRIANGLE_STRIP);
    m_handler->end_display();
    ASSERT_GE(m_driver->draws.size(), 2u);
    std::set<float> firsts;
    for (const recorded_draw& d : m_driver->draws)
    {
        // vertex_end is an exclusive bound on the indices, so 65536 still allows 65535, the
        // largest value 16 bits hold.
        EXPECT_LE(d.vertex_end, 65536u);
        ASSERT_EQ(d.indices.size(), d.index_count);
        for (const std::uint16_t index : d.indices)
            ASSERT_LT(index, d.vertex_end);
        // Triangles named by their first vertex's x; degenerate ones have a
        // repeated vertex.
        for (std::size_t k = 2; k < d.indices.size(); ++k)
        {
            const float x0 = d.vertices[d.indices[k - 2]].x;
            const float x1 = d.vertices[d.indices[k - 1]].x;
            const float x2 = d.vertices[d.indices[k]].x;
            if (x0 != x1 && x1 != x2 && x0 != x2)
            {
                // Three neighbours of the run, such as 500, 501, 502, are the only triangle with
                // area that may appear. A window mixing vertices from distant parts of the strip
                // would fail here.
                EXPECT_EQ(x1, x0 + 1.0f);
                EXPECT_EQ(x2, x0 + 2.0f);
                firsts.insert(x0);
            }
        }
    }
    // A strip of n vertices has n - 2 triangles, here 69998. The set keeps a triangle once even if
    // two pieces draw it, so the count shows that none is missing, not that none is repeated.
    EXPECT_EQ(firsts.size(), static_cast<std::size_t>(count - 2));
}

TEST_F(batch_test, a_triangle_list_whose_indices_point_past_its_vertices_is_refused)
{
    const auto run = strip_of(3, 0.0f);
    // With 3 vertices the last valid index is 2. One index past it is enough to drop the whole
    // list, valid entries included, and to log one line.
    const std::uint16_t bad[] = {0, 1, 3};
    flint_log_catcher log;
    begin();
    m_handler->get_batch().queueIndexedTriangles(run.data(), 3, bad, 3);
    m_handler->end_display();
    EXPECT_TRUE(m_driver->draws.empty());
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(batch_test, the_colour_parameter_follows_the_texture_kind)
{
    smart_ptr<bitmap_info> coverage(m_handler->create_bitmap_info_alpha(4, 4, nullptr));
    image_rgba* image = create_rgba(4, 4);
    std::memset(image->m_data, 0, static_cast<std::size_t>(image->m_pitch) * 4);
    smart_ptr<bitmap_info> colour(m_handler->create_bitmap_info_rgba(image));
    delete image;
    BufferedRenderer& batch = m_handler->get_batch();
    const auto strip = strip_of(4, 0.0f);
    begin();
    batch.setTexture(layout_texture(colour.get_ptr()));
    batch.queueBuffer(strip.data(), 4, tv::EPT_TRIANGLE_STRIP);
    // Another texture ends the batch, so the two strips come out as two draws, each with the
    // parameter of its own texture: all zero for the colour bitmap, (1, 1, 1, 0) for the coverage
    // one.
    batch.setTexture(layout_texture(coverage.get_ptr()));
    batch.queueBuffer(strip.data(), 4, tv::EPT_TRIANGLE_STRIP);
    m_handler->end_display();
    ASSERT_EQ(m_driver->draws.size(), 2u);
    const tv::SColorf& rgba_param = m_driver->draws[0].color_parameter;
    const tv::SColorf& a8_param = m_driver->draws[1].color_parameter;
    EXPECT_EQ((std::vector<float>{rgba_param.r, rgba_param.g, rgba_param.b, rgba_param.a}),
              (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ((std::vector<float>{a8_param.r, a8_param.g, a8_param.b, a8_param.a}), (std::vector<float>{1, 1, 1, 0}));

    // Without a texture the parameter keeps what it had.
    m_driver->draws.clear();
    // The coverage draw came last and left red at 1. Finding 1 again shows that a draw without a
    // texture does not fall back to the zeros of a colour bitmap.
    batch.dropTexture();
    begin();
    batch.queueBuffer(strip.data(), 4, tv::EPT_TRIANGLE_STRIP);
    m_handler->end_display();
    ASSERT_EQ(m_driver->draws.size(), 1u);
    EXPECT_EQ(m_driver->draws[0].texture, nullptr);
    EXPECT_EQ(m_driver->draws[0].color_parameter.r, 1.0f);
}

TEST_F(batch_test, the_wireframe_draws_every_batch_with_slot_16_as_lines)
{
    m_handler->set_wire_frame(true);
    begin();
    // A blend mode is chosen so that the test can tell whose state wins: the draw must carry the
    // wireframe slot's material, with blending and the depth test off.
    m_handler->set_blend_mode(3);
    m_handler->fill_style_color(0, rgba());
    draw_square(0, 0);
    m_handler->end_display();
    ASSERT_EQ(m_driver->draws.size(), 1u);
    const recorded_draw& d = m_driver->draws[0];
    EXPECT_EQ(d.material, m_handler->get_batch().getSlot(BufferedRenderer::wireframe_slot).material.get());
    const auto& state = d.material->getMaterialRenderer()->getPass(d.technique, 0).RenderState;
    EXPECT_EQ(state.PolygonModeFront, tv::EPM_LINE);
    EXPECT_EQ(state.PolygonModeBack, tv::EPM_LINE);
    EXPECT_FALSE(d.blend);
    EXPECT_FALSE(d.depth_test);
    EXPECT_EQ(m_driver->colorMasks.back(), 0xF);
}

TEST_F(batch_test, a_technique_the_effect_lacks_leaves_the_slot_on_technique_0)
{
    BufferedRenderer& batch = m_handler->get_batch();
    const auto renderer = batch.getSlot(0).renderer;
    ASSERT_NE(renderer, nullptr);
    flint_log_catcher log;
    // Slot 7 is built on the renderer of slot 0, so both share one effect. The unknown name costs
    // a log line, but the slot still gets a material and its parameters.
    batch.createBlendModeMaterial(renderer, 7, "hard light");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"unsupported blend mode technique: hard light\n"});
    ASSERT_NE(batch.getSlot(7).material, nullptr);
    EXPECT_EQ(batch.getSlot(7).material->getTechnique(), 0);
    EXPECT_EQ(batch.getSlot(7).texture_parameter, batch.getSlot(0).texture_parameter);
    EXPECT_NE(batch.getSlot(7).color_parameter, 0xFFFF);
}

TEST_F(batch_test, flushes_unlock_the_atlases_of_the_context_and_need_no_context)
{
    set_render_handler(m_handler.get());
    smart_ptr<player_context> context(new player_context);
    {
        // The inner scope destroys the atlas while its context and the global handler are still in
        // place; both are cleared only after it.
        texture_cache atlas(32, 32, 1, false);
        atlas.set_context(context.get_ptr(), texture_cache::GLYPH_ATLAS);
        // Locked by hand, without any glyph being written. The checks below read a non-null
        // m_locked_pixels as an atlas that is still locked.
        atlas.m_locked_pixels = atlas.get_bitmap()->lock();
        ASSERT_NE(atlas.m_locked_pixels, nullptr);

        // No context: the batch draws and leaves the atlas alone.
        begin();
        draw_square(0, 0);
        m_handler->flush();
        EXPECT_EQ(m_driver->draws.size(), 1u);
        EXPECT_NE(atlas.m_locked_pixels, nullptr);

        // An empty flush unlocks nothing.
        m_handler->set_context(context.get_ptr());
        // The flush above emptied the batch, so this one has nothing to draw and must keep the
        // lock although a context is now set. The next square gives the flush after it something
        // to draw, and only that one unlocks.
        m_handler->flush();
        EXPECT_NE(atlas.m_locked_pixels, nullptr);
        draw_square(0, 0);
        m_handler->flush();
        EXPECT_EQ(atlas.m_locked_pixels, nullptr);
        m_handler->end_display();
    }
    m_handler->set_context(nullptr);
    set_render_handler(nullptr);
}

} // namespace
} // namespace flint::test
