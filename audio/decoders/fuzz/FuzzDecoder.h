#pragma once

#include "audio/decoders/Decoder.h"
#include "audio/io/StreamMemoryBuffer.h"

#include <cstddef>
#include <cstdint>

namespace melto
{

// Plays fuzzed bytes through a decoder the way the engine does: a cursor over
// a memory stream, decoding in odd-sized calls, seeks, a looping pass and a
// second cursor. The work per input is bounded.
inline void FuzzDecoder(DecoderInterface* decoder, const uint8_t* data, std::size_t size)
{
    StreamMemoryBufferParams params{const_cast<uint8_t*>(data), static_cast<int32_t>(size), false, false};
    StreamInterface* stream = StreamMemoryBufferFactory(&params);
    StreamCursorInterface* streamCursor = stream->CreateNewCursor();
    if (streamCursor)
    {
        DecoderCursorInterface* cursor = decoder->CreateNewCursor(streamCursor);
        int16_t buffer[1500];
        for (int call = 0; call < 64 && cursor->HasData(); ++call)
        {
            if (cursor->Decode(buffer, 2 * 1500 - 2 * (call % 7)) <= 0)
                break;
        }
        const TrackParams track = cursor->GetTrackParams();
        for (unsigned frame :
             {0u, 1u, static_cast<unsigned>(track.numSamples / 2),
              static_cast<unsigned>(track.numSamples - 1), static_cast<unsigned>(track.numSamples)})
        {
            if (cursor->Seek(frame) == 0)
                cursor->Decode(buffer, sizeof(buffer));
        }
        cursor->SetLoop(true);
        for (int call = 0; call < 8; ++call)
            cursor->Decode(buffer, sizeof(buffer) - 6);
        cursor->HasData();
        streamCursor->Seek(0, MELTO_STREAM_SEEK_SET);
        DecoderCursorInterface* second = decoder->CreateNewCursor(streamCursor);
        second->Decode(buffer, sizeof(buffer));
        decoder->DestroyCursor(second);
        decoder->DestroyCursor(cursor);
    }
    stream->DestroyCursor(streamCursor);
    delete stream;
    delete decoder;
}

} // namespace melto
