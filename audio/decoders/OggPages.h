#pragma once

#include "audio/io/Stream.h"

#include <cstdint>

namespace melto
{

// CRC-32 of Ogg pages: polynomial 0x04c11db7, not reflected, starting at 0.
uint32_t OggPageCrc(uint32_t crc, const unsigned char* bytes, std::size_t count);

// True when the stream, from the cursor's position to its end, is a run of
// whole Ogg pages whose checksums hold. The cursor is put back where it was.
bool OggPagesIntact(StreamCursorInterface* cursor);

} // namespace melto
