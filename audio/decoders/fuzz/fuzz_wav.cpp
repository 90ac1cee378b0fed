/*
 * Plays each fuzzed input through a fresh DecoderMSWavFactory() decoder, which FuzzDecoder()
 * deletes.
 */
#include "FuzzDecoder.h"

#include "audio/decoders/DecoderMSWav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    melto::FuzzDecoder(melto::DecoderMSWavFactory(nullptr), data, size);
    return 0;
}
