// The audio engine's two locks: a plain mutex, and a reader-writer lock that
// polls every millisecond and gives writers no precedence.
#pragma once

#include <pthread.h>

namespace melto
{

class Mutex
{
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock();
    void Unlock();
    // True when the mutex was acquired; false when it was busy or failed.
    bool TryLock();

private:
    pthread_mutex_t m_mutex;
};

class MutexLock
{
public:
    explicit MutexLock(Mutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
    ~MutexLock() { m_mutex.Unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& m_mutex;
};

// Not reentrant and not upgradable: a thread holding read access never asks
// for write access of the same controller, and one holding write access asks
// for nothing more.
class AccessController
{
public:
    void GetReadAccess();
    void GetWriteAccess();
    void ReleaseReadAccess();
    void ReleaseWriteAccess();

private:
    int m_readers = 0;
    int m_writer = 0;
    Mutex m_mutex;
};

class ReadAccess
{
public:
    explicit ReadAccess(AccessController& controller) : m_controller(controller)
    {
        m_controller.GetReadAccess();
    }
    ~ReadAccess() { m_controller.ReleaseReadAccess(); }
    ReadAccess(const ReadAccess&) = delete;
    ReadAccess& operator=(const ReadAccess&) = delete;

private:
    AccessController& m_controller;
};

class WriteAccess
{
public:
    explicit WriteAccess(AccessController& controller) : m_controller(controller)
    {
        m_controller.GetWriteAccess();
    }
    ~WriteAccess() { m_controller.ReleaseWriteAccess(); }
    WriteAccess(const WriteAccess&) = delete;
    WriteAccess& operator=(const WriteAccess&) = delete;

private:
    AccessController& m_controller;
};

} // namespace melto
