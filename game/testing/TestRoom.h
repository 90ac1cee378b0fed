// A room for the network tests: this device as member `local` of a room
// served by member 1, installed as the network library's room matching for
// the fake's lifetime.
#pragma once

#include "netlib/CMessage.h"
#include "netlib/CMessaging.h"
#include "netlib/IRoomMatching.h"
#include "netlib/NetBitStream.h"

#include <cstdint>
#include <vector>

namespace net_test
{

class TestRoom : public netlib::IRoomMatching
{
public:
    explicit TestRoom(int local) : m_local(local) { netlib::SetRoomMatching(this); }
    ~TestRoom() override { netlib::SetRoomMatching(nullptr); }
    int32_t GetMemberId() override { return m_local; }
    int32_t GetServerMemberId() override { return 1; }
    bool IsServer() override { return m_local == 1; }
    uint32_t GetRoomMask() override { return GetMemberMask(1) | GetMemberMask(m_local); }

private:
    int m_local;
};

// Delivers messages (taken over) as the member `from` sent them, read
// through the messaging's wire format as a packet's messaging slot from
// `via` (the server that relays them; `from` itself when -1): each gets the
// next of the caller's serials, the packet the next sequence.
inline void DeliverMessages(int from, const std::vector<netlib::CMessage*>& messages, std::uint32_t& serial,
                            std::uint32_t& sequence, int via = -1)
{
    netlib::NetBitStream stream(8192);
    stream.WriteBit(1);
    for (netlib::CMessage* m : messages)
    {
        m->m_header.senderId = from;
        m->m_header.serial = ++serial;
        m->m_header.destinationMask = ~0u;
        stream.WriteBit(1);
        m->Serialize(stream);
        delete m;
    }
    stream.WriteBit(0);
    netlib::CMessaging::GetInstance()->ReadPacketData(via < 0 ? from : via, ++sequence, stream);
}

} // namespace net_test
