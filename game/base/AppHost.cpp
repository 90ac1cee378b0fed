/*
 * Holds the one copy of the application-wide settings and of the pointer to the running
 * application; upper-case texture names start on, the rest starts off, zero or empty.
 */
#include "game/base/AppHost.h"

AppHost* AppHost::s_current = nullptr;
int AppHost::m_DriverType = 0;
std::string AppHost::m_TextureHashnamePattern;
std::string AppHost::m_TextureHashnameSuffix;
bool AppHost::m_TextureHashnameUpper = true;
bool AppHost::m_CheckForMipmap = false;
bool AppHost::m_autoStartGame = false;
bool AppHost::m_autoStartGameStarted = false;
bool AppHost::m_autoStartGameIsHost = false;
bool AppHost::m_autoStartDontShowWIFIWarningMessage = false;
char AppHost::m_autoStartRoomName[16] = {};
