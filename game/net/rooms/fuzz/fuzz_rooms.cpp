// Received room traffic from anybody on the network: the first byte picks
// the path, the rest is the payload. Announcements and search requests go
// through the broadcast receiver, changes of server through their
// receiver, and packet-slot data (the room attributes, the member table,
// the room state and the member directory) through the slot reader as the
// server's data and as another member's.
#include "game/net/rooms/CMatchingLocal.h"

#include "netlib/NetBitStream.h"

#include <cstddef>
#include <cstdint>

namespace
{

class FuzzRoom : public CMatchingLocal
{
public:
    FuzzRoom()
    {
        m_ownMemberId = 17;
        m_serverMemberId = 1;
        m_maxMembers = 6;
        m_active = true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
    {
        return 0;
    }
    static FuzzRoom* room = new FuzzRoom();
    const uint8_t* payload = data + 1;
    const int32_t length = int32_t(size - 1);
    netlib::CNetworkId sender;
    sender.m_udpAddress[0] = 127;
    sender.m_udpAddress[3] = 1;
    sender.m_udpPort = uint16_t(40000 + data[0]);
    sender.m_flags = netlib::CNetworkId::FLAG_UDP;
    switch (data[0] % 4)
    {
    case 0:
        room->ReceiveBroadcast(sender, payload, length);
        break;
    case 1:
        room->ReceiveServerChange(data[0] >> 2, payload, length);
        break;
    default:
    {
        netlib::NetBitStream stream(4096);
        stream.SetBuffer(payload, uint32_t(length));
        room->ReadPacketData(data[0] % 4 == 2 ? room->GetServerMemberId() : 33, 1, stream);
        break;
    }
    }
    // Keep the room list from growing without end across runs.
    if (room->GetRoomList().size() > 64)
    {
        room->Reset();
        room->SetMemberId(17);
    }
    return 0;
}
