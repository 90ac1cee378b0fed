// Masks on the recording driver: the depth and colour states of writing and
// testing, the depth of each level, nested masks clipped on the CPU (their
// areas checked with shapely) and the enclosing area written again when an
// inner mask ends.
#include "flash/render/tests/render_test_support.h"

#include <cmath>
#include <cstdio>

namespace flint::test
{
namespace
{

class mask_test : public render_handler_test
{
protected:
    void SetUp() override
    {
        render_handler_test::SetUp();
        m_handler->fill_style_color(0, rgba(200, 100, 50, 255));
    }
    tv::CMaterial* slot_material(int slot) { return m_handler->get_batch().getSlot(slot).material.get(); }
};

// The area shapely gives for the intersection of two rings of points.
double shapely_area(const std::vector<float>& a, const std::vector<float>& b)
{
    const auto text = [](const std::vector<float>& ring) {
        std::string out;
        for (const float v : ring)
            out += std::to_string(v) + " ";
        return out;
    };
    const std::string command = "/usr/bin/python3 '" + travik::test::sourceDir() +
                                "/flash/render/tests/mask_area.py' '" + text(a) + "' '" + text(b) + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1.0;
    double area = -1.0;
    if (std::fscanf(pipe, "%lf", &area) != 1)
        area = -1.0;
    pclose(pipe);
    return area;
}

double triangles_area(const std::vector<point>& points)
{
    double area = 0.0;
    for (std::size_t k = 0; k + 2 < points.size(); k += 3)
    {
        const point& a = points[k];
        const point& b = points[k + 1];
        const point& c = points[k + 2];
        area += std::fabs((b.m_x - a.m_x) * (c.m_y - a.m_y) - (c.m_x - a.m_x) * (b.m_y - a.m_y)) / 2.0;
    }
    return area;
}

bool all_at_depth(const recorded_draw& d, float z)
{
    for (const Vertex& v : d.vertices)
        if (v.z != z)
            return false;
    return !d.vertices.empty();
}

TEST_F(mask_test, one_mask_writes_depth_without_colour_and_its_content_tests_equal)
{
    begin();
    m_driver->colorMasks.clear();
    m_handler->begin_submit_mask();
    draw_square(0, 0);
    m_handler->end_submit_mask();
    draw_square(50, 50);
    m_handler->disable_mask();
    draw_square(500, 500);
    m_handler->end_display();

    ASSERT_EQ(m_driver->draws.size(), 3u);
    const recorded_draw& mask = m_driver->draws[0];
    EXPECT_EQ(mask.material, slot_material(BufferedRenderer::mask_slot));
    EXPECT_TRUE(mask.depth_test && mask.depth_write && !mask.blend);
    EXPECT_EQ(mask.depth_function, static_cast<std::uint32_t>(tv::ECF_LESS_OR_EQUAL));
    EXPECT_TRUE(all_at_depth(mask, 0.001f));

    const recorded_draw& inside = m_driver->draws[1];
    EXPECT_EQ(inside.material, slot_material(0));
    EXPECT_TRUE(inside.depth_test && !inside.depth_write && inside.blend);
    EXPECT_EQ(inside.depth_function, static_cast<std::uint32_t>(tv::ECF_EQUAL));
    EXPECT_TRUE(all_at_depth(inside, 0.001f));

    const recorded_draw& after = m_driver->draws[2];
    EXPECT_FALSE(after.depth_test || after.depth_write);
    EXPECT_TRUE(after.blend);
    // Colour writes: off for the mask, on for its content and after it.
    EXPECT_EQ(m_driver->colorMasks, (std::vector<int>{0, 15, 15}));
    EXPECT_EQ(m_handler->get_mask_level(), 0);
}

TEST_F(mask_test, a_nested_mask_keeps_only_the_area_shared_with_the_enclosing_one)
{
    // Outer: a diamond as two indexed triangles. Inner: a triangle (no
    // indices) under a scale of 2 and a move, and a square strip reaching
    // past the diamond's corner.
    const float diamond[] = {1000, 200, 1800, 1000, 1000, 1800, 200, 1000};
    const std::uint16_t diamond_indices[] = {0, 1, 2, 0, 2, 3};
    const float triangle[] = {0, 0, 600, 0, 0, 600};
    const std::vector<float> diamond_ring(std::begin(diamond), std::end(diamond));
    const std::vector<float> triangle_ring = {500, 500, 1700, 500, 500, 1700};
    const std::vector<float> square_ring = {1200, 1200, 1800, 1200, 1800, 1800, 1200, 1800};

    begin();
    m_handler->begin_submit_mask();
    m_handler->draw_triangle_list(diamond, 4, diamond_indices, 6);
    m_handler->end_submit_mask();
    draw_square(0, 0, 3000);
    m_handler->flush();
    const std::size_t outer_draws = m_driver->draws.size();

    m_handler->begin_submit_mask();
    matrix scaled;
    scaled.m_[0][0] = scaled.m_[1][1] = 2.0f;
    scaled.m_[0][2] = scaled.m_[1][2] = 500.0f;
    m_handler->set_matrix(scaled);
    m_handler->draw_triangle_list(triangle, 3, nullptr, 0);
    m_handler->set_matrix(matrix());
    draw_square(1200, 1200, 600);
    const std::vector<point> inner_area = *m_handler->get_mask_area(2);
    m_handler->end_submit_mask();

    const double expected = shapely_area(diamond_ring, triangle_ring) + shapely_area(diamond_ring, square_ring);
    ASSERT_GT(expected, 0.0);
    EXPECT_NEAR(triangles_area(inner_area), expected, expected * 1e-4);
    EXPECT_NEAR(triangles_area(*m_handler->get_mask_area(1)), 800.0 * 800.0 * 2.0, 1.0);

    // The inner shapes themselves are not drawn: one draw of the clipped
    // area, nearer by one step, without colour.
    ASSERT_EQ(m_driver->draws.size(), outer_draws + 1);
    const recorded_draw& area = m_driver->draws.back();
    EXPECT_EQ(area.primitive, tv::EPT_TRIANGLES);
    EXPECT_EQ(area.material, slot_material(BufferedRenderer::mask_slot));
    EXPECT_TRUE(area.depth_write && !area.blend);
    EXPECT_TRUE(all_at_depth(area, 0.002f));
    EXPECT_EQ(area.vertices.size(), inner_area.size());

    draw_square(0, 0, 3000);
    m_driver->colorMasks.clear();
    m_handler->disable_mask();
    // The diamond is written again at the nearest depth, colour off, and
    // content after it tests equal there.
    ASSERT_EQ(m_driver->draws.size(), outer_draws + 3);
    const recorded_draw& rewrite = m_driver->draws.back();
    EXPECT_EQ(rewrite.vertices.size(), 6u);
    EXPECT_TRUE(all_at_depth(rewrite, 0.002f));
    EXPECT_TRUE(rewrite.depth_test && rewrite.depth_write && !rewrite.blend);
    EXPECT_EQ(rewrite.depth_function, static_cast<std::uint32_t>(tv::ECF_LESS_OR_EQUAL));
    EXPECT_EQ(m_driver->colorMasks, (std::vector<int>{15, 0, 15}));
    draw_square(0, 0, 3000);
    m_handler->flush();
    const recorded_draw& outer_again = m_driver->draws.back();
    EXPECT_TRUE(outer_again.depth_test && !outer_again.depth_write && outer_again.blend);
    EXPECT_EQ(outer_again.depth_function, static_cast<std::uint32_t>(tv::ECF_EQUAL));
    EXPECT_TRUE(all_at_depth(outer_again, 0.002f));

    m_handler->disable_mask();
    EXPECT_EQ(m_handler->get_mask_level(), 0);
    EXPECT_TRUE(m_handler->get_mask_area(2)->empty());
    m_handler->end_display();
}

TEST_F(mask_test, lines_and_short_strips_pass_a_nested_mask_unclipped)
{
    begin();
    m_handler->begin_submit_mask();
    draw_square(0, 0, 1000);
    m_handler->end_submit_mask();
    m_handler->begin_submit_mask();
    const std::size_t before = m_driver->draws.size();
    // Two vertices make no triangle: queued as they are, not recorded.
    const float pair[] = {0, 0, 100, 0};
    m_handler->draw_mesh_strip(pair, 2);
    m_handler->flush();
    ASSERT_EQ(m_driver->draws.size(), before + 1);
    // (A strip run ends on a repeat of its last vertex.)
    EXPECT_EQ(m_driver->draws.back().vertices.size(), 3u);
    EXPECT_EQ(m_driver->draws.back().vertices[1].x, 100.0f);
    EXPECT_TRUE(m_handler->get_mask_area(2)->empty());
    m_handler->line_style_color(rgba(255, 255, 255, 255));
    const float line[] = {-500, -500, 5000, 5000};
    m_handler->draw_line_strip(line, 2);
    ASSERT_EQ(m_driver->draws.size(), before + 2);
    const recorded_draw& drawn = m_driver->draws.back();
    EXPECT_EQ(drawn.vertices.size(), 2u);
    EXPECT_EQ(drawn.vertices[0].x, -500.0f);
    EXPECT_TRUE(all_at_depth(drawn, 0.002f));
    m_handler->end_submit_mask();
    m_handler->disable_mask();
    m_handler->disable_mask();
    m_handler->end_display();
}

TEST_F(mask_test, unpaired_ends_are_ignored_and_many_masks_stay_in_the_depth_range)
{
    begin();
    // A disable with no open level changes nothing.
    m_handler->disable_mask();
    EXPECT_EQ(m_handler->get_mask_level(), 0);
    draw_square(0, 0);
    m_handler->flush();
    EXPECT_FALSE(m_driver->draws.back().depth_test);

    // 1500 separate masks: the projection ends at z = 1, so past the
    // thousandth the depth buffer is cleared and the depth starts over.
    m_driver->clears.clear();
    float deepest = 0.0f;
    for (int k = 0; k < 1500; ++k)
    {
        m_handler->begin_submit_mask();
        draw_square(0, 0);
        m_handler->end_submit_mask();
        draw_square(0, 0);
        m_handler->disable_mask();
        deepest = std::max(deepest, m_handler->get_mask_depth());
    }
    EXPECT_LE(deepest, 1.0f + 1e-4f);
    EXPECT_EQ(m_driver->clears, (std::vector<int>{2}));
    // The 1001st mask is at the first step again and its content tests there.
    const recorded_draw& content = m_driver->draws[2 + 2 * 1000];
    EXPECT_TRUE(all_at_depth(content, 0.001f));
    EXPECT_EQ(content.depth_function, static_cast<std::uint32_t>(tv::ECF_EQUAL));
    m_handler->end_display();
}

} // namespace
} // namespace flint::test
