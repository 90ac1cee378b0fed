#pragma once

#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <optional>

namespace travik::video
{
class IVideoDriver;
} // namespace travik::video

namespace travik::io
{

class IReadFile;
class IWriteFile;

// The 24-byte header of a primitive-stream block, field by field.
struct SPrimitiveStreamDesc
{
    std::uint32_t PrimitiveType = 0;
    std::uint32_t IndexType = 0;
    std::uint32_t IndexCount = 0;
    // Stored for information; readers derive it.
    std::uint32_t PrimitiveCount = 0;
    std::uint32_t VertexStart = 0;
    std::uint32_t VertexEnd = 0;
};

// Index type of a block without index data (a draw without indices).
constexpr std::uint32_t NoIndexBufferType = 255;
// Bytes of a primitive-stream header.
constexpr std::uint32_t PrimitiveStreamHeaderSize = 24;

// Geometry blocks store a mesh buffer's vertex streams and primitive stream
// compactly and load them straight into driver buffers. With swapBytes every
// multi-byte field and value is stored byte-reversed, for files of the other
// byte order; without it values are little-endian.
//
// Writers return the size of the block's header, or 0 when the data cannot be
// read or the file refuses the bytes. Loaders check every header field
// against the rest of the block and the file's size before allocating; a
// block that does not add up is refused with a log line.

// The vertex size of the interleaved layout that save() writes: each value
// aligned to its component size within the vertex, the vertex rounded up to
// the component size of the first stored stream. Streams without a buffer
// are not stored; 0 when no stream is.
std::uint32_t getVertexStreamsStride(const video::CVertexStreams& streams);

// Writes a vertex-stream block; returns its header size (everything before the
// vertex data).
std::uint32_t save(const video::CVertexStreams& streams, IWriteFile* file, bool swapBytes);
// Writes a primitive-stream block; returns the header size, 24. A stream
// without an index buffer is stored as a draw without indices.
std::uint32_t save(const video::CPrimitiveStream& stream, IWriteFile* file, bool swapBytes);

// A new vertex-stream set whose streams share one new vertex buffer; null when
// the block is refused.
boost::intrusive_ptr<video::CVertexStreams> loadVS(IReadFile* file, bool swapBytes,
                                                   video::IVideoDriver* driver);
// A primitive stream with a new index buffer (none for a draw without
// indices); empty when the block is refused, which includes an index at or
// beyond the block's vertex end. The vertex range itself is checked against
// the vertex count by whoever holds both (checkVertexRange).
std::optional<video::CPrimitiveStream> loadPS(IReadFile* file, bool swapBytes, video::IVideoDriver* driver);

// True when a draw whose vertex range ends at vertexEnd stays inside vertexCount
// vertices; otherwise the block is refused with a log line.
bool checkVertexRange(std::uint32_t vertexEnd, std::uint32_t vertexCount, const char* fileName);

// Reads the headers of a mesh-buffer block (its tag byte, the vertex-stream
// header, the primitive-stream header) and skips the data. Returns the
// vertex-stream set with its layout but without buffers, and fills desc;
// null when the block is refused.
boost::intrusive_ptr<video::CVertexStreams>
loadHeadersAndSkipData(IReadFile* file, SPrimitiveStreamDesc& desc, bool swapBytes);

} // namespace travik::io
