#pragma once

#include "audio/decoders/Decoder.h"

#include <cstdio>

struct stb_vorbis;

namespace melto
{

// Ogg Vorbis through stb_vorbis. Each cursor opens the data afresh on its own
// stream cursor; the decoder holds no decoding state.
class DecoderStbVorbis : public DecoderInterface
{
public:
    DecoderCursorInterface* CreateNewCursor(StreamCursorInterface* streamCursor) override;
    int GetType() override { return MELTO_DECODER_VORBIS; }
    void* GetParam() override { return nullptr; }
};

class DecoderStbVorbisCursor : public DecoderCursorInterface
{
public:
    DecoderStbVorbisCursor(DecoderStbVorbis* decoder, StreamCursorInterface* streamCursor);
    ~DecoderStbVorbisCursor() override;

    int Decode(void* buffer, int capacity) override;
    bool HasData() override;
    // Only frame 0 is supported.
    int Seek(unsigned int frame) override;

private:
    FILE* m_file = nullptr;
    stb_vorbis* m_vorbis = nullptr;
    uint32_t m_position = 0;
};

// The parameter is not used.
DecoderInterface* DecoderStbVorbisFactory(void* param);

} // namespace melto
