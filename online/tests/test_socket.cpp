// The polled socket's request machine against a scripted loopback server:
// the answer forms, the 2048-byte sends, refused connections, a failing host
// lookup on the online clock, Cancel, and the shared host cache.
#include "online/KavrinSocket.h"
#include "online/tests/OnlineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <utility>

using onlinetest::FakeClock;
using onlinetest::Pump;
using onlinetest::ScriptedServer;

namespace {
struct Client final : KavrinSocketObserver
{
    std::string request = "GET http://127.0.0.1/x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::string response;
    int delivered = 0;
    std::vector<int> lengths;
    const char* GetRequestData() override { return request.data(); }
    int GetRequestLength() override { return static_cast<int>(request.size()); }
    void SetResponseData(const char* data, int length) override
    {
        response.assign(data, static_cast<size_t>(length));
        ++delivered;
    }
    void SetResponseLen(int length) override { lengths.push_back(length); }
};

std::unique_ptr<KavrinSocket> Open(Client& client, int port)
{
    auto socket = KavrinSocketFactory::GetSocket("127.0.0.1", port, &client);
    socket->SetTarget("127.0.0.1", port, {});
    socket->Start();
    return socket;
}

// Runs the machine until it leaves the states of a request in flight.
void Finish(KavrinSocket& socket)
{
    ASSERT_TRUE(Pump([&] { socket.Run(); }, [&] { return !socket.IsInProgress(); }));
}

// The same for an answer of megabytes: bounded by its bytes standing still
// (the server writes none and the socket takes none in), not by the time
// they take.
void FinishLong(KavrinSocket& socket, const ScriptedServer& server)
{
    ASSERT_TRUE(onlinetest::PumpWhileMoving(
        [&] { socket.Run(); }, [&] { return !socket.IsInProgress(); },
        [&] { return std::make_pair(server.Sent(), onlinetest::UnreadBytes(socket.GetDescriptor())); }));
}
} // namespace

TEST(PolledSocket, AnswerForms)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> parts;
        bool close;
        std::string body;
    } cases[] = {
        {"content-length", {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\nServer: x\r\n\r\n", "hello world!"}, false,
         "hello world!"},
        // Header names in any letter case.
        {"small letters", {"HTTP/1.1 200 OK\r\ncontent-length: 5\r\nX: y\r\n\r\nhello"}, false, "hello"},
        // The length on the header's last line still ends the answer.
        {"last line", {"HTTP/1.1 200 OK\r\nX: y\r\nCONTENT-LENGTH: 3\r\n\r\nabc"}, false, "abc"},
        {"chunked 5+3+0",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "5\r\nhello\r\n", "3; x=y\r\nabc\r\n",
          "0\r\nTrailer: t\r\n\r\n"},
         true, "helloabc"},
        {"ended by close", {"HTTP/1.0 200 OK\r\nServer: x\r\n\r\n", "f|1|r|s|", "rest"}, true, "f|1|r|s|rest"},
        // An answer is framed by its length: bytes past it are not the
        // answer's, in the same read or a later one, and the answer is
        // complete without waiting for the server to close.
        {"longer than announced", {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nabcd"}, false, "ab"},
        {"more in a later read", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", "0123456789", "ABCDEFGHIJK"},
         false, "0123456789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        server.Serve({{c.parts, c.close}});
        Client client;
        auto socket = Open(client, server.Port());
        Finish(*socket);
        EXPECT_EQ(socket->GetState(), KavrinSocket::kDone);
        EXPECT_EQ(client.delivered, 1);
        EXPECT_EQ(client.response, c.body);
        ASSERT_EQ(server.Requests().size(), 1u);
        EXPECT_EQ(server.Requests()[0], client.request);
    }
}

TEST(PolledSocket, ContentLengthCompletesThenDeliversAtTheNextStep)
{
    ScriptedServer server;
    server.Serve({{{"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\nhello world!"}, false}});
    Client client;
    auto socket = Open(client, server.Port());
    ASSERT_TRUE(Pump([&] { socket->Run(); }, [&] { return socket->GetState() == KavrinSocket::kComplete; }));
    EXPECT_EQ(client.delivered, 0);
    EXPECT_EQ(client.lengths.back(), 12);
    socket->Run();
    EXPECT_EQ(socket->GetState(), KavrinSocket::kDone);
    EXPECT_EQ(client.response, "hello world!");
}

// No answer is taken in past kMaxAnswerBytes: one announced as longer, or
// one without a length that goes on past it, ends the request in error,
// and the observer is told it holds nothing.
TEST(PolledSocket, OversizedAnswersEndInError)
{
    const std::string over = std::to_string(KavrinSocket::kMaxAnswerBytes + 1);
    struct Case
    {
        const char* name;
        std::vector<std::string> parts;
    } cases[] = {
        {"announced", {"HTTP/1.1 200 OK\r\nContent-Length: " + over + "\r\n\r\nabc"}},
        {"sent without a length",
         {"HTTP/1.1 200 OK\r\n\r\n", std::string(size_t(KavrinSocket::kMaxAnswerBytes) + 1, 'x')}},
        {"a header without an end", {"HTTP/1.1 200 OK\r\nX: " + std::string(size_t(KavrinSocket::kMaxAnswerBytes), 'x')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        server.Serve({{c.parts, false}});
        Client client;
        auto socket = Open(client, server.Port());
        FinishLong(*socket, server);
        EXPECT_EQ(socket->GetState(), KavrinSocket::kError);
        EXPECT_EQ(client.delivered, 0);
        ASSERT_FALSE(client.lengths.empty());
        EXPECT_EQ(client.lengths.back(), 0);
        EXPECT_LE(*std::max_element(client.lengths.begin(), client.lengths.end()), KavrinSocket::kMaxAnswerBytes);
    }
}

// One deadline holds for the whole request, from Start: a server that
// sends its header and then nothing more ends the request once it passes,
// on a clock about to wrap as on any other.
TEST(PolledSocket, ARequestEndsAtItsDeadline)
{
    for (const int start : {1000, 0x7FFFFFFF - 30000}) {
        SCOPED_TRACE(start);
        FakeClock clock;
        clock.Set(start);
        ScriptedServer server;
        server.Serve({{{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234"}, false}});
        Client client;
        auto socket = Open(client, server.Port());
        ASSERT_TRUE(Pump([&] { socket->Run(); }, [&] { return client.lengths.size() == 1; }));
        EXPECT_EQ(socket->GetState(), KavrinSocket::kReceiving);
        clock.Advance(KavrinSocket::kRequestLimitMs);
        socket->Run();
        socket->Run();
        EXPECT_EQ(socket->GetState(), KavrinSocket::kReceiving);
        clock.Advance(1);
        socket->Run();
        EXPECT_EQ(socket->GetState(), KavrinSocket::kError);
        EXPECT_EQ(client.delivered, 0);
        EXPECT_EQ(client.lengths.back(), 0);
    }
}

TEST(PolledSocket, SendsInStepsOf2048Bytes)
{
    ScriptedServer server;
    server.Serve({ScriptedServer::Answer("ok")});
    Client client;
    client.request = "POST http://127.0.0.1/x HTTP/1.1\r\nContent-Length: ";
    const std::string head = client.request;
    // A 5000-byte request in all.
    std::string body;
    client.request = head + "XXXX\r\n\r\n";
    body.assign(5000 - client.request.size(), 'b');
    client.request = head + std::to_string(body.size()) + "\r\n\r\n" + body;
    ASSERT_EQ(client.request.size(), 5000u);
    auto socket = Open(client, server.Port());
    std::vector<int> percentages;
    ASSERT_TRUE(Pump(
        [&] {
            const int before = socket->GetSendPercentage();
            const bool sending = socket->GetState() == KavrinSocket::kSending;
            socket->Run();
            if (sending && socket->GetSendPercentage() != before)
                percentages.push_back(socket->GetSendPercentage());
        },
        [&] { return socket->GetState() >= KavrinSocket::kReceiving; }));
    EXPECT_EQ(percentages, (std::vector<int>{40, 81, 100}));
    Finish(*socket);
    EXPECT_EQ(client.response, "ok");
    EXPECT_EQ(server.Requests()[0], client.request);
}

TEST(PolledSocket, RefusedConnectionEndsInError)
{
    Client client;
    auto socket = Open(client, onlinetest::FreePort());
    Finish(*socket);
    EXPECT_EQ(socket->GetState(), KavrinSocket::kError);
    EXPECT_TRUE(socket->IsErrorOccurred());
    EXPECT_EQ(client.delivered, 0);
}

TEST(PolledSocket, FailingLookupGivesUpAfter9999Ms)
{
    FakeClock clock;
    int lookups = 0;
    KavrinSocket::SetResolver([&](const char*, KavrinHostEntry&) {
        ++lookups;
        return false;
    });
    Client client;
    auto socket = KavrinSocketFactory::GetSocket("nowhere.test", 80, &client);
    socket->SetTarget("nowhere.test", 80, {});
    socket->Start();
    socket->Run();
    EXPECT_EQ(socket->GetState(), KavrinSocket::kStarted);
    clock.Advance(9999);
    socket->Run();
    EXPECT_EQ(socket->GetState(), KavrinSocket::kStarted);
    clock.Advance(1);
    socket->Run();
    EXPECT_EQ(socket->GetState(), KavrinSocket::kError);
    EXPECT_EQ(lookups, 3);
    KavrinSocket::SetResolver({});
}

TEST(PolledSocket, CancelRules)
{
    Client client;
    auto socket = KavrinSocketFactory::GetSocket("127.0.0.1", 1, &client);
    socket->Cancel();
    EXPECT_EQ(socket->GetState(), KavrinSocket::kCreated);

    ScriptedServer server;
    server.Serve({{{"HTTP/1.1 200 OK\r\n"}, false}});
    socket->SetTarget("127.0.0.1", server.Port(), {});
    socket->Start();
    ASSERT_TRUE(Pump([&] { socket->Run(); }, [&] { return socket->GetState() == KavrinSocket::kReceiving; }));
    ASSERT_GE(socket->GetDescriptor(), 0);
    socket->Cancel();
    EXPECT_EQ(socket->GetState(), KavrinSocket::kCancelled);
    EXPECT_EQ(socket->GetDescriptor(), -1);
    EXPECT_FALSE(socket->IsInProgress());
    socket->Run();
    EXPECT_EQ(socket->GetState(), KavrinSocket::kCancelled);

    // Done and error stay as they are.
    Client refused;
    auto failed = Open(refused, onlinetest::FreePort());
    Finish(*failed);
    failed->Cancel();
    EXPECT_EQ(failed->GetState(), KavrinSocket::kError);
}

TEST(PolledSocket, HostCacheKeepsFourNamesAndIsShared)
{
    KavrinSocket::Startup();
    std::atomic<int> lookups{0};
    KavrinSocket::SetResolver([&](const char*, KavrinHostEntry& entry) {
        ++lookups;
        entry.addrLength = 4;
        entry.addr[0] = 127;
        entry.addr[3] = 1;
        return true;
    });
    // Eight threads look up the same five names at once.
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int round = 0; round < 50; ++round)
                for (const char* name : {"a.test", "b.test", "c.test", "d.test", "e.test"})
                    EXPECT_TRUE(KavrinSocket::GetHostByName(name).has_value());
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(KavrinSocket::CachedHostCount(), 4);
    const int before = lookups;
    // One of the five names is resolved each time, never cached.
    for (const char* name : {"a.test", "b.test", "c.test", "d.test", "e.test"})
        EXPECT_TRUE(KavrinSocket::GetHostByName(name).has_value());
    EXPECT_EQ(lookups, before + 1);
    EXPECT_FALSE(KavrinSocket::GetHostByName(std::string(1025, 'x').c_str()).has_value());
    KavrinSocket::SetResolver({});
    KavrinSocket::Clearup();
    EXPECT_EQ(KavrinSocket::CachedHostCount(), 0);
}

TEST(PolledSocket, WorksWithDescriptorsPastTheSelectLimit)
{
    // Fill the low descriptors so that the request's own lies above 1024
    // (or above 256 where the process may not open that many).
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, 2048);
    if (limit.rlim_cur < wanted) {
        limit.rlim_cur = wanted;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    getrlimit(RLIMIT_NOFILE, &limit);
    const int target = limit.rlim_cur > 1200 ? 1100 : 300;
    ASSERT_GT(static_cast<int>(limit.rlim_cur), target + 16);
    ScriptedServer server;
    std::vector<int> filler;
    for (int fd = 0; fd >= 0 && fd < target;) {
        fd = open("/dev/null", O_RDONLY);
        if (fd >= 0)
            filler.push_back(fd);
    }
    server.Serve({ScriptedServer::Answer("far")});
    Client client;
    auto socket = Open(client, server.Port());
    ASSERT_TRUE(Pump([&] { socket->Run(); }, [&] { return socket->GetDescriptor() >= 0 || !socket->IsInProgress(); }));
    EXPECT_GE(socket->GetDescriptor(), target);
    Finish(*socket);
    EXPECT_EQ(client.response, "far");
    for (int fd : filler)
        close(fd);
}
