// Shared by the room tests: a network game whose clock the test sets, a
// provider whose connection layer the test describes, and the loopback
// settings under which real sockets stay on this machine.
#pragma once

#include "game/net/rooms/CMatchingLocal.h"

#include "netlib/COnline.h"
#include "netlib/CSocket.h"
#include "netlib/CTransportManager.h"

#include "engine/testing/TestPaths.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace rooms_test
{

class FakeClock : public netlib::COnline
{
public:
    uint64_t GetAbsoluteTime() override { return m_now.load(); }
    const char* GetPlayerName() override { return "TEST"; }
    bool IsNetworkConnected() override { return true; }

    std::atomic<uint64_t> m_now{100000};
};

// Installs a fake clock as the network game for the test's lifetime.
class Clock
{
public:
    Clock()
    {
        m_clock = new FakeClock();
        netlib::COnline::SetInstance(m_clock);
        m_clock->Initialize();
        m_clock->SetIsOnlineGame(true);
    }
    ~Clock() { netlib::COnline::Destroy(); }

    // Moves the clock and starts a network frame (event lifetimes count
    // these frames).
    void Advance(uint64_t milliseconds)
    {
        m_clock->m_now += milliseconds;
        m_clock->ReceivePackets();
    }
    uint32_t Now() const { return uint32_t(m_clock->m_now.load()); }

    FakeClock* m_clock;
};

// A local-network provider with its protected state in reach and its
// connection layer described by the test.
class TestRoom : public CMatchingLocal
{
public:
    using CMatching::PostInternal;
    using CMatching::ProcessEvents;

    TestRoom() { MakeCurrent(); }

    void Start()
    {
        PostInternal(MATCHING_INTERNAL_INITIALIZED);
        CMatching::Update();
    }
    void SetIds(int32_t own, int32_t server)
    {
        m_ownMemberId = own;
        m_serverMemberId = server;
    }
    void SetCounter(int32_t value) { m_memberIdCounter = value; }
    void SetMaxMembers(int32_t value) { m_maxMembers = value; }
    void SetActive(bool active) { m_active = active; }

    std::vector<int32_t> GetConnectedMemberIds() override
    {
        return m_fakeConnections ? std::vector<int32_t>(m_connected.begin(), m_connected.end())
                                 : CMatchingLocal::GetConnectedMemberIds();
    }
    bool IsMemberConnected(int32_t memberId) override
    {
        return m_fakeConnections ? m_connected.count(memberId) != 0 : CMatchingLocal::IsMemberConnected(memberId);
    }

    bool IsInRoom() override
    {
        if (!m_fakeConnections)
        {
            return CMatchingLocal::IsInRoom();
        }
        const int32_t own = GetMemberId();
        return own >= 0 && (own == GetServerMemberId() || m_connected.count(GetServerMemberId()) != 0);
    }
    using CMatchingLocal::IsInRoom;
    using CMatchingLocal::SetSuccessor;

    bool m_fakeConnections = true;
    std::set<int32_t> m_connected;
};

// The public events queued now, consuming those of the given ids, in
// the order of the ids given; each with its data (-1 without).
inline std::vector<std::pair<int32_t, int32_t>> TakeEvents(std::initializer_list<int32_t> ids)
{
    std::vector<std::pair<int32_t, int32_t>> taken;
    for (int32_t id : ids)
    {
        int32_t value = -1;
        while (CMatching::m_eventQueue.HasEventOccured(id, false))
        {
            value = -1;
            CMatching::m_eventQueue.GetEventData(id, &value, sizeof value);
            CMatching::m_eventQueue.ConsumeEvent(id);
            taken.emplace_back(id, value);
        }
    }
    return taken;
}

// A UDP port that nothing on this machine uses right now.
inline uint16_t FreeUdpPort()
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

// Every socket on loopback, broadcasts to its broadcast address on a port
// of the test's own.
inline uint16_t UseLoopback()
{
    uint16_t port = FreeUdpPort();
    netlib::CSocket::SetBindAddress(htonl(INADDR_LOOPBACK));
    netlib::CTransportManager::SetBroadcastAddress(htonl(0x7FFFFFFF));
    netlib::CTransportManager::SetBroadcastPort(port);
    return port;
}

// How long a peer process lives at most, in seconds: a bound for one its
// test never stops, far past what the test needs on a busy machine (a peer
// also stops once the test program is gone).
inline const std::string kPeerSeconds = "600";

// A test program of this folder run as a process of its own, its standard
// output and error in files; stopped (SIGTERM unless told otherwise) when
// the object goes.
class ProcessPeer
{
public:
    ProcessPeer(const std::string& program, const std::vector<std::string>& arguments, const std::string& log)
        : m_log(log)
    {
        const std::string path = travik::test::binaryDir() + "/game/net/rooms/" + program;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (log + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> argv = {const_cast<char*>(path.c_str())};
        for (const std::string& argument : arguments)
        {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        m_started = posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ProcessPeer() { Stop(SIGTERM); }
    ProcessPeer(const ProcessPeer&) = delete;
    ProcessPeer& operator=(const ProcessPeer&) = delete;

    void Stop(int signal)
    {
        if (m_started && m_pid > 0)
        {
            kill(m_pid, signal);
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }
    // A signal to the running process.
    void Signal(int signal) const
    {
        if (m_started && m_pid > 0)
        {
            kill(m_pid, signal);
        }
    }
    // Whether the process has ended by itself (it is then reaped).
    bool Ended()
    {
        if (m_pid <= 0)
        {
            return true;
        }
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid)
        {
            m_pid = -1;
            return true;
        }
        return false;
    }
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::ifstream in(m_log);
        for (std::string line; std::getline(in, line);)
        {
            lines.push_back(line);
        }
        return lines;
    }
    bool Saw(const std::string& line) const
    {
        for (const std::string& seen : Lines())
        {
            if (seen == line)
            {
                return true;
            }
        }
        return false;
    }
    // The last line starting with the prefix, without it; empty when none.
    std::string Last(const std::string& prefix) const
    {
        std::string value;
        for (const std::string& line : Lines())
        {
            if (line.rfind(prefix, 0) == 0)
            {
                value = line.substr(prefix.size());
            }
        }
        return value;
    }
    // What the process wrote on its error stream (a sanitizer's report
    // among it).
    std::string Errors() const
    {
        std::ifstream in(m_log + ".err");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool m_started = false;

private:
    pid_t m_pid = -1;
    std::string m_log;
};

// Polls the condition for at most the given seconds of real time (a bound
// on a broken case).
inline bool WaitFor(const std::function<bool()>& condition, int seconds = 20)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end)
    {
        if (condition())
        {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

} // namespace rooms_test
