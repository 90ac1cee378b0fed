/*
 * Reads a WAV file's chunk list and passes playback to a sub-decoder chosen by format tag. The
 * first cursor walks the file in ParseFile, which stores what ReadChunk finds in the decoder's
 * WaveChunk; later cursors go straight to the checks and build their own sub-decoder from that
 * shared header. The track values are copied from the sub-decoder, so a refused file keeps an
 * empty track. Without a sub-decoder, Decode returns 0, HasData false and Seek -1.
 */
#include "audio/decoders/DecoderMSWav.h"

#include "audio/io/LittleEndian.h"

#include "audio/decoders/WavSubDecoders.h"
#include "audio/io/MeltoLog.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace melto
{

namespace
{

constexpr uint16_t kFormatPCM = 1;
constexpr uint16_t kFormatMSADPCM = 2;
constexpr uint16_t kFormatIMAADPCM = 0x11;
// The fields that every "fmt " chunk starts with: 2 + 2 + 4 + 4 + 2 + 2 bytes.
constexpr int kCommonFormatBytes = 16;

bool isTag(const char* tag, const char* expected)
{
    return std::memcmp(tag, expected, 4) == 0;
}

// Moves the cursor forward; false when that leaves the stream.
bool skip(StreamCursorInterface* stream, int64_t bytes)
{
    // Added in 64 bits because a chunk size can be as large as 4294967295; a target beyond
    // INT32_MAX is refused before the cast to int.
    const int64_t target = int64_t{stream->Tell()} + bytes;
    return target <= INT32_MAX && stream->Seek(static_cast<int>(target), MELTO_STREAM_SEEK_SET) == 0;
}

} // namespace

DecoderMSWav::~DecoderMSWav()
{
    // The data list belongs to the decoder, since cursors only point at the shared header.
    if (!m_chunk.dataList)
        return;
    m_chunk.dataList->DropNodes();
    delete m_chunk.dataList;
}

DecoderCursorInterface* DecoderMSWav::CreateNewCursor(StreamCursorInterface* streamCursor)
{
    return new DecoderMSWavCursor(this, streamCursor);
}

DecoderMSWavCursor::DecoderMSWavCursor(DecoderMSWav* decoder, StreamCursorInterface* streamCursor)
    : DecoderCursorInterface(decoder, streamCursor), m_chunk(&decoder->m_chunk)
{
    if (decoder->m_needsParsing)
    {
        if (!ParseFile(decoder->m_chunk))
            return;
        // Cleared only after a successful walk, so the next cursor tries again after a failure. A
        // file that was walked but has the wrong tags is not read again; the check below refuses
        // it for each cursor.
        decoder->m_needsParsing = false;
    }
    if (!isTag(m_chunk->riffTag, "RIFF") || !isTag(m_chunk->formType, "WAVE"))
        return;
    const uint32_t rate = m_chunk->format.samplingRate;
    if (rate == 0 || rate > INT32_MAX)
    {
        MeltoLog("WAV file refused: a sampling rate of %u Hz", rate);
        return;
    }
    m_subDecoder = CreateSubDecoder(*m_chunk);
    if (m_subDecoder)
        m_trackParams = m_subDecoder->GetTrackParams();
}

DecoderMSWavCursor::~DecoderMSWavCursor()
{
    delete m_subDecoder;
}

// Returns a new sub-decoder that the cursor owns and deletes, or null for a format that is not
// played.
MeltoMSWavSubDecoder* DecoderMSWavCursor::CreateSubDecoder(const WaveChunk& chunk)
{
    if (!isTag(chunk.fmtTag, "fmt "))
    {
        MeltoLog("WAV file refused: no usable \"fmt \" chunk");
        return nullptr;
    }
    switch (chunk.format.formatTag)
    {
    case kFormatPCM:
        return new MeltoMSWavSubDecoderPCM(m_streamCursor, &chunk);
    case kFormatIMAADPCM:
        return new MeltoMSWavSubDecoderIMAADPCM(m_streamCursor, &chunk);
    case kFormatMSADPCM:
        return new MeltoMSWavSubDecoderMSADPCM(m_streamCursor, &chunk);
    default:
        MeltoLog("WAV file refused: format tag 0x%x is not played", chunk.format.formatTag);
        return nullptr;
    }
}

// One chunk after "RIFF"; false when the walk must stop.
bool DecoderMSWavCursor::ReadChunk(WaveChunk& chunk, const char tag[4], uint32_t size, uint32_t offset)
{
    StreamCursorInterface* stream = m_streamCursor;
    if (isTag(tag, "fmt "))
    {
        unsigned char bytes[kCommonFormatBytes];
        if (size < kCommonFormatBytes || stream->Read(bytes, kCommonFormatBytes) != kCommonFormatBytes)
        {
            // Without its 16 common bytes the format is unknown: no "fmt " at all.
            std::memset(chunk.fmtTag, 0, 4);
            // A failed read of a large enough chunk means the stream has run out, so the walk
            // stops; a chunk that is merely too small is stepped over.
            return size >= kCommonFormatBytes ? false : skip(stream, size);
        }
        std::memcpy(chunk.fmtTag, tag, 4);
        chunk.fmtSize = size;
        chunk.fmtOffset = offset;
        chunk.format = {ReadU16(bytes),     ReadU16(bytes + 2),  ReadU32(bytes + 4),
                        ReadU32(bytes + 8), ReadU16(bytes + 12), ReadU16(bytes + 14)};
        // Format bytes beyond the first 16 are not stored here; they start at fmtOffset + 24.
        return skip(stream, size - kCommonFormatBytes);
    }
    if (isTag(tag, "fact"))
    {
        unsigned char bytes[4];
        if (size < 4 || stream->Read(bytes, 4) != 4)
            return skip(stream, size);
        std::memcpy(chunk.factTag, tag, 4);
        chunk.factSize = size;
        chunk.factSamples = ReadU32(bytes);
        chunk.hasFact = true;
        return skip(stream, size - 4);
    }
    if (isTag(tag, "data"))
    {
        DataNode* node = new DataNode;
        if (!node)
            return false;
        node->offset = offset;
        node->size = size;
        // Appends at the tail, so that several data chunks stay in file order. dataSize, in
        // contrast, holds only the latest chunk's declared size.
        DataNode** tail = &chunk.dataList;
        while (*tail)
            tail = &(*tail)->next;
        *tail = node;
        std::memcpy(chunk.dataTag, tag, 4);
        chunk.dataSize = size;
        if (skip(stream, size))
            return true;
        // A payload cut short by the file's end keeps what the file holds.
        const int64_t held = StreamCursorSize(stream) - (int64_t{offset} + 8);
        // With a 1000-byte file and a data chunk at offset 36 that declares 2000 bytes, the
        // payload starts at 44 and the node keeps 956.
        node->size = static_cast<uint32_t>(held > 0 ? std::min<int64_t>(held, size) : 0);
        return false;
    }
    return skip(stream, size);
}

bool DecoderMSWavCursor::ParseFile(WaveChunk& chunk)
{
    StreamCursorInterface* stream = m_streamCursor;
    if (!stream)
        return false;
    // The walk moves the caller's stream cursor, so its position is put back before returning.
    const int remembered = stream->Tell();
    stream->Seek(0, MELTO_STREAM_SEEK_SET);
    bool seenRiff = false;
    bool failed = false;
    while (!stream->EndOfStream())
    {
        // Chunks start at even positions: a 5-byte payload at 44 ends at 49, and the next header
        // is read at 50.
        if (stream->Tell() % 2 == 1 && !skip(stream, 1))
            break;
        const int offset = stream->Tell();
        unsigned char header[8];
        if (stream->Read(header, 8) < 8)
            break;
        const char* tag = reinterpret_cast<const char*>(header);
        const uint32_t size = ReadU32(header + 4);
        if (isTag(tag, "RIFF"))
        {
            std::memcpy(chunk.riffTag, tag, 4);
            chunk.riffSize = size;
            if (stream->Read(reinterpret_cast<unsigned char*>(chunk.formType), 4) < 4)
                break;
            seenRiff = true;
            // The RIFF size is not skipped, because the other chunks lie inside the RIFF chunk.
            continue;
        }
        const bool goOn = ReadChunk(chunk, tag, size, static_cast<uint32_t>(offset));
        if (isTag(tag, "data") && !chunk.dataList)
            failed = true;
        // A file that does not begin with RIFF ends the walk after its first chunk.
        if (!goOn || !seenRiff)
            break;
    }
    stream->Seek(remembered, MELTO_STREAM_SEEK_SET);
    return !failed;
}

int DecoderMSWavCursor::Decode(void* buffer, int capacity)
{
    return m_subDecoder ? m_subDecoder->Decode(buffer, capacity) : 0;
}

bool DecoderMSWavCursor::HasData()
{
    return m_subDecoder && m_subDecoder->HasData();
}

int DecoderMSWavCursor::Seek(unsigned int frame)
{
    return m_subDecoder ? m_subDecoder->Seek(frame) : -1;
}

void DecoderMSWavCursor::SetLoop(bool loop)
{
    // The flag is also passed on because the sub-decoder does the reading and so has to do the
    // looping.
    m_loop = loop;
    if (m_subDecoder)
        m_subDecoder->SetLoop(loop);
}

DecoderInterface* DecoderMSWavFactory(void*)
{
    return new DecoderMSWav;
}

} // namespace melto
