// One game process of the multi-process room test: hosts a room, or
// searches for one and joins the first found, on the loopback device, and
// writes one line per thing it sees to standard output:
//   READY                     matching started
//   ID <member id>            its member id, whenever it changes
//   SERVER <member id>        the server member id, whenever it changes
//   JOINED <id> / LEFT <id>   the public member events
//   INROOM <0|1>              whether it is in a room, whenever that changes
// It stops by itself after the given number of seconds, at SIGTERM, or once
// the test program that started it is gone. At
// SIGUSR1 its next frame takes 3 s, as a frame does on a machine too busy
// for the game (a race loading): what the network brings meanwhile waits.
//
// Usage: game_rooms_peer host|guest <broadcast port> <seconds>
#include "game/net/rooms/CMatching.h"

#include "netlib/CConnectionManager.h"
#include "netlib/COnline.h"
#include "netlib/CSocket.h"
#include "netlib/CTransportManager.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{

volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_stall = 0;

void OnTerm(int)
{
    g_stop = 1;
}

void OnStall(int)
{
    g_stall = 1;
}

void Line(const char* format, int value)
{
    std::printf(format, value);
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: %s host|guest <port> <seconds>\n", argv[0]);
        return 2;
    }
    const bool host = std::strcmp(argv[1], "host") == 0;
    const int port = std::atoi(argv[2]);
    const int seconds = std::atoi(argv[3]);
    std::signal(SIGTERM, OnTerm);
    std::signal(SIGUSR1, OnStall);
    std::signal(SIGPIPE, SIG_IGN);

    // Everything stays on the loopback device: its own broadcast address
    // and a broadcast port of the test's choosing.
    netlib::CSocket::SetBindAddress(htonl(INADDR_LOOPBACK));
    netlib::CTransportManager::SetBroadcastAddress(htonl(0x7FFFFFFF));
    netlib::CTransportManager::SetBroadcastPort(uint16_t(port));

    netlib::COnline* online = netlib::GetOnline();
    online->Initialize();
    online->SetIsOnlineGame(true);
    CMatching::SetMatchingProvider(CMatching::MATCHING_PROVIDER_LOCAL);
    CMatching* matching = CMatching::Get();
    matching->Initialize(6);

    int lastId = -100;
    int lastServer = -100;
    int lastInRoom = -1;
    bool asked = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    const pid_t parent = getppid();
    while (!g_stop && getppid() == parent && std::chrono::steady_clock::now() < end)
    {
        if (g_stall)
        {
            g_stall = 0;
            std::printf("STALLED\n");
            std::fflush(stdout);
            std::this_thread::sleep_for(std::chrono::seconds(3));
        }
        online->ReceivePackets();
        online->Update();
        online->SendPackets();
        if (netlib::CConnectionManager* connections = netlib::GetConnectionMgr())
        {
            // A vanished peer is noticed within seconds, not the default 15.
            connections->SetConnectionTimeouts(2500);
        }

        netlib::CEventQueueBase& events = CMatching::m_eventQueue;
        if (events.HasEventOccured(CMatching::MATCHING_EVENT_INITIALIZED, true))
        {
            Line("READY", 0);
            if (host)
            {
                CRoomAttributes attributes;
                attributes.SetAttributeInt(ROOM_ATTRIBUTE_INT_1, 7);
                const uint8_t track[] = {'l', 'o', 'o', 'p'};
                attributes.SetAttributeBin(ROOM_ATTRIBUTE_BIN_3, track, sizeof track);
                matching->CreateJoinRoom(true, attributes);
            }
            else
            {
                CRoomSearchFilter filter;
                filter.SetSearchAttributeInt(ROOM_ATTRIBUTE_INT_1, ROOM_SEARCH_EQUAL, 7);
                matching->SearchRoom(filter, false, 0);
            }
        }
        if (events.HasEventOccured(CMatching::MATCHING_EVENT_ROOM_LIST_CHANGED, true) && !host && !asked)
        {
            std::vector<tRoomInfo> rooms = matching->GetRoomList();
            if (!rooms.empty())
            {
                Line("ROOMS %d", int(rooms.size()));
                matching->JoinRoom(rooms.front().roomId);
                asked = true;
            }
        }
        for (int32_t id : {int32_t(CMatching::MATCHING_EVENT_MEMBER_JOINED), int32_t(CMatching::MATCHING_EVENT_MEMBER_LEFT)})
        {
            int32_t member = 0;
            while (events.GetEventData(id, &member, sizeof member) == int32_t(sizeof member))
            {
                events.ConsumeEvent(id);
                Line(id == CMatching::MATCHING_EVENT_MEMBER_JOINED ? "JOINED %d" : "LEFT %d", member);
            }
        }
        if (matching->GetMemberId() != lastId)
        {
            lastId = matching->GetMemberId();
            Line("ID %d", lastId);
        }
        if (matching->GetServerMemberId() != lastServer)
        {
            lastServer = matching->GetServerMemberId();
            Line("SERVER %d", lastServer);
        }
        const int inRoom = matching->IsInRoom() ? 1 : 0;
        if (inRoom != lastInRoom)
        {
            lastInRoom = inRoom;
            Line("INROOM %d", inRoom);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    CMatching::Destroy();
    online->Terminate();
    netlib::COnline::Destroy();
    return 0;
}
