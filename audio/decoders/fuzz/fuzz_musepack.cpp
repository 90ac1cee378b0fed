/*
 * Plays each fuzzed input through a fresh DecoderMPC8Factory() decoder, which FuzzDecoder()
 * deletes.
 */
#include "FuzzDecoder.h"

#include "audio/decoders/DecoderMPC8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    melto::FuzzDecoder(melto::DecoderMPC8Factory(nullptr), data, size);
    return 0;
}
