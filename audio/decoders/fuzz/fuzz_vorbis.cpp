#include "FuzzDecoder.h"

#include "audio/decoders/DecoderStbVorbis.h"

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    melto::FuzzDecoder(melto::DecoderStbVorbisFactory(nullptr), data, size);
    return 0;
}
