/*
 * Implements the life of a task: push marks it as not done and queues it, a handler calls run, and
 * done tells the dependents and wakes the waiters. The done flag, the dependents and the
 * dependency count are guarded by the task's own mutex.
 */
#include "engine/core/thread/CTask.h"

#include "engine/core/thread/CTaskHandler.h"
#include "engine/core/thread/CTaskManager.h"

namespace travik::task
{

std::uint32_t CTask::UsedMaskID = 0;
// Registered in this order: the graphics task type takes bit 0.
std::uint32_t CCpuGraphicsTask::TaskType = CTask::registerTaskType();
std::uint32_t CCpuTask::TaskType = CTask::registerTaskType();

CTask::CTask(std::uint32_t affinityMask, bool managed) : m_affinityMask(affinityMask), m_managed(managed) {}

CTask::~CTask() = default;

void CTask::push()
{
    {
        thread::LockScope lock(m_mutex);
        // Cleared before queuing: a fast handler could otherwise finish first, and the late reset
        // would leave waiters hanging.
        m_done = false;
    }
    CTaskManager::getInstance().push(this);
}

bool CTask::wait(std::uint32_t milliseconds)
{
    thread::LockScope lock(m_mutex);
    if (milliseconds == 0)
    {
        while (!m_done && m_condition.wait(0))
        {
        }
        return m_done;
    }
    // Computed once, so that wake-ups without a result do not extend the total wait.
    const timespec deadline = thread::CCondition::getDeadline(milliseconds);
    while (!m_done && m_condition.waitUntil(deadline))
    {
    }
    return m_done;
}

void CTask::done()
{
    thread::LockScope lock(m_mutex);
    // Runs with the task's non-recursive mutex held, so an override must not call isDone, wait or
    // push on this task.
    onDone();
    for (CTask* dependent : m_dependents)
    {
        dependent->onDependencyDone();
    }
    m_done = true;
    m_condition.broadcast();
}

bool CTask::isDone()
{
    thread::LockScope lock(m_mutex);
    return m_done;
}

void CTask::addDependent(CTask* dependent)
{
    {
        // The count goes up before the dependent is listed, so it cannot be decremented first. The
        // two locks are taken in turn, never nested.
        thread::LockScope lock(dependent->m_mutex);
        ++dependent->m_unfinishedDependencies;
    }
    thread::LockScope lock(m_mutex);
    m_dependents.push_back(dependent);
}

void CTask::onDependencyDone()
{
    thread::LockScope lock(m_mutex);
    --m_unfinishedDependencies;
}

std::uint32_t CTask::getUnfinishedDependencyCount()
{
    thread::LockScope lock(m_mutex);
    return m_unfinishedDependencies;
}

std::uint32_t CTask::registerTaskType()
{
    return detail::takeLowestFreeBit(UsedMaskID);
}

void CTask::unregisterTaskType(std::uint32_t bits)
{
    UsedMaskID &= ~bits;
}

CCpuTask::CCpuTask(IRunnable* runnable, bool managed, std::uint32_t mask)
    : CTask(mask, managed), m_runnable(runnable)
{
}

CCpuTask::~CCpuTask() = default;

void CCpuTask::run()
{
    m_runnable->run();
    done();
}

std::uint32_t CCpuTask::getWorkerMask(std::uint32_t mask)
{
    // AnyHandler is resolved once, when the task is built. Workers started later are not in the
    // mask, and with no workers it is 0, which matches no handler.
    return mask == AnyHandler ? CCpuTaskHandler::HandlersMask.load() : mask;
}

std::uint32_t CCpuGraphicsTask::getMainThreadMask(std::uint32_t mask)
{
    return mask == AnyHandler ? CCpuGraphicsTaskHandler::HandlersMask.load() : mask;
}

} // namespace travik::task
