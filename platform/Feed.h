// The scripted event feed of the headless backend. The desktop backend fills
// the same queue from its window.
#pragma once

#include "platform/screen.h"

#include <string>

namespace nl::platform::feed
{

enum TouchKind
{
    TouchPress = SCREEN_EVENT_MTOUCH_TOUCH,
    TouchMove = SCREEN_EVENT_MTOUCH_MOVE,
    TouchRelease = SCREEN_EVENT_MTOUCH_RELEASE,
};

void touch(TouchKind kind, int touchId, int x, int y);
void windowState(int state); // 0 full screen, 1 thumbnail, 2 invisible
void exitRequest();
void keyboard(bool visible);
void localeChanged();
// A key or game-pad button, given as the engine's key code.
void key(int keyCode, bool pressed);
// A character the keyboard typed (a Unicode code point).
void character(unsigned int codePoint);

void setAccelerometerForces(double x, double y, double z);
void setNetworkAvailable(bool available);
void setLocale(const std::string& language, const std::string& country);

// Makes the media renderer play a file whose path ends with the given suffix:
// its published state reads "playing" for the given number of reads, then
// "stopped". Unscripted files stop at once (there is no decoder).
void scriptVideo(const std::string& pathSuffix, int playingReads);

} // namespace nl::platform::feed
