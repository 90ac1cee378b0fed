// What the game's subjects read and ask of the running application: its
// settings for the video driver and the texture names, the auto-start of a
// multiplayer game, the requests to pause, the version text, the collada
// factory and the platform's keyboard and radios. The composition root's
// Application (game/app/) is the one implementation; it registers itself here
// for its lifetime.
#pragma once

#include "game/base/CustomColladaFactory.h"

#include <string>

class Keyboard;

class AppHost
{
public:
    AppHost() = default;
    virtual ~AppHost() = default;
    AppHost(const AppHost&) = delete;
    AppHost& operator=(const AppHost&) = delete;

    // The running application, null outside one.
    static AppHost* Current() { return s_current; }

    // The platform keyboard, made on first use.
    virtual Keyboard* GetKeyboard() = 0;
    virtual bool IsWifiEnabled() = 0;
    bool IsBluetoothEnabled() const { return true; }
    bool IsBluetoothSupported() const { return false; }
    void ShowAlert(const char*, const char*, const char*) {}

    CustomColladaFactory m_colladaFactory;
    bool m_requestPauseMenu = false;
    bool m_requestGamePause = false;
    char m_version[16] = {};

    static int m_DriverType;
    static std::string m_TextureHashnamePattern;
    static std::string m_TextureHashnameSuffix;
    static bool m_TextureHashnameUpper;
    static bool m_CheckForMipmap;
    static bool m_autoStartGame;
    static bool m_autoStartGameStarted;
    static bool m_autoStartGameIsHost;
    static bool m_autoStartDontShowWIFIWarningMessage;
    // The room to join or host, at most 15 characters and the terminating zero.
    static char m_autoStartRoomName[16];

protected:
    // Called by the application's constructor and destructor.
    static void SetCurrent(AppHost* host) { s_current = host; }

private:
    static AppHost* s_current;
};
