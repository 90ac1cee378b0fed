#include "FuzzDecoder.h"

#include "audio/decoders/DecoderStbVorbis.h"
#include "audio/decoders/OggPages.h"
#include "audio/io/LittleEndian.h"

#include <cstring>

// stb_vorbis keeps a few setup blocks when a damaged stream fails half-way
// through its headers; that leak lies in the library, not in the adapter.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libstb.so\n";
}

// A damaged stream can ask for sizes no allocator gives; the C allocator
// answers null there, and stb_vorbis refuses the stream.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

extern "C" std::size_t LLVMFuzzerMutate(uint8_t* data, std::size_t size, std::size_t maxSize);

namespace
{

// Rewrites the checksum of every whole page found in the bytes, so that
// mutated headers and packets get past the page check and reach the decoder.
void repairPageChecksums(uint8_t* data, std::size_t size)
{
    std::size_t at = 0;
    while (at + 27 <= size)
    {
        if (std::memcmp(data + at, "OggS", 4) != 0)
        {
            ++at;
            continue;
        }
        const std::size_t segments = data[at + 26];
        std::size_t length = 27 + segments;
        if (at + length > size)
            return;
        for (std::size_t i = 0; i < segments; ++i)
            length += data[at + 27 + i];
        if (at + length > size)
            return;
        std::memset(data + at + 22, 0, 4);
        const uint32_t crc = melto::OggPageCrc(0, data + at, length);
        for (int i = 0; i < 4; ++i)
            data[at + 22 + i] = static_cast<uint8_t>(crc >> (8 * i));
        at += length;
    }
}

} // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int)
{
    size = LLVMFuzzerMutate(data, size, maxSize);
    repairPageChecksums(data, size);
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    melto::FuzzDecoder(melto::DecoderStbVorbisFactory(nullptr), data, size);
    return 0;
}
