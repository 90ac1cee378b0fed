#pragma once

#include "audio/decoders/Decoder.h"

#include <mpc/reader.h>

struct mpc_demux_t;

namespace melto
{

// Parameter of the Musepack factory: a sampling rate that replaces the
// stream's own when positive.
struct DecoderMPC8Params
{
    int32_t samplingRate = -1;
};

// Musepack (stream versions 7 and 8) through libmpcdec.
class DecoderMPC8 : public DecoderInterface
{
public:
    explicit DecoderMPC8(int32_t samplingRate) : m_samplingRate(samplingRate) {}

    DecoderCursorInterface* CreateNewCursor(StreamCursorInterface* streamCursor) override;
    int GetType() override { return MELTO_DECODER_MUSEPACK; }
    void* GetParam() override { return nullptr; }

    int32_t SamplingRate() const { return m_samplingRate; }

private:
    int32_t m_samplingRate;
};

class DecoderMPC8Cursor : public DecoderCursorInterface
{
public:
    DecoderMPC8Cursor(DecoderMPC8* decoder, StreamCursorInterface* streamCursor);
    ~DecoderMPC8Cursor() override;

    int Decode(void* buffer, int capacity) override;
    bool HasData() override;
    // Only frame 0 is supported.
    int Seek(unsigned int frame) override;

    // value x 32768, truncated toward zero, clamped to 16 bits.
    static void ConvertFloatToShort(short* out, const float* in, int count);

    static constexpr int kSampleBufferFloats = 4608;

private:
    // Converts frames of the current decoded frame into the output; returns
    // the frames taken.
    int TakeFrames(short* out, int wanted);
    // At the end of the sound: true to go on decoding from frame 0.
    bool WrapAtEnd();

    uint32_t m_position = 0;
    uint32_t m_frameSamples = 0;
    uint32_t m_frameDelivered = 0;
    mpc_demux_t* m_demux = nullptr;
    mpc_reader m_reader = {};
    float* m_samples = nullptr;
};

// Takes a DecoderMPC8Params*, or null for the stream's own rate.
DecoderInterface* DecoderMPC8Factory(void* params);

} // namespace melto
