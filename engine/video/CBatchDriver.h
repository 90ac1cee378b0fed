#pragma once

#include "engine/video/CNullDriver.h"

#include <cstdint>

namespace travik::video
{

// The driver a compile pass draws into: it shows nothing and collects the
// draws into append buffers of the given byte capacities. The scene manager
// owns one beside its real driver. Only its construction exists so far.
class CBatchDriver : public CNullDriver
{
public:
    CBatchDriver(std::uint32_t vertexCapacity, std::uint32_t indexCapacity, IVideoDriver* driver)
        : CNullDriver(driver), VertexCapacity(vertexCapacity), IndexCapacity(indexCapacity)
    {
    }

    std::uint32_t VertexCapacity;
    std::uint32_t IndexCapacity;
};

} // namespace travik::video
