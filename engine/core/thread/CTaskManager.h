#pragma once

#include "engine/core/thread/CCondition.h"
#include "engine/core/thread/CMutex.h"

#include <cstdint>
#include <deque>

namespace travik::task
{

class CTask;
class CTaskHandler;

// The process-wide first-in first-out task queue.
class CTaskManager
{
public:
    static CTaskManager& getInstance();

    void push(CTask* task);
    // Removes the first queued occurrence of the task, if any.
    void pop(CTask* task);
    // Gives the handler the first queued task meant for it. With wait set, a
    // handler that finds none sleeps until a task is pushed (checking the quit
    // flag at least once a second); false once the queue quits, or at once
    // without wait.
    bool dispatchTask(CTaskHandler& handler, bool wait);
    // True while a task is queued or a handler other than one idle worker is
    // busy; wakes a waiting worker when a task is queued.
    bool hasPendingTask();

    // Makes every waiting handler give up; the workers end.
    void quit();
    bool isQuitting();
    // Clears the quit flag, so that workers started later run again.
    void restart();
    std::uint32_t getWaitingHandlerCount();

private:
    static constexpr std::uint32_t WaitMilliseconds = 1000;

    CTaskManager() = default;
    bool takeTask(CTaskHandler& handler);

    bool m_quit = false;
    std::deque<CTask*> m_queue;
    thread::CMutex m_mutex;
    thread::CCondition m_condition{m_mutex};
    std::uint32_t m_waitingHandlers = 0;
};

} // namespace travik::task
