// Feeds bytes to the geometry block loaders in both byte orders and checks
// that whatever they accept describes vertices and indices that lie inside
// the buffers they made.
#include "engine/io/CMemoryReadFile.h"
#include "engine/testing/RecordingDriver.h"
#include "engine/video/GeometryStreamFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{

using travik::io::CMemoryReadFile;
using travik::video::CPrimitiveStream;
using travik::video::CVertexStreams;
using travik::video::SVertexStream;

void checkStreams(const CVertexStreams& streams)
{
    for (const SVertexStream* s = streams.getStreams(); s != streams.getStreamsEnd(); ++s)
    {
        // A stream without a buffer holds nothing to check. Any other must cover all VertexCount
        // vertices, and abort makes the fuzzer report the input as a crash.
        if (s->Buffer != nullptr && !s->holdsVertices(0, streams.VertexCount))
        {
            std::abort();
        }
    }
}

void checkIndices(const CPrimitiveStream& stream)
{
    if (stream.IndexBuffer == nullptr)
    {
        return;
    }
    // Computed in 64 bits, because 0x80000000 two-byte indices would wrap to 0 in 32 bits and pass
    // the check.
    const std::uint64_t end = stream.Offset + std::uint64_t{stream.IndexCount} *
                                                  CPrimitiveStream::getIndexTypeSize(stream.IndexType);
    if (end > stream.IndexBuffer->getSize())
    {
        std::abort();
    }
}

void load(const std::uint8_t* data, std::size_t size, bool swapBytes)
{
    // Declared first so that it outlives the streams the loaders create with it.
    travik::video::test::CRecordingDriver driver;
    const auto length = static_cast<std::int32_t>(size);
    CMemoryReadFile vertices(data, length, "fuzz", false);
    if (auto streams = travik::io::loadVS(&vertices, swapBytes, &driver))
    {
        checkStreams(*streams);
    }
    // Each loader gets a fresh file over the same bytes, so it starts at the beginning wherever
    // the previous one stopped.
    CMemoryReadFile primitives(data, length, "fuzz", false);
    if (auto stream = travik::io::loadPS(&primitives, swapBytes, &driver))
    {
        checkIndices(*stream);
    }
    CMemoryReadFile headers(data, length, "fuzz", false);
    travik::io::SPrimitiveStreamDesc desc;
    // The result is ignored; this call is run only for crashes and sanitizer reports.
    travik::io::loadHeadersAndSkipData(&headers, desc, swapBytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Inputs above 1 MiB are skipped, which also keeps the size within the int32 that load casts
    // it to.
    if (size > (1u << 20))
    {
        return 0;
    }
    load(data, size, false);
    load(data, size, true);
    return 0;
}
