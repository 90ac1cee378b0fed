// The emitters pass lets go of its read access before it takes write access
// to destroy the emitters whose lifetime ended; a kill on another thread in
// between (by handle, another emitters pass, the sources pass destroying the
// data source) must leave it nothing to destroy twice. The pass is held
// inside an emitter's update by the driver source, the test takes read
// access beside it, so that the pass finds the container busy and waits,
// and kills the emitter from its own thread as it lets go.
#include "audio/engine/tests/EngineFixture.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <thread>

namespace melto
{
namespace
{

// A source whose state the test sets; its update can hold the pass once.
struct HoldingSource : test::StubSource
{
    // The hold: the pass's thread id, and whether it arrived and may go on.
    static inline std::mutex mutex;
    static inline std::condition_variable changed;
    static inline bool armed = false;
    static inline bool arrived = false;
    static inline bool released = false;
    static inline pid_t holder = 0;
    // The hold waits where a kill destroys the driver source, the kill's
    // first step, rather than in the pass's update.
    static inline bool inDestroy = false;

    void Update(float) override
    {
        if (!inDestroy)
            HoldHere();
    }

    static void HoldHere()
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!armed)
            return;
        armed = false;
        arrived = true;
        holder = static_cast<pid_t>(syscall(SYS_gettid));
        changed.notify_all();
        changed.wait(lock, [] { return released; });
    }
};

struct HoldingDriver : DriverInterface
{
    static inline HoldingSource* lastSource = nullptr;

    void Init(void*) override {}
    void Shutdown() override {}
    void Suspend() override {}
    void Resume() override {}
    void Set3DParameter(int, void*) override {}
    void PrintDebug() override {}
    DriverSourceInterface* CreateDriverSource(void*, void*, int) override
    {
        lastSource = MeltoNew<HoldingSource>();
        return lastSource;
    }
    void DestroyDriverSource(DriverSourceInterface* source) override
    {
        if (HoldingSource::inDestroy)
            HoldingSource::HoldHere();
        MeltoDelete(source);
    }
};

// True once the thread sleeps in a timed wait, as the access controller's
// poll for a busy container does; false when that was not seen within a
// second (the kill then merely comes later).
bool sleepsInTimedWait(pid_t thread)
{
    const std::string path = "/proc/self/task/" + std::to_string(thread) + "/syscall";
    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        long number = -1;
        std::ifstream(path) >> number;
        if (number == SYS_clock_nanosleep || number == SYS_nanosleep)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// True once the flag is set; false when it was not within the time given.
bool endsWithin(const std::atomic<bool>& ended, int withinMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(withinMs);
    while (!ended && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ended;
}

// True once the flag is set; false when it was not within a minute.
bool endsWithinAMinute(const std::atomic<bool>& ended)
{
    return endsWithin(ended, 60000);
}

// True once the thread sleeps in a timed wait or the flag is set; false
// when neither was seen within the time given (a second by default).
bool sleepsOrEnds(const std::atomic<pid_t>& thread, const std::atomic<bool>& ended, int withinMs = 1000)
{
    for (int attempt = 0; attempt < withinMs && !ended; ++attempt)
    {
        if (const pid_t id = thread.load())
        {
            long number = -1;
            std::ifstream("/proc/self/task/" + std::to_string(id) + "/syscall") >> number;
            if (number == SYS_clock_nanosleep || number == SYS_nanosleep)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ended;
}

// A sources pass on a thread of its own, with the thread's id and whether
// the pass has ended, for sleepsOrEnds.
struct SourcesPassThread
{
    explicit SourcesPassThread(MeltoEngineInternal& engine)
        : runner(
              [this, &engine]
              {
                  thread = static_cast<pid_t>(syscall(SYS_gettid));
                  engine.UpdateSources();
                  ended = true;
              })
    {
    }
    std::atomic<pid_t> thread{0};
    std::atomic<bool> ended{false};
    std::thread runner;
};

enum Killer
{
    KILL_BY_HANDLE,
    ANOTHER_EMITTERS_PASS,
    SOURCES_PASS_DESTROYS_THE_DATA,
};

class KillListThreads : public test::EngineFixture, public testing::WithParamInterface<Killer>
{
protected:
    void SetUp() override
    {
        HoldingSource::inDestroy = false;
        MeltoEngineInternal::SetDriverFactory([]() -> DriverInterface* { return MeltoNew<HoldingDriver>(); });
        MeltoEngine::SetStartThreads(false);
        SetMeltoClock([]() { return test::testClock(); });
        engine = MeltoEngine::GetMeltoEngine();
        engine->Initialize();
        internal = MeltoEngine::m_internal;
    }
};

std::string KillerName(const testing::TestParamInfo<Killer>& info)
{
    const char* names[] = {"ByHandle", "AnotherEmittersPass", "SourcesPass"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Killers, KillListThreads,
                         testing::Values(KILL_BY_HANDLE, ANOTHER_EMITTERS_PASS, SOURCES_PASS_DESTROYS_THE_DATA),
                         KillerName);

// The emitter's driver source fails: the pass puts it on its kill list while
// the test still holds a handle, and the test kills it too.
TEST_P(KillListThreads, AnEmitterKilledWhileThePassWaitsToDestroyItDiesOnce)
{
    const std::vector<short> samples = tone(3200, 1, 32000);
    DataHandle data = loadMemory(samples, 1, 32000);
    EmitterHandle emitter = engine->CreateEmitter(data, 0, nullptr);
    ASSERT_TRUE(engine->IsValid(emitter));
    HoldingSource* source = HoldingDriver::lastSource;
    engine->UpdateThreaded();
    ASSERT_EQ(emitterCount(), 1);

    source->state = SOURCE_UNUSABLE;
    {
        std::lock_guard<std::mutex> lock(HoldingSource::mutex);
        HoldingSource::armed = true;
        HoldingSource::arrived = HoldingSource::released = false;
    }
    std::thread pass([this] { engine->UpdateThreaded(); });
    {
        std::unique_lock<std::mutex> lock(HoldingSource::mutex);
        HoldingSource::changed.wait(lock, [] { return HoldingSource::arrived; });
    }
    // Read access beside the pass's: once the pass has listed the failed
    // emitter and let go of its own, it finds the container busy and polls.
    internal->m_emitterMainAccess.GetReadAccess();
    {
        std::lock_guard<std::mutex> lock(HoldingSource::mutex);
        HoldingSource::released = true;
    }
    HoldingSource::changed.notify_all();
    sleepsInTimedWait(HoldingSource::holder);
    if (GetParam() == SOURCES_PASS_DESTROYS_THE_DATA)
        engine->ReleaseDatasource(data);
    internal->m_emitterMainAccess.ReleaseReadAccess();
    switch (GetParam())
    {
    case KILL_BY_HANDLE:
        engine->KillEmitter(emitter);
        break;
    case ANOTHER_EMITTERS_PASS:
        internal->UpdateEmitters(0.0f);
        break;
    case SOURCES_PASS_DESTROYS_THE_DATA:
        internal->UpdateSources();
        break;
    }
    pass.join();

    EXPECT_FALSE(engine->IsValid(emitter));
    EXPECT_EQ(emitterCount(), 0);
    EXPECT_EQ(dataCount(), GetParam() == SOURCES_PASS_DESTROYS_THE_DATA ? 0 : 1);
}

// A kill by handle that has detached its emitter is still to read the
// emitter's data source and unregister from it; the sources pass, destroying
// that released data source meanwhile, must wait for it rather than free the
// data source under it. The kill is held where it destroys the emitter's
// driver source, the sources pass runs on another thread until it ends or
// waits, and the kill goes on.
class KillByHandleThreads : public KillListThreads
{
};

TEST_F(KillByHandleThreads, TheSourcesPassDestroysTheDataSourceOnlyAfterAKillUnderWay)
{
    const std::vector<short> samples = tone(3200, 1, 32000);
    DataHandle data = loadMemory(samples, 1, 32000);
    EmitterHandle emitter = engine->CreateEmitter(data, 0, nullptr);
    engine->UpdateThreaded();
    ASSERT_EQ(emitterCount(), 1);
    engine->ReleaseDatasource(data);
    {
        std::lock_guard<std::mutex> lock(HoldingSource::mutex);
        HoldingSource::inDestroy = true;
        HoldingSource::armed = true;
        HoldingSource::arrived = HoldingSource::released = false;
    }
    std::thread killer([&] { engine->KillEmitter(emitter); });
    {
        std::unique_lock<std::mutex> lock(HoldingSource::mutex);
        HoldingSource::changed.wait(lock, [] { return HoldingSource::arrived; });
    }
    SourcesPassThread sources(*internal);
    sleepsOrEnds(sources.thread, sources.ended);
    {
        std::lock_guard<std::mutex> lock(HoldingSource::mutex);
        HoldingSource::released = true;
    }
    HoldingSource::changed.notify_all();
    killer.join();
    sources.runner.join();

    EXPECT_FALSE(engine->IsValid(emitter));
    EXPECT_FALSE(engine->IsValid(data));
    EXPECT_EQ(emitterCount(), 0);
    EXPECT_EQ(dataCount(), 0);
}

// A kill that has taken its emitter off a dying data source is the last
// thing that touched that data source: the sources pass, which decided to
// destroy it before the kill began, frees it as soon as the emitter is gone,
// and the kill must not read it after that. The sources pass is held between
// its decision and the destruction, the kill (by handle, or the emitters pass
// killing a failed emitter) is held just after it unregistered, and the pass
// frees the data source before the kill goes on; AddressSanitizer reports any
// later read of it.
struct StepHolds
{
    using Point = MeltoEngineInternal::StepPoint;
    static inline std::mutex mutex;
    static inline std::condition_variable changed;
    static constexpr int kPoints = 4;
    static inline std::atomic<bool> arrived[kPoints] = {};
    static inline bool released[kPoints] = {};

    // The points given hold the thread that reaches them until released;
    // the others let it go on.
    static void Arm(std::initializer_list<Point> held)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (int i = 0; i < kPoints; ++i)
            arrived[i] = false, released[i] = true;
        for (Point point : held)
            released[static_cast<int>(point)] = false;
    }

    static void Hold(Point point)
    {
        const int index = static_cast<int>(point);
        std::unique_lock<std::mutex> lock(mutex);
        arrived[index] = true;
        changed.notify_all();
        changed.wait(lock, [index] { return released[index]; });
    }
    static bool WaitArrived(Point point)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60),
                                [point] { return arrived[static_cast<int>(point)].load(); });
    }
    static void Release(Point point)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            released[static_cast<int>(point)] = true;
        }
        changed.notify_all();
    }
};

class KillBesideTheSourcesPass : public KillListThreads
{
protected:
    void TearDown() override
    {
        MeltoEngineInternal::s_stepHook = nullptr;
        KillListThreads::TearDown();
    }
    // A sound playing from a data source of its own; its driver source
    // fails when the emitters pass is the killer.
    EmitterHandle Play(DataHandle& data)
    {
        data = loadMemory(tone(3200, 1, 32000), 1, 32000);
        EmitterHandle emitter = engine->CreateEmitter(data, 0, nullptr);
        engine->UpdateThreaded();
        if (GetParam() == ANOTHER_EMITTERS_PASS)
            HoldingDriver::lastSource->state = SOURCE_UNUSABLE;
        return emitter;
    }
    void Kill(EmitterHandle& emitter)
    {
        if (GetParam() == KILL_BY_HANDLE)
            engine->KillEmitter(emitter);
        else
            internal->UpdateEmitters(0.0f);
    }
};

INSTANTIATE_TEST_SUITE_P(Killers, KillBesideTheSourcesPass, testing::Values(KILL_BY_HANDLE, ANOTHER_EMITTERS_PASS),
                         KillerName);

TEST_P(KillBesideTheSourcesPass, TheKillLeavesTheDataSourceAloneOnceItHasLeftIt)
{
    using Point = MeltoEngineInternal::StepPoint;
    DataHandle data;
    EmitterHandle emitter = Play(data);
    ASSERT_EQ(emitterCount(), 1);
    engine->ReleaseDatasource(data);
    StepHolds::Arm({Point::DyingDataDetached, Point::EmitterUnregistered});
    MeltoEngineInternal::s_stepHook = &StepHolds::Hold;

    SourcesPassThread sources(*internal);
    ASSERT_TRUE(StepHolds::WaitArrived(Point::DyingDataDetached));
    std::thread killer([&] { Kill(emitter); });
    const bool killHeld = StepHolds::WaitArrived(Point::EmitterUnregistered);
    StepHolds::Release(Point::DyingDataDetached);
    // The sources pass frees the data source now, the kill still held: a
    // read of it after is a read of freed memory. However slow the pass, the
    // kill goes on only once it has ended.
    const bool passEnded = endsWithinAMinute(sources.ended);
    StepHolds::Release(Point::EmitterUnregistered);
    killer.join();
    sources.runner.join();

    EXPECT_TRUE(killHeld);
    EXPECT_TRUE(passEnded);
    EXPECT_FALSE(engine->IsValid(emitter));
    EXPECT_FALSE(engine->IsValid(data));
    EXPECT_EQ(emitterCount(), 0);
    EXPECT_EQ(dataCount(), 0);
}

// A sound plays on after its data source's handle was dropped, and its
// emitter is killed. The kill queues the data source for the sources pass
// and leaves it, all within one read access of the data sources: were it to
// let go in between, a sources pass could take the data source off its
// queue meanwhile and find it still used, the queueing would find it still
// marked queued, the pass would mark it off after, and nothing would look at
// the unused data source again. The kill is held before it queues, a sources
// pass runs until it waits for the kill or has taken the data source (and
// is held there), the kill goes on, then the pass; the data source is gone
// at the next pass at the latest.
TEST_P(KillBesideTheSourcesPass, ADataSourceLeftByTheLastEmitterGoesAtTheNextPass)
{
    using Point = MeltoEngineInternal::StepPoint;
    DataHandle data;
    EmitterHandle emitter = Play(data);
    ASSERT_EQ(emitterCount(), 1);
    data = DataHandle();
    StepHolds::Arm({Point::DataToQueue, Point::LiveDataTaken});
    MeltoEngineInternal::s_stepHook = &StepHolds::Hold;

    std::atomic<bool> killEnded{false};
    std::thread killer(
        [&]
        {
            Kill(emitter);
            killEnded = true;
        });
    ASSERT_TRUE(StepHolds::WaitArrived(Point::DataToQueue));
    SourcesPassThread sources(*internal);
    const bool passWaitedOrTookIt =
        sleepsOrEnds(sources.thread, StepHolds::arrived[static_cast<int>(Point::LiveDataTaken)], 60000);
    StepHolds::Release(Point::DataToQueue);
    // The rest of the kill needs nothing the held pass has, so it ends on its
    // own. A kill that let go of the data read access and wants it back waits
    // for the pass's write access, which the test holds: it is given a few
    // seconds, then the pass goes on so that both threads end and the test
    // fails rather than waiting on itself.
    const bool killEndedBesideTheHeldPass = endsWithin(killEnded, 10000);
    StepHolds::Release(Point::LiveDataTaken);
    killer.join();
    sources.runner.join();
    MeltoEngineInternal::s_stepHook = nullptr;
    internal->UpdateSources();

    EXPECT_TRUE(passWaitedOrTookIt);
    EXPECT_TRUE(killEndedBesideTheHeldPass)
        << "the kill did not end within 10 s while the sources pass held the data write access: "
           "it let go of the data read access before it had queued the data source and left it";
    EXPECT_FALSE(engine->IsValid(emitter));
    EXPECT_EQ(emitterCount(), 0);
    EXPECT_EQ(dataCount(), 0);
}

} // namespace
} // namespace melto
