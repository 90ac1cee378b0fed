#pragma once

#include <pthread.h>

#include <cstdint>

namespace netlib
{

// The one lock of the multiplayer library: every structure that the
// transport's receiver thread shares with the main thread is guarded by one.
// It is recursive, so a function holding it may call another that takes it
// again; each Lock needs its own Unlock.
class CNetMutex
{
public:
    CNetMutex();
    ~CNetMutex();
    CNetMutex(const CNetMutex&) = delete;
    CNetMutex& operator=(const CNetMutex&) = delete;

    int Lock();
    int Unlock();

private:
    pthread_mutex_t m_mutex;
};

// Holds a CNetMutex for the lifetime of a scope.
class CNetMutexLock
{
public:
    explicit CNetMutexLock(CNetMutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
    ~CNetMutexLock() { m_mutex.Unlock(); }
    CNetMutexLock(const CNetMutexLock&) = delete;
    CNetMutexLock& operator=(const CNetMutexLock&) = delete;

private:
    CNetMutex& m_mutex;
};

// No thread on this platform waits on a semaphore: the operations do nothing.
class CSemaphore
{
public:
    explicit CSemaphore(int32_t initialCount) : m_initialCount(initialCount) {}

    void Wait() {}
    void Release(int32_t count) {}

private:
    [[maybe_unused]] int32_t m_initialCount;
};

// The connection statistics hold one; on this platform it locks nothing.
class CReadWriteLock
{
public:
    virtual ~CReadWriteLock() = default;

    void LockRead() {}
    void UnlockRead() {}
    void LockWrite() {}
    void UnlockWrite() {}
};

} // namespace netlib
