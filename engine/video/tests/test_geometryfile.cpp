/*
 * Checks the binary blocks that hold vertex sets and primitive streams, in both byte orders.
 * Blocks written by io::save are compared with bytes that SPacker lays out by hand, then read back
 * with io::loadVS, io::loadPS or io::loadHeadersAndSkipData. The SSwapCase tests run once for each
 * value of the swap flag, which goes to the saver and the loader alike. The remaining tests give
 * the saver unfit sets, or damage a small valid block in one place, and expect nothing written or
 * a logged refusal with no buffer made.
 */
#include "engine/io/CMemoryReadFile.h"
#include "engine/io/CMemoryWriteFile.h"
#include "engine/testing/LogCatcher.h"
#include "engine/testing/RecordingDriver.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/GeometryStreamFile.h"

#include <gtest/gtest.h>

#include <boost/intrusive_ptr.hpp>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace travik::video
{
namespace
{

using test::fillStream;

using Bytes = std::vector<std::uint8_t>;

// Packs fields the way the block format describes them, little- or
// big-endian, without any of the loader's code.
struct SPacker
{
    explicit SPacker(bool bigEndian = false) : big(bigEndian) {}

    // When set, the bytes of each value are reversed, which gives big-endian output on a
    // little-endian host.
    bool big;
    Bytes bytes;

    // Must be called once per value, as the whole range is reversed: two shorts passed together
    // would also swap places. 0x0102, held as 02 01 on a little-endian host, comes out as 01 02
    // when big is set.
    void raw(const void* p, std::size_t n)
    {
        const auto* b = static_cast<const std::uint8_t*>(p);
        if (big)
        {
            // The reverse iterators walk from the last byte down to the first.
            bytes.insert(bytes.end(), std::make_reverse_iterator(b + n), std::make_reverse_iterator(b));
        }
        else
        {
            bytes.insert(bytes.end(), b, b + n);
        }
    }
    void u32(std::uint32_t v) { raw(&v, 4); }
    void u16(std::uint16_t v) { raw(&v, 2); }
    void i16(std::int16_t v) { raw(&v, 2); }
    void f32(float v) { raw(&v, 4); }
    void u8(std::uint8_t v) { bytes.push_back(v); }
    void zeros(std::size_t n) { bytes.insert(bytes.end(), n, 0); }
    // Twelve bytes per stream: a 32-bit offset and four 16-bit fields. The vertex size is repeated
    // in each descriptor, and a block whose descriptors disagree on it is refused.
    void descriptor(std::uint32_t offset, std::uint16_t attribute, std::uint16_t type, std::uint16_t count,
                    std::uint16_t vertexSize)
    {
        u32(offset);
        u16(attribute);
        u16(type);
        u16(count);
        u16(vertexSize);
    }
    // One record of 24 bytes, three scales and then three offsets. The values differ on each axis,
    // so axes in the wrong order would show.
    void scaleOffset(float s, float o)
    {
        for (int i = 0; i < 3; ++i)
            f32(s + static_cast<float>(i));
        for (int i = 0; i < 3; ++i)
            f32(o - static_cast<float>(i));
    }
};

// Uses the same pattern as SPacker::scaleOffset, and the two must stay in step for the expected
// bytes to match. The index is the attribute's value: 0 for positions, 2 for EVA_TEXCOORD1.
void setRecord(CVertexStreams& set, std::uint32_t index, float s, float o)
{
    set.getScaleOffsets()[index] = {{s, s + 1, s + 2}, {o, o - 1, o - 2}};
}

// Returns a copy, since the file and its buffer end with this function. headerSize receives what
// save returns: the number of bytes before the vertex data, or 0 when nothing was written.
Bytes saved(const CVertexStreams& streams, bool swap, std::uint32_t* headerSize = nullptr)
{
    io::CMemoryWriteFile file(0);
    const std::uint32_t size = io::save(streams, &file, swap);
    if (headerSize != nullptr)
    {
        *headerSize = size;
    }
    return Bytes(file.getBuffer(), file.getBuffer() + file.getBufferSize());
}

Bytes saved(const CPrimitiveStream& stream, bool swap)
{
    io::CMemoryWriteFile file(0);
    // Six 32-bit fields make up the header, so its size is 24 whatever the number of indices.
    EXPECT_EQ(io::save(stream, &file, swap), 24u);
    return Bytes(file.getBuffer(), file.getBuffer() + file.getBufferSize());
}

// The last false lets the pointer take over the new object's first reference. The tests keep the
// bytes alive while reading; a temporary passed within the load call itself lasts until that
// statement ends.
boost::intrusive_ptr<io::IReadFile> reader(const Bytes& bytes)
{
    return boost::intrusive_ptr<io::IReadFile>(
        new io::CMemoryReadFile(bytes.data(), static_cast<std::int32_t>(bytes.size()), "block.bin", false),
        false);
}

template <class T> T valueAt(const SVertexStream& stream, std::uint32_t vertex)
{
    T value;
    // Copied with memcpy because a value may be unaligned: with a vertex size of 18, a float at
    // offset 8 of the second vertex starts at byte 26.
    std::memcpy(&value,
                static_cast<const std::uint8_t*>(stream.Buffer->getData()) + stream.Offset +
                    vertex * stream.Stride,
                sizeof(T));
    return value;
}

// The parameter is the swap flag; true means the reverse of the host's byte order.
struct SSwapCase : ::testing::TestWithParam<bool>
{
};

// Float positions and quantised short texture coordinates: offsets 0 and
// 12, vertex size 16.
TEST_P(SSwapCase, FloatPositionsAndShortTexCoordsMatchTheFormatAndRoundTrip)
{
    const bool swap = GetParam();
    // The mask names just the texture coordinates, yet the set also has a position stream, which
    // is filled below.
    auto set = CVertexStreams::allocate(getAttributeBit(EVA_TEXCOORD0));
    const float positions[2][3] = {{1.5f, -2.0f, 3.25f}, {-0.0f, 1e-30f, 7.0f}};
    const std::int16_t uvs[2][2] = {{-32768, 1}, {32767, -2}};
    fillStream(*set, EVA_POSITION, EVAVT_FLOAT, 3, positions, 2);
    fillStream(*set, EVA_TEXCOORD0, EVAVT_SHORT, 2, uvs, 2);
    setRecord(*set, 0, 0.5f, 10.0f);
    setRecord(*set, 1, 0.25f, -4.0f);
    set->VertexCount = 2;
    EXPECT_EQ(io::getVertexStreamsStride(*set), 16u);

    SPacker expected(swap);
    // The order of a block is the stream count, the descriptors, the scale and offset records, the
    // vertex count, then the interleaved vertices.
    expected.u32(2);
    expected.descriptor(0, EVA_POSITION, EVAVT_FLOAT, 3, 16);
    expected.descriptor(12, EVA_TEXCOORD0, EVAVT_SHORT, 2, 16);
    // The position's record comes first, followed by one for each stored texture-coordinate set.
    expected.scaleOffset(0.5f, 10.0f);
    expected.scaleOffset(0.25f, -4.0f);
    expected.u32(2);
    for (int v = 0; v < 2; ++v)
    {
        for (float p : positions[v])
            expected.f32(p);
        for (std::int16_t t : uvs[v])
            expected.i16(t);
    }
    std::uint32_t headerSize = 0;
    const Bytes bytes = saved(*set, swap, &headerSize);
    // 80 bytes in all; with two vertices of 16 bytes the whole block has 112.
    EXPECT_EQ(headerSize, 4u + 2 * 12 + 24 + 24 + 4);
    ASSERT_EQ(bytes, expected.bytes);

    test::CRecordingDriver driver;
    auto file = reader(bytes);
    auto loaded = io::loadVS(file.get(), swap, &driver);
    ASSERT_NE(loaded, nullptr);
    // The loader must stop right at the end of the block, since a primitive block may follow in
    // the same file.
    EXPECT_EQ(file->getPos(), file->getSize());
    // Both streams share one interleaved buffer, so a single buffer is made.
    EXPECT_EQ(driver.createdBuffers, 1);
    EXPECT_EQ(loaded->VertexCount, 2u);
    EXPECT_EQ(loaded->AttributeMask, getAttributeBit(EVA_POSITION) | getAttributeBit(EVA_TEXCOORD0));
    // The quantised flags follow the stored value type: float positions leave theirs clear, short
    // texture coordinates set it.
    EXPECT_EQ(loaded->Flags & CVertexStreams::EVSF_QUANTIZED_POSITION, 0);
    EXPECT_NE(loaded->Flags & CVertexStreams::getQuantizedFlag(EVA_TEXCOORD0), 0);
    const SVertexStream& p = *loaded->getStream(EVA_POSITION);
    const SVertexStream& t = *loaded->getStream(EVA_TEXCOORD0);
    EXPECT_EQ(p.Buffer, t.Buffer);
    EXPECT_EQ(p.Buffer->getType(), EBT_VERTEX);
    EXPECT_EQ(p.Buffer->getSize(), 32u);
    EXPECT_EQ(t.Offset, 12u);
    EXPECT_EQ(t.Stride, 16u);
    EXPECT_EQ(t.ValueType, EVAVT_SHORT);
    EXPECT_EQ(t.ComponentCount, 2);
    for (std::uint32_t v = 0; v < 2; ++v)
    {
        const auto position = valueAt<core::vector3d<float>>(p, v);
        // Compared as bytes, because == would let -0.0f pass for 0.0f.
        EXPECT_EQ(std::memcmp(&position, positions[v], 12), 0);
        const auto uv = valueAt<core::vector2d<std::int16_t>>(t, v);
        EXPECT_EQ(uv.x, uvs[v][0]);
        EXPECT_EQ(uv.y, uvs[v][1]);
    }
    for (int r = 0; r < 2; ++r)
    {
        EXPECT_EQ(loaded->getScaleOffsets()[r].Scale, set->getScaleOffsets()[r].Scale);
        EXPECT_EQ(loaded->getScaleOffsets()[r].Offset, set->getScaleOffsets()[r].Offset);
    }
}

// Values sit at their offsets from each vertex's own start even when the
// vertex size (18) is not a multiple of every value's size.
TEST_P(SSwapCase, ValuesArePaddedFromEachVertexStart)
{
    const bool swap = GetParam();
    auto set = CVertexStreams::allocate(getAttributeBit(EVA_TEXCOORD0) | getAttributeBit(EVA_COLOR0));
    const std::int16_t positions[3][3] = {{1, 2, 3}, {-4, 5, -6}, {7, -8, 9}};
    const float uvs[3][2] = {{0.5f, 1.5f}, {2.5f, 3.5f}, {-4.5f, 5.5f}};
    const std::uint8_t colors[3][2] = {{1, 2}, {3, 4}, {5, 6}};
    fillStream(*set, EVA_POSITION, EVAVT_SHORT, 3, positions, 3);
    fillStream(*set, EVA_TEXCOORD0, EVAVT_FLOAT, 2, uvs, 3);
    fillStream(*set, EVA_COLOR0, EVAVT_UBYTE, 2, colors, 3);
    set->VertexCount = 3;
    // Three shorts end at 6, the floats move up to the next multiple of 4 and take 8 to 16, and
    // two colour bytes end the vertex at 18. No padding is added after the last value.
    EXPECT_EQ(io::getVertexStreamsStride(*set), 18u);

    SPacker expected(swap);
    expected.u32(3);
    expected.descriptor(0, EVA_POSITION, EVAVT_SHORT, 3, 18);
    expected.descriptor(8, EVA_TEXCOORD0, EVAVT_FLOAT, 2, 18);
    expected.descriptor(16, EVA_COLOR0, EVAVT_UBYTE, 2, 18);
    // Two empty records of 24 bytes, for the position and the texture coordinates; the colour has
    // none.
    expected.zeros(48);
    expected.u32(3);
    for (int v = 0; v < 3; ++v)
    {
        for (std::int16_t p : positions[v])
            expected.i16(p);
        // The gap between the positions' end at 6 and the floats at 8 is written as zeros.
        expected.zeros(2);
        for (float t : uvs[v])
            expected.f32(t);
        expected.u8(colors[v][0]);
        expected.u8(colors[v][1]);
    }
    const Bytes bytes = saved(*set, swap);
    ASSERT_EQ(bytes, expected.bytes);

    test::CRecordingDriver driver;
    auto loaded = io::loadVS(reader(bytes).get(), swap, &driver);
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(loaded->Flags & CVertexStreams::EVSF_QUANTIZED_POSITION, 0);
    EXPECT_EQ(loaded->Flags & CVertexStreams::getQuantizedFlag(EVA_TEXCOORD0), 0);
    for (std::uint32_t v = 0; v < 3; ++v)
    {
        const auto p = valueAt<core::vector3d<std::int16_t>>(*loaded->getStream(EVA_POSITION), v);
        EXPECT_EQ(p, core::vector3d<std::int16_t>(positions[v][0], positions[v][1], positions[v][2]));
        const auto t = valueAt<core::vector2d<float>>(*loaded->getStream(EVA_TEXCOORD0), v);
        EXPECT_EQ(t, core::vector2d<float>(uvs[v][0], uvs[v][1]));
        // Both colour bytes are fetched as one 16-bit value, and then compared as bytes so that
        // the host's order doesn't matter.
        const auto c = valueAt<std::uint16_t>(*loaded->getStream(EVA_COLOR0), v);
        EXPECT_EQ(std::memcmp(&c, colors[v], 2), 0);
    }
}

TEST_P(SSwapCase, StreamsWithoutBuffersAreLeftOutOnBothSides)
{
    const bool swap = GetParam();
    // A normal followed by a colour, no position data, and a first
    // texture-coordinate set without a buffer.
    auto set = CVertexStreams::allocate(getAttributeBit(EVA_TEXCOORD0) | getAttributeBit(EVA_TEXCOORD1) |
                                        getAttributeBit(EVA_NORMAL) | getAttributeBit(EVA_COLOR0));
    const float normals[2][3] = {{0, 1, 0}, {1, 0, 0}};
    const std::uint8_t colors[2][4] = {{9, 8, 7, 6}, {5, 4, 3, 2}};
    const float uvs[2][2] = {{0.125f, 0.25f}, {0.5f, 1.0f}};
    // The streams are filled in a different order from the one they are stored in: the layout
    // follows the attributes, so the texture coordinates come first.
    fillStream(*set, EVA_NORMAL, EVAVT_FLOAT, 3, normals, 2);
    fillStream(*set, EVA_COLOR0, EVAVT_UBYTE, 4, colors, 2);
    fillStream(*set, EVA_TEXCOORD1, EVAVT_FLOAT, 2, uvs, 2);
    set->VertexCount = 2;
    // Texture coordinates at 0, the normal at 8, the colour at 20.
    EXPECT_EQ(io::getVertexStreamsStride(*set), 24u);

    std::uint32_t headerSize = 0;
    const Bytes bytes = saved(*set, swap, &headerSize);
    // Three descriptors but two records: the position's record is written even when no positions
    // are stored, and the other belongs to EVA_TEXCOORD1.
    EXPECT_EQ(headerSize, 4u + 3 * 12 + 24 + 24 + 4);
    test::CRecordingDriver driver;
    auto file = reader(bytes);
    auto loaded = io::loadVS(file.get(), swap, &driver);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(file->getPos(), file->getSize());
    // The loaded set keeps a position stream without a buffer, whereas the texture-coordinate set
    // that was left out has no stream at all and its lookup gives the end pointer. Code that looks
    // up a stream has to allow for both.
    EXPECT_EQ(loaded->getStream(EVA_POSITION)->Buffer, nullptr);
    EXPECT_EQ(loaded->getStream(EVA_TEXCOORD0), loaded->getStreamsEnd());
    for (std::uint32_t v = 0; v < 2; ++v)
    {
        EXPECT_EQ(valueAt<core::vector3d<float>>(*loaded->getStream(EVA_NORMAL), v),
                  core::vector3d<float>(normals[v][0], normals[v][1], normals[v][2]));
        EXPECT_EQ(valueAt<SColor>(*loaded->getStream(EVA_COLOR0), v),
                  SColor(colors[v][0], colors[v][1], colors[v][2], colors[v][3]));
        EXPECT_EQ(valueAt<core::vector2d<float>>(*loaded->getStream(EVA_TEXCOORD1), v),
                  core::vector2d<float>(uvs[v][0], uvs[v][1]));
    }
}

// Texture-coordinate sets 1 and 3 stored without sets 0 and 2: each keeps the
// scale and offset of its own record, written in attribute order after the
// position's.
TEST_P(SSwapCase, SparseTexCoordSetsKeepTheirRecords)
{
    const bool swap = GetParam();
    // This overload makes room for four texture-coordinate sets, so records 0 to 4 can be filled
    // below.
    auto set = CVertexStreams::allocate(4, 0);
    const float positions[1][3] = {{1.0f, 2.0f, 3.0f}};
    const std::int16_t first[1][2] = {{100, -100}};
    const std::int16_t third[1][2] = {{7, 8}};
    fillStream(*set, EVA_POSITION, EVAVT_FLOAT, 3, positions, 1);
    fillStream(*set, EVA_TEXCOORD1, EVAVT_SHORT, 2, first, 1);
    fillStream(*set, EVA_TEXCOORD3, EVAVT_SHORT, 2, third, 1);
    setRecord(*set, 0, 1.0f, 0.0f);
    // Records 1 and 3 belong to sets without data. Their values, 5 and 6, must not turn up in the
    // saved bytes.
    setRecord(*set, 1, 5.0f, 5.0f);
    setRecord(*set, 2, 0.5f, 10.0f);
    setRecord(*set, 3, 6.0f, 6.0f);
    setRecord(*set, 4, 0.125f, -3.0f);
    set->VertexCount = 1;

    SPacker expected(swap);
    expected.u32(3);
    expected.descriptor(0, EVA_POSITION, EVAVT_FLOAT, 3, 20);
    expected.descriptor(12, EVA_TEXCOORD1, EVAVT_SHORT, 2, 20);
    expected.descriptor(16, EVA_TEXCOORD3, EVAVT_SHORT, 2, 20);
    // Records 0, 2 and 4 of the set, packed without gaps. The loader has to work out from the
    // descriptors which set each belongs to.
    expected.scaleOffset(1.0f, 0.0f);
    expected.scaleOffset(0.5f, 10.0f);
    expected.scaleOffset(0.125f, -3.0f);
    expected.u32(1);
    for (float p : positions[0])
        expected.f32(p);
    for (std::int16_t t : {first[0][0], first[0][1], third[0][0], third[0][1]})
        expected.i16(t);
    const Bytes bytes = saved(*set, swap);
    ASSERT_EQ(bytes, expected.bytes);

    test::CRecordingDriver driver;
    auto loaded = io::loadVS(reader(bytes).get(), swap, &driver);
    ASSERT_NE(loaded, nullptr);
    // Just two sets are stored, but set 3 needs four places. The check also guards the reads of
    // record 4 below.
    ASSERT_GE(loaded->TexCoordCount, 4);
    for (const E_VERTEX_ATTRIBUTE attribute : {EVA_TEXCOORD1, EVA_TEXCOORD3})
    {
        SCOPED_TRACE(attribute);
        EXPECT_EQ(loaded->getScaleOffsets()[attribute].Scale, set->getScaleOffsets()[attribute].Scale);
        EXPECT_EQ(loaded->getScaleOffsets()[attribute].Offset, set->getScaleOffsets()[attribute].Offset);
        EXPECT_NE(loaded->Flags & CVertexStreams::getQuantizedFlag(attribute), 0);
    }
}

// Pairs an index type with its width in bytes, which the test uses for offsets, copies and sizes.
struct SIndexCase
{
    E_INDEX_TYPE type;
    std::uint32_t size;
};

TEST_P(SSwapCase, IndexedPrimitiveStreamsRoundTripForEveryIndexType)
{
    const bool swap = GetParam();
    // The largest index, 200, fits in one byte, so the same list serves all three types. The range
    // end of 201 is exclusive.
    const std::uint32_t indices[] = {0, 1, 2, 2, 1, 3, 200, 3, 1};
    for (const SIndexCase c : {SIndexCase{EIT_8BIT, 1}, SIndexCase{EIT_16BIT, 2}, SIndexCase{EIT_32BIT, 4}})
    {
        SCOPED_TRACE(c.type);
        CPrimitiveStream stream;
        // Two unused leading indices before the stream's offset.
        stream.IndexBuffer = test::makeBuffer(11 * c.size, EBU_STATIC, EBT_INDEX);
        SPacker expected(swap);
        for (int i = 0; i < 9; ++i)
        {
            // Copies the low bytes of a 32-bit value, which come first on a little-endian host.
            std::memcpy(static_cast<std::uint8_t*>(stream.IndexBuffer->getData()) + (2 + i) * c.size,
                        &indices[i], c.size);
        }
        // The offset is in bytes, not in indices.
        stream.Offset = 2 * c.size;
        stream.IndexCount = 9;
        stream.IndexType = c.type;
        stream.PrimitiveType = EPT_TRIANGLES;
        stream.VertexStart = 0;
        stream.VertexEnd = 201;
        // Header fields in order: primitive type, index type, index count, primitive count (9 / 3
        // = 3), vertex start and vertex end.
        expected.u32(EPT_TRIANGLES);
        expected.u32(c.type);
        expected.u32(9);
        expected.u32(3);
        expected.u32(0);
        expected.u32(201);
        for (std::uint32_t index : indices)
        {
            expected.raw(&index, c.size);
        }
        const Bytes bytes = saved(stream, swap);
        ASSERT_EQ(bytes, expected.bytes);

        test::CRecordingDriver driver;
        auto loaded = io::loadPS(reader(bytes).get(), swap, &driver);
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(loaded->IndexType, c.type);
        EXPECT_EQ(loaded->IndexCount, 9u);
        // The two leading indices aren't stored, so the loaded stream starts at 0, and its data is
        // compared with the source from the source's own offset.
        EXPECT_EQ(loaded->Offset, 0u);
        EXPECT_EQ(loaded->VertexEnd, 201u);
        EXPECT_EQ(loaded->PrimitiveType, EPT_TRIANGLES);
        ASSERT_NE(loaded->IndexBuffer, nullptr);
        EXPECT_EQ(loaded->IndexBuffer->getType(), EBT_INDEX);
        EXPECT_EQ(loaded->IndexBuffer->getSize(), 9 * c.size);
        EXPECT_EQ(std::memcmp(loaded->IndexBuffer->getData(),
                              static_cast<std::uint8_t*>(stream.IndexBuffer->getData()) + stream.Offset,
                              9 * c.size),
                  0);
    }
}

TEST_P(SSwapCase, DrawsWithoutIndicesStoreTheHeaderOnly)
{
    const bool swap = GetParam();
    CPrimitiveStream stream;
    stream.PrimitiveType = EPT_TRIANGLE_STRIP;
    // A stale index type without a buffer is stored as "no indices".
    stream.IndexType = EIT_16BIT;
    // Without indices this counts vertices, and matches the range from 10 to 40.
    stream.IndexCount = 30;
    stream.VertexStart = 10;
    stream.VertexEnd = 40;
    const Bytes bytes = saved(stream, swap);
    ASSERT_EQ(bytes.size(), 24u);
    SPacker expected(swap);
    // Index type 255 stands for no indices, and 28 is the number of triangles in a strip of 30
    // vertices (30 - 2).
    for (std::uint32_t field : {4u, 255u, 30u, 28u, 10u, 40u})
    {
        expected.u32(field);
    }
    EXPECT_EQ(bytes, expected.bytes);

    test::CRecordingDriver driver;
    auto loaded = io::loadPS(reader(bytes).get(), swap, &driver);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->IndexBuffer, nullptr);
    EXPECT_EQ(loaded->IndexCount, 30u);
    // The 255 is kept as it is, so a switch over the named index types won't match it.
    EXPECT_EQ(loaded->IndexType, static_cast<E_INDEX_TYPE>(255));
    EXPECT_EQ(loaded->VertexStart, 10u);
    EXPECT_EQ(loaded->VertexEnd, 40u);
    EXPECT_EQ(driver.createdBuffers, 0);
}

TEST_P(SSwapCase, HeadersAreReadAndTheDataSkipped)
{
    const bool swap = GetParam();
    auto set = CVertexStreams::allocate(getAttributeBit(EVA_TEXCOORD0));
    // Zeros will do, as the data is skipped and just its size counts.
    const float positions[3][3] = {};
    const std::int16_t uvs[3][2] = {};
    fillStream(*set, EVA_POSITION, EVAVT_FLOAT, 3, positions, 3);
    fillStream(*set, EVA_TEXCOORD0, EVAVT_SHORT, 2, uvs, 3);
    setRecord(*set, 1, 2.0f, 3.0f);
    set->VertexCount = 3;
    CPrimitiveStream stream;
    stream.IndexBuffer = test::makeBuffer(8, EBU_STATIC, EBT_INDEX);
    stream.IndexType = EIT_16BIT;
    stream.IndexCount = 4;
    stream.PrimitiveType = EPT_LINES;
    stream.VertexEnd = 3;

    // The mesh-level reader steps over one tag byte before the vertex block. Its value isn't
    // checked: this test uses 0x5A and meshBlock uses 0.
    Bytes block{0x5A};
    const Bytes vertices = saved(*set, swap);
    const Bytes primitives = saved(stream, swap);
    block.insert(block.end(), vertices.begin(), vertices.end());
    block.insert(block.end(), primitives.begin(), primitives.end());
    // A byte that belongs to whatever comes next; the reader must stop in front of it, hence the
    // size - 1 below.
    block.push_back(0xEE);

    auto file = reader(block);
    io::SPrimitiveStreamDesc desc;
    // No driver is passed, as no buffers are made: the streams come back with their layout but a
    // null Buffer.
    auto headers = io::loadHeadersAndSkipData(file.get(), desc, swap);
    ASSERT_NE(headers, nullptr);
    EXPECT_EQ(file->getPos(), file->getSize() - 1);
    EXPECT_EQ(desc.PrimitiveType, EPT_LINES);
    EXPECT_EQ(desc.IndexType, 1u);
    EXPECT_EQ(desc.IndexCount, 4u);
    // Four indices make two lines.
    EXPECT_EQ(desc.PrimitiveCount, 2u);
    EXPECT_EQ(desc.VertexEnd, 3u);
    EXPECT_EQ(headers->VertexCount, 3u);
    const SVertexStream& t = *headers->getStream(EVA_TEXCOORD0);
    EXPECT_EQ(t.Buffer, nullptr);
    EXPECT_EQ(t.Offset, 12u);
    EXPECT_EQ(t.Stride, 16u);
    EXPECT_EQ(t.ValueType, EVAVT_SHORT);
    EXPECT_NE(headers->Flags & CVertexStreams::getQuantizedFlag(EVA_TEXCOORD0), 0);
    // Record 1 was filled from 2.0f, and each axis adds one.
    EXPECT_EQ(headers->getScaleOffsets()[1].Scale, core::vector3d<float>(2.0f, 3.0f, 4.0f));
}

// The flag becomes part of the test name, so a failure shows which byte order it belongs to.
INSTANTIATE_TEST_SUITE_P(ByteOrders, SSwapCase, ::testing::Values(false, true),
                         [](const auto& info)
                         { return info.param ? std::string("Reversed") : std::string("Native"); });

TEST(GeometryFileTest, SetsWithoutStoredStreamsAreNotWritten)
{
    auto set = CVertexStreams::allocate(getAttributeBit(EVA_NORMAL));
    set->VertexCount = 4;
    EXPECT_EQ(io::getVertexStreamsStride(*set), 0u);
    travik::test::CLogCatcher log;
    // Starts at 1 so that the 0 checked below must come from save.
    std::uint32_t headerSize = 1;
    EXPECT_TRUE(saved(*set, false, &headerSize).empty());
    EXPECT_EQ(headerSize, 0u);
    EXPECT_FALSE(log.entries.empty());
}

TEST(GeometryFileTest, DataShorterThanTheVertexCountIsNotWritten)
{
    auto set = CVertexStreams::allocate(0);
    const float positions[2][3] = {};
    fillStream(*set, EVA_POSITION, EVAVT_FLOAT, 3, positions, 2);
    // The buffer holds two vertices. Saving three would read past its end, so the whole set is
    // turned down before a byte is written.
    set->VertexCount = 3;
    travik::test::CLogCatcher log;
    std::uint32_t headerSize = 1;
    EXPECT_TRUE(saved(*set, false, &headerSize).empty());
    EXPECT_EQ(headerSize, 0u);
}

// A valid vertex block: float positions and short texture coordinates, two
// vertices; 112 bytes.
Bytes validVertexBlock()
{
    // The corruption table relies on these positions: stream count at 0, descriptors at 4 and 16,
    // records at 28 and 52, vertex count at 76 and vertices from 80. Inside a descriptor the
    // attribute is 4 bytes in, then value type at 6, component count at 8 and vertex size at 10. A
    // change here means new positions there.
    SPacker p;
    p.u32(2);
    p.descriptor(0, EVA_POSITION, EVAVT_FLOAT, 3, 16);
    p.descriptor(12, EVA_TEXCOORD0, EVAVT_SHORT, 2, 16);
    p.scaleOffset(1.0f, 0.0f);
    p.scaleOffset(1.0f, 0.0f);
    p.u32(2);
    p.zeros(32);
    return p.bytes;
}

// A valid primitive block over the two vertices of the vertex block: three
// 16-bit indices (0, 1, 1) and the vertex range 0 to 2; 30 bytes.
Bytes validPrimitiveBlock()
{
    SPacker p;
    // Six fields of 4 bytes, so the vertex range is at 16 and 20, and the indices sit at 24, 26
    // and 28.
    for (std::uint32_t field : {6u, 1u, 3u, 1u, 0u, 2u})
    {
        p.u32(field);
    }
    for (std::uint16_t index : {0, 1, 1})
    {
        p.u16(index);
    }
    return p.bytes;
}

// A mesh-buffer block: the tag byte, a vertex block and a primitive block.
Bytes meshBlock(const Bytes& vertices, const Bytes& primitives)
{
    // The braces make one element of value 0; parentheses would make an empty vector.
    Bytes block{0};
    block.insert(block.end(), vertices.begin(), vertices.end());
    block.insert(block.end(), primitives.begin(), primitives.end());
    return block;
}

// One way to damage a valid block: overwrite some bytes, cut the block short, or both.
struct SCorruption
{
    const char* what;
    // Byte position of the first replaced byte; the positions follow the layout built by the two
    // valid blocks.
    std::size_t at;
    // Little-endian values, as the valid blocks are packed without reversal. Left empty when the
    // case is just a cut.
    std::vector<std::uint8_t> bytes;
    // When non-zero, the block is cut to this many bytes.
    std::size_t cut;
    // The fault shows only once the indices are read.
    bool inIndices = false;
};

// Works on its own copy of the block. The replacement is copied without a bounds check, so at plus
// its length must stay inside the block; the cut comes after it.
Bytes corrupt(Bytes block, const SCorruption& c)
{
    std::copy(c.bytes.begin(), c.bytes.end(), block.begin() + static_cast<std::ptrdiff_t>(c.at));
    if (c.cut != 0)
    {
        block.resize(c.cut);
    }
    return block;
}

// Looks at the last entry, so other messages may come before the refusal. The ASSERT leaves just
// this helper, and the calling test goes on.
void expectRefused(const travik::test::CLogCatcher& log)
{
    ASSERT_FALSE(log.entries.empty());
    EXPECT_NE(log.entries.back().text.find("Geometry block refused"), std::string::npos) << log.joined();
}

TEST(GeometryFileTest, CorruptVertexBlocksAreRefused)
{
    test::CRecordingDriver driver;
    // The undamaged block must load first; otherwise the refusals below would prove nothing. This
    // load also accounts for the one buffer counted at the end.
    ASSERT_NE(io::loadVS(reader(validVertexBlock()).get(), false, &driver), nullptr);
    // The numbers sit close to the limits. Offset 13 is odd for a short, and 14 + 4 runs past the
    // vertex size of 16. Offset 0xFFFFFFFC is aligned, but adding 4 wraps to 0 in 32 bits, so a
    // plain 32-bit sum would let it through. Three vertices need 48 bytes where 32 are left.
    // Attribute 0 in the second descriptor repeats the position.
    const SCorruption cases[] = {
        {"no streams", 0, {0, 0, 0, 0}, 0},
        {"31 streams", 0, {31, 0, 0, 0}, 0},
        {"a huge stream count", 0, {0xFF, 0xFF, 0xFF, 0xFF}, 0},
        {"a stream count beyond the descriptors", 0, {3, 0, 0, 0}, 0},
        {"an unknown attribute", 20, {30, 0}, 0},
        {"a repeated attribute", 20, {0, 0}, 0},
        {"an unknown value type", 22, {7, 0}, 0},
        {"no components", 24, {0, 0}, 0},
        {"five components", 24, {5, 0}, 0},
        {"a misaligned offset", 16, {13, 0, 0, 0}, 0},
        {"a value past the vertex end", 16, {14, 0, 0, 0}, 0},
        {"a huge offset", 16, {0xFC, 0xFF, 0xFF, 0xFF}, 0},
        {"two vertex sizes", 26, {20, 0}, 0},
        {"a zero vertex size", 14, {0, 0}, 0},
        {"more vertices than data", 76, {3, 0, 0, 0}, 0},
        {"a huge vertex count", 76, {0xFF, 0xFF, 0xFF, 0xFF}, 0},
        {"cut in the stream count", 0, {}, 2},
        {"cut in a descriptor", 0, {}, 10},
        {"cut in the records", 0, {}, 50},
        {"cut in the vertex count", 0, {}, 78},
        {"cut in the vertex data", 0, {}, 100},
    };
    for (const SCorruption& c : cases)
    {
        SCOPED_TRACE(c.what);
        travik::test::CLogCatcher log;
        EXPECT_EQ(io::loadVS(reader(corrupt(validVertexBlock(), c)).get(), false, &driver), nullptr);
        expectRefused(log);
        io::SPrimitiveStreamDesc desc;
        Bytes block{0};
        const Bytes bad = corrupt(validVertexBlock(), c);
        block.insert(block.end(), bad.begin(), bad.end());
        const Bytes primitives = validPrimitiveBlock();
        block.insert(block.end(), primitives.begin(), primitives.end());
        // A cut block is left out here, because the primitive block appended after it would fill
        // in for the missing bytes and change the fault under test.
        if (c.cut == 0)
        {
            EXPECT_EQ(io::loadHeadersAndSkipData(reader(block).get(), desc, false), nullptr);
        }
    }
    // Still the one buffer of the valid load: a refusal has to come before a buffer is made.
    EXPECT_EQ(driver.createdBuffers, 1);
}

TEST(GeometryFileTest, CorruptPrimitiveBlocksAreRefused)
{
    test::CRecordingDriver driver;
    ASSERT_TRUE(io::loadPS(reader(validPrimitiveBlock()).get(), false, &driver).has_value());
    // The range end is exclusive, so index 2 is refused in a range from 0 to 2. A start of 1
    // leaves the first index, 0, below the range. The bytes 60 EA are index 60000. Four 16-bit
    // indices need 8 bytes where 6 are left, and 0x80000000 of them would wrap to a size of 0 in
    // 32 bits.
    const SCorruption cases[] = {
        {"an unknown primitive type", 0, {9, 0, 0, 0}, 0},
        {"index type 3", 4, {3, 0, 0, 0}, 0},
        {"index type 254", 4, {254, 0, 0, 0}, 0},
        {"a range that ends before it starts", 16, {5, 0, 0, 0}, 0},
        {"an index at the range's end", 26, {2, 0}, 0},
        {"an index below the range's start", 16, {1, 0, 0, 0}, 0, true},
        {"an index far past the range", 28, {0x60, 0xEA}, 0},
        {"more indices than data", 8, {4, 0, 0, 0}, 0},
        {"a huge index count", 8, {0, 0, 0, 0x80}, 0},
        {"cut in the header", 0, {}, 20},
        {"cut in the indices", 0, {}, 26},
    };
    for (const SCorruption& c : cases)
    {
        SCOPED_TRACE(c.what);
        travik::test::CLogCatcher log;
        EXPECT_FALSE(io::loadPS(reader(corrupt(validPrimitiveBlock(), c)).get(), false, &driver).has_value());
        expectRefused(log);

        // The indices are skipped there, unread.
        if (c.at < 24 && !c.inIndices)
        {
            io::SPrimitiveStreamDesc desc;
            const Bytes block = meshBlock(validVertexBlock(), corrupt(validPrimitiveBlock(), c));
            EXPECT_EQ(io::loadHeadersAndSkipData(reader(block).get(), desc, false), nullptr);
        }
    }
    EXPECT_EQ(driver.createdBuffers, 1);
}

// A primitive block is consistent on its own with any range; over a vertex
// block of two vertices a range ending at 3 (indexed or not) is refused by
// the mesh-level reader.
TEST(GeometryFileTest, VertexRangePastTheVertexCountIsRefused)
{
    io::SPrimitiveStreamDesc desc;
    // The plain block must pass first, which shows that the range end of 2 is allowed over two
    // vertices.
    ASSERT_NE(io::loadHeadersAndSkipData(reader(meshBlock(validVertexBlock(), validPrimitiveBlock())).get(),
                                         desc, false),
              nullptr);
    // Type 1 has 16-bit indices and 255 has none, so both kinds of draw are checked.
    for (const std::uint8_t indexType : {std::uint8_t{1}, std::uint8_t{255}})
    {
        SCOPED_TRACE(static_cast<int>(indexType));
        const Bytes primitives = corrupt(validPrimitiveBlock(), {"index type", 4, {indexType, 0, 0, 0}, 0});
        // The range end is at byte 20. With type 255 the block is also cut to its 24-byte header,
        // since no indices follow; a cut of 0 keeps it whole.
        const Bytes wide =
            corrupt(primitives, {"range end 3", 20, {3, 0, 0, 0}, indexType == 255 ? 24u : 0u});
        travik::test::CLogCatcher log;
        EXPECT_EQ(io::loadHeadersAndSkipData(reader(meshBlock(validVertexBlock(), wide)).get(), desc, false),
                  nullptr);
        expectRefused(log);
    }
}

} // namespace
} // namespace travik::video
