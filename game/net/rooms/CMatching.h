// The room-matching facade: the one object through which the game finds,
// creates, joins and leaves rooms, whatever carries them. It owns what every
// provider shares: the replicated member table (packet slot 0), the room
// mask, the internal and public event queues and the translation between
// them, and the start and stop of the network-game services around it.
//
// Threads: everything runs on the main thread, except what the network
// library asks of the room matching from its receiver thread (member ids,
// the room mask, new member ids, peers' admission); those values are atomic
// or guarded by the provider's room-list mutex.
#pragma once

#include "game/net/rooms/CRoomAttributes.h"

#include "netlib/CEventQueue.h"
#include "netlib/CNetworkId.h"
#include "netlib/IRoomMatching.h"
#include "netlib/NetStruct.h"
#include "netlib/NetStructMember.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct tRoomInfo
{
    int64_t roomId = 0;
    std::string name;
    // The room's master as the online lobby names it (the account bound to
    // the master's session); empty where no lobby lists the rooms.
    std::string masterName;
    int32_t memberCount = 0;
    CRoomAttributes attributes;
    int32_t responseTime = 0;
};

struct tFriendInfo
{
    int32_t userNumber = 0;
    std::string name;
    int32_t state = 0;
};

class CMatching
{
public:
    enum MATCHING_PROVIDERS
    {
        MATCHING_PROVIDER_DEFAULT = 0,
        MATCHING_PROVIDER_LOCAL = 1,
        MATCHING_PROVIDER_BLUETOOTH = 2,
        MATCHING_PROVIDER_ONLINE = 3,
        MATCHING_PROVIDER_ONLINE_FLAGGED = 4,
    };

    enum EVENTS
    {
        MATCHING_EVENT_ERROR = 0x400000,
        MATCHING_EVENT_INITIALIZED = 0x400001,
        MATCHING_EVENT_TERMINATED = 0x400002,
        MATCHING_EVENT_ROOM_LIST_CHANGED = 0x400003,
        MATCHING_EVENT_NO_ROOM_FOUND = 0x400004,
        MATCHING_EVENT_RESERVED = 0x400007,
        MATCHING_EVENT_LOCAL_PLAYER_JOINED = 0x400008,
        MATCHING_EVENT_ROOM_LEFT = 0x400009,
        MATCHING_EVENT_REMOVED = 0x40000a,
        MATCHING_EVENT_ROOM_LOST = 0x40000b,
        MATCHING_EVENT_MEMBER_JOINED = 0x40000c,
        MATCHING_EVENT_MEMBER_LEFT = 0x40000d,
        MATCHING_EVENT_MEMBER_DISCONNECTED = 0x40000e,
        MATCHING_EVENT_ROOM_ATTRIBUTES_CHANGED = 0x40000f,
        MATCHING_EVENT_JOIN_FAILED = 0x400010,
        MATCHING_EVENT_ROOM_FULL = 0x400011,
        MATCHING_EVENT_SERVER_CHANGED = 0x400012,
        MATCHING_EVENT_INVITATION_DONE = 0x400013,
        MATCHING_EVENT_INVITATION_FAILED = 0x400014,
        MATCHING_EVENT_LOST_PASSWORD_SENT = 0x400016,
        MATCHING_EVENT_LOST_PASSWORD_FAILED = 0x400017,
        MATCHING_EVENT_MESSAGE_SENT = 0x400018,
        MATCHING_EVENT_MESSAGE_FAILED = 0x400019,
    };

    enum EVENTS_INTERNAL
    {
        MATCHING_INTERNAL_ERROR = 0x800000,
        MATCHING_INTERNAL_INITIALIZED = 0x800001,
        MATCHING_INTERNAL_ROOM_JOINED = 0x800003,
        MATCHING_INTERNAL_ROOM_LEFT = 0x800004,
        MATCHING_INTERNAL_REMOVED = 0x800005,
        MATCHING_INTERNAL_MEMBER_JOINED = 0x800006,
        MATCHING_INTERNAL_MEMBER_LEFT = 0x800007,
        MATCHING_INTERNAL_ROOM_LOST = 0x800009,
        MATCHING_INTERNAL_SERVER_CHANGED = 0x80000b,
        MATCHING_INTERNAL_JOIN_FAILED = 0x80000c,
        MATCHING_INTERNAL_ROOM_FULL = 0x80000d,
        MATCHING_INTERNAL_ROOM_LIST_CHANGED = 0x80000e,
        MATCHING_INTERNAL_NO_ROOM_FOUND = 0x80000f,
        MATCHING_INTERNAL_PING_ROOMS = 0x800010,
        MATCHING_INTERNAL_RESERVED = 0x800011,
        MATCHING_INTERNAL_RESERVED_FORWARDED = 0x800012,
        MATCHING_INTERNAL_INVITATION_SENT = 0x800014,
        MATCHING_INTERNAL_INVITATION_SEND_FAILED = 0x800015,
        MATCHING_INTERNAL_INVITATION_RECEIVED = 0x800016,
        MATCHING_INTERNAL_INVITATION_RECEIVE_FAILED = 0x800017,
        // The local providers' own: the room's open, closed or hidden state
        // changed, so the host announces it.
        MATCHING_INTERNAL_ROOM_STATE_CHANGED = 0x800018,
    };

    static constexpr uint32_t kMemberRecords = 32;
    static constexpr uint32_t kMemberAttributeSize = 64;
    // Integer attribute 0 of every room this game creates or searches for.
    static constexpr int32_t kRoomMagic = int32_t(0xB000BEE5u);

    class MemberInfoNetStruct : public netlib::NetStruct
    {
    public:
        MemberInfoNetStruct();
        void ResetRecord();

        netlib::NetStructInt<32u> m_memberId{-1};
        netlib::NetStructUInt<8u> m_teamId{0};
        netlib::NetStructByteArray<64u> m_attribute;
        // Not replicated: the id the upkeep last saw in this record.
        int32_t m_previousMemberId = -1;
    };

    static MATCHING_PROVIDERS s_matchingProvider;
    static netlib::CEventQueue<EVENTS_INTERNAL, 20u> m_eventQueueInternal;
    static netlib::CEventQueue<EVENTS, 20u> m_eventQueue;

    static void SetMatchingProvider(MATCHING_PROVIDERS provider) { s_matchingProvider = provider; }
    // The provider of the selection, created when there is none; null for
    // an unknown selection.
    static CMatching* Get();
    static void Destroy();
    // The current provider, or null; never creates one (the receivers use
    // it on the receiver thread).
    static CMatching* Current() { return s_Matching.load(); }

    virtual ~CMatching();

    virtual int32_t JoinRoomInternal(int64_t roomId) = 0;
    virtual int32_t CreateJoinRoomInternal(bool visible, CRoomAttributes& attributes) = 0;
    virtual int32_t SearchRoomInternal(CRoomSearchFilter& filter, bool flag, uint8_t value) = 0;
    virtual bool WritePacketData(int32_t destination, uint32_t sequence, netlib::NetBitStream& stream);
    virtual void ReadPacketData(int32_t sender, uint32_t sequence, netlib::NetBitStream& stream);
    virtual void ProcessAcknowledgedPacket(int32_t memberId, uint32_t sequence);
    virtual void ProcessLostPacket(int32_t memberId, uint32_t sequence);
    virtual void UpdateMemberIdList();
    virtual int32_t Initialize(int32_t maxMembers);
    virtual int32_t Terminate();
    virtual int32_t Update();
    virtual int32_t GetTransportType(int32_t protocol) = 0;
    virtual int32_t PingRooms() = 0;
    virtual int32_t LeaveRoom() = 0;
    virtual int32_t KickMember(int32_t memberId) = 0;
    virtual int32_t OpenRoom(bool visible) = 0;
    virtual int32_t CloseRoom() = 0;
    virtual int32_t ShowRoom() = 0;
    virtual int32_t HideRoom() = 0;
    virtual bool IsRoomClosed() = 0;
    virtual bool IsRoomHidden() = 0;
    virtual std::string GetMemberName(int32_t memberId) = 0;
    virtual int32_t GetMemberCount() const = 0;
    virtual bool IsInRoom() = 0;
    virtual bool IsInRoom(int32_t memberId) = 0;
    virtual int32_t GetMemberId() const = 0;
    virtual void SetMemberId(int32_t memberId) = 0;
    virtual int32_t GetServerMemberId() const = 0;
    virtual void SetTeamId(int32_t memberId, uint8_t team);
    virtual uint8_t GetTeamId(int32_t memberId);
    virtual void SetRoomMemberAttibute(int32_t memberId, const uint8_t* bytes, uint32_t count);
    virtual uint32_t GetMemberMask(int32_t memberId) = 0;
    virtual std::vector<int32_t> GetMemberIdList();
    virtual std::vector<tFriendInfo> GetFriendsList(bool online) = 0;
    virtual std::vector<tRoomInfo> GetRoomList() = 0;
    virtual int32_t SendInvitation(const char* to, const char* text, bool flag) = 0;
    virtual int32_t ReceiveInvitation() = 0;
    virtual bool ReceiveGameBootInvitation() { return false; }
    virtual int64_t GetInvitationRoomId() = 0;
    virtual CRoomAttributes* GetRoomAttributes() = 0;
    virtual CRoomAttributes GetSearchRoomAttributes(int64_t roomId) = 0;
    virtual int32_t GenerateNewMemberId() = 0;
    virtual int64_t GetRoomId() { return 0; }
    virtual int32_t LimitRoomSlots(uint32_t) { return 0; }
    // Whether this device, a client of a room, takes a connection request
    // from another member of the room at that address (the room's members
    // connect to each other). Called on the receiver thread.
    virtual bool AcceptsPeer(int32_t memberId, const netlib::CNetworkId& sender) { return false; }

    int32_t SearchRoom(CRoomSearchFilter filter, bool flag, uint8_t value);
    int32_t CreateJoinRoom(bool visible, CRoomAttributes attributes);
    int32_t JoinRoom(int64_t roomId);
    void LockRoom(bool close);

    bool IsServer();
    bool IsMemberServer(int32_t memberId) const;
    int32_t GetMemberIndex(int32_t memberId);
    int32_t GetMemberIdByIndex(uint32_t index);
    uint32_t GetRoomMemberAttibute(int32_t memberId, uint8_t* buffer, uint32_t bufferSize);
    uint32_t GetRoomMask();
    bool TestRoomMask(uint32_t mask);
    void ResendMemberData();

    bool IsStarted() const { return m_started.load(); }
    int32_t GetMaxMembers() const { return m_maxMembers.load(); }
    MemberInfoNetStruct& GetMemberRecord(uint32_t index) { return m_memberTable[index]; }

    // The facade's flags (the game reopens a room by clearing the lock).
    bool m_roomHidden = false;
    bool m_roomLocked = false;
    uint8_t m_providerParameter = 0;

protected:
    CMatching();

    // Makes this provider the current one (the one Get returns and the
    // network library asks).
    void MakeCurrent();

    // The connection layer as the member table sees it: the members with a
    // connection (on the server: all of them), and whether one is connected.
    virtual std::vector<int32_t> GetConnectedMemberIds();
    virtual bool IsMemberConnected(int32_t memberId);

    // Posts to the internal queue, without data or with a 32-bit value.
    static void PostInternal(int32_t id) { m_eventQueueInternal.AddEvent(id, nullptr, 0); }
    static void PostInternal(int32_t id, int32_t value) { m_eventQueueInternal.AddEvent(id, &value, sizeof value); }

    // Handles the internal events and the services' events of this frame.
    void ProcessEvents();
    void ResetRoom();
    void ResetAllRecords();
    void EnableAllRecords(bool enabled);
    // The room mask changed: the next GetRoomMask on the main thread
    // recomputes it.
    void MarkRoomMaskDirty() { m_roomMaskDirty = true; }

    std::atomic<int32_t> m_maxMembers{0};
    std::atomic<bool> m_started{false};

private:
    // The network library reaches the provider through this.
    class RoomLink : public netlib::IRoomMatching
    {
    public:
        explicit RoomLink(CMatching& owner) : m_owner(owner) {}
        int32_t GetMemberId() override { return m_owner.GetMemberId(); }
        int32_t GetServerMemberId() override { return m_owner.GetServerMemberId(); }
        bool IsServer() override { return m_owner.IsServer(); }
        uint32_t GetRoomMask() override { return m_owner.GetRoomMask(); }
        uint32_t GetMemberMask(int32_t memberId) override { return m_owner.GetMemberMask(memberId); }
        int32_t GetTransportType(int32_t protocol) override { return m_owner.GetTransportType(protocol); }
        int32_t GenerateNewMemberId() override { return m_owner.GenerateNewMemberId(); }
        void SetMemberId(int32_t memberId) override { m_owner.SetMemberId(memberId); }
        bool IsInRoom() override { return m_owner.IsInRoom(); }
        bool IsInRoom(int32_t memberId) override { return m_owner.IsInRoom(memberId); }
        bool IsRoomClosed() override { return m_owner.IsRoomClosed(); }
        bool AcceptsPeer(int32_t memberId, const netlib::CNetworkId& sender) override
        {
            return m_owner.AcceptsPeer(memberId, sender);
        }
        const char* GetMemberName(int32_t memberId) override;
        void Update() override { m_owner.Update(); }

    private:
        CMatching& m_owner;
    };

    static bool sWritePacketData(int32_t memberId, uint32_t sequence, netlib::NetBitStream& stream);
    static void sReadPacketData(int32_t memberId, uint32_t sequence, netlib::NetBitStream& stream);
    static void sProcessAcknowledgedPacket(int32_t memberId, uint32_t sequence);
    static void sProcessLostPacket(int32_t memberId, uint32_t sequence);

    // Read by the receivers on the receiver thread.
    static std::atomic<CMatching*> s_Matching;

    RoomLink m_link{*this};
    bool m_roomMaskDirty = true;
    std::atomic<uint32_t> m_maskCache{0};
    netlib::NetStructArray<MemberInfoNetStruct, kMemberRecords> m_memberTable;
};
