/*
 * Runs the link to one room member from handshake to closing, and keeps the timestamped samples
 * behind its statistics. Connect and Accept only start a handshake. Update has to be called
 * regularly: it repeats the control messages, notices that the peer's id has been confirmed, sends
 * keep-alives and ends links that stay silent. The process methods record what the peer answered
 * and leave the change to connected to the next Update. Connecting, lag and closing are reported
 * as events queued at the connection manager.
 */
#include "netlib/CConnection.h"

#include "netlib/CConnectionManager.h"
#include "netlib/COnline.h"
#include "netlib/CTransportManager.h"
#include "netlib/IRoomMatching.h"

namespace netlib
{
namespace
{

// Shared by every connection, like the sequence numbers they guard.
int32_t s_pingSequence = 0;
// The highest sequence number accepted so far. An echo with a lower one is late and gives no
// sample.
int32_t s_lastPingSequence = 0;

// Samples of statistics 0 to 3 are summed, the others averaged, each over
// its own window in milliseconds.
constexpr uint64_t kMergeWindows[CONNECTION_STATISTIC_COUNT] = {1000, 1000, 1000, 1000, 5000, 1000, 1000, 1000, 30000};

} // namespace

template <typename T> uint64_t CDataStats<T>::Now()
{
    return GetOnline()->GetAbsoluteTime();
}

template <typename T> void CDataStats<T>::AddData(T value, uint64_t stamp)
{
    m_lock.LockWrite();
    // A multimap keeps samples that share a millisecond, and its order by stamp makes begin() the
    // oldest. A limit of 0 means no limit.
    m_samples.emplace(stamp, value);
    while (m_maxSamples != 0 && m_samples.size() > m_maxSamples)
    {
        m_samples.erase(m_samples.begin());
    }
    m_lock.UnlockWrite();
}

template <typename T> void CDataStats<T>::Window(uint64_t window, int64_t& sum, int64_t& count)
{
    sum = 0;
    count = 0;
    const uint64_t now = Now();
    m_lock.LockRead();
    for (auto sample = m_samples.rbegin(); sample != m_samples.rend(); ++sample)
    {
        // A sample stamped on the other thread after now was read is new.
        if (now > sample->first && now - sample->first > window)
        {
            // Stamps only get older from here, so the walk can end. With now at 10000 and a window
            // of 1000, a sample of 9000 still counts and one of 8999 stops the loop.
            break;
        }
        sum += sample->second;
        ++count;
    }
    m_lock.UnlockRead();
}

template <typename T> T CDataStats<T>::Mean(uint64_t window)
{
    int64_t sum = 0;
    int64_t count = 0;
    Window(window, sum, count);
    return count == 0 ? T(0) : T(sum / count);
}

template <typename T> size_t CDataStats<T>::Size()
{
    m_lock.LockRead();
    size_t size = m_samples.size();
    m_lock.UnlockRead();
    return size;
}

// The member templates are defined in this source file, so another sample type needs its own line
// here before other files can link to it.
template class CDataStats<int32_t>;

uint64_t CConnection::Now()
{
    return GetOnline()->GetAbsoluteTime();
}

// Without this the stamps would be 0 on a new link, and the first Update would measure silence
// since the start of the clock.
void CConnection::StampAll(uint64_t now)
{
    m_lastRecvTime = now;
    m_lastSendTime = now;
    m_lastKeepAliveTime = now;
    m_lastUpdateTime = now;
    m_lagTime = now;
}

namespace
{

// Milliseconds from then to now, negative when then lies ahead (a stamp
// taken on the other thread after now was read).
int64_t Since(uint64_t now, uint64_t then)
{
    return int64_t(now - then);
}

} // namespace

CConnection::~CConnection()
{
    // Destroying a link that is still open tells the peer and queues the disconnected event. In a
    // destructor the call reaches this class's Disconnect, not an override in a derived class.
    Disconnect();
}

bool CConnection::IsHandshaking() const
{
    return m_state == STATE_CONNECTING || m_state == STATE_ACCEPTING;
}

void CConnection::EnterHandshake(int32_t state)
{
    if (!IsHandshaking())
    {
        m_handshakeStart = Now();
    }
    m_state = state;
}

int32_t CConnection::HandshakeLimit() const
{
    return m_timeout > 0 ? m_timeout : kDefaultTimeout;
}

int32_t CConnection::Connect(int32_t memberId, const CNetworkId& id)
{
    m_memberId = memberId;
    m_peerId = id;
    EnterHandshake(STATE_CONNECTING);
    CTransportManager* transports = GetTransportMgr();
    // A failed result is returned, but the state stays connecting: Update goes on sending requests
    // until the handshake limit ends the attempt.
    int32_t result = transports ? transports->Connect(id) : -1;
    m_key = transports ? NetworkIdFullKey(transports->GetListenNetworkId(0)) : 0;
    StampAll(Now());
    return result;
}

int32_t CConnection::Accept(int32_t memberId, const CNetworkId& sender, uint64_t key)
{
    m_memberId = memberId;
    MergeNetworkId(m_peerId, sender);
    // A request repeated while the handshake runs does not restart its clock.
    EnterHandshake(STATE_ACCEPTING);
    if (CTransportManager* transports = GetTransportMgr())
    {
        transports->Connect(sender);
    }
    m_key = key;
    // This counts as a send too, so Update repeats the response below only after more than 62 ms.
    StampAll(Now());
    SendConnectResponse();
    return 0;
}

void CConnection::Update()
{
    uint64_t now = Now();
    uint64_t lastRecv = m_lastRecvTime;
    if (Since(now, m_lastSendTime) > kRequestInterval)
    {
        if (m_state == STATE_CONNECTING)
        {
            SendConnectRequest();
        }
        else if (m_state == STATE_ACCEPTING)
        {
            // At the pace of requests, not on every update: a peer that
            // never confirms is not flooded with answers.
            m_lastSendTime = now;
            SendConnectResponse();
        }
    }
    SendKeepAlive(now);
    CheckForLag(now);
    // The process methods merge the sender into m_confirmedId, and the link is up once its full
    // key equals that of the peer asked for.
    if ((m_state == STATE_CONNECTING || m_state == STATE_ACCEPTING) &&
        NetworkIdFullKey(m_peerId) == NetworkIdFullKey(m_confirmedId))
    {
        CConnectionManager::QueueEvent(CConnectionManager::EVENT_CONNECTED, m_memberId);
        m_state = STATE_CONNECTED;
    }
    // Measures silence up to the previous update, not up to now, so a long pause between two
    // updates is not blamed on the peer at once. With the last packet at 9990, the previous update
    // at 10000 and this one at 40000, the silence is 10 ms. The peer's packets then have until the
    // next update to be counted.
    if (m_state == STATE_CONNECTED && m_timeout > 0 && Since(m_lastUpdateTime, lastRecv) > m_timeout)
    {
        Timeout();
    }
    // A handshake not confirmed within the time-out ends and frees its slot
    // (a stranger's requests would otherwise hold every slot for good). It
    // ends even with the silence time-out switched off.
    if (IsHandshaking() && Since(now, m_handshakeStart) > HandshakeLimit())
    {
        Timeout();
    }
    // Stored last, because the lag and time-out tests above need the time of the previous update.
    m_lastUpdateTime = now;
}

int32_t CConnection::Send(uint8_t type, const void* payload, int32_t length)
{
    if (m_state == STATE_DISCONNECTED)
    {
        return 0;
    }
    CTransportManager* transports = GetTransportMgr();
    if (!transports)
    {
        return -1;
    }
    int32_t result =
        transports->Send(CConnectionManager::GetPacketTransportType(type), m_peerId, type, payload, length);
    // Only a successful send counts as traffic, so failing sends do not hold back the keep-alive.
    if (result >= 0)
    {
        m_lastSendTime = Now();
    }
    return result;
}

// Goes out on all transports and leaves m_lastSendTime alone; callers that pace themselves stamp
// it on their own.
void CConnection::SendControl(uint8_t kind)
{
    CTransportManager* transports = GetTransportMgr();
    if (!transports)
    {
        return;
    }
    tConnectionControl control;
    control.kind = kind;
    control.senderId = GetRoomMatching()->GetMemberId();
    control.memberId = m_memberId;
    control.key = m_key;
    uint8_t payload[tConnectionControl::kMaxSize];
    int32_t length = control.Write(payload);
    transports->SendToAllTransport(PACKET_CONNECTION_CONTROL, m_peerId, payload, length);
}

void CConnection::SendConnectRequest()
{
    m_lastSendTime = Now();
    SendControl(tConnectionControl::KIND_REQUEST);
}

void CConnection::SendConnectResponse()
{
    SendControl(tConnectionControl::KIND_RESPONSE);
}

void CConnection::SendConnectFinalize()
{
    SendControl(tConnectionControl::KIND_FINALIZE);
}

// Answers every response, whatever the state. The accepting side repeats its response until it is
// confirmed, so a lost finalize is made good by the next one.
void CConnection::ProcessConnectResponse(const CNetworkId& sender)
{
    MergeNetworkId(m_confirmedId, sender);
    SendConnectFinalize();
}

void CConnection::ProcessConnectFinalize(const CNetworkId& sender)
{
    MergeNetworkId(m_confirmedId, sender);
}

void CConnection::ProcessConnectRequest(const CNetworkId& sender)
{
    SendConnectResponse();
}

void CConnection::SendKeepAlive(uint64_t now)
{
    if (m_state != STATE_CONNECTED)
    {
        return;
    }
    int64_t silence = Since(now, m_lastRecvTime);
    // With a peer that has gone quiet, the time since the last keep-alive decides, which spaces
    // them more than 2000 ms apart instead of one per update. Last packet 5000 ms ago and last
    // keep-alive 2100 ms ago sends one, even if data went out 100 ms ago.
    if (silence > kKeepAliveInterval)
    {
        silence = Since(now, m_lastKeepAliveTime);
    }
    if (silence <= kKeepAliveInterval && Since(now, m_lastSendTime) <= kKeepAliveInterval)
    {
        return;
    }
    m_lastSendTime = now;
    m_lastKeepAliveTime = now;
    if (CTransportManager* transports = GetTransportMgr())
    {
        transports->KeepAlive(m_peerId);
    }
}

void CConnection::CheckForLag(uint64_t now)
{
    if (m_state != STATE_CONNECTED)
    {
        return;
    }
    if (Since(m_lastUpdateTime, m_lastRecvTime) > kLagTime)
    {
        // The event is queued once per spell of lag, while m_lagTime moves on with each lagging
        // update. The flag falls only after more than 1000 ms without lag, so a link at the edge
        // does not flicker.
        if (!m_isLagging)
        {
            CConnectionManager::QueueEvent(CConnectionManager::EVENT_LAG, m_memberId);
            m_isLagging = true;
        }
        m_lagTime = now;
    }
    else if (m_isLagging && Since(m_lastUpdateTime, m_lagTime) > kLagRecovery)
    {
        m_isLagging = false;
    }
}

void CConnection::SetLastRecvTime()
{
    m_lastRecvTime = Now();
}

bool CConnection::IsToServer()
{
    return m_memberId == GetRoomMatching()->GetServerMemberId();
}

void CConnection::Timeout()
{
    // Reported before the link closes, and only for the server's link; losing another member just
    // disconnects.
    if (IsToServer())
    {
        GetOnline()->ReportDisconnect(COnline::DISCONNECT_SERVER_TIMED_OUT, 0);
    }
    Disconnect();
}

int32_t CConnection::Disconnect()
{
    if (m_state == STATE_DISCONNECTED)
    {
        return 0;
    }
    if (m_state == STATE_NEW)
    {
        // Never connected, nor asked to (a connection that found no slot):
        // there is no peer to tell and no member whose link closed.
        m_state = STATE_DISCONNECTED;
        return 0;
    }
    // Set before anything is sent or queued, so a second call, such as the one from the
    // destructor, returns early and neither message nor event is repeated.
    m_state = STATE_DISCONNECTED;
    CTransportManager* transports = GetTransportMgr();
    if (transports)
    {
        tConnectionControl control;
        control.kind = tConnectionControl::KIND_DISCONNECT_PEER;
        control.senderId = GetRoomMatching()->GetMemberId();
        uint8_t payload[tConnectionControl::kMaxSize];
        int32_t length = control.Write(payload);
        transports->SendToAllTransport(PACKET_CONNECTION_CONTROL, m_peerId, payload, length);
    }
    CConnectionManager::QueueEvent(CConnectionManager::EVENT_DISCONNECTED, m_memberId);
    return 0;
}

void CConnection::ProcessPing(const tMsgPing& ping)
{
    COnline* online = GetOnline();
    uint64_t now = Now();
    // The wire carries 32-bit network times: the round trip is their
    // difference modulo 2^32, read as signed.
    uint32_t networkTime = uint32_t(now) - uint32_t(online->GetTimeBase());
    // The unsigned subtraction survives a wrap: sent at 4294967291 and read at 5 gives 10.
    int32_t roundTrip = int32_t(networkTime - ping.sendTime);
    // Accepts up to 3000 ms. An equal sequence number passes, a lower one does not.
    if (roundTrip < kMaxRoundTrip && ping.sequence >= s_lastPingSequence)
    {
        ReportStatistic(CONNECTION_STATISTIC_ROUND_TRIP, roundTrip);
        s_lastPingSequence = ping.sequence;
    }
    // Even an echo rejected as too slow or too old proves that the peer is alive.
    m_lastRecvTime = now;
}

void CConnection::ReportStatistic(int32_t kind, int32_t value)
{
    if (kind == CONNECTION_STATISTIC_ROUND_TRIP)
    {
        // Clock differences can make a round trip negative; it is stored as 0. Other kinds are
        // ignored.
        m_stats[kind].AddData(value < 0 ? 0 : value);
    }
}

uint32_t CConnection::Ping()
{
    ++s_pingSequence;
    // The send time of a ping record, read back by ProcessPing: network time.
    return uint32_t(Now()) - uint32_t(GetOnline()->GetTimeBase());
}

void CConnection::MergeStatistics(CDataStats<int32_t>* target)
{
    // The server merges every link, any other device only its link to the server. The target must
    // hold CONNECTION_STATISTIC_COUNT entries.
    if (!GetRoomMatching()->IsServer() && !IsToServer())
    {
        return;
    }
    for (int32_t kind = 0; kind < CONNECTION_STATISTIC_COUNT; ++kind)
    {
        int64_t sum = 0;
        int64_t count = 0;
        m_stats[kind].Window(kMergeWindows[kind], sum, count);
        // Round trips of 40, 50 and 61 within 30 seconds give 151 / 3 = 50. An empty window still
        // adds a sample of 0.
        int64_t value = kind < 4 ? sum : (count == 0 ? 0 : sum / count);
        target[kind].AddData(int32_t(value));
    }
}

} // namespace netlib
