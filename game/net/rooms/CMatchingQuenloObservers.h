// What the online matching hears: the lobby client's answers and pushes
// (the room list, the current room's members, the connection and login
// flags), and the answers of the friends, message and user components.
//
// Everything here runs on the main thread, inside the lobby client's and the
// components' Update. Every count, length and name read from a lobby packet
// is bounded by the packet: a record cut short ends the reading.
#pragma once

#include "online/KavrinMPLobby.h"
#include "online/KavrinWeb.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

class DataPacket;

// One lobby member.
struct tMemberInfo
{
    static constexpr size_t kNameSize = 32;

    int32_t memberId = -1;
    std::string secondText;
    std::string parameter;
    int32_t parameterLength = 0;
    char name[kNameSize] = {};
    int32_t status = 0;
    uint8_t active = 0;
};

// One room of a room list.
struct tQNRoomInfo
{
    static constexpr size_t kBlockSize = 128;

    int32_t roomId = 0;
    std::string name;
    std::string secondText;
    uint8_t bytes[4] = {};
    int32_t memberCount = 0;
    int32_t extra = 0;
    std::vector<uint8_t> block;
};

// The game server's address as the lobby pushes it.
struct _tDedicatedServerInfo
{
    uint8_t reserved[24] = {};
    uint32_t address = 0; // network byte order
    uint16_t tcpPort = 0;
    uint16_t udpPort = 0;
    uint8_t reserved2[12] = {};
    int32_t value = 0;
    // This member's key to the game server (after the address's fields; the
    // game server lets in only a member that presents the key the lobby
    // gave it). Empty when the push carried none.
    std::string key;
};

_tDedicatedServerInfo& GetDedicatedServer();
// Reads host, TCP port, UDP port, a value and the member's key (16 to 64
// characters of A-Z a-z 0-9 - _, else none); the host must be a dotted IPv4
// address or a name that resolves to one. False (the record as it was) for
// a cut packet or a host that cannot be resolved.
bool ParseDedicatedServerInfo(_tDedicatedServerInfo& info, DataPacket* packet);

class CMatchingQuenloLobbyObserver final : public KavrinMPBaseObserver
{
public:
    static constexpr size_t kMaxPushedMembers = 16;

    enum LobbyState
    {
        LOBBY_TERMINATED = 1,
        LOBBY_LOGGED_IN = 3,
        LOBBY_CREATED = 4,
        LOBBY_JOINED = 5,
        LOBBY_INFO = 6,
        LOBBY_LISTED = 7,
        LOBBY_STARTED = 8,
    };

    enum PUSH
    {
        PUSH_JOIN_UNLAUNCHED = 17,
        PUSH_JOIN_LAUNCHED = 18,
        PUSH_LEAVE = 21,
        PUSH_KICK = 32,
        PUSH_SET_USER_PARAMETER = 38,
        PUSH_SET_USER_STATUS = 41,
        PUSH_START_GAME = 44,
        PUSH_REJOIN = 47,
        PUSH_GAMESERVER_ADDR = 50,
        PUSH_LAUNCH_REFUSED = 51,
        PUSH_SAME_ACCOUNT_LOGIN = 80,
    };

    CMatchingQuenloLobbyObserver() = default;
    ~CMatchingQuenloLobbyObserver() { Terminate(); }

    void OnMPNetworkError(int error) override;
    void OnMPFunctionError(const char* text, int code) override;
    void OnMPEstablishConnectionSuccess() override;
    void OnMPDisconnectSuccess() override { Terminate(); }
    void OnMPLoginSuccess(DataPacket* packet) override;
    void OnMPCreateSessionSuccess(DataPacket* packet) override;
    void OnMPListSessionSuccess(DataPacket* packet) override;
    void OnMPJoinSessionSuccess(DataPacket* packet) override;
    void OnMPLeaveSessionSuccess() override;
    void OnMPKickOutPlayerSuccess() override { m_lastError = 0; }
    void OnMPStartGameSuccess(DataPacket* packet) override;
    void OnMPSetParamSuccess(int) override {}
    void OnMPProcessPushMessages(DataPacket* packet, int pushId) override;
    void OnMPGetLobbyInfo(DataPacket* packet) override;

    const tMemberInfo& GetMemberByMemberId(int32_t memberId) const;
    int GetMemberIndexByName(const char* name) const;
    int GetRoomIndexByName(const char* name) const;
    std::vector<int32_t> GetMemberIdVector() const;
    void CollapseMemberList();
    void SetPlayerParam(const std::string& text);
    void ClearRoomList() { m_rooms.clear(); }
    void Terminate();
    // The room's game phase is over before its race: the records are
    // numbered by their places again, and the master (whose launch answer
    // took it out of the room's view) is in its room again.
    void ReturnToLobbyPhase();

    const std::vector<tMemberInfo>& Members() const { return m_members; }
    std::vector<tMemberInfo>& Members() { return m_members; }
    const std::vector<std::unique_ptr<tQNRoomInfo>>& Rooms() const { return m_rooms; }

    bool m_loggedIn = false;
    bool m_connected = false;
    bool m_inRoom = false;
    bool m_roomsListed = false;
    int32_t m_roomId = -1;
    int32_t m_ownMemberIndex = -1;
    time_t m_lastRoomListTime = 0;
    int32_t m_lobbyState = 0;
    int32_t m_lastError = 0;

private:
    // The lobby phase's member ids: each record's place in the list.
    void NumberByPlace();
    // A member record (name, second text, status, parameter); false when
    // the packet ends before it does.
    static bool ReadMemberRecord(DataPacket* packet, tMemberInfo& member);
    static bool ReadName(DataPacket* packet, std::string& name);
    void OnPushJoin(DataPacket* packet, bool launched);
    void OnPushLeave(DataPacket* packet);
    void OnPushKick(DataPacket* packet);
    void OnPushSetUserParameter(DataPacket* packet);
    void OnPushSetUserStatus(DataPacket* packet);
    void OnPushRejoin(DataPacket* packet);
    void OnPushGameserverAddr(DataPacket* packet);
    void RemoveMember(int index);

    std::vector<std::unique_ptr<tQNRoomInfo>> m_rooms;
    std::vector<tMemberInfo> m_members;
};

class CMatchingQuenloFriendObserver final : public KavrinObserver
{
public:
    void OnNetworkError() override {}
    void OnRequestTimeout(int) override {}
    void OnRequestSuccess(int functionId, const char*, int) override
    {
        if (functionId == 61)
        {
            m_friendsListReceived = true;
        }
    }
    void OnRequestFailure(int, int) override {}

    bool m_friendsListReceived = false;
};

class CMatchingQuenloMessageObserver final : public KavrinObserver
{
public:
    void OnNetworkError() override {}
    void OnRequestTimeout(int) override {}
    void OnRequestSuccess(int functionId, const char* data, int length) override;
    void OnRequestFailure(int functionId, int errorCode) override;
};

class CMatchingQuenloUserObserver final : public KavrinObserver
{
public:
    void OnNetworkError() override {}
    void OnRequestTimeout(int) override {}
    void OnRequestSuccess(int functionId, const char* data, int length) override;
    void OnRequestFailure(int functionId, int errorCode) override;
};
