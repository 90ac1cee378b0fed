/*
 * Keeps the single task queue that handlers draw from. push appends a task and signals, while
 * dispatchTask gives a handler the oldest task its id bit allows, sleeping in between if asked to.
 * One mutex guards the queue, the quit flag and the count of waiting handlers.
 */
#include "engine/core/thread/CTaskManager.h"

#include "engine/core/thread/CTask.h"
#include "engine/core/thread/CTaskHandler.h"

#include <algorithm>

namespace travik::task
{

CTaskManager& CTaskManager::getInstance()
{
    // Never destroyed: workers may still use the queue while the process ends.
    static auto* instance = new CTaskManager;
    return *instance;
}

void CTaskManager::push(CTask* task)
{
    thread::LockScope lock(m_mutex);
    m_queue.push_back(task);
    m_condition.signal();
}

void CTaskManager::pop(CTask* task)
{
    thread::LockScope lock(m_mutex);
    auto it = std::find(m_queue.begin(), m_queue.end(), task);
    // A task that is not queued, perhaps because a handler has already taken it, is ignored.
    if (it != m_queue.end())
    {
        m_queue.erase(it);
    }
}

// The caller must hold m_mutex; it is not recursive, so it cannot be locked again here.
bool CTaskManager::takeTask(CTaskHandler& handler)
{
    const std::uint32_t id = handler.getId();
    // Skips tasks for others: with masks 2 and 1 queued, a handler with id 1 gets the second. An
    // id of 0 matches nothing.
    auto it =
        std::find_if(m_queue.begin(), m_queue.end(),
                     [id](const CTask* task) { return (task->getTaskHandlerAffinityMask() & id) != 0; });
    if (it == m_queue.end())
    {
        return false;
    }
    handler.setTask(*it);
    m_queue.erase(it);
    return true;
}

// A waiting handler also sleeps while only tasks for other handlers are
// queued (a worker facing main-thread tasks), instead of asking again at once.
bool CTaskManager::dispatchTask(CTaskHandler& handler, bool wait)
{
    thread::LockScope lock(m_mutex);
    // Tested before the queue, so no task is handed out once quitting starts; those left stay
    // queued.
    while (!m_quit)
    {
        if (takeTask(handler))
        {
            return true;
        }
        if (!wait)
        {
            return false;
        }
        ++m_waitingHandlers;
        // The result is not needed, because the loop checks the flag and the queue again after a
        // time-out too.
        m_condition.wait(WaitMilliseconds);
        --m_waitingHandlers;
    }
    return false;
}

bool CTaskManager::hasPendingTask()
{
    thread::LockScope lock(m_mutex);
    if (!m_queue.empty())
    {
        m_condition.signal();
        return true;
    }
    return m_waitingHandlers != 1;
}

void CTaskManager::quit()
{
    thread::LockScope lock(m_mutex);
    m_quit = true;
    m_condition.broadcast();
}

bool CTaskManager::isQuitting()
{
    thread::LockScope lock(m_mutex);
    return m_quit;
}

void CTaskManager::restart()
{
    thread::LockScope lock(m_mutex);
    m_quit = false;
}

std::uint32_t CTaskManager::getWaitingHandlerCount()
{
    thread::LockScope lock(m_mutex);
    return m_waitingHandlers;
}

} // namespace travik::task
