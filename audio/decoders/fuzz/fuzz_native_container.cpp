// Parses fuzzed bytes as a music container, walks its playlists, and plays
// it with state changes, a rewind and a reset.
#include "FuzzDecoder.h"

#include "audio/decoders/native/DecoderNative.h"
#include "audio/decoders/native/NativeSubDecoder.h"

#include <cstddef>
#include <cstdint>

namespace
{

using namespace melto;

// Takes 16 steps in every playlist, on a copy so that the parsed music stays as it was.
void walkPlaylists(const NativeMusic& music)
{
    NativePlaylistsManager copy(music.playlists);
    for (int playlist = 0; playlist < copy.GetNbPlaylists(); ++playlist)
    {
        for (int step = 0; step < 16; ++step)
        {
            copy.PeekAtNextPlaylistElement(playlist);
            copy.GetPlaylistElement(playlist, PLAYLIST_NEXT);
        }
        copy.SetPlaylistToPreviousState(playlist);
        copy.TransposePlaylistParameters(playlist, 0);
    }
}

void play(DecoderNativeCursor& cursor)
{
    int16_t buffer[700];
    const char* const states[] = {"a", "b", "calm", "race"};
    for (int call = 0; call < 48 && cursor.HasData(); ++call)
    {
        // Calls 1, 6, 11 and so on queue a state: call 6 gives states[2], "calm". A name the file
        // lacks is ignored.
        if (call % 5 == 1)
            cursor.SetInteractiveMusicState(states[call % 4]);
        // Asks for 1400, 1398 or 1396 bytes in turn, so the size is not a whole number of frames
        // for every channel count.
        cursor.Decode(buffer, static_cast<int>(sizeof(buffer)) - 2 * (call % 3));
        if (call == 30)
            cursor.Rewind(cursor.GetRewindLimit() / 2);
    }
    // After Reset() the next Decode() counts as the first again and applies state 0.
    cursor.Reset();
    cursor.Decode(buffer, sizeof(buffer));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    StreamMemoryBufferParams params{const_cast<uint8_t*>(data), static_cast<int32_t>(size), false, false};
    StreamMemoryBuffer stream(&params);
    StreamCursorInterface* streamCursor = stream.CreateNewCursor();
    if (!streamCursor)
        return 0;
    NativeMusic music;
    if (music.Parse(streamCursor))
    {
        walkPlaylists(music);
        streamCursor->Seek(0, MELTO_STREAM_SEEK_SET);
        // This decoder holds no music yet, so its first cursor parses the stream again.
        DecoderNative decoder;
        auto* cursor = static_cast<DecoderNativeCursor*>(decoder.CreateNewCursor(streamCursor));
        play(*cursor);
        // The cursor uses music that its decoder owns, so it must go before the decoder does at
        // the end of this block.
        decoder.DestroyCursor(cursor);
    }
    stream.DestroyCursor(streamCursor);
    MeltoNativeSubDecoder::Clean();
    return 0;
}
