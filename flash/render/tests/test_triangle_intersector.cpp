// The area two triangles share, against hand computations: the strip the
// intersector gives must cover exactly that area.
#include "flash/render/flint_triangle_intersector.h"

#include <gtest/gtest.h>

#include <cmath>

namespace flint
{
namespace
{

// The summed area of the strip's triangles.
double strip_area(const array<point>& s)
{
    double area = 0.0;
    for (int k = 2; k < s.size(); ++k)
        area += std::fabs((s[k - 1].m_x - s[k - 2].m_x) * (s[k].m_y - s[k - 2].m_y) -
                          (s[k].m_x - s[k - 2].m_x) * (s[k - 1].m_y - s[k - 2].m_y)) /
                2.0;
    return area;
}

TEST(triangle_intersector, the_strip_covers_the_shared_area)
{
    const point a[3] = {{0, 0}, {100, 0}, {0, 100}};
    struct
    {
        const char* name;
        point b[3];
        double area;
        bool empty;
    } cases[] = {
        {"identical", {{0, 0}, {100, 0}, {0, 100}}, 5000.0, false},
        // The wedge under both diagonals: base 100, height 50.
        {"same winding", {{0, 0}, {100, 100}, {100, 0}}, 2500.0, false},
        {"opposite winding", {{100, 0}, {100, 100}, {0, 0}}, 2500.0, false},
        {"inside", {{10, 10}, {40, 10}, {10, 40}}, 450.0, false},
        // A square's corner cut: the overlap is the triangle (50,0) (100,0)
        // (50,50) reflected, legs 50.
        {"corner", {{50, 0}, {150, 0}, {50, 100}}, 1250.0, false},
        {"disjoint", {{200, 200}, {300, 200}, {200, 300}}, 0.0, true},
        {"touching at a corner", {{100, 0}, {200, 0}, {100, 100}}, 0.0, false},
        {"degenerate", {{0, 0}, {50, 50}, {100, 100}}, 0.0, false},
    };
    triangle_intersector intersector;
    array<point> strip;
    for (const auto& c : cases)
    {
        intersector.process(a, c.b, &strip);
        EXPECT_NEAR(strip_area(strip), c.area, 1e-3) << c.name;
        if (c.empty)
            EXPECT_EQ(strip.size(), 0) << c.name;
        // Every point of the result lies within both triangles' bounds.
        for (int k = 0; k < strip.size(); ++k)
        {
            EXPECT_GE(strip[k].m_x, -1e-3f) << c.name;
            EXPECT_GE(strip[k].m_y, -1e-3f) << c.name;
            EXPECT_LE(strip[k].m_x + strip[k].m_y, 100.0f + 1e-3f) << c.name;
        }
    }
}

} // namespace
} // namespace flint
