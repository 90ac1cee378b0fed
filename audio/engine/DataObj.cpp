/*
 * Keeps one sound's stream and decoder and completes its loading. Update runs once the state is
 * DATA_LOADING and, depending on m_loadingMode, reads the track parameters, copies the encoded
 * bytes into memory or decodes the whole sound to raw samples. The last two replace m_stream, and
 * decoding replaces m_decoder too. Emitters enter and leave by id, and ShouldDie tells from them,
 * the handles and the state when the object can go.
 */
#include "audio/engine/DataObj.h"

#include "audio/decoders/Decoder.h"
#include "audio/decoders/DecoderRaw.h"
#include "audio/io/MeltoLog.h"
#include "audio/io/StreamMemoryBuffer.h"
#include "audio/output/DriverInterface.h"

#include <algorithm>
#include <climits>

namespace melto
{

DataObj::DataObj(int64_t id, int group, int state) : Handlable(id), m_group(group), m_state(state) {}

// The object owns both. Cursors have to be given back earlier, since DestroyCursor is called on
// these two.
DataObj::~DataObj()
{
    delete m_decoder;
    delete m_stream;
}

bool DataObj::ShouldDie()
{
    // Taken before m_stateMutex, which GetState locks; Update nests them the same way, and new
    // code must keep this order. A release or a failure counts even while emitters or handles
    // remain.
    MutexLock lock(m_mutex);
    return (m_emitters.empty() && m_referenceCount == 0) || m_needToDie || GetState() == DATA_FAILED;
}

// Reads the track parameters through fresh cursors; false when the data
// cannot be opened.
bool DataObj::ReadTrackParams()
{
    StreamCursorInterface* streamCursor = m_stream->CreateNewCursor();
    if (!streamCursor)
        return false;
    DecoderCursorInterface* cursor = m_decoder->CreateNewCursor(streamCursor);
    if (cursor)
    {
        // Copied while the cursor lives. After DestroyCursor the pointer serves only as a flag
        // that there was one.
        m_track = cursor->GetTrackParams();
        m_decoder->DestroyCursor(cursor);
    }
    m_stream->DestroyCursor(streamCursor);
    return cursor && m_track.numChannels > 0 && Playable(m_track);
}

bool DataObj::Playable(const TrackParams& track)
{
    if (MixerPlays(track))
        return true;
    MeltoLog("Sound data refused: %d channels of %d bits at %d Hz; the mixer plays 16-bit mono or stereo",
             track.numChannels, track.bitsPerSample, track.samplingRate);
    return false;
}

// Replaces the stream by a memory stream that owns the block; frees the block
// when that fails.
bool DataObj::AdoptMemory(unsigned char* block, int32_t size)
{
    StreamMemoryBufferParams params;
    params.data = block;
    params.size = size;
    params.owning = true;
    StreamInterface* memory = StreamMemoryBufferFactory(&params);
    if (!memory)
    {
        MeltoFree(block);
        return false;
    }
    // The old stream goes only once the new one exists, so a failure leaves m_stream usable.
    // Either way the block is no longer the caller's.
    delete m_stream;
    m_stream = memory;
    return true;
}

bool DataObj::LoadIntoMemory()
{
    const int32_t size = m_stream->Size();
    if (size <= 0)
        return false;
    auto* block = static_cast<unsigned char*>(MeltoAllocBlock(static_cast<std::size_t>(size)));
    if (!block)
        return false;
    StreamCursorInterface* cursor = m_stream->CreateNewCursor();
    const int read = cursor ? cursor->Read(block, size) : 0;
    if (cursor)
        m_stream->DestroyCursor(cursor);
    // One Read has to deliver the whole stream; a short read fails the load.
    if (read != size)
    {
        MeltoFree(block);
        return false;
    }
    return AdoptMemory(block, size) && ReadTrackParams();
}

bool DataObj::DecodeToRaw()
{
    StreamCursorInterface* streamCursor = m_stream->CreateNewCursor();
    DecoderCursorInterface* cursor = streamCursor ? m_decoder->CreateNewCursor(streamCursor) : nullptr;
    const auto giveBack = [&]()
    {
        // The decoder's cursor goes first because it reads through the stream's cursor.
        if (cursor)
            m_decoder->DestroyCursor(cursor);
        if (streamCursor)
            m_stream->DestroyCursor(streamCursor);
    };
    if (!cursor)
    {
        giveBack();
        return false;
    }
    m_track = cursor->GetTrackParams();
    if (!Playable(m_track))
    {
        giveBack();
        return false;
    }
    // Computed in 64 bits: 600 million frames of 16-bit stereo are 2.4 billion bytes, more than an
    // int holds, and get no block.
    const int64_t bytes =
        static_cast<int64_t>(m_track.numSamples) * m_track.numChannels * (m_track.bitsPerSample / 8);
    unsigned char* block = nullptr;
    if (bytes > 0 && bytes <= INT_MAX)
        block = static_cast<unsigned char*>(MeltoAllocBlock(static_cast<std::size_t>(bytes)));
    const int decoded = block ? DecodeAll(cursor, block, static_cast<int>(bytes)) : 0;
    giveBack();
    if (decoded < 1)
    {
        MeltoFree(block);
        return false;
    }
    DecoderInterface* raw = DecoderRawFactory(&m_track);
    if (!raw || !AdoptMemory(block, decoded))
    {
        delete raw;
        return false;
    }
    // The old decoder can't read raw samples, so it is replaced together with the stream.
    delete m_decoder;
    m_decoder = raw;
    return true;
}

int DataObj::DecodeAll(DecoderCursorInterface* cursor, unsigned char* block, int bytes)
{
    int decoded = 0;
    while (decoded < bytes)
    {
        // Decode may give less than asked. After 3000 of 4004 bytes, the next call asks for 1004
        // at offset 3000.
        const int got = cursor->Decode(block + decoded, bytes - decoded);
        if (got <= 0)
            break;
        decoded += got;
    }
    return decoded;
}

void DataObj::Update()
{
    MutexLock lock(m_mutex);
    if (GetState() != DATA_LOADING)
        return;
    bool loaded = true;
    switch (m_loadingMode)
    {
    case 0:
        loaded = ReadTrackParams();
        break;
    case 1:
        loaded = LoadIntoMemory();
        break;
    case 2:
        loaded = DecodeToRaw();
        break;
    default:
        break;
    }
    // Set last, so whoever sees DATA_READY finds stream, decoder and track in place. A mode other
    // than 0 to 2 counts as loaded.
    SetState(loaded ? DATA_READY : DATA_FAILED);
}

void DataObj::RegisterEmitter(int64_t emitterId)
{
    MutexLock lock(m_mutex);
    m_emitters.push_back(emitterId);
}

void DataObj::UnregisterEmitter(int64_t emitterId)
{
    MutexLock lock(m_mutex);
    // Removes one entry only; an id registered twice stays until its second call.
    auto found = std::find(m_emitters.begin(), m_emitters.end(), emitterId);
    if (found != m_emitters.end())
        m_emitters.erase(found);
}

int64_t DataObj::GetLastEmitter()
{
    MutexLock lock(m_mutex);
    return m_emitters.empty() ? -1 : m_emitters.back();
}

int DataObj::GetState()
{
    MutexLock lock(m_stateMutex);
    return m_state;
}

void DataObj::SetState(int state)
{
    MutexLock lock(m_stateMutex);
    m_state = state;
}

} // namespace melto
