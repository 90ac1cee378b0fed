#include "engine/core/thread/CThread.h"

#include <atomic>
#include <map>
#include <mutex>
#include <sched.h>
#include <vector>

namespace travik::thread
{

namespace
{

// The registry lives as long as the process: threads may still look
// themselves up while static objects are being destroyed.
struct SRegistry
{
    std::mutex mutex;
    std::map<ThreadId, IThread*> threadMap;
    // Adopted objects live until the process ends, also once another object
    // has taken their id over (the platform reuses the ids of ended threads).
    std::vector<IThread*> adopted;
};

SRegistry& registry()
{
    static auto* instance = new SRegistry;
    return *instance;
}

// Removes the entry only while it still belongs to this object: the platform
// may have handed the id of a finished thread to a new one meanwhile.
void removeIfOwner(ThreadId id, const IThread* thread)
{
    SRegistry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto it = reg.threadMap.find(id);
    if (it == reg.threadMap.end() || it->second != thread)
    {
        return;
    }
    reg.threadMap.erase(it);
    ++this_thread::detail::RegistryGeneration;
}

} // namespace

IThread::~IThread() = default;

int detail::getSchedulingPriority(E_PRIORITY priority, int current, int minimum, int maximum)
{
    switch (priority)
    {
    case EP_LOWEST:
        return current - 2;
    case EP_LOW:
        return current - 1;
    case EP_HIGH:
        return current + 1;
    case EP_HIGHEST:
        return current + 2;
    case EP_POLICY_MIN:
        return minimum;
    case EP_POLICY_MAX:
        return maximum;
    default:
        return current;
    }
}

CThread<0u>::CThread(detail::IRunnable* runnable) : m_runnable(runnable) {}

CThread<0u>::CThread(ThreadId self) : IThread(ETS_RUNNING), m_id(self) {}

CThread<0u>::~CThread()
{
    removeIfOwner(m_id, this);
}

bool CThread<0u>::createThread()
{
    m_state = ETS_CREATED;
    // Suspended before the platform thread can look at the count.
    m_suspendCount = 1;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_JOINABLE);
    const int result = pthread_create(&m_id, &attributes, &CThread::RunFunc, this);
    pthread_attr_destroy(&attributes);
    m_joinable = result == 0;
    return m_joinable;
}

void* CThread<0u>::RunFunc(void* object)
{
    auto* self = static_cast<CThread*>(object);
    self->waitUntilResumed();
    if (self->m_runnable)
    {
        self->m_runnable->run();
    }
    self->m_state = ETS_FINISHED;
    return nullptr;
}

// The thread itself reports that it runs, so the state can never go back from
// finished to running.
void CThread<0u>::waitUntilResumed()
{
    LockScope lock(m_mutex);
    while (m_suspendCount > 0)
    {
        m_state = ETS_SUSPENDED;
        m_condition.wait(0);
    }
    m_state = ETS_RUNNING;
}

bool CThread<0u>::setPriority(E_PRIORITY priority)
{
    if (priority < EP_LOWEST || priority > EP_POLICY_MAX)
    {
        return false;
    }
    m_priority = priority;
    int policy = 0;
    sched_param parameter{};
    if (pthread_getschedparam(m_id, &policy, &parameter) != 0)
    {
        return false;
    }
    parameter.sched_priority = detail::getSchedulingPriority(
        priority, parameter.sched_priority, sched_get_priority_min(policy), sched_get_priority_max(policy));
    return pthread_setschedparam(m_id, policy, &parameter) == 0;
}

bool CThread<0u>::join(std::uint32_t)
{
    if (!m_joinable)
    {
        return false;
    }
    m_joinable = false;
    if (pthread_join(m_id, nullptr) != 0)
    {
        return false;
    }
    m_state = ETS_FINISHED;
    return true;
}

void CThread<0u>::suspend()
{
    LockScope lock(m_mutex);
    ++m_suspendCount;
}

void CThread<0u>::resume()
{
    LockScope lock(m_mutex);
    --m_suspendCount;
    m_condition.signal();
}

bool CThread<0u>::run()
{
    resume();
    return true;
}

void CThread<0u>::detach()
{
    m_state = ETS_DETACHED;
    if (m_joinable)
    {
        m_joinable = false;
        pthread_detach(m_id);
    }
    removeIfOwner(m_id, this);
}

namespace this_thread
{

IThread* detail::getSlow()
{
    SRegistry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    const ThreadId self = pthread_self();
    auto it = reg.threadMap.find(self);
    if (it == reg.threadMap.end())
    {
        reg.adopted.push_back(new CThread<0u>(self));
        it = reg.threadMap.emplace(self, reg.adopted.back()).first;
        ++this_thread::detail::RegistryGeneration;
    }
    detail::CachedThread = {detail::RegistryGeneration.load(std::memory_order_relaxed), it->second};
    return it->second;
}

void add(ThreadId id, IThread* thread)
{
    SRegistry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    reg.threadMap[id] = thread;
    ++this_thread::detail::RegistryGeneration;
}

void remove(ThreadId id)
{
    SRegistry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    if (reg.threadMap.erase(id) != 0)
    {
        ++this_thread::detail::RegistryGeneration;
    }
}

void sleep(std::uint32_t) {}

void yield() {}

} // namespace this_thread

} // namespace travik::thread
