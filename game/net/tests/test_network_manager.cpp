// The multiplayer manager's player records and race results, and the game
// messages' two-word payloads through the network library's wire format.
#include "game/base/GameConstants.h"
#include "game/net/rooms/CMatching.h"
#include "game/net/GameMessages.h"
#include "game/net/NetworkManager.h"
#include "game/testing/TestRoom.h"
#include "netlib/NetBitStream.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace
{

using net_test::TestRoom;

class NetworkManagerTest : public ::testing::Test
{
protected:
    void TearDown() override { *NetworkManager::GetInstance() = NetworkManager{}; }
    NetworkManager& network = *NetworkManager::GetInstance();
};

TEST_F(NetworkManagerTest, RecordsAreFoundByMemberAndIndexedHumansFirst)
{
    EXPECT_EQ(network.GetPlayerCount(), 0);
    ASSERT_NE(network.AddPlayer(17), nullptr);
    ASSERT_NE(network.AddPlayer(1), nullptr);
    EXPECT_EQ(network.AddPlayer(17), nullptr); // one record per member
    EXPECT_EQ(network.AddPlayer(0), nullptr);
    EXPECT_EQ(network.AddPlayer(-4), nullptr);
    PlayerInfo* ai0 = network.AddAIPlayer(105);
    PlayerInfo* ai1 = network.AddAIPlayer(103);
    EXPECT_EQ(network.GetPlayerCount(), 2);
    EXPECT_EQ(network.FindPlayerIndex(1), 1);
    EXPECT_EQ(network.FindPlayerIndex(99), -1);
    EXPECT_EQ(network.FindPlayer(99), nullptr);
    EXPECT_EQ(network.FindPlayer(17)->m_carId, -1);
    // AI records: their AI index as member id, gridded after the humans.
    EXPECT_EQ(ai0->m_memberId, 0);
    EXPECT_EQ(ai1->m_memberId, 1);
    EXPECT_EQ(ai0->m_gridSlot, 2);
    EXPECT_EQ(ai1->m_gridSlot, 3);
    EXPECT_TRUE(ai1->m_loaded);
    EXPECT_EQ(network.GetPlayerInfo(0)->m_memberId, 17);
    EXPECT_EQ(network.GetPlayerInfo(1)->m_memberId, 1);
    EXPECT_EQ(network.GetPlayerInfo(2), ai0);
    EXPECT_EQ(network.GetPlayerInfo(3), ai1);
    for (int past : {4, -1, INT_MAX, INT_MIN})
        EXPECT_EQ(network.GetPlayerInfo(past), nullptr) << past;
    network.ClearAIInfo();
    EXPECT_EQ(network.GetPlayerInfo(2), nullptr);
    // A name fills at most its 16 bytes, terminated.
    PlayerInfo* record = network.FindPlayer(1);
    record->SetName("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(record->GetName(), "ABCDEFGHIJKLMNO");
    network.ClearPlayerInfo();
    EXPECT_EQ(network.GetPlayerCount(), 0);
}

TEST_F(NetworkManagerTest, FinishesTakeTheFirstRowWithoutAnEarlierTime)
{
    TestRoom room(5);
    network.m_mainCharacterXP = 700;
    const char* names[3] = {"Ann", "Bob", "Cid"};
    const int members[3] = {5, 17, 33};
    for (int i = 0; i < 3; ++i)
    {
        PlayerInfo* record = network.AddPlayer(members[i]);
        record->SetName(names[i]);
        record->m_experience = 100 * (i + 1);
    }
    network.AddAIPlayer(100);
    network.m_formatAIRacerName = [](int number) { return "AI " + std::to_string(number); };
    network.InitRaceResult();
    using Row = NetworkManager::RaceResultRow;
    auto rowIs = [&](int r, const char* name, int time, int id, int experience) {
        const Row& row = network.m_results[r];
        EXPECT_STREQ(row.m_name, name) << "row " << r;
        EXPECT_EQ(row.m_time, time) << "row " << r;
        EXPECT_EQ(row.m_racerId, id) << "row " << r;
        EXPECT_EQ(row.m_experience, experience) << "row " << r;
    };
    // The local member's experience is the manager's; the AI car is
    // racer -(humans + 0).
    rowIs(0, "Ann", -1, 5, 700);
    rowIs(1, "Bob", -1, 17, 200);
    rowIs(2, "Cid", -1, 33, 300);
    rowIs(3, "AI 1", -1, -3, 0);
    rowIs(4, "", -1, -1, 0);

    // Bob first: the first row without a time is row 0, whose racer moves
    // to Bob's row.
    EXPECT_TRUE(network.ReceiveCompleteRace(90000, 17, true));
    rowIs(0, "Bob", 90000, 17, 200);
    rowIs(1, "Ann", -1, 5, 700);
    // The AI car beats Bob's time: it takes row 0, Bob goes to the AI row.
    EXPECT_TRUE(network.ReceiveCompleteRace(80000, -3, true));
    rowIs(0, "AI 1", 80000, -3, 0);
    rowIs(3, "Bob", 90000, 17, 200);
    // Ann: her own row is the first without a time.
    EXPECT_TRUE(network.ReceiveCompleteRace(95000, 5, false));
    rowIs(1, "Ann", 95000, 5, 700);
    // A second finish, an unknown member and an AI car without a row.
    EXPECT_FALSE(network.ReceiveCompleteRace(70000, 17, true));
    rowIs(3, "Bob", 90000, 17, 200);
    EXPECT_TRUE(network.ReceiveCompleteRace(1000, 99, true));
    EXPECT_TRUE(network.ReceiveCompleteRace(1000, -9, true));
    EXPECT_EQ(network.m_finishedRacers, 3);
    EXPECT_EQ(network.m_completedRaces, 2);
    EXPECT_TRUE(network.FindPlayer(5)->m_finished);
    EXPECT_FALSE(network.FindPlayer(33)->m_finished);
    // The lobby button once the last human is in, not before.
    const std::vector<std::string> before = network.m_menuCalls;
    for (const std::string& call : before)
        EXPECT_EQ(call.find("ShowLobbyButton"), std::string::npos) << call;
    EXPECT_TRUE(network.ReceiveCompleteRace(100000, 33, true));
    EXPECT_EQ(network.m_completedRaces, 3);
    ASSERT_GE(network.m_menuCalls.size(), 2u);
    EXPECT_EQ(network.m_menuCalls[network.m_menuCalls.size() - 2], "ShowLobbyButton 1");
    EXPECT_EQ(network.m_menuCalls.back(), "SetPlayersInfos 0");
}

// A player who leaves the race takes no AI car's number with them: the AI
// cars that finish afterwards keep the names the results gave them when the
// race loaded.
TEST_F(NetworkManagerTest, AnAICarsNameStaysWhenAPlayerHasLeftTheRace)
{
    TestRoom room(5);
    network.AddPlayer(5)->SetName("Ann");
    network.AddPlayer(17)->SetName("Bob");
    network.AddAIPlayer(100);
    network.AddAIPlayer(100);
    network.m_formatAIRacerName = [](int number) { return "AI " + std::to_string(number); };
    network.InitRaceResult();
    ASSERT_STREQ(network.m_results[2].m_name, "AI 1");
    ASSERT_STREQ(network.m_results[3].m_name, "AI 2");
    EXPECT_TRUE(network.RemovePlayer(17));
    EXPECT_TRUE(network.ReceiveCompleteRace(60000, -3, true));
    EXPECT_TRUE(network.ReceiveCompleteRace(61000, -2, true));
    std::vector<std::string> names;
    for (const auto& row : network.m_results)
        names.emplace_back(row.m_name);
    EXPECT_EQ(names[0], "AI 2");
    EXPECT_EQ(names[1], "AI 1");
    EXPECT_EQ(std::count(names.begin(), names.end(), "AI 1"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "AI 2"), 1);
}

TEST_F(NetworkManagerTest, MessagesCarryTheirWordsLittleEndianAndReachEveryMember)
{
    RegisterGameMessages();
    TestRoom room(17);
    std::unique_ptr<netlib::CMessage> made(netlib::CMessage::CreateMessage("MsgTotalTime", true));
    auto* total = dynamic_cast<MsgTotalTime*>(made.get());
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total->m_typeName, "MsgTotalTime");
    EXPECT_EQ(total->m_toAll, 1);
    EXPECT_FALSE(total->m_loopBack);
    EXPECT_EQ(total->GetDataSize(), 8u);
    EXPECT_EQ(total->GetWord(game_messages::TOTAL_TIME_RACER), 0); // made zeroed
    total->SetWord(game_messages::TOTAL_TIME_RACER, -3);
    total->SetWord(game_messages::TOTAL_TIME_MS, 0x01020304);
    total->SetWord(2, 77); // no third word
    netlib::NetBitStream stream(64);
    total->Serialize(stream);
    // Type byte, 16 header bytes, then the payload.
    ASSERT_EQ(stream.GetWriteCursor(), (1u + 16u + 8u) * 8u);
    const std::uint8_t expected[8] = {0xFD, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(stream.GetData()[17 + i], expected[i]) << i;
    std::unique_ptr<netlib::CMessage> back(netlib::CMessage::Unserialize(stream));
    auto* read = dynamic_cast<MsgTotalTime*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetWord(0), -3);
    EXPECT_EQ(read->GetWord(1), 0x01020304);
    EXPECT_EQ(read->GetSenderId(), 17);
    // Only the car control and the race load come back to their sender.
    std::unique_ptr<netlib::CMessage> control(netlib::CMessage::CreateMessage("MsgCarControl", true));
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->m_loopBack);
    // Every member: the destination mask holds the other members' bits.
    total->SetDestinationMask(~0u);
    EXPECT_TRUE(total->IsFor(1));
    EXPECT_TRUE(total->IsFor(33));
    EXPECT_FALSE(total->IsForMe());
    EXPECT_FALSE(SendGameWordsMessage("MsgNoSuchKind", 1, 2));
}

} // namespace
