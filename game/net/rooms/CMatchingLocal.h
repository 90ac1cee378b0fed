// Rooms on the local network. A host announces its room by UDP broadcast
// (packet type 2 on the broadcast port, 7651 unless set otherwise); searching
// players broadcast a request and collect the announcements into a room
// list; a joining player connects to the host, which gives it its member id
// (1, 17, 33, ...), and learns the other members' addresses from the host's
// member directory. When the host vanishes, the member it named as its
// successor takes the server role.
//
// Threads: the broadcast and change-of-server receivers run on the network
// library's receiver thread. They decode into plain values, touch the room
// list, the search filter and the directory snapshot only under the
// room-list mutex, and read the member ids and room state through atomics.
// Everything replicated belongs to the main thread.
#pragma once

#include "game/net/rooms/CMatching.h"

#include "netlib/CNetMutex.h"

#include <array>
#include <map>
#include <vector>

// One room of the room list.
struct tMatchingPeer
{
    int32_t serverMemberId = -1;
    netlib::CNetworkId networkId;
    uint64_t lastHeard = 0;
    std::string name;
    int32_t memberCount = 1;
    int32_t responseTime = 0;
    tRoomAttributeValues attributes;
};

// The fixed part of an announcement (packet type 2, kind 1), little-endian:
// kind, the host's listen network id (24 bytes), its member id, the member
// count, the closing byte and 3 bytes of padding; the room attributes' full
// form (flags 7) follows from byte 37.
struct tRoomAnnouncement
{
    static constexpr uint8_t KIND_ANNOUNCE = 1;
    static constexpr uint8_t KIND_SEARCH = 2;
    static constexpr uint8_t KIND_SERVER_CHANGED = 4;
    // A member that took a new server asks it for the room's tables whole
    // (packet type 4, the kind byte alone).
    static constexpr uint8_t KIND_TABLE_REQUEST = 5;
    static constexpr uint32_t kHeaderSize = 37;
    static constexpr uint32_t kAttributeFlags = 7;
    static constexpr uint32_t kStreamBytes = 2048;

    netlib::CNetworkId networkId;
    int32_t serverMemberId = -1;
    int32_t memberCount = 0;
    bool closing = false;
    tRoomAttributeValues attributes;

    // The payload's bytes.
    std::vector<uint8_t> Write() const;
    // False for a payload that is not a whole, valid announcement (its form
    // cut short or carrying a byte string longer than 256 bytes).
    bool Read(const uint8_t* payload, int32_t length);

    static void WriteNetworkId(uint8_t* out, const netlib::CNetworkId& id);
    static netlib::CNetworkId ReadNetworkId(const uint8_t* in);
};

// Whether two network ids denote the same host for the room list: a shared
// transport flag and equal identities under either id's flags.
bool SameHost(const netlib::CNetworkId& a, const netlib::CNetworkId& b);

class CMatchingLocal : public CMatching
{
public:
    class RoomInfoNetStruct : public netlib::NetStruct
    {
    public:
        RoomInfoNetStruct();

        netlib::NetStructBool m_closed{true};
        netlib::NetStructBool m_hidden{true};
        netlib::NetStructInt<32u> m_successor{-3};
        netlib::NetStructInt<32u> m_memberIdCounter{0};
    };

    class MemberInfoNetStruct : public netlib::NetStruct
    {
    public:
        MemberInfoNetStruct();

        netlib::NetStructInt<32u> m_memberId{-1};
        netlib::NetStructNetworkId m_networkId;
    };

    // A room not heard of for longer than this leaves the list.
    static constexpr uint32_t kPurgeMs = 20000;

    CMatchingLocal();
    ~CMatchingLocal() override;

    void Reset();

    int32_t Initialize(int32_t maxMembers) override;
    int32_t Terminate() override;
    int32_t Update() override;
    int32_t SearchRoomInternal(CRoomSearchFilter& filter, bool flag, uint8_t value) override;
    int32_t JoinRoomInternal(int64_t roomId) override;
    int32_t CreateJoinRoomInternal(bool visible, CRoomAttributes& attributes) override;
    int32_t GetTransportType(int32_t protocol) override;
    int32_t PingRooms() override;
    int32_t LeaveRoom() override;
    int32_t KickMember(int32_t memberId) override;
    int32_t OpenRoom(bool visible) override;
    int32_t CloseRoom() override;
    int32_t ShowRoom() override;
    int32_t HideRoom() override;
    bool IsRoomClosed() override { return m_closedMirror.load(); }
    bool IsRoomHidden() override { return m_hiddenMirror.load() || m_closedMirror.load(); }
    std::string GetMemberName(int32_t memberId) override;
    int32_t GetMemberCount() const override;
    bool IsInRoom() override;
    bool IsInRoom(int32_t memberId) override;
    int32_t GetMemberId() const override { return m_ownMemberId.load(); }
    void SetMemberId(int32_t memberId) override { m_ownMemberId = memberId; }
    int32_t GetServerMemberId() const override { return m_serverMemberId.load(); }
    uint32_t GetMemberMask(int32_t memberId) override;
    std::vector<tFriendInfo> GetFriendsList(bool) override { return {}; }
    std::vector<tRoomInfo> GetRoomList() override;
    int32_t SendInvitation(const char*, const char*, bool) override;
    int32_t ReceiveInvitation() override;
    int64_t GetInvitationRoomId() override { return 0; }
    CRoomAttributes* GetRoomAttributes() override { return &m_roomAttributes; }
    CRoomAttributes GetSearchRoomAttributes(int64_t roomId) override;
    int32_t GenerateNewMemberId() override;
    bool AcceptsPeer(int32_t memberId, const netlib::CNetworkId& sender) override;

    bool WritePacketData(int32_t destination, uint32_t sequence, netlib::NetBitStream& stream) override;
    void ReadPacketData(int32_t sender, uint32_t sequence, netlib::NetBitStream& stream) override;
    void ProcessAcknowledgedPacket(int32_t memberId, uint32_t sequence) override;
    void ProcessLostPacket(int32_t memberId, uint32_t sequence) override;

    // The receivers (receiver thread; public for the tests and fuzzing).
    static void sBroadcastReceiver(const netlib::CNetworkId& sender, const uint8_t* payload, int32_t length);
    static void sServerChangeReceiver(int32_t memberId, const uint8_t* payload, int32_t length);
    void ReceiveBroadcast(const netlib::CNetworkId& sender, const uint8_t* payload, int32_t length);
    void ReceiveServerChange(int32_t sender, const uint8_t* payload, int32_t length);

    // Room list upkeep (under the room-list mutex).
    void AddServer(int32_t serverMemberId, const netlib::CNetworkId& id, int32_t memberCount,
                   const tRoomAttributeValues& attributes);
    void RemoveServer(const netlib::CNetworkId& id);
    void PurgeServers();

    // The host's announcement of its room.
    void SendAnnouncement(bool closing);
    tRoomAnnouncement MakeAnnouncement(bool closing);

    int32_t GetSuccessor() const { return m_successorMirror.load(); }
    int32_t GetMemberIdCounter() const { return m_memberIdCounter.load(); }
    bool IsActive() const { return m_active.load(); }
    uint64_t GetLastRequestTime() const { return m_lastRequestTime.load(); }
    MemberInfoNetStruct& GetDirectoryRecord(uint32_t index) { return m_directory[index]; }
    RoomInfoNetStruct& GetRoomInfo() { return m_roomInfo; }

protected:
    static uint64_t Now();
    void RegisterReceivers();
    static void UnregisterReceivers();
    void RunSearchSchedule();
    void SendSearchRequest();
    // The room info's values mirrored for the receiver thread, after every
    // change on the main thread.
    void SyncRoomInfo();
    void SetOwnDirectoryRecord();
    void SetRoomState(bool closed, bool hidden);
    void SetSuccessor(int32_t memberId);
    void TakeOverServer();
    // Applies the successor's claim to the server role once this device
    // has lost the server.
    void TakeSuccessorClaim();
    // A fresh room with this device as its host (member id 1 after the
    // reset); false when not started.
    bool BeginHosting();
    // A client that is the named successor and has lost the server.
    bool ShouldTakeOver();
    void UpdateSuccessor();
    // The steps of every frame after the search and the takeover: new
    // connections, removal, links to the other members, room state changes
    // and answers to search requests.
    void UpdateRoom();

    std::atomic<bool> m_active{false};
    int64_t m_nextRoomId = 1;
    std::atomic<int32_t> m_ownMemberId{-1};
    std::atomic<int32_t> m_serverMemberId{-2};
    netlib::CNetMutex m_serverListMutex;
    std::map<int64_t, tMatchingPeer> m_rooms;
    std::atomic<uint64_t> m_lastRequestTime{0};
    CRoomAttributes m_roomAttributes;
    CRoomSearchFilter m_searchFilter;
    RoomInfoNetStruct m_roomInfo;
    std::array<MemberInfoNetStruct, 32> m_directory;

    // Mirrors and snapshots for the receiver thread.
    std::atomic<bool> m_closedMirror{true};
    std::atomic<bool> m_hiddenMirror{true};
    std::atomic<int32_t> m_successorMirror{-3};
    // A claim of the server role by the successor while the server was
    // still connected here (set on the receiver thread); -1 for none.
    std::atomic<int32_t> m_successorClaim{-1};
    std::atomic<int32_t> m_memberIdCounter{0};
    // Under the room-list mutex: the directory as last seen on the main
    // thread.
    std::array<std::pair<int32_t, netlib::CNetworkId>, 32> m_directorySnapshot;
    // Per directory record: the link to that member was made once.
    std::array<bool, 32> m_linked{};
    // A search request heard while hosting: the main thread answers it.
    std::atomic<bool> m_searchRequested{false};
    // A client that took a new server asks it for the room's tables whole:
    // what that server sent before this device took its word was read past
    // (and acknowledged), so it would never come again. The server asked,
    // and the requests left; -1 for none.
    std::atomic<int32_t> m_tablesWanted{-1};
    int32_t m_tableRequestsLeft = 0;
    uint64_t m_lastTableRequest = 0;
    // Members that asked this server for the tables (receiver thread), under
    // the room-list mutex; the main thread resends them.
    std::vector<int32_t> m_tableAskers;
    // Set with an asker: a frame without one takes no lock.
    std::atomic<bool> m_tablesAsked{false};
    static constexpr int32_t kTableRequests = 3;
    static constexpr uint64_t kTableRequestMs = 1000;
    // Asks the new server for the tables, a few times a second apart.
    void AskForTables();
    // Resends the room's tables whole to the members that asked.
    void ResendTables();
};
