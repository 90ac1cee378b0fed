/*
 * Writes a mesh buffer as a one-byte tag, its vertex streams and its primitive stream, and reads
 * the three back in that order. The tag is the buffer's flag; being a single byte, it needs no
 * swapping.
 */
#include "engine/scene/MeshBufferFile.h"

#include "engine/core/Printer.h"
#include "engine/io/IReadFile.h"
#include "engine/io/IWriteFile.h"
#include "engine/video/GeometryStreamFile.h"

namespace travik::io
{

// Returns the primitive header size, or 0 on failure, when bytes already written stay in the file.
// The size outputs are set only after both parts succeed, and the vertex one includes the tag: a
// header of 40 is reported as 41.
std::uint32_t save(const scene::CMeshBuffer& meshBuffer, IWriteFile* file, bool swapBytes,
                   std::uint32_t* vertexHeaderSize, std::uint32_t* primitiveHeaderSize)
{
    if (!file || !meshBuffer.vertexStreams || file->write(&meshBuffer.flag, 1) != 1)
    {
        return 0;
    }
    const std::uint32_t vertexHeader = save(*meshBuffer.vertexStreams, file, swapBytes);
    if (vertexHeader == 0)
    {
        return 0;
    }
    const std::uint32_t primitiveHeader = save(meshBuffer.primitiveStream, file, swapBytes);
    if (primitiveHeader == 0)
    {
        return 0;
    }
    if (vertexHeaderSize)
    {
        *vertexHeaderSize = vertexHeader + 1;
    }
    if (primitiveHeaderSize)
    {
        *primitiveHeaderSize = primitiveHeader;
    }
    return primitiveHeader;
}

boost::intrusive_ptr<scene::CMeshBuffer> loadMB(IReadFile* file, bool swapBytes, video::IVideoDriver* driver)
{
    std::uint8_t tag = 0;
    if (!file || file->read(&tag, 1) != 1)
    {
        os::Printer::log("Geometry block refused: no mesh-buffer tag", ELL_ERROR);
        return nullptr;
    }
    auto streams = loadVS(file, swapBytes, driver);
    if (!streams)
    {
        return nullptr;
    }
    auto primitives = loadPS(file, swapBytes, driver);
    // The primitives are checked against the vertex count of the streams just read, so this has to
    // happen before streams is moved into the new buffer.
    if (!primitives || !checkVertexRange(primitives->VertexEnd, streams->VertexCount, file->getFileName()))
    {
        return nullptr;
    }
    return boost::intrusive_ptr<scene::CMeshBuffer>(
        new scene::CMeshBuffer(std::move(streams), *primitives, tag));
}

} // namespace travik::io
