// The multiplayer manager with the online provider, against the reference
// service (web functions and lobby, started here on free loopback ports):
// the connection started with the game's version, the sign-in chain to
// "loggin_success", a room created through the lobby with the room's track
// and the host's name, its lobby slot, and the room list; a room whose
// creator (a lobby client of the test's own, online_room_creator.py) goes
// before the race, taken over by the member the lobby names master.
#include "game/net/NetworkManager.h"
#include "game/net/rooms/CMatchingQuenlo.h"
#include "game/net/tests/MenuRecorder.h"

#include "engine/testing/ChildProcess.h"
#include "engine/testing/ReferenceService.h"
#include "engine/testing/TestPaths.h"
#include "game/base/GameIds.h"
#include "netlib/COnline.h"
#include "online/KavrinLogin.h"
#include "online/KavrinServerConfig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace fs = std::filesystem;

class OnlineGame : public net_test::MenuRecorder
{
public:
    std::string GameVersion() override { return "1.0"; }
    LocalPlayer GetLocalPlayer() override
    {
        LocalPlayer p;
        p.name = "Profile";
        p.carId = 7;
        p.decal = 2;
        return p;
    }
    std::string CarName(int carId) override { return "Car" + std::to_string(carId); }
    int CurrentMenu() override { return menu; }

    // The page the game shows: the multiplayer page unless a test says.
    int menu = MENU_MULTIPLAYER;
};

class NetworkOnline : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "nl-network-online-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        network = NetworkManager{};
        network.SetGameLink(&game);
        NetworkManager::SetPeerClock([this] { return m_peerNow; });
        CMatching::Destroy();
        CMatching::m_eventQueue.Clear();
        netlib::GetOnline()->SetIsOnlineGame(false);
        KavrinSereverConfig::ResetProcessValues();
    }
    void TearDown() override
    {
        network.TerminateConnection();
        CMatching::Destroy();
        CMatching::SetMatchingProvider(CMatching::MATCHING_PROVIDER_DEFAULT);
        CMatching::m_eventQueue.Clear();
        netlib::GetOnline()->SetIsOnlineGame(false);
        KavrinSereverConfig::ResetProcessValues();
        network = NetworkManager{};
        NetworkManager::SetPeerClock({});
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    // Frames of the game until done holds (a bound on a broken case, not a
    // time-out under test).
    bool Frames(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end)
        {
            if (done())
                return true;
            network.Update(16);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    NetworkManager& network = *NetworkManager::GetInstance();
    OnlineGame game;
    fs::path m_root;
    // The peers' clock of the manager's waits (ms), moved on by the tests.
    std::uint32_t m_peerNow = 1000;
};

} // namespace

TEST_F(NetworkOnline, SignsInCreatesARoomAndListsItThroughTheManager)
{
    travik::test::ReferenceService service(m_root / "service");
    ASSERT_GT(service.Http(), 0);
    const fs::path folder = m_root / "game";
    service.WriteGameFolder(folder);
    KavrinSereverConfig::SetFolders(folder.string() + "/", folder.string() + "/");

    // Without a sign-in the online provider refuses to.
    EXPECT_FALSE(network.SignInOnline("ann", "ann-secret-pw", false));
    network.InitConnection(3);
    EXPECT_TRUE(NetworkManager::IsOnlineProvider());
    EXPECT_TRUE(network.IsMultiplayer());
    EXPECT_EQ(CMatchingQuenlo::m_GameVersion, "1.0");
    CMatchingQuenlo* online = CMatchingQuenlo::GetOnline();
    ASSERT_NE(online, nullptr);
    // The player parameter waits in the provider: car 7, decal 2.
    EXPECT_EQ(online->GetPlayerParam(), "7 0 0 0 2 -1 0 0");
    ASSERT_TRUE(Frames([&] { return network.m_matchingReady; }));

    KavrinLogin* login = CMatchingQuenlo::GetKavrinLogin();
    ASSERT_TRUE(login->sendRegister("ann", "ann-secret-pw", "ann@example.test", "GB", 0, nullptr, 0, nullptr, 1));
    ASSERT_TRUE(Frames([&] { return !login->IsRequestInProgress(); }));
    ASSERT_TRUE(network.SignInOnline("ann", "ann-secret-pw", false));
    ASSERT_TRUE(Frames([&] { return network.m_signedIn; })) << (game.calls.empty() ? "" : game.calls.back());
    EXPECT_EQ(game.Count("loggin_success ann "), 1);
    EXPECT_EQ(network.m_currentLeaderboard, 2);
    EXPECT_EQ(network.LocalPlayerName(), "ann");

    // A room on track index 4 (the game's track 2); the lobby confirms it
    // and the manager shows the lobby with the host in slot 0.
    game.calls.clear();
    network.CreateRoom(4, false, false);
    EXPECT_EQ(network.m_roomTrackId, 2);
    ASSERT_TRUE(Frames([&] { return network.m_state == NetworkManager::STATE_IN_ROOM; }));
    EXPECT_EQ(game.Count("gotoLobby"), 1);
    EXPECT_TRUE(online->IsHost());
    network.UpdateSlot(0);
    EXPECT_TRUE(network.m_aiDriver);
    EXPECT_EQ(game.calls.back(), "Multiplayer_changeSlot 0 false ann Car7 true 4 0 false 0 1 false");

    // A search by the host's name lists it (an online room is created
    // locked, so the lobby's plain list leaves it out), with its track and
    // its host's name.
    game.calls.clear();
    network.SearchRoom("ann");
    EXPECT_EQ(online->GetMatchingState(), CMatchingQuenlo::STATE_SEARCHING);
    ASSERT_TRUE(Frames([&] { return game.Count("multi_initRoomSelection false") > 0; }));
    ASSERT_EQ(network.m_rooms.size(), 1u);
    EXPECT_EQ(network.m_rooms[0].attributes.GetAttributeInt(ROOM_ATTRIBUTE_INT_1), 4);
    std::uint8_t host[17] = {};
    network.m_rooms[0].attributes.GetAttributeBin(ROOM_ATTRIBUTE_BIN_3, host, 16);
    EXPECT_STREQ(reinterpret_cast<const char*>(host), "ann");
}

// The room page shows a member's name as whole as a name field holds it, so
// that "John_Doe" and "John_Dan" are told apart; a longer online nickname
// keeps its whole UTF-8 characters up to 12 bytes, and dots.
TEST_F(NetworkOnline, TheRoomPageShortensMembersNamesBetweenCharacters)
{
    CMatching::SetMatchingProvider(CMatching::MATCHING_PROVIDER_ONLINE);
    ASSERT_NE(CMatching::Get(), nullptr);
    std::vector<tMemberInfo>& members = CMatchingQuenlo::GetKavrinMPLobbyObserver()->Members();
    // Ten bytes at most, a name past seven shows six and dots: "a" and
    // two-byte letters, cut after "aÄÖ" (5 bytes), not inside "Ü".
    const std::string names[3] = {"Dana_K", "John_Doe", "a\u00c4\u00d6\u00dc\u00df\u00e4\u00f6\u00fc\u00ff\u00e9"};
    const std::string shown[3] = {"Dana_K", "John_D...", "a\u00c4\u00d6..."};
    members.assign(3, tMemberInfo{});
    for (int i = 0; i < 3; ++i)
    {
        std::snprintf(members[i].name, sizeof members[i].name, "%s", names[i].c_str());
        members[i].parameter = "7 0 0 0 2 -1 1 0";
    }
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(names[i]);
        game.calls.clear();
        network.UpdateSlot(i);
        EXPECT_EQ(game.Count("Multiplayer_changeSlot " + std::to_string(i) + " false " + shown[i] + " "), 1)
            << (game.calls.empty() ? "" : game.calls.back());
    }
    members.clear();
}

// Without a service: a guest that sees the host's start request in the
// host's lobby parameter waits 30 s for the race, then leaves with text
// 0x40072; the lobby's lost connection ends the connection outside a race.
TEST_F(NetworkOnline, AGuestWaitsForTheHostsStartAndALostLobbyEndsTheConnection)
{
    CMatching::SetMatchingProvider(CMatching::MATCHING_PROVIDER_ONLINE);
    ASSERT_NE(CMatching::Get(), nullptr);
    netlib::GetOnline()->SetIsOnlineGame(true);
    std::vector<tMemberInfo>& members = CMatchingQuenlo::GetKavrinMPLobbyObserver()->Members();
    members.assign(1, tMemberInfo{});
    members[0].parameter = "7 0 0 0 2 -1 1 0"; // ready, no start yet
    network.m_watchHostParameter = true;
    network.Update(16);
    EXPECT_EQ(network.m_autoStartCountdown, 0);
    members[0].parameter = "7 0 0 0 2 -1 1 1"; // the host asks for the start
    m_peerNow += 16;
    network.Update(16);
    // Seen in this frame, and the frame counts already (the peers' clock,
    // NetworkFlow.TheWatchdogsCountThePeersClockNotTheFrames).
    EXPECT_EQ(network.m_autoStartCountdown, NetworkManager::START_TIMEOUT_MS - 16);
    EXPECT_FALSE(network.m_watchHostParameter);
    CMatchingQuenlo::s_IsGameStarting = true;
    m_peerNow += 29000;
    network.Update(16);
    EXPECT_EQ(game.Count("showErrorMessage"), 0);
    m_peerNow += 1000;
    network.Update(16);
    EXPECT_EQ(game.Count("showErrorMessage #40072 Multi_menu"), 1);
    EXPECT_FALSE(CMatchingQuenlo::s_IsGameStarting);
    EXPECT_EQ(network.m_autoStartCountdown, 0);
    // A host never waits for itself.
    network.m_aiDriver = true;
    network.m_watchHostParameter = true;
    network.Update(16);
    EXPECT_EQ(network.m_autoStartCountdown, 0);

    game.calls.clear();
    CMatchingQuenlo::s_eventQueueQuenloInternal.AddEvent(CMatchingQuenlo::QUENLO_CONNECTION_LOST);
    network.Update(16);
    // Outside a race the menu goes back to the sign-in page with the reason.
    EXPECT_EQ(game.calls, std::vector<std::string>{"showErrorMessage #60107 menu_10"});
    EXPECT_EQ(network.m_terminations, 1);
    members.clear();
}

namespace
{

// The room's creator goes before the race, in the way named (see
// online_room_creator.py): "leave", "closed" (its game closed or its link
// lost) or "elsewhere" (it signed in elsewhere). The lobby pushes the same
// leave each time, naming the next member its master; that member, this
// game, takes the room over: its room's page shows anew ("gotoLobby", whose
// "Start" the page shows for "isHost"), the room's only place is its own,
// it drives the AI cars, it writes its name as the room's host in the
// room's game data, the lobby lists the room under its name, and its
// "Start" is taken as the master's launch (this service has no game server:
// the lobby's refusal for that, told on the room's page). When the player
// is on another page then (choosing a car), the room's page shows so once
// the multiplayer page is back.
class NetworkOnlineTakeOver : public NetworkOnline
{
protected:
    void Play(const std::string& way, bool onTheCarsPage = false)
    {
        SCOPED_TRACE(way);
        travik::test::ReferenceService service(m_root / "service");
        ASSERT_GT(service.Http(), 0);
        const fs::path folder = m_root / "game";
        service.WriteGameFolder(folder);
        KavrinSereverConfig::SetFolders(folder.string() + "/", folder.string() + "/");
        network.InitConnection(3);
        ASSERT_TRUE(Frames([&] { return network.m_matchingReady; }));
        KavrinLogin* login = CMatchingQuenlo::GetKavrinLogin();
        ASSERT_TRUE(login->sendRegister("bob", "bob-secret-pw", "bob@example.test", "GB", 0, nullptr, 0, nullptr, 1));
        ASSERT_TRUE(Frames([&] { return !login->IsRequestInProgress(); }));
        ASSERT_TRUE(network.SignInOnline("bob", "bob-secret-pw", false));
        ASSERT_TRUE(Frames([&] { return network.m_signedIn; }));
        CMatchingQuenlo* online = CMatchingQuenlo::GetOnline();
        ASSERT_NE(online, nullptr);

        // Anna's room as her game makes it: the sample track (index 0), AI
        // cars, her name as its host.
        CRoomAttributes attributes;
        attributes.SetAttributeInt(ROOM_ATTRIBUTE_INT_0, CMatching::kRoomMagic);
        attributes.SetAttributeInt(ROOM_ATTRIBUTE_INT_1, 0);
        attributes.SetAttributeInt(ROOM_ATTRIBUTE_INT_2, 0);
        attributes.SetAttributeInt(ROOM_ATTRIBUTE_INT_3, 1);
        std::uint8_t host[PlayerInfo::NAME_SIZE] = {'a', 'n', 'n', 'a'};
        attributes.SetAttributeBin(ROOM_ATTRIBUTE_BIN_3, host, PlayerInfo::NAME_SIZE);
        std::string block;
        for (const std::uint8_t byte : CMatchingQuenlo::PackBlock(attributes))
        {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", byte);
            block += two;
        }
        const fs::path talk = m_root / "creator";
        fs::create_directories(talk);
        travik::test::ChildProcess creator({travik::test::sourceDir() + "/game/net/tests/online_room_creator.py",
                                            std::to_string(service.Http()), std::to_string(service.Lobby()), block,
                                            way, talk.string()});
        ASSERT_EQ(creator.FirstLine().rfind("room=", 0), 0u) << creator.FirstLine();

        // Bob finds it and joins: anna's room, anna hosts it.
        network.SearchRooms();
        ASSERT_TRUE(Frames([&] { return network.m_rooms.size() == 1; }));
        EXPECT_EQ(network.m_rooms[0].masterName, "anna");
        game.calls.clear();
        network.JoinRoom(0);
        ASSERT_TRUE(Frames([&] { return network.m_state == NetworkManager::STATE_IN_ROOM; }));
        EXPECT_EQ(game.Count("gotoLobby"), 1);
        EXPECT_FALSE(network.m_isHost);
        EXPECT_FALSE(online->IsHost());
        EXPECT_EQ(game.Count("Multiplayer_changeSlot 0 false anna Car7 true 0 "), 1);
        EXPECT_FALSE(network.m_aiDriver);

        // Anna goes; bob's game takes the room over.
        if (onTheCarsPage)
            game.menu = MENU_MP_CAR_SELECTION;
        game.calls.clear();
        std::ofstream(talk / "go");
        ASSERT_TRUE(Frames([&] { return network.m_isHost; })) << "the room was not taken over";
        EXPECT_TRUE(online->IsHost());
        if (onTheCarsPage)
        {
            for (int i = 0; i < 10; ++i)
                network.Update(16);
            EXPECT_EQ(game.Count("gotoLobby"), 0) << "the room's page over the car's";
            game.menu = MENU_MULTIPLAYER;
            network.Update(16);
        }
        ASSERT_TRUE(Frames([&] { return game.Count("gotoLobby") > 0; })) << "the room's page anew";
        EXPECT_EQ(game.Count("gotoLobby"), 1);
        // The room's page's "Start" asks "isHost" and the room's server.
        EXPECT_TRUE(network.m_isHost);
        EXPECT_TRUE(netlib::GetOnline()->IsServer());
        EXPECT_TRUE(network.m_aiDriver);
        EXPECT_FALSE(network.m_watchHostParameter);
        ASSERT_EQ(CMatchingQuenlo::GetKavrinMPLobbyObserver()->Members().size(), 1u);
        EXPECT_EQ(game.Count("Multiplayer_changeSlot 0 false bob Car7 true 0 "), 1);
        EXPECT_EQ(game.Count("Multiplayer_changeSlot 1 true"), 1);

        // The lobby lists the room under bob's name, named after him now,
        // its game data naming him as its host, not anna.
        std::ofstream(talk / "list");
        ASSERT_TRUE(Frames([&] { return fs::exists(talk / "listed"); }));
        std::ifstream listed(talk / "listed");
        std::string name, master, data;
        int members = 0;
        listed >> name >> master >> members >> data;
        EXPECT_EQ(name + " " + master + " " + std::to_string(members), "bob bob 1");
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i + 1 < data.size(); i += 2)
            bytes.push_back(static_cast<std::uint8_t>(std::stoi(data.substr(i, 2), nullptr, 16)));
        const CRoomAttributes written = CMatchingQuenlo::UnpackBlock(bytes);
        char named[PlayerInfo::NAME_SIZE + 1] = {};
        written.GetAttributeBin(ROOM_ATTRIBUTE_BIN_3, reinterpret_cast<std::uint8_t*>(named), PlayerInfo::NAME_SIZE);
        EXPECT_STREQ(named, "bob");
        // The rest of the room as anna made it: its track, its AI cars.
        EXPECT_EQ(written.GetAttributeInt(ROOM_ATTRIBUTE_INT_1), 0);
        EXPECT_EQ(written.GetAttributeInt(ROOM_ATTRIBUTE_INT_3), 1);
        EXPECT_EQ(written.GetAttributeInt(ROOM_ATTRIBUTE_INT_0), CMatching::kRoomMagic);

        // Its "Start" (as the room's page's): the lobby takes the launch as
        // its master's and refuses it only for want of a game server.
        game.calls.clear();
        online->StartGame();
        network.AskStartGame(true);
        ASSERT_TRUE(Frames([&] { return game.Count("lobby_notice") > 0; }));
        EXPECT_EQ(game.Count("lobby_notice #40054"), 1);
        EXPECT_FALSE(network.m_startWaitArmed);
    }
};

} // namespace

TEST_F(NetworkOnlineTakeOver, TheMemberTheLobbyNamesHostsTheRoomWhenItsCreatorLeaves)
{
    Play("leave");
}

TEST_F(NetworkOnlineTakeOver, TheMemberTheLobbyNamesHostsTheRoomWhenItsCreatorsGameCloses)
{
    Play("closed", true);
}

TEST_F(NetworkOnlineTakeOver, TheMemberTheLobbyNamesHostsTheRoomWhenItsCreatorSignsInElsewhere)
{
    Play("elsewhere");
}
