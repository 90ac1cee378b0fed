#pragma once

#include "netlib/CNetMutex.h"
#include "netlib/CTransport.h"

#include <pthread.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace netlib
{

// Owns every open transport, frames outgoing packets, picks the transport
// that reaches a peer and runs the one receiver thread that polls every
// transport and hands each arriving packet to the packet dispatch.
//
// Locks: m_mutex (recursive) is held while the table changes and while the
// receiver thread hands what arrived to the packet dispatch, never while a
// transport polls its socket, so the main thread's table changes wait on no
// device; the connection manager's lock is only ever taken inside it. The
// table itself is read under a short leaf lock, and a receiving pass and a
// send each hold a reference to their transport, so the main thread may
// remove a transport while another thread polls or sends on it: the
// transport goes when the last user lets it go.
class CTransportManager
{
public:
    static constexpr int32_t kMaxTransports = 60;

    using tPacketDispatch = void (*)(uint8_t type, const CNetworkId& sender, const uint8_t* payload,
                                     int32_t length);

    static int32_t Initialize();
    static void Terminate();
    static bool IsInitialized();
    static CTransportManager* GetInstance();

    virtual int32_t InitializeInternal();
    virtual void TerminateInternal();
    virtual int32_t StartReceiverThread() = 0;
    virtual int32_t StopReceiverThread() = 0;
    virtual void AbortNetwork() {}
    virtual ~CTransportManager();
    virtual std::string GetHostname(const CNetworkId& id) = 0;
    virtual std::string GetLocalhostname() = 0;

    // Takes ownership. Returns the slot, or -1 for a null transport or a
    // full table; a transport the table cannot take is deleted.
    int32_t AddTransport(CTransport* transport);
    static void AcceptCallback(int32_t kind, CTransport* transport);
    // Deletes every transport that is to go with the connection to the id.
    int32_t Disconnect(const CNetworkId& id);
    static int32_t InitializeTransport(int32_t kind);
    int32_t Connect(const CNetworkId& id);
    // The id without the parts that some transport already reaches.
    CNetworkId PrepareConnectionNetworkId(const CNetworkId& id);
    std::shared_ptr<CTransport> GetTransportByPeer(int32_t kind, const CNetworkId& id);
    bool IsConnectedTo(const CNetworkId& id);
    CNetworkId GetListenNetworkId(int32_t kind);
    bool IsTransportAvailable(int32_t kind);
    void EnableBroadcast(const CNetworkId& id);
    void DisableBroadcast(const CNetworkId& id);

    // Frames one packet and sends it on the transport: the transport's
    // result, or -1 for a bad payload length or no transport.
    int32_t Send(CTransport* transport, const CNetworkId& id, uint8_t type, const void* payload, int32_t length);
    int32_t Send(int32_t kind, const CNetworkId& id, uint8_t type, const void* payload, int32_t length);
    // Broadcast on a kind: 0 without sending for a kind outside 1 to 4.
    int32_t Send(int32_t kind, uint8_t type, const void* payload, int32_t length);
    void SendToAllTransport(uint8_t type, const CNetworkId& id, const void* payload, int32_t length);
    void KeepAlive(const CNetworkId& id);

    // The packet parser: transports call it with every block they receive.
    // It hands the packets on under m_mutex.
    static void ReceiverCallback(CTransport* transport, const CNetworkId& sender, const uint8_t* data,
                                 int32_t size);
    // One polling pass over every transport, then the sweep below. The
    // polls run without m_mutex; the dispatch of what they bring takes it.
    void Receive();
    // Lets go of the transports no connection needs: streams whose peer
    // closed, and streams to a peer that never became a connection within
    // the connection time-out (opened by strangers, or left behind), so they
    // cannot fill the table and lock real peers out.
    void DropUnusedTransports();
    void ReceiverThreadExecute();
    // Whether the caller runs on the receiver thread.
    static bool IsReceiverThread();
    // While a datagram or stream chunk is parsed, the first claim of each
    // answer type succeeds and later ones fail, so that one datagram brings
    // back at most one answer of each kind; outside a parse every claim
    // succeeds.
    static bool ClaimAnswer(uint8_t type);

    CNetMutex& GetMutex() { return m_mutex; }
    std::shared_ptr<CTransport> GetTransport(int32_t slot);
    int32_t GetTransportCount();

    // Where parsed packets go; the connection manager's dispatch unless set.
    static void SetPacketDispatch(tPacketDispatch dispatch);
    // The address of the UDP broadcast (network order); 255.255.255.255
    // unless set. Tests keep broadcasts inside their own network.
    static void SetBroadcastAddress(uint32_t address);
    static CNetworkId GetBroadcastNetworkId(int32_t kind);
    // The port of the broadcasts (7651 unless set): games that share a
    // machine in a test use a port of their own.
    static void SetBroadcastPort(uint16_t port);
    static uint16_t GetBroadcastPort();
    // The ports the TCP and UDP listen transports bind (0, the default: an
    // ephemeral port each). A server that others reach at a known address
    // sets them before its transports start.
    static void SetListenPorts(uint16_t tcp, uint16_t udp);
    static uint16_t GetListenPort(int32_t kind);
    static uint32_t GetBroadcastAddress();
    // While on, the datagrams this side sends meet the network emulation's
    // conditions (CNetworkEmulation, when it exists): a lost one is not
    // sent, a duplicated one goes twice, a delayed or reordered one waits
    // its delay and goes from the receiver thread. Off unless set: tests
    // play games over a poor network with it.
    static void ApplyNetworkEmulation(bool on);
    // Sends the held datagrams whose time has come.
    void SendHeldPackets();

protected:
    CTransportManager() = default;

    std::atomic<bool> m_initialized{false};
    CNetMutex m_mutex;
    std::atomic<bool> m_stopping{false};

private:
    std::mutex m_tableMutex;
    std::shared_ptr<CTransport> m_transports[kMaxTransports];
    // When the sweep first saw each transport (absolute milliseconds), or
    // kNotSeen.
    static constexpr uint64_t kNotSeen = ~uint64_t(0);
    uint64_t m_firstSeen[kMaxTransports] = {};

    static std::atomic<CTransportManager*> s_transportManager;
};

// The POSIX part: the receiver thread and host names.
class CTransportManagerImpl : public CTransportManager
{
public:
    int32_t StartReceiverThread() override;
    int32_t StopReceiverThread() override;
    std::string GetHostname(const CNetworkId& id) override;
    std::string GetLocalhostname() override;

private:
    static void* ThreadMain(void* manager);

    pthread_t m_receiverThread{};
    bool m_threadStarted = false;
};

// Creates the transports of a kind and opens transports towards a peer.
class CTransportFactory
{
public:
    static int32_t InitializeTransport(int32_t kind);
    static int32_t TerminateTransport();
    static int32_t ConnectTransport(const CNetworkId& id);
};

inline CTransportManager* GetTransportMgr()
{
    return CTransportManager::GetInstance();
}

} // namespace netlib
