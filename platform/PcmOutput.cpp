// The PCM output service: the calls of a playback channel over the channel
// the selected backend opens, and the pacing sink both backends can use.
#include "platform/Backend.h"
#include "platform/PcmDevice.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace nl::platform
{

namespace
{

// Guards s_options; the frame counter below is atomic and is read without this lock.
std::mutex s_optionsMutex;
PcmSinkOptions s_options;
// Each sink adds to this under its own mutex, so sinks open at the same time share no lock here;
// the atomic keeps their sums whole.
std::atomic<int64_t> s_framesWritten{0};

struct RateBit
{
    unsigned bit;
    int rate;
};
// Keep the rates ascending: fillPcmInfo takes the first match as the minimum and the last as the
// maximum, and nearestPcmRate settles ties by this order.
constexpr RateBit kRates[] = {{kPcmRate32000, 32000}, {kPcmRate44100, 44100}, {kPcmRate48000, 48000}};

// Hands out a copy made under the lock, so a caller never holds a reference to options that
// another thread is replacing.
PcmSinkOptions sinkOptions()
{
    std::lock_guard lock(s_optionsMutex);
    return s_options;
}

} // namespace

// With 32000 and 48000 set, the range becomes 32000 to 48000 even though 44100 is missing, so the
// rates bits remain the exact answer. When no known bit is set, both limits stay 0.
void detail::fillPcmInfo(PcmChannelInfo* info, unsigned rates, int fragmentSize)
{
    info->rates = rates;
    info->minRate = 0;
    info->maxRate = 0;
    for (const RateBit& entry : kRates)
    {
        if (!(rates & entry.bit))
            continue;
        if (info->minRate == 0)
            info->minRate = entry.rate;
        info->maxRate = entry.rate;
    }
    info->maxVoices = 2;
    info->minFragmentSize = fragmentSize;
    info->maxFragmentSize = fragmentSize;
}

// Returns 0 when no known bit is set, which PacingSink::params turns into a failure. The strict
// comparison leaves a tie with the lower rate: 40000 is 8000 away from both 32000 and 48000, and
// 32000 wins.
int detail::nearestPcmRate(unsigned rates, int wanted)
{
    int best = 0;
    for (const RateBit& entry : kRates)
    {
        if (!(rates & entry.bit))
            continue;
        if (best == 0 || std::abs(entry.rate - wanted) < std::abs(best - wanted))
            best = entry.rate;
    }
    return best;
}

// Takes the larger of the two limits and clamps it to 1 or 2: a minimum of 1 with a maximum of 8
// gives 2, and two zeros give 1.
int detail::pcmFragmentCount(const PcmChannelParams& params)
{
    return std::max(1, std::min(std::max(params.maxFragments, params.minFragments), 2));
}

namespace
{

// Writes stereo 16-bit frames to a WAV file whose sizes are filled in at the end.
class WavRecorder
{
public:
    ~WavRecorder() { finish(); }

    void start(const std::string& path, int rate)
    {
        // An earlier recording must be completed before its handle is overwritten below.
        finish();
        if (path.empty())
            return;
        m_file = std::fopen(path.c_str(), "wb");
        if (!m_file)
        {
            std::fprintf(stderr, "pcm: cannot record to %s\n", path.c_str());
            return;
        }
        m_rate = rate;
        m_dataBytes = 0;
        // Reserves the 44 header bytes with a data size of 0; finish rewrites them in place once
        // the size is known.
        writeHeader();
    }

    void append(const void* data, int bytes)
    {
        if (!m_file)
            return;
        // Counts what fwrite really stored, so the header agrees with the file even after a short
        // write.
        m_dataBytes += static_cast<uint32_t>(std::fwrite(data, 1, static_cast<std::size_t>(bytes), m_file));
    }

    void finish()
    {
        if (!m_file)
            return;
        std::fseek(m_file, 0, SEEK_SET);
        writeHeader();
        std::fclose(m_file);
        // Makes a second call harmless, as when the destructor runs after an explicit finish.
        m_file = nullptr;
    }

private:
    void put32(uint32_t value)
    {
        // The format wants the low byte first; shifting gives that order whatever the host's own
        // byte order is.
        const unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16),
                                    static_cast<unsigned char>(value >> 24)};
        std::fwrite(b, 1, 4, m_file);
    }
    void put16(uint16_t value)
    {
        const unsigned char b[2] = {static_cast<unsigned char>(value),
                                    static_cast<unsigned char>(value >> 8)};
        std::fwrite(b, 1, 2, m_file);
    }
    void writeHeader()
    {
        std::fwrite("RIFF", 1, 4, m_file);
        // The RIFF size leaves out its own first 8 bytes: 44 header bytes less 8 is 36, so 4096
        // data bytes give 4132.
        put32(36 + m_dataBytes);
        std::fwrite("WAVEfmt ", 1, 8, m_file);
        put32(16);
        put16(1); // PCM
        put16(2);
        put32(static_cast<uint32_t>(m_rate));
        // Bytes per second: 32000 frames of 4 bytes make 128000.
        put32(static_cast<uint32_t>(m_rate * detail::kPcmBytesPerFrame));
        put16(detail::kPcmBytesPerFrame);
        put16(16);
        std::fwrite("data", 1, 4, m_file);
        put32(m_dataBytes);
    }

    std::FILE* m_file = nullptr;
    int m_rate = 0;
    uint32_t m_dataBytes = 0;
};

// A device without sound: it takes fragments at the pace a device of the
// granted rate would play them, stops on underrun like one, and can record
// what it received.
class PacingSink : public PcmDevice
{
public:
    // The options are fixed here for the life of the sink; later changes reach only sinks created
    // after them.
    PacingSink() : m_options(sinkOptions()) {}

    int info(PcmChannelInfo* info) override
    {
        detail::fillPcmInfo(info, m_options.rates, m_options.fragmentSize);
        return 0;
    }

    // The granted rate, fragment size and count are not written back to params; the caller learns
    // them from setup. The requested fragment size is not used, as the sink dictates its own.
    int params(PcmChannelParams* params) override
    {
        std::lock_guard lock(m_mutex);
        m_rate = detail::nearestPcmRate(m_options.rates, params->rate);
        if (m_rate == 0)
            return -1;
        m_fragmentSize = m_options.fragmentSize;
        m_fragments = detail::pcmFragmentCount(*params);
        // Neither ready nor running, so write takes nothing until prepare is called.
        m_status = 0;
        return 0;
    }

    // Needs a successful params first. It is also the way out of an underrun: the queue is emptied
    // and the device fills up again before it plays.
    int prepare() override
    {
        std::lock_guard lock(m_mutex);
        if (m_rate == 0)
            return -1;
        m_queued = 0;
        m_status = kPcmStatusReady;
        return 0;
    }

    int setup(PcmChannelSetup* setup) override
    {
        std::lock_guard lock(m_mutex);
        if (m_rate == 0)
            return -1;
        setup->rate = m_rate;
        setup->fragmentSize = m_fragmentSize;
        setup->fragments = m_fragments;
        // The recording starts once per sink, because starting again would reopen the path for
        // writing and discard what was already recorded.
        if (!m_recording)
        {
            m_recorder.start(m_options.recordPath, m_rate);
            m_recording = true;
        }
        return 0;
    }

    // A ready device takes what fits without waiting; a running one blocks until the whole write
    // fits. Returns 0 when the device is in another state, such as underrun or paused.
    int write(const void* data, int bytes) override
    {
        std::unique_lock lock(m_mutex);
        advance();
        if (bytes <= 0 || (m_status != kPcmStatusReady && m_status != kPcmStatusRunning))
            return 0;
        const int64_t capacity = static_cast<int64_t>(m_fragmentSize) * m_fragments;
        while (m_status == kPcmStatusRunning && m_queued + bytes > capacity)
        {
            // Sleeps for the frames that must leave the queue, plus one to round up. With 8192
            // bytes queued of 8192 and a write of 4096 at 32000 Hz, that is 1025 frames, or 32131
            // microseconds with the margin.
            const int64_t frames = (m_queued + bytes - capacity) / detail::kPcmBytesPerFrame + 1;
            // The mutex is released while sleeping so that status and pause can get in from other
            // threads.
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::microseconds(frames * 1000000 / m_rate + 100));
            lock.lock();
            advance();
        }
        // An underrun or a pause may have ended the wait, so the state is checked again before the
        // queue is touched.
        if (m_status != kPcmStatusReady && m_status != kPcmStatusRunning)
            return 0;
        // While filling, a write can be cut short: with 6144 of 8192 bytes queued, a write of 4096
        // takes 2048. Once running, the loop above has already made room for all of it.
        const int taken = m_status == kPcmStatusReady
                              ? static_cast<int>(std::min<int64_t>(bytes, capacity - m_queued))
                              : bytes;
        m_queued += taken;
        m_recorder.append(data, taken);
        s_framesWritten += taken / detail::kPcmBytesPerFrame;
        // Playback begins only when every fragment is full, and the clock starts here so that the
        // time spent filling does not count as played.
        if (m_status == kPcmStatusReady && m_queued >= capacity)
        {
            m_status = kPcmStatusRunning;
            m_clock = Clock::now();
        }
        return taken;
    }

    int status(PcmChannelStatus* status) override
    {
        std::lock_guard lock(m_mutex);
        // Brings the queue up to date first, so a caller that only polls still sees an underrun.
        advance();
        status->status = m_status;
        return 0;
    }

    int pause() override
    {
        std::lock_guard lock(m_mutex);
        // Accounts for what played up to now; if that drained the queue, the state is underrun and
        // the pause fails.
        advance();
        if (m_status != kPcmStatusRunning)
            return -1;
        m_status = kPcmStatusPaused;
        return 0;
    }

    int resume() override
    {
        std::lock_guard lock(m_mutex);
        if (m_status != kPcmStatusPaused)
            return -1;
        m_status = kPcmStatusRunning;
        // Restarts the clock, otherwise the paused time would be played off the queue at once.
        m_clock = Clock::now();
        return 0;
    }

private:
    using Clock = std::chrono::steady_clock;

    // Plays, in device time, what the queue held since the last look.
    void advance()
    {
        // Callers hold m_mutex. Time passes for the queue only while running.
        if (m_status != kPcmStatusRunning)
            return;
        const auto now = Clock::now();
        const double seconds = std::chrono::duration<double>(now - m_clock).count();
        const auto frames = static_cast<int64_t>(seconds * m_rate);
        // Less than one frame has passed; the clock stays put so that the time adds up until the
        // next look.
        if (frames <= 0)
            return;
        // Moves the clock by the counted frames, not to now, so the remainder is kept: after 10.5
        // frames, 10 are played and the half counts next time. Otherwise frequent polling would
        // slow the pace.
        m_clock += std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(frames) / m_rate));
        m_queued -= frames * detail::kPcmBytesPerFrame;
        if (m_queued > 0)
            return;
        m_queued = 0;
        m_status = kPcmStatusUnderrun;
    }

    PcmSinkOptions m_options;
    std::mutex m_mutex;
    // 0 until params grants a rate; prepare and setup refuse to work before that.
    int m_rate = 0;
    int m_fragmentSize = 0;
    int m_fragments = 0;
    int m_status = 0;
    int64_t m_queued = 0;
    // The moment up to which playback has been subtracted from m_queued.
    Clock::time_point m_clock;
    WavRecorder m_recorder;
    bool m_recording = false;
};

// The opened device belongs to the caller until close deletes it. The card and device number are
// optional and are reported as 0.
int openPreferred(PcmDevice** device, int* card, int* deviceNumber, int mode)
{
    if (!device || mode != kPcmOpenPlayback)
        return -1;
    *device = detail::services().openPcm();
    if (card)
        *card = 0;
    if (deviceNumber)
        *deviceNumber = 0;
    return 0;
}

// The caller chooses the channel in the struct before the call; a default-built one passes, since
// playback is channel 0.
int info(PcmDevice* device, PcmChannelInfo* info)
{
    return device && info && info->channel == kPcmChannelPlayback ? device->info(info) : -1;
}

int params(PcmDevice* device, PcmChannelParams* params)
{
    return device && params && params->channel == kPcmChannelPlayback ? device->params(params) : -1;
}

int prepare(PcmDevice* device, int channel)
{
    return device && channel == kPcmChannelPlayback ? device->prepare() : -1;
}

int setup(PcmDevice* device, PcmChannelSetup* setup)
{
    return device && setup && setup->channel == kPcmChannelPlayback ? device->setup(setup) : -1;
}

int write(PcmDevice* device, const void* data, int bytes)
{
    return device && data ? device->write(data, bytes) : -1;
}

int status(PcmDevice* device, PcmChannelStatus* status)
{
    return device && status ? device->status(status) : -1;
}

int pause(PcmDevice* device)
{
    return device ? device->pause() : -1;
}

int resume(PcmDevice* device)
{
    return device ? device->resume() : -1;
}

// Deleting a pacing sink also completes its WAV header, so a recording has its final sizes only
// after this call.
int close(PcmDevice* device)
{
    if (!device)
        return -1;
    delete device;
    return 0;
}

} // namespace

PcmDevice* detail::newPacingSink()
{
    return new PacingSink();
}

const PcmApi& pcmOutput()
{
    // Filled by position: pause, resume and close share one signature, so swapping them would
    // still compile but call the wrong function.
    static const PcmApi api{openPreferred, info, params, prepare, setup, write, status, pause, resume, close};
    return api;
}

// Also restarts the frame count. Sinks already open keep their old options but go on adding to the
// new count.
void setPcmSinkOptions(const PcmSinkOptions& options)
{
    std::lock_guard lock(s_optionsMutex);
    s_options = options;
    s_framesWritten = 0;
}

int64_t pcmSinkFramesWritten()
{
    return s_framesWritten.load();
}

} // namespace nl::platform
