// The trapezoid sweep: the trapezoids of a shape cover its filled area
// (hand-computed), edges walked both ways cancel, flat edges make no slab
// and strokes come out as line strips.
#include "flash/render/flint_tesselate_trapezoid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace flint
{
namespace
{

struct recorded_trapezoids : tesselate::trapezoid_accepter
{
    std::vector<std::pair<int, tesselate::trapezoid>> trapezoids;
    std::vector<std::pair<int, int>> lines;

    void emit_trapezoid(int style, const tesselate::trapezoid& tr) override { trapezoids.emplace_back(style, tr); }
    void emit_line_strip(int style, const point*, int count) override { lines.emplace_back(style, count); }
    double area(int style) const
    {
        double sum = 0.0;
        for (const auto& [s, t] : trapezoids)
            if (s == style)
                sum += ((t.m_rx0 - t.m_lx0) + (t.m_rx1 - t.m_lx1)) * 0.5 * (t.m_y1 - t.m_y0);
        return sum;
    }
};

// A closed polygon with the style on its right (y down: walked clockwise
// on screen), and an optional line style.
void polygon(int left, int right, int line, std::initializer_list<std::pair<float, float>> points)
{
    auto at = points.begin();
    tesselate::begin_path(left, right, line, at->first, at->second);
    for (++at; at != points.end(); ++at)
        tesselate::add_line_segment(at->first, at->second);
    tesselate::add_line_segment(points.begin()->first, points.begin()->second);
    tesselate::end_path();
}

TEST(trapezoid_sweep, trapezoids_cover_the_filled_area)
{
    {
        recorded_trapezoids out;
        tesselate::begin_shape(&out, 0.0f);
        polygon(-1, 0, -1, {{0, 0}, {100, 0}, {100, 100}, {0, 100}});
        tesselate::end_shape();
        // One slab, flat top and bottom edges take no part.
        ASSERT_EQ(out.trapezoids.size(), 1u);
        EXPECT_EQ(out.trapezoids[0].first, 0);
        EXPECT_DOUBLE_EQ(out.area(0), 10000.0);
    }
    {
        // A square with a square hole (the hole walked the other way):
        // 100^2 - 40^2 in three slabs.
        recorded_trapezoids out;
        tesselate::begin_shape(&out, 1.0f);
        polygon(-1, 2, -1, {{0, 0}, {100, 0}, {100, 100}, {0, 100}});
        polygon(-1, 2, -1, {{30, 30}, {30, 70}, {70, 70}, {70, 30}});
        tesselate::end_shape();
        EXPECT_NEAR(out.area(2), 8400.0, 1e-3);
        EXPECT_EQ(out.trapezoids.size(), 4u);
    }
    {
        // A triangle and an arrow-head (concave): 5000 and 100 x 100 less
        // the notch (100 x 50 / 2).
        recorded_trapezoids out;
        tesselate::begin_shape(&out, 1.0f);
        polygon(-1, 0, -1, {{0, 0}, {100, 100}, {0, 100}});
        polygon(-1, 1, -1, {{200, 0}, {300, 50}, {200, 100}, {250, 50}});
        tesselate::end_shape();
        EXPECT_NEAR(out.area(0), 5000.0, 1e-3);
        EXPECT_NEAR(out.area(1), 100.0 * 100.0 / 2.0 - 50.0 * 100.0 / 2.0, 1e-3);
    }
}

TEST(trapezoid_sweep, a_shared_edge_walked_both_ways_cancels_and_strokes_are_strips)
{
    recorded_trapezoids out;
    tesselate::begin_shape(&out, 1.0f);
    // Two squares of one style side by side: their shared edge at x = 100
    // has the style once on each side and separates nothing.
    polygon(-1, 0, 3, {{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    polygon(-1, 0, -1, {{100, 0}, {200, 0}, {200, 100}, {100, 100}});
    tesselate::end_shape();
    ASSERT_EQ(out.trapezoids.size(), 1u);
    EXPECT_EQ(out.trapezoids[0].second.m_lx0, 0.0f);
    EXPECT_EQ(out.trapezoids[0].second.m_rx0, 200.0f);
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(out.lines[0], std::make_pair(3, 5));

    // Strokes alone: no fill, no trapezoids; a point that is not a number
    // is left out of the sweep.
    recorded_trapezoids lines;
    tesselate::begin_shape(&lines, 1.0f);
    tesselate::begin_path(-1, -1, 1, 0, 0);
    tesselate::add_curve_segment(50, 100, 100, 0);
    tesselate::end_path();
    polygon(-1, 0, -1, {{0, 0}, {NAN, 5}, {10, 10}});
    tesselate::end_shape();
    ASSERT_EQ(lines.lines.size(), 1u);
    EXPECT_GT(lines.lines[0].second, 3);
}

} // namespace
} // namespace flint
