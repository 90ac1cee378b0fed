#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/COctTreeTriangleSelector.h"
#include "engine/scene/tests/MeshTestSupport.h"
#include "engine/testing/LogCatcher.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <tuple>

namespace meshtest
{
namespace
{

using core::aabbox3df;
using core::line3df;
using core::triangle3df;
using core::vector3df;

using Triangles = std::vector<triangle3df>;

// Selectors live on the stack here: nothing else holds them.
using Flat = CTriangleSelector;
using Octree = COctTreeTriangleSelector;

boost::intrusive_ptr<const IMesh> meshOf(const boost::intrusive_ptr<CMeshBuffer>& buffer)
{
    return makeMesh({buffer});
}

template <class Query> Triangles run(const ITriangleSelector& selector, const Query& query, std::int32_t size = 1000,
                                     const core::matrix4* transform = nullptr)
{
    Triangles out(static_cast<std::size_t>(std::max(size, 0)) + 1);
    std::int32_t count = -1;
    selector.getTriangles(out.data(), size, count, query, transform);
    out.resize(static_cast<std::size_t>(count));
    return out;
}

Triangles all(const ITriangleSelector& selector, std::int32_t size = 1000)
{
    Triangles out(static_cast<std::size_t>(size));
    std::int32_t count = -1;
    selector.getTriangles(out.data(), size, count, nullptr);
    out.resize(static_cast<std::size_t>(count));
    return out;
}

// Order-free comparison of two answers.
Triangles sorted(Triangles triangles)
{
    const auto key = [](const triangle3df& t) {
        return std::make_tuple(t.pointA.x, t.pointA.y, t.pointA.z, t.pointB.x, t.pointB.y, t.pointB.z, t.pointC.x,
                               t.pointC.y, t.pointC.z);
    };
    std::sort(triangles.begin(), triangles.end(),
              [&](const triangle3df& a, const triangle3df& b) { return key(a) < key(b); });
    return triangles;
}

const std::vector<vector3df> Quad = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};

TEST(TriangleSelector, IndexWidthsAndOutOfRangeIndices)
{
    // Every width reads the same triangles; an index not below the vertex
    // count drops its triangle (70000 does not even fit 16 bits, 9 only
    // lies past the four vertices).
    const std::vector<std::uint32_t> indices = {0, 1, 2, 2, 1, 3, 1, 2, 9};
    const Triangles expected = {{Quad[2], Quad[1], Quad[0]}, {Quad[3], Quad[1], Quad[2]}};
    for (const video::E_INDEX_TYPE type : {video::EIT_8BIT, video::EIT_16BIT, video::EIT_32BIT})
    {
        SCOPED_TRACE(type);
        const Flat flat(meshOf(makeMeshBuffer(Quad, indices, type)), nullptr, false);
        EXPECT_EQ(all(flat), expected);
        const Octree octree(meshOf(makeMeshBuffer(Quad, indices, type)), nullptr, 1, false);
        EXPECT_EQ(sorted(run(octree, aabbox3df(-1, -1, -1, 2, 2, 2))), sorted(expected));
    }
    const Flat wide(meshOf(makeMeshBuffer(Quad, {0, 1, 70000, 3, 2, 1}, video::EIT_32BIT)), nullptr, false);
    EXPECT_EQ(all(wide), (Triangles{{Quad[1], Quad[2], Quad[3]}}));

    // Without indices, vertices three by three; strips contribute nothing.
    const Flat plain(meshOf(makeMeshBuffer(Quad, {})), nullptr, false);
    EXPECT_EQ(all(plain), (Triangles{{Quad[2], Quad[1], Quad[0]}}));
    const Flat strip(meshOf(makeMeshBuffer(Quad, {0, 1, 2}, video::EIT_16BIT, video::EPT_TRIANGLE_STRIP)), nullptr,
                     false);
    EXPECT_EQ(strip.getTriangleCount(), 0);
}

TEST(TriangleSelector, PositionValueTypesAndComponents)
{
    auto buffer = makeMeshBuffer(Quad, {0, 1, 2});
    const std::int16_t shorts[] = {-3, 4, 1000, 5, 6, -7};
    video::test::fillStream(*buffer->vertexStreams, video::EVA_POSITION, video::EVAVT_SHORT, 2, shorts, 3);
    const Flat flat(meshOf(buffer), nullptr, false);
    EXPECT_EQ(all(flat), (Triangles{{{6, -7, 0}, {1000, 5, 0}, {-3, 4, 0}}}));
    // Components beyond four are not a position.
    buffer->vertexStreams->getStreams()->ComponentCount = 5;
    EXPECT_EQ(Flat(meshOf(buffer), nullptr, false).getTriangleCount(), 0);
}

TEST(TriangleSelector, BoxEdgesAndArrayLimits)
{
    const Flat flat(meshOf(makeMeshBuffer(Quad, {0, 1, 2, 2, 1, 3})), nullptr, false);
    // A box touching the quad's plane exactly keeps both triangles; one just
    // below keeps none.
    EXPECT_EQ(run(flat, aabbox3df(-5, -5, -1, 5, 5, 0)).size(), 2u);
    EXPECT_EQ(run(flat, aabbox3df(-5, -5, -1, 5, 5, -0.0001f)).size(), 0u);
    EXPECT_EQ(run(flat, aabbox3df(1, 1, 0, 2, 2, 1)).size(), 2u);
    // Only the first triangles fit; nothing is written past the array.
    const Triangles first = run(flat, aabbox3df(-5, -5, -5, 5, 5, 5), 1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], all(flat)[0]);
    EXPECT_EQ(run(flat, aabbox3df(-5, -5, -5, 5, 5, 5), 0).size(), 0u);
    EXPECT_EQ(run(flat, aabbox3df(-5, -5, -5, 5, 5, 5), -3).size(), 0u);
    EXPECT_EQ(all(flat, 1).size(), 1u);
}

TEST(TriangleSelector, SegmentEndsAreStrict)
{
    const Flat flat(meshOf(makeMeshBuffer({{-1, -1, 0}, {3, -1, 0}, {-1, 3, 0}}, {0, 1, 2})), nullptr, false);
    EXPECT_EQ(run(flat, line3df(0, 0, -1, 0, 0, 1)).size(), 1u);
    // Through an edge counts as inside.
    EXPECT_EQ(run(flat, line3df(1, 1, -1, 1, 1, 1)).size(), 1u);
    // Ending exactly on the triangle, zero length, or in its plane: no hit.
    EXPECT_EQ(run(flat, line3df(0, 0, -1, 0, 0, 0)).size(), 0u);
    EXPECT_EQ(run(flat, line3df(0, 0, 0, 0, 0, 0)).size(), 0u);
    EXPECT_EQ(run(flat, line3df(-2, 0, 0, 2, 0, 0)).size(), 0u);
    EXPECT_EQ(run(flat, line3df(2, 2, -1, 2, 2, 1)).size(), 0u);
    EXPECT_EQ(run(flat, line3df(0, 0, 1, 0, 0, 2)).size(), 0u);
}

TEST(TriangleSelector, NodeTransformations)
{
    CEmptySceneNode node(0);
    node.setPosition({10, 0, 0});
    node.updateAbsolutePosition(false);
    const auto mesh = meshOf(makeMeshBuffer(Quad, {0, 1, 2}));
    const Flat live(mesh, &node, false);
    const Flat baked(mesh, &node, true);
    const Triangles moved = {{{10, 1, 0}, {11, 0, 0}, {10, 0, 0}}};
    EXPECT_EQ(run(live, aabbox3df(9, -1, -1, 12, 2, 1)), moved);
    EXPECT_EQ(run(live, aabbox3df(-1, -1, -1, 2, 2, 1)).size(), 0u);
    EXPECT_EQ(run(live, line3df(10.2f, 0.2f, -1, 10.2f, 0.2f, 1)), moved);
    // The caller's transform applies after the node's.
    core::matrix4 up;
    up.setTranslation({0, 5, 0});
    EXPECT_EQ(run(live, aabbox3df(9, -1, -1, 12, 2, 1), 10, &up), (Triangles{{{10, 6, 0}, {11, 5, 0}, {10, 5, 0}}}));

    node.setPosition({-50, 0, 0});
    node.updateAbsolutePosition(false);
    EXPECT_EQ(run(baked, aabbox3df(9, -1, -1, 12, 2, 1)), moved);
    EXPECT_EQ(all(baked), moved);
}

TEST(TriangleSelector, BoxQueriesOnARotatedNodeMapAllCorners)
{
    // Two small triangles on the mesh's x and z axes; the node turns them by
    // 45 degrees about y, into (±0.85, 0, ±0.85), inside the world box
    // -1 .. 1. Mapping only the box's two corners back through the rotation
    // squeezes the box to nothing along x or z and loses one of them.
    const std::vector<vector3df> points = {{1.2f, 0, 0}, {1.25f, 0, 0}, {1.2f, 0.05f, 0},
                                           {0, 0, 1.2f}, {0, 0, 1.25f}, {0, 0.05f, 1.2f}};
    CEmptySceneNode node(0);
    node.setRotation(core::quaternion(0, std::sin(3.14159265f / 8), 0, std::cos(3.14159265f / 8)));
    node.updateAbsolutePosition(false);
    const auto mesh = meshOf(makeMeshBuffer(points, {0, 1, 2, 3, 4, 5}));
    const aabbox3df box(-1, -1, -1, 1, 1, 1);
    EXPECT_EQ(run(Flat(mesh, &node, false), box).size(), 2u);
    EXPECT_EQ(run(Octree(mesh, &node, 1, false), box).size(), 2u);
}

// Random triangles, small and large, in a 100-unit cube.
boost::intrusive_ptr<const IMesh> randomMesh(std::mt19937& random, std::uint32_t count)
{
    std::uniform_real_distribution<float> place(-50, 50);
    std::uniform_real_distribution<float> spread(-3, 3);
    std::vector<vector3df> points;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const vector3df centre(place(random), place(random), place(random));
        const float scale = i % 10 == 0 ? 10.0f : 1.0f;
        for (int k = 0; k < 3; ++k)
        {
            points.push_back(centre + vector3df(spread(random), spread(random), spread(random)) * scale);
        }
    }
    std::vector<std::uint32_t> indices(points.size());
    for (std::uint32_t i = 0; i < indices.size(); ++i)
    {
        indices[i] = i;
    }
    return meshOf(makeMeshBuffer(points, indices, video::EIT_16BIT));
}

TEST(OctreeSelector, SameTrianglesAsTheFlatListOnRandomQueries)
{
    std::mt19937 random(20261213);
    std::uniform_real_distribution<float> place(-60, 60);
    std::uniform_real_distribution<float> size(0, 20);
    CEmptySceneNode node(0);
    node.setPosition({3, -2, 7});
    node.setRotation(core::quaternion(0.2f, 0.3f, 0.1f, 0.927362f));
    node.updateAbsolutePosition(false);
    for (const std::int32_t threshold : {2, 4, 128})
    {
        const auto mesh = randomMesh(random, 1500);
        for (const ISceneNode* owner : {static_cast<const ISceneNode*>(nullptr), static_cast<const ISceneNode*>(&node)})
        {
            const Flat flat(mesh, owner, false);
            const Octree octree(mesh, owner, threshold, false);
            EXPECT_EQ(sorted(all(octree, 4000)), sorted(all(flat, 4000)));
            std::size_t boxHits = 0;
            std::size_t lineHits = 0;
            for (int q = 0; q < 100; ++q)
            {
                const vector3df corner(place(random), place(random), place(random));
                const aabbox3df box(corner, corner + vector3df(size(random), size(random), size(random)));
                const Triangles fromFlat = run(flat, box, 4000);
                boxHits += fromFlat.size();
                EXPECT_EQ(sorted(run(octree, box, 4000)), sorted(fromFlat));
                const line3df line(vector3df(place(random), place(random), place(random)),
                                   vector3df(place(random), place(random), place(random)));
                const Triangles lineFlat = run(flat, line, 4000);
                lineHits += lineFlat.size();
                EXPECT_EQ(sorted(run(octree, line, 4000)), sorted(lineFlat));
            }
            // The queries found something to compare.
            EXPECT_GT(boxHits, 100u);
            EXPECT_GT(lineHits, 20u);
        }
    }
}

TEST(OctreeSelector, SegmentAnswersComeInTheWalkOrderWhateverTheDirectionAndLimit)
{
    // Forty unit squares stacked along z, listed in a shuffled order, each
    // crossed once by a segment along z: more answers than a query gathers
    // without the heap. A box query walks the tree in the order both kinds
    // of query answer in, so the segment's answer is the box answer's
    // triangles that the segment crosses, whatever the segment's direction;
    // a smaller array gets the first answers of that order.
    std::vector<int> layers(40);
    for (int i = 0; i < 40; ++i)
    {
        layers[i] = i;
    }
    std::shuffle(layers.begin(), layers.end(), std::mt19937(5));
    std::vector<vector3df> points;
    std::vector<std::uint32_t> indices;
    for (const int layer : layers)
    {
        const auto z = static_cast<float>(layer);
        const auto first = static_cast<std::uint32_t>(points.size());
        points.insert(points.end(), {{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}});
        indices.insert(indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
    }
    const auto mesh = meshOf(makeMeshBuffer(points, indices));
    const line3df up(0.7f, 0.2f, -1, 0.7f, 0.2f, 41);
    const Triangles crossed = run(Flat(mesh, nullptr, false), up);
    ASSERT_EQ(crossed.size(), 40u);
    for (const std::int32_t threshold : {2, 128})
    {
        SCOPED_TRACE(threshold);
        const Octree octree(mesh, nullptr, threshold, false);
        Triangles walkOrder;
        for (const triangle3df& t : run(octree, aabbox3df(0.69f, 0.19f, -2, 0.71f, 0.21f, 42)))
        {
            if (std::find(crossed.begin(), crossed.end(), t) != crossed.end())
            {
                walkOrder.push_back(t);
            }
        }
        ASSERT_EQ(walkOrder.size(), 40u);
        EXPECT_EQ(run(octree, up), walkOrder);
        EXPECT_EQ(run(octree, line3df(up.end, up.start)), walkOrder);
        for (const std::int32_t size : {0, 1, 7, 32, 33, 39})
        {
            EXPECT_EQ(run(octree, up, size), Triangles(walkOrder.begin(), walkOrder.begin() + size)) << size;
        }
    }
}

TEST(OctreeSelector, TreeShapeAndBuildLog)
{
    // Four small triangles in four corners of their box, threshold 2: a root
    // with four one-triangle children.
    std::vector<vector3df> points;
    const vector3df corners[] = {{0, 0, 0}, {9, 9, 0}, {0, 9, 9}, {9, 0, 9}};
    for (const vector3df& c : corners)
    {
        points.insert(points.end(), {c, c + vector3df(1, 0, 0), c + vector3df(0, 1, 1)});
    }
    ::travik::test::CLogCatcher log;
    const Octree corners4(meshOf(makeMeshBuffer(points, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})), nullptr, 2, false);
    EXPECT_EQ(corners4.getNodeCount(), 5);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_NE(log.entries[0].text.find("(5 nodes, 4 polys)"), std::string::npos);
    EXPECT_EQ(sorted(run(corners4, aabbox3df(-1, -1, -1, 11, 11, 11))), sorted(all(corners4)));
    EXPECT_EQ(run(corners4, aabbox3df(-1, -1, -1, 11, 11, 11), 3).size(), 3u);

    // Collapsed onto one point: a single node whatever the threshold.
    const Octree point(meshOf(makeMeshBuffer({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {0, 1, 2, 0, 1, 2, 2, 1, 0})),
                       nullptr, 0, false);
    EXPECT_EQ(point.getNodeCount(), 1);
    // No triangles: no tree, nothing logged, queries report 0.
    log.entries.clear();
    const Octree empty(meshOf(makeMeshBuffer(Quad, {0, 1, 2}, video::EIT_16BIT, video::EPT_LINES)), nullptr, 2,
                       false);
    EXPECT_EQ(empty.getNodeCount(), 0);
    EXPECT_TRUE(log.entries.empty());
    EXPECT_EQ(run(empty, aabbox3df(-9, -9, -9, 9, 9, 9)).size(), 0u);
    EXPECT_EQ(run(empty, line3df(0, 0, -1, 0, 0, 1)).size(), 0u);
}

TEST(OctreeSelector, TrianglesOneFloatStepApartEndTheSplit)
{
    // Collapsed triangles on two points one float step apart, at |x| >= 16
    // where a step exceeds the flatness limit: the box's centre rounds onto
    // one of its corners, so that an octant may take the whole box again.
    for (const float x : {16.0f, -16.0f, 1000.0f, 65536.0f})
    {
        SCOPED_TRACE(x);
        const float step = std::nextafter(x, 2.0f * x);
        const vector3df a(x, 20, 20);
        const vector3df b(step, 20, 20);
        const Octree tree(meshOf(makeMeshBuffer({a, a, a, b, b, b, a, a, a}, {0, 1, 2, 3, 4, 5, 6, 7, 8})),
                          nullptr, 2, false);
        EXPECT_LE(tree.getNodeCount(), 3);
        const aabbox3df around(std::min(x, step) - 1, 19, 19, std::max(x, step) + 1, 21, 21);
        EXPECT_EQ(run(tree, around).size(), 3u);
    }
}

} // namespace
} // namespace meshtest
