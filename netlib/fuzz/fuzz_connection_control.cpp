// Peers that speak to the connection layer of a room's server (or, by the
// first byte, of a client): the bytes are a list of datagrams from a handful
// of loopback addresses (each record: sender, clock step, packet type, a
// length and the payload), dispatched as the transport manager's parser
// would, with the connections updated between them on a clock the input
// moves. Handshakes left half done, repeated requests, responses and
// disconnects naming other members, and keep-alives must leave the
// connection table consistent and bounded.
//
// The connection and transport managers start once per process (starting
// them makes the transport's receiver thread, which would cost more than the
// input itself); each input ends with every connection timed
// out or disconnected and removed, and with the events it queued (which the
// game reads and consumes each frame) taken away, so that the next input
// starts from the same empty table and nothing an input made outlives it.
#include "netlib/CConnectionManager.h"
#include "netlib/COnline.h"
#include "netlib/CSocket.h"
#include "netlib/CTransportManager.h"
#include "netlib/IRoomMatching.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

using namespace netlib;

class Clock : public COnline
{
public:
    uint64_t GetAbsoluteTime() override { return now.load(); }
    const char* GetPlayerName() override { return "FUZZ"; }
    bool IsNetworkConnected() override { return true; }
    std::atomic<uint64_t> now{100000};
};

class Room : public IRoomMatching
{
public:
    int32_t GetMemberId() override { return local; }
    // No transport: the datagrams come from the input, and what the layer
    // sends back would reach loopback ports nobody answers. With sockets the
    // receiver thread holds the transport lock through a 1 ms poll of each,
    // and every connection the main thread removes waits for it.
    int32_t GetTransportType(int32_t) override { return TRANSPORT_NONE; }
    int32_t GetServerMemberId() override { return 1; }
    bool IsServer() override { return local == 1; }
    uint32_t GetRoomMask() override { return mask; }
    int32_t GenerateNewMemberId() override
    {
        for (int32_t index = 1; index < 32; ++index)
        {
            if (!(mask & (1u << index)))
            {
                mask |= 1u << index;
                return 1 + 16 * index;
            }
        }
        return -1;
    }
    void SetMemberId(int32_t memberId) override { assigned = memberId; }
    int32_t local = 1;
    uint32_t mask = 1;
    int32_t assigned = 0;
};

struct Setup
{
    Setup()
    {
        CSocket::SetBindAddress(htonl(INADDR_LOOPBACK));
        clock = new Clock();
        COnline::SetInstance(clock);
        SetRoomMatching(&room);
        ready = CConnectionManager::Initialize() == 0;
    }
    ~Setup() { CConnectionManager::Terminate(); }
    Clock* clock;
    Room room;
    bool ready = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static Setup setup;
    if (size < 1 || size > 4096 || !setup.ready)
    {
        return 0;
    }
    setup.room.local = (data[0] & 1) ? 17 : 1;
    setup.room.mask = (data[0] & 1) ? 3u : 1u;
    CConnectionManager* manager = GetConnectionMgr();
    if (data[0] & 2)
    {
        // A client: its handshake with the server is under way.
        CNetworkId server;
        server.m_flags = CNetworkId::FLAG_UDP;
        server.m_udpAddress[0] = 127;
        server.m_udpAddress[3] = 1;
        server.m_udpPort = 9;
        manager->Connect(1, server);
    }
    std::size_t at = 1;
    while (at + 5 <= size)
    {
        CNetworkId sender;
        sender.m_flags = CNetworkId::FLAG_UDP;
        sender.m_udpAddress[0] = 127;
        sender.m_udpAddress[3] = 1;
        // Ports 1 to 16 on loopback: nobody answers there.
        sender.m_udpPort = uint16_t(1 + (data[at] & 15));
        const uint32_t step = uint32_t(data[at + 1]) * 64;
        const uint8_t type = data[at + 2] % PACKET_TYPE_COUNT;
        std::size_t length = data[at + 3] | (data[at + 4] << 8);
        at += 5;
        if (length > size - at)
        {
            length = size - at;
        }
        CConnectionManager::sReceiverCallback(type, sender, data + at, int32_t(length));
        at += length;
        setup.clock->now += step;
        manager->Update();
        if (manager->GetConnectionCount(false) > CConnectionManager::kMaxConnections)
        {
            std::abort();
        }
    }
    // Long enough for every handshake and silent connection to time out.
    for (int k = 0; k < 4; ++k)
    {
        setup.clock->now += 20000;
        manager->Update();
    }
    manager->DisconnectAll();
    manager->Update();
    if (manager->GetConnectionCount(false) != 0)
    {
        std::abort();
    }
    manager->GetEventQueue().Clear();
    setup.clock->GetEventQueue().Clear();
    return 0;
}
