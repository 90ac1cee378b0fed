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
class PriorityBankManager;
struct Melto3DEmitterParameters;

struct DataHandleUserData
{
    int value = -1;
};

struct EmitterHandleUserData
{
    int value = -1;
};

// Listener and general 3D parameters, in the order they are handed over.
enum Engine3DRow : int
{
    ROW_DOPPLER_FACTOR = 0,
    ROW_SPEED_OF_SOUND,
    ROW_DISTANCE_MODEL,
    ROW_SIMULATION,
    ROW_LISTENER_POSITION,
    ROW_LISTENER_VELOCITY,
    ROW_LISTENER_ORIENTATION,
    ENGINE_3D_ROWS,
};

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

    // Data sources.
    DataHandle LoadDataSource(int streamType, void* streamParams, int decoderType, void* decoderParams,
                              int group);
    DataHandle LoadDataSourceAsync(int streamType, void* streamParams, int decoderType, void* decoderParams,
                                   int group, int flags);
    DataHandle ConvertToRamBufferSource(DataHandle& handle);
    DataHandle ConvertToRawSource(DataHandle& handle);
    void ReleaseDatasource(DataHandle& handle);
    void ReleaseDatasource(uint32_t groupMask);
    bool IsReady(DataHandle& handle);
    float GetDuration(DataHandle& handle);
    int GetUid(DataHandle& handle);
    void SetUid(DataHandle& handle, int uid);
    void SetPriorityBankId(DataHandle& handle, int bank);
    void SetUserData(DataHandle& handle, DataHandleUserData data);
    int GetUserData(DataHandle& handle);
    int GetAllDataSources(DataHandle* handles, int count);
    int GetEmitterHandles(DataHandle& handle, EmitterHandle* handles, int count);

    // Emitters.
    EmitterHandle CreateEmitter(DataHandle& data, int priority, void* driverData);
    EmitterHandle CreateEmitterAsync(DataHandle& data, int priority, void* driverData);
    void Play(EmitterHandle& handle, bool loop, float fade);
    void Stop(EmitterHandle& handle, float fade);
    void Pause(EmitterHandle& handle, float fade);
    void Resume(EmitterHandle& handle, float fade);
    void PlayAllEmitters(uint32_t groupMask, float fade);
    void StopAllEmitters(uint32_t groupMask, float fade);
    void PauseAllEmitters(uint32_t groupMask, float fade);
    void ResumeAllEmitters(uint32_t groupMask, float fade);
    void KillEmitter(EmitterHandle& handle);
    void SetGain(EmitterHandle& handle, float gain, float ramp);
    float GetGain(EmitterHandle& handle);
    void SetPitch(EmitterHandle& handle, float pitch, float ramp);
    float GetPitch(EmitterHandle& handle);
    void SetLoop(EmitterHandle& handle, bool loop);
    void SetGroup(EmitterHandle& handle, int group);
    int GetGroup(EmitterHandle& handle);
    void SetPriority(EmitterHandle& handle, int priority);
    int GetPriority(EmitterHandle& handle);
    void SetUserData(EmitterHandle& handle, EmitterHandleUserData data);
    int GetUserData(EmitterHandle& handle);
    void SetAutoKillAfterDone(EmitterHandle& handle, bool kill);
    int GetStatus(EmitterHandle& handle);
    bool IsDone(EmitterHandle& handle);
    bool IsPlaying(EmitterHandle& handle);
    bool IsAlive(EmitterHandle& handle);
    bool IsReady(EmitterHandle& handle);
    DataHandle GetData(EmitterHandle& handle);
    int GetAllEmitters(EmitterHandle* handles, int count);
    void SetPlayCursor(EmitterHandle& handle, float seconds);
    float GetPlayCursor(EmitterHandle& handle);
    void SetInteractiveMusicState(EmitterHandle& handle, const char* state);
    void SetDSPEmitterParameter(EmitterHandle& handle, int index, const char* value);

    // Priority banks.
    bool SetPriorityBank(int bank, int minimumPriority, int capacity, int behavior);

    // 3D listener, general and emitter parameters.
    void Set3DListenerPosition(float x, float y, float z);
    void Set3DListenerVelocity(float x, float y, float z);
    void Set3DListenerOrientation(float fx, float fy, float fz, float ux, float uy, float uz);
    void Get3DListenerPosition(float* x, float* y, float* z);
    void Get3DListenerVelocity(float* x, float* y, float* z);
    void Get3DListenerOrientation(float* fx, float* fy, float* fz, float* ux, float* uy, float* uz);
    void Set3DGeneralParameteri(int index, int value);
    void Set3DGeneralParameterf(int index, float value);
    void Set3DGeneralParameter(const Melto3DGeneralParameters& parameters);
    void Get3DGeneralParameteri(int index, int* value);
    void Get3DGeneralParameterf(int index, float* value);
    void Get3DGeneralParameter(Melto3DGeneralParameters* parameters);
    void Set3DEmitterVector(EmitterHandle& handle, int index, float x, float y, float z);
    void Get3DEmitterVector(EmitterHandle& handle, int index, float* x, float* y, float* z);
    void Set3DEmitterParameteri(EmitterHandle& handle, int index, int value);
    void Set3DEmitterParameterf(EmitterHandle& handle, int index, float value);
    void Set3DEmitterParameters(EmitterHandle& handle, const Melto3DEmitterParameters& parameters);
    void Get3DEmitterParameteri(EmitterHandle& handle, int index, int* value);
    void Get3DEmitterParameterf(EmitterHandle& handle, int index, float* value);
    void Get3DEmitterParameters(EmitterHandle& handle, Melto3DEmitterParameters* parameters);
    // Hands the changed listener and general parameters to the driver; the
    // caller holds the engine mutex.
    void Update3D();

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
    // Detaches an emitter by id (main, else pending), bumps its cache stamp and
    // kills it, all under write access of the main emitter container.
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

    LinearRamp m_masterGain;
    LinearRamp m_groupGains[kGroupCount];
    float m_effectiveGroupGains[kGroupCount];
    Mutex m_engineMutex;

    StreamFactory m_streamFactories[kMaxFactories] = {};
    int m_streamFactoryCount = 0;
    DecoderFactory m_decoderFactories[kMaxFactories] = {};
    int m_decoderFactoryCount = 0;

    PriorityBankManager* m_banks = nullptr;
    Melto3DGeneralParameters m_general;
    ListenerParameters m_listener{};
    bool m_3dChanged[ENGINE_3D_ROWS] = {};

    DriverInterface* m_driver = nullptr;
    std::atomic<unsigned> m_cacheStamps[kCacheSlots];
    std::atomic<int> m_nextCacheSlot{0};
    std::atomic<int> m_suspendCount{0};

    // Where a pass or a kill lets go of one lock and goes on without the
    // next, another thread may run in between. The engine passes these
    // points over; a test sets the hook to hold a thread at one and so puts
    // two threads' steps in an order the scheduler may choose.
    enum class StepPoint
    {
        DyingDataDetached,   // sources pass: a data source to destroy, not yet destroyed
        EmitterUnregistered, // kill: the emitter has left its data source
        LiveDataTaken,       // sources pass: a data source that lives on, still marked queued
        DataToQueue,         // kill: the data source about to be queued, the emitter still on it
    };
    static inline void (*s_stepHook)(StepPoint) = nullptr;

private:
    // Runs an operation on a resolved emitter under its mutex; false when the
    // handle does not resolve.
    template <class F> bool WithEmitter(EmitterHandle& handle, F&& operation);
    template <class F> bool WithData(DataHandle& handle, F&& operation);
    template <class F> void ForEachEmitterInGroups(uint32_t groupMask, F&& operation);
    void ReleaseData(DataObj* data);
    // Both made by the registered factories, or neither (false).
    bool CreateStreamAndDecoder(int streamType, void* streamParams, int decoderType, void* decoderParams,
                                StreamInterface*& stream, DecoderInterface*& decoder);
    EmitterHandle CreateEmitterOn(DataHandle& data, int priority, void* driverData, bool async);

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
