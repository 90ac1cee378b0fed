/*
 * Turns a built-in stream or decoder type number into the factory function registered for it,
 * through two constant tables indexed by that number; a number outside a table gives null.
 */
#include "audio/decoders/Factories.h"

#include "audio/decoders/DecoderMPC8.h"
#include "audio/decoders/DecoderMSWav.h"
#include "audio/decoders/DecoderRaw.h"
#include "audio/decoders/DecoderStbVorbis.h"
#include "audio/decoders/native/DecoderNative.h"
#include "audio/io/StreamCFile.h"
#include "audio/io/StreamMemoryBuffer.h"

namespace melto
{

StreamFactory BuiltInStreamFactory(int type)
{
    // The position in the table is the type number: 0 gives the memory stream and 1 the C file
    // stream, so reordering entries changes what callers get.
    static const StreamFactory factories[kBuiltInStreamTypes] = {StreamMemoryBufferFactory,
                                                                 StreamCFileFactory};
    return type >= 0 && type < kBuiltInStreamTypes ? factories[type] : nullptr;
}

DecoderFactory BuiltInDecoderFactory(int type)
{
    static const DecoderFactory factories[kBuiltInDecoderTypes] = {DecoderRawFactory, DecoderMSWavFactory,
                                                                   DecoderStbVorbisFactory,
                                                                   DecoderMPC8Factory, DecoderNativeFactory};
    return type >= 0 && type < kBuiltInDecoderTypes ? factories[type] : nullptr;
}

} // namespace melto
