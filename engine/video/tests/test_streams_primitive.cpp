/*
 * Checks the description of a draw range: primitive counts, index sizes, attribute lists and
 * mapping of the index buffer. The count cases set the fields of a stream and ask for the result.
 * The attribute cases write one stream to a list and read the list into another; which fields are
 * written depends on whether an index buffer is present.
 */
#include "engine/core/coreUtil.h"
#include "engine/io/attributes/CAttributes.h"
#include "engine/testing/RecordingDriver.h"
#include "engine/video/CPrimitiveStream.h"

#include <gtest/gtest.h>

#include <string>

namespace travik::video::test
{
namespace
{

TEST(PrimitiveStream, PrimitiveCountOfEveryKind)
{
    // Strips and fans spend their first indices on starting up: 4 line strip indices give 3 lines,
    // 6 fan indices give 4 triangles. A loop also counts its closing line, and lists drop the
    // remainder, 7 / 3 = 2. Too few indices give 0 instead of wrapping below zero, as do type
    // values outside the enumeration.
    const struct
    {
        E_PRIMITIVE_TYPE type;
        std::uint32_t indices;
        std::uint32_t expected;
    } cases[] = {
        {EPT_POINTS, 0, 0},
        {EPT_POINTS, 5, 5},
        {EPT_LINE_STRIP, 0, 0},
        {EPT_LINE_STRIP, 1, 0},
        {EPT_LINE_STRIP, 4, 3},
        {EPT_LINE_LOOP, 5, 5},
        {EPT_LINE_LOOP, 1, 1},
        {EPT_LINES, 5, 2},
        {EPT_LINES, 1, 0},
        {EPT_TRIANGLE_STRIP, 2, 0},
        {EPT_TRIANGLE_STRIP, 5, 3},
        {EPT_TRIANGLE_FAN, 0, 0},
        {EPT_TRIANGLE_FAN, 6, 4},
        {EPT_TRIANGLES, 0, 0},
        {EPT_TRIANGLES, 2, 0},
        {EPT_TRIANGLES, 3, 1},
        {EPT_TRIANGLES, 7, 2},
        {EPT_QUAD_STRIP, 1, 0},
        {EPT_QUAD_STRIP, 2, 0},
        {EPT_QUAD_STRIP, 3, 0},
        {EPT_QUAD_STRIP, 4, 1},
        {EPT_QUAD_STRIP, 6, 2},
        {EPT_QUADS, 7, 1},
        {EPT_QUADS, 8, 2},
        {static_cast<E_PRIMITIVE_TYPE>(9), 9, 0},
        {static_cast<E_PRIMITIVE_TYPE>(0xFFFF), 9, 0},
        {EPT_TRIANGLE_STRIP, 0xFFFFFFFFu, 0xFFFFFFFDu},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.type) + " with " + std::to_string(c.indices));
        CPrimitiveStream stream;
        stream.PrimitiveType = c.type;
        stream.IndexCount = c.indices;
        EXPECT_EQ(stream.getPrimitiveCount(), c.expected);
    }
}

TEST(PrimitiveStream, IndexSizesAndNames)
{
    EXPECT_EQ(CPrimitiveStream::getIndexTypeSize(EIT_8BIT), 1u);
    EXPECT_EQ(CPrimitiveStream::getIndexTypeSize(EIT_16BIT), 2u);
    EXPECT_EQ(CPrimitiveStream::getIndexTypeSize(EIT_32BIT), 4u);
    EXPECT_EQ(CPrimitiveStream::getIndexTypeSize(static_cast<E_INDEX_TYPE>(0xFFFF)), 0u);
    const char* const* primitives = core::getStrings<E_PRIMITIVE_TYPE>();
    EXPECT_STREQ(primitives[EPT_LINE_LOOP], "Line Loop");
    EXPECT_STREQ(primitives[EPT_QUADS], "Quads");
    EXPECT_EQ(primitives[9], nullptr);
    const char* const* indices = core::getStrings<E_INDEX_TYPE>();
    EXPECT_STREQ(indices[EIT_32BIT], "u32");
    EXPECT_EQ(indices[3], nullptr);
}

// Names come in list order, so the comparisons also fix the order in which fields are written.
std::vector<std::string> namesOf(const io::IAttributes& list)
{
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < list.getAttributeCount(); ++i)
    {
        names.emplace_back(list.getAttributeName(i));
    }
    return names;
}

TEST(PrimitiveStream, SerialisationWithoutIndices)
{
    CPrimitiveStream stream;
    stream.PrimitiveType = EPT_TRIANGLE_STRIP;
    stream.IndexCount = 6;
    stream.VertexStart = 3;
    stream.VertexEnd = 9;
    boost::intrusive_ptr<io::CAttributes> list = new io::CAttributes();
    // The new object starts with one reference and the pointer has added a second. drop() gives up
    // the first, which leaves the pointer as the sole owner.
    list->drop();
    stream.serializeAttributes(list.get(), nullptr);
    EXPECT_EQ(namesOf(*list),
              (std::vector<std::string>{"PrimitiveType", "VertexStart", "IndexCount", "PrimitiveCount"}));
    EXPECT_STREQ(list->getEnum("PrimitiveType"), "Triangle Strip");
    // Derived while writing: a strip of 6 indices has 6 - 2 = 4 triangles.
    EXPECT_EQ(list->getInt("PrimitiveCount"), 4);

    CPrimitiveStream read;
    // A marker value: VertexEnd is not in a list written without an index buffer, so reading has
    // to leave 77 in place.
    read.VertexEnd = 77;
    read.deserializeAttributes(list.get(), nullptr);
    EXPECT_EQ(read.PrimitiveType, EPT_TRIANGLE_STRIP);
    EXPECT_EQ(read.IndexCount, 6u);
    EXPECT_EQ(read.VertexStart, 3u);
    EXPECT_EQ(read.VertexEnd, 77u);
}

TEST(PrimitiveStream, SerialisationWithIndices)
{
    CPrimitiveStream stream;
    stream.IndexBuffer = makeBuffer(64, EBU_STATIC, EBT_INDEX);
    stream.PrimitiveType = EPT_TRIANGLES;
    stream.IndexType = EIT_32BIT;
    stream.Offset = 8;
    stream.IndexCount = 12;
    stream.VertexStart = 2;
    stream.VertexEnd = 40;
    boost::intrusive_ptr<io::CAttributes> list = new io::CAttributes();
    list->drop();
    stream.serializeAttributes(list.get(), nullptr);
    EXPECT_EQ(namesOf(*list), (std::vector<std::string>{"PrimitiveType", "IndexType", "Offset", "IndexCount",
                                                        "PrimitiveCount", "VertexStart", "VertexEnd"}));
    EXPECT_STREQ(list->getEnum("IndexType"), "u32");

    CPrimitiveStream read;
    // The list carries no buffer, so one is attached before the index fields are read.
    read.IndexBuffer = stream.IndexBuffer;
    read.deserializeAttributes(list.get(), nullptr);
    EXPECT_EQ(read.PrimitiveType, EPT_TRIANGLES);
    EXPECT_EQ(read.IndexType, EIT_32BIT);
    EXPECT_EQ(read.Offset, 8u);
    EXPECT_EQ(read.IndexCount, 12u);
    EXPECT_EQ(read.VertexStart, 2u);
    EXPECT_EQ(read.VertexEnd, 40u);

    // Absent index fields keep their values; an unknown primitive name reads
    // as no type, which counts no primitive.
    boost::intrusive_ptr<io::CAttributes> partial = new io::CAttributes();
    partial->drop();
    partial->addString("PrimitiveType", "Hexagons", false);
    partial->addInt("IndexCount", 9, false);
    read.deserializeAttributes(partial.get(), nullptr);
    EXPECT_EQ(read.PrimitiveType, 0xFFFF);
    EXPECT_EQ(read.getPrimitiveCount(), 0u);
    EXPECT_EQ(read.IndexCount, 9u);
    // VertexStart differs from the fields below: when absent it reads as 0 and does not keep its
    // 2.
    EXPECT_EQ(read.VertexStart, 0u);
    EXPECT_EQ(read.VertexEnd, 40u);
    EXPECT_EQ(read.Offset, 8u);
    EXPECT_EQ(read.IndexType, EIT_32BIT);
}

TEST(PrimitiveStream, ScopedIndexMapping)
{
    CPrimitiveStream stream;
    {
        const CPrimitiveStream::SMapBuffer<unsigned short> none(stream, EBMA_WRITE);
        EXPECT_EQ(none.get(), nullptr);
    }
    boost::intrusive_ptr<CRecordingBuffer> indices = makeBuffer(16, EBU_STATIC, EBT_INDEX);
    stream.IndexBuffer = indices;
    // The offset counts bytes, not indices: the mapping starts at byte 4, where the third 16-bit
    // index lies.
    stream.Offset = 4;
    {
        const CPrimitiveStream::SMapBuffer<unsigned short> map(stream, EBMA_WRITE_CLIENT);
        map.get()[0] = 0xBEEF;
    }
    EXPECT_EQ(indices->getMappingState(), 0);
    const auto* bytes = static_cast<const std::uint8_t*>(indices->getData());
    // The low byte of 0xBEEF comes first, as on a little-endian machine.
    EXPECT_EQ(bytes[4], 0xEF);
    EXPECT_EQ(bytes[5], 0xBE);
    const CPrimitiveStream& readOnly = stream;
    // Stays open until the end of the test, hence the count of 1. Being declared last, it is
    // released before the stream and the buffer are destroyed.
    const CPrimitiveStream::SMapBuffer<unsigned short const> map(readOnly, EBRMA_READ);
    EXPECT_EQ(map.get()[0], 0xBEEF);
    EXPECT_EQ(indices->getMappingCount(), 1);
}

} // namespace
} // namespace travik::video::test
