#pragma once

#include "engine/core/thread/CCondition.h"
#include "engine/core/thread/CMutex.h"

#include <concepts>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace travik::task
{

namespace detail
{

// Marks the lowest bit not yet in used as taken and returns it; 0 when all 32
// are taken.
inline std::uint32_t takeLowestFreeBit(std::uint32_t& used)
{
    const std::uint32_t bit = ~used & (used + 1);
    used |= bit;
    return bit;
}

} // namespace detail

// A unit of work for the task queue. Its affinity mask names, as bits, the
// task handlers that may run it.
class CTask
{
public:
    // Replaced by the handler mask of the task's kind (see CCpuTask).
    static constexpr std::uint32_t AnyHandler = 0xFFFFFFFFu;

    CTask(std::uint32_t affinityMask, bool managed);
    virtual ~CTask();
    CTask(const CTask&) = delete;
    CTask& operator=(const CTask&) = delete;

    // Queues the task; a pushed task counts as not done until it has run again.
    virtual void push();
    // Waits until the task is done, for at most the given milliseconds (0:
    // without limit). True once it is done, also when it was done before the
    // wait began.
    virtual bool wait(std::uint32_t milliseconds = 0);
    virtual std::uint32_t getTaskHandlerAffinityMask() const { return m_affinityMask; }
    // A managed task is deleted by the handler that ran it.
    virtual bool isManaged() const { return m_managed; }
    virtual void run() = 0;
    virtual void onDone() {}

    // Called by the task once its work is finished: notifies the dependents and
    // wakes the waiters.
    void done();
    bool isDone();

    // The dependent is told (onDependencyDone) when this task is done.
    void addDependent(CTask* dependent);
    void onDependencyDone();
    std::uint32_t getUnfinishedDependencyCount();

    // Hands out the lowest free task type bit, 0 when all 32 are used.
    static std::uint32_t registerTaskType();
    static void unregisterTaskType(std::uint32_t bits);
    static std::uint32_t UsedMaskID;

private:
    std::uint32_t m_affinityMask;
    std::uint32_t m_unfinishedDependencies = 0;
    std::vector<CTask*> m_dependents;
    thread::CMutex m_mutex;
    thread::CCondition m_condition{m_mutex};
    bool m_managed;
    bool m_done = false;
};

class IRunnable
{
public:
    virtual ~IRunnable() = default;
    virtual void run() = 0;
};

// Holds a copy of a functor and calls it.
template <class F> class SFunction final : public IRunnable
{
public:
    explicit SFunction(F functor) : m_functor(std::move(functor)) {}
    void run() override { m_functor(); }

private:
    F m_functor;
};

// A task that runs a functor on a worker thread.
class CCpuTask : public CTask
{
public:
    static std::uint32_t TaskType;

    // AnyHandler stands for every worker.
    template <std::invocable F>
    explicit CCpuTask(F functor, bool managed = false, std::uint32_t mask = AnyHandler)
        : CCpuTask(new SFunction<F>(std::move(functor)), managed, getWorkerMask(mask))
    {
    }
    ~CCpuTask() override;

    // Runs the work, then reports the task done.
    void run() override;

protected:
    // Takes ownership of the runnable; the mask is stored as given.
    CCpuTask(IRunnable* runnable, bool managed, std::uint32_t mask);

private:
    static std::uint32_t getWorkerMask(std::uint32_t mask);

    std::unique_ptr<IRunnable> m_runnable;
};

// A task meant for the main thread, which holds the graphics context.
class CCpuGraphicsTask : public CCpuTask
{
public:
    static std::uint32_t TaskType;

    // AnyHandler stands for the main-thread handlers.
    template <std::invocable F>
    explicit CCpuGraphicsTask(F functor, bool managed = false, std::uint32_t mask = AnyHandler)
        : CCpuTask(new SFunction<F>(std::move(functor)), managed, getMainThreadMask(mask))
    {
    }

private:
    static std::uint32_t getMainThreadMask(std::uint32_t mask);
};

} // namespace travik::task
