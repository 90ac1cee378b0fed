// The game server of one launched online room: netlib's room server,
// member 1, for the room's members, who connect to it alone. It hands out
// member ids, tells every member who else is in the room (matching message
// kind 3), and relays what the members' games share: the member names on
// packet slot 0, messages on slot 1 (netlib's messaging forwards them), the
// player table on slot 2, car states on slot 3 and sync points on slot 4.
//
// Only the room's members are let in, each by the key the lobby handed it:
// a member presents its key (matching message kind 6), and its published
// name must be the one that key was given for. A name alone lets nobody in
// (anyone can write a name); a connection whose first matching message is
// not one of the room's keys is dropped at once, one that shows no key
// within the key time soon after; the addresses the lobby saw the members
// come from have places strangers cannot take; from any address a request
// is answered only for a connection key that asked before, the
// longest-waiting first (so a member whose game reaches the server from
// another address comes in among the strangers through a flood of fresh
// keys); a stranger's address holds only a few places without a key and
// gets new ones at a bounded pace; a member with a
// name that is not its key's, or a name already another member's is
// dropped; so is one that is not let in within the name time. Nothing of the room is written to a
// connection not let in. Everything a member sends is read
// through netlib's bounded readers; nothing a member says about itself is
// believed beyond its own slot. The AI cars relayed are the room master's
// (the first of the names), until the master hands them over or leaves.
//
// Threads: netlib's receiver thread asks the room (IRoomMatching) for ids,
// masks and new member ids; those answers come from atomics or the slots'
// mutex. Everything else runs on the thread that calls Step.
#pragma once

#include "netlib/IRoomMatching.h"
#include "netlib/NetStruct.h"
#include "netlib/NetStructMember.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace netlib
{
class CMessaging;
class NetBitStream;
} // namespace netlib

namespace gameserver
{

struct Options
{
    std::string host = "127.0.0.1";
    int32_t expect = 0;
    // The room's names, its master first.
    std::vector<std::string> names;
    // Each name's key (name, key); a name without one cannot join.
    std::vector<std::pair<std::string, std::string>> keys;
    // The addresses (IPv4, network order) the members reached the lobby
    // from, as the lobby saw them: connections from them have places kept
    // for them that strangers cannot take. Empty: every address is a
    // stranger's.
    std::vector<uint32_t> memberAddresses;
    int64_t room = 0;
    // The server ends when this long after the start no member was let in
    // and none that showed its key is connected. The lobby pushes the
    // address as soon as the server listens; a game gives up connecting
    // after netlib's handshake limit (15 s), so a member that comes at all
    // has come by then, and 5 s more cover the push and a slow frame.
    int32_t idleSeconds = 20;
    // 0: an ephemeral port.
    uint16_t tcpPort = 0;
    uint16_t udpPort = 0;
    // A connection that has presented no key this long after it came is
    // dropped: a game sends its key as soon as its connection is made.
    int32_t keySeconds = 5;
    // A member that has published no accepted name this long after its
    // connection is dropped.
    int32_t nameSeconds = 15;
    // Members coming, joining, leaving and dropped are told on stderr.
    bool log = true;
};

// Reads the command line (argv[1..]); false with a reason on bad input.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error);
// Reads the members' keys, a line "name key [address]" each, up to the end
// of the text (the lobby writes them on the program's standard input, which
// no other user can read, unlike a command line). Every name must be one of
// options.names, once; a key is 16 to 64 characters of A-Z a-z 0-9 - _; the
// address, when given, is the IPv4 address the member reached the lobby
// from (options.memberAddresses, each once). False with a reason on bad
// input or when no name has a key.
bool ParseKeys(const std::string& text, Options& options, std::string& error);

// The room's wire records, as every member's game lays them out.
namespace wire
{
constexpr int32_t kRecords = 32;
constexpr uint32_t kNameBytes = 16; // a name of at most 15 characters
constexpr int32_t kMaxAiCars = 6;
constexpr uint8_t kKindMembers = 3;
// From a member: kind, key length, key.
constexpr uint8_t kKindMemberKey = 6;
constexpr size_t kMinKeyBytes = 16;
constexpr size_t kMaxKeyBytes = 64;
constexpr int32_t kMemberRecordBytes = 28; // 32-bit id + 24-byte network id

// The room's replicated attributes, which only the room's creator sets; the
// game server has none and reads past what a member writes.
class RoomAttributes : public netlib::NetStruct
{
public:
    RoomAttributes();
    netlib::NetStructInt<32u> m_ints[8];
    netlib::NetStructByteArray<256u> m_bins[5];
    netlib::NetStructUInt<8u> m_intMask;
    netlib::NetStructUInt<5u> m_binMask;
};

// One record of the member table: the id in that slot, a team and a member
// attribute.
class MemberRecord : public netlib::NetStruct
{
public:
    MemberRecord();
    netlib::NetStructInt<32u> m_memberId{-1};
    netlib::NetStructUInt<8u> m_teamId{0};
    netlib::NetStructByteArray<64u> m_attribute;
};

class NameRecord : public netlib::NetStruct
{
public:
    NameRecord();
    netlib::NetStructString<kNameBytes> m_name;
};

// A car's state and control input.
class CarRecord : public netlib::NetStruct
{
public:
    CarRecord();
    netlib::NetStructFloat m_posX, m_posY, m_posZ;
    netlib::NetStructFloat m_velX, m_velY, m_velZ;
    netlib::NetStructFloat m_yaw, m_yawRate;
    netlib::NetStructUInt<32> m_actions;
    netlib::NetStructFloat m_sensorX, m_sensorY, m_sensorZ;
    netlib::NetStructFloat m_gyroAngle, m_gyroSteering, m_wheelSteering;
};

// The game's message kinds in the order the games register them (the order
// gives their type ids) and their payload sizes in bytes.
struct MessageKind
{
    const char* name;
    uint32_t bytes;
};
extern const std::array<MessageKind, 16> kMessageKinds;
// Registers the kinds with netlib's message registry.
void RegisterMessageKinds();
// Starts netlib's network game as the room's members and their server run
// it, sockets bound to the address (network order): the message kinds, the
// clock, connections, packets, messaging, the player table (the games' 6
// records) and the sync points on slot 4. The room matching must be set.
void StartNetworkGame(uint32_t bindAddress);
} // namespace wire

class GameServer : public netlib::IRoomMatching
{
public:
    static constexpr int32_t kServerId = 1;
    // Slot 3 names a member by the low byte of its id; ids 17 to 241 (slots
    // 1 to 15) are the ones that fit.
    static constexpr int32_t kMaxMembers = 15;
    // What one source address may have of the places before its
    // connections show a key (several members may share an address: one
    // machine, one home): this many places at once, and new places at
    // most this many at a time, then one every kNewPlaceEveryMs. Requests
    // past them are not answered; the games ask again.
    static constexpr int32_t kPlacesPerAddress = 6;
    static constexpr int32_t kNewPlacesAtOnce = 8;
    static constexpr uint64_t kNewPlaceEveryMs = 250;
    // A place this new does not give way to a request from another address
    // when every slot is taken: a game shows its key well within it.
    static constexpr uint64_t kKeepNewPlaceMs = 2000;
    // Places kept for connections from the members' addresses (those the
    // lobby saw them come from), beyond one per member: strangers (every
    // other address) hold at most the rest, but always at least
    // kStrangerPlacesAtLeast (a member whose game reaches this server from
    // another address than the lobby's comes in among them).
    static constexpr int32_t kSpareMemberPlaces = 4;
    static constexpr int32_t kStrangerPlacesAtLeast = 2;
    // From a members' address, one source port holds at most this many
    // places without a key (a game asks from one port; a member's two
    // links ask with one connection key, which finds its place).
    static constexpr int32_t kPlacesPerMemberPort = 2;
    // A members' address is answered only for a connection key that asked
    // before (a game asks again every 63 ms with the key it chose until it
    // is answered, over each of its links; a flood of fresh keys never
    // is): the last this many (address, key) pairs asking from the
    // members' addresses are kept.
    static constexpr size_t kRecentAsks = 1024;
    // Of those, a free place of the members' addresses goes to the key that
    // first asked longest ago and asked again within this time (a game
    // that waits asks every 63 ms; a flood that sends each key twice, as a
    // game would, never waits longer than a member that came before it).
    static constexpr uint64_t kWaiterAsksWithinMs = 500;
    // A key's place in that line lasts while it keeps asking: one silent
    // for longer than this (a game asks every 63 ms, and may lose a couple
    // of requests in a row) is counted from its next request, so keys that
    // asked once early and ask again later hold nobody up.
    static constexpr uint64_t kPlaceInLineLapsesMs = 250;
    // Strangers' addresses are answered the same way, only for a key that
    // asked before, the longest-waiting first (a member whose game reaches
    // this server from another address than the lobby saw asks among
    // them, and a flood of fresh keys must not take the places it waits
    // for). Their (address, key) pairs are kept in a table of their own,
    // so they push out none of the members' addresses': this many sets of
    // kStrangerAskWays, a pair's set drawn by a hash seeded at random (a
    // flood cannot aim at one), the pair that asked longest ago giving way
    // in its set.
    static constexpr size_t kStrangerAskSets = 2048;
    static constexpr size_t kStrangerAskWays = 4;

    explicit GameServer(Options options);
    ~GameServer() override;
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    // Opens the listening sockets and starts the network services; false
    // when they cannot be opened.
    bool Start();
    void Stop();
    uint16_t TcpPort() const { return m_tcpPort; }
    uint16_t UdpPort() const { return m_udpPort; }

    // One frame: reads what arrived, keeps the room, sends. nowMs is the
    // caller's monotonic clock, the one every time the server keeps is
    // taken from (also on the receiver thread: the last frame's time).
    void Step(uint64_t nowMs);
    // Every member that came has left again, or no member came within the
    // idle time (strangers do not count).
    bool IsFinished() const { return m_finished; }
    bool NobodyCame() const { return m_nobodyCame; }

    // The members in the room now, with their names (those not yet named
    // have an empty name).
    struct MemberView
    {
        int32_t id;
        std::string name;
    };
    std::vector<MemberView> Members() const;

    // IRoomMatching
    int32_t GetMemberId() override { return kServerId; }
    int32_t GetServerMemberId() override { return kServerId; }
    bool IsServer() override { return true; }
    uint32_t GetRoomMask() override { return m_roomMask.load(); }
    int32_t GetTransportType(int32_t protocol) override;
    // A new member's id, or -1 once the room's members are all in. (The
    // room itself never closes: a member's requests keep coming over each
    // of its links until its connection is made.)
    int32_t GenerateNewMemberId() override;
    // The same for a request from that address with that connection key,
    // -1 (unanswered) when the key did not ask before, another key has
    // waited longer, or the address has had its new places for now or
    // holds its most without a key.
    int32_t GenerateNewMemberIdFor(const netlib::CNetworkId& sender, uint64_t key) override;
    const char* GetMemberName(int32_t memberId) override;

    // Packet slots (netlib calls them through the static forms below).
    bool WriteRoom(int32_t destination, uint32_t sequence, netlib::NetBitStream& stream);
    void ReadRoom(int32_t sender, uint32_t sequence, netlib::NetBitStream& stream);
    bool WriteCars(int32_t destination, uint32_t sequence, netlib::NetBitStream& stream);
    void ReadCars(int32_t sender, uint32_t sequence, netlib::NetBitStream& stream);
    void ReadMessages(int32_t sender, uint32_t sequence, netlib::NetBitStream& stream);
    // Writes netlib's slot (messages, players or sync points) to a member
    // let in; nothing to anyone else.
    bool WriteForMembers(int32_t slot, int32_t destination, uint32_t sequence, netlib::NetBitStream& stream);
    void Acknowledged(int32_t memberId, uint32_t sequence);
    void Lost(int32_t memberId, uint32_t sequence);
    // A matching message from a member (netlib's receiver thread).
    void ReadMatching(int32_t sender, const uint8_t* payload, int32_t length);

private:
    // A member's car and the AI cars it drives (the games send an AI count
    // and records after their own car).
    struct MemberCars
    {
        MemberCars()
        {
            for (auto& record : ai)
            {
                record.SetEnabled(true);
            }
        }
        void ForgetDestination(int32_t memberId)
        {
            car.ForgetDestination(memberId);
            for (auto& record : ai)
            {
                record.ForgetDestination(memberId);
            }
        }
        wire::CarRecord car;
        std::array<wire::CarRecord, wire::kMaxAiCars> ai;
        int32_t aiCount = 0;
    };

    struct Member
    {
        int32_t id = -1;
        bool connected = false;
        bool accepted = false;
        // It presented one of the room's keys, given for keyName.
        bool keyed = false;
        std::string keyName;
        std::string name;
        uint64_t since = 0;
        std::unique_ptr<MemberCars> cars;
        // The master has sent AI cars and then none: it handed them over.
        bool sentAi = false;
        bool aiHandedOver = false;
    };

    int32_t SlotOf(int32_t memberId);
    // A connection to the member exists and has not ended (it may still be
    // in its handshake).
    bool HasLink(int32_t memberId);
    void Arrive(int32_t slot);
    // The member a packet came from, taken in when it is new; null for
    // no member of the room.
    Member* Sender(int32_t memberId);
    bool IsAccepted(int32_t memberId);
    void UpdateMembers(uint64_t nowMs);
    // Judges what the member's connection sent first on the matching link;
    // false when it was dropped for it.
    bool CheckKey(int32_t slot);
    void CheckName(int32_t slot);
    bool IsMaster(const Member& member) const;
    // The member whose AI cars go to the others, or null.
    Member* AiDriver();
    void Drop(int32_t memberId, const char* why);
    // Takes one of the address's turns at a new place; false when it has
    // none left (under m_slotsMutex).
    bool TakeTurn(uint32_t address, uint64_t nowMs);
    // The given slot without a key whose place goes to others: the
    // longest-waiting of the address given, or with none given (every slot
    // was taken) the longest-waiting of the address that holds the most such
    // places, of those at least kKeepNewPlaceMs old (under m_slotsMutex); -1
    // when there is none.
    int32_t PlaceToGiveUp(const uint32_t* address, uint64_t nowMs) const;
    // The members' addresses' longest-waiting place without a key, at least
    // kKeepNewPlaceMs old (under m_slotsMutex); -1 when there is none.
    int32_t MemberPlaceToGiveUp(uint64_t nowMs) const;
    bool IsMemberAddress(uint32_t address) const;
    // Places kept for the members' addresses (strangers hold the rest).
    int32_t MemberPlaces() const;
    // The pair's entry when it asked before (recently); null, noting it,
    // when not (under m_slotsMutex): from the members' addresses, and from
    // strangers'.
    struct RecentAsk;
    RecentAsk* AskedBefore(uint32_t address, uint64_t key, uint64_t nowMs);
    RecentAsk* StrangerAskedBefore(uint32_t address, uint64_t key, uint64_t nowMs);
    // The pair asked again now: its place in line starts afresh when it
    // was silent for longer than kPlaceInLineLapsesMs.
    static RecentAsk* AskedAgain(RecentAsk& ask, uint64_t nowMs);
    // Whether the address has a turn at a new place left (TakeTurn takes
    // it); under m_slotsMutex.
    bool HasTurn(uint32_t address, uint64_t nowMs);
    static bool TurnLeft(uint64_t busyUntil, uint64_t nowMs);
    // Gives the places up that requests asked for since the last frame.
    void MakeRoom(uint64_t nowMs);
    void Log(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void ForgetSlot(int32_t slot);
    void SendMemberList(uint64_t nowMs);
    void UpdateRoomMask();
    void DrainMessages();
    // Every replicated record the server writes, for the packets' reports.
    template <typename Action> void ForEachRecord(Action action);

    Options m_options;
    uint16_t m_tcpPort = 0;
    uint16_t m_udpPort = 0;
    bool m_started = false;
    bool m_stepped = false;
    uint64_t m_startMs = 0;
    // The last frame's time, read by the receiver thread too.
    std::atomic<uint64_t> m_nowMs{0};
    bool m_anyoneCame = false;
    bool m_finished = false;
    bool m_nobodyCame = false;

    // A source address's turns at new places: each turn taken moves
    // busyUntil on by kNewPlaceEveryMs (from the clock, when it lies
    // behind), and none is left while it lies kNewPlacesAtOnce turns ahead.
    struct Asker
    {
        uint32_t address = 0;
        uint64_t busyUntil = 0;
    };
    static constexpr size_t kAskers = 64;

    // Slots handed out to members (by the receiver thread's connection
    // requests), when, from which address (IPv4, network order) and
    // whether their connections showed a key; guarded by m_slotsMutex.
    std::mutex m_slotsMutex;
    std::array<uint64_t, wire::kRecords> m_givenAt{};
    std::array<bool, wire::kRecords> m_given{};
    std::array<uint32_t, wire::kRecords> m_placeAddress{};
    std::array<bool, wire::kRecords> m_placeKeyed{};
    std::array<uint16_t, wire::kRecords> m_placePort{};
    // The place's request came from one of the members' addresses.
    std::array<bool, wire::kRecords> m_placeMember{};
    // Strangers' addresses only: the members' addresses are never pushed
    // out of it, however many strangers ask.
    std::array<Asker, kAskers> m_askers{};
    // The (address, connection key) pairs that asked from the members'
    // addresses, the newest kRecentAsks (a ring).
    struct RecentAsk
    {
        uint32_t address = 0;
        uint64_t key = 0;
        // When it first asked, or first asked again after it was given a
        // place (which it lost: its connection would have taken its
        // requests) or after it fell silent for kPlaceInLineLapsesMs.
        uint64_t firstAt = 0;
        bool served = false;
        // When it last asked.
        uint64_t lastAt = 0;
    };
    std::array<RecentAsk, kRecentAsks> m_recentAsks{};
    size_t m_nextAsk = 0;
    // The strangers' pairs (kStrangerAskSets sets of kStrangerAskWays).
    std::vector<RecentAsk> m_strangerAsks;
    uint64_t m_askSeed = 0;
    // The key next in turn for a place of the members' addresses: the one
    // that first asked longest ago of those asking again.
    struct Waiter
    {
        bool waiting = false;
        uint32_t address = 0;
        uint64_t key = 0;
        uint64_t firstAt = 0;
        uint64_t lastAt = 0;
    };
    Waiter m_waiter;
    // The same for the strangers' places.
    Waiter m_strangerWaiter;
    // Addresses that asked for a place while holding their most without a
    // key: each gives its longest-waiting up at the next frame (at most
    // kAskers of them a frame).
    std::vector<uint32_t> m_overPlaces;
    // The members' addresses' places without a key are all taken and a
    // request from them asked again: their longest-waiting (old enough)
    // gives way at the next frame.
    bool m_memberPlacesFull = false;
    // Strangers asked for a place while they hold all theirs, or a request
    // found no free slot (set on the receiver thread).
    std::atomic<bool> m_crowded{false};
    std::atomic<uint32_t> m_roomMask{1};
    // What each slot's connection sent first on the matching link (written
    // on the receiver thread): its key, or that it was not a key; guarded by
    // m_keysMutex.
    std::mutex m_keysMutex;
    std::array<std::string, wire::kRecords> m_presentedKeys;
    std::array<bool, wire::kRecords> m_notAKey{};
    bool m_masterCame = false;

    std::array<Member, wire::kRecords> m_members;
    std::array<wire::MemberRecord, wire::kRecords> m_memberTable;
    std::array<wire::NameRecord, wire::kRecords> m_names;
    wire::RoomAttributes m_attributesScratch;
    // Messages of a member not yet let in are read here and thrown away.
    std::unique_ptr<netlib::CMessaging> m_discard;
    std::vector<int32_t> m_toDrop;
    bool m_memberListDirty = false;
    uint64_t m_lastListMs = 0;
    std::string m_nameAnswer;
};

} // namespace gameserver
