/*
 * Drives one lobby connection as a state machine that the caller advances by calling Update
 * repeatedly. The mpSend methods mostly send a package, note a request kind and start the answer
 * clock; Update later receives data, checks that clock and hands at most one message to Dispatch,
 * which matches the answer's id with the noted kind and calls the observer. One request kind is
 * remembered at a time, so a newer request replaces the older one. m_lastError follows along: -1
 * while an answer is pending, 0 after success, otherwise the error reported. Connecting comes
 * first, then the login, then the room requests, which CanRequest refuses before kLoggedIn.
 */
#include "online/KavrinMPLobby.h"

#include "online/KavrinHttp.h"
#include "online/KavrinServerConfig.h"
#include "online/KavrinUserFriend.h"
#include "online/KvApi.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstring>

// Opens no connection; it only settles host, port and TLS. A null address and an empty one differ:
// an empty string still counts as given, so LoadConfig then ignores KavrinMPURL. m_hasAddress has
// to be set before LoadConfig runs, because that choice depends on it.
KavrinMPLobby::KavrinMPLobby(KavrinMPBaseObserver* observer, const char* address)
    : m_observer(observer), m_address(address ? address : ""), m_hasAddress(address != nullptr)
{
    LoadConfig();
}

// mpDisconnect makes no observer call itself, so destruction ends the ping and the connection
// without reporting OnMPDisconnectSuccess.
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
    // Zero, negative and too large values are all refused, so port keeps its old value unless the
    // number lies in 1 to 65535.
    const int value = KV_API_ATOI(hostPort.c_str() + colon + 1);
    if (value <= 0 || value > 65535)
        return false;
    port = value;
    return true;
}

// Fills the settings from the key and value pairs of the configuration. Without a given address,
// true only means that the configuration was opened: KavrinMPURL may have been absent or unusable.
// With a given address, the result is that of splitting it.
bool KavrinMPLobby::LoadConfig()
{
    bool complete = false;
    const bool opened = KavrinSereverConfig::ForEachConfigPair([&](const std::string& key, const std::string& value) {
        if (key == "KGI")
            m_gameId = KV_API_ATOI(value.c_str());
        else if (key == "LobbyTLS")
            m_tls = KV_API_ATOI(value.c_str()) != 0;
        else if (key == "GameServerHosts") {
            // A later GameServerHosts key replaces the whole earlier list instead of adding to it.
            m_gameServerHosts.clear();
            size_t start = 0;
            // For "ab | cd" the first bar is at 3 and gives "ab"; start becomes 4, no further bar
            // is found, so the size 7 serves as the end and gives "cd"; start becomes 8 and the
            // loop stops. Spaces around names are cut and empty pieces skipped, so "a||b" gives
            // two names.
            while (start <= value.size()) {
                const size_t bar = std::min(value.find('|', start), value.size());
                std::string name = value.substr(start, bar - start);
                while (!name.empty() && name.back() == ' ')
                    name.pop_back();
                name.erase(0, name.find_first_not_of(' '));
                if (!name.empty())
                    m_gameServerHosts.push_back(name);
                start = bar + 1;
            }
        }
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
    // Any state past kNotConnected means the handshake is already done, so success is reported at
    // once and the running connection is left alone.
    if (m_state != kNotConnected) {
        m_lastError = 0;
        m_observer->OnMPEstablishConnectionSuccess();
        return;
    }
    // A connection left over from an earlier attempt is closed and dropped first, so each attempt
    // begins with a fresh object.
    if (m_connection) {
        mpDisconnect();
        m_connection.reset();
    }
    m_lastError = -1;
    KavrinTlsSettings tls;
    tls.enabled = m_tls;
    tls.caFile = KavrinHttp::GetCAFile();
    m_connection = std::make_unique<ConnectionLobby>(m_host.empty() ? nullptr : m_host.c_str(), m_port, tls);
    m_connection->setName("");
    // Nothing is opened here. The value 1 tells Update to call connect(), 2 marks a connect that
    // succeeded and 3 one that failed, so only 1 lets Update keep trying.
    m_connectRequest = 1;
}

// On a live connection this is a request like the others: kind 16 waits for message 4, and
// OnMPDisconnectSuccess comes from Dispatch. If that answer stays out past the limit, Update
// disconnects and reports a network error instead. On a connection that is not up there is nobody
// to answer, so success is reported before returning.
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

// Closes locally without telling the observer; callers report the outcome themselves. The
// ConnectionLobby object is kept and only closed, so a callback may call this while Update is
// still working with that connection.
void KavrinMPLobby::mpDisconnect()
{
    if (m_ping) {
        m_ping->Stop();
        m_ping.reset();
    }
    if (m_connection)
        m_connection->disconnect();
    // The message being handled stays alive until its handling ends: a
    // callback that disconnects may still read it.
    m_current = nullptr;
    m_state = kNotConnected;
    // Game-server pushes are refused again until a new login is accepted.
    m_loginAccepted = false;
}

void KavrinMPLobby::Update()
{
    if (!m_connection)
        return;
    if (m_connection->isConnected()) {
        m_connection->receiveDataLen();
        // The limit is checked before the next message is handled, so once it has passed, an
        // answer received in this same call is no longer delivered. The comparison is strict:
        // exactly 18000 ms still waits.
        if (m_waiting && KV_API_ELAPSED(m_connection->getTimeOfLastLobbyRequest()) > kAnswerLimitMs) {
            m_waiting = false;
            // Taken before mpDisconnect resets m_state, which would otherwise turn every timeout
            // into 41. A login still unanswered counts as before login, since m_state is then
            // kEstablished.
            m_lastError = m_state > kEstablished ? 16434 : 41;
            mpDisconnect();
            m_requestKind = kNoRequest;
            m_observer->OnMPNetworkError(m_lastError);
            return;
        }
        mpProcessIncomingMessages();
        return;
    }
    if (m_connectRequest != 1 || m_connection->getConnectState() == ConnectionLobby::kConnected) {
        // Connected once and lost since, or never asked to connect.
        mpDisconnect();
        m_lastError = -2;
        m_observer->OnMPNetworkError(-2);
        return;
    }
    // connect() is tried again on each Update until it returns true. From then on the handshake
    // answer, message 2, is under the same time limit as a request.
    if (m_connection->connect()) {
        m_connection->setTimeOfLastLobbyRequest(KV_API_GET_TIME());
        m_waiting = true;
        m_connectRequest = 2;
        return;
    }
    // These two states mean the attempt is still open, so the next Update tries again. Any other
    // state ends the attempt with -2.
    if (m_connection->getConnectState() == ConnectionLobby::kConnecting || m_connection->getConnectState() == 0)
        return;
    m_connectRequest = 3;
    mpDisconnect();
    m_lastError = -2;
    m_observer->OnMPNetworkError(-2);
}

// build runs before this returns and only when the request is allowed, so lambdas may capture
// arguments by reference and may change state without checking the login first.
template <typename Build> void KavrinMPLobby::Send(int kind, Build build)
{
    if (!CanRequest())
        return;
    build();
    Requested(kind);
}

// A refusal is reported to the observer here, so callers just return.
bool KavrinMPLobby::CanRequest()
{
    if (m_state >= kLoggedIn && m_connection)
        return true;
    m_lastError = 50;
    m_observer->OnMPNetworkError(50);
    return false;
}

// Overwrites the kind of a request still unanswered. Example: a list request (11) followed by a
// lobby info request (13) leaves 13 awaited, so the list answer 14 is dropped by TakeAnswer while
// answer 23 is taken.
void KavrinMPLobby::Requested(int kind)
{
    m_lastError = -1;
    m_connection->setTimeOfLastLobbyRequest(KV_API_GET_TIME());
    m_waiting = true;
    m_requestKind = kind;
}

// Does not go through Send, because CanRequest demands the logged-in state that this request is
// meant to reach. The length is passed on as a short, so it must fit one. Answer 6 ends the
// request.
void KavrinMPLobby::mpSendLobbyLogin(long gameId, const char* user, int length, unsigned char flag)
{
    if (!m_connection)
        return;
    m_connection->sendLobbyLoginPackage(static_cast<int>(gameId), user, static_cast<short>(length), flag,
                                        TokenToSend());
    Requested(1);
}

std::string KavrinMPLobby::TokenToSend() const
{
    // The || binds tighter than the ?:, so the token is returned when either condition holds and
    // an empty string otherwise.
    return m_tls || KavrinIsLoopbackHost(m_host) ? m_sessionToken : std::string();
}

void KavrinMPLobby::mpSendLobbyLoginWithGameCenter(long gameId, const char* user, int length, unsigned char flag,
                                                   unsigned char second, const char* first, const char* other)
{
    if (!m_connection)
        return;
    m_connection->sendLobbyLoginPackageWithGameCenter(static_cast<int>(gameId), user, static_cast<short>(length),
                                                      flag, second, first, other, TokenToSend());
    Requested(1);
}

void KavrinMPLobby::mpSendCreateLobbyWithGameCenter(const char* roomName, unsigned char create, unsigned char closed,
                                                    int maxMembers, const char* roomData, int roomDataLength,
                                                    const char* playerParameter, int playerParameterLength,
                                                    const CLobbyParameterAndQuery* set,
                                                    const std::vector<std::string>& texts)
{
    // Shares kind 5, and so answer 12, with the plain create request; Dispatch does not tell the
    // two apart.
    Send(5, [&] {
        m_connection->sendCreateLobbyPackageWithGameCenter(roomName, create, closed, maxMembers, roomData, roomDataLength,
                                                           playerParameter, playerParameterLength, set, texts);
    });
}

void KavrinMPLobby::mpSendCreateLobby(const char* roomName, unsigned char create, unsigned char closed, int maxMembers,
                                      const char* roomData, int roomDataLength, const char* playerParameter,
                                      int playerParameterLength, const CLobbyParameterAndQuery* set)
{
    Send(5, [&] {
        m_connection->sendCreateLobbyPackage(roomName, create, closed, maxMembers, roomData, roomDataLength,
                                             playerParameter, playerParameterLength, set);
    });
}

void KavrinMPLobby::mpSendGetLobbyList(int userNumber, int offset, unsigned char count,
                                       const CLobbyParameterAndQuery* set, unsigned char kind)
{
    Send(11, [&] {
        // A count of 0 is sent as 1 and a negative offset as 0.
        m_connection->sendGetLobbyListPackage(userNumber, count == 0 ? 1 : count, offset < 0 ? 0 : offset, set, kind);
    });
}

void KavrinMPLobby::mpSendGetLobbyListWithGameParam(int userNumber, int offset, unsigned char count,
                                                    const CLobbyParameterAndQuery* set, unsigned char kind)
{
    // Has its own kind because its answer is message 97, while the plain list is answered by 14;
    // with the wrong kind the answer would be dropped.
    Send(19, [&] {
        m_connection->sendGetLobbyListPackageWithGameParam(userNumber, count == 0 ? 1 : count, offset < 0 ? 0 : offset,
                                                           set, kind);
    });
}

void KavrinMPLobby::mpSendGetLobbyForName(const char* name)
{
    Send(10, [&] { m_connection->sendGetLobbyForName(name); });
}

void KavrinMPLobby::mpSendGetLobbyForNameWithGameParam(const char* name)
{
    Send(18, [&] { m_connection->sendGetLobbyForNameWithGameParam(name); });
}

// Packs each name as a two-byte length, high byte first, followed by its bytes without a
// terminator: "Ann" becomes 00 03 41 6E 6E.
std::string KavrinMPLobby::FriendList(const KavrinUserFriend* friends, int& count)
{
    constexpr int kMostFriends = 30;
    constexpr size_t kLongestName = 127;
    // Null friends or a negative count give 0. With 40 friends, count is 30 and the loop runs from
    // index 29 down to 0, so the friends at 30 to 39 are not sent. The cap also keeps count within
    // the unsigned char it is later cast to.
    count = friends ? std::min(std::max(friends->GetFriendsCount(), 0), kMostFriends) : 0;
    std::string list;
    for (int i = count - 1; i >= 0; --i) {
        const char* name = friends->GetName(i);
        if (!name)
            continue;
        // Longer names are cut to 127 bytes, not refused.
        const size_t n = std::min(std::strlen(name), kLongestName);
        list.push_back(static_cast<char>(n >> 8));
        list.push_back(static_cast<char>(n & 0xFF));
        list.append(name, n);
    }
    return list;
}

void KavrinMPLobby::mpSendGetLobbyForFriend(int first, unsigned char second, int count, const char* list, int length)
{
    Send(12, [&] {
        m_connection->sendGetLobbyForFriend(first, second, static_cast<unsigned char>(count), list, length);
    });
}

void KavrinMPLobby::mpSendGetLobbyForFriend(int first, unsigned char second, const KavrinUserFriend* friends)
{
    int count = 0;
    const std::string list = FriendList(friends, count);
    // The pointer into list stays valid long enough because the package is built before this call
    // returns.
    mpSendGetLobbyForFriend(first, second, count, list.data(), static_cast<int>(list.size()));
}

void KavrinMPLobby::mpSendGetLobbyForFriendWithGameParam(int first, unsigned char second, int count,
                                                         const char* list, int length,
                                                         const CLobbyParameterAndQuery* set)
{
    Send(20, [&] {
        m_connection->sendGetLobbyForFriendWithGameParam(first, second, static_cast<unsigned char>(count), list, length,
                                                         set);
    });
}

void KavrinMPLobby::mpSendGetLobbyForFriendWithGameParam(int first, unsigned char second,
                                                         const KavrinUserFriend* friends,
                                                         const CLobbyParameterAndQuery* set)
{
    int count = 0;
    const std::string list = FriendList(friends, count);
    mpSendGetLobbyForFriendWithGameParam(first, second, count, list.data(), static_cast<int>(list.size()), set);
}

// Clearing m_waiting switches off the time limit in Update, so a match may take longer than 18000
// ms. m_autoMatch alone decides whether messages 57 and 76 are accepted.
void KavrinMPLobby::mpSendAutoMatchRequest(const char* first, int firstLength, const char* second, int secondLength,
                                           int value, int other, unsigned short last)
{
    if (!CanRequest())
        return;
    m_connection->sendAutoMatchPackage(first, firstLength, second, secondLength, value, other, last);
    m_lastError = -1;
    m_connection->setTimeOfLastLobbyRequest(KV_API_GET_TIME());
    m_autoMatch = true;
    m_waiting = false;
}

void KavrinMPLobby::mpSendCancelAutoMatchRequest()
{
    Send(17, [&] {
        // Flag and state change as soon as the cancel is sent, not when its answer 75 arrives, so
        // a 57 or 76 that comes in between is ignored. Being inside the lambda, they stay
        // untouched when the request is refused.
        m_autoMatch = false;
        m_state = kLoggedIn;
        m_connection->sendCancelAutoMatchPackage();
    });
}

void KavrinMPLobby::mpSendSetUserParameter(const char* data, int length)
{
    Send(7, [&] {
        // A length outside 0 to 32767 is sent as 0; a bare cast would turn 40000 into -25536.
        m_connection->sendSetUserParameter(data, length < 0 || length > 0x7FFF ? 0 : static_cast<short>(length));
    });
}

void KavrinMPLobby::mpSendJoinPredefinedLobby(const char* first, int firstLength, const char* second,
                                              int secondLength, int value, const std::map<int, std::string>& entries)
{
    // Uses the same kind as mpSendJoinLobby, so answer 16 is taken for either. Each map entry
    // becomes both a condition to match and a value to set, under the same key.
    Send(14, [&] {
        CLobbyParameterAndQuery conditions;
        CLobbyParameterAndQuery values;
        for (const auto& [key, text] : entries) {
            conditions.AddQueryCondition(key, kCompareEqual, text.c_str());
            values.SetParameterValue(key, text.c_str());
        }
        m_connection->sendJoinPredefinedLobbyPackage(first, firstLength, second, secondLength, value, &conditions,
                                                     &values);
    });
}

bool KavrinMPLobby::IsAcceptedGameServerHost(const std::string& host) const
{
    in_addr address{};
    // inet_pton takes only the full four-part form, so a short form such as "127.1" has to be
    // listed by name to pass. With no names configured, only addresses are accepted.
    if (inet_pton(AF_INET, host.c_str(), &address) == 1)
        return true;
    const auto same = [&](const std::string& name) {
        // The sizes must be compared first: std::equal gets no end for host and would read past it
        // if name were longer. The casts matter too, since tolower is undefined for negative char
        // values.
        return name.size() == host.size() &&
               std::equal(name.begin(), name.end(), host.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
               });
    };
    return std::any_of(m_gameServerHosts.begin(), m_gameServerHosts.end(), same);
}

// Decides whether message 50 reaches the observer. Both ports must be readable after the host, but
// their values are not judged here.
bool KavrinMPLobby::AcceptGameServerPush(const DataPacket& packet) const
{
    if (!m_loginAccepted)
        return false;
    // Read a copy: the observer reads the push itself from the start.
    DataPacketLobby copy(packet);
    unsigned char marker;
    // Two marker bytes and the message id are skipped to reach the host, the same steps Dispatch
    // has taken on the original packet.
    copy.getByte(marker);
    copy.getByte(marker);
    copy.GetMessageType();
    char* host = nullptr;
    short length = 0;
    short tcpPort = 0;
    short udpPort = 0;
    if (!copy.getShortLenString(host, length))
        return false;
    const std::string name(host, static_cast<size_t>(length));
    // The string from getShortLenString belongs to the caller, so it is copied into name and then
    // freed, before any of the checks can return.
    delete[] host;
    return name.find('\0') == std::string::npos && copy.getShort(tcpPort) && copy.getShort(udpPort) &&
           IsAcceptedGameServerHost(name);
}

void KavrinMPLobby::mpSendJoinLobby(int roomId, unsigned char join, const char* playerParameter, int length)
{
    Send(14, [&] { m_connection->sendJoinLobbyPackage(roomId, join, playerParameter, length); });
}

void KavrinMPLobby::mpSendLeaveLobby()
{
    Send(3, [&] { m_connection->sendLeaveLobbyPackage(); });
}

void KavrinMPLobby::mpSendGetLobbyInfo(int roomId)
{
    Send(13, [&] { m_connection->sendGetLobbyInfo(roomId); });
}

void KavrinMPLobby::mpSendKickOut(const char* name)
{
    Send(6, [&] { m_connection->sendKickOutPackage(name); });
}

void KavrinMPLobby::mpSendSetGameParameter(const char* data, int length, const CLobbyParameterAndQuery* set)
{
    Send(8, [&] {
        m_connection->sendSetGameParameter(data, length < 0 || length > 0x7FFF ? 0 : static_cast<short>(length), set);
    });
}

void KavrinMPLobby::mpSendSetPlayerStatus(unsigned char status)
{
    Send(4, [&] { m_connection->sendSetPlayerStatusPackage(status); });
}

void KavrinMPLobby::mpSendLaunchLobbyGame()
{
    Send(9, [&] { m_connection->sendLunchLobbyGamePackage(); });
}

void KavrinMPLobby::mpSendRejoinLobby(int roomId)
{
    Send(15, [&] { m_connection->sendRejoinLobbyPackage(roomId); });
}

void KavrinMPLobby::mpSendGetPlayerCounter()
{
    Send(2, [&] { m_connection->sendGetPlayerCounter(); });
}

// Copies by length, so zero bytes inside the body are kept in m_errorText, although c_str()
// readers stop at the first one. The text is empty when no message is being handled.
void KavrinMPLobby::setErrMsg()
{
    const char* body = m_current ? m_current->getMessageBody() : nullptr;
    m_errorText.assign(body ? body : "", body ? static_cast<size_t>(m_current->getMessageLen()) : 0);
}

// An expectedKind of -1 accepts the answer whatever is awaited. The request is closed before the
// result code is read, so a truncated answer ends the waiting as well.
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
    // Ownership of the packet passes to mpProcessMessage. Further queued messages wait for later
    // Update calls.
    if (DataPacket* next = m_connection->getNextIncomingPacket())
        mpProcessMessage(next);
}

void KavrinMPLobby::mpProcessMessage(DataPacket* packet)
{
    // Ownership is taken before anything can return, so the packet is deleted on every path and
    // outlives the callbacks, even when one of them disconnects and clears m_current.
    const std::unique_ptr<DataPacket> owned(packet);
    if (!owned)
        return;
    m_current = packet;
    Dispatch(packet);
    m_current = nullptr;
}

// Handshake, disconnect, push and auto-match messages are treated in the first switch; the rest go
// through the answer table. Ids found in neither are ignored.
void KavrinMPLobby::Dispatch(DataPacket* p)
{
    unsigned char marker;
    p->getByte(marker);
    p->getByte(marker);
    const int id = p->GetMessageType();
    if (!m_connection)
        return; // nothing was asked for

    // Answers with a result code: (id, awaited kind, state before the code).
    struct Answer
    {
        int id;
        int kind;
    };
    // Each entry pairs an answer id with the request kind it closes: {14, 11} means message 14
    // counts only while kind 11 is awaited. A new request kind needs an entry here, or its answer
    // is ignored and the request times out.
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
        // The ping starts once per connection, and only for an address given to the constructor; a
        // host taken from the configuration is not pinged. Only the host matters here, so the
        // result of SplitAddress is not needed.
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
        // A message 4 that was not asked for by mpSendDisconnect is ignored.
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
        // A readable value is not used; only an unreadable one is reported.
        if (!p->getInt(value)) {
            m_lastError = 40;
            m_observer->OnMPNetworkError(40);
        }
        return;
    }
    case 17: case 18: case 21: case 32: case 35: case 38: case 41: case 47: case 80:
        m_observer->OnMPProcessPushMessages(p, id);
        return;
    // 51: the room's launch failed (its code and the lobby's sentence):
    // refused, told to the master's room mates, or given up after the game
    // server's address, told to every member. The room is not launched.
    case 51:
        if (m_state == kLaunched)
            m_state = kInRoom;
        m_observer->OnMPProcessPushMessages(p, id);
        return;
    case 44:
        m_state = kLaunched;
        m_observer->OnMPProcessPushMessages(p, id);
        return;
    case 50:
        // The check works on a copy, so the observer still finds p positioned at the host. A
        // refused push changes neither the state nor m_lastError.
        if (!AcceptGameServerPush(*p))
            return;
        m_lastError = 0;
        m_observer->OnMPProcessPushMessages(p, id);
        return;
    case 57: {
        if (!m_autoMatch)
            return;
        int code = 0;
        p->getInt(code); // a missing code counts as 0
        // 0 and 16433 both mean a room was joined; the code is passed on so the observer can tell
        // them apart. Other codes leave the state as it was.
        if (code == 0 || code == kAutoMatchJoined) {
            m_state = kInRoom;
            m_lastError = code;
            m_observer->OnMPAutoMatchRequeset(code);
            return;
        }
        setErrMsg();
        m_lastError = code;
        m_observer->OnMPFunctionError(m_errorText.c_str(), code);
        return;
    }
    case 76:
        if (!m_autoMatch)
            return;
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
        // The state moves on before the result code is read, so kLoggedIn shows only that the
        // login was answered. m_loginAccepted, set further down on code 0, is what
        // AcceptGameServerPush relies on.
        if (id == 6)
            m_state = kLoggedIn;
        if (id == 12) {
            m_state = kInRoom;
            m_master = true;
        }
        // Also moves the packet past the code, which is where the observer starts reading on
        // success.
        if (!p->getInt(code)) {
            m_lastError = 40;
            m_observer->OnMPNetworkError(40);
            return;
        }
        if (code != 0) {
            setErrMsg();
            m_lastError = code;
            m_observer->OnMPFunctionError(m_errorText.c_str(), code);
            return;
        }
        // Set before the callback: an observer that sends its next request from there sets -1,
        // which must not be overwritten afterwards.
        m_lastError = 0;
        switch (id) {
        case 6:
            m_loginAccepted = true;
            m_observer->OnMPLoginSuccess(p);
            break;
        case 12: m_observer->OnMPCreateSessionSuccess(p); break;
        // All six list requests report through one callback, which gets no id to tell them apart.
        case 14: case 53: case 55: case 97: case 98: case 100: m_observer->OnMPListSessionSuccess(p); break;
        case 16:
            // State and master flag change before the callback, so an observer asking mpIsInRoom
            // or mpIsMaster there gets the new values.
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
        // The id tells the observer what was set: 34 answers the game parameter request, 37 the
        // user parameter and 40 the player status.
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
