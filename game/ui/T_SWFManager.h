// The Flash movie manager, in its first form: it starts and stops the Flash
// runtime for the game's video driver. The six movie planes, their loading
// and drawing come with the menus.
#pragma once

#include "game/base/Singleton.h"

namespace flint
{
class as_value;
}

class T_SWFManager : public Singleton<T_SWFManager>
{
public:
    void SWFInit();
    void SWFUninit();
    void SWFRender(bool in3D);
    // Calls a method of a clip in the movie of a file; nothing while the
    // movie is not loaded (no movie is loaded yet).
    void SWFInvokeASCallback(int flashFile, const char* target, const char* method, const flint::as_value* args,
                             int count);

    bool m_initialized = false;
};
