#pragma once

#include "engine/video/IAppendBuffer.h"

namespace travik::video
{

// Append mesh buffers and generic bakers, for a driver's batching path and
// its shader manager.
class CBatchingFactory : public IBatchingFactory
{
public:
    boost::intrusive_ptr<IAppendBuffer> createAppendBuffer(std::uint32_t vertexCapacity,
                                                           std::uint32_t indexCapacity, IVideoDriver* driver,
                                                           E_BUFFER_USAGE usage,
                                                           std::uint32_t attributeMask) const override;
    boost::intrusive_ptr<IBatchBaker> createBatchBaker(const IShader* shader) const override;
    void clusterByGrid(ClusterMap& clusters, const ClusterElementList& elements,
                       const core::vector3d<float>& cellSize) const override;
    void clusterByNeighbours(ClusterMap& clusters, const ClusterElementList& elements,
                             std::uint32_t perCluster, const core::aabbox3d<float>& bounds) const override;
};

// The one factory; it keeps no state.
const IBatchingFactory* getGenericBatchingFactory();

} // namespace travik::video
