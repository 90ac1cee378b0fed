/*
 * Runs rooms on a local network: hosts announce themselves by broadcast, searching devices ask,
 * filter and list the answers, and joining connects to the chosen host. Packet receivers mostly
 * record what arrived in flags, lists and atomics, and Update acts on it. Within a room the server
 * replicates the room state and a directory of member addresses through WritePacketData and
 * ReadPacketData; clients use the directory to link to each other, and a named successor takes the
 * server role when the server is lost. The room list, the search filter, the directory snapshot
 * and the list of table askers are shared between threads under m_serverListMutex. Initialize has
 * to come first, since searching and hosting fail until the provider is started.
 */
#include "game/net/rooms/CMatchingLocal.h"

#include "netlib/CConnectionManager.h"
#include "netlib/COnline.h"
#include "netlib/CTransport.h"
#include "netlib/CTransportManager.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

using netlib::CNetworkId;
using netlib::NetBitStream;

namespace
{

// Dropped remote input is logged, a bounded number of lines per process so
// that a flood of bad datagrams cannot flood the log.
void RoomLog(const char* format, ...)
{
    static std::atomic<int> lines{0};
    if (lines.fetch_add(1) >= 200)
    {
        return;
    }
    std::va_list arguments;
    va_start(arguments, format);
    std::fputs("rooms: ", stderr);
    std::vfprintf(stderr, format, arguments);
    std::fputc('\n', stderr);
    va_end(arguments);
}

void PutU32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
    {
        // Lowest byte first whatever the machine's own order: 0x01020304 is written as 04 03 02
        // 01. GetU32 is the exact reverse.
        out[i] = uint8_t(value >> (8 * i));
    }
}

uint32_t GetU32(const uint8_t* in)
{
    // Each byte is widened to unsigned before the shift; a byte of 0x80 or more shifted by 24 as a
    // plain int would run into the sign bit.
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

uint64_t AddressNumber(const uint8_t (&address)[4])
{
    // The result is 64 bits wide so that Identity can shift it by 16 without losing the upper
    // address bytes.
    return GetU32(address);
}

// The identity of a network id under a flag set: the sum of the selected
// parts, cut to 56 bits.
uint64_t Identity(const CNetworkId& id, uint32_t flags)
{
    uint64_t sum = 0;
    if (flags & CNetworkId::FLAG_UDP)
    {
        // The address fills bits 16 to 47 and the port bits 0 to 15: address bytes 1, 2, 3, 4 with
        // port 5 give 0x040302010005.
        sum += (AddressNumber(id.m_udpAddress) << 16) + id.m_udpPort;
    }
    if (flags & CNetworkId::FLAG_TCP)
    {
        sum += (AddressNumber(id.m_tcpAddress) << 16) + id.m_tcpPort;
    }
    if (flags & CNetworkId::FLAG_BT_UNRELIABLE)
    {
        sum += id.m_btUnreliableId;
    }
    if (flags & CNetworkId::FLAG_BT_RELIABLE)
    {
        sum += id.m_btReliableId;
    }
    return sum & ((uint64_t(1) << 56) - 1);
}

CMatchingLocal* CurrentLocal()
{
    // Null when the current provider is of another kind or there is none; the static receivers
    // then drop the packet.
    return dynamic_cast<CMatchingLocal*>(CMatching::Current());
}

} // namespace

bool SameHost(const CNetworkId& a, const CNetworkId& b)
{
    // Ids without a common transport cannot be compared, so they count as different hosts, even
    // when both are empty.
    if ((a.m_flags & b.m_flags) == 0)
    {
        return false;
    }
    // Both ids are measured with the flags of one side, then of the other. An id with only a UDP
    // part thus still matches one that has the same UDP part and a TCP part as well, because under
    // the first one's flags the TCP part is left out.
    return Identity(a, a.m_flags) == Identity(b, a.m_flags) || Identity(a, b.m_flags) == Identity(b, b.m_flags);
}

void tRoomAnnouncement::WriteNetworkId(uint8_t* out, const CNetworkId& id)
{
    // Fixed 24-byte layout: TCP port at 0, TCP address at 2, UDP port at 6, UDP address at 8, the
    // two Bluetooth ids at 12 and 16, flags at 20. ReadNetworkId uses the same offsets, and a
    // change to one alone would break announcements between devices.
    out[0] = uint8_t(id.m_tcpPort);
    out[1] = uint8_t(id.m_tcpPort >> 8);
    std::memcpy(out + 2, id.m_tcpAddress, 4);
    out[6] = uint8_t(id.m_udpPort);
    out[7] = uint8_t(id.m_udpPort >> 8);
    std::memcpy(out + 8, id.m_udpAddress, 4);
    PutU32(out + 12, id.m_btUnreliableId);
    PutU32(out + 16, id.m_btReliableId);
    PutU32(out + 20, id.m_flags);
}

CNetworkId tRoomAnnouncement::ReadNetworkId(const uint8_t* in)
{
    // Takes 24 bytes without a length of its own; the caller has to check that they are there, as
    // Read does with its header test.
    CNetworkId id;
    id.m_tcpPort = uint16_t(in[0] | in[1] << 8);
    std::memcpy(id.m_tcpAddress, in + 2, 4);
    id.m_udpPort = uint16_t(in[6] | in[7] << 8);
    std::memcpy(id.m_udpAddress, in + 8, 4);
    id.m_btUnreliableId = GetU32(in + 12);
    id.m_btReliableId = GetU32(in + 16);
    id.m_flags = GetU32(in + 20);
    return id;
}

std::vector<uint8_t> tRoomAnnouncement::Write() const
{
    uint8_t header[kHeaderSize] = {};
    // The header holds the kind at 0, the network id at 1 to 24, the host's member id at 25, the
    // member count at 29 and the closing flag at 33. The attributes follow as a bit stream of
    // varying length.
    header[0] = KIND_ANNOUNCE;
    WriteNetworkId(header + 1, networkId);
    PutU32(header + 25, uint32_t(serverMemberId));
    PutU32(header + 29, uint32_t(memberCount));
    header[33] = closing ? 1 : 0;
    NetBitStream stream(kStreamBytes);
    stream.WriteByteArray(header, kHeaderSize);
    attributes.WriteFullForm(stream, kAttributeFlags);
    // The size is taken after the attributes are written, so the packet is only as long as its
    // content and not the whole stream buffer.
    std::vector<uint8_t> bytes(stream.GetSizeBytes());
    stream.GetBuffer(bytes.data(), uint32_t(bytes.size()));
    return bytes;
}

bool tRoomAnnouncement::Read(const uint8_t* payload, int32_t length)
{
    // The length is tested before any field is read: a shorter payload would be read past its end,
    // and a longer one does not fit the stream below.
    if (payload == nullptr || length < int32_t(kHeaderSize) || length > int32_t(kStreamBytes) ||
        payload[0] != KIND_ANNOUNCE)
    {
        return false;
    }
    networkId = ReadNetworkId(payload + 1);
    serverMemberId = int32_t(GetU32(payload + 25));
    memberCount = int32_t(GetU32(payload + 29));
    closing = payload[33] != 0;
    NetBitStream stream(kStreamBytes);
    stream.SetBuffer(payload, uint32_t(length));
    uint8_t skipped[kHeaderSize];
    // The stream was given the whole payload, so the header is read once more into a scratch
    // buffer to bring the read position to the attributes.
    stream.ReadByteArray(skipped, kHeaderSize);
    tRoomAttributeValues values;
    // Attributes are read into a local and moved over only on success. The header fields are
    // already assigned by then, so after a false result the object is half filled and must be
    // thrown away, as ReceiveBroadcast does.
    if (!values.ReadFullForm(stream))
    {
        return false;
    }
    attributes = std::move(values);
    return true;
}

// The state that the server alone sends and clients load only from their server. The id counter
// travels with it so that a successor goes on numbering where the old server stopped.
CMatchingLocal::RoomInfoNetStruct::RoomInfoNetStruct()
{
    DeclareMember(&m_closed);
    DeclareMember(&m_hidden);
    DeclareMember(&m_successor);
    DeclareMember(&m_memberIdCounter);
}

// One directory slot: a member's id and the address it listens on. Id -1 with an empty address
// marks a free slot.
CMatchingLocal::MemberInfoNetStruct::MemberInfoNetStruct()
{
    DeclareMember(&m_memberId);
    DeclareMember(&m_networkId);
}

CMatchingLocal::CMatchingLocal()
{
    for (auto& entry : m_directorySnapshot)
    {
        entry = {-1, CNetworkId()};
    }
    Reset();
}

CMatchingLocal::~CMatchingLocal() = default;

uint64_t CMatchingLocal::Now()
{
    // The network game's clock whole: a cut one would wrap under the
    // search pacing and the purge of rooms no longer heard.
    netlib::COnline* online = netlib::GetOnline();
    // Counted in milliseconds, as the division by 1000 in RunSearchSchedule shows. Without the
    // online object the time is 0.
    return online ? online->GetAbsoluteTime() : 0;
}

void CMatchingLocal::Reset()
{
    m_lastRequestTime = 0;
    m_active = false;
    // Between rooms the state is closed and hidden; OpenRoom changes that once a room is hosted.
    m_roomInfo.m_closed.SetValue(true);
    m_roomInfo.m_hidden.SetValue(true);
    // The successor's -3, the own id's -1 and the server's -2 all differ on purpose of comparison:
    // with no room, the own id equals neither the server nor the successor, so this device does
    // not take itself for either.
    m_roomInfo.m_successor.SetValue(-3);
    m_roomInfo.m_memberIdCounter.SetValue(0);
    m_memberIdCounter = 0;
    SyncRoomInfo();
    m_ownMemberId = -1;
    m_serverMemberId = -2;
    m_successorClaim = -1;
    m_searchRequested = false;
    m_tablesWanted = -1;
    m_tableRequestsLeft = 0;
    netlib::CNetMutexLock lock(m_serverListMutex);
    m_tableAskers.clear();
    m_rooms.clear();
    for (uint32_t i = 0; i < m_directory.size(); ++i)
    {
        m_directory[i].m_memberId.SetValue(-1);
        m_directory[i].m_networkId.SetValue(CNetworkId());
        m_directorySnapshot[i] = {-1, CNetworkId()};
    }
}

void CMatchingLocal::SyncRoomInfo()
{
    // The mirrors are what code outside the replication reads, such as ReceiveServerChange
    // checking the successor. They go stale unless this runs after each change of the three
    // values.
    m_closedMirror = m_roomInfo.m_closed.GetValue();
    m_hiddenMirror = m_roomInfo.m_hidden.GetValue();
    m_successorMirror = m_roomInfo.m_successor.GetValue();
}

void CMatchingLocal::SetRoomState(bool closed, bool hidden)
{
    m_roomInfo.m_closed.SetValue(closed);
    m_roomInfo.m_hidden.SetValue(hidden);
    SyncRoomInfo();
}

void CMatchingLocal::SetSuccessor(int32_t memberId)
{
    m_roomInfo.m_successor.SetValue(memberId);
    SyncRoomInfo();
}

void CMatchingLocal::RegisterReceivers()
{
    // Announcements arrive from devices without a connection, so their receiver gets a network
    // address; matching packets come over a member's connection, and theirs gets a member id. Both
    // announcement types share one receiver.
    netlib::CConnectionManager::RegisterPacketType(netlib::PACKET_ROOM_ANNOUNCEMENT, netlib::PROTOCOL_2,
                                                   &sBroadcastReceiver);
    netlib::CConnectionManager::RegisterPacketType(netlib::PACKET_ROOM_ANNOUNCEMENT_RELIABLE, netlib::PROTOCOL_1,
                                                   &sBroadcastReceiver);
    netlib::CConnectionManager::RegisterPacketType(netlib::PACKET_MATCHING, netlib::PROTOCOL_1,
                                                   &sServerChangeReceiver);
}

void CMatchingLocal::UnregisterReceivers()
{
    // Has to name the same packet types as RegisterReceivers, or a receiver would stay registered
    // after the provider has ended.
    netlib::CConnectionManager::UnregisterPacketType(netlib::PACKET_ROOM_ANNOUNCEMENT);
    netlib::CConnectionManager::UnregisterPacketType(netlib::PACKET_ROOM_ANNOUNCEMENT_RELIABLE);
    netlib::CConnectionManager::UnregisterPacketType(netlib::PACKET_MATCHING);
}

int32_t CMatchingLocal::Initialize(int32_t maxMembers)
{
    // Read before the base call, which may change it. A repeated call still hands the new member
    // limit to the base class but leaves a running room and its receivers alone.
    const bool started = m_started;
    CMatching::Initialize(maxMembers);
    if (started)
    {
        return 0;
    }
    RegisterReceivers();
    Reset();
    PostInternal(MATCHING_INTERNAL_INITIALIZED);
    return 0;
}

int32_t CMatchingLocal::Terminate()
{
    if (!m_started)
    {
        return 0;
    }
    CMatching::Terminate();
    // Makes a second Terminate return at the top without unregistering again.
    m_started = false;
    UnregisterReceivers();
    return 0;
}

int32_t CMatchingLocal::GetTransportType(int32_t protocol)
{
    return protocol >= 0 && protocol <= 2 ? netlib::TRANSPORT_UDP : 0;
}

int32_t CMatchingLocal::SearchRoomInternal(CRoomSearchFilter& filter, bool, uint8_t)
{
    if (!m_started)
    {
        return -1;
    }
    Reset();
    bool any = false;
    {
        netlib::CNetMutexLock lock(m_serverListMutex);
        m_searchFilter = filter;
        // Reset has just emptied the list, so it can hold a room only if the receiver thread added
        // one since. AddServer posts no event while the search is inactive, so the change is
        // reported here instead.
        any = !m_rooms.empty();
    }
    m_active = true;
    if (any)
    {
        PostInternal(MATCHING_INTERNAL_ROOM_LIST_CHANGED);
    }
    return 0;
}

std::vector<tRoomInfo> CMatchingLocal::GetRoomList()
{
    std::vector<std::pair<int64_t, tMatchingPeer>> rooms;
    {
        netlib::CNetMutexLock lock(m_serverListMutex);
        // The list is copied so that the lock is free again before the host names are looked up,
        // which can take long.
        rooms.assign(m_rooms.begin(), m_rooms.end());
    }
    std::vector<tRoomInfo> list;
    netlib::CTransportManager* transports = netlib::GetTransportMgr();
    for (auto& [id, peer] : rooms)
    {
        tRoomInfo info;
        info.roomId = id;
        // The host name is looked up here, on the main thread, rather than
        // on the receiver thread, which a slow lookup would stall.
        info.name = peer.name.empty() && transports ? transports->GetHostname(peer.networkId) : peer.name;
        info.memberCount = peer.memberCount;
        info.attributes.SetValues(peer.attributes);
        info.responseTime = peer.responseTime;
        list.push_back(std::move(info));
    }
    return list;
}

CRoomAttributes CMatchingLocal::GetSearchRoomAttributes(int64_t roomId)
{
    CRoomAttributes attributes;
    netlib::CNetMutexLock lock(m_serverListMutex);
    // An unknown room id gives back attributes in their default state, not an error.
    auto found = m_rooms.find(roomId);
    if (found != m_rooms.end())
    {
        attributes.SetValues(found->second.attributes);
    }
    return attributes;
}

int32_t CMatchingLocal::JoinRoomInternal(int64_t roomId)
{
    tMatchingPeer room;
    {
        netlib::CNetMutexLock lock(m_serverListMutex);
        auto found = m_rooms.find(roomId);
        if (found == m_rooms.end())
        {
            PostInternal(MATCHING_INTERNAL_JOIN_FAILED);
            return 0;
        }
        room = found->second;
    }
    // The count is the one last announced and may be out of date; ReceiveBroadcast has a second
    // check for a host that reports too many members after this device has connected. Failures are
    // posted as events while the call returns 0.
    if (room.memberCount >= m_maxMembers)
    {
        PostInternal(MATCHING_INTERNAL_ROOM_FULL);
        return 0;
    }
    // Set before connecting, because IsInRoom and the packet handling recognise the host's
    // connection by this id.
    m_serverMemberId = room.serverMemberId;
    // The connection is made outside the room-list lock: the connection
    // manager takes the transport and connection locks, which the receiver
    // thread holds while it takes the room-list lock.
    if (netlib::CConnectionManager* connections = netlib::GetConnectionMgr())
    {
        connections->Connect(room.serverMemberId, room.networkId);
    }
    // Stops the search requests and the purge that Update would otherwise keep running during the
    // join.
    m_active = false;
    return 0;
}

bool CMatchingLocal::BeginHosting()
{
    if (!m_started)
    {
        return false;
    }
    // Reset puts the id counter back to 0, so it must come before the new id is drawn; the first
    // candidate is then 1. Giving own and server id the same value is what makes this device the
    // server.
    Reset();
    m_active = true;
    int32_t id = GenerateNewMemberId();
    m_ownMemberId = id;
    m_serverMemberId = id;
    m_roomHidden = false;
    return true;
}

int32_t CMatchingLocal::CreateJoinRoomInternal(bool visible, CRoomAttributes& attributes)
{
    if (!BeginHosting())
    {
        return -1;
    }
    OpenRoom(visible);
    PostInternal(MATCHING_INTERNAL_ROOM_JOINED);
    // The attributes have to be in place before the announcement below, which carries them to
    // searching devices.
    m_roomAttributes.Copy(attributes);
    SetOwnDirectoryRecord();
    if (!IsRoomHidden())
    {
        SendAnnouncement(false);
    }
    return 0;
}

void CMatchingLocal::SetOwnDirectoryRecord()
{
    int32_t index = GetMemberIndex(GetMemberId());
    // Without a valid own id there is no slot to fill, and the call does nothing.
    if (index < 0 || index >= int32_t(m_directory.size()))
    {
        return;
    }
    CNetworkId listen;
    if (netlib::CTransportManager* transports = netlib::GetTransportMgr())
    {
        listen = transports->GetListenNetworkId(0);
    }
    m_directory[uint32_t(index)].m_memberId.SetValue(GetMemberId());
    m_directory[uint32_t(index)].m_networkId.SetValue(listen);
    netlib::CNetMutexLock lock(m_serverListMutex);
    // The snapshot is written along with the record, because AcceptsPeer and IsInRoom read only
    // the snapshot, under the lock.
    m_directorySnapshot[uint32_t(index)] = {GetMemberId(), listen};
}

int32_t CMatchingLocal::LeaveRoom()
{
    if (IsServer())
    {
        // Said while the own id and the connections still exist. Searching devices then drop the
        // room at once and need not wait for the purge.
        SendAnnouncement(true);
    }
    if (netlib::CConnectionManager* connections = netlib::GetConnectionMgr())
    {
        connections->DisconnectAll();
    }
    Reset();
    PostInternal(MATCHING_INTERNAL_ROOM_LEFT);
    return 0;
}

int32_t CMatchingLocal::KickMember(int32_t memberId)
{
    if (netlib::CConnectionManager* connections = netlib::GetConnectionMgr())
    {
        connections->Disconnect(memberId, true);
    }
    return 0;
}

int32_t CMatchingLocal::PingRooms()
{
    PostInternal(MATCHING_INTERNAL_PING_ROOMS);
    return 0;
}

int32_t CMatchingLocal::OpenRoom(bool visible)
{
    // A locked room can be neither opened nor shown, but CloseRoom and HideRoom work on it without
    // this test.
    if (m_roomLocked)
    {
        return 0;
    }
    SetRoomState(false, !visible);
    // UpdateRoom answers this event with an announcement, so callers change the state and need not
    // send anything themselves.
    PostInternal(MATCHING_INTERNAL_ROOM_STATE_CHANGED);
    return 0;
}

int32_t CMatchingLocal::CloseRoom()
{
    // Saved before the next line overwrites it, since closing also hides the room. The state
    // change then leads to a closing announcement, which takes the room out of the others' lists.
    m_roomHidden = IsRoomHidden();
    SetRoomState(true, true);
    PostInternal(MATCHING_INTERNAL_ROOM_STATE_CHANGED);
    return 0;
}

int32_t CMatchingLocal::ShowRoom()
{
    if (m_roomLocked)
    {
        return 0;
    }
    SetRoomState(m_roomInfo.m_closed.GetValue(), false);
    PostInternal(MATCHING_INTERNAL_ROOM_STATE_CHANGED);
    return 0;
}

int32_t CMatchingLocal::HideRoom()
{
    // A room that is open but hidden sends no announcement and answers no search, so other devices
    // keep it listed until its entry runs out in PurgeServers.
    SetRoomState(m_roomInfo.m_closed.GetValue(), true);
    PostInternal(MATCHING_INTERNAL_ROOM_STATE_CHANGED);
    return 0;
}

std::string CMatchingLocal::GetMemberName(int32_t memberId)
{
    netlib::CTransportManager* transports = netlib::GetTransportMgr();
    if (!transports)
    {
        return std::string();
    }
    if (memberId == GetMemberId())
    {
        return transports->GetLocalhostname();
    }
    netlib::CConnectionManager* connections = netlib::GetConnectionMgr();
    std::string name = connections ? transports->GetHostname(connections->GetMemberNetworkId(memberId)) : "";
    size_t dot = name.find('.');
    // Only the part before the first dot is shown, so "tablet.home" becomes "tablet". The device's
    // own name is returned uncut above.
    return dot == std::string::npos ? name : name.substr(0, dot);
}

int32_t CMatchingLocal::GetMemberCount() const
{
    netlib::CConnectionManager* connections = netlib::GetConnectionMgr();
    // The added 1 is this device, so the count is 1 even outside a room. The Bluetooth provider
    // relies on that value to see that leaving is finished.
    return (connections ? connections->GetConnectionCount(false) : 0) + 1;
}

bool CMatchingLocal::IsInRoom()
{
    int32_t own = GetMemberId();
    // The server has no connection to itself, so equal ids are enough; a client is in the room
    // only while its link to the server is up.
    if (own >= 0 && own == GetServerMemberId())
    {
        return true;
    }
    netlib::CConnectionManager* connections = netlib::GetConnectionMgr();
    return connections && connections->IsConnected(GetServerMemberId());
}

bool CMatchingLocal::IsInRoom(int32_t memberId)
{
    if (memberId == GetMemberId())
    {
        return IsInRoom();
    }
    netlib::CConnectionManager* connections = netlib::GetConnectionMgr();
    if (connections && connections->IsConnected(memberId))
    {
        return true;
    }
    // The server has a connection to each member, so a missing one settles the matter. A client
    // may not be linked to every other member and therefore looks in the directory the server
    // sent.
    if (IsServer() || !IsInRoom())
    {
        return false;
    }
    int32_t index = GetMemberIndex(memberId);
    if (index < 0 || index >= int32_t(m_directorySnapshot.size()))
    {
        return false;
    }
    netlib::CNetMutexLock lock(m_serverListMutex);
    return m_directorySnapshot[uint32_t(index)].first >= 0;
}

bool CMatchingLocal::AcceptsPeer(int32_t memberId, const CNetworkId& sender)
{
    // Only a member that the server put in the directory, asking from the
    // address the directory gives for it.
    if (memberId <= 0 || memberId == GetMemberId() || IsServer() || GetMemberId() < 0)
    {
        return false;
    }
    int32_t index = GetMemberIndex(memberId);
    if (index < 0 || index >= int32_t(m_directorySnapshot.size()))
    {
        return false;
    }
    netlib::CNetMutexLock lock(m_serverListMutex);
    const auto& [id, address] = m_directorySnapshot[uint32_t(index)];
    // The address and port must match what the directory says, and the sender must carry the UDP
    // flag, without which its UDP fields mean nothing.
    return id == memberId && (sender.m_flags & CNetworkId::FLAG_UDP) != 0 && address.m_udpPort == sender.m_udpPort &&
           std::memcmp(address.m_udpAddress, sender.m_udpAddress, 4) == 0;
}

uint32_t CMatchingLocal::GetMemberMask(int32_t memberId)
{
    if (memberId < 0)
    {
        return 0;
    }
    // Sixteen consecutive ids share one bit: 1 to 16 give bit 0, 17 to 32 give bit 1. The last
    // usable id is 512, as 513 gives shift 32 and so a mask of 0. ReceiveBroadcast uses the 0 as
    // its test for an impossible id.
    uint32_t shift = uint32_t(memberId - 1) >> 4;
    return memberId == 0 || shift >= 32 ? 0 : 1u << shift;
}

int32_t CMatchingLocal::SendInvitation(const char*, const char*, bool)
{
    // Invitations do not exist on a local network, so both calls answer with a failure event and
    // still return 0.
    PostInternal(MATCHING_INTERNAL_INVITATION_SEND_FAILED);
    return 0;
}

int32_t CMatchingLocal::ReceiveInvitation()
{
    PostInternal(MATCHING_INTERNAL_INVITATION_RECEIVE_FAILED);
    return 0;
}

int32_t CMatchingLocal::GenerateNewMemberId()
{
    uint32_t room = GetRoomMask();
    // The counter may be moved by the receiver thread (a joining member) and
    // by the main thread (the host itself): one atomic step per candidate.
    for (int attempt = 0; attempt < 17 * 32 + 1; ++attempt)
    {
        int32_t c = m_memberIdCounter.fetch_add(1);
        // Spreads successive members over different mask bits: counters 0, 1 and 2 give ids 1, 17
        // and 33, counter 16 gives 257, and counter 17 starts again in the first group with id 2.
        int32_t id = 16 * (c % 17) + c / 17 + 1;
        // A candidate whose bit is already in the room mask is skipped. If no attempt finds a free
        // bit the result is -1, which callers must expect.
        if ((GetMemberMask(id) & room) == 0)
        {
            return id;
        }
    }
    return -1;
}

tRoomAnnouncement CMatchingLocal::MakeAnnouncement(bool closing)
{
    tRoomAnnouncement announcement;
    if (netlib::CTransportManager* transports = netlib::GetTransportMgr())
    {
        // Receivers do not use this address to connect; they take the one the datagram came from.
        announcement.networkId = transports->GetListenNetworkId(0);
    }
    announcement.serverMemberId = GetMemberId();
    announcement.memberCount = GetMemberCount();
    announcement.closing = closing;
    announcement.attributes = m_roomAttributes.GetValues();
    return announcement;
}

void CMatchingLocal::SendAnnouncement(bool closing)
{
    std::vector<uint8_t> bytes = MakeAnnouncement(closing).Write();
    if (netlib::CConnectionManager* connections = netlib::GetConnectionMgr())
    {
        connections->SendBroadcast(netlib::PACKET_ROOM_ANNOUNCEMENT, bytes.data(), int32_t(bytes.size()));
    }
}

void CMatchingLocal::SendSearchRequest()
{
    const uint8_t request = tRoomAnnouncement::KIND_SEARCH;
    netlib::CConnectionManager* connections = netlib::GetConnectionMgr();
    // The time is stored only when something was sent, so a failed request is tried again at the
    // next update. The same time is the start for the response time in AddServer.
    if (connections && connections->SendBroadcast(netlib::PACKET_ROOM_ANNOUNCEMENT, &request, 1) > 0)
    {
        m_lastRequestTime = Now();
    }
}

void CMatchingLocal::RunSearchSchedule()
{
    size_t rooms = 0;
    {
        // Only the count is taken under the lock. Sending goes through the connection manager,
        // which must not be entered while this lock is held.
        netlib::CNetMutexLock lock(m_serverListMutex);
        rooms = m_rooms.size();
    }
    // The pause grows with the number of rooms found, to limit the answers: 4 with no rooms, 10
    // with six, at most 15. As elapsed is in whole seconds and must be greater, an empty list is
    // asked again after 5 seconds.
    const uint32_t interval = uint32_t(std::min<size_t>(rooms + 4, 15));
    const uint64_t last = m_lastRequestTime;
    const uint64_t elapsed = (Now() - last) / 1000;
    if (elapsed > interval)
    {
        // Nothing found is reported only when an earlier request went out and the list is still
        // empty, not before the first request.
        if (last != 0 && rooms == 0)
        {
            PostInternal(MATCHING_INTERNAL_NO_ROOM_FOUND);
        }
        SendSearchRequest();
    }
    else if (last == 0)
    {
        // Covers the first request of a search while the clock itself is still below the interval.
        SendSearchRequest();
    }
    PurgeServers();
}

void CMatchingLocal::AddServer(int32_t serverMemberId, const CNetworkId& id, int32_t memberCount,
                               const tRoomAttributeValues& attributes)
{
    const uint64_t now = Now();
    netlib::CNetMutexLock lock(m_serverListMutex);
    for (auto& [roomId, peer] : m_rooms)
    {
        if (SameHost(peer.networkId, id))
        {
            // A known host only renews its time and member count. Attributes, response time and
            // room id stay as first heard, so the id a player has chosen remains valid.
            peer.lastHeard = now;
            peer.memberCount = memberCount;
            return;
        }
    }
    if (!m_searchFilter.TestRoomAttributes(attributes))
    {
        return;
    }
    tMatchingPeer peer;
    peer.serverMemberId = serverMemberId;
    peer.networkId = id;
    peer.lastHeard = now;
    peer.memberCount = memberCount;
    // Time since the last search request: asked at 10000 and heard at 10035 gives 35.
    peer.responseTime = int32_t(now - m_lastRequestTime.load());
    peer.attributes = attributes;
    // Room ids come from a running counter that Reset does not set back, so an id from an earlier
    // search does not point to a new room. The name stays empty and is looked up in GetRoomList.
    m_rooms[m_nextRoomId++] = std::move(peer);
    if (m_active)
    {
        PostInternal(MATCHING_INTERNAL_ROOM_LIST_CHANGED);
    }
}

void CMatchingLocal::RemoveServer(const CNetworkId& id)
{
    netlib::CNetMutexLock lock(m_serverListMutex);
    for (auto room = m_rooms.begin(); room != m_rooms.end(); ++room)
    {
        if (SameHost(room->second.networkId, id))
        {
            // The iterator is dead after the erase, so the loop ends here; AddServer keeps one
            // entry per host.
            m_rooms.erase(room);
            return;
        }
    }
}

void CMatchingLocal::PurgeServers()
{
    const uint64_t now = Now();
    netlib::CNetMutexLock lock(m_serverListMutex);
    for (auto room = m_rooms.begin(); room != m_rooms.end();)
    {
        // erase returns the next entry, which keeps the loop valid. Entries are renewed by answers
        // to search requests, so kPurgeMs has to be longer than the longest pause between
        // requests, or live rooms would drop out of the list.
        room = now - room->second.lastHeard > kPurgeMs ? m_rooms.erase(room) : std::next(room);
    }
}

void CMatchingLocal::sBroadcastReceiver(const CNetworkId& sender, const uint8_t* payload, int32_t length)
{
    // The registered receivers are static, so the packet is passed to whichever provider is
    // current at this moment.
    if (CMatchingLocal* matching = CurrentLocal())
    {
        matching->ReceiveBroadcast(sender, payload, length);
    }
}

void CMatchingLocal::sServerChangeReceiver(int32_t memberId, const uint8_t* payload, int32_t length)
{
    if (CMatchingLocal* matching = CurrentLocal())
    {
        matching->ReceiveServerChange(memberId, payload, length);
    }
}

void CMatchingLocal::ReceiveBroadcast(const CNetworkId& sender, const uint8_t* payload, int32_t length)
{
    if (payload == nullptr || length < 1)
    {
        return;
    }
    if (payload[0] == tRoomAnnouncement::KIND_SEARCH)
    {
        if (IsServer() && !IsRoomHidden())
        {
            // Only noted here; UpdateRoom sends the answer, so many requests between two updates
            // cost one announcement.
            m_searchRequested = true;
        }
        return;
    }
    if (payload[0] != tRoomAnnouncement::KIND_ANNOUNCE || IsServer())
    {
        return;
    }
    tRoomAnnouncement announcement;
    if (!announcement.Read(payload, length))
    {
        RoomLog("dropped a malformed room announcement (%d bytes)", length);
        return;
    }
    // A host is a member: an id no member can have (0, negative, past the
    // last slot) names no room anyone could join.
    if (GetMemberMask(announcement.serverMemberId) == 0)
    {
        RoomLog("dropped a room announcement with host id %d", announcement.serverMemberId);
        return;
    }
    // The room's host is where the datagram came from: an announcement
    // cannot send joiners to another address.
    CNetworkId host;
    // The sender's address replaces the one written in the announcement, and only its UDP part is
    // kept.
    std::memcpy(host.m_udpAddress, sender.m_udpAddress, 4);
    host.m_udpPort = sender.m_udpPort;
    host.m_flags = CNetworkId::FLAG_UDP;
    if ((sender.m_flags & CNetworkId::FLAG_UDP) == 0)
    {
        return;
    }
    netlib::CConnectionManager* connections = netlib::GetConnectionMgr();
    // Handles a join that ended in a room with too many members: with a limit of 4, an announced
    // count of 5 from the connected host makes this device leave. The address is compared as well,
    // so another device using the same member id has no effect.
    if (connections && connections->IsConnected(announcement.serverMemberId) &&
        announcement.memberCount > m_maxMembers && SameHost(connections->GetMemberNetworkId(announcement.serverMemberId), host))
    {
        connections->Disconnect(announcement.serverMemberId, false);
        PostInternal(MATCHING_INTERNAL_ROOM_FULL);
    }
    if (announcement.closing)
    {
        RemoveServer(host);
    }
    else
    {
        AddServer(announcement.serverMemberId, host, announcement.memberCount, announcement.attributes);
    }
}

void CMatchingLocal::ReceiveServerChange(int32_t sender, const uint8_t* payload, int32_t length)
{
    if (payload != nullptr && length >= 1 && payload[0] == tRoomAnnouncement::KIND_TABLE_REQUEST)
    {
        // Only a member of this server's room is heard (the packets of a
        // member type come through its connection); one entry each.
        if (IsServer() && sender > 0 && sender != GetMemberId())
        {
            netlib::CNetMutexLock lock(m_serverListMutex);
            // One entry per member and no more entries than directory slots, so repeated requests
            // cannot make the list grow. The flag lets ResendTables skip the lock when nobody
            // asked.
            if (std::find(m_tableAskers.begin(), m_tableAskers.end(), sender) == m_tableAskers.end() &&
                m_tableAskers.size() < m_directory.size())
            {
                m_tableAskers.push_back(sender);
                m_tablesAsked = true;
            }
        }
        return;
    }
    if (payload == nullptr || length < 5 || payload[0] != tRoomAnnouncement::KIND_SERVER_CHANGED)
    {
        return;
    }
    // The packet is one kind byte and four bytes of member id, hence the minimum length of 5
    // tested above.
    const int32_t server = int32_t(GetU32(payload + 1));
    // The server role is the current server's to hand over, or the named
    // successor's to take once the server is gone.
    const bool fromServer = sender >= 0 && sender == GetServerMemberId();
    // A successor can name only itself, and only if the server named it before.
    const bool successorClaims = sender > 0 && sender == m_successorMirror.load() && server == sender;
    if (!fromServer && !successorClaims)
    {
        RoomLog("dropped a change of server from member %d", sender);
        return;
    }
    if (!fromServer)
    {
        // The successor's claim counts only once this device has lost the
        // server too (the update takes it then): while the server is still
        // here, it holds the role whatever a member says.
        m_successorClaim = sender;
        return;
    }
    // The server's own word overrides a claim still waiting. The server id is changed before the
    // tables are asked for, because AskForTables sends to the id that is current then.
    m_successorClaim = -1;
    m_serverMemberId = server;
    m_tablesWanted = server;
    PostInternal(MATCHING_INTERNAL_SERVER_CHANGED, server);
}

void CMatchingLocal::TakeSuccessorClaim()
{
    const int32_t claim = m_successorClaim.load();
    if (claim <= 0 || IsServer())
    {
        return;
    }
    // A claim is dropped when another successor has been named meanwhile or the claimant already
    // is the server.
    if (claim != m_successorMirror.load() || claim == GetServerMemberId())
    {
        m_successorClaim = -1;
        return;
    }
    // The claim is kept, not dropped, while the server is still connected, and each update tests
    // it again until that link is gone.
    if (IsMemberConnected(GetServerMemberId()))
    {
        return;
    }
    m_successorClaim = -1;
    m_serverMemberId = claim;
    m_tablesWanted = claim;
    PostInternal(MATCHING_INTERNAL_SERVER_CHANGED, claim);
}

void CMatchingLocal::TakeOverServer()
{
    const int32_t own = GetMemberId();
    m_serverMemberId = own;
    // The room is opened and shown again whatever the old server had set.
    SetRoomState(false, false);
    uint8_t packet[5] = {tRoomAnnouncement::KIND_SERVER_CHANGED};
    PutU32(packet + 1, uint32_t(own));
    if (netlib::CConnectionManager* connections = netlib::GetConnectionMgr())
    {
        // The other clients accept this because sender and named server are both the successor.
        // For member 17 the packet is the kind byte followed by 17, 0, 0, 0.
        connections->SendToAll(netlib::PACKET_MATCHING, packet, sizeof packet);
    }
    PostInternal(MATCHING_INTERNAL_SERVER_CHANGED, own);
}

bool CMatchingLocal::ShouldTakeOver()
{
    netlib::CConnectionManager* connections = netlib::GetConnectionMgr();
    const int32_t own = GetMemberId();
    // True only for the named successor, once its link to the server is down. Without a connection
    // manager nothing is known about the link, so the answer is false.
    return !IsServer() && own > 0 && own == m_successorMirror.load() && connections &&
           !connections->IsConnected(GetServerMemberId());
}

void CMatchingLocal::UpdateSuccessor()
{
    // The server names its first connection as the member that takes over
    // when the server is gone.
    netlib::CConnectionManager* connections = netlib::GetConnectionMgr();
    if (IsServer() && connections && connections->GetConnectionCount(false) > 0)
    {
        std::vector<int32_t> members = connections->GetConnMemberIdList(true);
        // The value is written only when it differs, so the replicated state is not set anew in
        // every update.
        if (!members.empty() && members.front() != m_roomInfo.m_successor.GetValue())
        {
            SetSuccessor(members.front());
        }
    }
}

void CMatchingLocal::UpdateRoom()
{
    netlib::CConnectionManager* connections = netlib::GetConnectionMgr();
    if (connections && connections->GetEventQueue().HasEventOccured(netlib::CConnectionManager::EVENT_CONNECTED, false))
    {
        if (IsServer())
        {
            // A new connection changes the member count, so an open and visible room is announced
            // again with the new number.
            if (!IsRoomClosed() && !IsRoomHidden())
            {
                SendAnnouncement(false);
            }
        }
        else if (GetMemberId() != -1)
        {
            // The client's listen address goes into its directory record, which the server
            // receives and passes on, so that other members can connect to this one.
            SetOwnDirectoryRecord();
            PostInternal(MATCHING_INTERNAL_ROOM_JOINED);
        }
        connections->GetEventQueue().ConsumeEvent(netlib::CConnectionManager::EVENT_CONNECTED);
    }
    if (m_eventQueue.HasEventOccured(MATCHING_EVENT_MEMBER_DISCONNECTED, false))
    {
        int32_t member = -1;
        if (m_eventQueue.GetEventData(MATCHING_EVENT_MEMBER_DISCONNECTED, &member, sizeof member) ==
                int32_t(sizeof member) &&
            member == GetMemberId())
        {
            m_eventQueue.AddEvent(MATCHING_EVENT_REMOVED, nullptr, 0);
        }
    }
    // Clients link among themselves from the directory; the server does not take part, as each
    // client has connected to it already.
    if (IsInRoom() && !IsServer() && connections)
    {
        const int32_t own = GetMemberId();
        for (uint32_t i = 0; i < m_directory.size(); ++i)
        {
            MemberInfoNetStruct& record = m_directory[i];
            const int32_t id = record.m_memberId.GetValue();
            const bool changed = record.IsChanged();
            if (changed)
            {
                // A changed record may stand for another member or address, so what is known about
                // the old link no longer counts.
                m_linked[i] = false;
            }
            if (id > 0 && connections->IsConnected(id))
            {
                m_linked[i] = true;
                continue;
            }
            // Of two clients the one with the higher id asks, so that two
            // members never open the same link from both ends at once. An
            // attempt that timed out before the link was ever made (the
            // other member did not know this one yet) is made again; a link
            // that was made and lost is not.
            if (id > 0 && id != own && id < own &&
                (changed || (!m_linked[i] && !connections->HasConnectionTo(record.m_networkId.GetValue()))))
            {
                connections->Connect(id, record.m_networkId.GetValue());
            }
        }
    }
    if (m_eventQueueInternal.HasEventOccured(MATCHING_INTERNAL_ROOM_STATE_CHANGED, true))
    {
        // Open and visible rooms are announced, closed ones are announced as closing, and a room
        // that is only hidden stays silent.
        if (IsServer() && (!IsRoomHidden() || IsRoomClosed()))
        {
            SendAnnouncement(IsRoomClosed());
        }
    }
    // The exchange stands first so that a request is used up even when the room is hidden, and is
    // not answered late when it is shown again.
    if (m_searchRequested.exchange(false) && IsServer() && !IsRoomHidden())
    {
        SendAnnouncement(false);
    }
}

int32_t CMatchingLocal::Update()
{
    CMatching::Update();
    if (!m_started)
    {
        return -1;
    }
    if (!IsServer())
    {
        if (m_active)
        {
            RunSearchSchedule();
        }
        // Claims come before the own takeover test, and table requests last, so that a server
        // accepted in this pass is asked for its tables in the same pass.
        TakeSuccessorClaim();
        if (ShouldTakeOver())
        {
            TakeOverServer();
        }
        AskForTables();
    }
    else
    {
        ResendTables();
    }
    UpdateSuccessor();
    UpdateRoom();
    return 0;
}

void CMatchingLocal::AskForTables()
{
    // Taken once by the exchange; a new server restarts the series of requests, and the zero time
    // lets the first one go without waiting.
    const int32_t server = m_tablesWanted.exchange(-1);
    if (server > 0)
    {
        m_tableRequestsLeft = kTableRequests;
        m_lastTableRequest = 0;
    }
    netlib::CConnectionManager* connections = netlib::GetConnectionMgr();
    const uint64_t now = Now();
    if (m_tableRequestsLeft <= 0 || !connections || now - m_lastTableRequest < kTableRequestMs)
    {
        return;
    }
    const uint8_t packet[1] = {tRoomAnnouncement::KIND_TABLE_REQUEST};
    connections->SendTo(netlib::PACKET_MATCHING, GetServerMemberId(), packet, sizeof packet);
    m_lastTableRequest = now;
    // Requests are repeated a fixed number of times at intervals of kTableRequestMs, because the
    // new server ignores them until it has taken the role itself.
    --m_tableRequestsLeft;
}

void CMatchingLocal::ResendTables()
{
    // A device that has become the server has nobody left to ask.
    m_tableRequestsLeft = 0;
    if (!m_tablesAsked.exchange(false))
    {
        return;
    }
    std::vector<int32_t> askers;
    {
        netlib::CNetMutexLock lock(m_serverListMutex);
        // The swap empties the shared list in one step and frees the lock before the tables are
        // touched; members who ask from now on are served in a later update.
        askers.swap(m_tableAskers);
    }
    for (int32_t member : askers)
    {
        if (!IsMemberConnected(member))
        {
            continue;
        }
        for (uint32_t i = 0; i < kMemberRecords; ++i)
        {
            // The asker gets the member records of the base class, the room state and the
            // directory, so that it does not depend on what the former server had delivered.
            GetMemberRecord(i).Resend(member);
        }
        m_roomInfo.Resend(member);
        for (MemberInfoNetStruct& record : m_directory)
        {
            record.Resend(member);
        }
    }
}

bool CMatchingLocal::WritePacketData(int32_t destination, uint32_t sequence, NetBitStream& stream)
{
    // The order in the stream is base data, room state, then one entry for each directory slot.
    // ReadPacketData takes them in the same order, so both must be changed together.
    bool written = CMatching::WritePacketData(destination, sequence, stream);
    const bool server = IsServer();
    // Joining members move the atomic counter; it is copied to the replicated one only when
    // different, so an unchanged counter is not set again.
    if (server && m_roomInfo.m_memberIdCounter.GetValue() != m_memberIdCounter.load())
    {
        m_roomInfo.m_memberIdCounter.SetValue(m_memberIdCounter.load());
    }
    m_roomInfo.SetEnabled(server);
    if (m_roomInfo.ConditionalSerialize(server, stream, destination, int32_t(sequence)) !=
        netlib::NetStruct::SERIALIZE_NOTHING)
    {
        written = true;
    }
    netlib::CConnectionManager* connections = netlib::GetConnectionMgr();
    const int32_t own = GetMemberId();
    for (uint32_t i = 0; i < m_directory.size(); ++i)
    {
        MemberInfoNetStruct& record = m_directory[i];
        const int32_t id = record.m_memberId.GetValue();
        // The server frees the slots of members whose connection is gone, in the record and in the
        // snapshot, so that clients stop linking to them and AcceptsPeer refuses them.
        if (server && id >= 0 && id != own && !(connections && connections->IsConnected(id)))
        {
            record.m_memberId.SetValue(-1);
            record.m_networkId.SetValue(CNetworkId());
            netlib::CNetMutexLock lock(m_serverListMutex);
            m_directorySnapshot[i] = {-1, CNetworkId()};
        }
        const bool own_record = record.m_memberId.GetValue() == own && own >= 0;
        record.SetEnabled(server || own_record);
        if (server && destination >= 0 && int32_t(i) == GetMemberIndex(destination))
        {
            // The receiver keeps its own record and skips this slot when reading, but an entry
            // must still be there, or the slots after it would be read out of place.
            stream.WriteBit(0);
            continue;
        }
        // The server sends all records, a client only its own. The returned flag tells the caller
        // whether any part had something to send.
        if (record.ConditionalSerialize(server || own_record, stream, destination, int32_t(sequence)) !=
            netlib::NetStruct::SERIALIZE_NOTHING)
        {
            written = true;
        }
    }
    return written;
}

void CMatchingLocal::ReadPacketData(int32_t sender, uint32_t sequence, NetBitStream& stream)
{
    CMatching::ReadPacketData(sender, sequence, stream);
    // The room state is the server's word; a directory record is the
    // server's, or the member's own.
    const bool fromServer = sender >= 0 && sender == GetServerMemberId() && !IsServer();
    // Called even when the sender is not the server, since the entry is in the stream either way
    // and the directory follows it.
    m_roomInfo.ConditionalLoad(fromServer, stream, sender, sequence);
    if (fromServer)
    {
        // Clients follow the server's counter so that the one who takes over does not begin again
        // at ids already given out.
        m_memberIdCounter = m_roomInfo.m_memberIdCounter.GetValue();
        SyncRoomInfo();
    }
    const int32_t senderIndex = GetMemberIndex(sender);
    const int32_t ownIndex = GetMemberIndex(GetMemberId());
    for (uint32_t i = 0; i < m_directory.size(); ++i)
    {
        MemberInfoNetStruct& record = m_directory[i];
        // Nobody but this device writes its own record.
        const bool accepted = int32_t(i) != ownIndex && (fromServer || (senderIndex == int32_t(i) && sender != GetMemberId()));
        if (accepted)
        {
            // A member may not place another id in its own record.
            int32_t before = record.m_memberId.GetValue();
            // Both old values are kept, because the new id can be checked only after loading; if a
            // member names another id, its record goes back to them. The value -1, a cleared slot,
            // is allowed.
            CNetworkId beforeId = record.m_networkId.GetValue();
            record.Load(stream, sender, sequence);
            if (!fromServer && record.m_memberId.GetValue() != sender && record.m_memberId.GetValue() != -1)
            {
                record.m_memberId.SetValue(before);
                record.m_networkId.SetValue(beforeId);
            }
        }
        else
        {
            // A record that is not accepted still has to be passed over to reach the next one.
            record.Skip(stream);
        }
        // After a read error the position in the stream means nothing, so the remaining records
        // keep their values.
        if (stream.GetError() != 0)
        {
            break;
        }
    }
    // The snapshot is rebuilt whole under one lock, also after a broken stream, so readers on
    // another thread see a consistent copy and never touch the records.
    netlib::CNetMutexLock lock(m_serverListMutex);
    for (uint32_t i = 0; i < m_directory.size(); ++i)
    {
        m_directorySnapshot[i] = {m_directory[i].m_memberId.GetValue(), m_directory[i].m_networkId.GetValue()};
    }
}

void CMatchingLocal::ProcessAcknowledgedPacket(int32_t memberId, uint32_t sequence)
{
    CMatching::ProcessAcknowledgedPacket(memberId, sequence);
    // Each structure written in WritePacketData has to be told here and in ProcessLostPacket what
    // became of a packet; one left out would not learn that its data arrived or has to be sent
    // again.
    m_roomInfo.ProcessAcknowledgedPacket(memberId, int32_t(sequence));
    for (auto& record : m_directory)
    {
        record.ProcessAcknowledgedPacket(memberId, int32_t(sequence));
    }
}

void CMatchingLocal::ProcessLostPacket(int32_t memberId, uint32_t sequence)
{
    CMatching::ProcessLostPacket(memberId, sequence);
    m_roomInfo.ProcessLostPacket(memberId, int32_t(sequence));
    for (auto& record : m_directory)
    {
        record.ProcessLostPacket(memberId, int32_t(sequence));
    }
}
