// The layer between the platform main loop and the platform-neutral
// Application: the data and save folders, the delayed resume, and the
// forwarding of touches, accelerometer readings, pause and destruction.
#pragma once

#include "game/base/GameFolders.h"

#include <cstddef>
#include <cstdio>
#include <string>

class AppTablet
{
public:
    static AppTablet& instance();
    AppTablet();
    virtual ~AppTablet() = default;

    void onAppInit(int width, int height);
    void onAppUpdate();
    void onAppPause();
    void onAppResume();
    void onAppDestroy();
    void onTouchPress(int touchId, int x, int y);
    void onTouchMove(int touchId, int x, int y);
    void onTouchRelease(int touchId, int x, int y);
    void onAccelerometer(double x, double y, double z);
    // A desktop key reaches the game as the engine's key event, through the
    // game's device and its receiver.
    void onKey(int keyCode, bool pressed);
    // A typed character reaches it as a key event of no key (code 0) that
    // carries the character.
    void onCharacter(unsigned int codePoint);
    const char* getVideoFileName(int index);
    FILE* customFopen(const char* path, const char* mode);

    std::string m_videoFileName;
};

extern int m_timerForResume;

// Write the folder followed by the name into the buffer, cut to its size and
// always terminated; return the full path's length, so a result of size or
// more tells the caller that the path did not fit.
int GetConfigFilePath(char* buffer, std::size_t size, const char* name);
int GetSaveFilePath(char* buffer, std::size_t size, const char* name);
int IsNetWorkEnable(int unused);
void openBrowser(const char* uri);
