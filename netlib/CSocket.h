#pragma once

#include <cstdint>

namespace netlib
{

// Option bits of OpenUDP, OpenTCP, SetSocketOptions and Assign.
enum : uint32_t
{
    SOCKET_OPTION_BROADCAST = 1,
    SOCKET_OPTION_REUSE_ADDRESS = 2,
    SOCKET_OPTION_NO_DELAY = 4,
};

// The socket interface of the IP transports.
class CSocketAbstract
{
public:
    virtual int32_t SetSocketOptions(uint32_t options) = 0;
    virtual int32_t GetSocketError() = 0;
    virtual bool WouldBlock() = 0;
    virtual ~CSocketAbstract() = default;
    virtual bool IsConnected() = 0;
    virtual int32_t OpenUDP(uint16_t port, uint32_t options) = 0;
    virtual int32_t OpenTCP(uint16_t port, uint32_t options) = 0;
    virtual int32_t Close() = 0;
    virtual int32_t Send(const uint8_t* data, int32_t length) = 0;
    virtual int32_t SendTo(uint32_t address, uint16_t port, const uint8_t* data, int32_t length) = 0;
    virtual int32_t Receive(uint8_t* buffer, int32_t size) = 0;
    virtual int32_t ReceiveFrom(uint32_t& address, uint16_t& port, uint8_t* buffer, int32_t size) = 0;
    virtual int32_t Connect(uint32_t address, uint16_t port) = 0;
    virtual int32_t Listen() = 0;
    virtual int32_t Accept(uint32_t& address, uint16_t& port) = 0;
    virtual uint16_t GetLocalPort() = 0;
    virtual uint32_t GetLocalAddress() = 0;
    virtual uint16_t GetPeerPort() = 0;
    virtual uint32_t GetPeerAddress() = 0;
    virtual int32_t Assign(int32_t descriptor, uint32_t options) { return 0; }
};

// One non-blocking IPv4 BSD socket. Addresses are the four bytes in network
// order held in a uint32_t as they lie in memory; ports are in host order
// unless stated. Sends never raise SIGPIPE: a peer that closed gives -1.
class CSocket : public CSocketAbstract
{
public:
    CSocket() = default;
    ~CSocket() override;

    int32_t SetSocketOptions(uint32_t options) override;
    int32_t GetSocketError() override;
    bool WouldBlock() override;
    // True when the socket can be written to now.
    bool IsConnected() override;
    int32_t OpenUDP(uint16_t port, uint32_t options) override;
    // As OpenUDP, bound to the given address (network order) instead of the
    // process's bind address.
    int32_t OpenUDPOn(uint32_t address, uint16_t port, uint32_t options);
    int32_t OpenTCP(uint16_t port, uint32_t options) override;
    int32_t Close() override;
    // One send of the block; a partial count is returned as it is.
    int32_t Send(const uint8_t* data, int32_t length) override;
    int32_t SendTo(uint32_t address, uint16_t port, const uint8_t* data, int32_t length) override;
    // One read: the count, 0 when nothing is there, -1 when not open. A read of 0 bytes from a readable stream means the peer
    // closed its end: PeerClosed() then answers true.
    int32_t Receive(uint8_t* buffer, int32_t size) override;
    // Waits up to 1 ms for one datagram.
    int32_t ReceiveFrom(uint32_t& address, uint16_t& port, uint8_t* buffer, int32_t size) override;
    // 0 done (or would block), 1 in progress, -1 failed (the socket closes).
    int32_t Connect(uint32_t address, uint16_t port) override;
    int32_t Listen() override;
    // The accepted descriptor, 0 when none is pending, negative on failure;
    // the port comes back in network order.
    int32_t Accept(uint32_t& address, uint16_t& port) override;
    uint16_t GetLocalPort() override;
    // The machine's IPv4 address: the first that is not 0.0.0.0, 127.0.0.1
    // or 255.255.255.255; else the last seen; 0 when there is none.
    uint32_t GetLocalAddress() override;
    uint16_t GetPeerPort() override;
    uint32_t GetPeerAddress() override;
    int32_t Assign(int32_t descriptor, uint32_t options) override;

    bool DataAvailable(int32_t microseconds);
    static int32_t input_timeout(int32_t descriptor, int32_t milliseconds);

    bool IsOpen() const { return m_isOpen; }
    bool IsListening() const { return m_isListening; }
    bool PeerClosed() const { return m_peerClosed; }
    int32_t GetDescriptor() const { return m_socketId; }

    // The local address sockets bind to, network order; any address by
    // default. Tests keep their sockets on the loopback address with it.
    // The address every socket binds to (network order); any address unless
    // set. A set address is also the local address that listen ids carry,
    // so that peers on one machine reach each other on it.
    static void SetBindAddress(uint32_t address);
    static uint32_t GetBindAddress();

private:
    int32_t m_socketId = -1;
    bool m_isOpen = false;
    bool m_isListening = false;
    bool m_peerClosed = false;
    uint32_t m_peerAddress = 0;
    uint16_t m_peerPort = 0; // network order
};

} // namespace netlib
