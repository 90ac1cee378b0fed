// Planes, triangles and boxes; GLM serves as the independent reference.
#include "engine/core/math/aabbox3d.h"
#include "engine/core/math/line3d.h"
#include "engine/core/math/plane3d.h"
#include "engine/core/math/rect.h"
#include "engine/core/math/triangle3d.h"

#include <glm/glm.hpp>
#include <glm/gtx/intersect.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace
{

using travik::core::aabbox3d;
using travik::core::line3d;
using travik::core::plane3d;
using travik::core::triangle3d;
using vec = travik::core::vector3d<float>;

// A plane holds the points with normal . p + d = 0, so d = -1 along x means the plane x = 1. The
// three planes therefore meet at (1, 2, 3).
TEST(MathGeometry, ThreeCoordinatePlanesMeetAtTheirCorner)
{
    const plane3d<float> px(vec(1, 0, 0), -1);
    const plane3d<float> py(vec(0, 1, 0), -2);
    const plane3d<float> pz(vec(0, 0, 1), -3);
    // The start value is far from the expected corner, so a result that was never written cannot
    // pass.
    vec point(9, 9, 9);
    ASSERT_TRUE(px.getIntersectionWithPlanes(py, pz, point));
    EXPECT_TRUE(point.equals(vec(1, 2, 3), 1e-6f));

    // Parallel first planes, or a common line parallel to the third: false, point untouched.
    point.set(9, 9, 9);
    EXPECT_FALSE(px.getIntersectionWithPlanes(plane3d<float>(vec(1, 0, 0), -5), pz, point));
    EXPECT_FALSE(px.getIntersectionWithPlanes(py, plane3d<float>(vec(0, 1, 0), 4), point));
    EXPECT_EQ(point, vec(9, 9, 9));
}

TEST(MathGeometry, PlaneIntersectionMatchesReference)
{
    // A fixed seed makes the sequence of cases repeatable, so a failure can be reproduced.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> value(-3.0f, 3.0f);
    std::uniform_real_distribution<float> length(0.5f, 4.0f);
    int solved = 0;
    for (int i = 0; i < 200; ++i)
    {
        plane3d<float> planes[3];
        glm::dmat3 normals;
        glm::dvec3 distances;
        for (int k = 0; k < 3; ++k)
        {
            vec n(value(rng), value(rng), value(rng));
            n.setLength(length(rng)); // planes with normals of any length
            planes[k] = plane3d<float>(n, value(rng));
            // GLM indexes by column first, so plane k fills row k. Multiplying this matrix by a
            // point then gives the three dot products with the normals.
            normals[0][k] = n.x;
            normals[1][k] = n.y;
            normals[2][k] = n.z;
            // The sign turns because normal . p + d = 0 is solved as normal . p = -d.
            distances[k] = -planes[k].d;
        }
        const double det = glm::determinant(normals);
        const double scale = glm::length(normals[0]) * glm::length(normals[1]) * glm::length(normals[2]);
        // The determinant is at most the product of the column lengths. Below a fifth of that the
        // planes are close to parallel and float rounding would outweigh the tolerance, so the
        // case is skipped.
        if (std::abs(det) < 0.2 * scale)
        {
            continue;
        }
        const glm::dvec3 expected = glm::inverse(normals) * distances;
        vec point;
        ASSERT_TRUE(planes[0].getIntersectionWithPlanes(planes[1], planes[2], point));
        // The tolerance grows with the coordinate: 0.001 near zero, but 0.011 at a coordinate of
        // 10.
        EXPECT_NEAR(point.x, expected.x, 1e-3 * (1 + std::abs(expected.x)));
        EXPECT_NEAR(point.y, expected.y, 1e-3 * (1 + std::abs(expected.y)));
        EXPECT_NEAR(point.z, expected.z, 1e-3 * (1 + std::abs(expected.z)));
        ++solved;
    }
    // Makes sure the skipping above did not leave the test with almost nothing to compare.
    EXPECT_GT(solved, 50);
}

TEST(MathGeometry, PlaneFromPointsAndClassification)
{
    // The normal follows the winding of the three points.
    const plane3d<float> p(vec(0, 1, 0), vec(1, 1, 0), vec(0, 1, 1));
    // The edges from the first point are (1, 0, 0) and (0, 0, 1), whose cross product is (0, -1,
    // 0). With the point (0, 1, 0) on the plane, d becomes 1.
    EXPECT_EQ(p.normal, vec(0, -1, 0));
    EXPECT_EQ(p.d, 1.0f);
    // The normal points down, so points above the plane have a negative distance: -3 + 1 = -2.
    // That side is BACK, and the origin, at +1, is FRONT.
    EXPECT_FLOAT_EQ(p.getDistanceTo(vec(5, 3, 5)), -2.0f);
    EXPECT_EQ(p.classifyPointRelation(vec(2, 1, 7)), travik::core::ISREL3D_PLANAR);
    EXPECT_EQ(p.classifyPointRelation(vec(0, 2, 0)), travik::core::ISREL3D_BACK);
    EXPECT_EQ(p.classifyPointRelation(vec(0, 0, 0)), travik::core::ISREL3D_FRONT);
}

TEST(MathGeometry, SegmentAgainstTriangle)
{
    // A right triangle in the plane z = 0 whose long side is x + y = 4. So (1, 1) lies inside, (3,
    // 3) outside and (2, 0) on an edge, which counts as a hit.
    const triangle3d<float> t(vec(0, 0, 0), vec(4, 0, 0), vec(0, 4, 0));
    struct Case
    {
        const char* name;
        line3d<float> segment;
        bool hit;
    };
    const Case cases[] = {
        {"through the interior", line3d<float>(1, 1, -1, 1, 1, 1), true},
        {"reversed", line3d<float>(1, 1, 1, 1, 1, -1), true},
        {"ending on the triangle", line3d<float>(1, 1, -1, 1, 1, 0), true},
        {"stops short", line3d<float>(1, 1, -3, 1, 1, -1), false},
        {"starts beyond", line3d<float>(1, 1, 1, 1, 1, 3), false},
        {"misses beside", line3d<float>(3, 3, -1, 3, 3, 1), false},
        {"parallel to the plane", line3d<float>(1, 1, 1, 2, 1, 1), false},
        {"on an edge", line3d<float>(2, 0, -1, 2, 0, 1), true},
    };
    for (const Case& c : cases)
    {
        vec point;
        EXPECT_EQ(t.getIntersectionWithLimitedLine(c.segment, point), c.hit) << c.name;
        if (c.hit)
        {
            EXPECT_NEAR(point.z, 0.0f, 1e-6f) << c.name;
        }
    }

    // The candidate point is written even for a segment that stops short.
    vec point;
    // A caller must check the return value before using the point: here the segment ends at z =
    // -1, yet the point holds where its line would reach the triangle.
    EXPECT_FALSE(t.getIntersectionWithLimitedLine(line3d<float>(1, 1, -3, 1, 1, -1), point));
    EXPECT_TRUE(point.equals(vec(1, 1, 0), 1e-6f));
}

TEST(MathGeometry, SegmentAgainstTriangleMatchesReference)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    int hits = 0;
    int compared = 0;
    for (int i = 0; i < 2000; ++i)
    {
        const vec a(value(rng), value(rng), value(rng));
        const vec b(value(rng), value(rng), value(rng));
        const vec c(value(rng), value(rng), value(rng));
        const line3d<float> segment(vec(value(rng), value(rng), value(rng)),
                                    vec(value(rng), value(rng), value(rng)));
        const glm::vec3 start(segment.start.x, segment.start.y, segment.start.z);
        // The direction keeps the full length of the segment, so the distance GLM reports is a
        // fraction of it: 0 at the start and 1 at the end.
        const glm::vec3 direction(segment.end.x - start.x, segment.end.y - start.y, segment.end.z - start.z);
        glm::vec2 bary;
        float distance = 0;
        const bool rayHit =
            glm::intersectRayTriangle(start, direction, glm::vec3(a.x, a.y, a.z), glm::vec3(b.x, b.y, b.z),
                                      glm::vec3(c.x, c.y, c.z), bary, distance);
        // Skip borderline cases where rounding may decide either way.
        const float margin = 1e-3f;
        // The third barycentric weight is 1 - x - y, so these three comparisons cover the three
        // edges.
        const bool nearEdge = rayHit && (bary.x < margin || bary.y < margin || 1 - bary.x - bary.y < margin);
        const bool nearEnd = rayHit && (std::abs(distance) < margin || std::abs(distance - 1) < margin);
        // A very short normal means a triangle with almost no area, for which the hit test is
        // dominated by rounding.
        if (nearEdge || nearEnd || triangle3d<float>(a, b, c).getNormal().getLength() < 1e-2f)
        {
            continue;
        }
        // The reference tests the whole line through the segment, so the distance has to be
        // limited to the segment here.
        const bool expected = rayHit && distance >= 0 && distance <= 1;
        vec point;
        const bool actual = triangle3d<float>(a, b, c).getIntersectionWithLimitedLine(segment, point);
        EXPECT_EQ(actual, expected) << "case " << i;
        if (actual && expected)
        {
            const glm::vec3 at = start + direction * distance;
            EXPECT_TRUE(point.equals(vec(at.x, at.y, at.z), 1e-3f)) << "case " << i;
        }
        hits += expected;
        ++compared;
    }
    // Both counts guard the test itself: enough real hits, and few enough cases skipped.
    EXPECT_GT(hits, 20);
    EXPECT_GT(compared, 1500);
}

TEST(MathGeometry, SameSideOfAnEdge)
{
    const vec a(0, 0, 0);
    const vec b(1, 0, 0);
    // The edge runs along x, so the sign of y tells the sides apart: 1 and 2 agree, 1 and -2 do
    // not. A point on the edge line itself agrees with either side, while a coordinate that is not
    // a number yields false.
    EXPECT_TRUE(triangle3d<float>::isOnSameSide(vec(0, 1, 0), vec(5, 2, 0), a, b));
    EXPECT_FALSE(triangle3d<float>::isOnSameSide(vec(0, 1, 0), vec(5, -2, 0), a, b));
    EXPECT_TRUE(triangle3d<float>::isOnSameSide(vec(3, 0, 0), vec(5, -2, 0), a, b)) << "on the edge line";
    EXPECT_FALSE(triangle3d<float>::isOnSameSide(vec(std::nanf(""), 1, 0), vec(5, 2, 0), a, b));
}

TEST(MathGeometry, SegmentAgainstBox)
{
    // Two cases pass the corner (2, 2) diagonally in x and y. On the line x + y = 4.5 the segment
    // misses the box, since the corner's sum is 4; on x + y = 3.5 it cuts through. Running along a
    // face counts as a hit.
    const aabbox3d<float> box(0, 0, 0, 2, 2, 2);
    struct Case
    {
        const char* name;
        line3d<float> segment;
        bool hit;
    };
    const Case cases[] = {
        {"through", line3d<float>(-1, 1, 1, 3, 1, 1), true},
        {"through backwards", line3d<float>(3, 1, 1, -1, 1, 1), true},
        {"diagonal", line3d<float>(-1, -1, -1, 3, 3, 3), true},
        {"inside", line3d<float>(0.5f, 0.5f, 0.5f, 1, 1, 1), true},
        {"point inside", line3d<float>(1, 1, 1, 1, 1, 1), true},
        {"point outside", line3d<float>(3, 1, 1, 3, 1, 1), false},
        {"stops short", line3d<float>(-3, 1, 1, -1, 1, 1), false},
        {"passes beside", line3d<float>(-1, 3, 1, 3, 3, 1), false},
        {"misses a corner", line3d<float>(1.5f, 3, 1, 3, 1.5f, 1), false},
        {"clips a corner", line3d<float>(1, 2.5f, 1, 2.5f, 1, 1), true},
        {"along a face", line3d<float>(-1, 2, 1, 3, 2, 1), true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(box.intersectsWithLine(c.segment), c.hit) << c.name;
    }

    // The interval of the segment still inside the box starts as the whole segment and is narrowed
    // by one axis. From -2 to 6 the length is 8, so 0 is reached at 2/8 = 0.25 and 2 at 4/8 = 0.5.
    float tIn = 0;
    float tOut = 1;
    EXPECT_TRUE(aabbox3d<float>::intersectsWithLine_impl_1d(0, 2, -2, 6, tIn, tOut));
    EXPECT_FLOAT_EQ(tIn, 0.25f);
    EXPECT_FLOAT_EQ(tOut, 0.5f);
}

TEST(MathGeometry, BoxGrowsAndContains)
{
    // Starting from a point gives a box without volume, which each addition widens per axis. The
    // point moves the minimum to (-1, 1, 0), then the added box lowers y to 0 and raises the z
    // maximum to 5.
    aabbox3d<float> box(vec(1, 1, 1));
    box.addInternalPoint(vec(-1, 3, 0));
    box.addInternalBox(aabbox3d<float>(0, 0, 0, 0.5f, 0.5f, 5));
    EXPECT_EQ(box.minEdge, vec(-1, 0, 0));
    EXPECT_EQ(box.maxEdge, vec(1, 3, 5));
    EXPECT_EQ(box.getCenter(), vec(0, 1.5f, 2.5f));
    // The boundary belongs to the box for isPointInside and for box overlap, but not for
    // isPointTotallyInside.
    EXPECT_TRUE(box.isPointInside(vec(1, 3, 5)));
    EXPECT_FALSE(box.isPointTotallyInside(vec(1, 3, 5)));
    EXPECT_TRUE(box.intersectsWithBox(aabbox3d<float>(1, 3, 5, 9, 9, 9)));
    EXPECT_FALSE(box.intersectsWithBox(aabbox3d<float>(1.1f, 3, 5, 9, 9, 9)));
    // The argument is the outer box, and touching its boundary at x = 1 is allowed.
    EXPECT_TRUE(aabbox3d<float>(0, 0, 0, 1, 1, 1).isFullInside(box));

    aabbox3d<float> reversed(2, 2, 2, -2, 3, -2);
    // Edges are sorted per axis: x and z trade places, while y from 2 to 3 is already in order.
    reversed.repair();
    EXPECT_EQ(reversed, aabbox3d<float>(-2, 2, -2, 2, 3, 2));
}

TEST(MathGeometry, ByteSwappedVectorsAndBoxes)
{
    const vec v(1.0f, -2.5f, 3.25f);
    const vec swapped = travik::os::byteswap(v);
    unsigned char original[4];
    unsigned char reversed[4];
    // Bytes are compared through memcpy because a swapped float is just a bit pattern and its
    // value means nothing.
    std::memcpy(original, &v.y, 4);
    std::memcpy(reversed, &swapped.y, 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(reversed[i], original[3 - i]);
    }
    EXPECT_EQ(travik::os::byteswap(swapped), v);

    const aabbox3d<float> box(1, 2, 3, 4, 5, 6);
    const aabbox3d<float> swappedBox = travik::os::byteswap(box);
    // Only the bytes turn round; the two edges keep their roles, and a second swap restores the
    // box.
    EXPECT_EQ(swappedBox.minEdge, travik::os::byteswap(box.minEdge));
    EXPECT_EQ(travik::os::byteswap(swappedBox), box);
}

TEST(MathGeometry, Rectangles)
{
    using travik::core::position2d;
    using travik::core::rect;
    rect<int> r(10, 20, 110, 70);
    EXPECT_EQ(r.getWidth(), 100);
    EXPECT_EQ(r.getHeight(), 50);
    // The right and bottom edges count as inside for a point, although the width is the plain
    // difference 110 - 10. Two rectangles that merely share an edge do not collide.
    EXPECT_TRUE(r.isPointInside(position2d<int>(110, 70)));
    EXPECT_FALSE(r.isPointInside(position2d<int>(111, 70)));
    EXPECT_TRUE(r.isRectCollided(rect<int>(100, 60, 200, 200)));
    EXPECT_FALSE(r.isRectCollided(rect<int>(110, 60, 200, 200)));
    r.clipAgainst(rect<int>(0, 0, 50, 50));
    EXPECT_EQ(r, rect<int>(10, 20, 50, 50));
    // Clipping against a rectangle that lies apart must leave an empty but valid result, not one
    // with its corners reversed.
    r.clipAgainst(rect<int>(60, 60, 80, 80));
    EXPECT_TRUE(r.isValid());
    EXPECT_TRUE(r.isEmpty());
}

} // namespace
