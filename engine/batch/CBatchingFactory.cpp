/*
 * Forwards each batching request to the code that does the work. Two calls allocate a new object
 * for the caller, and the other two pass their arguments unchanged to the grid and k-d tree
 * clustering functions. Callers reach the object through the accessor at the end.
 */
#include "engine/batch/CBatchingFactory.h"

#include "engine/batch/CAppendMeshBuffer.h"
#include "engine/batch/CGenericBaker.h"
#include "engine/batch/SpatialClustering.h"

namespace travik::video
{

boost::intrusive_ptr<IAppendBuffer> CBatchingFactory::createAppendBuffer(std::uint32_t vertexCapacity,
                                                                         std::uint32_t indexCapacity,
                                                                         IVideoDriver* driver,
                                                                         E_BUFFER_USAGE usage,
                                                                         std::uint32_t attributeMask) const
{
    // The raw pointer converts to an intrusive_ptr, which takes a reference of its own.
    return new scene::CAppendMeshBuffer(vertexCapacity, indexCapacity, driver, usage, attributeMask);
}

boost::intrusive_ptr<IBatchBaker> CBatchingFactory::createBatchBaker(const IShader* shader) const
{
    return adopt<IBatchBaker>(new CGenericBaker(shader));
}

void CBatchingFactory::clusterByGrid(ClusterMap& clusters, const ClusterElementList& elements,
                                     const core::vector3d<float>& cellSize) const
{
    spatialGridClustering(clusters, elements, cellSize);
}

void CBatchingFactory::clusterByNeighbours(ClusterMap& clusters, const ClusterElementList& elements,
                                           std::uint32_t perCluster,
                                           const core::aabbox3d<float>& bounds) const
{
    kdTreeClustering(clusters, elements, perCluster, bounds);
}

const IBatchingFactory* getGenericBatchingFactory()
{
    // Built on the first call, once even if threads race, and kept until the program exits;
    // callers must not delete the pointer.
    static const CBatchingFactory factory;
    return &factory;
}

} // namespace travik::video
