// Engine lifecycle, suspension, passes and gains, with a recording driver.
#include "audio/decoders/Decoder.h"
#include "audio/engine/MeltoEngine.h"
#include "audio/engine/MeltoThread.h"
#include "audio/engine/MeltoTime.h"
#include "audio/io/StreamMemoryBuffer.h"
#include "platform/PcmOutput.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <vector>

namespace melto
{
namespace
{

// Tests the engine's lifecycle without sound hardware, then its thread, and last the whole engine
// running on real threads. The Engine fixture swaps in this driver, a clock the test moves by
// hand, and no threads, so passes happen where a test calls for them. The driver counts calls in
// static members because the engine creates it through a factory function and the tests hold no
// pointer to it. MeltoThreadTest checks the sleep arithmetic and stopping on their own, and
// EngineThreads plays a short sound from start to end through the headless sink.
struct RecordingDriver : DriverInterface
{
    static inline int suspends = 0;
    static inline int resumes = 0;
    static inline float lastUpdate = -1.0f;
    static inline int updates = 0;

    static DriverInterface* create() { return MeltoNew<RecordingDriver>(); }
    static void reset()
    {
        // The counters are static and outlive each engine, so they start afresh per test. The -1
        // stands for no update yet, as time steps are never below 0.
        suspends = resumes = updates = 0;
        lastUpdate = -1.0f;
    }

    void Init(void*) override {}
    void Shutdown() override {}
    void Suspend() override { ++suspends; }
    void Resume() override { ++resumes; }
    void Update(float dt) override
    {
        lastUpdate = dt;
        ++updates;
    }
    void Set3DParameter(int, void*) override {}
    void PrintDebug() override {}
    // The tests on this driver play no emitters, so they need no sources.
    DriverSourceInterface* CreateDriverSource(void*, void*, int) override { return nullptr; }
    void DestroyDriverSource(DriverSourceInterface*) override {}
};

// Not reset between tests, so tests move it relative to where it stands.
double s_now = 100.0;
double fakeClock()
{
    return s_now;
}

class Engine : public testing::Test
{
protected:
    void SetUp() override
    {
        RecordingDriver::reset();
        // Driver factory, thread switch and clock are set before the engine is created, so that
        // creation and Initialize already find them.
        MeltoEngineInternal::SetDriverFactory(&RecordingDriver::create);
        MeltoEngine::SetStartThreads(false);
        SetMeltoClock(&fakeClock);
        engine = MeltoEngine::GetMeltoEngine();
        engine->Initialize();
    }
    void TearDown() override
    {
        // The engine goes first, while its driver and clock are still in place. The settings are
        // global and have to be put back for the tests further down that use real threads.
        MeltoEngine::DestroyMeltoEngine();
        MeltoEngineInternal::SetDriverFactory(nullptr);
        MeltoEngine::SetStartThreads(true);
        SetMeltoClock(nullptr);
    }

    MeltoEngine* engine = nullptr;
};

TEST_F(Engine, IsOneObjectUntilDestroyed)
{
    EXPECT_EQ(MeltoEngine::GetMeltoEngine(), engine);
    MeltoEngineInternal* internal = MeltoEngine::m_internal;
    MeltoEngine::DestroyMeltoEngine();
    EXPECT_EQ(MeltoEngine::m_internal, nullptr);
    EXPECT_EQ(MeltoEngineInternal::s_meltoEngineInternal, nullptr);
    // Creates a new engine and points the member at it, since the old pointer is dangling and
    // TearDown destroys an engine again.
    engine = MeltoEngine::GetMeltoEngine();
    EXPECT_NE(MeltoEngine::m_internal, nullptr);
    (void)internal;
}

TEST_F(Engine, ASecondInitializeDoesNothing)
{
    // Indices are handed out in sequence, so registering a type doubles as a probe: had the second
    // Initialize registered anything, the next index would jump by more than 1.
    const int streams = engine->RegisterStreamType(nullptr);
    engine->Initialize();
    EXPECT_EQ(engine->RegisterStreamType(nullptr), streams + 1) << "nothing more was registered";
}

TEST_F(Engine, RegistrationStopsAt31Factories)
{
    // Starts at -2, a value the registration does not return here, so a run without any success
    // cannot pass for a refusal. Forty attempts exceed the 31 places however many Initialize has
    // used.
    int last = -2;
    for (int i = 0; i < 40; ++i)
    {
        const int index = engine->RegisterDecoderType(nullptr);
        if (index >= 0)
            last = index;
        else
            EXPECT_EQ(index, -1);
    }
    EXPECT_EQ(last, 30);
}

TEST_F(Engine, SuspensionsNest)
{
    // Three suspensions reach the driver once, and it takes three resumes to undo them. Only the
    // outermost pair touches the driver.
    for (int i = 0; i < 3; ++i)
        engine->SuspendEngine();
    EXPECT_EQ(RecordingDriver::suspends, 1);
    EXPECT_TRUE(engine->IsEngineSuspended());
    engine->UpdateThreaded();
    EXPECT_EQ(RecordingDriver::updates, 0) << "a suspended engine's passes return at once";
    engine->ResumeEngine();
    engine->ResumeEngine();
    EXPECT_TRUE(engine->IsEngineSuspended());
    EXPECT_EQ(RecordingDriver::resumes, 0);
    engine->ResumeEngine();
    EXPECT_FALSE(engine->IsEngineSuspended());
    EXPECT_EQ(RecordingDriver::resumes, 1);
    // An extra resume must not take the nesting below zero or wake the driver a second time.
    engine->ResumeEngine();
    EXPECT_EQ(RecordingDriver::resumes, 1) << "a fourth resume does nothing";
}

TEST_F(Engine, TheEmittersPassClampsItsTimeStep)
{
    // Half a second is cut to the longest step of 0.1 s, so a stalled thread does not make fades
    // jump.
    s_now += 0.5;
    engine->UpdateThreaded();
    EXPECT_FLOAT_EQ(RecordingDriver::lastUpdate, 0.1f);
    s_now -= 1.0; // a clock that went back gives a step of 0
    engine->UpdateThreaded();
    EXPECT_FLOAT_EQ(RecordingDriver::lastUpdate, 0.0f);
}

TEST_F(Engine, WithoutAnEngineEveryCallIsNeutral)
{
    MeltoEngine::DestroyMeltoEngine();
    MeltoEngine facade; // constructed over a fresh internal, then detached from it
    MeltoDelete(MeltoEngine::m_internal);
    // Deleting the internal object does not clear the facade's static pointer, so it is nulled by
    // hand; the calls below test it for null.
    MeltoEngine::m_internal = nullptr;
    EXPECT_TRUE(facade.IsEngineSuspended());
    EXPECT_EQ(facade.RegisterStreamType(nullptr), -1);
    EXPECT_EQ(facade.GetOutputMode(), -1);
    EXPECT_EQ(facade.GetMasterGain(), 0.0f);
    facade.Initialize();
    facade.UpdateThreaded();
    // Gives the fixture a live engine again for TearDown to destroy.
    engine = MeltoEngine::GetMeltoEngine();
}

TEST_F(Engine, GainsAreClampedAndFadeWithoutJumps)
{
    MeltoEngineInternal* internal = MeltoEngine::m_internal;
    engine->SetMasterGain(1.7f, 0.0f);
    EXPECT_FLOAT_EQ(engine->GetMasterGain(), 1.0f);
    EXPECT_FLOAT_EQ(engine->GetGroupGain(32), 0.0f);
    EXPECT_FLOAT_EQ(engine->GetGroupGain(-1), 0.0f);

    // Mask 0x5 has bits 0 and 2 set, so groups 0 and 2 fade while 1 and 3 stay at full gain.
    engine->SetGroupGain(0x5, 0.0f, 2.0f);
    EXPECT_FLOAT_EQ(engine->GetGroupGain(0), 0.0f) << "the getter gives the target";
    EXPECT_FLOAT_EQ(engine->GetGroupGain(1), 1.0f);
    // Calls the pass with its time step directly, past the clock: ten steps of 0.1 s make the
    // second. The fade runs over 2.001 s, 1 ms more than asked, which leaves a gain of about
    // 0.50025.
    for (int pass = 0; pass < 10; ++pass)
        internal->UpdateEmitters(0.1f);
    // One second of a 2.001 s fade from 1 to 0.
    EXPECT_NEAR(internal->GetEffectiveGroupGain(0), 1.0 - 1.0 / 2.001, 1e-4);
    EXPECT_NEAR(internal->GetEffectiveGroupGain(2), 1.0 - 1.0 / 2.001, 1e-4);
    EXPECT_FLOAT_EQ(internal->GetEffectiveGroupGain(1), 1.0f);
    EXPECT_FLOAT_EQ(internal->GetEffectiveGroupGain(3), 1.0f);

    // A new fade starts where the old one stands.
    const float reached = internal->GetEffectiveGroupGain(0);
    engine->SetGroupGain(0x1, 1.0f, 1.0f);
    // A step of 0 s takes up the new fade without advancing it, so a jump at its start would show
    // here.
    internal->UpdateEmitters(0.0f);
    EXPECT_NEAR(internal->GetEffectiveGroupGain(0), reached, 1e-6);
    internal->UpdateEmitters(0.1f);
    // From about 0.50025 the first 0.1 s of a 1.001 s fade covers a tenth of the way to 1, giving
    // about 0.5502.
    EXPECT_NEAR(internal->GetEffectiveGroupGain(0), reached + (1.0f - reached) * 0.1f / 1.001f, 1e-4);

    engine->SetMasterGain(0.5f, 0.0f);
    internal->UpdateEmitters(0.01f);
    EXPECT_FLOAT_EQ(internal->GetEffectiveGroupGain(1), 0.5f) << "master x group";
    engine->SetGroupGain(0, 0.0f, 0.0f);
    internal->UpdateEmitters(0.01f);
    EXPECT_FLOAT_EQ(internal->GetEffectiveGroupGain(1), 0.5f) << "a mask of 0 changes nothing";
}

TEST(MeltoThreadTest, SleepsWhatIsLeftOfTheRoughly33MsPeriod)
{
    const struct
    {
        double period, work;
        int expected;
    } cases[] = {{0.050, 0.005, 11}, {0.070, 0.005, 1}, {0.033, 0.0, 33}, {0.0, 0.0, 33}, {0.060, 0.0, 6}};
    // The rows fit a 33 ms budget less the last period's overrun and the work done. With a 50 ms
    // period and 5 ms of work the overrun is 17, and 33 - 17 - 5 = 11. At 70 ms the result would
    // be negative and becomes 1, while a short period earns no extra sleep.
    for (const auto& c : cases)
    {
        // Doubles near 1024 are fine enough to keep the 1e-9 nudges, which stop rounding errors
        // from leaving a time just below a whole millisecond. Near 1.7e9 they would vanish.
        const double start = 1024.0;
        EXPECT_EQ(MeltoThread::SleepMilliseconds(start - c.period - 1e-9, start, start + c.work + 1e-9),
                  c.expected)
            << c.period << " " << c.work;
    }
    // With no earlier pass the last start is 0, the period looks enormous, and the minimum of 1 ms
    // applies.
    EXPECT_EQ(MeltoThread::SleepMilliseconds(0.0, 1.7e9, 1.7e9), 1) << "the very first pass";
}

void countPasses(void* counter, void*)
{
    // Atomic, because the thread counts here while the test reads the value.
    ++*static_cast<std::atomic<int>*>(counter);
}

TEST(MeltoThreadTest, RunsUntilStopped)
{
    std::atomic<int> passes{0};
    MeltoThread thread(&countPasses, &passes, nullptr, "test");
    while (passes < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    thread.Stop();
    const int stopped = passes;
    // Longer than one period of roughly 33 ms, so a loop still running would most likely count
    // again.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(passes, stopped);
    // Without a function to call, no thread is started.
    MeltoThread none(nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(none.IsRunning());
}

} // namespace
} // namespace melto

namespace melto
{
namespace
{

// The whole engine on its own threads, into the headless sink.
TEST(EngineThreads, PlayASoundToItsEndAndShutDown)
{
    // The process id keeps test processes that run at the same time from sharing one recording.
    const std::string path = testing::TempDir() + "melto_threads_" + std::to_string(getpid()) + ".wav";
    nl::platform::PcmSinkOptions options;
    options.recordPath = path;
    nl::platform::setPcmSinkOptions(options);
    MeltoEngine* engine = MeltoEngine::GetMeltoEngine();
    engine->Initialize();
    std::vector<short> samples(3200, 12000); // 0.1 s
    TrackParams track{1, 32000, 16, 3200};
    StreamMemoryBufferParams params;
    params.data = samples.data();
    // 3200 mono frames of 2 bytes each.
    params.size = 6400;
    params.copy = true;
    DataHandle data =
        engine->LoadDataSource(MELTO_STREAM_MEMORY_BUFFER, &params, MELTO_DECODER_RAW, &track, 0);
    EmitterHandle emitter = engine->CreateEmitter(data, 0, nullptr);
    engine->Play(emitter, false, 0.0f);
    // A new emitter counts as done before it plays, so the wait also asks whether it is playing.
    // The limit of 300 rounds, about 3 s, keeps a failure from hanging the test.
    for (int i = 0; i < 300 && !(engine->IsDone(emitter) && !engine->IsPlaying(emitter)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(engine->IsDone(emitter));
    // Suspends and resumes with the engine's threads running, then destroys the engine while the
    // emitter and data handles are still alive.
    engine->SuspendEngine();
    engine->ResumeEngine();
    MeltoEngine::DestroyMeltoEngine();
    std::remove(path.c_str());
}

} // namespace
} // namespace melto
