/*
 * Groups boxed elements by the centres of their boxes, in three independent ways: by hashed grid
 * cell, by nearest neighbours in a k-d tree, or by repeated k-means passes. Results are appended
 * to the caller's map, so entries already there stay. The grid and k-means versions store
 * positions in the element list, while the k-d tree version stores the elements' own identifiers.
 */
#include "engine/batch/SpatialClustering.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace travik::video
{

namespace
{

void appendDecimal(std::string& text, std::int32_t value)
{
    text += std::to_string(value);
}

// Bits needed to write x: 0 gives 0, 5 gives 3 and 8 gives 4.
std::uint32_t bitLength(std::uint64_t x)
{
    std::uint32_t bits = 0;
    while (x != 0)
    {
        ++bits;
        x >>= 1;
    }
    return bits;
}

bool isFinite(const core::vector3d<float>& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

float& axisOf(core::vector3d<float>& v, std::uint32_t axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

// Smallest power of two not below x, as an exponent: 1 gives 0, 5 and 8 both give 3.
std::uint32_t ceilLog2(std::uint64_t x)
{
    std::uint32_t bits = 0;
    while ((std::uint64_t{1} << bits) < x)
    {
        ++bits;
    }
    return bits;
}

} // namespace

// Hashes the decimal digits of the coordinates. The same cell yields the same key, but different
// cells can share one and then end up in one cluster.
std::uint32_t getGridCellKey(std::int32_t cx, std::int32_t cy, std::int32_t cz)
{
    std::string text;
    appendDecimal(text, cx);
    appendDecimal(text, cy);
    appendDecimal(text, cz);
    std::uint32_t h = 0;
    for (const char c : text)
    {
        const auto ch = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
        h ^= ch + 0x9E3779B9u + (h << 6) + (h >> 2);
    }
    return h;
}

std::int32_t getGridCell(float centre, float cellSize)
{
    // A zero size puts the whole axis into a single cell.
    if (cellSize == 0.0f)
    {
        return 0;
    }
    const float quotient = centre / cellSize;
    if (std::isnan(quotient))
    {
        return 0;
    }
    // The largest floats below 2^31 and at -2^31 still convert.
    constexpr float High = 2147483520.0f;
    constexpr float Low = -2147483648.0f;
    // The cast cuts toward zero: with a cell size of 2, centres 5 and -1 fall in cells 2 and 0.
    // Clamping first keeps infinite and huge quotients within what the cast can represent.
    return static_cast<std::int32_t>(std::clamp(quotient, Low, High));
}

void spatialGridClustering(ClusterMap& clusters, const ClusterElementList& elements,
                           const core::vector3d<float>& cellSize)
{
    for (std::size_t i = 0; i < elements.size(); ++i)
    {
        const core::vector3d<float> c = core::getKdCentre(elements[i].second);
        const std::uint32_t key = getGridCellKey(getGridCell(c.x, cellSize.x), getGridCell(c.y, cellSize.y),
                                                 getGridCell(c.z, cellSize.z));
        clusters[key].push_back(static_cast<std::uint32_t>(i));
    }
}

void kdTreeClustering(ClusterMap& clusters, const ClusterElementList& elements, std::uint32_t perCluster,
                      const core::aabbox3d<float>& bounds)
{
    if (elements.empty())
    {
        return;
    }
    const std::uint64_t n = elements.size();
    // The expected cluster count sets the tree depth. With 1000 elements and perCluster 300 it is
    // 10, which gives 4 levels, and each cluster takes up to 100 neighbours besides its seed. The
    // 64-bit type leaves room for the product.
    const std::uint64_t expected = perCluster == 0 ? n : 3 * n / perCluster;
    core::CKdTree tree(bounds, bitLength(expected));
    std::vector<std::uint32_t> unplaced;
    for (const core::SKdElement& e : elements)
    {
        // A centre that is not a number has no distance to compare, so the
        // search could never pick it.
        if (isFinite(core::getKdCentre(e.second)))
        {
            tree.add(e);
        }
        else
        {
            unplaced.push_back(e.first);
        }
    }
    // Below 3 vertices per cluster there would be no neighbour to take.
    const std::uint32_t k = std::max<std::uint32_t>(1, perCluster / 3);
    std::uint32_t key = 0;
    std::vector<core::SKdElement> nearest;
    while (tree.getCount() != 0)
    {
        const core::SKdElement* farthest = tree.findFarthest();
        if (farthest == nullptr)
        {
            break;
        }
        // A copy is needed, because remove erases from the very vector the pointer refers to.
        const core::SKdElement e = *farthest;
        // The seed leaves the tree before the search, or it would be found as its own nearest
        // neighbour. Each round thus lowers the count by at least one.
        tree.remove(e);
        nearest.clear();
        tree.findKNearest(k, e, nearest);
        std::vector<std::uint32_t>& cluster = clusters[key++];
        cluster.push_back(e.first);
        for (const core::SKdElement& other : nearest)
        {
            tree.remove(other);
            cluster.push_back(other.first);
        }
    }
    if (!unplaced.empty())
    {
        // Elements without a finite centre share one cluster under the next unused key of this
        // call.
        std::vector<std::uint32_t>& cluster = clusters[key];
        cluster.insert(cluster.end(), unplaced.begin(), unplaced.end());
    }
}

// Halves the box depth times, cycling the axes, and puts one random point in each final part until
// remaining runs out. Depth 2 with remaining 3 makes four parts, of which the first three get a
// point.
void distributeMeans(std::uint32_t depth, const core::aabbox3d<float>& box,
                     std::vector<core::vector3d<float>>& means, std::uint32_t axis, std::uint32_t& remaining)
{
    if (remaining == 0)
    {
        return;
    }
    if (depth != 0)
    {
        core::vector3d<float> centre = core::getKdCentre(box);
        core::aabbox3d<float> lower = box;
        core::aabbox3d<float> upper = box;
        axisOf(lower.maxEdge, axis) = axisOf(centre, axis);
        axisOf(upper.minEdge, axis) = axisOf(centre, axis);
        distributeMeans(depth - 1, lower, means, (axis + 1) % 3, remaining);
        distributeMeans(depth - 1, upper, means, (axis + 1) % 3, remaining);
        return;
    }
    // Separate statements fix the order of the random calls; as arguments of one call their order
    // would be unspecified.
    const float rx = static_cast<float>(std::rand());
    const float ry = static_cast<float>(std::rand());
    const float rz = static_cast<float>(std::rand());
    means.emplace_back(box.minEdge.x + rx / 32767.0f * (box.maxEdge.x - box.minEdge.x),
                       box.minEdge.y + ry / 32767.0f * (box.maxEdge.y - box.minEdge.y),
                       box.minEdge.z + rz / 32767.0f * (box.maxEdge.z - box.minEdge.z));
    --remaining;
}

void kMeansClustering(ClusterMap& clusters, const ClusterElementList& elements, std::uint32_t clusterCount,
                      const core::aabbox3d<float>& bounds)
{
    // Beyond 2^31 means the power of two would not fit.
    const std::uint32_t wanted = std::min<std::uint32_t>(clusterCount, 0x80000000u);
    const std::uint32_t depth = ceilLog2(std::max<std::uint32_t>(wanted, 1));
    // The cluster count is rounded up to a power of two, so 5 wanted clusters become 8.
    const std::uint32_t b = 1u << depth;
    const std::size_t n = elements.size();
    // With fewer elements than means, a balanced cluster holds one.
    const std::size_t target = std::max<std::size_t>(1, n / b);

    std::vector<core::vector3d<float>> means;
    // More than the 2^31 parts possible at the greatest depth, so each part receives its mean and
    // there are exactly b.
    std::uint32_t remaining = 0xFFFFFFFFu;
    distributeMeans(depth, bounds, means, 0, remaining);
    std::vector<core::vector3d<float>> previous = means;

    struct SCluster
    {
        std::uint32_t Count = 0;
        core::aabbox3d<float> Box;
    };
    std::vector<std::uint32_t> assignment(n, 0);
    std::vector<SCluster> records(b);
    constexpr float Largest = std::numeric_limits<float>::max();
    // Starts large so that the first round assigns elements. The loop then alternates: assignment
    // passes until the means settle, then a redistribution of means, with the fifth redistribution
    // ending it.
    double h = std::numeric_limits<double>::max();
    std::uint32_t r = 0;
    while (true)
    {
        if (h > 0.01)
        {
            for (SCluster& record : records)
            {
                record.Count = 0;
                // The box starts inside out, so that the first corner added sets both edges.
                record.Box = core::aabbox3d<float>(Largest, Largest, Largest, -Largest, -Largest, -Largest);
            }
            std::vector<core::vector3d<float>> sums(means.size(), core::vector3d<float>(0.0f, 0.0f, 0.0f));
            for (std::size_t i = 0; i < n; ++i)
            {
                const core::vector3d<float> c = core::getKdCentre(elements[i].second);
                float best = Largest;
                for (std::size_t m = 0; m < means.size(); ++m)
                {
                    const float d = c.getDistanceFromSQ(means[m]);
                    // On ties the lower index wins. An element with no distance below the limit
                    // keeps its previous assignment, 0 at the start.
                    if (d < best)
                    {
                        best = d;
                        assignment[i] = static_cast<std::uint32_t>(m);
                    }
                }
                SCluster& record = records[assignment[i]];
                ++record.Count;
                record.Box.addInternalPoint(elements[i].second.minEdge);
                record.Box.addInternalPoint(elements[i].second.maxEdge);
                sums[assignment[i]] += c;
            }
            for (std::size_t m = 0; m < means.size(); ++m)
            {
                // An empty cluster's mean is not a number, which ends the
                // iteration as converged.
                const float count = static_cast<float>(records[m].Count);
                means[m] = sums[m] * (1.0f / count);
                if (records[m].Count == 0)
                {
                    means[m] = core::vector3d<float>(std::numeric_limits<float>::quiet_NaN());
                }
            }
            h = 0.0;
            // Sums squared movements and stops as soon as the threshold is passed. A mean that is
            // not a number therefore ends the passes only if the means before it moved little.
            for (std::size_t m = 0; m < means.size() && h <= 0.01; ++m)
            {
                h += static_cast<double>(means[m].getDistanceFromSQ(previous[m]));
            }
            previous = means;
            continue;
        }
        means.clear();
        std::uint64_t placed = 0;
        for (const SCluster& record : records)
        {
            // A cluster gets one new mean per full target it holds. With 100 elements and 8
            // clusters the target is 12, so a cluster of 40 gets 3 means and one of 10 gets none.
            std::uint32_t s = static_cast<std::uint32_t>(std::min<std::uint64_t>(record.Count / target, b));
            if (s != 0)
            {
                const std::uint32_t before = s;
                // Takes s by reference and counts it down, so the count before the call is saved
                // above.
                distributeMeans(ceilLog2(s), record.Box, means, 0, s);
                placed += before - s;
            }
        }
        // Never more means than clusters: the surplus of large clusters is
        // cut, and the shortfall is spread over the whole bounds.
        if (means.size() > b)
        {
            means.resize(b);
        }
        placed = means.size();
        if (placed < b)
        {
            std::uint32_t missing = static_cast<std::uint32_t>(b - placed);
            distributeMeans(ceilLog2(missing), bounds, means, 0, missing);
        }
        previous = means;
        if (++r == 5)
        {
            // Leaves the assignments of the last pass in place; the means just spread are not
            // used.
            break;
        }
        h = static_cast<double>(Largest);
    }
    for (std::size_t i = 0; i < n; ++i)
    {
        // Keys are mean indices, and clusters without elements get no entry.
        clusters[assignment[i]].push_back(static_cast<std::uint32_t>(i));
    }
}

} // namespace travik::video
