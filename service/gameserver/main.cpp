// nitrolane_gameserver: the game server of one launched online room.
//
// Usage: nitrolane_gameserver --host 127.0.0.1 --expect N --names a,b,c --room ID [--idle-seconds S]
//            [--tcp-port P] [--udp-port P]
//
// Reads the members' keys from standard input first, a line "name key" each,
// up to its end. Prints "gameserver tcp=<port> udp=<port>" once its sockets
// listen, then
// serves until every member that came has left (exit status 0: the race is
// over), no member showed its key within S seconds (20 unless given; exit
// status 3), or SIGTERM or SIGINT (status 3 when no member is in: nobody
// raced on it; 0 otherwise).
#include "service/gameserver/GameServer.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

namespace
{

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int)
{
    g_stop = 1;
}

uint64_t NowMs()
{
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

int main(int argc, char** argv)
{
    gameserver::Options options;
    std::string error;
    if (!gameserver::ParseOptions(argc, argv, options, error))
    {
        std::fprintf(stderr, "nitrolane_gameserver: %s\n", error.c_str());
        std::fprintf(stderr,
                     "usage: %s --host ADDRESS --expect N --names a,b,c --room ID [--idle-seconds S]"
                     " [--tcp-port P] [--udp-port P]  < keys (a line \"name key\" each)\n",
                     argv[0]);
        return 2;
    }
    // The keys: a few lines at most; more than this is not the lobby's.
    std::string keys;
    char buffer[4096];
    for (ssize_t n; (n = read(0, buffer, sizeof buffer)) > 0 && keys.size() < 64 * 1024;)
    {
        keys.append(buffer, size_t(n));
    }
    if (!gameserver::ParseKeys(keys, options, error))
    {
        std::fprintf(stderr, "nitrolane_gameserver: %s\n", error.c_str());
        return 2;
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
    gameserver::GameServer server(options);
    if (!server.Start())
    {
        std::fprintf(stderr, "nitrolane_gameserver: cannot listen on %s (or the ports given)\n", options.host.c_str());
        return 1;
    }
    std::printf("gameserver tcp=%u udp=%u\n", unsigned(server.TcpPort()), unsigned(server.UdpPort()));
    std::fflush(stdout);
    while (!g_stop && !server.IsFinished())
    {
        server.Step(NowMs());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Stopped with no member in (none came, or the lobby ends it before
    // any did), no race was run: the same status as when nobody came, so
    // that the lobby does not take it for a race that is over.
    bool nobody = server.NobodyCame();
    if (g_stop && !server.IsFinished())
    {
        const std::vector<gameserver::GameServer::MemberView> members = server.Members();
        nobody = std::none_of(members.begin(), members.end(),
                              [](const gameserver::GameServer::MemberView& member) { return !member.name.empty(); });
    }
    server.Stop();
    std::fprintf(stderr, "gameserver: room %lld closed\n", static_cast<long long>(options.room));
    return nobody ? 3 : 0;
}
