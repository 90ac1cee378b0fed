#include "game/sound/SoundManager.h"

#include "audio/engine/MeltoEngine.h"

namespace
{

constexpr std::uint32_t kAllGroups = 0xFFFFFFFFu;

} // namespace

void SoundManager::Init()
{
    GameTrace::Note("SoundManager::Init");
    melto::MeltoEngine::GetMeltoEngine()->Initialize();
}

void SoundManager::Shutdown()
{
    GameTrace::Note("SoundManager::Shutdown");
    melto::MeltoEngine::GetMeltoEngine()->Shutdown();
    melto::MeltoEngine::DestroyMeltoEngine();
}

void SoundManager::PauseAllSounds()
{
    GameTrace::Note("SoundManager::PauseAllSounds");
    if (m_pauseCount++ == 0)
        melto::MeltoEngine::GetMeltoEngine()->PauseAllEmitters(kAllGroups, 0.0f);
}

void SoundManager::ResumeAllSounds()
{
    GameTrace::Note("SoundManager::ResumeAllSounds");
    if (m_pauseCount == 0)
        return;
    if (--m_pauseCount == 0)
        melto::MeltoEngine::GetMeltoEngine()->ResumeAllEmitters(kAllGroups, 0.0f);
}

void SoundManager::SuspendEngine()
{
    GameTrace::Note("SoundManager::SuspendEngine");
    m_engineSuspended = true;
    melto::MeltoEngine::GetMeltoEngine()->SuspendEngine();
}

void SoundManager::ResumeEngine()
{
    GameTrace::Note("SoundManager::ResumeEngine");
    m_engineSuspended = false;
    melto::MeltoEngine::GetMeltoEngine()->ResumeEngine();
}

void SoundManager::StopAllSounds()
{
    GameTrace::Note("SoundManager::StopAllSounds");
    melto::MeltoEngine::GetMeltoEngine()->StopAllEmitters(kAllGroups, 0.0f);
}

void SoundManager::UnloadAllSounds()
{
    StopAllSounds();
}
