/*
 * Keeps the engine's data sources and emitters, resolves handles to them, and runs the two update
 * passes that carry them from creation to destruction. A new object waits in a pending container
 * until the next pass of its kind merges it into the main one. The emitters pass advances the
 * driver and the gains, updates the emitters and kills those that should die; the sources pass
 * works through a queue of data sources. The two meet at destruction: a killed emitter queues its
 * data source, and a dying data source first kills the emitters still registered with it. Cache
 * stamps let a handle skip the lookup by id until something in its slot dies.
 */
#include "audio/engine/MeltoEngineInternal.h"

#include "audio/decoders/Decoder.h"
#include "audio/decoders/native/NativeSubDecoder.h"
#include "audio/engine/DataObj.h"
#include "audio/engine/EmitterObj.h"
#include "audio/engine/PriorityBank.h"
#include "audio/io/FileSystem.h"
#include "audio/output/DriverQSA.h"

namespace melto
{

// Handles are built with the address of this pointer, not with its value.
MeltoEngineInternal* MeltoEngineInternal::s_meltoEngineInternal = nullptr;
DriverFactory MeltoEngineInternal::s_driverFactory = nullptr;

namespace
{

// Ids and cache stamps continue across engines, so a handle kept from an
// engine that was destroyed never resolves in the next one.
int64_t s_nextEmitterId = 1;
int64_t s_nextDataId = 1;
// The stamp all slots of the next engine start from; the destructor sets it above the highest
// stamp its own slots reached.
unsigned s_nextStamp = 0;

float Clamp01(float value)
{
    // Written as a negated comparison so that NaN, which fails any comparison, also ends up as 0.
    if (!(value >= 0.0f))
        return 0.0f;
    return value > 1.0f ? 1.0f : value;
}

} // namespace

// Creates the engine on first use, and again after an engine was destroyed. The output driver
// comes only with Initialize.
MeltoEngineInternal* MeltoEngineInternal::GetMeltoEngineInternal()
{
    if (!s_meltoEngineInternal)
        s_meltoEngineInternal = MeltoNew<MeltoEngineInternal>();
    return s_meltoEngineInternal;
}

// The factory is read only when Initialize finds no driver, so setting it later leaves a running
// engine's driver in place.
void MeltoEngineInternal::SetDriverFactory(DriverFactory factory)
{
    s_driverFactory = factory;
}

MeltoEngineInternal::MeltoEngineInternal()
{
    m_banks = MeltoNew<PriorityBankManager>(1);
    // Stands in until the first emitters pass computes the products of master and group gain.
    for (float& gain : m_effectiveGroupGains)
        gain = 1.0f;
    for (auto& stamp : m_cacheStamps)
        stamp = s_nextStamp;
    // Draws and drops the ids earlier engines used up: with a stored next id of 5, four are drawn
    // here.
    for (int64_t i = 1; i < s_nextEmitterId; ++i)
        m_emitterMain.GetFreeHandleId();
    for (int64_t i = 1; i < s_nextDataId; ++i)
        m_dataMain.GetFreeHandleId();
}

// Data sources go first, because destroying one kills its emitters, and a kill still needs the
// banks and the driver deleted below.
MeltoEngineInternal::~MeltoEngineInternal()
{
    for (HandlableContainer* container : {&m_dataMain, &m_dataPending})
    {
        // Takes the first entry again each time, since detaching changes the container and would
        // upset a running iteration.
        while (!container->Empty())
        {
            auto* data = static_cast<DataObj*>(container->Detach(container->begin()->first));
            BumpCacheStamp(data->GetCacheSlot());
            DestroyDataObject(data);
        }
    }
    MeltoDelete(m_banks);
    m_banks = nullptr;
    MeltoDelete(m_driver);
    m_driver = nullptr;
    FileSystemInterface::DestroyInstance();
    // The music decoders share one mixing buffer for the whole process.
    MeltoNativeSubDecoder::Clean();
    if (s_meltoEngineInternal == this)
        s_meltoEngineInternal = nullptr;
    // One last draw from each container gives the id at which the next engine goes on.
    s_nextEmitterId = m_emitterMain.GetFreeHandleId();
    s_nextDataId = m_dataMain.GetFreeHandleId();
    // Finds the highest stamp and steps past it: if the slots end at 3, 7 and 5, the next engine
    // starts all of them at 8, which no old handle carries.
    for (auto& stamp : m_cacheStamps)
        s_nextStamp = stamp > s_nextStamp ? stamp.load() : s_nextStamp;
    ++s_nextStamp;
}

void MeltoEngineInternal::Initialize()
{
    // A second call keeps the driver that is already there.
    if (!m_driver)
        m_driver = s_driverFactory ? s_driverFactory() : CreateDriver();
    FileSystemInterface::GetInstance();
}

// The returned index is the stream type callers later pass when loading; -1 means that all
// kMaxFactories places are taken.
int MeltoEngineInternal::RegisterStreamType(StreamFactory factory)
{
    if (m_streamFactoryCount >= kMaxFactories)
        return -1;
    m_streamFactories[m_streamFactoryCount] = factory;
    return m_streamFactoryCount++;
}

int MeltoEngineInternal::RegisterDecoderType(DecoderFactory factory)
{
    if (m_decoderFactoryCount >= kMaxFactories)
        return -1;
    m_decoderFactories[m_decoderFactoryCount] = factory;
    return m_decoderFactoryCount++;
}

// Calls nest: only the step from 0 to 1 reaches the driver, so after two suspends a single resume
// leaves the driver suspended. Without a driver nothing is counted.
void MeltoEngineInternal::Suspend()
{
    MutexLock lock(m_engineMutex);
    if (!m_driver)
        return;
    if (m_suspendCount == 0)
        m_driver->Suspend();
    ++m_suspendCount;
}

void MeltoEngineInternal::Resume()
{
    MutexLock lock(m_engineMutex);
    if (!m_driver)
        return;
    if (m_suspendCount > 1)
        --m_suspendCount;
    else if (m_suspendCount == 1)
    {
        // The driver resumes before the count drops to 0, because the sources pass reads the count
        // without the mutex and should stay out until then.
        m_driver->Resume();
        m_suspendCount = 0;
    }
}

bool MeltoEngineInternal::IsSuspended()
{
    return m_suspendCount > 0;
}

void MeltoEngineInternal::SetMasterGain(float gain, float fade)
{
    MutexLock lock(m_engineMutex);
    // The small addition keeps the ramp's length above zero when the fade is 0.
    m_masterGain.Restart(Clamp01(gain), fade + 0.001f);
}

// Each set bit picks one group: a mask of 5 starts ramps for groups 0 and 2. The new gain reaches
// emitters through the products the emitters pass computes.
void MeltoEngineInternal::SetGroupGain(uint32_t mask, float gain, float fade)
{
    MutexLock lock(m_engineMutex);
    for (int group = 0; group < kGroupCount; ++group)
    {
        if (mask & (1u << group))
            m_groupGains[group].Restart(Clamp01(gain), fade + 0.001f);
    }
}

// Returns the gain being faded to, not the momentary value of a running fade.
float MeltoEngineInternal::GetMasterGain()
{
    MutexLock lock(m_engineMutex);
    return m_masterGain.target;
}

float MeltoEngineInternal::GetGroupGain(int group)
{
    if (group < 0 || group >= kGroupCount)
        return 0.0f;
    MutexLock lock(m_engineMutex);
    return m_groupGains[group].target;
}

// Hands out slots 0 to 15 in turn, to data sources and emitters alike, so the seventeenth object
// shares a slot with the first.
int MeltoEngineInternal::TakeCacheSlot()
{
    int slot = m_nextCacheSlot.load();
    m_nextCacheSlot = (slot + 1) % kCacheSlots;
    return slot;
}

// Makes the cached pointer of any handle in this slot stale, also of handles to other objects
// sharing it; those find their object again by id. Callers detach the dying object first, so that
// its own handles then find nothing.
void MeltoEngineInternal::BumpCacheStamp(int slot)
{
    ++m_cacheStamps[slot];
}

// Tries the handle's cached pointer first, then the main container, then the pending one. The
// caller's read access on main also holds off a merge, so an object cannot move from pending to
// main between the two searches.
Handlable* MeltoEngineInternal::Resolve(Handle& handle, HandlableContainer& main, HandlableContainer& pending,
                                        AccessController& pendingAccess)
{
    unsigned stamp = 0;
    unsigned slot = 0;
    handle.GetTimeStamp(stamp, slot);
    Handlable* cached = handle.GetObjectPointer();
    // The pointer is used only while its slot's stamp is unchanged; it is not dereferenced before
    // this test, as the object may be gone.
    if (cached && slot < kCacheSlots && m_cacheStamps[slot] == stamp)
        return cached;
    Handlable* object = main.Find(handle.GetId());
    if (!object)
    {
        ReadAccess access(pendingAccess);
        object = pending.Find(handle.GetId());
    }
    if (!object)
        return nullptr;
    const int objectSlot = object->GetCacheSlot();
    // Stores the current stamp, so the next resolve can take the short way until the slot is
    // bumped again.
    handle.SetTimeStamp(m_cacheStamps[objectSlot], static_cast<unsigned>(objectSlot));
    return object;
}

EmitterObj* MeltoEngineInternal::GetEmitterObject(EmitterHandle& handle)
{
    return static_cast<EmitterObj*>(Resolve(handle, m_emitterMain, m_emitterPending, m_emitterPendingAccess));
}

DataObj* MeltoEngineInternal::GetDataObject(DataHandle& handle)
{
    return static_cast<DataObj*>(Resolve(handle, m_dataMain, m_dataPending, m_dataPendingAccess));
}

bool MeltoEngineInternal::IsValid(EmitterHandle& handle)
{
    ReadAccess access(m_emitterMainAccess);
    return GetEmitterObject(handle) != nullptr;
}

bool MeltoEngineInternal::IsValid(DataHandle& handle)
{
    ReadAccess access(m_dataMainAccess);
    return GetDataObject(handle) != nullptr;
}

void MeltoEngineInternal::IncreaseEmitterObjectRefCount(EmitterHandle& handle)
{
    ReadAccess access(m_emitterMainAccess);
    if (EmitterObj* emitter = GetEmitterObject(handle))
        emitter->Retain();
}

// Nothing is queued here, unlike for data sources: the emitters pass asks each emitter in the main
// container whether it should die.
void MeltoEngineInternal::DecreaseEmitterObjectRefCount(EmitterHandle& handle)
{
    ReadAccess access(m_emitterMainAccess);
    if (EmitterObj* emitter = GetEmitterObject(handle))
        emitter->Release();
}

void MeltoEngineInternal::IncreaseDataObjectRefCount(DataHandle& handle)
{
    ReadAccess access(m_dataMainAccess);
    if (DataObj* data = GetDataObject(handle))
        data->Retain();
}

void MeltoEngineInternal::DecreaseDataObjectRefCount(DataHandle& handle)
{
    ReadAccess access(m_dataMainAccess);
    DataObj* data = GetDataObject(handle);
    if (!data)
        return;
    // Queued after any release, not just the last one; the sources pass decides whether the data
    // source dies.
    data->Release();
    QueueDataObject(data);
}

// The flag and the queue change under one mutex, so a data source stands in the queue at most once
// however often it is queued.
void MeltoEngineInternal::QueueDataObject(DataObj* data)
{
    MutexLock lock(m_sourcesQueueMutex);
    if (data->m_queued)
        return;
    data->m_queued = true;
    m_sourcesUpdateQueue.push_back(data);
}

// Takes write access because drawing an id changes the container.
int64_t MeltoEngineInternal::GetFreeEmitterObjectId()
{
    WriteAccess access(m_emitterMainAccess);
    return m_emitterMain.GetFreeHandleId();
}

int64_t MeltoEngineInternal::GetFreeDataObjectId()
{
    WriteAccess access(m_dataMainAccess);
    return m_dataMain.GetFreeHandleId();
}

// The emitter must have its cache slot already, and must be kept from dying during the call, or
// the handle would pair a dead pointer with a current stamp.
EmitterHandle MeltoEngineInternal::MakeEmitterHandle(EmitterObj* emitter)
{
    const int slot = emitter->GetCacheSlot();
    return EmitterHandle(emitter->GetId(), &s_meltoEngineInternal, emitter, m_cacheStamps[slot],
                         static_cast<unsigned>(slot));
}

DataHandle MeltoEngineInternal::MakeDataHandle(DataObj* data)
{
    const int slot = data->GetCacheSlot();
    return DataHandle(data->GetId(), &s_meltoEngineInternal, data, m_cacheStamps[slot],
                      static_cast<unsigned>(slot));
}

DataHandle MeltoEngineInternal::AddDataObject(DataObj* data)
{
    data->SetCacheSlot(TakeCacheSlot());
    // Made before the object is added: once it is in the container, another thread may release and
    // destroy it.
    DataHandle handle = MakeDataHandle(data);
    WriteAccess access(m_dataPendingAccess);
    m_dataPending.Add(data);
    return handle;
}

EmitterHandle MeltoEngineInternal::AddEmitterObject(EmitterObj* emitter)
{
    emitter->SetCacheSlot(TakeCacheSlot());
    EmitterHandle handle = MakeEmitterHandle(emitter);
    WriteAccess access(m_emitterPendingAccess);
    m_emitterPending.Add(emitter);
    return handle;
}

void MeltoEngineInternal::MergePending(HandlableContainer& main, AccessController& mainAccess,
                                       HandlableContainer& pending, AccessController& pendingAccess)
{
    // Both locks are held for the whole move, main before pending, so a resolve cannot miss an
    // object on its way.
    WriteAccess mainWrite(mainAccess);
    WriteAccess pendingWrite(pendingAccess);
    if (pending.Empty())
        return;
    main.Merge(pending);
    pending.Release();
}

void MeltoEngineInternal::UpdateEmitters(float dt)
{
    m_engineMutex.Lock();
    if (m_suspendCount > 0)
    {
        m_engineMutex.Unlock();
        return;
    }
    // Limits the step to between 0 and 0.1, so a pause of 0.5 between calls advances the ramps by
    // only 0.1.
    dt = dt < 0.0f ? 0.0f : (dt > 0.1f ? 0.1f : dt);
    if (m_driver)
    {
        Update3D();
        m_driver->Update(dt);
    }
    m_masterGain.Advance(dt);
    const float master = m_masterGain.GetValue();
    for (int group = 0; group < kGroupCount; ++group)
    {
        m_groupGains[group].Advance(dt);
        // Master and group multiply: 0.5 and 0.8 give 0.4.
        m_effectiveGroupGains[group] = master * m_groupGains[group].GetValue();
    }
    // Let go before the container locks are taken, so gain calls need not wait for the emitters to
    // update.
    m_engineMutex.Unlock();

    MergePending(m_emitterMain, m_emitterMainAccess, m_emitterPending, m_emitterPendingAccess);
    m_emitterMainAccess.GetReadAccess();
    for (const auto& entry : m_emitterMain)
    {
        auto* emitter = static_cast<EmitterObj*>(entry.second);
        MutexLock lock(emitter->m_mutex);
        const int group = emitter->m_group;
        // An emitter whose group is out of range gets 1, so the master gain does not reach it
        // either.
        emitter->m_gainModifier = group >= 0 && group < kGroupCount ? m_effectiveGroupGains[group] : 1.0f;
        emitter->Update(dt);
    }
    // The kill list is this pass's own and holds ids: between the release
    // of the read access and the write access another thread may kill a
    // listed emitter (by handle, in another emitters pass, or with its data
    // source), and only what is still in the container is destroyed here.
    std::vector<int64_t, MeltoAllocator<int64_t>> killList;
    for (const auto& entry : m_emitterMain)
    {
        auto* emitter = static_cast<EmitterObj*>(entry.second);
        if (emitter->ShouldDie())
            killList.push_back(entry.first);
    }
    // Still under the read access: kills take emitters out of the banks under write access, so
    // none can vanish during this update.
    m_banks->Update();
    m_emitterMainAccess.ReleaseReadAccess();
    if (killList.empty())
        return;
    WriteAccess access(m_emitterMainAccess);
    for (auto id = killList.rbegin(); id != killList.rend(); ++id)
    {
        auto* emitter = static_cast<EmitterObj*>(m_emitterMain.Detach(*id));
        if (!emitter)
            continue;
        // Detach, bump, then kill: after the first two neither the id nor a cached pointer leads
        // to the emitter.
        BumpCacheStamp(emitter->GetCacheSlot());
        KillEmitter(emitter);
    }
}

void MeltoEngineInternal::UpdateSources()
{
    if (m_suspendCount > 0)
        return;
    MergePending(m_dataMain, m_dataMainAccess, m_dataPending, m_dataPendingAccess);
    std::size_t count = 0;
    {
        MutexLock lock(m_sourcesQueueMutex);
        // The number is fixed before the loop, so data sources queued during the pass, such as
        // failed loads, wait for the next one.
        count = m_sourcesUpdateQueue.size();
    }
    for (std::size_t i = 0; i < count; ++i)
    {
        // Taken before the data source leaves the queue, so no handle call can resolve it or
        // change its reference count while its fate is decided.
        m_dataMainAccess.GetWriteAccess();
        DataObj* data = nullptr;
        {
            MutexLock lock(m_sourcesQueueMutex);
            // The queue may have become shorter than the count, through another pass or a
            // destroyed data source.
            if (m_sourcesUpdateQueue.empty())
            {
                m_dataMainAccess.ReleaseWriteAccess();
                return;
            }
            data = m_sourcesUpdateQueue.front();
            m_sourcesUpdateQueue.pop_front();
        }
        if (data->ShouldDie())
        {
            // A data source added after the merge above is still in the pending container.
            if (!m_dataMain.Detach(data->GetId()))
            {
                WriteAccess pendingAccess(m_dataPendingAccess);
                m_dataPending.Detach(data->GetId());
            }
            BumpCacheStamp(data->GetCacheSlot());
            // Has to be released before the destruction, which waits for the emitters' write
            // access: a kill holding that may itself be waiting for read access here.
            m_dataMainAccess.ReleaseWriteAccess();
            if (s_stepHook)
                s_stepHook(StepPoint::DyingDataDetached);
            DestroyDataObject(data);
            continue;
        }
        if (s_stepHook)
            s_stepHook(StepPoint::LiveDataTaken);
        {
            // Cleared before the update, so that a request arriving during it queues the data
            // source again instead of being dropped.
            MutexLock lock(m_sourcesQueueMutex);
            data->m_queued = false;
        }
        m_dataMainAccess.ReleaseWriteAccess();
        // Read access is enough for the update and lets other threads resolve handles while a load
        // runs.
        ReadAccess access(m_dataMainAccess);
        data->Update();
        // A load that failed dies in the next pass.
        if (data->GetState() == DATA_FAILED)
            QueueDataObject(data);
    }
}

void MeltoEngineInternal::KillEmitterById(int64_t id)
{
    // The write access is held through the kill, as the emitters pass holds
    // it: the emitter stays registered with its data source until the kill
    // unregisters it, and a sources pass destroying that data source waits
    // here for the kill to finish before it frees what the kill reads.
    WriteAccess access(m_emitterMainAccess);
    auto* emitter = static_cast<EmitterObj*>(m_emitterMain.Detach(id));
    if (!emitter)
    {
        WriteAccess pendingAccess(m_emitterPendingAccess);
        emitter = static_cast<EmitterObj*>(m_emitterPending.Detach(id));
    }
    // The emitter was already killed, so a repeated kill by id does nothing.
    if (!emitter)
        return;
    BumpCacheStamp(emitter->GetCacheSlot());
    KillEmitter(emitter);
}

// Expects an emitter already detached from its container, with its stamp bumped, and frees it at
// the end.
void MeltoEngineInternal::KillEmitter(EmitterObj* emitter)
{
    if (!emitter)
        return;
    if (emitter->m_inBank)
        m_banks->RemoveEmitter(emitter->m_priorityBank, emitter);
    emitter->m_inBank = false;
    if (m_driver && emitter->m_driverSource)
        m_driver->DestroyDriverSource(emitter->m_driverSource);
    emitter->m_driverSource = nullptr;
    emitter->FreeBuffers();
    if (DataObj* data = emitter->m_data)
    {
        ReadAccess access(m_dataMainAccess);
        if (DecoderCursorInterface* cursor = emitter->m_cursor)
        {
            // Fetched first, because the stream cursor is reached through the decoder cursor
            // destroyed next.
            StreamCursorInterface* streamCursor = cursor->GetStreamCursor();
            if (data->m_decoder)
                data->m_decoder->DestroyCursor(cursor);
            else
                delete cursor;
            if (data->m_stream)
                data->m_stream->DestroyCursor(streamCursor);
            else
                delete streamCursor;
            emitter->m_cursor = nullptr;
        }
        // Queued while still registered: the emitter keeps its data source
        // alive until it leaves it (a sources pass destroying the data source
        // kills its registered emitters first, and so waits for this kill),
        // and after leaving it the kill touches it no more. Both under the
        // read access: a sources pass that took the data source off its queue
        // between them would find it still used, and mark it unqueued after
        // the queueing here had found it queued.
        if (s_stepHook)
            s_stepHook(StepPoint::DataToQueue);
        QueueDataObject(data);
        data->UnregisterEmitter(emitter->GetId());
        if (s_stepHook)
            s_stepHook(StepPoint::EmitterUnregistered);
    }
    MeltoDelete(emitter);
}

void MeltoEngineInternal::DestroyDataObject(DataObj* data)
{
    // Runs until no registered emitter is left, which a negative id signals. Unregistering the id
    // in the loop guarantees progress even when the kill found no emitter.
    for (int64_t id = data->GetLastEmitter(); id >= 0; id = data->GetLastEmitter())
    {
        // Every kill holds the emitters' write access from the detach to the
        // unregistering, so once this one has it the emitter is killed here,
        // or was killed before, or is in no container: its id goes all the same.
        KillEmitterById(id);
        data->UnregisterEmitter(id);
    }
    {
        // Comes after the last kill, since a kill may queue the data source once more, and before
        // the delete, so the queue keeps no pointer to freed memory.
        MutexLock lock(m_sourcesQueueMutex);
        for (auto it = m_sourcesUpdateQueue.begin(); it != m_sourcesUpdateQueue.end();)
            it = *it == data ? m_sourcesUpdateQueue.erase(it) : it + 1;
    }
    MeltoDelete(data);
}

// Counts the main containers only; objects still pending show up after the next merge.
void MeltoEngineInternal::GetDebugInfo(DebugInfo& info)
{
    {
        ReadAccess access(m_dataMainAccess);
        info.dataSources = static_cast<int>(m_dataMain.Size());
    }
    ReadAccess access(m_emitterMainAccess);
    info.emitters = static_cast<int>(m_emitterMain.Size());
    info.playingEmitters = 0;
    for (const auto& entry : m_emitterMain)
    {
        auto* emitter = static_cast<EmitterObj*>(entry.second);
        MutexLock lock(emitter->m_mutex);
        if (emitter->IsPlaying())
            ++info.playingEmitters;
    }
    info.reserved = -1;
}

void MeltoEngineInternal::PrintDebug()
{
    {
        // The engine mutex covers just the driver's part and is free again before the emitters are
        // locked.
        MutexLock lock(m_engineMutex);
        if (m_driver)
            m_driver->PrintDebug();
    }
    ReadAccess access(m_emitterMainAccess);
    for (const auto& entry : m_emitterMain)
    {
        auto* emitter = static_cast<EmitterObj*>(entry.second);
        if (emitter->m_driverSource)
            emitter->m_driverSource->PrintDebug();
    }
}

} // namespace melto
