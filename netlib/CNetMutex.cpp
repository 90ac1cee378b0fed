/*
 * Wraps a pthread mutex of the recursive type, so the thread that holds it may lock it again. Lock
 * and Unlock return pthread's result, 0 for success.
 */
#include "netlib/CNetMutex.h"

namespace netlib
{

CNetMutex::CNetMutex()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

CNetMutex::~CNetMutex()
{
    pthread_mutex_destroy(&m_mutex);
}

int CNetMutex::Lock()
{
    return pthread_mutex_lock(&m_mutex);
}

int CNetMutex::Unlock()
{
    return pthread_mutex_unlock(&m_mutex);
}

} // namespace netlib
