/*
 * Covers the task queue from single-threaded dispatch up to a live worker thread. A pushed task
 * waits in the shared manager until a handler whose id is in the task's mask takes it, so handlers
 * pass over work meant for others. The first tests call the handlers by hand, which makes the
 * order exact; the fixture tests start one worker and let the test thread play the main thread.
 * Queue, ids and type bits are global, so each test must leave them as it found them. Tasks are
 * mostly locals and must have run or been popped before they go out of scope.
 */
#include "engine/core/thread/CTask.h"
#include "engine/core/thread/CTaskHandler.h"
#include "engine/core/thread/CTaskManager.h"
#include "engine/core/thread/CThread.h"
#include "engine/testing/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

using namespace travik::task;
using travik::thread::this_thread::get;

namespace
{

using travik::test::eventually;

// Thread-safe record of what ran, in order.
class CJournal
{
public:
    void add(const std::string& entry)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(entry);
    }
    std::vector<std::string> entries()
    {
        // Returns a copy made under the lock, so the caller can compare it while other threads
        // keep adding.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

} // namespace

TEST(Task, TypesAreHandedOutAsBits)
{
    EXPECT_EQ(CCpuGraphicsTask::TaskType, 1u);
    EXPECT_EQ(CCpuTask::TaskType, 2u);
    std::vector<std::uint32_t> taken;
    // Registration returns 0 once the 32 bits are used up. Two are taken by the built-in types,
    // which leaves 30, from 4 up to 0x80000000.
    for (std::uint32_t bit = CTask::registerTaskType(); bit != 0; bit = CTask::registerTaskType())
    {
        taken.push_back(bit);
    }
    ASSERT_EQ(taken.size(), 30u);
    EXPECT_EQ(taken.front(), 4u);
    EXPECT_EQ(taken.back(), 0x80000000u);
    for (std::uint32_t bit : taken)
    {
        // The mask is static, so bits kept here would be missing for later registrations.
        CTask::unregisterTaskType(bit);
    }
    EXPECT_EQ(CTask::UsedMaskID, 3u);
}

TEST(Task, QueueIsFifoAndHandlersSkipTasksNotMeantForThem)
{
    CCpuGraphicsTaskHandler main;
    CCpuTaskHandler cpu;
    // Neither handler's id appears in the other type's mask, and this is what keeps the two kinds
    // of task apart in one queue.
    EXPECT_EQ(CCpuGraphicsTaskHandler::HandlersMask.load() & cpu.getId(), 0u);
    EXPECT_EQ(CCpuTaskHandler::HandlersMask.load() & main.getId(), 0u);

    CJournal journal;
    CCpuGraphicsTask g([&] { journal.add("G"); });
    CCpuTask a([&] { journal.add("A"); });
    CCpuTask b([&] { journal.add("B"); });
    g.push();
    a.push();
    b.push();

    // One call runs one task. G is at the front of the queue but is skipped, so the two calls run
    // A and then B.
    cpu.run(false);
    cpu.run(false);
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"A", "B"}));
    // Nothing left for the CPU handler: it returns at once.
    EXPECT_FALSE(CTaskManager::getInstance().dispatchTask(cpu, false));
    main.run(false);
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"A", "B", "G"}));
    EXPECT_FALSE(CTaskManager::getInstance().dispatchTask(main, false));
}

TEST(Task, PopRemovesTheQueuedTask)
{
    CCpuTaskHandler cpu;
    CJournal journal;
    CCpuTask a([&] { journal.add("A"); });
    CCpuTask b([&] { journal.add("B"); });
    a.push();
    b.push();
    // Takes the task out before any handler has seen it, so the next run goes straight to B.
    CTaskManager::getInstance().pop(&a);
    cpu.run(false);
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"B"}));
    EXPECT_FALSE(CTaskManager::getInstance().dispatchTask(cpu, false));
}

TEST(Task, ManagedTaskIsDeletedAfterItRanAndUnmanagedIsNot)
{
    CCpuTaskHandler cpu;
    auto token = std::make_shared<int>(0);
    (new CCpuTask([token] { ++*token; }, true))->push();
    CCpuTask kept([token] { ++*token; }, false);
    kept.push();
    // The local pointer and the copy captured by each of the two tasks make three. Counting them
    // shows when a task and its function are destroyed.
    EXPECT_EQ(token.use_count(), 3);

    cpu.run(false);
    EXPECT_EQ(*token, 1);
    // The managed task was deleted after its run and its captured copy went with it, 3 to 2. The
    // unmanaged one below keeps its copy.
    EXPECT_EQ(token.use_count(), 2);
    cpu.run(false);
    EXPECT_EQ(*token, 2);
    EXPECT_EQ(token.use_count(), 2);
    EXPECT_TRUE(kept.isDone());
}

TEST(Task, WaitAfterDoneReturnsAtOnceAndPushStartsAgain)
{
    CCpuTaskHandler cpu;
    int runs = 0;
    CCpuTask task([&] { ++runs; });
    // The task has not been pushed, so nothing can finish it and the wait runs out.
    EXPECT_FALSE(task.wait(5));

    task.push();
    cpu.run(false);
    // The task finished before anyone waited.
    EXPECT_TRUE(task.wait(0));
    EXPECT_TRUE(task.wait(5));

    task.push();
    // Pushing again clears the done state, so a wait cannot succeed on the strength of the
    // previous run.
    EXPECT_FALSE(task.isDone());
    EXPECT_FALSE(task.wait(5));
    cpu.run(false);
    EXPECT_TRUE(task.wait(0));
    EXPECT_EQ(runs, 2);
}

TEST(Task, DoneNotifiesDependents)
{
    CCpuTaskHandler cpu;
    CCpuTask first([] {});
    CCpuTask second([] {});
    first.addDependent(&second);
    // The count rises as soon as the dependency is declared and falls when the first task is done;
    // the second task is never pushed.
    EXPECT_EQ(second.getUnfinishedDependencyCount(), 1u);
    first.push();
    cpu.run(false);
    EXPECT_EQ(second.getUnfinishedDependencyCount(), 0u);
}

TEST(Task, HandlerWithoutAnIdGetsNoTask)
{
    const std::uint32_t usedBefore = CTaskHandler::UsedID;
    std::vector<std::unique_ptr<CCpuTaskHandler>> handlers;
    // Ids are single bits of a 32-bit mask, so at most 32 handlers get one and the next is left
    // with 0. The limit of 33 stops the loop if that does not happen.
    while (handlers.empty() || handlers.back()->getId() != 0)
    {
        handlers.push_back(std::make_unique<CCpuTaskHandler>());
        ASSERT_LE(handlers.size(), 33u);
    }
    EXPECT_EQ(CTaskHandler::UsedID, 0xFFFFFFFFu);

    CCpuTask task([] {});
    task.push();
    // An id of 0 matches no mask, so the task stays in the queue although it is of the handler's
    // own type.
    EXPECT_FALSE(CTaskManager::getInstance().dispatchTask(*handlers.back(), false));
    // The task is a local and still queued, so it has to leave the queue before it is destroyed.
    CTaskManager::getInstance().pop(&task);
    // Destroying the handlers gives their ids back, which the comparison with the earlier mask
    // confirms.
    handlers.clear();
    EXPECT_EQ(CTaskHandler::UsedID, usedBefore);
}

// Runs one real worker beside a main-thread handler owned by the fixture. With a single worker,
// tasks for it cannot overlap, and its state can be read from the number of waiting handlers.
class WorkerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CCpuTaskHandler::init(1);
        ASSERT_EQ(CCpuTaskHandler::ThreadsCount, 1);
    }
    void TearDown() override
    {
        // One test has already called exit by the time this runs, so a second call must do no
        // harm.
        CCpuTaskHandler::exit();
        EXPECT_EQ(CCpuTaskHandler::ThreadsCount, 0);
    }

    // Runs main-thread tasks, as the device does each frame, until the task
    // is done; false if it does not finish in time. The limit only tells a
    // lost wake-up from a slow machine: on two cores shared with the fuzz
    // targets a round trip between the threads can take milliseconds.
    bool runMainUntilDone(CTask& task)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!task.isDone())
        {
            if (std::chrono::steady_clock::now() > limit)
            {
                return false;
            }
            // Returns without blocking when there is nothing to run, so the loop can go on
            // checking the task and the time limit.
            m_main.run(false);
            std::this_thread::yield();
        }
        return true;
    }

    // True once the single worker waits on an empty queue.
    bool workerIdle()
    {
        // The main handler does not block on the queue in these tests, so a count of one means the
        // worker.
        return eventually([] { return CTaskManager::getInstance().getWaitingHandlerCount() == 1; });
    }

    CCpuGraphicsTaskHandler m_main;
};

TEST_F(WorkerTest, WorkerWaitingOnMainThreadTasksNeverMissesTheirEnd)
{
    constexpr int Rounds = 2000;
    std::atomic<int> graphicsRuns{0};
    CCpuTask job(
        [&]
        {
            for (int i = 0; i < Rounds; ++i)
            {
                CCpuGraphicsTask upload([&] { ++graphicsRuns; });
                upload.push();
                // The upload lives on the worker's stack, so the worker must stay here until the
                // main thread has run it. Repeating this many times gives the end of a task many
                // chances to fall just before or during the wait.
                upload.wait(0);
            }
        });
    job.push();
    ASSERT_TRUE(runMainUntilDone(job));
    EXPECT_EQ(graphicsRuns.load(), Rounds);
}

TEST_F(WorkerTest, SingleWorkerRunsTasksInPushOrder)
{
    std::atomic<bool> release{false};
    CJournal journal;
    // Keeps the only worker busy until release is set, so that the eight tasks are queued before
    // the first of them can start.
    CCpuTask gate([&] { eventually([&] { return release.load(); }); });
    std::vector<std::unique_ptr<CCpuTask>> tasks;
    for (int i = 0; i < 8; ++i)
    {
        tasks.push_back(std::make_unique<CCpuTask>([&journal, i] { journal.add(std::to_string(i)); }));
    }
    gate.push();
    for (auto& task : tasks)
    {
        task->push();
    }
    release = true;
    // Waiting for the last task is enough, because a single worker that keeps the order has
    // finished the others by then.
    ASSERT_TRUE(tasks.back()->wait(20000));
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7"}));
}

TEST_F(WorkerTest, TaskRunsOnTheThreadItsMaskNames)
{
    const pthread_t mainThread = pthread_self();
    travik::thread::IThread* worker = CCpuTaskHandler::Threads[0];

    bool onMain = false;
    CCpuGraphicsTask forMain([&] { onMain = pthread_equal(pthread_self(), mainThread) != 0; });
    bool onWorker = false;
    travik::thread::IThread* seen = nullptr;
    // The third constructor argument replaces the type's usual handler mask, so this graphics task
    // goes to the worker. The mask decides who runs a task, not its class.
    CCpuGraphicsTask forWorker(
        [&]
        {
            onWorker = pthread_equal(pthread_self(), mainThread) == 0;
            seen = get();
        },
        false, CCpuTaskHandler::HandlersMask.load());

    forMain.push();
    forWorker.push();
    // onWorker and seen are plain variables written by the worker, so they may be read only after
    // this wait has succeeded.
    ASSERT_TRUE(forWorker.wait(20000));
    EXPECT_TRUE(onWorker);
    // Workers are registered before they start, so they find their own object.
    EXPECT_EQ(seen, worker);
    // It was pushed first, yet the worker passed over it to reach the task meant for it.
    EXPECT_FALSE(forMain.isDone());
    ASSERT_TRUE(runMainUntilDone(forMain));
    EXPECT_TRUE(onMain);
}

TEST_F(WorkerTest, WorkerSleepsWhileOnlyMainThreadTasksAreQueued)
{
    std::atomic<bool> release{false};
    // Occupies the worker while the main-thread task is queued. When the worker comes free, the
    // queue is not empty but holds nothing it may take.
    CCpuTask gate([&] { eventually([&] { return release.load(); }); });
    CCpuGraphicsTask forMain([] {});
    gate.push();
    forMain.push();
    release = true;
    ASSERT_TRUE(gate.wait(20000));
    // With the main-thread task still queued, the worker must wait on the queue
    // rather than ask for work over and over.
    EXPECT_TRUE(workerIdle());
    EXPECT_FALSE(forMain.isDone());
    ASSERT_TRUE(runMainUntilDone(forMain));
}

TEST_F(WorkerTest, HasPendingTaskWhileTheWorkerIsBusy)
{
    // The worker must have reached its wait first, since a thread that is still busy counts as
    // pending work.
    ASSERT_TRUE(workerIdle());
    EXPECT_FALSE(CTaskManager::getInstance().hasPendingTask());

    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    CCpuTask busy(
        [&]
        {
            started = true;
            eventually([&] { return release.load(); });
        });
    busy.push();
    // Once the function has started, the task is no longer waiting in the queue, so the pending
    // state seen next comes from the running worker.
    ASSERT_TRUE(eventually([&] { return started.load(); }));
    EXPECT_TRUE(CTaskManager::getInstance().hasPendingTask());
    release = true;
    ASSERT_TRUE(busy.wait(20000));
    // The task can be reported done a moment before its worker is back at the queue, so the idle
    // state is awaited separately.
    ASSERT_TRUE(workerIdle());
    EXPECT_FALSE(CTaskManager::getInstance().hasPendingTask());
}

TEST_F(WorkerTest, WorkerEndsPromptlyOnQuit)
{
    CCpuTask quick([] {});
    quick.push();
    ASSERT_TRUE(quick.wait(20000));
    // The worker has just begun a one-second wait on the empty queue.
    ASSERT_TRUE(workerIdle());
    const auto start = std::chrono::steady_clock::now();
    // Must wake the sleeping worker and see it end before returning; the elapsed time shows
    // whether the wake-up arrived.
    CCpuTaskHandler::exit();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(CCpuTaskHandler::ThreadsCount, 0);
    // Well below the one-second wait that a worker nobody woke would sit out.
    EXPECT_LT(elapsed, std::chrono::milliseconds(900));
    // The quitting state ends together with exit, so it does not carry over to workers started
    // later.
    EXPECT_FALSE(CTaskManager::getInstance().isQuitting());
}
