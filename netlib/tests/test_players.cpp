// The network-player table: ids, the host and its migration, unique names,
// the state machine with its events, and the slot-2 exchange between the
// server and a client (free-standing tables, the room's view switched to
// the device acting).
#include "netlib/CNetPlayerManager.h"

#include "NetGameSupport.h"

#include <gtest/gtest.h>

namespace netlib::test
{
namespace
{

using Players = CNetPlayerManager;

// Every event of the id still queued, oldest first, consumed.
std::vector<int32_t> Take(CEventQueue<Players::EVENTS, 20u>& queue, int32_t id)
{
    std::vector<int32_t> data;
    while (queue.HasEventOccured(id, false))
    {
        int32_t value = -1;
        queue.GetEventData(id, &value, sizeof(value));
        queue.ConsumeEvent(id);
        data.push_back(value);
    }
    return data;
}

class PlayersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_room.m_names = {{1, "Bob"}, {17, "Ann"}, {33, "Bob"}};
        m_clock.Frame();
    }

    void Update(Players& table, int32_t self)
    {
        m_room.m_local = self;
        table.Update();
    }
    // One packet of slot 2 from one device to the other, acknowledged.
    void Exchange(Players& from, int32_t fromId, Players& to, int32_t toId)
    {
        uint32_t sequence = ++m_sequence;
        NetBitStream stream(CPacketManager::kStreamBytes);
        m_room.m_local = fromId;
        from.WritePacketData(toId, sequence, stream);
        m_room.m_local = toId;
        to.ReadPacketData(fromId, sequence, stream);
        m_room.m_local = fromId;
        from.ProcessAcknowledgedPacket(toId, sequence);
    }
    // The client asks for a player and both sides settle.
    void Join(Players& client, int32_t clientId, int32_t gamepad)
    {
        m_room.m_local = clientId;
        ASSERT_EQ(client.AddPlayer(clientId, gamepad), 0);
        for (int round = 0; round < 3; ++round)
        {
            Exchange(client, clientId, m_server, 1);
            Update(m_server, 1);
            Exchange(m_server, 1, client, clientId);
            Update(client, clientId);
        }
    }

    FakeRoom m_room{{17, 33}, 1, 1};
    OnlineClock m_clock;
    Players m_server{8};
    Players m_client{8};
    uint32_t m_sequence = 0;
};

TEST_F(PlayersTest, FirstPlayerOfTheServerIsHost)
{
    EXPECT_EQ(m_server.AddPlayer(1, 0), 0);
    EXPECT_EQ(m_server.GetHostPlayerId(), 0);
    Update(m_server, 1);
    auto& events = m_server.GetEventQueue();
    EXPECT_EQ(Take(events, Players::EVENT_PLAYER_ACTIVE), std::vector<int32_t>{0});
    EXPECT_EQ(Take(events, Players::EVENT_LOCAL_PLAYER_ACTIVE), std::vector<int32_t>{0});
    EXPECT_TRUE(Take(events, Players::EVENT_HOST_CHANGED).empty());
    EXPECT_EQ(m_server.GetPlayer(0)->GetName(), "Bob");
    EXPECT_TRUE(m_server.GetPlayer(0)->IsHost());
    EXPECT_EQ(m_server.GetPlayerIdList(), std::vector<int32_t>{0});
    EXPECT_EQ(m_server.GetLocalPlayerCount(), 1);
}

TEST_F(PlayersTest, AddPlayerRefusals)
{
    Players small(2);
    ASSERT_EQ(small.AddPlayer(1, 0), 0);
    EXPECT_EQ(small.AddPlayer(1, 0), Players::RESULT_PLAYER_EXISTS);
    ASSERT_EQ(small.AddPlayer(1, 1), 0);
    Update(small, 1);
    EXPECT_EQ(small.AddPlayer(1, 2), Players::RESULT_TABLE_FULL);

    EXPECT_EQ(m_server.AddPlayer(-1, 0), Players::RESULT_NOT_IN_ROOM);
    EXPECT_EQ(m_server.AddPlayer(1, -1), Players::RESULT_NOT_IN_ROOM);
    m_room.m_local = -1;
    EXPECT_EQ(m_server.AddPlayer(1, 0), Players::RESULT_NOT_IN_ROOM);
    EXPECT_EQ(m_server.GetPlayer(5)->GetPlayerId(), Players::kEmptyPlayerId);
    EXPECT_EQ(m_server.GetPlayerInternal(8), nullptr);
}

TEST_F(PlayersTest, ClientRequestsAPlayerAndSeesItBecomeActive)
{
    m_room.m_local = 17;
    ASSERT_EQ(m_client.AddPlayer(17, 0), 0);
    EXPECT_EQ(m_client.GetPendingRequestCount(), 1u);
    EXPECT_EQ(m_client.AddPlayer(17, 0), 0);
    EXPECT_EQ(m_client.GetPendingRequestCount(), 1u) << "one request per gamepad";
    {
        // The request travels after the header's and the records' empty
        // marks, behind a 1 bit and its 8-bit gamepad id, as player -1 - 0.
        NetBitStream stream(256);
        EXPECT_TRUE(m_client.WritePacketData(1, 99, stream));
        for (int i = 0; i < 1 + 8; ++i)
        {
            EXPECT_EQ(stream.ReadBit(), 0u);
        }
        EXPECT_EQ(stream.ReadBit(), 1u);
        EXPECT_EQ(stream.ReadU32(8), 0u);
        std::unique_ptr<CNetPlayerInfo> request(CNetPlayerInfo::Create());
        request->Load(stream, 17, 0);
        EXPECT_EQ(request->GetPlayerId(), -1);
        EXPECT_EQ(request->GetMemberId(), 17);
        EXPECT_EQ(request->GetState(), CNetPlayerInfo::STATE_ADDED);
        m_client.ProcessLostPacket(1, 99);
    }

    Exchange(m_client, 17, m_server, 1);
    CNetPlayerInfo* record = m_server.GetPlayerInternal(0);
    EXPECT_EQ(record->GetMemberId(), 17);
    EXPECT_EQ(record->GetState(), CNetPlayerInfo::STATE_ADDED);
    EXPECT_EQ(record->GetName(), "Ann");
    Update(m_server, 1);
    Exchange(m_server, 1, m_client, 17);
    Update(m_client, 17);
    EXPECT_EQ(Take(m_client.GetEventQueue(), Players::EVENT_PLAYER_ACTIVE), std::vector<int32_t>{0});
    EXPECT_EQ(Take(m_client.GetEventQueue(), Players::EVENT_LOCAL_PLAYER_ACTIVE), std::vector<int32_t>{0});
    EXPECT_EQ(m_client.GetPendingRequestCount(), 0u);

    Exchange(m_client, 17, m_server, 1);
    Update(m_server, 1);
    EXPECT_TRUE(m_server.GetPlayer(0)->IsActive());
    EXPECT_EQ(Take(m_server.GetEventQueue(), Players::EVENT_PLAYER_ACTIVE), std::vector<int32_t>{0});
    EXPECT_TRUE(Take(m_server.GetEventQueue(), Players::EVENT_LOCAL_PLAYER_ACTIVE).empty());
}

TEST_F(PlayersTest, UniqueNames)
{
    ASSERT_EQ(m_server.AddPlayer(1, 0), 0);
    Update(m_server, 1);
    struct Case
    {
        const char* name;
        int32_t member;
        const char* unique;
    };
    for (const Case& c : {Case{"Bob", 3, "Bob (3)"}, Case{"Bo", 2, "Bo (2)"}, Case{"Bobby", 3, "Bobby"},
                          Case{"Ann", 1, "Ann"}})
    {
        EXPECT_EQ(m_server.GetPlayerName(c.name, c.member), c.unique);
    }
    // A Bobby already present makes a new Bob of member 1 Bob (1).
    m_server.GetPlayerInternal(0)->SetName("Bobby");
    EXPECT_EQ(m_server.GetPlayerName(1), "Bob (1)");
    // A second Bob joining from member 33 is renamed by the server.
    Players other(8);
    Join(other, 33, 0);
    m_room.m_local = 1;
    EXPECT_EQ(m_server.GetPlayerByMemberId(33, 0)->GetName(), "Bob (Q)") << "48 + 33: the table leaves it";
}

TEST_F(PlayersTest, HostMovesWhenItsMemberLeaves)
{
    Join(m_client, 17, 0);
    m_room.m_local = 1;
    ASSERT_EQ(m_server.GetHostPlayerId(), -1) << "a client's request does not choose the host";
    ASSERT_EQ(m_server.AddPlayer(1, 0), 0);
    EXPECT_EQ(m_server.GetHostPlayerId(), 1);
    Update(m_server, 1);
    ASSERT_TRUE(m_server.GetPlayer(0)->IsActive());
    ASSERT_TRUE(m_server.GetPlayer(1)->IsActive());
    // The host's record is freed: no other player of its member is left,
    // nor of the server's, so 17's player takes over.
    m_server.RemovePlayer(1);
    Update(m_server, 1);
    EXPECT_EQ(m_server.GetHostPlayerId(), 0) << "any member's first active player";
    Take(m_server.GetEventQueue(), Players::EVENT_HOST_CHANGED);
    Take(m_server.GetEventQueue(), Players::EVENT_PLAYER_DISCONNECTED);
    Take(m_server.GetEventQueue(), Players::EVENT_PLAYER_FREED);

    // Now 17, whose player is host, leaves the room.
    ASSERT_EQ(m_server.AddPlayer(1, 0), 0);
    Update(m_server, 1);
    m_room.m_members = {33};
    Update(m_server, 1);
    EXPECT_EQ(m_server.GetHostPlayerId(), 1) << "the server's own member's first active player";
    EXPECT_EQ(Take(m_server.GetEventQueue(), Players::EVENT_HOST_CHANGED), std::vector<int32_t>{1});
    Update(m_server, 1);
    EXPECT_EQ(Take(m_server.GetEventQueue(), Players::EVENT_PLAYER_DISCONNECTED), std::vector<int32_t>{0});
    EXPECT_EQ(Take(m_server.GetEventQueue(), Players::EVENT_PLAYER_FREED), std::vector<int32_t>{0});
    EXPECT_EQ(m_server.GetPlayerIdList(), std::vector<int32_t>{1});
}

TEST_F(PlayersTest, ClientDisconnectThenRemoval)
{
    Join(m_client, 17, 0);
    m_room.m_local = 17;
    m_client.DisconnectPlayer(0);
    EXPECT_EQ(m_client.GetPlayerInternal(0)->GetState(), CNetPlayerInfo::STATE_DISCONNECT_REQUESTED);
    Take(m_server.GetEventQueue(), Players::EVENT_PLAYER_ACTIVE);
    Exchange(m_client, 17, m_server, 1);
    Update(m_server, 1);
    Update(m_server, 1);
    EXPECT_EQ(m_server.GetPlayerInternal(0)->GetState(), CNetPlayerInfo::STATE_DISCONNECTED);
    EXPECT_EQ(Take(m_server.GetEventQueue(), Players::EVENT_PLAYER_DISCONNECTED), std::vector<int32_t>{0});
    m_server.RemovePlayer(0);
    Update(m_server, 1);
    EXPECT_TRUE(Take(m_server.GetEventQueue(), Players::EVENT_PLAYER_DISCONNECTED).empty());
    EXPECT_EQ(Take(m_server.GetEventQueue(), Players::EVENT_PLAYER_FREED), std::vector<int32_t>{0});
}

TEST_F(PlayersTest, IdleClientWritesOnlyEmptyMarks)
{
    m_room.m_local = 17;
    NetBitStream stream(64);
    EXPECT_FALSE(m_client.WritePacketData(1, 1, stream));
    EXPECT_EQ(stream.GetWriteCursor(), 1u + 8u + 1u) << "header, one bit per record, closing bit";
    EXPECT_EQ(stream.GetData()[0], 0);
}

// A slot-2 packet made by a peer: the header absent, record 0 carrying the
// given record's full delta, the rest absent, then one request.
NetBitStream Forged(CNetPlayerInfo* record0, CNetPlayerInfo* request, int32_t gamepad)
{
    NetBitStream stream(512);
    stream.WriteBit(0);
    if (record0)
    {
        record0->Serialize(stream, -1, 1);
    }
    else
    {
        stream.WriteBit(0);
    }
    for (int i = 1; i < 8; ++i)
    {
        stream.WriteBit(0);
    }
    if (request)
    {
        stream.WriteBit(1);
        stream.WriteU32(uint32_t(gamepad), 8);
        request->Serialize(stream, -1, 1);
    }
    stream.WriteBit(0);
    return stream;
}

// A slot-2 packet whose record 0 holds the given player id, owner and state
// (gamepad 0), and no request.
NetBitStream ForgedRecord0(int32_t playerId, int32_t memberId, int32_t state)
{
    std::unique_ptr<CNetPlayerInfo> claim(CNetPlayerInfo::Create());
    claim->m_playerId.SetValue(playerId);
    claim->m_memberId.SetValue(memberId);
    claim->m_gamepadId.SetValue(0);
    claim->m_state.SetValue(state);
    return Forged(claim.get(), nullptr, 0);
}

TEST_F(PlayersTest, ServerTakesRecordsOnlyFromTheirMember)
{
    Join(m_client, 17, 0);
    // Member 33 claims 17's player asked to be removed.
    NetBitStream stream = ForgedRecord0(0, 17, CNetPlayerInfo::STATE_REMOVE_REQUESTED);
    m_room.m_local = 1;
    m_server.ReadPacketData(33, 1, stream);
    Update(m_server, 1);
    EXPECT_TRUE(m_server.GetPlayer(0)->IsActive());
    EXPECT_EQ(m_server.GetPlayer(0)->GetMemberId(), 17);
}

TEST_F(PlayersTest, AMemberCannotHandItsPlayerToAnother)
{
    Join(m_client, 17, 0);
    // 17 rewrites the owner of its own active player: another client, then
    // the server itself.
    for (int32_t owner : {33, 1})
    {
        NetBitStream stream = ForgedRecord0(0, owner, CNetPlayerInfo::STATE_ACTIVE);
        m_room.m_local = 1;
        m_server.ReadPacketData(17, 1, stream);
        Update(m_server, 1);
        EXPECT_EQ(m_server.GetPlayer(0)->GetMemberId(), 17) << owner;
        EXPECT_FALSE(m_server.GetPlayer(0)->IsLocal()) << owner;
    }
}

TEST_F(PlayersTest, ATruncatedRecordChangesNothing)
{
    Join(m_client, 17, 0);
    // Slot 2 from the server, by hand, most significant bit first: header
    // absent (0); record 0 present (1); reserved, player id, member id and
    // gamepad id unchanged (0 0 0 0); state changed (1) to 4 in 8 bits
    // (00000100). That is 0100 0010 | 0000 100 + padding = 0x42 0x08. The
    // first byte alone cuts the state after its first bit.
    auto read = [&](std::vector<uint8_t> bytes) {
        NetBitStream stream(CPacketManager::kStreamBytes);
        stream.SetBuffer(bytes.data(), uint32_t(bytes.size()));
        m_room.m_local = 17;
        m_client.ReadPacketData(1, ++m_sequence, stream);
        Update(m_client, 17);
        return stream.GetError();
    };
    EXPECT_EQ(read({0x42}), uint32_t(NetBitStream::ERROR_UNDERFLOW));
    EXPECT_EQ(m_client.GetPlayerInternal(0)->GetState(), CNetPlayerInfo::STATE_ACTIVE);
    EXPECT_TRUE(Take(m_client.GetEventQueue(), Players::EVENT_PLAYER_FREED).empty());

    EXPECT_EQ(read({0x42, 0x08}), 0u);
    EXPECT_EQ(m_client.GetPlayerInternal(0)->GetState(), CNetPlayerInfo::STATE_DISCONNECTED);
}

TEST_F(PlayersTest, HostIsTheServersToSay)
{
    ASSERT_EQ(m_server.AddPlayer(1, 0), 0);
    Players::NetStructPlayerManager claim;
    claim.m_hostPlayerId.SetValue(5);
    NetBitStream stream(64);
    claim.Serialize(stream, -1, 1);
    for (int i = 0; i < 8 + 1; ++i)
    {
        stream.WriteBit(0);
    }
    NetBitStream copy = stream;
    m_room.m_local = 1;
    m_server.ReadPacketData(17, 1, stream);
    EXPECT_EQ(m_server.GetHostPlayerId(), 0);
    m_room.m_local = 17;
    m_client.ReadPacketData(1, 1, copy);
    EXPECT_EQ(m_client.GetHostPlayerId(), 5) << "a client takes it from the server";
}

TEST_F(PlayersTest, RecordIdIsItsPlaceInTheTable)
{
    Join(m_client, 17, 0);
    // 17 asks to remove its player, writing id 100 into the record.
    NetBitStream stream = ForgedRecord0(100, 17, CNetPlayerInfo::STATE_REMOVE_REQUESTED);
    m_room.m_local = 1;
    m_server.ReadPacketData(17, 1, stream);
    EXPECT_EQ(m_server.GetPlayerInternal(0)->GetPlayerId(), 0);
    Update(m_server, 1);
    EXPECT_EQ(m_server.GetFreePlayerId(), 0);
    EXPECT_EQ(m_server.AddPlayer(1, 0), 0);
    EXPECT_EQ(m_server.GetPlayerInternal(0)->GetMemberId(), 1);
}

TEST_F(PlayersTest, RequestMakesAPlayerOfTheMemberThatSentIt)
{
    std::unique_ptr<CNetPlayerInfo> request(CNetPlayerInfo::Create());
    request->m_playerId.SetValue(-1);
    request->m_memberId.SetValue(1);
    request->m_gamepadId.SetValue(0);
    request->SetName("Eve");
    NetBitStream stream = Forged(nullptr, request.get(), 0);
    m_room.m_local = 1;
    m_server.ReadPacketData(33, 1, stream);
    CNetPlayerInfo* record = m_server.GetPlayerInternal(0);
    EXPECT_EQ(record->GetMemberId(), 33);
    EXPECT_EQ(record->GetState(), CNetPlayerInfo::STATE_ADDED);
    EXPECT_EQ(record->GetName(), "Eve");
    EXPECT_FALSE(record->IsLocal());
}

} // namespace
} // namespace netlib::test
