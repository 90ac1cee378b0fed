/*
 * Tests saving a mesh buffer to a binary block in memory and loading it back, in both byte orders,
 * and cloning it. A helper builds one indexed triangle buffer, a second saves it to bytes, and a
 * third opens a chosen length of those bytes for reading. The refusal tests damage either the
 * block's length or the buffer before saving, and expect a null result from the loader.
 */
#include "engine/io/CMemoryReadFile.h"
#include "engine/io/CMemoryWriteFile.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/MeshBufferFile.h"
#include "engine/testing/RecordingDriver.h"
#include "engine/video/CDriverBinding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace travik;
using namespace travik::video;

namespace
{

using Bytes = std::vector<std::uint8_t>;

constexpr float kPositions[3][3] = {{0.0f, 1.0f, 2.0f}, {-1.5f, 2.5f, 1e-3f}, {4.0f, -8.0f, 16.0f}};
constexpr std::uint16_t kIndices[6] = {0, 1, 2, 2, 1, 0};

boost::intrusive_ptr<scene::CMeshBuffer> triangleBuffer(std::uint8_t tag)
{
    auto streams = CVertexStreams::allocate(0u);
    SVertexStream& position = *streams->getStream(EVA_POSITION);
    position.ValueType = EVAVT_FLOAT;
    position.ComponentCount = 3;
    position.Offset = 0;
    // Three floats of 4 bytes make the stride 12, so the three vertices fill the 36-byte buffer
    // exactly.
    position.Stride = 12;
    position.Buffer = test::makeBuffer(sizeof kPositions);
    std::memcpy(position.Buffer->getData(), kPositions, sizeof kPositions);
    streams->VertexCount = 3;

    CPrimitiveStream primitives;
    primitives.IndexBuffer = test::makeBuffer(sizeof kIndices, EBU_STATIC, EBT_INDEX);
    std::memcpy(primitives.IndexBuffer->getData(), kIndices, sizeof kIndices);
    primitives.IndexType = EIT_16BIT;
    primitives.IndexCount = 6;
    primitives.VertexStart = 0;
    // The end is exclusive: 0 to 3 covers vertices 0, 1 and 2, and must agree with VertexCount.
    primitives.VertexEnd = 3;
    primitives.PrimitiveType = EPT_TRIANGLES;
    // The conversion to the smart pointer adds a reference. A new mesh buffer starts at zero, so
    // the caller ends up with a count of one, and adopting it with false would be wrong here.
    return new scene::CMeshBuffer(streams, primitives, tag);
}

Bytes saved(const scene::CMeshBuffer& buffer, bool swap, std::uint32_t* vertexHeader,
            std::uint32_t* primitiveHeader)
{
    io::CMemoryWriteFile file(0);
    // A non-fatal check is needed because the fatal ASSERT forms return without a value, which
    // does not compile in a function that returns bytes.
    EXPECT_EQ(io::save(buffer, &file, swap, vertexHeader, primitiveHeader), 24u);
    return Bytes(file.getBuffer(), file.getBuffer() + file.getBufferSize());
}

boost::intrusive_ptr<io::IReadFile> reader(const Bytes& bytes, std::size_t length)
{
    // The length is passed separately from the bytes so that a test can present a block that ends
    // early.
    return boost::intrusive_ptr<io::IReadFile>(
        new io::CMemoryReadFile(bytes.data(), static_cast<std::int32_t>(length), "mesh.bin", false), false);
}

class MeshBufferBlock : public ::testing::TestWithParam<bool>
{
};

TEST_P(MeshBufferBlock, RoundTripsGeometryAndTag)
{
    const bool swap = GetParam();
    auto original = triangleBuffer(7);
    std::uint32_t vertexHeader = 0;
    std::uint32_t primitiveHeader = 0;
    const Bytes bytes = saved(*original, swap, &vertexHeader, &primitiveHeader);
    // Tag byte, stream count, one 12-byte descriptor, the quantisation records, the vertex count.
    EXPECT_EQ(vertexHeader, 1u + 4u + 12u + 24u + 4u);
    EXPECT_EQ(primitiveHeader, 24u);
    EXPECT_EQ(bytes[0], 7);

    test::CRecordingDriver driver;
    auto file = reader(bytes, bytes.size());
    auto loaded = io::loadMB(file.get(), swap, &driver);
    ASSERT_NE(loaded, nullptr);
    // The loader must consume exactly the whole block, as whatever follows in a larger file would
    // otherwise be read from the wrong place.
    EXPECT_EQ(file->getPos(), file->getSize());
    EXPECT_EQ(loaded->flag, 7);
    EXPECT_EQ(loaded->binding, nullptr);
    ASSERT_EQ(loaded->vertexStreams->VertexCount, 3u);
    const SVertexStream& position = *loaded->vertexStreams->getStream(EVA_POSITION);
    for (int v = 0; v < 3; ++v)
        for (int c = 0; c < 3; ++c)
        {
            float value = 0.0f;
            // The address uses the loaded offset and stride, not the original ones, so the loader
            // may choose its own layout. Copying the bytes out avoids assuming that they are
            // aligned for float.
            std::memcpy(&value,
                        static_cast<const std::uint8_t*>(position.Buffer->getData()) + position.Offset +
                            v * position.Stride + c * 4,
                        4);
            EXPECT_EQ(value, kPositions[v][c]);
        }
    const CPrimitiveStream& primitives = loaded->primitiveStream;
    EXPECT_EQ(primitives.PrimitiveType, EPT_TRIANGLES);
    EXPECT_EQ(primitives.IndexType, EIT_16BIT);
    EXPECT_EQ(primitives.IndexCount, 6u);
    EXPECT_EQ(primitives.VertexEnd, 3u);
    ASSERT_NE(primitives.IndexBuffer, nullptr);
    // The indices must match byte for byte with swapping on as well, which proves they are back in
    // native order after loading.
    EXPECT_EQ(std::memcmp(primitives.IndexBuffer->getData(), kIndices, sizeof kIndices), 0);
}

// Bool() runs the test with swapping off and on.
INSTANTIATE_TEST_SUITE_P(ByteOrders, MeshBufferBlock, ::testing::Bool());

TEST(MeshBufferBlockRefusal, TruncatedBlocksGiveNoBuffer)
{
    auto original = triangleBuffer(1);
    const Bytes bytes = saved(*original, false, nullptr, nullptr);
    test::CRecordingDriver driver;
    // The cuts fall before the tag, right after it, inside the first descriptor (bytes 5 to 16),
    // midway, and near the end. The last one lacks a single byte, so even the final read needs its
    // length checked.
    for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{10}, bytes.size() / 2,
                               bytes.size() - 24, bytes.size() - 1})
    {
        auto file = reader(bytes, length);
        EXPECT_EQ(io::loadMB(file.get(), false, &driver), nullptr) << length;
    }
    EXPECT_EQ(io::loadMB(nullptr, false, &driver), nullptr);
}

// Over three vertices, a draw whose range or indices reach a fourth vertex
// would read past the vertex data: such blocks are refused.
TEST(MeshBufferBlockRefusal, DrawsPastTheVerticesGiveNoBuffer)
{
    test::CRecordingDriver driver;
    const auto load = [&](const scene::CMeshBuffer& buffer)
    {
        const Bytes bytes = saved(buffer, false, nullptr, nullptr);
        return io::loadMB(reader(bytes, bytes.size()).get(), false, &driver);
    };
    // The unchanged buffer has to load first; otherwise the refusals below could have some other
    // cause than the edit made in each case.
    ASSERT_NE(load(*triangleBuffer(1)), nullptr);

    auto longRange = triangleBuffer(1);
    longRange->primitiveStream.VertexEnd = 4;
    EXPECT_EQ(load(*longRange), nullptr);

    auto farIndex = triangleBuffer(1);
    // The declared range still says 0 to 3, so this is caught only if the loader looks at the
    // index values themselves.
    static_cast<std::uint16_t*>(farIndex->primitiveStream.IndexBuffer->getData())[4] = 60000;
    EXPECT_EQ(load(*farIndex), nullptr);

    auto unindexed = triangleBuffer(1);
    // With no index buffer there are no values to inspect, and the vertex range alone must lead to
    // the refusal.
    unindexed->primitiveStream.IndexBuffer = nullptr;
    unindexed->primitiveStream.VertexEnd = 4;
    EXPECT_EQ(load(*unindexed), nullptr);
}

TEST(MeshBuffer, CloneSharesBuffersButNotTheBinding)
{
    auto original = triangleBuffer(3);
    test::CRecordingDriver driver;
    // The original gets a binding so that the null in the copy means it was left behind, not that
    // there was none.
    original->binding = new CDriverBinding(&driver);
    auto copy = original->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->vertexStreams, original->vertexStreams);
    // The stream set is new but the data buffers are the same objects, so writing vertices or
    // indices through the copy also changes the original.
    EXPECT_EQ(copy->vertexStreams->getStream(EVA_POSITION)->Buffer,
              original->vertexStreams->getStream(EVA_POSITION)->Buffer);
    EXPECT_EQ(copy->primitiveStream.IndexBuffer, original->primitiveStream.IndexBuffer);
    EXPECT_EQ(copy->binding, nullptr);
    EXPECT_EQ(copy->flag, 3);
    EXPECT_EQ(original->getReferenceCount(), 1);
}

} // namespace
