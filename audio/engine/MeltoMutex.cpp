/*
 * Maps a lock onto pthread calls and builds shared and exclusive access from two counters that
 * change only under it.
 */
#include "audio/engine/MeltoMutex.h"

#include <unistd.h>

namespace melto
{

Mutex::Mutex()
{
    pthread_mutex_init(&m_mutex, nullptr);
}

Mutex::~Mutex()
{
    pthread_mutex_destroy(&m_mutex);
}

void Mutex::Lock()
{
    pthread_mutex_lock(&m_mutex);
}

void Mutex::Unlock()
{
    pthread_mutex_unlock(&m_mutex);
}

bool Mutex::TryLock()
{
    return pthread_mutex_trylock(&m_mutex) == 0;
}

void AccessController::GetReadAccess()
{
    for (;;)
    {
        m_mutex.Lock();
        if (m_writer == 0)
            break;
        // Let go before the sleep, or no holder could get in to release.
        m_mutex.Unlock();
        usleep(1000);
    }
    // Still under the mutex taken in the loop, so no writer slips in between test and count.
    ++m_readers;
    m_mutex.Unlock();
}

void AccessController::GetWriteAccess()
{
    for (;;)
    {
        m_mutex.Lock();
        if (m_writer == 0 && m_readers == 0)
            break;
        m_mutex.Unlock();
        usleep(1000);
    }
    m_writer = 1;
    m_mutex.Unlock();
}

void AccessController::ReleaseReadAccess()
{
    MutexLock lock(m_mutex);
    --m_readers;
}

void AccessController::ReleaseWriteAccess()
{
    MutexLock lock(m_mutex);
    --m_writer;
}

} // namespace melto
