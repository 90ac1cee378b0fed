#include "service/gameserver/GameServer.h"

#include "netlib/CConnection.h"
#include "netlib/CConnectionManager.h"
#include "netlib/CMessage.h"
#include "netlib/CMessaging.h"
#include "netlib/CNetPlayerManager.h"
#include "netlib/COnline.h"
#include "netlib/CPacketManager.h"
#include "netlib/CSocket.h"
#include "netlib/CSyncPointManager.h"
#include "netlib/CTransport.h"
#include "netlib/CTransportManager.h"
#include "netlib/NetBitStream.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

namespace gameserver
{
namespace
{

// The games' player table has this many records on every device (its wire
// form has one entry per record).
constexpr int32_t kPlayerTable = 6;
constexpr int32_t kCarSlot = netlib::PACKET_SLOT_GAME;
constexpr int32_t kSyncSlot = netlib::PACKET_SLOT_SYNC_POINTS;
// A slot given to a connection request that never became a connection is
// given out again after this long.
constexpr uint64_t kHandshakeMs = 15000;
constexpr uint64_t kListRepeatMs = 1000;

GameServer* s_server = nullptr;

std::string Lower(std::string text)
{
    for (char& c : text)
    {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

bool ParseInt(const char* text, int64_t low, int64_t high, int64_t& value)
{
    if (text == nullptr || *text == '\0')
    {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    long long parsed = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high)
    {
        return false;
    }
    value = parsed;
    return true;
}

void PutLittle32(uint8_t* out, uint32_t value)
{
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
    out[2] = uint8_t(value >> 16);
    out[3] = uint8_t(value >> 24);
}

bool sWriteRoom(int32_t member, uint32_t sequence, netlib::NetBitStream& stream)
{
    return s_server && s_server->WriteRoom(member, sequence, stream);
}
void sReadRoom(int32_t member, uint32_t sequence, netlib::NetBitStream& stream)
{
    if (s_server)
    {
        s_server->ReadRoom(member, sequence, stream);
    }
}
bool sWriteCars(int32_t member, uint32_t sequence, netlib::NetBitStream& stream)
{
    return s_server && s_server->WriteCars(member, sequence, stream);
}
void sReadCars(int32_t member, uint32_t sequence, netlib::NetBitStream& stream)
{
    if (s_server)
    {
        s_server->ReadCars(member, sequence, stream);
    }
}
void sReadMessages(int32_t member, uint32_t sequence, netlib::NetBitStream& stream)
{
    if (s_server)
    {
        s_server->ReadMessages(member, sequence, stream);
    }
}
void sAcknowledged(int32_t member, uint32_t sequence)
{
    if (s_server)
    {
        s_server->Acknowledged(member, sequence);
    }
}
void sLost(int32_t member, uint32_t sequence)
{
    if (s_server)
    {
        s_server->Lost(member, sequence);
    }
}
bool sWriteMessages(int32_t member, uint32_t sequence, netlib::NetBitStream& stream)
{
    return s_server && s_server->WriteForMembers(netlib::PACKET_SLOT_MESSAGING, member, sequence, stream);
}
bool sWritePlayers(int32_t member, uint32_t sequence, netlib::NetBitStream& stream)
{
    return s_server && s_server->WriteForMembers(netlib::PACKET_SLOT_PLAYERS, member, sequence, stream);
}
bool sWriteSyncPoints(int32_t member, uint32_t sequence, netlib::NetBitStream& stream)
{
    return s_server && s_server->WriteForMembers(kSyncSlot, member, sequence, stream);
}
void sReadMatching(int32_t member, const uint8_t* payload, int32_t length)
{
    if (s_server)
    {
        s_server->ReadMatching(member, payload, length);
    }
}

// The address a request came from (IPv4, network order) and its port: its
// datagram link's, else its stream link's; 0 for none.
uint32_t SourceAddress(const netlib::CNetworkId& id, uint16_t* port = nullptr)
{
    uint32_t address = 0;
    uint16_t from = 0;
    if ((id.m_flags & netlib::CNetworkId::FLAG_UDP) != 0)
    {
        std::memcpy(&address, id.m_udpAddress, sizeof address);
        from = id.m_udpPort;
    }
    else if ((id.m_flags & netlib::CNetworkId::FLAG_TCP) != 0)
    {
        std::memcpy(&address, id.m_tcpAddress, sizeof address);
        from = id.m_tcpPort;
    }
    if (port != nullptr)
    {
        *port = from;
    }
    return address;
}

bool IsKeyCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

// Compares without an early end, so the time taken tells nothing of how
// much of a key was right.
bool SameKey(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
    {
        return false;
    }
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

// A message of one of the game's kinds: its bytes are carried, never read.
class RelayedMessage : public netlib::CMessage
{
public:
    RelayedMessage(const char* name, uint32_t bytes, bool numbered)
        : netlib::CMessage(name, numbered), m_name(name), m_bytes(bytes, 0)
    {
    }
    void SetProperties() override
    {
        m_typeName = m_name;
        m_toAll = 1;
    }
    void* GetDataPtr() override { return m_bytes.data(); }
    uint32_t GetDataSize() override { return uint32_t(m_bytes.size()); }

private:
    const char* m_name;
    std::vector<uint8_t> m_bytes;
};

template <size_t I> netlib::CMessage* CreateKind(bool numbered)
{
    return new RelayedMessage(wire::kMessageKinds[I].name, wire::kMessageKinds[I].bytes, numbered);
}

template <size_t... I> constexpr std::array<netlib::CMessage::tCreateFunction, sizeof...(I)> Factories(
    std::index_sequence<I...>)
{
    return {&CreateKind<I>...};
}

} // namespace

namespace wire
{

RoomAttributes::RoomAttributes()
{
    for (auto& value : m_ints)
    {
        DeclareMember(&value);
    }
    for (auto& value : m_bins)
    {
        DeclareMember(&value);
    }
    DeclareMember(&m_intMask);
    DeclareMember(&m_binMask);
}

MemberRecord::MemberRecord()
{
    DeclareMember(&m_memberId);
    DeclareMember(&m_teamId);
    DeclareMember(&m_attribute);
}

NameRecord::NameRecord()
{
    DeclareMember(&m_name);
}

CarRecord::CarRecord()
{
    netlib::NetStructMember* const members[] = {&m_posX,    &m_posY,      &m_posZ,         &m_velX,
                                                &m_velY,    &m_velZ,      &m_yaw,          &m_yawRate,
                                                &m_actions, &m_sensorX,   &m_sensorY,      &m_sensorZ,
                                                &m_gyroAngle, &m_gyroSteering, &m_wheelSteering};
    for (netlib::NetStructMember* member : members)
    {
        DeclareMember(member);
    }
    SetEnabled(true);
}

const std::array<MessageKind, 16> kMessageKinds = {{
    {"MsgCarControl", 80},
    {"MsgCarInput", 32},
    {"MsgCarState", 36},
    {"MsgLoadRace", 40},
    {"MsgLobbyReady", 28},
    {"MsgGetLobbyUserInfo", 4},
    {"MsgLobbyUserInfo", 48},
    {"MsgPauseGame", 4},
    {"MsgQuitToLobby", 4},
    {"MsgResumeGame", 4},
    {"MsgSkipTrackPreview", 1},
    {"MsgStartRace", 4},
    {"MsgSyncPing", 4},
    {"MsgTotalTime", 8},
    {"MsgSetNitroLevel", 8},
    {"MsgSetLap", 8},
}};

void StartNetworkGame(uint32_t bindAddress)
{
    RegisterMessageKinds();
    netlib::CSocket::SetBindAddress(bindAddress);
    auto* online = static_cast<netlib::COnlineImpl*>(netlib::GetOnline());
    online->Initialize();
    online->SetIsOnlineGame(true);
    netlib::CConnectionManager::Initialize();
    netlib::CPacketManager::Initialize();
    netlib::CMessaging::Initialize();
    netlib::CNetPlayerManager::Initialize(kPlayerTable);
    netlib::GetSyncPointMgr()->RegisterDataStream(kSyncSlot);
}

void RegisterMessageKinds()
{
    static constexpr auto factories = Factories(std::make_index_sequence<16>());
    netlib::CMessage::InitializeMessageRegistration();
    for (size_t i = 0; i < kMessageKinds.size(); ++i)
    {
        netlib::CMessage::RegisterMessageType(kMessageKinds[i].name, factories[i]);
    }
    netlib::CMessage::TerminateMessageRegistration();
}

} // namespace wire

bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error)
{
    bool haveExpect = false;
    bool haveNames = false;
    bool haveRoom = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string flag = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (value == nullptr)
        {
            error = "missing value after " + flag;
            return false;
        }
        ++i;
        int64_t number = 0;
        if (flag == "--host")
        {
            in_addr address{};
            if (inet_pton(AF_INET, value, &address) != 1)
            {
                error = "--host takes an IPv4 address";
                return false;
            }
            options.host = value;
        }
        else if (flag == "--expect")
        {
            if (!ParseInt(value, 1, GameServer::kMaxMembers, number))
            {
                error = "--expect takes 1 to " + std::to_string(GameServer::kMaxMembers);
                return false;
            }
            options.expect = int32_t(number);
            haveExpect = true;
        }
        else if (flag == "--names")
        {
            options.names.clear();
            std::string list = value;
            size_t start = 0;
            while (start <= list.size())
            {
                size_t comma = list.find(',', start);
                std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                if (name.empty() || name.size() >= wire::kNameBytes)
                {
                    error = "--names takes names of 1 to 15 characters, separated by commas";
                    return false;
                }
                options.names.push_back(name);
                if (comma == std::string::npos)
                {
                    break;
                }
                start = comma + 1;
            }
            haveNames = true;
        }
        else if (flag == "--room")
        {
            if (!ParseInt(value, INT32_MIN, INT32_MAX, number))
            {
                error = "--room takes a room number";
                return false;
            }
            options.room = number;
            haveRoom = true;
        }
        else if (flag == "--tcp-port" || flag == "--udp-port")
        {
            if (!ParseInt(value, 1, 65535, number))
            {
                error = flag + " takes 1 to 65535";
                return false;
            }
            (flag == "--tcp-port" ? options.tcpPort : options.udpPort) = uint16_t(number);
        }
        else if (flag == "--idle-seconds")
        {
            if (!ParseInt(value, 1, 86400, number))
            {
                error = "--idle-seconds takes 1 to 86400";
                return false;
            }
            options.idleSeconds = int32_t(number);
        }
        else
        {
            error = "unknown option " + flag;
            return false;
        }
    }
    if (!haveExpect || !haveNames || !haveRoom)
    {
        error = "--expect, --names and --room are required";
        return false;
    }
    return true;
}

bool ParseKeys(const std::string& text, Options& options, std::string& error)
{
    options.keys.clear();
    options.memberAddresses.clear();
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
        {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
        {
            line.pop_back();
        }
        if (line.empty())
        {
            continue;
        }
        const size_t space = line.find(' ');
        const std::string name = line.substr(0, space);
        std::string key = space == std::string::npos ? std::string() : line.substr(space + 1);
        const size_t second = key.find(' ');
        const std::string address = second == std::string::npos ? std::string() : key.substr(second + 1);
        if (second != std::string::npos)
        {
            key.resize(second);
        }
        const std::string lower = Lower(name);
        const bool listed = std::any_of(options.names.begin(), options.names.end(),
                                        [&](const std::string& allowed) { return Lower(allowed) == lower; });
        if (!listed)
        {
            error = "a key for a name not in --names";
            return false;
        }
        if (key.size() < wire::kMinKeyBytes || key.size() > wire::kMaxKeyBytes ||
            !std::all_of(key.begin(), key.end(), IsKeyCharacter))
        {
            error = "a key is 16 to 64 characters of A-Z a-z 0-9 - _";
            return false;
        }
        const bool twice = std::any_of(options.keys.begin(), options.keys.end(),
                                       [&](const auto& entry) { return Lower(entry.first) == lower; });
        if (twice)
        {
            error = "two keys for one name";
            return false;
        }
        options.keys.emplace_back(name, key);
        if (second != std::string::npos)
        {
            // The members' addresses as the lobby saw them (several members
            // may share one: one machine, one home).
            in_addr parsed{};
            if (inet_pton(AF_INET, address.c_str(), &parsed) != 1)
            {
                error = "a member's address is an IPv4 address";
                return false;
            }
            if (std::find(options.memberAddresses.begin(), options.memberAddresses.end(), parsed.s_addr) ==
                options.memberAddresses.end())
            {
                options.memberAddresses.push_back(parsed.s_addr);
            }
        }
    }
    if (options.keys.empty())
    {
        error = "no member keys on standard input";
        return false;
    }
    return true;
}

GameServer::GameServer(Options options)
    : m_options(std::move(options)), m_strangerAsks(kStrangerAskSets * kStrangerAskWays)
{
    std::random_device random;
    m_askSeed = (uint64_t(random()) << 32) ^ uint64_t(random());
}

GameServer::~GameServer()
{
    Stop();
}

bool GameServer::Start()
{
    in_addr address{};
    if (inet_pton(AF_INET, m_options.host.c_str(), &address) != 1)
    {
        return false;
    }
    s_server = this;
    netlib::SetRoomMatching(this);
    netlib::CTransportManager::SetListenPorts(m_options.tcpPort, m_options.udpPort);
    wire::StartNetworkGame(address.s_addr);
    // Slot 1 goes through the server first, which keeps the messages of a
    // member not yet let in out of the room; slots 1, 2 and 4 are written
    // to members let in alone (a connection that has not shown its key
    // hears nothing of the room).
    netlib::CPacketManager::UnregisterPacketSlot(netlib::PACKET_SLOT_MESSAGING);
    netlib::CPacketManager::RegisterPacketSlot(netlib::PACKET_SLOT_MESSAGING, &sWriteMessages, &sReadMessages,
                                               &netlib::CMessaging::sProcessAcknowledgedPacket,
                                               &netlib::CMessaging::sProcessLostPacket);
    netlib::CPacketManager::UnregisterPacketSlot(netlib::PACKET_SLOT_PLAYERS);
    netlib::CPacketManager::RegisterPacketSlot(netlib::PACKET_SLOT_PLAYERS, &sWritePlayers,
                                               &netlib::CNetPlayerManager::sReadPacketData,
                                               &netlib::CNetPlayerManager::sProcessAcknowledgedPacket,
                                               &netlib::CNetPlayerManager::sProcessLostPacket);
    netlib::CPacketManager::UnregisterPacketSlot(kSyncSlot);
    netlib::CPacketManager::RegisterPacketSlot(kSyncSlot, &sWriteSyncPoints, &netlib::CSyncPointManager::sReadPacketData,
                                               &netlib::CSyncPointManager::sProcessAcknowledgedPacket,
                                               &netlib::CSyncPointManager::sProcessLostPacket);
    netlib::CPacketManager::RegisterPacketSlot(netlib::PACKET_SLOT_MATCHING, &sWriteRoom, &sReadRoom, &sAcknowledged,
                                               &sLost);
    netlib::CPacketManager::RegisterPacketSlot(kCarSlot, &sWriteCars, &sReadCars, &sAcknowledged, &sLost);
    netlib::CConnectionManager::RegisterPacketType(netlib::PACKET_MATCHING, netlib::PROTOCOL_1, &sReadMatching);
    m_discard = std::make_unique<netlib::CMessaging>();
    m_started = true;

    netlib::CTransportManager* transports = netlib::GetTransportMgr();
    if (transports == nullptr)
    {
        return false;
    }
    const netlib::CNetworkId listen = transports->GetListenNetworkId(0);
    m_tcpPort = listen.m_tcpPort;
    m_udpPort = listen.m_udpPort;
    if ((m_options.tcpPort != 0 && m_tcpPort != m_options.tcpPort) ||
        (m_options.udpPort != 0 && m_udpPort != m_options.udpPort))
    {
        return false;
    }
    // Member 1, the server, holds slot 0 of the member table.
    m_memberTable[0].m_memberId.SetValue(kServerId);
    for (auto& record : m_memberTable)
    {
        record.SetEnabled(true);
    }
    for (auto& record : m_names)
    {
        record.SetEnabled(true);
    }
    m_attributesScratch.SetEnabled(false);
    UpdateRoomMask();
    return m_tcpPort != 0 && m_udpPort != 0;
}

void GameServer::Stop()
{
    if (!m_started)
    {
        return;
    }
    m_started = false;
    if (netlib::CConnectionManager* connections = netlib::GetConnectionMgr())
    {
        connections->DisconnectAll();
    }
    netlib::CPacketManager::UnregisterPacketSlot(netlib::PACKET_SLOT_MATCHING);
    netlib::CPacketManager::UnregisterPacketSlot(kCarSlot);
    netlib::GetSyncPointMgr()->UnregisterDataStream();
    netlib::CConnectionManager::UnregisterPacketType(netlib::PACKET_MATCHING);
    netlib::CNetPlayerManager::Terminate();
    netlib::CMessaging::Terminate();
    netlib::CPacketManager::Terminate();
    netlib::CConnectionManager::Terminate();
    netlib::COnline::Destroy();
    m_discard.reset();
    netlib::SetRoomMatching(nullptr);
    s_server = nullptr;
}

int32_t GameServer::GetTransportType(int32_t protocol)
{
    // Connection control and clock sync over UDP, the matching messages
    // over TCP, as the members' games carry them.
    switch (protocol)
    {
    case netlib::PROTOCOL_0:
    case netlib::PROTOCOL_2:
        return netlib::TRANSPORT_UDP;
    case netlib::PROTOCOL_1:
        return netlib::TRANSPORT_TCP;
    default:
        return 0;
    }
}

int32_t GameServer::GenerateNewMemberId()
{
    return GenerateNewMemberIdFor(netlib::CNetworkId(), 0);
}

int32_t GameServer::GenerateNewMemberIdFor(const netlib::CNetworkId& sender, uint64_t key)
{
    // Who asks cannot be told from a member before its key comes, but
    // where it asks from can: the lobby saw each member's address on its
    // own connection. Connections from those addresses have places kept for
    // them (MemberPlaces) that no stranger can take, at most
    // kPlacesPerMemberPort places a source port. Every other address is a
    // stranger's, which together hold the rest of the places; one address
    // holds a few places without a key and gets new ones at a bounded pace
    // (one past its places makes its own longest-waiting place give way at
    // the next frame). Either way a request is answered only for a
    // connection key that asked before from that address, and of the keys
    // asking, the one that first asked longest ago goes first: a game asks
    // again with its key until it is answered, a flood of fresh keys never
    // is, and so a member whose game reaches this server from another
    // address than the lobby saw still comes in among the strangers. When
    // a pool's places are all taken, the frame makes room in it
    // (MakeRoom). A connection that shows no key is gone within the key
    // time; places of connections that showed a key never give way, and
    // only the room's members (at most expect) are ever let in.
    // A slot whose last connection is not removed yet is not free: a
    // request given it would take that connection over.
    std::array<bool, wire::kRecords> occupied{};
    if (netlib::CConnectionManager* connections = netlib::GetConnectionMgr())
    {
        netlib::CNetMutexLock lock(netlib::CConnectionManager::GetMutex());
        for (int32_t slot = 1; slot <= kMaxMembers; ++slot)
        {
            occupied[size_t(slot)] = connections->GetConnectionByMemberId(1 + 16 * slot) != nullptr;
        }
    }
    uint16_t port = 0;
    const uint32_t address = SourceAddress(sender, &port);
    const bool member = IsMemberAddress(address);
    std::lock_guard<std::mutex> lock(m_slotsMutex);
    const uint64_t nowMs = m_nowMs.load();
    RecentAsk* asked = member ? AskedBefore(address, key, nowMs) : StrangerAskedBefore(address, key, nowMs);
    if (asked == nullptr)
    {
        return -1;
    }
    if (asked->served)
    {
        // It had a place and lost it: it waits behind every key asking now.
        *asked = RecentAsk{address, key, nowMs, false, std::max<uint64_t>(nowMs, 1)};
    }
    // Places without a key: this sender's (its address's for a stranger,
    // its port's for a members' address), the members' addresses' and the
    // strangers'; and the places whose connections showed a key.
    int32_t held = 0;
    int32_t membersHeld = 0;
    int32_t strangersHeld = 0;
    int32_t keyed = 0;
    int32_t free = -1;
    for (int32_t slot = 1; slot <= kMaxMembers; ++slot)
    {
        const auto at = size_t(slot);
        if (!m_given[at])
        {
            free = free < 0 && !occupied[at] ? slot : free;
            continue;
        }
        if (m_placeKeyed[at])
        {
            ++keyed;
            continue;
        }
        const bool mine = m_placeAddress[at] == address && (!member || m_placePort[at] == port);
        held += mine && m_placeMember[at] == member ? 1 : 0;
        (m_placeMember[at] ? membersHeld : strangersHeld) += 1;
    }
    if (member && held >= kPlacesPerMemberPort)
    {
        return -1;
    }
    const bool poolFull = member ? membersHeld >= std::max(MemberPlaces() - keyed, kPlacesPerMemberPort)
                                 : strangersHeld >= kMaxMembers - MemberPlaces();
    // The key that has waited longest goes first: a younger one waits
    // while that one still asks.
    Waiter& waiter = member ? m_waiter : m_strangerWaiter;
    const bool waiterAsks = waiter.waiting && nowMs <= waiter.lastAt + kWaiterAsksWithinMs;
    const bool isWaiter = waiter.waiting && waiter.address == address && waiter.key == key;
    if (waiterAsks && !isWaiter && waiter.firstAt <= asked->firstAt)
    {
        if (member)
        {
            m_memberPlacesFull = m_memberPlacesFull || poolFull;
        }
        else if (poolFull)
        {
            m_crowded = true;
        }
        return -1;
    }
    waiter = Waiter{true, address, key, asked->firstAt, nowMs};
    if (member)
    {
        if (poolFull)
        {
            m_memberPlacesFull = true;
            return -1;
        }
    }
    else
    {
        // A stranger's address out of turns waits for its next one; it
        // keeps its turn in line meanwhile.
        if (!HasTurn(address, nowMs))
        {
            return -1;
        }
        if (held >= kPlacesPerAddress)
        {
            if (m_overPlaces.size() < kAskers &&
                std::find(m_overPlaces.begin(), m_overPlaces.end(), address) == m_overPlaces.end())
            {
                m_overPlaces.push_back(address);
            }
            return -1;
        }
        if (poolFull)
        {
            m_crowded = true;
            return -1;
        }
    }
    if (free < 0)
    {
        m_crowded = true;
        return -1;
    }
    if (!member)
    {
        TakeTurn(address, nowMs);
    }
    waiter.waiting = false;
    asked->served = true;
    m_given[size_t(free)] = true;
    m_givenAt[size_t(free)] = nowMs;
    m_placeAddress[size_t(free)] = address;
    m_placePort[size_t(free)] = port;
    m_placeMember[size_t(free)] = member;
    m_placeKeyed[size_t(free)] = false;
    m_roomMask = m_roomMask.load() | (1u << free);
    return 1 + 16 * free;
}

bool GameServer::IsMemberAddress(uint32_t address) const
{
    const std::vector<uint32_t>& members = m_options.memberAddresses;
    return address != 0 && std::find(members.begin(), members.end(), address) != members.end();
}

int32_t GameServer::MemberPlaces() const
{
    if (m_options.memberAddresses.empty())
    {
        return 0;
    }
    return std::min(m_options.expect + kSpareMemberPlaces, kMaxMembers - kStrangerPlacesAtLeast);
}

GameServer::RecentAsk* GameServer::AskedBefore(uint32_t address, uint64_t key, uint64_t nowMs)
{
    for (RecentAsk& ask : m_recentAsks)
    {
        if (ask.address == address && ask.key == key)
        {
            return AskedAgain(ask, nowMs);
        }
    }
    m_recentAsks[m_nextAsk] = RecentAsk{address, key, nowMs, false, nowMs};
    m_nextAsk = (m_nextAsk + 1) % kRecentAsks;
    return nullptr;
}

GameServer::RecentAsk* GameServer::StrangerAskedBefore(uint32_t address, uint64_t key, uint64_t nowMs)
{
    // The pair's set, by a hash no sender can foresee (the seed is drawn
    // at the start).
    uint64_t hash = key ^ m_askSeed ^ (uint64_t(address) * 0x9e3779b97f4a7c15ull);
    hash = (hash ^ (hash >> 30)) * 0xbf58476d1ce4e5b9ull;
    hash = (hash ^ (hash >> 27)) * 0x94d049bb133111ebull;
    hash ^= hash >> 31;
    RecentAsk* set = &m_strangerAsks[size_t(hash % kStrangerAskSets) * kStrangerAskWays];
    RecentAsk* oldest = set;
    for (size_t way = 0; way < kStrangerAskWays; ++way)
    {
        RecentAsk& ask = set[way];
        if (ask.lastAt != 0 && ask.address == address && ask.key == key)
        {
            return AskedAgain(ask, nowMs);
        }
        if (ask.lastAt < oldest->lastAt)
        {
            oldest = &ask;
        }
    }
    // Never 0 (that marks a way nobody has asked in).
    *oldest = RecentAsk{address, key, nowMs, false, std::max<uint64_t>(nowMs, 1)};
    return nullptr;
}

GameServer::RecentAsk* GameServer::AskedAgain(RecentAsk& ask, uint64_t nowMs)
{
    if (nowMs > ask.lastAt + kPlaceInLineLapsesMs)
    {
        ask.firstAt = nowMs;
    }
    ask.lastAt = nowMs;
    return &ask;
}

// Whether an address busy with new places until busyUntil may take one
// more now: its turns come back one every kNewPlaceEveryMs, at most
// kNewPlacesAtOnce ahead.
bool GameServer::TurnLeft(uint64_t busyUntil, uint64_t nowMs)
{
    return std::max(busyUntil, nowMs) + kNewPlaceEveryMs <= nowMs + uint64_t(kNewPlacesAtOnce) * kNewPlaceEveryMs;
}

bool GameServer::HasTurn(uint32_t address, uint64_t nowMs)
{
    for (const Asker& entry : m_askers)
    {
        if (entry.address == address)
        {
            return TurnLeft(entry.busyUntil, nowMs);
        }
    }
    // Not counted: as good as new.
    return true;
}

bool GameServer::TakeTurn(uint32_t address, uint64_t nowMs)
{
    // The addresses asking now: one whose turns have all come back is as
    // good as new, so the least busy entry goes to a newcomer.
    Asker* asker = nullptr;
    for (Asker& entry : m_askers)
    {
        if (entry.address == address)
        {
            asker = &entry;
            break;
        }
        if (asker == nullptr || entry.busyUntil < asker->busyUntil)
        {
            asker = &entry;
        }
    }
    if (asker->address != address)
    {
        *asker = Asker{address, 0};
    }
    if (!TurnLeft(asker->busyUntil, nowMs))
    {
        return false;
    }
    asker->busyUntil = std::max(asker->busyUntil, nowMs) + kNewPlaceEveryMs;
    return true;
}

int32_t GameServer::PlaceToGiveUp(const uint32_t* address, uint64_t nowMs) const
{
    int32_t chosen = -1;
    int32_t chosenHeld = 0;
    for (int32_t slot = 1; slot <= kMaxMembers; ++slot)
    {
        const auto at = size_t(slot);
        const bool young = nowMs < m_givenAt[at] + kKeepNewPlaceMs;
        if (!m_given[at] || m_placeKeyed[at] || m_placeMember[at] ||
            (address != nullptr ? m_placeAddress[at] != *address : young))
        {
            continue;
        }
        int32_t held = 0;
        for (int32_t other = 1; address == nullptr && other <= kMaxMembers; ++other)
        {
            const auto o = size_t(other);
            held += m_given[o] && !m_placeKeyed[o] && !m_placeMember[o] && m_placeAddress[o] == m_placeAddress[at]
                        ? 1
                        : 0;
        }
        if (chosen < 0 || held > chosenHeld ||
            (held == chosenHeld && m_givenAt[at] < m_givenAt[size_t(chosen)]))
        {
            chosen = slot;
            chosenHeld = held;
        }
    }
    return chosen;
}

int32_t GameServer::MemberPlaceToGiveUp(uint64_t nowMs) const
{
    int32_t chosen = -1;
    for (int32_t slot = 1; slot <= kMaxMembers; ++slot)
    {
        const auto at = size_t(slot);
        if (m_given[at] && m_placeMember[at] && !m_placeKeyed[at] && nowMs >= m_givenAt[at] + kKeepNewPlaceMs &&
            (chosen < 0 || m_givenAt[at] < m_givenAt[size_t(chosen)]))
        {
            chosen = slot;
        }
    }
    return chosen;
}

void GameServer::MakeRoom(uint64_t nowMs)
{
    // One place a frame for each address that asked past its places, and
    // one for a request that found every slot taken: there, the address
    // that holds the most places without a key gives its longest-waiting
    // up, so a lone member's new connection is the last to go, and never
    // before it has had the time to show its key.
    std::vector<std::pair<int32_t, const char*>> going;
    {
        std::lock_guard<std::mutex> lock(m_slotsMutex);
        for (uint32_t address : m_overPlaces)
        {
            const int32_t slot = PlaceToGiveUp(&address, nowMs);
            if (slot > 0)
            {
                going.emplace_back(slot, "its place went to a newer connection from its address");
            }
        }
        m_overPlaces.clear();
        if (m_crowded.exchange(false))
        {
            const int32_t slot = PlaceToGiveUp(nullptr, nowMs);
            if (slot > 0)
            {
                going.emplace_back(slot, "its place went to a newer connection (every slot was taken)");
            }
        }
        if (std::exchange(m_memberPlacesFull, false))
        {
            const int32_t slot = MemberPlaceToGiveUp(nowMs);
            if (slot > 0)
            {
                going.emplace_back(slot, "its place went to a newer connection from the members' addresses");
            }
        }
    }
    for (const auto& [slot, why] : going)
    {
        Drop(1 + 16 * slot, why);
    }
}

const char* GameServer::GetMemberName(int32_t memberId)
{
    // Asked on the main thread only (player names).
    const int32_t slot = SlotOf(memberId);
    m_nameAnswer = slot > 0 && m_members[size_t(slot)].accepted ? m_members[size_t(slot)].name : "PLAYER";
    return m_nameAnswer.c_str();
}

int32_t GameServer::SlotOf(int32_t memberId)
{
    const int32_t slot = GetMemberIndex(memberId);
    return slot >= 0 && slot < wire::kRecords && memberId == 1 + 16 * slot ? slot : -1;
}

bool GameServer::IsAccepted(int32_t memberId)
{
    const int32_t slot = SlotOf(memberId);
    return slot > 0 && m_members[size_t(slot)].accepted && m_members[size_t(slot)].connected;
}

void GameServer::UpdateRoomMask()
{
    std::lock_guard<std::mutex> lock(m_slotsMutex);
    uint32_t mask = 1u;
    for (int32_t slot = 1; slot < wire::kRecords; ++slot)
    {
        if (m_given[size_t(slot)])
        {
            mask |= 1u << slot;
        }
    }
    m_roomMask = mask;
}

std::vector<GameServer::MemberView> GameServer::Members() const
{
    std::vector<MemberView> members;
    for (const Member& member : m_members)
    {
        if (member.connected)
        {
            members.push_back({member.id, member.accepted ? member.name : std::string()});
        }
    }
    return members;
}

void GameServer::Log(const char* format, ...) const
{
    if (!m_options.log)
    {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
}

void GameServer::Drop(int32_t memberId, const char* why)
{
    Log("gameserver: member %d dropped: %s\n", memberId, why);
    if (std::find(m_toDrop.begin(), m_toDrop.end(), memberId) == m_toDrop.end())
    {
        m_toDrop.push_back(memberId);
    }
}

void GameServer::ForgetSlot(int32_t slot)
{
    Member& member = m_members[size_t(slot)];
    const int32_t id = member.id;
    if (member.accepted)
    {
        Log("gameserver: member %d (%s) left\n", id, member.name.c_str());
        m_memberListDirty = true;
    }
    member = Member();
    {
        std::lock_guard<std::mutex> lock(m_keysMutex);
        m_presentedKeys[size_t(slot)].clear();
        m_notAKey[size_t(slot)] = false;
    }
    m_memberTable[size_t(slot)].m_memberId.SetValue(-1);
    m_memberTable[size_t(slot)].m_teamId.SetValue(0);
    m_memberTable[size_t(slot)].m_attribute.SetBuffer(nullptr, 0);
    m_names[size_t(slot)].m_name.SetValue(std::string());
    for (auto& record : m_memberTable)
    {
        record.ForgetDestination(id);
    }
    for (auto& record : m_names)
    {
        record.ForgetDestination(id);
    }
    for (Member& other : m_members)
    {
        if (other.cars)
        {
            other.cars->ForgetDestination(id);
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_slotsMutex);
        m_given[size_t(slot)] = false;
        m_placeKeyed[size_t(slot)] = false;
        m_placeAddress[size_t(slot)] = 0;
        m_placePort[size_t(slot)] = 0;
        m_placeMember[size_t(slot)] = false;
    }
    UpdateRoomMask();
}

void GameServer::CheckName(int32_t slot)
{
    Member& member = m_members[size_t(slot)];
    const std::string name = m_names[size_t(slot)].m_name.GetValue();
    if (name.empty() || !member.connected)
    {
        return;
    }
    if (member.accepted)
    {
        // A member keeps the name it was let in with.
        if (name != member.name)
        {
            Drop(member.id, "changed its name");
        }
        return;
    }
    // The key comes on its own link and may come after the name: until it
    // has, the member waits (and is dropped once its key time is out).
    if (!member.keyed)
    {
        return;
    }
    const std::string lower = Lower(name);
    if (Lower(member.keyName) != lower || name.size() >= wire::kNameBytes)
    {
        Drop(member.id, "its name is not the one its key was given for");
        return;
    }
    int32_t inRoom = 0;
    for (const Member& other : m_members)
    {
        if (&other != &member && other.accepted && other.connected && Lower(other.name) == lower)
        {
            Drop(member.id, "its name is already in the room");
            return;
        }
        inRoom += &other != &member && other.accepted && other.connected ? 1 : 0;
    }
    if (inRoom >= m_options.expect)
    {
        Drop(member.id, "the room is full");
        return;
    }
    member.accepted = true;
    member.name = name;
    m_masterCame = m_masterCame || IsMaster(member);
    m_memberTable[size_t(slot)].m_memberId.SetValue(member.id);
    m_anyoneCame = true;
    m_memberListDirty = true;
    Log("gameserver: member %d joined as %s\n", member.id, name.c_str());
}

bool GameServer::CheckKey(int32_t slot)
{
    Member& member = m_members[size_t(slot)];
    if (member.keyed)
    {
        return true;
    }
    std::string presented;
    bool notAKey = false;
    {
        std::lock_guard<std::mutex> lock(m_keysMutex);
        presented = m_presentedKeys[size_t(slot)];
        notAKey = m_notAKey[size_t(slot)];
    }
    // A game's first matching message is its key: a connection that starts
    // with anything else, or with a key that is not the room's, is no
    // member's and goes at once.
    if (notAKey)
    {
        Drop(member.id, "its first message was not a key");
        return false;
    }
    if (presented.empty())
    {
        return true;
    }
    const std::string* keyName = nullptr;
    for (const auto& [allowed, key] : m_options.keys)
    {
        if (SameKey(presented, key))
        {
            keyName = &allowed;
        }
    }
    if (keyName == nullptr)
    {
        Drop(member.id, "its key is not one of the room's");
        return false;
    }
    member.keyed = true;
    member.keyName = *keyName;
    {
        std::lock_guard<std::mutex> lock(m_slotsMutex);
        m_placeKeyed[size_t(slot)] = true;
    }
    return true;
}

bool GameServer::HasLink(int32_t memberId)
{
    netlib::CConnectionManager* connections = netlib::GetConnectionMgr();
    if (connections == nullptr)
    {
        return false;
    }
    netlib::CNetMutexLock lock(netlib::CConnectionManager::GetMutex());
    netlib::CConnection* connection = connections->GetConnectionByMemberId(memberId);
    return connection != nullptr && connection->GetState() != netlib::CConnection::STATE_DISCONNECTED;
}

void GameServer::Arrive(int32_t slot)
{
    // The address of the link seen, read under the connections' lock the
    // receiver thread holds while it hands slots out (never under the
    // slots' lock: the receiver thread takes them the other way round).
    uint32_t address = 0;
    uint16_t port = 0;
    if (netlib::CConnectionManager* connections = netlib::GetConnectionMgr())
    {
        netlib::CNetMutexLock lock(netlib::CConnectionManager::GetMutex());
        if (const netlib::CConnection* connection = connections->GetConnectionByMemberId(1 + 16 * slot))
        {
            address = SourceAddress(connection->GetPeerId(), &port);
        }
    }
    {
        // A link can also come back to a slot given up (a connection's
        // repeated request, found by its connection key): it is a new
        // connection there, and the slot is its own again.
        std::lock_guard<std::mutex> lock(m_slotsMutex);
        if (!m_given[size_t(slot)])
        {
            m_given[size_t(slot)] = true;
            m_givenAt[size_t(slot)] = m_nowMs.load();
            m_placeAddress[size_t(slot)] = address;
            m_placePort[size_t(slot)] = port;
            m_placeMember[size_t(slot)] = IsMemberAddress(address);
            m_placeKeyed[size_t(slot)] = false;
        }
    }
    UpdateRoomMask();
    Member& member = m_members[size_t(slot)];
    member = Member();
    member.id = 1 + 16 * slot;
    member.connected = true;
    member.cars = std::make_unique<MemberCars>();
    member.since = m_nowMs.load();
    m_memberListDirty = true;
    Log("gameserver: member %d connected\n", member.id);
}

GameServer::Member* GameServer::Sender(int32_t memberId)
{
    // A member's first packets may come before the frame's upkeep has seen
    // its connection; they are its own all the same.
    const int32_t slot = SlotOf(memberId);
    if (slot <= 0)
    {
        return nullptr;
    }
    if (!m_members[size_t(slot)].connected && HasLink(memberId))
    {
        Arrive(slot);
    }
    return m_members[size_t(slot)].connected ? &m_members[size_t(slot)] : nullptr;
}

void GameServer::UpdateMembers(uint64_t nowMs)
{
    netlib::CConnectionManager* connections = netlib::GetConnectionMgr();
    if (connections == nullptr)
    {
        return;
    }
    for (int32_t id : m_toDrop)
    {
        // Ended in its handshake too: a link left half made would hold the
        // slot until netlib's own time-out.
        connections->Disconnect(id, false);
        // Also a slot given to a request whose connection the frame has
        // not seen yet (or never will): its place comes back now.
        const int32_t slot = SlotOf(id);
        if (slot > 0 && (m_members[size_t(slot)].id == id || !m_members[size_t(slot)].connected))
        {
            ForgetSlot(slot);
        }
    }
    m_toDrop.clear();
    for (int32_t slot = 1; slot < wire::kRecords; ++slot)
    {
        const int32_t id = 1 + 16 * slot;
        Member& member = m_members[size_t(slot)];
        const bool connected = HasLink(id);
        if (connected && !member.connected)
        {
            Arrive(slot);
        }
        else if (!connected && member.connected)
        {
            ForgetSlot(slot);
        }
        if (connected && member.connected && !member.accepted && CheckKey(slot))
        {
            const uint64_t waited = nowMs > member.since ? nowMs - member.since : 0;
            if (!member.keyed && waited > uint64_t(m_options.keySeconds) * 1000)
            {
                Drop(id, "presented no key in time");
            }
            else if (waited > uint64_t(m_options.nameSeconds) * 1000)
            {
                Drop(id, "not let in in time");
            }
            else
            {
                // Its key may have come since its name.
                CheckName(slot);
            }
        }
        // A slot handed out to a request whose handshake never finished is
        // free again.
        // (The connections' lock is never taken under the slots' lock: the
        // receiver thread takes them the other way round.)
        bool stale = false;
        {
            std::lock_guard<std::mutex> lock(m_slotsMutex);
            const uint64_t givenAt = m_givenAt[size_t(slot)];
            stale = m_given[size_t(slot)] && !connected && nowMs > givenAt && nowMs - givenAt > kHandshakeMs;
            if (stale)
            {
                m_given[size_t(slot)] = false;
            }
        }
        if (stale)
        {
            UpdateRoomMask();
        }
    }
    MakeRoom(nowMs);
}

void GameServer::SendMemberList(uint64_t nowMs)
{
    // A member not yet let in gets an empty list once a second: it is the
    // first packet the server sends over the member's stream link, and the
    // member's game counts its connection made only once it has heard the
    // server on both links (a list of nobody changes nothing for it). Who
    // is in the room it hears once it is let in.
    bool waiting = false;
    for (const Member& member : m_members)
    {
        waiting = waiting || (member.connected && !member.accepted);
    }
    const bool due = waiting && nowMs - m_lastListMs >= kListRepeatMs;
    if (!m_memberListDirty && !due)
    {
        return;
    }
    m_memberListDirty = false;
    m_lastListMs = nowMs;
    netlib::CConnectionManager* connections = netlib::GetConnectionMgr();
    if (connections == nullptr)
    {
        return;
    }
    // The members' addresses are not given out: the members talk through
    // the server only, so the records carry the ids alone.
    std::vector<uint8_t> packet(2);
    packet[0] = wire::kKindMembers;
    int32_t count = 0;
    for (const Member& member : m_members)
    {
        if (member.accepted && member.connected)
        {
            uint8_t record[wire::kMemberRecordBytes] = {};
            PutLittle32(record, uint32_t(member.id));
            packet.insert(packet.end(), record, record + sizeof record);
            ++count;
        }
    }
    packet[1] = uint8_t(count);
    const uint8_t nobody[2] = {wire::kKindMembers, 0};
    for (const Member& member : m_members)
    {
        if (member.connected && member.accepted)
        {
            connections->SendTo(uint8_t(netlib::PACKET_MATCHING), member.id, packet.data(), int32_t(packet.size()));
        }
        else if (member.connected)
        {
            connections->SendTo(uint8_t(netlib::PACKET_MATCHING), member.id, nobody, int32_t(sizeof nobody));
        }
    }
}

void GameServer::DrainMessages()
{
    netlib::CMessaging* messaging = netlib::CMessaging::GetExisting();
    if (messaging == nullptr)
    {
        return;
    }
    // What is addressed to the server itself is read by nobody.
    for (const wire::MessageKind& kind : wire::kMessageKinds)
    {
        while (netlib::CMessage* message = messaging->GetMessageFromQueue(kind.name))
        {
            message->m_processed = true;
        }
    }
}

void GameServer::Step(uint64_t nowMs)
{
    if (!m_started)
    {
        return;
    }
    m_nowMs = nowMs;
    if (!m_stepped)
    {
        m_stepped = true;
        m_startMs = nowMs;
    }
    netlib::COnline* online = netlib::GetOnline();
    online->ReceivePackets();
    online->Update();
    if (netlib::CConnectionManager* connections = netlib::GetConnectionMgr())
    {
        connections->Update();
    }
    if (netlib::CNetPlayerManager* players = netlib::GetNetPlayerMgr())
    {
        players->Update(0);
    }
    UpdateMembers(nowMs);
    DrainMessages();
    SendMemberList(nowMs);
    online->SendPackets();

    // Only members (connections that showed one of the room's keys) count:
    // a stranger's connection keeps no game server, and so none of the
    // lobby's places for them, running.
    bool membersLinked = false;
    for (const Member& member : m_members)
    {
        membersLinked = membersLinked || (member.connected && member.keyed);
    }
    const uint64_t running = nowMs > m_startMs ? nowMs - m_startMs : 0;
    if (m_anyoneCame && !membersLinked)
    {
        m_finished = true;
    }
    if (!m_anyoneCame && !membersLinked && running > uint64_t(m_options.idleSeconds) * 1000)
    {
        m_finished = true;
        m_nobodyCame = true;
    }
}

bool GameServer::WriteRoom(int32_t destination, uint32_t sequence, netlib::NetBitStream& stream)
{
    // The room's attributes: the server sets none.
    stream.WriteBit(0);
    // A member not let in hears nothing of the room. So what a member says
    // about the others (a message, once it sees them) comes after the packet
    // that let it in.
    if (!IsAccepted(destination))
    {
        stream.WriteBit(0);
        for (int32_t slot = 0; slot < wire::kRecords; ++slot)
        {
            stream.WriteBit(0);
        }
        return false;
    }
    bool written = false;
    bool tableHasData = false;
    for (auto& record : m_memberTable)
    {
        tableHasData = tableHasData || record.HasDataToSend(destination);
    }
    if (!tableHasData)
    {
        stream.WriteBit(0);
    }
    else
    {
        // One record a packet, as the member table travels.
        stream.WriteBit(1);
        for (auto& record : m_memberTable)
        {
            if (record.Serialize(stream, destination, int32_t(sequence)) != netlib::NetStruct::SERIALIZE_NOTHING)
            {
                written = true;
                break;
            }
        }
    }
    for (int32_t slot = 0; slot < wire::kRecords; ++slot)
    {
        // A member's name goes to the others once it is let in, and to each
        // only after its member record has reached them: a game binds a
        // name to the member ids it knows when the name arrives.
        const bool share = slot > 0 && m_members[size_t(slot)].accepted &&
                           m_memberTable[size_t(slot)].AreChangesAcknowledgedBy(destination);
        if (m_names[size_t(slot)].ConditionalSerialize(share, stream, destination, int32_t(sequence)) !=
            netlib::NetStruct::SERIALIZE_NOTHING)
        {
            written = true;
        }
    }
    return written;
}

void GameServer::ReadRoom(int32_t sender, uint32_t sequence, netlib::NetBitStream& stream)
{
    // A member's room attributes and member table are not its to say.
    m_attributesScratch.Erase(stream);
    if (stream.ReadBit())
    {
        for (auto& record : m_memberTable)
        {
            if (record.Skip(stream) != netlib::NetStruct::SERIALIZE_NOTHING || stream.GetError() != 0)
            {
                break;
            }
        }
    }
    const int32_t senderSlot = SlotOf(sender);
    const bool known = Sender(sender) != nullptr;
    bool ownChanged = false;
    for (int32_t slot = 0; slot < wire::kRecords && stream.GetError() == 0; ++slot)
    {
        // Each member writes its own name alone.
        const bool own = known && slot == senderSlot;
        const std::string before = m_names[size_t(slot)].m_name.GetValue();
        m_names[size_t(slot)].ConditionalLoad(own, stream, sender, sequence);
        ownChanged = ownChanged || (own && m_names[size_t(slot)].m_name.GetValue() != before);
    }
    if (stream.GetError() != 0)
    {
        return;
    }
    if (ownChanged || (known && !m_members[size_t(senderSlot)].accepted))
    {
        CheckName(senderSlot);
    }
}

bool GameServer::IsMaster(const Member& member) const
{
    return !m_options.names.empty() && Lower(member.name) == Lower(m_options.names.front());
}

GameServer::Member* GameServer::AiDriver()
{
    // The master runs the AI cars. Only once it has handed them over (its
    // game then sends none) or has left does another member drive them: the
    // lowest id that sends any, as the games pick the lowest member still
    // racing.
    Member* master = nullptr;
    for (Member& member : m_members)
    {
        if (member.accepted && member.connected && IsMaster(member))
        {
            master = &member;
        }
    }
    if (master != nullptr && !master->aiHandedOver)
    {
        return master->cars && master->cars->aiCount > 0 ? master : nullptr;
    }
    if (master == nullptr && !m_masterCame)
    {
        return nullptr;
    }
    for (Member& member : m_members)
    {
        if (member.accepted && member.connected && member.cars && member.cars->aiCount > 0)
        {
            return &member;
        }
    }
    return nullptr;
}

bool GameServer::WriteCars(int32_t destination, uint32_t sequence, netlib::NetBitStream& stream)
{
    const auto seq = int32_t(sequence);
    std::vector<Member*> others;
    const bool listening = IsAccepted(destination);
    for (Member& member : m_members)
    {
        if (!listening || !member.accepted || !member.connected || !member.cars)
        {
            continue;
        }
        if (member.id != destination)
        {
            others.push_back(&member);
        }
    }
    Member* driver = listening ? AiDriver() : nullptr;
    stream.WriteByte(uint32_t(others.size()), 8);
    for (Member* member : others)
    {
        stream.WriteByte(uint32_t(member->id) & 0xFF, 8);
        member->cars->car.Serialize(stream, destination, seq);
    }
    if (driver != nullptr && driver->id != destination)
    {
        stream.WriteByte(uint32_t(driver->cars->aiCount), 8);
        for (int32_t i = 0; i < driver->cars->aiCount; ++i)
        {
            driver->cars->ai[size_t(i)].Serialize(stream, destination, seq);
        }
    }
    else
    {
        stream.WriteByte(0, 8);
    }
    return true;
}

void GameServer::ReadCars(int32_t sender, uint32_t sequence, netlib::NetBitStream& stream)
{
    (void)sequence;
    // Kept from the member's first packet on (its packets are acknowledged,
    // so nothing it sent would come again), relayed once it is let in.
    Member* member = Sender(sender);
    MemberCars* cars = member != nullptr ? member->cars.get() : nullptr;
    wire::CarRecord discarded;
    if (cars != nullptr)
    {
        cars->car.Load(stream, sender, 0);
    }
    else
    {
        discarded.Erase(stream);
    }
    if (stream.GetError() != 0)
    {
        return;
    }
    const uint32_t count = stream.ReadByte(8);
    for (uint32_t i = 0; i < count && stream.GetError() == 0; ++i)
    {
        if (cars != nullptr && i < uint32_t(wire::kMaxAiCars))
        {
            cars->ai[i].Load(stream, sender, 0);
        }
        else
        {
            discarded.Erase(stream);
        }
    }
    if (cars != nullptr && stream.GetError() == 0)
    {
        cars->aiCount = int32_t(std::min<uint32_t>(count, uint32_t(wire::kMaxAiCars)));
        member->sentAi = member->sentAi || count > 0;
        member->aiHandedOver = member->aiHandedOver || (member->sentAi && count == 0);
    }
}

void GameServer::ReadMatching(int32_t sender, const uint8_t* payload, int32_t length)
{
    // Only a member's key is read here; the rest of kind 6's layout is
    // checked against what came. What a connection sends first is what it
    // is judged by: a key, or something that is not one.
    const int32_t slot = SlotOf(sender);
    if (slot <= 0)
    {
        return;
    }
    const size_t size = payload != nullptr && length >= 2 ? payload[1] : 0;
    std::string key;
    if (payload != nullptr && length >= 2 && payload[0] == wire::kKindMemberKey && size >= wire::kMinKeyBytes &&
        size <= wire::kMaxKeyBytes && size_t(length) >= 2 + size)
    {
        key.assign(reinterpret_cast<const char*>(payload + 2), size);
    }
    const bool isKey = !key.empty() && std::all_of(key.begin(), key.end(), IsKeyCharacter);
    std::lock_guard<std::mutex> lock(m_keysMutex);
    if (!m_presentedKeys[size_t(slot)].empty() || m_notAKey[size_t(slot)])
    {
        return;
    }
    if (isKey)
    {
        m_presentedKeys[size_t(slot)] = std::move(key);
    }
    else
    {
        m_notAKey[size_t(slot)] = true;
    }
}

void GameServer::ReadMessages(int32_t sender, uint32_t sequence, netlib::NetBitStream& stream)
{
    if (IsAccepted(sender))
    {
        netlib::CMessaging::sReadPacketData(sender, sequence, stream);
        return;
    }
    // Read to stay in step, then thrown away with everything it queued.
    m_discard->ReadPacketData(sender, sequence, stream);
    m_discard->ResetQueues(true);
    m_discard->ForgetMember(sender);
}

bool GameServer::WriteForMembers(int32_t slot, int32_t destination, uint32_t sequence, netlib::NetBitStream& stream)
{
    if (!IsAccepted(destination))
    {
        return false;
    }
    switch (slot)
    {
    case netlib::PACKET_SLOT_MESSAGING:
        return netlib::CMessaging::sWritePacketData(destination, sequence, stream);
    case netlib::PACKET_SLOT_PLAYERS:
        return netlib::CNetPlayerManager::sWritePacketData(destination, sequence, stream);
    case kSyncSlot:
        return netlib::CSyncPointManager::sWritePacketData(destination, sequence, stream);
    default:
        return false;
    }
}

template <typename Action> void GameServer::ForEachRecord(Action action)
{
    for (auto& record : m_memberTable)
    {
        action(record);
    }
    for (auto& record : m_names)
    {
        action(record);
    }
    for (Member& member : m_members)
    {
        if (member.cars)
        {
            action(member.cars->car);
            for (auto& car : member.cars->ai)
            {
                action(car);
            }
        }
    }
}

void GameServer::Acknowledged(int32_t memberId, uint32_t sequence)
{
    ForEachRecord([&](netlib::NetStruct& record) { record.ProcessAcknowledgedPacket(memberId, int32_t(sequence)); });
}

void GameServer::Lost(int32_t memberId, uint32_t sequence)
{
    ForEachRecord([&](netlib::NetStruct& record) { record.ProcessLostPacket(memberId, int32_t(sequence)); });
}

} // namespace gameserver
