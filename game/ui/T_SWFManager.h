// The Flash movie manager, in its first form: it starts and stops the Flash
// runtime for the game's video driver. The six movie planes, their loading
// and drawing come with the menus.
#pragma once

#include "flash/base/rt_string.h"
#include "game/base/Singleton.h"

namespace flint
{
class as_value;
class FlashFX;
} // namespace flint

class T_SWFManager : public Singleton<T_SWFManager>
{
public:
    void SWFInit();
    void SWFUninit();
    void SWFRender(bool in3D);
    // The movie planes of the menus, in their first form: each call is noted
    // for the game's trace. Loading shows the loading screen while it works.
    void SWFUnLoad(bool all);
    void SWFLoad();
    void On3DLoad();
    void SWFRelease3DRenderTargets(bool all);
    void SWFManageFlashState(bool, bool);
    void SWFUpdate(int dt);
    void SWFDispatchTouchEvent(int type, int x, int y, int index);
    void SWFDispatchKeyEvent(bool pressed, int pad);
    void OnTransitionCamAnimEnd();
    // Calls a method of a clip in the movie of a file; nothing while the
    // movie is not loaded (no movie is loaded yet).
    void SWFInvokeASCallback(int flashFile, const char* target, const char* method, const flint::as_value* args,
                             int count);

    // The player that shows a movie file, or null. The planes that load and
    // show the movies come with the menus; until then m_planes holds, by
    // file, the players given to it.
    flint::FlashFX* GetFxByByFlashFile(int flashFile) const
    {
        return flashFile >= 0 && flashFile < FLASH_FILE_COUNT ? m_planes[flashFile] : nullptr;
    }

    static constexpr int FLASH_FILE_COUNT = 64;
    bool m_initialized = false;
    flint::FlashFX* m_planes[FLASH_FILE_COUNT] = {};
};

// The Flash runtime's hooks into the game. Its messages are dropped.
void LogCallback(bool error, const char* text);
// The texture a movie asks for by name, or null: the high-resolution
// picture first ("_hires" before the extension; the loading picture in the
// language and device variant), then the name as asked.
void* SwfTextureLoader(const char* name, int width, int height);
// The configured value of a key (letter case ignored), else the default.
flint::rt_string GetConfigValue(const char* key, const char* defaultValue);
