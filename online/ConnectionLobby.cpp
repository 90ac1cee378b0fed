/*
 * Runs the client end of a lobby connection: length-prefixed messages over one socket, moved
 * forward by repeated calls that do as much as the socket allows and return. The caller repeats
 * connect() until it returns true, then keeps calling receiveDataLen(), which flushes waiting
 * output and reads input in two steps. Request methods build a packet and pass it to
 * sendRequest(), which packs it, keeps a copy for sendRetryData() and queues it for sendData().
 * Complete incoming messages wait in a second list until getNextIncomingPacket() hands them over.
 * Queued packets belong to this object, and a broken line ends in disconnect(), which drops the
 * socket and both queues.
 */
#include "online/ConnectionLobby.h"

#include "online/KvApi.h"

#include <algorithm>
#include <cstring>

// A null host is stored as an empty string, since std::string cannot be built from null; m_hasHost
// remembers the difference so that connect() can refuse it. The socket may also be null, which
// connect() turns into kFailed.
ConnectionLobby::ConnectionLobby(const char* host, int port, const KavrinTlsSettings& tls)
    : m_socket(KavrinSocketFactory::GetSocket(host, port, nullptr)), m_host(host ? host : ""), m_hasHost(host != nullptr),
      m_port(port)
{
    if (m_socket)
        m_socket->SetTarget(m_host, port, tls);
}

// Frees packets still queued in either direction. Those already taken with getNextIncomingPacket()
// are the caller's to delete.
ConnectionLobby::~ConnectionLobby()
{
    disconnect();
}

// The first call only creates the socket and returns false even when that works; later calls poll
// the attempt. True comes back once, on the call that completes the connection, so false can mean
// still waiting, failed or already connected, and m_connectState tells which.
bool ConnectionLobby::connect()
{
    if (m_connectState == kNotStarted) {
        if (!m_hasHost || m_port == 0 || !m_socket) {
            m_connectState = kFailed;
            return false;
        }
        m_connectState = m_socket->CreateSocket() ? kConnecting : kFailed;
        return false;
    }
    if (m_connectState != kConnecting || !m_socket)
        return false;
    if (m_socket->ConnectByName(m_host.c_str(), 0)) {
        // Must be set before the first packet is queued, because addOutgoingPacket() deletes
        // packets while this is false.
        m_connected = true;
        sendEstablishConnectionPackage();
        receiveDataLen();
        // Starts the keep-alive clock at the moment of connection, even if the first packet is
        // still waiting in the queue.
        m_timeOfLastSend = KV_API_GET_TIME();
        m_connectState = kConnected;
        return true;
    }
    // Idle and in progress both mean try again later. Any other value is final, as connect() never
    // leaves kFailed.
    const int progress = m_socket->GetConnectProgress();
    if (progress != KavrinSocket::kIdle && progress != KavrinSocket::kInProgress)
        m_connectState = kFailed;
    return false;
}

// The next pointer is read before each delete, since the link lives inside the packet being freed.
void ConnectionLobby::clearQueues()
{
    for (DataPacket* p = m_outHead; p;) {
        DataPacket* next = p->getNextPacket();
        delete p;
        p = next;
    }
    for (DataPacket* p = m_inHead; p;) {
        DataPacket* next = p->getNextPacket();
        delete p;
        p = next;
    }
    m_outHead = m_outTail = m_inHead = m_inTail = nullptr;
    // The offset belongs to the head just freed; left over, it would cut the start off the next
    // packet sent.
    m_headSent = 0;
}

// Releases the socket for good: m_socket is null afterwards, so a later connect() returns false.
// The retry copy and a half-read message go too. A second call finds nothing left to release.
void ConnectionLobby::disconnect()
{
    m_connected = false;
    if (m_socket) {
        m_socket->CloseSocket();
        m_socket.reset();
    }
    m_retry.reset();
    clearQueues();
    std::memset(m_receive, 0, sizeof m_receive);
    m_received = m_needed = m_step = 0;
    m_timeOfLastSend = 0;
    m_timeOfLastRequest = 0;
}

// Takes ownership in every case: the packet is deleted here when not connected, otherwise after
// sending or in clearQueues(). The sendData() call at the end may free it at once, so the caller
// must not touch it afterwards.
void ConnectionLobby::addOutgoingPacket(DataPacket* packet)
{
    if (!packet)
        return;
    packet->setNextPacket(nullptr);
    if (!m_connected) {
        delete packet;
        return;
    }
    if (!m_outHead) {
        m_outHead = m_outTail = packet;
    } else {
        m_outTail->setNextPacket(packet);
        m_outTail = packet;
    }
    sendData();
}

void ConnectionLobby::addIncomingPacket(DataPacket* packet)
{
    if (!packet)
        return;
    packet->setNextPacket(nullptr);
    if (!m_inHead)
        m_inHead = m_inTail = packet;
    else {
        m_inTail->setNextPacket(packet);
        m_inTail = packet;
    }
}

// Passes ownership to the caller, or returns null when nothing waits. The tail is cleared with the
// last packet so that it does not point at one the caller may delete, and the link is cut so that
// the packet stands alone.
DataPacket* ConnectionLobby::getNextIncomingPacket()
{
    DataPacket* head = m_inHead;
    if (!head)
        return nullptr;
    m_inHead = head->getNextPacket();
    if (!m_inHead)
        m_inTail = nullptr;
    head->setNextPacket(nullptr);
    return head;
}

// Walks the list, so a head that is partly sent still counts as one.
int ConnectionLobby::outgoingCount() const
{
    int n = 0;
    for (DataPacket* p = m_outHead; p; p = p->getNextPacket())
        ++n;
    return n;
}

// Sends from the head until the queue is empty or the socket takes no more. m_headSent carries a
// partial write over to the next call: if 6 bytes of a 10-byte packet go out, the next call starts
// at offset 6 with 4 to send.
void ConnectionLobby::sendData()
{
    while (m_outHead) {
        if (!m_connected || !m_socket) {
            disconnect();
            return;
        }
        // A negative result also just waits here; only a negative Send() breaks the line.
        if (m_socket->Select(1) <= 0)
            return; // not writable yet: the head stays, a later call retries
        const int length = m_outHead->getMessageLen();
        const int sent = m_socket->Send(m_outHead->getMessageBody() + m_headSent, length - m_headSent);
        if (sent < 0) {
            disconnect();
            return;
        }
        if (sent == 0)
            return;
        // Refreshed by partial writes too, so keep-alive timing follows bytes sent, not whole
        // packets.
        m_timeOfLastSend = KV_API_GET_TIME();
        m_headSent += sent;
        if (m_headSent < length)
            return; // the remainder goes on a later call
        DataPacket* done = m_outHead;
        m_outHead = done->getNextPacket();
        if (!m_outHead)
            m_outTail = nullptr;
        m_headSent = 0;
        delete done;
    }
}

// Reads at most once per call: step 0 collects the two-byte length, step 1 the body, so a message
// needs at least two calls. Waiting output is flushed first, which gives packets held back by a
// busy socket their next chance.
void ConnectionLobby::receiveDataLen()
{
    if (m_outHead)
        sendData();
    // Checked after the flush because sendData() may have disconnected and released the socket.
    if (!m_connected || !m_socket)
        return;
    if (m_step == 0) {
        m_needed = 2;
        // Cleared only when nothing has been read yet. If the length arrived split, its first byte
        // is already in the buffer and must stay.
        if (m_received == 0)
            std::memset(m_receive, 0, sizeof m_receive);
    }
    if (m_socket->Select(0) < 0 || !m_socket->IsReadyForRW())
        return;
    // Asks only for the bytes still missing, so a read never runs into the next message.
    const int got = m_socket->Recv(m_receive + m_received, m_needed - m_received);
    if (got == KavrinSocket::kRecvAgain)
        return;
    if (got <= 0) {
        // 0: the server closed the line; -1: the line broke.
        disconnect();
        return;
    }
    m_received += got;
    if (m_received < m_needed)
        return;
    if (m_step == 0) {
        // High byte first: 0x01 0x2C gives 300. The casts keep bytes from 0x80 up from turning
        // negative where char is signed.
        const int length = (static_cast<uint8_t>(m_receive[0]) << 8) | static_cast<uint8_t>(m_receive[1]);
        // Checked before the body is read, so a length out of range never becomes a read size. The
        // stream has no other marker to find the next message by, so the line is dropped.
        if (length > kMaxBody || length < kMinBody) {
            disconnect();
            return;
        }
        // The body is read over the length bytes, from the start of the buffer.
        m_needed = length;
        m_received = 0;
        m_step = 1;
        return;
    }
    auto* packet = new DataPacketLobby();
    packet->setMessageBody(m_receive, m_needed);
    addIncomingPacket(packet);
    // Clears only the first 128 bytes; step 0 of the next message clears the whole buffer before
    // reading.
    std::memset(m_receive, 0, 128);
    m_received = m_needed = m_step = 0;
}

// Starts reading afresh at a length prefix and queues message 1 with a random number. It bypasses
// sendRequest(), so no retry copy is kept.
void ConnectionLobby::sendEstablishConnectionPackage()
{
    m_received = m_needed = m_step = 0;
    auto* packet = new DataPacketLobby();
    packet->InitMessage(1);
    packet->addInt(KV_API_GET_RANDOM(nullptr));
    packet->packMessage();
    addOutgoingPacket(packet);
    m_timeOfLastRequest = KV_API_GET_TIME();
    m_timeOfLastLobbyRequest = m_timeOfLastRequest;
}

// Like the establishing message, this leaves the saved retry packet alone; only the request timer
// restarts.
void ConnectionLobby::sendFinishConnectionPackage()
{
    auto* packet = new DataPacketLobby();
    packet->InitMessage(3);
    packet->addInt(KV_API_GET_RANDOM(nullptr));
    packet->packMessage();
    addOutgoingPacket(packet);
    m_timeOfLastRequest = KV_API_GET_TIME();
}

// True means the quiet time had run out, not that bytes have left; a quiet time of exactly
// kKeepAliveMs still returns false. The clock restarts in sendData() when bytes go out. The packet
// skips sendRequest(), so it does not replace the saved request.
bool ConnectionLobby::keepConnectionAlive()
{
    const int quiet = KV_API_ELAPSED(m_timeOfLastSend);
    if (quiet <= kKeepAliveMs)
        return false;
    auto* packet = new DataPacketLobby();
    packet->InitMessage(9);
    packet->packMessage();
    addOutgoingPacket(packet);
    return true;
}

// Holds a separate copy because the queue deletes the original once it is sent. Only the latest
// request is kept; null just clears the slot. The request timer restarts either way.
void ConnectionLobby::saveRetryData(const DataPacket* packet)
{
    m_retry.reset();
    if (packet)
        m_retry = std::make_unique<DataPacketLobby>(*packet);
    m_timeOfLastRequest = KV_API_GET_TIME();
}

// Queues a copy of the copy, as the queue frees what it sends, so m_retry stays for further tries.
// sendRequest() saves after packing, so nothing is packed again here.
void ConnectionLobby::sendRetryData()
{
    if (m_retry)
        addOutgoingPacket(new DataPacketLobby(*m_retry));
    m_timeOfLastRequest = KV_API_GET_TIME();
}

// The order matters: packing comes first so that the saved copy is ready to send, and saving comes
// before queueing because addOutgoingPacket() may delete the packet. The packet must not be null.
void ConnectionLobby::sendRequest(DataPacketLobby* packet)
{
    packet->packMessage();
    saveRetryData(packet);
    addOutgoingPacket(packet);
}

// Always writes something: a null set, an empty block or one above 32767 bytes becomes a single
// zero byte, which keeps the field's place. The limit is the largest value a short holds; 40000
// would turn into -25536.
void ConnectionLobby::addParameterBlock(DataPacketLobby& packet, const CLobbyParameterAndQuery* set)
{
    const std::vector<char> block = set ? set->PackParameter() : std::vector<char>{};
    if (!block.empty() && block.size() <= 0x7FFF)
        packet.addQueryString(block.data(), static_cast<short>(block.size()));
    else
        packet.addByte(0);
}

namespace {
// Lengths outside the range of a short become 0 rather than being cut to the limit: 32767 stays,
// while 40000 and -1 both give 0.
short BlobLength(int length)
{
    return length < 0 || length > 0x7FFF ? 0 : static_cast<short>(length);
}
} // namespace

// Null, empty and overlong texts add nothing at all, not even a zero length, unlike
// addParameterBlock().
void ConnectionLobby::addText(DataPacketLobby& packet, const char* text)
{
    const size_t n = text ? std::strlen(text) : 0;
    if (n > 0 && n <= 0x7FFF)
        packet.addShortLenString(text, static_cast<short>(n));
}

// Builds the fields both create requests share and returns the packet unpacked, so the caller can
// append more before sendRequest() packs it and takes it over.
DataPacketLobby* ConnectionLobby::createPacket(int id, const char* roomName, unsigned char create,
                                              unsigned char closed, int maxMembers, const char* roomData,
                                              int roomDataLength, const char* playerParameter,
                                              int playerParameterLength, const CLobbyParameterAndQuery* set)
{
    auto* p = new DataPacketLobby();
    p->InitMessage(id);
    addText(*p, roomName);
    p->addByte(create);
    p->addByte(closed);
    p->addShort(static_cast<short>(maxMembers));
    p->addBlob(roomData, BlobLength(roomDataLength));
    p->addBlob(playerParameter, BlobLength(playerParameterLength));
    addParameterBlock(*p, set);
    return p;
}

void ConnectionLobby::sendCreateLobbyPackage(const char* roomName, unsigned char create, unsigned char closed,
                                             int maxMembers, const char* roomData, int roomDataLength,
                                             const char* playerParameter, int playerParameterLength,
                                             const CLobbyParameterAndQuery* set)
{
    sendRequest(createPacket(11, roomName, create, closed, maxMembers, roomData, roomDataLength, playerParameter,
                             playerParameterLength, set));
}

// Uses the same message id, 11, as the plain form; only the counted texts at the end differ.
void ConnectionLobby::sendCreateLobbyPackageWithGameCenter(const char* roomName, unsigned char create,
                                                           unsigned char closed, int maxMembers, const char* roomData,
                                                           int roomDataLength, const char* playerParameter,
                                                           int playerParameterLength,
                                                           const CLobbyParameterAndQuery* set,
                                                           const std::vector<std::string>& texts)
{
    DataPacketLobby* p = createPacket(11, roomName, create, closed, maxMembers, roomData, roomDataLength,
                                      playerParameter, playerParameterLength, set);
    // The count is one byte: at most 255 texts go.
    const size_t count = std::min<size_t>(texts.size(), 255);
    // Without the cap, 300 texts would be announced as 44, the low byte of 300.
    p->addByte(static_cast<unsigned char>(count));
    for (size_t i = 0; i < count; ++i)
        addText(*p, texts[i].c_str());
    sendRequest(p);
}

void ConnectionLobby::sendSetGameParameter(const char* blob, short length, const CLobbyParameterAndQuery* set)
{
    auto* p = new DataPacketLobby();
    p->InitMessage(33);
    p->addBlob(blob, length);
    // Here the block goes only when the set packs to something.
    const std::vector<char> block = set ? set->PackParameter() : std::vector<char>{};
    if (!block.empty() && block.size() <= 0x7FFF)
        p->addQueryString(block.data(), static_cast<short>(block.size()));
    sendRequest(p);
}

// Conditions go before values. Each block is at least one byte, so an empty first block still
// holds its place and the second is not read as the first.
void ConnectionLobby::sendJoinPredefinedLobbyPackage(const char* first, int firstLength, const char* second,
                                                     int secondLength, int value,
                                                     const CLobbyParameterAndQuery* conditions,
                                                     const CLobbyParameterAndQuery* values)
{
    auto* p = new DataPacketLobby();
    p->InitMessage(103);
    p->addBlob(first, BlobLength(firstLength));
    p->addBlob(second, BlobLength(secondLength));
    p->addShort(static_cast<short>(value));
    addParameterBlock(*p, conditions);
    addParameterBlock(*p, values);
    sendRequest(p);
}

// An empty token adds no field. Both login packets put it last, so leaving it out shifts nothing
// behind it.
void ConnectionLobby::addSessionToken(DataPacketLobby& packet, const std::string& token)
{
    if (!token.empty() && token.size() <= 0x7FFF)
        packet.addShortLenString(token.data(), static_cast<short>(token.size()));
}

void ConnectionLobby::sendLobbyLoginPackage(int gameId, const char* user, short length, unsigned char flag,
                                            const std::string& token)
{
    auto* p = new DataPacketLobby();
    p->InitMessage(5);
    p->addInt(gameId);
    p->addShortLenString(user, length);
    p->addByte(flag);
    addSessionToken(*p, token);
    sendRequest(p);
}

// Shares message id 5 with the plain login; the extra byte and the two texts sit between the flag
// and the token.
void ConnectionLobby::sendLobbyLoginPackageWithGameCenter(int gameId, const char* user, short length,
                                                          unsigned char flag, unsigned char second, const char* first,
                                                          const char* other, const std::string& token)
{
    auto* p = new DataPacketLobby();
    p->InitMessage(5);
    p->addInt(gameId);
    p->addShortLenString(user, length);
    p->addByte(flag);
    p->addByte(second);
    addText(*p, first);
    addText(*p, other);
    addSessionToken(*p, token);
    sendRequest(p);
}

// Shared by requests 13 and 96, which differ only in their id. The kind byte follows the parameter
// block, whose length varies.
DataPacketLobby* ConnectionLobby::listPacket(int id, int userNumber, unsigned char count, int offset,
                                            const CLobbyParameterAndQuery* set, unsigned char kind)
{
    auto* p = new DataPacketLobby();
    p->InitMessage(id);
    p->addInt(userNumber);
    p->addByte(count);
    p->addInt(offset);
    addParameterBlock(*p, set);
    p->addByte(kind);
    return p;
}

void ConnectionLobby::sendGetLobbyListPackage(int userNumber, unsigned char count, int offset,
                                              const CLobbyParameterAndQuery* set, unsigned char kind)
{
    sendRequest(listPacket(13, userNumber, count, offset, set, kind));
}

void ConnectionLobby::sendGetLobbyListPackageWithGameParam(int userNumber, unsigned char count, int offset,
                                                           const CLobbyParameterAndQuery* set, unsigned char kind)
{
    sendRequest(listPacket(96, userNumber, count, offset, set, kind));
}

// Starts with the same int, byte, int layout as listPacket(), here all zero, followed by the name.
DataPacketLobby* ConnectionLobby::byNamePacket(int id, const char* name)
{
    auto* p = new DataPacketLobby();
    p->InitMessage(id);
    p->addInt(0);
    p->addByte(0);
    p->addInt(0);
    const size_t n = name ? std::strlen(name) : 0;
    // Capping at 0x8000 keeps the cast to int in range while staying one above the limit, so an
    // overlong name still ends as 0: 50000 becomes 32768, and BlobLength() turns that into 0.
    p->addBlob(name, BlobLength(static_cast<int>(std::min<size_t>(n, 0x8000))));
    return p;
}

void ConnectionLobby::sendGetLobbyForName(const char* name)
{
    sendRequest(byNamePacket(52, name));
}

void ConnectionLobby::sendGetLobbyForNameWithGameParam(const char* name)
{
    sendRequest(byNamePacket(97, name));
}

// The count is written twice, before and after the zero int and the second byte. The list is left
// out when its length is outside 1 to 32767; otherwise it must point at that many bytes.
DataPacketLobby* ConnectionLobby::byFriendPacket(int id, int first, unsigned char second, unsigned char count,
                                                const char* list, int length)
{
    auto* p = new DataPacketLobby();
    p->InitMessage(id);
    p->addInt(first);
    p->addByte(count);
    p->addInt(0);
    p->addByte(second);
    p->addByte(count);
    if (length > 0 && length <= 0x7FFF)
        p->addQueryString(list, static_cast<short>(length));
    return p;
}

void ConnectionLobby::sendGetLobbyForFriend(int first, unsigned char second, unsigned char count, const char* list,
                                            int length)
{
    sendRequest(byFriendPacket(54, first, second, count, list, length));
}

void ConnectionLobby::sendGetLobbyForFriendWithGameParam(int first, unsigned char second, unsigned char count,
                                                         const char* list, int length,
                                                         const CLobbyParameterAndQuery* set)
{
    DataPacketLobby* p = byFriendPacket(99, first, second, count, list, length);
    // Follows the friend list and always adds at least a zero byte, even for a null set.
    addParameterBlock(*p, set);
    sendRequest(p);
}

void ConnectionLobby::sendSetUserParameter(const char* blob, short length)
{
    auto* p = new DataPacketLobby();
    p->InitMessage(36);
    p->addBlob(blob, length);
    sendRequest(p);
}

void ConnectionLobby::sendAutoMatchPackage(const char* first, int firstLength, const char* second, int secondLength,
                                           int value, int other, unsigned short last)
{
    auto* p = new DataPacketLobby();
    p->InitMessage(56);
    p->addBlob(first, BlobLength(firstLength));
    p->addShort(-1);
    p->addShort(-1);
    p->addBlob(second, BlobLength(secondLength));
    p->addInt(value);
    p->addInt(other);
    // The cast keeps the 16 bits as they are: 65535 is passed as -1, which has the same bit
    // pattern.
    p->addShort(static_cast<short>(last));
    sendRequest(p);
}

void ConnectionLobby::sendJoinLobbyPackage(int roomId, unsigned char join, const char* blob, int length)
{
    auto* p = new DataPacketLobby();
    p->InitMessage(15);
    p->addInt(roomId);
    p->addByte(join);
    // The length arrives as an int here, so it goes through BlobLength(), and a value out of range
    // is sent as 0.
    p->addBlob(blob, BlobLength(length));
    sendRequest(p);
}

namespace {
// Returns a packet with only its id set, not yet packed, so callers can add fields. For several
// requests below the id alone is the whole message.
DataPacketLobby* Bare(int id)
{
    auto* p = new DataPacketLobby();
    p->InitMessage(id);
    return p;
}
} // namespace

// Going through sendRequest(), this replaces an earlier saved request such as a join, so a retry
// repeats the leave.
void ConnectionLobby::sendLeaveLobbyPackage()
{
    sendRequest(Bare(19));
}

void ConnectionLobby::sendGetLobbyInfo(int roomId)
{
    auto* p = Bare(22);
    p->addInt(roomId);
    sendRequest(p);
}

// With a null or empty name, addText() adds nothing and the packet carries only its id.
void ConnectionLobby::sendKickOutPackage(const char* name)
{
    auto* p = Bare(24);
    addText(*p, name);
    sendRequest(p);
}

void ConnectionLobby::sendSetPlayerStatusPackage(unsigned char status)
{
    auto* p = Bare(39);
    p->addByte(status);
    sendRequest(p);
}

void ConnectionLobby::sendLunchLobbyGamePackage()
{
    sendRequest(Bare(42));
}

void ConnectionLobby::sendRejoinLobbyPackage(int roomId)
{
    auto* p = Bare(45);
    p->addInt(roomId);
    sendRequest(p);
}

void ConnectionLobby::sendCancelAutoMatchPackage()
{
    sendRequest(Bare(74));
}

void ConnectionLobby::sendGetPlayerCounter()
{
    sendRequest(Bare(101));
}
