#pragma once

#include "audio/engine/Handle.h"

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

struct DataHandleUserData;

// Sound loading by file name, through the audio file system (a loose file
// first, then the sound archive). Every failure gives an invalid handle and
// leaves nothing allocated.
class MeltoUtils
{
public:
    // Streamed from its file during playback.
    static DataHandle LoadDataSourceFromFile(const char* path, int decoderType, int group);
    // The whole file read into memory first.
    static DataHandle LoadDataSourceFromFileToRAM(const char* path, int decoderType, int group);
    // Decoded once into raw PCM in memory.
    static DataHandle LoadDataSourceFromFileAsRAW(const char* path, int decoderType, int group);
    // Bit 16 loads asynchronously (the flags handed on), else bit 0 into
    // memory, else exactly 2 as raw PCM, else streamed.
    static DataHandle LoadDataSourceFromFileEx(const char* path, int decoderType,
                                               MeltoSourceLoadingFlags flags, int group);
    static DataHandle LoadDataSourceFromFileAutoDetectDecoder(const char* path, int group);
    // The user data is not used.
    static DataHandle LoadDataSourceFromFileAutoDetectDecoderEx(const char* path, int group,
                                                                MeltoSourceLoadingFlags flags,
                                                                DataHandleUserData* userData);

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
