/*
 * Drives one program state for whichever menu is current. The menu's table row decides the page,
 * movies and scene, and OnMenuReset swaps them together, either at creation or at the start of an
 * update once RESET_MENU is set. Each update then passes through scene, page, camera and movies,
 * while input reaches the scene or movies before the page. Static members of BaseScene record what
 * is loaded, and Load3D and Unload3D compare against them to skip needless work.
 */
#include "game/front/BaseState.h"

#include "engine/device/IDevice.h"
#include "engine/scene/CSceneManager.h"
#include "engine/video/IVideoDriver.h"
#include "game/base/Game.h"
#include "game/camera/Camera.h"
#include "game/camera/BaseScene.h"
#include "game/sound/SoundManager.h"
#include "game/front/MenuData.h"
#include "game/front/FlashDataBase.h"
#include "game/front/T_SWFManager.h"
#include "platform/hooks/AllocHooks.h"

#include <cstring>

namespace
{

Game* theGame()
{
    return Game::s_pInstance;
}

T_SWFManager* movies()
{
    return T_SWFManager::GetInstance();
}

bool sceneLoaded()
{
    return std::strcmp(BaseScene::m_currentScene, NO_LOADED_SCENE) != 0;
}

int currentMenu()
{
    // Without a game the menu falls back to 0, so the table lookups still get an index.
    const Game* game = theGame();
    return game ? game->GetCurrentMenu() : 0;
}

// The Tab key alone on pad 0.
constexpr std::uint32_t kTabButton = 0x800000u;

} // namespace

void BaseState::StateCreate()
{
    // With the page cleared first, OnMenuReset has no old page to close and treats any page it
    // finds as new, so that page gets its init call.
    m_page = nullptr;
    m_firstUpdate = true;
    m_resetFlags = 0;
    OnMenuReset(false);
}

void BaseState::StateDestroy(bool unload)
{
    if (m_page)
        m_page->ExecuteGPClose();
    if (unload)
        Unload3D();
}

void BaseState::StateResume()
{
    Load3D();
}

void BaseState::StateUpdate(int dt)
{
    // The first frame after creation may follow a long load: the scene and
    // the page advance by one millisecond.
    if (m_firstUpdate)
    {
        m_firstUpdate = false;
        dt = 1;
    }
    if (m_resetFlags & RESET_MENU)
    {
        // The bit is cleared before the reset runs, so a request raised during the reset survives
        // to the next update.
        m_resetFlags &= ~RESET_MENU;
        OnMenuReset(false);
    }
    Game* game = theGame();
    // Fetched only after the reset above, which may have freed or replaced the scene.
    BaseScene* scene = game ? game->GetScene() : nullptr;
    const bool available = Is3DAvailable();
    const bool active = available && scene && !scene->m_paused;
    // The fade and the movies run on the true frame time, so the one-millisecond first step does
    // not apply to them.
    if (GetUpdateFade())
        m_fade.update(static_cast<unsigned>(Game::s_nTrueDT));
    if (active)
        scene->ScenePreUpdate(dt);
    // A page of a 3D menu waits while its scene is paused or missing.
    if (m_page && (active || !available))
        m_page->ExecuteGPUpdate(dt);
    if (active)
    {
        scene->SceneUpdate(dt);
        if (m_page)
            m_page->ExecuteGPPostUpdateScene(dt);
        if (travik::scene::CSceneManager* manager = game->GetSceneManager())
            manager->update(static_cast<float>(dt), false);
        if (Camera* camera = game->GetCamera())
            camera->Camera_Update(dt);
        scene->SceneUpdateAudio(dt);
    }
    movies()->SWFUpdate(Game::s_nTrueDT);
}

void BaseState::StateRender()
{
    m_fade.render();
    movies()->SWFRender(false);
    if (m_page)
        m_page->ExecuteGPPostRender();
}

void BaseState::OnMenuReset(bool resumed)
{
    GP_Base* old = m_page;
    GP_Base* page = MenuPage(currentMenu());
    bool changed = false;
    bool forced = false;
    // Selecting the page that is already current neither closes nor starts it unless it asks for
    // that, yet the movies are reloaded in every case.
    if (page != old)
    {
        changed = true;
        if (old)
            old->ExecuteGPClose();
        m_page = page;
    }
    else if (old && old->ExecuteGPAllwaysReset())
    {
        changed = true;
        forced = true;
        old->ExecuteGPClose();
    }
    movies()->SWFUnLoad(false);
    movies()->SWFLoad();
    if (Is3DAvailable())
    {
        Load3D();
        movies()->On3DLoad();
        if (changed && m_page)
            m_page->ExecuteGPOn3DLoad();
        Game* game = theGame();
        if (BaseScene* scene = game ? game->GetScene() : nullptr)
            scene->SceneOnMenuReset(forced);
    }
    else
    {
        Unload3D();
    }
    if (!resumed)
        movies()->SWFManageFlashState(false, false);
    // Init comes last, when the page's movies and any scene have been through their loading steps;
    // a forced reset also ends here, after its close.
    if (changed && m_page)
        m_page->ExecuteGPInit();
}

void BaseState::OnCamAnimEnd(bool transition)
{
    if (transition)
    {
        movies()->OnTransitionCamAnimEnd();
        Game* game = theGame();
        if (BaseScene* scene = game ? game->GetScene() : nullptr)
            scene->OnTransitionCamAnimEnd();
    }
    if (m_page)
        m_page->ExecuteOnCamAnimEnd();
}

const char* BaseState::Get3DSceneFileName() const
{
    return MenuRow(currentMenu()).sceneFile;
}

const char* BaseState::GetParam() const
{
    return MenuRow(currentMenu()).param;
}

// Tells whether the current menu names a scene, not whether one is loaded.
bool BaseState::Is3DAvailable() const
{
    return std::strcmp(Get3DSceneFileName(), NO_LOADED_SCENE) != 0;
}

bool BaseState::Is3DNewScene() const
{
    if (std::strcmp(Get3DSceneFileName(), BaseScene::m_currentScene) != 0)
        return true;
    const Game* game = theGame();
    const int track = game ? game->m_raceTrackIndex : -1;
    // A track of -1 leaves the scene file to decide alone. With the same file and track 2 loaded,
    // an index of 3 gives true and an index of 2 gives false.
    return track != -1 && track != BaseScene::m_currentTrack;
}

void BaseState::Load3D()
{
    if (!Is3DAvailable() || !Is3DNewScene())
        return;
    Unload3D();
    if (Game* game = theGame())
        game->LoadScene();
    OnLoad3DScene();
}

void BaseState::Unload3D()
{
    if (!sceneLoaded())
        return;
    // The hook runs while the scene still exists, so an override can let go of what it holds
    // there.
    OnUnLoad3DScene();
    movies()->SWFRelease3DRenderTargets(true);
    Game* game = theGame();
    if (!game)
        return;
    game->FreeScene();
    travik::IDevice* device = game->GetDevice();
    // Follows FreeScene, so that resources only the scene was using can count as unused.
    if (travik::video::IVideoDriver* driver = device ? device->getVideoDriver() : nullptr)
        driver->removeUnused();
}

int BaseState::StateOnTouch(eTouchEvents type, int x, int y, int index)
{
    Game* game = theGame();
    if (BaseScene* scene = game ? game->GetScene() : nullptr; scene && sceneLoaded())
        scene->SceneOnTouch(type, x, y, index);
    movies()->SWFDispatchTouchEvent(type, x, y, index);
    if (m_page)
        m_page->ExecuteTouch(type, x, y, index);
    return 0;
}

int BaseState::StateOnGamePadAction(eGamePadActions action, int pad)
{
    if (action == GAMEPAD_PRESSED || action == GAMEPAD_RELEASED)
        movies()->SWFDispatchKeyEvent(action == GAMEPAD_PRESSED, pad);
    const Game* game = theGame();
    // The whole button mask must equal Tab, so Tab held with another button does not match. The
    // mask is read from pad 0 whichever pad sent the press.
    if (action == GAMEPAD_PRESSED && game && game->GetGamePadAction(GAMEPAD_PRESSED, 0) == kTabButton)
        ShowMemoryStats("Memory Stats");
    if (m_page)
        m_page->ExecuteGamePad(action, pad);
    return 0;
}

int BaseState::StateOnSetGameData(const char* name, flint::FlashFX::Data& data)
{
    if (name && std::strcmp(name, "buttonClick") == 0)
    {
        const std::string button = FlashDataBase::GetInstance()->ReadFromDBString(FDB_buttonClick);
        if (button == "mute_btn" || button == "btn_music")
        {
            SoundManager* sound = SoundManager::GetInstance();
            sound->SetMusicPlaying(!sound->IsMusicPlaying());
        }
    }
    // The page receives every name, including buttonClick and null, so an override must check it
    // before comparing.
    if (m_page)
        m_page->ExecuteSetGameData(name, data);
    return 0;
}

int BaseState::StateOnFlashEvent(ZavovoZO::Event& event)
{
    if (m_page)
        m_page->ExecuteFlashEvent(event);
    return 0;
}
