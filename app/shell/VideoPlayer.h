// Plays one video at a time full screen through the platform's media
// renderer, and tells its owner whether playback is still going by reading
// the renderer's published state.
#pragma once

#include "app/shell/IEventsListener.h"

#include "platform/mmr.h"

class VideoPlayer : public IEventsListener
{
public:
    VideoPlayer();
    ~VideoPlayer() override;

    void play(const char* path);
    bool isPlaying();
    int stop();
    void pause();
    void resume();

    void onFullScreen() override { resume(); }
    void onMinimizedOrInvisible() override { pause(); }
    void onScreenRotationChanged(int angle) override;
    // The exit request ends playback and stays with the player, so that its
    // owner shuts the game down instead of going on.
    void onExit() override;
    void onTouchRelease(int touchId, int x, int y) override;

    int m_videoIndex = 0;
    mmr_connection_t* m_connection = nullptr;
    bool m_inputAttached = false;
    mmr_context_t* m_context = nullptr;
    int m_videoOutput = -1;
    int m_audioOutput = -1;
    int m_stateFile = 0;
    int m_statusFile = 0;
    int m_position = 0;
    bool m_paused = false;
    char m_state[200] = {};
    char m_status[200] = {};
    bool m_skipped = false;
    bool m_exitRequested = false;

private:
    void logError();
};
