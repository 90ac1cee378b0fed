// The audio engine's facade: one process-wide object that the game
// initialises once, suspends and resumes with its window, and destroys.
#pragma once

#include "audio/engine/Handle.h"
#include "audio/engine/MeltoEngineInternal.h"

#include <cstdint>

namespace melto
{

class MeltoThread;

class MeltoEngine
{
public:
    static MeltoEngine* GetMeltoEngine();
    static void DestroyMeltoEngine();
    // Whether Initialize starts the two update threads; tests switch them
    // off and drive the passes with UpdateThreaded or the engine internal.
    static void SetStartThreads(bool start);

    MeltoEngine();
    virtual ~MeltoEngine();
    MeltoEngine(const MeltoEngine&) = delete;
    MeltoEngine& operator=(const MeltoEngine&) = delete;

    virtual void Initialize();
    virtual void Shutdown();
    virtual void SuspendEngine();
    virtual void ResumeEngine();
    virtual bool IsEngineSuspended();

    int RegisterStreamType(StreamFactory factory);
    int RegisterDecoderType(DecoderFactory factory);

    void SetMasterGain(float gain, float fade);
    float GetMasterGain();
    void SetGroupGain(uint32_t mask, float gain, float fade);
    float GetGroupGain(int group);

    void SetOutputMode(MeltoOutputMode mode);
    int GetOutputMode();
    void SetSFXPresetActive(int preset, bool active, float fade);
    void SetDynamicBusRouting(char* routing);
    void SetStaticBusRouting(char* routing);
    void SetRoutingVolume(int, float) {}

    // The engine's own threads drive it: these do nothing.
    void Update(float) {}
    void UpdateSources() {}
    void UpdateEmitters(float) {}
    // Runs the sources pass and then the emitters pass on the caller's thread.
    void UpdateThreaded();

    void GetDebugInfo(DebugInfo& info);
    void PrintDebug();

    static MeltoEngine* s_meltoEngine;
    static MeltoEngineInternal* m_internal;

private:
    static void UpdateEmittersThreaded(void* facade, void*);
    static void UpdateSourcesThreaded(void* facade, void*);
    void RunEmittersPass();

    MeltoThread* m_emittersThread = nullptr;
    MeltoThread* m_sourcesThread = nullptr;
    double m_lastEmittersPassTime = 0.0;
    bool m_initialized = false;

    static bool s_startThreads;
};

// Allocation entries for C code inside the engine.
extern "C" void* MeltoAlloc_c(std::size_t size, const char* file, const char* function, int line);
extern "C" void MeltoFree_c(void* block);

} // namespace melto
