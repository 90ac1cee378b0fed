// Synchronisation points between a server and a client: the two devices
// are free-standing managers, the room's view switched to the one acting,
// and their slot data carried between them every frame.
#include "netlib/CSyncPointManager.h"

#include "NetGameSupport.h"

#include <gtest/gtest.h>

namespace netlib::test
{
namespace
{

class SyncPointTest : public ::testing::Test
{
protected:
    void Exchange(CSyncPointManager& from, int32_t fromId, CSyncPointManager& to, int32_t toId)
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
    bool Test(CSyncPointManager& device, int32_t self, tSyncPointId id)
    {
        m_room.m_local = self;
        return device.TestSyncPoint(id, 0xFFFFFFFF);
    }

    FakeRoom m_room{{17}, 1, 1};
    OnlineClock m_clock;
    CSyncPointManager m_server;
    CSyncPointManager m_client;
    uint32_t m_sequence = 0;
};

TEST_F(SyncPointTest, OutsideANetworkGameEveryPointIsPassed)
{
    m_clock.m_clock->SetIsOnlineGame(false);
    EXPECT_TRUE(Test(m_server, 1, 1));
}

TEST_F(SyncPointTest, TwoMembersPassInTurn)
{
    // Member 33 is not in the room although its bit is in the mask.
    struct Frame
    {
        bool server, client;
        bool clientReachedAtServer;
    };
    std::vector<Frame> frames;
    bool serverPassed = false, clientPassed = false;
    for (int frame = 0; frame < 12 && !(serverPassed && clientPassed); ++frame)
    {
        bool server = !serverPassed && Test(m_server, 1, 1);
        bool client = !clientPassed && Test(m_client, 17, 1);
        serverPassed = serverPassed || server;
        clientPassed = clientPassed || client;
        Exchange(m_server, 1, m_client, 17);
        Exchange(m_client, 17, m_server, 1);
        frames.push_back({server, client, m_server.HasReached(1)});
    }
    ASSERT_TRUE(serverPassed && clientPassed);
    // Opened and marked by the server; marked by the client; released; the
    // client passes and clears its mark; the server sees it cleared and
    // passes, closing the point.
    auto firstTrue = [&](auto pick) {
        for (size_t i = 0; i < frames.size(); ++i)
        {
            if (pick(frames[i]))
            {
                return int(i);
            }
        }
        return -1;
    };
    int clientPass = firstTrue([](const Frame& f) { return f.client; });
    int serverPass = firstTrue([](const Frame& f) { return f.server; });
    int clientMarked = firstTrue([](const Frame& f) { return f.clientReachedAtServer; });
    EXPECT_LT(clientMarked, clientPass);
    EXPECT_LT(clientPass, serverPass);
    EXPECT_FALSE(frames[size_t(serverPass - 1)].clientReachedAtServer);
    EXPECT_EQ(m_server.GetCurrent(), 0u);
    Exchange(m_server, 1, m_client, 17);
    EXPECT_EQ(m_client.GetCurrent(), 0u);
    EXPECT_FALSE(m_client.IsReleased());
}

TEST_F(SyncPointTest, AnotherOpenPointHoldsEveryone)
{
    EXPECT_FALSE(Test(m_server, 1, 2));
    EXPECT_EQ(m_server.GetCurrent(), 2u);
    EXPECT_FALSE(Test(m_server, 1, 1));
    EXPECT_EQ(m_server.GetCurrent(), 2u);
    EXPECT_TRUE(m_server.HasReached(0)) << "the server's mark for point 2 stays";
    Exchange(m_server, 1, m_client, 17);
    EXPECT_FALSE(Test(m_client, 17, 1));
    EXPECT_FALSE(m_client.HasReached(1));
}

// Slot data as a peer could write it: the server state with the given
// point, then one member state marked reached.
NetBitStream Forged(uint32_t current, int32_t markedIndex)
{
    CSyncPointManager::NetStructSyncPoint server;
    server.m_current.SetValue(current);
    CSyncPointManager::NetStructMemberSync marked;
    marked.m_reached.SetValue(true);
    NetBitStream stream(64);
    server.Serialize(stream, -1, 1);
    for (int32_t i = 0; i < CSyncPointManager::kMembers; ++i)
    {
        if (i == markedIndex)
        {
            marked.Serialize(stream, -1, 1);
        }
        else
        {
            stream.WriteBit(0);
        }
    }
    return stream;
}

TEST_F(SyncPointTest, StateIsTakenOnlyFromItsOwner)
{
    m_room.m_members = {17, 33};
    // 17 claims the server's state and 33's mark: the server takes neither.
    NetBitStream claims = Forged(5, 2);
    m_room.m_local = 1;
    m_server.ReadPacketData(17, 1, claims);
    EXPECT_EQ(m_server.GetCurrent(), 0u);
    EXPECT_FALSE(m_server.HasReached(2));
    NetBitStream own = Forged(5, 1);
    m_server.ReadPacketData(17, 2, own);
    EXPECT_TRUE(m_server.HasReached(1));

    // A client never takes its own mark, and takes nothing from a peer
    // that is not the server.
    NetBitStream fromPeer = Forged(3, 2);
    m_room.m_local = 17;
    m_client.ReadPacketData(33, 1, fromPeer);
    EXPECT_EQ(m_client.GetCurrent(), 0u);
    NetBitStream fromServer = Forged(3, 1);
    m_client.ReadPacketData(1, 2, fromServer);
    EXPECT_EQ(m_client.GetCurrent(), 3u);
    EXPECT_FALSE(m_client.HasReached(1));
}

TEST_F(SyncPointTest, RegisteringOnATakenSlotLeavesItsOwner)
{
    CPacketManager::UnregisterPacketSlot(PACKET_SLOT_SYNC_POINTS);
    CPacketManager::RegisterPacketSlot(PACKET_SLOT_SYNC_POINTS, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(GetSyncPointMgr()->RegisterDataStream(PACKET_SLOT_SYNC_POINTS), 0);
    GetSyncPointMgr()->UnregisterDataStream();
    EXPECT_TRUE(CPacketManager::IsPacketSlotUsed(PACKET_SLOT_SYNC_POINTS));
    CPacketManager::UnregisterPacketSlot(PACKET_SLOT_SYNC_POINTS);
    EXPECT_EQ(GetSyncPointMgr()->RegisterDataStream(PACKET_SLOT_SYNC_POINTS), 0);
    GetSyncPointMgr()->UnregisterDataStream();
    EXPECT_FALSE(CPacketManager::IsPacketSlotUsed(PACKET_SLOT_SYNC_POINTS));
}

} // namespace
} // namespace netlib::test
