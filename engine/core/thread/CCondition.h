#pragma once

#include "engine/core/thread/CMutex.h"

#include <cstdint>
#include <ctime>
#include <pthread.h>
#include <sys/time.h>

namespace travik::thread
{

// A condition variable bound to one mutex. Waits must hold that mutex;
// signal and broadcast may be called with or without it.
class CCondition
{
public:
    explicit CCondition(CMutex& mutex);
    ~CCondition();
    CCondition(const CCondition&) = delete;
    CCondition& operator=(const CCondition&) = delete;

    // 0 waits until signalled; otherwise until signalled or the given number
    // of milliseconds has passed. True when woken, false on time-out or error.
    bool wait(std::uint32_t milliseconds);
    // Waits until signalled or the absolute wall-clock deadline has passed.
    bool waitUntil(const timespec& deadline);
    void signal();
    void broadcast();

    // The absolute deadline that lies the given milliseconds after the
    // wall-clock reading.
    static timespec getDeadline(const timeval& now, std::uint32_t milliseconds);
    // The deadline that lies the given milliseconds after the current time.
    static timespec getDeadline(std::uint32_t milliseconds);

private:
    CMutex& m_mutex;
    pthread_cond_t m_condition;
};

} // namespace travik::thread
