// The lobby client's TCP connection: a non-blocking connect, framing of the
// received stream into lobby packets (u16 length of the rest, at most 4096),
// the send queue, the copy of the last request, the keep-alive after more
// than 10000 ms without sending, and the lobby request builders.
//
// Untrusted input: a length above 4096, or a body too short to hold the
// marker bytes and the message id, drops the connection. A send that the
// socket takes only in part keeps the unsent remainder at the head of the
// queue; every later call (receiveDataLen included) retries it.
#pragma once

#include "online/DataPacket.h"
#include "online/KavrinSocket.h"
#include "online/LobbyParameter.h"

#include <memory>
#include <string>
#include <vector>

class ConnectionLobby
{
public:
    static constexpr int kMaxBody = 4096;
    static constexpr int kMinBody = 6; // 0x01 0x02 and the message id
    static constexpr int kKeepAliveMs = 10000;

    enum ConnectState
    {
        kNotStarted = 0,
        kConnecting = 1,
        kConnected = 2,
        kFailed = 3,
    };

    // tls: the line goes through TLS with the certificate checks of
    // KavrinSocket (the host must be the certificate's name).
    ConnectionLobby(const char* host, int port, const KavrinTlsSettings& tls = {});
    virtual ~ConnectionLobby();
    ConnectionLobby(const ConnectionLobby&) = delete;
    ConnectionLobby& operator=(const ConnectionLobby&) = delete;

    // Polled until it returns true (once, when the line comes up; the
    // handshake is queued then).
    bool connect();
    void disconnect();
    int getConnectState() const { return m_connectState; }
    bool isConnected() const { return m_connected; }

    // Takes ownership; a packet queued while not connected is deleted.
    void addOutgoingPacket(DataPacket* packet);
    void addIncomingPacket(DataPacket* packet);
    // The oldest received packet (the caller owns it), or null.
    DataPacket* getNextIncomingPacket();
    int outgoingCount() const;

    // Sends what the queue holds, as far as the socket takes it.
    virtual void sendData();
    // One receive step: at most one Recv; retries pending sends first.
    virtual void receiveDataLen();
    virtual void sendEstablishConnectionPackage();
    virtual void sendFinishConnectionPackage();
    // Message 9 when more than 10000 ms have passed since the last send.
    bool keepConnectionAlive();

    void saveRetryData(const DataPacket* packet);
    void cleanRetryData() { m_retry.reset(); }
    void sendRetryData();
    int getTimeOfLastReqest() const { return m_timeOfLastRequest; }
    int getTimeOfLastLobbyRequest() const { return m_timeOfLastLobbyRequest; }
    void setTimeOfLastLobbyRequest(int ms) { m_timeOfLastLobbyRequest = ms; }
    int getTimeOfLastSend() const { return m_timeOfLastSend; }
    void setName(const char* name) { m_name = name ? name : ""; }

    // Lobby requests (message id in the name's comment); the parameter
    // blocks are packed parameter sets, an empty block is the byte 0.
    // The login's last field, after its own ones, is the session token of
    // the web login (a short-length string; absent when empty): the lobby
    // binds the connection to the account that token belongs to.
    void sendLobbyLoginPackage(int gameId, const char* user, short length, unsigned char flag,
                               const std::string& token = {}); // 5
    void sendLobbyLoginPackageWithGameCenter(int gameId, const char* user, short length, unsigned char flag,
                                             unsigned char second, const char* first, const char* other,
                                             const std::string& token = {}); // 5
    void sendJoinLobbyPackage(int roomId, unsigned char join, const char* blob, int length);   // 15
    void sendLeaveLobbyPackage();                                                             // 19
    void sendGetLobbyInfo(int roomId);                                                        // 22
    void sendKickOutPackage(const char* name);                                                // 24
    void sendSetPlayerStatusPackage(unsigned char status);                                    // 39
    void sendLunchLobbyGamePackage();                                                         // 42
    void sendRejoinLobbyPackage(int roomId);                                                  // 45
    void sendCancelAutoMatchPackage();                                                        // 74
    void sendGetPlayerCounter();                                                              // 101
    void sendGetLobbyListPackage(int userNumber, unsigned char count, int offset, const CLobbyParameterAndQuery* set,
                                 unsigned char kind); // 13
    void sendGetLobbyListPackageWithGameParam(int userNumber, unsigned char count, int offset,
                                              const CLobbyParameterAndQuery* set, unsigned char kind); // 96
    void sendGetLobbyForName(const char* name);                                                 // 52
    void sendGetLobbyForNameWithGameParam(const char* name);                                    // 97
    // The friend list: raw bytes, each name a u16 length and its bytes.
    void sendGetLobbyForFriend(int first, unsigned char second, unsigned char count, const char* list,
                               int length); // 54
    void sendGetLobbyForFriendWithGameParam(int first, unsigned char second, unsigned char count, const char* list,
                                            int length, const CLobbyParameterAndQuery* set); // 99
    void sendSetUserParameter(const char* blob, short length); // 36
    void sendAutoMatchPackage(const char* first, int firstLength, const char* second, int secondLength, int value,
                              int other, unsigned short last); // 56
    void sendCreateLobbyPackage(const char* roomName, unsigned char create, unsigned char closed, int maxMembers,
                                const char* roomData, int roomDataLength, const char* playerParameter,
                                int playerParameterLength, const CLobbyParameterAndQuery* set); // 11
    void sendCreateLobbyPackageWithGameCenter(const char* roomName, unsigned char create, unsigned char closed,
                                              int maxMembers, const char* roomData, int roomDataLength,
                                              const char* playerParameter, int playerParameterLength,
                                              const CLobbyParameterAndQuery* set,
                                              const std::vector<std::string>& texts); // 11
    void sendSetGameParameter(const char* blob, short length, const CLobbyParameterAndQuery* set); // 33
    void sendJoinPredefinedLobbyPackage(const char* first, int firstLength, const char* second, int secondLength,
                                        int value, const CLobbyParameterAndQuery* conditions,
                                        const CLobbyParameterAndQuery* values); // 103

protected:
    // Builds, saves as retry copy and queues a request.
    void sendRequest(DataPacketLobby* packet);
    // The block or, when empty, the single byte 0.
    static void addParameterBlock(DataPacketLobby& packet, const CLobbyParameterAndQuery* set);
    static void addSessionToken(DataPacketLobby& packet, const std::string& token);
    // A short-length string of the whole text; nothing for null or "".
    static void addText(DataPacketLobby& packet, const char* text);
    static DataPacketLobby* createPacket(int id, const char* roomName, unsigned char create, unsigned char closed,
                                         int maxMembers, const char* roomData, int roomDataLength,
                                         const char* playerParameter, int playerParameterLength,
                                         const CLobbyParameterAndQuery* set);
    static DataPacketLobby* listPacket(int id, int userNumber, unsigned char count, int offset,
                                       const CLobbyParameterAndQuery* set, unsigned char kind);
    static DataPacketLobby* byNamePacket(int id, const char* name);
    static DataPacketLobby* byFriendPacket(int id, int first, unsigned char second, unsigned char count,
                                           const char* list, int length);

private:
    void clearQueues();

    int m_connectState = kNotStarted;
    bool m_connected = false;
    std::unique_ptr<KavrinSocket> m_socket;
    std::string m_host;
    bool m_hasHost = false;
    int m_port = 0;
    DataPacket* m_outHead = nullptr;
    DataPacket* m_outTail = nullptr;
    DataPacket* m_inHead = nullptr;
    DataPacket* m_inTail = nullptr;
    int m_headSent = 0; // bytes of the outgoing head already sent
    int m_timeOfLastSend = 0;
    int m_timeOfLastRequest = 0;
    int m_timeOfLastLobbyRequest = 0;
    std::unique_ptr<DataPacketLobby> m_retry;
    std::string m_name;
    char m_receive[kMaxBody + 1] = {};
    int m_received = 0;
    int m_needed = 0;
    int m_step = 0;
};
