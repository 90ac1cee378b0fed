/*
 * Wraps one IPv4 socket descriptor for UDP or TCP with calls that do not block, apart from short
 * waits in poll. A socket is opened and bound, or takes over an accepted descriptor through
 * Assign, then sends and receives until Close. Opening and Assign overwrite the descriptor, so the
 * object must be closed beforehand. Addresses stay in network byte order throughout, while ports
 * given to the opening, connecting and sending calls are in host order. The bind address is shared
 * by all sockets of the process.
 */
#include "netlib/CSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace netlib
{
namespace
{

std::atomic<uint32_t> s_bindAddress{htonl(INADDR_ANY)};

sockaddr_in MakeAddress(uint32_t address, uint16_t hostPort)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(hostPort);
    std::memcpy(&result.sin_addr, &address, 4);
    return result;
}

int32_t SetOption(int32_t descriptor, int32_t level, int32_t option)
{
    int32_t one = 1;
    return setsockopt(descriptor, level, option, &one, sizeof(one));
}

// Returns the events that occurred, or 0 for both a timeout and a failed poll. The system may
// report POLLHUP and POLLERR without being asked for them.
int16_t PollOnce(int32_t descriptor, int16_t events, int32_t milliseconds)
{
    pollfd entry{descriptor, events, 0};
    int32_t result = poll(&entry, 1, milliseconds);
    return result > 0 ? entry.revents : 0;
}

} // namespace

void CSocket::SetBindAddress(uint32_t address)
{
    s_bindAddress = address;
}

uint32_t CSocket::GetBindAddress()
{
    return s_bindAddress.load();
}

CSocket::~CSocket()
{
    Close();
}

// Stops at the first option that fails and returns its negative result, leaving the options set
// before it in force.
int32_t CSocket::SetSocketOptions(uint32_t options)
{
    int32_t result = 0;
    if (options & SOCKET_OPTION_REUSE_ADDRESS)
    {
        if ((result = SetOption(m_socketId, SOL_SOCKET, SO_REUSEADDR)) < 0)
        {
            return result;
        }
    }
    if (options & SOCKET_OPTION_BROADCAST)
    {
        if ((result = SetOption(m_socketId, SOL_SOCKET, SO_BROADCAST)) < 0)
        {
            return result;
        }
    }
    if (options & SOCKET_OPTION_NO_DELAY)
    {
        result = SetOption(m_socketId, IPPROTO_TCP, TCP_NODELAY);
    }
    return result;
}

int32_t CSocket::GetSocketError()
{
    return errno;
}

// Meaningful only directly after a failed call, since errno keeps its value through later
// successes.
bool CSocket::WouldBlock()
{
    int32_t error = GetSocketError();
    return error == EWOULDBLOCK || error == EAGAIN;
}

// Tests whether the socket can be written now. A TCP connect still in progress answers false, and
// so does an established connection whose send buffer is full.
bool CSocket::IsConnected()
{
    if (m_socketId < 0)
    {
        return false;
    }
    return (PollOnce(m_socketId, POLLIN | POLLOUT, 0) & POLLOUT) != 0;
}

bool CSocket::DataAvailable(int32_t microseconds)
{
    if (m_socketId < 0)
    {
        return false;
    }
    // Rounds up to whole milliseconds, so 1 becomes 1 and 1500 becomes 2 instead of a short wait
    // turning into none; 0 stays 0. Hang-up and error count as data, because only the read that
    // follows can reveal them.
    return (PollOnce(m_socketId, POLLIN, (microseconds + 999) / 1000) & (POLLIN | POLLHUP | POLLERR)) != 0;
}

int32_t CSocket::input_timeout(int32_t descriptor, int32_t milliseconds)
{
    // poll takes any descriptor number, where a select set stops at 1024.
    pollfd entry{descriptor, POLLIN, 0};
    return poll(&entry, 1, milliseconds);
}

int32_t CSocket::OpenUDP(uint16_t port, uint32_t options)
{
    return OpenUDPOn(s_bindAddress, port, options);
}

int32_t CSocket::OpenUDPOn(uint32_t bindAddress, uint16_t port, uint32_t options)
{
    m_socketId = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (m_socketId < 0)
    {
        return -1;
    }
    // Options first: address reuse only counts for the bind that follows.
    // Datagram sockets also share the port, so that several games on one
    // machine all hear the broadcasts.
    int32_t result = SetSocketOptions(options);
    if (result >= 0 && (options & SOCKET_OPTION_REUSE_ADDRESS) != 0)
    {
        result = SetOption(m_socketId, SOL_SOCKET, SO_REUSEPORT);
    }
    if (result < 0)
    {
        Close();
        return result;
    }
    sockaddr_in address = MakeAddress(bindAddress, port);
    if (bind(m_socketId, reinterpret_cast<sockaddr*>(&address), sizeof(address)) < 0)
    {
        Close();
        return -1;
    }
    // Even after poll reports data a read may find none, as when the system discards a damaged
    // datagram; without this flag it would then block.
    fcntl(m_socketId, F_SETFL, fcntl(m_socketId, F_GETFL) | O_NONBLOCK);
    m_isOpen = true;
    m_peerClosed = false;
    return 0;
}

int32_t CSocket::OpenTCP(uint16_t port, uint32_t options)
{
    m_socketId = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (m_socketId < 0)
    {
        return -1;
    }
    // Set before any Connect, so that connecting returns at once with EINPROGRESS instead of
    // waiting for the peer.
    fcntl(m_socketId, F_SETFL, fcntl(m_socketId, F_GETFL) | O_NONBLOCK);
    int32_t result = SetSocketOptions(options);
    if (result < 0)
    {
        Close();
        return result;
    }
    sockaddr_in address = MakeAddress(s_bindAddress, port);
    if (bind(m_socketId, reinterpret_cast<sockaddr*>(&address), sizeof(address)) < 0)
    {
        Close();
        return -1;
    }
    m_isOpen = true;
    m_peerClosed = false;
    return 0;
}

// Can be called repeatedly: the descriptor becomes -1, so later calls and the destructor do
// nothing more. m_peerClosed is kept until the next open or Assign.
int32_t CSocket::Close()
{
    m_isOpen = false;
    m_isListening = false;
    if (m_socketId < 0)
    {
        return 0;
    }
    int32_t result = close(m_socketId);
    m_socketId = -1;
    return result;
}

int32_t CSocket::Listen()
{
    if (!m_isListening)
    {
        listen(m_socketId, 10);
        m_isListening = true;
    }
    return 0;
}

// Returns 0 when nobody is waiting, a negative value on failure, else the new descriptor, which
// the caller owns. The port is handed out in network order, unlike the one from ReceiveFrom.
int32_t CSocket::Accept(uint32_t& address, uint16_t& port)
{
    if (!DataAvailable(0))
    {
        return 0;
    }
    sockaddr_in peer{};
    socklen_t size = sizeof(peer);
    int32_t descriptor = accept(m_socketId, reinterpret_cast<sockaddr*>(&peer), &size);
    if (descriptor < 0)
    {
        return descriptor;
    }
    // On Linux an accepted socket does not inherit the listener's non-blocking flag.
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    std::memcpy(&m_peerAddress, &peer.sin_addr, 4);
    m_peerPort = peer.sin_port;
    address = m_peerAddress;
    port = m_peerPort;
    return descriptor;
}

// Returns 0 when connected or when the call would block, 1 while the connection is being made, and
// -1 after a failure, which also closes the socket. After 1, IsConnected can be polled until the
// socket is writable.
int32_t CSocket::Connect(uint32_t address, uint16_t port)
{
    sockaddr_in target = MakeAddress(address, port);
    if (connect(m_socketId, reinterpret_cast<sockaddr*>(&target), sizeof(target)) == 0 || WouldBlock())
    {
        return 0;
    }
    if (errno == EINPROGRESS)
    {
        return 1;
    }
    Close();
    return -1;
}

int32_t CSocket::Send(const uint8_t* data, int32_t length)
{
    if (!m_isOpen)
    {
        return -1;
    }
    if (!IsConnected())
    {
        // Not writable: still connecting or its buffer is full. Said as a
        // send that would block, so that no caller reads an older error
        // and takes the peer for lost.
        errno = EWOULDBLOCK;
        return -1;
    }
    // MSG_NOSIGNAL turns a write to a closed connection into an error, where SIGPIPE would by
    // default end the process. The count returned can be smaller than length, and the rest is then
    // up to the caller.
    return int32_t(send(m_socketId, data, size_t(length), MSG_NOSIGNAL));
}

int32_t CSocket::SendTo(uint32_t address, uint16_t port, const uint8_t* data, int32_t length)
{
    if (!m_isOpen)
    {
        return -1;
    }
    sockaddr_in target = MakeAddress(address, port);
    return int32_t(sendto(m_socketId, data, size_t(length), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&target),
                          sizeof(target)));
}

// Returns 0 both when nothing has arrived and when the peer has closed; m_peerClosed tells the two
// apart.
int32_t CSocket::Receive(uint8_t* buffer, int32_t size)
{
    // Writability is not asked: a full send buffer must not stop reading,
    // or two peers sending to each other could wait on one another.
    if (!m_isOpen)
    {
        return -1;
    }
    if (!DataAvailable(0))
    {
        return 0;
    }
    ssize_t count = recv(m_socketId, buffer, size_t(size), 0);
    // A read of size 0 also returns 0 on an open connection, so it must not mark the peer as
    // closed.
    if (count == 0 && size > 0)
    {
        m_peerClosed = true;
        return 0;
    }
    if (count < 0)
    {
        return WouldBlock() ? 0 : int32_t(count);
    }
    return int32_t(count);
}

// Waits up to 1 ms for a datagram. Address and port remain 0 unless at least one byte arrived, so
// an empty datagram looks the same as none.
int32_t CSocket::ReceiveFrom(uint32_t& address, uint16_t& port, uint8_t* buffer, int32_t size)
{
    if (!m_isOpen)
    {
        return -1;
    }
    address = 0;
    port = 0;
    if (input_timeout(m_socketId, 1) <= 0)
    {
        return 0;
    }
    sockaddr_in sender{};
    socklen_t senderSize = sizeof(sender);
    ssize_t count =
        recvfrom(m_socketId, buffer, size_t(size), 0, reinterpret_cast<sockaddr*>(&sender), &senderSize);
    if (count < 0)
    {
        return WouldBlock() ? 0 : int32_t(count);
    }
    if (count > 0)
    {
        std::memcpy(&address, &sender.sin_addr, 4);
        port = ntohs(sender.sin_port);
    }
    return int32_t(count);
}

// Useful after opening with port 0, where the system picks the port. Returns 0 when there is no
// socket.
uint16_t CSocket::GetLocalPort()
{
    sockaddr_in local{};
    socklen_t size = sizeof(local);
    if (m_socketId < 0 || getsockname(m_socketId, reinterpret_cast<sockaddr*>(&local), &size) < 0)
    {
        return 0;
    }
    return ntohs(local.sin_port);
}

// Prefers the configured bind address, else searches the interfaces. Returns 0 when no IPv4
// address is found.
uint32_t CSocket::GetLocalAddress()
{
    if (s_bindAddress.load() != htonl(INADDR_ANY))
    {
        return s_bindAddress.load();
    }
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) < 0)
    {
        return 0;
    }
    uint32_t chosen = 0;
    for (ifaddrs* entry = interfaces; entry; entry = entry->ifa_next)
    {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
        {
            continue;
        }
        char text[NI_MAXHOST] = {};
        in_addr parsed{};
        if (getnameinfo(entry->ifa_addr, sizeof(sockaddr_in), text, sizeof(text), nullptr, 0, NI_NUMERICHOST) !=
                0 ||
            inet_aton(text, &parsed) == 0)
        {
            perror("inet_aton");
            continue;
        }
        // Stored before the test, so a machine with only a loopback interface still gets that
        // address. An ordinary address ends the search.
        std::memcpy(&chosen, &parsed, 4);
        uint32_t host = ntohl(parsed.s_addr);
        if (host != INADDR_ANY && host != INADDR_LOOPBACK && host != INADDR_BROADCAST)
        {
            break;
        }
    }
    freeifaddrs(interfaces);
    return chosen;
}

uint16_t CSocket::GetPeerPort()
{
    sockaddr_in peer{};
    socklen_t size = sizeof(peer);
    if (m_socketId < 0 || getpeername(m_socketId, reinterpret_cast<sockaddr*>(&peer), &size) < 0)
    {
        // Falls back to the peer of the last Accept on this object, kept in network order and
        // therefore converted here.
        return ntohs(m_peerPort);
    }
    return ntohs(peer.sin_port);
}

uint32_t CSocket::GetPeerAddress()
{
    sockaddr_in peer{};
    socklen_t size = sizeof(peer);
    if (m_socketId < 0 || getpeername(m_socketId, reinterpret_cast<sockaddr*>(&peer), &size) < 0)
    {
        return m_peerAddress;
    }
    uint32_t address = 0;
    std::memcpy(&address, &peer.sin_addr, 4);
    return address;
}

// Takes over the descriptor, which Close will close. If an option fails the socket stays open and
// the caller decides what to do with it.
int32_t CSocket::Assign(int32_t descriptor, uint32_t options)
{
    m_socketId = descriptor;
    m_isOpen = true;
    m_peerClosed = false;
    return SetSocketOptions(options);
}

} // namespace netlib
