#pragma once

#include "audio/decoders/Decoder.h"
#include "audio/decoders/WaveChunk.h"

namespace melto
{

class MeltoMSWavSubDecoder;

// WAV files: PCM, IMA ADPCM and Microsoft ADPCM. The header is parsed once,
// by the first cursor, and shared by every later cursor.
class DecoderMSWav : public DecoderInterface
{
public:
    ~DecoderMSWav() override;

    DecoderCursorInterface* CreateNewCursor(StreamCursorInterface* streamCursor) override;
    int GetType() override { return MELTO_DECODER_WAV; }
    void* GetParam() override { return nullptr; }

private:
    friend class DecoderMSWavCursor;

    WaveChunk m_chunk;
    bool m_needsParsing = true;
};

class DecoderMSWavCursor : public DecoderCursorInterface
{
public:
    DecoderMSWavCursor(DecoderMSWav* decoder, StreamCursorInterface* streamCursor);
    ~DecoderMSWavCursor() override;

    int Decode(void* buffer, int capacity) override;
    bool HasData() override;
    int Seek(unsigned int frame) override;
    void SetLoop(bool loop) override;

private:
    // Reads the chunk list into the decoder's header; false when it could not.
    bool ParseFile(WaveChunk& chunk);
    bool ReadChunk(WaveChunk& chunk, const char tag[4], uint32_t size, uint32_t offset);
    MeltoMSWavSubDecoder* CreateSubDecoder(const WaveChunk& chunk);

    const WaveChunk* m_chunk;
    MeltoMSWavSubDecoder* m_subDecoder = nullptr;
};

// The parameter is not used.
DecoderInterface* DecoderMSWavFactory(void* param);

} // namespace melto
