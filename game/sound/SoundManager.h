// The game's sound layer, in its first form: it starts, suspends, resumes and
// shuts down the audio engine, and counts pauses. The sound tables, music and
// engine sounds come with the sound layer.
#pragma once

#include "game/base/Singleton.h"

class SoundManager : public Singleton<SoundManager>
{
public:
    void Init();
    void Shutdown();
    // Counted: only the resume that matches the first pause restarts sounds.
    void PauseAllSounds();
    void ResumeAllSounds();
    void SuspendEngine();
    void ResumeEngine();
    void StopAllSounds();
    void UnloadAllSounds();
    void RandomMusicUpdate() {}

    int m_pauseCount = 0;
    bool m_engineSuspended = false;
};
