#pragma once

#include "engine/video/CVertexStreams.h"
#include "engine/video/IBuffer.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::video
{

class IVideoDriver;

// What a drawable keeps of the driver between frames: the process buffer into
// which prepared vertices are written, and the vertex range and attributes it
// holds, so the buffer is reused while the range stays.
class CDriverBinding
{
public:
    explicit CDriverBinding(IVideoDriver* driver) : Driver(driver) {}
    // Gives the held process buffer back to the driver first.
    virtual ~CDriverBinding();
    CDriverBinding(const CDriverBinding&) = delete;
    CDriverBinding& operator=(const CDriverBinding&) = delete;

    virtual void onDelete() {}

    // The binding's buffer, or a new empty client-only vertex buffer of the
    // driver.
    boost::intrusive_ptr<IBuffer> getNewAllocator(IVideoDriver* driver);
    // Points the attributes of the mask in streams at the binding's buffer
    // for the vertex range [first, end); a new range needs allowNew. Returns
    // an E_DRIVER_ALLOCATION_RESULT.
    std::uint32_t getProcessBuffer(IVideoDriver* driver, std::uint32_t first, std::uint32_t end,
                                   std::uint32_t attributeMask, CVertexStreams& streams, bool allowNew);

    boost::intrusive_ptr<IBuffer> Buffer;
    std::uint32_t FirstVertex = 0;
    // End of the range the buffer holds (excluded).
    std::uint32_t EndVertex = 0;
    std::uint32_t AttributeMask = 0;
    // Bytes per vertex in the buffer.
    std::uint16_t Stride = 0;
    // When set, the binding's vertices come from the baked batch it designates.
    const void* BatchSource = nullptr;
    std::uint32_t BatchIndex = 0;
    IVideoDriver* Driver;
};

namespace detail
{

// Packs the streams of the mask into one vertex: their offsets become
// consecutive. Returns the vertex size; strides are not written. The mask must
// hold only attributes of the set.
std::uint16_t getStrides(std::uint32_t attributeMask, CVertexStreams& streams);
// Points the streams of the mask at buffer with the given stride, their
// offsets moved by offsetDelta.
void assignBuffer(const boost::intrusive_ptr<IBuffer>& buffer, std::uint16_t stride, std::int32_t offsetDelta,
                  std::uint32_t attributeMask, CVertexStreams& streams);
// The bytes of vertices first up to end, stride bytes each, in size: false
// for a reversed range, or one whose bytes or first offset do not fit the
// 32-bit sizes and offsets of buffers and streams.
bool getProcessBufferSize(std::uint32_t first, std::uint32_t end, std::uint16_t stride, std::uint32_t& size);
// Detaches the streams of the mask from their buffer, undoing assignBuffer for
// a range starting at firstVertex; returns the buffer.
boost::intrusive_ptr<IBuffer> clearBuffer(std::uint32_t firstVertex, std::uint32_t attributeMask,
                                          CVertexStreams& streams);

} // namespace detail

} // namespace travik::video
