#pragma once

#include <cstdint>

namespace melto
{

// Loading flags: bit 0 loads the whole file into memory, the value 2 alone
// converts to raw PCM, bit 16 loads asynchronously.
enum MeltoSourceLoadingFlags : int32_t
{
    MELTO_LOAD_TO_RAM = 1,
    MELTO_LOAD_AS_RAW = 2,
    MELTO_LOAD_ASYNC = 0x10000,
};

// Sound loading by file name: the decoder from the extension, the whole file
// read into memory.
class MeltoUtils
{
public:
    // "wav" 1, "ogg" 2, "mpc" 3, "mln" 4, after the last "."; -1 for a name
    // without one or an extension that matches none. Letters are lowered by
    // adding 32 to every character at or below 96, as the game's names expect.
    static int GetDecoderTypeFromExtension(const char* path);

    // Reads the file through the audio file system into a block from
    // MeltoAlloc, which the caller then owns; false (nothing allocated) for a
    // file that does not open, is empty or does not fit in memory.
    static bool ReadWholeFile(const char* path, unsigned char*& block, int32_t& size);
};

} // namespace melto
