/*
 * Runs a callback on its own pthread in passes: flag check, call, then a sleep fitted to the time
 * spent. Other threads share the two flags under the mutex, while the previous start belongs to
 * the loop alone. Stop clears the flags and waits for the loop to notice.
 */
#include "audio/engine/MeltoThread.h"

#include "audio/engine/MeltoTime.h"

#include <unistd.h>

#include <cstring>

namespace melto
{

MeltoThread::MeltoThread(Callback callback, void* first, void* second, const char* name)
    : m_callback(callback), m_first(first), m_second(second)
{
    if (!callback)
    {
        m_running = false;
        return;
    }
    // Longer names are cut to 63 characters; the zeroed last byte ends them.
    std::strncpy(m_name, name ? name : "MeltoThread", sizeof(m_name) - 1);
    m_started = pthread_create(&m_thread, nullptr, &MeltoThread::Loop, this) == 0;
    if (!m_started)
        m_running = false;
}

MeltoThread::~MeltoThread()
{
    Stop();
}

void MeltoThread::Stop()
{
    m_mutex.Lock();
    m_updateEnabled = false;
    m_running = false;
    m_mutex.Unlock();
    // Joined with the mutex released, because the loop needs it to see the flag.
    if (m_started)
        pthread_join(m_thread, nullptr);
    // Keeps a second Stop, such as the destructor's, from joining again.
    m_started = false;
}

bool MeltoThread::IsRunning()
{
    MutexLock lock(m_mutex);
    return m_running;
}

int MeltoThread::SleepMilliseconds(double previous, double start, double end)
{
    // Whole milliseconds, truncated; the very first pass (no previous start)
    // counts as very late.
    const auto period = static_cast<long long>((start - previous) * 1000.0);
    const auto work = static_cast<long long>((end - start) * 1000.0);
    // Example: starts 31 ms apart and 7 ms of work give 66 - 31 - 7 = 28.
    const long long d = 66LL - period - work;
    if (d <= 0)
        return 1;
    if (d >= 33)
        return 33;
    return static_cast<int>(d);
}

void* MeltoThread::Loop(void* self)
{
    auto* thread = static_cast<MeltoThread*>(self);
    for (;;)
    {
        thread->m_mutex.Lock();
        const bool running = thread->m_running;
        const bool enabled = thread->m_updateEnabled;
        thread->m_mutex.Unlock();
        if (!running)
            break;
        const double start = _GetTime();
        if (enabled)
            thread->m_callback(thread->m_first, thread->m_second);
        const double end = _GetTime();
        const double previous = thread->m_previousStart;
        thread->m_previousStart = start;
        usleep(static_cast<useconds_t>(SleepMilliseconds(previous, start, end)) * 1000);
    }
    return nullptr;
}

} // namespace melto
