#pragma once

#include "netlib/CNetMutex.h"
#include "netlib/CNetworkId.h"

#include <atomic>
#include <cstdint>
#include <map>

namespace netlib
{

// Timestamped samples of one connection statistic, stamped with the network
// game's absolute time (64-bit milliseconds, never cut, so no window is ever
// measured across a wrap), at most m_maxSamples of them (the oldest go).
template <typename T> class CDataStats
{
public:
    explicit CDataStats(uint32_t maxSamples = 500) : m_maxSamples(maxSamples) {}
    virtual ~CDataStats() = default;

    void AddData(T value) { AddData(value, Now()); }
    void AddData(T value, uint64_t stamp);
    // Sum and count of the samples no older than window milliseconds,
    // walked from the newest and stopping at the first older one.
    void Window(uint64_t window, int64_t& sum, int64_t& count);
    // The mean of that window (truncated), 0 when it is empty.
    T Mean(uint64_t window);
    size_t Size();
    // The network game's absolute time in milliseconds.
    static uint64_t Now();

private:
    CReadWriteLock m_lock;
    std::multimap<uint64_t, T> m_samples;
    uint32_t m_maxSamples;
};

enum tCONNECTION_STATISTIC
{
    CONNECTION_STATISTIC_ROUND_TRIP = 8,
    CONNECTION_STATISTIC_COUNT = 9,
};

// The echo of a ping request (payload of packet type 0).
struct tMsgPing
{
    int32_t sequence = 0;
    int32_t memberId = 0;
    uint32_t sendTime = 0;
    uint8_t request = 0;
    uint8_t rest[3] = {};
};

// This device's link to one room member: the handshake, keep-alives, lag
// and time-out, and the round-trip statistic.
class CConnection
{
public:
    enum tSTATE : int32_t
    {
        STATE_NEW = 0,
        STATE_DISCONNECTED = 1,
        STATE_CONNECTING = 2,
        STATE_ACCEPTING = 3,
        STATE_CONNECTED = 4,
    };

    static constexpr int32_t kUnsetMemberId = int32_t(0xFF2245EFu);
    static constexpr int32_t kDefaultTimeout = 15000;
    static constexpr int32_t kRequestInterval = 62;
    static constexpr int32_t kKeepAliveInterval = 2000;
    static constexpr int32_t kLagTime = 2000;
    static constexpr int32_t kLagRecovery = 1000;
    static constexpr int32_t kMaxRoundTrip = 3001;

    CConnection() = default;
    virtual ~CConnection();
    CConnection(const CConnection&) = delete;
    CConnection& operator=(const CConnection&) = delete;

    virtual int32_t Connect(int32_t memberId, const CNetworkId& id);
    virtual int32_t Accept(int32_t memberId, const CNetworkId& sender, uint64_t key);
    virtual int32_t Disconnect();
    virtual void Update();
    virtual int32_t Send(uint8_t type, const void* payload, int32_t length);

    void SendConnectRequest();
    void SendConnectResponse();
    void SendConnectFinalize();
    void ProcessConnectResponse(const CNetworkId& sender);
    void ProcessConnectFinalize(const CNetworkId& sender);
    void ProcessConnectRequest(const CNetworkId& sender);
    void SendKeepAlive(uint64_t now);
    void CheckForLag(uint64_t now);
    void SetLastRecvTime();
    bool IsToServer();
    void Timeout();
    void ProcessPing(const tMsgPing& ping);
    void ReportStatistic(int32_t kind, int32_t value);
    // Advances the ping sequence and gives the send time for a ping record,
    // in network time (absolute time minus the time base); sends nothing.
    uint32_t Ping();
    void PrintStatistics() {}
    void MergeStatistics(CDataStats<int32_t>* target);

    int32_t GetState() const { return m_state; }
    int32_t GetMemberId() const { return m_memberId; }
    const CNetworkId& GetPeerId() const { return m_peerId; }
    const CNetworkId& GetConfirmedId() const { return m_confirmedId; }
    uint64_t GetKey() const { return m_key; }
    bool IsLagging() const { return m_isLagging; }
    uint64_t GetLastRecvTime() const { return m_lastRecvTime; }
    void SetTimeout(int32_t milliseconds) { m_timeout = milliseconds; }
    CDataStats<int32_t>& GetStatistic(int32_t kind) { return m_stats[kind]; }

private:
    void SendControl(uint8_t kind);
    static uint64_t Now();
    // Every stamp starts at the connection's own start, so no difference is
    // ever taken from a time the clock never showed.
    void StampAll(uint64_t now);
    bool IsHandshaking() const;
    // Enters connecting or accepting; the handshake's clock starts when it
    // was not already running.
    void EnterHandshake(int32_t state);
    // How long a handshake may take: the time-out, or the default one when
    // the time-out is switched off.
    int32_t HandshakeLimit() const;

    int32_t m_state = STATE_NEW;
    int32_t m_memberId = kUnsetMemberId;
    CNetworkId m_peerId;
    // Milliseconds of the network game's absolute time, whole 64 bits:
    // differences are never taken across a wrap. Written on one thread and
    // read on the other, so each is atomic.
    std::atomic<uint64_t> m_lastRecvTime{0};
    std::atomic<uint64_t> m_lastSendTime{0};
    std::atomic<uint64_t> m_lastKeepAliveTime{0};
    std::atomic<uint64_t> m_lastUpdateTime{0};
    std::atomic<uint64_t> m_lagTime{0};
    std::atomic<uint64_t> m_handshakeStart{0};
    int32_t m_timeout = kDefaultTimeout;
    bool m_isLagging = false;
    CDataStats<int32_t> m_stats[CONNECTION_STATISTIC_COUNT];
    CNetworkId m_confirmedId;
    uint64_t m_key = 0;
};

} // namespace netlib
