/*
 * Gives a drawable's vertex streams a place in a process buffer that is kept between calls.
 * getProcessBuffer reuses the held data when range and attributes match, and otherwise, if
 * allowed, sizes and allocates new memory. For a range that is not empty, the detail helpers pack
 * the masked streams into one vertex layout, then point them at the buffer with shifted offsets,
 * so that the original vertex numbers still work. clearBuffer detaches streams and returns their
 * buffer.
 */
#include "engine/video/CDriverBinding.h"

#include "engine/video/IVideoDriver.h"

#include <cstdint>

namespace travik::video
{

CDriverBinding::~CDriverBinding()
{
    if (Buffer != nullptr && Driver != nullptr)
    {
        Driver->releaseProcessBuffer(EPBT_BINDING, boost::intrusive_ptr<CVertexStreams>(), 0, 0, this);
    }
    Buffer = nullptr;
}

boost::intrusive_ptr<IBuffer> CDriverBinding::getNewAllocator(IVideoDriver* driver)
{
    if (Buffer != nullptr)
    {
        return Buffer;
    }
    return driver->createBuffer(EBT_VERTEX, EBU_CLIENT_ONLY, 0, nullptr, true);
}

std::uint32_t CDriverBinding::getProcessBuffer(IVideoDriver* driver, std::uint32_t first, std::uint32_t end,
                                               std::uint32_t attributeMask, CVertexStreams& streams,
                                               bool allowNew)
{
    const bool holdsData = Buffer != nullptr && Buffer->getData() != nullptr;
    const bool sameRange = first == FirstVertex && end == EndVertex && attributeMask == AttributeMask;
    const bool nonEmpty = first != end && attributeMask != 0;
    if (holdsData && sameRange)
    {
        if (nonEmpty)
        {
            // The streams passed in may be another set than last time, so they are packed and
            // pointed again even when the buffer is reused.
            Stride = detail::getStrides(attributeMask, streams);
            detail::assignBuffer(Buffer, Stride, -static_cast<std::int32_t>(first * Stride), attributeMask, streams);
        }
        return EDAR_OK;
    }
    if (!allowNew)
    {
        return holdsData ? EDAR_RANGE_CHANGED : EDAR_UNAVAILABLE;
    }
    boost::intrusive_ptr<IBuffer> buffer = getNewAllocator(driver);
    // The local pointer keeps the old buffer object for reuse while the member is emptied, so an
    // empty range, or one too large, leaves the binding without a buffer and yields
    // EDAR_UNAVAILABLE.
    Buffer = nullptr;
    if (nonEmpty)
    {
        Stride = detail::getStrides(attributeMask, streams);
        std::uint32_t size = 0;
        if (detail::getProcessBufferSize(first, end, Stride, size))
        {
            buffer->reset(size, new std::uint8_t[size], true);
            // With first 100 and a stride of 24 the shift is -2400 bytes: vertex 100 falls on the
            // buffer's first byte, and no room is spent on vertices 0 to 99.
            detail::assignBuffer(buffer, Stride, -static_cast<std::int32_t>(first * Stride), attributeMask,
                                 streams);
            Buffer = std::move(buffer);
        }
    }
    FirstVertex = first;
    EndVertex = end;
    AttributeMask = attributeMask;
    return Buffer != nullptr && Buffer->getData() != nullptr ? EDAR_OK : EDAR_UNAVAILABLE;
}

namespace detail
{

bool getProcessBufferSize(std::uint32_t first, std::uint32_t end, std::uint16_t stride, std::uint32_t& size)
{
    if (end < first)
    {
        return false;
    }
    const std::uint64_t bytes = std::uint64_t{end - first} * stride;
    // The products are formed in 64 bits so they cannot wrap before the test: 200,000,000 vertices
    // of 24 bytes make 4,800,000,000, over UINT32_MAX. The start offset has the tighter limit
    // because getProcessBuffer negates it as a signed 32-bit value.
    if (bytes > UINT32_MAX || std::uint64_t{first} * stride > INT32_MAX)
    {
        return false;
    }
    size = static_cast<std::uint32_t>(bytes);
    return true;
}

namespace
{

// Calls visit on every stream of the mask, in order, until every bit of the
// mask has been met or the streams end.
template <class Visit> void forEachStream(std::uint32_t attributeMask, CVertexStreams& streams, Visit visit)
{
    std::uint32_t remaining = attributeMask;
    for (SVertexStream* stream = streams.getStreams(); stream != streams.getStreamsEnd() && remaining != 0;
         ++stream)
    {
        const std::uint32_t bit = getAttributeBit(stream->Attribute);
        if ((bit & remaining) != 0)
        {
            remaining &= ~bit;
            visit(*stream);
        }
    }
}

} // namespace

std::uint16_t getStrides(std::uint32_t attributeMask, CVertexStreams& streams)
{
    std::uint32_t size = 0;
    forEachStream(attributeMask, streams,
                  [&size](SVertexStream& stream)
                  {
                      // Offsets follow stream order, not bit order: values of 12, 12 and 8 bytes
                      // get offsets 0, 12 and 24, and the returned size is 32.
                      stream.Offset = size;
                      size += stream.getValueSize();
                  });
    return static_cast<std::uint16_t>(size);
}

void assignBuffer(const boost::intrusive_ptr<IBuffer>& buffer, std::uint16_t stride, std::int32_t offsetDelta,
                  std::uint32_t attributeMask, CVertexStreams& streams)
{
    forEachStream(attributeMask, streams,
                  [&](SVertexStream& stream)
                  {
                      stream.Buffer = buffer;
                      streams.updateHomogeneityInternal(true);
                      stream.Stride = stride;
                      // A negative shift wraps in unsigned arithmetic: 12 - 2400 is stored as
                      // 4294964908, and adding 100 * 24 bytes wraps back to 12.
                      stream.Offset += static_cast<std::uint32_t>(offsetDelta);
                  });
}

boost::intrusive_ptr<IBuffer> clearBuffer(std::uint32_t firstVertex, std::uint32_t attributeMask,
                                          CVertexStreams& streams)
{
    boost::intrusive_ptr<IBuffer> result;
    std::uint32_t delta = 0;
    bool firstStream = true;
    forEachStream(attributeMask, streams,
                  [&](SVertexStream& stream)
                  {
                      if (firstStream)
                      {
                          // The first matched stream decides which buffer is returned; the result
                          // stays null when no stream matches.
                          result = stream.Buffer;
                          delta = firstVertex * stream.Stride;
                          firstStream = false;
                      }
                      stream.Buffer = nullptr;
                      streams.updateHomogeneityInternal(true);
                      stream.Stride = 0;
                      stream.Offset -= delta;
                  });
    return result;
}

} // namespace detail

} // namespace travik::video
