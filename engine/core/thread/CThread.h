#pragma once

#include "engine/core/IThread.h"
#include "engine/core/thread/CCondition.h"
#include "engine/core/thread/CMutex.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace travik::thread
{

namespace detail
{

// The work a thread object runs on its platform thread.
class IRunnable
{
public:
    virtual ~IRunnable() = default;
    virtual void run() = 0;
};

template <class F> class SThreadFunction final : public IRunnable
{
public:
    explicit SThreadFunction(F function) : m_function(std::move(function)) {}
    void run() override { m_function(); }

private:
    F m_function;
};

// The new scheduling priority for a relative priority, given the current one
// and the policy's bounds.
int getSchedulingPriority(E_PRIORITY priority, int current, int minimum, int maximum);

} // namespace detail

template <unsigned N> class CThread;

// A POSIX thread. A created thread starts suspended and runs its runnable only
// once it has been resumed as often as it was suspended.
template <> class CThread<0u> final : public IThread
{
public:
    // Takes ownership of the runnable.
    explicit CThread(detail::IRunnable* runnable);
    ~CThread() override;

    // Starts the platform thread, suspended. False when the platform refuses.
    bool createThread();

    bool setPriority(E_PRIORITY priority) override;
    bool join(std::uint32_t milliseconds) override;
    void suspend() override;
    void resume() override;
    bool run() override;
    void detach() override;
    std::uint32_t getStackSize() const override { return StackSize; }

    ThreadId getId() const { return m_id; }

private:
    friend IThread* this_thread::detail::getSlow();

    static constexpr std::uint32_t StackSize = 0x100000;

    // Adopts the calling thread, which is already running.
    explicit CThread(ThreadId self);

    static void* RunFunc(void* object);
    void waitUntilResumed();

    ThreadId m_id{};
    CMutex m_mutex;
    CCondition m_condition{m_mutex};
    std::int32_t m_suspendCount = 0;
    // Set while the platform thread exists and has been neither joined nor
    // detached, so that a second join or detach is refused.
    bool m_joinable = false;
    std::unique_ptr<detail::IRunnable> m_runnable;
};

} // namespace travik::thread
