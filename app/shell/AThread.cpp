#include "app/shell/AThread.h"

#include "platform/hooks/AllocHooks.h"

#include <sched.h>

#include <cstdio>
#include <cstdlib>

void* AThread::operator new(std::size_t size) noexcept
{
    return CustomAlloc(size);
}

void AThread::operator delete(AThread* thread, std::destroying_delete_t)
{
    thread->m_isRunning = false;
    thread->Join();
    void* block = dynamic_cast<void*>(thread);
    thread->~AThread();
    CustomFree(block);
}

void* LoadThreadRoutine(void* thread)
{
    static_cast<AThread*>(thread)->BaseRun();
    return nullptr;
}

AThread::~AThread()
{
    if (m_hasThread && m_bodyRunning)
    {
        // The subclass part is gone already and the body may be reading it:
        // waiting now would only hide the fault.
        std::fprintf(stderr, "AThread destroyed while its body runs: join it before its owner ends, "
                             "or create it with new and delete it\n");
        std::abort();
    }
    // A thread that was started is always joined, so that its handle is
    // never leaked.
    m_isRunning = false;
    Join();
}

int AThread::Start()
{
    m_isRunning = true;
    m_bodyRunning = true;
    const int result = pthread_create(&m_thread, nullptr, LoadThreadRoutine, this);
    m_hasThread = result == 0;
    if (!m_hasThread)
    {
        m_isRunning = false;
        m_bodyRunning = false;
    }
    return result;
}

void AThread::BaseRun()
{
    Run();
    // Before the flags the owner polls, so that an owner that saw them clear
    // may let the wrapper go.
    m_bodyRunning = false;
    m_isRunning = false;
    m_cancelRequested = false;
}

void AThread::TryToCancel()
{
    if (m_isRunning)
        m_cancelRequested = true;
}

void AThread::ForceCancel()
{
    if (m_isRunning)
        m_isRunning = false;
}

int AThread::Join()
{
    if (!m_hasThread)
        return 0;
    const int result = pthread_join(m_thread, nullptr);
    m_hasThread = false;
    return result;
}

void AThread::SetPriority(float priority)
{
    if (!m_hasThread)
        return;
    sched_param parameter{};
    parameter.sched_priority = static_cast<int>(priority * 31.0f);
    pthread_setschedparam(m_thread, SCHED_RR, &parameter);
}
