#pragma once

#include <pthread.h>

namespace travik::thread
{

// A plain (non-recursive) platform mutex with default attributes. The
// constructor is constant so that process-wide mutexes are usable during
// static initialisation.
class CMutex
{
public:
    constexpr CMutex() = default;
    ~CMutex() { pthread_mutex_destroy(&m_mutex); }
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    void lock() { pthread_mutex_lock(&m_mutex); }
    void unlock() { pthread_mutex_unlock(&m_mutex); }
    pthread_mutex_t* getHandle() { return &m_mutex; }

private:
    pthread_mutex_t m_mutex = PTHREAD_MUTEX_INITIALIZER;
};

// Holds the mutex locked for the lifetime of the scope.
class LockScope
{
public:
    explicit LockScope(CMutex& mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~LockScope() { m_mutex.unlock(); }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

private:
    CMutex& m_mutex;
};

} // namespace travik::thread
