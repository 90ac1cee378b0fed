// Ear clipping: triangle counts and areas against mapbox-earcut, and the
// union of the triangles (shapely) equal to their summed area, so that no
// two overlap; the collector's orientation, joining and line strips; the
// grid sizes.
#include "engine/testing/TempFolder.h"
#include "engine/testing/TestPaths.h"
#include "flash/render/flint_ear_clip.h"
#include "flash/render/flint_tesselate_new.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace flint
{
namespace
{

using ring = std::vector<float>;

double summed_area(const array<float>& t)
{
    double area = 0.0;
    for (int k = 0; k + 5 < t.size(); k += 6)
        area += std::fabs((double(t[k + 2]) - t[k]) * (double(t[k + 5]) - t[k + 1]) -
                          (double(t[k + 4]) - t[k]) * (double(t[k + 3]) - t[k + 1])) /
                2.0;
    return area;
}

struct earcut_answer
{
    int count = -1;
    double area = -1.0;
    double union_area = -1.0;
};

struct earcut_case
{
    std::vector<ring> rings;
    const array<float>* triangles;
};

std::vector<earcut_answer> ask_earcut(const std::vector<earcut_case>& cases, const std::filesystem::path& folder)
{
    std::string json = "[";
    for (std::size_t c = 0; c < cases.size(); ++c)
    {
        const std::vector<ring>& rings = cases[c].rings;
        json += c ? ", {\"rings\": [" : "{\"rings\": [";
        for (std::size_t r = 0; r < rings.size(); ++r)
        {
            json += r ? ", [" : "[";
            for (std::size_t k = 0; k < rings[r].size(); ++k)
                json += (k ? ", " : "") + std::to_string(rings[r][k]);
            json += "]";
        }
        json += "], \"triangles\": [";
        const array<float>& triangles = *cases[c].triangles;
        for (int k = 0; k < triangles.size(); ++k)
            json += (k ? ", " : "") + std::to_string(triangles[k]);
        json += "]}";
    }
    json += "]";
    const std::filesystem::path input = folder / "earcut.json";
    std::ofstream(input) << json;
    const std::string command = "/usr/bin/python3 '" + travik::test::sourceDir() +
                                "/flash/render/tests/earcut_reference.py' < '" + input.string() + "'";
    std::vector<earcut_answer> answers;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        earcut_answer a;
        while (std::fscanf(pipe, "%d %lf %lf", &a.count, &a.area, &a.union_area) == 3)
            answers.push_back(a);
        pclose(pipe);
    }
    return answers;
}

array<float> triangulate(const std::vector<ring>& rings, array<float>* edges = nullptr)
{
    std::vector<array<float>> paths(rings.size());
    for (std::size_t r = 0; r < rings.size(); ++r)
        for (const float v : rings[r])
            paths[r].push_back(v);
    array<float> out;
    ear_clip_triangulate::compute(&out, static_cast<int>(paths.size()), paths.data(), -1, edges);
    return out;
}

// A star of n points between radii r0 and r1 around (cx, cy), walked with
// its interior on the left.
ring star(int n, float cx, float cy, float r0, float r1)
{
    ring out;
    for (int k = 0; k < 2 * n; ++k)
    {
        const double a = 3.14159265358979 * k / n;
        const float r = k % 2 ? r0 : r1;
        out.push_back(cx + r * static_cast<float>(std::cos(a)));
        out.push_back(cy + r * static_cast<float>(std::sin(a)));
    }
    return out;
}

class ear_clip : public travik::test::TempFolderTest
{
};

TEST_F(ear_clip, counts_and_areas_match_earcut_and_no_triangles_overlap)
{
    const ring square = {0, 0, 100, 0, 100, 100, 0, 100};
    // Holes run the other way.
    const ring hole = {30, 30, 30, 70, 70, 70, 70, 30};
    const ring second_hole = {10, 10, 10, 20, 20, 20, 20, 10};
    const ring l_shape = {0, 0, 60, 0, 60, 20, 20, 20, 20, 80, 0, 80};
    // Collinear points along the bottom edge.
    const ring collinear = {0, 0, 25, 0, 50, 0, 75, 0, 100, 0, 100, 50, 0, 50};
    struct
    {
        const char* name;
        std::vector<ring> rings;
    } cases[] = {
        {"square", {square}},
        {"square with a hole", {square, hole}},
        {"square with two holes", {square, hole, second_hole}},
        {"L", {l_shape}},
        {"collinear", {collinear}},
        {"star", {star(12, 200, 150, 40, 100)}},
        {"star with a hole", {star(9, 0, 0, 50, 120), {-20, -20, -20, 20, 20, 20, 20, -20}}},
    };
    std::vector<array<float>> results;
    std::vector<earcut_case> asked;
    for (const auto& c : cases)
        results.push_back(triangulate(c.rings));
    for (std::size_t k = 0; k < results.size(); ++k)
        asked.push_back({cases[k].rings, &results[k]});
    const std::vector<earcut_answer> expected = ask_earcut(asked, m_root);
    ASSERT_EQ(expected.size(), results.size());
    for (std::size_t k = 0; k < results.size(); ++k)
    {
        const char* name = cases[k].name;
        EXPECT_EQ(results[k].size() / 6, expected[k].count) << name;
        EXPECT_NEAR(summed_area(results[k]), expected[k].area, expected[k].area * 1e-5) << name;
        EXPECT_NEAR(expected[k].union_area, expected[k].area, expected[k].area * 1e-5) << name;
    }
}

TEST_F(ear_clip, a_hole_is_bridged_from_its_leftmost_vertex_into_one_ring_of_ten)
{
    array<float> edges;
    const array<float> triangles =
        triangulate({{0, 0, 100, 0, 100, 100, 0, 100}, {30, 30, 30, 70, 70, 70, 70, 30}}, &edges);
    // Four values an edge: 8 + 2 vertices of the joined ring.
    EXPECT_EQ(edges.size(), 10 * 4);
    // The bridge runs from the hole's leftmost vertex (30, 30) to an outer
    // vertex on the left, (0, 0) or (0, 100).
    int bridge = 0;
    for (int k = 0; k + 3 < edges.size(); k += 4)
        bridge += edges[k] == 0 && edges[k + 2] == 30 && edges[k + 3] == 30;
    EXPECT_GE(bridge, 1);
    EXPECT_EQ(triangles.size() / 6, 8);

    // A vertex visited twice (two squares meeting at a corner, as one ring):
    // the coincident run is clipped without degenerate output.
    const array<float> touching =
        triangulate({{0, 0, 100, 0, 100, 100, 200, 100, 200, 200, 100, 200, 100, 100, 0, 100}});
    EXPECT_NEAR(summed_area(touching), 20000.0, 1e-3);
    const std::vector<earcut_answer> check =
        ask_earcut({{{{0, 0, 100, 0, 100, 100, 200, 100, 200, 200, 100, 200, 100, 100, 0, 100}}, &touching}}, m_root);
    ASSERT_EQ(check.size(), 1u);
    EXPECT_NEAR(check[0].union_area, 20000.0, 1e-3);
}

struct recorded_mesh : tesselate_new::mesh_accepter
{
    struct fill
    {
        int style;
        int announced;
        std::vector<float> coords;
    };
    std::vector<fill> fills;
    std::vector<std::pair<int, int>> lines;
    int finished = 0;

    void begin_triangles(int style, int count) override { fills.push_back({style, count, {}}); }
    void emit_triangles(const float* coords, int vertex_count) override
    {
        fills.back().coords.assign(coords, coords + 2 * vertex_count);
    }
    void end_triangles() override {}
    void emit_line_strip(int style, const float*, int count) override { lines.emplace_back(style, count); }
    void finish_shape() override { ++finished; }

    double area(std::size_t k) const
    {
        array<float> t;
        for (const float v : fills[k].coords)
            t.push_back(v);
        return summed_area(t);
    }
};

void polyline(int left, int right, int line, std::initializer_list<std::pair<float, float>> points)
{
    auto at = points.begin();
    tesselate_new::begin_path(left, right, line, at->first, at->second);
    for (++at; at != points.end(); ++at)
        tesselate_new::add_line_segment(at->first, at->second);
    tesselate_new::end_path();
}

TEST(tesselate_new, parts_are_oriented_joined_and_handed_over_by_style)
{
    recorded_mesh mesh;
    tesselate_new::begin_shape(&mesh, 0.0f);
    // Style 0: a square from two open pieces, its fill on the left of both
    // (so reversed); the shared edge x = 100 has style 0 on its left and 1
    // on its right; style 1's other three edges form one piece. Style 2:
    // a piece that never closes. Line style 3 on one edge.
    polyline(0, -1, -1, {{0, 0}, {0, 100}, {100, 100}});
    polyline(0, -1, 3, {{100, 0}, {0, 0}});
    polyline(0, 1, -1, {{100, 100}, {100, 0}});
    polyline(-1, 1, -1, {{100, 0}, {200, 0}, {200, 100}, {100, 100}});
    polyline(-1, 2, -1, {{300, 0}, {400, 0}, {400, 100}});
    tesselate_new::end_shape();

    EXPECT_EQ(mesh.finished, 1);
    ASSERT_EQ(mesh.lines.size(), 1u);
    EXPECT_EQ(mesh.lines[0], std::make_pair(3, 2));
    ASSERT_EQ(mesh.fills.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k)
    {
        EXPECT_EQ(mesh.fills[k].announced, 2) << k;
        EXPECT_EQ(mesh.fills[k].coords.size(), 12u) << k;
        EXPECT_NEAR(mesh.area(k), 10000.0, 1e-3) << k;
    }
    EXPECT_EQ(mesh.fills[0].style, 0);
    EXPECT_EQ(mesh.fills[1].style, 1);

    // A curve is flattened into the ring; a control point on its anchor is
    // a straight edge.
    recorded_mesh disc;
    tesselate_new::begin_shape(&disc, 0.5f);
    tesselate_new::begin_path(-1, 0, -1, -100, 0);
    tesselate_new::add_curve_segment(-100, -100, 0, -100);
    tesselate_new::add_curve_segment(100, -100, 100, 0);
    tesselate_new::add_curve_segment(-100, 0, -100, 0);
    tesselate_new::end_path();
    tesselate_new::end_shape();
    ASSERT_EQ(disc.fills.size(), 1u);
    // The triangle under the chords (10000) and two parabolic segments of
    // 2/3 of their control triangles (5000 each): 16666.7, approached from
    // below by the flattened chords.
    const double exact = 10000.0 + 2.0 * (2.0 / 3.0) * 5000.0;
    EXPECT_LT(disc.area(0), exact);
    EXPECT_NEAR(disc.area(0), exact, 60.0);
    EXPECT_GT(disc.fills[0].announced, 4);
}

TEST(ear_clip_grid, sizes_follow_the_item_count_and_the_box)
{
    struct
    {
        index_box<float> box;
        int items;
        int x, y;
    } cases[] = {
        {{0, 0, 10, 10}, 100, 7, 7},
        // A box four times as wide: sides in proportion.
        {{0, 0, 40, 10}, 100, 28, 1},
        // No area: int(0.707^2 x n) along the one extent.
        {{0, 5, 10, 5}, 100, 49, 1},
        {{3, 0, 3, 10}, 100, 1, 49},
        {{0, 0, 10, 10}, 0, 1, 1},
        {{0, 0, 10, 10}, 1000000, 256, 256},
        {{0, 0, 0, 0}, 100, 1, 1},
    };
    for (const auto& c : cases)
    {
        int x = 0, y = 0;
        grid_index_pick_good_grid_size(&x, &y, c.box, c.items, 0.707f);
        EXPECT_EQ(x, c.x) << c.items;
        EXPECT_EQ(y, c.y) << c.items;
    }
}

} // namespace
} // namespace flint
