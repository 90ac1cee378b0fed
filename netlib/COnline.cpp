#include "netlib/COnline.h"

#include "netlib/CConnectionManager.h"
#include "netlib/CMessaging.h"
#include "netlib/CNetLog.h"
#include "netlib/CPacketManager.h"
#include "netlib/CTransportManager.h"
#include "netlib/IRoomMatching.h"

#include <cstring>

#include <mutex>

namespace netlib
{
namespace
{

std::mutex s_instanceMutex;

} // namespace

std::atomic<COnline*> COnline::s_Online{nullptr};

COnline* COnline::GetInstance()
{
    COnline* online = s_Online.load();
    if (online)
    {
        return online;
    }
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    if (!s_Online.load())
    {
        s_Online.store(new COnlineImpl());
    }
    return s_Online.load();
}

void COnline::Destroy()
{
    // Terminate takes the connection manager's lock, whose holders may ask
    // for the instance: it runs outside the instance lock.
    COnline* online = s_Online.load();
    if (online && online->m_initialized)
    {
        online->Terminate();
    }
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    delete s_Online.exchange(nullptr);
}

void COnline::SetInstance(COnline* online)
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    delete s_Online.exchange(online);
}

COnline::~COnline() = default;

COnline* GetOnline()
{
    return COnline::GetInstance();
}

bool COnline::IsServer()
{
    return !m_isOnlineGame || GetRoomMatching()->IsServer();
}

int32_t COnline::GetLocalMemberId()
{
    return m_isOnlineGame ? GetRoomMatching()->GetMemberId() : 1;
}

void COnline::ReportDisconnect(int32_t cause, int32_t flag)
{
    if (flag == 0 && cause != 0)
    {
        m_eventQueue.AddEvent(EVENT_DISCONNECTED, &cause, sizeof(cause));
        return;
    }
    m_eventQueue.AddEvent(EVENT_DISCONNECTED_FLAG, &flag, sizeof(flag));
}

int32_t COnline::GetCurrentNetworkTime()
{
    // Only the low 32 bits of the base take part: network times are
    // 32-bit milliseconds whose differences are taken as signed values.
    return int32_t(uint32_t(GetAbsoluteTime()) - uint32_t(m_timeBase.load()));
}

void COnline::ReceivePackets()
{
    m_networkTime = GetCurrentNetworkTime();
    ++m_networkFrame;
    if (CMessaging::IsInitialized())
    {
        CMessaging::GetInstance()->ProcessRecvQueue();
    }
    if (CPacketManager::IsInitialized())
    {
        CPacketManager::GetInstance()->ReceivePackets();
    }
}

int32_t COnline::Initialize()
{
    m_timeBase = GetAbsoluteTime();
    CConnectionManager::RegisterPacketType(PACKET_CLOCK_SYNC, PROTOCOL_0, &COnline::sPacketReceiverCallback);
    m_initialized = true;
    return 0;
}

void COnline::Terminate()
{
    m_initialized = false;
    CConnectionManager::UnregisterPacketType(PACKET_CLOCK_SYNC);
    m_eventQueue.Clear();
}

void COnline::Update()
{
    if (!m_initialized)
    {
        return;
    }
    GetRoomMatching()->Update();
    GetNetLog()->Update();
    DetectDisconnect();
    if (!IsTimeSynced() &&
        int32_t(uint32_t(GetCurrentNetworkTime()) - uint32_t(m_lastSyncRequestTime.load())) > kSyncRetryMs)
    {
        SendSyncTime();
    }
}

void COnline::SendPackets()
{
    if (CPacketManager::IsInitialized())
    {
        CPacketManager::GetInstance()->SendPackets();
    }
    if (CMessaging::IsInitialized())
    {
        CMessaging::GetInstance()->ProcessSendQueue();
    }
}

int32_t COnline::GetPing()
{
    if (!m_isOnlineGame)
    {
        return 0;
    }
    CConnectionManager* connections = GetConnectionMgr();
    return connections ? connections->GetServerPing() : 0;
}

bool COnline::IsTimeSynced()
{
    return IsServer() || m_timeSynced.load();
}

void COnline::SyncTime()
{
    if (IsServer())
    {
        m_timeSynced = true;
        return;
    }
    {
        CNetMutexLock lock(m_syncMutex);
        m_syncSamples.clear();
        m_timeSynced = false;
    }
    // Sent outside the sync lock: the receiver thread takes the connection
    // manager's lock before the sync lock, so this thread must never hold
    // them the other way round.
    SendSyncTime();
}

void COnline::SendSyncTime()
{
    if (IsServer())
    {
        return;
    }
    int32_t now = GetCurrentNetworkTime();
    m_lastSyncRequestTime = now;
    uint8_t packet[kSyncPacketBytes] = {};
    for (int i = 0; i < 4; ++i)
    {
        packet[i] = uint8_t(uint32_t(now) >> (8 * i));
    }
    GetPacketLink().Send(PACKET_CLOCK_SYNC, GetRoomMatching()->GetServerMemberId(), packet, kSyncPacketBytes);
}

void COnline::sPacketReceiverCallback(int32_t memberId, const uint8_t* bytes, int32_t length)
{
    GetOnline()->PacketReceiverCallback(memberId, bytes, length);
}

void COnline::PacketReceiverCallback(int32_t memberId, const uint8_t* bytes, int32_t length)
{
    if (!bytes || length != kSyncPacketBytes || !GetPacketLink().IsConnected(memberId))
    {
        return;
    }
    auto word = [](const uint8_t* at) {
        return int32_t(uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24);
    };
    auto put = [](uint8_t* at, int32_t value) {
        for (int i = 0; i < 4; ++i)
        {
            at[i] = uint8_t(uint32_t(value) >> (8 * i));
        }
    };
    IRoomMatching* matching = GetRoomMatching();
    if (IsServer())
    {
        uint8_t answer[kSyncPacketBytes];
        std::memcpy(answer, bytes, kSyncPacketBytes);
        put(answer + 4, GetCurrentNetworkTime());
        GetPacketLink().Send(PACKET_CLOCK_SYNC, memberId, answer, kSyncPacketBytes);
        return;
    }
    // Only the server's clock is the reference: answers from anyone else
    // would let any member move this clock.
    if (m_timeSynced.load() || memberId != matching->GetServerMemberId())
    {
        return;
    }
    CNetMutexLock lock(m_syncMutex);
    if (m_timeSynced.load())
    {
        return;
    }
    tSyncSample sample{word(bytes), word(bytes + 4), GetCurrentNetworkTime()};
    m_syncSamples.push_back(sample);
    if (m_syncSamples.size() < kSyncSamples)
    {
        SendSyncTime();
        return;
    }
    uint64_t total = 0;
    for (const tSyncSample& each : m_syncSamples)
    {
        total += uint32_t(each.received) - uint32_t(each.sent);
    }
    uint32_t roundTrip = uint32_t(total / m_syncSamples.size());
    const tSyncSample& last = m_syncSamples.back();
    uint32_t offset = uint32_t(last.server) - uint32_t(last.received) + roundTrip / 2;
    m_timeBase = m_timeBase.load() - offset;
    m_timeSynced = true;
    m_syncSamples.clear();
}

COnlineImpl::COnlineImpl()
{
    m_timerMark = ReadMonotonicMs();
}

uint64_t COnlineImpl::ReadMonotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
}

uint64_t COnlineImpl::GetAbsoluteTime()
{
    // A monotonic clock, whole: the wall clock cut to 32 bits has its top
    // bit set for half of every 49.7 days, and a stamp of 0 then lies in
    // the future of every signed difference taken from it. Only the
    // network time, which the wire carries, is cut to 32 bits.
    return ReadMonotonicMs();
}

int32_t COnlineImpl::Initialize()
{
    if (!m_initialized)
    {
        COnline::Initialize();
        m_timerMark = GetAbsoluteTime();
    }
    return 0;
}

void COnlineImpl::Terminate()
{
    COnline::Terminate();
}

const char* COnlineImpl::GetPlayerName()
{
    if (CTransportManager::IsInitialized())
    {
        m_playerName = GetTransportMgr()->GetLocalhostname();
        return m_playerName.c_str();
    }
    return "PLAYER";
}

void COnlineImpl::SignIn()
{
    m_eventQueue.AddEvent(EVENT_SIGNED_IN);
}

bool COnlineImpl::ElapsedTimeMs(int32_t milliseconds)
{
    // The network game's one clock, so a wall clock set back cannot stall
    // the timer.
    const uint64_t now = GetAbsoluteTime();
    const int64_t elapsed = int64_t(now - m_timerMark);
    if (elapsed < milliseconds)
    {
        return false;
    }
    m_timerMark = now;
    return true;
}

} // namespace netlib
