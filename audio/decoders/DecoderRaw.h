#pragma once

#include "audio/decoders/Decoder.h"

namespace melto
{

// PCM that needs no decoding, described by the track parameters it was made
// with; used for data converted to raw PCM in memory.
class DecoderRaw : public DecoderInterface
{
public:
    explicit DecoderRaw(const TrackParams* params);

    DecoderCursorInterface* CreateNewCursor(StreamCursorInterface* streamCursor) override;
    int GetType() override { return MELTO_DECODER_RAW; }
    void* GetParam() override { return &m_trackParams; }

private:
    TrackParams m_trackParams;
};

class DecoderRawCursor : public DecoderCursorInterface
{
public:
    DecoderRawCursor(DecoderRaw* decoder, StreamCursorInterface* streamCursor, const TrackParams& params);

    int Decode(void* buffer, int capacity) override;
    // Over a memory stream, points the buffer into the stream's block.
    int DecodeRef(void*& buffer, int capacity) override;
    bool HasData() override;
    int Seek(unsigned int frame) override;
    bool AllowBufferReference() override;

private:
    bool RewindAtEnd();
};

// Takes a TrackParams*, or null for an empty track.
DecoderInterface* DecoderRawFactory(void* params);

} // namespace melto
