// The main loop: start-up, the intro videos, then one pass after the other
// (events; a frame and a swap while the window is active, a 100 ms sleep
// while it is not) until the platform asks the game to exit.
#pragma once

#include "app/shell/IEventsListener.h"

#include <unistd.h>

#include <functional>

class VideoPlayer;

class QNGame : public IEventsListener
{
public:
    static QNGame& instance();

    // Runs the game; returns the process's exit status once the exit
    // request has been handled, or 1 when start-up failed.
    int start();
    bool init();
    void playIntroVideo();
    void destroy();
    // One pass of the main loop; false once the game has shut down.
    bool runPass();

    void onFullScreen() override;
    void onMinimizedOrInvisible() override;
    void onScreenRotationChanged(int angle) override;
    void onExit() override;
    void onTouchPress(int touchId, int x, int y) override;
    void onTouchRelease(int touchId, int x, int y) override;
    void onTouchMove(int touchId, int x, int y) override;
    void onKey(int keyCode, bool pressed) override;
    void onCharacter(unsigned int codePoint) override;

    VideoPlayer* m_videoPlayer = nullptr;
    // How an idle pass waits (an inactive main-loop pass, a paused intro
    // video): 100 ms by default.
    std::function<void()> m_wait = [] { usleep(100000); };
    int m_isActive = 1;
    bool m_hasExited = false;
};

// The program's entry point, called by the launcher once it has chosen the
// platform backend and the working directory.
int NitrolaneMain();
