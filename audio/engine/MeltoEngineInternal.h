// The one engine object behind the facade: data sources, emitters, gains, 3D
// state, the registered stream and decoder factories and the output driver.
#pragma once

#include "audio/decoders/Factories.h"
#include "audio/engine/Handle.h"
#include "audio/engine/LinearRamp.h"
#include "audio/engine/MeltoMutex.h"
#include "audio/output/DriverInterface.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

namespace melto
{

class DataObj;
class EmitterObj;

using DriverFactory = DriverInterface* (*)();

constexpr int kMaxFactories = 31;
constexpr int kGroupCount = 32;
constexpr int kCacheSlots = 16;

struct DebugInfo
{
    int dataSources = 0;
    int emitters = 0;
    int playingEmitters = 0;
    int reserved = -1;
};

class MeltoEngineInternal
{
public:
    static MeltoEngineInternal* GetMeltoEngineInternal();
    static MeltoEngineInternal* s_meltoEngineInternal;
    // Replaces the output driver the engine creates (null: the platform's).
    static void SetDriverFactory(DriverFactory factory);

    MeltoEngineInternal();
    virtual ~MeltoEngineInternal();
    MeltoEngineInternal(const MeltoEngineInternal&) = delete;
    MeltoEngineInternal& operator=(const MeltoEngineInternal&) = delete;

    virtual void Initialize();
    virtual void Suspend();
    virtual void Resume();
    virtual bool IsSuspended();
    virtual void UpdateSources();
    virtual void UpdateEmitters(float dt);
    virtual void KillEmitter(EmitterObj* emitter);
    virtual void SetGroupGain(uint32_t mask, float gain, float fade);
    virtual void SetMasterGain(float gain, float fade);

    float GetMasterGain();
    float GetGroupGain(int group);

    int RegisterStreamType(StreamFactory factory);
    int RegisterDecoderType(DecoderFactory factory);

    // Reference counting by handle, each under read access of the main
    // container of its kind.
    void IncreaseEmitterObjectRefCount(EmitterHandle& handle);
    void DecreaseEmitterObjectRefCount(EmitterHandle& handle);
    void IncreaseDataObjectRefCount(DataHandle& handle);
    void DecreaseDataObjectRefCount(DataHandle& handle);

    // Resolution; the caller holds read access of the main container.
    EmitterObj* GetEmitterObject(EmitterHandle& handle);
    DataObj* GetDataObject(DataHandle& handle);
    bool IsValid(EmitterHandle& handle);
    bool IsValid(DataHandle& handle);

    int64_t GetFreeEmitterObjectId();
    int64_t GetFreeDataObjectId();
    // Gives a new object its cache slot, adds it to the pending container and
    // returns the creator's handle on it.
    DataHandle AddDataObject(DataObj* data);
    EmitterHandle AddEmitterObject(EmitterObj* emitter);
    EmitterHandle MakeEmitterHandle(EmitterObj* emitter);
    DataHandle MakeDataHandle(DataObj* data);
    // Puts a data source on the sources update queue unless it is queued.
    void QueueDataObject(DataObj* data);
    // Detaches an emitter by id (main, else pending), bumps its cache stamp and kills it.
    void KillEmitterById(int64_t id);

    void GetDebugInfo(DebugInfo& info);
    void PrintDebug();
    DriverInterface* GetDriver() { return m_driver; }
    float GetEffectiveGroupGain(int group) const { return m_effectiveGroupGains[group]; }

    // Containers, queues and locks, in the order of taking: data before
    // emitters, main before pending, an object's own mutex last.
    HandlableContainer m_dataMain;
    HandlableContainer m_dataPending;
    AccessController m_dataMainAccess;
    AccessController m_dataPendingAccess;
    std::deque<DataObj*, MeltoAllocator<DataObj*>> m_sourcesUpdateQueue;
    Mutex m_sourcesQueueMutex;
    HandlableContainer m_emitterMain;
    HandlableContainer m_emitterPending;
    AccessController m_emitterMainAccess;
    AccessController m_emitterPendingAccess;
    std::vector<EmitterObj*, MeltoAllocator<EmitterObj*>> m_killList;

    LinearRamp m_masterGain;
    LinearRamp m_groupGains[kGroupCount];
    float m_effectiveGroupGains[kGroupCount];
    Mutex m_engineMutex;

    StreamFactory m_streamFactories[kMaxFactories] = {};
    int m_streamFactoryCount = 0;
    DecoderFactory m_decoderFactories[kMaxFactories] = {};
    int m_decoderFactoryCount = 0;

    DriverInterface* m_driver = nullptr;
    std::atomic<unsigned> m_cacheStamps[kCacheSlots];
    std::atomic<int> m_nextCacheSlot{0};
    std::atomic<int> m_suspendCount{0};

private:
    Handlable* Resolve(Handle& handle, HandlableContainer& main, HandlableContainer& pending,
                       AccessController& pendingAccess);
    int TakeCacheSlot();
    void BumpCacheStamp(int slot);
    void DestroyDataObject(DataObj* data);
    void MergePending(HandlableContainer& main, AccessController& mainAccess, HandlableContainer& pending,
                      AccessController& pendingAccess);

    static DriverFactory s_driverFactory;
};

} // namespace melto
