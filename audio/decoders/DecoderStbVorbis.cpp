#include "audio/decoders/DecoderStbVorbis.h"

#include "audio/decoders/OggPages.h"
#include "audio/engine/MeltoMemory.h"
#include "audio/io/MeltoLog.h"
#include "audio/io/StreamFile.h"

#include <algorithm>

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

namespace melto
{

DecoderCursorInterface* DecoderStbVorbis::CreateNewCursor(StreamCursorInterface* streamCursor)
{
    return new DecoderStbVorbisCursor(this, streamCursor);
}

DecoderStbVorbisCursor::DecoderStbVorbisCursor(DecoderStbVorbis* decoder, StreamCursorInterface* streamCursor)
    : DecoderCursorInterface(decoder, streamCursor)
{
    // stb_vorbis trusts the lengths in the comment header (a damaged one
    // makes it free pointers it never set) and decodes a chained file's
    // second stream with the first one's setup: only checked headers reach
    // it. The data source's bytes never change, so the check runs once.
    if (!decoder->HeadersPlayable(streamCursor))
        return;
    m_file = OpenStreamCursorAsFile(streamCursor);
    if (!m_file)
        return;
    int error = 0;
    m_vorbis = OpenInArena(decoder, error);
    if (!m_vorbis)
    {
        MeltoLog("Ogg Vorbis data refused (stb_vorbis error %d)", error);
        return;
    }
    const stb_vorbis_info info = stb_vorbis_get_info(m_vorbis);
    // The last page's granule position is the length; stb_vorbis looks for
    // that page itself only when the check found none near the end.
    int64_t frames = decoder->TotalFrames();
    if (frames < 0)
        frames = stb_vorbis_stream_length_in_samples(m_vorbis);
    m_trackParams = {info.channels, static_cast<int32_t>(info.sample_rate), 16,
                     static_cast<int32_t>(std::min<int64_t>(frames, INT32_MAX))};
}

DecoderStbVorbisCursor::~DecoderStbVorbisCursor()
{
    if (m_vorbis)
        stb_vorbis_close(m_vorbis);
    MeltoFree(m_arena);
    if (m_file)
        std::fclose(m_file);
}

// stb_vorbis takes all its memory from one block of ours: a stream it gives
// up on half-way through its setup can neither free what it never allocated
// nor leave blocks behind, and damaged sizes cannot ask for more than the
// block. A block found too small is replaced by a larger one; the size that
// worked is kept for the data source's next cursors.
stb_vorbis* DecoderStbVorbisCursor::OpenInArena(DecoderStbVorbis* decoder, int& error)
{
    const long start = std::ftell(m_file);
    for (int bytes = decoder->ArenaBytes(); bytes <= kMaxArenaBytes; bytes *= 4)
    {
        m_arena = static_cast<char*>(MeltoAllocBlock(static_cast<std::size_t>(bytes)));
        if (!m_arena || std::fseek(m_file, start, SEEK_SET) != 0)
            break;
        const stb_vorbis_alloc arena{m_arena, bytes};
        if (stb_vorbis* vorbis = stb_vorbis_open_file(m_file, 0, &error, &arena))
        {
            decoder->KeepArenaBytes(bytes);
            return vorbis;
        }
        MeltoFree(m_arena);
        m_arena = nullptr;
        if (error != VORBIS_outofmem)
            break;
    }
    return nullptr;
}

bool DecoderStbVorbis::HeadersPlayable(StreamCursorInterface* streamCursor)
{
    int known = m_headers.load(std::memory_order_acquire);
    if (known == kHeadersUnknown)
    {
        int64_t granule = -1;
        known = CheckOggVorbisHeaders(streamCursor, granule) == OggVorbisCheck::Playable ? kHeadersPlayable
                                                                                         : kHeadersRefused;
        m_totalFrames.store(granule, std::memory_order_relaxed);
        m_headers.store(known, std::memory_order_release);
    }
    return known == kHeadersPlayable;
}

int DecoderStbVorbisCursor::Decode(void* buffer, int capacity)
{
    const int channels = m_trackParams.numChannels;
    if (!m_vorbis || !buffer || capacity / 2 < channels)
        return 0;
    const int frames = stb_vorbis_get_samples_short_interleaved(m_vorbis, channels,
                                                                static_cast<short*>(buffer), capacity / 2);
    m_position += static_cast<uint32_t>(frames);
    // Damaged or truncated data can end before the length the last page
    // declares: the sound ends where its output does.
    if (frames == 0)
        m_position = std::max(m_position, static_cast<uint32_t>(m_trackParams.numSamples));
    if ((frames == 0 || m_position >= static_cast<uint32_t>(m_trackParams.numSamples)) && m_loop)
        Seek(0);
    return frames * channels * 2;
}

int DecoderStbVorbisCursor::Seek(unsigned int frame)
{
    if (!m_vorbis || frame != 0 || !stb_vorbis_seek_start(m_vorbis))
        return -1;
    m_position = 0;
    return 0;
}

bool DecoderStbVorbisCursor::HasData()
{
    return m_streamCursor && FramesRemain(m_position);
}

DecoderInterface* DecoderStbVorbisFactory(void*)
{
    return new DecoderStbVorbis;
}

} // namespace melto
