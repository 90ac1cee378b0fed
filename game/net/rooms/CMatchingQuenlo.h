// Rooms through the online lobby. Two phases:
// - lobby phase: rooms, their members and parameters live on the lobby
//   server, reached through the lobby client; a member's id is its index in
//   the lobby's member list;
// - game phase: the lobby has pushed a game server's address and this
//   provider is connected to it as member 1; the network game's member ids,
//   connections and member table answer every question about members.
// It also owns the web components the menus use while signed in (friends,
// messages, users, leaderboard) and the remembered login.
//
// Threads: the matching-message receiver (packet type 4) runs on the
// network library's receiver thread; it reads the own and server member ids
// through atomics and reports only through event queues. Everything else
// runs on the main thread.
#pragma once

#include "game/net/rooms/CMatching.h"
#include "game/net/rooms/CMatchingQuenloObservers.h"
#include "game/net/rooms/CQuenloProfile.h"

#include "netlib/NetStructMember.h"

#include <array>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>

class CLobbyParameterAndQuery;
class CSignInQuenloObserver;
class KavrinLeaderboard;
class KavrinLogin;
class KavrinMessage;
class KavrinSereverConfig;
class KavrinUser;
class KavrinUserFriend;

// One friend of the in-game friends list.
struct QNFriendInfo
{
    int32_t userNumber = 0;
    std::string name;
    uint8_t flag = 0;
    uint8_t invited = 0;
};

class CMatchingQuenlo final : public CMatching
{
public:
    // The online matching's own events (its queue, lifetime 20 frames).
    enum _EVENTS_QUENLO_INTERNAL
    {
        QUENLO_ROOM_CREATED = 4,
        QUENLO_JOIN_FAILED = 9,
        QUENLO_ROOM_FULL = 10,
        QUENLO_START_GAME = 11,
        QUENLO_CONNECTION_LOST = 12,
        // The lobby refused the room's launch; the event's data is the
        // lobby's code (an int32_t), or LAUNCH_GAME_SERVER_STOPPED.
        QUENLO_LAUNCH_REFUSED = 14,
    };
    // QUENLO_LAUNCH_REFUSED's data when the launch's game server had started
    // and ended before the race (the lobby's code 14 with its flag that the
    // game server had started), not one the lobby refused.
    static constexpr int32_t LAUNCH_GAME_SERVER_STOPPED = -14;

    enum MATCHING_STATE
    {
        STATE_IDLE = 0,
        STATE_CREATING = 3,
        STATE_LEAVING = 5,
        STATE_SEARCHING = 7,
        STATE_JOINING = 9,
    };

    // Kinds of the matching messages (packet type 4) from the game server.
    enum MESSAGE_KIND
    {
        KIND_MEMBERS = 3,
        KIND_CHANGE_SERVER = 4,
        KIND_ROOM_STATUS = 5,
        // To the game server: the member's key (length byte, then the key).
        KIND_MEMBER_KEY = 6,
    };

    static constexpr uint32_t kBlockSize = 128;
    static constexpr size_t kMaxPlayerParam = 128;
    static constexpr size_t kNameRecordSize = 16;

    // One member's name, replicated in packet slot 0 behind the member
    // table.
    class MemberInfoNetStruct : public netlib::NetStruct
    {
    public:
        MemberInfoNetStruct() { DeclareMember(&m_name); }
        netlib::NetStructString<16u> m_name;
    };

    explicit CMatchingQuenlo(bool gameCenter = false);
    ~CMatchingQuenlo() override;

    // The online provider when it is the current one; null otherwise.
    static CMatchingQuenlo* GetOnline();

    int32_t JoinRoomInternal(int64_t roomId) override;
    int32_t CreateJoinRoomInternal(bool create, CRoomAttributes& attributes) override;
    int32_t SearchRoomInternal(CRoomSearchFilter& filter, bool flag, uint8_t kind) override;
    bool WritePacketData(int32_t destination, uint32_t sequence, netlib::NetBitStream& stream) override;
    void ReadPacketData(int32_t sender, uint32_t sequence, netlib::NetBitStream& stream) override;
    void ProcessAcknowledgedPacket(int32_t memberId, uint32_t sequence) override;
    void ProcessLostPacket(int32_t memberId, uint32_t sequence) override;
    int32_t Initialize(int32_t maxMembers) override;
    int32_t Terminate() override;
    int32_t Update() override;
    int32_t GetTransportType(int32_t protocol) override;
    int32_t PingRooms() override;
    int32_t LeaveRoom() override;
    int32_t KickMember(int32_t memberId) override;
    int32_t OpenRoom(bool) override { return 0; }
    int32_t CloseRoom() override { return 0; }
    int32_t ShowRoom() override { return 0; }
    int32_t HideRoom() override { return 0; }
    bool IsRoomClosed() override { return m_roomLocked; }
    bool IsRoomHidden() override { return m_roomHidden; }
    std::string GetMemberName(int32_t memberId) override;
    int32_t GetMemberCount() const override;
    bool IsInRoom() override;
    bool IsInRoom(int32_t memberId) override;
    int32_t GetMemberId() const override;
    void SetMemberId(int32_t memberId) override { m_ownMemberId = memberId; }
    int32_t GetServerMemberId() const override;
    uint32_t GetMemberMask(int32_t memberId) override;
    std::vector<tFriendInfo> GetFriendsList(bool skipOffline) override;
    std::vector<tRoomInfo> GetRoomList() override;
    int32_t SendInvitation(const char* subject, const char* body, bool flag) override;
    int32_t ReceiveInvitation() override { return 0; }
    int64_t GetInvitationRoomId() override { return 0; }
    CRoomAttributes* GetRoomAttributes() override;
    CRoomAttributes GetSearchRoomAttributes(int64_t roomId) override;
    int32_t GenerateNewMemberId() override { return -1; }
    int64_t GetRoomId() override;

    // The process-wide singletons (created on first use).
    static KavrinMPLobby* GetKavrinMPLobby();
    static CMatchingQuenloLobbyObserver* GetKavrinMPLobbyObserver();
    static KavrinLogin* GetKavrinLogin();
    static CSignInQuenloObserver* GetKavrinLoginObserver();
    // Releases them all (the provider's destruction does it too).
    static void ReleaseSingletons();

    bool IsLoggedIn() const;
    bool IsHost() const;
    // The member id of the room's master (the lobby's first record): in the
    // game phase the id the game server gave it, once its record is bound
    // (-1 before); in the lobby phase 0 while in a room, else -1.
    int32_t GetHostMemberId() const;
    void StartGame();
    void SendSetPlayerStatus(char status);
    // The rooms of that name (a host's name), with their game parameters.
    void SearchRoomInternal(const char* name);
    void SendGameParameters(const CRoomAttributes& attributes);
    void SetPlayerParam(const char* text, bool send);
    const std::string& GetPlayerParam() const { return m_playerParam; }
    void SyncMemberId();
    int32_t GetQuenloMemberId() const;
    std::vector<int32_t> GetQuenloMemberIdList() const;
    const tMemberInfo& GetMemberByMemberId(int32_t memberId) const;
    void SetGCState(int32_t state);
    int32_t GetGCState() const { return m_gcState; }
    bool IsGameCenter() const { return m_gameCenter; }
    void Reset();
    // The network game's parts (players, messaging, packets, connections)
    // made anew, which closes every connection; the matching queues, the
    // room's flags and the member table emptied. Only once started.
    void Reinitialize();
    // Back to the lobby phase of the same room, as before its launch: for a
    // launch the lobby gave up on after it had pushed the game server's
    // address. The game server's connection closes (`Reinitialize`), the
    // replicated names and the server's id are forgotten, and the lobby's
    // records are numbered by their places again. Nothing in the lobby
    // phase.
    void LeaveGamePhase();
    unsigned GetKGI() const;
    int32_t GetMatchingState() const { return m_matchingState; }

    // Web components (created once the server configuration has arrived).
    void QNSendHighScore(int score);
    void InitializeFriend();
    void GetUserFriends();
    int GetQNFriendsCount() const;
    int GetQNFriendState(int i) const;
    const char* GetQNFriendsName(int i) const;
    const char* GetQNFriendsNumber(int i) const;
    void SendQNFriendInvite(const char* userName);
    void SendQNFriendsGameInvite(const char* friendName);
    int IsMyFriend(const char* name) const;
    bool IsFriendWith(const char* name, bool skipOffline);
    void AddFriendInGameList(const QNFriendInfo& info) { m_inGameFriends.push_back(info); }
    std::list<QNFriendInfo> GetQNFriendsList() const { return m_inGameFriends; }
    bool QNFriendsListLoaded() const { return m_friendsListLoaded; }
    void QNFriendsListLoaded(bool loaded) { m_friendsListLoaded = loaded; }
    int SendRequestLostPassword(const char* userName);
    // The service's sentence with its refusal of the last lost-password
    // request (empty when it gave none); kept when the refusal arrives.
    const std::string& GetLostPasswordAnswer() const { return m_lostPasswordAnswer; }
    void KeepLostPasswordAnswer();
    KavrinLeaderboard* GetLeaderboard() const { return m_leaderboard.get(); }

    // The remembered login.
    void SetQuenloUserName(const char* text) { m_profile.SetUserName(text); }
    void SetQuenloPassword(const char* text) { m_profile.SetPassword(text); }
    bool SaveQuenloProfile() { return m_profile.Save(); }
    bool LoadQuenloProfile() { return m_profile.Load(); }
    CQuenloProfile& Profile() { return m_profile; }
    // After a sign-in: the signed-in user name and, while the remember flag
    // is set, the service's remember key (never the password), saved.
    bool RememberSignedInLogin();

    // The attributes in a 128-byte game-parameter block: the full form of
    // every group, the longest byte strings dropped until it fits.
    static std::array<uint8_t, kBlockSize> PackBlock(const CRoomAttributes& attributes);
    // The block's attributes; unpacked over at most the block's own length.
    static CRoomAttributes UnpackBlock(const std::vector<uint8_t>& block);

    // Matching messages (packet type 4) from the game server.
    static void sPacketReceiverCallback(int32_t sender, const uint8_t* payload, int32_t length);
    void PacketReceiverCallback(int32_t sender, const uint8_t* payload, int32_t length);

    // Read on the receiver thread too (member ids), hence atomic.
    static std::atomic<bool> s_IsGameStarting;
    static netlib::CEventQueue<_EVENTS_QUENLO_INTERNAL, 20u> s_eventQueueQuenloInternal;
    static std::string m_GameVersion;

    bool m_leaderboardReady = false;

private:
    int32_t UpdateRoom();
    int32_t ProcessQuenloEvents();
    void CreateComponents();
    const char* SignedInUser() const;
    // The message component carries one request at a time (a new one
    // replaces the one in flight), so game invitations wait here and go out
    // one after the other as each is answered.
    void QueueInvitation(const char* recipient, const char* subject, const char* body);
    void SendQueuedInvitation();

    std::atomic<int32_t> m_ownMemberId{-1};
    std::atomic<int32_t> m_serverMemberId{1};
    std::atomic<uint8_t> m_roomStatus[2] = {1, 1};
    std::atomic<int32_t> m_roomStatusValues[2] = {0, 0};
    CRoomAttributes m_currentAttributes;
    std::array<MemberInfoNetStruct, kMemberRecords> m_names;

    std::unique_ptr<KavrinUserFriend> m_friends;
    std::unique_ptr<CMatchingQuenloFriendObserver> m_friendObserver;
    std::unique_ptr<KavrinMessage> m_message;
    std::unique_ptr<CMatchingQuenloMessageObserver> m_messageObserver;
    std::unique_ptr<KavrinSereverConfig> m_serverConfig;
    std::unique_ptr<KavrinUser> m_user;
    std::string m_lostPasswordAnswer;
    std::unique_ptr<CMatchingQuenloUserObserver> m_userObserver;
    std::unique_ptr<KavrinLeaderboard> m_leaderboard;

    std::map<int64_t, CRoomAttributes> m_searchRoomAttributes;
    CRoomSearchFilter m_searchFilter;
    bool m_gameCenter = false;
    bool m_friendsInitialized = false;
    bool m_componentsCreated = false;
    bool m_initializeRequested = false;
    std::string m_playerParam;
    std::unique_ptr<CLobbyParameterAndQuery> m_lobbyParameters;
    int32_t m_lobbyRoomId = -1;
    int32_t m_matchingState = STATE_IDLE;
    int32_t m_gcState = 0;
    std::list<QNFriendInfo> m_inGameFriends;
    struct PendingInvitation
    {
        std::string recipient, subject, body;
    };
    std::deque<PendingInvitation> m_pendingInvitations;
    bool m_friendsListLoaded = false;
    CQuenloProfile m_profile;

    friend class CMatchingQuenloLobbyObserver;
};
