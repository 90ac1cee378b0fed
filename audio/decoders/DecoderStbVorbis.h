#pragma once

#include "audio/decoders/Decoder.h"

#include <atomic>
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

    // Whether the stream's Vorbis headers may be handed to stb_vorbis;
    // checked through the first cursor and remembered, with the length.
    bool HeadersPlayable(StreamCursorInterface* streamCursor);
    // The stream's length in frames as the check found it; -1 when unknown.
    int64_t TotalFrames() const { return m_totalFrames.load(std::memory_order_relaxed); }

    // The size of the block stb_vorbis decodes in, as last found enough.
    int ArenaBytes() const { return m_arenaBytes.load(std::memory_order_relaxed); }
    void KeepArenaBytes(int bytes) { m_arenaBytes.store(bytes, std::memory_order_relaxed); }

private:
    // Enough for stereo at every quality oggenc offers.
    static constexpr int kFirstArenaBytes = 256 * 1024;
    std::atomic<int> m_arenaBytes{kFirstArenaBytes};
    static constexpr int kHeadersUnknown = 0;
    static constexpr int kHeadersPlayable = 1;
    static constexpr int kHeadersRefused = 2;
    std::atomic<int> m_headers{kHeadersUnknown};
    std::atomic<int64_t> m_totalFrames{-1};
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
    // No sound file needs more: eight channels at the highest quality take
    // about 1 MB.
    static constexpr int kMaxArenaBytes = 16 * 1024 * 1024;

    stb_vorbis* OpenInArena(DecoderStbVorbis* decoder, int& error);

    char* m_arena = nullptr;
    FILE* m_file = nullptr;
    stb_vorbis* m_vorbis = nullptr;
    uint32_t m_position = 0;
};

// The parameter is not used.
DecoderInterface* DecoderStbVorbisFactory(void* param);

} // namespace melto
