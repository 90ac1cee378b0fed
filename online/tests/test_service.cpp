// The client against the reference service (service/, started here on free
// loopback ports and stopped after): the configuration fetched, cached and
// used while the service is down; accounts, login over https with the
// certificate and host-name checks, keep-alive and logout; no password or
// token in a URL to another host or in the service's log.
#include "engine/testing/TestPaths.h"
#include "online/KavrinAcademy.h"
#include "online/KavrinLeaderboard.h"
#include "online/KavrinLogin.h"
#include "online/KavrinMessage.h"
#include "online/KavrinUserFriend.h"
#include "online/KavrinServerConfig.h"
#include "online/tests/OnlineTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using onlinetest::FakeClock;
using onlinetest::Pump;
using onlinetest::Recorder;

namespace {
namespace fs = std::filesystem;

// The service as a child process; its first line names the ports it took.
class ServiceProcess
{
public:
    // Port 0 lets the service pick free ports, so tests can run side by side without clashing. The
    // {https} in the public URL goes to the service as it stands, since the port is not known yet;
    // the configuration test checks that clients get the real number in its place.
    ServiceProcess(const fs::path& data, const fs::path& cert, const fs::path& key)
        : m_child({travik::test::sourceDir() + "/service/nitrolane_service.py", "--data", data.string(), "--http-port",
                   "0", "--https-port", "0", "--cert", cert.string(), "--key", key.string(), "--public-url",
                   "https://nitrolane.test:{https}/ope/service.php"})
    {
        // A first line of any other form leaves both ports at their initial 0, which SetUp takes
        // as a failed start.
        std::sscanf(m_child.FirstLine().c_str(), "http=%d https=%d", &m_http, &m_https);
    }
    // Takes the service down while the object and its port numbers stay, so a test can still build
    // the old URL afterwards.
    void Stop() { m_child.Stop(); }
    int Http() const { return m_http; }
    int Https() const { return m_https; }

private:
    onlinetest::ChildProcess m_child;
    int m_http = 0;
    int m_https = 0;
};

// Reads in binary, so the \r\n line ends of the saved configuration survive for the comparison. A
// file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The folder and certificates are made once for the suite; each test then gets its own data folder
// and its own service process. The client keeps its configuration, resolver and CA file in static
// state, so SetUp and TearDown both have to put that back.
class ReferenceService : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char folder[] = "/tmp/online_service_XXXXXX";
        ASSERT_TRUE(mkdtemp(folder));
        s_root = folder;
        // The service's certificate for "nitrolane.test", and another one
        // nobody trusts.
        for (const char* name : {"service", "stranger"}) {
            // The certificate is self-signed, so the same .pem file can serve as the client's CA
            // file. -nodes leaves the key without a passphrase, which nobody could type for the
            // child process. Both certificates carry the same host name, so the stranger differs
            // only in its key. The error output is discarded; the exit status is what tells of a
            // failure.
            const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=nitrolane.test "
                                        "-addext subjectAltName=DNS:nitrolane.test -keyout " +
                                        (s_root / (std::string(name) + "_key.pem")).string() + " -out " +
                                        (s_root / (std::string(name) + ".pem")).string() + " 2>/dev/null";
            ASSERT_EQ(std::system(command.c_str()), 0);
        }
    }
    static void TearDownTestSuite() { fs::remove_all(s_root); }

    void SetUp() override
    {
        // Named after the running test, so accounts, logs and a cached serverConfig.sav from one
        // test cannot be picked up by the next.
        m_data = s_root / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(m_data / "game");
        fs::create_directories(m_data / "service");
        KavrinSereverConfig::ResetProcessValues();
        KavrinSereverConfig::SetFolders((m_data / "game").string() + "/", (m_data / "game").string() + "/");
        KavrinSocket::Startup();
        // Both test host names are this machine.
        KavrinSocket::SetResolver([](const char* name, KavrinHostEntry& entry) {
            // Any other name fails to resolve, which keeps the tests from reaching a real host by
            // name.
            if (std::string(name) != "nitrolane.test" && std::string(name) != "other.test" &&
                std::string(name) != "127.0.0.1")
                return false;
            entry.addrLength = 4;
            entry.addr[0] = 127;
            entry.addr[3] = 1;
            return true;
        });
        m_service = std::make_unique<ServiceProcess>(m_data / "service", s_root / "service.pem",
                                                     s_root / "service_key.pem");
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_GT(m_service->Http(), 0);
        ASSERT_GT(m_service->Https(), 0);
        // Written after the service has started, because its port goes into ConfigURL. The stream
        // is a temporary, so the file is flushed and closed at the end of the statement, before
        // any test reads it.
        std::ofstream(m_data / "game/oconf.bar")
            << "KGI: 7\nConfigURL: http://127.0.0.1:" << m_service->Http()
            << "/ope/ServerConfig.php\nCAFile: " << (s_root / "service.pem").string() << "\n";
    }
    void TearDown() override
    {
        // The service stops first, then the static client state is cleared: a CA file left set
        // would change which certificates the next test accepts.
        m_service.reset();
        KavrinSocket::SetResolver({});
        KavrinSocket::Clearup();
        KavrinHttp::SetCAFile("");
        KavrinSereverConfig::ResetProcessValues();
    }
    // Drives the component until its request has ended, whether it succeeded or failed; the
    // outcome is read from the recorder. A timeout fails the test but leaves only this function,
    // so the caller carries on with its next line.
    template <typename C> static void Settle(C& component)
    {
        ASSERT_TRUE(Pump([&] { component.Update(); }, [&] { return !component.IsRequestInProgress(); }));
    }
    void LoadConfiguration(Recorder& recorder)
    {
        // The object lives only for this call. What it fetched stays in the static values, which
        // is why the tests can ask the class itself for the URL afterwards.
        KavrinSereverConfig config("1.0");
        config.RegisterObserver(&recorder);
        int status = -2;
        config.SendGetServerConfig(status);
        Settle(config);
    }

    static fs::path s_root;
    fs::path m_data;
    std::unique_ptr<ServiceProcess> m_service;
};
fs::path ReferenceService::s_root;
} // namespace

TEST_F(ReferenceService, ConfigurationIsFetchedCachedAndUsedWhileTheServiceIsDown)
{
    Recorder recorder;
    LoadConfiguration(recorder);
    // The recorder's entries hold the outcome, the request's number and then the result text or
    // error code. Here the text is empty, hence the trailing space.
    ASSERT_EQ(recorder.calls, (std::vector<std::string>{"success 1 "}));
    const std::string url = "https://nitrolane.test:" + std::to_string(m_service->Https()) + "/ope/service.php";
    EXPECT_EQ(KavrinSereverConfig::GetKavrinURL(), url);
    EXPECT_EQ(KavrinSereverConfig::GetPhpVer(), "3");
    EXPECT_TRUE(KavrinSereverConfig::IsConfigured());
    EXPECT_NE(ReadFile(m_data / "game/serverConfig.sav").find("KavrinURL: " + url + "\r\n"), std::string::npos);

    m_service->Stop();
    // Without this reset the last check would pass on values still in memory. With them gone and
    // the service stopped, the URL has to come from the saved file.
    KavrinSereverConfig::ResetProcessValues();
    Recorder offline;
    LoadConfiguration(offline);
    EXPECT_EQ(offline.calls, (std::vector<std::string>{"success 1 "}));
    EXPECT_EQ(KavrinSereverConfig::GetKavrinURL(), url);
}

TEST_F(ReferenceService, AccountLoginKeepAliveAndLogoutOverHttps)
{
    Recorder configured;
    LoadConfiguration(configured);
    ASSERT_EQ(configured.calls, (std::vector<std::string>{"success 1 "}));
    FakeClock clock;
    KavrinLogin login;
    Recorder recorder;
    login.RegisterObserver(&recorder);
    std::vector<std::string> sent;
    // Starts from the result of a send call, notes the request text before the request is pumped,
    // then waits for the end. The text is kept for the URL checks at the bottom of the test.
    auto run = [&](bool started) {
        ASSERT_TRUE(started);
        sent.push_back(login.GetHttp()->GetRequestText());
        Settle(login);
    };
    const char* password = "correct horse 9";
    run(login.sendRegister("anna", password, "anna@example.test", "uk", 0, nullptr, 0, nullptr, 1));
    // The name is taken, so the service answers with error 48 and a suggested name. rfind with
    // position 0 tests only for a prefix: the suggestion must begin with "anna".
    run(login.sendRegister("anna", "other", "anna@example.test", "uk", 0, nullptr, 0, nullptr, 1));
    EXPECT_EQ(login.GetRegisterSuggestion().rfind("anna", 0), 0u);
    run(login.SendLogin("anna", "wrong", nullptr, 0, nullptr, nullptr, 1));
    EXPECT_FALSE(login.IsSignedIn());
    run(login.SendLogin("anna", password, nullptr, 0, nullptr, "en", 1));
    ASSERT_TRUE(login.IsSignedIn());
    // A copy of the real token, needed because the session token is overwritten below and has to
    // be put back twice.
    const std::string token = login.GetSessionToken();
    EXPECT_GE(token.size(), 20u);
    EXPECT_EQ(login.GetT(), 1);

    // The keep-alive goes by itself after more than 90 s.
    clock.Advance(90001);
    // Update starts this request itself, so there is no send result to hand to run; its text is
    // noted by hand between the start and the wait.
    login.Update();
    ASSERT_TRUE(login.IsRequestInProgress());
    sent.push_back(login.GetHttp()->GetRequestText());
    Settle(login);
    run(login.SendGetLobbyServer());
    // A forged token is refused by the service.
    login.SetSessionToken("forged");
    run(login.SendGetLobbyServer());
    // The logout must name the real session; with the forged token still set it would not end the
    // one tested next.
    login.SetSessionToken(token);
    run(login.SendLogout());
    // The ended session no longer opens anything.
    login.SetSessionToken(token);
    // The client again holds the token that worked before, so the refusal shows that the service
    // itself ended the session. It gets the same answer, error 3, as the forged token did.
    run(login.SendGetLobbyServer());

    // One entry for each of the nine requests, in the order sent: two registrations (11), two
    // logins (15), the keep-alive (16), two lobby requests (107), the logout (17) and the last
    // lobby request.
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{"success 11 u|1|", "failure 11 48", "failure 15 4", "success 15 ",
                                        "success 16 ", "success 107 127.0.0.1:7651", "failure 107 3",
                                        "success 17 ", "failure 107 3"}));
    EXPECT_EQ(login.GetT(), 1);

    // Nothing secret in a URL to this host, nor in the service's log.
    const std::string host = "nitrolane.test:" + std::to_string(m_service->Https());
    for (const std::string& request : sent) {
        const std::string line = request.substr(0, request.find("\r\n"));
        // Comparing the whole request line rules out a query string, where a password or token
        // could otherwise end up.
        EXPECT_EQ(line, "POST https://" + host + "/ope/service.php HTTP/1.1");
    }
    const std::string log = ReadFile(m_data / "service/service.log");
    // Checked before the searches for secrets, because an empty or missing log would pass all of
    // those.
    EXPECT_NE(log.find("POST /ope/service.php f=15 ok"), std::string::npos) << log;
    // "correct" catches a password that was cut or encoded at its space, and "b=" catches a logged
    // form body.
    for (const std::string& secret : {std::string(password), token, std::string("correct"), std::string("b=")})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST_F(ReferenceService, HttpsRefusesAWrongHostOrAnUnknownCertificate)
{
    // Each refused case changes one thing from the first. other.test resolves to the same address,
    // so it fails on the name and not on the lookup; stranger.pem holds the right name but another
    // key; the empty path leaves the system store, which does not know a self-signed test
    // certificate.
    struct Case
    {
        const char* name;
        const char* host;
        std::string caFile;
        bool answered;
    } cases[] = {
        {"trusted", "nitrolane.test", (s_root / "service.pem").string(), true},
        {"wrong host name", "other.test", (s_root / "service.pem").string(), false},
        {"unknown certificate", "nitrolane.test", (s_root / "stranger.pem").string(), false},
        {"system store", "nitrolane.test", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The CA file is static and shared by all connections, so it is set anew for each case
        // before the request is made.
        KavrinHttp::SetCAFile(c.caFile);
        KavrinHttp http(c.host, "3", "/ope/service.php");
        const std::string url =
            std::string("https://") + c.host + ":" + std::to_string(m_service->Https()) + "/ope/service.php";
        const std::string form = "b=" + SSEncDec_String2Blob("f|1|i|7|v|1.0.2|");
        // Sending succeeds in the refused cases too. The refusal appears only while the request is
        // pumped, as an error with a null response.
        ASSERT_TRUE(http.sendByPost(url.c_str(), form.c_str()));
        ASSERT_TRUE(Pump([&] { http.UpdateRequest(); }, [&] { return !http.IsInProgress(); }));
        EXPECT_EQ(http.IsErrorOccurred(), !c.answered);
        if (c.answered)
            EXPECT_EQ(std::string(http.GetResponse()).rfind("f|1|r|s|KavrinURL|", 0), 0u);
        else
            EXPECT_EQ(http.GetResponse(), nullptr);
    }
}

namespace {
// A signed-in player: its login and the components sharing its session.
struct Player
{
    KavrinLogin login;
    KavrinLeaderboard board;
    KavrinAcademy academy;
    KavrinUserFriend friends;
    KavrinMessage messages;
    Recorder recorder;

    // Takes the user id and token as the login holds them now, so it must follow a finished
    // sign-in. All components report to one recorder, whose last entry is therefore the player's
    // latest outcome.
    template <typename C> void Share(C& c)
    {
        c.SetUID(login.GetUID());
        c.SetSessionToken(login.GetSessionToken());
        c.RegisterObserver(&recorder);
    }
};
} // namespace

TEST_F(ReferenceService, ScoresFromTwoAccountsComeBackInOrder)
{
    Recorder configured;
    LoadConfiguration(configured);
    ASSERT_EQ(configured.calls, (std::vector<std::string>{"success 1 "}));
    auto signIn = [&](Player& p, const char* name) {
        p.login.RegisterObserver(&p.recorder);
        ASSERT_TRUE(p.login.sendRegister(name, "pw 12345", "x@example.test", "uk", 0, nullptr, 0, nullptr, 1));
        Settle(p.login);
        ASSERT_TRUE(p.login.SendLogin(name, "pw 12345", nullptr, 0, nullptr, "en", 1));
        Settle(p.login);
        ASSERT_TRUE(p.login.IsSignedIn());
        p.Share(p.board);
        p.Share(p.academy);
        p.Share(p.friends);
        p.Share(p.messages);
    };
    Player anna, bob;
    signIn(anna, "anna");
    signIn(bob, "bob");

    // Race times on track board 4 (type 2: the lowest is best), posted the
    // way the race-end screen does; anna's slower second time is not kept.
    std::string scores;
    // Builds the score list as text for the first sendHighScore overload; the next post uses the
    // overload that takes a single score.
    KavrinLeaderboard::addScoreEntry(scores, 65000, 4, 2, nullptr, 0);
    ASSERT_TRUE(anna.board.sendHighScore(scores.c_str()));
    Settle(anna.board);
    ASSERT_TRUE(anna.board.sendHighScore(70000, 4, 2));
    Settle(anna.board);
    EXPECT_EQ(anna.board.getCurrentPlayerLeaderboardPosition(), 1);
    ASSERT_TRUE(bob.board.sendHighScore(61234, 4, 2));
    Settle(bob.board);
    // 61234 is lower than 65000, so bob takes first place and anna drops to second, as her own
    // list shows below.
    EXPECT_EQ(bob.board.getCurrentPlayerLeaderboardPosition(), 1);

    ASSERT_TRUE(anna.board.sendRankGet(4, 0, 10, 2, true));
    Settle(anna.board);
    ASSERT_EQ(anna.board.getLeaderboardSize(), 2) << anna.recorder.calls.back();
    EXPECT_STREQ(anna.board.getLeaderboardEntryPlayerName(0), "bob");
    EXPECT_EQ(anna.board.getLeaderboardEntryPlayerScore(0), 61234);
    EXPECT_STREQ(anna.board.getLeaderboardEntryPlayerName(1), "anna");
    // Still 65000: the later 70000 was accepted as a request but did not replace the better time.
    EXPECT_EQ(anna.board.getLeaderboardEntryPlayerScore(1), 65000);
    EXPECT_STREQ(anna.board.getLeaderboardEntryPlayerCountry(1), "uk");
    EXPECT_EQ(anna.board.getCurrentPlayerLeaderboardPosition(), 2);
    EXPECT_EQ(anna.board.getCurrentPlayerLeaderboardScore(), 65000);
    ASSERT_TRUE(bob.board.sendRankGetAroundPlayer(4, 5, 2));
    Settle(bob.board);
    ASSERT_EQ(bob.board.getLeaderboardSize(), 2);
    // Entries are indexed from 0 but positions count from 1, so entry 1 holds position 2.
    EXPECT_EQ(bob.board.getLeaderboardEntryPlayerPosition(1), 2);

    // Friends: a request, its confirmation, then both lists; an invitation.
    ASSERT_TRUE(anna.friends.sendAddUserFriend("bob", nullptr, false));
    Settle(anna.friends);
    ASSERT_TRUE(bob.friends.sendConfirmUserFriend("anna", 1, false));
    Settle(bob.friends);
    ASSERT_TRUE(anna.friends.sendGetUserFriends(0, 0));
    Settle(anna.friends);
    ASSERT_EQ(anna.friends.GetFriendsCount(), 1) << anna.recorder.calls.back();
    EXPECT_STREQ(anna.friends.GetName(0), "bob");
    EXPECT_EQ(anna.friends.GetState(0), 1);
    ASSERT_TRUE(anna.messages.SendOnlineMessage("bob", 8, nullptr, nullptr, false));
    Settle(anna.messages);
    ASSERT_TRUE(bob.messages.SendGetMessageHeader(8, 0, 0, 10));
    Settle(bob.messages);
    ASSERT_EQ(bob.messages.getMsgListCount(), 1) << bob.recorder.calls.back();
    EXPECT_STREQ(bob.messages.getMsgSender(0), "anna");
    EXPECT_EQ(bob.messages.getMsgType(0), 8);

    // The weekly challenge: the chain against the service, then a time.
    struct Host final : KavrinAcademyHost
    {
        // The track count bounds the challenge track, which is checked below to lie between 1 and
        // 12.
        int GetTrackCount() const override { return 12; }
        int GetCarCount() const override { return 50; }
        void UpdateAcademyChallenge(const std::string& best, const std::string&, const std::string&, int track,
                                    int car) override
        {
            // Keeps the best time, track and car in one string; the other two texts are ignored.
            calls.push_back(best + " " + std::to_string(track) + " " + std::to_string(car));
        }
        void SetAcademyCar(int) override {}
        std::vector<std::string> calls;
    } host;
    ASSERT_TRUE(bob.academy.UploadScore(61234, 5));
    Settle(bob.academy);
    bob.academy.SetHost(&host);
    bob.academy.initAcademy();
    // Settle would return as soon as no single request is in progress; IsActive is waited on
    // instead because it covers the whole chain.
    ASSERT_TRUE(Pump([&] { bob.academy.Update(); }, [&] { return !bob.academy.IsActive(); }));
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_GE(bob.academy.m_currentWeek, 1);
    EXPECT_GE(bob.academy.m_challengeTrack, 1);
    EXPECT_LE(bob.academy.m_challengeTrack, 12);
    // The uploaded 61234 ms is 1 minute, 1 second and 234 ms, shown as 01:01.234.
    EXPECT_EQ(host.calls[0].rfind("01:01.234 ", 0), 0u) << host.calls[0];
    EXPECT_EQ(bob.academy.getCurrentPlayerLeaderboardPosition(), 1);
}
