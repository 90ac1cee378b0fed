#include "online/KavrinMPLobby.h"

#include "online/KavrinServerConfig.h"
#include "online/KvApi.h"

KavrinMPLobby::KavrinMPLobby(KavrinMPBaseObserver* observer, const char* address)
    : m_observer(observer), m_address(address ? address : ""), m_hasAddress(address != nullptr)
{
    LoadConfig();
}

KavrinMPLobby::~KavrinMPLobby()
{
    if (m_connection)
        mpDisconnect();
}

bool KavrinMPLobby::SplitAddress(const std::string& url, std::string& host, int& port)
{
    // scheme: "" host:port — the third '/'-separated piece.
    size_t start = 0;
    for (int piece = 0; piece < 2; ++piece) {
        const size_t slash = url.find('/', start);
        if (slash == std::string::npos)
            return false;
        start = slash + 1;
    }
    const size_t end = url.find('/', start);
    const std::string hostPort = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t colon = hostPort.find(':');
    host = hostPort.substr(0, colon);
    if (colon == std::string::npos || colon + 1 >= hostPort.size())
        return false;
    const int value = KV_API_ATOI(hostPort.c_str() + colon + 1);
    if (value <= 0 || value > 65535)
        return false;
    port = value;
    return true;
}

bool KavrinMPLobby::LoadConfig()
{
    bool complete = false;
    const bool opened = KavrinSereverConfig::ForEachConfigPair([&](const std::string& key, const std::string& value) {
        if (key == "KGI")
            m_gameId = KV_API_ATOI(value.c_str());
        else if (key == "KavrinMPURL" && !m_hasAddress && !complete)
            complete = SplitAddress(value, m_host, m_port);
    });
    if (!opened)
        return false;
    if (complete || !m_hasAddress)
        return true;
    return SplitAddress(m_address, m_host, m_port);
}

void KavrinMPLobby::mpSendEstablishConnection()
{
    if (m_state != kNotConnected) {
        m_lastError = 0;
        m_observer->OnMPEstablishConnectionSuccess();
        return;
    }
    if (m_connection) {
        mpDisconnect();
        m_connection.reset();
    }
    m_lastError = -1;
    m_connection = std::make_unique<ConnectionLobby>(m_host.empty() ? nullptr : m_host.c_str(), m_port);
    m_connection->setName("");
    m_connectRequest = 1;
}

void KavrinMPLobby::mpSendDisconnect()
{
    if (!m_connection)
        return;
    if (m_connection->isConnected()) {
        m_lastError = -1;
        m_connection->sendFinishConnectionPackage();
        m_connection->setTimeOfLastLobbyRequest(KV_API_GET_TIME());
        m_waiting = true;
        m_requestKind = 16;
        return;
    }
    mpDisconnect();
    m_lastError = 0;
    m_observer->OnMPDisconnectSuccess();
}

void KavrinMPLobby::mpDisconnect()
{
    if (m_ping) {
        m_ping->Stop();
        m_ping.reset();
    }
    if (m_connection)
        m_connection->disconnect();
    m_current.reset();
    m_state = kNotConnected;
}

void KavrinMPLobby::Update()
{
    if (!m_connection)
        return;
    if (m_connection->isConnected()) {
        m_connection->receiveDataLen();
        if (m_waiting && KV_API_GET_TIME() - m_connection->getTimeOfLastLobbyRequest() > kAnswerLimitMs) {
            m_waiting = false;
            m_lastError = m_state > kEstablished ? 16434 : 41;
            mpDisconnect();
            m_requestKind = kNoRequest;
            m_observer->OnMPNetworkError(m_lastError);
            return;
        }
        mpProcessIncomingMessages();
        m_current.reset();
        return;
    }
    if (m_connectRequest != 1 || m_connection->getConnectState() == ConnectionLobby::kConnected) {
        // Connected once and lost since, or never asked to connect.
        mpDisconnect();
        m_lastError = -2;
        m_observer->OnMPNetworkError(-2);
        return;
    }
    if (m_connection->connect()) {
        m_connection->setTimeOfLastLobbyRequest(KV_API_GET_TIME());
        m_waiting = true;
        m_connectRequest = 2;
        return;
    }
    if (m_connection->getConnectState() == ConnectionLobby::kConnecting || m_connection->getConnectState() == 0)
        return;
    m_connectRequest = 3;
    mpDisconnect();
    m_lastError = -2;
    m_observer->OnMPNetworkError(-2);
}

bool KavrinMPLobby::CanRequest()
{
    if (m_state >= kLoggedIn && m_connection)
        return true;
    m_lastError = 50;
    m_observer->OnMPNetworkError(50);
    return false;
}

void KavrinMPLobby::Requested(int kind)
{
    m_lastError = -1;
    m_connection->setTimeOfLastLobbyRequest(KV_API_GET_TIME());
    m_waiting = true;
    m_requestKind = kind;
}

void KavrinMPLobby::mpSendLobbyLogin(long gameId, const char* user, int length, unsigned char flag)
{
    if (!m_connection)
        return;
    m_connection->sendLobbyLoginPackage(static_cast<int>(gameId), user, static_cast<short>(length), flag,
                                        m_sessionToken);
    Requested(1);
}

void KavrinMPLobby::mpSendCreateLobby(const char* roomName, unsigned char create, unsigned char closed, int maxMembers,
                                      const char* roomData, int roomDataLength, const char* playerParameter,
                                      int playerParameterLength, const CLobbyParameterAndQuery* set)
{
    if (!CanRequest())
        return;
    m_connection->sendCreateLobbyPackage(roomName, create, closed, maxMembers, roomData, roomDataLength,
                                         playerParameter, playerParameterLength, set);
    Requested(5);
}

void KavrinMPLobby::mpSendGetLobbyList(int userNumber, int offset, unsigned char count,
                                       const CLobbyParameterAndQuery* set, unsigned char kind)
{
    if (!CanRequest())
        return;
    m_connection->sendGetLobbyListPackage(userNumber, count == 0 ? 1 : count, offset < 0 ? 0 : offset, set, kind);
    Requested(11);
}

void KavrinMPLobby::mpSendJoinLobby(int roomId, unsigned char join, const char* playerParameter, int length)
{
    if (!CanRequest())
        return;
    m_connection->sendJoinLobbyPackage(roomId, join, playerParameter, length);
    Requested(14);
}

void KavrinMPLobby::mpSendLeaveLobby()
{
    if (!CanRequest())
        return;
    m_connection->sendLeaveLobbyPackage();
    Requested(3);
}

void KavrinMPLobby::mpSendGetLobbyInfo(int roomId)
{
    if (!CanRequest())
        return;
    m_connection->sendGetLobbyInfo(roomId);
    Requested(13);
}

void KavrinMPLobby::mpSendKickOut(const char* name)
{
    if (!CanRequest())
        return;
    m_connection->sendKickOutPackage(name);
    Requested(6);
}

void KavrinMPLobby::mpSendSetGameParameter(const char* data, int length, const CLobbyParameterAndQuery* set)
{
    if (!CanRequest())
        return;
    m_connection->sendSetGameParameter(data, length < 0 || length > 0x7FFF ? 0 : static_cast<short>(length), set);
    Requested(8);
}

void KavrinMPLobby::mpSendSetPlayerStatus(unsigned char status)
{
    if (!CanRequest())
        return;
    m_connection->sendSetPlayerStatusPackage(status);
    Requested(4);
}

void KavrinMPLobby::mpSendLaunchLobbyGame()
{
    if (!CanRequest())
        return;
    m_connection->sendLunchLobbyGamePackage();
    Requested(9);
}

void KavrinMPLobby::mpSendRejoinLobby(int roomId)
{
    if (!CanRequest())
        return;
    m_connection->sendRejoinLobbyPackage(roomId);
    Requested(15);
}

void KavrinMPLobby::mpSendGetPlayerCounter()
{
    if (!CanRequest())
        return;
    m_connection->sendGetPlayerCounter();
    Requested(2);
}

bool KavrinMPLobby::TakeAnswer(int expectedKind, int& code)
{
    if (expectedKind >= 0 && m_requestKind != expectedKind)
        return false; // not the awaited answer: dropped, the request times out
    m_requestKind = kNoRequest;
    m_waiting = false;
    code = 0;
    return true;
}

void KavrinMPLobby::mpProcessIncomingMessages()
{
    if (m_state > kEstablished)
        m_connection->keepConnectionAlive();
    m_current.reset(m_connection->getNextIncomingPacket());
    if (!m_current)
        return;
    DataPacket* p = m_current.get();
    unsigned char marker;
    p->getByte(marker);
    p->getByte(marker);
    const int id = p->GetMessageType();

    // Answers with a result code: (id, awaited kind, state before the code).
    struct Answer
    {
        int id;
        int kind;
    };
    static constexpr Answer kAnswers[] = {{6, 1},   {12, 5},  {14, 11}, {16, 14}, {20, 3},  {23, 13},
                                          {25, 6},  {34, 8},  {37, 7},  {40, 4},  {43, 9},  {46, 15},
                                          {53, 10}, {55, 12}, {75, 17}, {97, 19}, {98, 18}, {100, 20},
                                          {102, 2}, {104, -1}};
    switch (id) {
    case 2:
        m_state = kEstablished;
        m_lastError = 0;
        m_waiting = false;
        m_observer->OnMPEstablishConnectionSuccess();
        if (!m_ping && m_hasAddress) {
            std::string host;
            int port = 0;
            SplitAddress(m_address, host, port);
            if (!host.empty()) {
                m_ping = std::make_unique<KavrinPing>(host.c_str(), 0);
                if (m_ping->Start() < 0)
                    m_ping.reset(); // no ICMP here: no ping value
            }
        }
        return;
    case 4:
        if (m_requestKind != 16)
            return;
        m_requestKind = kNoRequest;
        m_waiting = false;
        mpDisconnect();
        m_lastError = 0;
        m_observer->OnMPDisconnectSuccess();
        return;
    case 10: {
        int value;
        if (!p->getInt(value)) {
            m_lastError = 40;
            m_observer->OnMPNetworkError(40);
        }
        return;
    }
    case 17: case 18: case 21: case 32: case 35: case 38: case 41: case 47: case 80:
        m_observer->OnMPProcessPushMessages(p, id);
        return;
    case 44:
        m_state = kLaunched;
        m_observer->OnMPProcessPushMessages(p, id);
        return;
    case 50:
        m_lastError = 0;
        m_observer->OnMPProcessPushMessages(p, id);
        return;
    default:
        break;
    }
    for (const Answer& a : kAnswers) {
        if (a.id != id)
            continue;
        int code = 0;
        if (!TakeAnswer(a.kind, code))
            return;
        if (id == 6)
            m_state = kLoggedIn;
        if (id == 12) {
            m_state = kInRoom;
            m_master = true;
        }
        if (!p->getInt(code)) {
            m_lastError = 40;
            m_observer->OnMPNetworkError(40);
            return;
        }
        if (code != 0) {
            const char* body = p->getMessageBody();
            m_errorText.assign(body ? body : "", body ? static_cast<size_t>(p->getMessageLen()) : 0);
            m_lastError = code;
            m_observer->OnMPFunctionError(m_errorText.c_str(), code);
            return;
        }
        m_lastError = 0;
        switch (id) {
        case 6: m_observer->OnMPLoginSuccess(p); break;
        case 12: m_observer->OnMPCreateSessionSuccess(p); break;
        case 14: case 53: case 55: case 97: case 98: case 100: m_observer->OnMPListSessionSuccess(p); break;
        case 16:
            m_state = kInRoom;
            m_master = false;
            m_observer->OnMPJoinSessionSuccess(p);
            break;
        case 20:
            m_state = kLoggedIn;
            m_observer->OnMPLeaveSessionSuccess();
            break;
        case 23: m_observer->OnMPGetLobbyInfo(p); break;
        case 25: m_observer->OnMPKickOutPlayerSuccess(); break;
        case 34: case 37: case 40: m_observer->OnMPSetParamSuccess(id); break;
        case 43:
            m_state = kLaunched;
            m_observer->OnMPStartGameSuccess(p);
            break;
        case 46: m_observer->OnMPRejoinLobbySuccess(p, false); break;
        case 75: m_observer->OnMPAutoMatchRequesetCancel(); break;
        case 102: m_observer->OnMPGetPlayerCounterSuccess(p); break;
        case 104: m_observer->OnMPJoinPreDefinedRoomSessionSuccess(p); break;
        default: break;
        }
        return;
    }
}
