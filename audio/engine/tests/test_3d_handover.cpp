// The 3D parameters reach the driver once per change, and only for mono data.
#include "audio/engine/tests/EngineFixture.h"

#include <utility>

namespace melto
{
namespace
{

// Records the 3D parameters handed over; otherwise a source that plays at once.
struct RecordingSource : test::StubSource
{
    std::vector<std::pair<int, std::vector<float>>> parameters;

    void Set3DParameter(int id, void* value) override
    {
        const auto* f = static_cast<const float*>(value);
        // Ids from 8 up carry three floats, lower ones a single value.
        const int count = id >= 8 ? 3 : 1;
        std::vector<float> values(f, f + count);
        // Id 0 points to an int, so the value is read again by its own type.
        if (id == 0)
            values = {static_cast<float>(*static_cast<const int*>(value))};
        parameters.emplace_back(id, values);
    }
};

// The engine builds its driver through the factory, so the calls and the latest source are kept in
// statics that the tests can reach without the driver object.
struct HandoverDriver : DriverInterface
{
    static inline std::vector<std::pair<int, std::vector<float>>> parameters;
    static inline RecordingSource* lastSource = nullptr;

    void Init(void*) override {}
    void Shutdown() override {}
    void Suspend() override {}
    void Resume() override {}
    void Set3DParameter(int id, void* value) override
    {
        const auto* f = static_cast<const float*>(value);
        // One value for ids 0 to 3, three for 4 and 5, six for 6 and three again from 7 up.
        const int count = id == 6 ? 6 : (id >= 4 ? 3 : 1);
        std::vector<float> values(f, f + count);
        if (id == 2 || id == 3)
            values = {static_cast<float>(*static_cast<const int*>(value))};
        parameters.emplace_back(id, values);
    }
    void PrintDebug() override {}
    DriverSourceInterface* CreateDriverSource(void*, void*, int) override
    {
        lastSource = MeltoNew<RecordingSource>();
        return lastSource;
    }
    void DestroyDriverSource(DriverSourceInterface* source) override { MeltoDelete(source); }
};

// Its SetUp replaces the base one without calling it, which leaves the fixture's driver pointer
// null: tests here use step, as pass would mix through that pointer. The base TearDown still
// restores factory, threads and clock.
class Handover : public test::EngineFixture
{
protected:
    void SetUp() override
    {
        // The static list still holds the calls of the test before.
        HandoverDriver::parameters.clear();
        MeltoEngineInternal::SetDriverFactory([]() -> DriverInterface*
                                              { return MeltoNew<HandoverDriver>(); });
        MeltoEngine::SetStartThreads(false);
        SetMeltoClock([]() { return test::testClock(); });
        engine = MeltoEngine::GetMeltoEngine();
        engine->Initialize();
        internal = MeltoEngine::m_internal;
    }

    // Moves the clock on 50 ms and runs one pass, with no mixing.
    void step()
    {
        test::testClock() += 0.05;
        engine->UpdateThreaded();
    }

    std::vector<int> ids(const std::vector<std::pair<int, std::vector<float>>>& calls)
    {
        std::vector<int> result;
        for (const auto& call : calls)
            result.push_back(call.first);
        return result;
    }
};

TEST_F(Handover, ListenerValuesGoOnceWithTheirLatestValue)
{
    engine->Set3DListenerPosition(1, 2, 3);
    engine->Set3DListenerPosition(4, 5, 6);
    engine->Set3DGeneralParameteri(2, 3);
    step();
    // The position was set first, yet id 2 comes before id 4; of the two positions one call is
    // left.
    ASSERT_EQ(ids(HandoverDriver::parameters), (std::vector<int>{2, 4}));
    EXPECT_EQ(HandoverDriver::parameters[1].second, (std::vector<float>{4, 5, 6}));
    step();
    EXPECT_EQ(HandoverDriver::parameters.size(), 2u) << "nothing changed, nothing handed over";
}

TEST_F(Handover, GettersReturnTheEnginesOwnValues)
{
    // Filled with nines so that the zeros must come from the getter.
    float f[6] = {9, 9, 9, 9, 9, 9};
    engine->Get3DListenerOrientation(&f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
    EXPECT_EQ(std::vector<float>(f, f + 6), std::vector<float>(6, 0.0f)) << "zeros until set";
    int value = 77;
    engine->Set3DGeneralParameteri(3, 1);
    engine->Get3DGeneralParameteri(3, &value);
    EXPECT_EQ(value, 77) << "index 3 is not read back";
    engine->Get3DGeneralParameteri(2, &value);
    // Not set in this test, so 6 is the engine's starting value; the 34.029 below likewise.
    EXPECT_EQ(value, 6);
    float speed = 0.0f;
    engine->Get3DGeneralParameterf(1, &speed);
    EXPECT_FLOAT_EQ(speed, 34.029f);
}

TEST_F(Handover, MonoEmittersHandOverEachChangeOnce)
{
    // 32000 samples at 32000 Hz are one second, far more than the two steps of 50 ms use.
    DataHandle data = loadMemory(std::vector<short>(32000, 100), 1, 32000);
    EmitterHandle emitter = engine->CreateEmitter(data, 0, nullptr);
    // HandoverDriver notes each source it makes, so this is read after CreateEmitter.
    RecordingSource* source = HandoverDriver::lastSource;
    step();
    // Nothing was set yet, so the first pass hands over the starting values; id 7 is absent.
    EXPECT_EQ(ids(source->parameters), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 8, 9, 10}));
    EXPECT_EQ(source->parameters[2].second, std::vector<float>{1000.0f}) << "reference distance";
    source->parameters.clear();
    engine->Set3DEmitterPosition(emitter, 1, 2, 3);
    engine->Set3DEmitterPosition(emitter, 4, 5, 6);
    engine->Set3DEmitterParameterf(emitter, 8, 1.0f); // positions take three values: ignored
    engine->Set3DEmitterParameterf(emitter, 7, 5.0f); // stored, never handed over
    step();
    ASSERT_EQ(ids(source->parameters), (std::vector<int>{8}));
    EXPECT_EQ(source->parameters[0].second, (std::vector<float>{4, 5, 6}));
    float value = 0.0f;
    engine->Get3DEmitterParameterf(emitter, 7, &value);
    EXPECT_FLOAT_EQ(value, 5.0f);
}

TEST_F(Handover, StereoEmittersKeepTheirValuesToThemselves)
{
    // Interleaved stereo, so 32000 samples make 16000 frames or half a second.
    DataHandle data = loadMemory(std::vector<short>(32000, 100), 2, 32000);
    EmitterHandle emitter = engine->CreateEmitter(data, 0, nullptr);
    RecordingSource* source = HandoverDriver::lastSource;
    engine->Set3DEmitterPosition(emitter, 7, 8, 9);
    step();
    // A second pass shows that nothing is handed over late either.
    step();
    EXPECT_TRUE(source->parameters.empty());
    float x = 0, y = 0, z = 0;
    engine->Get3DEmitterPosition(emitter, &x, &y, &z);
    EXPECT_EQ(std::vector<float>({x, y, z}), (std::vector<float>{7, 8, 9}));
}

} // namespace
} // namespace melto
