/*
 * Pins down how a set of vertex streams is allocated, given buffers, searched, copied and
 * measured. The cases build sets with CVertexStreams::allocate, fill them through setupStreams,
 * setStreams or direct writes to a stream, and read back streams, flags, masks and reference
 * counts. floatPositions and setPositions supply position data for the copy and bounding box
 * cases, with recording buffers whose mappings and dirty flags can be inspected. Direct writes
 * leave the set's flags as they were, so the homogeneity case calls the update methods itself
 * before it looks at them.
 */
#include "engine/testing/LogCatcher.h"
#include "engine/testing/RecordingDriver.h"
#include "engine/video/CVertexStreams.h"

#include <gtest/gtest.h>

#include <cstring>

namespace travik::video::test
{
namespace
{

// Walks the half-open range from getStreams() to getStreamsEnd(), so the result keeps storage
// order and comparing vectors checks order as well as membership.
std::vector<E_VERTEX_ATTRIBUTE> attributesOf(const CVertexStreams& set)
{
    std::vector<E_VERTEX_ATTRIBUTE> result;
    for (const SVertexStream* s = set.getStreams(); s != set.getStreamsEnd(); ++s)
    {
        result.push_back(s->Attribute);
    }
    return result;
}

TEST(VertexStreams, AllocateFromMasks)
{
    // The position is part of a set even when the mask is 0: one stream results, and AttributeMask
    // reads 1, the position bit.
    boost::intrusive_ptr<CVertexStreams> onlyPosition = CVertexStreams::allocate(0u);
    EXPECT_EQ(onlyPosition->getReferenceCount(), 1);
    EXPECT_EQ(attributesOf(*onlyPosition), std::vector<E_VERTEX_ATTRIBUTE>{EVA_POSITION});
    EXPECT_EQ(onlyPosition->TexCoordCount, 0);
    EXPECT_EQ(onlyPosition->AttributeMask, 1u);
    EXPECT_EQ(onlyPosition->Flags, CVertexStreams::EVSF_HOMOGENEOUS | CVertexStreams::EVSF_CLIENT_DATA);
    EXPECT_EQ(onlyPosition->getScaleOffsets()[0].Scale, core::vector3d<float>(0, 0, 0));

    const std::uint32_t mask = getAttributeBit(EVA_POSITION) | getAttributeBit(EVA_TEXCOORD0) |
                               getAttributeBit(EVA_TEXCOORD1) | getAttributeBit(EVA_COLOR0);
    boost::intrusive_ptr<CVertexStreams> set = CVertexStreams::allocate(mask);
    EXPECT_EQ(attributesOf(*set),
              (std::vector<E_VERTEX_ATTRIBUTE>{EVA_POSITION, EVA_TEXCOORD0, EVA_TEXCOORD1, EVA_COLOR0}));
    EXPECT_EQ(set->TexCoordCount, 2);
    EXPECT_EQ(set->StreamCount, 4);
    EXPECT_EQ(set->VertexCount, 0u);
    // The scale and offset records start where the fourth stream ends, so StreamCount decides
    // where they lie.
    EXPECT_EQ(reinterpret_cast<const void*>(set->getScaleOffsets()),
              reinterpret_cast<const void*>(set->getStreams() + 4));
    for (const SVertexStream* s = set->getStreams(); s != set->getStreamsEnd(); ++s)
    {
        EXPECT_EQ(s->Buffer, nullptr);
        EXPECT_EQ(s->ValueType, EVAVT_NONE);
        EXPECT_EQ(s->ComponentCount, 0);
    }

    // The count form drops bits 30 and 31 and adds the first texture
    // coordinates.
    boost::intrusive_ptr<CVertexStreams> counted =
        CVertexStreams::allocate(std::uint8_t{3}, 0xC0000000u | getAttributeBit(EVA_NORMAL));
    // Count 3 contributes texture coordinates 0 to 2 and the position is added by itself. That
    // gives bits 0 to 3 plus bit 17 for the normal: 0xF + 0x20000 = 0x2000F.
    EXPECT_EQ(attributesOf(*counted),
              (std::vector<E_VERTEX_ATTRIBUTE>{EVA_POSITION, EVA_TEXCOORD0, EVA_TEXCOORD1, EVA_TEXCOORD2,
                                               EVA_NORMAL}));
    EXPECT_EQ(counted->TexCoordCount, 3);
    EXPECT_EQ(counted->AttributeMask, 0x2000Fu);
}

TEST(VertexStreams, InterleavedLayout)
{
    const std::uint32_t all = getAttributeBit(EVA_POSITION) | getAttributeBit(EVA_TEXCOORD0) |
                              getAttributeBit(EVA_NORMAL) | getAttributeBit(EVA_COLOR0);
    boost::intrusive_ptr<CVertexStreams> set = CVertexStreams::allocate(all);
    // Clears the homogeneous flag that allocate sets, so the flag found after setupStreams must
    // come from setupStreams.
    set->updateHomogeneityInternal(true);
    boost::intrusive_ptr<IBuffer> buffer = makeBuffer(96);
    const std::uint32_t used =
        getAttributeBit(EVA_POSITION) | getAttributeBit(EVA_TEXCOORD0) | getAttributeBit(EVA_COLOR0);
    // Attributes are packed in stream order with their default formats: position at 0 with 12
    // bytes, texture coordinate at 12 with 8, colour at 20 with 4, so the returned stride is 24.
    // The normal was not asked for and takes no space.
    EXPECT_EQ(set->setupStreams(buffer, used), 24);
    struct SExpect
    {
        E_VERTEX_ATTRIBUTE attribute;
        std::uint32_t offset;
        E_VERTEX_ATTRIBUTE_VALUE_TYPE type;
        std::uint16_t components;
        std::uint16_t stride;
        bool hasBuffer;
    };
    const SExpect expected[] = {{EVA_POSITION, 0, EVAVT_FLOAT, 3, 24, true},
                                {EVA_TEXCOORD0, 12, EVAVT_FLOAT, 2, 24, true},
                                {EVA_NORMAL, 0, EVAVT_NONE, 0, 0, false},
                                {EVA_COLOR0, 20, EVAVT_UBYTE, 4, 24, true}};
    // The table has one row for each stream in storage order, so the pointer can advance in step
    // with the loop.
    const SVertexStream* s = set->getStreams();
    for (const SExpect& e : expected)
    {
        SCOPED_TRACE(e.attribute);
        EXPECT_EQ(s->Attribute, e.attribute);
        EXPECT_EQ(s->Offset, e.offset);
        EXPECT_EQ(s->ValueType, e.type);
        EXPECT_EQ(s->ComponentCount, e.components);
        EXPECT_EQ(s->Stride, e.stride);
        EXPECT_EQ(s->Buffer == buffer, e.hasBuffer);
        EXPECT_EQ(s->Buffer == nullptr, !e.hasBuffer);
        ++s;
    }
    // The normal without a buffer does not spoil the flag, and the active mask leaves it out.
    EXPECT_TRUE(set->Flags & CVertexStreams::EVSF_HOMOGENEOUS);
    EXPECT_EQ(set->getActiveAttributeMask(), used);
    EXPECT_TRUE(set->isHomogeneous(used));
    // One reference is the local pointer, three belong to the streams that use the buffer.
    EXPECT_EQ(buffer->getReferenceCount(), 4);
}

TEST(VertexStreams, SetupFromRecords)
{
    boost::intrusive_ptr<CVertexStreams> set =
        CVertexStreams::allocate(getAttributeBit(EVA_TEXCOORD0) | getAttributeBit(EVA_NORMAL));
    boost::intrusive_ptr<IBuffer> a = makeBuffer(64);
    boost::intrusive_ptr<IBuffer> b = makeBuffer(64);
    SVertexStreamData records[3];
    records[0] = {a, 4, EVAVT_FLOAT, 3, 12};
    records[1] = {b, 0, EVAVT_SHORT, 2, 4};
    records[2] = {a, 8, EVAVT_BYTE, 3, 4};
    // The normal is not in the set's mask request; bit 20 is not in the set.
    const std::uint32_t request =
        getAttributeBit(EVA_POSITION) | getAttributeBit(EVA_TEXCOORD0) | getAttributeBit(EVA_TANGENT0);
    EXPECT_EQ(set->setupStreams(records, request, false),
              getAttributeBit(EVA_POSITION) | getAttributeBit(EVA_TEXCOORD0));
    // A stream takes buffer, offset, type, component count and stride from its record as they are.
    // The texture coordinate becomes two shorts here, not the default two floats.
    const SVertexStream* s = set->getStreams();
    EXPECT_EQ(s[0].Buffer, a);
    EXPECT_EQ(s[0].Offset, 4u);
    EXPECT_EQ(s[0].Stride, 12);
    EXPECT_EQ(s[1].Buffer, b);
    EXPECT_EQ(s[1].ValueType, EVAVT_SHORT);
    EXPECT_EQ(s[1].ComponentCount, 2);
    EXPECT_EQ(s[2].Buffer, nullptr);
    EXPECT_EQ(s[2].ValueType, EVAVT_NONE);
    // Position reads from a and the texture coordinate from b: two neighbours with different
    // buffers.
    EXPECT_FALSE(set->Flags & CVertexStreams::EVSF_HOMOGENEOUS);

    // The texture coordinate is left out this time and has to lose buffer b from the first call,
    // or it would still differ from the position and the flag would stay clear.
    set->setupStreams(records, getAttributeBit(EVA_POSITION) | getAttributeBit(EVA_NORMAL), false);
    EXPECT_TRUE(set->Flags & CVertexStreams::EVSF_HOMOGENEOUS);
    // The same request with true as last argument clears the flag whatever the buffers are.
    set->setupStreams(records, getAttributeBit(EVA_POSITION) | getAttributeBit(EVA_NORMAL), true);
    EXPECT_FALSE(set->Flags & CVertexStreams::EVSF_HOMOGENEOUS);
}

TEST(VertexStreams, SetStreamsReferToAnotherSet)
{
    const std::uint32_t mask =
        getAttributeBit(EVA_POSITION) | getAttributeBit(EVA_TEXCOORD0) | getAttributeBit(EVA_COLOR0);
    boost::intrusive_ptr<CVertexStreams> source = CVertexStreams::allocate(mask);
    boost::intrusive_ptr<IBuffer> buffer = makeBuffer(240);
    source->setupStreams(buffer, mask);
    boost::intrusive_ptr<CVertexStreams> target =
        CVertexStreams::allocate(getAttributeBit(EVA_COLOR0) | getAttributeBit(EVA_NORMAL));
    // Only attributes present in both sets are taken over, so the all-ones mask yields position
    // and colour. The -48 is added to the source offsets, here two vertices of 24 bytes back.
    const std::uint32_t set = target->setStreams(*source, 0xFFFFFFFFu, -48, false);
    EXPECT_EQ(set, getAttributeBit(EVA_POSITION) | getAttributeBit(EVA_COLOR0));
    const SVertexStream* colour = target->getStream(EVA_COLOR0);
    ASSERT_NE(colour, target->getStreamsEnd());
    EXPECT_EQ(colour->Buffer, buffer);
    // Offsets are unsigned: 20 - 48 wraps to 4294967268, and adding 48 later wraps back to 20. A
    // negative shift is therefore usable as long as the final sum is in range.
    EXPECT_EQ(colour->Offset, 20u - 48u);
    EXPECT_EQ(colour->Stride, 24);
    EXPECT_EQ(colour->ValueType, EVAVT_UBYTE);
    EXPECT_EQ(target->getStream(EVA_NORMAL)->Buffer, nullptr);
    EXPECT_TRUE(target->Flags & CVertexStreams::EVSF_HOMOGENEOUS);

    target->addOffset(48);
    EXPECT_EQ(colour->Offset, 20u);
    EXPECT_EQ(target->getStream(EVA_POSITION)->Offset, 0u);
    // A missing attribute gives getStreamsEnd(), so a result has to be compared with the end
    // before it is used.
    EXPECT_EQ(target->getStream(EVA_TEXCOORD0), target->getStreamsEnd());
}

TEST(VertexStreams, GetStreamFromAHint)
{
    const std::uint32_t mask =
        getAttributeBit(EVA_POSITION) | getAttributeBit(EVA_TEXCOORD0) | getAttributeBit(EVA_COLOR0);
    boost::intrusive_ptr<CVertexStreams> set = CVertexStreams::allocate(mask);
    SVertexStream* colour = set->getStream(EVA_COLOR0);
    EXPECT_EQ(colour, set->getStreams() + 2);
    // The search covers only the range it is given: starting at the colour, it does not turn back
    // to the earlier texture coordinate.
    EXPECT_EQ(set->getStream(EVA_TEXCOORD0, colour, set->getStreamsEnd()), set->getStreamsEnd());
    // The range stops just before the colour. The miss is reported as the end of the set, not as
    // the end of the range, which would be the colour stream itself.
    EXPECT_EQ(set->getStream(EVA_COLOR0, set->getStreams(), colour), set->getStreamsEnd());
    EXPECT_EQ(set->getStream(EVA_NORMAL), set->getStreamsEnd());
}

// Three float positions in a buffer of their own.
boost::intrusive_ptr<CRecordingBuffer> floatPositions(const std::vector<float>& values)
{
    // The values are copied to the heap because the vector is often a temporary, while the buffer
    // needs bytes that last.
    auto* bytes = new std::uint8_t[values.size() * sizeof(float)];
    std::memcpy(bytes, values.data(), values.size() * sizeof(float));
    return new CRecordingBuffer(EBT_VERTEX, EBU_STATIC,
                                static_cast<std::uint32_t>(values.size() * sizeof(float)), bytes, true);
}

void setPositions(CVertexStreams& set, boost::intrusive_ptr<IBuffer> buffer,
                  E_VERTEX_ATTRIBUTE_VALUE_TYPE type, std::uint16_t components)
{
    // allocate puts the position first whatever the mask, so the first stream can be written
    // without a search.
    SVertexStream& position = *set.getStreams();
    position.Buffer = std::move(buffer);
    position.ValueType = type;
    position.ComponentCount = components;
    // Tightly packed: three floats give a stride of 12. The offset is left alone.
    position.Stride = static_cast<std::uint16_t>(components * detail::getValueTypeSize(type));
}

TEST(VertexStreams, CopyStreamsBetweenSets)
{
    boost::intrusive_ptr<CVertexStreams> from = CVertexStreams::allocate(getAttributeBit(EVA_COLOR0));
    boost::intrusive_ptr<CVertexStreams> to = CVertexStreams::allocate(getAttributeBit(EVA_COLOR0));
    setPositions(*from, floatPositions({1, 2, 3, 4, 5, 6, 7, 8, 9}), EVAVT_FLOAT, 3);
    boost::intrusive_ptr<CRecordingBuffer> target = floatPositions(std::vector<float>(12, 0.0f));
    // Binding with false keeps the client copy, which getData() reads below.
    target->bindImpl(false);
    setPositions(*to, target, EVAVT_FLOAT, 3);
    // Colours have no buffers on either side: skipped and reported.
    EXPECT_EQ(to->copyStreams(*from, 1, 3, 2, 0xFFFFFFFFu), getAttributeBit(EVA_POSITION));
    // The arguments 1, 3, 2 mean source vertices 1 up to but not including 3, written from target
    // vertex 2 on. The values 4 to 9 land at indices 6 to 11, and the first two target vertices
    // stay zero.
    const auto* copied = static_cast<const float*>(target->getData());
    EXPECT_EQ(std::vector<float>(copied, copied + 12),
              (std::vector<float>{0, 0, 0, 0, 0, 0, 4, 5, 6, 7, 8, 9}));
    // Writing must leave the dirty flag behind, but no open mapping.
    EXPECT_TRUE(target->hasFlags(EBF_DIRTY));
    EXPECT_EQ(target->getMappingState(), 0);

    // A range past the end of either buffer copies nothing.
    const travik::test::CLogCatcher log;
    // End 4 exceeds the 3 source vertices. In the next call the source range fits, but 3 vertices
    // from target vertex 2 on need room for 5 where there are 4.
    EXPECT_EQ(to->copyStreams(*from, 1, 4, 0, getAttributeBit(EVA_POSITION)), 0u);
    EXPECT_EQ(to->copyStreams(*from, 0, 3, 2, getAttributeBit(EVA_POSITION)), 0u);
    EXPECT_EQ(copied[0], 0.0f);

    // The 36 bytes hold 3 vertices, so the range fits and only the value type differs: floats are
    // not converted to ints.
    boost::intrusive_ptr<CVertexStreams> ints = CVertexStreams::allocate(0u);
    setPositions(*ints, makeBuffer(36), EVAVT_INT, 3);
    EXPECT_EQ(ints->copyStreams(*from, 0, 3, 0, getAttributeBit(EVA_POSITION)), 0u);
}

TEST(VertexStreams, CopyStreamWithoutClientData)
{
    boost::intrusive_ptr<CVertexStreams> from = CVertexStreams::allocate(0u);
    boost::intrusive_ptr<CVertexStreams> to = CVertexStreams::allocate(0u);
    setPositions(*from, floatPositions({1, 2, 3}), EVAVT_FLOAT, 3);
    // A buffer with a size but neither a client copy nor a driver object.
    boost::intrusive_ptr<CRecordingBuffer> released =
        new CRecordingBuffer(EBT_VERTEX, EBU_STATIC, 12, nullptr, true);
    // One vertex of 12 bytes fits the stated size, so the range is valid and the copy fails only
    // because the target has no memory to map. Neither buffer may stay mapped afterwards.
    setPositions(*to, released, EVAVT_FLOAT, 3);
    const travik::test::CLogCatcher log;
    EXPECT_EQ(to->copyStreams(*from, 0, 1, 0, 1u), 0u);
    EXPECT_EQ(released->getMappingState(), 0);
    EXPECT_EQ(from->getStreams()->Buffer->getMappingState(), 0);
    EXPECT_FALSE(log.entries.empty());
}

// The stream is both source and target, so one buffer is read and written in the same copy, and it
// must still end up dirty.
TEST(VertexStreams, CopyWithinOneBufferMarksItDirty)
{
    boost::intrusive_ptr<CVertexStreams> set = CVertexStreams::allocate(0u);
    boost::intrusive_ptr<CRecordingBuffer> buffer = floatPositions({1, 2, 3, 4, 5, 6, 7, 8, 9});
    buffer->bindImpl(false);
    setPositions(*set, buffer, EVAVT_FLOAT, 3);
    SVertexStream& position = *set->getStreams();
    // Source vertices 0 up to 1 go to vertex 2, so 1, 2, 3 replace 7, 8, 9.
    EXPECT_TRUE(position.copyStream(position, 0, 1, 2));
    const auto* values = static_cast<const float*>(buffer->getData());
    EXPECT_EQ(std::vector<float>(values, values + 9), (std::vector<float>{1, 2, 3, 4, 5, 6, 1, 2, 3}));
    EXPECT_TRUE(buffer->hasFlags(EBF_DIRTY));
}

TEST(VertexStreams, Homogeneity)
{
    const std::uint32_t mask =
        getAttributeBit(EVA_POSITION) | getAttributeBit(EVA_TEXCOORD0) | getAttributeBit(EVA_NORMAL);
    boost::intrusive_ptr<CVertexStreams> set = CVertexStreams::allocate(mask);
    boost::intrusive_ptr<CRecordingBuffer> a = makeBuffer(8);
    boost::intrusive_ptr<CRecordingBuffer> b = makeBuffer(8);
    set->getStreams()[0].Buffer = a;
    set->getStreams()[2].Buffer = b;
    // With false, the update accepts a, none, b although a and b differ, because the stream
    // without a buffer lies between them. isHomogeneous refuses the same three, so the flag and
    // the query are not interchangeable.
    set->updateHomogeneityInternal(false);
    EXPECT_TRUE(set->Flags & CVertexStreams::EVSF_HOMOGENEOUS);
    EXPECT_FALSE(set->isHomogeneous(mask));
    EXPECT_TRUE(set->isHomogeneous(getAttributeBit(EVA_POSITION) | getAttributeBit(EVA_TEXCOORD0) |
                                   getAttributeBit(EVA_TANGENT0)) == false);
    // A stream without a buffer ahead of the first buffer does not count against the query: none,
    // b passes.
    EXPECT_TRUE(set->isHomogeneous(getAttributeBit(EVA_TEXCOORD0) | getAttributeBit(EVA_NORMAL)));
    set->updateHomogeneityInternal(true);
    EXPECT_FALSE(set->Flags & CVertexStreams::EVSF_HOMOGENEOUS);

    // Now a and b are direct neighbours and the comparison fails.
    set->getStreams()[1].Buffer = b;
    set->updateHomogeneityInternal(false);
    EXPECT_FALSE(set->Flags & CVertexStreams::EVSF_HOMOGENEOUS);

    set->getStreams()[1].Buffer = a;
    // Binding with true releases b's client copy. One such stream is enough to clear the client
    // data flag of the set, and a next to b clears the homogeneous flag as well.
    b->bindImpl(true);
    set->updateStates(false);
    EXPECT_EQ(set->Flags & 3, 0);
    // With b gone from the set both conditions hold again, and mask 3 picks out their two bits.
    // The update with true then clears the homogeneous bit although all three streams use a.
    set->getStreams()[2].Buffer = a;
    set->updateStates(false);
    EXPECT_EQ(set->Flags & 3, 3);
    set->updateStates(true);
    EXPECT_EQ(set->Flags & 3, CVertexStreams::EVSF_CLIENT_DATA);
}

TEST(VertexStreams, QuantisationRecordsAndClone)
{
    const std::uint32_t mask =
        getAttributeBit(EVA_POSITION) | getAttributeBit(EVA_TEXCOORD0) | getAttributeBit(EVA_COLOR0);
    boost::intrusive_ptr<CVertexStreams> set = CVertexStreams::allocate(mask);
    boost::intrusive_ptr<IBuffer> buffer = makeBuffer(48);
    set->setupStreams(buffer, mask);
    set->VertexCount = 2;
    // Record 0 belongs to the position, record 1 to texture coordinate 0. A record and its
    // quantised flag are stored apart, so both are set here and both must reach the clone.
    set->getScaleOffsets()[1] = {{0.5f, 0.25f, 1}, {1, 2, 3}};
    set->Flags |= CVertexStreams::getQuantizedFlag(EVA_TEXCOORD0);
    EXPECT_EQ(CVertexStreams::getQuantizedFlag(EVA_TEXCOORD0), 0x0008);

    boost::intrusive_ptr<CVertexStreams> copy = set->clone();
    EXPECT_NE(copy, set);
    EXPECT_EQ(copy->Flags, set->Flags);
    EXPECT_EQ(copy->VertexCount, 2u);
    EXPECT_EQ(copy->TexCoordCount, 1);
    EXPECT_EQ(copy->getScaleOffsets()[1].Scale, core::vector3d<float>(0.5f, 0.25f, 1));
    EXPECT_EQ(copy->getScaleOffsets()[1].Offset, core::vector3d<float>(1, 2, 3));
    EXPECT_EQ(copy->getStream(EVA_COLOR0)->Offset, 20u);
    // One local pointer, three streams of the original and three of the clone: the clone shares
    // the buffer but holds its own references. Dropping the original leaves 4, dropping the clone
    // leaves 1.
    EXPECT_EQ(buffer->getReferenceCount(), 7);
    set = nullptr;
    EXPECT_EQ(buffer->getReferenceCount(), 4);
    copy = nullptr;
    EXPECT_EQ(buffer->getReferenceCount(), 1);
}

TEST(VertexStreams, AllocateCopiesStreamsAndRecords)
{
    boost::intrusive_ptr<IBuffer> buffer = makeBuffer(8);
    SVertexStream streams[2];
    streams[0].Buffer = buffer;
    streams[0].Attribute = EVA_POSITION;
    streams[0].ValueType = EVAVT_SHORT;
    streams[0].ComponentCount = 3;
    streams[1].Attribute = EVA_NORMAL;
    const CVertexStreams::SScaleOffset records[1] = {{{2, 2, 2}, {0, 1, 0}}};
    boost::intrusive_ptr<CVertexStreams> set = CVertexStreams::allocate(
        5, getAttributeBit(EVA_POSITION) | getAttributeBit(EVA_NORMAL), 0, 2, streams, records);
    EXPECT_EQ(set->VertexCount, 5u);
    EXPECT_EQ(set->getStreams()[0].Buffer, buffer);
    EXPECT_EQ(set->getStreams()[0].ValueType, EVAVT_SHORT);
    EXPECT_EQ(set->getStreams()[1].Attribute, EVA_NORMAL);
    EXPECT_EQ(set->getScaleOffsets()[0].Offset, core::vector3d<float>(0, 1, 0));
    // The local pointer, the caller's streams[0] and the stream in the set each hold a reference.
    EXPECT_EQ(buffer->getReferenceCount(), 3);
}

TEST(VertexStreams, TypedScopedMappings)
{
    boost::intrusive_ptr<CVertexStreams> set = CVertexStreams::allocate(getAttributeBit(EVA_COLOR0));
    boost::intrusive_ptr<CRecordingBuffer> buffer = makeBuffer(32);
    buffer->bindImpl(false);
    // Without a texture coordinate the colour follows the position at byte 12. The stride is 16,
    // so 32 bytes hold two vertices.
    set->setupStreams(buffer, getAttributeBit(EVA_POSITION) | getAttributeBit(EVA_COLOR0));
    SVertexStream& colours = *set->getStream(EVA_COLOR0);
    {
        const SVertexStream::SMapBuffer<SColor> map(colours, EBMA_WRITE_CLIENT);
        ASSERT_NE(map.get(), nullptr);
        // get() already includes the stream's offset, so index 0 is the colour of vertex 0.
        map.get()[0] = SColor(0x11223344u);
        EXPECT_EQ(buffer->getMappingCount(), 1);
    }
    EXPECT_EQ(buffer->getMappingState(), 0);
    EXPECT_TRUE(buffer->hasFlags(EBF_DIRTY));
    const auto* bytes = static_cast<const std::uint8_t*>(buffer->getData());
    // The 32-bit colour lies low byte first, as on a little-endian machine: 0x44 at byte 12, 0x11
    // at byte 15.
    EXPECT_EQ(bytes[12], 0x44);
    EXPECT_EQ(bytes[15], 0x11);
    {
        const SVertexStream& readOnly = colours;
        const SVertexStream::SMapBuffer<const SColor> map(readOnly, EBRMA_READ_CLIENT);
        EXPECT_EQ(map.get()[0].color, 0x11223344u);
    }
    // A stream without a buffer gives a null mapping, and leaving the scope with it has to work
    // too.
    SVertexStream empty;
    const SVertexStream::SMapBuffer<core::vector3d<float>> nothing(empty, EBMA_WRITE);
    EXPECT_EQ(nothing.get(), nullptr);
}

// One row for computeBoundingBox: raw bytes and the format to read them with. The expected box
// lists the lower corner first, then the upper one.
struct SBoxCase
{
    const char* name;
    std::vector<std::uint8_t> bytes;
    E_VERTEX_ATTRIBUTE_VALUE_TYPE type;
    std::uint32_t components;
    std::uint32_t stride;
    std::uint32_t vertices;
    core::aabbox3d<float> expected;
};

std::vector<std::uint8_t> bytesOf(const std::vector<float>& values)
{
    std::vector<std::uint8_t> bytes(values.size() * sizeof(float));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// Serves the unsigned rows too, since the bytes are copied unchanged: -1 has the same bytes as
// 65535.
std::vector<std::uint8_t> shortBytes(const std::vector<std::int16_t>& values)
{
    std::vector<std::uint8_t> bytes(values.size() * sizeof(std::int16_t));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

TEST(VertexStreams, BoundingBoxOfTypedData)
{
    // The two byte rows share their data: 0x80 is -128 when signed, the lower x, and 128 when
    // unsigned, the upper x. No vertices give a zero box, and stride 0 reads the first vertex
    // again instead of moving on.
    const std::vector<SBoxCase> cases = {
        {"float", bytesOf({1, -2, 3, -4, 5, 0.5f}), EVAVT_FLOAT, 3, 12, 2, {-4, -2, 0.5f, 1, 5, 3}},
        {"two components give z 0", bytesOf({1, 9, -3, 2}), EVAVT_FLOAT, 2, 8, 2, {-3, 2, 0, 1, 9, 0}},
        {"fourth component ignored",
         bytesOf({1, 1, 1, 100, 2, 2, 2, -100}),
         EVAVT_FLOAT,
         4,
         16,
         2,
         {1, 1, 1, 2, 2, 2}},
        {"signed bytes", {0x80, 0x7F, 0x01, 0x00}, EVAVT_BYTE, 2, 2, 2, {-128, 0, 0, 1, 127, 0}},
        {"unsigned bytes", {0x80, 0x7F, 0x01, 0x00}, EVAVT_UBYTE, 2, 2, 2, {1, 0, 0, 128, 127, 0}},
        {"shorts",
         shortBytes(std::vector<std::int16_t>{-300, 5, 7, 300, -5, -7}),
         EVAVT_SHORT,
         3,
         6,
         2,
         {-300, -5, -7, 300, 5, 7}},
        {"unsigned shorts",
         shortBytes(std::vector<std::int16_t>{-1, 5, 7, 1, 5, 7}),
         EVAVT_USHORT,
         3,
         6,
         2,
         {1, 5, 7, 65535, 5, 7}},
        {"stride 0 reads vertex 0", bytesOf({1, 2, 3, 9, 9, 9}), EVAVT_FLOAT, 3, 0, 2, {1, 2, 3, 1, 2, 3}},
        {"no vertex", bytesOf({1, 2, 3}), EVAVT_FLOAT, 3, 12, 0, {0, 0, 0, 0, 0, 0}},
        {"unknown type keeps the box", bytesOf({1, 2, 3}), EVAVT_NONE, 3, 12, 1, {7, 7, 7, 8, 8, 8}},
    };
    for (const SBoxCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // No other row expects the box from 7 to 8, so a row that must leave the box alone can be
        // told from one that writes it.
        core::aabbox3d<float> box(7, 7, 7, 8, 8, 8);
        core::computeBoundingBox(c.bytes.data(), c.type, c.components, c.stride, c.vertices, box);
        EXPECT_EQ(box.minEdge, c.expected.minEdge);
        EXPECT_EQ(box.maxEdge, c.expected.maxEdge);
    }
}

TEST(VertexStreams, BoundingBoxOfASet)
{
    boost::intrusive_ptr<CVertexStreams> set = CVertexStreams::allocate(0u);
    // Vertices 0 and 3 are outliers that would show in the box if the range 1 up to 3 were read
    // wrongly.
    setPositions(*set, floatPositions({9, 9, 9, 1, 2, 3, -1, 4, 0, 50, 50, 50}), EVAVT_FLOAT, 3);
    core::aabbox3d<float> box;
    set->computeBoundingBox(1, 3, box);
    EXPECT_EQ(box, core::aabbox3d<float>(-1, 2, 0, 1, 4, 3));
    EXPECT_EQ(set->getStreams()->Buffer->getMappingState(), 0);

    // With the flag set, the record is applied to the corners: x runs from -1 * 2 + 10 = 8 to 1 *
    // 2 + 10 = 12, y from 2 * -1 = -2 to 4 * -1 = -4. Without the flag the record was ignored
    // above.
    set->getScaleOffsets()[0] = {{2, -1, 1}, {10, 0, 0}};
    set->Flags |= CVertexStreams::EVSF_QUANTIZED_POSITION;
    set->computeBoundingBox(1, 3, box);
    // A negative scale is not corrected: the corners keep their roles.
    EXPECT_EQ(box, core::aabbox3d<float>(8, -2, 0, 12, -4, 3));

    const travik::test::CLogCatcher log;
    // The range asks for a vertex 4 in a buffer of four. The box is reset to zero, not left at its
    // old value, and the failure is logged.
    set->computeBoundingBox(2, 5, box);
    EXPECT_EQ(box, core::aabbox3d<float>(0, 0, 0, 0, 0, 0));
    EXPECT_FALSE(log.entries.empty());
}

} // namespace
} // namespace travik::video::test
