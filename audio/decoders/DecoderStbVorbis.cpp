#include "audio/decoders/DecoderStbVorbis.h"

#include "audio/decoders/OggPages.h"
#include "audio/io/MeltoLog.h"
#include "audio/io/StreamFile.h"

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
    // stb_vorbis reads pages without checking them, and damaged setup
    // headers can make it free or touch memory it does not own: only
    // streams of intact pages reach it.
    if (!OggPagesIntact(streamCursor))
    {
        MeltoLog("Ogg Vorbis data refused: not a run of intact Ogg pages");
        return;
    }
    m_file = OpenStreamCursorAsFile(streamCursor);
    if (!m_file)
        return;
    int error = 0;
    m_vorbis = stb_vorbis_open_file(m_file, 0, &error, nullptr);
    if (!m_vorbis)
    {
        MeltoLog("Ogg Vorbis data refused (stb_vorbis error %d)", error);
        return;
    }
    const stb_vorbis_info info = stb_vorbis_get_info(m_vorbis);
    const unsigned int frames = stb_vorbis_stream_length_in_samples(m_vorbis);
    m_trackParams = {info.channels, static_cast<int32_t>(info.sample_rate), 16,
                     static_cast<int32_t>(frames > INT32_MAX ? INT32_MAX : frames)};
}

DecoderStbVorbisCursor::~DecoderStbVorbisCursor()
{
    if (m_vorbis)
        stb_vorbis_close(m_vorbis);
    if (m_file)
        std::fclose(m_file);
}

int DecoderStbVorbisCursor::Decode(void* buffer, int capacity)
{
    if (!m_vorbis || !buffer || capacity < 2)
        return 0;
    const int channels = m_trackParams.numChannels;
    const int frames = stb_vorbis_get_samples_short_interleaved(m_vorbis, channels,
                                                                static_cast<short*>(buffer), capacity / 2);
    m_position += static_cast<uint32_t>(frames);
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
