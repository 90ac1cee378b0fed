// Shape tags written by the SWF writer, read into paths and styles: the
// escapes of the style counts by tag version, zero bit widths, new-styles
// markers and their bases, the DefineShape4 flags, edges, and the even-odd
// hit test over straight and curved edges.
#include "flash/shape/flint_shape.h"
#include "movie_test_support.h"

#include <cmath>
#include <limits>

namespace
{

using namespace flint;
using flint_test::movie_test;

// "fill0/fill1/line@x,y:edges" per path, new-shape markers as "new".
std::string describe_paths(const shape_character_def* shape)
{
    std::string out;
    for (int k = 0; k < shape->m_paths.size(); ++k)
    {
        const path& p = shape->m_paths[k];
        if (!out.empty())
            out += " ";
        if (p.m_new_shape && p.is_empty())
        {
            out += "new";
            continue;
        }
        char text[96];
        std::snprintf(text, sizeof text, "%d/%d/%d@%g,%g:%d", p.m_fill_style_0, p.m_fill_style_1, p.m_line_style,
                      p.m_start_x, p.m_start_y, p.m_edges.size());
        out += text;
    }
    return out;
}

class shape_reader : public movie_test
{
protected:
    // Writes one movie of the shape tags (python expressions) under ids 1..n
    // and loads it.
    smart_ptr<movie_def_impl> shapes(const std::vector<std::string>& tags)
    {
        std::string script = "m = w.Movie()\n";
        for (const std::string& t : tags)
            script += "m.add(" + t + ")\n";
        script += "m.add(w.show_frame())\nm.write('shapes.swf')\n";
        make(script);
        return load("shapes.swf");
    }
    static shape_character_def* shape(movie_def_impl* movie, int id)
    {
        return static_cast<shape_character_def*>(movie->get_character_def(id));
    }
};

TEST_F(shape_reader, style_counts_escape_by_tag_version)
{
    // Records after the arrays: one square with fill 1 and line 1, so a
    // count read wrongly shows in the path too.
    const std::string records = "records=w.rectangle_records((0, 100, 0, 100), fill=1, line=1)";
    smart_ptr<movie_def_impl> movie = shapes({
        // DefineShape: 255 fills are 255, no wide count follows.
        "w.define_shape(1, fills=[w.solid_fill((1, 2, 3), 2)] * 255, lines=[w.line_style(20, (0, 0, 0), 2)], " +
            records + ")",
        // DefineShape2: 255 escapes to a 16-bit count.
        "w.define_shape(2, fills=[w.solid_fill((1, 2, 3), 22)] * 300, lines=[w.line_style(20, (0, 0, 0), 22)], "
        "tag_type=22, " + records + ")",
        // Lines escape in every tag, DefineShape included.
        "w.define_shape(3, fills=[w.solid_fill((1, 2, 3), 2)], lines=[w.line_style(20, (9, 8, 7), 2)] * 255, " +
            records + ")",
        "w.define_shape(4, fills=[w.solid_fill((1, 2, 3, 4), 32)] * 256, lines=[w.line_style(40, (9, 8, 7, 6), 32)] "
        "* 256, tag_type=32, " + records + ")",
    });
    const struct
    {
        int id, fills, lines;
    } cases[] = {{1, 255, 1}, {2, 300, 1}, {3, 1, 255}, {4, 256, 256}};
    for (const auto& c : cases)
    {
        shape_character_def* s = shape(movie.get_ptr(), c.id);
        ASSERT_NE(s, nullptr) << c.id;
        EXPECT_EQ(s->m_fill_styles.size(), c.fills) << c.id;
        EXPECT_EQ(s->m_line_styles.size(), c.lines) << c.id;
        EXPECT_EQ(describe_paths(s), "1/0/1@0,0:4") << c.id;
    }
    // RGB up to DefineShape2, RGBA from DefineShape3.
    EXPECT_EQ(shape(movie.get_ptr(), 2)->m_fill_styles[299].m_color, rgba(1, 2, 3, 255));
    EXPECT_EQ(shape(movie.get_ptr(), 4)->m_fill_styles[255].m_color, rgba(1, 2, 3, 4));
    EXPECT_EQ(shape(movie.get_ptr(), 4)->m_line_styles[255].m_color, rgba(9, 8, 7, 6));
    EXPECT_EQ(shape(movie.get_ptr(), 4)->m_line_styles[255].m_width, 40);
}

TEST_F(shape_reader, records_build_paths_as_the_table_says)
{
    const std::string two_fills = "fills=[w.solid_fill((255, 0, 0))] * 2, lines=[w.line_style(20, (0, 0, 0))], ";
    const struct
    {
        const char* records;
        const char* expected;
    } cases[] = {
        // Zero bit widths: the flags are set but no bits are read, so the
        // selections stay as they were.
        {"w.ShapeRecords(0, 0).change(move=(10, 20), fill0=1, fill1=1, line=1).line(100, 0).end()", "0/0/0@10,20:1"},
        // A selection of 0 stays 0 whatever the base; styles and moves
        // without edges make no path; the path is stored at the move.
        {"w.ShapeRecords(2, 1).change(fill0=2, line=1).change(move=(5, 5)).change(fill0=1)"
         ".line(10, 0).line(0, 10).change(fill0=0, fill1=2).line(-10, 0).end()",
         "1/0/1@5,5:2 0/2/1@15,15:1"},
        // New styles after edges: the path, then the marker; the selections
        // are emptied, the start stays; later selections count from the
        // bases.
        {"w.ShapeRecords(2, 1).change(move=(0, 0), fill0=1, line=1).line(100, 0)"
         ".change(new_styles=(w.style_array([w.solid_fill((0, 0, 255))]), w.style_array([]), 1, 0))"
         ".line(0, 100).change(fill1=1).line(-100, 0).end()",
         "1/0/1@0,0:1 new 0/0/0@0,0:1 0/3/0@100,100:1"},
        // Selections read in the record that brings new styles use the old
        // bases; a shape ending after a style change has no trailing path.
        {"w.ShapeRecords(2, 1).change(fill0=2, new_styles=(w.style_array([w.solid_fill((0, 0, 255))]), "
         "w.style_array([]), 2, 0)).line(50, 0).change(fill0=1).end()",
         "new 2/0/0@0,0:1"},
    };
    std::vector<std::string> tags;
    for (const auto& c : cases)
        tags.push_back("w.define_shape(" + std::to_string(tags.size() + 1) + ", " + two_fills + "records=" +
                       c.records + ")");
    smart_ptr<movie_def_impl> movie = shapes(tags);
    for (int k = 0; k < static_cast<int>(std::size(cases)); ++k)
    {
        shape_character_def* s = shape(movie.get_ptr(), k + 1);
        ASSERT_NE(s, nullptr) << k;
        EXPECT_EQ(describe_paths(s), cases[k].expected) << cases[k].records;
    }
    // The new styles of case 3 were appended to the arrays.
    EXPECT_EQ(shape(movie.get_ptr(), 3)->m_fill_styles.size(), 3);
    EXPECT_EQ(shape(movie.get_ptr(), 3)->m_fill_styles[2].m_color, rgba(0, 0, 255, 255));
}

TEST_F(shape_reader, edges_and_define_shape4_flags)
{
    smart_ptr<movie_def_impl> movie = shapes({
        "w.define_shape(1, records=w.ShapeRecords(1, 0).change(move=(-30, 40), fill0=1).line(100, 0)"
        ".line(0, -7, general=True).curve(10, 20, 30, -40).end(), fills=[w.solid_fill((0, 0, 0))])",
        "w.define_shape(2, tag_type=83, flags=0x02, edge_bounds=(1, 2, 3, 4))",
        "w.define_shape(3, tag_type=83, flags=0x01)",
        "w.define_shape(4, tag_type=83, flags=0x04)",
    });
    const shape_character_def* s = shape(movie.get_ptr(), 1);
    ASSERT_EQ(s->m_paths.size(), 1);
    const array<edge>& e = s->m_paths[0].m_edges;
    ASSERT_EQ(e.size(), 3);
    // Straight edges store the anchor twice; a curve's anchor counts from its
    // control point.
    EXPECT_TRUE(e[0].is_straight());
    EXPECT_EQ(e[0].m_anchor_x, 70);
    EXPECT_EQ(e[1].m_anchor_y, 33);
    EXPECT_FALSE(e[2].is_straight());
    EXPECT_EQ(e[2].m_control_x, 80);
    EXPECT_EQ(e[2].m_control_y, 53);
    EXPECT_EQ(e[2].m_anchor_x, 110);
    EXPECT_EQ(e[2].m_anchor_y, 13);

    const struct
    {
        int id;
        bool non_scaling, scaling;
    } flags[] = {{2, true, false}, {3, false, true}, {4, false, false}};
    for (const auto& f : flags)
    {
        EXPECT_EQ(shape(movie.get_ptr(), f.id)->m_uses_non_scaling_strokes, f.non_scaling) << f.id;
        EXPECT_EQ(shape(movie.get_ptr(), f.id)->m_uses_scaling_strokes, f.scaling) << f.id;
        EXPECT_EQ(describe_paths(shape(movie.get_ptr(), f.id)), "1/0/0@0,0:4") << f.id;
    }
    EXPECT_EQ(shape(movie.get_ptr(), 2)->m_edge_bound.m_y_max, 4);

    // Coordinates that are not finite become 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const edge odd(nan, std::numeric_limits<float>::infinity(), 5, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(odd.m_control_x, 0);
    EXPECT_EQ(odd.m_control_y, 0);
    EXPECT_EQ(odd.m_anchor_x, 5);
    EXPECT_EQ(odd.m_anchor_y, 0);
}

TEST_F(shape_reader, a_record_cut_by_the_tag_end_stops_the_shape_and_the_next_tag_is_read)
{
    // The shape's records run on without an end record up to the tag's end;
    // the bytes after it belong to the next shape.
    smart_ptr<movie_def_impl> movie = shapes({
        "w.tag(2, w.u16(1) + w.rect(0, 100, 0, 100) + w.u8(1) + w.solid_fill((1, 1, 1)) + w.u8(0) + "
        "w.ShapeRecords(1, 0).change(move=(0, 0), fill0=1).line(100, 0).line(0, 100).end()[:-2])",
        "w.define_shape(2)",
    });
    ASSERT_NE(shape(movie.get_ptr(), 1), nullptr);
    EXPECT_EQ(describe_paths(shape(movie.get_ptr(), 1)), "1/0/0@0,0:1");
    ASSERT_NE(shape(movie.get_ptr(), 2), nullptr);
    EXPECT_EQ(describe_paths(shape(movie.get_ptr(), 2)), "1/0/0@0,0:4");
}

TEST_F(shape_reader, hit_test_counts_crossings_of_straight_and_curved_edges)
{
    // A square (0..1000) and, to its right, an arch: a curve from (2000, 1000)
    // through control (2500, 0) to (3000, 1000), closed by a straight edge.
    // The arch's top at x = 2500 lies at y = 500 (t = 0.5: 0.25 * 1000 +
    // 0.5 * 0 + 0.25 * 1000), at x = 2250 at y = 625 (t = 0.25).
    smart_ptr<movie_def_impl> movie = shapes({
        "w.define_shape(1, bounds=(0, 3000, 0, 1000), fills=[w.solid_fill((0, 0, 0))], "
        "records=w.ShapeRecords(1, 0).polygon([(0, 0), (1000, 0), (1000, 1000), (0, 1000)], fill0=1)"
        ".change(move=(2000, 1000)).curve_to(2500, 0, 3000, 1000).line_to(2000, 1000).end())",
        // A line-only outline catches points inside it too.
        "w.define_shape(2, bounds=(0, 1000, 0, 1000), lines=[w.line_style(20, (0, 0, 0))], "
        "records=w.ShapeRecords(0, 1).polygon([(0, 0), (1000, 0), (1000, 1000), (0, 1000)], line=1).end())",
    });
    const shape_character_def* s = shape(movie.get_ptr(), 1);
    const struct
    {
        float x, y;
        bool inside;
    } points[] = {
        {500, 500, true},    {1500, 500, false}, {-1, 500, false},   {500, 1001, false},
        {2500, 510, true},   {2500, 490, false}, {2250, 630, true},  {2250, 620, false},
        {2999, 999, true},   {2001, 999, true},  {2900, 700, false}, {3001, 999, false},
    };
    for (const auto& p : points)
        EXPECT_EQ(s->point_test_local(p.x, p.y), p.inside) << p.x << ", " << p.y;
    EXPECT_TRUE(shape(movie.get_ptr(), 2)->point_test_local(500, 500));
    EXPECT_FALSE(shape(movie.get_ptr(), 2)->point_test_local(1500, 500));
}

} // namespace
