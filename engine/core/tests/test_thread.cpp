/*
 * Checks the thread registry, the life cycle and priorities of CThread, and CCondition, using real
 * platform threads. Work done by another thread is observed through atomics, under a mutex or
 * after a join, and eventually polls for states that arrive at an unknown moment. The registry
 * outlives a single test, so the test that changes the calling thread's entry puts the original
 * object back. Two tables of cases check the priority and deadline arithmetic without starting a
 * thread.
 */
#include "engine/core/thread/CCondition.h"
#include "engine/core/thread/CThread.h"
#include "engine/testing/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sched.h>
#include <thread>
#include <vector>

using namespace travik::thread;

namespace
{

using travik::test::eventually;

// The body handed to the workers. It holds a pointer, so a copied or moved functor still sets the
// test's own flag, which must outlive the worker.
struct SFlag
{
    std::atomic<bool>* ran;
    void operator()() { ran->store(true); }
};

} // namespace

TEST(ThreadRegistry, SameThreadGetsSameObjectAndNewThreadIsAdopted)
{
    IThread* mine = this_thread::get();
    EXPECT_EQ(mine, this_thread::get());

    IThread* other = nullptr;
    // The join comes before other is read, so the write is visible and cannot race. The checks
    // below use the object after its thread has ended, so they rely on the registry keeping
    // adopted objects that long.
    std::thread([&] { other = this_thread::get(); }).join();
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, mine);
    EXPECT_EQ(other->getState(), ETS_RUNNING);
    EXPECT_EQ(other->getPriority(), EP_NORMAL);
    EXPECT_EQ(other->getMaterialCreationId(), -1);
    EXPECT_EQ(other->getMaterialCreationState(), nullptr);
}

TEST(ThreadRegistry, NewThreadHeapHasNoArena)
{
    // Two threads alive at once cannot share an id, so each gets its own object.
    std::atomic<int> arrived{0};
    // Sized up front: each thread writes its own element, and the vector never reallocates under
    // them.
    std::vector<IThread*> seen(2, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
    {
        // The index is captured by value because the loop variable changes while the threads are
        // running.
        threads.emplace_back(
            [&, i]
            {
                seen[i] = this_thread::get();
                ++arrived;
                // Holds the first thread until the second has done its lookup too. If it ended
                // early, the platform could give its id to the second thread, which might then
                // find the first one's object.
                while (arrived.load() < 2)
                {
                }
            });
    }
    for (auto& t : threads)
    {
        t.join();
    }
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_EQ(seen[1]->getProcessBufferHeap().getBegin(), nullptr);
}

TEST(ThreadRegistry, AddReplacesAndRemoveForgets)
{
    IThread* mine = this_thread::get();
    std::atomic<bool> ran{false};
    // This thread is never started; it merely provides a second object to register.
    CThread<0u> stand(new travik::thread::detail::SThreadFunction<SFlag>({&ran}));

    this_thread::add(pthread_self(), &stand);
    EXPECT_EQ(this_thread::get(), &stand);
    // Restores the entry before stand is destroyed at the end of the test; otherwise the registry
    // would keep a dangling pointer.
    this_thread::add(pthread_self(), mine);
    EXPECT_EQ(this_thread::get(), mine);

    // Concurrent lookups from many threads while the registry changes.
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
    {
        threads.emplace_back(
            []
            {
                for (int k = 0; k < 200; ++k)
                {
                    // A failed ASSERT leaves just this lambda, not the test. The eight threads
                    // make 8 x 200 x 2 = 3200 lookups in total.
                    ASSERT_EQ(this_thread::get(), this_thread::get());
                }
            });
    }
    for (int k = 0; k < 200; ++k)
    {
        // Writes the same object again, so the registry is modified under the readers while this
        // thread's entry keeps its value.
        this_thread::add(pthread_self(), mine);
    }
    for (auto& t : threads)
    {
        t.join();
    }
    EXPECT_EQ(this_thread::get(), mine);

    this_thread::remove(pthread_self());
    // With the entry gone, the lookup adopts the calling thread again under a new object instead
    // of bringing back the old one.
    IThread* adopted = this_thread::get();
    EXPECT_NE(adopted, mine);
    this_thread::add(pthread_self(), mine);
    EXPECT_EQ(this_thread::get(), mine);
}

TEST(Thread, RunsOnlyOnceResumedAsOftenAsSuspended)
{
    std::atomic<bool> ran{false};
    CThread<0u> worker(new travik::thread::detail::SThreadFunction<SFlag>({&ran}));
    ASSERT_TRUE(worker.createThread());
    // A created thread parks itself before calling its body. That happens on the new thread, so
    // the state has to be polled.
    ASSERT_TRUE(eventually([&] { return worker.getState() == ETS_SUSPENDED; }));
    EXPECT_FALSE(ran.load());

    // Creation already counts as one suspend, so this makes two. The run below takes one off, and
    // the resume after the pause takes off the other.
    worker.suspend();
    EXPECT_TRUE(worker.run());
    // One resume against two suspends: still waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // That something does not happen cannot be polled for, so the pause above gives a wrongly
    // released worker time to set the flag.
    EXPECT_FALSE(ran.load());
    EXPECT_EQ(worker.getState(), ETS_SUSPENDED);

    worker.resume();
    ASSERT_TRUE(eventually([&] { return ran.load(); }));
    EXPECT_TRUE(worker.join(0));
    EXPECT_EQ(worker.getState(), ETS_FINISHED);
    // The platform thread is gone; a second join must not touch it.
    EXPECT_FALSE(worker.join(0));
    EXPECT_EQ(worker.getStackSize(), 0x100000u);
}

TEST(Thread, DetachLeavesTheRegistry)
{
    std::atomic<bool> ran{false};
    // On the heap because the test ends the object's life itself, after the detach.
    auto* worker = new CThread<0u>(new travik::thread::detail::SThreadFunction<SFlag>({&ran}));
    ASSERT_TRUE(worker->createThread());
    this_thread::add(worker->getId(), worker);
    worker->run();
    // The body must have finished before the detach: a detached thread can no longer be joined,
    // and the object is deleted below.
    ASSERT_TRUE(eventually([&] { return worker->getState() == ETS_FINISHED; }));
    worker->detach();
    EXPECT_EQ(worker->getState(), ETS_DETACHED);
    EXPECT_FALSE(worker->join(0));
    delete worker;
}

TEST(Thread, SchedulingPriorityTable)
{
    struct SCase
    {
        E_PRIORITY priority;
        int expected;
    };
    // With a base of 10, the five ordinary levels lie two steps either side of it: 10 - 2 = 8 for
    // EP_LOWEST up to 10 + 2 = 12 for EP_HIGHEST. The two policy entries ignore the base and give
    // the ends of the range, 1 and 99.
    const SCase cases[] = {{EP_LOWEST, 8},   {EP_LOW, 9},        {EP_NORMAL, 10},    {EP_HIGH, 11},
                           {EP_HIGHEST, 12}, {EP_POLICY_MIN, 1}, {EP_POLICY_MAX, 99}};
    for (const SCase& c : cases)
    {
        EXPECT_EQ(travik::thread::detail::getSchedulingPriority(c.priority, 10, 1, 99), c.expected)
            << c.priority;
    }
}

TEST(Thread, PriorityOutsideTheRangeChangesNothing)
{
    std::atomic<bool> ran{false};
    CThread<0u> worker(new travik::thread::detail::SThreadFunction<SFlag>({&ran}));
    ASSERT_TRUE(worker.createThread());
    // The normal policy has a single priority, so NORMAL applies cleanly.
    EXPECT_TRUE(worker.setPriority(EP_NORMAL));
    // The casts force values that the call must refuse; the priority set before has to survive
    // both attempts.
    EXPECT_FALSE(worker.setPriority(static_cast<E_PRIORITY>(7)));
    EXPECT_FALSE(worker.setPriority(static_cast<E_PRIORITY>(-1)));
    EXPECT_EQ(worker.getPriority(), EP_NORMAL);
    // The worker is still suspended from its creation, so it must be released before the join can
    // succeed.
    worker.run();
    EXPECT_TRUE(worker.join(0));
}

TEST(Condition, DeadlineTable)
{
    struct SCase
    {
        long seconds;
        long microseconds;
        std::uint32_t milliseconds;
        long deadlineSeconds;
        long deadlineNanoseconds;
    };
    // In the first case, 700000 us + 500 ms is 1200000 us, so one second carries over: 10 + 1 + 1
    // = 12 s and 200000000 ns. The third carries by a hair: 999999 + 1000 = 1000999 us. The last
    // uses the largest 32-bit wait, 4294967 s and 295 ms.
    const SCase cases[] = {
        {10, 700000, 1500, 12, 200000000},
        {10, 0, 1, 10, 1000000},
        {10, 999999, 1, 11, 999000},
        {10, 500, 1000, 11, 500000},
        {0, 0, 4294967295u, 4294967, 295000000},
    };
    for (const SCase& c : cases)
    {
        const timeval now{c.seconds, c.microseconds};
        const timespec deadline = CCondition::getDeadline(now, c.milliseconds);
        EXPECT_EQ(deadline.tv_sec, c.deadlineSeconds) << c.milliseconds;
        EXPECT_EQ(deadline.tv_nsec, c.deadlineNanoseconds) << c.milliseconds;
    }
}

TEST(Condition, WaitSignalBroadcastAndTimeOut)
{
    CMutex mutex;
    CCondition condition(mutex);
    int released = 0;
    int woken = 0;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
    {
        waiters.emplace_back(
            [&]
            {
                LockScope lock(mutex);
                // Counted under the mutex, which the waiter gives up only inside wait. Once the
                // test reads 3 under the same mutex, all three are therefore waiting.
                ++woken;
                // The loop is needed because a condition variable may wake without a signal.
                while (released == 0)
                {
                    condition.wait(0);
                }
                ++woken;
            });
    }
    ASSERT_TRUE(eventually(
        [&]
        {
            LockScope lock(mutex);
            return woken == 3;
        }));
    {
        // The scope ends before the joins: the woken waiters need the mutex to return from wait,
        // so holding it while joining would deadlock.
        LockScope lock(mutex);
        released = 1;
        condition.broadcast();
    }
    for (auto& t : waiters)
    {
        t.join();
    }
    // Three waiters count twice each, once before waiting and once after release.
    EXPECT_EQ(woken, 6);

    // The waiters are joined and nothing signals any more, so the 5 ms wait is expected to time
    // out.
    LockScope lock(mutex);
    EXPECT_FALSE(condition.wait(5));
}

TEST(Condition, SignalWakesAWaiter)
{
    CMutex mutex;
    CCondition condition(mutex);
    bool waiting = false;
    bool signalled = false;
    std::thread waiter(
        [&]
        {
            LockScope lock(mutex);
            // Set under the mutex, so the signal below cannot fall between the waiter's check of
            // signalled and its wait.
            waiting = true;
            while (!signalled)
            {
                condition.wait(0);
            }
        });
    ASSERT_TRUE(eventually(
        [&]
        {
            LockScope lock(mutex);
            return waiting;
        }));
    {
        LockScope lock(mutex);
        signalled = true;
        condition.signal();
    }
    waiter.join();
}
