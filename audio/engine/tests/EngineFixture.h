// An engine without threads over the mixer and a PCM channel in memory:
// tests run the passes and the mixing by hand on a clock of their own.
#pragma once

#include "audio/decoders/Decoder.h"
#include "audio/engine/DataObj.h"
#include "audio/engine/MeltoEngine.h"
#include "audio/engine/MeltoTime.h"
#include "audio/io/StreamMemoryBuffer.h"
#include "audio/output/DriverQSA.h"
#include "audio/testing/FakePcm.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace melto::test
{

// A driver source that plays at once and keeps its gain and pitch; the rest
// does nothing. Tests derive from it to record or hold what they look at.
struct StubSource : DriverSourceInterface
{
    int state = SOURCE_INITIAL;
    float gain = 1.0f;
    float pitch = 1.0f;

    void Play() override { state = SOURCE_PLAYING; }
    void Stop() override { state = SOURCE_STOPPED; }
    void Pause() override { state = SOURCE_PAUSED; }
    void Reset() override { state = SOURCE_INITIAL; }
    int GetState() override { return state; }
    int GetByteOffset() override { return 0; }
    void SetByteOffset(int) override {}
    bool NeedData() override { return true; }
    void UploadData(void*, int) override {}
    void SetGain(float value) override { gain = value; }
    void SetPitch(float value) override { pitch = value; }
    float GetGain() override { return gain; }
    float GetPitch() override { return pitch; }
    void Set3DParameter(int, void*) override {}
    void PrintDebug() override {}
    int GetBufferCount() override { return 3; }
    void Init() override {}
    void Cleanup() override {}
};

inline double& testClock()
{
    static double now = 1000.0;
    return now;
}

class EngineFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        FakePcm::reset();
        outputChannel() = &pcmChannel();
        MeltoEngineInternal::SetDriverFactory([]() -> DriverInterface*
                                              { return MeltoNew<DriverQSA>(*outputChannel(), false); });
        MeltoEngine::SetStartThreads(false);
        SetMeltoClock([]() { return testClock(); });
        engine = MeltoEngine::GetMeltoEngine();
        engine->Initialize();
        internal = MeltoEngine::m_internal;
        driver = static_cast<DriverQSA*>(internal->GetDriver());
    }

    void TearDown() override
    {
        MeltoEngine::DestroyMeltoEngine();
        MeltoEngineInternal::SetDriverFactory(nullptr);
        MeltoEngine::SetStartThreads(true);
        SetMeltoClock(nullptr);
        for (const std::string& path : files)
            std::remove(path.c_str());
    }

    // The PCM channel the engine's driver writes to.
    virtual const nl::platform::PcmApi& pcmChannel() { return FakePcm::api(); }

    static const nl::platform::PcmApi*& outputChannel()
    {
        static const nl::platform::PcmApi* channel = nullptr;
        return channel;
    }

    // One sources pass and one emitters pass dt seconds after the previous
    // ones, then the mixing of dt seconds of output, appended to `output`.
    void pass(double dt = 0.1)
    {
        testClock() += dt;
        engine->UpdateThreaded();
        const int frames = static_cast<int>(std::lround(32000.0 * dt));
        std::vector<short> mixed(static_cast<std::size_t>(frames) * 2);
        driver->FillBuffer(mixed.data(), frames);
        output.insert(output.end(), mixed.begin(), mixed.end());
    }

    static std::vector<short> tone(int frames, int channels, int rate, double frequency = 440.0,
                                   double level = 0.5)
    {
        std::vector<short> samples;
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                samples.push_back(static_cast<short>(
                    std::lround(32767.0 * level * std::sin(2.0 * M_PI * frequency * i / rate))));
        return samples;
    }

    // Raw PCM in memory: the stream keeps a copy.
    DataHandle loadMemory(const std::vector<short>& samples, int channels, int rate, int group = 0)
    {
        TrackParams track{channels, rate, 16, static_cast<int>(samples.size()) / channels};
        StreamMemoryBufferParams params;
        params.data = const_cast<short*>(samples.data());
        params.size = static_cast<int32_t>(samples.size() * 2);
        params.copy = true;
        return engine->LoadDataSource(MELTO_STREAM_MEMORY_BUFFER, &params, MELTO_DECODER_RAW, &track, group);
    }

    std::string writeFile(const std::string& name, const std::vector<short>& samples)
    {
        const std::string path = testing::TempDir() + std::to_string(getpid()) + "_" + name;
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(samples.data(), 2, samples.size(), file);
        std::fclose(file);
        files.push_back(path);
        return path;
    }

    // Raw PCM streamed from a file.
    DataHandle loadFile(const std::string& path, int channels, int rate, int frames, int group = 0)
    {
        TrackParams track{channels, rate, 16, frames};
        return engine->LoadDataSource(MELTO_STREAM_C_FILE, const_cast<char*>(path.c_str()), MELTO_DECODER_RAW,
                                      &track, group);
    }

    EmitterObj* emitterOf(EmitterHandle& handle)
    {
        ReadAccess access(internal->m_emitterMainAccess);
        return internal->GetEmitterObject(handle);
    }

    DataObj* dataOf(DataHandle& handle)
    {
        ReadAccess access(internal->m_dataMainAccess);
        return internal->GetDataObject(handle);
    }

    int emitterCount()
    {
        DebugInfo info;
        engine->GetDebugInfo(info);
        return info.emitters;
    }

    int dataCount()
    {
        DebugInfo info;
        engine->GetDebugInfo(info);
        return info.dataSources;
    }

    // Left-channel samples of the output from a time on, for a count of frames.
    short leftAt(double seconds) const
    {
        return output[static_cast<std::size_t>(std::lround(seconds * 32000.0)) * 2];
    }

    MeltoEngine* engine = nullptr;
    MeltoEngineInternal* internal = nullptr;
    DriverQSA* driver = nullptr;
    std::vector<short> output;
    std::vector<std::string> files;
};

} // namespace melto::test
