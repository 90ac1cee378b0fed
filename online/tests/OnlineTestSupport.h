// Test support of the online client: the online clock held by hand, a
// scripted HTTP server on a loopback port, an observer that records every
// callback, and a pump bounded by progress rather than by the wall clock.
#pragma once

#include "online/KavrinWeb.h"
#include "online/KvApi.h"
#include "engine/testing/ChildProcess.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <netinet/in.h>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace onlinetest {

// Holds the online clock at a value the test sets.
class FakeClock
{
public:
    FakeClock()
    {
        KV_API_SetClock([this] { return m_now.load(); });
    }
    ~FakeClock() { KV_API_SetClock({}); }
    void Set(int ms) { m_now = ms; }
    void Advance(int ms) { m_now += ms; }
    int Now() const { return m_now; }

private:
    std::atomic<int> m_now{1000};
};

// Runs step until done() holds. The bound is for a broken case, never a
// time-out under test, and it follows progress rather than the wall clock:
// it gives up once progress() has shown the same value for stallMs of real
// time across a step. Work that keeps moving (bytes arriving, a count
// growing) is never cut off however slowly a busy machine lets it run; what
// stalls ends.
template <typename Step, typename Done, typename Progress>
bool PumpWhileMoving(Step step, Done done, Progress progress, int stallMs = 10000)
{
    auto seen = progress();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(stallMs);
    while (!done()) {
        step();
        auto value = progress();
        const auto now = std::chrono::steady_clock::now();
        if (value != seen) {
            // Moving: the next step at once.
            seen = std::move(value);
            deadline = now + std::chrono::milliseconds(stallMs);
            continue;
        }
        if (now > deadline)
            return done();
        std::this_thread::yield();
    }
    return true;
}

// The same for a short exchange, whose progress is done() alone: at most
// limitMs of real time, far more than its few messages need on a busy
// machine.
template <typename Step, typename Done> bool Pump(Step step, Done done, int limitMs = 10000)
{
    return PumpWhileMoving(step, done, [] { return 0; }, limitMs);
}

// Bytes that have reached a descriptor and wait to be read (-1 when it is
// closed): with what a sender has written, it shows whether a reader keeps
// taking an answer in.
inline int UnreadBytes(int descriptor)
{
    int count = 0;
    return descriptor >= 0 && ::ioctl(descriptor, FIONREAD, &count) == 0 ? count : -1;
}

// One connection at a time on a loopback port: reads a whole request
// (header and any Content-Length body), records it, then writes the
// scripted parts and closes unless told to hold the connection open.
// A TCP socket listening on a free loopback port; the port is given back.
inline int listenOnLoopback(int& port, int backlog)
{
    const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    ::listen(listening, backlog);
    return listening;
}

class ScriptedServer
{
public:
    struct Script
    {
        std::vector<std::string> parts;
        bool close = true;
    };

    ScriptedServer()
    {
        m_listen = listenOnLoopback(m_port, 8);
    }
    ~ScriptedServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listen);
    }
    int Port() const { return m_port; }
    std::string Url(const std::string& path = "/ope/service.php") const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

    // Serve the scripts in order, one connection each.
    void Serve(std::vector<Script> scripts)
    {
        m_thread = std::thread([this, scripts = std::move(scripts)] {
            for (const Script& script : scripts)
                if (!ServeOne(script))
                    return;
        });
    }
    // Answers with one HTTP body of Content-Length.
    static Script Answer(const std::string& body)
    {
        return {{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body}, true};
    }
    // Bytes of the scripted answers written to the connections so far.
    size_t Sent() const { return m_sent; }
    // The requests received; ends the serving (a connection held open is
    // let go, so that a failed case cannot wait for ever).
    std::vector<std::string> Requests()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_requests;
    }

private:
    bool WaitReadable(int fd)
    {
        while (!m_stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0)
                return true;
        }
        return false;
    }
    bool ServeOne(const Script& script)
    {
        if (!WaitReadable(m_listen))
            return false;
        const int fd = ::accept(m_listen, nullptr, nullptr);
        std::string request;
        char buffer[4096];
        size_t wanted = std::string::npos;
        while (wanted == std::string::npos || request.size() < wanted) {
            if (!WaitReadable(fd))
                break;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, static_cast<size_t>(n));
            const size_t end = request.find("\r\n\r\n");
            if (end != std::string::npos && wanted == std::string::npos) {
                size_t body = 0;
                std::string lower = request.substr(0, end);
                for (char& c : lower)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                const size_t at = lower.find("content-length:");
                if (at != std::string::npos)
                    body = std::stoul(lower.substr(at + 15));
                wanted = end + 4 + body;
            }
        }
        m_requests.push_back(request);
        // A long part goes in pieces, each counted once written, so that a
        // test can see the answer move (Sent).
        bool open = true;
        for (const std::string& part : script.parts) {
            for (size_t at = 0; open && at < part.size();) {
                const ssize_t n = ::send(fd, part.data() + at, std::min(part.size() - at, kSendPiece), MSG_NOSIGNAL);
                open = n > 0;
                if (open) {
                    at += static_cast<size_t>(n);
                    m_sent += static_cast<size_t>(n);
                }
            }
        }
        if (!script.close) {
            // Hold the connection until the client closes it.
            while (WaitReadable(fd) && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
        }
        ::close(fd);
        return true;
    }
    static constexpr size_t kSendPiece = 64 * 1024;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<size_t> m_sent{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<std::string> m_requests;
};

// A port on which nothing listens (it was free a moment ago).
inline int FreePort()
{
    ScriptedServer closed;
    return closed.Port();
}

// Runs a component until its socket has sent the request and waits.
inline bool UntilReceiving(KavrinWebComponent& component)
{
    return Pump([&] { component.Update(); },
                [&] { return component.GetHttp()->GetSocket()->GetState() == KavrinSocket::kReceiving; });
}

using ChildProcess = travik::test::ChildProcess;

// A folder of its own under /tmp, removed with everything in it.
class TempFolder
{
public:
    explicit TempFolder(const char* prefix)
    {
        std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempFolder()
    {
        if (!m_path.empty())
            std::filesystem::remove_all(m_path);
    }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Every callback, in order, as text.
class Recorder final : public KavrinObserver
{
public:
    void OnNetworkError() override { calls.push_back("network"); }
    void OnRequestTimeout(int id) override { calls.push_back("timeout " + std::to_string(id)); }
    void OnRequestSuccess(int id, const char* data, int length) override
    {
        calls.push_back("success " + std::to_string(id) + " " + std::string(data ? data : "", data ? length : 0));
    }
    void OnRequestFailure(int id, int code) override
    {
        calls.push_back("failure " + std::to_string(id) + " " + std::to_string(code));
    }
    std::vector<std::string> calls;
};

} // namespace onlinetest
