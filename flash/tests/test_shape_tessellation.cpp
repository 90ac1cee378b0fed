// The tessellation of shapes read from movies the SWF writer made: the
// coverage fixtures of shape_fixtures.py (square, square with a hole,
// self-intersecting star, curves, open pieces to join, two layers, two fills
// on one edge) are tessellated and the triangles are checked with shapely
// against the even-odd area of their edges; then the limits a hostile or
// extreme shape meets.
#include "flash/loader/flint_mesh_set.h"
#include "flash/shape/flint_shape.h"
#include "flash/shape/flint_tesselate.h"
#include "movie_test_support.h"

#include <cmath>
#include <fstream>

namespace
{

using namespace flint;
using flint_test::movie_test;

class shape_tessellation : public movie_test
{
protected:
    std::string fixtures() const { return travik::test::sourceDir() + "/flash/tests/shape_fixtures.py"; }

    int fixture_tool(const char* action) const
    {
        const std::string command = "/usr/bin/python3 '" + fixtures() + "' " + action + " '" + m_folder.string() + "'";
        return std::system(command.c_str());
    }
};

// Every triangle of every mesh: "shape layer style x0 y0 x1 y1 x2 y2".
void write_triangles(std::ofstream& out, int id, const mesh_set& set)
{
    for (int l = 0; l < set.get_layer_count(); ++l)
    {
        const mesh_set::layer& layer = set.get_layer(l);
        for (int s = 0; s < layer.m_meshes.size(); ++s)
        {
            const mesh* m = layer.m_meshes[s];
            if (!m)
                continue;
            EXPECT_EQ(m->m_strip_coords.size(), 0);
            for (int k = 0; k + 2 < m->m_triangle_indices.size(); k += 3)
            {
                out << id << ' ' << l << ' ' << s;
                for (int v = 0; v < 3; ++v)
                {
                    const int i = m->m_triangle_indices[k + v];
                    ASSERT_LT(2 * i + 1, m->m_triangle_coords.size());
                    out << ' ' << m->m_triangle_coords[2 * i] << ' ' << m->m_triangle_coords[2 * i + 1];
                }
                out << '\n';
            }
        }
    }
}

TEST_F(shape_tessellation, the_triangles_cover_the_even_odd_area_of_every_fixture_without_overlap)
{
    ASSERT_EQ(fixture_tool("write"), 0);
    smart_ptr<movie_def_impl> movie = load("shapes.swf");
    std::ofstream out(path("triangles.txt"));
    out.precision(9);
    for (int id = 1; id <= 7; ++id)
    {
        auto* shape = static_cast<shape_character_def*>(movie->get_character_def(id));
        ASSERT_NE(shape, nullptr) << id;
        mesh_set set(2.0f);
        execute_tesselate(&set, shape, 2.0f);
        write_triangles(out, id, set);
    }
    out.close();
    EXPECT_EQ(fixture_tool("check"), 0) << "see the report above";
}

} // namespace
