/*
 * Tests the k-d tree and the three ways of grouping elements into clusters: by grid cell, greedily
 * through the tree, and by k-means. Elements are pairs of an identifier and a box, and clusters
 * map a key to a list of identifiers. The tree's answers are held against a brute-force search
 * over random points, the grid and greedy clusters against results worked out by hand, and the
 * k-means clusters just against a bound on the keys and a total count.
 */
#include "engine/batch/CKdTree.h"
#include "engine/batch/SpatialClustering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <vector>

namespace travik::video
{
namespace
{

using core::aabbox3d;
using core::CKdTree;
using core::SKdElement;
using core::vector3d;

// A box without extent, so its centre is exactly the given point.
SKdElement at(std::uint32_t id, float x, float y, float z)
{
    return {id, aabbox3d<float>(x, y, z, x, y, z)};
}

// The identifier is the index, so identifiers are unique and sets of them can be compared. A fixed
// seed repeats the same points on each run.
std::vector<SKdElement> randomPoints(std::uint32_t count, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
    std::vector<SKdElement> points;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const float x = coordinate(random);
        const float y = coordinate(random);
        const float z = coordinate(random);
        // Boxes of some size: the tree works on their centres.
        points.push_back({i, aabbox3d<float>(x - 1.0f, y - 0.5f, z, x + 1.0f, y + 0.5f, z)});
    }
    return points;
}

// Depths 0, 3 and 7 cover a tree without splits as well as deeper ones; the answers must not
// depend on the depth. Farthest means from the centre of the bounds, nearest means from the query
// element.
TEST(KdTree, NearestAndFarthestAgreeWithBruteForceOnRandomPoints)
{
    const aabbox3d<float> bounds(-50, -50, -50, 50, 50, 50);
    for (const std::uint32_t depth : {0u, 3u, 7u})
    {
        const std::vector<SKdElement> points = randomPoints(400, 11 + depth);
        CKdTree tree(bounds, depth);
        for (const SKdElement& e : points)
        {
            tree.add(e);
        }
        ASSERT_EQ(tree.getCount(), 400u);

        const SKdElement* farthest = tree.findFarthest();
        ASSERT_NE(farthest, nullptr);
        const auto byCentreDistance = [&bounds](const SKdElement& a, const SKdElement& b)
        { return core::distanceKdTree(a, bounds) < core::distanceKdTree(b, bounds); };
        EXPECT_EQ(farthest->first, std::max_element(points.begin(), points.end(), byCentreDistance)->first);

        std::mt19937 pick(depth);
        for (int query = 0; query < 40; ++query)
        {
            const SKdElement& q = points[pick() % points.size()];
            // k lies between 1 and 12, well below the 400 elements, so exactly k results are due.
            const std::uint32_t k = 1 + pick() % 12;
            std::vector<SKdElement> found;
            tree.findKNearest(k, q, found);
            std::vector<SKdElement> expected = points;
            std::sort(expected.begin(), expected.end(),
                      [&q](const SKdElement& a, const SKdElement& b)
                      { return core::distanceKdTree(q, a) < core::distanceKdTree(q, b); });
            ASSERT_EQ(found.size(), k);
            std::set<std::uint32_t> foundIds;
            std::set<std::uint32_t> expectedIds;
            for (std::uint32_t i = 0; i < k; ++i)
            {
                foundIds.insert(found[i].first);
                expectedIds.insert(expected[i].first);
                if (i > 0)
                {
                    EXPECT_GE(core::distanceKdTree(q, found[i - 1]), core::distanceKdTree(q, found[i]))
                        << "farthest first";
                }
            }
            // The tree lists farthest first and the sorted vector nearest first, so the
            // identifiers are compared as sets and the order is checked separately above.
            EXPECT_EQ(foundIds, expectedIds) << "depth " << depth << " k " << k;
            EXPECT_EQ(found.back().first, q.first) << "the query itself is nearest";
        }
    }
}

// The root splits x at 5, the middle of 0 to 10, and a centre on the split counts as the upper
// side. Adding an element twice stores it twice.
TEST(KdTree, RemoveMatchesIdentifierAndBoxAndEmptiesTheTree)
{
    CKdTree tree(aabbox3d<float>(0, 0, 0, 10, 10, 10), 2);
    tree.add(at(1, 5, 5, 5)); // on the root's split: stored right
    tree.add(at(1, 5, 5, 5));
    tree.add(at(2, 1, 1, 1));
    EXPECT_NE(tree.getRoot().Right, nullptr);
    EXPECT_EQ(tree.getRoot().Left->Right, nullptr);

    tree.remove(at(1, 5, 5, 6));
    EXPECT_EQ(tree.getCount(), 3u) << "same identifier, other box";
    tree.remove(at(1, 5, 5, 5));
    EXPECT_EQ(tree.getCount(), 1u) << "both copies go";
    std::vector<SKdElement> out{at(9, 0, 0, 0)};
    // Asking for more neighbours than the tree holds returns what there is: one element, placed
    // behind the entry already in out.
    tree.findKNearest(5, at(0, 0, 0, 0), out);
    ASSERT_EQ(out.size(), 2u) << "appended after what out held";
    EXPECT_EQ(out[1].first, 2u);
    tree.remove(at(2, 1, 1, 1));
    EXPECT_EQ(tree.findFarthest(), nullptr);
    out.clear();
    tree.findKNearest(0, at(0, 0, 0, 0), out);
    EXPECT_TRUE(out.empty());
}

// The elements as boxes of size 1 around the given centres.
ClusterElementList centred(std::initializer_list<vector3d<float>> centres)
{
    ClusterElementList elements;
    for (const vector3d<float>& c : centres)
    {
        // The list's size before the insertion serves as identifier, so an identifier equals the
        // position of its centre in the argument.
        elements.push_back({static_cast<std::uint32_t>(elements.size()),
                            aabbox3d<float>(c - vector3d<float>(0.5f), c + vector3d<float>(0.5f))});
    }
    return elements;
}

// Truncation toward zero makes cell 0 twice as wide as the others: with size 10 it reaches from
// above -10 to below 10, so -5 / 10 = -0.5 gives 0 and -15 / 10 = -1.5 gives -1.
TEST(GridClustering, CellsAreTruncatedQuotientsKeyedByTheirText)
{
    EXPECT_EQ(getGridCell(10.0f, 10.0f), 1) << "a centre on a boundary goes up";
    EXPECT_EQ(getGridCell(-5.0f, 10.0f), 0);
    EXPECT_EQ(getGridCell(-15.0f, 10.0f), -1);
    EXPECT_EQ(getGridCell(3.0f, 0.0f), 0) << "zero cell size";
    // The quotient 1e36 does not fit an integer. 2147483520 is the largest float below 2^31, so
    // converting it cannot overflow.
    EXPECT_EQ(getGridCell(1e30f, 1e-6f), 2147483520) << "held at the integer range";
    // The text "1123" of two cells.
    EXPECT_EQ(getGridCellKey(1, 12, 3), getGridCellKey(11, 2, 3));
    // The order of the axes counts: the texts are "100" and "001".
    EXPECT_NE(getGridCellKey(1, 0, 0), getGridCellKey(0, 0, 1));

    ClusterMap clusters;
    // Centres 5 and -5 in x share cell 0, while 15 and 10 both fall into cell 1.
    spatialGridClustering(clusters, centred({{5, 5, 5}, {-5, 5, 5}, {15, 5, 5}, {10, 2, 3}}),
                          vector3d<float>(10, 10, 10));
    ASSERT_EQ(clusters.size(), 2u);
    EXPECT_EQ(clusters[getGridCellKey(0, 0, 0)], (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(clusters[getGridCellKey(1, 0, 0)], (std::vector<std::uint32_t>{2, 3}));

    clusters.clear();
    spatialGridClustering(clusters, centred({{5, 5, 5}, {15, 5, 5}}), vector3d<float>(0, 10, 10));
    EXPECT_EQ(clusters.size(), 1u) << "an axis of zero cell size is one cell";
}

// A budget of 9 allows three neighbours, so each cluster has up to four elements. Keys count up
// from 0 in the order the clusters are made, and each list starts with the farthest element,
// followed by its neighbours from far to near.
TEST(KdTreeClustering, GreedyClustersOfTheFarthestAndItsNeighbours)
{
    // Ten points on a line; bounds centred at 0.
    ClusterElementList elements;
    // Gives x = -30, -29, -26, -21, -14, -5, 6, 19, 34, 51. The growing gaps avoid ties between
    // neighbours, and the last point lies outside the bounds yet must still be found.
    for (int i = 0; i < 10; ++i)
    {
        elements.push_back(at(static_cast<std::uint32_t>(i), static_cast<float>(i * i) - 30.0f, 0, 0));
    }
    const aabbox3d<float> bounds(-40, -1, -1, 40, 1, 1);
    ClusterMap clusters;
    kdTreeClustering(clusters, elements, 9, bounds);
    ASSERT_EQ(clusters.size(), 3u);
    // 9 at 51 is farthest; its three nearest are 8, 7, 6. Then 0 at -30
    // with 1, 2, 3; then 5 (-5) and 4 (-14): 4 is farther from 0.
    EXPECT_EQ(clusters[0], (std::vector<std::uint32_t>{9, 6, 7, 8}));
    EXPECT_EQ(clusters[1], (std::vector<std::uint32_t>{0, 3, 2, 1}));
    EXPECT_EQ(clusters[2], (std::vector<std::uint32_t>{4, 5}));

    // A budget below three vertices still takes one neighbour per cluster.
    clusters.clear();
    // The pairs come out as 9 and 8, 0 and 1, 2 and 3, 7 and 6, 4 and 5, so no element is left
    // alone.
    kdTreeClustering(clusters, elements, 1, bounds);
    std::size_t total = 0;
    for (const auto& [key, ids] : clusters)
    {
        EXPECT_EQ(ids.size(), 2u);
        total += ids.size();
    }
    EXPECT_EQ(total, 10u);

    clusters.clear();
    kdTreeClustering(clusters, {}, 9, bounds);
    EXPECT_TRUE(clusters.empty());
}

TEST(KMeansClustering, EveryElementGetsAKeyBelowThePowerOfTwo)
{
    // Fixes the sequence of std::rand, so that any draws from it repeat on each run.
    std::srand(7);
    const ClusterElementList points = randomPoints(200, 3);
    const aabbox3d<float> bounds(-50, -50, -50, 50, 50, 50);
    struct SCase
    {
        // The requested number of clusters, the exclusive upper limit of the keys, and how many of
        // the 200 points are used. A request for 3 is rounded up to 4 keys; the last case asks for
        // more clusters than it has elements.
        std::uint32_t count;
        std::uint32_t keys;
        std::size_t elements;
    };
    for (const SCase c : {SCase{1, 1, 200}, SCase{3, 4, 200}, SCase{16, 16, 5}})
    {
        ClusterMap clusters;
        const ClusterElementList elements(points.begin(),
                                          points.begin() + static_cast<std::ptrdiff_t>(c.elements));
        kMeansClustering(clusters, elements, c.count, bounds);
        std::size_t total = 0;
        for (const auto& [key, ids] : clusters)
        {
            EXPECT_LT(key, c.keys);
            total += ids.size();
        }
        // Empty clusters are allowed, but the sizes have to add up to the number of elements
        // passed in.
        EXPECT_EQ(total, c.elements) << c.count;
    }
}

} // namespace
} // namespace travik::video
