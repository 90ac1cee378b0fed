#pragma once

#include "audio/io/MeltoAllocated.h"

#include <cstdint>

namespace melto
{

// Stream type numbers: the index of a stream factory in the engine's table and
// what GetType returns.
enum MeltoStreamType : int
{
    MELTO_STREAM_MEMORY_BUFFER = 0,
    MELTO_STREAM_C_FILE = 1,
};

// Seek origins of stream cursors. From the end, the position becomes
// size - 1 - offset: an offset of 0 designates the last byte.
enum MeltoStreamSeekOrigin : int
{
    MELTO_STREAM_SEEK_SET = 0,
    MELTO_STREAM_SEEK_CUR = 1,
    MELTO_STREAM_SEEK_END = 2,
};

// A read cursor with its own position; one user at a time.
class StreamCursorInterface : public MeltoAllocated
{
public:
    virtual ~StreamCursorInterface() = default;
    virtual void Init() {}
    virtual void Shutdown() {}
    // 0 on success, -1 when the target lies outside the stream.
    virtual int Seek(int offset, int origin) = 0;
    virtual bool IsSeekable() = 0;
    virtual int Tell() = 0;
    // Returns the bytes read.
    virtual int Read(unsigned char* buffer, int count) = 0;
    // Like Read into the buffer the pointer designates; cursors that allow
    // buffer references point it into their own memory instead.
    virtual int ReadRef(unsigned char*& buffer, int count) { return Read(buffer, count); }
    virtual bool EndOfStream() = 0;
    virtual bool AllowBufferReference() { return false; }
};

// One source of bytes, shared by the cursors of every emitter playing it.
class StreamInterface : public MeltoAllocated
{
public:
    virtual ~StreamInterface() = default;
    virtual void Init() {}
    virtual void Shutdown() {}
    virtual int Size() { return m_size; }
    virtual StreamCursorInterface* CreateNewCursor() = 0;
    virtual void DestroyCursor(StreamCursorInterface* cursor) = 0;
    virtual int GetType() = 0;

protected:
    int32_t m_size = 0;
};

// Target of a seek in a stream of the given size, or -1 for an unknown origin
// (the current position is kept then).
int64_t StreamSeekTarget(int offset, int origin, int64_t position, int64_t size);

// Bytes in the cursor's stream (a seek from the end lands on the last byte);
// the cursor is put back where it was.
int64_t StreamCursorSize(StreamCursorInterface* cursor);

} // namespace melto
