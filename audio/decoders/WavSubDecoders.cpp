/*
 * Delivers the sound in a WAV file's data chunks as PCM, with one class for stored PCM and a
 * shared block base for IMA and Microsoft ADPCM. Constructors check the format and end with the
 * stream at the first data chunk; a refusal resets the track parameters, and Decode, Seek and
 * HasData give up while the channel count is 0. The PCM class walks through all data chunks,
 * whereas the block classes stay in the first one and decode it block by block into a buffer.
 * Looping is done by seeking to frame 0, with a flag that stops a sound yielding nothing from
 * looping endlessly.
 */
#include "audio/decoders/WavSubDecoders.h"

#include "audio/io/LittleEndian.h"

#include "audio/io/MeltoLog.h"

#include <algorithm>
#include <cstring>

namespace melto
{

namespace
{

// As many as an IMA ADPCM file may have; 65,535 would make every buffer
// sized by frames enormous.
constexpr int kMaxPcmChannels = 8;

// Frame counts are computed in 64 bits but kept in 32: 4,000,000,000 becomes 2,147,483,647, and a
// negative count becomes 0.
int32_t clampFrames(int64_t frames)
{
    return static_cast<int32_t>(std::clamp<int64_t>(frames, 0, INT32_MAX));
}

} // namespace

// Summed in 64 bits, since the sizes of several chunks together may exceed 32 bits.
int64_t WaveChunk::TotalDataSize() const
{
    int64_t total = 0;
    for (const DataNode* node = dataList; node; node = node->next)
        total += node->size;
    return total;
}

// Deletes the nodes after this one and leaves this one as the end of the list. Each successor is
// fetched before its node is deleted.
void DataNode::DropNodes()
{
    DataNode* node = next;
    next = nullptr;
    while (node)
    {
        DataNode* following = node->next;
        delete node;
        node = following;
    }
}

MeltoMSWavSubDecoder::MeltoMSWavSubDecoder(StreamCursorInterface* stream, const WaveChunk* chunk)
    : m_stream(stream), m_chunk(chunk)
{
}

// Moves to the next data chunk and places the stream at its first byte. With no current node it
// takes the first chunk, so a call after the end of the list starts over; Seek relies on this by
// clearing m_node, and Decode has to guard against it.
void MeltoMSWavSubDecoder::GoToNextDataChunk()
{
    if (!m_chunk || !m_stream)
        return;
    m_node = m_node ? m_node->next : m_chunk->dataList;
    if (!m_node)
    {
        m_dataSize = 0;
        return;
    }
    // The offset is that of the chunk's header, whose four-letter name and 32-bit size take 8
    // bytes.
    m_stream->Seek(static_cast<int>(m_node->offset + 8), MELTO_STREAM_SEEK_SET);
    m_dataSize = m_node->size;
    m_consumed = 0;
}

// Logs the reason and resets the track parameters, which is how the other methods learn that there
// is nothing to play. A constructor must return right after it, or it could fill them in again.
void MeltoMSWavSubDecoder::Refuse(const char* why)
{
    MeltoLog("WAV file refused: %s", why);
    m_trackParams = TrackParams();
}

MeltoMSWavSubDecoderPCM::MeltoMSWavSubDecoderPCM(StreamCursorInterface* stream, const WaveChunk* chunk)
    : MeltoMSWavSubDecoder(stream, chunk)
{
    const WaveFormat& format = chunk->format;
    if (format.channels == 0 || format.channels > kMaxPcmChannels)
    {
        Refuse("PCM with no channels or more than 8");
        return;
    }
    if (format.bitsPerSample < 8 || format.bitsPerSample > 32)
    {
        Refuse("PCM with fewer than 8 or more than 32 bits per sample");
        return;
    }
    // Samples of 12 or 20 bits are stored in whole bytes: a frame is the
    // block align, and the block align must be that.
    m_frameSize = format.channels * ((format.bitsPerSample + 7) / 8);
    // Stereo with 20 bits per sample has 2 * ((20 + 7) / 8) = 6 bytes per frame. Since only equal
    // values pass, the methods below can divide by either one, and neither is 0.
    if (format.blockAlign != m_frameSize)
    {
        Refuse("PCM whose block align is not its frame size");
        return;
    }
    m_trackParams = {format.channels, static_cast<int32_t>(format.samplingRate), format.bitsPerSample,
                     clampFrames(chunk->TotalDataSize() / m_frameSize)};
    GoToNextDataChunk();
}

// At the end of the sound: false to return, true to go on from frame 0.
bool MeltoMSWavSubDecoderPCM::HandleEnd(bool& wrapped)
{
    // A second wrap without a byte read in between means that the sound yields nothing, so it
    // counts as the end even when looping.
    if (!m_loop || wrapped)
        return false;
    wrapped = true;
    return Seek(0) == 0;
}

// Fills the buffer across chunk borders and loop points and returns the bytes written, fewer than
// asked for at the end of the sound or after a failed read.
int MeltoMSWavSubDecoderPCM::Decode(void* buffer, int bytes)
{
    if (!m_stream || !buffer || m_trackParams.numChannels == 0)
        return 0;
    const int blockAlign = m_chunk->format.blockAlign;
    // Only whole frames are delivered: 10 bytes asked for with 4-byte frames become 8.
    bytes -= bytes % blockAlign;
    if (bytes <= 0)
        return 0;
    // At the end (played out, or sought there) the chunk walk below would
    // start over at the first chunk: only a loop may do that.
    if (m_position >= m_trackParams.numSamples && (!m_loop || Seek(0) != 0))
        return 0;
    if (ChunkUsedUp())
        GoToNextDataChunk();
    unsigned char* out = static_cast<unsigned char*>(buffer);
    int written = 0;
    // Set at a wrap to frame 0, cleared by any byte read: a sound that yields
    // nothing cannot spin.
    bool wrapped = false;
    while (written < bytes)
    {
        // Limited to the rest of the chunk, so that the header of whatever follows is not played
        // as sound. A failed read counts as 0 bytes.
        const int want =
            static_cast<int>(std::min<int64_t>(bytes - written, int64_t{m_dataSize} - m_consumed));
        const int got = want > 0 ? std::max(m_stream->Read(out + written, want), 0) : 0;
        if (got > 0)
            wrapped = false;
        m_consumed += static_cast<uint32_t>(got);
        m_position += got / m_frameSize;
        written += got;
        if (m_position >= m_trackParams.numSamples)
        {
            if (!HandleEnd(wrapped))
                return written;
        }
        else if (!ChunkUsedUp())
        {
            // The chunk should hold more but the stream gave nothing, so what has been written is
            // returned; after a merely short read the loop tries again.
            if (got == 0)
                return written;
        }
        else
        {
            GoToNextDataChunk();
            if (!m_node)
            {
                // The chunks ran out before the counted length. Moving the position to the end
                // makes HasData and the next Decode treat the sound as finished.
                m_position = m_trackParams.numSamples;
                if (!HandleEnd(wrapped))
                    return written;
            }
        }
    }
    return written;
}

// Accepts the frame just past the last one as the end position, which the block decoders refuse.
// It starts from the first chunk each time, as the list runs forwards only.
int MeltoMSWavSubDecoderPCM::Seek(unsigned int frame)
{
    if (m_trackParams.numChannels == 0 || int64_t{frame} > m_trackParams.numSamples)
        return -1;
    m_position = 0;
    m_node = nullptr;
    GoToNextDataChunk();
    const int blockAlign = m_chunk->format.blockAlign;
    int64_t target = frame;
    // Passes over whole chunks. With chunks of 100 and 50 frames, frame 120 leaves 20 to go in the
    // second, and frame 100 ends exactly at the second chunk's start.
    while (m_node && target > 0 && target >= m_node->size / blockAlign)
    {
        const int64_t chunkFrames = m_node->size / blockAlign;
        m_position += static_cast<int32_t>(chunkFrames);
        target -= chunkFrames;
        GoToNextDataChunk();
    }
    // GoToNextDataChunk has already placed the stream at the start of the chunk, so a target of 0
    // needs no further seek.
    if (!m_node || target == 0)
        return 0;
    m_position += static_cast<int32_t>(target);
    m_consumed = static_cast<uint32_t>(target * blockAlign);
    m_stream->Seek(static_cast<int>(m_node->offset + 8 + m_consumed), MELTO_STREAM_SEEK_SET);
    return 0;
}

bool MeltoMSWavSubDecoderPCM::HasData()
{
    if (!m_stream || m_trackParams.numChannels == 0)
        return false;
    if (m_position < m_trackParams.numSamples)
        return true;
    // For a looping sound at its end the question itself rewinds to frame 0, so a call can move
    // the position.
    return m_loop && Seek(0) == 0 && m_position < m_trackParams.numSamples;
}

MeltoMSWavSubDecoderBlocks::MeltoMSWavSubDecoderBlocks(StreamCursorInterface* stream, const WaveChunk* chunk)
    : MeltoMSWavSubDecoder(stream, chunk), m_blockAlign(chunk->format.blockAlign)
{
}

MeltoMSWavSubDecoderBlocks::~MeltoMSWavSubDecoderBlocks()
{
    MeltoFree(m_decoded);
    MeltoFree(m_raw);
}

// Called by the derived constructors once their checks have passed. It cannot move to the base
// constructor, because FramesInBytes is virtual and would not reach the derived class from there.
// framesPerBlock is the step used for seeking, while maxFramesPerBlock and rawBytes size the
// buffers for what the block decoder may touch.
void MeltoMSWavSubDecoderBlocks::Start(int channels, int framesPerBlock, int maxFramesPerBlock, int rawBytes)
{
    GoToNextDataChunk();
    // Remembered as the base for Seek, which computes block positions from it; the call above must
    // come first, as it moves the stream there and sets m_dataSize.
    m_dataStart = m_stream->Tell();
    m_channels = channels;
    m_framesPerBlock = framesPerBlock;
    m_decoded = static_cast<int16_t*>(MeltoAlloc(sizeof(int16_t) * maxFramesPerBlock * channels));
    m_rawBytes = rawBytes;
    m_raw = static_cast<unsigned char*>(MeltoAlloc(static_cast<std::size_t>(rawBytes)));
    if (!m_decoded || !m_raw)
    {
        Refuse("out of memory for the block buffers");
        return;
    }
    // Without a "fact" chunk the length is what the data chunk holds.
    const int64_t frames = m_chunk->hasFact ? m_chunk->factSamples : FramesInBytes(m_dataSize);
    m_trackParams = {channels, static_cast<int32_t>(m_chunk->format.samplingRate), 16, clampFrames(frames)};
}

// Reads one block at the stream's position and decodes it into m_decoded. firstFrame is the number
// of the block's first frame, which is not always the frame being sought.
void MeltoMSWavSubDecoderBlocks::DecodeBlock(int64_t firstFrame)
{
    const int want = static_cast<int>(std::min<int64_t>(m_blockAlign, int64_t{m_dataSize} - m_consumed));
    const int got = want > 0 ? std::max(m_stream->Read(m_raw, want), 0) : 0;
    // Clears the rest of the buffer, so a short last block is not decoded together with bytes left
    // from the one before.
    std::memset(m_raw + got, 0, static_cast<std::size_t>(m_rawBytes - got));
    m_consumed += static_cast<uint32_t>(got);
    const int frames = DecodeBlockFrames(got);
    if (frames < 0)
    {
        MeltoLog("ADPCM block at frame %lld refused: its predictor is not in the file's table",
                 static_cast<long long>(firstFrame));
        // Stops Decode until a Seek clears the flag.
        m_broken = true;
        m_decodedCount = 0;
        return;
    }
    // Cut at the sound's end, counted from the block's own first frame.
    m_decodedCount = static_cast<int>(std::min<int64_t>(frames, m_trackParams.numSamples - firstFrame));
    // The length may come from the "fact" chunk and end before this block starts, which would make
    // the count negative.
    m_decodedCount = std::max(m_decodedCount, 0);
}

// Copies frames out of the decoded block and refills it when it is used up. Sizes are in whole
// frames of 16-bit samples, so a remainder in `bytes` is left unfilled.
int MeltoMSWavSubDecoderBlocks::Decode(void* buffer, int bytes)
{
    if (!m_stream || !buffer || m_channels == 0 || m_trackParams.numChannels == 0)
        return 0;
    const int frameBytes = m_channels * 2;
    const int wanted = bytes / frameBytes;
    int16_t* out = static_cast<int16_t*>(buffer);
    int delivered = 0;
    bool wrapped = false;
    while (delivered < wanted && !m_broken)
    {
        if (m_readIndex >= m_decodedCount)
        {
            // A refill happens only when the block has been fully handed out, so m_position is
            // then the first frame of the next one.
            DecodeBlock(m_position);
            m_readIndex = 0;
        }
        const int count = std::min(m_decodedCount - m_readIndex, wanted - delivered);
        std::memcpy(out + delivered * m_channels, m_decoded + m_readIndex * m_channels,
                    static_cast<std::size_t>(count) * frameBytes);
        m_position += count;
        m_readIndex += count;
        delivered += count;
        if (count > 0)
            wrapped = false;
        if (Remaining() && count > 0)
            continue;
        // Reached at the end of the sound or when a block gave no frames. Frames still due but
        // none decoded means that the data ran out, which ends the call instead of looping.
        if (Remaining() || !m_loop || wrapped || Seek(0) != 0)
            break;
        wrapped = true;
    }
    return delivered * frameBytes;
}

// ADPCM can be decoded only from the start of a block, so the whole block holding the frame is
// decoded and the read index set within it. With 505 frames per block and 256-byte blocks, frame
// 1200 lies in block 2, which starts 512 bytes into the data, at index 1200 - 1010 = 190.
int MeltoMSWavSubDecoderBlocks::Seek(unsigned int frame)
{
    if (m_channels == 0 || m_trackParams.numChannels == 0 || int64_t{frame} >= m_trackParams.numSamples)
        return -1;
    const int64_t block = frame / m_framesPerBlock;
    const int64_t consumed = block * m_blockAlign;
    if (consumed > m_dataSize || m_dataStart < 0 ||
        m_stream->Seek(static_cast<int>(m_dataStart + consumed), MELTO_STREAM_SEEK_SET) != 0)
        return -1;
    m_consumed = static_cast<uint32_t>(consumed);
    m_position = static_cast<int32_t>(frame);
    m_broken = false;
    DecodeBlock(block * m_framesPerBlock);
    // A block cut short may hold fewer frames than the index asks for; the limit makes the next
    // Decode read on instead of copying past the decoded part.
    m_readIndex = std::min(static_cast<int>(frame - block * m_framesPerBlock), m_decodedCount);
    return 0;
}

bool MeltoMSWavSubDecoderBlocks::HasData()
{
    if (!m_stream || m_channels == 0 || m_trackParams.numChannels == 0)
        return false;
    if (Remaining() && !m_broken)
        return true;
    // As with PCM, asking at the end of a looping sound rewinds it, and here also decodes the
    // first block.
    return m_loop && Seek(0) == 0 && Remaining() && !m_broken;
}

MeltoMSWavSubDecoderIMAADPCM::MeltoMSWavSubDecoderIMAADPCM(StreamCursorInterface* stream,
                                                           const WaveChunk* chunk)
    : MeltoMSWavSubDecoderBlocks(stream, chunk)
{
    const int channels = chunk->format.channels;
    if (channels == 0 || channels > 8)
    {
        Refuse("IMA ADPCM with no channels or more than 8");
        return;
    }
    const int headerBytes = 4 * channels;
    // Each channel has a 4-byte header in every block. A passing value is at least 4, so the
    // divisions by the block align are defined.
    if (m_blockAlign < headerBytes)
    {
        Refuse("IMA ADPCM blocks shorter than their headers");
        return;
    }
    // A block whose groups do not fill it is decoded to the end of its last
    // group, so both buffers are rounded up to whole groups.
    const int groups = (m_blockAlign - headerBytes + headerBytes - 1) / headerBytes;
    // Stereo blocks of 30 bytes leave 22 after the headers: 23 frames per block by this formula,
    // but 3 groups begun, so the buffers hold 1 + 8 * 3 = 25 frames and 8 * 4 = 32 bytes.
    const int framesPerBlock = ((m_blockAlign - headerBytes) * 2) / channels + 1;
    Start(channels, framesPerBlock, 1 + 8 * groups, headerBytes * (1 + groups));
}

// Counts whole blocks, then the header frame and the complete groups of a cut one. Mono blocks of
// 256 bytes hold 505 frames, so 600 bytes give 2 * 505 + 1 + 8 * 21 = 1179. Start must have set
// m_channels before this is called.
int64_t MeltoMSWavSubDecoderIMAADPCM::FramesInBytes(int64_t bytes) const
{
    const int64_t blockFrames = ((m_blockAlign - 4 * m_channels) * 2) / m_channels + 1;
    const int64_t rest = bytes % m_blockAlign;
    const int64_t restFrames =
        rest >= 4 * m_channels ? 1 + 8 * ((rest - 4 * m_channels) / (4 * m_channels)) : 0;
    return bytes / m_blockAlign * blockFrames + restFrames;
}

int MeltoMSWavSubDecoderIMAADPCM::DecodeBlockFrames(int bytesRead)
{
    return DecodeImaAdpcmBlock(m_raw, bytesRead, m_channels, m_decoded);
}

MeltoMSWavSubDecoderMSADPCM::MeltoMSWavSubDecoderMSADPCM(StreamCursorInterface* stream,
                                                         const WaveChunk* chunk)
    : MeltoMSWavSubDecoderBlocks(stream, chunk)
{
    const int channels = chunk->format.channels;
    if (channels == 0 || channels > 2)
    {
        Refuse("Microsoft ADPCM with no channels or more than 2");
        return;
    }
    if (m_blockAlign < 7 * channels)
    {
        Refuse("Microsoft ADPCM blocks shorter than their headers");
        return;
    }
    // Reading the extension moves the stream within "fmt ", so it has to come before Start, which
    // seeks to the data and records where it begins.
    if (!ReadExtension())
        return;
    const int framesPerBlock = static_cast<int>(FramesInBytes(m_blockAlign));
    // The file's own figure may be smaller than what a block can hold but not larger, as the
    // decode buffer is sized for a full block. At least 1 is needed because Seek divides by it.
    if (m_extension.samplesPerBlock < 1 || m_extension.samplesPerBlock > framesPerBlock)
    {
        Refuse("Microsoft ADPCM samples per block do not fit its blocks");
        return;
    }
    Start(channels, m_extension.samplesPerBlock, framesPerBlock, m_blockAlign);
}

// The extension follows the 16 common bytes of "fmt ": its size, the samples
// per block, the coefficient count and the pairs. Only what the record holds
// is read.
bool MeltoMSWavSubDecoderMSADPCM::ReadExtension()
{
    unsigned char bytes[6 + 4 * kMaxCoefficients] = {};
    // Computed in 64 bits, so a "fmt " chunk shorter than 16 bytes gives a negative length that
    // the next test refuses, and capped at the size of the local array.
    const int64_t length = std::min<int64_t>(int64_t{m_chunk->fmtSize} - 16, sizeof(bytes));
    if (length < 6 ||
        m_stream->Seek(static_cast<int>(m_chunk->fmtOffset + 8 + 16), MELTO_STREAM_SEEK_SET) != 0 ||
        m_stream->Read(bytes, static_cast<int>(length)) != length)
    {
        Refuse("Microsoft ADPCM without its format extension");
        return false;
    }
    m_extension.size = ReadU16(bytes);
    m_extension.samplesPerBlock = ReadS16(bytes + 2);
    m_extension.coefficientCount = ReadU16(bytes + 4);
    // The count comes from the file and must fit both the table and the bytes read: 7 pairs need 6
    // + 4 * 7 = 34 bytes.
    if (m_extension.coefficientCount == 0 || m_extension.coefficientCount > kMaxCoefficients ||
        6 + 4 * m_extension.coefficientCount > length)
    {
        Refuse("Microsoft ADPCM coefficient table empty, over 256 pairs or cut short");
        return false;
    }
    for (int i = 0; i < m_extension.coefficientCount; ++i)
    {
        m_extension.coefficients[i][0] = ReadS16(bytes + 6 + 4 * i);
        m_extension.coefficients[i][1] = ReadS16(bytes + 8 + 4 * i);
    }
    return true;
}

// Each channel has 7 header bytes, which carry the first two frames; every further byte holds two
// samples. A mono block of 256 bytes gives 2 * 249 + 2 = 500 frames. The channel count is taken
// from the format because the constructor calls this before Start has set m_channels.
int64_t MeltoMSWavSubDecoderMSADPCM::FramesInBytes(int64_t bytes) const
{
    const int channels = m_chunk->format.channels;
    const int64_t blockFrames = 2 * (m_blockAlign - 7 * channels) / channels + 2;
    const int64_t rest = bytes % m_blockAlign;
    const int64_t restFrames = rest >= 7 * channels ? 2 * (rest - 7 * channels) / channels + 2 : 0;
    return bytes / m_blockAlign * blockFrames + restFrames;
}

// A negative result is passed on to DecodeBlock, which then marks the sound as broken.
int MeltoMSWavSubDecoderMSADPCM::DecodeBlockFrames(int bytesRead)
{
    return DecodeMsAdpcmBlock(m_raw, bytesRead, m_channels, m_extension.coefficients,
                              m_extension.coefficientCount, m_decoded);
}

} // namespace melto
