/*
 * Gives handlers their id bits and runs the worker threads that take tasks from CTaskManager. Each
 * worker thread owns one handler and calls run until the queue quits; init starts the workers and
 * exit ends them. Workers and main-thread handlers publish their bits in separate masks, from
 * which tasks take their default affinity.
 */
#include "engine/core/thread/CTaskHandler.h"

#include "engine/core/Printer.h"
#include "engine/core/thread/CTask.h"
#include "engine/core/thread/CTaskManager.h"
#include "engine/core/thread/CThread.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace travik::task
{

std::uint32_t CTaskHandler::UsedID = 0;
// Constant initialisation makes the mutex ready before any static handler in another file is
// constructed.
constinit thread::CMutex CTaskHandler::UsedIDMutex;
std::uint32_t CTaskHandler::TaskHandlesCount = 0;

std::atomic<std::uint32_t> CCpuTaskHandler::HandlersMask{0};
thread::IThread* CCpuTaskHandler::Threads[CCpuTaskHandler::MaxThreads] = {};
int CCpuTaskHandler::ThreadsCount = 0;

std::atomic<std::uint32_t> CCpuGraphicsTaskHandler::HandlersMask{0};

namespace
{

// The body of a worker thread; it owns the handler it drives.
struct CCpuTaskHandlerThread
{
    std::unique_ptr<CCpuTaskHandler> handler;

    void operator()()
    {
        while (handler->run(true))
        {
        }
    }
};

} // namespace

CTaskHandler::CTaskHandler(std::uint32_t taskType) : m_taskType(taskType)
{
    init();
}

CTaskHandler::~CTaskHandler()
{
    unInit();
}

void CTaskHandler::init()
{
    thread::LockScope lock(UsedIDMutex);
    // Takes the lowest free bit, so released ids are used again: with 1011 in use, the result is
    // 0100.
    m_id = detail::takeLowestFreeBit(UsedID);
    ++TaskHandlesCount;
}

void CTaskHandler::unInit()
{
    thread::LockScope lock(UsedIDMutex);
    UsedID &= ~m_id;
    --TaskHandlesCount;
}

CCpuTaskHandler::CCpuTaskHandler() : CCpuTaskHandler(CCpuTask::TaskType) {}

CCpuTaskHandler::CCpuTaskHandler(std::uint32_t taskType) : CTaskHandler(taskType)
{
    HandlersMask |= getId();
}

CCpuTaskHandler::~CCpuTaskHandler()
{
    HandlersMask &= ~getId();
}

void CCpuTaskHandler::setTask(CTask* task)
{
    m_task = task;
}

bool CCpuTaskHandler::run(bool wait)
{
    CTaskManager& manager = CTaskManager::getInstance();
    // Hands over the task by calling setTask, so m_task stays null when there was none.
    manager.dispatchTask(*this, wait);
    if (m_task)
    {
        // An unmanaged task may be gone as soon as it reports done.
        const bool managed = m_task->isManaged();
        m_task->run();
        if (managed)
        {
            delete m_task;
        }
        // Without this, a later call that gets no task would run the old one again.
        m_task = nullptr;
    }
    return manager.isQuitting() ? false : wait;
}

void CCpuTaskHandler::init(int threadCount)
{
    const int wanted = std::min(threadCount, MaxThreads);
    // The limit covers earlier calls too: with 10 workers running, init(10) starts just 6 more.
    for (int started = 0; started < wanted && ThreadsCount < MaxThreads; ++started)
    {
        auto handler = std::make_unique<CCpuTaskHandler>();
        auto* body = new thread::detail::SThreadFunction<CCpuTaskHandlerThread>({std::move(handler)});
        auto* worker = new thread::CThread<0u>(body);
        // Workers started before the failure keep running.
        if (!worker->createThread())
        {
            os::Printer::log("Could not start a task worker thread", ELL_ERROR);
            delete worker;
            return;
        }
        // The thread is still suspended here, so it is registered before its body can look itself
        // up.
        thread::this_thread::add(worker->getId(), worker);
        Threads[ThreadsCount++] = worker;
        worker->run();
    }
}

void CCpuTaskHandler::exit()
{
    CTaskManager& manager = CTaskManager::getInstance();
    // Must come before the joins, as the workers leave their loop only when the queue quits.
    manager.quit();
    for (int i = 0; i < ThreadsCount; ++i)
    {
        Threads[i]->join(0);
        delete Threads[i];
        Threads[i] = nullptr;
    }
    ThreadsCount = 0;
    // Only after the last join: a worker that missed the quit flag would go on waiting for tasks.
    manager.restart();
}

CCpuGraphicsTaskHandler::CCpuGraphicsTaskHandler() : CCpuTaskHandler(CCpuGraphicsTask::TaskType)
{
    // The base constructor has entered this id among the workers. It is taken out so that ordinary
    // CPU tasks with the default mask do not land on the main thread.
    CCpuTaskHandler::HandlersMask &= ~getId();
    HandlersMask |= getId();
}

CCpuGraphicsTaskHandler::~CCpuGraphicsTaskHandler()
{
    HandlersMask &= ~getId();
}

} // namespace travik::task
