// The playback channels behind the PCM output service; internal to
// nl_platform. Each backend opens its own (Backend.h).
#pragma once

#include "platform/PcmOutput.h"

namespace nl::platform
{

struct PcmDevice
{
    virtual ~PcmDevice() = default;
    virtual int info(PcmChannelInfo* info) = 0;
    virtual int params(PcmChannelParams* params) = 0;
    virtual int prepare() = 0;
    virtual int setup(PcmChannelSetup* setup) = 0;
    virtual int write(const void* data, int bytes) = 0;
    virtual int status(PcmChannelStatus* status) = 0;
    virtual int pause() = 0;
    virtual int resume() = 0;
};

namespace detail
{

constexpr int kPcmBytesPerFrame = 4; // stereo signed 16-bit
constexpr unsigned kPcmAllRates = kPcmRate32000 | kPcmRate44100 | kPcmRate48000;

// The sink that paces like a device and records what it received.
PcmDevice* newPacingSink();
// Playback through SDL2's audio; null, with the reason, when no device opens.
PcmDevice* newSdlPcm(const char** reason);

void fillPcmInfo(PcmChannelInfo* info, unsigned rates, int fragmentSize);
// A device takes the supported rate nearest to the one asked for.
int nearestPcmRate(unsigned rates, int wanted);
// 1 or 2 fragments, as the parameters allow.
int pcmFragmentCount(const PcmChannelParams& params);

} // namespace detail
} // namespace nl::platform
