// The multiplayer manager against a recording game: its per-frame events,
// states and watchdogs, the room's player records, the game messages as
// they travel (through the network library's wire format) and the car
// states of packet slot 3 between a server and two guests.
#include "game/base/GameClock.h"
#include "game/base/GameIds.h"
#include "game/net/GameMessages.h"
#include "game/net/NetworkManager.h"
#include "game/net/rooms/CMatchingLocal.h"
#include "game/net/rooms/CMatchingQuenlo.h"
#include "game/net/tests/MenuRecorder.h"
#include "game/testing/TestRoom.h"
#include "netlib/CMessaging.h"
#include "netlib/COnline.h"
#include "netlib/CPacketManager.h"
#include "netlib/IRoomMatching.h"
#include "netlib/NetBitStream.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace net_flow_test
{

// The game above the manager: records every callback and every car call.
class RecordingGame : public net_test::MenuRecorder
{
public:
    int CurrentMenu() override { return menu; }
    void LoadRaceMenu() override
    {
        ++raceLoads;
        menu = 24;
    }
    void EndTrackPreview() override { ++previewEnds; }
    bool InRace() override { return inRace; }
    bool RaceLoading() override { return loading; }
    void PauseRace(int reason) override { pauses.push_back(reason); }
    void PlayerDisconnected(const std::string& name) override { disconnected.push_back(name); }
    bool CarExists(int car) override { return car >= 0 && car < cars; }
    void RemoveCar(int car) override { removedCars.push_back(car); }
    void SetCarControlType(int car, int type) override { controlTypes[car] = type; }
    void BuildCarState(int car, NetCarStruct& to) override
    {
        to.m_posX.SetValue(100.0f * static_cast<float>(car) + 1.5f);
        to.m_velZ.SetValue(speed);
    }
    void BuildCarInput(int, NetCarStruct& to) override { to.m_actions.SetValue(buttons); }
    void ApplyCarStruct(int car, NetCarStruct& from) override
    {
        applied[car] = {from.m_posX.GetValue(), from.m_velZ.GetValue()};
    }
    void SetCurrentLap(int car, int lap) override { laps[car] = lap; }
    void SetNitroLevel(int car, int level) override { nitro[car] = level; }
    int RaceLapCount() override { return 3; }
    std::uint32_t GamePadActions() override { return buttons; }
    LocalPlayer GetLocalPlayer() override
    {
        LocalPlayer p;
        p.name = name;
        p.carId = 7;
        p.colors[0] = 0x112233;
        p.colors[1] = 0x445566;
        p.colors[2] = 0x778899;
        p.decal = 2;
        return p;
    }
    int CarClass(int carId) override { return carId / 10; }
    std::vector<int> CarsOfClasses(int low, int high) override
    {
        std::vector<int> out;
        for (int id : catalogue)
            if (id / 10 >= low && id / 10 <= high)
                out.push_back(id);
        return out;
    }

    int menu = 8;
    int raceLoads = 0;
    int previewEnds = 0;
    bool inRace = false;
    bool loading = false;
    int cars = 0;
    float speed = 0;
    std::uint32_t buttons = 0;
    std::string name = "Local";
    std::vector<int> catalogue;
    std::vector<int> pauses;
    std::vector<std::string> disconnected;
    std::vector<int> removedCars;
    std::map<int, int> controlTypes;
    std::map<int, std::pair<float, float>> applied;
    std::map<int, int> laps;
    std::map<int, int> nitro;
};

// A room of members around this device; the test moves between devices by
// changing the local id.
class Room : public netlib::IRoomMatching
{
public:
    Room() { netlib::SetRoomMatching(this); }
    ~Room() override { netlib::SetRoomMatching(nullptr); }
    int32_t GetMemberId() override { return local; }
    int32_t GetServerMemberId() override { return 1; }
    bool IsServer() override { return local == 1; }
    uint32_t GetRoomMask() override
    {
        uint32_t mask = 0;
        for (int m : members)
            mask |= GetMemberMask(m);
        return mask;
    }
    int local = 1;
    std::vector<int> members{1, 17, 33};
};

class NetworkFlow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        *NetworkManager::GetInstance() = NetworkManager{};
        CMatching::Destroy();
        netlib::SetRoomMatching(&room);
        network.SetGameLink(&game);
        netlib::GetOnline()->SetIsOnlineGame(true);
        netlib::GetOnline()->GetEventQueue().Clear();
        CMatching::m_eventQueue.Clear();
        CMatching::s_matchingProvider = CMatching::MATCHING_PROVIDER_LOCAL;
        RegisterGameMessages();
        netlib::CMessaging::Initialize();
        netlib::CMessaging::GetInstance()->ResetQueues(false);
        // Each test's senders start their serials anew.
        for (int member : {1, 17, 33, 44})
            netlib::CMessaging::GetInstance()->ForgetMember(member);
        GameClock::SetSource([this] { return now; });
        NetworkManager::SetPeerClock([this] { return now; });
    }
    void TearDown() override
    {
        NetworkManager::SetPeerClock({});
        GameClock::SetSource({});
        netlib::CMessaging::GetInstance()->ResetQueues(false);
        netlib::CMessaging::Terminate();
        CMatching::m_eventQueue.Clear();
        netlib::GetOnline()->GetEventQueue().Clear();
        netlib::GetOnline()->SetIsOnlineGame(false);
        CMatching::s_matchingProvider = CMatching::MATCHING_PROVIDER_DEFAULT;
        *NetworkManager::GetInstance() = NetworkManager{};
    }

    static void PostMatching(int event, int value = 0)
    {
        CMatching::m_eventQueue.AddEvent(event, &value, sizeof value);
    }
    // What this device's messaging puts in its packet to a member, parsed.
    static std::vector<std::unique_ptr<netlib::CMessage>> Sent(int to)
    {
        std::vector<std::unique_ptr<netlib::CMessage>> out;
        netlib::NetBitStream stream(8192);
        netlib::CMessaging::GetInstance()->WritePacketData(to, 1, stream);
        if (!stream.ReadBit())
            return out;
        while (stream.ReadBit())
        {
            netlib::CMessage* message = netlib::CMessage::Unserialize(stream);
            if (message == nullptr)
                break;
            out.emplace_back(message);
        }
        return out;
    }
    // Delivers messages as the member `from` sent them, in a packet from
    // `via` (the server that relays them; `from` itself when -1).
    void Deliver(int from, std::vector<netlib::CMessage*> messages, int via = -1)
    {
        net_test::DeliverMessages(from, messages, m_serial, m_sequence, via);
    }
    template <class T> static T* Make(const char* name) { return CreateGameMessage<T>(name); }

    NetworkManager& network = *NetworkManager::GetInstance();
    RecordingGame game;
    Room room;
    std::uint32_t now = 1000;
    // Far from the serials this device gives its own messages.
    uint32_t m_serial = 50000;
    uint32_t m_sequence = 0;
};

// --- events and states ---------------------------------------------------------

// Online a disconnect outside a race ends the connection, back to the
// sign-in; on the local network it is the room's creator's game gone (its
// link timed out), and a guest on the room's pages is told so and goes to
// the rooms, still on the network.
TEST_F(NetworkFlow, ADisconnectOutsideARaceEndsTheConnectionOnlineAndTheRoomOnTheLocalNetwork)
{
    CMatching::s_matchingProvider = CMatching::MATCHING_PROVIDER_ONLINE;
    network.m_state = NetworkManager::STATE_IN_ROOM;
    netlib::GetOnline()->GetEventQueue().AddEvent(netlib::COnline::EVENT_DISCONNECTED, nullptr, 0);
    PostMatching(CMatching::MATCHING_EVENT_ROOM_FULL);
    network.ProcessEvents();
    EXPECT_EQ(game.calls, std::vector<std::string>{"showErrorMessage #60107 menu_10"});
    EXPECT_EQ(network.m_terminations, 1);
    // The rest of the frame's events wait for the next frame.
    EXPECT_TRUE(CMatching::m_eventQueue.HasEventOccured(CMatching::MATCHING_EVENT_ROOM_FULL, false));
    CMatching::m_eventQueue.Clear();

    CMatching::s_matchingProvider = CMatching::MATCHING_PROVIDER_LOCAL;
    netlib::GetOnline()->SetIsOnlineGame(true);
    room.local = 17;
    game.calls.clear();
    network.m_state = NetworkManager::STATE_IN_ROOM;
    const int roomsLeft = network.m_roomsLeft;
    netlib::GetOnline()->GetEventQueue().AddEvent(netlib::COnline::EVENT_DISCONNECTED, nullptr, 0);
    network.ProcessEvents();
    std::erase_if(game.calls, [](const std::string& s) { return s.rfind("Multiplayer_changeSlot", 0) == 0; });
    EXPECT_EQ(game.calls,
              (std::vector<std::string>{"showErrorMessage #4006c Multi_menu", "multi_initRoomSelection true"}));
    EXPECT_EQ(network.m_terminations, 1) << "the local network's connection stays";
    EXPECT_EQ(network.m_roomsLeft - roomsLeft, 1);
    EXPECT_EQ(network.m_state, NetworkManager::STATE_SEARCHING);
    room.local = 1;

    // In a race the same loss pauses the race; while it loads, only after
    // it has loaded.
    game.calls.clear();
    game.inRace = true;
    game.loading = true;
    netlib::GetOnline()->SetIsOnlineGame(true);
    netlib::GetOnline()->GetEventQueue().AddEvent(netlib::COnline::EVENT_NO_CONNECTION_LEFT, nullptr, 0);
    network.Update(16);
    EXPECT_TRUE(game.pauses.empty());
    EXPECT_TRUE(network.m_lostLink);
    game.loading = false;
    network.Update(16);
    EXPECT_EQ(game.pauses, std::vector<int>{12});
    EXPECT_FALSE(network.m_lostLink);
}

TEST_F(NetworkFlow, MatchingEventsTable)
{
    struct Case
    {
        int event;
        int value;
        std::vector<std::string> calls;
        int state;
    };
    const Case cases[] = {
        {CMatching::MATCHING_EVENT_JOIN_FAILED, 0, {"showErrorMessage #40072 Multi_menu"}, NetworkManager::STATE_SEARCHING},
        {CMatching::MATCHING_EVENT_ROOM_FULL, 0, {"showErrorMessage #40041 Multi_menu"}, NetworkManager::STATE_IDLE},
        {CMatching::MATCHING_EVENT_SERVER_CHANGED, 0, {}, NetworkManager::STATE_IDLE},
        {CMatching::MATCHING_EVENT_ROOM_LOST, 0, {}, NetworkManager::STATE_FATAL},
        {CMatching::MATCHING_EVENT_ERROR, 77, {}, NetworkManager::STATE_FATAL},
    };
    for (const Case& c : cases)
    {
        game.calls.clear();
        network.m_state = NetworkManager::STATE_IDLE;
        PostMatching(c.event, c.value);
        network.ProcessEvents();
        std::erase_if(game.calls, [](const std::string& s) { return s.rfind("Multiplayer_changeSlot", 0) == 0; });
        EXPECT_EQ(game.calls, c.calls) << std::hex << c.event;
        EXPECT_EQ(network.m_state, c.state) << std::hex << c.event;
        EXPECT_FALSE(CMatching::m_eventQueue.HasEventOccured(c.event, false)) << "consumed";
    }
    EXPECT_EQ(network.m_lastMatchingError, 77);
    // The fatal state ends the connection with "Error" on the next frame.
    game.calls.clear();
    network.Update(16);
    EXPECT_EQ(game.calls, std::vector<std::string>{"showErrorMessage Error menu_10"});
    EXPECT_EQ(network.m_state, NetworkManager::STATE_IDLE);
}

TEST_F(NetworkFlow, TheHostLeavingTheLocalRoomIsShownBeforeItsRecordGoes)
{
    // On a race's results the room stays (below).
    game.menu = MENU_MP_RESULT;
    network.AddPlayer(1);
    network.AddPlayer(17);
    PostMatching(CMatching::MATCHING_EVENT_MEMBER_LEFT, 1);
    network.ProcessEvents();
    ASSERT_FALSE(game.calls.empty());
    EXPECT_EQ(game.calls.front(), "showErrorMessage #4006c Multi_menu");
    EXPECT_EQ(network.FindPlayer(1), nullptr);
    EXPECT_NE(network.FindPlayer(17), nullptr);
    // A guest leaving shows nothing.
    game.calls.clear();
    PostMatching(CMatching::MATCHING_EVENT_MEMBER_LEFT, 17);
    network.ProcessEvents();
    EXPECT_EQ(game.Count("showErrorMessage"), 0);
    EXPECT_EQ(network.GetPlayerCount(), 0);
}

// The player told that the room's creator left goes to the rooms' page;
// a game there leaves the room too (none is left behind that others find
// and nobody starts), while a race, from its loading to its results pages,
// keeps it: the member that took the room over hosts the race and, back on
// the room's page, the next one. A guest left without any link (the member
// that took the room over gone as well before its member table told this
// game) is out of the room the same way; a host left alone keeps its room.
TEST_F(NetworkFlow, TheRoomsCreatorLeavingTakesTheOthersOutOfTheRoomOutsideARace)
{
    const auto creatorLeft = [] { PostMatching(CMatching::MATCHING_EVENT_MEMBER_LEFT, 1); };
    const auto noLinkLeft = [] {
        netlib::GetOnline()->GetEventQueue().AddEvent(netlib::COnline::EVENT_NO_CONNECTION_LEFT, nullptr, 0);
    };
    struct Case
    {
        bool linksEnded;
        int local;
        int menu;
        bool inRace;
        bool told;
        bool leaves;
    } const cases[] = {{false, 17, MENU_MULTIPLAYER, false, true, true},
                       {false, 17, MENU_MP_CAR_SELECTION, false, true, true},
                       {false, 17, MENU_RACE_TRACK_PREVIEW, true, true, false},
                       {false, 17, MENU_RACE_NORMAL, true, true, false},
                       {false, 17, MENU_RACE_WIN, true, true, false},
                       {false, 17, MENU_MP_RESULT, false, true, false},
                       {true, 33, MENU_MULTIPLAYER, false, true, true},
                       {true, 33, MENU_MP_RESULT, false, false, false},
                       {true, 1, MENU_MULTIPLAYER, false, false, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.linksEnded ? "links ended" : "member 1 left") + " on member " +
                     std::to_string(c.local) + " in menu " + std::to_string(c.menu));
        network.ClearPlayerInfo();
        network.m_state = NetworkManager::STATE_IN_ROOM;
        room.local = c.local;
        const int roomsLeft = network.m_roomsLeft;
        game.menu = c.menu;
        game.inRace = c.inRace;
        game.calls.clear();
        network.AddPlayer(1);
        network.AddPlayer(17);
        c.linksEnded ? noLinkLeft() : creatorLeft();
        network.ProcessEvents();
        std::erase_if(game.calls, [](const std::string& s) { return s.rfind("Multiplayer_changeSlot", 0) == 0; });
        std::vector<std::string> expected;
        if (c.told)
            expected.push_back("showErrorMessage #4006c Multi_menu");
        if (c.leaves)
            expected.push_back("multi_initRoomSelection true");
        EXPECT_EQ(game.calls, expected);
        EXPECT_EQ(network.m_roomsLeft - roomsLeft, c.leaves ? 1 : 0);
        EXPECT_EQ(network.m_state, c.leaves ? NetworkManager::STATE_SEARCHING : NetworkManager::STATE_IN_ROOM);
    }
    // Both news of one departure: the room is left once.
    room.local = 17;
    game.menu = MENU_MULTIPLAYER;
    game.inRace = false;
    network.m_state = NetworkManager::STATE_IN_ROOM;
    int roomsLeft = network.m_roomsLeft;
    creatorLeft();
    network.ProcessEvents();
    noLinkLeft();
    network.ProcessEvents();
    EXPECT_EQ(network.m_roomsLeft - roomsLeft, 1);
    // A guest leaving takes nobody out.
    network.m_state = NetworkManager::STATE_IN_ROOM;
    network.AddPlayer(33);
    roomsLeft = network.m_roomsLeft;
    PostMatching(CMatching::MATCHING_EVENT_MEMBER_LEFT, 33);
    network.ProcessEvents();
    EXPECT_EQ(network.m_roomsLeft, roomsLeft);
    EXPECT_EQ(network.m_state, NetworkManager::STATE_IN_ROOM);
}

// The room's creator goes while a guest shows the race's results (out of
// the race state), with nobody else linked: the page keeps its rows, and
// once the player is off it the rooms show, told why; "Main menu" there
// (which leaves the room) tells nothing more.
TEST_F(NetworkFlow, ACreatorGoneOnTheResultsSendsTheGuestLeftAloneToTheRoomsOnceOffThem)
{
    for (const bool backToTheRoom : {true, false})
    {
        SCOPED_TRACE(backToTheRoom ? "back to the room" : "main menu");
        network.ClearPlayerInfo();
        network.m_state = NetworkManager::STATE_IN_ROOM;
        room.local = 17;
        game.menu = MENU_MP_RESULT;
        game.inRace = false;
        network.AddPlayer(1);
        network.AddPlayer(17);
        const int roomsLeft = network.m_roomsLeft;
        netlib::GetOnline()->GetEventQueue().AddEvent(netlib::COnline::EVENT_DISCONNECTED, nullptr, 0);
        network.ProcessEvents();
        network.Update(16);
        EXPECT_EQ(network.m_roomsLeft, roomsLeft) << "the results keep their rows";
        EXPECT_EQ(network.GetPlayerCount(), 2);
        EXPECT_TRUE(network.RoomEndedOnResults());
        EXPECT_EQ(network.m_terminations, 0);
        if (!backToTheRoom)
            network.LeaveRoom();
        game.menu = MENU_MULTIPLAYER;
        game.calls.clear();
        const int roomsLeftOff = network.m_roomsLeft;
        network.Update(16);
        std::erase_if(game.calls, [](const std::string& s) { return s.rfind("Multiplayer_changeSlot", 0) == 0; });
        if (backToTheRoom)
        {
            EXPECT_EQ(game.calls,
                      (std::vector<std::string>{"showErrorMessage #4006c Multi_menu", "multi_initRoomSelection true"}));
            EXPECT_EQ(network.m_roomsLeft - roomsLeftOff, 1);
        }
        else
        {
            EXPECT_TRUE(game.calls.empty());
            EXPECT_EQ(network.m_roomsLeft, roomsLeftOff);
        }
        EXPECT_FALSE(network.RoomEndedOnResults());
    }
    room.local = 1;
}

// The waits for peers count the peers' clock (real time in the game), not
// the frames' game time: frames of any length while it stands still end no
// wait, so a game stepped faster than real time never gives up on a peer
// that lives by real time.
TEST_F(NetworkFlow, TheWatchdogsCountThePeersClockNotTheFrames)
{
    // A join that does not reach the lobby in 30 s.
    network.m_state = NetworkManager::STATE_JOINING;
    network.m_connectTimer = 0;
    network.Update(16);
    network.Update(60000);
    EXPECT_EQ(network.m_terminations, 0);
    EXPECT_EQ(network.m_state, NetworkManager::STATE_JOINING);
    now += 30000;
    network.Update(16);
    EXPECT_EQ(network.m_terminations, 0);
    now += 1;
    network.Update(16);
    EXPECT_EQ(network.m_terminations, 1);
    EXPECT_EQ(game.Count("showErrorMessage #60107 menu_10"), 1);
    EXPECT_EQ(network.m_state, NetworkManager::STATE_IDLE);

    // A start that does not load the race in 30 s.
    game.calls.clear();
    now += 50000;
    network.Update(16);
    network.AskStartGame(true);
    network.Update(60000);
    EXPECT_EQ(network.m_terminations, 1);
    now += 29999;
    network.Update(16);
    EXPECT_EQ(network.m_terminations, 1);
    EXPECT_TRUE(network.m_startWaitArmed);
    now += 1;
    network.Update(16);
    EXPECT_EQ(network.m_terminations, 2);
    EXPECT_FALSE(network.m_startWaitArmed);
    EXPECT_EQ(game.Count("showErrorMessage #60107 menu_10"), 1);

    // Peers silent for more than 40 s in a loaded race; the game's own
    // clock running ahead does not count.
    game.inRace = true;
    network.m_lastPeerDataTime = now;
    std::uint32_t gameNow = now;
    GameClock::SetSource([&gameNow] { return gameNow; });
    for (int frame = 0; frame < 10; ++frame)
    {
        gameNow += 60000;
        network.Update(60000);
    }
    EXPECT_TRUE(game.pauses.empty());
    now += 40000;
    network.Update(16);
    EXPECT_TRUE(game.pauses.empty());
    now += 1;
    network.Update(16);
    EXPECT_EQ(game.pauses, std::vector<int>{12});
    EXPECT_EQ(network.m_terminations, 3);
    EXPECT_EQ(network.m_lastPeerDataTime, 0u);
}

TEST_F(NetworkFlow, TheSearchStepListsNewRoomsAndJoinsBySearch)
{
    // A join with no listed room shows the failure.
    network.JoinRoom(-1);
    EXPECT_EQ(game.Count("showErrorMessage #40072 Multi_menu"), 1);
    EXPECT_NE(network.m_state, NetworkManager::STATE_JOINING);
    // Play now with an empty list when the search ends.
    game.calls.clear();
    network.m_state = NetworkManager::STATE_SEARCHING;
    network.m_playNowPending = true;
    PostMatching(CMatching::MATCHING_EVENT_NO_ROOM_FOUND);
    network.Update(16);
    EXPECT_EQ(game.Count("multi_initRoomSelection true"), 1);
    EXPECT_EQ(game.Count("play_now_success false"), 1);
    EXPECT_FALSE(network.m_playNowPending);
}

// --- players -------------------------------------------------------------------------

// Every cut of a name keeps whole UTF-8 characters: this player's long name
// in its record, the name it sends to the room (a full 16-byte field) and a
// peer's name that fills its field.
// The names are two-byte characters behind an "a", so that each byte cut
// falls inside a character.
TEST_F(NetworkFlow, NamesAreCutBetweenUtf8Characters)
{
    const std::string aUmlauts = "a\u00c4\u00d6\u00dc\u00df\u00e4\u00f6\u00fc"; // 15 bytes
    room.local = 17;
    game.name = aUmlauts + "\u00ff"; // 17 bytes
    ASSERT_TRUE(network.AddPlayer(17, false));
    EXPECT_EQ(network.FindPlayer(17)->GetName(), "a\u00c4\u00d6\u00dc\u00df\u00e4...");

    // Asked for its values, it sends the name cut to the field's 16 bytes.
    auto* ask = Make<MsgGetLobbyUserInfo>("MsgGetLobbyUserInfo");
    ask->SetI32(0, 17);
    Deliver(1, {ask});
    network.Update(16);
    std::string sent;
    for (const auto& m : Sent(1))
        if (auto* info = dynamic_cast<MsgLobbyUserInfo*>(m.get()))
            sent.assign(reinterpret_cast<const char*>(info->Bytes_()),
                        strnlen(reinterpret_cast<const char*>(info->Bytes_()), 16));
    EXPECT_EQ(sent, aUmlauts);

    // A peer's name of eight two-byte characters fills its field without a
    // terminator: the record keeps the seven that fit in 15 bytes.
    ASSERT_TRUE(network.AddPlayer(33, false));
    auto* info = Make<MsgLobbyUserInfo>("MsgLobbyUserInfo");
    std::memcpy(info->Bytes_(), "\u00c4\u00d6\u00dc\u00df\u00e4\u00f6\u00fc\u00ff", 16);
    Deliver(33, {info}, 1);
    network.Update(16);
    EXPECT_EQ(network.FindPlayer(33)->GetName(), "\u00c4\u00d6\u00dc\u00df\u00e4\u00f6\u00fc");
}

TEST_F(NetworkFlow, PlayerRecords)
{
    room.local = 17;
    game.name = "ABCDEFGHIJKLMNOP"; // 16 characters
    EXPECT_TRUE(network.AddPlayer(17, false));
    EXPECT_FALSE(network.AddPlayer(17, false));
    EXPECT_EQ(network.GetPlayerCount(), 1);
    EXPECT_EQ(network.FindPlayer(17)->GetName(), "ABCDEFGHIJKL...");
    EXPECT_EQ(network.FindPlayer(17)->m_carId, 7);
    // A remote member is asked for its values.
    EXPECT_TRUE(network.AddPlayer(33, false));
    int asked = 0;
    for (const auto& m : Sent(1))
        if (m->m_typeName == "MsgGetLobbyUserInfo")
            asked = static_cast<MsgGetLobbyUserInfo*>(m.get())->GetI32(0);
    EXPECT_EQ(asked, 33);
    EXPECT_FALSE(network.AddPlayer(0, false));

    // Removal while the race loads waits for the race to load.
    network.AddPlayer(5);
    network.AddPlayer(9);
    const int members[4] = {17, 33, 5, 9};
    for (int i = 0; i < 4; ++i)
        network.FindPlayer(members[i])->m_carIndex = i + 1;
    network.AddAIPlayer(40)->m_carIndex = 5;
    game.cars = 6;
    game.inRace = true;
    game.loading = true;
    EXPECT_TRUE(network.RemovePlayer(33));
    EXPECT_NE(network.FindPlayer(33), nullptr);
    network.InitRaceResult();
    game.loading = false;
    game.menu = 28;
    network.Update(16);
    EXPECT_EQ(network.FindPlayer(33), nullptr);
    EXPECT_EQ(game.removedCars, std::vector<int>{2});
    EXPECT_EQ(game.disconnected.size(), 1u);
    // The cars after the removed one close up.
    EXPECT_EQ(network.FindPlayer(17)->m_carIndex, 1);
    EXPECT_EQ(network.FindPlayer(5)->m_carIndex, 2);
    EXPECT_EQ(network.FindPlayer(9)->m_carIndex, 3);
    EXPECT_EQ(network.GetPlayerInfo(3)->m_carIndex, 4);
}

TEST_F(NetworkFlow, AFinishedHostHandsTheAICarsToTheLowestUnfinishedMember)
{
    room.local = 17;
    network.m_aiEnabled = true;
    for (int m : {1, 33, 17})
        network.AddPlayer(m);
    network.FindPlayer(1)->m_aiDriver = true;
    network.AddAIPlayer(50)->m_carIndex = 3;
    game.cars = 4;
    network.FindPlayer(1)->m_finished = true;
    network.CheckHostForAI();
    EXPECT_TRUE(network.FindPlayer(17)->m_aiDriver);
    EXPECT_FALSE(network.FindPlayer(33)->m_aiDriver);
    EXPECT_TRUE(network.m_aiDriver);
    EXPECT_EQ(game.controlTypes[3], 1);
}

// The host finishes while the guest races on: the AI cars go to the guest
// (the host's race clock has stopped) and the host mirrors them from then
// on; the guest's laps and finishes of them count on the host.
TEST_F(NetworkFlow, AHostThatFinishesHandsTheAICarsOverAndTakesTheNewDriversReports)
{
    room.local = 1;
    room.members = {1, 17};
    game.cars = 3;
    game.menu = 28;
    network.m_aiEnabled = true;
    network.AddPlayer(1)->m_carIndex = 0;
    network.AddPlayer(17)->m_carIndex = 1;
    // As the race load leaves them: the host drives the AI cars.
    network.m_aiDriver = true;
    network.FindPlayer(1)->m_aiDriver = true;
    network.AddAIPlayer(9)->m_carIndex = 2;
    network.InitRaceResult();
    // The host's own finish, as its race's end records it.
    network.ReceiveCompleteRace(60000, 1, false);
    EXPECT_FALSE(network.m_aiDriver);
    EXPECT_TRUE(network.FindPlayer(17)->m_aiDriver);
    EXPECT_EQ(game.controlTypes[2], 3);
    auto* lap = Make<MsgSetLap>("MsgSetLap");
    lap->SetWord(0, 2);
    lap->SetWord(1, 2);
    auto* total = Make<MsgTotalTime>("MsgTotalTime");
    total->SetWord(0, -2);
    total->SetWord(1, 75000);
    Deliver(17, {lap, total});
    network.ProcessMessages();
    EXPECT_EQ(game.laps[2], 2);
    EXPECT_EQ(network.m_results[1].m_racerId, -2);
    EXPECT_EQ(network.m_results[1].m_time, 75000);
}

// Two players' finishes reach each game in its own order: its own at once,
// the other's over the network, possibly after its own. Whatever the order,
// once both are in exactly one game drives the AI cars still on the road,
// the game of the player who finished last (the later time), so that they
// reach the line and get their times. (A game whose own finish came first
// handed the cars to the other, taken for still racing, whose game had
// finished already and never took them: nobody drove them any more.)
TEST_F(NetworkFlow, OnceEveryFinishIsInTheLastToFinishDrivesTheAICars)
{
    struct Finish
    {
        int racer;
        int time;
    };
    const struct
    {
        const char* view;
        int local;
        Finish first;
        Finish second;
        bool drives;
    } cases[] = {
        // The guest finishes first: the host keeps the cars.
        {"host, the guest's finish first", 1, {17, 28875}, {1, 30360}, true},
        {"host, the guest's finish after its own", 1, {1, 30360}, {17, 28875}, true},
        {"guest, its own finish first", 17, {17, 28875}, {1, 30360}, false},
        // The host finishes first: they go to the guest, who keeps them.
        {"host, its own finish first", 1, {1, 28000}, {17, 30000}, false},
        {"guest, the host's finish first", 17, {1, 28000}, {17, 30000}, true},
        {"guest, the host's finish after its own", 17, {17, 30000}, {1, 28000}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.view);
        network = NetworkManager{};
        network.SetGameLink(&game);
        game.controlTypes.clear();
        room.local = c.local;
        room.members = {1, 17};
        game.cars = 3;
        game.inRace = true;
        game.menu = 28;
        network.m_aiEnabled = true;
        network.AddPlayer(1)->m_carIndex = 0;
        network.AddPlayer(17)->m_carIndex = 1;
        // As the race load leaves them: the host drives the AI cars.
        network.m_aiDriver = c.local == 1;
        network.FindPlayer(1)->m_aiDriver = true;
        network.AddAIPlayer(9)->m_carIndex = 2;
        network.InitRaceResult();
        for (const Finish& f : {c.first, c.second})
            network.ReceiveCompleteRace(f.time, f.racer, f.racer != c.local);
        EXPECT_EQ(network.m_aiDriver, c.drives);
        // A car this game drives is the AI's (1), one it mirrors the
        // network's (3); one never handed keeps the type it loaded with.
        if (game.controlTypes.count(2) > 0)
            EXPECT_EQ(game.controlTypes[2], c.drives ? 1 : 3);
        else
            EXPECT_EQ(c.local == 1, c.drives) << "kept by the game it loaded on";
    }
}

// The guest's game ends in the race: the room removes it (the race pauses,
// its row shows it gone). The host races on alone: the silence watchdog has
// no peer left to wait for, so the connection and the host's own record
// stay, and the host's finish reaches its results.
TEST_F(NetworkFlow, AHostWhoseLastPeerLeftRacesOnToItsOwnFinish)
{
    room.local = 1;
    game.inRace = true;
    game.menu = 28;
    game.cars = 2;
    network.AddPlayer(1)->m_carIndex = 0;
    network.AddPlayer(17)->m_carIndex = 1;
    network.InitRaceResult();
    // The guest's last car state.
    network.m_lastPeerDataTime = now;
    PostMatching(CMatching::MATCHING_EVENT_MEMBER_LEFT, 17);
    network.Update(16);
    EXPECT_EQ(game.pauses, std::vector<int>{12});
    EXPECT_EQ(game.removedCars, std::vector<int>{1});
    now += 60000;
    network.Update(16);
    EXPECT_EQ(network.m_terminations, 0);
    EXPECT_EQ(game.pauses.size(), 1u);
    network.ReceiveCompleteRace(90000, 1, false);
    EXPECT_EQ(network.m_results[0].m_racerId, 1);
    EXPECT_EQ(network.m_results[0].m_time, 90000);
    EXPECT_EQ(network.m_results[1].m_racerId, 17);
    EXPECT_EQ(network.m_results[1].m_time, 0);
}

// The room's creator finishes and leaves while the member that took the room
// over races on: its car and its result stay through the race and its
// results; back on the room's page it is gone, so that the page lists the
// players that are there and the next race loads no one who left. There a
// member who leaves goes at once, whatever it did in the last race.
TEST_F(NetworkFlow, ARacerWhoLeftAfterItsFinishGoesOnceTheRaceIsOver)
{
    room.local = 17;
    room.members = {1, 17};
    game.inRace = true;
    game.menu = MENU_RACE_NORMAL;
    game.cars = 2;
    for (int member : {1, 17})
    {
        PlayerInfo* record = network.AddPlayer(member);
        record->m_carIndex = member == 1 ? 0 : 1;
        record->m_carId = 7;
    }
    network.InitRaceResult();
    network.ReceiveCompleteRace(60000, 1, true);
    PostMatching(CMatching::MATCHING_EVENT_MEMBER_LEFT, 1);
    network.Update(16);
    EXPECT_NE(network.FindPlayer(1), nullptr);
    EXPECT_TRUE(game.removedCars.empty());
    EXPECT_EQ(network.m_roomsLeft, 0);
    // The race's results page.
    network.ReceiveCompleteRace(70000, 17, false);
    game.inRace = false;
    game.menu = MENU_MP_RESULT;
    network.Update(16);
    EXPECT_NE(network.FindPlayer(1), nullptr);
    EXPECT_EQ(network.m_results[0].m_racerId, 1);
    // Back on the room's page.
    game.menu = MENU_MULTIPLAYER;
    game.calls.clear();
    network.Update(16);
    EXPECT_EQ(network.FindPlayer(1), nullptr);
    ASSERT_EQ(network.GetPlayerCount(), 1);
    EXPECT_EQ(network.GetPlayerInfo(0)->m_memberId, 17);
    EXPECT_EQ(game.Count("Multiplayer_changeSlot 1 true"), 1) << "the second place is empty";
    EXPECT_EQ(network.m_roomsLeft, 0);

    network.AddPlayer(33)->m_finished = true;
    PostMatching(CMatching::MATCHING_EVENT_MEMBER_LEFT, 33);
    network.Update(16);
    EXPECT_EQ(network.FindPlayer(33), nullptr);
}

// The server as the packet layer sees it from a guest: every packet but the
// ones it loses is acknowledged at once, by a packet of its own.
class AcknowledgingServer : public netlib::IPacketLink
{
public:
    AcknowledgingServer() { netlib::CPacketManager::SetLink(this); }
    ~AcknowledgingServer() override { netlib::CPacketManager::SetLink(nullptr); }
    bool IsConnected(int32_t member) override { return member == 1; }
    std::vector<int32_t> GetSendList() override { return {1}; }
    bool Send(uint8_t, int32_t, const uint8_t* bytes, int32_t length) override
    {
        netlib::NetBitStream sent(4096);
        sent.SetBuffer(bytes, static_cast<uint32_t>(length));
        netlib::CPacketManager::tPacketMgrHeader header;
        netlib::CPacketManager::ReadHeader(sent, header);
        if (lose-- > 0 || !acknowledge)
            return true;
        netlib::CPacketManager::tPacketMgrHeader answer;
        answer.sequence = ++m_sequence;
        answer.lastReceived = header.sequence;
        answer.ackBits = 1;
        answer.sender = 1;
        answer.destination = 17;
        answer.slotBitMap = netlib::CPacketManager::GetSlotBitMap();
        netlib::NetBitStream stream(64);
        netlib::CPacketManager::WriteHeader(stream, answer);
        for (int slot = 0; slot < netlib::PACKET_SLOT_COUNT; ++slot)
            stream.WriteBit(0);
        netlib::CPacketManager::GetInstance()->PacketReceiverCallback(1, stream.GetData(),
                                                                       static_cast<int32_t>(stream.GetSizeBytes()));
        return true;
    }
    int lose = 0;
    bool acknowledge = true;

private:
    uint32_t m_sequence = 0;
};

// A guest whose game ends the connection right after its finish (its player
// left the results page at once): the finish still reaches the server, sent
// again when its first packet is lost; an unreachable server does not hold
// the end for longer than the limit.
TEST_F(NetworkFlow, EndingTheConnectionFirstDeliversAFinishJustSent)
{
    room.local = 17;
    room.members = {1, 17};
    netlib::CPacketManager::Initialize();
    {
        AcknowledgingServer server;
        server.lose = 1;
        ASSERT_TRUE(SendGameWordsMessage("MsgTotalTime", 17, 61000));
        const std::uint64_t packed = netlib::CMessaging::GetInstance()->GetCounters().packed;
        const auto start = std::chrono::steady_clock::now();
        network.TerminateConnection();
        EXPECT_EQ(netlib::CMessaging::GetInstance()->GetSendQueueSize(), 0u);
        // Lost once, then sent again once the packet layer gave it up.
        EXPECT_EQ(netlib::CMessaging::GetInstance()->GetCounters().packed - packed, 2u);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(NetworkManager::DELIVERY_LIMIT_MS));

        server.acknowledge = false;
        ASSERT_TRUE(SendGameWordsMessage("MsgTotalTime", 17, 62000));
        const auto again = std::chrono::steady_clock::now();
        EXPECT_FALSE(network.DeliverPendingMessages());
        EXPECT_LT(std::chrono::steady_clock::now() - again,
                  std::chrono::milliseconds(NetworkManager::DELIVERY_LIMIT_MS + 1000));
        netlib::CMessaging::GetInstance()->ResetQueues(false);
    }
    netlib::CPacketManager::Terminate();
}

TEST_F(NetworkFlow, AIPickDrawsFromTheHumansClassesAndAddsNoneWithoutCandidates)
{
    int count = -1;
    std::int32_t cars[NetworkManager::MAX_AI] = {};
    network.AddPlayer(1)->m_carId = 21;
    network.AddPlayer(17)->m_carId = 35;
    network.InitAICars(count, cars);
    EXPECT_EQ(count, 0); // an empty catalogue
    game.catalogue = {11, 22, 25, 31, 47};
    network.InitAICars(count, cars);
    ASSERT_EQ(count, 4); // six places, two humans
    for (int i = 0; i < count; ++i)
        EXPECT_TRUE(cars[i] == 22 || cars[i] == 25 || cars[i] == 31) << cars[i];
}

// The menus' Start asks whether this device hosts the room: its creator
// does from the room's creation on (before any race was loaded), a member
// that joined does not.
TEST_F(NetworkFlow, TheRoomsCreatorHostsItBeforeAnyRaceAndAJoinerDoesNot)
{
    network.CreateRoom(0, false, true);
    EXPECT_TRUE(network.m_isHost);
    tRoomInfo listed;
    listed.roomId = 7;
    listed.memberCount = 1;
    listed.attributes.SetAttributeInt(ROOM_ATTRIBUTE_INT_1, 0);
    network.m_rooms = {listed};
    network.JoinRoom(0);
    EXPECT_FALSE(network.m_isHost);
}

// Out of its room the creator hosts nothing and drives no AI car, and a
// weekly challenge is raced in no room at all: the race scene reads these
// flags when it loads, and a race played alone once took the host's part.
TEST_F(NetworkFlow, ACreatorThatLeftItsRoomOrRacesAloneHostsNothing)
{
    network.CreateRoom(0, false, true);
    ASSERT_TRUE(network.m_isHost);
    ASSERT_TRUE(network.m_aiDriver);
    network.LeaveRoom();
    EXPECT_FALSE(network.m_isHost);
    EXPECT_FALSE(network.m_aiDriver);
    network.CreateRoom(0, false, true);
    network.InitAcademyRace();
    EXPECT_FALSE(network.m_isHost);
    EXPECT_FALSE(network.m_aiDriver);
}

TEST_F(NetworkFlow, RoomsWithATrackOutsideTheTableOrFullOrPrivateAreNotListed)
{
    auto roomOf = [](int id, int track, int members, int privateFlag) {
        tRoomInfo r;
        r.roomId = id;
        r.memberCount = members;
        r.attributes.SetAttributeInt(ROOM_ATTRIBUTE_INT_1, track);
        r.attributes.SetAttributeInt(ROOM_ATTRIBUTE_INT_2, privateFlag);
        return r;
    };
    network.m_rooms = {roomOf(1, 3, 2, 0), roomOf(2, 12, 1, 0), roomOf(3, -1, 1, 0),
                       roomOf(4, 0, 6, 0), roomOf(5, 11, 5, 0), roomOf(6, 2, 1, 1)};
    network.RemovePrivateAndFullRooms();
    std::vector<int64_t> ids;
    for (const tRoomInfo& r : network.m_rooms)
        ids.push_back(r.roomId);
    EXPECT_EQ(ids, (std::vector<int64_t>{1, 5}));
}

// No lobby lists the rooms of the local network: a room's row keeps the
// host's name its announcement gives, shortened past nine bytes.
TEST_F(NetworkFlow, ALocalRoomIsListedUnderTheNameItsAnnouncementGives)
{
    auto* local = dynamic_cast<CMatchingLocal*>(CMatching::Get());
    ASSERT_NE(local, nullptr);
    const char* const names[2] = {"Dana_K", "Johnathan_Doe"};
    for (int i = 0; i < 2; ++i)
    {
        CRoomAttributes attributes;
        attributes.SetAttributeInt(ROOM_ATTRIBUTE_INT_1, 3);
        std::uint8_t host[16] = {};
        std::memcpy(host, names[i], std::strlen(names[i]));
        attributes.SetAttributeBin(ROOM_ATTRIBUTE_BIN_3, host, sizeof host);
        netlib::CNetworkId id;
        id.m_udpAddress[0] = 127;
        id.m_udpAddress[3] = static_cast<std::uint8_t>(1 + i);
        id.m_udpPort = 40001;
        id.m_flags = netlib::CNetworkId::FLAG_UDP;
        local->AddServer(1, id, 2, attributes.GetValues());
    }
    const std::vector<std::vector<NetFlashValue>> rows = network.RoomListRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0].text, "Dana_K");
    EXPECT_EQ(rows[1][0].text, "Johnatha...");
    EXPECT_EQ(rows[0][3].number, 2);
    CMatching::Destroy();
}

// The room's track attribute is the menus' track index; the race loads the
// game's track id of it. Values outside the table make no room.
TEST_F(NetworkFlow, TheTrackAttributeMapsToTheGamesTrackIdBothWays)
{
    const int ids[NetworkManager::TRACKS] = {1, 3, 6, 4, 2, 8, 9, 5, 7, 12, 11, 10};
    for (int index = 0; index < NetworkManager::TRACKS; ++index)
    {
        network.CreateRoom(index, false, false);
        EXPECT_EQ(network.m_trackIndex, index);
        EXPECT_EQ(network.m_roomTrackId, ids[index]) << index;
        EXPECT_EQ(NetworkManager::TrackIndexOfId(ids[index]), index);
    }
    for (int id : {0, 13, -1})
        EXPECT_EQ(NetworkManager::TrackIndexOfId(id), -1) << id;
    game.calls.clear();
    for (int index : {-1, 12, 1000})
    {
        network.m_state = NetworkManager::STATE_IDLE;
        network.CreateRoom(index, false, false);
        EXPECT_EQ(network.m_state, NetworkManager::STATE_IDLE) << index;
        EXPECT_EQ(network.m_roomTrackId, 10) << index;
        EXPECT_EQ(NetworkManager::TrackIdOfIndex(index), -1);
    }
    EXPECT_EQ(game.Count("showErrorMessage #40072"), 3);
}

// --- messages ------------------------------------------------------------------------

TEST_F(NetworkFlow, TheHostsRaceLoadLoopsBackAndLoadsEveryPeerAlike)
{
    game.catalogue = {31};
    network.CreateRoom(4, false, true);
    network.AddPlayer(1)->m_carId = 30;
    network.AddPlayer(17)->m_carId = 30;
    network.LoadRace();
    auto sent = Sent(17);
    std::erase_if(sent, [](const auto& m) { return m->m_typeName != "MsgLoadRace"; });
    ASSERT_EQ(sent.size(), 1u);
    auto* load = dynamic_cast<MsgLoadRace*>(sent[0].get());
    ASSERT_NE(load, nullptr);
    // Members 1 and 17, slots 0 and 1, four AI cars of id 31 (hand-written
    // little-endian bytes).
    const std::uint8_t expected[40] = {1, 17, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 4, 0, 0, 0, 31, 0, 0, 0,
                                       31, 0, 0, 0, 31, 0, 0, 0, 31, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(load->Bytes_(), load->Bytes_() + 40),
              std::vector<std::uint8_t>(expected, expected + 40));
    // The host's own copy comes back through the send queue.
    netlib::CMessaging::GetInstance()->ProcessSendQueue();
    network.ProcessMessages();
    EXPECT_EQ(game.raceLoads, 1);
    EXPECT_EQ(network.GetAIPlayerCount(), 4);
    EXPECT_TRUE(network.m_isHost);
    EXPECT_TRUE(network.m_aiDriver);
    EXPECT_EQ(network.m_results[2].m_racerId, -2);

    // A guest takes the same message from the host.
    room.local = 17;
    network.ClearPlayerInfo();
    network.AddPlayer(1);
    network.AddPlayer(17);
    network.m_aiDriver = false;
    Deliver(1, {sent[0]->Duplicate()});
    network.ProcessMessages();
    EXPECT_EQ(game.raceLoads, 2);
    EXPECT_EQ(network.GetAIPlayerCount(), 4);
    EXPECT_FALSE(network.m_aiDriver);
    EXPECT_TRUE(network.FindPlayer(1)->m_aiDriver);
    EXPECT_EQ(network.FindPlayer(17)->m_gridSlot, 1);
}

// On a poor network the host's record can reach a guest after the race
// load: the load's list of racers is the race's, so the guest counts the
// same two humans as the host, numbers the AI cars as the host does (the
// host's first AI car, racer -2, is "AI 1" on both), and the host's finish
// gets its row.
TEST_F(NetworkFlow, AGuestThatHasNotHeardOfTheHostYetTakesTheRacersFromTheLoad)
{
    network.m_formatAIRacerName = [](int number) { return "AI " + std::to_string(number); };
    room.local = 17;
    network.AddPlayer(17);
    auto* load = Make<MsgLoadRace>("MsgLoadRace");
    load->SetU8(game_messages::LOAD_RACE_MEMBERS, 1);
    load->SetU8(game_messages::LOAD_RACE_MEMBERS + 1, 17);
    load->SetU8(game_messages::LOAD_RACE_SLOTS + 1, 1);
    load->SetI32(game_messages::LOAD_RACE_AI_COUNT, 4);
    for (int i = 0; i < 4; ++i)
        load->SetI32(game_messages::LOAD_RACE_AI_CARS + 4 * i, 31);
    Deliver(1, {load});
    network.ProcessMessages();
    ASSERT_EQ(game.raceLoads, 1);
    EXPECT_EQ(network.GetPlayerCount(), 2);
    ASSERT_NE(network.FindPlayer(1), nullptr);
    EXPECT_EQ(network.FindPlayer(1)->m_gridSlot, 0);
    EXPECT_EQ(network.FindPlayer(17)->m_gridSlot, 1);
    EXPECT_EQ(network.GetAIPlayerCount(), 4);
    // The host's AI car -2 finishes, then the host.
    network.ReceiveCompleteRace(37672, -2, true);
    network.ReceiveCompleteRace(39806, 1, true);
    network.SortResults();
    EXPECT_EQ(network.m_results[0].m_racerId, -2);
    EXPECT_STREQ(network.m_results[0].m_name, "AI 1");
    EXPECT_EQ(network.m_results[1].m_racerId, 1);
    EXPECT_EQ(network.m_results[1].m_time, 39806);
}

// The rows are listed alike on every device whatever the order the
// finishes and the leavings came in: the finished by time, then the racers
// still on their way (the humans, then the AI cars by number), then those
// that left, then the empty rows. (Two guests' pages once listed a leaver
// and an AI car still racing in opposite places.)
TEST_F(NetworkFlow, EveryOrderOfFinishesAndLeavingsListsTheRowsAlike)
{
    network.m_formatAIRacerName = [](int number) { return "AI " + std::to_string(number); };
    room.local = 33;
    struct Event
    {
        int racer;
        int time; // 0: the racer left
    };
    std::vector<Event> events = {{1, 0}, {17, 30000}, {-4, 29000}, {-3, 31000}};
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.racer < b.racer; });
    int orders = 0;
    do
    {
        for (std::size_t seen = 1; seen <= events.size(); ++seen)
        {
            network.ClearPlayerInfo();
            for (int member : {1, 17, 33})
                network.AddPlayer(member);
            network.AddAIPlayer(40);
            network.AddAIPlayer(41);
            network.InitRaceResult();
            for (std::size_t e = 0; e < seen; ++e)
                network.ReceiveCompleteRace(events[e].time, events[e].racer, true);
            network.SortResults();
            std::vector<int> listed;
            for (const auto& row : network.m_results)
                listed.push_back(row.m_racerId);
            // What the events so far give, by the rule above.
            std::vector<Event> in(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(seen));
            const auto timeOf = [&](int racer) {
                for (const Event& event : in)
                    if (event.racer == racer)
                        return event.time;
                return -1;
            };
            std::vector<int> finished, racing, left;
            for (int racer : {1, 17, 33, -3, -4})
                (timeOf(racer) > 0 ? finished : timeOf(racer) == 0 ? left : racing).push_back(racer);
            std::sort(finished.begin(), finished.end(), [&](int a, int b) { return timeOf(a) < timeOf(b); });
            std::vector<int> expected = finished;
            expected.insert(expected.end(), racing.begin(), racing.end());
            expected.insert(expected.end(), left.begin(), left.end());
            expected.push_back(-1);
            ASSERT_EQ(listed, expected) << "after " << seen << " events of order " << orders;
        }
        ++orders;
    } while (std::next_permutation(events.begin(), events.end(),
                                   [](const Event& a, const Event& b) { return a.racer < b.racer; }));
    EXPECT_EQ(orders, 24);
}

TEST_F(NetworkFlow, ARaceLoadFromAGuestOrWithTooManyAICarsIsBounded)
{
    room.local = 1;
    network.AddPlayer(1);
    network.AddPlayer(17);
    auto* forged = Make<MsgLoadRace>("MsgLoadRace");
    forged->SetI32(game_messages::LOAD_RACE_AI_COUNT, 2);
    Deliver(17, {forged});
    network.ProcessMessages();
    EXPECT_EQ(game.raceLoads, 0);

    room.local = 17;
    auto* big = Make<MsgLoadRace>("MsgLoadRace");
    big->SetI32(game_messages::LOAD_RACE_AI_COUNT, 1000000);
    Deliver(1, {big});
    network.ProcessMessages();
    EXPECT_EQ(game.raceLoads, 1);
    EXPECT_EQ(network.GetAIPlayerCount(), 4); // six places, two humans
}

// Online the game server (member 1) serves the race and relays every
// message, but the lobby room's master hosts it: a guest takes the race load
// only from the member bound to the master's lobby record by the id the game
// server gave it, and only once that binding is known.
class OnlineRaceFlow : public NetworkFlow
{
protected:
    void SetUp() override
    {
        NetworkFlow::SetUp();
        CMatching::SetMatchingProvider(CMatching::MATCHING_PROVIDER_ONLINE);
        online = dynamic_cast<CMatchingQuenlo*>(CMatching::Get());
        ASSERT_NE(online, nullptr);
        // The game phase: this guest is member 33 of the game server.
        CMatchingQuenlo::s_IsGameStarting = true;
        online->SetMemberId(33);
        auto& members = CMatchingQuenlo::GetKavrinMPLobbyObserver()->Members();
        members.assign(2, tMemberInfo{});
        std::snprintf(members[0].name, sizeof members[0].name, "anna");
        std::snprintf(members[1].name, sizeof members[1].name, "bob");
    }
    void TearDown() override
    {
        CMatchingQuenlo::s_IsGameStarting = false;
        CMatching::Destroy();
        NetworkFlow::TearDown();
    }
    // The lobby's records bound to the game's member ids (as the replicated
    // names bind them): the master anna is 17, bob (this game) 33.
    static void Bind()
    {
        auto& members = CMatchingQuenlo::GetKavrinMPLobbyObserver()->Members();
        members[0].memberId = 17;
        members[1].memberId = 33;
    }
    static MsgLoadRace* Load()
    {
        auto* load = Make<MsgLoadRace>("MsgLoadRace");
        load->SetU8(game_messages::LOAD_RACE_MEMBERS, 17);
        load->SetU8(game_messages::LOAD_RACE_MEMBERS + 1, 33);
        load->SetU8(game_messages::LOAD_RACE_SLOTS + 1, 1);
        return load;
    }
    CMatchingQuenlo* online = nullptr;
};

TEST_F(OnlineRaceFlow, TheRaceLoadIsTakenFromTheRoomsMasterOnlyNotFromTheGameServerOrAnotherMember)
{
    network.AddPlayer(17);
    network.AddPlayer(33);
    network.AddPlayer(49);
    // Before the master's record is bound nobody's load counts.
    Deliver(17, {Load()}, 1);
    network.ProcessMessages();
    EXPECT_EQ(game.raceLoads, 0);
    EXPECT_EQ(NetworkManager::HostMemberId(), -1);
    Bind();
    EXPECT_EQ(NetworkManager::HostMemberId(), 17);
    // The game server's own, and another member's, relayed by the server.
    Deliver(1, {Load()});
    Deliver(49, {Load()}, 1);
    network.ProcessMessages();
    EXPECT_EQ(game.raceLoads, 0);
    // The master's.
    Deliver(17, {Load()}, 1);
    network.ProcessMessages();
    EXPECT_EQ(game.raceLoads, 1);
    EXPECT_EQ(network.FindPlayer(33)->m_gridSlot, 1);
    // The master drives the AI cars; this guest does not.
    EXPECT_TRUE(network.FindPlayer(17)->m_aiDriver);
    EXPECT_FALSE(network.FindPlayer(33)->m_aiDriver);
    EXPECT_FALSE(network.m_aiDriver);
    EXPECT_FALSE(network.m_isHost);
    // The race's start time, likewise the master's word alone.
    const auto start = [](int time) {
        auto* m = Make<MsgStartRace>("MsgStartRace");
        m->SetI32(0, time);
        return m;
    };
    Deliver(49, {start(555)}, 1);
    Deliver(1, {start(666)});
    network.ProcessMessages();
    EXPECT_EQ(network.m_raceStartTime, -1);
    Deliver(17, {start(777)}, 1);
    network.ProcessMessages();
    EXPECT_EQ(network.m_raceStartTime, 777);
}

// The master drives the AI cars; the game server relays their states to the
// guests in its slot-3 data (no other member's cars, then the AI cars).
TEST_F(OnlineRaceFlow, AGuestTakesTheAICarsAsTheGameServerRelaysThemAndFromNobodyElse)
{
    Bind();
    game.menu = 28;
    game.cars = 3;
    network.AddPlayer(17)->m_carIndex = 1;
    network.AddPlayer(33)->m_carIndex = 0;
    network.AddAIPlayer(9)->m_carIndex = 2;
    // Written as the game server writes it (its room holds members 1, 17
    // and 33).
    const auto relayed = [&](float x) {
        auto stream = std::make_unique<netlib::NetBitStream>(2048);
        netlib::IRoomMatching* provider = netlib::GetRoomMatching();
        netlib::SetRoomMatching(&room);
        room.local = 1;
        stream->WriteByte(0, 8);
        stream->WriteByte(1, 8);
        NetCarStruct ai;
        ai.m_posX.SetValue(x);
        ai.Serialize(*stream, 33, 1);
        netlib::SetRoomMatching(provider);
        return stream;
    };
    auto fromOther = relayed(7.5f);
    network.ReadPacketData(49, 1, *fromOther);
    EXPECT_EQ(game.applied.count(2), 0u);
    auto fromServer = relayed(42.5f);
    network.ReadPacketData(1, 1, *fromServer);
    EXPECT_EQ(fromServer->GetError(), 0u);
    EXPECT_FLOAT_EQ(game.applied[2].first, 42.5f);
}

TEST_F(OnlineRaceFlow, AGuestsReadyCheckPassesOnceEveryMembersValuesAndTheHostAreKnown)
{
    // Its own record (its values at once), then the master's without them.
    network.AddPlayer(33, false);
    network.AddPlayer(17, false);
    EXPECT_EQ(network.m_state, NetworkManager::STATE_ONLINE_READY_CHECK);
    network.FindPlayer(17)->m_carId = 30;
    network.CheckQuenloReadyToLoad();
    EXPECT_FALSE(network.FindPlayer(33)->m_readyToLoad) << "the host is not known yet";
    Bind();
    network.CheckQuenloReadyToLoad();
    EXPECT_EQ(network.m_state, NetworkManager::STATE_IDLE);
    EXPECT_TRUE(network.FindPlayer(33)->m_readyToLoad);
    // A guest never sends the race load itself.
    network.LoadOnlineRaceWhenReady();
    EXPECT_EQ(game.raceLoads, 0);
}

// The game server drops what a member says until it has let the member in,
// so the first ask for the master's values can vanish; and the room's join
// can come after the check began. Frame after frame the guest asks again
// (once a second) and its check passes once the values and the host are in.
TEST_F(OnlineRaceFlow, AGuestWhoseFirstAskWasLostAsksAgainAndItsReadyCheckGoesOnFrameByFrame)
{
    const auto asks = [] {
        std::vector<int> about;
        for (const auto& m : Sent(1))
            if (auto* ask = dynamic_cast<MsgGetLobbyUserInfo*>(m.get()))
                about.push_back(ask->GetI32(0));
        return about;
    };
    network.AddPlayer(33, false);
    network.AddPlayer(17, false);
    EXPECT_EQ(asks(), std::vector<int>{17}); // dropped by the server
    PostMatching(CMatching::MATCHING_EVENT_LOCAL_PLAYER_JOINED);
    Bind();
    network.Update(16);
    now += 500;
    network.Update(16);
    EXPECT_TRUE(asks().empty()) << "not again within the second";
    now += 500;
    network.Update(16);
    EXPECT_EQ(asks(), std::vector<int>{17});
    EXPECT_FALSE(network.FindPlayer(33)->m_readyToLoad);
    // The master's answer.
    auto* info = Make<MsgLobbyUserInfo>("MsgLobbyUserInfo");
    std::memcpy(info->Bytes_(), "anna", 4);
    info->SetI32(16, 30);
    Deliver(17, {info}, 1);
    network.Update(16);
    EXPECT_EQ(network.FindPlayer(17)->m_carId, 30);
    EXPECT_TRUE(network.FindPlayer(33)->m_readyToLoad);
    bool readySent = false;
    for (const auto& m : Sent(1))
        readySent = readySent || dynamic_cast<MsgLobbyReady*>(m.get()) != nullptr;
    EXPECT_TRUE(readySent);
    now += 5000;
    network.Update(16);
    EXPECT_TRUE(asks().empty()) << "nothing more to ask";
}

TEST_F(NetworkFlow, LapNitroAndTimeMessagesComeOnlyFromWhoDrivesTheCar)
{
    room.local = 17;
    game.cars = 4;
    game.menu = 28;
    int index = 0;
    for (int m : {1, 17, 33})
        network.AddPlayer(m)->m_carIndex = index++;
    network.FindPlayer(1)->m_aiDriver = true;
    network.AddAIPlayer(9)->m_carIndex = 3;
    network.InitRaceResult();
    auto lap = [&](int car, int value) {
        auto* m = Make<MsgSetLap>("MsgSetLap");
        m->SetWord(0, car);
        m->SetWord(1, value);
        return m;
    };
    auto total = [&](int racer, int ms) {
        auto* m = Make<MsgTotalTime>("MsgTotalTime");
        m->SetWord(0, racer);
        m->SetWord(1, ms);
        return m;
    };
    // The client hears the server only: the host's own car, its AI car
    // within the lap count and past it.
    Deliver(1, {lap(0, 2), lap(3, 3), lap(3, 4), total(-3, 61000), total(33, 1000)});
    network.ProcessMessages();
    EXPECT_EQ(game.laps[0], 2); // the host's car
    EXPECT_EQ(game.laps[3], 3); // lap 4 is past the race's 3 laps + 1
    EXPECT_EQ(network.m_results[0].m_racerId, -3);
    EXPECT_EQ(network.m_results[0].m_time, 61000);
    // Member 33's time sent by the host is refused.
    EXPECT_FALSE(network.FindPlayer(33)->m_finished);
}

// A racer's own lap, nitro level and finish are taken only within what
// the race can produce: its laps (a finish starts the one past the last),
// the gauge's levels, no lap faster than any track allows.
TEST_F(NetworkFlow, ARacersOwnLapNitroAndFinishAreBoundedByTheRace)
{
    room.local = 1;
    game.cars = 2;
    game.menu = 28;
    network.AddPlayer(1)->m_carIndex = 0;
    network.AddPlayer(33)->m_carIndex = 1;
    network.InitRaceResult();
    // The three kinds are two words each.
    auto words = [&](const char* kind, int first, int second) {
        auto* m = dynamic_cast<GameBytesMessage<8>*>(netlib::CMessage::CreateMessage(kind, true));
        m->SetWord(0, first);
        m->SetWord(1, second);
        return static_cast<netlib::CMessage*>(m);
    };
    // Lap (car 0 = its own, then the lap), nitro (level, car 0), time
    // (racer, ms): none of these, from member 33 about its own car.
    Deliver(33, {words("MsgSetLap", 0, 1000000), words("MsgSetLap", 0, 5), words("MsgSetLap", 0, -2),
                 words("MsgSetNitroLevel", 12345, 0), words("MsgSetNitroLevel", 3, 0),
                 words("MsgSetNitroLevel", -2, 0), words("MsgTotalTime", 33, 1),
                 words("MsgTotalTime", 33, 29999)});
    network.ProcessMessages();
    EXPECT_EQ(game.laps.count(1), 0u);
    EXPECT_EQ(game.nitro.count(1), 0u);
    EXPECT_FALSE(network.FindPlayer(33)->m_finished);
    // The race's own values are taken.
    Deliver(33, {words("MsgSetLap", 0, 4), words("MsgSetNitroLevel", 2, 0), words("MsgSetNitroLevel", -1, 0),
                 words("MsgTotalTime", 33, 30000)});
    network.ProcessMessages();
    EXPECT_EQ(game.laps[1], 4); // the finish of a 3-lap race
    EXPECT_EQ(game.nitro[1], -1);
    EXPECT_TRUE(network.FindPlayer(33)->m_finished);
}

TEST_F(NetworkFlow, TheServerAnswersSyncPingsInRoundsOfTen)
{
    room.local = 1;
    network.AddPlayer(17);
    auto ping = [&] {
        auto* m = Make<MsgSyncPing>("MsgSyncPing");
        m->SetI32(0, 17);
        return m;
    };
    Deliver(17, {ping()});
    network.ProcessMessages();
    PlayerInfo* record = network.FindPlayer(17);
    EXPECT_EQ(record->m_pingCountdown, 10);
    record->m_pingTable[9] = 40;
    Deliver(17, {ping()});
    network.ProcessMessages();
    EXPECT_EQ(record->m_pingCountdown, 9);
    EXPECT_EQ(record->m_pingTable[9], 20);
    // A ping naming a member without a record is dropped.
    auto* stray = Make<MsgSyncPing>("MsgSyncPing");
    stray->SetI32(0, 44);
    Deliver(44, {stray});
    network.ProcessMessages();
    EXPECT_EQ(network.FindPlayer(44), nullptr);
}

// --- slot 3 --------------------------------------------------------------------------------

TEST_F(NetworkFlow, CarStatesTravelThroughTheServerToEveryGuest)
{
    game.menu = 28;
    game.cars = 3;
    // Three devices, each with its records; car index = position in the race.
    NetworkManager devices[3];
    RecordingGame games[3];
    const int ids[3] = {1, 17, 33};
    for (int d = 0; d < 3; ++d)
    {
        devices[d].SetGameLink(&games[d]);
        games[d].menu = 28;
        games[d].cars = 3;
        games[d].speed = 10.0f * static_cast<float>(d + 1);
        // A structure belongs to the device that made it.
        room.local = ids[d];
        for (int m = 0; m < 3; ++m)
        {
            // Each device's own car is its car 0.
            devices[d].AddPlayer(ids[m])->m_carIndex = m == d ? 0 : (m < d ? m + 1 : m);
        }
    }
    // Each device refreshes its own car.
    for (int d = 0; d < 3; ++d)
    {
        room.local = ids[d];
        devices[d].UpdateNetworkPlayerCar(16, reinterpret_cast<RaceCar*>(&games[d]));
    }
    // Guests to the server: one structure, no AI.
    for (int d : {1, 2})
    {
        room.local = ids[d];
        netlib::NetBitStream stream(2048);
        ASSERT_TRUE(devices[d].WritePacketData(1, 1, stream));
        room.local = 1;
        devices[0].ReadPacketData(ids[d], 1, stream);
        EXPECT_EQ(stream.GetError(), 0u);
        EXPECT_EQ(stream.GetReadCursor(), stream.GetWriteCursor());
    }
    const int car17OnServer = devices[0].FindPlayer(17)->m_carIndex;
    EXPECT_FLOAT_EQ(games[0].applied[car17OnServer].second, 20.0f);
    // The server to guest 17: the count 2, then 1's and 33's structures.
    room.local = 1;
    netlib::NetBitStream stream(2048);
    ASSERT_TRUE(devices[0].WritePacketData(17, 1, stream));
    room.local = 17;
    devices[1].ReadPacketData(1, 1, stream);
    EXPECT_EQ(stream.GetReadCursor(), stream.GetWriteCursor());
    EXPECT_FLOAT_EQ(games[1].applied[devices[1].FindPlayer(1)->m_carIndex].second, 10.0f);
    EXPECT_FLOAT_EQ(games[1].applied[devices[1].FindPlayer(33)->m_carIndex].second, 30.0f);
    EXPECT_EQ(games[1].applied.count(0), 0u) << "its own car is never overwritten";
    // Outside the race nothing is written.
    games[0].menu = 8;
    room.local = 1;
    netlib::NetBitStream none(256);
    EXPECT_FALSE(devices[0].WritePacketData(17, 2, none));
}

// The silence watchdog runs on the peers' 32-bit clock across its wrap:
// a car state arriving the moment it reads 0 still counts as heard, and
// the race ends 40 s of silence later, not never.
TEST_F(NetworkFlow, TheSilenceWatchdogCountsAcrossThePeersClockWrap)
{
    game.menu = 28;
    game.cars = 2;
    game.inRace = true;
    NetworkManager guest;
    RecordingGame guestGame;
    guest.SetGameLink(&guestGame);
    guestGame.menu = 28;
    guestGame.cars = 2;
    room.local = 17;
    guest.AddPlayer(17)->m_carIndex = 0;
    guest.AddPlayer(1)->m_carIndex = 1;
    room.local = 1;
    network.AddPlayer(1)->m_carIndex = 0;
    network.AddPlayer(17)->m_carIndex = 1;
    now = 0xFFFFFFFFu - 999;
    network.Update(16);
    now = 0;
    room.local = 17;
    guest.UpdateNetworkPlayerCar(16, reinterpret_cast<RaceCar*>(&guestGame));
    netlib::NetBitStream stream(2048);
    ASSERT_TRUE(guest.WritePacketData(1, 1, stream));
    room.local = 1;
    network.ReadPacketData(17, 1, stream);
    ASSERT_EQ(stream.GetError(), 0u);
    network.Update(16);
    EXPECT_TRUE(game.pauses.empty());
    now += 40000;
    network.Update(16);
    EXPECT_TRUE(game.pauses.empty());
    now += 2;
    network.Update(16);
    EXPECT_EQ(game.pauses, std::vector<int>{12});
    EXPECT_EQ(network.m_terminations, 1);
}

// The silence watchdog hears the peers in every packet they send, not only
// in the car states of this game's driving page: a guest whose page shows
// no car states (a crash or a jump, or the driving page while the host's
// race is over and its end pages and results send no car) for longer than
// the watchdog's 40 s of real time (a slow machine's frames) races on while
// the host's packets come in; once they stop, the watchdog ends the race's
// link 40 s later as before.
TEST_F(NetworkFlow, TheSilenceWatchdogHearsEveryPacketOfAPeerWhateverPageEitherGameShows)
{
    const bool hadPackets = netlib::CPacketManager::IsInitialized();
    netlib::CPacketManager::Initialize();
    netlib::CPacketManager* packets = netlib::CPacketManager::GetInstance();
    ASSERT_NE(packets, nullptr);
    std::uint32_t sequence = 0;
    for (const int page : {MENU_RACE_NORMAL, MENU_RACE_CRASH, MENU_RACE_JUMP})
    {
        SCOPED_TRACE(page);
        *NetworkManager::GetInstance() = NetworkManager{};
        network.SetGameLink(&game);
        netlib::GetOnline()->SetIsOnlineGame(true);
        game.pauses.clear();
        room.local = 17;
        room.members = {1, 17};
        game.inRace = true;
        game.cars = 2;
        game.menu = MENU_RACE_NORMAL;
        network.AddPlayer(1)->m_carIndex = 1;
        network.AddPlayer(17)->m_carIndex = 0;
        network.Update(16);
        // The host's last car state on the guest's driving page.
        network.m_lastPeerDataTime = now;
        game.menu = page;
        // A minute of the host's packets, one a second, carrying nothing
        // for the guest's slots: the host's packet layer sends them on any
        // page of its game.
        for (int second = 1; second <= 60; ++second)
        {
            now += 1000;
            netlib::NetBitStream stream(64);
            netlib::CPacketManager::tPacketMgrHeader header;
            header.sequence = ++sequence & 0xFFFF;
            header.sender = 1;
            header.destination = 17;
            netlib::CPacketManager::WriteHeader(stream, header);
            for (int slot = 0; slot < netlib::PACKET_SLOT_COUNT; ++slot)
                stream.WriteBit(0);
            packets->PacketReceiverCallback(1, stream.GetData(), static_cast<std::int32_t>(stream.GetSizeBytes()));
            packets->ReceivePackets();
            network.Update(16);
        }
        EXPECT_EQ(packets->GetCounters().dropped, 0u);
        EXPECT_TRUE(game.pauses.empty()) << "paused after a minute of the host's packets";
        EXPECT_EQ(network.m_terminations, 0);
        // The host falls silent.
        now += 40000;
        network.Update(16);
        EXPECT_TRUE(game.pauses.empty());
        now += 2;
        network.Update(16);
        EXPECT_EQ(game.pauses, std::vector<int>{12});
        EXPECT_EQ(network.m_terminations, 1);
    }
    room.members = {1, 17, 33};
    if (!hadPackets)
        netlib::CPacketManager::Terminate();
}

// A guest's slot 3 reaching another guest directly moves no car there,
// however it is laid out: only the server's relay does.
TEST_F(NetworkFlow, AGuestsCarStatesMoveNoCarOnAnotherGuest)
{
    room.local = 17;
    game.menu = 28;
    game.cars = 3;
    network.AddPlayer(1)->m_carIndex = 1;
    network.AddPlayer(17)->m_carIndex = 0;
    network.AddPlayer(33)->m_carIndex = 2;
    // Laid out as the server relays: member 1's car, then 33's own.
    NetCarStruct forged;
    forged.m_posX.SetValue(999.0f);
    netlib::NetBitStream relayLike(512);
    relayLike.WriteByte(2, 8);
    relayLike.WriteByte(1, 8);
    forged.Serialize(relayLike, 17, 1);
    relayLike.WriteByte(33, 8);
    forged.Serialize(relayLike, 17, 1);
    relayLike.WriteByte(0, 8);
    network.ReadPacketData(33, 1, relayLike);
    EXPECT_EQ(game.applied.count(1), 0u);
    EXPECT_EQ(game.applied.count(2), 0u);
    // As a guest writes it (its own car, no AI): read past, nothing moves.
    NetworkManager other;
    RecordingGame otherGame;
    otherGame.menu = 28;
    other.SetGameLink(&otherGame);
    room.local = 33;
    other.AddPlayer(33)->m_carIndex = 0;
    other.UpdateNetworkPlayerCar(16, reinterpret_cast<RaceCar*>(&otherGame));
    netlib::NetBitStream own(512);
    ASSERT_TRUE(other.WritePacketData(17, 1, own));
    room.local = 17;
    network.ReadPacketData(33, 2, own);
    EXPECT_EQ(own.GetError(), 0u);
    EXPECT_EQ(own.GetReadCursor(), own.GetWriteCursor());
    EXPECT_TRUE(game.applied.empty());
}

TEST_F(NetworkFlow, ReceivedStatesAreFiniteAndBounded)
{
    room.local = 1;
    game.menu = 28;
    game.cars = 2;
    network.AddPlayer(17)->m_carIndex = 1;
    NetCarStruct hostile;
    hostile.m_posX.SetValue(std::numeric_limits<float>::quiet_NaN());
    hostile.m_velZ.SetValue(1.0e30f);
    netlib::NetBitStream stream(512);
    hostile.Serialize(stream, 1, 1);
    stream.WriteByte(200, 8); // an AI count the guest does not drive
    network.ReadPacketData(17, 1, stream);
    ASSERT_EQ(game.applied.count(1), 1u);
    EXPECT_EQ(game.applied[1].first, 0.0f);
    EXPECT_LE(game.applied[1].second, 500.0f);
}

// --- results -----------------------------------------------------------------------------

TEST_F(NetworkFlow, FinishesOutOfOrderEndInTimeOrder)
{
    room.local = 1;
    for (int m : {1, 17, 33})
        network.AddPlayer(m)->SetName("P" + std::to_string(m));
    network.InitRaceResult();
    network.ReceiveCompleteRace(90000, 33, true);
    network.ReceiveCompleteRace(95000, 1, false);
    network.ReceiveCompleteRace(80000, 17, true);
    const auto rows = network.ResultRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][1].text, "P17");
    EXPECT_EQ(rows[1][1].text, "P33");
    EXPECT_EQ(rows[2][1].text, "P1");
    EXPECT_TRUE(rows[2][5].boolean);
    EXPECT_EQ(rows[0][0].number, 1);
}

// Over a poor link the host's name can reach a guest after the race loaded,
// whose result rows were made without it: its finish must not be listed
// under no name (the page skips a nameless row, so the winner went
// missing and the places started at 2), whether the name comes before or
// after the finish.
TEST_F(NetworkFlow, ANameComingAfterTheRaceLoadedStillNamesItsResultRow)
{
    for (const bool nameFirst : {true, false})
    {
        SCOPED_TRACE(nameFirst ? "name, then finish" : "finish, then name");
        network.ClearPlayerInfo();
        room.local = 17;
        game.name = "bob";
        ASSERT_TRUE(network.AddPlayer(1, false));
        ASSERT_TRUE(network.AddPlayer(17, false));
        network.InitRaceResult();
        const auto name = [&] {
            auto* info = Make<MsgLobbyUserInfo>("MsgLobbyUserInfo");
            std::memcpy(info->Bytes_(), "anna", 4);
            Deliver(1, {info}, 1);
            network.Update(16);
        };
        if (nameFirst)
            name();
        network.ReceiveCompleteRace(31449, 1, true);
        network.ReceiveCompleteRace(33627, 17, false);
        if (!nameFirst)
            name();
        const auto rows = network.ResultRows();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0][0].number, 1);
        EXPECT_EQ(rows[0][1].text, "anna");
        EXPECT_EQ(rows[1][0].number, 2);
        EXPECT_EQ(rows[1][1].text, "bob");
        EXPECT_TRUE(rows[1][5].boolean);
    }
}

// Two players and four AI cars over a poor network: an AI car's finish
// arrives after a later one. Its row is exchanged with a finished racer's,
// which lands below a car still on the road; the page lists the finished
// racers first, in time order (worked by hand: 32.208, 37.059, 37.191,
// 37.917, 40.524, then the car still racing), and equal times alike on
// every device.
TEST_F(NetworkFlow, AFinishArrivingLateStillListsInTimeOrderAboveTheRacersOnTheRoad)
{
    room.local = 17;
    for (int m : {1, 17})
        network.AddPlayer(m)->SetName("P" + std::to_string(m));
    for (int k = 0; k < 4; ++k)
        network.AddAIPlayer(30 + k);
    network.m_formatAIRacerName = [](int n) { return "AI " + std::to_string(n); };
    network.InitRaceResult();
    network.ReceiveCompleteRace(32208, 17, false);
    network.ReceiveCompleteRace(37059, -5, true);
    network.ReceiveCompleteRace(37917, -4, true);
    network.ReceiveCompleteRace(40524, 1, true);
    network.ReceiveCompleteRace(37191, -3, true);
    const auto rows = network.ResultRows();
    ASSERT_EQ(rows.size(), 6u);
    const std::vector<std::string> names = {"P17", "AI 4", "AI 2", "AI 3", "P1", "AI 1"};
    for (std::size_t r = 0; r < rows.size(); ++r)
    {
        EXPECT_EQ(rows[r][1].text, names[r]) << r;
        EXPECT_EQ(rows[r][0].number, static_cast<double>(r + 1));
    }

    // The same finishes with two equal times, in another order: the same
    // rows.
    const auto listed = [&](const std::vector<std::pair<int, int>>& finishes) {
        network.InitRaceResult();
        for (const auto& [racer, ms] : finishes)
            network.ReceiveCompleteRace(ms, racer, true);
        std::vector<std::string> out;
        for (const auto& row : network.ResultRows())
            out.push_back(row[1].text);
        return out;
    };
    EXPECT_EQ(listed({{1, 40000}, {-2, 41000}, {-3, 41000}, {17, 39000}}),
              listed({{-3, 41000}, {17, 39000}, {-2, 41000}, {1, 40000}}));
}

} // namespace net_flow_test
