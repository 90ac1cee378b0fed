// A game state: a mode of the whole program (initial, main menu, race, video,
// and a plain state for the result and garage screens). One state serves
// many menus: the current menu's row gives it its page, its Flash movies and
// its 3D scene, and a change of menu within the state switches them at the
// state's next update. The defaults here run the scene, the camera, the page
// and the Flash planes in a fixed order and pass input to the scene and the
// movies before the page.
#pragma once

#include "flash/fx/flashfx.h"
#include "game/base/GamePadManager.h"
#include "game/base/TouchScreen.h"
#include "game/camera/FadeEffect.h"

#include <cstring>

class GS_Race;

// One screen's behaviour inside a state. Every hook does nothing by default.
class GP_Base
{
public:
    virtual ~GP_Base() = default;
    // True makes a page that is already current close and start again when
    // its menu is selected.
    virtual bool ExecuteGPAllwaysReset() { return false; }
    virtual void ExecuteGPOn3DLoad() {}
    virtual void ExecuteGPInit() {}
    virtual void ExecuteGPUpdate(int) {}
    virtual void ExecuteGPPostUpdateScene(int) {}
    virtual void ExecuteGPPostRender() {}
    virtual void ExecuteSetGameData(const char*, flint::FlashFX::Data&) {}
    virtual void ExecuteFlashEvent(ZavovoZO::Event&) {}
    virtual void ExecuteFlashEventRace(ZavovoZO::Event&, GS_Race*) {}
    virtual void ExecuteTouch(eTouchEvents, int, int, int) {}
    virtual void ExecuteTouchRace(eTouchEvents, int, int, GS_Race*) {}
    virtual void ExecuteGamePad(eGamePadActions, int) {}
    virtual void ExecuteOnCamAnimEnd() {}
    virtual void ExecuteGPClose() {}
};

class BaseState
{
public:
    virtual ~BaseState() = default;

    // States are told apart by this name.
    virtual const char* GetName() const { return "BaseState"; }
    virtual void StateCreate();
    // Closes the page; with unload true the 3D scene is freed as well.
    virtual void StateDestroy(bool unload);
    virtual void StatePause() {}
    virtual void StateResume();
    virtual void StateUpdate(int dt);
    virtual void StateRender();
    virtual bool DoAction(int) { return false; }
    virtual void OnLoad3DScene() {}
    virtual void OnUnLoad3DScene() {}
    // Switches to the current menu's page, movies and scene; resumed is true
    // when the stack popped back to this state.
    virtual void OnMenuReset(bool resumed);
    virtual void OnCamAnimEnd(bool transition);
    virtual const char* Get3DSceneFileName() const;
    virtual const char* GetParam() const;
    virtual bool Is3DAvailable() const;
    // True when the current menu's scene file, or the race's track, is not
    // the loaded one.
    virtual bool Is3DNewScene() const;
    virtual int StateOnTouch(eTouchEvents type, int x, int y, int index);
    virtual int StateOnGamePadAction(eGamePadActions action, int pad);
    virtual int StateOnSetGameData(const char* name, flint::FlashFX::Data& data);
    virtual int StateOnFlashEvent(ZavovoZO::Event& event);
    virtual bool GetUpdateFade() const { return true; }

    // Loads the current menu's scene unless it is the loaded one.
    void Load3D();
    void Unload3D();
    bool IsStateOfKind(const char* name) const { return name && std::strcmp(GetName(), name) == 0; }
    // The request to switch to the current menu at the next update.
    void RequestMenuReset() { m_resetFlags |= RESET_MENU; }
    GP_Base* GetPage() const { return m_page; }

    static constexpr int RESET_MENU = 1;

    FadeEffect m_fade;
    GP_Base* m_page = nullptr;
    int m_resetFlags = 0;
    bool m_firstUpdate = false;
    int m_returnMenu = 0;
};
