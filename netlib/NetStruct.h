#pragma once

#include "netlib/NetStructMember.h"

#include <cstdint>
#include <map>

namespace netlib
{

// A record of up to 32 members kept equal on every device of a room by
// sending only what changed. A derived structure embeds its members and
// declares them in its constructor; the declaration order is the wire order.
//
// Delta: a has-data bit; after a 1, every member in order: a changed bit and,
// when it is 1, the value (members of size 1: the value bit alone).
//
// Each write for a destination is remembered under (destination, sequence)
// with the members it carried, so that the packet's acknowledgement marks
// them as known there and its loss sends them again.
class NetStruct
{
public:
    static constexpr uint32_t kMaxMembers = 32;
    // Unresolved packets one destination may have before its history is
    // dropped in favour of a full resend.
    static constexpr size_t kMaxHistory = 32;

    enum
    {
        SERIALIZE_NOTHING = 0,
        SERIALIZE_SOME = 1,
        SERIALIZE_ALL = 2,
    };

    struct tPacketHistory
    {
        uint64_t m_changeCounter = 0;
        uint64_t m_members = 0;
    };

    // Every change of any member takes this value as its stamp and
    // increments it. Used on the game thread only.
    static uint64_t s_changeCounter;

    NetStruct() = default;
    virtual ~NetStruct();
    NetStruct(const NetStruct&) = delete;
    NetStruct& operator=(const NetStruct&) = delete;

    // A negative destination writes every member in full, enabled or not:
    // the form for broadcasts and self-contained buffers.
    virtual int Serialize(NetBitStream& stream, int32_t destination, int32_t sequence);
    virtual int ConditionalSerialize(bool condition, NetBitStream& stream, int32_t destination, int32_t sequence);
    virtual void SerializeDisabled(NetBitStream& stream);
    virtual int Load(NetBitStream& stream, int32_t sender, uint32_t time);
    virtual int ConditionalLoad(bool condition, NetBitStream& stream, int32_t sender, uint32_t time);
    // Reads a delta exactly as Load would and applies nothing.
    virtual int Erase(NetBitStream& stream);
    virtual bool IsChanged();
    virtual uint32_t GetChangedBitMap();
    virtual bool HasDataToSend(int32_t destination);
    virtual bool AreChangesAcknowledged();
    virtual bool AreChangesAcknowledgedBy(int32_t memberId);
    virtual void SetAckedBy(int32_t memberId);
    virtual int32_t GetSizeBits();
    virtual int32_t GetSizeBytes();
    // Both return the set of member indices they acted on. A packet manager
    // that drops a written structure from its packet reports that packet as
    // lost, so the members go out again.
    virtual uint64_t ProcessAcknowledgedPacket(int32_t memberId, int32_t sequence);
    virtual uint64_t ProcessLostPacket(int32_t memberId, int32_t sequence);

    bool DeclareMember(NetStructMember* member);
    void SetEnabled(bool enabled);
    void Resend();
    void Resend(int32_t memberId);

    // Consumes a delta and returns what Load would have returned.
    int Skip(NetBitStream& stream);

    bool IsEnabled() const { return m_enabled; }
    bool IsReceived() const { return m_received; }
    uint32_t GetLastLoadTime() const { return m_lastLoadTime; }
    uint32_t GetMemberCount() const { return m_memberCount; }
    size_t GetHistorySize(int32_t destination) const;
    // Drops what was recorded of packets to a member that is gone: they
    // will be neither acknowledged nor reported lost any more.
    void ForgetDestination(int32_t destination) { m_history.erase(destination); }

private:
    int ReadDelta(NetBitStream& stream, bool apply);
    void Record(int32_t destination, int32_t sequence, uint64_t members);
    bool TakeRecord(int32_t destination, int32_t sequence, tPacketHistory& record);
    // Takes the record of a packet and applies the action to every member it
    // carried; returns the indices for which the action answered true.
    template <typename Action> uint64_t ForRecordedMembers(int32_t memberId, int32_t sequence, Action action);

    NetStructMember* m_members[kMaxMembers] = {};
    uint32_t m_memberCount = 0;
    std::map<int32_t, std::map<int32_t, tPacketHistory>> m_history;
    bool m_enabled = false;
    bool m_received = false;
    uint32_t m_lastLoadTime = 0;
};

// A fixed array of structures sent one element per packet: the array's
// has-data bit, then the elements in order up to the first that carries a
// delta; the elements after it wait for later packets.
template <typename T, uint32_t N> class NetStructArray
{
public:
    virtual ~NetStructArray() = default;

    virtual bool HasDataToSend(int32_t destination)
    {
        for (T& element : m_elements)
        {
            if (element.HasDataToSend(destination))
            {
                return true;
            }
        }
        return false;
    }
    virtual int Serialize(NetBitStream& stream, int32_t destination, int32_t sequence)
    {
        if (!HasDataToSend(destination))
        {
            stream.WriteBit(0);
            return 0;
        }
        stream.WriteBit(1);
        for (T& element : m_elements)
        {
            if (element.Serialize(stream, destination, sequence) != 0)
            {
                return 1;
            }
        }
        return 0;
    }
    virtual int Load(NetBitStream& stream, int32_t sender, uint32_t time)
    {
        if (!stream.ReadBit())
        {
            return 0;
        }
        for (T& element : m_elements)
        {
            if (element.Load(stream, sender, time) != 0)
            {
                return 1;
            }
        }
        return 0;
    }
    virtual int Erase(NetBitStream& stream)
    {
        if (!stream.ReadBit())
        {
            return 0;
        }
        for (T& element : m_elements)
        {
            if (element.Skip(stream) != 0)
            {
                return 1;
            }
        }
        return 0;
    }
    virtual void ProcessAcknowledgedPacket(int32_t memberId, int32_t sequence)
    {
        for (T& element : m_elements)
        {
            element.ProcessAcknowledgedPacket(memberId, sequence);
        }
    }
    virtual void ProcessLostPacket(int32_t memberId, int32_t sequence)
    {
        for (T& element : m_elements)
        {
            element.ProcessLostPacket(memberId, sequence);
        }
    }

    T& operator[](uint32_t index) { return m_elements[index]; }
    static constexpr uint32_t GetCount() { return N; }

private:
    T m_elements[N];
};

} // namespace netlib
