/*
 * Checks how an append buffer starts out, where its storage comes from, and what configuring,
 * clearing, resetting and resizing do to its streams and mappings. The fixture tests share one
 * client-only buffer on a null driver, while the storage test builds its buffers on a recording
 * driver to see which calls reach them. No geometry is appended: a test that needs a filled buffer
 * writes VertexSize and IndexSize itself, then looks at what the buffer makes of those byte
 * counts.
 */
#include "engine/batch/CAppendMeshBuffer.h"
#include "engine/batch/tests/BatchTestSupport.h"
#include "engine/testing/RecordingDriver.h"

#include <gtest/gtest.h>

#include <vector>

namespace travik::video::test
{
namespace
{

using scene::CAppendMeshBuffer;

// Both capacities are byte counts, so 120 index bytes hold 60 sixteen-bit indices. The raw pointer
// converts implicitly to the returned intrusive_ptr, which adds a reference of its own.
boost::intrusive_ptr<CAppendMeshBuffer> makeAppendBuffer(IVideoDriver& driver,
                                                         E_BUFFER_USAGE usage = EBU_CLIENT_ONLY)
{
    return new CAppendMeshBuffer(600, 120, &driver, usage, 0xFFFFFFFFu);
}

// A client-only append buffer of 600 vertex and 120 index bytes on the null
// driver.
class AppendMeshBufferTest : public ::testing::Test
{
protected:
    // Must stay declared before the buffer: the buffer's initializer uses the driver, and reverse
    // destruction order lets the buffer go first.
    CNullDriver driver{nullptr, SDriverParameters{}};
    boost::intrusive_ptr<CAppendMeshBuffer> buffer = makeAppendBuffer(driver);
};

TEST_F(AppendMeshBufferTest, StartsEmptyWithSixteenBitTriangles)
{
    // A stride of 1 rather than 0 keeps VertexSize / VertexStride defined before a layout is set.
    EXPECT_EQ(buffer->VertexStride, 1u);
    EXPECT_EQ(buffer->IndexStride, 2u);
    EXPECT_EQ(buffer->VertexSize, 0u);
    EXPECT_EQ(buffer->IndexSize, 0u);
    EXPECT_FALSE(buffer->isMapped());
    EXPECT_TRUE(buffer->ConfiguredStreams.empty());
    const CPrimitiveStream& primitives = buffer->getPrimitiveStream();
    EXPECT_EQ(primitives.IndexBuffer, buffer->IndexBuffer);
    EXPECT_EQ(primitives.IndexType, EIT_16BIT);
    EXPECT_EQ(primitives.PrimitiveType, EPT_TRIANGLES);
    // One stream per attribute, slot s feeding attribute s.
    const CVertexStreams& streams = buffer->getVertexStreams();
    ASSERT_EQ(streams.StreamCount, EVA_COUNT);
    for (std::uint8_t slot = 0; slot < EVA_COUNT; ++slot)
    {
        EXPECT_EQ(streams.getStreams()[slot].Attribute, slot);
    }
    const boost::intrusive_ptr<CVertexStreams> copy =
        buffer->allocateConfiguredVertexStreams(buffer->VertexBuffer);
    // The copy takes over configured streams, not the full set of slots, so without a layout it
    // has no streams and counts no vertices.
    EXPECT_EQ(copy->StreamCount, 0u);
    EXPECT_EQ(copy->VertexCount, 0u);
}

TEST(AppendMeshBuffer, StorageComesFromTheDriverOrAClientBlock)
{
    struct SCase
    {
        E_BUFFER_USAGE usage;
        bool clientBlock;
        std::vector<std::string> calls;
    };
    // A driver that holds storage after a bind gets no client block; a
    // client-only buffer is never bound.
    for (const SCase& c : {SCase{EBU_DYNAMIC, false, {"bind"}}, SCase{EBU_CLIENT_ONLY, true, {}}})
    {
        SCOPED_TRACE(c.usage);
        CRecordingDriver driver;
        const boost::intrusive_ptr<CAppendMeshBuffer> buffer = makeAppendBuffer(driver, c.usage);
        for (const auto& [part, capacity] :
             {std::pair{buffer->VertexBuffer, 600u}, std::pair{buffer->IndexBuffer, 120u}})
        {
            // The cast holds because the recording driver created both parts; with another driver
            // it would be undefined behaviour.
            const auto& recorded = static_cast<const CRecordingBuffer&>(*part);
            EXPECT_EQ(part->getSize(), capacity);
            EXPECT_EQ(part->getData() != nullptr, c.clientBlock);
            EXPECT_EQ(recorded.calls, c.calls);
        }
    }
}

TEST_F(AppendMeshBufferTest, ResetForgetsTheLayoutAndClearKeepsTheMapping)
{
    // The offsets pack the attributes without gaps: 12 bytes of position, 8 of texture
    // coordinates, 12 of normal and 4 of colour end at 36, the stride set below.
    buffer->configureStream(EVA_POSITION, 0, EVAVT_FLOAT, 3);
    buffer->configureStream(EVA_TEXCOORD0, 12, EVAVT_FLOAT, 2);
    buffer->configureStream(EVA_NORMAL, 20, EVAVT_FLOAT, 3);
    buffer->configureStream(EVA_COLOR0, 32, EVAVT_UBYTE, 4);
    buffer->adjustStride(36);
    // Slots and attributes share their numbers, so the list can be compared with plain attribute
    // values.
    EXPECT_EQ(buffer->ConfiguredStreams, (std::vector<std::uint8_t>{0, 1, 17, 18}));
    const SVertexStream& normal = *buffer->getVertexStreams().getStream(EVA_NORMAL);
    EXPECT_EQ(normal.Buffer, buffer->VertexBuffer);
    EXPECT_EQ(normal.Offset, 20u);
    EXPECT_EQ(normal.Stride, 36u);
    EXPECT_EQ(buffer->VertexStride, 36u);

    ASSERT_TRUE(buffer->map());
    // Stands for two vertices of 36 bytes and, on the next line, six 16-bit indices, so that clear
    // has something to forget.
    buffer->VertexSize = 72;
    buffer->IndexSize = 12;
    buffer->clear();
    EXPECT_TRUE(buffer->isMapped());
    EXPECT_EQ(buffer->VertexBuffer->getMappingCount(), 1u);
    EXPECT_EQ(buffer->VertexSize, 0u);
    EXPECT_EQ(buffer->IndexSize, 0u);

    // Unlike clear, reset gives up the mapping of both parts and detaches the configured streams
    // from the vertex buffer, so a new layout has to be configured before further use.
    buffer->reset();
    EXPECT_FALSE(buffer->isMapped());
    EXPECT_EQ(buffer->VertexBuffer->getMappingCount(), 0u);
    EXPECT_EQ(buffer->IndexBuffer->getMappingCount(), 0u);
    EXPECT_TRUE(buffer->ConfiguredStreams.empty());
    for (const E_VERTEX_ATTRIBUTE attribute : {EVA_POSITION, EVA_TEXCOORD0, EVA_NORMAL, EVA_COLOR0})
    {
        EXPECT_EQ(buffer->getVertexStreams().getStream(attribute)->Buffer, nullptr);
    }
}

TEST_F(AppendMeshBufferTest, ConfiguredStreamsReadACopyOfTheUsedVertices)
{
    buffer->configureStream(EVA_POSITION, 0, EVAVT_FLOAT, 3);
    buffer->configureStream(EVA_TEXCOORD0, 12, EVAVT_FLOAT, 2);
    buffer->configureStream(EVA_COLOR0, 20, EVAVT_UBYTE, 4);
    buffer->adjustStride(24);
    // Marks the whole capacity as used: 600 bytes at a stride of 24 give the 25 vertices expected
    // below.
    buffer->VertexSize = 600;
    const boost::intrusive_ptr<IBuffer> copy =
        driver.createBuffer(EBT_VERTEX, EBU_STATIC, 600, nullptr, true);
    const boost::intrusive_ptr<CVertexStreams> streams = buffer->allocateConfiguredVertexStreams(copy);
    EXPECT_EQ(streams->VertexCount, 25u);
    ASSERT_EQ(streams->StreamCount, 3u);
    const SVertexStream& color = *streams->getStream(EVA_COLOR0);
    EXPECT_EQ(color.Buffer, copy);
    EXPECT_EQ(color.Offset, 20u);
    EXPECT_EQ(color.ValueType, EVAVT_UBYTE);
    EXPECT_EQ(color.ComponentCount, 4u);
    EXPECT_EQ(color.Stride, 24u);
    EXPECT_TRUE(streams->isHomogeneous(streams->AttributeMask));
}

// Resizing a mapped buffer ends the mapping and replaces the storage, so pointers obtained from
// the earlier map must not be kept across it.
TEST_F(AppendMeshBufferTest, ResizeMovesTheCapacitiesWithTheBuffers)
{
    ASSERT_TRUE(buffer->map());
    buffer->resize(48, 12);
    EXPECT_FALSE(buffer->isMapped());
    EXPECT_EQ(buffer->VertexCapacity, 48u);
    EXPECT_EQ(buffer->IndexCapacity, 12u);
    EXPECT_EQ(buffer->VertexBuffer->getSize(), 48u);
    EXPECT_EQ(buffer->VertexBuffer->getData(), nullptr);
    // Nothing left to write to: the buffer cannot be mapped.
    EXPECT_FALSE(buffer->map());
    // A failed map leaves no mapping behind, so the caller has nothing to undo.
    EXPECT_EQ(buffer->VertexBuffer->getMappingCount(), 0u);
}

} // namespace
} // namespace travik::video::test
