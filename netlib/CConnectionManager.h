#pragma once

#include "netlib/CConnection.h"
#include "netlib/CEventQueue.h"
#include "netlib/CNetMutex.h"
#include "netlib/CTransport.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace netlib
{

// The payload of a connection-control packet (type 5), little-endian:
// kind, then for request, response and finalize the sender's member id, the
// receiver's member id and a 64-bit key (17 bytes); for disconnect a member
// id and a notify byte (9 bytes, the last three carry nothing); for
// disconnect-peer the sender's member id (5 bytes).
struct tConnectionControl
{
    enum : uint8_t
    {
        KIND_REQUEST = 0,
        KIND_RESPONSE = 1,
        KIND_FINALIZE = 2,
        KIND_DISCONNECT = 3,
        KIND_DISCONNECT_PEER = 4,
    };
    static constexpr int32_t kMaxSize = 17;
    static constexpr int32_t kMaxPayload = 2048;

    uint8_t kind = 0;
    int32_t senderId = 0; // the member id of a disconnect
    int32_t memberId = 0;
    uint64_t key = 0;
    uint8_t notify = 0;

    static int32_t SizeOfKind(uint8_t kind);
    // Writes kMaxSize bytes at most; returns the length.
    int32_t Write(uint8_t* out) const;
    // False for an unknown kind or a payload too short (or too long) for it.
    bool Read(const uint8_t* payload, int32_t length);
};

// One connection per room member this device talks to, the registry of
// packet types and their handlers, and the dispatch of every received
// transport packet.
//
// Locks: m_connections_mutex guards the connection table, the registry and
// every connection's fields; the receiver thread holds it for each dispatch
// and keep-alive pass, inside the transport manager's lock. On the main
// thread every path that may add a transport takes the transport manager's
// lock first, so the order is always transport manager, then connections.
class CConnectionManager
{
public:
    enum EVENTS
    {
        EVENT_CONNECTED = 0x600001,
        EVENT_DISCONNECTED = 0x600002,
        EVENT_LAG = 0x600003,
        EVENT_MEMBER_DISCONNECTED = 0x600004,
    };

    static constexpr int32_t kMaxConnections = 32;

    using tMemberHandler = void (*)(int32_t memberId, const uint8_t* payload, int32_t length);
    using tNetworkIdHandler = void (*)(const CNetworkId& sender, const uint8_t* payload, int32_t length);

    static int32_t Initialize();
    static void Terminate();
    static bool IsInitialized();
    static CConnectionManager* GetInstance();

    virtual ~CConnectionManager();
    virtual void Update();
    virtual void* GetImpl() { return nullptr; }

    static int32_t RegisterPacketType(int32_t type, int32_t protocol, tMemberHandler handler);
    static int32_t RegisterPacketType(int32_t type, int32_t protocol, tNetworkIdHandler handler);
    static int32_t UnregisterPacketType(int32_t type);
    static bool IsPacketTypeRegistered(int32_t type);
    static int32_t GetPacketTransportType(int32_t type);
    static int32_t GetTransportType(int32_t protocol);

    int32_t Connect(int32_t memberId, const CNetworkId& id);
    int32_t Accept(int32_t memberId, const CNetworkId& id, uint64_t key);
    int32_t AddConnection(int32_t memberId, CConnection* connection);
    // The connection made for exactly this member id; null when none.
    CConnection* GetConnectionByMemberId(int32_t memberId);
    CConnection* GetConnectionByNetworkId(const CNetworkId& id);
    int32_t GetMemberId(const CNetworkId& id);
    // A connection to the id exists and has not ended: connected, or its
    // handshake under way.
    bool HasConnectionTo(const CNetworkId& id);
    CNetworkId GetMemberNetworkId(int32_t memberId);
    bool IsConnected(int32_t memberId);
    int32_t GetConnectionCount(bool connectedOnly);
    std::vector<int32_t> GetConnMemberIdList(bool all);
    int32_t DisconnectPeer(int32_t memberId);
    void DisconnectAll();
    int32_t Disconnect(int32_t memberId, bool notify);
    void KeepAliveConnections();
    int32_t GetServerPing();
    void SetConnectionTimeouts(int32_t milliseconds);

    int32_t SendTo(uint8_t type, int32_t memberId, const void* payload, int32_t length);
    int32_t SendToServer(uint8_t type, const void* payload, int32_t length);
    void SendToAll(uint8_t type, const void* payload, int32_t length);
    int32_t SendTo(uint8_t type, const CNetworkId& id, const void* payload, int32_t length);
    int32_t SendBroadcast(uint8_t type, const void* payload, int32_t length);

    // The dispatch: the transport manager's parser calls it for every
    // packet, on the receiver thread.
    static void sReceiverCallback(uint8_t type, const CNetworkId& sender, const uint8_t* payload, int32_t length);
    static void sPacketReceiverCallback(const CNetworkId& sender, const uint8_t* payload, int32_t length);
    static void sPingReceiverCallback(const CNetworkId& sender, const uint8_t* payload, int32_t length);

    void ReportStatistic(int32_t memberId, int32_t kind, int32_t value) {}
    void ReportStatistic(int32_t transportKind, const CNetworkId& id, int32_t kind, int32_t value) {}
    void PrintStatistics() {}
    void PrintMergedStatistics() {}
    int32_t GetBandwidth() { return 0; }
    void PingConnections() {}

    CEventQueue<EVENTS, 20u>& GetEventQueue() { return m_eventQueue; }
    static void QueueEvent(EVENTS id, int32_t memberId);
    static CNetMutex& GetMutex() { return m_connections_mutex; }

private:
    CConnectionManager() = default;
    // Sets the protocol and the handler given (a null pointer keeps that one).
    static int32_t Register(int32_t type, int32_t protocol, const tMemberHandler* member,
                            const tNetworkIdHandler* address);
    // The member's connection, made and added when there is none; null with
    // the failing result when it cannot be added.
    // With anyInSlot, whatever connection holds the member's slot.
    CConnection* ConnectionForMember(int32_t memberId, bool anyInSlot, int32_t& result);
    // The connection in the member's slot, whichever member it was made for.
    CConnection* GetConnectionInSlot(int32_t memberId);
    // The room gave the member id out, and no other member holds its slot.
    bool IsGivenOut(int32_t memberId);
    int32_t InitializeInternal();
    void TerminateInternal();
    void PacketReceiverCallback(const CNetworkId& sender, const uint8_t* payload, int32_t length);
    void PingReceiverCallback(const CNetworkId& sender, const uint8_t* payload, int32_t length);
    void ProcessConnectionRequest(const CNetworkId& sender, const tConnectionControl& control);
    void ProcessConnectionResponse(const CNetworkId& sender, const tConnectionControl& control);
    void ProcessConnectionFinalize(const CNetworkId& sender, const tConnectionControl& control);
    void ProcessDisconnect(const CNetworkId& sender, const tConnectionControl& control);
    void ProcessDisconnectPeer(const CNetworkId& sender, const tConnectionControl& control);

    struct Entry
    {
        int32_t protocol = 0;
        tMemberHandler memberHandler = nullptr;
        tNetworkIdHandler idHandler = nullptr;
    };

    CEventQueue<EVENTS, 20u> m_eventQueue;
    CConnection* m_connections[kMaxConnections] = {};
    int32_t m_transportTypes[PROTOCOL_COUNT] = {};
    bool m_initialized = false;

    static std::atomic<CConnectionManager*> s_connectionManager;
    static Entry s_recvCBMap[PACKET_TYPE_COUNT];
    static CNetMutex m_connections_mutex;
};

inline CConnectionManager* GetConnectionMgr()
{
    return CConnectionManager::GetInstance();
}

} // namespace netlib
