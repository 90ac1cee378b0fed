// The lobby client: one lobby connection driven from connect through the
// handshake (1 -> 2) and the login (5 -> 6) to the room requests; one
// received message per Update, each answer matched with the request kind
// waiting for it, every outcome reported to one observer. An answer must
// come within 18000 ms (41 before login, 16434 after); while logged in the
// connection's keep-alive runs.
#pragma once

#include "online/ConnectionLobby.h"
#include "online/KavrinPing.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class KavrinUserFriend;

// A packet handed to a callback is positioned after the message id (pushes)
// or after the result code (answers); it is the client's and is deleted
// after the callback.
class KavrinMPBaseObserver
{
public:
    virtual void OnMPNetworkError(int error) = 0;
    virtual void OnMPFunctionError(const char* text, int code) = 0;
    virtual void OnMPEstablishConnectionSuccess() = 0;
    virtual void OnMPDisconnectSuccess() = 0;
    virtual void OnMPLoginSuccess(DataPacket* packet) = 0;
    virtual void OnMPCreateSessionSuccess(DataPacket* packet) = 0;
    virtual void OnMPListSessionSuccess(DataPacket* packet) = 0;
    virtual void OnMPJoinSessionSuccess(DataPacket* packet) = 0;
    virtual void OnMPLeaveSessionSuccess() = 0;
    virtual void OnMPKickOutPlayerSuccess() = 0;
    virtual void OnMPStartGameSuccess(DataPacket* packet) = 0;
    virtual void OnMPSetParamSuccess(int) {}
    virtual void OnMPProcessPushMessages(DataPacket*, int) {}
    virtual void OnMPRejoinLobbySuccess(DataPacket*, bool) {}
    virtual void OnMPGetLobbyInfo(DataPacket*) {}
    virtual void OnMPAutoMatchRequeset(int) {}
    virtual void OnMPAutoMatchRequesetCancel() {}
    virtual void OnMPGetPlayerCounterSuccess(DataPacket*) {}
    virtual void OnMPJoinPreDefinedRoomSessionSuccess(DataPacket*) {}

protected:
    ~KavrinMPBaseObserver() = default;
};

class KavrinMPLobby
{
public:
    static constexpr int kAnswerLimitMs = 18000;
    static constexpr int kNoRequest = 21;
    // An auto-match answer code that counts as success.
    static constexpr int kAutoMatchJoined = 16433;

    enum LobbyState
    {
        kNotConnected = 0,
        kEstablished = 1,
        kLoggedIn = 2,
        kInRoom = 3,
        kLaunched = 5,
    };

    // address: "socket://host:port", which wins over oconf.bar's KavrinMPURL.
    KavrinMPLobby(KavrinMPBaseObserver* observer, const char* address);
    ~KavrinMPLobby();
    KavrinMPLobby(const KavrinMPLobby&) = delete;
    KavrinMPLobby& operator=(const KavrinMPLobby&) = delete;

    bool LoadConfig();
    void Update();
    // Handles one received message (the body from the marker bytes on) as
    // if it were the next one of the connection; takes the packet. Update
    // feeds it; the fuzz target of the dispatch too.
    void mpProcessMessage(DataPacket* packet);
    void mpSendEstablishConnection();
    void mpSendDisconnect();
    void mpDisconnect();
    bool mpIsInSession() const { return m_state > kLoggedIn; }
    bool mpIsInRoom() const { return m_state > kLoggedIn; }
    bool mpIsInGame() const { return m_state > 4; }
    bool mpIsMaster() const { return m_master; }

    // The session token of the web login (KavrinLogin::GetSessionToken):
    // every lobby login carries it after its own fields, and the lobby
    // binds the connection to that token's account. It goes only through
    // TLS ("oconf.bar": LobbyTLS: 1, with the CAFile of the web service) or
    // to a loopback host; elsewhere the login goes without it (and the
    // lobby refuses it).
    void SetSessionToken(const std::string& token) { m_sessionToken = token; }
    void mpSendLobbyLogin(long gameId, const char* user, int length, unsigned char flag);
    void mpSendLobbyLoginWithGameCenter(long gameId, const char* user, int length, unsigned char flag,
                                        unsigned char second, const char* first, const char* other);
    void mpSendCreateLobby(const char* roomName, unsigned char create, unsigned char closed, int maxMembers,
                           const char* roomData, int roomDataLength, const char* playerParameter,
                           int playerParameterLength, const CLobbyParameterAndQuery* set);
    void mpSendCreateLobbyWithGameCenter(const char* roomName, unsigned char create, unsigned char closed,
                                         int maxMembers, const char* roomData, int roomDataLength,
                                         const char* playerParameter, int playerParameterLength,
                                         const CLobbyParameterAndQuery* set, const std::vector<std::string>& texts);
    void mpSendGetLobbyList(int userNumber, int offset, unsigned char count, const CLobbyParameterAndQuery* set,
                            unsigned char kind);
    void mpSendGetLobbyListWithGameParam(int userNumber, int offset, unsigned char count,
                                         const CLobbyParameterAndQuery* set, unsigned char kind);
    void mpSendGetLobbyForName(const char* name);
    void mpSendGetLobbyForNameWithGameParam(const char* name);
    void mpSendGetLobbyForFriend(int first, unsigned char second, int count, const char* list, int length);
    // The list from the friends component: at most 30 names, the last first.
    void mpSendGetLobbyForFriend(int first, unsigned char second, const KavrinUserFriend* friends);
    void mpSendGetLobbyForFriendWithGameParam(int first, unsigned char second, int count, const char* list,
                                              int length, const CLobbyParameterAndQuery* set);
    void mpSendGetLobbyForFriendWithGameParam(int first, unsigned char second, const KavrinUserFriend* friends,
                                              const CLobbyParameterAndQuery* set);
    // No request kind and no waiting: the answer 57 is taken while the
    // auto-match flag is set.
    void mpSendAutoMatchRequest(const char* first, int firstLength, const char* second, int secondLength, int value,
                                int other, unsigned short last);
    void mpSendCancelAutoMatchRequest();
    void mpSendSetUserParameter(const char* data, int length);
    // Conditions (comparison 2) and values from one map, in key order.
    void mpSendJoinPredefinedLobby(const char* first, int firstLength, const char* second, int secondLength, int value,
                                   const std::map<int, std::string>& entries);
    void mpSendJoinLobby(int roomId, unsigned char join, const char* playerParameter, int length);
    void mpSendLeaveLobby();
    void mpSendGetLobbyInfo(int roomId);
    void mpSendKickOut(const char* name);
    void mpSendSetGameParameter(const char* data, int length, const CLobbyParameterAndQuery* set);
    void mpSendSetPlayerStatus(unsigned char status);
    void mpSendLaunchLobbyGame();
    void mpSendRejoinLobby(int roomId);
    void mpSendGetPlayerCounter();

    // The lobby host's last ping result (-1: none or unavailable).
    int GetPing() const { return m_ping ? m_ping->GetResult() : -1; }
    bool IsConnected() const { return m_connection && m_connection->isConnected(); }
    int GetLastError() const { return m_lastError; }
    int GetLobbyState() const { return m_state; }
    int GetGameId() const { return m_gameId; }
    bool IsAutoMatching() const { return m_autoMatch; }
    bool UsesTls() const { return m_tls; }
    // A game-server address push (50) carries a host the game connects to:
    // it is taken only on a connection whose login the lobby accepted, and
    // only when the host is a dotted IPv4 address or one of the names of
    // "oconf.bar"'s GameServerHosts ('|'-separated); any other is dropped
    // unseen, so no pushed name is ever looked up.
    bool IsAcceptedGameServerHost(const std::string& host) const;
    const std::string& GetHost() const { return m_host; }
    int GetPort() const { return m_port; }
    const std::string& getErrMsg() const { return m_errorText; }
    bool m_master = false;

private:
    bool CanRequest();
    // A request of the given kind: built when logged in, else error 50.
    template <typename Build> void Send(int kind, Build build);
    // The error text: a copy of the whole current packet body.
    void setErrMsg();
    void Requested(int kind);
    void mpProcessIncomingMessages();
    void Dispatch(DataPacket* packet);
    // An answer with a result code: false when it was not the awaited one.
    bool TakeAnswer(int expectedKind, int& code);
    static bool SplitAddress(const std::string& url, std::string& host, int& port);
    bool AcceptGameServerPush(const DataPacket& packet) const;
    static std::string FriendList(const KavrinUserFriend* friends, int& count);
    // The token where it may travel, else nothing.
    std::string TokenToSend() const;

    KavrinMPBaseObserver* m_observer;
    std::string m_address;
    bool m_hasAddress = false;
    std::string m_host;
    int m_port = 0;
    int m_gameId = 0;
    int m_lastError = 0;
    int m_state = kNotConnected;
    int m_connectRequest = 0;
    int m_requestKind = kNoRequest;
    bool m_waiting = false;
    bool m_autoMatch = false;
    bool m_loginAccepted = false; // the last login answer had code 0
    bool m_tls = false;
    std::vector<std::string> m_gameServerHosts;
    std::string m_errorText;
    std::string m_sessionToken;
    std::unique_ptr<ConnectionLobby> m_connection;
    DataPacket* m_current = nullptr; // the message being handled (owned by mpProcessMessage)
    std::unique_ptr<KavrinPing> m_ping;
};
