#pragma once

#include "netlib/CEventQueue.h"
#include "netlib/NetStruct.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace netlib
{

class CNetPlayerManager;

// One player of the room: its id (its index in the table), the room member
// (device) it belongs to, which of that device's local players it is, its
// state and its display name. Replicated to every device of the room.
class CNetPlayerInfo : public NetStruct
{
public:
    enum STATE : uint32_t
    {
        STATE_FREE = 0,
        STATE_ADDED = 1,
        STATE_ACTIVATING = 2,
        STATE_ACTIVE = 3,
        STATE_DISCONNECTED = 4,
        STATE_DISCONNECT_REQUESTED = 5,
        STATE_REMOVE_REQUESTED = 6,
    };
    static constexpr uint32_t kMaxName = 32;

    CNetPlayerInfo();
    ~CNetPlayerInfo() override;

    // The state machine's step; runs once per frame for every record.
    virtual void Update();
    virtual void Reset();
    virtual bool IsLocal();
    virtual bool IsLocalTo(int32_t memberId);
    virtual bool IsInRoom();
    virtual bool IsActive();
    virtual bool IsActivating();

    bool IsRemote() { return !IsLocal(); }
    bool IsHost();
    void Add();
    void Disconnect();
    void Remove();
    void SetName(const std::string& name) { m_name.SetValue(name); }

    static CNetPlayerInfo* Create();
    static void Delete(CNetPlayerInfo* info);

    int32_t GetPlayerId() const { return m_playerId.GetValue(); }
    int32_t GetMemberId() const { return m_memberId.GetValue(); }
    int32_t GetGamepadId() const { return m_gamepadId.GetValue(); }
    uint32_t GetState() const { return m_state.GetValue(); }
    const std::string& GetName() const { return m_name.GetValue(); }

    // Carried in the record's wire order; the table does not use them.
    NetStructInt<17> m_reserved0;
    NetStructInt<8> m_playerId;
    NetStructInt<17> m_memberId;
    NetStructInt<16> m_gamepadId;
    NetStructUInt<8> m_state;
    NetStructUInt<8> m_reserved5;
    NetStructUInt<8> m_reserved6;
    NetStructString<kMaxName> m_name;

    uint32_t m_lastState = 0;
    CNetPlayerManager* m_manager = nullptr;
};

// The table of the room's players, kept on every device. The server owns
// it: it hands out player ids, picks the host and frees the players of
// members that left; a client asks for a player with a request record and
// sees it become active when the server's record reaches it. Travels in
// packet slot 2.
//
// What a device accepts from a peer: the header and the server's records
// only from the server; on the server, a record only from the member it
// belongs to, and a request is always made a player of the member whose
// connection brought it.
class CNetPlayerManager
{
public:
    enum EVENTS
    {
        EVENT_PLAYER_ACTIVE = 0x300000,
        EVENT_LOCAL_PLAYER_ACTIVE = 0x300001,
        EVENT_PLAYER_DISCONNECTED = 0x300002,
        EVENT_PLAYER_FREED = 0x300003,
        EVENT_HOST_CHANGED = 0x300004,
    };
    enum EVENTS_INTERNAL
    {
        EVENT_INTERNAL_ACTIVE = 0x900000,
        EVENT_INTERNAL_ACTIVATING = 0x900001,
    };
    enum
    {
        RESULT_TABLE_FULL = -998,
        RESULT_PLAYER_EXISTS = -999,
        RESULT_NOT_IN_ROOM = -1000,
    };
    static constexpr int32_t kEmptyPlayerId = -64;
    // The host id travels in 6 bits.
    static constexpr int32_t kMaxPlayers = 32;

    using tCreateFunction = CNetPlayerInfo* (*)();
    using tDeleteFunction = void (*)(CNetPlayerInfo*);

    class NetStructPlayerManager : public NetStruct
    {
    public:
        NetStructPlayerManager() { DeclareMember(&m_hostPlayerId); }
        ~NetStructPlayerManager() override = default;
        NetStructInt<6> m_hostPlayerId{-1};
    };

    static int32_t Initialize(int32_t maxCount);
    static void Terminate();
    static CNetPlayerManager* GetInstance();
    static bool IsInitialized();

    // A free-standing table (not the singleton, no packet slot) lets one
    // process act as two members.
    explicit CNetPlayerManager(int32_t maxCount);
    virtual ~CNetPlayerManager();
    CNetPlayerManager(const CNetPlayerManager&) = delete;
    CNetPlayerManager& operator=(const CNetPlayerManager&) = delete;

    virtual int32_t Update(int32_t unused = 0);
    // Frees the packet histories kept for a member whose connection ended;
    // GetPacketHistoryCount tells how many of its packets are still recorded.
    void ForgetMember(int32_t memberId);
    size_t GetPacketHistoryCount(int32_t memberId) const;

    int32_t AddPlayer(int32_t memberId, int32_t gamepadId);
    void RemovePlayer(int32_t playerId);
    void DisconnectPlayer(int32_t playerId);
    void ReassignPlayer(int32_t playerId, int32_t memberId, int32_t gamepadId);
    bool SetPlayerGamepadId(int32_t playerId, int32_t gamepadId);

    CNetPlayerInfo* GetPlayer(int32_t playerId, bool includeInactive = false);
    CNetPlayerInfo* GetPlayerByMemberId(int32_t memberId, int32_t gamepadId, bool includeInactive = false);
    CNetPlayerInfo* GetLocalPlayer(int32_t gamepadId);
    // Null outside the table.
    CNetPlayerInfo* GetPlayerInternal(int32_t index);
    const std::vector<int32_t>& GetPlayerIdList();
    int32_t GetPlayerCount();
    const std::vector<int32_t>& GetPlayerIdListByMemberId(int32_t memberId);
    int32_t GetMemberPlayerCount(int32_t memberId);
    bool MemberHasActivePlayers(int32_t memberId);
    const std::vector<int32_t>& GetLocalPlayerIdList();
    int32_t GetLocalPlayerCount();
    int32_t GetFreePlayerId();
    // The member's name, made unique among the active players.
    std::string GetPlayerName(int32_t memberId);
    std::string GetPlayerName(const std::string& name, int32_t memberId);
    bool AreAllPlayersAcknowledged();
    void ResendManagerInfo() { m_header.Resend(); }
    void ResetPlayers();
    void ClearPlayerListCaches(int32_t memberId);
    void ProcessEvents();

    void RegisterPlayerInfoFunctions(tCreateFunction create, tDeleteFunction destroy);
    void UnregisterPlayerInfoFunctions();

    bool WritePacketData(int32_t memberId, uint32_t sequence, NetBitStream& stream);
    void ReadPacketData(int32_t memberId, uint32_t sequence, NetBitStream& stream);
    void ProcessAcknowledgedPacket(int32_t memberId, uint32_t sequence);
    void ProcessLostPacket(int32_t memberId, uint32_t sequence);

    static bool sWritePacketData(int32_t memberId, uint32_t sequence, NetBitStream& stream);
    static void sReadPacketData(int32_t memberId, uint32_t sequence, NetBitStream& stream);
    static void sProcessAcknowledgedPacket(int32_t memberId, uint32_t sequence);
    static void sProcessLostPacket(int32_t memberId, uint32_t sequence);

    int32_t GetHostPlayerId() const { return m_header.m_hostPlayerId.GetValue(); }
    int32_t GetMaxCount() const { return m_maxCount; }
    size_t GetPendingRequestCount() const { return m_requests.size(); }
    CEventQueue<EVENTS, 20u>& GetEventQueue() { return m_eventQueue; }
    CEventQueue<EVENTS_INTERNAL, 20u>& GetInternalEventQueue() { return m_internalQueue; }

private:
    void InitPlayers();
    void DeletePlayers();
    CNetPlayerInfo* MakeRecord();
    void AddPlayerFromRequest(int32_t sender, int32_t gamepadId, NetBitStream& stream);
    bool ShouldWrite(CNetPlayerInfo& record, int32_t destination, bool server);
    bool ShouldLoad(CNetPlayerInfo& record, int32_t sender, bool server);
    void ChooseHost();
    void BuildList(std::vector<int32_t>& list, bool anyMember, int32_t memberId);

    CEventQueue<EVENTS_INTERNAL, 20u> m_internalQueue;
    NetStructPlayerManager m_header;
    bool m_initialized = false;
    CNetPlayerInfo* m_emptyRecord = nullptr;
    CEventQueue<EVENTS, 20u> m_eventQueue;
    int32_t m_maxCount = 0;
    std::vector<CNetPlayerInfo*> m_records;
    std::vector<CNetPlayerInfo*> m_requests;
    int32_t m_previousHost = -1;
    std::vector<int32_t> m_allCache;
    bool m_allCacheFlag = true;
    struct tMemberCache
    {
        std::vector<int32_t> list;
        bool flag = true;
    };
    std::map<int32_t, tMemberCache> m_memberCache;
    tCreateFunction m_create = &CNetPlayerInfo::Create;
    tDeleteFunction m_delete = &CNetPlayerInfo::Delete;

    static CNetPlayerManager* s_playerManager;
};

inline CNetPlayerManager* GetNetPlayerMgr()
{
    return CNetPlayerManager::GetInstance();
}

} // namespace netlib
