/*
 * Checks the life cycle of AThread: starting, joining, cancelling, and above all what happens when
 * a wrapper is destroyed while its body still runs. Small subclasses supply the bodies and report
 * through atomics or outside variables that the test reads. A heap object deleted in mid-run has
 * to wait for its body, whereas a local must be joined or finished before its scope ends. The
 * sleeps in the bodies keep them running long enough for a missing wait to show.
 */
#include "app/shell/AThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{

class Worker : public AThread
{
public:
    // Atomic because the body's thread and the test's thread both touch these flags without a
    // lock.
    std::atomic<bool> finished = false;
    std::atomic<bool> sawCancel = false;
    std::atomic<bool> release = false;

protected:
    void Run() override
    {
        while (!release && !m_cancelRequested)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Copied because m_cancelRequested is cleared once the body returns, so the test could not
        // see it after Join().
        sawCancel = m_cancelRequested.load();
        // Leaves a gap between the end of the loop and finished, so that a Join() returning too
        // early would find finished still false.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        finished = true;
    }
};

// With no body running, Join() returns 0 at once, and a cancel must not leave a request behind
// that a later Start() would meet.
TEST(AThread, IdleWrapperJoinsAtOnceAndIgnoresCancels)
{
    Worker worker;
    EXPECT_EQ(worker.Join(), 0);
    worker.TryToCancel();
    EXPECT_FALSE(worker.m_cancelRequested);
    worker.ForceCancel();
    EXPECT_FALSE(worker.m_isRunning);
}

TEST(AThread, CancelRequestReachesTheBodyAndClearsWhenItReturns)
{
    Worker worker;
    ASSERT_EQ(worker.Start(), 0);
    EXPECT_TRUE(worker.m_isRunning);
    worker.TryToCancel();
    EXPECT_EQ(worker.Join(), 0);
    EXPECT_TRUE(worker.sawCancel);
    EXPECT_FALSE(worker.m_isRunning);
    EXPECT_FALSE(worker.m_cancelRequested);
}

// A body that touches only outside state, so the wrapper can be destroyed
// while it runs.
class Sleeper : public AThread
{
public:
    Sleeper(std::atomic<bool>& started, std::atomic<bool>& finished)
        : m_started(started), m_finished(finished)
    {
    }

protected:
    void Run() override
    {
        // The reference is taken before m_started is set. From then on the test may delete the
        // object, so after the sleep the body writes through this local and not through a member.
        std::atomic<bool>& finished = m_finished;
        m_started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        finished = true;
    }

private:
    std::atomic<bool>& m_started;
    std::atomic<bool>& m_finished;
};

TEST(AThread, DestroyingARunningWrapperWaitsForItsBody)
{
    std::atomic<bool> started = false;
    std::atomic<bool> finished = false;
    auto* sleeper = new Sleeper(started, finished);
    ASSERT_EQ(sleeper->Start(), 0);
    // Without this wait the delete could come before the body had begun, and the test would not
    // cover a running one.
    while (!started)
        std::this_thread::yield();
    delete sleeper;
    EXPECT_TRUE(finished);
}

TEST(AThread, ForceCancelledThreadIsStillJoinedOnDestruction)
{
    auto* worker = new Worker;
    ASSERT_EQ(worker->Start(), 0);
    // Clears m_isRunning although the thread still has to be joined, so that flag alone does not
    // show that the body has ended.
    worker->ForceCancel();
    EXPECT_FALSE(worker->m_isRunning);
    worker->release = true;
    // A subclass whose body uses its own members joins before they go.
    worker->Join();
    EXPECT_TRUE(worker->finished);
    delete worker;
}

// A subclass whose body goes on reading its own member after the delete has
// begun.
class MemberReader : public AThread
{
public:
    MemberReader(std::atomic<bool>& started, long& total) : m_started(started), m_total(total) {}

protected:
    void Run() override
    {
        m_started = true;
        long sum = 0;
        for (int round = 0; round < 20; ++round)
        {
            // Each round adds 1000 ones from a member, and the pause after it spreads 20 rounds
            // over at least 40 ms, well past the start of the delete.
            for (int value : m_values)
                sum += value;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        m_total = sum;
    }

private:
    std::vector<int> m_values = std::vector<int>(1000, 1);
    std::atomic<bool>& m_started;
    long& m_total;
};

TEST(AThread, DeletingARunningSubclassWaitsBeforeItsMembersGo)
{
    std::atomic<bool> started = false;
    long total = 0;
    AThread* reader = new MemberReader(started, total);
    ASSERT_EQ(reader->Start(), 0);
    while (!started)
        std::this_thread::yield();
    // Deleted through the base pointer. The wait has to happen before the subclass destructor
    // frees m_values; a total of 20000 shows that all rounds ran.
    delete reader;
    EXPECT_EQ(total, 20 * 1000);
}

TEST(AThreadDeathTest, DestroyingARunningLocalIsRefusedLoudly)
{
    // A local (or a member) is destroyed subclass first: its body may read
    // freed members, so the base destructor must not quietly wait.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::atomic<bool> started = false;
            std::atomic<bool> finished = false;
            Sleeper local(started, finished);
            local.Start();
            while (!started)
                std::this_thread::yield();
        },
        "AThread destroyed while its body runs");
}

TEST(AThread, ALocalJoinedBeforeItsEndOrFinishedIsDestroyedQuietly)
{
    std::atomic<bool> started = false;
    std::atomic<bool> finished = false;
    {
        Sleeper joined(started, finished);
        ASSERT_EQ(joined.Start(), 0);
        EXPECT_EQ(joined.Join(), 0);
    }
    EXPECT_TRUE(finished);
    finished = false;
    {
        Sleeper done(started, finished);
        ASSERT_EQ(done.Start(), 0);
        // finished is set inside the body, a little before m_isRunning is cleared, so both are
        // awaited before the scope ends.
        while (!finished || done.m_isRunning)
            std::this_thread::yield();
    }
}

class HugeThread : public AThread
{
public:
    HugeThread() { ++constructions; }
    static inline int constructions = 0;
    // 2 to the power of 46 bytes is 64 TiB, a size chosen so that the allocation fails.
    char bytes[std::size_t{1} << 46];

protected:
    void Run() override {}
};

TEST(AThread, FailedAllocationConstructsNothing)
{
    ::testing::internal::CaptureStdout();
    // The failed allocation must give a null pointer instead of an exception, and the constructor,
    // which would raise constructions, must not run.
    AThread* thread = new HugeThread;
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(thread, nullptr);
    EXPECT_EQ(HugeThread::constructions, 0);
}

} // namespace
