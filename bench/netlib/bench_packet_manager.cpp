// The sequenced packet layer of a room of 8 members, seen from the server:
// one frame builds a packet for each of the 7 clients (messages, players
// and sync points in their slots), and the 7 clients' packets, each with a
// few messages, are queued and parsed. The baseline copies the same bytes
// that the parse consumes, for scale.
#include "netlib/CMessage.h"
#include "netlib/CMessaging.h"
#include "netlib/CNetPlayerManager.h"
#include "netlib/COnline.h"
#include "netlib/CPacketManager.h"
#include "netlib/CSyncPointManager.h"
#include "netlib/IRoomMatching.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{

using namespace netlib;

// The client count must agree with the room mask in PacketBenchRoom and the 8 passed to
// CNetPlayerManager::Initialize(): 7 clients and the server.
constexpr int32_t kClients = 7;
constexpr int32_t kMessagesPerPacket = 8;

// Member ids are 16 apart, and bit n of the room mask stands for member 1 + 16 * n. Index 0 gives
// member 17 (bit 1) and index 6 gives 113 (bit 7), so an index must stay below kClients to name a
// member of the room.
int32_t ClientId(int32_t index)
{
    return 17 + 16 * index;
}

class PacketBenchRoom : public IRoomMatching
{
public:
    int32_t GetMemberId() override { return 1; }
    int32_t GetServerMemberId() override { return 1; }
    bool IsServer() override { return true; }
    uint32_t GetRoomMask() override { return 0xFF; } // members 1, 17, ..., 113
};

// Time stands still until Room::Frame() moves m_now, so the packet layer's view of time depends on
// the number of frames run and not on the speed of the machine.
class BenchClock : public COnline
{
public:
    uint64_t GetAbsoluteTime() override { return m_now; }
    const char* GetPlayerName() override { return "BENCH"; }
    bool IsNetworkConnected() override { return true; }
    uint64_t m_now = 100000;
};

// Takes every packet as sent and keeps only its length. Nothing is delivered, so no client ever
// answers the server.
class CountingLink : public IPacketLink
{
public:
    bool IsConnected(int32_t) override { return true; }
    std::vector<int32_t> GetSendList() override
    {
        std::vector<int32_t> members;
        for (int32_t i = 0; i < kClients; ++i)
        {
            members.push_back(ClientId(i));
        }
        return members;
    }
    bool Send(uint8_t, int32_t, const uint8_t*, int32_t length) override
    {
        m_bytes += uint64_t(length);
        return true;
    }
    uint64_t m_bytes = 0;
};

// A 32-byte game message, such as a car's state.
class CarMessage : public CMessage
{
public:
    static CMessage* Create(bool numbered) { return new CarMessage(numbered); }
    explicit CarMessage(bool numbered) : CMessage("BenchCar", numbered) {}
    void* GetDataPtr() override { return m_data; }
    uint32_t GetDataSize() override { return sizeof(m_data); }
    void SetProperties() override
    {
        m_typeName = "BenchCar";
        m_toAll = 1;
    }
    uint8_t m_data[32] = {};
};

// Sets up the process-wide managers for one benchmark run and takes them down again. As they are
// shared, only one Room may exist at a time. The destructor body runs before the members are
// destroyed, so the link and room pointers are cleared while both objects still live.
struct Room
{
    Room()
    {
        SetRoomMatching(&room);
        clock = new BenchClock();
        COnline::SetInstance(clock);
        clock->SetIsOnlineGame(true);
        CPacketManager::SetLink(&link);
        // Clears slots that an earlier benchmark in the same process may have left registered,
        // before the managers are set up again.
        for (int32_t slot = 0; slot < PACKET_SLOT_COUNT; ++slot)
        {
            CPacketManager::UnregisterPacketSlot(slot);
        }
        CMessage::InitializeMessageRegistration();
        CMessage::RegisterMessageType("BenchCar", &CarMessage::Create);
        CPacketManager::Initialize();
        CMessaging::Initialize();
        CNetPlayerManager::Initialize(8);
        GetNetPlayerMgr()->AddPlayer(1, 0);
        GetNetPlayerMgr()->Update();
        GetSyncPointMgr()->RegisterDataStream(PACKET_SLOT_SYNC_POINTS);
        GetSyncPointMgr()->TestSyncPoint(1, ~0u);
    }
    ~Room()
    {
        GetSyncPointMgr()->UnregisterDataStream();
        CNetPlayerManager::Terminate();
        CMessaging::Terminate();
        CPacketManager::Terminate();
        CPacketManager::SetLink(nullptr);
        COnline::Destroy();
        SetRoomMatching(nullptr);
    }
    // Time moves first, so that everything done later in the frame sees the new value.
    void Frame()
    {
        clock->m_now += 63;
        clock->ReceivePackets();
    }

    PacketBenchRoom room;
    BenchClock* clock = nullptr;
    CountingLink link;
};

void BM_BuildPackets(benchmark::State& state)
{
    Room room;
    // Messages of priority 0 go into every packet until acknowledged, which
    // nothing does here: every frame carries the same load.
    for (int32_t i = 0; i < kMessagesPerPacket; ++i)
    {
        // The message is handed to SendMsg() and not deleted here, unlike the ones in
        // ClientPacket().
        CMessage* message = CMessage::CreateMessage("BenchCar", true);
        message->m_priority = 0;
        GetMessaging()->SendMsg(message);
    }
    uint64_t packets = 0;
    for (auto _ : state)
    {
        room.Frame();
        GetPacketManager()->SendPackets();
        // Counts one packet for each member of the send list, not the calls to Send();
        // bytes/packet rests on this count.
        packets += kClients;
    }
    state.SetItemsProcessed(int64_t(packets));
    state.counters["bytes/packet"] = double(room.link.m_bytes) / double(packets);
}
BENCHMARK(BM_BuildPackets);

// A client's packet to the server: the header, then slot 1 with the
// messages; the sequence is patched per frame.
std::vector<uint8_t> ClientPacket(int32_t client)
{
    NetBitStream stream(CPacketManager::kStreamBytes);
    CPacketManager::tPacketMgrHeader header;
    header.sender = uint32_t(client);
    header.destination = 1;
    header.slotBitMap = 0x17;
    CPacketManager::WriteHeader(stream, header);
    // One flag bit per slot, in slot order: 0 for slot 0, then 1 for slot 1. Slots 2 to 7 get
    // their 0 bits after the messages, which makes 8 slots in all.
    stream.WriteBit(0);
    stream.WriteBit(1);
    stream.WriteBit(1);
    for (int32_t i = 0; i < kMessagesPerPacket; ++i)
    {
        CMessage* message = CMessage::CreateMessage("BenchCar", false);
        // The header is filled by hand because the message goes straight into the stream and not
        // through SendMsg(). Serials run from 0 to 7 for each client, and mask 1 is bit 0, the
        // server.
        message->m_header.senderId = client;
        message->m_header.serial = uint32_t(i);
        message->m_header.destinationMask = 1;
        stream.WriteBit(1);
        message->Serialize(stream);
        delete message;
    }
    // Each message has a 1 bit before it; this 0 ends the list.
    stream.WriteBit(0);
    for (int slot = 2; slot < 8; ++slot)
    {
        stream.WriteBit(0);
    }
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSizeBytes());
}

void BM_ParsePackets(benchmark::State& state)
{
    // The room must come before ClientPacket(), which creates messages by the type name that Room
    // registers.
    Room room;
    std::vector<std::vector<uint8_t>> packets;
    for (int32_t i = 0; i < kClients; ++i)
    {
        packets.push_back(ClientPacket(ClientId(i)));
    }
    uint32_t sequence = 0;
    uint64_t parsed = 0;
    for (auto _ : state)
    {
        ++sequence;
        for (int32_t i = 0; i < kClients; ++i)
        {
            std::vector<uint8_t>& bytes = packets[size_t(i)];
            // Writes the low 16 bits of the sequence, low byte first: frame 300 (0x012C) gives
            // 0x2C, 0x01. Without this each frame would replay the same sequence number. The value
            // wraps to 0 after 65535.
            bytes[0] = uint8_t(sequence);
            bytes[1] = uint8_t(sequence >> 8);
            GetPacketManager()->PacketReceiverCallback(ClientId(i), bytes.data(), int32_t(bytes.size()));
        }
        GetPacketManager()->ReceivePackets();
        parsed += kClients;
    }
    state.SetItemsProcessed(int64_t(parsed));
    // A ratio of 1 means that every queued packet was parsed; below 1, the time also covers
    // packets that were not.
    state.counters["parsed"] = double(GetPacketManager()->GetCounters().parsed) / double(parsed);
}
BENCHMARK(BM_ParsePackets);

void BM_CopyPacketBytes(benchmark::State& state)
{
    Room room;
    std::vector<std::vector<uint8_t>> packets;
    for (int32_t i = 0; i < kClients; ++i)
    {
        packets.push_back(ClientPacket(ClientId(i)));
    }
    // As large as the stream the packets were written to, so each of them fits.
    std::vector<uint8_t> target(CPacketManager::kStreamBytes);
    for (auto _ : state)
    {
        for (const std::vector<uint8_t>& bytes : packets)
        {
            std::memcpy(target.data(), bytes.data(), bytes.size());
            benchmark::DoNotOptimize(target.data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kClients);
}
BENCHMARK(BM_CopyPacketBytes);

} // namespace
