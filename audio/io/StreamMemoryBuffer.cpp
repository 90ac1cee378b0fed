/*
 * Serves bytes from a block of memory that is borrowed, taken over or copied, as the parameters
 * choose. Cursors share the block and hold only a position, which stays between 0 and the size, so
 * they must not outlive the stream.
 */
#include "audio/io/StreamMemoryBuffer.h"

#include <algorithm>
#include <cstring>

namespace melto
{

StreamMemoryBuffer::StreamMemoryBuffer(const StreamMemoryBufferParams* params)
{
    if (!params || params->size <= 0)
        return;
    m_size = params->size;
    m_owning = params->copy || params->owning;
    // Owning wins over copy: with both set the caller's block is taken over, not duplicated. An
    // owned block is released with MeltoFree, so it must come from the same hooks.
    if (!params->copy || params->owning)
    {
        m_data = static_cast<unsigned char*>(params->data);
        return;
    }
    m_data = static_cast<unsigned char*>(MeltoAlloc(static_cast<std::size_t>(m_size)));
    if (!m_data || !params->data)
    {
        MeltoFree(m_data);
        m_data = nullptr;
        m_size = 0;
        return;
    }
    std::memcpy(m_data, params->data, static_cast<std::size_t>(m_size));
}

StreamMemoryBuffer::~StreamMemoryBuffer()
{
    if (m_owning)
        MeltoFree(m_data);
}

StreamCursorInterface* StreamMemoryBuffer::CreateNewCursor()
{
    if (!m_data)
        return nullptr;
    return new StreamMemoryBufferCursor(this);
}

int StreamMemoryBufferCursor::Seek(int offset, int origin)
{
    if (!m_stream)
        return -1;
    const int64_t target = StreamSeekTarget(offset, origin, m_position, m_stream->Size());
    // A refused seek leaves the position as it was; a target equal to the size is accepted and
    // reads nothing.
    if (target < 0 || target > m_stream->Size())
        return -1;
    m_position = static_cast<int32_t>(target);
    return 0;
}

int StreamMemoryBufferCursor::Advance(int count)
{
    // At position 90 of 100, a request for 20 takes 10.
    const int taken = std::min(count, m_stream->Size() - m_position);
    m_position += taken;
    return taken;
}

int StreamMemoryBufferCursor::Read(unsigned char* buffer, int count)
{
    if (!buffer || !m_stream || !m_stream->Data() || count <= 0)
        return 0;
    const int32_t start = m_position;
    const int taken = Advance(count);
    std::memcpy(buffer, m_stream->Data() + start, static_cast<std::size_t>(taken));
    return taken;
}

int StreamMemoryBufferCursor::ReadRef(unsigned char*& buffer, int count)
{
    if (!m_stream || !m_stream->Data() || count < 1)
        return 0;
    // The pointer is set before Advance moves the position. It leads into the stream's own block,
    // so it is valid only while the stream lives and only for the returned number of bytes.
    buffer = const_cast<unsigned char*>(m_stream->Data()) + m_position;
    return Advance(count);
}

StreamInterface* StreamMemoryBufferFactory(void* params)
{
    return new StreamMemoryBuffer(static_cast<const StreamMemoryBufferParams*>(params));
}

} // namespace melto
