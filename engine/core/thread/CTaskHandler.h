#pragma once

#include "engine/core/IThread.h"
#include "engine/core/thread/CMutex.h"

#include <atomic>
#include <cstdint>

namespace travik::task
{

class CTask;

// Something that takes tasks from the queue. Each handler owns one id bit; a
// task goes only to handlers whose bit is in its affinity mask.
class CTaskHandler
{
public:
    explicit CTaskHandler(std::uint32_t taskType);
    virtual ~CTaskHandler();
    CTaskHandler(const CTaskHandler&) = delete;
    CTaskHandler& operator=(const CTaskHandler&) = delete;

    virtual void setTask(CTask* task) = 0;

    // A single bit; 0 when all 32 were in use, and such a handler gets no task.
    std::uint32_t getId() const { return m_id; }
    std::uint32_t getTaskType() const { return m_taskType; }

    static std::uint32_t UsedID;
    static thread::CMutex UsedIDMutex;
    static std::uint32_t TaskHandlesCount;

private:
    void init();
    void unInit();

    std::uint32_t m_id = 0;
    std::uint32_t m_taskType;
};

// Runs CPU tasks. Each worker thread drives one of these.
class CCpuTaskHandler : public CTaskHandler
{
public:
    static constexpr int MaxThreads = 16;

    CCpuTaskHandler();
    explicit CCpuTaskHandler(std::uint32_t taskType);
    ~CCpuTaskHandler() override;

    void setTask(CTask* task) override;
    // Takes at most one task (waiting for one when asked) and runs it. False
    // once the queue is quitting, otherwise the wait argument.
    virtual bool run(bool wait);

    // Starts the given number of workers (16 at most, none below 1), each on a
    // thread of its own that waits for tasks until the queue quits.
    static void init(int threadCount);
    // Makes the queue quit, joins every worker and leaves the queue ready for a
    // later init.
    static void exit();

    static std::atomic<std::uint32_t> HandlersMask;
    static thread::IThread* Threads[MaxThreads];
    static int ThreadsCount;

private:
    CTask* m_task = nullptr;
};

// The handler of tasks that need the main thread (the graphics context). The
// device runs it once per frame without waiting.
class CCpuGraphicsTaskHandler : public CCpuTaskHandler
{
public:
    CCpuGraphicsTaskHandler();
    ~CCpuGraphicsTaskHandler() override;

    static std::atomic<std::uint32_t> HandlersMask;
};

} // namespace travik::task
