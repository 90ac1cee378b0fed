// The message slot (packet slot 1) of a game server of a two-member room as
// its members and strangers fill it: member 17 (ann, let in by her key and
// name), member 33 (connected, no key shown) and ids nobody holds. The
// bytes are records of an operation and sender, a length and the bytes:
// the slot read from that sender, a matching message from it, the slot
// written to it, or the server's frame. A member's messages go on to the
// room; nothing a stranger sends may reach the room's queues, and nothing
// is written to a stranger.
//
// The server listens on loopback (ephemeral ports) once per process; its
// connections come from control datagrams handed to the connection layer
// as its receiver would, and every input ends with them gone, so that the
// next one starts from the same room.
//
// Seeds: NL_FUZZ_WRITE_SEEDS=<folder> makes the target write its seed
// corpus there with the members' own writers (netlib's messaging writer
// packing the game's message kinds, the name record a game writes) and end.
#include "netlib/CConnectionManager.h"
#include "netlib/CMessage.h"
#include "netlib/CMessaging.h"
#include "netlib/CNetworkId.h"
#include "netlib/CPacketManager.h"
#include "netlib/CTransport.h"
#include "netlib/CTransportManager.h"
#include "netlib/IRoomMatching.h"
#include "netlib/NetBitStream.h"
#include "service/gameserver/GameServer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

using gameserver::GameServer;

const char* const kAnnKey = "key_ann_0123456789abcdef";

enum : uint8_t
{
    OP_MESSAGES = 0,
    OP_MATCHING = 1,
    OP_WRITE = 2,
    OP_STEP = 3,
};
const int32_t kSenders[] = {17, 33, 49, GameServer::kServerId};

// Member 17 of a room served by member 1, as a game is while it writes.
class MemberRoom : public netlib::IRoomMatching
{
public:
    int32_t GetMemberId() override { return 17; }
    int32_t GetServerMemberId() override { return GameServer::kServerId; }
    bool IsServer() override { return false; }
    uint32_t GetRoomMask() override { return 3u; }
};

// Ann's slot 0 as her game writes it: no room attributes, no member
// table, her name in her own record.
std::vector<uint8_t> AnnsName()
{
    MemberRoom member;
    netlib::SetRoomMatching(&member);
    netlib::NetBitStream stream(4096);
    stream.WriteBit(0);
    stream.WriteBit(0);
    std::array<gameserver::wire::NameRecord, gameserver::wire::kRecords> names;
    names[1].m_name.SetValue("ann");
    for (int32_t slot = 0; slot < gameserver::wire::kRecords; ++slot)
    {
        names[size_t(slot)].SetEnabled(slot == 1);
        names[size_t(slot)].ConditionalSerialize(slot == 1, stream, GameServer::kServerId, 1);
    }
    netlib::SetRoomMatching(nullptr);
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSizeBytes());
}

struct Setup
{
    Setup()
    {
        gameserver::Options options;
        options.expect = 2;
        options.names = {"ann", "bob"};
        options.keys = {{"ann", kAnnKey}, {"bob", "key_bob_0123456789abcdef"}};
        options.log = false;
        annsName = AnnsName();
        server = std::make_unique<GameServer>(options);
        ready = server->Start();
    }
    ~Setup() { server->Stop(); }
    std::unique_ptr<GameServer> server;
    bool ready = false;
    std::vector<uint8_t> annsName;
    uint64_t now = 1000;
    uint64_t connectionKey = 1;
};

Setup& TheSetup()
{
    static Setup setup;
    return setup;
}

netlib::CNetworkId Loopback(uint16_t port)
{
    netlib::CNetworkId id;
    id.m_flags = netlib::CNetworkId::FLAG_UDP;
    id.m_udpAddress[0] = 127;
    id.m_udpAddress[3] = 1;
    // Ports 1 and 2 on loopback: nobody answers there.
    id.m_udpPort = port;
    return id;
}

// A connection request from a new device, as a game's connection sends it:
// asked again with its key (the server answers no key's first request).
void Request(Setup& setup, uint16_t port)
{
    netlib::tConnectionControl control;
    control.kind = netlib::tConnectionControl::KIND_REQUEST;
    control.senderId = -1;
    control.key = (uint64_t(0x5eed) << 32) | setup.connectionKey++;
    uint8_t payload[netlib::tConnectionControl::kMaxSize];
    const int32_t length = control.Write(payload);
    // Under the transport manager's lock, then the connections' one, as the
    // receiver thread hands on what reaches the server's ports meanwhile:
    // the other order would wait on that thread while it waits on this one.
    netlib::CNetMutexLock transports(netlib::GetTransportMgr()->GetMutex());
    for (int ask = 0; ask < 2; ++ask)
    {
        netlib::CConnectionManager::sReceiverCallback(uint8_t(netlib::PACKET_CONNECTION_CONTROL), Loopback(port),
                                                      payload, length);
    }
}

// The room's first frames: ann and a stranger connect, ann shows her key
// and her name and is let in.
bool Meet(Setup& setup)
{
    GameServer& server = *setup.server;
    Request(setup, 1);
    Request(setup, 2);
    server.Step(setup.now += 16);
    std::vector<uint8_t> key{gameserver::wire::kKindMemberKey, uint8_t(std::strlen(kAnnKey))};
    key.insert(key.end(), kAnnKey, kAnnKey + std::strlen(kAnnKey));
    server.ReadMatching(17, key.data(), int32_t(key.size()));
    netlib::NetBitStream read(uint32_t(setup.annsName.size()) + 1);
    read.SetBuffer(setup.annsName.data(), uint32_t(setup.annsName.size()));
    server.ReadRoom(17, 1, read);
    server.Step(setup.now += 16);
    const auto members = server.Members();
    bool annIn = false;
    for (const auto& member : members)
    {
        annIn = annIn || (member.id == 17 && member.name == "ann");
    }
    return annIn;
}

void Part(Setup& setup)
{
    netlib::GetConnectionMgr()->DisconnectAll();
    setup.server->Step(setup.now += 16);
    // Long enough for the address's turns at new places to have come back:
    // the next input's requests find the room as the first one did.
    setup.server->Step(setup.now += GameServer::kNewPlacesAtOnce * GameServer::kNewPlaceEveryMs);
    netlib::GetConnectionMgr()->GetEventQueue().Clear();
    // Nobody is left, and nothing of what came waits for anyone.
    netlib::CMessaging* room = netlib::CMessaging::GetExisting();
    if (!setup.server->Members().empty() || room->GetSendQueueSize() != 0 || room->GetRecvQueueSize() != 0)
    {
        std::abort();
    }
}

// Writes the seed corpus with the members' own writers.
void WriteSeeds(const char* folder)
{
    MemberRoom member;
    netlib::SetRoomMatching(&member);
    gameserver::wire::RegisterMessageKinds();
    // Slot 1 as a game writes it: netlib's messaging packing the game's
    // kinds.
    auto slot = [](const std::vector<int>& kinds, uint8_t fill)
    {
        netlib::CMessaging writer;
        for (int kind : kinds)
        {
            netlib::CMessage* message =
                netlib::CMessage::CreateMessage(gameserver::wire::kMessageKinds[kind].name, true);
            std::memset(message->GetDataPtr(), fill + kind, message->GetDataSize());
            writer.SendMsg(message);
        }
        netlib::NetBitStream stream(netlib::CPacketManager::kStreamBytes);
        writer.WritePacketData(GameServer::kServerId, 1, stream);
        return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSizeBytes());
    };
    std::vector<int> all;
    for (int kind = 0; kind < 16; ++kind)
    {
        all.push_back(kind);
    }
    const std::vector<uint8_t> everything = slot(all, 1);
    const std::vector<uint8_t> ping = slot({12}, 7);
    const std::vector<uint8_t> race = slot({3, 11, 0, 0, 1, 2}, 3);
    std::vector<int> many(40, 0);
    const std::vector<uint8_t> full = slot(many, 9);
    std::vector<uint8_t> wrongKey{gameserver::wire::kKindMemberKey, 21};
    const std::string forged = "forged_key_0123456789";
    wrongKey.insert(wrongKey.end(), forged.begin(), forged.end());

    struct Record
    {
        uint8_t op;
        int sender; // index into kSenders
        std::vector<uint8_t> bytes;
    };
    auto seed = [&](const char* name, const std::vector<Record>& records)
    {
        std::vector<uint8_t> out{0};
        for (const Record& record : records)
        {
            out.push_back(uint8_t(record.op | record.sender << 2));
            out.push_back(uint8_t(record.bytes.size()));
            out.push_back(uint8_t(record.bytes.size() >> 8));
            out.insert(out.end(), record.bytes.begin(), record.bytes.end());
        }
        const std::string path = std::string(folder) + "/" + name;
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr || std::fwrite(out.data(), 1, out.size(), file) != out.size())
        {
            std::perror(path.c_str());
            std::exit(1);
        }
        std::fclose(file);
    };
    seed("member_every_kind", {{OP_MESSAGES, 0, everything}, {OP_STEP, 0, {}}, {OP_WRITE, 0, {}}});
    seed("stranger_every_kind", {{OP_MESSAGES, 1, everything}, {OP_STEP, 0, {}}, {OP_WRITE, 1, {}}});
    seed("member_and_stranger", {{OP_MESSAGES, 0, race},
                                 {OP_MESSAGES, 1, race},
                                 {OP_STEP, 0, {}},
                                 {OP_MESSAGES, 1, ping},
                                 {OP_MESSAGES, 0, ping},
                                 {OP_WRITE, 0, {}},
                                 {OP_WRITE, 1, {}},
                                 {OP_STEP, 0, {}}});
    seed("member_resends",
         {{OP_MESSAGES, 0, ping}, {OP_MESSAGES, 0, ping}, {OP_STEP, 0, {}}, {OP_MESSAGES, 0, ping}});
    seed("nobodys_messages",
         {{OP_MESSAGES, 2, race}, {OP_MESSAGES, 3, race}, {OP_STEP, 0, {}}, {OP_WRITE, 2, {}}});
    seed("member_full_slot", {{OP_MESSAGES, 0, full}, {OP_STEP, 0, {}}, {OP_WRITE, 0, {}}});
    seed("stranger_forged_key", {{OP_MATCHING, 1, wrongKey}, {OP_MESSAGES, 1, everything}, {OP_STEP, 0, {}}});
    netlib::SetRoomMatching(nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = std::getenv("NL_FUZZ_WRITE_SEEDS"))
    {
        WriteSeeds(folder);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Setup& setup = TheSetup();
    if (size < 1 || size > 16384 || !setup.ready)
    {
        return 0;
    }
    GameServer& server = *setup.server;
    if (!Meet(setup))
    {
        std::abort();
    }
    netlib::CMessaging* room = netlib::CMessaging::GetExisting();
    uint32_t sequence = 1;
    std::size_t at = 1;
    while (at + 3 <= size)
    {
        const uint8_t op = data[at];
        const int32_t sender = kSenders[(op >> 2) & 3];
        std::size_t length = data[at + 1] | (data[at + 2] << 8);
        at += 3;
        if (length > size - at)
        {
            length = size - at;
        }
        switch (op & 3)
        {
        case OP_MESSAGES:
        {
            netlib::NetBitStream stream(static_cast<std::uint32_t>(length) + 1);
            stream.SetBuffer(data + at, static_cast<std::uint32_t>(length));
            const auto before = room->GetCounters();
            const size_t queued = room->GetSendQueueSize() + room->GetRecvQueueSize();
            server.ReadMessages(sender, ++sequence, stream);
            const auto after = room->GetCounters();
            // A stranger's messages reach neither the room nor the server.
            if (sender != 17 && (after.received != before.received || after.forwarded != before.forwarded ||
                                 room->GetSendQueueSize() + room->GetRecvQueueSize() != queued))
            {
                std::abort();
            }
            break;
        }
        case OP_MATCHING:
            server.ReadMatching(sender, data + at, static_cast<std::int32_t>(length));
            break;
        case OP_WRITE:
        {
            netlib::NetBitStream stream(netlib::CPacketManager::kStreamBytes);
            const bool wrote =
                server.WriteForMembers(netlib::PACKET_SLOT_MESSAGING, sender, ++sequence, stream);
            // Nothing is written to anyone but a member let in.
            if (sender != 17 && (wrote || stream.GetWriteCursor() != 0))
            {
                std::abort();
            }
            break;
        }
        default:
            server.Step(setup.now += 16u * (1 + (op >> 4)));
            break;
        }
        at += length;
    }
    Part(setup);
    return 0;
}
