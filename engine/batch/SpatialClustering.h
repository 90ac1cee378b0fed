#pragma once

#include "engine/batch/CKdTree.h"
#include "engine/core/math/aabbox3d.h"
#include "engine/core/math/vector3d.h"
#include "engine/video/IAppendBuffer.h"

#include <cstdint>
#include <map>
#include <vector>

namespace travik::video
{

// The key of the grid cell (cx, cy, cz): the hash-combine of the characters
// of the three decimal integers written one after another ("1-23" for
// (1, -2, 3)), so cells whose texts coincide share a key.
std::uint32_t getGridCellKey(std::int32_t cx, std::int32_t cy, std::int32_t cz);

// The cell of a centre on one axis: the quotient truncated toward zero, so
// the cells on both sides of 0 meet in cell 0. An axis of zero cell size, or
// a centre that is not a number, maps to cell 0; quotients beyond the
// integer range are held at its ends.
std::int32_t getGridCell(float centre, float cellSize);

// Every element goes, by position i in the list, into the cluster of the
// grid cell of its centre.
void spatialGridClustering(ClusterMap& clusters, const ClusterElementList& elements,
                           const core::vector3d<float>& cellSize);

// Greedy clusters of nearest neighbours: repeatedly the element farthest
// from the centre of the bounds with its perCluster / 3 nearest (at least
// one), keys 0, 1, 2 ... Elements whose centre is not a number end up in
// one last cluster.
void kdTreeClustering(ClusterMap& clusters, const ClusterElementList& elements, std::uint32_t perCluster,
                      const core::aabbox3d<float>& bounds);

// Lloyd iterations from means spread over the halved bounds, re-seeded in
// proportion to each cluster's size after each convergence, five times.
// Keys 0 to b - 1, b the smallest power of two at least clusterCount.
// Draws from the C library's rand.
void kMeansClustering(ClusterMap& clusters, const ClusterElementList& elements, std::uint32_t clusterCount,
                      const core::aabbox3d<float>& bounds);

// Up to 2^depth random points, one in each cell made by halving the box
// depth times (lower half first, axes in turn from axis), until remaining
// runs out.
void distributeMeans(std::uint32_t depth, const core::aabbox3d<float>& box,
                     std::vector<core::vector3d<float>>& means, std::uint32_t axis, std::uint32_t& remaining);

} // namespace travik::video
