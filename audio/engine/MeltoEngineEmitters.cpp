// Emitters: creation, requests, queries and the interactive-music state.
#include "audio/engine/MeltoEngineAccess.h"
#include "audio/engine/PriorityBank.h"

#include <cstring>

namespace melto
{

// Opens the cursors during the call, so a stream or decoder that cannot supply one shows up at
// once as an empty handle.
EmitterHandle MeltoEngineInternal::CreateEmitter(DataHandle& data, int priority, void* driverData)
{
    return CreateEmitterOn(data, priority, driverData, false);
}

// Opens no cursor yet, so a valid handle does not prove that the data can be decoded; IsReady
// stays false while the load is pending.
EmitterHandle MeltoEngineInternal::CreateEmitterAsync(DataHandle& data, int priority, void* driverData)
{
    return CreateEmitterOn(data, priority, driverData, true);
}

EmitterHandle MeltoEngineInternal::CreateEmitterOn(DataHandle& dataHandle, int priority, void* driverData,
                                                   bool async)
{
    // Held until the emitter is in the pending container, so that the sources
    // pass cannot destroy the data source in between.
    ReadAccess access(m_dataMainAccess);
    DataObj* data = GetDataObject(dataHandle);
    if (!data || data->GetState() != DATA_READY || !data->m_stream || !data->m_decoder || !m_driver)
        return EmitterHandle();
    StreamCursorInterface* streamCursor = nullptr;
    DecoderCursorInterface* cursor = nullptr;
    // The async path has no cursor to ask and relies on the track stored with the data; the other
    // path replaces it with what its own cursor reports.
    TrackParams track = data->m_track;
    if (!async)
    {
        streamCursor = data->m_stream->CreateNewCursor();
        cursor = streamCursor ? data->m_decoder->CreateNewCursor(streamCursor) : nullptr;
        if (cursor)
            track = cursor->GetTrackParams();
    }
    // Undoes the cursors on each failure exit. The decoder cursor was built on the stream cursor,
    // so it goes first. Null ones are skipped, which covers the async path and a decoder that gave
    // no cursor.
    const auto giveBack = [&]()
    {
        if (cursor)
            data->m_decoder->DestroyCursor(cursor);
        if (streamCursor)
            data->m_stream->DestroyCursor(streamCursor);
    };
    // A missing cursor is an error only when not async. The track is tested on both paths, before
    // the driver is asked for a source.
    if ((!async && !cursor) || track.numChannels < 1 || !DataObj::Playable(track))
    {
        giveBack();
        return EmitterHandle();
    }
    DriverSourceInterface* source = m_driver->CreateDriverSource(&track, driverData, priority);
    // The size needs both a source and a cursor, so it is 0 for async creation. The test below
    // therefore rejects 0 only on the other path.
    const int bufferSize = source && cursor ? EmitterObj::ComputeBufferSize(source, cursor, true) : 0;
    if (!source || (!async && bufferSize <= 0))
    {
        if (source)
            m_driver->DestroyDriverSource(source);
        giveBack();
        return EmitterHandle();
    }
    auto* emitter = MeltoNew<EmitterObj>(GetFreeEmitterObjectId(), priority, data->m_priorityBank, source,
                                         cursor, data, bufferSize);
    if (!emitter)
    {
        m_driver->DestroyDriverSource(source);
        giveBack();
        return EmitterHandle();
    }
    // The async emitter has neither cursor nor buffer size at this point, so its buffers cannot be
    // allocated here.
    if (async)
        emitter->m_pendingAsyncLoad = true;
    else
        emitter->AllocateBuffers();
    emitter->SetDefault3DParameters();
    emitter->m_decoderType = data->m_decoder->GetType();
    // An out-of-range group would match no mask and escape the group-wide calls, so it becomes 0:
    // a data group of -1 gives an emitter that mask 1 reaches.
    emitter->m_group = data->m_group >= 0 && data->m_group < kGroupCount ? data->m_group : 0;
    // Done after the last failure exit, so a creation that fails leaves no emitter id registered
    // with the data.
    data->RegisterEmitter(emitter->GetId());
    return AddEmitterObject(emitter);
}

// Takes a place in the priority bank first and starts the emitter only if that succeeds. Main
// access is held throughout, while the emitter's mutex is taken only after the bank calls.
void MeltoEngineInternal::Play(EmitterHandle& handle, bool loop, float fade)
{
    ReadAccess access(m_emitterMainAccess);
    EmitterObj* emitter = GetEmitterObject(handle);
    if (!emitter)
        return;
    // The bank takes emitter mutexes under its own: never call it holding one.
    if (emitter->m_inBank)
    {
        // An emitter played again gives up its old place first, so it is not entered twice and
        // competes anew.
        m_banks->RemoveEmitter(emitter->m_priorityBank, emitter);
        emitter->m_inBank = false;
    }
    if (!m_banks->AddEmitter(emitter->m_priorityBank, emitter))
    {
        // The bank refused: the emitter is stopped without a fade, even if it was playing before
        // this call, and the new loop value is not stored.
        MutexLock lock(emitter->m_mutex);
        emitter->m_inBank = false;
        emitter->Stop(0.0f);
        return;
    }
    MutexLock lock(emitter->m_mutex);
    // Tested before Play, so that it sees the state from before this request: a restart is flagged
    // for reset, a first start is not.
    if (emitter->IsPlaying())
        emitter->m_resetRequested = true;
    emitter->Play(fade);
    emitter->m_requestedLoop = loop;
    emitter->m_inBank = true;
}

void MeltoEngineInternal::Stop(EmitterHandle& handle, float fade)
{
    ReadAccess access(m_emitterMainAccess);
    EmitterObj* emitter = GetEmitterObject(handle);
    if (!emitter)
        return;
    // The place is given up as soon as the stop is requested, before any fade has run, so another
    // emitter can take it. It also has to precede the lock below, because of the bank's mutex
    // order.
    if (emitter->m_inBank)
        m_banks->RemoveEmitter(emitter->m_priorityBank, emitter);
    MutexLock lock(emitter->m_mutex);
    emitter->m_inBank = false;
    emitter->Stop(fade);
}

// Makes no bank call, unlike Stop: a paused emitter keeps m_inBank and its place.
void MeltoEngineInternal::Pause(EmitterHandle& handle, float fade)
{
    WithEmitter(handle, [fade](EmitterObj& emitter) { emitter.Pause(fade); });
}

void MeltoEngineInternal::Resume(EmitterHandle& handle, float fade)
{
    WithEmitter(handle, [fade](EmitterObj& emitter) { emitter.Resume(fade); });
}

// Works in two steps: it collects handles under both container accesses, then runs the operation
// with neither held, since operations such as Play take main access and bank locks themselves. An
// emitter that goes away in between just fails to resolve. Bit n of the mask stands for group n:
// mask 5 picks groups 0 and 2, mask 0 none.
template <class F> void MeltoEngineInternal::ForEachEmitterInGroups(uint32_t groupMask, F&& operation)
{
    std::vector<EmitterHandle, MeltoAllocator<EmitterHandle>> matching;
    {
        // Main before pending, the same order as in GetAllEmitters; keep it wherever both are
        // held.
        ReadAccess mainAccess(m_emitterMainAccess);
        ReadAccess pendingAccess(m_emitterPendingAccess);
        for (HandlableContainer* container : {&m_emitterMain, &m_emitterPending})
        {
            for (const auto& entry : *container)
            {
                auto* emitter = static_cast<EmitterObj*>(entry.second);
                if (InGroups(groupMask, emitter->m_group))
                    matching.push_back(MakeEmitterHandle(emitter));
            }
        }
    }
    for (EmitterHandle& handle : matching)
        operation(handle);
}

void MeltoEngineInternal::PlayAllEmitters(uint32_t groupMask, float fade)
{
    ForEachEmitterInGroups(groupMask,
                           [&](EmitterHandle& handle)
                           {
                               bool loop = false;
                               // Play overwrites m_requestedLoop with its argument, so the current
                               // setting is read first and passed back. The emitter's mutex is
                               // released before Play, which calls the bank.
                               WithEmitter(handle,
                                           [&](EmitterObj& emitter) { loop = emitter.m_requestedLoop; });
                               Play(handle, loop, fade);
                           });
}

void MeltoEngineInternal::StopAllEmitters(uint32_t groupMask, float fade)
{
    ForEachEmitterInGroups(groupMask, [&](EmitterHandle& handle) { Stop(handle, fade); });
}

void MeltoEngineInternal::PauseAllEmitters(uint32_t groupMask, float fade)
{
    ForEachEmitterInGroups(groupMask, [&](EmitterHandle& handle) { Pause(handle, fade); });
}

void MeltoEngineInternal::ResumeAllEmitters(uint32_t groupMask, float fade)
{
    ForEachEmitterInGroups(groupMask, [&](EmitterHandle& handle) { Resume(handle, fade); });
}

void MeltoEngineInternal::KillEmitter(EmitterHandle& handle)
{
    KillEmitterById(handle.GetId());
}

void MeltoEngineInternal::SetGain(EmitterHandle& handle, float gain, float ramp)
{
    WithEmitter(handle,
                [&](EmitterObj& emitter)
                {
                    // Only the ramp and the requested value change here. m_currentGain is left
                    // alone, so GetGain called right after SetGain(0.5, 2) need not return 0.5.
                    emitter.m_userGainRamp.Restart(gain, ramp);
                    emitter.m_lastRequestedGain = gain;
                });
}

float MeltoEngineInternal::GetGain(EmitterHandle& handle)
{
    float gain = 0.0f;
    WithEmitter(handle, [&](EmitterObj& emitter) { gain = emitter.m_currentGain; });
    return gain;
}

void MeltoEngineInternal::SetPitch(EmitterHandle& handle, float pitch, float ramp)
{
    WithEmitter(handle,
                [&](EmitterObj& emitter)
                {
                    // Unlike gain, the current value is set to the target at once: after
                    // SetPitch(1.5, 2), GetPitch returns 1.5 while the ramp is still to run.
                    emitter.m_currentPitch = pitch;
                    emitter.m_pitchRamp.Restart(pitch, ramp);
                });
}

float MeltoEngineInternal::GetPitch(EmitterHandle& handle)
{
    float pitch = 0.0f;
    WithEmitter(handle, [&](EmitterObj& emitter) { pitch = emitter.m_currentPitch; });
    return pitch;
}

void MeltoEngineInternal::SetLoop(EmitterHandle& handle, bool loop)
{
    WithEmitter(handle, [&](EmitterObj& emitter) { emitter.m_requestedLoop = loop; });
}

// Values outside 0 to kGroupCount - 1 fall back to group 0, as at creation, so the emitter stays
// within reach of a group mask.
void MeltoEngineInternal::SetGroup(EmitterHandle& handle, int group)
{
    WithEmitter(handle, [&](EmitterObj& emitter)
                { emitter.m_group = group >= 0 && group < kGroupCount ? group : 0; });
}

int MeltoEngineInternal::GetGroup(EmitterHandle& handle)
{
    int group = 0;
    WithEmitter(handle, [&](EmitterObj& emitter) { group = emitter.m_group; });
    return group;
}

// Changes the emitter's own field only; neither the bank nor the driver source, which got its
// priority at creation, is called here.
void MeltoEngineInternal::SetPriority(EmitterHandle& handle, int priority)
{
    WithEmitter(handle, [&](EmitterObj& emitter) { emitter.m_priority = priority; });
}

int MeltoEngineInternal::GetPriority(EmitterHandle& handle)
{
    int priority = -1073741824;
    WithEmitter(handle, [&](EmitterObj& emitter) { priority = emitter.m_priority; });
    return priority;
}

void MeltoEngineInternal::SetUserData(EmitterHandle& handle, EmitterHandleUserData data)
{
    WithEmitter(handle, [&](EmitterObj& emitter) { emitter.m_userData = data.value; });
}

int MeltoEngineInternal::GetUserData(EmitterHandle& handle)
{
    // Also the answer for a handle that does not resolve, so a stored -1 cannot be told from a
    // missing emitter.
    int value = -1;
    WithEmitter(handle, [&](EmitterObj& emitter) { value = emitter.m_userData; });
    return value;
}

void MeltoEngineInternal::SetAutoKillAfterDone(EmitterHandle& handle, bool kill)
{
    WithEmitter(handle, [&](EmitterObj& emitter) { emitter.m_autoKillAfterDone = kill; });
}

int MeltoEngineInternal::GetStatus(EmitterHandle& handle)
{
    int status = 0;
    WithEmitter(handle, [&](EmitterObj& emitter) { status = emitter.GetStatus(); });
    return status;
}

bool MeltoEngineInternal::IsDone(EmitterHandle& handle)
{
    // A missing emitter counts as done, while IsPlaying and IsAlive answer false for it, so a
    // caller polling for the end does not wait forever.
    bool done = true;
    WithEmitter(handle, [&](EmitterObj& emitter) { done = emitter.IsDone(); });
    return done;
}

bool MeltoEngineInternal::IsPlaying(EmitterHandle& handle)
{
    bool playing = false;
    WithEmitter(handle, [&](EmitterObj& emitter) { playing = emitter.IsPlaying(); });
    return playing;
}

bool MeltoEngineInternal::IsAlive(EmitterHandle& handle)
{
    bool alive = false;
    WithEmitter(handle,
                [&](EmitterObj& emitter)
                {
                    // A finished emitter stays alive while it is referenced: done with one
                    // reference gives true, done with none gives false. m_needToDie or a failed
                    // state gives false whatever the count.
                    alive = !((emitter.IsDone() && emitter.GetReferenceCountLocked() == 0) ||
                              emitter.m_needToDie || emitter.m_state == EMITTER_FAILED);
                });
    return alive;
}

bool MeltoEngineInternal::IsReady(EmitterHandle& handle)
{
    bool ready = false;
    WithEmitter(handle, [&](EmitterObj& emitter) { ready = !emitter.m_pendingAsyncLoad; });
    return ready;
}

DataHandle MeltoEngineInternal::GetData(EmitterHandle& handle)
{
    // Negative means no data, either because the handle did not resolve or because the emitter has
    // none. Only the id leaves the lock; the handle is built after the mutex is released.
    int64_t id = -1;
    WithEmitter(handle,
                [&](EmitterObj& emitter)
                {
                    if (emitter.m_data)
                        id = emitter.m_data->GetId();
                });
    if (id < 0)
        return DataHandle();
    return DataHandle(id, &s_meltoEngineInternal, nullptr, 0, 0);
}

// Fills main emitters first, then pending ones, and returns how many were written. With count 2
// and three emitters it returns 2, so a full array may mean there are more. A count of 0 or less
// writes nothing.
int MeltoEngineInternal::GetAllEmitters(EmitterHandle* handles, int count)
{
    int filled = 0;
    ReadAccess mainAccess(m_emitterMainAccess);
    ReadAccess pendingAccess(m_emitterPendingAccess);
    for (HandlableContainer* container : {&m_emitterMain, &m_emitterPending})
    {
        for (const auto& entry : *container)
        {
            if (filled >= count)
                return filled;
            handles[filled++] = MakeEmitterHandle(static_cast<EmitterObj*>(entry.second));
        }
    }
    return filled;
}

void MeltoEngineInternal::SetPlayCursor(EmitterHandle& handle, float seconds)
{
    WithEmitter(handle, [&](EmitterObj& emitter) { emitter.SetPlayCursor(seconds); });
}

float MeltoEngineInternal::GetPlayCursor(EmitterHandle& handle)
{
    // A handle that does not resolve also gives 0, the same as a cursor at the start.
    float seconds = 0.0f;
    WithEmitter(handle, [&](EmitterObj& emitter) { seconds = emitter.GetPlayCursor(); });
    return seconds;
}

void MeltoEngineInternal::SetInteractiveMusicState(EmitterHandle& handle, const char* state)
{
    WithEmitter(handle,
                [&](EmitterObj& emitter)
                {
                    DataObj* data = emitter.m_data;
                    // The state applies only to native music whose data is ready and whose cursor
                    // exists; an async emitter still without a cursor drops the request, and it is
                    // not kept for later. The return leaves just the lambda.
                    if (!data || data->GetState() != DATA_READY || !data->m_decoder || !emitter.m_cursor ||
                        data->m_decoder->GetType() != MELTO_DECODER_NATIVE_MUSIC)
                        return;
                    emitter.SetMusicStateName(state);
                });
}

void MeltoEngineInternal::SetDSPEmitterParameter(EmitterHandle& handle, int index, const char* value)
{
    WithEmitter(handle, [&](EmitterObj& emitter) { emitter.SetDSPParameter(index, value); });
}

// Called with no emitter mutex held, as the bank's lock order demands. The bank's own result is
// passed back.
bool MeltoEngineInternal::SetPriorityBank(int bank, int minimumPriority, int capacity, int behavior)
{
    return m_banks->SetPriorityBank(bank, minimumPriority, capacity, behavior);
}

} // namespace melto
