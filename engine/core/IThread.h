#pragma once

#include "engine/core/memory/CProcessBufferHeap.h"

#include <atomic>
#include <cstdint>
#include <pthread.h>

namespace travik::thread
{

// Scheduling priority relative to the thread's current one (see setPriority).
enum E_PRIORITY : std::int32_t
{
    EP_LOWEST = 0,
    EP_LOW = 1,
    EP_NORMAL = 2,
    EP_HIGH = 3,
    EP_HIGHEST = 4,
    EP_POLICY_MIN = 5,
    EP_POLICY_MAX = 6
};

enum E_THREAD_STATE : std::int32_t
{
    ETS_CREATED = 0,
    ETS_RUNNING = 1,
    ETS_SUSPENDED = 2,
    ETS_FINISHED = 3,
    ETS_DETACHED = 4
};

using ThreadId = pthread_t;

// A thread that runs engine code, and the home of that thread's engine state:
// its scratch heap and the material-renderer manager's creation slots.
class IThread
{
public:
    IThread() = default;
    explicit IThread(E_THREAD_STATE state) : m_state(state) {}
    virtual ~IThread();
    IThread(const IThread&) = delete;
    IThread& operator=(const IThread&) = delete;

    virtual bool setPriority(E_PRIORITY priority) = 0;
    virtual bool join(std::uint32_t milliseconds) = 0;
    virtual void suspend() = 0;
    virtual void resume() = 0;
    virtual bool run() = 0;
    virtual void detach() = 0;
    virtual std::uint32_t getStackSize() const = 0;

    E_PRIORITY getPriority() const { return m_priority; }
    E_THREAD_STATE getState() const { return m_state.load(); }
    core::CProcessBufferHeap& getProcessBufferHeap() { return m_processBufferHeap; }

    void* getMaterialCreationState() const { return m_materialCreationState; }
    void setMaterialCreationState(void* state) { m_materialCreationState = state; }
    std::int32_t getMaterialCreationId() const { return m_materialCreationId; }
    void setMaterialCreationId(std::int32_t id) { m_materialCreationId = id; }

protected:
    E_PRIORITY m_priority = EP_NORMAL;
    // Read by other threads while the thread moves through its states.
    std::atomic<E_THREAD_STATE> m_state{ETS_CREATED};

private:
    core::CProcessBufferHeap m_processBufferHeap{0};
    void* m_materialCreationState = nullptr;
    std::int32_t m_materialCreationId = -1;
};

// The registry from platform thread id to thread object. Any thread may call
// these; the registry takes its own lock.
namespace this_thread
{

namespace detail
{

// Raised on every change of the thread registry so that each thread's cached
// answer is dropped; an unchanged value lets a thread find itself without
// taking the registry's lock, which the scratch heap relies on for speed.
inline std::atomic<std::uint64_t> RegistryGeneration{1};

struct SCachedThread
{
    std::uint64_t generation = 0;
    IThread* thread = nullptr;
};
inline thread_local SCachedThread CachedThread;

IThread* getSlow();

} // namespace detail

// The calling thread's object; a thread that has none is adopted on its first
// call and keeps its object until the process ends.
inline IThread* get()
{
    const detail::SCachedThread& cached = detail::CachedThread;
    if (cached.generation == detail::RegistryGeneration.load(std::memory_order_acquire))
    {
        return cached.thread;
    }
    return detail::getSlow();
}
// Registers the object under the id, replacing any object registered there.
void add(ThreadId id, IThread* thread);
void remove(ThreadId id);
// Engine threads never sleep or yield through these; both return at once.
void sleep(std::uint32_t milliseconds);
void yield();

} // namespace this_thread

} // namespace travik::thread
