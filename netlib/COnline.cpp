#include "netlib/COnline.h"

#include "netlib/IRoomMatching.h"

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

void COnline::ReceivePackets()
{
    // Only the low 32 bits of the base take part: network times are
    // 32-bit milliseconds whose differences are taken as signed values.
    uint32_t now = uint32_t(GetAbsoluteTime());
    m_networkTime = int32_t(now - uint32_t(m_timeBase.load()));
    ++m_networkFrame;
}

COnlineImpl::COnlineImpl()
{
    gettimeofday(&m_timerMark, nullptr);
}

uint64_t COnlineImpl::GetAbsoluteTime()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    uint32_t milliseconds = uint32_t(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_usec) / 1000);
    return milliseconds;
}

const char* COnlineImpl::GetPlayerName()
{
    return "PLAYER";
}

void COnlineImpl::SignIn()
{
    m_eventQueue.AddEvent(EVENT_SIGNED_IN);
}

bool COnlineImpl::ElapsedTimeMs(int32_t milliseconds)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    int64_t elapsed = int64_t(now.tv_sec - m_timerMark.tv_sec) * 1000 + (now.tv_usec - m_timerMark.tv_usec) / 1000;
    if (elapsed < milliseconds)
    {
        return false;
    }
    m_timerMark = now;
    return true;
}

} // namespace netlib
