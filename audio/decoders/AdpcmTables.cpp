/*
 * Holds the ADPCM lookup tables and decodes single blocks of IMA and MS ADPCM to interleaved
 * 16-bit samples. Both decoders first load each channel's state from the block header, emit the
 * samples stored there, then expand the remaining nibbles. The caller provides an output buffer
 * large enough for the whole block.
 */
#include "audio/decoders/AdpcmTables.h"

#include "audio/io/LittleEndian.h"

namespace melto
{

// Valid indices are 0 to 88, so a step index must be clamped before it is used here.
const int16_t AdpcmDecoder::cAdpcmStepSizeTable[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Indexed by the nibble. Bit 3 is the sign, so the second half repeats the first: small magnitudes
// lower the step index by 1, larger ones raise it by up to 8.
const int8_t AdpcmDecoder::cAdpcmIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

const int32_t adaptive[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

} // namespace melto

namespace melto
{

int DecodeImaAdpcmBlock(const unsigned char* raw, int bytes, int channels, int16_t* out)
{
    AdpcmState states[8];
    const int headerBytes = 4 * channels;
    if (channels < 1 || channels > 8 || bytes < headerBytes)
        return 0;
    for (int c = 0; c < channels; ++c)
    {
        // The header sample is itself the first output frame, which is why frames starts at 1.
        states[c].predicted = ReadS16(raw + 4 * c);
        states[c].stepIndex = ClampStepIndex(raw[4 * c + 2]);
        out[c] = states[c].predicted;
    }
    int frames = 1;
    // Each group holds 4 bytes, or 8 samples, per channel. A stereo block of 72 bytes has 8 of
    // header and 8 groups, giving 1 + 64 = 65 frames.
    for (int groupBytes = 0; groupBytes < bytes - headerBytes; groupBytes += headerBytes, frames += 8)
    {
        for (int c = 0; c < channels; ++c)
        {
            const unsigned char* group = raw + headerBytes + groupBytes + 4 * c;
            for (int k = 0; k < 8; ++k)
            {
                // The low nibble of each byte comes first.
                const unsigned nibble = (group[k / 2] >> ((k & 1) * 4)) & 15;
                out[(frames + k) * channels + c] = DecodeImaNibble(states[c], nibble);
            }
        }
    }
    return frames;
}

// Returns 0 for an unsupported channel count or a block shorter than its header, and -1 for a
// predictor outside the pairs.
int DecodeMsAdpcmBlock(const unsigned char* raw, int bytes, int channels, const int16_t (*pairs)[2],
                       int pairCount, int16_t* out)
{
    MsAdpcmState states[2];
    const int c = channels;
    if (c < 1 || c > 2 || bytes < 7 * c)
        return 0;
    for (int i = 0; i < c; ++i)
    {
        states[i].predictor = raw[i];
        if (states[i].predictor >= pairCount)
            return -1;
        // The cast keeps deltas above 32767 positive.
        states[i].delta = static_cast<uint16_t>(ReadS16(raw + c + 2 * i));
        states[i].sample1 = ReadS16(raw + 3 * c + 2 * i);
        states[i].sample2 = ReadS16(raw + 5 * c + 2 * i);
        // sample2 is the older of the two, so it is output first.
        out[i] = states[i].sample2;
        out[c + i] = states[i].sample1;
    }
    int16_t* next = out + 2 * c;
    for (int at = 7 * c; at < bytes; ++at)
    {
        // The high nibble comes first, unlike in IMA. In stereo it belongs to channel 0 and the
        // low one to channel 1.
        const unsigned nibbles[2] = {static_cast<unsigned>(raw[at] >> 4),
                                     static_cast<unsigned>(raw[at] & 15)};
        for (int k = 0; k < 2; ++k)
        {
            MsAdpcmState& state = states[c == 2 ? k : 0];
            const int16_t* pair = pairs[state.predictor];
            *next++ = DecodeMsNibble(state, nibbles[k], pair[0], pair[1]);
        }
    }
    return MsAdpcmBlockFrames(bytes, c);
}

} // namespace melto
