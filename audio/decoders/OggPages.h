#pragma once

#include "audio/io/Stream.h"

#include <cstddef>
#include <cstdint>

namespace melto
{

// CRC-32 of Ogg pages: polynomial 0x04c11db7, not reflected, starting at 0.
uint32_t OggPageCrc(uint32_t crc, const unsigned char* bytes, std::size_t count);

// What the header check found out about a stream of Ogg Vorbis data.
enum class OggVorbisCheck
{
    Playable,
    Damaged,  // a header page or one of the three Vorbis headers is damaged
    Chained,  // more than one logical stream follows the first one
};

// Reads the pages that carry the three Vorbis headers from the cursor's
// position (their checksums must hold), checks the identification, comment
// and setup headers as far as the decoder relies on them, and compares the
// serial number of the last page with the first one's to find chained or
// multiplexed streams. Audio pages are not read. The cursor is put back where
// it was. A short explanation of a refusal goes to the log. `lastGranule`
// gets the granule position of the last intact page (the stream's length in
// frames), -1 when none was found near the end.
OggVorbisCheck CheckOggVorbisHeaders(StreamCursorInterface* cursor, int64_t& lastGranule);

} // namespace melto
