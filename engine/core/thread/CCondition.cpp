/*
 * Wraps a pthread condition variable whose waits use the mutex given at construction. Relative
 * waits are turned into an absolute wall-clock deadline and passed to the timed wait.
 */
#include "engine/core/thread/CCondition.h"

namespace travik::thread
{

namespace
{
constexpr long NanosecondsPerSecond = 1000000000L;
} // namespace

CCondition::CCondition(CMutex& mutex) : m_mutex(mutex)
{
    // Default attributes measure timed waits against the realtime clock, the one gettimeofday
    // reads. A monotonic clock here would not fit getDeadline.
    pthread_cond_init(&m_condition, nullptr);
}

CCondition::~CCondition()
{
    pthread_cond_destroy(&m_condition);
}

bool CCondition::wait(std::uint32_t milliseconds)
{
    if (milliseconds == 0)
    {
        // Gives up the mutex while sleeping and holds it again on return. It may also return true
        // without a signal, so callers recheck their condition in a loop.
        return pthread_cond_wait(&m_condition, m_mutex.getHandle()) == 0;
    }
    return waitUntil(getDeadline(milliseconds));
}

bool CCondition::waitUntil(const timespec& deadline)
{
    return pthread_cond_timedwait(&m_condition, m_mutex.getHandle(), &deadline) == 0;
}

void CCondition::signal()
{
    pthread_cond_signal(&m_condition);
}

void CCondition::broadcast()
{
    pthread_cond_broadcast(&m_condition);
}

timespec CCondition::getDeadline(const timeval& now, std::uint32_t milliseconds)
{
    timespec deadline{};
    deadline.tv_sec = now.tv_sec + static_cast<time_t>(milliseconds / 1000);
    deadline.tv_nsec =
        (static_cast<long>(now.tv_usec) + static_cast<long>(milliseconds % 1000) * 1000) * 1000;
    // With tv_usec below 1000000 the sum stays under two seconds, so one carry is enough.
    if (deadline.tv_nsec >= NanosecondsPerSecond)
    {
        deadline.tv_nsec -= NanosecondsPerSecond;
        ++deadline.tv_sec;
    }
    return deadline;
}

timespec CCondition::getDeadline(std::uint32_t milliseconds)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    return getDeadline(now, milliseconds);
}

} // namespace travik::thread
