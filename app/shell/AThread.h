// A minimal POSIX thread: a subclass supplies the body, Start runs it, and the
// wrapper records whether it runs and whether a cancel was asked for, which
// the body may poll.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <new>

class AThread
{
public:
    AThread() = default;
    virtual ~AThread();
    AThread(const AThread&) = delete;
    AThread& operator=(const AThread&) = delete;

    // Null when memory runs out; no constructor runs then.
    static void* operator new(std::size_t size) noexcept;
    // Deleting a wrapper waits for its body before any part of the object is
    // destroyed: the base destructor's join would come only after a
    // subclass's members, which the body may still read, were gone. A
    // wrapper that is not deleted (a member, a local) is joined by its owner
    // before its end; the base destructor refuses one whose body still runs
    // (it logs why and stops the program rather than let the body read
    // freed members).
    static void operator delete(AThread* thread, std::destroying_delete_t);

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

private:
    // From Start until the body returned; ForceCancel leaves it alone.
    std::atomic<bool> m_bodyRunning = false;
};

void* LoadThreadRoutine(void* thread);
