// PCM playback of the desktop backend, through SDL2's audio queue.
#include "platform/PcmDevice.h"

#include <SDL2/SDL.h>

#include <dlfcn.h>

#include <atomic>

namespace nl::platform::detail
{
namespace
{

// ALSA, which SDL loads for its audio, prints its own errors to standard
// error: without a sound card some eight lines would come before the one
// line the backend prints. While the device is looked for ALSA's messages
// are dropped; afterwards it prints as before.
class QuietAlsa
{
public:
    QuietAlsa()
    {
        m_library = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
        if (m_library)
            m_setHandler = reinterpret_cast<SetHandler>(dlsym(m_library, "snd_lib_error_set_handler"));
        if (m_setHandler)
            m_setHandler(&drop);
    }
    ~QuietAlsa()
    {
        if (m_setHandler)
            m_setHandler(nullptr); // ALSA's own printing again
        if (m_library)
            dlclose(m_library);
    }
    QuietAlsa(const QuietAlsa&) = delete;
    QuietAlsa& operator=(const QuietAlsa&) = delete;

private:
    using Handler = void (*)(const char* file, int line, const char* function, int error, const char* format, ...);
    using SetHandler = int (*)(Handler);
    static void drop(const char*, int, const char*, int, const char*, ...) {}

    void* m_library = nullptr;
    SetHandler m_setHandler = nullptr;
};

constexpr int kSdlFragmentSize = 4096;

// Playback through SDL2's audio queue.
class SdlPcm : public PcmDevice
{
public:
    ~SdlPcm() override
    {
        if (m_device)
            SDL_CloseAudioDevice(m_device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    // False (with the reason) when no device can be opened.
    bool open(const char** reason)
    {
        const QuietAlsa quiet;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        {
            *reason = SDL_GetError();
            return false;
        }
        if (!openAt(48000))
        {
            *reason = SDL_GetError();
            return false;
        }
        return true;
    }

    int info(PcmChannelInfo* info) override
    {
        fillPcmInfo(info, kPcmAllRates, kSdlFragmentSize);
        return 0;
    }

    int params(PcmChannelParams* params) override
    {
        const int rate = nearestPcmRate(kPcmAllRates, params->rate);
        if (rate != m_rate && !openAt(rate))
            return -1;
        m_fragments = pcmFragmentCount(*params);
        return 0;
    }

    int prepare() override
    {
        SDL_PauseAudioDevice(m_device, 1);
        SDL_ClearQueuedAudio(m_device);
        m_started = false;
        m_paused = false;
        return 0;
    }

    int setup(PcmChannelSetup* setup) override
    {
        setup->rate = m_rate;
        setup->fragmentSize = kSdlFragmentSize;
        setup->fragments = m_fragments;
        return 0;
    }

    int write(const void* data, int bytes) override
    {
        if (m_paused || bytes <= 0 || SDL_QueueAudio(m_device, data, static_cast<Uint32>(bytes)) != 0)
            return 0;
        const Uint32 capacity = static_cast<Uint32>(kSdlFragmentSize * m_fragments);
        if (!m_started && SDL_GetQueuedAudioSize(m_device) >= capacity)
        {
            SDL_PauseAudioDevice(m_device, 0);
            m_started = true;
        }
        // The output thread waits here for room. A pause from another thread
        // stops the queue from draining: it ends the wait too.
        while (m_started && !m_paused && SDL_GetQueuedAudioSize(m_device) > capacity)
            SDL_Delay(1);
        return bytes;
    }

    int status(PcmChannelStatus* status) override
    {
        if (m_paused)
            status->status = kPcmStatusPaused;
        else if (!m_started)
            status->status = kPcmStatusReady;
        else
            status->status = SDL_GetQueuedAudioSize(m_device) == 0 ? kPcmStatusUnderrun : kPcmStatusRunning;
        return 0;
    }

    int pause() override
    {
        SDL_PauseAudioDevice(m_device, 1);
        m_paused = true;
        return 0;
    }

    int resume() override
    {
        m_paused = false;
        if (m_started)
            SDL_PauseAudioDevice(m_device, 0);
        return 0;
    }

private:
    bool openAt(int rate)
    {
        if (m_device)
            SDL_CloseAudioDevice(m_device);
        SDL_AudioSpec want{};
        want.freq = rate;
        want.format = AUDIO_S16LSB;
        want.channels = 2;
        want.samples = kSdlFragmentSize / kPcmBytesPerFrame;
        SDL_AudioSpec have{};
        m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        m_rate = m_device ? rate : 0;
        return m_device != 0;
    }

    SDL_AudioDeviceID m_device = 0;
    int m_rate = 0;
    int m_fragments = 2;
    // Pause and resume come from the game's thread while the output thread
    // writes.
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_paused{false};
};

} // namespace

PcmDevice* newSdlPcm(const char** reason)
{
    auto* sdl = new SdlPcm();
    if (sdl->open(reason))
        return sdl;
    delete sdl;
    return nullptr;
}

} // namespace nl::platform::detail
