// A minimal POSIX thread: a subclass supplies the body, Start runs it, and the
// wrapper records whether it runs and whether a cancel was asked for, which
// the body may poll.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>

class AThread
{
public:
    AThread() = default;
    virtual ~AThread();
    AThread(const AThread&) = delete;
    AThread& operator=(const AThread&) = delete;

    static void* operator new(std::size_t size);
    static void operator delete(void* block);

    int Start();
    void BaseRun();
    void TryToCancel();
    void ForceCancel();
    int Join();
    void SetPriority(float priority);
    void SleepThread(unsigned int milliseconds) {}
    void YieldThread() {}

    std::atomic<bool> m_isRunning = false;
    std::atomic<bool> m_cancelRequested = false;
    pthread_t m_thread{};
    bool m_hasThread = false;

protected:
    virtual void Run() = 0;
};

void* LoadThreadRoutine(void* thread);
