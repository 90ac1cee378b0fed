// The login component: the login answer's tokens, the request texts, the
// keep-alive at more than 90000 ms on the online clock, products, push
// settings and the refused registration's suggestion.
#include "online/KavrinLogin.h"
#include "online/KavrinServerConfig.h"
#include "online/tests/OnlineTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using onlinetest::FakeClock;
using onlinetest::Pump;
using onlinetest::Recorder;
using onlinetest::ScriptedServer;

namespace {
// Drives the login client against a local server with prepared answers and checks both sides: the
// calls an observer records and the decoded text of each request. The fixture keeps a temporary
// folder and resets the process-wide configuration around each test. A test first calls Configure,
// so that the client finds its URL and game values, then starts a request and lets Settle pump
// Update until it has ended. Only then are results and requests compared. The product and push
// settings test skips the network and hands text straight to the parsers.
class Login : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folders below are built as root plus a slash, so an empty root would point them at
        // the file system's root.
        ASSERT_FALSE(m_root.empty());
        KavrinSereverConfig::ResetProcessValues();
        KavrinSereverConfig::SetFolders(m_root.string() + "/", m_root.string() + "/");
    }
    void TearDown() override { KavrinSereverConfig::ResetProcessValues(); }
    // The configuration, from a cache naming the service URL.
    void Configure(const std::string& url)
    {
        std::ofstream(m_root / "oconf.bar") << "KGI: 7\n";
        std::ofstream(m_root / "serverConfig.sav")
            << "GameVer: 1.0\r\nKGI: 7\r\nDate: 1-1\r\nKVPHPVerNo: 3\r\nKavrinURL: " << url << "\r\ntype: 1\r\n";
        // The object goes away on return, yet clients created later use the URL, the 7 and the 1.0
        // loaded here, so these values must outlive it. Call this before creating a KavrinLogin.
        KavrinSereverConfig config("1.0");
        ASSERT_EQ(config.loadConfigFromLocal(), 1);
    }
    static std::string Form(const std::string& request)
    {
        const size_t at = request.find("b=");
        // Without a following ampersand, end is npos and the substring runs to the end of the
        // request.
        const size_t end = request.find('&', at);
        return SSEncDec_Blob2String(request.substr(at + 2, end - at - 2).c_str());
    }
    static void Settle(KavrinLogin& login)
    {
        // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
        ASSERT_TRUE(Pump([&] { login.Update(); }, [&] { return !login.IsRequestInProgress(); }));
    }
    onlinetest::TempFolder m_folder{"online_login"};
    // Must stay declared after m_folder, because members are initialised in declaration order and
    // this one reads it.
    std::filesystem::path m_root = m_folder.Path();
};
} // namespace

TEST_F(Login, LoginAnswerTokensAndTheNextLogin)
{
    ScriptedServer server;
    server.Serve({ScriptedServer::Answer("f|15|r|s|u|1234|t|5|n|77|"),
                  ScriptedServer::Answer("f|15|r|s|u|1234|t|6|un|anna|n|Ann|gct|g1|sk|tok3|rest"),
                  ScriptedServer::Answer("f|15|r|s|x|1|")});
    Configure(server.Url());
    KavrinLogin login;
    Recorder recorder;
    login.RegisterObserver(&recorder);
    ASSERT_TRUE(login.SendLogin("anna", "secret", "dev1", 0, nullptr, "en", 1));
    Settle(login);
    EXPECT_STREQ(login.GetUID(), "1234");
    EXPECT_EQ(login.GetT(), 5);
    EXPECT_EQ(login.GetN(), ""); // the n token was taken by the un test
    EXPECT_TRUE(login.IsSignedIn());

    ASSERT_TRUE(login.SendLogin("anna", "secret", nullptr, 2, "dd", nullptr, 0));
    Settle(login);
    EXPECT_EQ(login.GetUn(), "anna");
    EXPECT_EQ(login.GetN(), "Ann");
    EXPECT_EQ(login.GetGct(), "g1");
    EXPECT_EQ(login.GetSessionToken(), "tok3");

    ASSERT_TRUE(login.SendLogin("anna", "secret", nullptr, 0, nullptr, nullptr, 0));
    Settle(login);
    // The observer receives what follows the last token taken: nothing after the first answer,
    // "rest" after the sk value of the second.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"success 15 ", "success 15 rest", "failure 15 40"}));

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // A password goes by POST, in the body.
    EXPECT_EQ(requests[0].rfind("POST " + server.Url() + " HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(Form(requests[0]), "f|15|i|7|u|anna|p|secret|un|1|n|1|l|en|udid|dev1|quenlo|1|ver|1.0|");
    // Null or zero arguments leave their fields out: l and udid are gone here, while o and d
    // appear. The t of 5 comes from the first answer.
    EXPECT_EQ(Form(requests[1]), "f|15|i|7|u|anna|p|secret|o|2|d|dd|un|1|n|1|t|5|quenlo|0|ver|1.0|");
    // A new login starts without the old session's token.
    EXPECT_EQ(Form(requests[2]), "f|15|i|7|u|anna|p|secret|un|1|n|1|t|6|quenlo|0|ver|1.0|");
}

TEST_F(Login, RefusedRequestsAndTheRegistrationSuggestion)
{
    ScriptedServer server;
    server.Serve({ScriptedServer::Answer("f|11|r|e|48|u|anna_the_long_suggested_name|")});
    Configure(server.Url());
    KavrinLogin login;
    Recorder recorder;
    login.RegisterObserver(&recorder);
    // A missing password, a missing e-mail and a password holding the field separator are each
    // refused with -100 before anything is sent. The registration further down is therefore the
    // server's first request.
    EXPECT_FALSE(login.SendLogin("anna", nullptr, nullptr, 0, nullptr, nullptr, 0));
    EXPECT_FALSE(login.sendRegister("anna", "pw", nullptr, "uk", 0, nullptr, 0, nullptr, 0));
    EXPECT_FALSE(login.SendLogin("anna", "pw|x", nullptr, 0, nullptr, nullptr, 0));
    ASSERT_TRUE(login.sendRegister("anna", "pw", "a@b.test", "uk", 1, nullptr, 0, nullptr, 1));
    Settle(login);
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{"failure 15 -100", "failure 11 -100", "failure 15 -100", "failure 11 48"}));
    // The suggestion is cut to 15 characters.
    EXPECT_EQ(login.GetRegisterSuggestion(), "anna_the_long_s");
    EXPECT_EQ(Form(server.Requests()[0]), "f|11|i|7|u|anna|p|pw|e|a@b.test|c|uk|ef|1|o|0|ver|1.0|quenlo|1|");
}

TEST_F(Login, KeepAliveAfterMoreThan90Seconds)
{
    FakeClock clock;
    clock.Set(100000);
    ScriptedServer server;
    server.Serve({ScriptedServer::Answer("f|15|r|s|u|77|t|3|un|a|n|b|gct|c|sk|tok|"),
                  ScriptedServer::Answer("f|16|r|s|t|9|"), ScriptedServer::Answer("f|107|r|s|127.0.0.1:7000"),
                  ScriptedServer::Answer("f|16|r|s|t|10|"), ScriptedServer::Answer("f|17|r|s|")});
    Configure(server.Url());
    KavrinLogin login;
    Recorder recorder;
    login.RegisterObserver(&recorder);
    // The clock is already past 90000, but nobody is signed in.
    EXPECT_FALSE(login.ShouldSendKeepAlive());
    login.SendLogin("anna", "pw", nullptr, 0, nullptr, nullptr, 0);
    Settle(login);
    ASSERT_TRUE(login.IsSignedIn());
    // Past 90000 ms since the start with no request yet: at once.
    EXPECT_TRUE(login.ShouldSendKeepAlive());
    login.Update();
    EXPECT_EQ(login.GetLastRequestTime(), 100000);
    Settle(login);
    EXPECT_EQ(login.GetT(), 9);

    clock.Advance(50000);
    // Any such request restarts the wait: it goes out at 150000, so 240000 is exactly 90000 later
    // and still too early, and 240001 triggers the keep-alive.
    login.SendGetLobbyServer();
    Settle(login);
    clock.Advance(90000);
    EXPECT_FALSE(login.ShouldSendKeepAlive());
    login.Update();
    EXPECT_FALSE(login.IsRequestInProgress());
    clock.Advance(1);
    login.Update();
    EXPECT_TRUE(login.IsRequestInProgress());
    Settle(login);
    EXPECT_EQ(login.GetT(), 10);

    login.SendLogout();
    // Signed out as soon as the logout is sent, before its answer arrives.
    EXPECT_FALSE(login.IsSignedIn());
    Settle(login);
    EXPECT_EQ(login.GetSessionToken(), "");
    clock.Advance(200000);
    EXPECT_FALSE(login.ShouldSendKeepAlive());

    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"success 15 ", "success 16 ", "success 107 127.0.0.1:7000",
                                                         "success 16 ", "success 17 "}));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(Form(requests[1]), "f|16|i|7|u|77|sk|tok|");
    EXPECT_EQ(Form(requests[2]), "f|107|i|7|u|77|sk|tok|");
    EXPECT_EQ(Form(requests[4]), "f|17|i|7|u|77|sk|tok|");
}

TEST_F(Login, ProductsAndPushSettings)
{
    Configure("http://127.0.0.1:9/s.php");
    KavrinLogin login;
    EXPECT_EQ(login.getProductName(0), nullptr);
    EXPECT_EQ(login.getProductKGI(-1), -1);
    login.processGetProductInfo("7^100^Gold|8^200^Silver");
    EXPECT_EQ(login.getProductListCount(), 2);
    EXPECT_EQ(login.getProductKGI(1), 8);
    EXPECT_EQ(login.getProductID(0), 100);
    EXPECT_STREQ(login.getProductName(1), "Silver");
    // Replaces the earlier list instead of adding to it. The closing separator opens a third,
    // empty record with KGI 0 and an empty name, unlike an index out of range, which gives a null
    // name.
    login.processGetProductInfo("7^100^Gold|8^200^Silver|");
    EXPECT_EQ(login.getProductListCount(), 3);
    EXPECT_EQ(login.getProductKGI(2), 0);
    EXPECT_STREQ(login.getProductName(2), "");
    EXPECT_EQ(login.getProductName(3), nullptr);

    login.processApplePushServer("push.test|2195|" + std::string(40, 'f') + "|2196|/pub.pem|/key.pem|hunter2");
    EXPECT_EQ(login.getAPNSIP(), "push.test");
    EXPECT_EQ(login.getAPNSPort(), 2195);
    // The 40 characters sent are cut to 31, and the fields after them still parse correctly.
    EXPECT_EQ(login.getAPNSFeedBackIP(), std::string(31, 'f'));
    EXPECT_EQ(login.getAPNSFeedBackPort(), 2196);
    EXPECT_EQ(login.getAPNSPrivateKeyPemPath(), "/key.pem");
}
