// The online matching without a service: member slots, the lobby's answers
// and pushes fed as packets built here byte by byte, the game-parameter
// block, the game server's messages and address, the sign-in observer's
// outcomes and the remembered-login file.
#include "game/net/rooms/CMatchingQuenlo.h"
#include "game/net/rooms/CQuenloProfile.h"
#include "game/net/rooms/CSignInQuenlo.h"

#include "netlib/CConnectionManager.h"
#include "netlib/COnline.h"

#include "online/DataPacket.h"
#include "online/KavrinLogin.h"
#include "online/KavrinServerConfig.h"

#include "RoomsSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace
{

// A folder of its own under the temporary folder, removed after the test.
class TempFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "nl-online-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    std::filesystem::path path(const std::string& relative) const { return m_root / relative; }
    void writeFile(const std::string& relative, const std::string& bytes) const
    {
        std::ofstream(path(relative), std::ios::binary | std::ios::trunc) << bytes;
    }
    static std::string readFile(const std::filesystem::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::filesystem::path m_root;
};

// A lobby packet body, big-endian, written here by hand.
struct Body
{
    std::string bytes;
    Body& Int(int32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<char>((static_cast<uint32_t>(v) >> shift) & 0xFF));
        return *this;
    }
    Body& Short(int v)
    {
        bytes.push_back(static_cast<char>((v >> 8) & 0xFF));
        bytes.push_back(static_cast<char>(v & 0xFF));
        return *this;
    }
    Body& Byte(int v)
    {
        bytes.push_back(static_cast<char>(v));
        return *this;
    }
    Body& Str(const std::string& s)
    {
        Short(static_cast<int>(s.size()));
        bytes += s;
        return *this;
    }
    // A member record: name, second text, status, parameter.
    Body& Member(const std::string& name, const std::string& parameter = "", int status = 0)
    {
        return Str(name).Str("x").Byte(status).Str(parameter);
    }
    // A room record: id, name, second text, four bytes, member count, a
    // further integer, the game-parameter block.
    Body& Room(int32_t id, const std::string& name, int members, const std::string& block)
    {
        return Int(id).Str(name).Str("").Byte(1).Byte(2).Byte(3).Byte(4).Int(members).Int(0).Str(block);
    }
    DataPacketLobby Packet() const
    {
        DataPacketLobby packet;
        packet.setMessageBody(bytes.data(), static_cast<int>(bytes.size()));
        return packet;
    }
};

std::string Block(const CRoomAttributes& attributes)
{
    const auto block = CMatchingQuenlo::PackBlock(attributes);
    return std::string(block.begin(), block.end());
}

CRoomAttributes RoomWithTrack(int32_t track)
{
    CRoomAttributes attributes;
    attributes.SetAttributeInt(ROOM_ATTRIBUTE_INT_0, CMatching::kRoomMagic);
    attributes.SetAttributeInt(ROOM_ATTRIBUTE_INT_1, track);
    return attributes;
}

class OnlineMatching : public TempFolderTest
{
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        KavrinSereverConfig::ResetProcessValues();
        KavrinSereverConfig::SetFolders(m_root.string() + "/", m_root.string() + "/");
        CMatching::SetMatchingProvider(CMatching::MATCHING_PROVIDER_ONLINE);
        m_matching = dynamic_cast<CMatchingQuenlo*>(CMatching::Get());
        ASSERT_NE(m_matching, nullptr);
        m_observer = CMatchingQuenlo::GetKavrinMPLobbyObserver();
        CMatching::m_eventQueue.Clear();
        CMatchingQuenlo::s_eventQueueQuenloInternal.Clear();
    }
    void TearDown() override
    {
        CMatching::Destroy();
        CMatching::SetMatchingProvider(CMatching::MATCHING_PROVIDER_LOCAL);
        CMatching::m_eventQueue.Clear();
        CMatchingQuenlo::s_eventQueueQuenloInternal.Clear();
        KavrinSereverConfig::ResetProcessValues();
        TempFolderTest::TearDown();
    }
    // The web login's answer as the login component reads it.
    static void WebLoginAnswer(const std::string& nickname)
    {
        const std::string answer = "u|5|t|1|un|" + nickname + "|n|" + nickname + "|gct|0|sk|token|";
        KavrinLogin* login = CMatchingQuenlo::GetKavrinLogin();
        login->StartResponseParser(answer.c_str(), static_cast<int>(answer.size()));
        login->OnUpdateSuccess(15);
    }
    void Join(const std::vector<std::string>& names)
    {
        Body body;
        body.Int(static_cast<int32_t>(names.size()));
        for (const std::string& name : names)
            body.Member(name);
        DataPacketLobby packet = body.Packet();
        m_observer->OnMPJoinSessionSuccess(&packet);
    }
    void Push(int id, const Body& body)
    {
        DataPacketLobby packet = body.Packet();
        m_observer->OnMPProcessPushMessages(&packet, id);
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const tMemberInfo& member : m_observer->Members())
            names.emplace_back(member.name);
        return names;
    }
    std::vector<int32_t> Ids() const { return m_observer->GetMemberIdVector(); }
    static bool Public(CMatching::EVENTS event) { return CMatching::m_eventQueue.HasEventOccured(event, true); }

    rooms_test::Clock m_clock;
    CMatchingQuenlo* m_matching = nullptr;
    CMatchingQuenloLobbyObserver* m_observer = nullptr;
};

} // namespace

TEST_F(OnlineMatching, MemberSlotsAndTransportTypes)
{
    const struct
    {
        int32_t id;
        uint32_t mask;
        int32_t index;
    } slots[] = {{-1, 0, -1}, {0, 0, -1}, {1, 1, 0}, {16, 1, 0}, {17, 2, 1}, {33, 4, 2}, {512, 1u << 31, 31},
                 {513, 0, -1}};
    for (const auto& row : slots)
    {
        EXPECT_EQ(m_matching->GetMemberMask(row.id), row.mask) << row.id;
        EXPECT_EQ(m_matching->GetMemberIndex(row.id), row.index) << row.id;
    }
    const int32_t transports[][2] = {{0, 1}, {1, 2}, {2, 1}, {3, 0}, {-1, 0}};
    for (const auto& row : transports)
        EXPECT_EQ(m_matching->GetTransportType(row[0]), row[1]) << row[0];
}

TEST_F(OnlineMatching, JoinAnswerNumbersTheMembersByPhase)
{
    WebLoginAnswer("bob");
    Body body;
    body.Int(3).Member("alice", "car=3").Member("bob").Member(std::string(40, 'n'));
    DataPacketLobby packet = body.Packet();
    m_observer->OnMPJoinSessionSuccess(&packet);
    EXPECT_TRUE(m_observer->m_inRoom);
    EXPECT_EQ(m_observer->m_lobbyState, CMatchingQuenloLobbyObserver::LOBBY_JOINED);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(m_observer->m_ownMemberIndex, 1);
    EXPECT_EQ(m_observer->Members()[0].parameter, "car=3");
    EXPECT_EQ(std::string(m_observer->Members()[2].name), std::string(31, 'n')); // cut to 31

    // In the game phase the records wait for the game's member ids.
    CMatchingQuenlo::s_IsGameStarting = true;
    DataPacketLobby again = body.Packet();
    m_observer->OnMPJoinSessionSuccess(&again);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{-1, -1, -1}));
    CMatchingQuenlo::s_IsGameStarting = false;

    // The lobby's count is capped at the records the answer holds.
    Body cut;
    cut.Int(100000).Member("alice").Member("bob").Str("carol");
    DataPacketLobby cutPacket = cut.Packet();
    m_observer->OnMPJoinSessionSuccess(&cutPacket);
    EXPECT_EQ(Names(), (std::vector<std::string>{"alice", "bob"}));

    // A name of two-byte characters past the 31 bytes keeps the whole
    // characters that fit: the cut would fall inside the fifteenth.
    std::string umlauts = "nn";
    for (int i = 0; i < 16; ++i)
        umlauts += "\u00c4";
    Body wide;
    wide.Int(1).Member(umlauts);
    DataPacketLobby widePacket = wide.Packet();
    m_observer->OnMPJoinSessionSuccess(&widePacket);
    ASSERT_EQ(Names().size(), 1u);
    EXPECT_EQ(Names()[0], umlauts.substr(0, 2 + 2 * 14));
}

// The lobby's numbering ends with the game server's address: the records
// wait for the ids the game server gives (a lobby index of 1 would pass for
// the game server itself); the room's master hosts the race once its record
// is bound; a member leaving in the game phase leaves the others' ids.
TEST_F(OnlineMatching, InTheGamePhaseTheMastersBoundIdNamesTheHost)
{
    WebLoginAnswer("bob");
    Join({"alice", "bob", "carol"});
    EXPECT_EQ(m_matching->GetHostMemberId(), 0);
    Push(50, Body().Str("127.0.0.1").Short(7000).Short(7001).Int(9));
    ASSERT_TRUE(CMatchingQuenlo::s_IsGameStarting.load());
    EXPECT_EQ(Ids(), (std::vector<int32_t>{-1, -1, -1}));
    EXPECT_EQ(m_matching->GetHostMemberId(), -1);
    auto& members = m_observer->Members();
    members[0].memberId = 1;
    EXPECT_EQ(m_matching->GetHostMemberId(), -1) << "the game server hosts nothing";
    members[0].memberId = 17;
    members[1].memberId = 33;
    members[2].memberId = 49;
    EXPECT_EQ(m_matching->GetHostMemberId(), 17);
    Push(21, Body().Str("alice").Str("bob"));
    EXPECT_EQ(Ids(), (std::vector<int32_t>{17, 49}));
    CMatchingQuenlo::s_IsGameStarting = false;
}

// A launch the lobby gave up after the game server's address (its game
// server ended before the race): the game phase ends, its connection to the
// game server with it, and the room is the lobby's again, numbered by place,
// the master (whose launch answer took it out of the room's view) in it;
// the room's next launch connects again.
TEST_F(OnlineMatching, LeavingTheGamePhaseClosesTheGameServersConnectionAndKeepsTheRoom)
{
    WebLoginAnswer("alice");
    m_matching->Initialize(6);
    CMatching::m_eventQueueInternal.AddEvent(CMatching::MATCHING_INTERNAL_INITIALIZED, nullptr, 0);
    m_matching->Update();
    ASSERT_TRUE(m_matching->IsStarted());
    Join({"alice", "bob"});
    DataPacketLobby answer = Body().Packet();
    m_observer->OnMPStartGameSuccess(&answer);
    for (int launch = 0; launch < 2; ++launch)
    {
        Push(50, Body().Str("127.0.0.1").Short(7000).Short(7001).Int(9));
        ASSERT_TRUE(CMatchingQuenlo::s_IsGameStarting.load());
        ASSERT_EQ(netlib::GetConnectionMgr()->GetConnectionCount(false), 1) << launch;
        m_observer->Members()[1].memberId = 33;
        m_matching->LeaveGamePhase();
        EXPECT_FALSE(CMatchingQuenlo::s_IsGameStarting.load());
        EXPECT_EQ(netlib::GetConnectionMgr()->GetConnectionCount(false), 0) << launch;
        EXPECT_EQ(Ids(), (std::vector<int32_t>{0, 1}));
        EXPECT_TRUE(m_observer->m_inRoom);
        EXPECT_EQ(m_matching->GetMemberCount(), 2);
    }
}

TEST_F(OnlineMatching, LeaveKickAndJoinPushes)
{
    WebLoginAnswer("alice");
    Join({"alice", "bob", "carol", "dave"});
    // Leave: new master's name, then the leaver's; the rest renumbered.
    Push(21, Body().Str("alice").Str("bob"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"alice", "carol", "dave"}));
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0, 1, 2}));
    // A push naming nobody in the room changes nothing.
    Push(21, Body().Str("alice").Str("zed"));
    Push(38, Body().Str("zed").Str("").Str("param"));
    Push(41, Body().Str("zed").Str("").Byte(9));
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0, 1, 2}));
    // Parameter and status of a member that is there.
    Push(38, Body().Str("dave").Str("").Str("ready"));
    Push(41, Body().Str("dave").Str("").Byte(7));
    EXPECT_EQ(m_observer->Members()[2].parameter, "ready");
    EXPECT_EQ(m_observer->Members()[2].status, 7);

    // Kick of another member: removed and renumbered, "member left".
    Push(32, Body().Str("").Str("carol"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"alice", "dave"}));
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0, 1}));
    EXPECT_TRUE(Public(CMatching::MATCHING_EVENT_MEMBER_DISCONNECTED));
    EXPECT_FALSE(Public(CMatching::MATCHING_EVENT_REMOVED));

    // Rejoin: a known member is updated, a new one appended with id -1.
    Push(47, Body().Member("dave", "again", 2));
    Push(47, Body().Member("erin"));
    EXPECT_EQ(m_observer->Members()[1].parameter, "again");
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0, 1, -1}));

    // Joins by push: the 16th record is taken, the 17th is not.
    for (int i = 0; i < 13; ++i)
    {
        Push(i % 2 ? 18 : 17, Body().Member("p" + std::to_string(i)));
        EXPECT_TRUE(Public(CMatching::MATCHING_EVENT_MEMBER_JOINED));
    }
    EXPECT_EQ(m_observer->Members().size(), 16u);
    EXPECT_EQ(m_observer->Members()[3].memberId, 3);  // push 17: its index
    EXPECT_EQ(m_observer->Members()[4].memberId, -1); // push 18: none yet
    Push(17, Body().Member("late"));
    EXPECT_EQ(m_observer->Members().size(), 16u);
    EXPECT_FALSE(Public(CMatching::MATCHING_EVENT_MEMBER_JOINED));

    // Kick of this player: the room is gone for it.
    Push(32, Body().Str("").Str("alice"));
    EXPECT_TRUE(m_observer->Members().empty());
    EXPECT_TRUE(Public(CMatching::MATCHING_EVENT_REMOVED));

    const tMemberInfo& none = m_matching->GetMemberByMemberId(99);
    EXPECT_EQ(none.memberId, -1);
    EXPECT_STREQ(none.name, "");
    EXPECT_EQ(m_matching->GetMemberName(99), "");
}

TEST_F(OnlineMatching, SameAccountElsewhereAndLobbyErrorsBecomeEvents)
{
    CSignIn* signIn = CSignIn::Get();
    signIn->GetEventQueue().Clear();
    Push(80, Body());
    EXPECT_TRUE(signIn->GetEventQueue().HasEventOccured(SIGNIN_EVENT_LOGGED_IN_ELSEWHERE, true));
    m_observer->OnMPFunctionError("", 16464);
    EXPECT_TRUE(signIn->GetEventQueue().HasEventOccured(SIGNIN_EVENT_LOGGED_IN_ELSEWHERE, true));

    auto& quenlo = CMatchingQuenlo::s_eventQueueQuenloInternal;
    m_observer->OnMPFunctionError("", 16398);
    EXPECT_TRUE(quenlo.HasEventOccured(CMatchingQuenlo::QUENLO_ROOM_FULL, true));
    m_observer->OnMPFunctionError("", 16399);
    EXPECT_TRUE(quenlo.HasEventOccured(CMatchingQuenlo::QUENLO_JOIN_FAILED, true));
    m_observer->OnMPFunctionError("", 16430);
    EXPECT_TRUE(Public(CMatching::MATCHING_EVENT_JOIN_FAILED));
    m_observer->OnMPFunctionError("", 77);
    EXPECT_EQ(m_observer->m_lastError, 77);
    EXPECT_FALSE(quenlo.HasEvents());
    m_observer->m_connected = true;
    m_observer->OnMPNetworkError(-2);
    EXPECT_FALSE(m_observer->m_connected);
    EXPECT_TRUE(quenlo.HasEventOccured(CMatchingQuenlo::QUENLO_CONNECTION_LOST, true));
    Push(44, Body());
    EXPECT_TRUE(quenlo.HasEventOccured(CMatchingQuenlo::QUENLO_START_GAME, true));
    // A refused launch, the master's answer (13 too many races, 14 no game
    // server) or the others' push 51 (its code, sentence and whether the
    // game server had started: absent from an older lobby): the event
    // carries the lobby's code, or that the launched room's game server
    // stopped (code 14 with the flag 1).
    constexpr int kStopped = CMatchingQuenlo::LAUNCH_GAME_SERVER_STOPPED;
    const struct
    {
        int code;
        bool pushed;
        int started; // -1: no flag in the push
        int expected;
    } launches[] = {{13, false, -1, 13}, {14, false, -1, 14}, {13, true, -1, 13}, {14, true, -1, 14},
                    {13, true, 0, 13},   {14, true, 0, 14},   {14, true, 1, kStopped}, {13, true, 1, 13}};
    for (const auto& launch : launches)
    {
        SCOPED_TRACE(std::to_string(launch.code) + (launch.pushed ? " pushed " : " answered ") +
                     std::to_string(launch.started));
        if (launch.pushed)
        {
            Body body;
            body.Int(launch.code).Str("The race could not start.");
            if (launch.started >= 0)
                body.Int(launch.started);
            Push(51, body);
        }
        else
            m_observer->OnMPFunctionError("", launch.code);
        int32_t data = 0;
        ASSERT_EQ(quenlo.GetEventData(CMatchingQuenlo::QUENLO_LAUNCH_REFUSED, &data, sizeof data),
                  static_cast<int32_t>(sizeof data));
        EXPECT_EQ(data, launch.expected);
        EXPECT_TRUE(quenlo.ConsumeEvent(CMatchingQuenlo::QUENLO_LAUNCH_REFUSED));
        EXPECT_FALSE(quenlo.HasEvents());
    }
}

TEST_F(OnlineMatching, RoomListKeepsTheFilteredRoomsOnceByName)
{
    CRoomSearchFilter filter;
    filter.SetSearchAttributeInt(ROOM_ATTRIBUTE_INT_1, ROOM_SEARCH_EQUAL, 2);
    m_matching->SearchRoom(filter, false, 0);
    EXPECT_EQ(m_matching->GetMatchingState(), CMatchingQuenlo::STATE_SEARCHING);

    // A block longer than the 128 bytes is read over its first 128 only.
    const std::string longBlock = Block(RoomWithTrack(2)) + std::string(300, '\x7f');
    Body body;
    body.Int(5)
        .Room(1, "ann", 2, Block(RoomWithTrack(2)))
        .Room(2, "bob", 1, Block(RoomWithTrack(3))) // fails the filter
        .Room(3, "cat", 3, longBlock)
        .Room(4, "ann", 4, Block(RoomWithTrack(2))) // replaces room 1 in its place
        .Room(5, "dan", 1, "");                    // no attributes: fails
    DataPacketLobby packet = body.Packet();
    m_observer->OnMPListSessionSuccess(&packet);
    EXPECT_EQ(m_observer->m_lobbyState, CMatchingQuenloLobbyObserver::LOBBY_LISTED);
    const std::vector<tRoomInfo> rooms = m_matching->GetRoomList();
    ASSERT_EQ(rooms.size(), 2u);
    EXPECT_EQ(rooms[0].roomId, 4);
    EXPECT_EQ(rooms[0].memberCount, 4);
    EXPECT_EQ(rooms[1].roomId, 3);
    EXPECT_EQ(rooms[1].attributes.GetAttributeInt(ROOM_ATTRIBUTE_INT_1), 2);
    EXPECT_EQ(m_matching->GetSearchRoomAttributes(3).GetAttributeInt(ROOM_ATTRIBUTE_INT_1), 2);
    EXPECT_FALSE(m_matching->GetSearchRoomAttributes(2).IsAttibuteActive(ROOM_ATTRIBUTE_INT_1));

    // No rooms: the list is emptied.
    DataPacketLobby empty = Body().Int(0).Packet();
    m_observer->OnMPListSessionSuccess(&empty);
    EXPECT_TRUE(m_matching->GetRoomList().empty());
}

TEST_F(OnlineMatching, GameParameterBlockDropsTheLongestStringsUntilItFits)
{
    CRoomAttributes attributes = RoomWithTrack(7);
    const std::string big(200, 'b'), mid(60, 'm'), small = "pro";
    attributes.SetAttributeBin(ROOM_ATTRIBUTE_BIN_0, reinterpret_cast<const uint8_t*>(small.data()), 3);
    attributes.SetAttributeBin(ROOM_ATTRIBUTE_BIN_1, reinterpret_cast<const uint8_t*>(big.data()), 200);
    attributes.SetAttributeBin(ROOM_ATTRIBUTE_BIN_2, reinterpret_cast<const uint8_t*>(mid.data()), 60);
    uint8_t whole[2048];
    ASSERT_GT(attributes.Serialize(whole, sizeof whole, 15), 128); // too big as it stands

    const auto block = CMatchingQuenlo::PackBlock(attributes);
    const CRoomAttributes back = CMatchingQuenlo::UnpackBlock(std::vector<uint8_t>(block.begin(), block.end()));
    EXPECT_EQ(back.GetAttributeInt(ROOM_ATTRIBUTE_INT_0), CMatching::kRoomMagic);
    EXPECT_EQ(back.GetAttributeInt(ROOM_ATTRIBUTE_INT_1), 7);
    uint8_t text[256];
    EXPECT_EQ(back.GetAttributeBin(ROOM_ATTRIBUTE_BIN_0, text, sizeof text), 3u);
    EXPECT_EQ(back.GetAttributeBin(ROOM_ATTRIBUTE_BIN_2, text, sizeof text), 60u);
    EXPECT_FALSE(back.IsAttibuteActive(ROOM_ATTRIBUTE_BIN_1));
}

TEST_F(OnlineMatching, GameServerAddressIsConnectedToOnlyWhenItNamesAHost)
{
    auto& quenlo = CMatchingQuenlo::s_eventQueueQuenloInternal;
    const struct
    {
        Body body;
        bool accepted;
    } rows[] = {
        {Body().Str("no-such-host.invalid").Short(7000).Short(7001).Int(0), false},
        {Body().Str("0.0.0.0").Short(7000).Short(7001).Int(0), false},
        {Body().Str("255.255.255.255").Short(7000).Short(7001).Int(0), false},
        {Body().Str("127.0.0.1").Short(0).Short(7001).Int(0), false},
        {Body().Str("127.0.0.1").Short(7000), false}, // cut short
        {Body().Str("127.0.0.1").Short(7000).Short(7001).Int(9), true},
    };
    for (const auto& row : rows)
    {
        CMatchingQuenlo::s_IsGameStarting = false;
        Push(50, row.body);
        EXPECT_EQ(CMatchingQuenlo::s_IsGameStarting.load(), row.accepted);
        EXPECT_EQ(quenlo.HasEventOccured(CMatchingQuenlo::QUENLO_CONNECTION_LOST, true), !row.accepted);
    }
    EXPECT_EQ(GetDedicatedServer().tcpPort, 7000);
    EXPECT_EQ(GetDedicatedServer().udpPort, 7001);
    EXPECT_EQ(GetDedicatedServer().address, htonl(0x7F000001));
    EXPECT_EQ(m_matching->GetServerMemberId(), 1);
    EXPECT_EQ(GetDedicatedServer().key, "");
    // The member's key to the game server follows the address; one that is
    // no key (too short, a character outside the alphabet) is kept as none.
    const struct
    {
        const char* sent;
        const char* kept;
    } keys[] = {{"Ab3-_xyzAb3-_xyz0", "Ab3-_xyzAb3-_xyz0"}, {"short", ""}, {"key with spaces 0123", ""}};
    for (const auto& key : keys)
    {
        CMatchingQuenlo::s_IsGameStarting = false;
        Push(50, Body().Str("127.0.0.1").Short(7000).Short(7001).Int(9).Str(key.sent));
        EXPECT_TRUE(CMatchingQuenlo::s_IsGameStarting.load());
        EXPECT_EQ(GetDedicatedServer().key, key.kept);
    }
}

TEST_F(OnlineMatching, MatchingMessagesAreTakenFromTheGameServerOnly)
{
    CMatchingQuenlo::s_IsGameStarting = true;
    m_matching->SetMemberId(17);
    const uint8_t change[] = {4, 33, 0, 0, 0};
    m_matching->PacketReceiverCallback(49, change, sizeof change); // not the server
    EXPECT_EQ(m_matching->GetServerMemberId(), 1);
    m_matching->PacketReceiverCallback(1, change, 3); // cut short
    EXPECT_EQ(m_matching->GetServerMemberId(), 1);
    m_matching->PacketReceiverCallback(1, change, sizeof change);
    EXPECT_EQ(m_matching->GetServerMemberId(), 33);
    EXPECT_TRUE(CMatching::m_eventQueueInternal.HasEventOccured(CMatching::MATCHING_INTERNAL_SERVER_CHANGED, true));

    // Members: a count of 5 with two records present; this player and id 0
    // queue nothing.
    uint8_t members[2 + 2 * 28] = {3, 5};
    members[2] = 17;
    members[30] = 49;
    m_matching->PacketReceiverCallback(33, members, sizeof members);
    int32_t joined = 0;
    EXPECT_EQ(CMatching::m_eventQueueInternal.GetEventData(CMatching::MATCHING_INTERNAL_MEMBER_JOINED, &joined, 4), 4);
    EXPECT_EQ(joined, 49);
    CMatching::m_eventQueueInternal.ConsumeEvent(CMatching::MATCHING_INTERNAL_MEMBER_JOINED);
    EXPECT_FALSE(CMatching::m_eventQueueInternal.HasEventOccured(CMatching::MATCHING_INTERNAL_MEMBER_JOINED, false));
    const uint8_t none[] = {3, 0x80};
    m_matching->PacketReceiverCallback(33, none, sizeof none);
    EXPECT_FALSE(CMatching::m_eventQueueInternal.HasEvents());
    CMatchingQuenlo::s_IsGameStarting = false;
}

TEST_F(OnlineMatching, SignInObserverOutcomes)
{
    auto* signIn = dynamic_cast<CSignInQuenlo*>(CSignIn::Get());
    ASSERT_NE(signIn, nullptr);
    EXPECT_FALSE(signIn->SignIn(CSignInCredentials("ann", "pw", ""))); // not initialised
    EXPECT_FALSE(signIn->GetEventQueue().HasEvents());
    EXPECT_FALSE(signIn->SignIn());
    signIn->Initialize();

    CSignInQuenloObserver* observer = CMatchingQuenlo::GetKavrinLoginObserver();
    const struct
    {
        int function;
        int code;
        int event; // 0: none
    } failures[] = {{15, 67, SIGNIN_EVENT_NO_SUCH_USER},
                    {15, 1, SIGNIN_EVENT_NO_SUCH_USER},
                    {15, 49, SIGNIN_EVENT_LOGIN_FAILED},
                    {15, -100, SIGNIN_EVENT_LOGIN_FAILED},
                    {107, 3, 0}};
    for (const auto& row : failures)
    {
        signIn->QueueInternal(CSignInQuenlo::SIGNIN_INTERNAL_LOBBY_SERVER_REQUESTED);
        observer->OnRequestFailure(row.function, row.code);
        EXPECT_EQ(observer->m_lastError, row.code);
        if (row.event != 0)
        {
            // The outcome survives the emptying of the queues, the chain does not.
            EXPECT_TRUE(signIn->GetEventQueue().HasEventOccured(row.event, true)) << row.code;
            EXPECT_FALSE(signIn->HasInternal(CSignInQuenlo::SIGNIN_INTERNAL_LOBBY_SERVER_REQUESTED));
        }
        else
        {
            EXPECT_TRUE(signIn->HasInternal(CSignInQuenlo::SIGNIN_INTERNAL_LOBBY_SERVER_REQUESTED));
        }
        EXPECT_FALSE(signIn->GetEventQueue().HasEvents());
    }
    observer->OnRequestTimeout(107); // any request's time-out ends the sign-in
    EXPECT_EQ(observer->m_lastError, 41);
    EXPECT_TRUE(signIn->GetEventQueue().HasEventOccured(SIGNIN_EVENT_TIMEOUT, true));
    EXPECT_FALSE(signIn->HasInternal(CSignInQuenlo::SIGNIN_INTERNAL_LOBBY_SERVER_REQUESTED));
    observer->OnNetworkError();
    EXPECT_TRUE(observer->IsErrorNoConnection());
    EXPECT_TRUE(signIn->GetEventQueue().HasEventOccured(SIGNIN_EVENT_NETWORK_ERROR, true));
    EXPECT_TRUE(netlib::GetOnline()->GetEventQueue().HasEventOccured(netlib::COnline::EVENT_DISCONNECTED_FLAG, true));

    // The lobby server's address: at most 127 characters; empty waits.
    const std::string longAddress(300, 'h');
    observer->OnRequestSuccess(107, longAddress.data(), static_cast<int>(longAddress.size()));
    EXPECT_EQ(std::strlen(observer->m_lobbyServer), 127u);
    observer->OnRequestSuccess(107, "", 0);
    EXPECT_STREQ(observer->m_lobbyServer, "");
    observer->OnRequestSuccess(15, "", 0);
    EXPECT_TRUE(observer->m_loggedIn);
    observer->OnRequestSuccess(17, "", 0);
    EXPECT_FALSE(observer->m_loggedIn);
}

namespace
{

std::string ProfileImage(const std::string& header, int flag, const std::string& name, const std::string& password)
{
    std::string image = header;
    image.resize(31, '\0');
    image.push_back(static_cast<char>(flag));
    std::string field = name;
    field.resize(16, '\0');
    image += field;
    field = password;
    field.resize(16, '\0');
    return image + field;
}

const std::string kHeader = "_Quenlo_Profile_Head_V_0.0.0.1";

} // namespace

using RememberedLogin = TempFolderTest;

TEST_F(RememberedLogin, FileLayouts)
{
    const std::string full = ProfileImage(kHeader, 1, "ann", "k3y");
    const struct
    {
        const char* what;
        std::string bytes;
        bool loaded;
        bool remember;
        const char* name;
        const char* password;
    } rows[] = {
        {"whole file", full, true, true, "ann", "k3y"},
        {"header and flag only", full.substr(0, 32), true, true, "", ""},
        {"header alone", full.substr(0, 31), false, false, "", ""},
        {"cut in the name", full.substr(0, 34), true, true, "an", ""},
        {"last digit 2", ProfileImage("_Quenlo_Profile_Head_V_0.0.0.2", 1, "ann", "k3y"), false, false, "", ""},
        {"header without its zero", kHeader + "X" + full.substr(31), false, false, "", ""},
        {"flag 0", ProfileImage(kHeader, 0, "ann", ""), true, false, "ann", ""},
        {"16 characters, no zero", ProfileImage(kHeader, 2, std::string(16, 'n'), std::string(16, 'p')), true, true,
         "nnnnnnnnnnnnnnn", "ppppppppppppppp"},
    };
    for (const auto& row : rows)
    {
        writeFile("profile.sav", row.bytes);
        CQuenloProfile profile(m_root.string() + "/");
        profile.SetUserName("old");
        EXPECT_EQ(profile.Load(), row.loaded) << row.what;
        EXPECT_EQ(profile.GetRemember(), row.remember) << row.what;
        EXPECT_STREQ(profile.GetUserName(), row.name) << row.what;
        EXPECT_STREQ(profile.GetPassword(), row.password) << row.what;
    }
    std::filesystem::remove(path("profile.sav"));
    CQuenloProfile missing(m_root.string() + "/");
    EXPECT_FALSE(missing.Load());
}

TEST_F(RememberedLogin, SavedWholeOwnerOnlyAndWithoutAKeyUnlessRemembered)
{
    CQuenloProfile profile(m_root.string() + "/");
    profile.SetUserName("a-long-name-15c");
    profile.SetUserName("a-name-too-long!"); // 16 characters: ignored
    profile.SetPassword("key");
    profile.SetRemember(true);
    ASSERT_TRUE(profile.Save());
    EXPECT_EQ(readFile(path("profile.sav")), ProfileImage(kHeader, 1, "a-long-name-15c", "key"));
    struct stat info{};
    ASSERT_EQ(::stat(path("profile.sav").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A shorter name over a longer one; flag 0 clears the key everywhere.
    profile.SetUserName("bo");
    profile.SetRemember(false);
    ASSERT_TRUE(profile.Save());
    std::string expected = ProfileImage(kHeader, 0, "a-long-name-15c", "");
    std::memcpy(&expected[32], "bo", 3);
    EXPECT_EQ(readFile(path("profile.sav")), expected);
    EXPECT_STREQ(profile.GetPassword(), "");
    CQuenloProfile reread(m_root.string() + "/");
    EXPECT_TRUE(reread.Load());
    EXPECT_STREQ(reread.GetUserName(), "bo");

    // A folder that cannot take the file: false, memory as it was.
    CQuenloProfile nowhere(m_root.string() + "/missing/");
    nowhere.SetUserName("cy");
    EXPECT_FALSE(nowhere.Save());
    EXPECT_STREQ(nowhere.GetUserName(), "cy");
}
