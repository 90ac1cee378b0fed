#pragma once

#include "audio/TrackParams.h"
#include "audio/io/MeltoAllocated.h"
#include "audio/io/Stream.h"

namespace melto
{

// Decoder type numbers: the index of a decoder factory in the engine's table
// and what GetType returns.
enum MeltoDecoderType : int
{
    MELTO_DECODER_RAW = 0,
    MELTO_DECODER_WAV = 1,
    MELTO_DECODER_VORBIS = 2,
    MELTO_DECODER_MUSEPACK = 3,
    MELTO_DECODER_NATIVE_MUSIC = 4,
};

class DecoderInterface;

// One playing emitter's view of a decoded sound: interleaved frames from its
// own stream cursor. A cursor that failed to open its data reports an empty
// track (all four track values 0).
class DecoderCursorInterface : public MeltoAllocated
{
public:
    DecoderCursorInterface(DecoderInterface* decoder, StreamCursorInterface* streamCursor)
        : m_decoder(decoder), m_streamCursor(streamCursor)
    {
    }
    virtual ~DecoderCursorInterface() = default;

    virtual void Init() {}
    virtual void Shutdown() {}
    // Returns the bytes written, at most the capacity.
    virtual int Decode(void* buffer, int capacity) = 0;
    // Decodes into the buffer the pointer designates; cursors that allow
    // buffer references may point it at their own memory instead.
    virtual int DecodeRef(void*& buffer, int capacity) { return Decode(buffer, capacity); }
    virtual bool HasData() = 0;
    virtual void Reset() { Seek(0); }
    virtual int GetRewindLimit() { return 0; }
    virtual void Rewind(int) {}
    // 0 on success, -1 on failure.
    virtual int Seek(unsigned int frame) = 0;
    virtual void SetLoop(bool loop) { m_loop = loop; }
    virtual StreamCursorInterface* GetStreamCursor() { return m_streamCursor; }
    virtual bool AllowBufferReference() { return false; }

    const TrackParams& GetTrackParams() const { return m_trackParams; }

protected:
    // True while the position lies before the track's end; at the end, with
    // the loop flag, rewinds to frame 0 and answers for the new position.
    bool FramesRemain(const uint32_t& position)
    {
        const auto total = static_cast<uint32_t>(m_trackParams.numSamples);
        if (position < total)
            return true;
        return m_loop && Seek(0) == 0 && position < total;
    }

    TrackParams m_trackParams;
    DecoderInterface* m_decoder;
    StreamCursorInterface* m_streamCursor;
    bool m_loop = false;
};

// One per data source: knows one sound format and makes cursors over stream
// cursors. The stream cursor stays its creator's to destroy.
class DecoderInterface : public MeltoAllocated
{
public:
    virtual ~DecoderInterface() = default;
    virtual void Init() {}
    virtual void Shutdown() {}
    virtual DecoderCursorInterface* CreateNewCursor(StreamCursorInterface* streamCursor) = 0;
    virtual void DestroyCursor(DecoderCursorInterface* cursor) { delete cursor; }
    virtual int GetType() = 0;
    virtual void* GetParam() = 0;
};

} // namespace melto
