#pragma once

#include "engine/scene/CMeshBuffer.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::video
{
class IVideoDriver;
}

namespace travik::io
{

class IReadFile;
class IWriteFile;

// Writes a mesh-buffer block: the buffer's tag byte, then the vertex-stream
// block and the primitive-stream block. vertexHeaderSize receives the vertex
// block's header size plus the tag byte, primitiveHeaderSize the primitive
// block's header size; returns the latter, or 0 when a block could not be written.
std::uint32_t save(const scene::CMeshBuffer& meshBuffer, IWriteFile* file, bool swapBytes,
                   std::uint32_t* vertexHeaderSize = nullptr, std::uint32_t* primitiveHeaderSize = nullptr);

// Reads a mesh-buffer block into a new mesh buffer whose geometry lies in new
// driver buffers; null when the block is refused.
boost::intrusive_ptr<scene::CMeshBuffer> loadMB(IReadFile* file, bool swapBytes, video::IVideoDriver* driver);

} // namespace travik::io
