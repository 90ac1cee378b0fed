#pragma once

// Shared by the transport tests: a settable clock, loopback sockets written
// with the plain socket calls, packets laid out byte by byte, and a
// recorder of what the transport manager's parser delivers.
#include "netlib/COnline.h"
#include "netlib/CNetworkId.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace netlib::test
{

inline uint32_t Loopback()
{
    return htonl(INADDR_LOOPBACK);
}

// A plain TCP stream to the loopback port; the descriptor (-1 on failure).
inline int RawConnect(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = Loopback();
    target.sin_port = htons(port);
    connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof(target));
    return fd;
}

// Polls the condition every millisecond for at most the given time.
template <typename Condition> bool WaitFor(Condition condition, int32_t milliseconds = 3000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The network game's clock, set by the test.
class FakeClock : public COnline
{
public:
    uint64_t GetAbsoluteTime() override { return m_now.load(); }
    const char* GetPlayerName() override { return "TEST"; }
    bool IsNetworkConnected() override { return true; }

    std::atomic<uint64_t> m_now{100000};
};

// A transport packet as the wire carries it, written out field by field.
inline std::vector<uint8_t> Packet(uint8_t type, const std::vector<uint8_t>& payload, int32_t length = -1)
{
    if (length < 0)
    {
        length = int32_t(payload.size()) + 8;
    }
    std::vector<uint8_t> bytes(8 + payload.size());
    const uint8_t header[8] = {0xE5, 0xBE, 0x00, 0xB0, uint8_t(length & 0xFF), uint8_t((length >> 8) & 0xFF),
                               type, 0x00};
    std::copy(header, header + 8, bytes.begin());
    std::copy(payload.begin(), payload.end(), bytes.begin() + 8);
    return bytes;
}

inline void AppendI32(std::vector<uint8_t>& out, int32_t value)
{
    for (int i = 0; i < 4; ++i)
    {
        out.push_back(uint8_t(uint32_t(value) >> (8 * i)));
    }
}

// A connection-control payload: kind 0 to 2 carry two member ids and a key.
inline std::vector<uint8_t> Control(uint8_t kind, int32_t sender, int32_t member, uint64_t key)
{
    std::vector<uint8_t> out = {kind};
    AppendI32(out, sender);
    AppendI32(out, member);
    AppendI32(out, int32_t(uint32_t(key)));
    AppendI32(out, int32_t(uint32_t(key >> 32)));
    return out;
}

inline int32_t ReadI32(const uint8_t* bytes)
{
    return int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                   uint32_t(bytes[3]) << 24);
}

// A UDP socket on the loopback address, driven by the test itself.
class RawUdp
{
public:
    RawUdp()
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = Loopback();
        bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    }
    ~RawUdp() { close(m_fd); }

    uint16_t Port() const
    {
        sockaddr_in address{};
        socklen_t size = sizeof(address);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size);
        return ntohs(address.sin_port);
    }
    CNetworkId Id() const
    {
        CNetworkId id;
        uint32_t address = Loopback();
        std::memcpy(id.m_udpAddress, &address, 4);
        id.m_udpPort = Port();
        id.m_flags = CNetworkId::FLAG_UDP;
        return id;
    }
    void SendTo(uint16_t port, const std::vector<uint8_t>& bytes)
    {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_addr.s_addr = Loopback();
        target.sin_port = htons(port);
        sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof(target));
    }
    // One datagram, or an empty vector after the wait.
    std::vector<uint8_t> Receive(int32_t milliseconds = 2000)
    {
        pollfd entry{m_fd, POLLIN, 0};
        if (poll(&entry, 1, milliseconds) <= 0)
        {
            return {};
        }
        std::vector<uint8_t> bytes(8192);
        ssize_t count = recv(m_fd, bytes.data(), bytes.size(), 0);
        bytes.resize(count > 0 ? size_t(count) : 0);
        return bytes;
    }
    // The next datagram whose packet has the type; others wait for later.
    std::vector<uint8_t> ReceiveType(uint8_t type, int32_t milliseconds = 2000)
    {
        for (size_t index = 0; index < m_backlog.size(); ++index)
        {
            if (m_backlog[index][6] == type)
            {
                std::vector<uint8_t> bytes = m_backlog[index];
                m_backlog.erase(m_backlog.begin() + std::ptrdiff_t(index));
                return bytes;
            }
        }
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < end)
        {
            std::vector<uint8_t> bytes = Receive(20);
            if (bytes.size() < 8)
            {
                continue;
            }
            if (bytes[6] == type)
            {
                return bytes;
            }
            m_backlog.push_back(bytes);
        }
        return {};
    }
    // Drops every datagram of the type received so far; returns how many.
    size_t Drain(uint8_t type)
    {
        for (std::vector<uint8_t> bytes = Receive(0); bytes.size() >= 8; bytes = Receive(0))
        {
            m_backlog.push_back(bytes);
        }
        size_t before = m_backlog.size();
        std::erase_if(m_backlog, [type](const std::vector<uint8_t>& bytes) { return bytes[6] == type; });
        return before - m_backlog.size();
    }

    std::vector<std::vector<uint8_t>> m_backlog;
    int m_fd = -1;
};

// What the parser delivered, in order.
struct Delivered
{
    uint8_t type;
    CNetworkId sender;
    std::vector<uint8_t> payload;
};

class DeliveryLog
{
public:
    static DeliveryLog& Get()
    {
        static DeliveryLog log;
        return log;
    }
    static void Record(uint8_t type, const CNetworkId& sender, const uint8_t* payload, int32_t length)
    {
        std::lock_guard<std::mutex> lock(Get().m_mutex);
        Get().m_packets.push_back({type, sender, std::vector<uint8_t>(payload, payload + length)});
    }
    std::vector<Delivered> Take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Delivered> packets;
        packets.swap(m_packets);
        return packets;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_packets.size();
    }

private:
    std::mutex m_mutex;
    std::vector<Delivered> m_packets;
};

} // namespace netlib::test
