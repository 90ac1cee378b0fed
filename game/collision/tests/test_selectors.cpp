/*
 * Builds small meshes in memory and checks what the floor octree, the wall quadtree and the cell
 * grid give back for boxes, segments and points. In the selector tests, vertex data goes into
 * buffer layouts, the layouts into a mesh, and the mesh, at times with a scene node, into a
 * selector that is then queried. Both selectors hand out each triangle with its vertices reversed,
 * so the first vertex read is compared with the last corner of a result. The capacity checks put a
 * marker record behind the usable part of the output array. The navigation line lookup is shared
 * state, so the one test that installs it also clears it.
 */
#include "game/collision/CQuadTreeTriangleSelector.h"
#include "game/collision/CustomOctTreeTriangleSelector.h"
#include "game/collision/GridManager.h"
#include "game/collision/tests/CollisionTestSupport.h"

#include <algorithm>

namespace collisiontest
{
namespace
{

using core::aabbox3df;
using core::line3df;
using core::triangle3df;

using FloorSelector = boost::intrusive_ptr<CustomOctTreeTriangleSelector>;

// The returned pointer owns the selector, so a call can be dereferenced inside a larger expression
// and the selector lives until that expression ends. A node of null leaves the mesh coordinates as
// they are; minimum is the record count above which the octree splits.
FloorSelector floorOf(const scene::IMesh* made, const scene::ISceneNode* node = nullptr, int minimum = 2)
{
    return travik::adopt(new CustomOctTreeTriangleSelector(made, node, minimum));
}

// Results with one canary record after the capacity.
template <class Query>
std::vector<TriangleSection> floorQuery(const CustomOctTreeTriangleSelector& selector, const Query& query,
                                        int capacity = 100)
{
    // A negative capacity is raised to 0 for the allocation, so the canary always has a place:
    // capacity -3 gives one record, which is the canary itself.
    std::vector<TriangleSection> out(static_cast<std::size_t>(std::max(capacity, 0)) + 1);
    out.back().groupId = 0xC0FFEE;
    // The selector has to write the count even when it finds nothing. A leftover -1 would turn
    // into a huge size in the resize below.
    int count = -1;
    selector.getTriangles(out.data(), capacity, count, query, nullptr);
    // A non-fatal check is needed here because the fatal ASSERT macros only work in functions that
    // return void.
    EXPECT_EQ(out[static_cast<std::size_t>(std::max(capacity, 0))].groupId, 0xC0FFEEu) << "written past capacity";
    // Cuts off the canary and the unused records, so size() on the result is the count the
    // selector reported.
    out.resize(static_cast<std::size_t>(count));
    return out;
}

// Packs the values as raw bytes, the way a vertex buffer holds them. T must have the size and
// signedness that type names, since nothing here compares the two. The vertex count follows from
// the components: 12 floats with 4 components make 3 vertices.
template <class T> SBufferLayout typed(video::E_VERTEX_ATTRIBUTE_VALUE_TYPE type, std::uint16_t components,
                                     const std::vector<T>& values)
{
    SBufferLayout layout;
    layout.type = type;
    layout.components = components;
    layout.positionBytes.resize(values.size() * sizeof(T));
    std::memcpy(layout.positionBytes.data(), values.data(), layout.positionBytes.size());
    layout.vertexCount = static_cast<std::uint32_t>(values.size() / components);
    return layout;
}

TEST_F(CollisionTest, FloorRecordsReadEveryValueTypeReversed)
{
    // One triangle (v0, v1, v2) per buffer; the record holds (v2, v1, v0)
    // converted by value.
    const std::vector<SBufferLayout> layouts = {
        typed<std::int8_t>(video::EVAVT_BYTE, 3, {-3, 1, 2, 4, 5, 6, 7, 8, 9}),
        typed<std::uint8_t>(video::EVAVT_UBYTE, 3, {200, 1, 2, 4, 5, 6, 7, 8, 9}),
        typed<std::int16_t>(video::EVAVT_SHORT, 3, {-300, 1, 2, 4, 5, 6, 7, 8, 9}),
        typed<std::uint16_t>(video::EVAVT_USHORT, 3, {60000, 1, 2, 4, 5, 6, 7, 8, 9}),
        typed<std::int32_t>(video::EVAVT_INT, 3, {-70000, 1, 2, 4, 5, 6, 7, 8, 9}),
        typed<std::uint32_t>(video::EVAVT_UINT, 3, {4000000000u, 1, 2, 4, 5, 6, 7, 8, 9}),
        typed<float>(video::EVAVT_FLOAT, 3, {-0.5f, 1, 2, 4, 5, 6, 7, 8, 9}),
        typed<std::int8_t>(video::EVAVT_BYTE, 2, {-3, 1, 4, 5, 7, 8}),
        typed<float>(video::EVAVT_FLOAT, 4, {1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99}),
    };
    // The x of v0 in each buffer, in layout order. These values tell the buffers apart, as the
    // later vertices have the same x everywhere; -3 stands twice, for the byte buffers with three
    // and with two components. 4000000000 is a multiple of 256 and so fits a float exactly.
    const float first[] = {-3, 200, -300, 60000, -70000, 4000000000.0f, -0.5f, -3, 1};
    const auto selector = floorOf(mesh(layouts).get());
    ASSERT_EQ(selector->getTriangleCount(), 9);
    // The box has to reach past x = 4000000000, or the record of the unsigned 32-bit buffer would
    // be missing.
    const auto all = floorQuery(*selector, aabbox3df(-1e10f, -1e10f, -1e10f, 1e10f, 1e10f, 1e10f));
    ASSERT_EQ(all.size(), 9u);
    std::vector<float> seen;
    for (const TriangleSection& record : all)
    {
        EXPECT_EQ(record.corner0.x, 7);
        EXPECT_EQ(record.corner1.x, 4);
        seen.push_back(record.corner2.x);
        // The three-component byte buffer starts at x = -3 too, but its z is 2, so the z test
        // picks out the two-component one.
        if (record.corner2.x == -3 && record.corner2.z == 0)
        {
            EXPECT_EQ(record.corner0.z, 0) << "two components give z = 0";
        }
        // Only the four-component buffer starts at x = 1. Reading it with a stride of three would
        // take the 99 as the x of the next vertex.
        if (record.corner2.x == 1)
        {
            EXPECT_EQ(record.corner2.z, 3) << "the fourth component is ignored";
        }
    }
    // Nine records are more than the minimum of 2, so the octree splits and answers by octant, not
    // in buffer order. Both lists are sorted to compare the values alone.
    std::sort(seen.begin(), seen.end());
    std::vector<float> expected(std::begin(first), std::end(first));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);
}

TEST_F(CollisionTest, FloorSurfacesColoursAndNavigationLines)
{
    // Colours: red bytes 255 at three vertices average to 255/256 in an
    // indexed buffer and to exactly 1 in a plain one.
    const std::vector<std::uint8_t> red = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    SBufferLayout indexed = floats({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 2}, "killzone");
    indexed.colors = red;
    SBufferLayout plain = floats({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {}, "");
    plain.colors = red;
    SBufferLayout grass = floats({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {}, "Grass");
    SBufferLayout uncoloured = floats({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {}, "ice");
    auto node = group("section", {});
    // A node with a fixed property string, which gives the lookup below a name to find.
    struct SProperty : scene::CEmptySceneNode
    {
        SProperty() : CEmptySceneNode(-1) {}
        const char* getUserPropertyStr() const override { return "lane_seven"; }
    };
    // The false makes the pointer take over the reference the new node starts with; adding another
    // one would leak the node.
    boost::intrusive_ptr<SProperty> named(new SProperty, false);
    SetNavLineIndexLookup([](const char* name) { return std::string(name) == "lane_seven" ? 7 : -1; });
    const auto made = mesh({indexed, plain, grass, uncoloured});
    const auto selector = floorOf(made.get(), named.get());
    const auto unnamed = floorOf(made.get(), node.get());
    // Cleared before any query runs, yet the records must still say 7: the index is looked up
    // while the selector is built and then kept in the records. A lookup installed after
    // construction would come too late.
    SetNavLineIndexLookup(nullptr);

    const auto records = floorQuery(*selector, aabbox3df(-1, -1, -1, 2, 2, 2));
    ASSERT_EQ(records.size(), 4u);
    // Same corners everywhere: the octree keeps them in reading order.
    EXPECT_EQ(records[0].groupId, 14u);
    EXPECT_FLOAT_EQ(records[0].color.x, 0.99609375f);
    EXPECT_FLOAT_EQ(records[0].color.y, 0.0f);
    EXPECT_EQ(records[1].groupId, 13u);
    EXPECT_FLOAT_EQ(records[1].color.x, 1.0f);
    // In lower case the same name gives group 2, as the world tests expect; with the capital
    // letter it matches no entry and gives 0.
    EXPECT_EQ(records[2].groupId, 0u) << "names are compared with their letter case";
    EXPECT_EQ(records[3].groupId, 5u);
    EXPECT_EQ(records[3].color, vector3df(1, 1, 1)) << "a buffer without colours is white";
    for (const TriangleSection& record : records)
    {
        EXPECT_EQ(record.navLineIndex, 7);
    }
    for (const TriangleSection& record : floorQuery(*unnamed, aabbox3df(-1, -1, -1, 2, 2, 2)))
    {
        // The expected value is 0, not the -1 with which the lookup answers names it does not
        // know.
        EXPECT_EQ(record.navLineIndex, 0);
    }
}

TEST_F(CollisionTest, FloorReadsWholeTrianglesWithinTheirData)
{
    // Seven indices, one naming vertex 9 of 4: one whole triangle is left,
    // the index past the list and the partial triangle are never read.
    SBufferLayout layout = floats({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}}, {0, 1, 2, 1, 9, 3, 2});
    // Four vertices without indices make one whole triangle and leave the fourth over. With the
    // one from the indexed buffer, where (1, 9, 3) is dropped and the last 2 stands alone, the
    // count is 2.
    SBufferLayout plain = floats({{5, 0, 0}, {6, 0, 0}, {5, 0, 1}, {6, 0, 1}});
    layout.indexCount = 50; // more than the index buffer holds
    const auto selector = floorOf(mesh({layout, plain}).get());
    EXPECT_EQ(selector->getTriangleCount(), 2);
}

TEST_F(CollisionTest, FloorOctreeSplitsAboveTheMinimum)
{
    // Reading order A (high corner of the bounds), B, C (low corner). With
    // two records the root stays a leaf and answers in reading order; with
    // three it splits and octant 0 (B, C) comes before octant 7 (A).
    const std::vector<vector3df> a = {{9, 9, 9}, {10, 9, 9}, {9, 9, 10}};
    const std::vector<vector3df> b = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    const std::vector<vector3df> c = {{1, 1, 1}, {2, 1, 1}, {1, 1, 2}};
    const aabbox3df everything(-100, -100, -100, 100, 100, 100);
    const auto two = floorQuery(*floorOf(mesh({floats(a), floats(b)}).get()), everything);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].corner2, a[0]);
    const auto three = floorQuery(*floorOf(mesh({floats(a), floats(b), floats(c)}).get()), everything);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0].corner2, b[0]);
    EXPECT_EQ(three[1].corner2, c[0]);
    EXPECT_EQ(three[2].corner2, a[0]);
    // Records collapsed to one point are never split.
    const std::vector<vector3df> point = {{3, 3, 3}, {3, 3, 3}, {3, 3, 3}};
    // Four records exceed the minimum of 2, but each split would hand all of them to the same
    // child again, so splitting could never bring the number down.
    EXPECT_EQ(floorQuery(*floorOf(mesh({floats(point), floats(point), floats(point), floats(point)}).get()),
                         everything)
                  .size(),
              4u);
}

TEST_F(CollisionTest, FloorSegmentContract)
{
    const auto selector = floorOf(mesh({floats(square(0, 0, 10, 10, 5))}).get());
    struct SCase
    {
        const char* what;
        line3df segment;
        std::size_t expected;
    };
    // A hit has to lie strictly between the ends of the segment, while the edges belong to the
    // triangle. A point on the diagonal therefore counts once for each of the two triangles that
    // share it.
    const SCase cases[] = {
        {"through the middle", line3df({3, 10, 2}, {3, 0, 2}), 1},
        {"ending on the triangle", line3df({3, 10, 2}, {3, 5, 2}), 0},
        {"starting on the triangle", line3df({3, 5, 2}, {3, 0, 2}), 0},
        {"through the outer edge", line3df({10, 10, 4}, {10, 0, 4}), 1},
        {"through the shared diagonal", line3df({5, 10, 5}, {5, 0, 5}), 2},
        {"in the plane", line3df({1, 5, 1}, {9, 5, 2}), 0},
        {"of length zero", line3df({3, 5, 2}, {3, 5, 2}), 0},
        {"beside it", line3df({30, 10, 2}, {30, 0, 2}), 0},
    };
    for (const SCase& c : cases)
    {
        EXPECT_EQ(floorQuery(*selector, c.segment).size(), c.expected) << c.what;
    }
    // The three vertices lie on one line, so the triangle has no area and no normal. The segment
    // passes right through (1, 0, 0) on that line and still must not hit.
    const std::vector<vector3df> degenerate = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    EXPECT_TRUE(floorQuery(*floorOf(mesh({floats(degenerate)}).get()), line3df({1, 1, 0}, {1, -1, 0})).empty());
}

TEST_F(CollisionTest, QueriesStopAtTheirCapacity)
{
    std::vector<vector3df> points;
    // Forty squares of two triangles each, at heights 0 to 39, give 80 triangles that all lie
    // inside the box below.
    for (int i = 0; i < 40; ++i)
    {
        const auto s = square(0, 0, 10, 10, static_cast<float>(i));
        points.insert(points.end(), s.begin(), s.end());
    }
    const auto made = mesh({floats(points)});
    const auto floor = floorOf(made.get());
    const aabbox3df box(-1, -1, -1, 11, 50, 11);
    for (const int capacity : {0, -3, 1, 7, 80, 100})
    {
        SCOPED_TRACE(capacity);
        const std::size_t expected = static_cast<std::size_t>(std::clamp(capacity, 0, 80));
        EXPECT_EQ(floorQuery(*floor, box, capacity).size(), expected);
        // The vertical line at x = 3, z = 2 crosses one triangle of each square, so it finds at
        // most 40: capacity 7 gives 7, while 80 and 100 both give 40.
        EXPECT_EQ(floorQuery(*floor, line3df({3, 100, 2}, {3, -100, 2}), capacity).size(),
                  std::min<std::size_t>(expected, 40));

        boost::intrusive_ptr<CQuadTreeTriangleSelector> walls(new CQuadTreeTriangleSelector(made.get(), nullptr, 4),
                                                              false);
        std::vector<triangle3df> out(static_cast<std::size_t>(std::max(capacity, 0)) + 1);
        // No triangle of the mesh equals this one, so a write past the capacity would show.
        const triangle3df canary({7, 7, 7}, {7, 7, 7}, {7, 7, 7});
        out.back() = canary;
        std::int32_t count = -1;
        walls->getTrianglesExt(out.data(), capacity, count, box, nullptr);
        EXPECT_EQ(out.back(), canary);
        // A triangle is returned once for each leaf that holds it. That is why a capacity of 100
        // is filled completely although the mesh has only 80 triangles, and why callers must
        // expect duplicates.
        EXPECT_EQ(count, std::max(capacity, 0)) << "every triangle stands in every leaf";
    }
}

TEST_F(CollisionTest, WallQuadtreeCandidates)
{
    // One wall along x = 5 straddling the root's centre line, one small wall
    // in the corner at x, z in [0, 1].
    const std::vector<vector3df> straddler = {{5, 0, 0}, {5, 10, 0}, {5, 0, 10}};
    const std::vector<vector3df> corner = {{0, 0, 0}, {1, 0, 0}, {0, 10, 1}};
    const std::vector<vector3df> far = {{10, 0, 10}, {9, 0, 10}, {10, 10, 9}};
    const auto made = mesh({floats(straddler), floats(corner), floats(far)});
    // With a minimum of 1 the three triangles force a split. The mesh covers 0 to 10 on x and z,
    // so the root's centre line is at x = 5, and the wall lying on it belongs to the quadrants on
    // both sides.
    CQuadTreeTriangleSelector walls(made.get(), nullptr, 1);
    std::vector<triangle3df> out(50);
    std::int32_t count = 0;
    // Quadrant 0 holds the corner wall and the straddler: the plain query
    // returns both for a box near the corner, the filtered one only the wall
    // whose bounds touch it.
    walls.getTriangles(out.data(), 50, count, aabbox3df(0.5f, 0, 0.5f, 1, 1, 1), nullptr);
    EXPECT_EQ(count, 2);
    walls.getTrianglesExt(out.data(), 50, count, aabbox3df(0.5f, 0, 0.5f, 1, 1, 1), nullptr);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(out[0].pointA, corner[2]);
    // A box over the whole mesh sees the straddler once per quadrant.
    walls.getTrianglesExt(out.data(), 50, count, aabbox3df(-1, -1, -1, 11, 11, 11), nullptr);
    EXPECT_EQ(std::count(out.begin(), out.begin() + count, triangle3df(straddler[2], straddler[1], straddler[0])),
              4);
    // A segment returns the candidates of the cells it crosses whose bounds
    // meet its box, hit or not.
    walls.getTriangles(out.data(), 50, count, line3df({0.2f, 5, 0.2f}, {0.8f, 5, 0.9f}), nullptr);
    EXPECT_EQ(count, 1);
    // The segment's box covers 8 to 9.5 on x and z. The far wall's bounds start at 9 and overlap
    // it; the straddler stays at x = 5.
    walls.getTriangles(out.data(), 50, count, line3df({8, 5, 8}, {9.5f, 5, 9.5f}), nullptr);
    EXPECT_EQ(count, 1) << "the far wall's bounds meet the segment's box, the straddler's do not";
}

TEST_F(CollisionTest, SelectorsFollowTheirNode)
{
    const auto made = mesh({floats(square(0, 0, 10, 10, 0))});
    auto node = group("moved", {});
    node->setPosition(vector3df(100, 20, 0));
    // Setting the position changes only the relative transformation. This call carries it into the
    // absolute one, which places the node in the world.
    node->updateAbsolutePosition(false);
    const auto floor = floorOf(made.get(), node.get());
    // Queries and results are in world coordinates: the mesh point (3, 0, 2) is found at (103, 20,
    // 2), and the unmoved place checked below must be empty.
    const auto hits = floorQuery(*floor, line3df({103, 40, 2}, {103, 0, 2}));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].corner0.y, 20);
    EXPECT_TRUE(floorQuery(*floor, line3df({3, 40, 2}, {3, -40, 2})).empty());
    CQuadTreeTriangleSelector walls(made.get(), node.get(), 4);
    std::vector<triangle3df> out(10);
    std::int32_t count = 0;
    walls.getTrianglesExt(out.data(), 10, count, aabbox3df(101, 19, 1, 102, 21, 2), nullptr);
    // Only a lower bound, because the quadtree may return the same triangle from more than one
    // leaf.
    ASSERT_GE(count, 1);
    EXPECT_EQ(out[0].pointA.y, 20);
}

TEST(GridManagerTest, BuildsAndLooksUp)
{
    std::vector<TriangleSection> sections(10);
    for (int i = 0; i < 10; ++i)
    {
        const float x = static_cast<float>(i);
        sections[static_cast<std::size_t>(i)].corner0 = {x, 0, x};
        sections[static_cast<std::size_t>(i)].corner1 = {x + 0.5f, 0, x};
        sections[static_cast<std::size_t>(i)].corner2 = {x, 0, x + 0.5f};
    }
    // The last one spans everything.
    sections[9].corner0 = {0, 0, 0};
    sections[9].corner1 = {9.5f, 0, 0};
    sections[9].corner2 = {0, 0, 9.5f};
    GridManager<TriangleSection> grid;
    grid.Convert(sections.data(), 10);
    // 3 x 3 cells over x and z from 0 to 9.5.
    const auto* first = grid.Get(0.1f, 0.1f);
    ASSERT_NE(first, nullptr);
    // A cell is 9.5 / 3, about 3.17, wide. Triangle 3 starts at x = z = 3 and still reaches into
    // the first cell, triangle 4 does not, and triangle 9 has a corner there.
    EXPECT_EQ(*first, (std::vector<std::int32_t>{0, 1, 2, 3, 9}));
    EXPECT_EQ(*grid.Get(-50, -50), *first) << "outside falls into the nearest border cell";
    const auto* last = grid.Get(100, 100);
    ASSERT_NE(last, nullptr);
    // Triangle 9 ends at the line x + z = 9.5 and never reaches this cell, which starts near 6.33
    // on both axes. It is listed because the cells are filled by bounds, so a lookup gives
    // candidates and not exact hits.
    EXPECT_EQ(last->back(), 9);
    // The same address means the grid refers to the caller's array instead of copying it, so the
    // array must outlive the grid.
    EXPECT_EQ(grid[3], &sections[3]);

    GridManager<TriangleSection> empty;
    empty.Convert(sections.data(), 0);
    // A grid built from no sections answers null, just like the one below that was never built, so
    // callers have to test the pointer before using the list.
    EXPECT_EQ(empty.Get(0, 0), nullptr);
    GridManager<TriangleSection> none;
    EXPECT_EQ(none.Get(0, 0), nullptr);
}

} // namespace
} // namespace collisiontest
