/*
 * Plays Musepack data as interleaved 16-bit frames by giving libmpcdec a set of callbacks over a
 * stream cursor. The constructor opens the demuxer and fills in the track values last, so an early
 * return leaves an empty track from which Decode yields nothing. Decode first hands out what is
 * left of the last decoded frame, then decodes further frames into m_samples and converts them
 * through TakeFrames. Decode and HasData can both rewind a looping sound, and Seek therefore
 * resets the position and the frame counters together.
 */
#include "audio/decoders/DecoderMPC8.h"

#include "audio/io/MeltoLog.h"

#include <mpc/mpcdec.h>

#include <algorithm>
#include <cmath>

namespace melto
{

namespace
{

StreamCursorInterface* cursorOf(mpc_reader* reader)
{
    return reader ? static_cast<StreamCursorInterface*>(reader->data) : nullptr;
}

mpc_int32_t readCursor(mpc_reader* reader, void* buffer, mpc_int32_t size)
{
    StreamCursorInterface* cursor = cursorOf(reader);
    // A negative count from the stream becomes 0 bytes, so the library sees a failed read as
    // having no more data.
    return cursor ? std::max(cursor->Read(static_cast<unsigned char*>(buffer), size), 0) : 0;
}

mpc_bool_t seekCursor(mpc_reader* reader, mpc_int32_t offset)
{
    StreamCursorInterface* cursor = cursorOf(reader);
    // The stream reports success as 0 but the library expects a nonzero value, hence the
    // comparison.
    return cursor && cursor->Seek(offset, MELTO_STREAM_SEEK_SET) == 0;
}

mpc_int32_t tellCursor(mpc_reader* reader)
{
    StreamCursorInterface* cursor = cursorOf(reader);
    return cursor ? cursor->Tell() : 0;
}

mpc_int32_t sizeOfCursor(mpc_reader* reader)
{
    return static_cast<mpc_int32_t>(StreamCursorSize(cursorOf(reader)));
}

mpc_bool_t canSeek(mpc_reader*)
{
    return MPC_TRUE;
}

} // namespace

DecoderCursorInterface* DecoderMPC8::CreateNewCursor(StreamCursorInterface* streamCursor)
{
    return new DecoderMPC8Cursor(this, streamCursor);
}

DecoderMPC8Cursor::DecoderMPC8Cursor(DecoderMPC8* decoder, StreamCursorInterface* streamCursor)
    : DecoderCursorInterface(decoder, streamCursor)
{
    // The demuxer keeps a pointer to this reader, so it has to be a member that lives as long as
    // m_demux.
    m_reader = {readCursor, seekCursor, tellCursor, sizeOfCursor, canSeek, streamCursor};
    m_samples = static_cast<float*>(MeltoAlloc(sizeof(float) * kSampleBufferFloats));
    if (!m_samples || !streamCursor)
        return;
    m_demux = mpc_demux_init(&m_reader);
    if (!m_demux)
    {
        MeltoLog("Musepack data refused");
        return;
    }
    mpc_streaminfo info;
    mpc_demux_get_info(m_demux, &info);
    // On this refusal m_demux stays open for the destructor to close; numChannels is still 0,
    // which is what stops Decode.
    if (info.channels < 1 || info.channels > 2)
    {
        MeltoLog("Musepack data refused: %u channels", info.channels);
        return;
    }
    const int32_t rate =
        decoder->SamplingRate() > 0 ? decoder->SamplingRate() : static_cast<int32_t>(info.sample_freq);
    m_trackParams = {static_cast<int32_t>(info.channels), rate, 16,
                     static_cast<int32_t>(std::min<mpc_uint64_t>(info.samples, INT32_MAX))};
}

DecoderMPC8Cursor::~DecoderMPC8Cursor()
{
    if (m_demux)
        mpc_demux_exit(m_demux);
    MeltoFree(m_samples);
}

void DecoderMPC8Cursor::ConvertFloatToShort(short* out, const float* in, int count)
{
    for (int i = 0; i < count; ++i)
    {
        // 0.5 gives 16384 and -1.0 gives -32768, while 1.0 scales to 32768 and is clamped to 32767
        // before the cast.
        const float scaled = std::trunc(in[i] * 32768.0f);
        out[i] = static_cast<short>(scaled < -32768.0f ? -32768 : scaled > 32767.0f ? 32767 : scaled);
    }
}

int DecoderMPC8Cursor::TakeFrames(short* out, int wanted)
{
    const int channels = m_trackParams.numChannels;
    // Counts are in frames, not samples: with 1152 decoded and 1000 delivered, a request for 500
    // gets 152, read in stereo from float 2000 on.
    const int frames = std::min(wanted, static_cast<int>(m_frameSamples - m_frameDelivered));
    ConvertFloatToShort(out, m_samples + m_frameDelivered * channels, frames * channels);
    m_frameDelivered += static_cast<uint32_t>(frames);
    m_position += static_cast<uint32_t>(frames);
    return frames;
}

bool DecoderMPC8Cursor::WrapAtEnd()
{
    if (m_position < static_cast<uint32_t>(m_trackParams.numSamples))
        return true;
    return m_loop && Seek(0) == 0;
}

int DecoderMPC8Cursor::Decode(void* buffer, int capacity)
{
    const int channels = m_trackParams.numChannels;
    if (!m_demux || channels < 1 || !buffer)
        return 0;
    short* out = static_cast<short*>(buffer);
    const int wanted = capacity / (channels * 2);
    int delivered = TakeFrames(out, wanted);
    bool restarted = false;
    while (delivered < wanted && WrapAtEnd())
    {
        mpc_frame_info frame;
        frame.buffer = m_samples;
        if (mpc_demux_decode(m_demux, &frame) != MPC_STATUS_OK || frame.bits == -1 || frame.samples == 0)
        {
            // The data ends before the length its header declares: the
            // sound ends here (or starts again when looping).
            m_position = std::max(m_position, static_cast<uint32_t>(m_trackParams.numSamples));
            // Restarts within this call only if it has delivered nothing and has not restarted
            // before; otherwise data that never yields a frame would loop for ever. After a
            // partial delivery, the position left at the end makes the next call rewind.
            if (!m_loop || delivered > 0 || restarted || Seek(0) != 0)
                break;
            restarted = true;
            continue;
        }
        // Caps the count at what m_samples holds: 2304 stereo frames or 4608 mono ones.
        m_frameSamples = std::min<uint32_t>(frame.samples, kSampleBufferFloats / channels);
        m_frameDelivered = 0;
        delivered += TakeFrames(out + delivered * channels, wanted - delivered);
    }
    return delivered * channels * 2;
}

int DecoderMPC8Cursor::Seek(unsigned int frame)
{
    if (!m_demux || frame != 0 || mpc_demux_seek_sample(m_demux, 0) != MPC_STATUS_OK)
        return -1;
    // Reset only once the library has rewound. Clearing the frame counters drops leftover samples
    // that would otherwise play before frame 0.
    m_position = 0;
    m_frameSamples = 0;
    m_frameDelivered = 0;
    return 0;
}

bool DecoderMPC8Cursor::HasData()
{
    return m_streamCursor && FramesRemain(m_position);
}

DecoderInterface* DecoderMPC8Factory(void* params)
{
    const auto* given = static_cast<const DecoderMPC8Params*>(params);
    return new DecoderMPC8(given ? given->samplingRate : -1);
}

} // namespace melto
