#include "audio/decoders/native/NativeContainer.h"
#include "audio/io/StreamMemoryBuffer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    melto::StreamMemoryBufferParams params{const_cast<uint8_t*>(data), static_cast<int32_t>(size), false,
                                           false};
    melto::StreamMemoryBuffer stream(&params);
    melto::StreamCursorInterface* cursor = stream.CreateNewCursor();
    if (!cursor)
        return 0;
    melto::NativeMusic music;
    if (music.Parse(cursor))
    {
        melto::NativePlaylistsManager copy(music.playlists);
        for (int playlist = 0; playlist < copy.GetNbPlaylists(); ++playlist)
        {
            for (int step = 0; step < 16; ++step)
            {
                copy.PeekAtNextPlaylistElement(playlist);
                copy.GetPlaylistElement(playlist, melto::PLAYLIST_NEXT);
            }
            copy.SetPlaylistToPreviousState(playlist);
            copy.TransposePlaylistParameters(playlist, 0);
        }
    }
    stream.DestroyCursor(cursor);
    return 0;
}
