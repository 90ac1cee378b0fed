#pragma once

#include "audio/TrackParams.h"
#include "audio/decoders/AdpcmTables.h"
#include "audio/decoders/WaveChunk.h"
#include "audio/io/Stream.h"

namespace melto
{

// Decodes one WAV format over a cursor's stream cursor and the shared header.
// A sub-decoder that cannot play its file reports an empty track.
class MeltoMSWavSubDecoder : public MeltoAllocated
{
public:
    MeltoMSWavSubDecoder(StreamCursorInterface* stream, const WaveChunk* chunk);
    virtual ~MeltoMSWavSubDecoder() = default;

    // Returns the bytes produced.
    virtual int Decode(void* buffer, int bytes) = 0;
    // 0 on success, -1 for a frame beyond the sound.
    virtual int Seek(unsigned int frame) = 0;
    virtual bool HasData() = 0;

    void SetLoop(bool loop) { m_loop = loop; }
    const TrackParams& GetTrackParams() const { return m_trackParams; }

protected:
    void GoToNextDataChunk();
    bool ChunkUsedUp() const { return m_consumed >= m_dataSize; }
    void Refuse(const char* why);

    StreamCursorInterface* m_stream;
    const WaveChunk* m_chunk;
    const DataNode* m_node = nullptr;
    TrackParams m_trackParams;
    uint32_t m_dataSize = 0;
    uint32_t m_consumed = 0;
    int32_t m_position = 0;
    bool m_loop = false;
};

// Stored PCM, copied out unchanged.
class MeltoMSWavSubDecoderPCM : public MeltoMSWavSubDecoder
{
public:
    MeltoMSWavSubDecoderPCM(StreamCursorInterface* stream, const WaveChunk* chunk);

    int Decode(void* buffer, int bytes) override;
    int Seek(unsigned int frame) override;
    bool HasData() override;

private:
    // Returns false when decoding must stop with what was written.
    bool HandleEnd(bool& wrapped);

    int m_frameSize = 0;
};

// ADPCM formats: whole blocks are decoded into a buffer of 16-bit frames and
// copied out from there. Only the first data chunk is played.
class MeltoMSWavSubDecoderBlocks : public MeltoMSWavSubDecoder
{
public:
    MeltoMSWavSubDecoderBlocks(StreamCursorInterface* stream, const WaveChunk* chunk);
    ~MeltoMSWavSubDecoderBlocks() override;

    int Decode(void* buffer, int bytes) override;
    int Seek(unsigned int frame) override;
    bool HasData() override;

protected:
    // Sets up the buffers and the track once the format is known valid.
    void Start(int channels, int framesPerBlock, int maxFramesPerBlock, int rawBytes);
    // Reads one block and decodes it into m_decoded; returns the frames decoded.
    virtual int DecodeBlockFrames(int bytesRead) = 0;
    // Frames of a block of the given byte size, as its layout holds them.
    virtual int64_t FramesInBytes(int64_t bytes) const = 0;

    int m_channels = 0;
    int m_blockAlign = 0;
    int m_rawBytes = 0;
    int16_t* m_decoded = nullptr;
    unsigned char* m_raw = nullptr;

private:
    void DecodeBlock(int64_t firstFrame);
    bool Remaining() const
    {
        return m_position < m_trackParams.numSamples && (!ChunkUsedUp() || m_readIndex < m_decodedCount);
    }

    int m_framesPerBlock = 0;
    int32_t m_dataStart = 0;
    int m_decodedCount = 0;
    int m_readIndex = 0;
    bool m_broken = false;
};

class MeltoMSWavSubDecoderIMAADPCM : public MeltoMSWavSubDecoderBlocks
{
public:
    MeltoMSWavSubDecoderIMAADPCM(StreamCursorInterface* stream, const WaveChunk* chunk);

private:
    int DecodeBlockFrames(int bytesRead) override;
    int64_t FramesInBytes(int64_t bytes) const override;
};

class MeltoMSWavSubDecoderMSADPCM : public MeltoMSWavSubDecoderBlocks
{
public:
    MeltoMSWavSubDecoderMSADPCM(StreamCursorInterface* stream, const WaveChunk* chunk);

    static constexpr int kMaxCoefficients = 256;

private:
    bool ReadExtension();
    int DecodeBlockFrames(int bytesRead) override;
    int64_t FramesInBytes(int64_t bytes) const override;

    // The "fmt " extension as stored.
    struct Extension
    {
        uint16_t size = 0;
        int16_t samplesPerBlock = 0;
        uint16_t coefficientCount = 0;
        int16_t coefficients[kMaxCoefficients][2] = {};
    } m_extension;
};

} // namespace melto
