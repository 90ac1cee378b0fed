// Lobby packets byte for byte, reads past the end, and the lobby connection
// against a raw loopback peer: the handshake, framing at 4096 and 4097,
// malformed bodies, the keep-alive rule on a held clock, and a send that
// the socket takes only in part; every request's bytes; the lobby client's
// answer dispatch, time-outs, auto-match and game-server push; the ping on
// a scripted ICMP socket (replies, time-outs, foreign packets) and live.
#include "online/ConnectionLobby.h"
#include "online/DataPacket.h"
#include "online/KavrinMPLobby.h"
#include "online/KavrinPing.h"
#include "online/KavrinServerConfig.h"
#include "online/KavrinUserFriend.h"
#include "online/LobbyParameter.h"
#include "online/tests/ComponentCapture.h"
#include "online/tests/OnlineTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using onlinetest::FakeClock;
using onlinetest::Pump;

namespace {
using Bytes = std::vector<uint8_t>;

// Copies the packet's bytes, so the result stays good after the packet is deleted. For a packed
// message this includes the two length bytes in front.
Bytes Of(const DataPacket& p)
{
    const auto* b = reinterpret_cast<const uint8_t*>(p.getMessageBody());
    return Bytes(b, b + p.getMessageLen());
}

// Builds a packet as the connection delivers it: the body alone, without the length word, and with
// the cursor at the first byte.
DataPacketLobby Received(const Bytes& body)
{
    DataPacketLobby p;
    p.setMessageBody(reinterpret_cast<const char*>(body.data()), static_cast<int>(body.size()));
    return p;
}

// A raw TCP peer on a loopback port: accepts one connection, reads and
// writes bytes as the test says.
class LobbyPeer
{
public:
    // The port is known as soon as the object exists, so a client can be given it straight away.
    LobbyPeer()
    {
        m_listen = onlinetest::listenOnLoopback(m_port, 1);
    }
    // Destroying the peer is also how a test drops the line under a connected client.
    ~LobbyPeer()
    {
        if (m_peer >= 0)
            ::close(m_peer);
        ::close(m_listen);
    }
    int Port() const { return m_port; }
    // Blocks until a connection is there, so the client must have connected first. That works
    // without an accept, because the system completes a connection to a listening socket by
    // itself. A receiveBuffer of 0 leaves the system's buffer size.
    void Accept(int receiveBuffer = 0)
    {
        m_peer = ::accept(m_listen, nullptr, nullptr);
        if (receiveBuffer > 0)
            setsockopt(m_peer, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    // MSG_NOSIGNAL turns a write to a closed line into an error; otherwise the signal would end
    // the whole test program. The messages are small enough to go in one send.
    void Write(const Bytes& b) { ASSERT_EQ(::send(m_peer, b.data(), b.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.size())); }
    // Reads exactly n bytes (blocking, bounded by the test's pump of the client).
    Bytes Read(size_t n)
    {
        Bytes out(n);
        size_t got = 0;
        // TCP may hand over a message in pieces, so the loop collects them. At the end of the
        // stream or on an error it stops, and the shortened result makes the caller's comparison
        // fail.
        while (got < n) {
            const ssize_t r = ::recv(m_peer, out.data() + got, n - got, 0);
            if (r <= 0)
                break;
            got += static_cast<size_t>(r);
        }
        out.resize(got);
        return out;
    }
    // Reads what is there without waiting.
    Bytes Drain()
    {
        Bytes out;
        uint8_t chunk[65536];
        for (;;) {
            const ssize_t r = ::recv(m_peer, chunk, sizeof chunk, MSG_DONTWAIT);
            // Covers both an empty line, where a call without waiting returns -1, and a closed
            // one, which returns 0.
            if (r <= 0)
                break;
            out.insert(out.end(), chunk, chunk + r);
        }
        return out;
    }

private:
    int m_listen = -1;
    int m_peer = -1;
    int m_port = 0;
};

// Connects a lobby connection to the peer and takes the handshake off the line.
void Open(ConnectionLobby& c, LobbyPeer& peer, int receiveBuffer = 0)
{
    // State 3 is a failed connect; it ends the pump at once instead of letting it run to its
    // limit.
    ASSERT_TRUE(Pump([&] { c.connect(); }, [&] { return c.isConnected() || c.getConnectState() == 3; }));
    ASSERT_TRUE(c.isConnected());
    peer.Accept(receiveBuffer);
    // The handshake is 12 bytes: the length word 00 0A, then 10 bytes, 01 02, the message id 1 and
    // four more that are not compared. It must be taken off the line here, or each later Read
    // would start inside it.
    const Bytes hs = peer.Read(12);
    ASSERT_EQ(hs.size(), 12u);
    EXPECT_EQ(Bytes(hs.begin(), hs.begin() + 8), (Bytes{0x00, 0x0A, 0x01, 0x02, 0x00, 0x00, 0x00, 0x01}));
}
} // namespace

// Fixes the form of a message: two length bytes, 01 02, a four-byte id, then the fields. The
// length is written by packMessage and counts what follows it, so a message without fields has the
// length 6. Multi-byte integers go high byte first.
TEST(LobbyPacket, BuildsExactBytes)
{
    DataPacketLobby keepAlive;
    keepAlive.InitMessage(9);
    keepAlive.packMessage();
    EXPECT_EQ(Of(keepAlive), (Bytes{0x00, 0x06, 0x01, 0x02, 0x00, 0x00, 0x00, 0x09}));

    // The length is 6 + 4 for the int + 1 for the byte + 2 for the blob's length word = 13, or
    // 0x0D.
    DataPacketLobby join;
    join.InitMessage(15);
    join.addInt(5);
    join.addByte(0);
    EXPECT_TRUE(join.addBlob(nullptr, 0));
    join.packMessage();
    EXPECT_EQ(Of(join), (Bytes{0x00, 0x0D, 0x01, 0x02, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00}));

    DataPacketLobby fields;
    fields.InitMessage(-2);
    // Refused fields add no bytes, not even a length word. The total below shows it: 6 + 4 + 2 + 4
    // + 2 = 18, or 0x12.
    EXPECT_FALSE(fields.addShortLenString("", 0));
    EXPECT_FALSE(fields.addShortLenString(nullptr, 3));
    EXPECT_FALSE(fields.addQueryString("x", 0));
    // A float goes low byte first, unlike the integers: 1.0f is 0x3F800000 and is written 00 00 80
    // 3F, while the short -2 is written FF FE.
    fields.addFloat(1.0f);
    fields.addShort(-2);
    fields.addShortLenString("ab", 2);
    // A negative blob length is written as an empty blob, 00 00, and the text is ignored.
    fields.addBlob("xyz", -1);
    fields.packMessage();
    EXPECT_EQ(Of(fields), (Bytes{0x00, 0x12, 0x01, 0x02, 0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x80, 0x3F, 0xFF, 0xFE,
                                 0x00, 0x02, 'a', 'b', 0x00, 0x00}));
}

// Reads walk a cursor through the body, so they must be made in the order of the fields. A getter
// that cannot be satisfied returns false and leaves a defined value: 0 for a number, null for a
// text.
TEST(LobbyPacket, ReadsRoundTripAndStopAtTheEnd)
{
    DataPacketLobby p = Received({0x01, 0x02, 0x00, 0x00, 0x00, 0x2A, 0x00, 0x00, 0x80, 0x3F, 0xFF, 0xFE, 0x00, 0x02,
                                  'h', 'i', 0x00, 0x00, 0xAB, 0xCD, 0xEF});
    unsigned char b = 9;
    // The two byte reads step over 01 02; GetMessageType then reads the four id bytes from where
    // the cursor stands.
    ASSERT_TRUE(p.getByte(b));
    ASSERT_TRUE(p.getByte(b));
    EXPECT_EQ(b, 2);
    EXPECT_EQ(p.GetMessageType(), 42);
    float f = 0;
    ASSERT_TRUE(p.getFloat(f));
    EXPECT_EQ(f, 1.0f);
    short s = 0;
    ASSERT_TRUE(p.getShort(s));
    EXPECT_EQ(s, -2);
    // The getter allocates the text with new[], and it belongs to the caller, who frees it with
    // delete[]. The variable s takes the length.
    char* text = nullptr;
    ASSERT_TRUE(p.getShortLenString(text, s));
    EXPECT_STREQ(text, "hi");
    delete[] text;
    char* blob = nullptr;
    ASSERT_TRUE(p.getBlob(blob, s)); // an empty blob: a one-byte zero buffer
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(blob[0], 0);
    delete[] blob;
    // Three bytes left: an int read fails, yields 0 and keeps the cursor.
    const int before = p.getCursor();
    int i = 7;
    EXPECT_FALSE(p.getInt(i));
    EXPECT_EQ(i, 0);
    EXPECT_EQ(p.getCursor(), before);

    // 00 00: no string, the two bytes consumed.
    DataPacketLobby empty = Received({0x00, 0x00});
    // The pointer starts as something other than null, so the check shows that the failed call
    // itself cleared it.
    text = reinterpret_cast<char*>(1);
    EXPECT_FALSE(empty.getShortLenString(text, s));
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(empty.getCursor(), 2);

    // Declared lengths past the end or with the top bit set are refused.
    for (const Bytes& bad : {Bytes{0x00, 0x05, 'a', 'b'}, Bytes{0x80, 0x01, 'a'}, Bytes{0xFF, 0xFF}}) {
        // The first text declares 5 bytes and has 2. In the others the length word is negative as
        // a short: 0x8001, and 0xFFFF for -1. Each getter gets a packet of its own, so that all
        // start at the first byte.
        DataPacketLobby a = Received(bad);
        text = nullptr;
        EXPECT_FALSE(a.getShortLenString(text, s));
        EXPECT_EQ(text, nullptr);
        DataPacketLobby c = Received(bad);
        EXPECT_FALSE(c.getBlob(blob, s));
        EXPECT_EQ(blob, nullptr);
        EXPECT_EQ(s, 0);
        DataPacket* nested = nullptr;
        DataPacketLobby d = Received(bad);
        EXPECT_FALSE(d.getPacket(nested));
        EXPECT_EQ(nested, nullptr);
    }
}

TEST(LobbyPacket, GrowthKeepsEveryByte)
{
    DataPacketLobby p;
    p.InitMessage(13);
    // The 1500 ints are 6000 bytes and make the buffer grow step by step; the 20000 letters then
    // need more than that in one go.
    for (int i = 0; i < 1500; ++i)
        ASSERT_TRUE(p.addInt(i));
    // One append larger than a doubling still fits.
    const std::string big(20000, 'z');
    ASSERT_TRUE(p.addQueryString(big.data(), static_cast<short>(big.size())));
    // The 8 is the length word, 01 02 and the id. A query string is added without a length word of
    // its own, so the sum is exact.
    EXPECT_GE(p.getCapacity(), 8 + 6000 + 20000);
    p.packMessage();
    ASSERT_EQ(p.getMessageLen(), 8 + 6000 + 20000);
    const Bytes all = Of(p);
    // Leaves out the two length bytes, since a received packet starts after them.
    DataPacketLobby copy = Received(Bytes(all.begin() + 2, all.end()));
    unsigned char b;
    copy.getByte(b);
    copy.getByte(b);
    EXPECT_EQ(copy.GetMessageType(), 13);
    for (int i = 0; i < 1500; ++i) {
        int v = -1;
        ASSERT_TRUE(copy.getInt(v));
        ASSERT_EQ(v, i);
    }
    EXPECT_EQ(all.back(), 'z');
}

// Packet2String puts another length word in front of the packed message, and String2Packet takes
// such a text apart again. The result of String2Packet is the number of bytes used, or -1, so a
// caller can go on to the next packet in the same text.
TEST(LobbyPacket, TextFormsAndTheShortHeader)
{
    DataPacketLobby keepAlive;
    keepAlive.InitMessage(9);
    keepAlive.packMessage();
    const std::vector<char> text = keepAlive.Packet2String();
    // The message length in front of the packed message, whose own length follows.
    EXPECT_EQ(Bytes(text.begin(), text.end()), (Bytes{0x00, 0x08, 0x00, 0x06, 0x01, 0x02, 0x00, 0x00, 0x00, 0x09}));
    // In "whole" the length word 2 and its two bytes make 4 bytes used, and the trailing EE is
    // left. "cut" declares 5 bytes and has 2, and "no length" is shorter than the length word
    // itself.
    struct Case
    {
        const char* name;
        Bytes text;
        int taken;
    } cases[] = {
        {"whole", {0x00, 0x02, 0xAB, 0xCD, 0xEE}, 4},
        {"cut", {0x00, 0x05, 0xAB, 0xCD}, -1},
        {"top bit", {0x80, 0x01, 0xAB}, -1},
        {"no length", {0x00}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataPacketLobby p;
        EXPECT_EQ(p.String2Packet(reinterpret_cast<const char*>(c.text.data()), static_cast<int>(c.text.size())),
                  c.taken);
        if (c.taken > 0)
            EXPECT_EQ(Of(p), Bytes(c.text.begin() + 2, c.text.begin() + c.taken));
    }
    DataPacketLobby mmo;
    // The short header has a two-byte type and no 01 02, so -3 is packed as 00 02 FF FD.
    // GetMMOMessageType accordingly reads at the first byte, with nothing to step over.
    mmo.InitMMOMessage(-3);
    mmo.packMessage();
    EXPECT_EQ(Of(mmo), (Bytes{0x00, 0x02, 0xFF, 0xFD}));
    DataPacketLobby read = Received({0xFF, 0xFD});
    EXPECT_EQ(read.GetMMOMessageType(), -3);
    EXPECT_TRUE(read.IsSendByTcp());
}

// Each request is read back with its exact size, so surplus bytes of one would shift the start of
// the next. The clock is held, which keeps a keep-alive from getting in between.
TEST(LobbyConnection, RequestsAreExactAndKeptForRetry)
{
    FakeClock clock;
    LobbyPeer peer;
    ConnectionLobby c("127.0.0.1", peer.Port());
    Open(c, peer);
    // The empty name adds no field, not even a length word, and leaves a bare message 24, 0x18.
    c.sendKickOutPackage("");
    EXPECT_EQ(peer.Read(8), (Bytes{0x00, 0x06, 0x01, 0x02, 0x00, 0x00, 0x00, 0x18}));
    c.sendJoinLobbyPackage(5, 0, nullptr, 0);
    EXPECT_EQ(peer.Read(15), (Bytes{0x00, 0x0D, 0x01, 0x02, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00}));
    // A list request without a parameter block carries the single byte 0.
    c.sendGetLobbyListPackage(7, 3, 2, nullptr, 1);
    EXPECT_EQ(peer.Read(19), (Bytes{0x00, 0x11, 0x01, 0x02, 0x00, 0x00, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x07, 0x03, 0x00,
                                    0x00, 0x00, 0x02, 0x00, 0x01}));
    // 77 is 0x4D. The length is 6 + 4 for the number + 4 for "u1" with its length word + 1 = 15,
    // or 0x0F.
    c.sendLobbyLoginPackage(77, "u1", 2, 1);
    EXPECT_EQ(peer.Read(17), (Bytes{0x00, 0x0F, 0x01, 0x02, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x4D, 0x00, 0x02,
                                    'u', '1', 0x01}));
    // The last request is the retry copy.
    c.sendRetryData();
    EXPECT_EQ(peer.Read(17).back(), 0x01);
}

// A length from 6 to 4096 is accepted; 6 is 01 02 and the id with no fields. Outside these limits
// the connection is given up, because without a believable length the start of the next message
// cannot be found.
TEST(LobbyConnection, FramesReceivedPackets)
{
    struct Case
    {
        const char* name;
        int length;  // the length word on the wire
        int body;    // body bytes that follow
        bool kept;   // connection still up and the packet queued
    } cases[] = {
        {"largest", 4096, 4096, true},
        {"one too large", 4097, 0, false},
        {"smallest", 6, 6, true},
        {"too short for the id", 5, 5, false},
        {"empty", 0, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FakeClock clock;
        LobbyPeer peer;
        ConnectionLobby c("127.0.0.1", peer.Port());
        Open(c, peer);
        // The length word is written by hand, so that it can disagree with the bytes that follow:
        // 4096 becomes 10 00, and the second cast drops the high byte.
        Bytes wire{static_cast<uint8_t>(k.length >> 8), static_cast<uint8_t>(k.length), 0x01, 0x02, 0x00, 0x00, 0x00, 0x2B};
        // Pads or cuts the message to the length word plus the body. For 4097 no body follows, so
        // the length alone has to bring the refusal.
        wire.resize(2 + static_cast<size_t>(k.body), 0x5A);
        if (k.body < 6)
            wire.resize(2 + static_cast<size_t>(k.body));
        peer.Write(wire);
        DataPacket* got = nullptr;
        // The condition also fetches: it takes the packet out of the queue and keeps it in got. It
        // ends on a packet or on a lost connection, so both kinds of case finish early.
        Pump([&] { c.receiveDataLen(); }, [&] { return !c.isConnected() || (got = c.getNextIncomingPacket()); }, 3000);
        EXPECT_EQ(c.isConnected(), k.kept);
        ASSERT_EQ(got != nullptr, k.kept);
        if (got) {
            // The queued packet holds the body without the length word. It belongs to the caller
            // once fetched, hence the delete.
            EXPECT_EQ(Of(*got), Bytes(wire.begin() + 2, wire.end()));
            delete got;
        }
    }
}

TEST(LobbyConnection, LengthAndBodyInOnePieceTakeTwoSteps)
{
    FakeClock clock;
    LobbyPeer peer;
    ConnectionLobby c("127.0.0.1", peer.Port());
    Open(c, peer);
    // Two messages without fields, ids 2 and 10, arrive in one write. The client has to find the
    // border between them by the first length and must not lose the second.
    peer.Write({0x00, 0x06, 0x01, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x06, 0x01, 0x02, 0x00, 0x00, 0x00, 0x0A});
    std::vector<int> ids;
    ASSERT_TRUE(Pump([&] {
        c.receiveDataLen();
        // Empties the queue after each step; the packets handed out belong to the test, which
        // deletes them.
        while (DataPacket* p = c.getNextIncomingPacket()) {
            unsigned char b;
            p->getByte(b);
            p->getByte(b);
            ids.push_back(p->GetMessageType());
            delete p;
        }
    }, [&] { return ids.size() == 2; }));
    EXPECT_EQ(ids, (std::vector<int>{2, 10}));
}

TEST(LobbyConnection, KeepAliveAfterMoreThanTenSeconds)
{
    FakeClock clock;
    LobbyPeer peer;
    ConnectionLobby c("127.0.0.1", peer.Port());
    Open(c, peer);
    const int sent = c.getTimeOfLastSend();
    // The limit is exclusive: at exactly 10000 ms since the last send nothing goes out, at 10001
    // the keep-alive does.
    clock.Set(sent + 10000);
    EXPECT_FALSE(c.keepConnectionAlive());
    clock.Set(sent + 10001);
    EXPECT_TRUE(c.keepConnectionAlive());
    EXPECT_EQ(peer.Read(8), (Bytes{0x00, 0x06, 0x01, 0x02, 0x00, 0x00, 0x00, 0x09}));
    EXPECT_FALSE(c.keepConnectionAlive()); // the keep-alive itself counts as a send
}

// A non-blocking send may take just part of a message. The rest has to stay queued and go out
// later from the byte where it stopped, with the order kept.
TEST(LobbyConnection, PartialSendsKeepTheRemainder)
{
    FakeClock clock;
    LobbyPeer peer;
    ConnectionLobby c("127.0.0.1", peer.Port());
    Open(c, peer);
    // Far more than the socket buffers hold while the peer does not read.
    Bytes expected;
    // A message is 8 + 4 + 2 + 4000 = 4014 bytes, so 3000 of them make about 12 MB.
    const std::string blob(4000, 'q');
    for (int i = 0; i < 3000; ++i) {
        auto* p = new DataPacketLobby();
        p->InitMessage(33);
        p->addInt(i);
        p->addBlob(blob.data(), static_cast<short>(blob.size()));
        p->packMessage();
        // The bytes are copied before the packet is handed over: addOutgoingPacket takes ownership
        // and may delete it at once.
        const Bytes b = Of(*p);
        expected.insert(expected.end(), b.begin(), b.end());
        c.addOutgoingPacket(p);
    }
    // A full socket must not be taken for a broken line.
    ASSERT_TRUE(c.isConnected());
    ASSERT_GT(c.outgoingCount(), 0) << "the line took everything at once; the test shows nothing";
    Bytes got;
    // Twelve megabytes: bounded by the bytes standing still, not by the
    // time a busy machine takes to move them.
    ASSERT_TRUE(onlinetest::PumpWhileMoving([&] {
        // This call also sends what is still queued; nothing else in the loop drives the client,
        // and yet the queue empties.
        c.receiveDataLen();
        const Bytes more = peer.Drain();
        got.insert(got.end(), more.begin(), more.end());
    }, [&] { return got.size() >= expected.size() || !c.isConnected(); }, [&] { return got.size(); }));
    EXPECT_TRUE(c.isConnected());
    EXPECT_EQ(c.outgoingCount(), 0);
    // Compares inside EXPECT_TRUE, so that a failure does not print megabytes of bytes.
    EXPECT_TRUE(got == expected);
}

TEST(LobbyConnection, NoHostOrPortFailsAndQueuingWhileDownDeletes)
{
    // A missing host or a port of 0 fails at once, with no attempt to connect, and leaves state 3.
    for (auto [host, port] : {std::pair<const char*, int>{nullptr, 5}, {"127.0.0.1", 0}}) {
        ConnectionLobby c(host, port);
        EXPECT_FALSE(c.connect());
        EXPECT_EQ(c.getConnectState(), 3);
        c.addOutgoingPacket(new DataPacketLobby()); // deleted: the leak checker sees it
        EXPECT_EQ(c.outgoingCount(), 0);
    }
    // A closed line disconnects and drops what was queued.
    FakeClock clock;
    // Held by pointer, so that the peer and its sockets can be destroyed while the connection
    // object lives on.
    auto peer = std::make_unique<LobbyPeer>();
    ConnectionLobby c("127.0.0.1", peer->Port());
    Open(c, *peer);
    peer.reset();
    ASSERT_TRUE(Pump([&] { c.receiveDataLen(); }, [&] { return !c.isConnected(); }));
}

namespace {
// A parameter set read from an "oconf.bar" with the given text.
class LobbyParameters : public ::testing::Test
{
protected:
    // The folders set by Config apply to the whole process and would otherwise reach the next
    // test.
    void TearDown() override { KavrinSereverConfig::ResetProcessValues(); }
    // Must run before the object that is to read it is built. A second call replaces the file's
    // text, and later objects see the new one.
    void Config(const std::string& text)
    {
        std::ofstream(m_root / "oconf.bar") << text;
        KavrinSereverConfig::SetFolders(m_root.string() + "/", m_root.string() + "/");
    }
    static Bytes Pack(const CLobbyParameterAndQuery& set)
    {
        const std::vector<char> b = set.PackParameter();
        return Bytes(b.begin(), b.end());
    }
    onlinetest::TempFolder m_folder{"lobbyparam"};
    std::filesystem::path m_root = m_folder.Path();
};
} // namespace

TEST_F(LobbyParameters, CountAndTypesFromTheConfiguration)
{
    // The count of 12 is cut to 10, the most a set holds.
    Config("KGI: 7\nGAME_PARAM_COUNT: 12\nGAME_PARAM_TYPE: 1|2|3\n");
    CLobbyParameterAndQuery twelve;
    EXPECT_EQ(twelve.GetCount(), 10);
    EXPECT_EQ(twelve.GetType(2), 3);
    // Types before the count are not taken; reading stops at an empty line.
    Config("GAME_PARAM_TYPE: 4|5\r\nGAME_PARAM_COUNT: 2\r\n\r\nGAME_PARAM_TYPE: 6|6\r\n");
    CLobbyParameterAndQuery late;
    // The count is taken, but both types stay 0: the first type line came before the count, and
    // the last one stands after the empty line.
    EXPECT_EQ(late.GetCount(), 2);
    EXPECT_EQ(late.GetType(0), 0);
    EXPECT_EQ(late.GetType(1), 0);
    // Without a file the set has no entries, so setting index 0 does nothing and nothing is
    // packed.
    KavrinSereverConfig::SetFolders("/nonexistent/", "/nonexistent/");
    CLobbyParameterAndQuery none;
    EXPECT_EQ(none.GetCount(), 0);
    none.SetParameterValue(0, "x");
    EXPECT_TRUE(none.PackParameter().empty());
}

// The packed block is the number of entries set, then for each its index, one byte for the type or
// the comparison, a two-byte length and the text. Entries that were not set are left out, and with
// none set the block is empty.
TEST_F(LobbyParameters, PacksTheSetEntries)
{
    Config("GAME_PARAM_COUNT: 2\nGAME_PARAM_TYPE: 0|3\n");
    CLobbyParameterAndQuery set;
    EXPECT_TRUE(set.PackParameter().empty());
    set.SetParameterValue(1, "zz");
    set.SetParameterValue(1, "ab"); // the second value replaces the first
    set.AddQueryCondition(2, kCompareEqual, "no"); // index == count: nothing
    set.AddQueryCondition(-1, kCompareEqual, "no");
    // One entry: index 1, type 3 from the configuration, length 2, "ab".
    EXPECT_EQ(Pack(set), (Bytes{0x01, 0x01, 0x03, 0x00, 0x02, 'a', 'b'}));
    // A query condition puts its comparison, 2 for kCompareEqual, where a value has its configured
    // type. Entry 0 is packed first although it was set last: the order is by index.
    set.AddQueryCondition(0, kCompareEqual, "7");
    EXPECT_EQ(Pack(set), (Bytes{0x02, 0x00, 0x02, 0x00, 0x01, '7', 0x01, 0x03, 0x00, 0x02, 'a', 'b'}));
}

TEST_F(LobbyParameters, RequestsCarryTheBlock)
{
    Config("GAME_PARAM_COUNT: 2\nGAME_PARAM_TYPE: 0|3\n");
    FakeClock clock;
    LobbyPeer peer;
    ConnectionLobby c("127.0.0.1", peer.Port());
    Open(c, peer);
    // A set with no values sends the same single 0 as no set.
    CLobbyParameterAndQuery empty;
    c.sendGetLobbyListPackage(7, 3, 2, &empty, 1);
    EXPECT_EQ(peer.Read(19), (Bytes{0x00, 0x11, 0x01, 0x02, 0x00, 0x00, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x07, 0x03, 0x00,
                                    0x00, 0x00, 0x02, 0x00, 0x01}));
    CLobbyParameterAndQuery set;
    set.SetParameterValue(1, "ab");
    // The block stands at the end of the message: 01 entry, index 01, type 03, length 00 02, "ab".
    c.sendCreateLobbyPackage("r", 1, 0, 6, nullptr, 0, "p", 1, &set);
    EXPECT_EQ(peer.Read(27), (Bytes{0x00, 0x19, 0x01, 0x02, 0x00, 0x00, 0x00, 0x0B, 0x00, 0x01, 'r', 0x01, 0x00, 0x00,
                                    0x06, 0x00, 0x00, 0x00, 0x01, 'p', 0x01, 0x01, 0x03, 0x00, 0x02, 'a', 'b'}));
    // Message 33 leaves an empty block out altogether.
    c.sendSetGameParameter("g", 1, &empty);
    EXPECT_EQ(peer.Read(11), (Bytes{0x00, 0x09, 0x01, 0x02, 0x00, 0x00, 0x00, 0x21, 0x00, 0x01, 'g'}));
}

namespace {
// Turns the observer calls into two lists of equal length: a word for the callback and a number.
// The number is the error code or, for pushes and parameter answers, the message id; callbacks
// without one note 0.
struct LobbyRecorder final : KavrinMPBaseObserver
{
    std::vector<std::string> calls;
    std::vector<int> codes;
    void OnMPNetworkError(int error) override { Note("network", error); }
    void OnMPFunctionError(const char*, int code) override { Note("function", code); }
    void OnMPEstablishConnectionSuccess() override { Note("established", 0); }
    void OnMPDisconnectSuccess() override { Note("disconnected", 0); }
    void OnMPLoginSuccess(DataPacket*) override { Note("login", 0); }
    void OnMPCreateSessionSuccess(DataPacket*) override { Note("create", 0); }
    void OnMPListSessionSuccess(DataPacket* p) override
    {
        int rooms = -1;
        // The client has already read the result code, so the packet's cursor stands at the next
        // field and an observer can read on from there.
        p->getInt(rooms); // the field after the result code
        Note("list", rooms);
    }
    void OnMPJoinSessionSuccess(DataPacket*) override { Note("join", 0); }
    void OnMPLeaveSessionSuccess() override { Note("leave", 0); }
    void OnMPKickOutPlayerSuccess() override { Note("kick", 0); }
    void OnMPStartGameSuccess(DataPacket*) override { Note("start", 0); }
    void OnMPProcessPushMessages(DataPacket*, int id) override { Note("push", id); }
    void OnMPSetParamSuccess(int id) override { Note("param", id); }
    void OnMPAutoMatchRequeset(int code) override { Note("automatch", code); }
    void OnMPAutoMatchRequesetCancel() override { Note("cancel", 0); }
    void OnMPJoinPreDefinedRoomSessionSuccess(DataPacket*) override { Note("predefined", 0); }
    void Note(const char* what, int code)
    {
        calls.emplace_back(what);
        codes.push_back(code);
    }
};

// Builds a message as the server sends it, with the fields given as raw bytes. Answer(2, {}) is 00
// 06 01 02 00 00 00 02.
Bytes Answer(int id, const Bytes& fields)
{
    Bytes b{0, 0, 0x01, 0x02, static_cast<uint8_t>(id >> 24), static_cast<uint8_t>(id >> 16),
            static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
    b.insert(b.end(), fields.begin(), fields.end());
    // The length is filled in last, when the size is known. It uses one byte, so the fields may
    // have up to 249 bytes.
    b[1] = static_cast<uint8_t>(b.size() - 2);
    return b;
}

// A short-length string's bytes.
Bytes Text(const std::string& t)
{
    Bytes b{static_cast<uint8_t>(t.size() >> 8), static_cast<uint8_t>(t.size())};
    b.insert(b.end(), t.begin(), t.end());
    return b;
}

// Joins fields into one body, such as an address and its ports; the first operand is a copy, so
// neither source changes.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Runs the whole client against the raw peer. A test writes the configuration, builds the client,
// calls Establish and then Login, and from there sends requests, reads their bytes at the peer and
// writes the answers by hand. The clock stands still unless the test moves it. The observer is a
// member and so outlives the client, which is local to the test.
class LobbyClient : public LobbyParameters
{
protected:
    // Connects through the client, answers the handshake, and leaves the
    // client established.
    void Establish(KavrinMPLobby& lobby)
    {
        lobby.mpSendEstablishConnection();
        // Ends on a recorded call too, so that a network error shows up in the last check and does
        // not hold up the pump.
        ASSERT_TRUE(Pump([&] { lobby.Update(); }, [&] { return lobby.IsConnected() || !m_rec.calls.empty(); }));
        m_peer.Accept();
        // Takes the handshake off the line, so that later reads start at a request.
        ASSERT_EQ(m_peer.Read(12).size(), 12u);
        m_peer.Write(Answer(2, {}));
        ASSERT_TRUE(Pump([&] { lobby.Update(); }, [&] { return !m_rec.calls.empty(); }));
        ASSERT_EQ(m_rec.calls.back(), "established");
    }
    // The code is the four bytes of the result: all zero accepts the login, another value refuses
    // it. Either way one callback follows, and the wait is for that one.
    void Login(KavrinMPLobby& lobby, const Bytes& code)
    {
        lobby.mpSendLobbyLogin(7, "u1", 2, 1);
        ASSERT_EQ(m_peer.Read(17).size(), 17u);
        // The answer's id is the request's plus one, here 6 for 5; the other exchanges in these
        // tests mostly follow the same pattern.
        m_peer.Write(Answer(6, code));
        WaitFor(lobby, m_rec.calls.size() + 1);
    }
    void WaitFor(KavrinMPLobby& lobby, size_t calls)
    {
        ASSERT_TRUE(Pump([&] { lobby.Update(); }, [&] { return m_rec.calls.size() >= calls; }));
    }
    std::string Address() const { return "socket://127.0.0.1:" + std::to_string(m_peer.Port()); }

    FakeClock m_clock;
    LobbyPeer m_peer;
    LobbyRecorder m_rec;
};
} // namespace

TEST_F(LobbyClient, AddressTextWinsOverTheConfiguration)
{
    Config("KGI: 77\nKavrinMPURL: socket://elsewhere:1234\n");
    // With a null address the host and port come from the KavrinMPURL line.
    KavrinMPLobby fromFile(&m_rec, nullptr);
    EXPECT_EQ(fromFile.GetHost(), "elsewhere");
    EXPECT_EQ(fromFile.GetPort(), 1234);
    KavrinMPLobby given(&m_rec, "socket://lobby:5000");
    EXPECT_EQ(given.GetHost(), "lobby");
    EXPECT_EQ(given.GetPort(), 5000);
    // The game number is read from the file even when the address is given.
    EXPECT_EQ(given.GetGameId(), 77);
    // Without the file nothing is set and the connect fails with -2.
    KavrinSereverConfig::SetFolders("/nonexistent/", "/nonexistent/");
    KavrinMPLobby none(&m_rec, "socket://lobby:5000");
    none.mpSendEstablishConnection();
    // Nothing will arrive from outside, so a few steps must do; the bound keeps a missing error
    // from looping for good.
    for (int i = 0; i < 3 && m_rec.calls.empty(); ++i)
        none.Update();
    ASSERT_FALSE(m_rec.calls.empty());
    EXPECT_EQ(m_rec.codes.back(), -2);
}

TEST_F(LobbyClient, LoginRoomsAndErrors)
{
    Config("KGI: 7\n");
    KavrinMPLobby lobby(&m_rec, Address().c_str());
    Establish(lobby);
    // Before the login: 50 and nothing sent.
    lobby.mpSendGetLobbyList(1, -4, 0, nullptr, 0);
    EXPECT_EQ(m_rec.codes.back(), 50);
    // The refusal was given locally: no bytes reached the peer.
    EXPECT_TRUE(m_peer.Drain().empty());
    // A failed login still moves to state 2.
    Login(lobby, {0, 0, 0, 7});
    EXPECT_EQ(m_rec.calls.back(), "function");
    EXPECT_EQ(m_rec.codes.back(), 7);
    EXPECT_FALSE(lobby.mpIsInSession());
    // Count 0 and a negative offset go as 1 and 0.
    lobby.mpSendGetLobbyList(9, -4, 0, nullptr, 2);
    EXPECT_EQ(m_peer.Read(19), (Bytes{0x00, 0x11, 0x01, 0x02, 0x00, 0x00, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x09, 0x01,
                                      0x00, 0x00, 0x00, 0x00, 0x00, 0x02}));
    // The result code 0 is followed by 3, which the recorder's list callback reads from the
    // packet.
    m_peer.Write(Answer(14, {0, 0, 0, 0, 0, 0, 0, 3}));
    WaitFor(lobby, m_rec.calls.size() + 1);
    EXPECT_EQ(m_rec.calls.back(), "list");
    EXPECT_EQ(m_rec.codes.back(), 3);
    // A push reaches the observer with its id.
    m_peer.Write(Answer(21, {0, 1}));
    WaitFor(lobby, m_rec.calls.size() + 1);
    EXPECT_EQ(m_rec.calls.back(), "push");
    EXPECT_EQ(m_rec.codes.back(), 21);
    // A create answer with an error code still makes this player the master.
    lobby.mpSendCreateLobby("r", 1, 0, 6, nullptr, 0, nullptr, 0, nullptr);
    // Throws away the request's bytes, whose form is checked elsewhere.
    m_peer.Drain();
    m_peer.Write(Answer(12, {0, 0, 0, 9}));
    WaitFor(lobby, m_rec.calls.size() + 1);
    EXPECT_EQ(m_rec.codes.back(), 9);
    EXPECT_TRUE(lobby.mpIsMaster());
    EXPECT_TRUE(lobby.mpIsInRoom());
    // The room launched (44), then its launch given up (51, code 14): in
    // the room again, not in a game.
    m_peer.Write(Answer(44, {}));
    WaitFor(lobby, m_rec.calls.size() + 1);
    EXPECT_TRUE(lobby.mpIsInGame());
    m_peer.Write(Answer(51, {0, 0, 0, 14}));
    WaitFor(lobby, m_rec.calls.size() + 1);
    // The number noted for a push is its id, 51; the 14 it carries is left for the observer to
    // read.
    EXPECT_EQ(m_rec.codes.back(), 51);
    EXPECT_FALSE(lobby.mpIsInGame());
    EXPECT_TRUE(lobby.mpIsInRoom());
    // An answer without its result code: 40, still connected.
    lobby.mpSendLeaveLobby();
    m_peer.Drain();
    // The result code needs four bytes and the answer has two.
    m_peer.Write(Answer(20, {0, 0}));
    WaitFor(lobby, m_rec.calls.size() + 1);
    EXPECT_EQ(m_rec.codes.back(), 40);
    // The code given to the observer can also be asked for afterwards.
    EXPECT_EQ(lobby.GetLastError(), 40);
}

TEST_F(LobbyClient, KeepAliveAndTimeOuts)
{
    Config("KGI: 7\n");
    KavrinMPLobby lobby(&m_rec, Address().c_str());
    Establish(lobby);
    Login(lobby, {0, 0, 0, 0});
    ASSERT_EQ(m_rec.calls.back(), "login");
    // Quiet line: a keep-alive once more than 10000 ms passed since the last send.
    m_clock.Advance(10000);
    // The clock has not moved since the login was sent, so exactly 10000 ms have passed: not yet
    // enough.
    lobby.Update();
    EXPECT_TRUE(m_peer.Drain().empty());
    m_clock.Advance(1);
    lobby.Update();
    EXPECT_EQ(m_peer.Read(8), (Bytes{0x00, 0x06, 0x01, 0x02, 0x00, 0x00, 0x00, 0x09}));
    // A mismatched answer is dropped and the request times out after 18 s.
    lobby.mpSendCreateLobby("r", 1, 0, 6, nullptr, 0, nullptr, 0, nullptr);
    m_peer.Drain();
    // Message 14 answers a list request, but a create request is waiting for 12. It must neither
    // reach the observer nor end the wait.
    m_peer.Write(Answer(14, {0, 0, 0, 0}));
    const size_t before = m_rec.calls.size();
    // Several steps, to give the message time to arrive and be dropped while the clock stands
    // still.
    for (int i = 0; i < 50; ++i)
        lobby.Update();
    EXPECT_EQ(m_rec.calls.size(), before);
    // The limit is exclusive here too: at 18000 ms the request still waits, one millisecond later
    // it fails.
    m_clock.Advance(18000);
    lobby.Update();
    EXPECT_EQ(m_rec.calls.size(), before);
    m_clock.Advance(1);
    lobby.Update();
    ASSERT_EQ(m_rec.calls.size(), before + 1);
    EXPECT_EQ(m_rec.codes.back(), 16434);
    // The time-out gives up the whole session and not just the request: the client is back in
    // state 0.
    EXPECT_EQ(lobby.GetLobbyState(), 0);
}

TEST_F(LobbyClient, NoHandshakeAnswerTimesOutWith41)
{
    Config("KGI: 7\n");
    KavrinMPLobby lobby(&m_rec, Address().c_str());
    lobby.mpSendEstablishConnection();
    // The TCP connection stands, but the peer says nothing, so the client remains at its
    // handshake.
    ASSERT_TRUE(Pump([&] { lobby.Update(); }, [&] { return lobby.IsConnected() || !m_rec.calls.empty(); }));
    m_peer.Accept();
    m_clock.Advance(18001);
    // The clock is already past the limit, so a few steps are enough to report it.
    for (int i = 0; i < 3 && m_rec.calls.empty(); ++i)
        lobby.Update();
    ASSERT_FALSE(m_rec.calls.empty());
    EXPECT_EQ(m_rec.codes.back(), 41);
}

TEST(LobbyPing, ChecksumAndEchoFormat)
{
    // RFC 1071's worked example: words 0001 f203 f4f5 f6f7 sum to ddf2, whose
    // complement 220d lies in memory as the bytes 22 0d.
    const uint8_t rfc[] = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
    // The sum is taken over words as they lie in memory, so the result is compared byte by byte
    // and the test does not depend on the machine's byte order. Adding the words gives 2ddf0, and
    // the carry 2 is added back to make ddf2.
    const uint16_t sum = KavrinPing::in_cksum(rfc, sizeof rfc);
    uint8_t bytes[2];
    std::memcpy(bytes, &sum, 2);
    EXPECT_EQ(bytes[0], 0x22);
    EXPECT_EQ(bytes[1], 0x0D);

    uint8_t echo[KavrinPing::kRequestSize];
    // Arguments: the identifier 123, the sequence number 1 and the time stamp. The identifier lies
    // at offset 4, the sequence at 6 and the stamp at 12, which is why the low byte 04 is found
    // there.
    KavrinPing::BuildEchoRequest(echo, 123, 1, 0x01020304);
    // 8 is the ICMP type of an echo request; its reply has type 0.
    EXPECT_EQ(echo[0], 8);
    EXPECT_EQ(echo[4], 123); // little-endian in memory
    EXPECT_EQ(echo[6], 1);
    EXPECT_EQ(echo[12], 0x04);
    EXPECT_EQ(echo[47], 0x3F);
    EXPECT_EQ(KavrinPing::in_cksum(echo, sizeof echo), 0); // a correct checksum sums to zero

    // A reply after an IPv4 header, a foreign type and a foreign identifier.
    uint8_t reply[20 + 48] = {0x45};
    // The ICMP part starts behind the 20 header bytes, so reply[20] is its type and reply[24] the
    // low byte of the identifier.
    std::memcpy(reply + 20, echo, 48);
    reply[20] = 0;
    // The flag says whether an IPv4 header stands in front. The last argument is the present time:
    // the stamp plus 30 gives 30 ms.
    EXPECT_EQ(KavrinPing::ParseEchoReply(reply, sizeof reply, 123, true, 0x01020304 + 30), 30);
    EXPECT_EQ(KavrinPing::ParseEchoReply(reply + 20, 48, 123, false, 0x01020304 + 30), 30);
    reply[24] = 99;
    EXPECT_EQ(KavrinPing::ParseEchoReply(reply, sizeof reply, 123, true, 0x01020304 + 30), -2);
    reply[24] = 123;
    reply[20] = 3;
    EXPECT_EQ(KavrinPing::ParseEchoReply(reply, sizeof reply, 123, true, 0x01020304 + 30), -2);
    // Ten bytes are less than the IPv4 header alone, so there is nothing to read and the result is
    // -2.
    EXPECT_EQ(KavrinPing::ParseEchoReply(reply, 10, 123, true, 0), -2);

    // The online clock wraps: a request stamped 10 ms before it turns
    // negative and answered 30 ms after took 40 ms; a forged stamp from the
    // far side of the clock gives some time, never an overflow.
    KavrinPing::BuildEchoRequest(echo, 123, 2, 0x7FFFFFFF - 9);
    echo[0] = 0;
    EXPECT_EQ(KavrinPing::ParseEchoReply(echo, 48, 123, false, static_cast<int>(0x80000000u) + 30), 40);
    KavrinPing::BuildEchoRequest(echo, 123, 3, static_cast<int>(0x80000000u));
    echo[0] = 0;
    // The times lie 0xFFFFFFFF apart, which as a signed number is -1: the difference wraps round.
    EXPECT_EQ(KavrinPing::ParseEchoReply(echo, 48, 123, false, 0x7FFFFFFF), -1);
}

namespace {
// An ICMP socket whose replies the test writes; requests are recorded.
class ScriptedIcmp final : public KavrinSocket
{
public:
    // The base class gets an address it will not use. The flag decides whether an ICMP socket can
    // be created, which lets a test play a system that forbids it.
    explicit ScriptedIcmp(bool allowed) : KavrinSocket("127.0.0.1", 0, nullptr), m_allowed(allowed) {}
    // The connection calls are stubs that mostly report failure; the ping works through the ICMP
    // socket calls further down.
    bool CreateSocket() override { return false; }
    bool SetNonBlocking() override { return true; }
    bool Connect() override { return false; }
    bool ConnectByName(const char*, int) override { return false; }
    bool CloseSocket() override { return true; }
    bool IsReadyForRW() const override { return false; }
    int Send(const char*, int) override { return -1; }
    int Recv(char*, int) override { return -1; }
    int GetLastError() const override { return 0; }
    bool CreateIcmpSocket() override { return m_allowed; }
    // Answers at once instead of waiting for the time given, so the ping thread soon looks at the
    // clock again.
    int Select(int) override
    {
        std::lock_guard lock(m_mutex);
        return m_replies.empty() ? 0 : 1;
    }
    // Runs on the ping's thread while the test reads the list, hence the lock. It reports the
    // whole length as sent.
    int SendTo(const char* data, int length, const char*, int) override
    {
        std::lock_guard lock(m_mutex);
        m_sent.emplace_back(data, data + length);
        return length;
    }
    // Hands out one datagram per call, oldest first, and cuts it to the buffer as a datagram
    // socket does.
    int RecvFrom(char* buffer, int size) override
    {
        std::lock_guard lock(m_mutex);
        if (m_replies.empty())
            return -1;
        const Bytes r = m_replies.front();
        m_replies.erase(m_replies.begin());
        const int n = std::min(size, static_cast<int>(r.size()));
        std::memcpy(buffer, r.data(), static_cast<size_t>(n));
        return n;
    }
    void Reply(const Bytes& b)
    {
        std::lock_guard lock(m_mutex);
        m_replies.push_back(b);
    }
    // True once the last reply has been handed to the ping, which may be a moment before the ping
    // has judged it.
    bool Consumed()
    {
        std::lock_guard lock(m_mutex);
        return m_replies.empty();
    }
    // Returns a copy made under the lock, so the test can index it while the ping thread goes on
    // sending.
    std::vector<Bytes> Sent()
    {
        std::lock_guard lock(m_mutex);
        return m_sent;
    }

private:
    bool m_allowed;
    std::mutex m_mutex;
    std::vector<Bytes> m_sent;
    std::vector<Bytes> m_replies;
};

uint16_t Sequence(const Bytes& request)
{
    return static_cast<uint16_t>(request[6] | request[7] << 8); // little-endian in memory
}
} // namespace

// Drives a ping that runs on its own thread. The held clock decides what has timed out, the pumps
// wait for the thread to get there, and short real sleeps give it the chance to do something wrong
// where nothing should happen.
TEST(LobbyPing, RepliesTimeOutsAndForeignPackets)
{
    FakeClock clock;
    auto owned = std::make_unique<ScriptedIcmp>(true);
    // The reference is taken before the pointer is moved away; it stays good as long as the ping
    // that owns the socket lives.
    ScriptedIcmp& icmp = *owned;
    KavrinPing ping("127.0.0.1", 0, std::move(owned));
    ASSERT_EQ(ping.Start(), 0);
    // The empty step function makes the pump a plain wait for the other thread. Step 4 is the wait
    // for a reply, so one request has gone out by then.
    ASSERT_TRUE(Pump([] {}, [&] { return ping.GetStep() == 4; }));
    ASSERT_EQ(icmp.Sent().size(), 1u);
    EXPECT_EQ(ping.GetResult(), -1);

    // No reply: -2 once 5000 ms have passed, and the next request goes out
    // at once, without the pause.
    clock.Advance(4999);
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // a few steps of the ping thread
    EXPECT_EQ(ping.GetResult(), -1);
    EXPECT_EQ(icmp.Sent().size(), 1u);
    // Here the limit is inclusive: exactly 5000 ms already counts as a time-out.
    clock.Advance(1);
    ASSERT_TRUE(Pump([] {}, [&] { return ping.GetResult() == -2 && icmp.Sent().size() == 2; }));
    const Bytes second = icmp.Sent()[1];
    // The sequence number goes up by one for each request; it is what tells a late reply from the
    // one awaited.
    EXPECT_EQ(Sequence(second), Sequence(icmp.Sent()[0]) + 1);

    // Another ICMP type, and after an IPv4 header (a raw socket's delivery,
    // which shows every ping of the host) echo replies of another
    // identifier or of another request: all ignored, the wait goes on.
    Bytes foreign = second;
    // Type 3 in place of an echo reply; the rest of the packet would match.
    foreign[0] = 3;
    icmp.Reply(foreign);
    // A 20-byte IPv4 header: 0x45 is version 4 with five words, 68 is 20 + 48 bytes in all, and
    // protocol 1 is ICMP.
    const Bytes ip{0x45, 0, 0, 68, 0, 0, 0, 0, 64, 1, 0, 0, 127, 0, 0, 1, 127, 0, 0, 1};
    // Behind the header the offsets move by 20. The type is set to 0, so this is an echo reply in
    // which just the identifier is foreign.
    Bytes other = ip + second;
    other[20] = 0;
    other[24] = 99;
    icmp.Reply(other);
    // The echo of the first request has the right identifier but a sequence number that is no
    // longer awaited.
    Bytes earlier = ip + icmp.Sent()[0];
    earlier[20] = 0;
    icmp.Reply(earlier);
    ASSERT_TRUE(Pump([] {}, [&] { return icmp.Consumed(); }));
    // The last reply has been taken but perhaps not yet judged; the pause gives the thread time to
    // act on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The result of the timed-out request stays until a valid reply replaces it.
    EXPECT_EQ(ping.GetResult(), -2);
    EXPECT_EQ(ping.GetStep(), 4);

    // The echo reply 30 ms later (a datagram socket's: no header): 30, then
    // the next request 5000 ms after the reply.
    clock.Advance(30);
    // The request's own bytes with the type changed to 0 are a matching reply.
    Bytes reply = second;
    reply[0] = 0;
    icmp.Reply(reply);
    // Step 5 is the pause before the next request.
    ASSERT_TRUE(Pump([] {}, [&] { return ping.GetResult() == 30 && ping.GetStep() == 5; }));
    clock.Advance(4999);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(icmp.Sent().size(), 2u);
    clock.Advance(1);
    ASSERT_TRUE(Pump([] {}, [&] { return icmp.Sent().size() == 3; }));
    // Step 1 after the stop shows that the ping has left its cycle.
    EXPECT_EQ(ping.Stop(), 0);
    EXPECT_EQ(ping.GetStep(), 1);

    // A second ping object continues the process's sequence numbers.
    auto next = std::make_unique<ScriptedIcmp>(true);
    ScriptedIcmp& nextIcmp = *next;
    KavrinPing later("127.0.0.1", 0, std::move(next));
    ASSERT_EQ(later.Start(), 0);
    ASSERT_TRUE(Pump([] {}, [&] { return !nextIcmp.Sent().empty(); }));
    // The counter belongs to the process and not to the object, so two pings in one process do not
    // use the same number one after the other.
    EXPECT_EQ(Sequence(nextIcmp.Sent()[0]), Sequence(icmp.Sent()[2]) + 1);
}

TEST(LobbyPing, UnavailableWithoutIcmpAndStopBeforeStart)
{
    // Stop is allowed without a Start and reports 0, so a caller need not keep track.
    KavrinPing idle("127.0.0.1", 0);
    EXPECT_EQ(idle.Stop(), 0);
    EXPECT_EQ(idle.GetResult(), -1);
    KavrinPing none("", 0);
    // Without a host there is nothing to ping: Start returns -1.
    EXPECT_EQ(none.Start(), -1);
    // Where the system allows no ICMP socket the ping is unavailable: it
    // does not start and its value stays -1.
    KavrinPing forbidden("127.0.0.1", 0, std::make_unique<ScriptedIcmp>(false));
    EXPECT_EQ(forbidden.Start(), -1);
    EXPECT_EQ(forbidden.GetResult(), -1);
    EXPECT_EQ(forbidden.Stop(), 0);
}

TEST(LobbyPing, LoopbackAnswers)
{
    KavrinPing ping("127.0.0.1", 0);
    // Many systems restrict ICMP sockets, so a failed start skips the test and does not count as
    // an error.
    if (ping.Start() < 0)
        GTEST_SKIP() << "this system allows neither an ICMP datagram socket (net.ipv4.ping_group_range) nor a raw one";
    // No held clock here: the wait and the measured time are real.
    ASSERT_TRUE(Pump([] {}, [&] { return ping.GetResult() >= 0; }, 4000));
    EXPECT_LT(ping.GetResult(), 1000);
    EXPECT_EQ(ping.Stop(), 0);
    EXPECT_EQ(ping.GetStep(), 1);
}

TEST_F(LobbyParameters, EveryRequestIsExact)
{
    Config("GAME_PARAM_COUNT: 2\nGAME_PARAM_TYPE: 0|3\n");
    FakeClock clock;
    LobbyPeer peer;
    ConnectionLobby c("127.0.0.1", peer.Port());
    Open(c, peer);
    // Index and text are the same in both sets, so the blocks differ in one byte: 02 for the
    // comparison here, 03 for the configured type in the values.
    CLobbyParameterAndQuery conditions;
    conditions.AddQueryCondition(1, kCompareEqual, "ab");
    CLobbyParameterAndQuery values;
    values.SetParameterValue(1, "ab");
    // A ready-made list of two short-length strings, "a" and "bc". The connection sends these 7
    // bytes as they are.
    const char friends[] = {0x00, 0x01, 'a', 0x00, 0x02, 'b', 'c'};
    // A case is a name for the trace, the call and the exact bytes it must put on the wire. In the
    // "token" cases the token comes last, as a string with its length word.
    struct Case
    {
        const char* name;
        std::function<void()> send;
        Bytes wire;
    } cases[] = {
        {"user parameter", [&] { c.sendSetUserParameter("ab", 2); },
         {0x00, 0x0A, 0x01, 0x02, 0x00, 0x00, 0x00, 0x24, 0x00, 0x02, 'a', 'b'}},
        {"rooms by name", [&] { c.sendGetLobbyForName("ab"); },
         {0x00, 0x13, 0x01, 0x02, 0x00, 0x00, 0x00, 0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 'a', 'b'}},
        {"rooms by name with parameters", [&] { c.sendGetLobbyForNameWithGameParam("ab"); },
         {0x00, 0x13, 0x01, 0x02, 0x00, 0x00, 0x00, 0x61, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 'a', 'b'}},
        {"rooms of friends", [&] { c.sendGetLobbyForFriend(5, 1, 2, friends, sizeof friends); },
         {0x00, 0x18, 0x01, 0x02, 0x00, 0x00, 0x00, 0x36, 0, 0, 0, 5, 2, 0, 0, 0, 0, 1, 2, 0x00, 0x01, 'a', 0x00, 0x02,
          'b', 'c'}},
        {"rooms of friends with parameters",
         [&] { c.sendGetLobbyForFriendWithGameParam(5, 1, 2, friends, sizeof friends, nullptr); },
         {0x00, 0x19, 0x01, 0x02, 0x00, 0x00, 0x00, 0x63, 0, 0, 0, 5, 2, 0, 0, 0, 0, 1, 2, 0x00, 0x01, 'a', 0x00, 0x02,
          'b', 'c', 0x00}},
        {"auto-match", [&] { c.sendAutoMatchPackage("k", 1, nullptr, 0, 4, -1, 0x1234); },
         {0x00, 0x19, 0x01, 0x02, 0x00, 0x00, 0x00, 0x38, 0x00, 0x01, 'k', 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0, 0, 0,
          4, 0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0x34}},
        {"list with parameters", [&] { c.sendGetLobbyListPackageWithGameParam(7, 3, 2, &conditions, 1); },
         {0x00, 0x17, 0x01, 0x02, 0x00, 0x00, 0x00, 0x60, 0, 0, 0, 7, 3, 0, 0, 0, 2, 0x01, 0x01, 0x02, 0x00, 0x02, 'a',
          'b', 0x01}},
        {"login with its token", [&] { c.sendLobbyLoginPackage(7, "u1", 2, 1, "tk"); },
         {0x00, 0x13, 0x01, 0x02, 0x00, 0x00, 0x00, 0x05, 0, 0, 0, 7, 0x00, 0x02, 'u', '1', 0x01, 0x00, 0x02, 't',
          'k'}},
        {"game-centre login with its token",
         [&] { c.sendLobbyLoginPackageWithGameCenter(7, "u1", 2, 1, 0, "g", "", "tk"); },
         {0x00, 0x17, 0x01, 0x02, 0x00, 0x00, 0x00, 0x05, 0, 0, 0, 7, 0x00, 0x02, 'u', '1', 0x01, 0x00, 0x00, 0x01,
          'g', 0x00, 0x02, 't', 'k'}},
        {"game-centre create",
         [&] { c.sendCreateLobbyPackageWithGameCenter("r", 1, 0, 6, nullptr, 0, nullptr, 0, nullptr, {"x", "yz"}); },
         {0x00, 0x1A, 0x01, 0x02, 0x00, 0x00, 0x00, 0x0B, 0x00, 0x01, 'r', 0x01, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00,
          0x00, 0x00, 0x02, 0x00, 0x01, 'x', 0x00, 0x02, 'y', 'z'}},
        {"predefined room", [&] { c.sendJoinPredefinedLobbyPackage("a", 1, "b", 1, 3, &conditions, &values); },
         {0x00, 0x1C, 0x01, 0x02, 0x00, 0x00, 0x00, 0x67, 0x00, 0x01, 'a', 0x00, 0x01, 'b', 0x00, 0x03, 0x01, 0x01,
          0x02, 0x00, 0x02, 'a', 'b', 0x01, 0x01, 0x03, 0x00, 0x02, 'a', 'b'}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.send();
        // Reads just the expected number of bytes, so a request that is too long makes the
        // following case fail at its start.
        EXPECT_EQ(peer.Read(k.wire.size()), k.wire);
    }
}

TEST_F(LobbyClient, FriendListAndPredefinedRoomFromTheirSources)
{
    Config("KGI: 7\nGAME_PARAM_COUNT: 2\nGAME_PARAM_TYPE: 0|3\n");
    KavrinMPLobby lobby(&m_rec, Address().c_str());
    Establish(lobby);
    Login(lobby, {0, 0, 0, 0});
    // The friends' names, the last first; the count as the component has it.
    onlinetest::Capture<KavrinUserFriend> friends;
    friends.Answer(61, "x|2|y|7^ann^FR^4.5,1,3^10^1^racer^2^fr^key1^2011-01-01|9^bo^DE^0,0,0^0^0^^0^de^^|");
    lobby.mpSendGetLobbyForFriend(5, 1, &friends);
    // The count 2 goes out twice, before and after the offset bytes. The names are packed from the
    // end of the list: "bo", then "ann".
    EXPECT_EQ(m_peer.Read(28), (Bytes{0x00, 0x1A, 0x01, 0x02, 0x00, 0x00, 0x00, 0x36, 0, 0, 0, 5, 2, 0, 0, 0, 0, 1, 2,
                                      0x00, 0x02, 'b', 'o', 0x00, 0x03, 'a', 'n', 'n'}));
    // A count without names (the count-only answer): the count, no list.
    friends.Answer(73, "5|");
    lobby.mpSendGetLobbyForFriendWithGameParam(5, 1, &friends, nullptr);
    // Both count bytes are 5, no names follow, and the closing 0 stands for the missing parameter
    // block.
    EXPECT_EQ(m_peer.Read(20),
              (Bytes{0x00, 0x12, 0x01, 0x02, 0x00, 0x00, 0x00, 0x63, 0, 0, 0, 5, 5, 0, 0, 0, 0, 1, 5, 0x00}));
    // One map gives the conditions (comparison 2) and the values (the types).
    lobby.mpSendJoinPredefinedLobby("a", 1, "b", 1, 3, {{1, "ab"}, {7, "out of range"}});
    // Key 7 is outside the two configured parameters and is dropped from both blocks. Key 1
    // appears twice: with 02 as a condition and with 03 as a value.
    EXPECT_EQ(m_peer.Read(30), (Bytes{0x00, 0x1C, 0x01, 0x02, 0x00, 0x00, 0x00, 0x67, 0x00, 0x01, 'a', 0x00, 0x01, 'b',
                                      0x00, 0x03, 0x01, 0x01, 0x02, 0x00, 0x02, 'a', 'b', 0x01, 0x01, 0x03, 0x00, 0x02,
                                      'a', 'b'}));
    m_peer.Write(Answer(104, {0, 0, 0, 0}));
    WaitFor(lobby, m_rec.calls.size() + 1);
    EXPECT_EQ(m_rec.calls.back(), "predefined");
    lobby.mpSendSetUserParameter("ab", 2);
    EXPECT_EQ(m_peer.Read(12).size(), 12u);
    m_peer.Write(Answer(37, {0, 0, 0, 0}));
    WaitFor(lobby, m_rec.calls.size() + 1);
    EXPECT_EQ(m_rec.calls.back(), "param");
    EXPECT_EQ(m_rec.codes.back(), 37);
}

// The address of a game server is passed on to the observer only after an accepted login, and only
// if it is a numeric address or a name listed under GameServerHosts. In the other cases the push
// is dropped without a callback and the connection goes on, as the push that follows shows.
TEST_F(LobbyClient, GameServerPushOnlyOnAnAcceptedLoginAndOnlyAsAnAddress)
{
    Config("KGI: 7\nGameServerHosts: gs.test | other.test\n");
    KavrinMPLobby lobby(&m_rec, Address().c_str());
    Establish(lobby);
    // Two shorts, 0x1B58 = 7000 and 0x1B59 = 7001, and the int 1; they follow the address text in
    // the push.
    const Bytes ports{0x1B, 0x58, 0x1B, 0x59, 0, 0, 0, 1};
    // Each push 50 is followed by a push 21, so that the test knows the 50
    // has been handled (or dropped) when the 21 arrives.
    auto pushes = [&](const Bytes& address) {
        // Remembers how many calls there were, so that the result holds just the ids of this
        // round: {50, 21} if the address was passed on, {21} if not.
        const size_t before = m_rec.calls.size();
        m_peer.Write(Answer(50, address));
        m_peer.Write(Answer(21, {}));
        Pump([&] { lobby.Update(); }, [&] { return m_rec.codes.size() > before && m_rec.codes.back() == 21; });
        std::vector<int> ids(m_rec.codes.begin() + static_cast<long>(before), m_rec.codes.end());
        return ids;
    };
    EXPECT_EQ(pushes(Text("127.0.0.1") + ports), std::vector<int>{21}) << "before any login";
    // A refused login still moves the client on, so this shows that the push depends on the
    // login's result and not merely on its having been answered.
    Login(lobby, {0, 0, 0, 7});
    ASSERT_EQ(m_rec.calls.back(), "function");
    EXPECT_EQ(pushes(Text("127.0.0.1") + ports), std::vector<int>{21}) << "after a refused login";
    Login(lobby, {0, 0, 0, 0});
    ASSERT_EQ(m_rec.calls.back(), "login");
    // The list in the configuration has blanks round its bar and small letters, yet "gs.test" and
    // "OTHER.TEST" match. The text with a zero is built with its length, 9 + 1 + 10 = 20; without
    // that the string would end at the zero and be a plain address.
    struct Case
    {
        const char* name;
        Bytes address;
        bool taken;
    } cases[] = {
        {"an IPv4 address", Text("127.0.0.1") + ports, true},
        {"an allowed name", Text("gs.test") + ports, true},
        {"an allowed name in capitals", Text("OTHER.TEST") + ports, true},
        {"a name not allowed", Text("evil.test") + ports, false},
        {"an address with more after a zero", Text(std::string("127.0.0.1\0.evil.test", 20)) + ports, false},
        {"an address without its ports", Text("127.0.0.1"), false},
        {"no address", Bytes{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pushes(c.address), c.taken ? (std::vector<int>{50, 21}) : (std::vector<int>{21}));
    }
}

TEST_F(LobbyClient, AutoMatchAnswersOnlyWhileMatching)
{
    Config("KGI: 7\n");
    KavrinMPLobby lobby(&m_rec, Address().c_str());
    Establish(lobby);
    Login(lobby, {0, 0, 0, 0});
    // Not matching: 57 and 76 are dropped.
    m_peer.Write(Answer(57, {0, 0, 0, 0}));
    // Message 21 serves as a marker: once it has been noted, the two before it have been handled,
    // and they left no call behind.
    m_peer.Write(Answer(76, {}));
    m_peer.Write(Answer(21, {}));
    WaitFor(lobby, m_rec.calls.size() + 1);
    EXPECT_EQ(m_rec.codes.back(), 21);

    lobby.mpSendAutoMatchRequest("k", 1, nullptr, 0, 4, -1, 0x1234);
    EXPECT_TRUE(lobby.IsAutoMatching());
    EXPECT_EQ(m_peer.Read(27).size(), 27u);
    // No answer is awaited: no time-out however long the match takes.
    const size_t before = m_rec.calls.size();
    // Past the 18000 ms that would end a request with an awaited answer. Matching can take as long
    // as it needs, so no call may be added.
    m_clock.Advance(18001);
    for (int i = 0; i < 3; ++i)
        lobby.Update();
    EXPECT_EQ(m_rec.calls.size(), before + 0) << m_rec.calls.back();
    // 18001 ms without a send is also more than the 10000 of the keep-alive rule.
    EXPECT_EQ(m_peer.Read(8).back(), 0x09); // the keep-alive of the quiet line
    m_peer.Write(Answer(76, {}));
    WaitFor(lobby, before + 1);
    EXPECT_EQ(m_rec.calls.back(), "push");
    EXPECT_EQ(m_rec.codes.back(), 76);
    // 16433 counts as success and puts the client in a room; another code
    // is the server's error.
    m_peer.Write(Answer(57, {0, 0, 0x40, 0x31}));
    // 0x4031 is 16433.
    WaitFor(lobby, before + 2);
    EXPECT_EQ(m_rec.calls.back(), "automatch");
    EXPECT_EQ(m_rec.codes.back(), 16433);
    EXPECT_TRUE(lobby.mpIsInRoom());
    m_peer.Write(Answer(57, {0, 0, 0, 9}));
    WaitFor(lobby, before + 3);
    EXPECT_EQ(m_rec.calls.back(), "function");
    EXPECT_EQ(m_rec.codes.back(), 9);
    // The cancel leaves the room at once; its answer is 75.
    lobby.mpSendCancelAutoMatchRequest();
    EXPECT_FALSE(lobby.mpIsInRoom());
    EXPECT_FALSE(lobby.IsAutoMatching());
    // The cancel is message 74, 0x4A, without fields. The state changed before it was answered, so
    // the answer 75 only tells the observer.
    EXPECT_EQ(m_peer.Read(8), (Bytes{0x00, 0x06, 0x01, 0x02, 0x00, 0x00, 0x00, 0x4A}));
    m_peer.Write(Answer(75, {0, 0, 0, 0}));
    WaitFor(lobby, before + 4);
    EXPECT_EQ(m_rec.calls.back(), "cancel");
}

TEST_F(LobbyClient, ACallbackThatDisconnectsStillReadsItsMessage)
{
    Config("KGI: 7\n");
    // A kicked player's observer leaves the lobby at once and then reads
    // the push's fields.
    struct Leaver final : KavrinMPBaseObserver
    {
        // Set after construction, because the client needs its observer first and the observer
        // then needs the client.
        KavrinMPLobby* lobby = nullptr;
        int value = 0;
        bool established = false;
        void OnMPNetworkError(int) override {}
        void OnMPFunctionError(const char*, int) override {}
        void OnMPEstablishConnectionSuccess() override { established = true; }
        void OnMPDisconnectSuccess() override {}
        void OnMPLoginSuccess(DataPacket*) override {}
        void OnMPCreateSessionSuccess(DataPacket*) override {}
        void OnMPListSessionSuccess(DataPacket*) override {}
        void OnMPJoinSessionSuccess(DataPacket*) override {}
        void OnMPLeaveSessionSuccess() override {}
        void OnMPKickOutPlayerSuccess() override {}
        void OnMPStartGameSuccess(DataPacket*) override {}
        void OnMPProcessPushMessages(DataPacket* p, int) override
        {
            // Disconnecting throws away the connection, but the packet being delivered must last
            // until the callback returns; the read in the next line depends on it.
            lobby->mpDisconnect();
            p->getInt(value);
        }
    } leaver;
    KavrinMPLobby lobby(&leaver, Address().c_str());
    leaver.lobby = &lobby;
    lobby.mpSendEstablishConnection();
    ASSERT_TRUE(Pump([&] { lobby.Update(); }, [&] { return lobby.IsConnected(); }));
    m_peer.Accept();
    m_peer.Write(Answer(2, {}));
    // Message 32 is sent right behind the handshake's answer. Its field holds 0x1234, which
    // differs from the 0 that a failed read would leave.
    m_peer.Write(Answer(32, {0, 0, 0x12, 0x34}));
    // Stops on a lost connection too, so a client that disconnects without delivering the field
    // fails the check below and does not hang.
    ASSERT_TRUE(Pump([&] { lobby.Update(); }, [&] { return leaver.value != 0 || !lobby.IsConnected(); }));
    EXPECT_EQ(leaver.value, 0x1234);
    EXPECT_FALSE(lobby.IsConnected());
}
