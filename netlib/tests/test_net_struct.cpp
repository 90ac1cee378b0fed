/*
 * Exercises NetStruct serialization bit by bit: a test sets member values, writes the struct for
 * one destination under a sequence number, and compares the stream with a hand-built string of '0'
 * and '1'. The same bits are then loaded or erased by a second struct, or the sequence number is
 * reported as acknowledged or lost to see what becomes due again. Sequence numbers tie these
 * reports to the writes, so each write is given its own number per destination. The fixture's room
 * decides who is local and who is the server, and its stream has to be reset before a new write is
 * compared from bit 0.
 */
#include "netlib/NetStruct.h"

#include "FakeRoom.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

namespace netlib::test
{
namespace
{

// The written bits of a stream as '0' and '1'.
std::string Bits(const NetBitStream& stream)
{
    // Stream bits fill each byte from its top bit down, so bit 10 is read from byte 1 with a shift
    // of 5. Only bits below the write cursor are returned; unused bits of the last byte do not
    // show up.
    std::string bits;
    for (uint32_t i = 0; i < stream.GetWriteCursor(); ++i)
    {
        bits += (stream.GetData()[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
    }
    return bits;
}

// Bits of a byte, most significant first.
std::string Byte(uint8_t value)
{
    // Gives all eight digits, so Byte(5) is "00000101" and can be joined into an expected stream
    // at any bit position.
    std::string bits;
    for (int i = 7; i >= 0; --i)
    {
        bits += (value >> i) & 1 ? '1' : '0';
    }
    return bits;
}

// Smallest case: a written value takes a changed bit, 7 magnitude bits and a sign bit.
struct OneInt : NetStruct
{
    NetStructInt<8> value;
    OneInt() { DeclareMember(&value); }
};

// Declaration order sets both the wire order and the bits of the masks returned for acknowledged
// and lost packets: first is 0b001, second 0b010, flag 0b100.
struct Pair : NetStruct
{
    NetStructInt<8> first;
    NetStructInt<8> second;
    NetStructBool flag;
    Pair() { DeclareMember(&first), DeclareMember(&second), DeclareMember(&flag); }
};

// One member of each kind and of several widths, some not ending on a byte boundary, so that a
// wrong width in one member shifts all that follow.
struct EveryKind : NetStruct
{
    NetStructUInt<3> small;
    NetStructBool flag;
    NetStructString<16> name;
    NetStructFloat speed;
    NetStructByteArray<64> attribute;
    NetStructInt<32> wide;
    NetStructNetworkId address;
    NetStructInt<17> negative;
    EveryKind()
    {
        // The list type is spelled out because the pointers have different types and a bare brace
        // list could not be deduced. Its order is the wire order that the expected strings follow.
        for (NetStructMember* member : std::initializer_list<NetStructMember*>{
                 &small, &flag, &name, &speed, &attribute, &wide, &address, &negative})
        {
            DeclareMember(member);
        }
    }
};

// One element of a room's member table: member id, team, attribute.
struct MemberInfo : NetStruct
{
    NetStructInt<32> memberId{-1};
    NetStructUInt<8> team{0};
    NetStructByteArray<64> attribute;
    MemberInfo() { DeclareMember(&memberId), DeclareMember(&team), DeclareMember(&attribute); }
};

// This device is the server, member 1, of a room with members 17 and 33.
class NetStructTest : public testing::Test
{
protected:
    FakeRoom room{{1, 17, 33}, 1, 1};
    // The capacity is in bytes; the full EveryKind write below already takes 261 bits.
    NetBitStream stream{256};
};

TEST_F(NetStructTest, EveryMemberKindHasItsWireLayout)
{
    EveryKind sent;
    sent.small.SetValue(5);
    sent.flag.SetValue(true);
    sent.name.SetValue("hi");
    sent.speed.SetValue(1.0f);
    const uint8_t attribute[] = {1, 2};
    ASSERT_TRUE(sent.attribute.SetBuffer(attribute, 2));
    // The magnitude 2^31 needs 32 bits but 31 are available. The low 31 bits are all 0, so only
    // the sign is left and the reader ends up with 0.
    sent.wide.SetValue(INT_MIN);
    CNetworkId id;
    id.m_flags = CNetworkId::FLAG_UDP | CNetworkId::FLAG_BT_UNRELIABLE;
    // 7651 is 0x1DE3 and goes out low byte first, as E3 then 1D. The address bytes after it keep
    // their array order.
    id.m_udpPort = 7651;
    const uint8_t udp[4] = {192, 168, 0, 2};
    std::copy(udp, udp + 4, id.m_udpAddress);
    id.m_btUnreliableId = 0xA1B2C3D4;
    sent.address.SetValue(id);
    sent.negative.SetValue(-0x12345);

    // A negative destination writes every member in full, enabled or not.
    EXPECT_EQ(sent.Serialize(stream, -1, -1), NetStruct::SERIALIZE_ALL);
    // The leading bit says that the struct's members follow; a disabled struct writes a single 0
    // instead.
    std::string expected = "1";
    expected += "1" "101";                                            // 3-bit unsigned 5
    expected += "1";                                                  // bool: the value bit alone
    expected += "1" + Byte(2) + Byte('h') + Byte('i');                // text
    expected += "1" + Byte(0) + Byte(0) + Byte(0x80) + Byte(0x3F);    // 1.0f, low byte first
    expected += "1" + Byte(2) + Byte(0) + Byte(1) + Byte(2);          // 16-bit count, bytes
    expected += "1" + std::string(31, '0') + "1";                     // -2^31: magnitude cut to 0
    expected += "1" + Byte(5) + Byte(0) + Byte(0) + Byte(0) +         // flags
                Byte(0xE3) + Byte(0x1D) + Byte(192) + Byte(168) + Byte(0) + Byte(2) +
                Byte(0xD4) + Byte(0xC3) + Byte(0xB2) + Byte(0xA1);
    expected += "1" + Byte(0x45) + Byte(0x23) + "1";                  // 0x12345 cut to 16 bits, sign
    EXPECT_EQ(Bits(stream), expected);

    EveryKind received;
    // The sender and the time are passed in by the caller and are not part of the stream. Reading
    // has its own cursor, so the stream just written can be loaded without a reset.
    EXPECT_EQ(received.Load(stream, 17, 1234), NetStruct::SERIALIZE_ALL);
    EXPECT_EQ(stream.GetError(), 0u);
    EXPECT_EQ(received.small.GetValue(), 5u);
    EXPECT_TRUE(received.flag.GetValue());
    EXPECT_EQ(received.name.GetValue(), "hi");
    EXPECT_EQ(received.speed.GetValue(), 1.0f);
    EXPECT_EQ(received.attribute.GetValue(), (ByteArray{1, 2}));
    EXPECT_EQ(received.wide.GetValue(), 0);
    EXPECT_EQ(received.address.GetValue(), id);
    // 17 bits carry a 16-bit magnitude: 0x12345 arrives as -0x2345.
    EXPECT_EQ(received.negative.GetValue(), -0x2345);
    EXPECT_TRUE(received.IsReceived());
    EXPECT_EQ(received.GetLastLoadTime(), 1234u);
}

TEST_F(NetStructTest, ANegativeEightBitValueIsMagnitudeThenSign)
{
    OneInt s;
    s.SetEnabled(true);
    s.value.SetValue(-5);
    EXPECT_EQ(s.Serialize(stream, 17, 1), NetStruct::SERIALIZE_ALL);
    // Struct bit, changed bit, 5 in seven bits, then 1 for negative: 10 bits in all.
    EXPECT_EQ(Bits(stream), "1" "1" "0000101" "1");
}

TEST_F(NetStructTest, SettingTheHeldValueChangesNothing)
{
    OneInt s;
    s.SetEnabled(true);
    s.value.SetValue(9);
    s.SetAckedBy(17);
    // Asking clears the changed state, so the check further down sees only what the second
    // SetValue did.
    s.IsChanged();
    // The counter is static and shared by all structs, so it is compared with a copy taken just
    // before the call instead of with a fixed number.
    uint64_t counter = NetStruct::s_changeCounter;
    uint64_t stamp = s.value.GetStamp();

    EXPECT_FALSE(s.value.SetValue(9));
    EXPECT_EQ(NetStruct::s_changeCounter, counter);
    EXPECT_EQ(s.value.GetStamp(), stamp);
    EXPECT_FALSE(s.IsChanged());
    EXPECT_FALSE(s.HasDataToSend(17));

    // Floats: +0 equals -0, a NaN always differs.
    NetStructFloat speed;
    EXPECT_FALSE(speed.SetValue(-0.0f));
    EXPECT_TRUE(speed.SetValue(NAN));
    EXPECT_TRUE(speed.SetValue(NAN));
}

TEST_F(NetStructTest, ABoolIsInEveryDeltaButCountsForAllOnlyWithTheOthers)
{
    Pair s;
    s.SetEnabled(true);
    s.SetAckedBy(17);
    s.first.SetValue(3);
    EXPECT_EQ(s.Serialize(stream, 17, 1), NetStruct::SERIALIZE_SOME);
    // Struct bit, first with its changed bit, 3 and a positive sign, then 0 for the unchanged
    // second. The last 0 is the value of flag, which has no changed bit in front of it.
    EXPECT_EQ(Bits(stream), "1" "1" "0000011" "0" "0" "0");

    stream.Reset();
    s.flag.SetValue(true);
    // The new flag value is written, yet the result is SOME because first and second were left
    // out. first is not repeated although packet 1 has not been acknowledged: a written value
    // waits for its report.
    EXPECT_EQ(s.Serialize(stream, 17, 2), NetStruct::SERIALIZE_SOME);
    EXPECT_EQ(Bits(stream), "1" "0" "0" "1");

    stream.Reset();
    // Makes each member due again for 17 without changing a value, so the next write is complete.
    s.Resend(17);
    EXPECT_EQ(s.Serialize(stream, 17, 3), NetStruct::SERIALIZE_ALL);
}

TEST_F(NetStructTest, EnablingSendsEverythingToEveryMemberButTheLocalOne)
{
    Pair s;
    // A disabled struct has nothing for a real member, while destination -1 still counts as having
    // data because it is written in full regardless. With nothing outstanding, the changes also
    // count as acknowledged.
    EXPECT_FALSE(s.HasDataToSend(17));
    EXPECT_TRUE(s.HasDataToSend(-1));
    EXPECT_TRUE(s.AreChangesAcknowledged());
    s.SerializeDisabled(stream);
    EXPECT_EQ(Bits(stream), "0");

    s.SetEnabled(true);
    EXPECT_TRUE(s.HasDataToSend(17));
    EXPECT_TRUE(s.HasDataToSend(33));
    EXPECT_FALSE(s.HasDataToSend(1));
    EXPECT_TRUE(s.IsChanged());
    EXPECT_FALSE(s.IsChanged());

    stream.Reset();
    // A false condition writes the same single 0 as a disabled struct and leaves the pending
    // members pending, so the data can still go out in a later packet.
    EXPECT_EQ(s.ConditionalSerialize(false, stream, 17, 1), NetStruct::SERIALIZE_NOTHING);
    EXPECT_EQ(Bits(stream), "0");
    EXPECT_TRUE(s.HasDataToSend(17));

    // Disabling withdraws what was still due, even though it was never written.
    s.SetEnabled(false);
    EXPECT_FALSE(s.HasDataToSend(17));
}

TEST_F(NetStructTest, AnAcknowledgementCountsOnlyForValuesNotChangedSinceTheWrite)
{
    Pair s;
    s.SetEnabled(true);
    s.Serialize(stream, 17, 1);
    // Written and acknowledged are separate states: after the write nothing is due for 17, but the
    // changes stay open until the packet is reported.
    EXPECT_FALSE(s.HasDataToSend(17));
    EXPECT_FALSE(s.AreChangesAcknowledgedBy(17));
    // The result is the mask of members this report settled. The record of the packet is used up
    // by it, so a repeated report gives 0.
    EXPECT_EQ(s.ProcessAcknowledgedPacket(17, 1), 0b111u);
    EXPECT_TRUE(s.AreChangesAcknowledgedBy(17));
    EXPECT_EQ(s.ProcessAcknowledgedPacket(17, 1), 0u);

    // A change between the write and its acknowledgement keeps the member
    // waiting for its new value.
    s.second.SetValue(4);
    stream.Reset();
    s.Serialize(stream, 17, 2);
    // Packet 2 carried 4, but the member now holds 5. Its acknowledgement therefore settles only
    // flag, 0b100, and second stays due; packet 3 carries the 5 and settles 0b110.
    s.second.SetValue(5);
    EXPECT_EQ(s.ProcessAcknowledgedPacket(17, 2), 0b100u);
    EXPECT_FALSE(s.AreChangesAcknowledgedBy(17));
    stream.Reset();
    s.Serialize(stream, 17, 3);
    EXPECT_EQ(s.ProcessAcknowledgedPacket(17, 3), 0b110u);
    EXPECT_TRUE(s.AreChangesAcknowledgedBy(17));

    // The server waits for the whole room, a client for the server only.
    EXPECT_FALSE(s.AreChangesAcknowledged());
    s.SetAckedBy(33);
    EXPECT_TRUE(s.AreChangesAcknowledged());
    // c is not handed a room, so client has to exist while c is queried. Here 17 is local and 1 is
    // the server, and one acknowledgement from 1 is enough.
    FakeRoom client({1, 17}, 17, 1);
    Pair c;
    c.SetEnabled(true);
    EXPECT_FALSE(c.AreChangesAcknowledged());
    c.SetAckedBy(1);
    EXPECT_TRUE(c.AreChangesAcknowledged());
}

TEST_F(NetStructTest, ALostPacketIsSentAgainOnceWithTheCurrentValues)
{
    Pair s;
    s.SetEnabled(true);
    s.Serialize(stream, 17, 1);
    std::string first = Bits(stream);
    // A loss makes the members of that packet due again, here all three, and returns their mask.
    // The values are taken at the next write and not from the lost packet.
    EXPECT_EQ(s.ProcessLostPacket(17, 1), 0b111u);
    stream.Reset();
    EXPECT_EQ(s.Serialize(stream, 17, 2), NetStruct::SERIALIZE_ALL);
    EXPECT_EQ(Bits(stream), first);
    s.ProcessAcknowledgedPacket(17, 2);

    // Changed after the lost packet: the new value goes out once, and the
    // late loss report sends nothing more.
    s.first.SetValue(1);
    stream.Reset();
    s.Serialize(stream, 17, 3);
    s.first.SetValue(2);
    stream.Reset();
    s.Serialize(stream, 17, 4);
    EXPECT_EQ(Bits(stream), "1" "1" "0000010" "0" "0" "0");
    // Packet 4 has already carried first as 2 and flag again, so nothing in packet 3 is still
    // missing and the mask is 0.
    EXPECT_EQ(s.ProcessLostPacket(17, 3), 0u);
    EXPECT_FALSE(s.HasDataToSend(17));
    stream.Reset();
    EXPECT_EQ(s.Serialize(stream, 17, 5), NetStruct::SERIALIZE_NOTHING);
}

TEST_F(NetStructTest, MoreThan32UnresolvedWritesForOneMemberResendEverything)
{
    Pair s;
    s.SetEnabled(true);
    for (int32_t sequence = 1; sequence <= 33; ++sequence)
    {
        // Each round needs a different value, otherwise there would be nothing to write and no
        // record would be added.
        s.first.SetValue(sequence);
        stream.Reset();
        ASSERT_NE(s.Serialize(stream, 17, sequence), NetStruct::SERIALIZE_NOTHING);
    }
    EXPECT_EQ(s.GetHistorySize(17), 33u);
    // Member 33 was served and has acknowledged all but the last value.
    stream.Reset();
    s.Serialize(stream, 33, 1);
    s.ProcessAcknowledgedPacket(33, 1);
    EXPECT_FALSE(s.HasDataToSend(33));

    s.first.SetValue(34);
    stream.Reset();
    ASSERT_NE(s.Serialize(stream, 17, 34), NetStruct::SERIALIZE_NOTHING);
    // 33 open records are still kept; the 34th write clears them all, its own included. Reports
    // for packets 34 and 1 then find no record and settle nothing.
    EXPECT_EQ(s.GetHistorySize(17), 0u);
    EXPECT_EQ(s.ProcessAcknowledgedPacket(17, 34), 0u);
    EXPECT_EQ(s.ProcessAcknowledgedPacket(17, 1), 0u);
    // The reset reaches member 33 as well, although its own history was short, so both members get
    // a complete write next.
    for (int32_t member : {17, 33})
    {
        stream.Reset();
        EXPECT_EQ(s.Serialize(stream, member, 35), NetStruct::SERIALIZE_ALL) << member;
    }
}

TEST_F(NetStructTest, AWriteCutShortByTheStreamServesNobody)
{
    Pair s;
    s.SetEnabled(true);
    // A full Pair needs 1 + 9 + 9 + 1 = 20 bits and 2 bytes hold 16. The failed write leaves no
    // record and the members stay due, so a later acknowledgement of packet 1 has nothing to
    // settle.
    NetBitStream tiny(2);
    s.Serialize(tiny, 17, 1);
    ASSERT_NE(tiny.GetError(), 0u);
    EXPECT_EQ(s.GetHistorySize(17), 0u);
    EXPECT_TRUE(s.HasDataToSend(17));
    EXPECT_EQ(s.ProcessAcknowledgedPacket(17, 1), 0u);
}

TEST_F(NetStructTest, ReceivedValuesAreNotSentBackToTheirSender)
{
    Pair sent;
    sent.SetEnabled(true);
    sent.first.SetValue(-7);
    sent.Serialize(stream, 17, 1);

    Pair relay;
    relay.SetEnabled(true);
    // Enabling made everything due for 17 and 33. Acknowledging that first means data due for 33
    // after the load can only come from the loaded values.
    relay.SetAckedBy(17);
    relay.SetAckedBy(33);
    EXPECT_EQ(relay.Load(stream, 1, 0), NetStruct::SERIALIZE_ALL);
    EXPECT_EQ(relay.first.GetValue(), -7);
    // Values from member 1 go on to member 33, not back to 1.
    EXPECT_FALSE(relay.HasDataToSend(1));
    EXPECT_TRUE(relay.HasDataToSend(33));
}

TEST_F(NetStructTest, EraseConsumesADeltaLikeLoadAndChangesNothing)
{
    EveryKind sent;
    sent.SetEnabled(true);
    sent.name.SetValue("other");
    sent.negative.SetValue(-3);
    sent.Serialize(stream, 17, 1);
    // A 6-bit marker behind the struct: if Erase or Load consumed one bit too many or too few, the
    // 0x2A read afterwards would not match.
    stream.WriteByte(0x2A, 6);

    EveryKind kept;
    kept.name.SetValue("mine");
    kept.IsChanged();
    uint64_t stamp = kept.name.GetStamp();
    uint32_t sentMask = kept.name.GetSentMask();
    // Reading moves the cursor, so the copy is taken beforehand to let Load run over the same
    // bits.
    NetBitStream copy(stream);
    // With a false condition the bits are read and dropped. Value, stamp, sent mask, changed state
    // and received state are all left as they were.
    EXPECT_EQ(kept.ConditionalLoad(false, stream, 17, 0), 0);
    EXPECT_EQ(kept.name.GetValue(), "mine");
    EXPECT_EQ(kept.name.GetStamp(), stamp);
    EXPECT_EQ(kept.name.GetSentMask(), sentMask);
    EXPECT_FALSE(kept.IsChanged());
    EXPECT_FALSE(kept.IsReceived());
    EXPECT_EQ(stream.ReadByte(6), 0x2Au);

    EveryKind loaded;
    loaded.Load(copy, 17, 0);
    EXPECT_EQ(loaded.name.GetValue(), "other");
    EXPECT_EQ(copy.ReadByte(6), 0x2Au);
}

TEST_F(NetStructTest, AByteArrayLongerThanItsCapacityIsRefusedWhole)
{
    NetStructByteArray<64> local;
    // One byte over the capacity. Both setters return false and store nothing, not even the first
    // 64 bytes.
    const std::vector<uint8_t> big(65, 0xEE);
    EXPECT_FALSE(local.SetBuffer(big.data(), 65));
    EXPECT_FALSE(local.SetValue(big));
    EXPECT_EQ(local.GetBufferSize(), 0u);

    // A peer announces 70 bytes for a 64-byte member, followed by an 8-bit 7.
    struct Record : NetStruct
    {
        NetStructByteArray<64> attribute;
        NetStructInt<8> after;
        Record() { DeclareMember(&attribute), DeclareMember(&after); }
    } record;
    const uint8_t keep[3] = {9, 8, 7};
    record.attribute.SetBuffer(keep, 3);
    // Written by hand because the setters would refuse such an array: struct bit, changed bit,
    // 16-bit count, 70 bytes, then the changed bit, magnitude and sign of the second member.
    stream.WriteBit(1);
    stream.WriteBit(1);
    stream.WriteU32(70, 16);
    stream.WriteByteArray(std::vector<uint8_t>(70, 0xEE).data(), 70);
    stream.WriteBit(1);
    stream.WriteU32(7, 7);
    stream.WriteByte(0, 1);
    ASSERT_EQ(stream.GetError(), 0u);

    // All 70 bytes have to be skipped although none are stored, or the next member would start
    // inside them. The old three bytes stay, and the load still reports ALL.
    EXPECT_EQ(record.Load(stream, 17, 0), NetStruct::SERIALIZE_ALL);
    EXPECT_EQ(record.attribute.GetBufferSize(), 3u);
    EXPECT_EQ(record.attribute.GetValue(), (ByteArray{9, 8, 7}));
    EXPECT_EQ(record.after.GetValue(), 7);
}

TEST_F(NetStructTest, AnArrayCarriesOneElementPerPacket)
{
    NetStructArray<MemberInfo, 32> table;
    for (uint32_t i = 0; i < table.GetCount(); ++i)
    {
        // Enabling makes an element due in full, so each is acknowledged at once and the table
        // starts with nothing to send.
        table[i].SetEnabled(true);
        table[i].SetAckedBy(17);
    }
    EXPECT_FALSE(table.HasDataToSend(17));
    EXPECT_EQ(table.Serialize(stream, 17, 1), 0);
    EXPECT_EQ(Bits(stream), "0");

    table[3].memberId.SetValue(17);
    table[7].team.SetValue(2);
    stream.Reset();
    // Elements 3 and 7 are both due, but only the lower index is written; the result is the number
    // of elements in the packet.
    EXPECT_EQ(table.Serialize(stream, 17, 2), 1);
    std::string element3 = "1" "1" + Byte(17) + std::string(23, '0') + "0" "0" "0";
    // After the table's own bit comes one 0 for each skipped element, here 0 to 2, and then
    // element 3 with its leading 1. The reader finds the index by counting zeros, and nothing
    // follows for later elements.
    EXPECT_EQ(Bits(stream), "1" "000" + element3);
    NetBitStream copy(stream);

    NetStructArray<MemberInfo, 32> received;
    EXPECT_EQ(received.Load(stream, 1, 0), 1);
    EXPECT_EQ(received[3].memberId.GetValue(), 17);
    EXPECT_EQ(stream.GetReadCursor(), stream.GetWriteCursor());
    // Erase has to find the end of the element just as Load does, so both finish at the write
    // cursor.
    EXPECT_EQ(received.Erase(copy), 1);
    EXPECT_EQ(copy.GetReadCursor(), copy.GetWriteCursor());

    stream.Reset();
    EXPECT_EQ(table.Serialize(stream, 17, 3), 1);
    EXPECT_EQ(Bits(stream), "1" "0000000" "1" "0" "1" + Byte(2) + "0");
    // Reports go to the whole table, which does not need to be told the element: packet 2 settles
    // element 3 and packet 3 settles element 7.
    table.ProcessAcknowledgedPacket(17, 2);
    table.ProcessAcknowledgedPacket(17, 3);
    EXPECT_TRUE(table[3].AreChangesAcknowledgedBy(17));
    EXPECT_FALSE(table.HasDataToSend(17));
}

} // namespace
} // namespace netlib::test
