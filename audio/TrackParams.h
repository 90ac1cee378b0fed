#pragma once

#include <cstdint>

namespace melto {

// What a decoder cursor says about the audio it produces; every driver source
// is created from one.
struct TrackParams {
  int32_t numChannels = 0;
  int32_t samplingRate = 0;
  int32_t bitsPerSample = 0;
  int32_t numSamples = 0;  // total sample frames
};

}  // namespace melto
