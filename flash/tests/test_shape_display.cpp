// Drawing shapes through a recording render handler: the mesh cache and its
// zoom window, the drawing order of layers, the drawing canvas, morph
// shapes, and the limits of the tessellation (style selections beyond the
// styles, huge polygons, curves that never flatten).
#include "flash/loader/flint_mesh_set.h"
#include "flash/player/flint_render.h"
#include "flash/shape/flint_canvas.h"
#include "flash/shape/flint_morph2.h"
#include "flash/shape/flint_shape.h"
#include "flash/shape/flint_tesselate.h"
#include "movie_test_support.h"

#include <cmath>
#include <limits>
#include <fstream>
#include <random>

namespace
{

using namespace flint;
using flint_test::movie_test;

class draw_recorder : public render_handler
{
public:
    std::vector<std::string> calls;
    void fill_style_color(int, const rgba& c) override { calls.push_back("fill " + std::to_string(c.m_r)); }
    void line_style_color(rgba c) override { calls.push_back("line " + std::to_string(c.m_r)); }
    void draw_triangle_list(const void*, int, const std::uint16_t*, int) override { calls.push_back("tris"); }
    void draw_mesh_strip(const void*, int) override { calls.push_back("strip"); }
    void draw_line_strip(const void*, int n) override { calls.push_back("lines " + std::to_string(n)); }
};

class shape_display : public movie_test
{
protected:
    void TearDown() override
    {
        set_render_handler(nullptr);
        movie_test::TearDown();
    }
    smart_ptr<movie_def_impl> movie(const std::string& tags)
    {
        make("m = w.Movie()\n" + tags + "m.add(w.show_frame())\nm.write('shapes.swf')\n");
        return load("shapes.swf");
    }
    template <class T = shape_character_def>
    static T* shape(movie_def_impl* m, int id)
    {
        return static_cast<T*>(m->get_character_def(id));
    }
};

matrix scaled(float s)
{
    matrix m;
    m.m_[0][0] = m.m_[1][1] = s;
    return m;
}

std::vector<float> tolerances(const shape_character_def* s)
{
    std::vector<float> out;
    for (int k = 0; k < s->get_mesh_set_count(); ++k)
        out.push_back(s->get_mesh_set(k)->get_error_tolerance());
    return out;
}

// The area of every triangle of a mesh, added up.
double triangle_area(const mesh& m)
{
    double total = 0;
    const array<float>& c = m.m_triangle_coords;
    for (int k = 0; k + 2 < m.m_triangle_indices.size(); k += 3)
    {
        const int a = m.m_triangle_indices[k], b = m.m_triangle_indices[k + 1], d = m.m_triangle_indices[k + 2];
        total += std::fabs((c[2 * b] - c[2 * a]) * double(c[2 * d + 1] - c[2 * a + 1]) -
                           (c[2 * d] - c[2 * a]) * double(c[2 * b + 1] - c[2 * a + 1])) /
                 2;
    }
    return total;
}

TEST_F(shape_display, mesh_sets_are_reused_within_their_zoom_window)
{
    smart_ptr<movie_def_impl> m = movie("m.add(w.define_shape(1))\n");
    const shape_character_def* s = shape(m.get_ptr(), 1);
    draw_recorder recorder;
    set_render_handler(&recorder);
    // needed = 20 / scale / pixel scale; a new set is built at 0.75 x needed
    // unless a set of tolerance e has e < needed <= 3 e.
    const struct
    {
        float scale, pixel_scale;
        std::vector<float> cache;
    } steps[] = {
        {1, 1, {15}},            // first display: 0.75 x 20
        {1, 1, {15}},            // same scale: reused
        {0.9f, 1, {15}},         // needed 22.2 within (15, 45]
        {2, 1, {15, 7.5f}},      // needed 10 <= 15: a finer set
        {0.25f, 1, {60, 15, 7.5f}}, // needed 80 > 3 x 15: a coarser set, sorted first
        {1, 2, {60, 15, 7.5f}},  // needed 10: the finer set fits (7.5 < 10 <= 22.5)
        {0, 1, {60, 15, 7.5f}},  // a zero matrix draws and builds nothing
    };
    for (const auto& step : steps)
    {
        recorder.calls.clear();
        s->display(scaled(step.scale), cxform::identity, step.pixel_scale, s->m_fill_styles, s->m_line_styles);
        EXPECT_EQ(tolerances(s), step.cache) << step.scale << " " << step.pixel_scale;
        EXPECT_EQ(recorder.calls.size(), step.scale == 0 ? 0u : 2u) << step.scale;
    }
    // Without a handler sets are still built.
    set_render_handler(nullptr);
    const_cast<shape_character_def*>(s)->flush_cache();
    s->display(scaled(1), cxform::identity, 1, s->m_fill_styles, s->m_line_styles);
    EXPECT_EQ(tolerances(s), std::vector<float>({15}));
}

TEST_F(shape_display, layers_draw_their_fills_before_their_lines_and_styles_past_the_arrays_draw_nothing)
{
    smart_ptr<movie_def_impl> m = movie(
        "r = w.ShapeRecords(3, 1)\n"
        "r.polygon([(0, 0), (100, 0), (100, 100)], fill0=1, line=1)\n"
        "r.polygon([(0, 0), (50, 0), (50, 50)], fill0=7, line=0)\n" // fill 7 of 3
        "r.change(new_styles=(w.style_array([w.solid_fill((30, 0, 0))]), w.style_array([w.line_style(20, (40, 0, "
        "0))]), 2, 2))\n"
        "r.polygon([(0, 0), (100, 0), (100, 100)], fill1=1, line=1)\n"
        "r.polygon([(0, 0), (10, 0), (10, 10)], line=3)\n" // line 3 + 1 of 2
        "m.add(w.define_shape(1, fills=[w.solid_fill((10, 0, 0)), w.solid_fill((11, 0, 0))], "
        "lines=[w.line_style(20, (20, 0, 0))], records=r.end()))\n");
    const shape_character_def* s = shape(m.get_ptr(), 1);
    draw_recorder recorder;
    set_render_handler(&recorder);
    s->display(scaled(1), cxform::identity, 1, s->m_fill_styles, s->m_line_styles);
    EXPECT_EQ(recorder.calls, std::vector<std::string>({"fill 10", "tris", "line 20", "lines 4", "fill 30", "tris",
                                                        "line 40", "lines 4"}));
    // Text draws glyph shapes with style arrays of its own, maybe shorter.
    recorder.calls.clear();
    array<fill_style> none;
    array<line_style> no_lines;
    s->display(scaled(1), cxform::identity, 1, none, no_lines);
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(shape_display, huge_polygons_and_curves_that_never_flatten_are_tessellated_within_limits)
{
    // A regular polygon of n corners on a circle of radius r has the area
    // n / 2 r^2 sin(2 pi / n).
    const auto polygon = [](int n, float r) {
        shape_character_def* s = new shape_character_def();
        s->m_fill_styles.resize(1);
        flint::path p(r, 0, 1, 0, 0);
        for (int k = 1; k <= n; ++k)
        {
            const double a = 2 * M_PI * (k % n) / n;
            const float x = static_cast<float>(r * std::cos(a)), y = static_cast<float>(r * std::sin(a));
            p.m_edges.push_back(edge(x, y, x, y));
        }
        s->m_paths.push_back(p);
        return smart_ptr<shape_character_def>(s);
    };
    // More corners than the tessellator's first vertex block holds.
    smart_ptr<shape_character_def> big = polygon(20000, 100000);
    mesh_set set(1);
    execute_tesselate(&set, big.get_ptr(), 1);
    ASSERT_EQ(set.get_layer_count(), 1);
    ASSERT_NE(set.get_layer(0).m_meshes[0], nullptr);
    const double expected = 20000 / 2.0 * 1e10 * std::sin(2 * M_PI / 20000);
    EXPECT_NEAR(triangle_area(*set.get_layer(0).m_meshes[0]), expected, expected * 1e-4);

    // More triangle points than 16-bit indices reach: the fill goes on in a
    // second layer, each list indexed within its own points, and together
    // they cover the polygon once.
    {
        flint_test::log_capture log;
        smart_ptr<shape_character_def> huge = polygon(70000, 100000);
        mesh_set huge_set(1);
        execute_tesselate(&huge_set, huge.get_ptr(), 1);
        ASSERT_GE(huge_set.get_layer_count(), 2);
        double covered = 0;
        for (int l = 0; l < huge_set.get_layer_count(); ++l)
        {
            const mesh_set::layer& layer = huge_set.get_layer(l);
            if (layer.m_meshes.size() == 0 || !layer.m_meshes[0])
                continue;
            const mesh* m = layer.m_meshes[0];
            EXPECT_LE(m->m_triangle_coords.size() / 2, 65536);
            for (int k = 0; k < m->m_triangle_indices.size(); ++k)
                ASSERT_LT(m->m_triangle_indices[k], m->m_triangle_coords.size() / 2);
            covered += triangle_area(*m);
        }
        const double area = 70000 / 2.0 * 1e10 * std::sin(2 * M_PI / 70000);
        EXPECT_NEAR(covered, area, area * 1e-4);
        EXPECT_EQ(flint_test::count_messages(log, "16-bit indices"), 0);
    }

    // A curve so large that its midpoints overflow never gets flat; one
    // drawn at a tolerance far below a float's step neither. Both end.
    const float huge = 3e38f;
    shape_character_def curve;
    curve.m_line_styles.resize(1);
    flint::path p(-huge, 0, 0, 0, 1);
    p.m_edges.push_back(edge(0, huge, huge, 0));
    curve.m_paths.push_back(p);
    for (float tolerance : {1.0f, 1e-30f})
    {
        mesh_set curve_set(tolerance);
        execute_tesselate(&curve_set, &curve, tolerance);
        ASSERT_EQ(curve_set.get_layer(0).m_line_strips.size(), 1);
        const int points = curve_set.get_layer(0).m_line_strips[0]->m_coords.size() / 2;
        EXPECT_GT(points, 2);
        EXPECT_LE(points, 65537);
    }
}

// A fill is left out when tessellating it would take more steps than its
// budget of 400 million (for each crossing, its points and eight times the
// edges a vertical line meets), whatever the count of its crossings. A star
// polygon {n/k} (n corners, each joined to the k-th next) crosses itself
// n (k - 1) times: {201/100} 19,899 times (at most 19,899 x (201 + 8 x 201),
// 36 million steps) is drawn, {1001/500} 499,499 times (at least 499,499 x
// 1001, 500 million) is not. Scribbles a movie may hold are drawn: 500
// random edges (about 28,000 crossings) and 200 random curves (some 15,000
// points, about 10,000 crossings); 4,000 random edges (about 1.6 million
// crossings) are not, and counting them stops at the budget.
TEST_F(shape_display, fills_past_the_tessellators_step_budget_are_left_out)
{
    const auto star = [](int n, int k) {
        shape_character_def* s = new shape_character_def();
        s->m_fill_styles.resize(1);
        const float r = 10000;
        flint::path p(r, 0, 1, 0, 0);
        for (int i = 1; i <= n; ++i)
        {
            const double a = 2 * M_PI * ((i * k) % n) / n;
            const float x = static_cast<float>(r * std::cos(a)), y = static_cast<float>(r * std::sin(a));
            p.m_edges.push_back(edge(x, y, x, y));
        }
        s->m_paths.push_back(p);
        return smart_ptr<shape_character_def>(s);
    };
    const auto scribble = [](int n, bool curved) {
        shape_character_def* s = new shape_character_def();
        s->m_fill_styles.resize(1);
        std::mt19937 random(static_cast<unsigned>(n));
        std::uniform_real_distribution<float> coordinate(0, 10000);
        const float x0 = coordinate(random), y0 = coordinate(random);
        flint::path p(x0, y0, 1, 0, 0);
        for (int i = 1; i < n; ++i)
        {
            const float cx = coordinate(random), cy = coordinate(random);
            const float ax = coordinate(random), ay = coordinate(random);
            p.m_edges.push_back(curved ? edge(cx, cy, ax, ay) : edge(ax, ay, ax, ay));
        }
        p.m_edges.push_back(edge(x0, y0, x0, y0));
        s->m_paths.push_back(p);
        return smart_ptr<shape_character_def>(s);
    };
    struct row
    {
        const char* name;
        smart_ptr<shape_character_def> shape;
        bool drawn;
    } rows[] = {
        {"5/2", star(5, 2), true},
        {"61/30", star(61, 30), true},
        {"151/75", star(151, 75), true},
        {"181/90", star(181, 90), true},
        {"201/100", star(201, 100), true},
        {"1001/500", star(1001, 500), false},
        {"500 edges", scribble(500, false), true},
        {"200 curves", scribble(200, true), true},
        {"4000 edges", scribble(4000, false), false},
    };
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.name);
        flint_test::log_capture log;
        mesh_set set(1);
        execute_tesselate(&set, r.shape.get_ptr(), 1);
        ASSERT_EQ(set.get_layer_count(), 1);
        const mesh_set::layer& layer = set.get_layer(0);
        const bool has_triangles = layer.m_meshes.size() > 0 && layer.m_meshes[0] &&
                                   layer.m_meshes[0]->m_triangle_indices.size() > 0;
        EXPECT_EQ(has_triangles, r.drawn);
        EXPECT_EQ(flint_test::count_messages(log, "would take the tessellator more than 400000000 steps"),
                  r.drawn ? 0 : 1);
        if (std::string(r.name) != "500 edges" || !has_triangles)
            continue;
        // What the drawn scribble covers is its even-odd area as shapely
        // finds it from the same polygon.
        const flint::path& p = r.shape->m_paths[0];
        {
            std::ofstream points(path("scribble.txt"));
            points.precision(9);
            points << p.m_start_x << ' ' << p.m_start_y << '\n';
            for (int k = 0; k < p.m_edges.size(); ++k)
                points << p.m_edges[k].m_anchor_x << ' ' << p.m_edges[k].m_anchor_y << '\n';
        }
        ASSERT_EQ(run_python("from shapely.geometry import LineString, Polygon\n"
                             "from shapely.ops import polygonize, unary_union\n"
                             "pts = [tuple(map(float, l.split())) for l in open('scribble.txt')]\n"
                             "import numpy as np\n"
                             "segs = list(zip(pts, pts[1:] + pts[:1]))\n"
                             "faces = list(polygonize(unary_union([LineString(s) for s in segs])))\n"
                             "q = np.array([f.representative_point().coords[0] for f in faces])\n"
                             "x0, y0, x1, y1 = (np.array(v)[None, :] for v in zip(*[a + b for a, b in segs]))\n"
                             "x, y = q[:, :1], q[:, 1:]\n"
                             "with np.errstate(divide='ignore', invalid='ignore'):\n"
                             "    hit = ((y0 > y) != (y1 > y)) & (x < x0 + (x1 - x0) * (y - y0) / (y1 - y0))\n"
                             "odd = hit.sum(axis=1) % 2 == 1\n"
                             "area = sum(f.area for f, o in zip(faces, odd) if o)\n"
                             "open('area.txt', 'w').write(repr(area))\n"),
                  0);
        const double expected = std::stod(read_text("area.txt"));
        EXPECT_NEAR(triangle_area(*layer.m_meshes[0]), expected, expected * 1e-3);
    }
}

TEST_F(shape_display, canvas_paths_follow_the_pen_and_the_styles)
{
    canvas c;
    // line_to on a fresh canvas: a new group at the pen, no styles.
    c.line_to(100, 0);
    ASSERT_EQ(c.m_paths.size(), 1);
    EXPECT_TRUE(c.m_paths[0].m_new_shape);
    EXPECT_EQ(c.m_paths[0].m_fill_style_0, 0);
    EXPECT_EQ(c.m_paths[0].m_line_style, 0);
    EXPECT_EQ(c.m_paths[0].m_start_x, 0);
    // Moving to where the pen is starts nothing.
    c.move_to(100, 0);
    EXPECT_EQ(c.m_paths.size(), 1);
    // A fill closes the open line path first (its last anchor is not its
    // start): the closing edge goes back to (0, 0).
    c.begin_fill(rgba(255, 0, 0, 255));
    EXPECT_EQ(c.m_paths[0].m_edges.size(), 2);
    ASSERT_EQ(c.m_paths.size(), 2);
    EXPECT_TRUE(c.m_paths[1].m_new_shape);
    EXPECT_EQ(c.m_paths[1].m_fill_style_0, 1);
    c.line_to(1000, 0);
    c.line_to(1000, 1000);
    c.line_to(100, 1000);
    c.end_fill();
    EXPECT_EQ(c.m_paths[1].m_edges.size(), 4);
    EXPECT_EQ(c.m_paths[1].m_edges[3].m_anchor_x, 100);
    EXPECT_EQ(c.m_paths[1].m_edges[3].m_anchor_y, 0);
    EXPECT_EQ(c.m_current_fill, 0);
    EXPECT_EQ(c.m_current_path, -1);
    // Its bounds follow what was drawn, so the filled square is hit.
    EXPECT_TRUE(c.point_test_local(500, 500));
    EXPECT_FALSE(c.point_test_local(1500, 500));
    rect b;
    c.get_bound(&b);
    EXPECT_EQ(b.m_x_max, 1000);
    EXPECT_EQ(b.m_y_max, 1000);

    // A line style continues the group in a new path.
    c.set_line_style(40, rgba(0, 0, 255, 255));
    c.line_to(2000, 2000);
    ASSERT_EQ(c.m_paths.size(), 3);
    EXPECT_FALSE(c.m_paths[2].m_new_shape);
    EXPECT_EQ(c.m_paths[2].m_line_style, 1);
    EXPECT_EQ(c.m_line_styles[0].m_width, 40);

    // A path that already ends at its start gets no closing edge; every
    // change empties the mesh cache.
    c.begin_fill(rgba(0, 255, 0, 255));
    c.line_to(2100, 2000);
    c.line_to(2000, 2000);
    c.display(scaled(1), cxform::identity, 1, c.m_fill_styles, c.m_line_styles);
    EXPECT_EQ(c.get_mesh_set_count(), 1);
    c.end_fill();
    EXPECT_EQ(c.m_paths.back().m_edges.size(), 2);
    c.curve_to(3000, 3000, 2500, 2500);
    EXPECT_EQ(c.get_mesh_set_count(), 0);
    EXPECT_TRUE(c.is(20));
    EXPECT_TRUE(c.is(10));
}

TEST_F(shape_display, morphs_blend_at_the_ratio_and_tessellate_when_it_changes)
{
    // Start: a 1000 square in one path; end: a 2000 square split over two
    // paths, so edges pair across path boundaries.
    smart_ptr<movie_def_impl> m = movie(
        "start = w.ShapeRecords(1, 1).polygon([(0, 0), (1000, 0), (1000, 1000), (0, 1000)], fill0=1, line=1).end()\n"
        "end = w.ShapeRecords(0, 0).change(move=(0, 0)).line_to(2000, 0).line_to(2000, 2000)"
        ".change(move=(2000, 2000)).line_to(0, 2000).line_to(0, 0).end()\n"
        "m.add(w.define_morph_shape(1, (0, 1000, 0, 1000), (0, 2000, 0, 2000), "
        "[w.morph_solid((255, 0, 0, 255), (0, 0, 255, 255))], [w.morph_line(20, 60, (0, 0, 0, 255), "
        "(100, 100, 100, 255))], start, end))\n"
        // DefineMorphShape2: a focal gradient read in step, a line with a fill.
        "m.add(w.define_morph_shape(2, (0, 1000, 0, 1000), (0, 1000, 0, 1000), "
        "[w.u8(0x13) + w.matrix() + w.matrix() + w.u8(1) + w.u8(0) + w.rgba(1, 1, 1, 1) + w.u8(0) + "
        "w.rgba(2, 2, 2, 2) + w.u16(0) + w.u16(0), w.morph_solid((9, 9, 9, 9), (7, 7, 7, 7))], "
        "[w.morph_line2(20, 40, fill=w.morph_solid((1, 2, 3, 4), (5, 6, 7, 8)))], start, start, "
        "tag_type=w.DEFINE_MORPH_SHAPE2, flags=0x01))\n"
        // The end shape has fewer edges than the start.
        "m.add(w.define_morph_shape(3, (0, 1000, 0, 1000), (0, 1000, 0, 1000), "
        "[w.morph_solid((1, 1, 1, 255), (1, 1, 1, 255))], [], "
        "w.ShapeRecords(1, 0).polygon([(0, 0), (1000, 0), (1000, 1000), (0, 1000)], fill0=1).end(), "
        "w.ShapeRecords(0, 0).change(move=(0, 0)).line_to(500, 0).end()))\n");
    morph2_character_def* morph = shape<morph2_character_def>(m.get_ptr(), 1);
    ASSERT_NE(morph, nullptr);
    ASSERT_EQ(morph->get_start_shape()->m_paths.size(), 1);
    ASSERT_EQ(morph->get_end_shape()->m_paths.size(), 2);

    draw_recorder recorder;
    set_render_handler(&recorder);
    // Ratio 0: the start geometry, the fills on the other side.
    morph->display(scaled(1), cxform::identity, 1, 0.0f);
    ASSERT_EQ(morph->m_paths.size(), 1);
    EXPECT_EQ(morph->m_paths[0].m_fill_style_0, 0);
    EXPECT_EQ(morph->m_paths[0].m_fill_style_1, 1);
    EXPECT_EQ(morph->m_paths[0].m_edges[1].m_anchor_x, 1000);
    EXPECT_EQ(morph->m_fill_styles[0].m_color, rgba(255, 0, 0, 255));
    EXPECT_EQ(morph->m_line_styles[0].m_width, 20);
    EXPECT_EQ(morph->get_mesh()->get_error_tolerance(), 15);
    EXPECT_EQ(recorder.calls, std::vector<std::string>({"fill 255", "tris", "line 0", "lines 5"}));
    // The same ratio at another scale keeps the mesh.
    morph->display(scaled(4), cxform::identity, 1, 0.0f);
    EXPECT_EQ(morph->get_mesh()->get_error_tolerance(), 15);
    // Ratio 1: the end geometry, paired across the end's two paths.
    morph->display(scaled(2), cxform::identity, 1, 1.0f);
    EXPECT_EQ(morph->get_mesh()->get_error_tolerance(), 7.5f);
    EXPECT_EQ(morph->m_paths[0].m_edges[1].m_anchor_x, 2000);
    EXPECT_EQ(morph->m_paths[0].m_edges[2].m_anchor_y, 2000);
    EXPECT_EQ(morph->m_paths[0].m_edges[3].m_anchor_x, 0);
    EXPECT_EQ(morph->m_fill_styles[0].m_color, rgba(0, 0, 255, 255));
    rect b;
    morph->get_bound(&b);
    EXPECT_EQ(b.m_x_max, 2000);
    // Half way: widths and colours blend.
    morph->display(scaled(1), cxform::identity, 1, 0.5f);
    EXPECT_EQ(morph->m_line_styles[0].m_width, 40);
    EXPECT_EQ(morph->m_line_styles[0].m_color, rgba(50, 50, 50, 255));
    EXPECT_EQ(morph->m_paths[0].m_edges[0].m_anchor_x, 1500);
    EXPECT_TRUE(morph->point_test_local(1400, 1400));
    // A zero matrix still tessellates a new ratio, with every curve a chord.
    morph->display(scaled(0), cxform::identity, 1, 0.25f);
    EXPECT_TRUE(std::isinf(morph->get_mesh()->get_error_tolerance()));

    morph2_character_def* second = shape<morph2_character_def>(m.get_ptr(), 2);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->get_start_shape()->m_fill_styles.size(), 2);
    EXPECT_EQ(second->get_start_shape()->m_fill_styles[0].m_type, 0x13);
    EXPECT_EQ(second->get_end_shape()->m_fill_styles[1].m_color, rgba(7, 7, 7, 7));
    EXPECT_TRUE(second->m_uses_scaling_strokes);
    EXPECT_FALSE(second->m_uses_non_scaling_strokes);
    recorder.calls.clear();
    second->display(scaled(1), cxform::identity, 1, 0.5f);
    EXPECT_EQ(second->m_line_styles[0].m_width, 30);
    EXPECT_EQ(second->m_line_styles[0].m_color, rgba(255, 255, 255, 255));

    // Edges without a partner in the end shape keep their start position.
    morph2_character_def* third = shape<morph2_character_def>(m.get_ptr(), 3);
    ASSERT_NE(third, nullptr);
    third->display(scaled(1), cxform::identity, 1, 1.0f);
    ASSERT_EQ(third->m_paths[0].m_edges.size(), 4);
    EXPECT_EQ(third->m_paths[0].m_edges[0].m_anchor_x, 500);
    EXPECT_EQ(third->m_paths[0].m_edges[2].m_anchor_x, 0);
    EXPECT_EQ(third->m_paths[0].m_edges[2].m_anchor_y, 1000);
}

} // namespace

namespace
{

using namespace flint;

// A filled triangle path at x, optionally starting a new style group.
flint::path triangle_path(float x, bool new_group)
{
    flint::path p(x, 0, 1, 0, 0);
    p.m_edges.push_back(edge(x + 100, 0, x + 100, 0));
    p.m_edges.push_back(edge(x + 100, 100, x + 100, 100));
    p.m_edges.push_back(edge(x, 0, x, 0));
    p.m_new_shape = new_group;
    return p;
}

TEST(shape_layers, marks_in_a_row_start_one_layer_and_trailing_empty_paths_keep_the_fills)
{
    shape_character_def s;
    s.m_fill_styles.resize(1);
    flint::path marker;
    marker.m_new_shape = true;
    s.m_paths.push_back(triangle_path(0, false));
    s.m_paths.push_back(marker);
    s.m_paths.push_back(marker);
    s.m_paths.push_back(triangle_path(200, false));
    // A canvas's last move leaves a path without edges at the end.
    s.m_paths.push_back(flint::path(500, 500, 1, 0, 0));
    mesh_set set(1);
    execute_tesselate(&set, &s, 1);
    // The layer after the last path with edges is opened but stays empty.
    ASSERT_EQ(set.get_layer_count(), 2);
    for (int l = 0; l < 2; ++l)
    {
        ASSERT_EQ(set.get_layer(l).m_meshes.size(), 1) << l;
        ASSERT_NE(set.get_layer(l).m_meshes[0], nullptr) << l;
        EXPECT_EQ(set.get_layer(l).m_meshes[0]->m_triangle_indices.size(), 3) << l;
    }
}

TEST(shape_layers, primitives_become_strips_and_indexed_lists_as_the_tables_say)
{
    const point a0(0, 0), b0(1, 0), c0(0, 1), a1(5, 5), b1(6, 5), c1(5, 6);
    const auto text = [](const array<point>& points) {
        std::string out;
        for (int k = 0; k < points.size(); ++k)
            out += std::to_string(static_cast<int>(points[k].m_x)) + "," +
                   std::to_string(static_cast<int>(points[k].m_y)) + " ";
        return out;
    };
    {
        // Strip mode: two triangles, then a fan of four joined after them.
        tesselator_accepter strips(true, false, true);
        tesselator_accepter::callback_begin(4, &strips);
        for (const point& p : {a0, b0, c0, a1, b1, c1})
            strips.m_input_vertices.push_back(p);
        tesselator_accepter::callback_end_strip(&strips);
        EXPECT_EQ(text(strips.m_output_points), "0,0 1,0 0,1 0,1 5,5 5,5 6,5 5,6 ");
        tesselator_accepter::callback_begin(6, &strips);
        for (const point& p : {point(9, 9), point(8, 9), point(9, 8), point(8, 8)})
            strips.m_input_vertices.push_back(p);
        tesselator_accepter::callback_end_strip(&strips);
        EXPECT_EQ(text(strips.m_output_points),
                  "0,0 1,0 0,1 0,1 5,5 5,5 6,5 5,6 5,6 8,9 8,9 9,9 9,8 8,8 ");
    }
    {
        // List mode: a fan and a strip of four become two triangles each,
        // counted from the points already out.
        tesselator_accepter list(false, false, false);
        std::vector<int> indices;
        for (unsigned type : {6u, 5u})
        {
            tesselator_accepter::callback_begin(type, &list);
            for (const point& p : {a0, b0, c0, a1})
                list.m_input_vertices.push_back(p);
            tesselator_accepter::callback_end_tris(&list);
        }
        for (int k = 0; k < list.m_indices.size(); ++k)
            indices.push_back(list.m_indices[k]);
        EXPECT_EQ(indices, std::vector<int>({0, 1, 2, 0, 2, 3, 4, 5, 6, 5, 6, 7}));
        EXPECT_EQ(list.m_output_points.size(), 8);
    }
}

} // namespace
