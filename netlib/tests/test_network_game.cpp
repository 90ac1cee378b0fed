// The network game's clock synchronisation: a client aligns its network
// clock with the server's from 20 request-answer exchanges, and takes
// answers only from the server.
#include "netlib/COnline.h"

#include "NetGameSupport.h"

#include <gtest/gtest.h>

namespace netlib::test
{
namespace
{

// Builds the 12-byte clock message as three 32-bit words. A request carries its sending time in
// word 0; the answer repeats that word and puts the server's time in word 1.
std::vector<uint8_t> Words(int32_t a, int32_t b, int32_t c)
{
    std::vector<uint8_t> bytes;
    AppendI32(bytes, a);
    AppendI32(bytes, b);
    AppendI32(bytes, c);
    return bytes;
}

class NetworkGameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Member 1 is the server and 17 the local client. The clock is set before Initialize,
        // which takes its reading as network time 0, so the times expected below count from
        // 100000.
        m_link.m_connected = {1, 17, 33};
        m_clock.m_clock->m_now = 100000;
        GetOnline()->Initialize();
    }
    void TearDown() override { GetOnline()->Terminate(); }

    // The client's outstanding request: its word 0.
    int32_t TakeRequest()
    {
        std::vector<SentPacket> sent = m_link.Take();
        EXPECT_EQ(sent.size(), 1u);
        // EXPECT_EQ does not stop the test, so this return keeps sent[0] from being read out of an
        // empty list.
        if (sent.size() != 1)
        {
            return 0;
        }
        EXPECT_EQ(sent[0].type, PACKET_CLOCK_SYNC);
        EXPECT_EQ(sent[0].member, 1);
        EXPECT_EQ(sent[0].bytes.size(), 12u);
        return ReadI32(sent[0].bytes.data());
    }
    void Answer(int32_t from, int32_t request, int32_t serverTime)
    {
        std::vector<uint8_t> answer = Words(request, serverTime, 0);
        GetOnline()->PacketReceiverCallback(from, answer.data(), int32_t(answer.size()));
    }

    FakeRoom m_room{{17, 33}, 17, 1};
    OnlineClock m_clock;
    RecordingLink m_link;
};

TEST_F(NetworkGameTest, ClientClockMovesByHalfTheRoundTripPastTheServersTime)
{
    COnline* online = GetOnline();
    EXPECT_EQ(online->GetCurrentNetworkTime(), 0);
    online->SyncTime();
    EXPECT_FALSE(online->IsTimeSynced());
    // Twenty exchanges of 100 ms each; the last request leaves at 1900 and
    // its answer, carrying server time 5000, arrives at 2000.
    for (int sample = 0; sample < 20; ++sample)
    {
        int32_t request = TakeRequest();
        m_clock.m_clock->m_now += 100;
        // The first 19 answers give an offset of 2950 (request + 3000 + 50 - (request + 100)), the
        // last one 5000 + 50 - 2000 = 3050. Expecting 3050 tells the last answer apart from an
        // average, which would be 2955.
        Answer(1, request, sample == 19 ? 5000 : request + 3000);
    }
    EXPECT_TRUE(m_link.m_sent.empty()) << "no 21st request";
    EXPECT_TRUE(online->IsTimeSynced());
    EXPECT_EQ(online->GetCurrentNetworkTime(), 2000 + 3050);
}

TEST_F(NetworkGameTest, AnswersThatDoNotCount)
{
    COnline* online = GetOnline();
    online->SyncTime();
    int32_t request = TakeRequest();
    std::vector<uint8_t> longer = Words(request, 500, 0);
    longer.push_back(0);
    online->PacketReceiverCallback(1, longer.data(), int32_t(longer.size()));
    // An answer that counts makes the client send its next request at once, so an empty link shows
    // that this one was ignored.
    EXPECT_TRUE(m_link.m_sent.empty()) << "13 bytes";
    // Only the server's clock is the reference.
    Answer(33, request, 500);
    EXPECT_TRUE(m_link.m_sent.empty()) << "from another member";
    m_link.m_connected.erase(1);
    Answer(1, request, 500);
    EXPECT_TRUE(m_link.m_sent.empty()) << "from an unconnected server";
    m_link.m_connected.insert(1);
    // The same request is still outstanding after the three refusals, so a proper answer to it is
    // accepted.
    Answer(1, request, 500);
    EXPECT_EQ(m_link.Take().size(), 1u);
}

TEST_F(NetworkGameTest, UnansweredRequestIsRepeatedAfterMoreThanASecond)
{
    COnline* online = GetOnline();
    online->SyncTime();
    // Emptying the link here means that anything found later is a repeat.
    TakeRequest();
    // Exactly 1000 ms is not enough; the repeat needs 1001.
    m_clock.m_clock->m_now += 1000;
    online->Update();
    EXPECT_TRUE(m_link.m_sent.empty());
    m_clock.m_clock->m_now += 1;
    online->Update();
    // The repeat carries its own sending time, not the first request's 0, so the round trip is
    // measured from the repeat.
    EXPECT_EQ(TakeRequest(), 1001);
}

TEST_F(NetworkGameTest, ServerAnswersWithItsTime)
{
    // Making the local member equal to the server's id turns this device into the server.
    m_room.m_local = 1;
    m_clock.m_clock->m_now += 777;
    std::vector<uint8_t> request = Words(42, 0, 0);
    GetOnline()->PacketReceiverCallback(17, request.data(), int32_t(request.size()));
    std::vector<SentPacket> sent = m_link.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].member, 17);
    // Word 0 comes back unchanged, and 777 is the time elapsed since SetUp.
    EXPECT_EQ(sent[0].bytes, Words(42, 777, 0));
    EXPECT_TRUE(GetOnline()->IsTimeSynced());
}

TEST_F(NetworkGameTest, OutsideANetworkGame)
{
    m_clock.m_clock->SetIsOnlineGame(false);
    EXPECT_EQ(GetOnline()->GetPing(), 0);
    EXPECT_TRUE(GetOnline()->IsTimeSynced());
    GetOnline()->SyncTime();
    EXPECT_TRUE(m_link.m_sent.empty()) << "the server's clock needs no sync";
    COnlineImpl platform;
    EXPECT_STREQ(platform.GetPlayerName(), "PLAYER");
}

} // namespace
} // namespace netlib::test
