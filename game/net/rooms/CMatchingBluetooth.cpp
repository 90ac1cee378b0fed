/*
 * Runs rooms over Bluetooth on top of the local-network provider, putting what a room has to tell
 * others into the device's display name. A host builds that name from its member id and attributes
 * and turns broadcasting on; a searching device parses the names that arrive as discovery events
 * and keeps the matching rooms in the inherited room list. Update drives everything: it takes over
 * a lost server, runs the inherited room upkeep and then drains the Bluetooth event queue. Joining
 * uses the peer id hidden in the room id, and leaving is finished in a later update, once no
 * connection is left.
 */
#include "game/net/rooms/CMatchingBluetooth.h"

#include "netlib/CBluetooth.h"
#include "netlib/CConnectionManager.h"
#include "netlib/COnline.h"
#include "netlib/CTransport.h"
#include "netlib/CTransportManager.h"

#include <cstdlib>
#include <cstring>

using netlib::CNetworkId;

// Names of the discovered devices that host a room, by peer id. When a lost device empties the
// map, ProcessEvents reports that no room is left.
std::map<uint32_t, std::string> CMatchingBluetooth::s_peerNames;
std::map<uint32_t, int32_t> CMatchingBluetooth::s_connectRetries;

namespace
{

// The text between `key` and the next '|', when there is at least one
// character; false otherwise.
bool FieldAfter(const std::string& text, const std::string& key, std::string& value)
{
    size_t at = text.find(key);
    if (at == std::string::npos)
    {
        return false;
    }
    // Each key starts with the '|' that closes the field before it, so the search for the end
    // starts behind the key. In "Den|m=17|i_1=5|" the key "|m=" is found at 3, the value starts at
    // 6, the next bar is at 8, and the result is "17".
    size_t start = at + key.size();
    size_t end = text.find('|', start);
    if (end == std::string::npos || end == start)
    {
        return false;
    }
    value = text.substr(start, end - start);
    return true;
}

// A decimal number as the device name writes it; false for anything else.
bool ParseNumber(const std::string& text, int32_t& value)
{
    // strtol reports overflow through errno and never clears it, so an old error would otherwise
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    long number = std::strtol(text.c_str(), &end, 10);
    // Refused are text without digits, text with something after the digits ("12x"), and numbers
    // that do not fit 32 bits, which a wider long would let through.
    if (end == text.c_str() || *end != '\0' || errno != 0 || number < INT32_MIN || number > INT32_MAX)
    {
        return false;
    }
    value = int32_t(number);
    return true;
}

} // namespace

CNetworkId CMatchingBluetooth::PeerNetworkId(uint32_t peerId)
{
    CNetworkId id;
    // One peer id fills both channels, and both flags are set, so that SameHost sees equal sums
    // for the same device. Against a UDP-only id it shares no flag and never matches.
    id.m_btUnreliableId = peerId;
    id.m_btReliableId = peerId;
    id.m_flags = CNetworkId::FLAG_BT_UNRELIABLE | CNetworkId::FLAG_BT_RELIABLE;
    return id;
}

int32_t CMatchingBluetooth::Initialize(int32_t maxMembers)
{
    return CMatchingLocal::Initialize(maxMembers);
}

int32_t CMatchingBluetooth::Initialize(int32_t maxMembers, const std::string& roomName)
{
    // Kept for PublishRoom, which reads it each time the room is published, also after a takeover.
    m_roomName = roomName;
    return Initialize(maxMembers);
}

int32_t CMatchingBluetooth::Terminate()
{
    m_eventQueue.Clear();
    m_eventQueueInternal.Clear();
    s_connectRetries.clear();
    UnregisterReceivers();
    return CMatchingLocal::Terminate();
}

int32_t CMatchingBluetooth::GetTransportType(int32_t protocol)
{
    if (protocol == 0)
    {
        return netlib::TRANSPORT_BT_UNRELIABLE;
    }
    return protocol == 1 || protocol == 2 ? netlib::TRANSPORT_BT_RELIABLE : 0;
}

void CMatchingBluetooth::SetServerBroadcast()
{
    if (netlib::CTransportManager* transports = netlib::GetTransportMgr())
    {
        transports->EnableBroadcast(transports->GetListenNetworkId(0));
    }
}

void CMatchingBluetooth::PublishRoom()
{
    // The peer is only a carrier for the name generator. Member id and room attributes must be set
    // before this call, because both are read here, and the finished name is stored before
    // broadcasting is switched on.
    tMatchingPeer peer;
    peer.serverMemberId = GetMemberId();
    peer.name = m_roomName;
    peer.attributes = m_roomAttributes.GetValues();
    netlib::CBluetoothSocketAbstract::s_DisplayName = GenerateBluetoothDeviceName(peer);
    SetServerBroadcast();
}

int32_t CMatchingBluetooth::SearchRoomInternal(CRoomSearchFilter& filter, bool flag, uint8_t value)
{
    if (!m_started)
    {
        return -1;
    }
    Reset();
    {
        netlib::CNetMutexLock lock(m_serverListMutex);
        m_searchFilter = filter;
    }
    // Reset has just cleared the active flag, so it is set after it. The base search at the end
    // repeats the reset, the filter and the activation.
    m_active = true;
    s_connectRetries.clear();
    // The default name has no "|m=" field, so other searching devices parse it to host id -1 and
    // do not list this device as a room.
    netlib::CBluetoothSocketAbstract::s_DisplayName = kDefaultDeviceName;
    SetServerBroadcast();
    return CMatchingLocal::SearchRoomInternal(filter, flag, value);
}

int32_t CMatchingBluetooth::CreateJoinRoomInternal(bool visible, CRoomAttributes& attributes)
{
    if (!BeginHosting())
    {
        return -1;
    }
    // The attributes go in before PublishRoom, which writes them into the device name; the other
    // way round the name would carry the old ones.
    m_roomAttributes.Copy(attributes);
    PublishRoom();
    OpenRoom(visible);
    PostInternal(MATCHING_INTERNAL_ROOM_JOINED);
    return 0;
}

int32_t CMatchingBluetooth::JoinRoomInternal(int64_t roomId)
{
    tMatchingPeer room;
    bool found = false;
    {
        netlib::CNetMutexLock lock(m_serverListMutex);
        auto entry = m_rooms.find(roomId);
        if (entry != m_rooms.end())
        {
            room = entry->second;
            found = true;
        }
    }
    // An unknown room is reported as an event, not through the return value. There is no test for
    // a full room as in the base class: the device name carries no member count, and the parser
    // sets it to 1.
    if (!found)
    {
        PostInternal(MATCHING_INTERNAL_JOIN_FAILED);
        return 0;
    }
    m_serverMemberId = room.serverMemberId;
    // The room id is the peer id widened with its sign, and the cast back to 32 bits restores it:
    // peer 0x80000001 is listed as room -2147483647 and becomes 0x80000001 again here.
    CNetworkId target(netlib::TRANSPORT_BT_UNRELIABLE, uint32_t(uint64_t(roomId)));
    if (netlib::CConnectionManager* connections = netlib::GetConnectionMgr())
    {
        connections->Connect(room.serverMemberId, target);
    }
    m_active = false;
    return 0;
}

int32_t CMatchingBluetooth::LeaveRoom()
{
    if (IsServer())
    {
        // The closing announcement needs the own member id and the connections, so it goes out
        // before the disconnect and before Reset sets the id to -1.
        SendAnnouncement(true);
    }
    if (netlib::CConnectionManager* connections = netlib::GetConnectionMgr())
    {
        connections->DisconnectAll();
    }
    netlib::CBluetoothSocket::DisconnectFromAllPeers();
    Reset();
    // Set after the reset; the room-left event waits until the member count is down to 1, where
    // the base class posts it at once.
    m_leaving = true;
    return 0;
}

std::string CMatchingBluetooth::GenerateBluetoothDeviceName(const tMatchingPeer& peer)
{
    std::string name = peer.name;
    // A room "Den" with host 17 and integer attribute 1 set to 5 becomes "Den|m=17|i_1=5|".
    // Inactive attributes are left out, and integer attribute 0 is never written.
    // ParseBluetoothDeviceName reads the same keys, so both have to change together.
    name += "|m=" + std::to_string(peer.serverMemberId);
    for (uint32_t i = 1; i < tRoomAttributeValues::kIntCount; ++i)
    {
        if (peer.attributes.IsIntActive(i))
        {
            name += "|i_" + std::to_string(i) + "=" + std::to_string(peer.attributes.ints[i]);
        }
    }
    for (uint32_t j = 3; j <= 4; ++j)
    {
        if (peer.attributes.IsBinActive(j))
        {
            const std::vector<uint8_t>& bytes = peer.attributes.bins[j];
            size_t length = std::min<size_t>(CRoomAttributes::GetMaxBufferSize(int32_t(j)), bytes.size());
            const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(bytes.data(), 0, length));
            if (zero)
            {
                // Binary attributes travel as text, so the bytes stop at the first zero; the
                // parser puts the zero back.
                length = size_t(zero - bytes.data());
            }
            name += "|b_" + std::to_string(j) + "=";
            name.append(reinterpret_cast<const char*>(bytes.data()), length);
        }
    }
    // The closing bar ends the last field; without it FieldAfter would find no end and refuse that
    // field.
    return name + "|";
}

tMatchingPeer CMatchingBluetooth::ParseBluetoothDeviceName(const std::string& text)
{
    tMatchingPeer peer;
    // The id stays -1 unless a valid "|m=" field is found, and ProcessEvents takes only ids above
    // 0 as rooms.
    peer.serverMemberId = -1;
    peer.memberCount = 1;
    size_t bar = text.find('|');
    // A name outside 1 to 255 characters is left empty, and GetRoomList then asks the transport
    // for a host name instead.
    if (bar != std::string::npos && bar >= 1 && bar <= 255)
    {
        peer.name = text.substr(0, bar);
    }
    std::string value;
    if (text.find("|m=") == std::string::npos)
    {
        return peer;
    }
    int32_t number = 0;
    if (FieldAfter(text, "|m=", value) && ParseNumber(value, number))
    {
        peer.serverMemberId = number;
    }
    CRoomAttributes attributes;
    for (int32_t i = 1; i <= 7; ++i)
    {
        if (FieldAfter(text, "|i_" + std::to_string(i) + "=", value) && ParseNumber(value, number))
        {
            attributes.SetAttributeInt(tROOM_ATTRIBUTES_INT(i), number);
        }
    }
    for (int32_t j = 3; j <= 4; ++j)
    {
        if (FieldAfter(text, "|b_" + std::to_string(j) + "=", value))
        {
            // The visible text and its terminating zero, within the limit.
            value.resize(std::min<size_t>(value.size(), tRoomAttributeValues::kMaxBinSize - 1));
            // The size counts the terminating zero that c_str() supplies; the cut above left one
            // byte free for it.
            attributes.SetAttributeBin(tROOM_ATTRIBUTES_BIN(j), reinterpret_cast<const uint8_t*>(value.c_str()),
                                       uint32_t(value.size() + 1));
        }
    }
    peer.attributes = attributes.GetValues();
    return peer;
}

void CMatchingBluetooth::AddBluetoothServer(int32_t, uint32_t peerId, tMatchingPeer peer)
{
    netlib::CNetMutexLock lock(m_serverListMutex);
    for (auto& [id, room] : m_rooms)
    {
        // A host already listed only gets a fresh time stamp; its name and attributes stay as
        // first read.
        if (SameHost(room.networkId, peer.networkId))
        {
            room.lastHeard = Now();
            return;
        }
    }
    // The device name never carries attribute 0, so the room-identity test
    // of the search does not apply here.
    CRoomSearchFilter filter(m_searchFilter);
    filter.EraseSearchAttributeInt(ROOM_ATTRIBUTE_INT_0);
    if (!filter.TestRoomAttributes(peer.attributes))
    {
        return;
    }
    peer.lastHeard = Now();
    // The key is made from the peer id, not from the base class's running counter, because
    // JoinRoomInternal turns it back into the address to connect to.
    m_rooms[int64_t(int32_t(peerId))] = std::move(peer);
    if (m_active)
    {
        PostInternal(MATCHING_INTERNAL_ROOM_LIST_CHANGED);
    }
}

void CMatchingBluetooth::ProcessEvents()
{
    // The same test stands in Update; clearing the flag ensures that only one of them posts the
    // event for a leave.
    if (m_leaving && GetMemberCount() == 1)
    {
        PostInternal(MATCHING_INTERNAL_ROOM_LEFT);
        m_leaving = false;
    }
    netlib::CEventQueueBase& events = netlib::CBluetoothSocketAbstract::s_eventQueue;
    if (m_active && !IsServer())
    {
        // At most one event of each kind is taken per call, so a burst of discoveries is spread
        // over several updates. The buffer holds 256 name bytes and 4 id bytes, and only an event
        // of exactly 260 bytes is parsed.
        uint8_t found[kDeviceNameBytes + 4] = {};
        if (events.GetEventData(BLUETOOTH_EVENT_DEVICE_FOUND, found, sizeof found) == int32_t(sizeof found))
        {
            events.ConsumeEvent(BLUETOOTH_EVENT_DEVICE_FOUND);
            std::string name(reinterpret_cast<const char*>(found), strnlen(reinterpret_cast<const char*>(found),
                                                                          kDeviceNameBytes));
            uint32_t peerId = 0;
            // The id follows the name bytes and is copied, since a byte buffer promises no
            // alignment for a direct 32-bit read.
            std::memcpy(&peerId, found + kDeviceNameBytes, 4);
            tMatchingPeer peer = ParseBluetoothDeviceName(name);
            if (peer.serverMemberId > 0)
            {
                s_peerNames[peerId] = name;
                peer.networkId = PeerNetworkId(peerId);
                AddBluetoothServer(peer.serverMemberId, peerId, peer);
                PostInternal(MATCHING_INTERNAL_ROOM_LIST_CHANGED);
            }
        }
        else
        {
            // An event of another size than the transport's is no event.
            events.ConsumeEvent(BLUETOOTH_EVENT_DEVICE_FOUND);
        }
        uint32_t peerId = 0;
        if (events.GetEventData(BLUETOOTH_EVENT_DEVICE_LOST, &peerId, sizeof peerId) == int32_t(sizeof peerId))
        {
            events.ConsumeEvent(BLUETOOTH_EVENT_DEVICE_LOST);
            RemoveServer(PeerNetworkId(peerId));
            s_peerNames.erase(peerId);
            if (s_peerNames.empty())
            {
                PostInternal(MATCHING_INTERNAL_NO_ROOM_FOUND);
            }
        }
    }
    if (events.HasEventOccured(BLUETOOTH_EVENT_FAILED, true))
    {
        if (netlib::COnline* online = netlib::GetOnline())
        {
            online->ReportDisconnect(netlib::COnline::DISCONNECT_BLUETOOTH, 1);
        }
    }
    // A disconnect event has the layout of a found event, name first and id behind it, whereas the
    // lost and connected events hold the bare id.
    uint8_t lost[kDeviceNameBytes + 4] = {};
    if (events.GetEventData(BLUETOOTH_EVENT_DISCONNECTED, lost, sizeof lost) == int32_t(sizeof lost))
    {
        events.ConsumeEvent(BLUETOOTH_EVENT_DISCONNECTED);
        uint32_t peerId = 0;
        std::memcpy(&peerId, lost + kDeviceNameBytes, 4);
        if (netlib::CTransportManager* transports = netlib::GetTransportMgr())
        {
            transports->Disconnect(PeerNetworkId(peerId));
        }
        RemoveServer(PeerNetworkId(peerId));
    }
    uint32_t connected = 0;
    if (events.GetEventData(BLUETOOTH_EVENT_CONNECTED, &connected, sizeof connected) == int32_t(sizeof connected))
    {
        events.ConsumeEvent(BLUETOOTH_EVENT_CONNECTED);
        s_connectRetries[connected] = 0;
    }
}

int32_t CMatchingBluetooth::Update()
{
    // This calls the grandparent's update directly, so the UDP search requests, successor claims
    // and table requests of CMatchingLocal::Update do not run here.
    CMatching::Update();
    if (m_leaving && GetMemberCount() == 1)
    {
        PostInternal(MATCHING_INTERNAL_ROOM_LEFT);
        m_leaving = false;
    }
    if (!m_started)
    {
        return -1;
    }
    // No search schedule here: rooms come only from discovery events.
    if (ShouldTakeOver())
    {
        // The own id becomes the server id, the found rooms are dropped, and the room is opened
        // and republished, so that searching devices read the new host's id in the device name.
        m_serverMemberId = GetMemberId();
        m_active = false;
        {
            netlib::CNetMutexLock lock(m_serverListMutex);
            m_rooms.clear();
        }
        SetRoomState(false, false);
        PublishRoom();
        PostInternal(MATCHING_INTERNAL_SERVER_CHANGED, GetMemberId());
    }
    UpdateSuccessor();
    UpdateRoom();
    ProcessEvents();
    return 0;
}
