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
    void SetMusicTrack(int id) { m_currentMusic = id; }
    void SetMusicPlaying(bool on) { m_musicOn = on; }
    bool IsMusicPlaying() const { return m_musicOn; }
    int GetCurrentMusic() const { return m_currentMusic; }

    int m_currentMusic = -1;
    bool m_musicOn = true;

    int m_pauseCount = 0;
    bool m_engineSuspended = false;
};
