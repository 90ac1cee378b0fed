// The Flash movie manager: six players shown on six planes, and six
// render-target slots that hold the screen meshes of the menu scene showing
// a movie. For each menu it loads the movies that the menu's configuration
// row names (keeping those it names again), binds the movies shown in 3D to
// render targets, advances and draws them, routes touches and keys into
// them, sets their controller clips' states, and lets game code call their
// scripts by movie file id.
#pragma once

#include "flash/base/rt_string.h"
#include "flash/fx/menufx.h"
#include "game/base/Singleton.h"
#include "game/base/TouchScreen.h"
#include "game/front/FlashConfig.h"
#include "game/front/FlashFXHandler.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace flint
{
class as_value;
} // namespace flint

namespace travik::scene
{
class ISceneNode;
} // namespace travik::scene

namespace travik::video
{
class IRenderTarget;
class ITexture;
} // namespace travik::video

class T_SWFManager : public Singleton<T_SWFManager>
{
public:
    static constexpr int PLANES = 6;
    static constexpr int SLOTS = 6;
    static constexpr int TOUCHES = 4;

    // Maps a device touch onto the movie of a 3D screen: the movie pixel the
    // touch ray hits on the node's mesh, or a negative position on a miss.
    using TouchRay = void (*)(int plane, int flags, int& x, int& y, travik::scene::ISceneNode* node);

    T_SWFManager();
    ~T_SWFManager() override;

    void SWFInit();
    void SWFUninit();

    // Menu changes.
    void SWFUnLoad(bool all);
    void SWFLoad();
    void On3DLoad();
    void SWFSet3DRenderTargets();
    void SWFRelease3DRenderTargets(bool all);
    void SWFManageFlashState(bool cameraEnd, bool all);
    void OnTransitionCamAnimBegin() {}
    void OnTransitionCamAnimEnd();

    // Per frame.
    void SWFUpdate(int dt);
    void SWFRender(bool in3D);

    // Input.
    void SWFDispatchTouchEvent(int type, int x, int y, int index);
    void SWFDispatchKeyEvent(bool pressed, int unused);
    void SWFSetCursor(int plane, float x, float y, int event, int touch);
    bool SWFIsFlashClicked(int plane, int touch);
    void ClearTouch();

    // Lookups.
    FlashFXHandler* GetFx(int index) const;
    FlashFXHandler* GetFxByPlane(int plane) const;
    int GetFxIDByName(const char* name) const;
    bool SWFIsFlashLoaded(const char* name) const { return GetFxIDByName(name) != -1; }
    const char* SWFGetCurrentFlashFile(int plane) const;
    int GetPlaneByFlashFile(int flashFile) const;
    // The player of a movie file on a plane, hidden movies included, or null.
    FlashFXHandler* GetFxByByFlashFile(int flashFile) const;

    // Script calls.
    bool SWFInvokeASCallback(int flashFile, const char* target, const char* method, const flint::as_value* args,
                             int count);
    bool SWFSetFlashState(int flashFile, int controller, int state);
    bool SWFRefreshFlashData(int flashFile, int controller);
    void SWFSetBounds(FlashFXHandler* fx, int scaleMode);
    void SWFChangeLanguage(const char* language);

    // The configuration row of the menu being shown.
    static const sFlashConfig& CurrentConfig();

    std::int32_t m_planePlayer[PLANES];
    FlashFXHandler* m_players[PLANES] = {};
    std::int32_t m_planeSlot[PLANES];
    boost::intrusive_ptr<travik::video::IRenderTarget> m_slotTargets[SLOTS];
    travik::scene::ISceneNode* m_slotNodes[SLOTS] = {};
    boost::intrusive_ptr<travik::video::ITexture> m_slotTextures[SLOTS];
    // The texture a slot's screen had in its scene before the movie's went
    // on; released slots get it back, so that a screen without a movie shows
    // its own picture.
    boost::intrusive_ptr<travik::video::ITexture> m_slotSceneTextures[SLOTS];
    ZavovoZO::Cursor m_cursors[PLANES][TOUCHES];
    std::int32_t m_touchPositions[PLANES][TOUCHES][2] = {};
    std::uint8_t m_clicked[PLANES][TOUCHES] = {};
    bool m_pendingBinding = false;
    bool m_initialized = false;
    // The ray cast onto 3D screens in place of the ray-cast manager's;
    // tests may set one.
    TouchRay m_touchRay = nullptr;

private:
    // Puts a player on a plane with the row's fields.
    void placePlayer(int plane, int index, const sFlashConfig& config);
    // Unloads every movie and empties the planes.
    void unloadPlayers();

    bool m_changingLanguage = false;
};

// The Flash runtime's hooks into the game. Its messages are dropped.
void LogCallback(bool error, const char* text);
// The texture a movie asks for by name, or null: the high-resolution
// picture first ("_hires" before the extension; the loading picture in the
// language and device variant), then the name as asked.
void* SwfTextureLoader(const char* name, int width, int height);
// The configured value of a key (letter case ignored), else the default.
flint::rt_string GetConfigValue(const char* key, const char* defaultValue);
