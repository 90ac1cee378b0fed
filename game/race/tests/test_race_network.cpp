// A network race on the writer's car packs: the cars and grid places the
// room's player records give when the cars load (records of peers that name
// unknown cars or places fall back to the offline choice), and the local
// player's finish, sent to the room as "MsgTotalTime" through the network
// library's messaging and recorded in the results.
#include "RaceTestSupport.h"

#include "game/base/GameIds.h"
#include "game/career/CareerManager.h"
#include "game/career/EventManager.h"
#include "game/net/rooms/CMatching.h"
#include "game/net/rooms/CMatchingQuenlo.h"
#include "game/net/GameMessages.h"
#include "game/net/NetworkManager.h"
#include "game/testing/TestRoom.h"
#include "game/level/SceneHelper.h"
#include "game/race/GP_RaceCrash.h"
#include "game/race/GS_Race.h"
#include "game/race/NetRaceLink.h"
#include "game/race/RaceTrackScene.h"
#include "game/race/ScriptManager.h"
#include "game/front/FlashDataBase.h"
#include "game/front/FlashFXHandler.h"
#include "game/front/MenuData.h"
#include "game/front/MenuPageSupport.h"
#include "game/front/StateStack.h"
// The win page, as the game's composition root makes it.
#include "game/app/GamePages.h"
#include "game/front/T_SWFManager.h"
#include "game/base/StringManager.h"
#include "game/career/PlayerProfile.h"
#include "game/career/ProfileManager.h"
#include "game/career/ResultManager.h"
#include "game/career/SponsorMng.h"
#include "netlib/CMessaging.h"
#include "netlib/COnline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

namespace
{

using race_test::RaceTest;

using net_test::TestRoom;

// The network game, the room's records and the messaging as a test found
// them are given back at its end. So is the online sign-in: a race under the
// online provider's rules with no provider made (the win page's experience
// reads the signed-in name) creates the process's login client on the data
// folder of the test's game, and the next provider made would sign in
// through it to a service that folder does not name.
class RaceNetworkState
{
public:
    RaceNetworkState()
        : m_hadMessaging(netlib::CMessaging::GetExisting() != nullptr), m_hadProvider(CMatching::Current() != nullptr)
    {
        if (m_hadMessaging)
            netlib::CMessaging::GetExisting()->ResetQueues(false);
        netlib::GetOnline()->SetIsOnlineGame(true);
    }
    ~RaceNetworkState()
    {
        netlib::GetOnline()->SetIsOnlineGame(false);
        *NetworkManager::GetInstance() = NetworkManager{};
        if (m_hadMessaging)
            netlib::CMessaging::GetExisting()->ResetQueues(false);
        else
            netlib::CMessaging::Terminate();
        if (!m_hadProvider && CMatching::Current() == nullptr)
            CMatchingQuenlo::ReleaseSingletons();
    }
    RaceNetworkState(const RaceNetworkState&) = delete;
    RaceNetworkState& operator=(const RaceNetworkState&) = delete;

    // The two words of every message of a kind waiting to go to a member,
    // read back from the packet data the messaging writes for it.
    static std::vector<std::pair<int, int>> SentWords(int to, const char* kind)
    {
        std::vector<std::pair<int, int>> out;
        netlib::CMessaging* messaging = netlib::CMessaging::GetExisting();
        if (messaging == nullptr)
            return out;
        netlib::NetBitStream stream(4096);
        if (!messaging->WritePacketData(to, 1, stream))
            return out;
        stream.ReadBit();
        while (stream.ReadBit())
        {
            netlib::CMessage* message = netlib::CMessage::Unserialize(stream);
            if (message == nullptr)
                break;
            if (const auto* words = dynamic_cast<GameWordsMessage<2>*>(message); words && message->m_typeName == kind)
                out.emplace_back(words->GetWord(0), words->GetWord(1));
            delete message;
        }
        return out;
    }

    // A message as member `from` sent it, read through the messaging's
    // wire format (the header names the sender; the serials are far from
    // the ones this device gives its own messages).
    static void Deliver(int from, netlib::CMessage* message, int via = -1)
    {
        static std::uint32_t serial = 70000;
        static std::uint32_t sequence = 0;
        net_test::DeliverMessages(from, {message}, serial, sequence, via);
    }

private:
    bool m_hadMessaging;
    bool m_hadProvider;
};

// What the manager asks of the race, answered by the race scene itself: its
// cars by their index, a member's car taken out, a car's control type.
// A camera line, then six start lines (lines 2 to 7 after the centre
// route): grid place k at x = 1000 k.
void addStartLines(NavLineManager& nav)
{
    race_test::addNavLine(nav, race_test::circle(5000, 16), NAVLINE_CAMERA, "camera_customspline");
    for (int k = 0; k < 6; ++k)
        race_test::addNavLine(nav, {{1000.0f * static_cast<float>(k), 0, 100}, {1000.0f * static_cast<float>(k), 0, 600}},
                              NAVLINE_START, "start");
}

// The grid place a car stands on (its start line's x / 1000).
int gridOf(const RaceCar* car)
{
    return static_cast<int>(car->m_position.x / 1000.0f + 0.5f);
}

class SceneLink : public NetGameLink
{
public:
    explicit SceneLink(TrackSceneRace& race) : m_race(race) {}
    int CurrentMenu() override { return MENU_RACE_NORMAL; }
    bool InRace() override { return true; }
    bool CarExists(int car) override { return car >= 0 && car < static_cast<int>(m_race.m_cars.size()); }
    void RemoveCar(int car) override
    {
        if (CarExists(car))
            m_race.RemoveCar(m_race.m_cars[static_cast<std::size_t>(car)]);
    }
    void SetCarControlType(int car, int type) override
    {
        if (CarExists(car))
            m_race.m_cars[static_cast<std::size_t>(car)]->SetCarControlType(static_cast<eControlType>(type));
    }
    int RaceLapCount() override { return m_race.m_laps; }
    int PlayerRaceTime() override { return m_race.GetPlayerRaceTime(); }
    void SetCurrentLap(int car, int lap) override
    {
        if (CarExists(car))
            m_race.m_cars[static_cast<std::size_t>(car)]->TakeDriversLap(lap);
    }

private:
    TrackSceneRace& m_race;
};

class RaceNetworkSlots : public RaceTest
{
protected:
    void SetUp() override
    {
        start("for i in range(6): car(i, 3)");
        addStartLines(*nav);
    }
    void TearDown() override
    {
        NetworkManager::GetInstance()->SetGameLink(nullptr);
        network.reset();
        RaceTest::TearDown();
    }
    // A human record of a member with a car id and a grid slot.
    static PlayerInfo* human(int member, int carId, int grid, const char* name)
    {
        PlayerInfo* record = NetworkManager::GetInstance()->AddPlayer(member);
        record->m_carId = carId;
        record->m_gridSlot = grid;
        record->SetName(name);
        return record;
    }
    // A host (member 1) and a guest (17) with one AI car, loaded on this
    // device; the manager asks the race scene itself.
    void loadHostGuestAndAI()
    {
        human(1, 100, 0, "Host");
        human(17, 101, 1, "Guest");
        NetworkManager* manager = NetworkManager::GetInstance();
        manager->AddAIPlayer(102);
        load(3);
        manager->InitRaceResult();
        link = std::make_unique<SceneLink>(*scene);
        manager->SetGameLink(link.get());
    }
    // The host (member 1) drives the AI car of this guest's one-lap race:
    // the AI car, mirrored here.
    RaceCar* loadOneLapRaceWithTheHostsAICar()
    {
        NetworkManager* manager = NetworkManager::GetInstance();
        manager->m_aiEnabled = true;
        loadHostGuestAndAI();
        scene->m_laps = 1;
        manager->FindPlayer(1)->m_aiDriver = true;
        return scene->m_cars[2];
    }
    // A one-lap race of three players, the host H (member 1), A (17) and
    // this game's B (33), and `aiCars` AI cars that H drives.
    void loadThreePlayersOneLap(int aiCars)
    {
        NetworkManager* manager = NetworkManager::GetInstance();
        manager->m_aiEnabled = true;
        human(1, 100, 0, "H");
        human(17, 101, 1, "A");
        human(33, 102, 2, "B");
        for (int k = 0; k < aiCars; ++k)
            manager->AddAIPlayer(103 + k);
        load(3 + aiCars);
        manager->InitRaceResult();
        link = std::make_unique<SceneLink>(*scene);
        manager->SetGameLink(link.get());
        scene->m_laps = 1;
        manager->FindPlayer(1)->m_aiDriver = true;
    }
    // The room's creator (member 1) hosts it and runs one AI car, loaded on
    // this device.
    void loadHostWithAnAICar()
    {
        human(1, 100, 0, "Host");
        NetworkManager* manager = NetworkManager::GetInstance();
        manager->m_isHost = true;
        manager->m_aiDriver = true;
        manager->AddAIPlayer(101);
        load(2);
        manager->InitRaceResult();
    }
    // The host's finish (in ms) reaches this guest: its two words, from
    // member 1.
    static void hostFinishes(int ms)
    {
        deliverWords<MsgTotalTime>("MsgTotalTime", game_messages::TOTAL_TIME_RACER, 1, game_messages::TOTAL_TIME_MS,
                                   ms);
    }
    template <typename Message>
    static void deliverWords(const char* name, int firstWord, int first, int secondWord, int second, int from = 1)
    {
        auto* message = CreateGameMessage<Message>(name);
        ASSERT_NE(message, nullptr);
        message->SetWord(firstWord, first);
        message->SetWord(secondWord, second);
        // A guest's message comes through the room's server (member 1).
        RaceNetworkState::Deliver(from, message, 1);
        NetworkManager::GetInstance()->ProcessMessages();
    }
    // A member's own finish (in ms on its own race clock) reaches this game.
    static void memberFinishes(int member, int ms)
    {
        deliverWords<MsgTotalTime>("MsgTotalTime", game_messages::TOTAL_TIME_RACER, member,
                                   game_messages::TOTAL_TIME_MS, ms, member);
    }
    // A car crosses the start line on the centre route into the race's last
    // lap + 1 (its finish).
    void crossIntoTheFinish(RaceCar* car)
    {
        car->m_navLineIndex = 0;
        car->m_targetNavPointIndex = 0;
        car->m_currentLap = scene->m_laps;
        car->SetTargetNavPointIndex(1, true);
    }

    std::unique_ptr<RaceNetworkState> network = std::make_unique<RaceNetworkState>();
    std::unique_ptr<SceneLink> link;
};

TEST_F(RaceNetworkSlots, TheRoomsRecordsGiveEachSlotItsCarGridPlaceAndDriver)
{
    TestRoom room(33);
    // Humans in joining order (the local member second), then two AI cars
    // of the race, gridded after the humans.
    PlayerInfo* first = human(1, 102, 2, "First");
    PlayerInfo* local = human(33, 104, 0, "Local");
    PlayerInfo* third = human(17, 101, 1, "Third");
    NetworkManager* manager = NetworkManager::GetInstance();
    PlayerInfo* ai0 = manager->AddAIPlayer(105);
    PlayerInfo* ai1 = manager->AddAIPlayer(103);
    load(5);
    ASSERT_EQ(scene->m_cars.size(), 5u);
    // With the local record at P = 1: slot 0 takes record 1, slot 1 record
    // 0, slots 2 to 4 records 2 to 4.
    struct
    {
        PlayerInfo* record;
        int car, grid;
        eControlType control;
    } expected[5] = {
        {local, 4, 0, CONTROL_TYPE_PLAYER},      {first, 2, 2, CONTROL_TYPE_NETWORK},
        {third, 1, 1, CONTROL_TYPE_NETWORK},     {ai0, 5, 3, CONTROL_TYPE_NETWORK_AI},
        {ai1, 3, 4, CONTROL_TYPE_NETWORK_AI},
    };
    for (int slot = 0; slot < 5; ++slot)
    {
        SCOPED_TRACE(slot);
        const RaceCar* car = scene->m_cars[static_cast<std::size_t>(slot)];
        EXPECT_EQ(car->m_catalogueIndex, expected[slot].car);
        EXPECT_EQ(gridOf(car), expected[slot].grid);
        EXPECT_EQ(car->m_controlType, expected[slot].control);
        EXPECT_EQ(expected[slot].record->m_carIndex, slot);
    }
    EXPECT_STREQ(scene->m_cars[0]->m_PlayerName, "Local");
    EXPECT_STREQ(scene->m_cars[1]->m_PlayerName, "First");
}

TEST_F(RaceNetworkSlots, ForeignCarIdsAndGridPlacesFallBackToTheOfflineChoice)
{
    Game* game = Game::s_pInstance;
    const int chosen[6] = {0, 1, 2, 3, 4, 5};
    std::copy(std::begin(chosen), std::end(chosen), game->m_selection);
    const int badIds[] = {999, -1, INT_MIN, INT_MAX, 99};
    const int badGrids[] = {6, -1, INT_MIN, INT_MAX, 1000};
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        *NetworkManager::GetInstance() = NetworkManager{};
        TestRoom room(17);
        // The local record's car and place are sound, the peer's are not;
        // slots 2 to 5 have no record at all.
        human(17, 103, 2, "Local");
        PlayerInfo* peer = human(33, badIds[i], badGrids[i], "Peer");
        scene = std::make_unique<TrackSceneRace>();
        load(6);
        ASSERT_EQ(scene->m_cars.size(), 6u);
        EXPECT_EQ(scene->m_cars[0]->m_catalogueIndex, 3);
        EXPECT_EQ(gridOf(scene->m_cars[0]), 2);
        // The peer's slot keeps the chosen car and the offline place.
        EXPECT_EQ(scene->m_cars[1]->m_catalogueIndex, 1);
        EXPECT_EQ(gridOf(scene->m_cars[1]), 4);
        EXPECT_EQ(peer->m_carIndex, 1);
        for (int slot = 2; slot < 6; ++slot)
        {
            EXPECT_EQ(scene->m_cars[static_cast<std::size_t>(slot)]->m_catalogueIndex, slot);
            EXPECT_EQ(gridOf(scene->m_cars[static_cast<std::size_t>(slot)]), 5 - slot);
        }
    }
    // A local member without a record: every slot as offline, and the
    // weekly challenge never reads the records.
    for (bool challenge : {false, true})
    {
        SCOPED_TRACE(challenge);
        *NetworkManager::GetInstance() = NetworkManager{};
        TestRoom room(challenge ? 33 : 5);
        NetworkManager::GetInstance()->m_challengeRace = challenge;
        PlayerInfo* other = human(33, 105, 0, "Other");
        scene = std::make_unique<TrackSceneRace>();
        load(2);
        ASSERT_EQ(scene->m_cars.size(), 2u);
        EXPECT_EQ(scene->m_cars[0]->m_catalogueIndex, 0);
        EXPECT_EQ(gridOf(scene->m_cars[0]), 1);
        EXPECT_EQ(scene->m_cars[1]->m_catalogueIndex, 1);
        EXPECT_EQ(gridOf(scene->m_cars[1]), 0);
        EXPECT_EQ(other->m_carIndex, -1);
    }
}

TEST_F(RaceNetworkSlots, AnAICarsLapAndFinishGoToTheRoomFromTheHost)
{
    TestRoom room(1);
    NetworkManager* manager = NetworkManager::GetInstance();
    loadHostWithAnAICar();
    ASSERT_EQ(scene->m_cars[1]->m_controlType, CONTROL_TYPE_AI);
    // An AI car does not wear decals; the player's does.
    EXPECT_TRUE(scene->m_cars[0]->m_Decals);
    EXPECT_FALSE(scene->m_cars[1]->m_Decals);
    scene->m_cars[0]->m_Chrono.m_raceTime = 61000;
    // The AI car crosses the start line on the centre route: its lap goes
    // to the room as car 1; past the last lap its finish is the player's
    // race time, as racer minus its car index.
    RaceCar* ai = scene->m_cars[1];
    crossIntoTheFinish(ai);
    EXPECT_EQ(ai->m_currentLap, scene->m_laps + 1);
    // Read from the queue the host sends to member 17.
    const std::vector<std::pair<int, int>> laps = RaceNetworkState::SentWords(17, "MsgSetLap");
    EXPECT_EQ(laps, (std::vector<std::pair<int, int>>{{1, scene->m_laps + 1}}));
    EXPECT_EQ(RaceNetworkState::SentWords(33, "MsgTotalTime"), (std::vector<std::pair<int, int>>{{-1, 61000}}));
    EXPECT_EQ(manager->m_results[0].m_racerId, -1);
    EXPECT_EQ(manager->m_results[0].m_time, 61000);
}

// An AI car crashes just before the line on the first lap and slides over
// it; it is put back where it crashed. Its lap goes back with it, and the
// peers hear so: crossing the line again is its first lap, not its finish
// (a one-lap race once listed an AI car as finished after five seconds).
TEST_F(RaceNetworkSlots, AnAICarPutBackBeforeTheLineItSlidOverLosesThatLap)
{
    TestRoom room(1);
    NetworkManager* manager = NetworkManager::GetInstance();
    loadHostWithAnAICar();
    scene->m_laps = 1;
    scene->m_cars[0]->m_Chrono.m_raceTime = 5500;
    RaceCar* ai = scene->m_cars[1];
    ASSERT_EQ(ai->m_controlType, CONTROL_TYPE_AI);
    ai->m_navLineIndex = 0;
    ai->m_targetNavPointIndex = 0;
    ai->m_currentLap = 0;
    ai->SaveRespawnPoint();
    ai->SetTargetNavPointIndex(1, true);
    ASSERT_EQ(ai->m_currentLap, 1);
    ai->m_collisionFlags |= PhysicCar::COLLISION_REPOSITION;
    ai->ManageCollisions(0);
    EXPECT_EQ(ai->m_currentLap, 0);
    // It drives up to the line and over it.
    ai->m_navLineIndex = 0;
    ai->m_targetNavPointIndex = 0;
    ai->SetTargetNavPointIndex(1, true);
    EXPECT_EQ(ai->m_currentLap, 1);
    EXPECT_EQ(RaceNetworkState::SentWords(17, "MsgSetLap"),
              (std::vector<std::pair<int, int>>{{1, 1}, {1, 0}, {1, 1}}));
    EXPECT_TRUE(RaceNetworkState::SentWords(33, "MsgTotalTime").empty());
    for (const auto& row : manager->m_results)
        EXPECT_EQ(row.m_time, -1) << row.m_racerId;
}

// A member leaves mid-race: the cars after its car move up one index in the
// race, and an AI car's lap and finish then name its new index, under which
// the peers (which took the same car out) and the results find it.
TEST_F(RaceNetworkSlots, AfterAMemberLeavesAnAICarsLapAndFinishNameItsNewIndex)
{
    TestRoom room(1);
    NetworkManager* manager = NetworkManager::GetInstance();
    manager->m_isHost = true;
    manager->m_aiDriver = true;
    loadHostGuestAndAI();
    RaceCar* ai = scene->m_cars[2];
    ASSERT_EQ(ai->m_controlType, CONTROL_TYPE_AI);
    ASSERT_EQ(manager->m_results[2].m_racerId, -2);
    const int member = 17;
    CMatching::m_eventQueue.AddEvent(CMatching::MATCHING_EVENT_MEMBER_LEFT, &member, sizeof member);
    manager->Update(16);
    ASSERT_EQ(scene->m_cars.size(), 2u);
    ASSERT_EQ(scene->m_cars[1], ai);
    EXPECT_EQ(ai->m_carIndex, 1);
    EXPECT_EQ(manager->GetPlayerInfo(1)->m_carIndex, 1);
    scene->m_cars[0]->m_Chrono.m_raceTime = 72000;
    crossIntoTheFinish(ai);
    EXPECT_EQ(RaceNetworkState::SentWords(33, "MsgSetLap"), (std::vector<std::pair<int, int>>{{1, scene->m_laps + 1}}));
    EXPECT_EQ(RaceNetworkState::SentWords(49, "MsgTotalTime"), (std::vector<std::pair<int, int>>{{-1, 72000}}));
    // The AI car's row holds its finish; the guest's shows it gone.
    int aiRows = 0;
    for (const NetworkManager::RaceResultRow& row : manager->m_results)
    {
        if (row.m_racerId == 17)
            EXPECT_EQ(row.m_time, 0);
        if (row.m_racerId < 0 && row.m_name[0] != 0)
        {
            ++aiRows;
            EXPECT_EQ(row.m_racerId, -1);
            EXPECT_EQ(row.m_time, 72000);
        }
    }
    EXPECT_EQ(aiRows, 1);
}

// The host finishes first: the AI cars go to the guest, whose race was
// loaded as a guest's (its AI cars mirrored). From then on the guest runs
// them, so their laps and finishes are the guest's to report.
TEST_F(RaceNetworkSlots, AGuestThatTakesTheAICarsOverReportsTheirFinish)
{
    TestRoom room(17);
    NetworkManager* manager = NetworkManager::GetInstance();
    manager->m_aiEnabled = true;
    loadHostGuestAndAI();
    manager->FindPlayer(1)->m_aiDriver = true;
    RaceCar* ai = scene->m_cars[2];
    ASSERT_EQ(ai->m_controlType, CONTROL_TYPE_NETWORK_AI);
    // Both games' race clocks read alike.
    scene->m_cars[0]->m_Chrono.m_raceTime = 65000;
    hostFinishes(65000);
    EXPECT_TRUE(manager->m_aiDriver);
    EXPECT_EQ(ai->m_controlType, CONTROL_TYPE_AI);
    // Off its start line, the AI car now keeps pace with the humans here,
    // as it did on the host: this game drives it, though it hosts nothing.
    ai->SetNavLineIndex(0, true);
    EXPECT_EQ(ai->m_ai.m_stateMachine.UpdateStateMachine(33), AIBHV_MULTIPLAYER);
    scene->m_cars[0]->m_Chrono.m_raceTime = 70500;
    // The AI car crosses the line into its last lap; so do the player's
    // car, which the AI drives too (the launcher's "--ai"), and the host's,
    // which the AI drives on here since the host finished.
    RaceCar* player = scene->m_cars[0];
    player->SetCarControlType(CONTROL_TYPE_AI);
    manager->RemoveCompletedCars();
    RaceCar* host = scene->m_cars[1];
    ASSERT_EQ(host->m_controlType, CONTROL_TYPE_AI);
    for (RaceCar* car : {ai, player, host})
        crossIntoTheFinish(car);
    const int lap = scene->m_laps + 1;
    EXPECT_EQ(RaceNetworkState::SentWords(33, "MsgSetLap"), (std::vector<std::pair<int, int>>{{2, lap}, {0, lap}}));
    // Only the AI car's lap and finish are reported as an AI car's: the
    // players' go with their races' ends.
    EXPECT_EQ(RaceNetworkState::SentWords(49, "MsgTotalTime"), (std::vector<std::pair<int, int>>{{-2, 70500}}));
    // The host first, the AI car second.
    EXPECT_EQ(manager->m_results[0].m_racerId, 1);
    EXPECT_EQ(manager->m_results[1].m_racerId, -2);
    EXPECT_EQ(manager->m_results[1].m_time, 70500);
}

// Each game's race clock starts at its own go: on a busy machine a guest
// went some 11 s after the host (and its slow frames fall further behind).
// The AI cars raced on the host's clock; taken over at the host's finish,
// they are timed on from the host's finish time, not by the guest's clock
// (three AI cars listed 19 s into a one-lap race whose players took 30 s).
struct AIClockCase
{
    const char* what;
    int guestClockAtHostsFinish;
    int guestClockAtAIFinish;
    int reported; // worked by hand: the host's finish + the guest's time since
    int hostsFinish = 30000;
};

class RaceNetworkAIClock : public RaceNetworkSlots, public ::testing::WithParamInterface<AIClockCase>
{
};

TEST_P(RaceNetworkAIClock, AICarsTakenOverAtTheirDriversFinishAreTimedOnItsClock)
{
    const AIClockCase& c = GetParam();
    TestRoom room(17);
    NetworkManager* manager = NetworkManager::GetInstance();
    RaceCar* ai = loadOneLapRaceWithTheHostsAICar();
    ASSERT_EQ(ai->m_controlType, CONTROL_TYPE_NETWORK_AI);
    scene->m_cars[0]->m_Chrono.m_raceTime = c.guestClockAtHostsFinish;
    hostFinishes(c.hostsFinish);
    ASSERT_EQ(ai->m_controlType, CONTROL_TYPE_AI);
    scene->m_cars[0]->m_Chrono.m_raceTime = c.guestClockAtAIFinish;
    crossIntoTheFinish(ai);
    EXPECT_EQ(RaceNetworkState::SentWords(49, "MsgTotalTime"), (std::vector<std::pair<int, int>>{{-2, c.reported}}));
    for (const auto& row : manager->m_results)
        if (row.m_racerId == -2)
            EXPECT_EQ(row.m_time, c.reported);
}

INSTANTIATE_TEST_SUITE_P(Clocks, RaceNetworkAIClock,
                         ::testing::Values(AIClockCase{"the guest went 11 s after the host", 19000, 19200, 30200},
                                           AIClockCase{"the guest went 1 s before the host", 31000, 31200, 30200},
                                           AIClockCase{"the clocks alike", 30000, 42000, 42000},
                                           // A hostile host's finish time: the sum stops at
                                           // the largest time, not wrapped below zero.
                                           AIClockCase{"a finish past any race", 1000, 2000, 2147483647, 2147483647}));

// Three players: the host H (member 1) and guests A (17) and B (33, this
// game), both 11 s behind H (they went later). H drives the AI car and
// finishes at 30,000 ms (B's clock 19,000); A takes the car over, timing it
// on H's clock 11 s ahead of its own. A finishes at 31,000 ms on its own
// clock, which B's reads too as the finish comes; B takes the car over. The
// car crosses the line 200 ms later: on H's clock, which it raced on,
// 31,200 + 11,000 = 42,200 ms. A's finish time is its own chronometer, not
// the car's clock: taking the lead from it lost the 11 s (31,200).
TEST_F(RaceNetworkSlots, AThirdDriverTimesTheAICarsOnTheirFirstDriversClock)
{
    TestRoom room(33);
    NetworkManager* manager = NetworkManager::GetInstance();
    loadThreePlayersOneLap(1);
    // B's car first, then H's and A's, then the AI car.
    RaceCar* ai = scene->m_cars[3];
    ASSERT_EQ(ai->m_controlType, CONTROL_TYPE_NETWORK_AI);
    RaceCar* own = scene->m_cars[0];
    own->m_Chrono.m_raceTime = 19000;
    memberFinishes(1, 30000);
    EXPECT_FALSE(manager->m_aiDriver) << "A drives the AI car";
    EXPECT_TRUE(manager->FindPlayer(17)->m_aiDriver);
    own->m_Chrono.m_raceTime = 31000;
    memberFinishes(17, 31000);
    ASSERT_TRUE(manager->m_aiDriver) << "B drives the AI car";
    ASSERT_EQ(ai->m_controlType, CONTROL_TYPE_AI);
    own->m_Chrono.m_raceTime = 31200;
    crossIntoTheFinish(ai);
    EXPECT_EQ(RaceNetworkState::SentWords(49, "MsgTotalTime"), (std::vector<std::pair<int, int>>{{-3, 42200}}));
    for (const auto& row : manager->m_results)
        if (row.m_racerId == -3)
            EXPECT_EQ(row.m_time, 42200);
}

// Three players and two AI cars, one lap: the host H (member 1) finishes
// first and hands the AI cars to guest A (17); both AI cars reach the line
// on A's game (30.5 s and 30.6 s on H's clock) while this game's player B
// (33) is still a few metres short of it. Here the AI cars' lap past the
// last is not taken from their driver, so past the line they show a whole
// lap left. The results list H, the two AI cars, then B: B's place is 4
// before and at its finish (it showed 2, and its win page said "Place 2").
TEST_F(RaceNetworkSlots, AICarsFinishedOnAnotherGameStayAheadOfThePlayer)
{
    TestRoom room(33);
    NetworkManager* manager = NetworkManager::GetInstance();
    loadThreePlayersOneLap(2);
    // B's car first, then H's and A's, then the AI cars.
    RaceCar* own = scene->m_cars[0];
    RaceCar* carA = scene->m_cars[2];
    for (RaceCar* car : scene->m_cars)
    {
        car->m_currentLap = 1;
        car->m_distanceLeft = 400.0f;
    }
    own->m_distanceLeft = 150.0f;
    carA->m_distanceLeft = 900.0f;
    own->m_Chrono.m_raceTime = 30000; // B's clock as H finishes
    deliverWords<MsgSetLap>("MsgSetLap", game_messages::SET_LAP_CAR, 0, game_messages::SET_LAP_LAP, 2, 1);
    memberFinishes(1, 30000);
    ASSERT_TRUE(manager->FindPlayer(17)->m_aiDriver) << "A drives the AI cars";
    for (const auto& [car, ms] : {std::pair{3, 30500}, std::pair{4, 30600}})
    {
        deliverWords<MsgSetLap>("MsgSetLap", game_messages::SET_LAP_CAR, car, game_messages::SET_LAP_LAP, 2, 17);
        deliverWords<MsgTotalTime>("MsgTotalTime", game_messages::TOTAL_TIME_RACER, -car, game_messages::TOTAL_TIME_MS,
                                   ms, 17);
        // Just past the line: the whole lap ahead of it.
        scene->m_cars[static_cast<std::size_t>(car)]->m_distanceLeft = 1990.0f;
    }
    ASSERT_EQ(scene->m_cars[3]->m_currentLap, 1);
    scene->UpdateRanks();
    const std::vector<int> order = {1, 3, 4, 0, 2};
    for (std::size_t place = 0; place < order.size(); ++place)
        EXPECT_EQ(scene->m_cars[static_cast<std::size_t>(order[place])]->m_Rank, static_cast<int>(place) + 1)
            << "car " << order[place];
    // B crosses the line at 31.7 s: its place at the finish is the
    // results' 4th. Crossing at 30.6 s, the second AI car's time, the
    // results list B first of the two (equal times by racer id, 33 before
    // -4): 3rd.
    for (const auto& [ms, place] : {std::pair{31700, 4}, std::pair{30600, 3}})
    {
        own->m_currentLap = 2;
        own->m_distanceLeft = 1995.0f;
        own->m_Chrono.m_raceTime = ms;
        scene->UpdateRanks();
        EXPECT_EQ(own->m_Rank, place) << ms;
    }
}

// The race's shortest plausible time is the laps at FASTEST_LAP_MS each, in
// 64 bits: `--laps` takes up to a billion laps, and a product in 32 bits
// wrapped past 214,748 laps (below any AI car's time, or negative), so the
// host reported an AI car's finish 2,000,000,000 ms into such a race, which
// the peers refuse. Laps and the shortest time worked by hand.
struct ShortestRaceCase
{
    int laps;
    long long shortest;
};

class RaceNetworkShortestRace : public RaceNetworkSlots, public ::testing::WithParamInterface<ShortestRaceCase>
{
};

// Worked out by the compiler, which refuses an overflow in a constant.
static_assert(game_messages::FastestRaceTime(1000000000) == 10000000000000LL);
static_assert(game_messages::FastestRaceTime(0) == game_messages::FASTEST_LAP_MS);

TEST_P(RaceNetworkShortestRace, NoFinishBelowTheRacesLapsAtTheFastestLap)
{
    const ShortestRaceCase& c = GetParam();
    TestRoom room(1);
    NetworkManager* manager = NetworkManager::GetInstance();
    manager->m_isHost = true;
    manager->m_aiDriver = true;
    loadHostGuestAndAI();
    scene->m_laps = c.laps;
    EXPECT_EQ(scene->FastestRaceTime(), c.shortest);
    EXPECT_EQ(game_messages::FastestRaceTime(c.laps), c.shortest);
    // The host's AI car crosses into its finish 2,000,000,000 ms in: too
    // soon for the race, the lap goes back and nothing is reported.
    RaceCar* ai = scene->m_cars[2];
    ASSERT_EQ(ai->m_controlType, CONTROL_TYPE_AI);
    scene->m_cars[0]->m_Chrono.m_raceTime = 2000000000;
    crossIntoTheFinish(ai);
    EXPECT_EQ(ai->m_currentLap, c.laps);
    EXPECT_TRUE(RaceNetworkState::SentWords(33, "MsgTotalTime").empty());
    // Nor is the guest's finish at the largest time taken.
    memberFinishes(17, INT_MAX);
    for (const auto& row : manager->m_results)
        EXPECT_EQ(row.m_time, -1) << row.m_racerId;
}

INSTANTIATE_TEST_SUITE_P(Laps, RaceNetworkShortestRace,
                         ::testing::Values(ShortestRaceCase{214749, 2147490000LL},
                                           ShortestRaceCase{1000000000, 10000000000000LL}),
                         [](const ::testing::TestParamInfo<ShortestRaceCase>& info) {
                             return std::to_string(info.param.laps);
                         });

// A guest's mirrored AI car, whose driver's lap message counted the start's
// crossing before the guest saw it, is put back after a crash; then the AI
// cars are handed to the guest. The car's lap goes by the crossings the
// guest saw, the put-back one included: crossing the line is its first lap,
// not its finish (a one-lap race listed an AI car finished 4.9 s in).
TEST_F(RaceNetworkSlots, AMirroredAICarPutBackKeepsTheCrossingsSeenHere)
{
    TestRoom room(17);
    NetworkManager* manager = NetworkManager::GetInstance();
    RaceCar* ai = loadOneLapRaceWithTheHostsAICar();
    ASSERT_EQ(ai->m_controlType, CONTROL_TYPE_NETWORK_AI);
    ai->m_navLineIndex = 0;
    ai->m_targetNavPointIndex = 0;
    deliverWords<MsgSetLap>("MsgSetLap", game_messages::SET_LAP_CAR, 2, game_messages::SET_LAP_LAP, 1);
    ASSERT_EQ(ai->m_currentLap, 1);
    ai->SaveRespawnPoint();
    ai->m_collisionFlags |= PhysicCar::COLLISION_REPOSITION;
    ai->ManageCollisions(0);
    // The host finishes: this game drives the AI car now.
    hostFinishes(65000);
    ASSERT_EQ(ai->m_controlType, CONTROL_TYPE_AI);
    scene->m_cars[0]->m_Chrono.m_raceTime = 4900;
    ai->m_navLineIndex = 0;
    ai->m_targetNavPointIndex = 0;
    ai->SetTargetNavPointIndex(1, true);
    EXPECT_EQ(ai->m_currentLap, 1);
    EXPECT_TRUE(RaceNetworkState::SentWords(49, "MsgTotalTime").empty());
    for (const auto& row : manager->m_results)
        if (row.m_racerId < 0)
            EXPECT_EQ(row.m_time, -1);
}

class RaceNetworkFinish : public RaceTest
{
protected:
    void SetUp() override
    {
        start("for i in range(6): car(i, 3)");
        beforeLoad();
        game = Game::s_pInstance;
        stack = game->GetStateStack();
        track = new RaceTrackScene(0);
        game->SetScene(track);
        track->InitLoadCars(carCount);
        for (int i = 0; i < 20 && !track->LoadCars(); ++i)
        {
        }
        ASSERT_EQ(track->GetCarCount(), carCount);
        race.m_scene = track;
        stack->m_pendingMenu = 0;
        stack->m_nextStateBhv = StateStack::NEXT_NONE;
        stack->m_currentMenu = MENU_RACE_NORMAL;
        track->SyncRaceRules();
    }
    void TearDown() override
    {
        network.reset();
        race.m_scene = nullptr;
        game->SetScene(nullptr);
        delete track;
        stack->m_pendingMenu = 0;
        stack->m_nextStateBhv = StateStack::NEXT_NONE;
        stack->m_currentMenu = MENU_NONE;
        RaceTest::TearDown();
    }

    // What a test needs before the cars load: the room's records.
    virtual void beforeLoad() {}

    int carCount = 2;
    Game* game = nullptr;
    StateStack* stack = nullptr;
    RaceTrackScene* track = nullptr;
    GS_Race race;
    std::unique_ptr<RaceNetworkState> network;
};

TEST_F(RaceNetworkFinish, TheLocalFinishGoesToTheRoomAndTheResultsAndOnToTheWinPage)
{
    network = std::make_unique<RaceNetworkState>();
    TestRoom room(17);
    NetworkManager* manager = NetworkManager::GetInstance();
    manager->AddPlayer(1)->SetName("Host");
    manager->AddPlayer(17)->SetName("Me");
    manager->InitRaceResult();
    manager->m_lastPeerDataTime = 12345;
    game->SetRaceType(RACE_NORMAL, -1);
    RaceCar* player = track->GetPlayerCar();
    player->m_currentLap = game->m_laps + 1;
    player->m_Rank = 5; // a lost place offline
    player->m_Chrono.m_raceTime = 83456;
    ASSERT_TRUE(race.CheckRaceEnd(false, false));
    EXPECT_EQ(stack->m_pendingMenu, MENU_RACE_WIN);
    EXPECT_EQ(manager->m_lastPeerDataTime, 0);
    EXPECT_EQ(RaceNetworkState::SentWords(1, "MsgTotalTime"), (std::vector<std::pair<int, int>>{{17, 83456}}));
    // The first finisher takes row 0; the host's row moves down.
    EXPECT_EQ(manager->m_results[0].m_racerId, 17);
    EXPECT_EQ(manager->m_results[0].m_time, 83456);
    EXPECT_STREQ(manager->m_results[0].m_name, "Me");
    EXPECT_EQ(manager->m_results[1].m_racerId, 1);
    EXPECT_EQ(manager->m_results[1].m_time, -1);
    EXPECT_EQ(manager->m_completedRaces, 1);
}

// What the manager hands the game of an online race's end: the times it
// posts to a track's board.
class BoardLink : public NetGameLink
{
public:
    int CurrentMenu() override { return MENU_MP_RESULT; }
    void PostRaceTime(int trackIndex, int ms) override { posts.emplace_back(trackIndex, ms); }
    std::vector<std::pair<int, int>> posts;
};

// An online race's time goes to the track's board only when the results,
// as the result screen lists them, have the player first; decided once they
// are final (every racer in, or every human in and a wait for a finish on
// its way, or the connection's end), never at the player's own finish,
// when a rival's or an AI car's earlier finish may not have reached this
// game yet. The room: the host (1), this player (17, finishing in 83456
// ms) and one AI car (racer -2).
TEST_F(RaceNetworkFinish, AnOnlineRaceGoesToTheTracksBoardOnlyWhenTheResultsListThePlayerFirst)
{
    constexpr int kHost = 1;
    constexpr int kAI = -2;
    constexpr int kMine = 83456;
    struct Finish
    {
        int racer;
        int time; // 0: the racer left the race
    };
    enum End
    {
        ALL_IN,    // every racer's finish is in: decided at the last
        SETTLED,   // every human's is in; the AI car's never comes
        LEFT_PAGE, // the player leaves the results (the connection ends)
    };
    const struct
    {
        const char* name;
        std::vector<Finish> before; // in before the player's own finish
        std::vector<Finish> after;  // reaching this game after it
        std::vector<Finish> late;   // while the results settle
        End end;
        bool won;
    } cases[] = {
        {"first, every finish in", {}, {{kHost, 90000}, {kAI, 91000}}, {}, ALL_IN, true},
        {"behind an AI car", {{kAI, 80000}}, {{kHost, 90000}}, {}, ALL_IN, false},
        {"behind the other human", {{kHost, 80000}}, {{kAI, 90000}}, {}, ALL_IN, false},
        {"an AI car's earlier finish arrives after the player's", {}, {{kAI, 80000}, {kHost, 90000}}, {}, ALL_IN,
         false},
        {"the human's earlier finish arrives after the player's", {}, {{kHost, 80000}}, {}, SETTLED, false},
        {"first, the AI car never finishes", {}, {{kHost, 90000}}, {}, SETTLED, true},
        {"an AI car's earlier finish resent while the results settle", {}, {{kHost, 90000}}, {{kAI, 80000}}, ALL_IN,
         false},
        {"the other human left the race", {}, {{kHost, 0}}, {}, SETTLED, true},
        {"the player leaves the results before the host's finish", {}, {}, {}, LEFT_PAGE, true},
        {"the player leaves the results behind the AI car", {{kAI, 80000}}, {}, {}, LEFT_PAGE, false},
    };
    const CMatching::MATCHING_PROVIDERS provider = CMatching::s_matchingProvider;
    std::uint32_t now = 1000;
    NetworkManager::SetPeerClock([&] { return now; });
    NetworkManager* manager = NetworkManager::GetInstance();
    RaceCar* player = track->GetPlayerCar();
    game->SetRaceType(RACE_NORMAL, -1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        network = std::make_unique<RaceNetworkState>();
        TestRoom room(17);
        CMatching::SetMatchingProvider(CMatching::MATCHING_PROVIDER_ONLINE);
        BoardLink link;
        manager->SetGameLink(&link);
        manager->AddPlayer(kHost)->SetName("Host");
        manager->AddPlayer(17)->SetName("Me");
        manager->AddAIPlayer(100);
        manager->InitRaceResult();
        manager->Update(16);
        game->m_raceTrackIndex = 0;
        for (const Finish& f : c.before)
            manager->ReceiveCompleteRace(f.time, f.racer, f.racer >= 0);
        stack->m_pendingMenu = 0;
        player->m_currentLap = game->m_laps + 1;
        player->m_Chrono.m_raceTime = kMine;
        ASSERT_TRUE(race.CheckRaceEnd(false, false));
        for (const Finish& f : c.after)
            manager->ReceiveCompleteRace(f.time, f.racer, f.racer >= 0);
        if (c.end == SETTLED || !c.late.empty())
        {
            // Nothing goes before the results settle.
            EXPECT_TRUE(link.posts.empty());
            now += NetworkManager::BOARD_SETTLE_MS / 2;
            manager->Update(16);
            EXPECT_TRUE(link.posts.empty());
            for (const Finish& f : c.late)
                manager->ReceiveCompleteRace(f.time, f.racer, f.racer >= 0);
            now += NetworkManager::BOARD_SETTLE_MS;
            manager->Update(16);
        }
        if (c.end == LEFT_PAGE)
        {
            EXPECT_TRUE(link.posts.empty());
            manager->TerminateConnection();
        }
        const std::vector<std::pair<int, int>> expected =
            c.won ? std::vector<std::pair<int, int>>{{0, kMine}} : std::vector<std::pair<int, int>>{};
        EXPECT_EQ(link.posts, expected);
        // Decided once: nothing more at the connection's end or the next
        // race.
        manager->TerminateConnection();
        manager->InitRaceResult();
        EXPECT_EQ(link.posts, expected);
        manager->SetGameLink(nullptr);
        CMatching::SetMatchingProvider(provider);
        network.reset();
    }
    NetworkManager::SetPeerClock({});
}

// A three-player race on this player's (17) game, one lap: the host (1),
// who drives the one AI car (racer -3), a rival (33) and this player, its
// win page over the sample HUD movie in the sample string packs.
class RaceNetworkWinPage : public RaceNetworkFinish
{
protected:
    static constexpr const char* kSampleFiles[] = {"hud.swf", "End_Race_Multi.swf", "ID.bar", "UK.bar", "DE.bar"};

    RaceNetworkWinPage() { carCount = 4; }
    void SetUp() override
    {
        const std::filesystem::path data = std::filesystem::path(travik::test::binaryDir()) / "sample_data";
        for (const char* name : kSampleFiles)
            ASSERT_TRUE(std::filesystem::copy_file(data / name, m_gAppPath + name,
                                                   std::filesystem::copy_options::overwrite_existing))
                << name;
        RaceNetworkFinish::SetUp();
        if (HasFatalFailure())
            return;
        swf = T_SWFManager::GetInstance();
        swf->SWFInit();
        swf->SWFLoad();
        hud = swf->GetFxByByFlashFile(FLASH_FILE_HUD);
        ASSERT_TRUE(hud != nullptr && hud->IsLoaded());
        FlashDataBase::GetInstance()->InitDB();
        savedLanguage = StringManager::GetInstance()->m_language;
        if (PlayerProfile* profile = game->GetCurrentProfile())
            savedProfileLanguage = profile->GetCurrentLanguage();
    }
    void beforeLoad() override
    {
        network = std::make_unique<RaceNetworkState>();
        room = std::make_unique<TestRoom>(17);
        NetworkManager* manager = NetworkManager::GetInstance();
        manager->m_aiEnabled = true;
        const struct
        {
            int member;
            const char* name;
        } humans[] = {{1, "Host"}, {17, "Me"}, {33, "Rival"}};
        for (int k = 0; k < 3; ++k)
        {
            PlayerInfo* record = manager->AddPlayer(humans[k].member);
            record->m_gridSlot = k;
            record->SetName(humans[k].name);
        }
        manager->FindPlayer(1)->m_aiDriver = true;
        manager->AddAIPlayer(103);
        addStartLines(*nav);
    }
    void TearDown() override
    {
        // The languages this test went through stay with the game's strings
        // and its saved profile (the finish saves it), which the next game
        // started in this program reads: they go back to what they were.
        if (savedLanguage >= 0)
        {
            if (PlayerProfile* profile = game->GetCurrentProfile())
            {
                profile->SetCurrentLanguage(savedProfileLanguage);
                game->GetProfileManager()->SaveCurrentProfile();
            }
            StringManager::GetInstance()->m_language = savedLanguage;
            StringManager::GetInstance()->RefreshPacks(1);
        }
        if (swf != nullptr)
            swf->SWFUninit();
        RaceNetworkFinish::TearDown();
        room.reset();
        // Later tests expect a data folder without string packs or a HUD.
        for (const char* name : kSampleFiles)
            std::filesystem::remove(m_gAppPath + name);
    }
    std::string shown(const char* path) const
    {
        const char* text = hud->GetText(hud->Find(path));
        return text != nullptr ? text : "<none>";
    }

    static constexpr int kMine = 60000;

    // The next case's race: a one-lap race, no finish in, every car on its
    // lap, the win page not yet asked for.
    void newRace()
    {
        NetworkManager* manager = NetworkManager::GetInstance();
        game->SetRaceType(RACE_NORMAL, -1);
        game->m_laps = 1;
        track->SyncRaceRules();
        manager->InitRaceResult();
        for (int member : {1, 17, 33})
            manager->FindPlayer(member)->m_finished = false;
        track->m_race.m_raceOver = false;
        // The race's cash counts start anew, as the track's reset starts
        // them.
        ScriptManager::GetInstance()->ScriptReset();
        stack->m_pendingMenu = 0;
        for (RaceCar* car : track->m_cars)
        {
            car->m_currentLap = 1;
            car->m_distanceLeft = 500.0f;
        }
    }
    // The frame of the crossing at kMine: the player's place is taken, then
    // its finish goes to the room and the win page is asked for.
    void cross(GS_Race& state)
    {
        RaceCar* player = track->GetPlayerCar();
        player->m_currentLap = 2;
        player->m_Chrono.m_raceTime = kMine;
        track->m_race.UpdateRanks();
        ASSERT_EQ(player->m_Rank, 1);
        ASSERT_TRUE(state.CheckRaceEnd(false, false));
    }
    void cross()
    {
        ASSERT_NO_FATAL_FAILURE(cross(race));
        ASSERT_EQ(stack->m_pendingMenu, MENU_RACE_WIN);
    }
    // The win page's frame: its update, the scene's, then what follows it.
    void frame(GP_RaceWin& win, int dt = 16)
    {
        win.ExecuteGPUpdate(dt);
        track->SceneUpdate(dt);
        win.ExecuteGPPostUpdateScene(dt);
    }
    // A racer's finish, sent by member `from`, reaches this game a moment
    // after the player's own, through the wire format.
    void deliver(int racer, int from, int time)
    {
        NetworkManager* manager = NetworkManager::GetInstance();
        auto* message = CreateGameMessage<MsgTotalTime>("MsgTotalTime");
        ASSERT_NE(message, nullptr);
        message->SetWord(game_messages::TOTAL_TIME_RACER, racer);
        message->SetWord(game_messages::TOTAL_TIME_MS, time);
        RaceNetworkState::Deliver(from, message, 1);
        manager->ProcessMessages();
        ASSERT_EQ(manager->RaceTime(racer), time) << "the finish is in the results";
    }
    // The same, then the win page's frame.
    void arrive(int racer, int from, int time, GP_RaceWin& win)
    {
        ASSERT_NO_FATAL_FAILURE(deliver(racer, from, time));
        frame(win);
    }
    // The current profile as its saved file holds it.
    PlayerProfile savedProfile() const
    {
        ProfileManager* profiles = game->GetProfileManager();
        std::ifstream file(profiles->GetRealSaveFilePath(profiles->GetCurrentProfile()), std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
        PlayerProfile saved;
        EXPECT_TRUE(ProfileManager::Parse(bytes.data(), bytes.size(), ProfileManager::TableCounts(), saved));
        return saved;
    }

    // The trophies a place decides: "win a race" (0), three wins in a row
    // (1) and the podium's drift trophy (8: 1,000 of drift at a place of
    // the first three). The player comes to the line on a streak of two wins
    // with 1,200 of drift.
    static constexpr std::uint32_t kPlaceTrophies = 1u << 0 | 1u << 1 | 1u << 8;
    static std::uint32_t placeTrophies(int place)
    {
        return place == 1 ? kPlaceTrophies : place <= 3 ? 1u << 8 : 0u;
    }
    // The online experience a place's prize earns (its cash / 500): 50 for
    // the first, 30 for the second, 20 for the third, none for the fourth.
    static int placeExperience(int place)
    {
        static constexpr int experience[4] = {25000 / 500, 15000 / 500, 10000 / 500, 0};
        return experience[place - 1];
    }
    // The experience the room is told, the sixth value of the player's
    // parameter.
    static int postedExperience()
    {
        std::istringstream param(NetworkManager::GetInstance()->GetPlayerParam());
        int value = 0;
        for (int k = 0; k < 6; ++k)
            param >> value;
        return value;
    }

    std::unique_ptr<TestRoom> room;
    T_SWFManager* swf = nullptr;
    FlashFXHandler* hud = nullptr;
    int savedLanguage = -1;
    int savedProfileLanguage = -1;
};

// The player crosses the line first of the finishes in at 60 s: its win
// page says "You win!", place 1. A rival's or an AI car's finish with an
// earlier time reaches this game a moment later, through the wire format
// (the games ran at different paces): the page and the HUD follow it to
// place 2 and "Finished", as the results list the player. A finish with a
// later time leaves the player first.
TEST_F(RaceNetworkWinPage, AnEarlierFinishArrivingLateMovesThePagesPlaceAndHeading)
{
    const struct
    {
        int language;
        const char* won;
        const char* finished;
        const char* place;
    } languages[] = {{1, "You win!", "Finished", "Place"}, {3, "Gewonnen!", "Ziel erreicht", "Platz"}};
    const struct
    {
        const char* name;
        int racer;
        int from;
        int time;
        int place;
    } finishes[] = {
        {"the rival's earlier finish", 33, 33, 59760, 2},
        {"the AI car's earlier finish, from the game that drives it", -3, 1, 59440, 2},
        {"the rival's later finish", 33, 33, 60240, 1},
    };
    RaceCar* player = track->GetPlayerCar();
    for (const auto& l : languages)
        for (const auto& f : finishes)
        {
            SCOPED_TRACE(std::string(f.name) + ", language " + std::to_string(l.language));
            if (PlayerProfile* profile = game->GetCurrentProfile())
                profile->SetCurrentLanguage(l.language);
            StringManager::GetInstance()->m_language = l.language;
            StringManager::GetInstance()->RefreshPacks(1);
            newRace();
            ASSERT_NO_FATAL_FAILURE(cross());
            GP_RaceWin win;
            win.ExecuteGPInit();
            EXPECT_EQ(shown("hud.end_screen.result_txt"), l.won);
            EXPECT_EQ(shown("hud.end_screen.rank_txt"), std::string(l.place) + " 1");

            ASSERT_NO_FATAL_FAILURE(arrive(f.racer, f.from, f.time, win));

            EXPECT_EQ(player->m_Rank, f.place);
            RaceHudFrame frame;
            race.FillHudFrame(frame);
            EXPECT_EQ(frame.playerRank, f.place) << "the HUD's place";
            EXPECT_EQ(shown("hud.end_screen.result_txt"), f.place == 1 ? l.won : l.finished);
            EXPECT_EQ(shown("hud.end_screen.rank_txt"), std::string(l.place) + " " + std::to_string(f.place));
            EXPECT_EQ(static_cast<int>(FlashDataBase::GetInstance()->ReadFromDBDouble(FDB_player_position)),
                      f.place);
            win.ExecuteGPClose();
        }
}

// The books of those finishes: what the profile keeps (its places, win
// streak, money and the trophies the place decides, in the game and in its
// saved file), the race's cash results and, online, the experience are the
// place's the results give the player: booked and saved at the crossing,
// put right and saved again with each earlier finish that arrives, and left
// alone by a later one. The player comes to the line on a streak of two
// wins, with 150 experience. A place's prize on the local network: 25,000
// for the first, 15,000 for the second, 10,000 for the third; with a
// sponsor's cash bonus of 10 %, 27,500, 16,500 and 11,000. Online a place
// pays no money; the race's cash results count it all the same, and so
// does the experience. A trophy the profile held before the race stays
// whatever the place.
TEST_F(RaceNetworkWinPage, ACloseFinishsLoserKeepsSecondPlacesBooks)
{
    struct Finish
    {
        int racer;
        int from;
        int time;
    };
    const struct
    {
        const char* name;
        std::vector<Finish> arriving; // one after the other
        int place;
    } finishes[] = {
        {"the rival's earlier finish", {{33, 33, 59760}}, 2},
        {"the AI car's earlier finish, from the game that drives it", {{-3, 1, 59440}}, 2},
        {"the rival's later finish", {{33, 33, 60240}}, 1},
        {"the rival's and the AI car's earlier finishes", {{33, 33, 59760}, {-3, 1, 59440}}, 3},
        {"every other racer's earlier finish, the third to fourth last",
         {{33, 33, 59760}, {-3, 1, 59440}, {1, 1, 59900}},
         4},
    };
    const struct
    {
        const char* name;
        bool online;
        int sponsor;
        std::int32_t paid[4];    // first to fourth
        std::int32_t counted[4]; // the cash results' prize
        std::uint32_t known;     // the trophies held before the race
    } rooms[] = {
        {"the local network", false, -1, {25000, 15000, 10000, 0}, {25000, 15000, 10000, 0}, 0},
        {"the local network, a sponsor's 10 % cash bonus, the trophies held before",
         false,
         5,
         {27500, 16500, 11000, 0},
         {27500, 16500, 11000, 0},
         kPlaceTrophies},
        {"online", true, -1, {0, 0, 0, 0}, {25000, 15000, 10000, 0}, 0},
    };
    RaceCar* player = track->GetPlayerCar();
    PlayerProfile* profile = game->GetCurrentProfile();
    ASSERT_NE(profile, nullptr);
    const std::uint32_t heldTrophies = profile->m_scriptedTrophies;
    NetworkManager* manager = NetworkManager::GetInstance();
    SponsorMng* sponsors = SponsorMng::GetInstance();
    sponsors->IUL_Init();
    const CMatching::MATCHING_PROVIDERS provider = CMatching::s_matchingProvider;
    for (const auto& r : rooms)
        for (const auto& f : finishes)
        {
            SCOPED_TRACE(std::string(f.name) + ", " + r.name);
            CMatching::SetMatchingProvider(r.online ? CMatching::MATCHING_PROVIDER_ONLINE : provider);
            manager->m_online = r.online;
            sponsors->SetSponsor(r.sponsor);
            ASSERT_EQ(sponsors->GetBonus(5), r.sponsor < 0 ? 0.0f : 10.0f);
            newRace();
            profile->m_winStreak = 2;
            profile->m_scriptedTrophies = (profile->m_scriptedTrophies & ~kPlaceTrophies) | r.known;
            player->m_TotalDrift = 1200.0f;
            manager->m_mainCharacterXP = 150;
            const PlayerProfile before = *profile;
            const auto expectBooks = [&](const PlayerProfile& books, int place) {
                EXPECT_EQ(books.m_racesDriven, before.m_racesDriven + 1);
                EXPECT_EQ(books.m_firsts, before.m_firsts + (place == 1 ? 1 : 0));
                EXPECT_EQ(books.m_seconds, before.m_seconds + (place == 2 ? 1 : 0));
                EXPECT_EQ(books.m_thirds, before.m_thirds + (place == 3 ? 1 : 0));
                EXPECT_EQ(books.m_winStreak, place == 1 ? 3u : 0u);
                EXPECT_EQ(books.m_money, before.m_money + r.paid[place - 1]);
                EXPECT_EQ(books.m_scriptedTrophies & kPlaceTrophies, r.known | placeTrophies(place));
            };
            const auto expectCashResults = [&](int place) {
                ResultManager* results = ResultManager::GetInstance();
                EXPECT_EQ(results->GetResult(RESULT_PRIZE), r.counted[place - 1]);
                EXPECT_EQ(results->GetResult(RESULT_CAREER_TOTAL), profile->m_money);
                const int experience = 150 + (r.online ? placeExperience(place) : 0);
                EXPECT_EQ(manager->m_mainCharacterXP, experience);
                EXPECT_EQ(postedExperience(), experience);
            };
            ASSERT_NO_FATAL_FAILURE(cross());
            GP_RaceWin win;
            win.ExecuteGPInit();
            {
                SCOPED_TRACE("at the crossing, first of the finishes in");
                expectBooks(*profile, 1);
                expectBooks(savedProfile(), 1);
                expectCashResults(1);
            }
            for (const Finish& arriving : f.arriving)
                ASSERT_NO_FATAL_FAILURE(arrive(arriving.racer, arriving.from, arriving.time, win));
            ASSERT_EQ(track->GetPlayerCar()->m_Rank, f.place);
            // More frames book nothing more.
            frame(win);
            frame(win);
            {
                SCOPED_TRACE("with the finish in");
                expectBooks(*profile, f.place);
                expectBooks(savedProfile(), f.place);
                expectCashResults(f.place);
            }
            win.ExecuteGPClose();
        }
    sponsors->SetSponsor(-1);
    manager->m_online = false;
    CMatching::SetMatchingProvider(provider);
    profile->m_scriptedTrophies = heldTrophies;
    game->GetProfileManager()->SaveCurrentProfile();
}

// The same close finish, the rival's earlier finish arriving once the
// player has gone on from the win page to the network results page: the
// race's state has gone by then, its scene with it. The results page lists
// the player second, and what the profile keeps (in the game and in its
// saved file) is second place's: no extra first, the streak of two wins
// ended, second place's prize: 15,000 on the local network (first place
// pays 25,000), no money online; "win a race" and three wins in a row taken
// back, the podium's drift trophy kept; online the experience of 150 goes
// to 180, not 200.
struct ResultsPageRoom
{
    const char* name;
    bool online;
    std::int32_t firstPays;
    std::int32_t secondPays;
    std::int32_t firstExperience;
    std::int32_t secondExperience;
};

void PrintTo(const ResultsPageRoom& room, std::ostream* out)
{
    *out << room.name;
}

class RaceNetworkResultsPage : public RaceNetworkWinPage, public ::testing::WithParamInterface<ResultsPageRoom>
{
protected:
    void TearDown() override
    {
        // The results page's state goes before the game. A race state left
        // on the stack (the test stopped short of the results) closes its
        // page and leaves the stack as it came, its scene to the fixture.
        if (stack != nullptr)
        {
            if (auto* left = dynamic_cast<GS_Race*>(stack->StateCurrent()))
            {
                if (left->m_page != nullptr)
                    left->m_page->ExecuteGPClose();
                left->m_page = nullptr;
                left->m_scene = nullptr;
                stack->m_states.pop_back();
            }
            stack->PopAllStates();
        }
        manager().m_online = false;
        CMatching::SetMatchingProvider(m_provider);
        // The trophies go back as the saved profile held them.
        if (m_heldTrophies)
            if (PlayerProfile* profile = game->GetCurrentProfile())
            {
                profile->m_scriptedTrophies = *m_heldTrophies;
                game->GetProfileManager()->SaveCurrentProfile();
            }
        RaceNetworkWinPage::TearDown();
    }
    static NetworkManager& manager() { return *NetworkManager::GetInstance(); }
    std::string resultRow(int row) const
    {
        FlashFXHandler* results = swf->GetFxByByFlashFile(FLASH_FILE_END_RACE_MULTI);
        const char* text =
            results != nullptr ? results->GetText(results->Find(("row" + std::to_string(row) + "_txt").c_str())) : nullptr;
        return text != nullptr ? text : "<none>";
    }
    CMatching::MATCHING_PROVIDERS m_provider = CMatching::s_matchingProvider;
    std::optional<std::uint32_t> m_heldTrophies;
};

TEST_P(RaceNetworkResultsPage, ACloseFinishsLoserKeepsSecondPlacesBooksWhenTheFinishReachesTheResultsPage)
{
    const ResultsPageRoom& r = GetParam();
    PlayerProfile* profile = game->GetCurrentProfile();
    ASSERT_NE(profile, nullptr);
    CMatching::SetMatchingProvider(r.online ? CMatching::MATCHING_PROVIDER_ONLINE : m_provider);
    manager().m_online = r.online;
    const SponsorMng* sponsors = SponsorMng::Peek();
    ASSERT_EQ(sponsors != nullptr ? sponsors->GetBonus(5) : 0.0f, 0.0f) << "no sponsor's cash bonus";
    // The race is the game's state as its load leaves it: the race state of
    // the menu table on the stack, on the fixture's track, its page the win
    // page of the menu table once the finish asks for it.
    auto* state = dynamic_cast<GS_Race*>(MenuState(MENU_RACE_WIN));
    ASSERT_NE(state, nullptr);
    state->m_scene = track;
    stack->m_states.push_back(state);
    newRace();
    profile->m_winStreak = 2;
    m_heldTrophies = profile->m_scriptedTrophies;
    profile->m_scriptedTrophies &= ~kPlaceTrophies;
    track->GetPlayerCar()->m_TotalDrift = 1200.0f;
    manager().m_mainCharacterXP = 150;
    const PlayerProfile before = *profile;
    const auto expectBooks = [&](const PlayerProfile& books, int place) {
        EXPECT_EQ(books.m_racesDriven, before.m_racesDriven + 1);
        EXPECT_EQ(books.m_firsts, before.m_firsts + (place == 1 ? 1 : 0));
        EXPECT_EQ(books.m_seconds, before.m_seconds + (place == 2 ? 1 : 0));
        EXPECT_EQ(books.m_thirds, before.m_thirds);
        EXPECT_EQ(books.m_winStreak, place == 1 ? 3u : 0u);
        EXPECT_EQ(books.m_money, before.m_money + (place == 1 ? r.firstPays : r.secondPays));
        EXPECT_EQ(books.m_scriptedTrophies & kPlaceTrophies, placeTrophies(place));
    };
    const auto expectExperience = [&](int place) {
        const int experience = place == 1 ? r.firstExperience : r.secondExperience;
        EXPECT_EQ(manager().m_mainCharacterXP, experience);
        EXPECT_EQ(postedExperience(), experience);
    };
    ASSERT_NO_FATAL_FAILURE(cross(*state));
    ASSERT_EQ(game->GetCurrentMenu(), MENU_RACE_WIN) << "the win page, in the race's state";
    auto* win = dynamic_cast<GP_RaceWin*>(MenuPage(MENU_RACE_WIN));
    ASSERT_NE(win, nullptr);
    state->m_page = win;
    win->ExecuteGPInit();
    {
        SCOPED_TRACE("at the crossing, first of the finishes in");
        expectBooks(*profile, 1);
        expectBooks(savedProfile(), 1);
        expectExperience(1);
    }
    // The page offers to go on after three seconds; the player's confirm
    // takes it on to the results.
    for (int ms = 0; ms <= GP_RaceWin::CONTINUE_MS + 100 && !state->m_touchToSkip; ms += 33)
        frame(*win, 33);
    ASSERT_TRUE(state->m_touchToSkip) << "the win page offers to go on";
    game->GamePadEvt(true, PageKit::PAD_CONFIRM, 0);
    game->ProcessGamePads();
    frame(*win, 33);
    game->GamePadEvt(false, PageKit::PAD_CONFIRM, 0);
    game->ProcessGamePads();
    frame(*win, 33);
    stack->DoStateChange();
    ASSERT_EQ(game->GetCurrentMenu(), MENU_MP_RESULT);
    ASSERT_NE(game->GetCurrentState(), state);
    ASSERT_NE(dynamic_cast<GP_MPresult*>(game->GetCurrentState()->GetPage()), nullptr);
    ASSERT_EQ(game->GetScene(), nullptr) << "the race's scene went with its state";
    track = nullptr;
    EXPECT_EQ(resultRow(0), "> 1. Me   01:00.000");

    // The results page's frames, past its refresh.
    const auto resultsFrames = [&] {
        for (int ms = 0; ms <= 2 * GP_MPresult::REFRESH_MS; ms += 33)
            stack->UpdateStateStack(33);
    };
    ASSERT_NO_FATAL_FAILURE(deliver(33, 33, 59760));
    resultsFrames();
    EXPECT_EQ(resultRow(0), "1. Rival   00:59.760");
    EXPECT_EQ(resultRow(1), "> 2. Me   01:00.000");
    {
        SCOPED_TRACE("with the rival's finish in");
        expectBooks(*profile, 2);
        expectBooks(savedProfile(), 2);
        expectExperience(2);
    }
    // The host's later finish changes nothing of it.
    ASSERT_NO_FATAL_FAILURE(deliver(1, 1, 61000));
    resultsFrames();
    EXPECT_EQ(resultRow(1), "> 2. Me   01:00.000");
    EXPECT_EQ(resultRow(2), "3. Host   01:01.000");
    SCOPED_TRACE("with the host's later finish in");
    expectBooks(*profile, 2);
    expectBooks(savedProfile(), 2);
    expectExperience(2);
}

INSTANTIATE_TEST_SUITE_P(Rooms, RaceNetworkResultsPage,
                         ::testing::Values(ResultsPageRoom{"LocalNetwork", false, 25000, 15000, 150, 150},
                                           ResultsPageRoom{"Online", true, 0, 0, 150 + 50, 150 + 30}),
                         [](const ::testing::TestParamInfo<ResultsPageRoom>& info) { return info.param.name; });

// The host's race (member 1) as its race load left the records: the host
// first on the grid, the guest (17) second, and start lines to stand on.
class RaceNetworkGrid : public RaceNetworkFinish
{
protected:
    void beforeLoad() override
    {
        network = std::make_unique<RaceNetworkState>();
        room = std::make_unique<TestRoom>(1);
        NetworkManager* manager = NetworkManager::GetInstance();
        manager->AddPlayer(1)->m_gridSlot = 0;
        manager->AddPlayer(17)->m_gridSlot = 1;
        addStartLines(*nav);
    }
    void TearDown() override
    {
        RaceNetworkFinish::TearDown();
        room.reset();
    }

    std::unique_ptr<TestRoom> room;
};

// Every game puts each car on the grid place of its record, and the reset
// that opens the race (the preview and the countdown) leaves it there: the
// host's own car stands first in the host's game as in the guest's. The
// reset once put the cars back in the offline order, the player's car
// last, in every game: each game had its own car where the other game drew
// the other's, and the guest's states brought its car onto the host's.
TEST_F(RaceNetworkGrid, EachCarKeepsItsRecordsGridPlaceThroughTheRaceReset)
{
    ASSERT_EQ(track->m_cars.size(), 2u);
    EXPECT_EQ(gridOf(track->m_cars[0]), 0) << "the host's own car";
    EXPECT_EQ(gridOf(track->m_cars[1]), 1) << "the guest's car";
    track->ResetTrack();
    EXPECT_EQ(gridOf(track->m_cars[0]), 0) << "the host's own car";
    EXPECT_EQ(gridOf(track->m_cars[1]), 1) << "the guest's car";
}

// The HUD's time gaps name the cars ahead and behind: in a race of named
// players each human's car by its player's name as the room showed it
// (every rival read its car's name); an AI car keeps its car's name.
class RaceNetworkNames : public RaceNetworkGrid
{
protected:
    RaceNetworkNames() { carCount = 3; }
    void beforeLoad() override
    {
        RaceNetworkGrid::beforeLoad();
        NetworkManager* manager = NetworkManager::GetInstance();
        manager->FindPlayer(1)->SetName("Anna");
        manager->FindPlayer(17)->SetName("Bartholomew Kay");
        manager->AddAIPlayer(102);
    }
};

TEST_F(RaceNetworkNames, TheTimeGapsNameEachRivalByItsPlayersName)
{
    game->SetRaceType(RACE_NORMAL, -1);
    RaceHudFrame frame;
    race.FillHudFrame(frame);
    const auto gapName = [&](int car) {
        std::string time;
        std::string name;
        RaceHud::CalcTimeDifference(frame, track->GetCar(car), time, name);
        return name;
    };
    // The HUD cuts a name to 13 characters.
    EXPECT_EQ(gapName(1), "Bartholome...");
    RaceCar* ai = track->GetCar(2);
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(gapName(2), SceneHelper::GetPlayerNameByCar(ai->GetLocalizedCarName().c_str(), 13));
}

// The host's race of two members and one AI car, as its race load left the
// records, in the game's own scene.
class RaceNetworkAIPace : public RaceNetworkFinish
{
protected:
    RaceNetworkAIPace() { carCount = 3; }
    void beforeLoad() override
    {
        network = std::make_unique<RaceNetworkState>();
        room = std::make_unique<TestRoom>(1);
        NetworkManager* manager = NetworkManager::GetInstance();
        manager->m_isHost = true;
        manager->m_aiDriver = true;
        manager->AddPlayer(1)->m_gridSlot = 0;
        manager->AddPlayer(17)->m_gridSlot = 1;
        manager->AddAIPlayer(102);
    }
    void TearDown() override
    {
        RaceNetworkFinish::TearDown();
        room.reset();
    }

    std::unique_ptr<TestRoom> room;
};

// The host's AI car paces itself on every human of the room, as the room's
// records count them: the mean of their mean and highest speeds. Told there
// were no humans it held the creator's own speed.
TEST_F(RaceNetworkAIPace, TheHostsAICarKeepsPaceWithEveryHumanInTheRoom)
{
    RaceCar* host = track->GetCar(0);
    RaceCar* guest = track->GetCar(1);
    RaceCar* ai = track->GetCar(2);
    ASSERT_NE(ai, nullptr);
    ASSERT_EQ(ai->m_controlType, CONTROL_TYPE_AI);
    ASSERT_EQ(guest->m_controlType, CONTROL_TYPE_NETWORK);
    ai->SetNavLineIndex(0, true);
    ai->m_ai.m_aiBehaviour = ai->m_ai.m_stateMachine.UpdateStateMachine(33);
    ASSERT_EQ(ai->m_ai.m_aiBehaviour, AIBHV_MULTIPLAYER);
    // The creator at 0.8 and the guest at 1.0 of the creator's top speed m:
    // mean 0.9 m, highest 1.0 m, so (0.9 m + 1.0 m) / 2 = 0.95 m.
    const float m = static_cast<float>(host->m_maxSpeed);
    host->m_upgradeSpeedFactor = guest->m_upgradeSpeedFactor = 1.0f; // the speeds as set
    host->m_speed = 0.8f * m;
    guest->m_speed = m;
    EXPECT_NEAR(ai->m_ai.AIComputeTargetSpeed(static_cast<float>(ai->m_maxSpeed)), 0.95f * m, 1e-3f * m);
}

// Every player is in: the guest finished, then the host, which drives the
// AI car and keeps it (no player is left to take it). Its player's race
// clock stopped at its finish, 61,000 ms; the AI car reaches the line
// 2,500 ms of game time later, while the host's end page shows: its time is
// 61,000 + 2,500 = 63,500 ms, reported to the room and in the results (the
// stopped clock timed it at the player's finish, 61,000).
TEST_F(RaceNetworkAIPace, TheLastDriverTimesAnAICarThatReachesTheLineAfterEveryPlayer)
{
    NetworkManager* manager = NetworkManager::GetInstance();
    manager->m_aiEnabled = true;
    // As the race's load gives them: the host drives the AI car.
    manager->FindPlayer(1)->m_aiDriver = true;
    manager->FindPlayer(17)->m_aiDriver = false;
    manager->InitRaceResult();
    game->SetRaceType(RACE_NORMAL, -1);
    RaceCar* player = track->GetCar(0);
    RaceCar* ai = track->GetCar(2);
    ASSERT_EQ(ai->m_controlType, CONTROL_TYPE_AI);
    game->m_time = 1000;
    player->m_Chrono.Start();
    game->m_time = 61000;
    RaceNetworkState::Deliver(17, [] {
        auto* finish = CreateGameMessage<MsgTotalTime>("MsgTotalTime");
        finish->SetWord(game_messages::TOTAL_TIME_RACER, 17);
        finish->SetWord(game_messages::TOTAL_TIME_MS, 59000);
        return finish;
    }());
    manager->ProcessMessages();
    ASSERT_TRUE(manager->FindPlayer(17)->m_finished);
    game->m_time = 62000;
    player->m_currentLap = track->m_race.m_laps + 1;
    ASSERT_TRUE(race.CheckRaceEnd(false, false));
    ASSERT_EQ(stack->m_pendingMenu, MENU_RACE_WIN);
    ASSERT_TRUE(manager->m_aiDriver) << "the last driver keeps the AI car";
    game->m_time = 64500;
    ai->m_navLineIndex = 0;
    ai->m_targetNavPointIndex = 0;
    ai->m_currentLap = track->m_race.m_laps;
    ai->SetTargetNavPointIndex(1, true);
    std::vector<std::pair<int, int>> sent = RaceNetworkState::SentWords(17, "MsgTotalTime");
    sent.erase(std::remove_if(sent.begin(), sent.end(), [](const auto& words) { return words.first == 17; }),
               sent.end());
    // The host's own finish, then the AI car's (the guest's, relayed, aside).
    EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{{1, 61000}, {-2, 63500}}));
    for (const auto& row : manager->m_results)
        if (row.m_racerId == -2)
            EXPECT_EQ(row.m_time, 63500);
}

class RaceNetworkLeave : public RaceNetworkFinish
{
protected:
    RaceNetworkLeave() { carCount = 3; }
};

// A member who leaves mid-race takes its car out of the race: deleted (its
// node with it), out of the lists the race updates and draws, forgotten by
// the other cars; the
// car after it moves up one index, as its record does.
TEST_F(RaceNetworkLeave, AMemberWhoLeavesMidRaceTakesItsCarOutOfTheRace)
{
    network = std::make_unique<RaceNetworkState>();
    TestRoom room(17);
    NetworkManager* manager = NetworkManager::GetInstance();
    NetRaceLink link;
    manager->SetGameLink(&link);
    const int members[3] = {17, 1, 33};
    for (int i = 0; i < 3; ++i)
        manager->AddPlayer(members[i])->m_carIndex = i;
    RaceCar* player = track->GetCar(0);
    RaceCar* leaver = track->GetCar(1);
    RaceCar* stays = track->GetCar(2);
    ASSERT_NE(stays, nullptr);
    // The player and the third car have just touched the leaver.
    player->AddCollidedCar(leaver);
    player->AddFrameCarCollision(leaver);
    player->m_CrashedCar = leaver;
    stays->AddFrameCarCollision(leaver);
    // The player took the leaver down: the takedown page shows it.
    GP_RaceCrashAI takedown;
    takedown.ExecuteGPInit();
    ASSERT_EQ(takedown.m_victim, leaver);
    const int member = 1;
    CMatching::m_eventQueue.AddEvent(CMatching::MATCHING_EVENT_MEMBER_LEFT, &member, sizeof member);
    manager->Update(16);
    // The show goes on and ends without the car that is gone (the
    // sanitizers watch).
    takedown.ExecuteGPUpdate(16);
    takedown.ExecuteGPClose();
    EXPECT_EQ(takedown.m_victim, nullptr);

    EXPECT_EQ(manager->FindPlayer(1), nullptr);
    ASSERT_EQ(track->GetCarCount(), 2);
    EXPECT_EQ(game->GetPlayerCount(), 2);
    EXPECT_EQ(game->GetPlayer(1), stays);
    EXPECT_EQ(manager->FindPlayer(33)->m_carIndex, 1);
    const auto& race = track->m_race;
    EXPECT_EQ(race.m_cars, (std::vector<RaceCar*>{player, stays}));
    EXPECT_EQ(std::count(race.m_updateCars.begin(), race.m_updateCars.end(), leaver), 0);
    EXPECT_EQ(race.m_cameraViews.size(), race.m_updateCars.size());
    EXPECT_EQ(std::count(race.m_carsByRank.begin(), race.m_carsByRank.end(), leaver), 0);
    EXPECT_EQ(player->m_CrashedCar, nullptr);
    EXPECT_FALSE(player->IsFrameCarCollision(leaver));
    EXPECT_FALSE(stays->IsFrameCarCollision(leaver));
    // The race goes on with the two cars left (the sanitizers watch).
    for (int frame = 0; frame < 10; ++frame)
        track->SceneUpdate(16);
    EXPECT_EQ(track->GetCarCount(), 2);
}

// The player, 10 s into a network race, is paused with "Connection lost"
// and resumes 33 s later; 6 s on, its race time is read. Left alone (the
// other player quit), the pause stops its clock as a single race's does:
// 10 + 6 = 16 s (it read 49 s). Another player still in the race drives on
// under the pause menu, so the clock runs on: 10 + 33 + 6 = 49 s. Paused
// beside another player whose game is then lost (10 s into the pause the
// network game ends), the clock stops from there: 10 + 10 + 6 = 26 s.
TEST_F(RaceNetworkFinish, APauseStopsTheClockOnceNoOtherPlayerIsLeftInTheRace)
{
    enum Other
    {
        QUIT,
        STAYS,
        LOST_IN_THE_PAUSE
    };
    struct Case
    {
        const char* name;
        Other other;
        int raceTime;
    };
    const Case cases[] = {{"alone", QUIT, 16000}, {"beside a player", STAYS, 49000},
                          {"the network game ends", LOST_IN_THE_PAUSE, 26000}};
    game->SetRaceType(RACE_NORMAL, -1);
    RaceCar* player = track->GetPlayerCar();
    NetworkManager* manager = NetworkManager::GetInstance();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        network = std::make_unique<RaceNetworkState>();
        TestRoom room(17);
        manager->AddPlayer(17)->SetName("Me");
        if (c.other != QUIT)
            manager->AddPlayer(1)->SetName("Other");
        game->m_time = 1000;
        player->m_Chrono.Start();
        game->m_time = 11000;
        race.PauseToIGM(NetworkManager::PAUSE_LINK_LOST);
        ASSERT_TRUE(race.m_paused);
        if (c.other == LOST_IN_THE_PAUSE)
        {
            game->m_time = 21000;
            netlib::GetOnline()->SetIsOnlineGame(false);
            race.StateUpdate(16);
        }
        game->m_time = 44000;
        race.ResumeFromIGM(true);
        game->m_time = 50000;
        EXPECT_EQ(player->m_Chrono.GetElapsedRaceTime(), c.raceTime);
        network.reset();
    }
}

} // namespace

namespace
{

TEST_F(RaceTest, TheRaceKnowsTheLinesThePlayersCarHasDrivenOn)
{
    start("for i in range(2): car(i, 1)");
    load(2);
    RaceCar* player = scene->GetPlayerCar();
    ASSERT_NE(player, nullptr);
    EXPECT_FALSE(scene->PlayerDroveOnLine(2));
    player->m_VisitedNavLines[2] = true;
    scene->m_cars[1]->m_VisitedNavLines[3] = true; // an AI car's lines count not
    EXPECT_TRUE(scene->PlayerDroveOnLine(2));
    EXPECT_FALSE(scene->PlayerDroveOnLine(3));
    for (int line : {-1, RaceCar::NAV_LINE_SLOTS, INT_MAX, INT_MIN})
        EXPECT_FALSE(scene->PlayerDroveOnLine(line)) << line;
    // A new race forgets them.
    player->ResetCar();
    EXPECT_FALSE(scene->PlayerDroveOnLine(2));
}

} // namespace

namespace
{

TEST_F(RaceTest, ACareerEventBelowTheLastOpenCupMovesItsOpponentClassesUpToThePlayers)
{
    // Car i has id 100 + i and class i + 1; the player drives car 5 (class
    // 6). The event (id 9) draws from classes 2 to 3; two cups, both open.
    start("for i in range(8): car(i, i + 1)\n"
          "sys.path.insert(0, os.path.join(os.path.dirname(p.__file__), '..', 'career'))\n"
          "import careerwriter as c\n"
          "put('race_events.bin', c.event_file([c.event(9, cat_low=2, cat_high=3)]))");
    std::ifstream file(m_gAppPath + "race_events.bin", std::ios::binary);
    const std::vector<std::uint8_t> events((std::istreambuf_iterator<char>(file)), {});
    file.close();
    std::filesystem::remove(m_gAppPath + "race_events.bin");
    ASSERT_TRUE(EventManager::GetInstance()->Load(events.data(), events.size()));
    CareerManager* career = CareerManager::GetInstance();
    career->m_cups.assign(2, sCup{});
    career->m_cups[0].m_id = 1;
    career->m_cups[1].m_id = 2;
    career->m_cups[0].m_state = career->m_cups[1].m_state = 1;
    Game* game = Game::s_pInstance;
    game->m_selection[0] = 5;
    game->m_isCareerEvent = true;
    game->m_currentEventId = 9;
    struct
    {
        int cup;
        std::vector<int> ids;
    } cases[] = {{1, {104, 105}}, {2, {101, 102}}};
    for (const auto& c : cases)
    {
        game->m_currentCupId = c.cup;
        scene->InitLoadCars(6);
        std::vector<int> ids = scene->m_aiCarCandidates;
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.ids) << c.cup;
    }
    game->m_isCareerEvent = false;
    career->m_cups.clear();
}

} // namespace
