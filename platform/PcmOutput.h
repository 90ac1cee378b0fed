// The tablet's PCM playback service on Linux: a blocking, fragment-based
// playback channel with the calls the audio engine's output driver makes.
// Desktop plays through SDL2's audio; headless (and a desktop without a sound
// device) writes to a sink that paces like a device and can record what it
// received to a WAV file.
#pragma once

#include <cstdint>
#include <string>

namespace nl::platform
{

struct PcmDevice;

// Supported-rate bits of the channel information.
constexpr unsigned kPcmRate32000 = 0x20;
constexpr unsigned kPcmRate44100 = 0x40;
constexpr unsigned kPcmRate48000 = 0x80;

constexpr int kPcmChannelPlayback = 0;
constexpr int kPcmOpenPlayback = 1; // playback, blocking
constexpr int kPcmModeBlock = 1;
constexpr int kPcmFormatS16LE = 4;
constexpr int kPcmStartFull = 2;
constexpr int kPcmStopUnderrun = 1;

// Channel status.
constexpr int kPcmStatusReady = 1;
constexpr int kPcmStatusPaused = 2;
constexpr int kPcmStatusRunning = 3;
constexpr int kPcmStatusUnderrun = 4;

struct PcmChannelInfo
{
    int channel = 0;
    unsigned rates = 0; // kPcmRate* bits
    int minRate = 0;
    int maxRate = 0;
    int maxVoices = 0;
    int minFragmentSize = 0; // bytes
    int maxFragmentSize = 0;
};

struct PcmChannelParams
{
    int channel = 0;
    int mode = 0;
    bool interleaved = false;
    int format = 0;
    int rate = 0;
    int voices = 0;
    int startMode = 0;
    int stopMode = 0;
    int fragmentSize = 0; // bytes
    int minFragments = 0;
    int maxFragments = 0;
    char subchannelName[32] = {};
};

struct PcmChannelSetup
{
    int channel = 0;
    int rate = 0;
    int fragmentSize = 0; // bytes
    int fragments = 0;
};

struct PcmChannelStatus
{
    int channel = 0;
    int status = 0;
};

// The calls of a playback channel. Results: 0 or a byte count on success,
// negative on failure.
struct PcmApi
{
    int (*openPreferred)(PcmDevice** device, int* card, int* deviceNumber, int mode);
    int (*info)(PcmDevice* device, PcmChannelInfo* info);
    int (*params)(PcmDevice* device, PcmChannelParams* params);
    int (*prepare)(PcmDevice* device, int channel);
    int (*setup)(PcmDevice* device, PcmChannelSetup* setup);
    // Blocks until the channel has taken the bytes; returns how many it took.
    int (*write)(PcmDevice* device, const void* data, int bytes);
    int (*status)(PcmDevice* device, PcmChannelStatus* status);
    int (*pause)(PcmDevice* device);
    int (*resume)(PcmDevice* device);
    int (*close)(PcmDevice* device);
};

// The playback service of the selected backend.
const PcmApi& pcmOutput();

// Controls of the pacing sink (headless, and desktop without a device).
struct PcmSinkOptions
{
    unsigned rates = kPcmRate32000;
    int fragmentSize = 4096; // bytes: 1024 stereo 16-bit frames
    std::string recordPath;  // a WAV file receives every byte written, when set
};
void setPcmSinkOptions(const PcmSinkOptions& options);
// Frames the sinks have accepted since the last setPcmSinkOptions.
int64_t pcmSinkFramesWritten();

} // namespace nl::platform
