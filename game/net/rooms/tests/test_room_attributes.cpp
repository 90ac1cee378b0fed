// Room attributes: the full form's size and round trip, what a peer's form
// may carry, the byte-buffer form, and the search filter's operators.
#include "game/net/rooms/CRoomAttributes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

using netlib::NetBitStream;

const uint8_t kAbc[] = {'a', 'b', 'c'};

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The full form holds 15 members, each behind a 1 bit: eight 32-bit
// integers, five byte strings of a 16-bit length and their bytes, the 8-bit
// and the 5-bit mask, after the structure's own 1 bit:
// 1 + 8 x 33 + 5 x 17 + 9 + 6 = 365 bits, plus 8 per included byte.
TEST(RoomAttributes, FullFormSizeFollowsTheFlags)
{
    CRoomAttributes room;
    room.SetAttributeInt(ROOM_ATTRIBUTE_INT_1, 5);
    const std::vector<uint8_t> b0 = Bytes("zero"), b1 = Bytes("one!"), b2 = Bytes("two"), b3 = Bytes("three"),
                               b4 = Bytes("four4");
    room.SetAttributeBin(ROOM_ATTRIBUTE_BIN_0, b0.data(), uint32_t(b0.size()));
    room.SetAttributeBin(ROOM_ATTRIBUTE_BIN_1, b1.data(), uint32_t(b1.size()));
    room.SetAttributeBin(ROOM_ATTRIBUTE_BIN_2, b2.data(), uint32_t(b2.size()));
    room.SetAttributeBin(ROOM_ATTRIBUTE_BIN_3, b3.data(), uint32_t(b3.size()));
    room.SetAttributeBin(ROOM_ATTRIBUTE_BIN_4, b4.data(), uint32_t(b4.size()));
    struct Case
    {
        uint32_t flags;
        uint32_t bits;
        uint32_t intMask;
        uint32_t binMask;
    } cases[] = {
        {0, 365, 0, 0},
        {1, 365, 0x02, 0},
        {2, 365 + 8 * 4, 0, 0x01},
        {4, 365 + 8 * (5 + 5), 0, 0x18},
        {7, 365 + 8 * (4 + 5 + 5), 0x02, 0x19},
        {8, 365 + 8 * (4 + 3), 0, 0x06},
        {15, 365 + 8 * (4 + 4 + 3 + 5 + 5), 0x02, 0x1F},
    };
    for (const Case& c : cases)
    {
        NetBitStream stream(2048);
        room.Serialize(stream, c.flags);
        EXPECT_EQ(stream.GetWriteCursor(), c.bits) << "flags " << c.flags;
        CRoomAttributes read;
        ASSERT_TRUE(read.Unserialize(stream)) << "flags " << c.flags;
        tRoomAttributeValues values = read.GetValues();
        EXPECT_EQ(values.intMask, c.intMask) << "flags " << c.flags;
        EXPECT_EQ(values.binMask, c.binMask) << "flags " << c.flags;
        EXPECT_EQ(read.GetAttributeInt(ROOM_ATTRIBUTE_INT_1), c.intMask ? 5 : 0);
        uint8_t buffer[256];
        uint32_t length = read.GetAttributeBin(ROOM_ATTRIBUTE_BIN_3, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, buffer + length), (c.binMask & 0x08) ? "three" : "");
        EXPECT_EQ(read.IsAttibuteActive(ROOM_ATTRIBUTE_BIN_1), (c.binMask & 0x02) != 0);
    }
    // Flags 0 writes zeros and empty strings: after the presence bit, each
    // integer is a 1 bit and 32 zero bits.
    NetBitStream empty(2048);
    room.Serialize(empty, 0);
    EXPECT_EQ(empty.GetData()[0], 0xC0); // 1, 1, then zeros
    EXPECT_EQ(empty.GetData()[1], 0x00);
}

TEST(RoomAttributes, SetEraseCopyAndChangeMarks)
{
    CRoomAttributes room;
    room.SetAttributeInt(ROOM_ATTRIBUTE_INT_2, 0);
    EXPECT_TRUE(room.IsAttibuteActive(ROOM_ATTRIBUTE_INT_2));
    // The value did not change: only the mask member is marked.
    EXPECT_FALSE(room.GetNetStruct().m_ints[2].IsChanged());
    EXPECT_TRUE(room.GetNetStruct().m_intMask.IsChanged());
    CRoomAttributes copy(room);
    EXPECT_TRUE(copy.IsAttibuteActive(ROOM_ATTRIBUTE_INT_2));
    EXPECT_EQ(copy.GetAttributeInt(ROOM_ATTRIBUTE_INT_2), 0);
    room.SetAttributeInt(ROOM_ATTRIBUTE_INT_6, -9);
    room.EraseAttributeInt(ROOM_ATTRIBUTE_INT_6);
    EXPECT_FALSE(room.IsAttibuteActive(ROOM_ATTRIBUTE_INT_6));
    EXPECT_EQ(room.GetAttributeInt(ROOM_ATTRIBUTE_INT_6), 0);
    std::vector<uint8_t> big(257, 'x');
    EXPECT_FALSE(room.SetAttributeBin(ROOM_ATTRIBUTE_BIN_1, big.data(), 257));
    EXPECT_FALSE(room.IsAttibuteActive(ROOM_ATTRIBUTE_BIN_1));
    EXPECT_TRUE(room.SetAttributeBin(ROOM_ATTRIBUTE_BIN_1, big.data(), 256));
    uint8_t small[10];
    EXPECT_EQ(room.GetAttributeBin(ROOM_ATTRIBUTE_BIN_1, small, sizeof small), 0u); // too small: nothing
    EXPECT_EQ(CRoomAttributes::GetMaxBufferSize(0), 64u);
    EXPECT_EQ(CRoomAttributes::GetMaxBufferSize(4), 256u);
    EXPECT_EQ(CRoomAttributes::GetMaxBufferSize(5), 0u);
}

TEST(RoomAttributes, ByteBufferFormRoundTripsAndRefusesASmallBuffer)
{
    CRoomAttributes room;
    room.SetAttributeInt(ROOM_ATTRIBUTE_INT_0, int32_t(0xB000BEE5u));
    room.SetAttributeInt(ROOM_ATTRIBUTE_INT_7, -123456);
    room.SetAttributeBin(ROOM_ATTRIBUTE_BIN_4, kAbc, sizeof kAbc);
    uint8_t buffer[128];
    // 365 + 24 bits: 49 bytes, the last one partial.
    ASSERT_EQ(room.Serialize(buffer, sizeof buffer, 7), 49);
    EXPECT_EQ(room.Serialize(buffer, 48, 7), -1);
    CRoomAttributes read;
    ASSERT_TRUE(read.Unserialize(buffer, 49));
    EXPECT_EQ(read.GetAttributeInt(ROOM_ATTRIBUTE_INT_0), int32_t(0xB000BEE5u));
    EXPECT_EQ(read.GetAttributeInt(ROOM_ATTRIBUTE_INT_7), -123456);
    EXPECT_TRUE(read.IsAttibuteActive(ROOM_ATTRIBUTE_BIN_4));
}

// A form from a peer: a byte string longer than 256 bytes or a stream that
// ends early leaves the reader as it was.
TEST(RoomAttributes, APeersFormWithAnOversizeStringOrCutShortIsRefused)
{
    CRoomAttributes room;
    room.SetAttributeBin(ROOM_ATTRIBUTE_BIN_3, kAbc, sizeof kAbc);
    uint8_t buffer[2048];
    int32_t size = room.Serialize(buffer, sizeof buffer, 7);
    ASSERT_GT(size, 0);
    for (int32_t cut = 0; cut < size; ++cut)
    {
        CRoomAttributes read;
        read.SetAttributeInt(ROOM_ATTRIBUTE_INT_5, 55);
        EXPECT_FALSE(read.Unserialize(buffer, uint32_t(cut))) << cut;
        EXPECT_EQ(read.GetAttributeInt(ROOM_ATTRIBUTE_INT_5), 55);
    }
    // Byte string 0 announcing 257 bytes (and carrying them).
    NetBitStream stream(2048);
    stream.WriteBit(1);
    for (int i = 0; i < 8; ++i)
    {
        stream.WriteBit(1);
        stream.WriteU32(0, 32);
    }
    stream.WriteBit(1);
    stream.WriteU32(257, 16);
    std::vector<uint8_t> bytes(257, 'y');
    stream.WriteByteArray(bytes.data(), 257);
    for (int j = 1; j < 5; ++j)
    {
        stream.WriteBit(1);
        stream.WriteU32(0, 16);
    }
    stream.WriteBit(1);
    stream.WriteU32(0, 8);
    stream.WriteBit(1);
    stream.WriteU32(1, 5);
    ASSERT_EQ(stream.GetError(), 0u);
    CRoomAttributes read;
    EXPECT_FALSE(read.Unserialize(stream));
    EXPECT_FALSE(read.IsAttibuteActive(ROOM_ATTRIBUTE_BIN_0));
}

TEST(RoomSearchFilter, OperatorTable)
{
    struct Case
    {
        int32_t room;
        int32_t filter;
        int32_t op;
        bool passes;
    } cases[] = {
        {3, 3, ROOM_SEARCH_EQUAL, true},       {3, 4, ROOM_SEARCH_EQUAL, false},
        {3, 4, ROOM_SEARCH_NOT_EQUAL, true},   {3, 3, ROOM_SEARCH_NOT_EQUAL, false},
        {-5, 2, ROOM_SEARCH_LESS, true},       {2, 2, ROOM_SEARCH_LESS, false},
        {2, 2, ROOM_SEARCH_LESS_EQUAL, true},  {3, 2, ROOM_SEARCH_LESS_EQUAL, false},
        {3, -2, ROOM_SEARCH_GREATER, true},    {2, 2, ROOM_SEARCH_GREATER, false},
        {2, 2, ROOM_SEARCH_GREATER_EQUAL, true}, {int32_t(0xB000BEE5u), 0, ROOM_SEARCH_GREATER_EQUAL, false},
        {1, 1, 6, false},                      {1, 1, -1, false},
    };
    for (const Case& c : cases)
    {
        CRoomAttributes room;
        room.SetAttributeInt(ROOM_ATTRIBUTE_INT_1, c.room);
        CRoomSearchFilter filter;
        filter.SetSearchAttributeInt(ROOM_ATTRIBUTE_INT_1, ROOM_SEARCH_OPERATOR(c.op), c.filter);
        EXPECT_EQ(filter.TestRoomAttributes(room), c.passes) << c.room << " op " << c.op << " " << c.filter;
    }
}

TEST(RoomSearchFilter, InactiveAttributesPrefixesAndTheTestList)
{
    CRoomAttributes room;
    const std::vector<uint8_t> longer = Bytes("0123456789AB");
    room.SetAttributeBin(ROOM_ATTRIBUTE_BIN_3, longer.data(), uint32_t(longer.size()));
    CRoomSearchFilter filter;
    EXPECT_TRUE(filter.TestRoomAttributes(room)); // an empty filter passes every room
    filter.SetSearchAttributeInt(ROOM_ATTRIBUTE_INT_4, ROOM_SEARCH_NOT_EQUAL, 1);
    EXPECT_FALSE(filter.TestRoomAttributes(room)); // the room has no attribute 4
    filter.EraseSearchAttributeInt(ROOM_ATTRIBUTE_INT_4);
    // Ten bytes equal to the room's first ten are not its value.
    filter.SetSearchAttributeBin(ROOM_ATTRIBUTE_BIN_3, ROOM_SEARCH_EQUAL, longer.data(), 10);
    EXPECT_FALSE(filter.TestRoomAttributes(room));
    filter.SetSearchAttributeBin(ROOM_ATTRIBUTE_BIN_3, ROOM_SEARCH_NOT_EQUAL, longer.data(), 10);
    EXPECT_TRUE(filter.TestRoomAttributes(room));
    filter.SetSearchAttributeBin(ROOM_ATTRIBUTE_BIN_3, ROOM_SEARCH_EQUAL, longer.data(), uint32_t(longer.size()));
    EXPECT_TRUE(filter.TestRoomAttributes(room));
    // Setting a test again leaves one, at the end of the list.
    filter.SetSearchAttributeInt(ROOM_ATTRIBUTE_INT_1, ROOM_SEARCH_EQUAL, 1);
    filter.SetSearchAttributeInt(ROOM_ATTRIBUTE_INT_2, ROOM_SEARCH_EQUAL, 2);
    filter.SetSearchAttributeInt(ROOM_ATTRIBUTE_INT_1, ROOM_SEARCH_LESS, 9);
    ASSERT_EQ(filter.GetIntTests().size(), 2u);
    EXPECT_EQ(filter.GetIntTests()[0].index, 2);
    EXPECT_EQ(filter.GetIntTests()[1].index, 1);
    EXPECT_EQ(filter.GetIntTests()[1].op, ROOM_SEARCH_LESS);
    filter.Clear();
    EXPECT_TRUE(filter.GetIntTests().empty());
    EXPECT_TRUE(filter.GetBinTests().empty());
    EXPECT_TRUE(filter.IsFilterActive(ROOM_ATTRIBUTE_INT_1));
    EXPECT_TRUE(filter.IsFilterActive(ROOM_ATTRIBUTE_BIN_3));
}

} // namespace
