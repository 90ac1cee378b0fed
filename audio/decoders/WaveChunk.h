#pragma once

#include "audio/io/MeltoAllocated.h"

#include <cstdint>

namespace melto
{

// One "data" chunk of a WAV file: the file offset of its tag and its payload size.
struct DataNode : MeltoAllocated
{
    uint32_t offset = 0;
    uint32_t size = 0;
    DataNode* next = nullptr;

    // Frees every node behind this one.
    void DropNodes();
};

// The 16 bytes of a "fmt " payload that every format shares.
struct WaveFormat
{
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplingRate = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
};

// The parsed header of a WAV file, shared read-only by every cursor of a decoder.
struct WaveChunk
{
    char riffTag[4] = {};
    uint32_t riffSize = 0;
    char formType[4] = {};
    char fmtTag[4] = {};
    uint32_t fmtSize = 0;
    uint32_t fmtOffset = 0; // file offset of the "fmt " tag
    WaveFormat format;
    char dataTag[4] = {};
    uint32_t dataSize = 0;
    char factTag[4] = {};
    uint32_t factSize = 0;
    uint32_t factSamples = 0;
    bool hasFact = false;
    DataNode* dataList = nullptr;

    // Sum of the sizes of every data chunk.
    int64_t TotalDataSize() const;
};

} // namespace melto
