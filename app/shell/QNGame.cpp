/*
 * Runs the program from start to exit: init brings up screen, events and game, playIntroVideo
 * plays the two videos, then runPass repeats until m_hasExited is set. The event listener is the
 * video player during the intro and this object afterwards, which hands input on to AppTablet.
 * Window changes switch m_isActive, and an exit request tears everything down through destroy.
 */
#include "app/shell/QNGame.h"

#include "app/shell/AppTablet.h"
#include "app/shell/EventHandler.h"
#include "app/shell/Screen.h"
#include "app/shell/VideoPlayer.h"
#include "game/app/Application.h"

QNGame& QNGame::instance()
{
    static QNGame game;
    return game;
}

int NitrolaneMain()
{
    return QNGame::instance().start();
}

bool QNGame::init()
{
    m_hasExited = false;
    // The screen comes first because the event handler needs its context.
    if (!Screen::instance().init())
        return false;
    EventHandler::instance().init(Screen::instance().m_screenContext);
    // The program ends below when the game cannot start on its data: it
    // writes nothing before it knows.
    Application::s_writesOnlyWhenStartable = true;
    AppTablet::instance().onAppInit(1024, 600);
    Application::s_writesOnlyWhenStartable = false;
    if (Application::s_pInstance && Application::s_pInstance->m_dataMissing)
    {
        // Undoes the screen and event setup; start then returns 1.
        destroy();
        return false;
    }
    return true;
}

int QNGame::start()
{
    if (!init())
        return 1;
    playIntroVideo();
    // Set after the intro, which leaves the listener null. If the intro ended in an exit,
    // m_hasExited is already true and the first runPass ends the loop.
    EventHandler::instance().m_listener = this;
    while (runPass())
        continue;
    return 0;
}

bool QNGame::runPass()
{
    if (m_hasExited)
        return false;
    EventHandler::instance().handleEvents();
    // Checked again because an exit event just handled has destroyed the game and the screen that
    // the rest of the pass would use.
    if (m_hasExited)
        return false;
    if (!m_isActive)
    {
        // An inactive window waits here instead of updating and drawing; the next pass looks at
        // events again.
        m_wait();
        return true;
    }
    AppTablet::instance().onAppUpdate();
    Screen::instance().swapBuffers();
    return true;
}

void QNGame::playIntroVideo()
{
    Screen::instance().cleanScreenForVideo();
    VideoPlayer player;
    m_videoPlayer = &player;
    EventHandler& events = EventHandler::instance();
    events.m_listener = &player;
    // Plays index 0, the logo, then index 1, the intro; an exit request skips what is left.
    for (player.m_videoIndex = 0; player.m_videoIndex < 2 && !player.m_exitRequested; ++player.m_videoIndex)
    {
        player.play(AppTablet::instance().getVideoFileName(player.m_videoIndex));
        while (player.isPlaying())
        {
            events.handleEvents();
            // A paused video waits for the window to come back, as an
            // inactive main-loop pass does, instead of polling flat out.
            if (player.m_paused)
                m_wait();
        }
        player.stop();
    }
    // The player is a local object, so both pointers to it are cleared before it goes out of
    // scope.
    events.m_listener = nullptr;
    m_videoPlayer = nullptr;
    if (player.m_exitRequested)
        onExit();
}

void QNGame::destroy()
{
    // Without a listener the event loop stops. The game is then destroyed while the screen still
    // exists, and the screen goes last.
    EventHandler::instance().m_listener = nullptr;
    AppTablet::instance().onAppDestroy();
    EventHandler::instance().destroy();
    Screen::instance().destroy();
    m_hasExited = true;
}

void QNGame::onFullScreen()
{
    m_isActive = 1;
    // Only schedules the resume: the game continues through the countdown in
    // AppTablet::onAppUpdate, which runs in active passes.
    AppTablet::instance().onAppResume();
}

void QNGame::onMinimizedOrInvisible()
{
    m_isActive = 0;
    AppTablet::instance().onAppPause();
}

void QNGame::onScreenRotationChanged(int angle)
{
    screen_set_window_property_iv(Screen::instance().m_screenWindow, SCREEN_PROPERTY_ROTATION, &angle);
}

void QNGame::onExit()
{
    m_isActive = 0;
    destroy();
}

void QNGame::onTouchPress(int touchId, int x, int y)
{
    AppTablet::instance().onTouchPress(touchId, x, y);
}

void QNGame::onTouchRelease(int touchId, int x, int y)
{
    AppTablet::instance().onTouchRelease(touchId, x, y);
}

void QNGame::onTouchMove(int touchId, int x, int y)
{
    AppTablet::instance().onTouchMove(touchId, x, y);
}

void QNGame::onKey(int keyCode, bool pressed)
{
    AppTablet::instance().onKey(keyCode, pressed);
}

void QNGame::onCharacter(unsigned int codePoint)
{
    AppTablet::instance().onCharacter(codePoint);
}
