#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/video/IBuffer.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::video
{

class CDriverBinding;
class CVertexStreams;

// Kinds of process buffers: scratch vertex buffers into which prepared
// vertices are written before drawing.
enum E_PROCESS_BUFFER_TYPE : std::uint32_t
{
    // A spare client-only buffer of the driver's pool, lent for one use.
    EPBT_SCRATCH = 0,
    // The buffer a drawable's binding keeps between frames.
    EPBT_BINDING = 1
};

// The video driver that the device creates and owns one reference of.
class IVideoDriver : public IReferenceCounted
{
public:
    // A new buffer of this driver; with ownsData the buffer frees data with
    // array delete.
    virtual boost::intrusive_ptr<IBuffer> createBuffer(E_BUFFER_TYPE type, E_BUFFER_USAGE usage,
                                                       std::uint32_t size, void* data, bool ownsData) = 0;
    // Gives back a process buffer that streams (or, without streams, the
    // binding) point at.
    virtual void releaseProcessBuffer(E_PROCESS_BUFFER_TYPE type,
                                      const boost::intrusive_ptr<CVertexStreams>& streams,
                                      std::uint32_t firstVertex, std::uint32_t attributeMask,
                                      CDriverBinding* binding) = 0;
};

} // namespace travik::video
