// Data sources: loading, conversion, release and queries.
#include "audio/engine/MeltoEngineAccess.h"
#include "audio/io/StreamMemoryBuffer.h"

#include <climits>

namespace melto
{

// On success both outputs are set and belong to the caller; on failure both are null. Types
// outside the registered range are refused before any factory runs.
bool MeltoEngineInternal::CreateStreamAndDecoder(int streamType, void* streamParams, int decoderType,
                                                 void* decoderParams, StreamInterface*& stream,
                                                 DecoderInterface*& decoder)
{
    stream = nullptr;
    decoder = nullptr;
    if (streamType < 0 || streamType >= m_streamFactoryCount || !m_streamFactories[streamType])
        return false;
    if (decoderType < 0 || decoderType >= m_decoderFactoryCount || !m_decoderFactories[decoderType])
        return false;
    stream = m_streamFactories[streamType](streamParams);
    // The decoder is made only if there is a stream, so a failure leaves at most the stream to
    // delete.
    decoder = stream ? m_decoderFactories[decoderType](decoderParams) : nullptr;
    if (decoder)
        return true;
    delete stream;
    stream = nullptr;
    return false;
}

// Opens a pair of temporary cursors to learn the track's format, so an unplayable source is
// refused here with an empty handle rather than later by an emitter.
DataHandle MeltoEngineInternal::LoadDataSource(int streamType, void* streamParams, int decoderType,
                                               void* decoderParams, int group)
{
    StreamInterface* stream = nullptr;
    DecoderInterface* decoder = nullptr;
    if (!CreateStreamAndDecoder(streamType, streamParams, decoderType, decoderParams, stream, decoder))
        return DataHandle();
    StreamCursorInterface* streamCursor = stream->CreateNewCursor();
    DecoderCursorInterface* cursor = streamCursor ? decoder->CreateNewCursor(streamCursor) : nullptr;
    TrackParams track;
    if (cursor)
    {
        track = cursor->GetTrackParams();
        // The decoder cursor goes before the stream cursor it was created on.
        decoder->DestroyCursor(cursor);
    }
    if (streamCursor)
        stream->DestroyCursor(streamCursor);
    // The cursor is already destroyed; its pointer only tells whether one could be created.
    DataObj* data = cursor && track.numChannels >= 1 && DataObj::Playable(track)
                        ? MeltoNew<DataObj>(GetFreeDataObjectId(), group, DATA_READY)
                        : nullptr;
    // Reached for an unreadable or unplayable track and for a failed allocation; no data object
    // has taken over the pair yet.
    if (!data)
    {
        delete decoder;
        delete stream;
        return DataHandle();
    }
    // Filled in before the object is added, because it is marked ready from the start and other
    // threads can find it once it is in the container.
    data->m_track = track;
    data->m_stream = stream;
    data->m_decoder = decoder;
    return AddDataObject(data);
}

// Returns at once with a data source in the loading state; the load is left to the sources pass,
// so the format is not checked here. A failed load shows later in the state, not in the returned
// handle.
DataHandle MeltoEngineInternal::LoadDataSourceAsync(int streamType, void* streamParams, int decoderType,
                                                    void* decoderParams, int group, int flags)
{
    StreamInterface* stream = nullptr;
    DecoderInterface* decoder = nullptr;
    if (!CreateStreamAndDecoder(streamType, streamParams, decoderType, decoderParams, stream, decoder))
        return DataHandle();
    DataObj* data = MeltoNew<DataObj>(GetFreeDataObjectId(), group, DATA_LOADING);
    if (!data)
    {
        delete decoder;
        delete stream;
        return DataHandle();
    }
    data->m_stream = stream;
    data->m_decoder = decoder;
    // Keeps the low 16 bits of the flags: 0x10002 gives mode 2.
    data->m_loadingMode = flags & 0xFFFF;
    DataHandle handle = AddDataObject(data);
    // Queued only after it was added, so a pass that finds it dying can detach it from a
    // container.
    QueueDataObject(data);
    return handle;
}

// Copies the stream's bytes as they are, still encoded, and loads the copy as a new data source
// with the same decoder type, parameters and group. The original stays as it was.
DataHandle MeltoEngineInternal::ConvertToRamBufferSource(DataHandle& handle)
{
    unsigned char* block = nullptr;
    int32_t size = 0;
    int decoderType = 0;
    void* decoderParams = nullptr;
    int group = 0;
    {
        // The block ends this access before the load below, which needs write access on the same
        // container to draw an id.
        ReadAccess access(m_dataMainAccess);
        DataObj* data = GetDataObject(handle);
        if (!data || data->GetState() != DATA_READY || !data->m_stream || !data->m_decoder)
            return DataHandle();
        StreamCursorInterface* cursor = data->m_stream->CreateNewCursor();
        size = data->m_stream->Size();
        if (!cursor || size < 1)
        {
            if (cursor)
                data->m_stream->DestroyCursor(cursor);
            return DataHandle();
        }
        block = static_cast<unsigned char*>(MeltoAllocBlock(static_cast<std::size_t>(size)));
        if (block)
        {
            cursor->Seek(0, MELTO_STREAM_SEEK_SET);
            // From here on the size is what was really read, so a short read does not pass off
            // unfilled memory as data.
            size = cursor->Read(block, size);
        }
        data->m_stream->DestroyCursor(cursor);
        decoderType = data->m_decoder->GetType();
        decoderParams = data->m_decoder->GetParam();
        group = data->m_group;
    }
    if (!block)
        return DataHandle();
    StreamMemoryBufferParams params;
    params.data = block;
    params.size = size;
    // Hands the block over to the memory stream, which then frees it.
    params.owning = true;
    return LoadDataSource(MELTO_STREAM_MEMORY_BUFFER, &params, decoderType, decoderParams, group);
}

// Decodes the whole track into memory and loads the result as a new raw data source, trading
// memory for decoding work at playback. The original is not changed.
DataHandle MeltoEngineInternal::ConvertToRawSource(DataHandle& handle)
{
    unsigned char* block = nullptr;
    int decoded = 0;
    TrackParams track;
    int group = 0;
    {
        ReadAccess access(m_dataMainAccess);
        DataObj* data = GetDataObject(handle);
        if (!data || data->GetState() != DATA_READY || !data->m_stream || !data->m_decoder)
            return DataHandle();
        StreamCursorInterface* streamCursor = data->m_stream->CreateNewCursor();
        DecoderCursorInterface* cursor =
            streamCursor ? data->m_decoder->CreateNewCursor(streamCursor) : nullptr;
        if (cursor)
        {
            track = cursor->GetTrackParams();
            // Worked out in 64 bits so that the limit below can catch large tracks. 48000 samples
            // in 2 channels of 16 bits need 192000 bytes; 600 million such samples need 2.4
            // billion, more than an int holds, and are refused.
            const int64_t bytes =
                static_cast<int64_t>(track.numSamples) * track.numChannels * (track.bitsPerSample / 8);
            if (bytes >= 1 && bytes <= INT_MAX)
                block = static_cast<unsigned char*>(MeltoAllocBlock(static_cast<std::size_t>(bytes)));
            if (block)
            {
                cursor->Seek(0);
                decoded = DataObj::DecodeAll(cursor, block, static_cast<int>(bytes));
            }
            data->m_decoder->DestroyCursor(cursor);
        }
        if (streamCursor)
            data->m_stream->DestroyCursor(streamCursor);
        group = data->m_group;
    }
    if (!block)
        return DataHandle();
    // A memory stream takes no empty block, so nothing else would free it.
    if (decoded < 1)
    {
        MeltoFree(block);
        return DataHandle();
    }
    StreamMemoryBufferParams params;
    params.data = block;
    // The size is the number of bytes decoded, which may be less than the format promised.
    params.size = decoded;
    params.owning = true;
    // Raw samples carry no header, so the track format read above goes along as the decoder's
    // parameter.
    return LoadDataSource(MELTO_STREAM_MEMORY_BUFFER, &params, MELTO_DECODER_RAW, &track, group);
}

// Only marks and queues; the sources pass destroys the data source later. That is why read access
// is enough for callers, and why they may call it while iterating over a container.
void MeltoEngineInternal::ReleaseData(DataObj* data)
{
    data->m_needToDie = true;
    data->SetState(DATA_RELEASED);
    QueueDataObject(data);
}

void MeltoEngineInternal::ReleaseDatasource(DataHandle& handle)
{
    WithData(handle, [this](DataObj& data) { ReleaseData(&data); });
}

void MeltoEngineInternal::ReleaseDatasource(uint32_t groupMask)
{
    {
        ReadAccess access(m_dataMainAccess);
        for (const auto& entry : m_dataMain)
            if (InGroups(groupMask, static_cast<DataObj*>(entry.second)->m_group))
                ReleaseData(static_cast<DataObj*>(entry.second));
    }
    // Data sources not yet merged are released too, under the pending container's own lock.
    ReadAccess access(m_dataPendingAccess);
    for (const auto& entry : m_dataPending)
        if (InGroups(groupMask, static_cast<DataObj*>(entry.second)->m_group))
            ReleaseData(static_cast<DataObj*>(entry.second));
}

// A handle that does not resolve counts as not ready.
bool MeltoEngineInternal::IsReady(DataHandle& handle)
{
    bool ready = false;
    WithData(handle, [&](DataObj& data) { ready = data.GetState() == DATA_READY; });
    return ready;
}

float MeltoEngineInternal::GetDuration(DataHandle& handle)
{
    float duration = 0.0f;
    WithData(handle,
             [&](DataObj& data)
             {
                 // A source that is not ready, or has no sampling rate to divide by, keeps the
                 // duration 0; 96000 samples at 48000 per second give 2 seconds.
                 if (data.GetState() == DATA_READY && data.m_track.samplingRate > 0)
                     duration = static_cast<float>(data.m_track.numSamples) / data.m_track.samplingRate;
             });
    return duration;
}

int MeltoEngineInternal::GetUid(DataHandle& handle)
{
    // Returned when the handle does not resolve; a stored uid of -1 looks the same to the caller.
    int uid = -1;
    WithData(handle, [&](DataObj& data) { uid = data.m_uid; });
    return uid;
}

void MeltoEngineInternal::SetUid(DataHandle& handle, int uid)
{
    WithData(handle, [&](DataObj& data) { data.m_uid = uid; });
}

void MeltoEngineInternal::SetPriorityBankId(DataHandle& handle, int bank)
{
    WithData(handle, [&](DataObj& data) { data.m_priorityBank = bank; });
}

void MeltoEngineInternal::SetUserData(DataHandle& handle, DataHandleUserData userData)
{
    WithData(handle, [&](DataObj& data) { data.m_userData = userData.value; });
}

int MeltoEngineInternal::GetUserData(DataHandle& handle)
{
    int value = -1;
    WithData(handle, [&](DataObj& data) { value = data.m_userData; });
    return value;
}

// Fills the caller's array with at most count handles, main container first, and returns how many
// were written. It does not tell whether more would have followed.
int MeltoEngineInternal::GetAllDataSources(DataHandle* handles, int count)
{
    int filled = 0;
    const std::pair<HandlableContainer*, AccessController*> containers[] = {
        {&m_dataMain, &m_dataMainAccess}, {&m_dataPending, &m_dataPendingAccess}};
    for (auto [container, access] : containers)
    {
        ReadAccess read(*access);
        for (const auto& entry : *container)
        {
            if (filled >= count)
                return filled;
            // Built under the read access, which keeps the object in its container while its id
            // and stamp are read.
            handles[filled++] = MakeDataHandle(static_cast<DataObj*>(entry.second));
        }
    }
    return filled;
}

int MeltoEngineInternal::GetEmitterHandles(DataHandle& handle, EmitterHandle* handles, int count)
{
    // Held to the end, so the data source cannot be detached while emitters are compared with it.
    ReadAccess dataAccess(m_dataMainAccess);
    DataObj* data = GetDataObject(handle);
    if (!data)
        return 0;
    int filled = 0;
    ReadAccess mainAccess(m_emitterMainAccess);
    // Both emitter locks are held across both loops, so a merge cannot move an emitter between
    // them and have it missed.
    ReadAccess pendingAccess(m_emitterPendingAccess);
    for (HandlableContainer* container : {&m_emitterMain, &m_emitterPending})
    {
        for (const auto& entry : *container)
        {
            auto* emitter = static_cast<EmitterObj*>(entry.second);
            // Goes through all emitters and compares their data source, so the cost grows with the
            // emitters in the engine, not with those on this source.
            if (emitter->m_data != data)
                continue;
            if (filled >= count)
                return filled;
            handles[filled++] = MakeEmitterHandle(emitter);
        }
    }
    return filled;
}

} // namespace melto
