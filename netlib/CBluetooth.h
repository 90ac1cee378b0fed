/*
 * Declares a Bluetooth socket interface, a socket that answers every call without a device, and a
 * transport template over it. The transport follows the CTransport interface, so code that works
 * on transports in general can hold one and read its kind and ids, while sending and receiving
 * report failure. Member functions too long for the class body are defined in the source file and
 * instantiated there for the two kinds named at the end.
 */
#pragma once

#include "netlib/CEventQueue.h"
#include "netlib/CTransport.h"

#include <string>

namespace netlib
{

enum _BLUETOOTH_EVENTS
{
    // The underlying type is left to the compiler, and the value needs more than 16 bits.
    BLUETOOTH_EVENT_FIRST = 0x1000001,
};

// The Bluetooth socket interface. This platform has no Bluetooth: the
// socket below opens nothing and reaches no device.
class CBluetoothSocketAbstract
{
public:
    // The calls with a body are optional for a socket class, the pure virtual ones must be
    // supplied by it. The defaults describe an idle socket: no error, not blocking, not
    // connecting.
    virtual int32_t SetSocketOptions(uint32_t options) { return 0; }
    virtual int32_t GetSocketError() { return 0; }
    virtual bool WouldBlock() { return false; }
    virtual ~CBluetoothSocketAbstract() = default;
    virtual bool IsConnected() = 0;
    virtual bool IsConnecting() { return false; }
    virtual int32_t OpenReliable(const char* name, uint32_t value, bool listen) = 0;
    virtual int32_t OpenUnreliable(const char* name, uint32_t value, bool listen) = 0;
    virtual int32_t Close() = 0;
    virtual void Terminate() {}
    virtual int32_t Connect(uint32_t peerId) = 0;
    virtual int32_t Send(const uint8_t* data, int32_t length) = 0;
    virtual int32_t SendTo(uint32_t peerId, const uint8_t* data, int32_t length) = 0;
    virtual int32_t Receive(uint8_t* buffer, int32_t size) = 0;
    virtual int32_t ReceiveFrom(uint32_t& peerId, uint8_t* buffer, int32_t size) = 0;
    virtual uint32_t GetLocalPeerId() = 0;
    virtual uint32_t GetRemotePeerId() = 0;
    virtual std::string GetRemoteDeviceName() = 0;
    virtual void StartBroadcast() = 0;
    virtual void StopBroadcast() = 0;
    virtual bool IsPeer() = 0;
    virtual bool IsClient() = 0;
    virtual bool IsServer() = 0;
    virtual void UpdateConnecting() {}

    // Read by the Bluetooth room matching; nothing here queues into it.
    static CEventQueue<_BLUETOOTH_EVENTS, 20u> s_eventQueue;
    static std::string s_DisplayName;

    std::string m_name;
};

// Opening, closing and connecting return 0, and so do the sends and receives, where it stands for
// zero bytes moved. A caller therefore sees neither an error nor progress. ReceiveFrom leaves both
// the peer id and the buffer untouched, so they must not be read after a result of 0.
class CBluetoothSocket : public CBluetoothSocketAbstract
{
public:
    bool IsConnected() override { return false; }
    int32_t OpenReliable(const char*, uint32_t, bool) override { return 0; }
    int32_t OpenUnreliable(const char*, uint32_t, bool) override { return 0; }
    int32_t Close() override { return 0; }
    int32_t Connect(uint32_t) override { return 0; }
    int32_t Send(const uint8_t*, int32_t) override { return 0; }
    int32_t SendTo(uint32_t, const uint8_t*, int32_t) override { return 0; }
    int32_t Receive(uint8_t*, int32_t) override { return 0; }
    int32_t ReceiveFrom(uint32_t&, uint8_t*, int32_t) override { return 0; }
    uint32_t GetLocalPeerId() override { return 0; }
    uint32_t GetRemotePeerId() override { return 0; }
    std::string GetRemoteDeviceName() override { return std::string(); }
    void StartBroadcast() override {}
    void StopBroadcast() override {}
    bool IsPeer() override { return false; }
    bool IsClient() override { return false; }
    bool IsServer() override { return false; }

    static void RestartBluetooth() {}
    static int32_t DisconnectFromAllPeers() { return 1; }
    static std::string GetDeviceNameByPeerId(uint32_t peerId) { return std::string(); }
};

// A Bluetooth transport of one kind (3 unreliable, 4 reliable). It can be
// created, tabled and asked for its ids, but never moves a byte.
template <tTRANSPORT_TYPE Kind> class CBluetoothTransport : public CTransport
{
public:
    static CBluetoothTransport* Create(const char* session, const char* device, bool listen);
    // Once until TerminateTransport: a listening transport added to the
    // transport manager.
    static void InitializeTransport();
    // Only clears the mark, so that the next InitializeTransport creates and adds another
    // transport. The one added before is neither closed nor removed here.
    static void TerminateTransport() { s_initialized = false; }

    ~CBluetoothTransport() override { CBluetoothSocket::RestartBluetooth(); }

    int32_t Initialize();
    int32_t Open(const char* session, const char* device, bool listen);
    int32_t Listen(const char* session, const char* device) { return Open(session, device, true); }

    int32_t Connect(const CNetworkId& id) override;
    // Unlike the socket, which returns 0, the transport returns -1 for sending and receiving, so
    // callers see a failure and not an empty transfer.
    int32_t Send(const CNetworkId&, const uint8_t*, int32_t) override { return -1; }
    int32_t Receive() override { return -1; }
    int32_t Disconnect() override;
    // Both ids carry the transport's kind with a value of 0. The peer id is this fixed one too,
    // not the id that Connect stored in m_peer.
    CNetworkId GetLocalNetworkId() override { return CNetworkId(Kind, 0); }
    CNetworkId GetPeerNetworkId() override { return CNetworkId(Kind, 0); }
    tTRANSPORT_TYPE GetType() override { return Kind; }
    bool IsConnected() override { return false; }
    bool IsConnectedTo(const CNetworkId&) override { return false; }
    bool CanDisconnectFrom(const CNetworkId&) override { return false; }

    bool IsPeer() { return false; }
    bool IsClient() { return false; }
    // Asks the socket and not the listen flag set by Open. The socket is never a server, so the
    // answer is false even after Listen.
    bool IsListening() { return m_initialized && m_socket.IsServer(); }
    void AcceptConnections();
    void SetMode(int32_t mode) {}

private:
    // A static member of a template exists once per kind, so the unreliable and the reliable
    // transport are set up and terminated independently.
    static bool s_initialized;
    CBluetoothSocket m_socket;
    std::string m_sessionName;
    std::string m_deviceName;
    bool m_initialized = false;
    CNetworkId m_peer;
};

using CBluetoothUnreliable = CBluetoothTransport<TRANSPORT_BT_UNRELIABLE>;
using CBluetoothReliable = CBluetoothTransport<TRANSPORT_BT_RELIABLE>;

// Tells including files not to instantiate these classes themselves, since the source file does.
// Another kind needs a line here and its counterpart there, or its out-of-class members fail to
// link.
extern template class CBluetoothTransport<TRANSPORT_BT_UNRELIABLE>;
extern template class CBluetoothTransport<TRANSPORT_BT_RELIABLE>;

} // namespace netlib
