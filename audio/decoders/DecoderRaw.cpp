/*
 * Serves PCM bytes straight from a stream cursor, either copied into the caller's buffer or, where
 * the stream allows it, as a pointer to the stream's own block. The position is the stream's own,
 * with no frame counter beside it, so the end of the sound is the end of the stream. Decode,
 * DecodeRef and HasData all go through RewindAtEnd to loop.
 */
#include "audio/decoders/DecoderRaw.h"

namespace melto
{

DecoderRaw::DecoderRaw(const TrackParams* params)
{
    // The values are copied, so the caller's structure need not outlive this call.
    if (params)
        m_trackParams = *params;
}

DecoderCursorInterface* DecoderRaw::CreateNewCursor(StreamCursorInterface* streamCursor)
{
    return new DecoderRawCursor(this, streamCursor, m_trackParams);
}

DecoderRawCursor::DecoderRawCursor(DecoderRaw* decoder, StreamCursorInterface* streamCursor,
                                   const TrackParams& params)
    : DecoderCursorInterface(decoder, streamCursor)
{
    m_trackParams = params;
}

// With the loop flag, a stream cursor at its end goes back to byte 0; false
// when it should have and could not.
bool DecoderRawCursor::RewindAtEnd()
{
    if (!m_loop || !m_streamCursor->EndOfStream())
        return true;
    return m_streamCursor->Seek(0, MELTO_STREAM_SEEK_SET) == 0;
}

int DecoderRawCursor::Decode(void* buffer, int capacity)
{
    if (!m_streamCursor || !buffer)
        return 0;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    int written = 0;
    while (written < capacity)
    {
        const int got = m_streamCursor->Read(out + written, capacity - written);
        // This also ends the loop for an empty looping stream, which would otherwise rewind for
        // ever.
        if (got < 1)
            break;
        written += got;
        if (!RewindAtEnd())
            break;
    }
    return written;
}

int DecoderRawCursor::DecodeRef(void*& buffer, int capacity)
{
    if (!AllowBufferReference())
        return Decode(buffer, capacity);
    unsigned char* block = nullptr;
    const int got = m_streamCursor->ReadRef(block, capacity);
    // The buffer pointer changes only when data came back. A block that reaches the end is not
    // topped up from the start, so a looping sound can return less than the capacity there.
    if (got > 0)
        buffer = block;
    RewindAtEnd();
    return got;
}

bool DecoderRawCursor::HasData()
{
    if (!m_streamCursor)
        return false;
    // The result can be ignored: if the rewind failed, the stream is still at its end and the next
    // line answers false.
    RewindAtEnd();
    return !m_streamCursor->EndOfStream();
}

int DecoderRawCursor::Seek(unsigned int frame)
{
    if (!m_streamCursor || int64_t{frame} > m_trackParams.numSamples)
        return -1;
    // Frame 1000 of 16-bit stereo is byte 4000. A frame equal to numSamples is accepted and means
    // the end.
    const int64_t bytes = int64_t{frame} * m_trackParams.numChannels * (m_trackParams.bitsPerSample / 8);
    if (bytes > INT32_MAX)
        return -1;
    return m_streamCursor->Seek(static_cast<int>(bytes), MELTO_STREAM_SEEK_SET) == 0 ? 0 : -1;
}

bool DecoderRawCursor::AllowBufferReference()
{
    return m_streamCursor && m_streamCursor->AllowBufferReference();
}

DecoderInterface* DecoderRawFactory(void* params)
{
    return new DecoderRaw(static_cast<const TrackParams*>(params));
}

} // namespace melto
