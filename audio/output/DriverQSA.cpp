/*
 * Feeds mixed audio to a PCM playback channel and keeps that channel supplied. Construction opens
 * the channel, reads back the setup it granted, prefills its fragments and, if asked, starts a
 * thread that repeats DoCallback. A fragment goes from the mixer through optional rate conversion
 * and fade-in into the output buffer, and from there to the device. The driver lock covers mixing,
 * the source list and the suspended and active flags, while the thread's device writes run outside
 * it. Init sets m_active last, so after a failure no source can be created and the callback
 * returns without mixing.
 */
#include "audio/output/DriverQSA.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace melto
{

namespace pcm = nl::platform;

// The thread polls this flag while another thread clears it, hence the atomic. It is static, so it
// belongs to the class and not to one driver.
std::atomic<bool> DriverQSA::s_isThreadRunning{false};

DriverQSASource::DriverQSASource(void* trackParams, void* bufferCount, unsigned int id)
    : DriverCallbackSourceInterface(trackParams, bufferCount, id)
{
    DriverCallbackSourceInterface::Init();
}

DriverQSA::DriverQSA(const pcm::PcmApi& pcmApi, bool startThread) : m_pcm(pcmApi), m_startThread(startThread)
{
    // Virtual calls made in a constructor stop at this class, so an override of Init in a derived
    // class would not run here. The same holds for Shutdown in the destructor.
    Init(nullptr);
}

DriverQSA::~DriverQSA()
{
    // The output thread has to be joined before the sources go, because it may still be mixing
    // them.
    Shutdown();
    for (DriverCallbackSourceInterface* source : m_sources)
        MeltoDelete(source);
    m_sources.clear();
}

int DriverQSA::GetChannelRate(const pcm::PcmChannelInfo* info)
{
    if (info->rates & pcm::kPcmRate48000)
        return 48000;
    if (info->rates & pcm::kPcmRate32000)
        return 32000;
    if (info->rates & pcm::kPcmRate44100)
        return 44100;
    if (info->maxRate <= 0)
        return 0;
    // A channel limited to 8000 to 22050 Hz gets 22050, and one that spans the mixer rate without
    // flagging it gets exactly the mixer rate, which needs no conversion.
    return std::clamp(kMixerSampleRate, info->minRate, info->maxRate);
}

void DriverQSA::Init(void* parameter)
{
    MutexLock lock(m_lock);
    DriverCallbackInterface::Init(parameter);
    if (m_pcm.openPreferred(&m_handle, &m_card, &m_device, pcm::kPcmOpenPlayback) < 0 || !m_handle)
    {
        std::fprintf(stderr, "melto: the PCM output cannot be opened; playing without sound\n");
        m_handle = nullptr;
        return;
    }
    pcm::PcmChannelInfo info;
    info.channel = pcm::kPcmChannelPlayback;
    m_pcm.info(m_handle, &info);

    pcm::PcmChannelParams params;
    params.channel = pcm::kPcmChannelPlayback;
    params.mode = pcm::kPcmModeBlock;
    params.interleaved = true;
    params.format = pcm::kPcmFormatS16LE;
    params.rate = GetChannelRate(&info);
    params.voices = info.maxVoices;
    params.startMode = pcm::kPcmStartFull;
    params.stopMode = pcm::kPcmStopUnderrun;
    params.fragmentSize = info.minFragmentSize;
    params.minFragments = 1;
    params.maxFragments = 2;
    std::strncpy(params.subchannelName, "Wave playback channel", sizeof(params.subchannelName) - 1);
    m_pcm.params(m_handle, &params);
    m_pcm.prepare(m_handle, pcm::kPcmChannelPlayback);

    pcm::PcmChannelSetup setup;
    setup.channel = pcm::kPcmChannelPlayback;
    // The channel may grant something other than what was requested, so the rate and fragment
    // sizes used from here on are the ones read back.
    const int setupResult = m_pcm.setup(m_handle, &setup);
    m_deviceRate = setup.rate;
    m_fragmentSize = setup.fragmentSize;
    m_fragmentCount = setup.fragments;
    m_converting = m_deviceRate != kMixerSampleRate;
    // A channel without a rate or a whole frame per fragment cannot be fed.
    if (setupResult != 0 || m_deviceRate <= 0 || m_fragmentSize < 4 || m_fragmentCount < 1)
    {
        std::fprintf(stderr, "melto: the PCM output could not be set up (rate %d, fragment %d bytes)\n",
                     m_deviceRate, m_fragmentSize);
        // The handle stays open with m_active false; Shutdown closes it later.
        return;
    }

    m_outputBuffer = static_cast<short*>(MeltoAllocBlock(static_cast<std::size_t>(m_fragmentSize)));
    if (!m_outputBuffer)
        return;
    DriverCallbackSourceInterface::SetDriverCallbackPeriod(static_cast<float>(m_fragmentSize / 4) /
                                                           static_cast<float>(kMixerSampleRate));
    DriverCallbackSourceInterface::SetDriverSampleRate(kMixerSampleRate);
    SetDefaultParameter();

    for (int i = 0; i < m_fragmentCount; ++i)
    {
        // MixFragment cannot do this prefill: it takes the lock that Init already holds, and it
        // refuses to mix while m_active is false.
        if (!WriteFragment())
        {
            FreeBuffers();
            return;
        }
    }

    if (m_startThread)
    {
        // The flag must be set before the thread exists, or its loop could see false and end at
        // once.
        s_isThreadRunning = true;
        // Init still holds the driver lock, so the first callback waits at that lock until
        // m_active has been set below.
        m_threadStarted = pthread_create(&m_thread, nullptr, &DriverQSA::UpdateThreaded, this) == 0;
        if (!m_threadStarted)
        {
            s_isThreadRunning = false;
            FreeBuffers();
            return;
        }
        int policy = 0;
        sched_param schedule{};
        pthread_getschedparam(m_thread, &policy, &schedule);
        const int lowest = sched_get_priority_min(policy);
        const int highest = sched_get_priority_max(policy);
        // Aims for 24 but stays inside the policy's range: a range of 1 to 99 gives 24, 0 to 0
        // gives 0, and 30 to 60 gives 30.
        schedule.sched_priority = highest < 24 ? highest : std::max(lowest, 24);
        pthread_setschedparam(m_thread, policy, &schedule);
    }
    m_active = true;
}

void DriverQSA::Shutdown()
{
    // The thread is stopped and joined before the lock is taken. Its callback needs the same lock,
    // so joining while holding it could wait forever.
    s_isThreadRunning = false;
    if (m_threadStarted)
        pthread_join(m_thread, nullptr);
    // Shutdown can run again from the destructor, and a thread may be joined only once.
    m_threadStarted = false;
    MutexLock lock(m_lock);
    m_active = false;
    if (m_handle)
        m_pcm.close(m_handle);
    m_handle = nullptr;
    FreeBuffers();
}

void DriverQSA::FreeBuffers()
{
    MeltoFree(m_outputBuffer);
    m_outputBuffer = nullptr;
    MeltoFree(m_conversionBuffer);
    m_conversionBuffer = nullptr;
    // Zero means "not allocated yet", so this also clears the -1 of an earlier failed allocation.
    m_conversionBufferSize = 0;
}

void DriverQSA::Suspend()
{
    MutexLock lock(m_lock);
    if (!m_active)
        return;
    m_pcm.pause(m_handle);
    m_suspended = true;
}

void DriverQSA::Resume()
{
    MutexLock lock(m_lock);
    if (!m_active)
        return;
    m_pcm.resume(m_handle);
    m_suspended = false;
    // Consumed by the next FillDevice call, which ramps that one fragment.
    m_fadeIn = true;
}

DriverSourceInterface* DriverQSA::CreateDriverSource(void* trackParams, void* bufferCount, int)
{
    MutexLock lock(m_lock);
    if (!m_active)
        return nullptr;
    auto* source = MeltoNew<DriverQSASource>(trackParams, bufferCount, m_nextSourceId);
    if (!source)
        return nullptr;
    m_sources.push_back(source);
    ++m_nextSourceId;
    return source;
}

void DriverQSA::DestroyDriverSource(DriverSourceInterface* source)
{
    MutexLock lock(m_lock);
    if (!source)
        return;
    // The list holds a derived pointer type, so each entry is converted to the interface type
    // before the addresses are compared.
    auto found = std::find_if(m_sources.begin(), m_sources.end(),
                              [source](DriverCallbackSourceInterface* entry)
                              { return static_cast<DriverSourceInterface*>(entry) == source; });
    if (found != m_sources.end())
        m_sources.erase(found);
    MeltoDelete(source);
}

void DriverQSA::FillBuffer(short* output, int frames)
{
    MutexLock lock(m_lock);
    // While the driver is inactive the caller's buffer is left untouched, not silenced.
    if (m_active)
        FillDevice(output, frames);
}

int DriverQSA::GetConversionStep() const
{
    // At a device rate of 48000 the step is 32000 x 16384 / 48000 = 10922, about two thirds of a
    // mixer frame per output frame.
    return m_deviceRate > 0 ? (kMixerSampleRate * kQ14One) / m_deviceRate : kQ14One;
}

void DriverQSA::FillDevice(short* output, int frames)
{
    if (m_converting)
        ConvertFill(output, frames);
    else
        _FillBuffer(output, frames);
    if (!m_fadeIn)
        return;
    // The first fragment after a resume rises linearly from silence.
    m_fadeIn = false;
    // With 256 frames, frame 0 is silent, frame 128 is at half level and frame 255 at 255/256.
    for (int k = 0; k < frames; ++k)
    {
        output[2 * k] = static_cast<short>(int64_t{output[2 * k]} * k / frames);
        output[2 * k + 1] = static_cast<short>(int64_t{output[2 * k + 1]} * k / frames);
    }
}

void DriverQSA::ConvertFill(short* output, int frames)
{
    if (m_conversionBufferSize == 0)
    {
        // Four bytes per frame: two 16-bit channels. The first call fixes the buffer's size, and
        // later calls may ask for other frame counts.
        m_conversionBuffer = static_cast<short*>(MeltoAllocBlock(static_cast<std::size_t>(frames) * 4));
        m_conversionBufferSize = m_conversionBuffer ? frames * 4 : -1;
        m_conversionPosition = 0;
        if (m_conversionBuffer)
            _FillBuffer(m_conversionBuffer, frames);
    }
    if (m_conversionBufferSize < 0)
    {
        std::memset(output, 0, static_cast<std::size_t>(frames) * 4);
        return;
    }
    const int64_t step = GetConversionStep();
    const int bufferFrames = m_conversionBufferSize / 4;
    const int64_t end = static_cast<int64_t>(bufferFrames) * kQ14One;
    for (int k = 0; k < frames; ++k)
    {
        if (m_conversionPosition >= end)
        {
            _FillBuffer(m_conversionBuffer, bufferFrames);
            // Drops the whole frames but keeps the Q14 fraction, so the phase carries over into
            // the refilled buffer.
            m_conversionPosition &= 16383;
        }
        const auto i = static_cast<int>(m_conversionPosition >> 14);
        const int f = static_cast<int>(m_conversionPosition & 16383);
        const short left = m_conversionBuffer[2 * i];
        const short right = m_conversionBuffer[2 * i + 1];
        // Interpolates from the previous mixer frame towards frame i. The product stays within
        // 16383 x 65535 = 1073659905, which fits an int.
        output[2 * k] = static_cast<short>(m_lastLeft + ((f * (left - m_lastLeft)) >> 14));
        output[2 * k + 1] = static_cast<short>(m_lastRight + ((f * (right - m_lastRight)) >> 14));
        m_conversionPosition += step;
        // Several output frames can fall between the same two mixer frames, so the history moves
        // on only when a frame boundary is crossed.
        if ((m_conversionPosition >> 14) != i)
        {
            m_lastLeft = left;
            m_lastRight = right;
        }
    }
}

bool DriverQSA::WriteFragment()
{
    FillDevice(m_outputBuffer, m_fragmentSize / 4);
    return WriteOut();
}

bool DriverQSA::MixFragment()
{
    MutexLock lock(m_lock);
    // Checked again because a Suspend may have come in after DoCallback released the lock.
    if (m_suspended || !m_outputBuffer || !m_active)
        return false;
    FillDevice(m_outputBuffer, m_fragmentSize / 4);
    return true;
}

bool DriverQSA::WriteOut()
{
    return m_pcm.write(m_handle, m_outputBuffer, m_fragmentSize) >= m_fragmentSize;
}

// The device write blocks until the channel has room for a fragment, up to a
// fragment's playing time. It is made without the driver lock: the game's
// thread takes that lock to start, stop and place sounds, and must never
// wait on the device. Only this thread touches the output buffer once the
// channel is running, so the fragment mixed under the lock can be written
// after it is released.
void DriverQSA::DoCallback()
{
    {
        MutexLock lock(m_lock);
        if (m_suspended || !m_outputBuffer || !m_active)
            return;
    }
    pcm::PcmChannelStatus status;
    status.channel = pcm::kPcmChannelPlayback;
    if (m_pcm.status(m_handle, &status) != 0 || status.status != pcm::kPcmStatusRunning)
    {
        Recover();
        return;
    }
    if (!MixFragment())
        return;
    if (!WriteOut())
        Recover();
}

void DriverQSA::Recover()
{
    pcm::PcmChannelStatus status;
    status.channel = pcm::kPcmChannelPlayback;
    if (m_pcm.status(m_handle, &status) != 0)
        return;
    // Only these two states need a new prepare; from others the refill starts directly.
    if (status.status == pcm::kPcmStatusUnderrun || status.status == pcm::kPcmStatusReady)
    {
        if (m_pcm.prepare(m_handle, pcm::kPcmChannelPlayback) < 0)
            return;
    }
    // A suspend between two fragments ends the refill.
    for (int i = 0; i < m_fragmentCount; ++i)
    {
        if (!MixFragment() || !WriteOut())
            return;
    }
}

void* DriverQSA::UpdateThreaded(void* self)
{
    auto* driver = static_cast<DriverQSA*>(self);
    while (s_isThreadRunning)
    {
        driver->DoCallback();
        // Keeps the loop from spinning while suspended, when DoCallback returns at once.
        usleep(1000);
    }
    return nullptr;
}

DriverInterface* CreateDriver()
{
    // A driver comes back even if the channel could not be opened; its CreateDriverSource then
    // returns null.
    return MeltoNew<DriverQSA>(nl::platform::pcmOutput());
}

} // namespace melto
