#pragma once

#include "audio/io/Stream.h"

namespace melto
{

// Parameter of the memory-buffer factory. With the copy flag the stream owns
// a copy of the block, unless the owning flag hands it the block itself.
struct StreamMemoryBufferParams
{
    void* data = nullptr;
    int32_t size = 0;
    bool copy = false;
    bool owning = false;
};

class StreamMemoryBuffer : public StreamInterface
{
public:
    explicit StreamMemoryBuffer(const StreamMemoryBufferParams* params);
    ~StreamMemoryBuffer() override;

    StreamCursorInterface* CreateNewCursor() override;
    void DestroyCursor(StreamCursorInterface* cursor) override { delete cursor; }
    int GetType() override { return MELTO_STREAM_MEMORY_BUFFER; }

    const unsigned char* Data() const { return m_data; }

private:
    unsigned char* m_data = nullptr;
    bool m_owning = false;
};

class StreamMemoryBufferCursor : public StreamCursorInterface
{
public:
    explicit StreamMemoryBufferCursor(StreamMemoryBuffer* stream) : m_stream(stream) {}

    int Seek(int offset, int origin) override;
    bool IsSeekable() override { return true; }
    int Tell() override { return m_position; }
    int Read(unsigned char* buffer, int count) override;
    // Points the buffer into the stream's own block: the caller must neither
    // free nor change it.
    int ReadRef(unsigned char*& buffer, int count) override;
    bool EndOfStream() override { return m_stream && m_position == m_stream->Size(); }
    bool AllowBufferReference() override { return true; }

private:
    int Advance(int count);

    StreamMemoryBuffer* m_stream;
    int32_t m_position = 0;
};

// Takes a StreamMemoryBufferParams*, or null for an empty stream.
StreamInterface* StreamMemoryBufferFactory(void* params);

} // namespace melto
