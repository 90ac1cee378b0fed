// The HTTP client's request texts and the web-service protocol: the answer
// table, the 18 s time-out of GET requests on the online clock, replaced
// requests, and the refusals (unsafe values, secrets over plain http).
#include "online/KavrinHttp.h"
#include "online/KavrinWeb.h"
#include "online/KvApi.h"
#include "online/tests/OnlineTestSupport.h"

#include <gtest/gtest.h>

using onlinetest::FakeClock;
using onlinetest::Pump;
using onlinetest::Recorder;
using onlinetest::ScriptedServer;

namespace {
// Makes the web component usable by itself. The address and script version are set before
// MakeHttp, and the version shows up in the requests as "v=3".
struct Component final : KavrinWebComponent
{
    Component(const std::string& url, const char* version)
    {
        SetServiceURL(url);
        m_scriptVersion = version;
        MakeHttp();
    }
};

// Steps the component until no request is in flight. A failed ASSERT_TRUE returns from this helper
// only, so the calling test still runs its own checks.
void Settle(KavrinWebComponent& component)
{
    ASSERT_TRUE(Pump([&] { component.Update(); }, [&] { return !component.IsRequestInProgress(); }));
}

// The form field of a request: the value of "b=" up to "&".
std::string DecodeForm(const std::string& request)
{
    // Takes the first "b=" in the text, so "?b=xyz&v=3" gives "xyz" to decode. Without a '&', end
    // is npos and substr runs to the end of the text. For a POST, pass the body alone, so that
    // nothing in the header can match.
    const size_t at = request.find("b=");
    const size_t end = request.find('&', at);
    const std::string blob = request.substr(at + 2, end - at - 2);
    return SSEncDec_Blob2String(blob.c_str());
}
} // namespace

TEST(HttpClient, ExactRequestTexts)
{
    KavrinHttp http("h", "3", "/s.php");
    ASSERT_TRUE(http.sendByGet("http://h/s.php", "b=xyz"));
    EXPECT_EQ(http.GetRequestText(), "GET http://h/s.php?b=xyz&v=3 HTTP/1.1\r\nHost: h\r\n\r\n");
    // This form leaves out "&v=3". The Host header keeps a port that is written in the address.
    ASSERT_TRUE(http.sendByGetWithNoVer("http://h:8080/ope/ServerConfig.php", "b=xyz"));
    EXPECT_EQ(http.GetRequestText(),
              "GET http://h:8080/ope/ServerConfig.php?b=xyz HTTP/1.1\r\nHost: h:8080\r\n\r\n");
    // The announced length covers the version suffix too: 40 bytes of data and 4 of "&v=3" make
    // 44.
    const std::string data(40, 'd');
    ASSERT_TRUE(http.sendByPost("http://h/s.php", data.c_str()));
    EXPECT_EQ(http.GetRequestText(), "POST http://h/s.php HTTP/1.1\r\nHost: h\r\nContent-type: "
                                     "application/x-www-form-urlencoded\r\nContent-length: 44\r\n\r\n" +
                                         data + "&v=3");
    EXPECT_TRUE(http.IsSendByPost());
    // A request far past 1024 bytes is built whole.
    const std::string big(3000, 'x');
    // The expected size is that of the same request with an empty query, plus the 3000 bytes of
    // data.
    ASSERT_TRUE(http.sendByGet("http://h/s.php", big.c_str()));
    EXPECT_EQ(http.GetRequestText().size(), std::string("GET http://h/s.php?&v=3 HTTP/1.1\r\nHost: h\r\n\r\n").size() + 3000);
    EXPECT_FALSE(http.sendByGet(nullptr, "b=1"));
    EXPECT_FALSE(http.sendByGet("ftp://h/x", "b=1"));
    // After Cancel there is no answer to read: the pointer is null and the length 0.
    http.Cancel();
    EXPECT_EQ(http.GetResponse(), nullptr);
    EXPECT_EQ(http.GetResponseLen(), 0);
}

TEST(HttpClient, UrlPartsAndLoopback)
{
    const KavrinUrl url = KavrinParseUrl("https://service.test:8443/ope/s.php");
    EXPECT_TRUE(url.valid);
    EXPECT_TRUE(url.https);
    // host keeps the port, as the Host header needs it, while hostName is the bare name.
    EXPECT_EQ(url.host, "service.test:8443");
    EXPECT_EQ(url.hostName, "service.test");
    EXPECT_EQ(url.port, 8443);
    EXPECT_EQ(url.path, "/ope/s.php");
    EXPECT_EQ(KavrinParseUrl("http://h/x").port, 80);
    EXPECT_EQ(KavrinParseUrl("https://h/x").port, 443);
    // 99999 is above 65535, the highest port number, so the whole address is invalid.
    EXPECT_FALSE(KavrinParseUrl("http://h:99999/x").valid);
    for (const char* host : {"localhost", "127.0.0.1", "127.1.2.3", "::1"})
        EXPECT_TRUE(KavrinIsLoopbackHost(host)) << host;
    for (const char* host : {"128.0.0.1", "localhost.example", "10.0.0.1", "example.test"})
        EXPECT_FALSE(KavrinIsLoopbackHost(host)) << host;
}

// Each row sends the same request 15 and lists the observer calls its answer must cause. The
// reported number comes from the answer, raised by 500 for a 'g' answer: "g|14" gives 514. After
// "r", 's' is a success and 'e' a failure, each with the rest of the text; 'x' ends the request
// without a call. An empty text, another first letter or a missing "r" counts as a network error.
TEST(WebProtocol, AnswerTable)
{
    struct Case
    {
        std::string answer;
        std::vector<std::string> calls;
    } cases[] = {
        {"f|15|r|s|u|77|t|3", {"success 15 u|77|t|3"}},
        {"g|14|r|s|", {"success 514 "}},
        {"g|101|r|e|3", {"failure 601 3"}},
        {"f|15|r|x", {}},
        {"f|15|q|s", {"network"}},
        {"x|15|r|s", {"network"}},
        {"", {"network"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ScriptedServer server;
        server.Serve({ScriptedServer::Answer(c.answer)});
        Component component(server.Url(), "3");
        Recorder recorder;
        component.RegisterObserver(&recorder);
        ASSERT_TRUE(component.SendByGet(KavrinRequest('f', 15, 7, "anna").Add("x", 1)));
        Settle(component);
        EXPECT_EQ(recorder.calls, c.calls);
        const std::vector<std::string> requests = server.Requests();
        ASSERT_EQ(requests.size(), 1u);
        // Function, "i" and "u" come first, then the added pairs in order, with a closing bar.
        EXPECT_EQ(DecodeForm(requests[0]), "f|15|i|7|u|anna|x|1|");
        // The version follows the encoded field as plain text, outside the blob.
        EXPECT_NE(requests[0].find("&v=3 HTTP/1.1\r\n"), std::string::npos);
    }
}

TEST(WebProtocol, TokenReaders)
{
    Component component("http://127.0.0.1/s.php", "3");
    const char text[] = "a||b";
    component.StartResponseParser(text, 4);
    EXPECT_EQ(component.GetNextResponseToken(), "a");
    // The empty field between two bars is a token of its own, and it looks the same as the empty
    // string returned at the end of the text.
    EXPECT_EQ(component.GetNextResponseToken(), "");
    // Three bytes hold two characters and the terminator. The rest of "abcdef" is dropped, so the
    // next call goes on with "x".
    char small[3];
    component.StartResponseParser("abcdef|x", 8);
    EXPECT_STREQ(component.GetNextResponseToken(small, sizeof small), "ab");
    EXPECT_EQ(component.GetNextResponseToken(), "x");
    EXPECT_EQ(component.GetNextResponseToken(), "");
    // Past the end the integer reader gives 0, so a caller cannot tell a missing number from a
    // real 0.
    EXPECT_EQ(component.GetNextResponseIntToken(), 0);
    // A length shorter than the text is the end.
    component.StartResponseParser("12|34", 2);
    EXPECT_EQ(component.GetNextResponseIntToken(), 12);
    EXPECT_EQ(component.GetNextResponseToken(), "");
}

// A request whose answer never completes is reported once, 18000 ms after
// sending, a POST as a GET, and on a clock that wraps meanwhile.
TEST(WebProtocol, EveryRequestTimesOutOnceAfter18000Ms)
{
    // The second start lies 9000 ms below the largest int, so the clock wraps halfway through the
    // wait.
    for (const int start : {1000, 0x7FFFFFFF - 9000})
        for (const bool post : {false, true}) {
            SCOPED_TRACE(std::string(post ? "POST at " : "GET at ") + std::to_string(start));
            FakeClock clock;
            clock.Set(start);
            ScriptedServer server;
            server.Serve({{{"HTTP/1.1 200 OK\r\n"}, false}});
            Component component(server.Url(), "3");
            Recorder recorder;
            component.RegisterObserver(&recorder);
            if (post)
                component.SendByPost(KavrinRequest('f', 66, 7, "anna").Add("k", "slot"));
            else
                component.SendByGet(KavrinRequest('f', 64, 7, "anna"));
            const int function = post ? 66 : 64;
            EXPECT_EQ(component.GetPendingFunctionId(), function);
            // The request must have reached the receiving state before the clock moves, so that
            // the time-out meets a request waiting for its answer and not one still connecting.
            ASSERT_TRUE(onlinetest::UntilReceiving(component));
            // Exactly 18000 ms is still within the limit; the next millisecond ends the request.
            // The second Update after that must not report it again.
            clock.Advance(18000);
            component.Update();
            EXPECT_TRUE(recorder.calls.empty());
            clock.Advance(1);
            component.Update();
            component.Update();
            EXPECT_EQ(recorder.calls, std::vector<std::string>{"timeout " + std::to_string(function)});
            EXPECT_EQ(component.GetPendingFunctionId(), -1);
            EXPECT_FALSE(component.IsRequestInProgress());
        }
}

TEST(WebProtocol, ANewRequestReplacesTheOneInFlightSilently)
{
    ScriptedServer server;
    // The first scripted answer never completes, so request 64 cannot finish by itself. Waiting
    // until it is receiving keeps it truly in flight when request 17 replaces it, and the observer
    // hears of 17 alone.
    server.Serve({{{"HTTP/1.1 200 OK\r\n"}, false}, ScriptedServer::Answer("f|17|r|s|")});
    Component component(server.Url(), "3");
    Recorder recorder;
    component.RegisterObserver(&recorder);
    component.SendByGet(KavrinRequest('f', 64, 7, "anna"));
    ASSERT_TRUE(onlinetest::UntilReceiving(component));
    component.SendByGet(KavrinRequest('f', 17, 7, "anna"));
    Settle(component);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"success 17 "}));
}

TEST(WebProtocol, UnsafeValuesAreRefusedUnsent)
{
    Component component("http://127.0.0.1:9/s.php", "3");
    Recorder recorder;
    component.RegisterObserver(&recorder);
    // The bar parts keys from values, so "hi|p|x" would read as a further pair "p" with value "x".
    // A line break, a bar in the user name and a null value are refused the same way, each with
    // one failure report.
    EXPECT_FALSE(component.SendByGet(KavrinRequest('f', 77, 7, "anna").Add("t", "hi|p|x")));
    EXPECT_FALSE(component.SendByGet(KavrinRequest('f', 77, 7, "anna").Add("t", "line\nbreak")));
    EXPECT_FALSE(component.SendByGet(KavrinRequest('f', 77, 7, "an|na")));
    EXPECT_FALSE(component.SendByGet(KavrinRequest('f', 77, 7, "anna").Add("t", nullptr)));
    EXPECT_EQ(recorder.calls, (std::vector<std::string>(4, "failure 77 -100")));
    EXPECT_FALSE(component.IsRequestInProgress());
    // The socket is still in its first state, so no refused request got as far as starting it.
    EXPECT_EQ(component.GetHttp()->GetSocket()->GetState(), KavrinSocket::kCreated);
}

TEST(WebProtocol, SecretsGoByPostAndNeverOverPlainHttpToAnotherHost)
{
    {
        Component remote("http://service.example/s.php", "3");
        Recorder recorder;
        remote.RegisterObserver(&recorder);
        // Asking for a GET does not matter here: a request that carries a secret is refused when
        // the address is plain http and the host is not loopback.
        EXPECT_FALSE(remote.SendByGet(KavrinRequest('f', 15, 7, "anna").AddSecret("p", "pw")));
        // A session token makes a request secret even when none of its own values is, so request
        // 16 is refused too.
        remote.SetSessionToken("tok");
        EXPECT_FALSE(remote.SendByGet(KavrinRequest('f', 16, 7, "anna")));
        EXPECT_EQ(recorder.calls, (std::vector<std::string>{"failure 15 -100", "failure 16 -100"}));
        EXPECT_EQ(remote.GetHttp()->GetSocket()->GetState(), KavrinSocket::kCreated);
        // Without a secret, plain http stays open to it.
        remote.SetSessionToken("");
        EXPECT_TRUE(remote.SendByGet(KavrinRequest('f', 64, 7, "anna")));
        // Drops the accepted request without stepping it; only its acceptance is tested.
        remote.Cancel();
    }
    ScriptedServer server;
    server.Serve({ScriptedServer::Answer("f|16|r|s|t|9|")});
    Component local(server.Url(), "3");
    Recorder recorder;
    local.RegisterObserver(&recorder);
    local.SetSessionToken("tok");
    // SendByGet turns into a POST because of the token, and the loopback address allows it over
    // plain http.
    ASSERT_TRUE(local.SendByGet(KavrinRequest('f', 16, 7, "77")));
    Settle(local);
    const std::string request = server.Requests().at(0);
    // The token travels as a key of its own, in the body.
    EXPECT_EQ(request.rfind("POST " + server.Url() + " HTTP/1.1\r\n", 0), 0u);
    // Cutting at the blank line leaves only the body, which shows that the token was sent there.
    // Its "sk" pair follows "u".
    EXPECT_EQ(DecodeForm(request.substr(request.find("\r\n\r\n"))), "f|16|i|7|u|77|sk|tok|");
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"success 16 t|9|"}));
}
