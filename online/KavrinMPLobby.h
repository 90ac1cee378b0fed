// The lobby client: one lobby connection driven from connect through the
// handshake (1 -> 2) and the login (5 -> 6) to the room requests; one
// received message per Update, each answer matched with the request kind
// waiting for it, every outcome reported to one observer. An answer must
// come within 18000 ms (41 before login, 16434 after); while logged in the
// connection's keep-alive runs.
#pragma once

#include "online/ConnectionLobby.h"
#include "online/KavrinPing.h"

#include <memory>
#include <string>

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
    void mpSendEstablishConnection();
    void mpSendDisconnect();
    void mpDisconnect();
    bool mpIsInSession() const { return m_state > kLoggedIn; }
    bool mpIsInRoom() const { return m_state > kLoggedIn; }
    bool mpIsInGame() const { return m_state > 4; }
    bool mpIsMaster() const { return m_master; }

    // The session token of the web login (KavrinLogin::GetSessionToken):
    // every lobby login carries it after its own fields, and the lobby
    // binds the connection to that token's account.
    void SetSessionToken(const std::string& token) { m_sessionToken = token; }
    void mpSendLobbyLogin(long gameId, const char* user, int length, unsigned char flag);
    void mpSendCreateLobby(const char* roomName, unsigned char create, unsigned char closed, int maxMembers,
                           const char* roomData, int roomDataLength, const char* playerParameter,
                           int playerParameterLength, const CLobbyParameterAndQuery* set);
    void mpSendGetLobbyList(int userNumber, int offset, unsigned char count, const CLobbyParameterAndQuery* set,
                            unsigned char kind);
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
    const std::string& GetHost() const { return m_host; }
    int GetPort() const { return m_port; }
    const std::string& getErrMsg() const { return m_errorText; }
    bool m_master = false;

private:
    bool CanRequest();
    void Requested(int kind);
    void mpProcessIncomingMessages();
    // An answer with a result code: false when it was not the awaited one.
    bool TakeAnswer(int expectedKind, int& code);
    static bool SplitAddress(const std::string& url, std::string& host, int& port);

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
    std::string m_errorText;
    std::string m_sessionToken;
    std::unique_ptr<ConnectionLobby> m_connection;
    std::unique_ptr<DataPacket> m_current;
    std::unique_ptr<KavrinPing> m_ping;
};
