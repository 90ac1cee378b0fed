// The output driver: opens the platform's preferred PCM playback channel,
// writes the mixer's 32000 Hz output to it one fragment at a time from a
// thread of its own, converts to the device rate when the device runs at
// another one, and recovers from underruns.
#pragma once

#include "audio/output/DriverCallbackInterface.h"
#include "platform/PcmOutput.h"

#include <pthread.h>

#include <atomic>

namespace melto
{

class DriverQSASource : public DriverCallbackSourceInterface
{
public:
    DriverQSASource(void* trackParams, void* bufferCount, unsigned int id);
    void PrintDebug() override {}
};

class DriverQSA : public DriverCallbackInterface
{
public:
    // Opens the channel and, when startThread is set, starts the output
    // thread; tests leave it off and call DoCallback themselves.
    explicit DriverQSA(const nl::platform::PcmApi& pcm, bool startThread = true);
    ~DriverQSA() override;

    void Init(void* parameter) override;
    void Shutdown() override;
    void Suspend() override;
    void Resume() override;
    void PrintDebug() override {}
    DriverSourceInterface* CreateDriverSource(void* trackParams, void* bufferCount, int priority) override;
    void DestroyDriverSource(DriverSourceInterface* source) override;
    // Frames at the device rate.
    void FillBuffer(short* output, int frames) override;

    // The preferred rate of a channel: 48000, then 32000, then 44100 Hz; a
    // channel offering none of them gets its supported rate nearest 32000 Hz.
    static int GetChannelRate(const nl::platform::PcmChannelInfo* info);

    // One iteration of the output thread: fill one fragment under the driver
    // lock, then write it to the device (which may block) without it.
    void DoCallback();

    int GetDeviceRate() const { return m_deviceRate; }
    bool IsConverting() const { return m_converting; }
    int GetFragmentSize() const { return m_fragmentSize; }
    int GetFragmentCount() const { return m_fragmentCount; }
    // Q14 step of the conversion through the mixer's output.
    int GetConversionStep() const;

private:
    static void* UpdateThreaded(void* self);
    void Recover();
    // Fills one fragment (converted, faded in) and writes it; false on a short
    // write. Only before the output thread starts.
    bool WriteFragment();
    // Fills one fragment under the driver lock; false while suspended or inactive.
    bool MixFragment();
    // Writes the mixed fragment, without the driver lock; false on a short write.
    bool WriteOut();
    void FillDevice(short* output, int frames);
    void ConvertFill(short* output, int frames);
    void FreeBuffers();

    const nl::platform::PcmApi& m_pcm;
    bool m_startThread;
    nl::platform::PcmDevice* m_handle = nullptr;
    short* m_outputBuffer = nullptr;
    int m_fragmentCount = 0;
    int m_fragmentSize = 0;
    int m_card = -1;
    int m_device = -1;
    bool m_suspended = false;
    pthread_t m_thread{};
    bool m_threadStarted = false;
    int m_deviceRate = 0;
    bool m_converting = false;
    short* m_conversionBuffer = nullptr;
    int m_conversionBufferSize = 0; // bytes; -1 after a failed allocation
    int64_t m_conversionPosition = 0;
    short m_lastLeft = 0;
    short m_lastRight = 0;
    bool m_fadeIn = false;

    static std::atomic<bool> s_isThreadRunning;
};

// The engine's driver over the platform's PCM output.
DriverInterface* CreateDriver();

} // namespace melto
