// The audio engine's facade: one process-wide object that the game
// initialises once, suspends and resumes with its window, and destroys.
#pragma once

#include "audio/engine/EmitterObj.h"
#include "audio/engine/Handle.h"
#include "audio/engine/MeltoEngineInternal.h"

#include <cstdint>

namespace melto
{

// A forward declaration is enough here, since the class only keeps pointers to its threads.
class MeltoThread;

// Forwards game calls to the engine internal and owns the two update threads. Calls that go
// through Do or Forward are wrapped in a lambda that runs only when the internal exists, so
// callers need no check of their own. The internal is a static member, shared by all instances;
// destroying one facade removes it for any other, so there should be one at a time.
class MeltoEngine
{
public:
    static MeltoEngine* GetMeltoEngine();
    // Deletes the facade and with it the threads and the internal. Pointers from earlier
    // GetMeltoEngine calls dangle afterwards.
    static void DestroyMeltoEngine();
    // Whether Initialize starts the two update threads; tests switch them
    // off and drive the passes with UpdateThreaded or the engine internal.
    static void SetStartThreads(bool start);

    // Public because MeltoNew has to reach it; callers are meant to go through GetMeltoEngine,
    // which keeps the one instance.
    MeltoEngine();
    virtual ~MeltoEngine();
    // The destructor deletes the threads and the internal, so a copy would delete them a second
    // time.
    MeltoEngine(const MeltoEngine&) = delete;
    MeltoEngine& operator=(const MeltoEngine&) = delete;

    // Has effect once per facade: it returns at once when already initialised or when there is no
    // internal.
    virtual void Initialize();
    // Ends the threads but keeps the internal, so forwarded calls still reach it until the facade
    // is destroyed.
    virtual void Shutdown();
    virtual void SuspendEngine();
    virtual void ResumeEngine();
    virtual bool IsEngineSuspended();

    // Both registrations give -1 when there is no internal.
    int RegisterStreamType(StreamFactory factory);
    int RegisterDecoderType(DecoderFactory factory);

    void SetMasterGain(float gain, float fade);
    float GetMasterGain();
    // The setter takes a mask and can address several groups, while the getter takes the number of
    // a single group; the two values are not interchangeable.
    void SetGroupGain(uint32_t mask, float gain, float fade);
    float GetGroupGain(int group);

    void SetOutputMode(MeltoOutputMode mode);
    int GetOutputMode();
    void SetSFXPresetActive(int preset, bool active, float fade);
    void SetDynamicBusRouting(char* routing);
    void SetStaticBusRouting(char* routing);
    // Accepted and ignored; no volume is stored.
    void SetRoutingVolume(int, float) {}

    // The engine's own threads drive it: these do nothing.
    void Update(float) {}
    void UpdateSources() {}
    void UpdateEmitters(float) {}
    // Runs the sources pass and then the emitters pass on the caller's thread.
    void UpdateThreaded();

    void GetDebugInfo(DebugInfo& info);
    void PrintDebug();

    // Data sources.
    DataHandle LoadDataSource(int streamType, void* streamParams, int decoderType, void* decoderParams,
                              int group)
    {
        // The lambda may capture the arguments by reference because Forward calls it before this
        // method returns. The neutral result is an empty handle with id -1 and no engine, so
        // copying or destroying it changes no reference count.
        return Forward(
            DataHandle(), [&](auto& e)
            { return e.LoadDataSource(streamType, streamParams, decoderType, decoderParams, group); });
    }
    DataHandle LoadDataSourceAsync(int streamType, void* streamParams, int decoderType, void* decoderParams,
                                   int group, int flags)
    {
        return Forward(DataHandle(),
                       [&](auto& e) {
                           return e.LoadDataSourceAsync(streamType, streamParams, decoderType, decoderParams,
                                                        group, flags);
                       });
    }
    DataHandle ConvertToRamBufferSource(DataHandle& h)
    {
        return Forward(DataHandle(), [&](auto& e) { return e.ConvertToRamBufferSource(h); });
    }
    DataHandle ConvertToRawSource(DataHandle& h)
    {
        return Forward(DataHandle(), [&](auto& e) { return e.ConvertToRawSource(h); });
    }
    void ReleaseDatasource(DataHandle& h)
    {
        Do([&](auto& e) { e.ReleaseDatasource(h); });
    }
    // Chosen over the handle overload by argument type: an integer releases by mask, a DataHandle
    // releases that one source.
    void ReleaseDatasource(uint32_t mask)
    {
        Do([&](auto& e) { e.ReleaseDatasource(mask); });
    }
    bool IsValid(DataHandle& h)
    {
        return Forward(false, [&](auto& e) { return e.IsValid(h); });
    }
    bool IsReady(DataHandle& h)
    {
        return Forward(false, [&](auto& e) { return e.IsReady(h); });
    }
    float GetDuration(DataHandle& h)
    {
        return Forward(0.0f, [&](auto& e) { return e.GetDuration(h); });
    }
    int GetUid(DataHandle& h)
    {
        // Without an internal the result is -1, not 0, so a uid of 0 stays distinguishable.
        return Forward(-1, [&](auto& e) { return e.GetUid(h); });
    }
    void SetUid(DataHandle& h, int uid)
    {
        Do([&](auto& e) { e.SetUid(h, uid); });
    }
    void SetPriorityBankId(DataHandle& h, int bank)
    {
        Do([&](auto& e) { e.SetPriorityBankId(h, bank); });
    }
    void SetUserData(DataHandle& h, DataHandleUserData d)
    {
        Do([&](auto& e) { e.SetUserData(h, d); });
    }
    int GetUserData(DataHandle& h)
    {
        return Forward(-1, [&](auto& e) { return e.GetUserData(h); });
    }
    int GetAllDataSources(DataHandle* handles, int count)
    {
        // The neutral 0 also tells the caller that nothing was written to the array.
        return Forward(0, [&](auto& e) { return e.GetAllDataSources(handles, count); });
    }
    int GetEmitterHandles(DataHandle& h, EmitterHandle* handles, int count)
    {
        return Forward(0, [&](auto& e) { return e.GetEmitterHandles(h, handles, count); });
    }

    // Emitters.
    EmitterHandle CreateEmitter(DataHandle& data, int priority, void* driverData)
    {
        // As with data sources, the neutral result is an empty handle. Empty handles share the id
        // -1 and so compare equal to each other.
        return Forward(EmitterHandle(), [&](auto& e) { return e.CreateEmitter(data, priority, driverData); });
    }
    EmitterHandle CreateEmitterAsync(DataHandle& data, int priority, void* driverData)
    {
        return Forward(EmitterHandle(),
                       [&](auto& e) { return e.CreateEmitterAsync(data, priority, driverData); });
    }
    // Play, Stop, Pause and Resume are requests. An emitter keeps the requested state beside its
    // current one and is driven towards it by the emitters pass, so passes must keep running, on
    // the engine's thread or through UpdateThreaded, for a request to be carried out.
    void Play(EmitterHandle& h, bool loop, float fade)
    {
        Do([&](auto& e) { e.Play(h, loop, fade); });
    }
    void Stop(EmitterHandle& h, float fade)
    {
        Do([&](auto& e) { e.Stop(h, fade); });
    }
    void Pause(EmitterHandle& h, float fade)
    {
        Do([&](auto& e) { e.Pause(h, fade); });
    }
    void Resume(EmitterHandle& h, float fade)
    {
        Do([&](auto& e) { e.Resume(h, fade); });
    }
    // The four calls for all emitters take a mask in place of a handle and otherwise mirror the
    // single-emitter requests above.
    void PlayAllEmitters(uint32_t mask, float fade)
    {
        Do([&](auto& e) { e.PlayAllEmitters(mask, fade); });
    }
    void StopAllEmitters(uint32_t mask, float fade)
    {
        Do([&](auto& e) { e.StopAllEmitters(mask, fade); });
    }
    void PauseAllEmitters(uint32_t mask, float fade)
    {
        Do([&](auto& e) { e.PauseAllEmitters(mask, fade); });
    }
    void ResumeAllEmitters(uint32_t mask, float fade)
    {
        Do([&](auto& e) { e.ResumeAllEmitters(mask, fade); });
    }
    void KillEmitter(EmitterHandle& h)
    {
        Do([&](auto& e) { e.KillEmitter(h); });
    }
    void SetGain(EmitterHandle& h, float gain, float ramp)
    {
        Do([&](auto& e) { e.SetGain(h, gain, ramp); });
    }
    float GetGain(EmitterHandle& h)
    {
        return Forward(0.0f, [&](auto& e) { return e.GetGain(h); });
    }
    void SetPitch(EmitterHandle& h, float pitch, float ramp)
    {
        Do([&](auto& e) { e.SetPitch(h, pitch, ramp); });
    }
    float GetPitch(EmitterHandle& h)
    {
        return Forward(0.0f, [&](auto& e) { return e.GetPitch(h); });
    }
    void SetLoop(EmitterHandle& h, bool loop)
    {
        Do([&](auto& e) { e.SetLoop(h, loop); });
    }
    void SetGroup(EmitterHandle& h, int group)
    {
        Do([&](auto& e) { e.SetGroup(h, group); });
    }
    int GetGroup(EmitterHandle& h)
    {
        return Forward(0, [&](auto& e) { return e.GetGroup(h); });
    }
    void SetPriority(EmitterHandle& h, int priority)
    {
        Do([&](auto& e) { e.SetPriority(h, priority); });
    }
    int GetPriority(EmitterHandle& h)
    {
        // The neutral result is minus 2 to the power of 30 and not 0, because 0 is the priority an
        // emitter has by default and could not be told apart from it.
        return Forward(-1073741824, [&](auto& e) { return e.GetPriority(h); });
    }
    void SetUserData(EmitterHandle& h, EmitterHandleUserData d)
    {
        Do([&](auto& e) { e.SetUserData(h, d); });
    }
    int GetUserData(EmitterHandle& h)
    {
        // The value -1 is also the user data an emitter starts with, so it does not by itself show
        // that the engine is absent.
        return Forward(-1, [&](auto& e) { return e.GetUserData(h); });
    }
    void SetAutoKillAfterDone(EmitterHandle& h, bool kill)
    {
        Do([&](auto& e) { e.SetAutoKillAfterDone(h, kill); });
    }
    int GetStatus(EmitterHandle& h)
    {
        // The neutral 0 equals EMITTER_STOPPED, in agreement with IsDone and IsPlaying below.
        return Forward(0, [&](auto& e) { return e.GetStatus(h); });
    }
    bool IsDone(EmitterHandle& h)
    {
        // Neutral is true here, unlike the other queries: code that waits for a sound to end would
        // otherwise wait forever once the engine is gone.
        return Forward(true, [&](auto& e) { return e.IsDone(h); });
    }
    bool IsPlaying(EmitterHandle& h)
    {
        return Forward(false, [&](auto& e) { return e.IsPlaying(h); });
    }
    bool IsAlive(EmitterHandle& h)
    {
        return Forward(false, [&](auto& e) { return e.IsAlive(h); });
    }
    bool IsReady(EmitterHandle& h)
    {
        return Forward(false, [&](auto& e) { return e.IsReady(h); });
    }
    bool IsValid(EmitterHandle& h)
    {
        return Forward(false, [&](auto& e) { return e.IsValid(h); });
    }
    DataHandle GetData(EmitterHandle& h)
    {
        return Forward(DataHandle(), [&](auto& e) { return e.GetData(h); });
    }
    int GetAllEmitters(EmitterHandle* handles, int count)
    {
        return Forward(0, [&](auto& e) { return e.GetAllEmitters(handles, count); });
    }
    void SetPlayCursor(EmitterHandle& h, float seconds)
    {
        Do([&](auto& e) { e.SetPlayCursor(h, seconds); });
    }
    float GetPlayCursor(EmitterHandle& h)
    {
        return Forward(0.0f, [&](auto& e) { return e.GetPlayCursor(h); });
    }
    // An emitter stores at most 33 characters of a state name, 34 bytes with the terminating NUL,
    // and turns down a longer one. This call has no result, so the caller has to keep to the limit
    // itself.
    void SetInteractiveMusicState(EmitterHandle& h, const char* state)
    {
        Do([&](auto& e) { e.SetInteractiveMusicState(h, state); });
    }
    void SetDSPEmitterParameter(EmitterHandle& h, int index, const char* value)
    {
        Do([&](auto& e) { e.SetDSPEmitterParameter(h, index, value); });
    }
    // State-change notifications are not delivered.
    void RegisterForEmitterStateChangeNotification(EmitterHandle&, void (*)(EmitterHandle&, int, void*),
                                                   void*)
    {
    }
    // Registering stores nothing, so there is nothing to undo.
    void UnregisterForEmitterStateChangeNotification(EmitterHandle&) {}

    bool SetPriorityBank(int bank, int minimumPriority, int capacity, int behavior)
    {
        // False is also the answer when there is no internal to hold the bank.
        return Forward(false,
                       [&](auto& e) { return e.SetPriorityBank(bank, minimumPriority, capacity, behavior); });
    }

    // 3D.
    void Set3DListenerPosition(float x, float y, float z)
    {
        Do([&](auto& e) { e.Set3DListenerPosition(x, y, z); });
    }
    void Set3DListenerVelocity(float x, float y, float z)
    {
        Do([&](auto& e) { e.Set3DListenerVelocity(x, y, z); });
    }
    void Set3DListenerOrientation(float fx, float fy, float fz, float ux, float uy, float uz)
    {
        Do([&](auto& e) { e.Set3DListenerOrientation(fx, fy, fz, ux, uy, uz); });
    }
    // The listener getters write through their pointers only if the internal exists. Without it
    // the caller's variables keep their old values, so initialise them before the call.
    void Get3DListenerPosition(float* x, float* y, float* z)
    {
        Do([&](auto& e) { e.Get3DListenerPosition(x, y, z); });
    }
    void Get3DListenerVelocity(float* x, float* y, float* z)
    {
        Do([&](auto& e) { e.Get3DListenerVelocity(x, y, z); });
    }
    void Get3DListenerOrientation(float* fx, float* fy, float* fz, float* ux, float* uy, float* uz)
    {
        Do([&](auto& e) { e.Get3DListenerOrientation(fx, fy, fz, ux, uy, uz); });
    }
    void Set3DGeneralParameteri(int index, int value)
    {
        Do([&](auto& e) { e.Set3DGeneralParameteri(index, value); });
    }
    void Set3DGeneralParameterf(int index, float value)
    {
        Do([&](auto& e) { e.Set3DGeneralParameterf(index, value); });
    }
    void Set3DGeneralParameter(const Melto3DGeneralParameters& p)
    {
        Do([&](auto& e) { e.Set3DGeneralParameter(p); });
    }
    void Get3DGeneralParameteri(int index, int* value)
    {
        Do([&](auto& e) { e.Get3DGeneralParameteri(index, value); });
    }
    void Get3DGeneralParameterf(int index, float* value)
    {
        Do([&](auto& e) { e.Get3DGeneralParameterf(index, value); });
    }
    void Get3DGeneralParameter(Melto3DGeneralParameters* p)
    {
        Do([&](auto& e) { e.Get3DGeneralParameter(p); });
    }
    void Set3DEmitterPosition(EmitterHandle& h, float x, float y, float z)
    {
        // Position, velocity and direction share one engine call and differ only in the index. The
        // three signatures are alike, so a wrong constant would compile and silently change
        // another vector.
        Do([&](auto& e) { e.Set3DEmitterVector(h, SOURCE_3D_POSITION, x, y, z); });
    }
    void Set3DEmitterVelocity(EmitterHandle& h, float x, float y, float z)
    {
        Do([&](auto& e) { e.Set3DEmitterVector(h, SOURCE_3D_VELOCITY, x, y, z); });
    }
    void Set3DEmitterDirection(EmitterHandle& h, float x, float y, float z)
    {
        Do([&](auto& e) { e.Set3DEmitterVector(h, SOURCE_3D_DIRECTION, x, y, z); });
    }
    void Get3DEmitterPosition(EmitterHandle& h, float* x, float* y, float* z)
    {
        // The getters must use the same index as their setters above. Without an internal x, y and
        // z are left unwritten.
        Do([&](auto& e) { e.Get3DEmitterVector(h, SOURCE_3D_POSITION, x, y, z); });
    }
    void Get3DEmitterVelocity(EmitterHandle& h, float* x, float* y, float* z)
    {
        Do([&](auto& e) { e.Get3DEmitterVector(h, SOURCE_3D_VELOCITY, x, y, z); });
    }
    void Get3DEmitterDirection(EmitterHandle& h, float* x, float* y, float* z)
    {
        Do([&](auto& e) { e.Get3DEmitterVector(h, SOURCE_3D_DIRECTION, x, y, z); });
    }
    void Set3DEmitterParameteri(EmitterHandle& h, int index, int value)
    {
        Do([&](auto& e) { e.Set3DEmitterParameteri(h, index, value); });
    }
    void Set3DEmitterParameterf(EmitterHandle& h, int index, float value)
    {
        Do([&](auto& e) { e.Set3DEmitterParameterf(h, index, value); });
    }
    // Takes the whole structure, so fields the caller leaves alone are passed with their defaults,
    // such as a reference distance of 1000 and a rolloff of 1. Use the indexed setters to change a
    // single value.
    void Set3DEmitterParameters(EmitterHandle& h, const Melto3DEmitterParameters& p)
    {
        Do([&](auto& e) { e.Set3DEmitterParameters(h, p); });
    }
    void Get3DEmitterParameteri(EmitterHandle& h, int index, int* value)
    {
        Do([&](auto& e) { e.Get3DEmitterParameteri(h, index, value); });
    }
    void Get3DEmitterParameterf(EmitterHandle& h, int index, float* value)
    {
        Do([&](auto& e) { e.Get3DEmitterParameterf(h, index, value); });
    }
    // Without an internal the structure is left as the caller filled it.
    void Get3DEmitterParameters(EmitterHandle& h, Melto3DEmitterParameters* p)
    {
        Do([&](auto& e) { e.Get3DEmitterParameters(h, p); });
    }

    // Set by GetMeltoEngine and reset by DestroyMeltoEngine; null before the first and after the
    // second.
    static MeltoEngine* s_meltoEngine;
    // Set by the constructor and nulled by the destructor. Static so that the sources thread's
    // callback can use it without an instance.
    static MeltoEngineInternal* m_internal;

private:
    // Without an engine internal, calls without a result do nothing and the
    // others give their neutral result.
    template <class F> void Do(F&& call)
    {
        // Tests the pointer at the time of the call and holds no lock, so the facade must not be
        // destroyed while another thread is inside one of these calls.
        if (m_internal)
            call(*m_internal);
    }
    // R is deduced from the neutral value, which therefore fixes the result type: 0.0f makes it
    // float, DataHandle() makes it a handle. Change a neutral value's type only together with the
    // method's return type.
    template <class R, class F> R Forward(R neutral, F&& call)
    {
        return m_internal ? call(*m_internal) : neutral;
    }

    // Thread entry points are static because MeltoThread takes a plain function; the facade comes
    // in as the first argument.
    static void UpdateEmittersThreaded(void* facade, void*);
    static void UpdateSourcesThreaded(void* facade, void*);
    void RunEmittersPass();

    // Both stay null when threads are switched off, and are null again after Shutdown.
    MeltoThread* m_emittersThread = nullptr;
    MeltoThread* m_sourcesThread = nullptr;
    // Start of the latest emitters pass, first set by Initialize. It has no lock, so emitters
    // passes must not run on two threads at once; call UpdateThreaded only with the engine's
    // threads switched off.
    double m_lastEmittersPassTime = 0.0;
    // Stays true after Shutdown, so calling Initialize again on the same facade does not restart
    // the threads.
    bool m_initialized = false;

    // Read only by Initialize, so it has to be set before that call; changing it later neither
    // starts nor stops a thread.
    static bool s_startThreads;
};

// Allocation entries for C code inside the engine.
extern "C" void* MeltoAlloc_c(std::size_t size, const char* file, const char* function, int line);
// Counterpart of MeltoAlloc_c: it hands the block to MeltoFree, so do not pass it memory from the
// C library's malloc.
extern "C" void MeltoFree_c(void* block);

} // namespace melto
