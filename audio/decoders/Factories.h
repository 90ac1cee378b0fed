#pragma once

#include "audio/decoders/Decoder.h"
#include "audio/io/Stream.h"

namespace melto
{

using StreamFactory = StreamInterface* (*)(void* param);
using DecoderFactory = DecoderInterface* (*)(void* param);

constexpr int kBuiltInStreamTypes = 2;
constexpr int kBuiltInDecoderTypes = 5;

// The engine's own factories by type number (MeltoStreamType and
// MeltoDecoderType), for the engine to register at initialisation; null for
// a number outside the table or a decoder that is not built in.
StreamFactory BuiltInStreamFactory(int type);
DecoderFactory BuiltInDecoderFactory(int type);

} // namespace melto
