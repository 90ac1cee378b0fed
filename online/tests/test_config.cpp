// The server configuration: "oconf.bar", the configuration answer's keys,
// the cache file's text and order, error 101, and the fall-back to the
// cache (refused for another game id or version).
#include "online/KavrinServerConfig.h"
#include "online/tests/OnlineTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

using onlinetest::FakeClock;
using onlinetest::Pump;
using onlinetest::Recorder;
using onlinetest::ScriptedServer;

namespace {
// Gives each test a fresh folder with "data" for oconf.bar and "save" for the cache file. The
// configuration's values belong to the process and not to an object, so they are reset before and
// after each test; otherwise one test's answer would make the next believe that it is loaded.
class ServerConfig : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_root.empty());
        std::filesystem::create_directories(m_root / "data");
        std::filesystem::create_directories(m_root / "save");
        KavrinSereverConfig::ResetProcessValues();
        // The closing slash is part of the folder text handed over.
        KavrinSereverConfig::SetFolders((m_root / "data").string() + "/", (m_root / "save").string() + "/");
    }
    void TearDown() override
    {
        KavrinSereverConfig::ResetProcessValues();
        KavrinHttp::SetCAFile("");
    }
    // Binary mode keeps the line ends as given. The temporary stream closes at the end of the
    // statement, so the file is complete before a configuration reads it.
    void WriteOconf(const std::string& text) { std::ofstream(m_root / "data/oconf.bar", std::ios::binary) << text; }
    // A missing file gives an empty text, which is how a test sees that no cache was written.
    std::string Read(const char* name)
    {
        std::ifstream in(m_root / "save" / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Runs the request until it is over, whether it succeeded, failed or fell back to the cache.
    void Settle(KavrinSereverConfig& config)
    {
        ASSERT_TRUE(Pump([&] { config.Update(); }, [&] { return !config.IsRequestInProgress(); }));
    }
    // One configuration request answered with the body given.
    std::vector<std::string> Ask(const std::string& answer, Recorder& recorder, const char* version = "1.0")
    {
        // The server comes first because its address goes into oconf.bar, and that file must exist
        // before the configuration is built. Server and configuration are gone on return; the
        // tests read the results through the static getters.
        ScriptedServer server;
        server.Serve({ScriptedServer::Answer(answer)});
        WriteOconf("KGI: 7\r\nConfigURL: " + server.Url("/ope/ServerConfig.php") + "\r\n");
        KavrinSereverConfig config(version);
        config.RegisterObserver(&recorder);
        // -2 is a status no test expects, so the 0 shows that the call wrote it.
        int status = -2;
        EXPECT_EQ(config.SendGetServerConfig(status), 1);
        EXPECT_EQ(status, 0);
        Settle(config);
        return server.Requests();
    }
    // The folder object must stay declared before m_root, which is initialised from it.
    onlinetest::TempFolder m_folder{"online_config"};
    std::filesystem::path m_root = m_folder.Path();
};

// KavrinURL comes twice and its first value wins. The first "type" is empty and does not count, so
// the later 1 is taken.
const char* kComplete = "f|1|r|s|KavrinURL|http://a.test/s.php|KavrinURL|http://b.test/|type||type|1|"
                        "KVPHPVerNo|3|configured|1|ChatDomain|chat|latest|2.0|";
} // namespace

TEST_F(ServerConfig, KeysFirstValueWinsAndTheCacheText)
{
    Recorder recorder;
    const auto requests = Ask(kComplete, recorder);
    ASSERT_EQ(requests.size(), 1u);
    const std::string& request = requests[0];
    EXPECT_EQ(request.find("&v="), std::string::npos);
    // The request text stands encoded between "?b=" and the next blank; decoded, its i|7 is the
    // KGI line of oconf.bar.
    const size_t b = request.find("?b=") + 3;
    EXPECT_EQ(SSEncDec_Blob2String(request.substr(b, request.find(' ', b) - b).c_str()), "f|1|i|7|v|1.0.2|");

    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"success 1 "}));
    EXPECT_TRUE(KavrinSereverConfig::IsLoaded());
    EXPECT_TRUE(KavrinSereverConfig::IsConfigured());
    EXPECT_EQ(KavrinSereverConfig::GetKavrinURL(), "http://a.test/s.php");
    EXPECT_EQ(KavrinSereverConfig::GetwebURLType(), "1");
    EXPECT_EQ(KavrinSereverConfig::GetPhpVer(), "3");
    // The key "configured" ends up in IsConfigured() and not among the values, so the cache text
    // below lacks it too.
    EXPECT_EQ(KavrinSereverConfig::GetValue("configured"), "");
    EXPECT_EQ(KavrinSereverConfig::GetKgi(), 7);

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The date is tm_year, counted from 1900, and tm_yday, counted from 0: 2 January 2011 would
    // read "111-1". The keys follow in byte order, capitals first, which puts KVPHPVerNo before
    // KavrinURL and "latest" and "type" last.
    EXPECT_EQ(Read("serverConfig.sav"), "GameVer: 1.0\r\nKGI: 7\r\nDate: " + std::to_string(local.tm_year) + "-" +
                                            std::to_string(local.tm_yday) +
                                            "\r\nChatDomain: chat\r\nKVPHPVerNo: 3\r\nKavrinURL: "
                                            "http://a.test/s.php\r\nlatest: 2.0\r\ntype: 1\r\n");
}

TEST_F(ServerConfig, IncompleteAnswersAndError101)
{
    {
        Recorder recorder;
        // The empty "type" leaves the answer incomplete: failure 40 and no cache file. The address
        // that did arrive is in force all the same.
        Ask("f|1|r|s|KavrinURL|http://a.test/|type||KVPHPVerNo|3|", recorder);
        EXPECT_EQ(recorder.calls, (std::vector<std::string>{"failure 1 40"}));
        EXPECT_FALSE(KavrinSereverConfig::IsLoaded());
        EXPECT_EQ(KavrinSereverConfig::GetKavrinURL(), "http://a.test/");
        EXPECT_EQ(Read("serverConfig.sav"), "");
    }
    KavrinSereverConfig::ResetProcessValues();
    {
        Recorder recorder;
        // An answer marked "e" fails with the server's own code, 101, but its two version values
        // are still taken.
        Ask("f|1|r|e|101|latest|2.1|min|1.5|", recorder);
        EXPECT_EQ(recorder.calls, (std::vector<std::string>{"failure 1 101"}));
        EXPECT_EQ(KavrinSereverConfig::GetGameLatestVersion(), "2.1");
        EXPECT_EQ(KavrinSereverConfig::GetGameMinVersion(), "1.5");
        EXPECT_FALSE(KavrinSereverConfig::IsLoaded());
    }
    KavrinSereverConfig::ResetProcessValues();
    {
        // A pair that would break the cache's lines is not taken.
        Recorder recorder;
        Ask("f|1|r|s|KavrinURL|http://a.test/|type|1|KVPHPVerNo|3|x|y\r\nKGI: 9|", recorder);
        // Written as it stands, this value would add a second KGI line to the cache, and that line
        // is what ties the cache to a game.
        EXPECT_EQ(KavrinSereverConfig::GetValue("x"), "");
        EXPECT_EQ(Read("serverConfig.sav").find("KGI: 9"), std::string::npos);
    }
}

TEST_F(ServerConfig, OconfLinesAndStatus)
{
    KavrinSereverConfig missing("1.0");
    int status = 0;
    // Without oconf.bar the request does not start: result 0 and status -1. An empty version,
    // below, gives the same.
    EXPECT_EQ(missing.SendGetServerConfig(status), 0);
    EXPECT_EQ(status, -1);

    WriteOconf("KGI :5\nKGI: 6\n\nKGI: 8\n");
    KavrinSereverConfig blank("1.0");
    // "KGI :5" has a blank before the colon and does not count as the key; the 8 after the empty
    // line does not replace the 6.
    EXPECT_EQ(KavrinSereverConfig::GetKgi(), 6);
    EXPECT_EQ(blank.GetServiceURL(), KavrinSereverConfig::kBuiltInURL);
    KavrinSereverConfig noVersion("");
    EXPECT_EQ(noVersion.SendGetServerConfig(status), 0);
    EXPECT_EQ(status, -1);
}

// The cache is produced once by a complete answer and then put back for each case, while the
// server cannot be reached. It may stand in only if its GameVer and KGI lines match the version
// and game now asking.
TEST_F(ServerConfig, FallsBackToTheCacheOfThisGameOnly)
{
    Recorder first;
    Ask(kComplete, first);
    ASSERT_TRUE(KavrinSereverConfig::IsLoaded());
    const std::string cache = Read("serverConfig.sav");

    struct Case
    {
        const char* name;
        const char* version;
        int kgi;
        bool cached;
        std::vector<std::string> calls;
    } cases[] = {
        {"same game", "1.0", 7, true, {"success 1 "}},
        {"no cache", "1.0", 7, false, {"network"}},
        {"other version", "1.1", 7, true, {"network"}},
        {"other game", "1.0", 8, true, {"network"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this reset the values of the case before would still count as loaded, and no
        // request would go out.
        KavrinSereverConfig::ResetProcessValues();
        std::filesystem::remove(m_root / "save/serverConfig.sav");
        if (c.cached)
            std::ofstream(m_root / "save/serverConfig.sav", std::ios::binary) << cache;
        // The port is free, so the connection fails and the cache is the sole source left.
        const int port = onlinetest::FreePort();
        WriteOconf("KGI: " + std::to_string(c.kgi) + "\nConfigURL: http://127.0.0.1:" + std::to_string(port) + "/c\n");
        KavrinSereverConfig config(c.version);
        Recorder recorder;
        config.RegisterObserver(&recorder);
        int status = -2;
        config.SendGetServerConfig(status);
        Settle(config);
        EXPECT_EQ(recorder.calls, c.calls);
        EXPECT_EQ(KavrinSereverConfig::IsLoaded(), c.calls[0] != "network");
        if (KavrinSereverConfig::IsLoaded()) {
            EXPECT_EQ(KavrinSereverConfig::GetKavrinURL(), "http://a.test/s.php");
            // Loaded once: a second request sends nothing.
            EXPECT_EQ(config.SendGetServerConfig(status), 1);
            EXPECT_EQ(status, 1);
            EXPECT_FALSE(config.IsRequestInProgress());
        }
    }
}

TEST_F(ServerConfig, TimedOutRequestUsesTheCache)
{
    Recorder first;
    Ask(kComplete, first);
    KavrinSereverConfig::ResetProcessValues();
    FakeClock clock;
    ScriptedServer server;
    // The server sends a status line and no more, so the answer stays incomplete.
    server.Serve({{{"HTTP/1.1 200 OK\r\n"}, false}});
    WriteOconf("KGI: 7\nConfigURL: " + server.Url() + "\n");
    KavrinSereverConfig config("1.0");
    Recorder recorder;
    config.RegisterObserver(&recorder);
    int status = -2;
    config.SendGetServerConfig(status);
    // The clock may move only once the request is receiving; this places the time-out within the
    // answer and not in the connecting.
    ASSERT_TRUE(onlinetest::UntilReceiving(config));
    clock.Advance(18001);
    // One step is enough to give up and take the cache, and the observer hears a plain success.
    config.Update();
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"success 1 "}));
    EXPECT_TRUE(KavrinSereverConfig::IsLoaded());
}
