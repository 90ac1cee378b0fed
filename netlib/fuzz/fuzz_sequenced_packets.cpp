// A peer's bytes taken as sequenced packets by a device of a room of three,
// with messaging, the player table and sync points in their slots. The
// first byte picks the connection they arrive over and whether this device
// is the server.
#include "netlib/CMessage.h"
#include "netlib/CMessaging.h"
#include "netlib/CNetPlayerManager.h"
#include "netlib/COnline.h"
#include "netlib/CPacketManager.h"
#include "netlib/CSyncPointManager.h"
#include "netlib/IRoomMatching.h"

#include <cstddef>
#include <cstdint>

namespace
{

using namespace netlib;

class Room : public IRoomMatching
{
public:
    int32_t GetMemberId() override { return local; }
    int32_t GetServerMemberId() override { return 1; }
    bool IsServer() override { return local == 1; }
    uint32_t GetRoomMask() override { return IsServer() ? 7u : 1u | GetMemberMask(local); }
    int32_t local = 1;
};

class Link : public IPacketLink
{
public:
    bool IsConnected(int32_t) override { return true; }
    std::vector<int32_t> GetSendList() override { return {17, 33}; }
    bool Send(uint8_t, int32_t, const uint8_t*, int32_t) override { return true; }
};

class Message : public CMessage
{
public:
    static CMessage* Create(bool numbered) { return new Message(numbered); }
    explicit Message(bool numbered) : CMessage("FuzzMsg", numbered) {}
    void* GetDataPtr() override { return m_data; }
    uint32_t GetDataSize() override { return sizeof(m_data); }
    void SetProperties() override { m_toAll = 1; }
    uint8_t m_data[6] = {};
};

struct Setup
{
    Setup()
    {
        SetRoomMatching(&room);
        CPacketManager::SetLink(&link);
        GetOnline()->SetIsOnlineGame(true);
        CMessage::InitializeMessageRegistration();
        CMessage::RegisterMessageType("FuzzMsg", &Message::Create);
    }
    Room room;
    Link link;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static Setup setup;
    if (size < 1 || size > CPacketManager::kStreamBytes + 1)
    {
        return 0;
    }
    int32_t members[] = {1, 17, 33};
    setup.room.local = (data[0] & 0x80) ? 17 : 1;
    int32_t sender = members[data[0] % 3];
    // Every input meets a fresh device, so that a finding replays alone.
    CPacketManager::Initialize();
    CMessaging::Initialize();
    CNetPlayerManager::Initialize(8);
    GetSyncPointMgr()->RegisterDataStream(PACKET_SLOT_SYNC_POINTS);
    CPacketManager* packets = GetPacketManager();
    packets->PacketReceiverCallback(sender, data + 1, int32_t(size - 1));
    packets->ReceivePackets();
    packets->ReceivePackets();
    GetNetPlayerMgr()->Update();
    GetSyncPointMgr()->TestSyncPoint(1, ~0u);
    GetMessaging()->ProcessRecvQueue();
    packets->SetLastSendTime(0);
    GetOnline()->ReceivePackets();
    packets->SendPackets();
    GetMessaging()->ProcessSendQueue();
    GetSyncPointMgr()->UnregisterDataStream();
    CNetPlayerManager::Terminate();
    CMessaging::Terminate();
    CPacketManager::Terminate();
    return 0;
}
