#pragma once

#include <cstdint>

namespace melto
{

// The published IMA ADPCM tables.
struct AdpcmDecoder
{
    static const int16_t cAdpcmStepSizeTable[89];
    static const int8_t cAdpcmIndexTable[16];
};

// Microsoft ADPCM delta adaptation.
extern const int32_t adaptive[16];

// One channel's IMA ADPCM state, laid out like its block header.
struct AdpcmState
{
    int16_t predicted = -1;
    uint8_t stepIndex = 0;
    uint8_t reserved = 0;
};

// One channel's Microsoft ADPCM state while a block is decoded.
struct MsAdpcmState
{
    uint8_t predictor = 0;
    uint16_t delta = 0;
    int16_t sample1 = 0; // the newest
    int16_t sample2 = 0;
};

// Step indices from files are clamped into the table.
inline uint8_t ClampStepIndex(int index)
{
    return static_cast<uint8_t>(index < 0 ? 0 : index > 88 ? 88 : index);
}

// Decodes one IMA nibble, updating the state; returns the new sample.
inline int16_t DecodeImaNibble(AdpcmState& state, unsigned nibble)
{
    const int step = AdpcmDecoder::cAdpcmStepSizeTable[state.stepIndex];
    int diff = step >> 3;
    if (nibble & 4)
        diff += step;
    if (nibble & 2)
        diff += step >> 1;
    if (nibble & 1)
        diff += step >> 2;
    int sample = state.predicted;
    sample = (nibble & 8) ? (sample - diff < -32768 ? -32768 : sample - diff)
                          : (sample + diff > 32767 ? 32767 : sample + diff);
    state.predicted = static_cast<int16_t>(sample);
    state.stepIndex = ClampStepIndex(state.stepIndex + AdpcmDecoder::cAdpcmIndexTable[nibble & 15]);
    return state.predicted;
}

// Decodes one Microsoft ADPCM nibble with the channel's coefficient pair.
inline int16_t DecodeMsNibble(MsAdpcmState& state, unsigned nibble, int coefficient1, int coefficient2)
{
    const int predicted = (state.sample1 * coefficient1 + state.sample2 * coefficient2) >> 8;
    const int signedNibble = (nibble & 8) ? static_cast<int>(nibble) - 16 : static_cast<int>(nibble);
    int sample = predicted + state.delta * signedNibble;
    sample = sample < -32768 ? -32768 : sample > 32767 ? 32767 : sample;
    state.sample2 = state.sample1;
    state.sample1 = static_cast<int16_t>(sample);
    int delta = (adaptive[nibble & 15] * state.delta) >> 8;
    state.delta = static_cast<uint16_t>(delta < 16 ? 16 : delta);
    return state.sample1;
}

// Decodes one IMA ADPCM block of `bytes` bytes (C channels) into interleaved
// frames; returns the frames. The raw block must be readable up to its last
// whole group of 4 x C bytes past `bytes` (callers zero that tail).
int DecodeImaAdpcmBlock(const unsigned char* raw, int bytes, int channels, int16_t* out);

// Decodes one Microsoft ADPCM block (1 or 2 channels) with the file's
// coefficient pairs; returns the frames, or -1 for a predictor index at or
// past the pair count.
int DecodeMsAdpcmBlock(const unsigned char* raw, int bytes, int channels, const int16_t (*pairs)[2],
                       int pairCount, int16_t* out);

// Frames that a block of this many bytes holds.
inline int ImaAdpcmBlockFrames(int bytes, int channels)
{
    return bytes < 4 * channels ? 0 : 1 + 8 * ((bytes - 4 * channels + 4 * channels - 1) / (4 * channels));
}

inline int MsAdpcmBlockFrames(int bytes, int channels)
{
    return bytes < 7 * channels ? 0 : 2 * (bytes - 7 * channels) / channels + 2;
}

} // namespace melto
