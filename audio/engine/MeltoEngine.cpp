/*
 * Creates and drives the audio engine behind a facade object. The facade fetches the engine
 * internal when constructed; Initialize then prepares it, registers the built-in stream and
 * decoder factories and, unless switched off, starts two threads. One thread updates the sources,
 * the other updates the emitters with the time since the previous emitters pass. UpdateThreaded
 * runs the same two passes on the calling thread instead. The remaining engine calls go on to the
 * internal or its driver, and those with a result fall back to a fixed one when there is no
 * internal.
 */
#include "audio/engine/MeltoEngine.h"

#include "audio/engine/MeltoThread.h"
#include "audio/engine/MeltoTime.h"

namespace melto
{

MeltoEngine* MeltoEngine::s_meltoEngine = nullptr;
MeltoEngineInternal* MeltoEngine::m_internal = nullptr;
bool MeltoEngine::s_startThreads = true;

MeltoEngine* MeltoEngine::GetMeltoEngine()
{
    if (!s_meltoEngine)
        s_meltoEngine = MeltoNew<MeltoEngine>();
    return s_meltoEngine;
}

void MeltoEngine::DestroyMeltoEngine()
{
    MeltoDelete(s_meltoEngine);
    // Cleared so that a later GetMeltoEngine makes a new facade.
    s_meltoEngine = nullptr;
}

void MeltoEngine::SetStartThreads(bool start)
{
    s_startThreads = start;
}

MeltoEngine::MeltoEngine()
{
    m_internal = MeltoEngineInternal::GetMeltoEngineInternal();
}

MeltoEngine::~MeltoEngine()
{
    // The thread callbacks use m_internal, so the threads have to go first. Inside a destructor
    // this virtual call runs this class's Shutdown, not an override.
    Shutdown();
    MeltoDelete(m_internal);
    m_internal = nullptr;
}

void MeltoEngine::Initialize()
{
    // A repeated call would register the factories again and overwrite the thread pointers.
    if (!m_internal || m_initialized)
        return;
    m_initialized = true;
    m_internal->Initialize();
    for (int type = 0; type < kBuiltInStreamTypes; ++type)
        m_internal->RegisterStreamType(BuiltInStreamFactory(type));
    for (int type = 0; type < kBuiltInDecoderTypes; ++type)
        m_internal->RegisterDecoderType(BuiltInDecoderFactory(type));
    // Decoder type 5 exists and loads nothing.
    m_internal->RegisterDecoderType(nullptr);
    // The emitters thread reads and advances it from its first pass on.
    m_lastEmittersPassTime = _GetTime();
    // Comes last, so that the first passes find the factories registered and the pass time set.
    if (s_startThreads)
    {
        m_emittersThread = MeltoNew<MeltoThread>(&MeltoEngine::UpdateEmittersThreaded, this, nullptr,
                                                 "MeltoEngine::UpdateEmitters");
        m_sourcesThread = MeltoNew<MeltoThread>(&MeltoEngine::UpdateSourcesThreaded, this, nullptr,
                                                "MeltoEngine::UpdateSources");
    }
}

void MeltoEngine::Shutdown()
{
    MeltoDelete(m_emittersThread);
    // Nulled because the destructor calls Shutdown again and must not delete the same thread
    // twice.
    m_emittersThread = nullptr;
    MeltoDelete(m_sourcesThread);
    m_sourcesThread = nullptr;
}

void MeltoEngine::SuspendEngine()
{
    if (m_internal)
        m_internal->Suspend();
}

void MeltoEngine::ResumeEngine()
{
    if (m_internal)
        m_internal->Resume();
}

bool MeltoEngine::IsEngineSuspended()
{
    // Without an internal the engine counts as suspended.
    return !m_internal || m_internal->IsSuspended();
}

int MeltoEngine::RegisterStreamType(StreamFactory factory)
{
    return m_internal ? m_internal->RegisterStreamType(factory) : -1;
}

int MeltoEngine::RegisterDecoderType(DecoderFactory factory)
{
    return m_internal ? m_internal->RegisterDecoderType(factory) : -1;
}

void MeltoEngine::SetMasterGain(float gain, float fade)
{
    if (m_internal)
        m_internal->SetMasterGain(gain, fade);
}

float MeltoEngine::GetMasterGain()
{
    return m_internal ? m_internal->GetMasterGain() : 0.0f;
}

void MeltoEngine::SetGroupGain(uint32_t mask, float gain, float fade)
{
    if (m_internal)
        m_internal->SetGroupGain(mask, gain, fade);
}

float MeltoEngine::GetGroupGain(int group)
{
    return m_internal ? m_internal->GetGroupGain(group) : 0.0f;
}

void MeltoEngine::SetOutputMode(MeltoOutputMode mode)
{
    if (m_internal && m_internal->GetDriver())
        m_internal->GetDriver()->SetOutputMode(mode);
}

int MeltoEngine::GetOutputMode()
{
    if (!m_internal || !m_internal->GetDriver())
        return -1;
    return m_internal->GetDriver()->GetOutputMode();
}

void MeltoEngine::SetSFXPresetActive(int preset, bool active, float fade)
{
    if (!m_internal)
        return;
    // The driver is fetched, tested and called under one hold of the engine mutex, so code that
    // takes the same mutex cannot replace it in between.
    MutexLock lock(m_internal->m_engineMutex);
    if (m_internal->GetDriver())
        m_internal->GetDriver()->SetSFXPresetActive(preset, active, fade);
}

void MeltoEngine::SetDynamicBusRouting(char* routing)
{
    if (!m_internal)
        return;
    MutexLock lock(m_internal->m_engineMutex);
    if (m_internal->GetDriver())
        m_internal->GetDriver()->SetDynamicBusRouting(routing);
}

void MeltoEngine::SetStaticBusRouting(char* routing)
{
    if (!m_internal)
        return;
    MutexLock lock(m_internal->m_engineMutex);
    if (m_internal->GetDriver())
        m_internal->GetDriver()->SetStaticBusRouting(routing);
}

void MeltoEngine::UpdateThreaded()
{
    if (!m_internal)
        return;
    m_internal->UpdateSources();
    RunEmittersPass();
}

void MeltoEngine::RunEmittersPass()
{
    if (!m_internal)
        return;
    const double now = _GetTime();
    const double dt = GetTimeDT(m_lastEmittersPassTime, now);
    // The next step is measured from the start of this pass, so the time the update itself takes
    // is included in it.
    m_lastEmittersPassTime = now;
    m_internal->UpdateEmitters(static_cast<float>(dt));
}

void MeltoEngine::UpdateEmittersThreaded(void* facade, void*)
{
    // The emitters pass needs the instance for its last pass time; the sources pass below gets by
    // with the static internal and ignores its arguments.
    static_cast<MeltoEngine*>(facade)->RunEmittersPass();
}

void MeltoEngine::UpdateSourcesThreaded(void*, void*)
{
    if (m_internal)
        m_internal->UpdateSources();
}

void MeltoEngine::GetDebugInfo(DebugInfo& info)
{
    if (m_internal)
        m_internal->GetDebugInfo(info);
}

void MeltoEngine::PrintDebug()
{
    if (m_internal)
        m_internal->PrintDebug();
}

extern "C" void* MeltoAlloc_c(std::size_t size, const char* file, const char* function, int line)
{
    // The C entry has no parameter for a memory hint, so it passes the neutral one.
    return MeltoAlloc(size, MELTO_MEM_HINT_NONE, file, function, line);
}

extern "C" void MeltoFree_c(void* block)
{
    MeltoFree(block);
}

} // namespace melto
