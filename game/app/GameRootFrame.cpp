/*
 * Advances and draws one frame of the game, and answers which menu and state are current. The
 * update takes input first, then steps the state stack; the render draws the 3D scene between the
 * post effects' two calls and puts the states and printed text over it. Menu changes, touches and
 * pad actions are passed on to that same stack, so it alone decides what is on screen. The menu
 * queries work before the stack exists, and the race set-up fills the lap, life and target fields
 * for a race type.
 */
#include "engine/device/IDevice.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ISceneNode.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/IVideoDriver.h"
#include "game/app/Application.h"
#include "game/net/OnlineSession.h"
#include "game/base/DeviceConfig.h"
#include "game/app/GameRoot.h"
#include "game/base/GameFolders.h"
#include "game/base/IOManager.h"
#include "game/base/PrintScreen.h"
#include "game/career/EventManager.h"
#include "game/career/ProfileManager.h"
#include "game/fx/PostEffects.h"
#include "game/race/GS_Race.h"
#include "game/app/SampleRaceSession.h"
#include "game/sound/SoundManager.h"
#include "game/fx/CustomSceneManager.h"
#include "game/base/Accelerometer.h"
#include "game/front/MenuData.h"
#include "game/front/StateStack.h"
#include "game/ui/GS_MenuMain.h"
#include "game/front/T_SWFManager.h"

#include <cstdio>

// Switched together with DeviceConfig::s_useGarageReflection: the reflection is drawn only while
// both are true.
bool EnableMirroredCar = true;

namespace
{

constexpr std::uint32_t kBatchingOption = 0x100;

using travik::scene::ISceneNode;

// Every pass of every material of the database meshes below the node takes
// the front-face winding (0 counter-clockwise, 1 clockwise). The node list is
// kept from frame to frame.
void setFrontFace(ISceneNode* node, std::uint32_t winding)
{
    // Static, so the array's storage is reused; the node pointers left in it after the call may go
    // stale and must not be read before the next clear().
    static ISceneNode::NodeArray meshes;
    meshes.clear();
    node->getSceneNodesFromType(travik::scene::ESNT_DAE_MESH, meshes);
    for (ISceneNode* mesh : meshes)
    {
        for (std::uint32_t m = 0; m < mesh->getMaterialCount(); ++m)
        {
            const boost::intrusive_ptr<travik::video::CMaterial> material = mesh->getMaterial(m);
            const travik::video::CMaterialRenderer* renderer =
                material ? material->getMaterialRenderer().get() : nullptr;
            // A mesh may have a slot without a material, or a material without a renderer; such
            // slots are passed over.
            if (!renderer)
                continue;
            for (std::uint8_t t = 0; t < renderer->getTechniqueCount(); ++t)
            {
                for (std::uint8_t p = 0; p < renderer->getTechnique(t).PassCount; ++p)
                {
                    // A reference into the renderer, so the change outlasts this call and reaches
                    // whatever else draws with the same renderer. That is why the reflection sets
                    // the winding back before the scene itself is drawn.
                    travik::video::SRenderPass& pass = renderer->getPass(t, p);
                    // Passes that already have the winding are left alone, so they are not marked
                    // dirty for nothing.
                    if (pass.RenderState.FrontFace == winding)
                        continue;
                    pass.RenderState.FrontFace = winding & 1u;
                    pass.RenderStateDirty = 1;
                    pass.HashCodeDirty = 1;
                }
            }
        }
    }
}

// Mirrors every light below the root in the ground plane (y = 0). The node
// list is kept from frame to frame.
void invertLightsPos(ISceneNode* root)
{
    static ISceneNode::NodeArray lights;
    lights.clear();
    root->getSceneNodesFromType(travik::scene::ESNT_LIGHT, lights);
    for (ISceneNode* light : lights)
    {
        const travik::core::vector3df position = light->getPosition();
        // Negating y is its own inverse: a light at y = 5 goes to -5 on the first call and back to
        // 5 on the second. The reflection relies on this and calls the function once before and
        // once after its draw.
        light->setPosition(position.x, -position.y, position.z);
        light->updateAbsolutePosition(false);
    }
}

// The garage car drawn upside down below the floor, as its reflection, and
// every state it changes put back.
void drawGarageReflection(travik::scene::CSceneManager* scene, ISceneNode* car)
{
    // The closing steps write fixed values, winding 0 and scale (1, 1, 1), rather than saved ones.
    // The car must therefore come in with exactly these, or it leaves changed.
    ISceneNode* root = scene->getRootSceneNode();
    // The scale of -1 in y below turns every triangle's winding round. Without the matching front
    // face, culling would keep the inner sides of the body and drop the outer ones.
    setFrontFace(car, 1);
    car->setScale(travik::core::vector3df(1.0f, -1.0f, 1.0f));
    car->updateAbsolutePosition(true);
    // The lights go below the floor with the car, so the reflection is lit from the same side as
    // the car above it.
    if (root)
        invertLightsPos(root);
    scene->notifyVisibilityChanged();
    // The game's manager registers the scene's lights for the lone car too.
    if (auto* custom = dynamic_cast<CustomSceneManager*>(scene))
        custom->drawAll(car, false, true);
    else
        scene->drawAll(car);
    if (root)
        invertLightsPos(root);
    setFrontFace(car, 0);
    car->setScale(travik::core::vector3df(1.0f, 1.0f, 1.0f));
    car->updateAbsolutePosition(true);
    scene->notifyVisibilityChanged();
}

} // namespace

int GameRoot::GameUpdate(int dt)
{
    GameTrace::Note("Game::GameUpdate");
    // The real step is kept here and in m_time even while a pause is requested, when the state
    // stack is given 0.
    s_nTrueDT = dt;
    m_time += dt;
    travik::video::IVideoDriver* driver = m_device ? m_device->getVideoDriver() : nullptr;
    if (m_showFps && driver)
    {
        const std::uint32_t drawCalls = driver->getDrawCallCount();
        const std::uint32_t primitives = driver->getPrimitiveCountDrawn(0);
        char line[96];
        std::snprintf(line, sizeof line, "FPS: %d | DrawCalls3D: %d | Tris: %d", static_cast<int>(driver->getFPS()),
                      static_cast<int>(drawCalls), static_cast<int>(primitives));
        PrintScreen(line, 10, 10, FpsLineColor(drawCalls, primitives));
    }
    // A save that could not be written is told to the player for a while,
    // over whatever the game shows.
    if (ProfileManager* profiles = ProfileManager::Peek())
        if (const char* notice = profiles->SaveNotice(dt))
            PrintScreenNotice(notice, 10, NATIVE_SCREEN_HEIGHT - 40);
    // Input is handled before the state stack is stepped, so the states can react to it in the
    // same frame.
    ProcessMouseEvents();
    ProcessGamePads();
    OnlineSession::Get().Update();
    const Application* app = Application::s_pInstance;
    // With a pause menu requested the states are still updated, but with a step of 0, so they can
    // open the menu while their time stands still.
    const int result = GetStateStack()->UpdateStateStack(app && app->m_requestPauseMenu ? 0 : dt);
    if (SampleRaceDevelopment::Active())
        SampleRaceDevelopment::Frame(app && app->m_requestPauseMenu ? 0 : dt);
    GetSoundManager()->RandomMusicUpdate();
    return result;
}

bool GameRoot::GameRender()
{
    // Without a device or driver nothing is drawn and the result is false. Past this check there
    // is no early return, so each beginScene() meets its endScene(), whose result is returned.
    travik::video::IVideoDriver* driver = m_device ? m_device->getVideoDriver() : nullptr;
    if (!driver)
        return false;
    GameTrace::Note("Game::GameRender");
    driver->beginScene();
    driver->setOption(kBatchingOption, true);
    GetSWFMgr()->SWFRender(true);
    // PreDraw() and PostDraw() enclose the 3D drawing only; the states and the printed text come
    // after PostDraw() and stay outside the effects.
    if (m_postEffects)
        m_postEffects->PreDraw();
    BaseState* state = GetCurrentState();
    if (m_sceneManager && state && state->IsStateOfKind("GS_MenuMain"))
    {
        ISceneNode* car = static_cast<const GS_MenuMain*>(state)->GetGarageCarNode();
        auto* custom = dynamic_cast<CustomSceneManager*>(m_sceneManager);
        // The reflection goes first, so that the full scene drawn next, with the upright car,
        // comes over it.
        if (car && EnableMirroredCar && DeviceConfig::s_useGarageReflection)
            drawGarageReflection(m_sceneManager, car);
        // The menu's scene keeps the far range's depth, with or without a
        // garage car (and its reflection).
        if (custom)
            custom->drawAll(nullptr, true, false);
        else
            m_sceneManager->drawAll();
    }
    else if (m_sceneManager)
    {
        // The kind is tested before the cast. In any other state race is null and the scene is
        // drawn as usual.
        const GS_Race* race = state && state->IsStateOfKind("GS_Race") ? static_cast<const GS_Race*>(state) : nullptr;
        // A race still loading its track has no scene to show.
        if (!race || !race->IsLoading())
            m_sceneManager->drawAll();
    }
    if (m_postEffects)
        m_postEffects->PostDraw();
    GetStateStack()->RenderStateStack();
    PrintScreenDraw();
    return driver->endScene();
}

void GameRoot::SetCurrentMenu(int menu, bool force)
{
    // This comes before the tests below, so the marker is written even when the switch itself is
    // then refused.
    if (menu == MENU_SPLASH)
    {
        // Marks that the main menu was reached; a failure to write it is ignored.
        IOManager* io = GetIOManager();
        if (std::FILE* marker = io->open(m_gSavPath + "filek3_int", "wb"))
        {
            std::fputc(0, marker);
            io->close(marker);
        }
    }
    StateStack* stack = GetStateStack();
    // Asking for the menu already shown does nothing, even with force. A locked current menu can
    // be left only with force.
    if (menu == stack->GetCurrentMenu() || (!force && MenuRow(stack->GetCurrentMenu()).locked))
        return;
    stack->SetMenu(menu);
}

void GameRoot::CloseMenu(int menu)
{
    // MENU_NONE stands for the menu the current state names as its return menu; with no current
    // state it is passed on unchanged.
    BaseState* state = GetCurrentState();
    GetStateStack()->CloseToMenu(menu == MENU_NONE && state ? state->m_returnMenu : menu);
}

int GameRoot::GetCurrentMenu() const
{
    // Before the stack exists the answer is 0, so callers that look up MenuRow() then get the row
    // of menu 0.
    const StateStack* stack = StateStack::Peek();
    return stack ? stack->GetCurrentMenu() : 0;
}

BaseState* GameRoot::GetCurrentState() const
{
    const StateStack* stack = StateStack::Peek();
    return stack ? stack->StateCurrent() : nullptr;
}

bool GameRoot::IsInRaceMode() const
{
    return MenuRow(GetCurrentMenu()).raceKind == 2;
}

bool GameRoot::isGameplay() const
{
    const int menu = GetCurrentMenu();
    // Both ends count, so this rests on the order of the menu ids: one inserted between the two
    // becomes gameplay as well.
    return menu >= MENU_RACE_TRACK_PREVIEW && menu <= MENU_RACE_JUMP;
}

bool GameRoot::canChangeCamera() const
{
    // Indexed by the distance from MENU_RACE_NORMAL: distances 0, 3 and 4 allow the change, 1 and
    // 2 do not. The range test stands before the lookup to keep the index inside, so the ids from
    // MENU_RACE_NORMAL to MENU_RACE_JUMP may not grow past five without new entries here.
    static const bool allowed[5] = {true, false, false, true, true};
    const int menu = GetCurrentMenu();
    return menu >= MENU_RACE_NORMAL && menu <= MENU_RACE_JUMP && allowed[menu - MENU_RACE_NORMAL];
}

void GameRoot::Fade(int from, int to, int duration, bool force)
{
    BaseState* state = GetCurrentState();
    if (!state)
        return;
    const int fadeState = state->m_fade.m_state;
    // Unless forced, a new fade starts only from fade states 0 and 1; in the others the request is
    // dropped, not queued.
    if (!force && fadeState != 0 && fadeState != 1)
        return;
    state->m_fade.fade(from, to, duration, force);
}

bool GameRoot::OrientationLocked() const
{
    return DeviceConfig::s_DeviceType != 7 && m_orientationLocked;
}

void GameRoot::SetRaceType(eRaceType raceType, int careerEvent)
{
    // Defaults come first and each race type overrides what it needs. Last man standing, for
    // example, keeps the 3 laps even as a career event.
    m_raceType = raceType;
    m_laps = 3;
    m_playerSecondCounter = 5;
    m_opponentSecondCounter = 1;
    // A careerEvent of -1 means a race outside the career.
    m_isCareerEvent = careerEvent != -1;
    // Cleared so that a type without a takedown target or time limit does not inherit them from
    // the race before. The collector and drift targets are written only by their own cases.
    m_raceInfo.m_takedownTarget = 0;
    m_raceInfo.m_timeLimit = 0;
    const bool career = m_isCareerEvent;
    const EventManager* events = career ? GetEventMgr() : nullptr;
    // Outside the career this gives 0, so the cases ask for it only when career is true and
    // otherwise use their own numbers.
    const auto param = [&](int index) { return events ? events->GetEventParam(careerEvent, index) : 0; };
    const auto lives = [this](int player, int opponent)
    {
        m_playerLives = player;
        m_opponentLives = opponent;
    };
    switch (raceType)
    {
    case RACE_NORMAL:
        lives(1, 1);
        if (career)
            m_laps = param(1);
        SetNumberOfOpponents(5);
        break;
    case RACE_LAST_MAN_STANDING:
        lives(2, 2);
        SetNumberOfOpponents(5);
        break;
    case RACE_TIME_ATTACK:
        lives(1, 1);
        SetNumberOfOpponents(0);
        if (career)
        {
            m_laps = param(1);
            // Replaces the 0 opponents set above: a career time attack may have rivals, one
            // outside the career has none.
            SetNumberOfOpponents(param(2));
        }
        break;
    case RACE_DUEL:
        lives(1, 1);
        if (career)
            m_laps = param(1);
        SetNumberOfOpponents(1);
        break;
    case RACE_UNDER_PRESSURE:
        lives(0, 1);
        if (career)
        {
            m_laps = param(1);
            m_playerSecondCounter = param(2);
        }
        SetNumberOfOpponents(5);
        break;
    case RACE_BEAT_THEM_ALL:
        lives(1, 1);
        // Outside the career the goal is 3 takedowns within a limit of 180; an event brings both
        // numbers as its parameters 1 and 2.
        m_raceInfo.m_takedownTarget = career ? param(1) : 3;
        m_raceInfo.m_timeLimit = career ? param(2) : 180;
        SetNumberOfOpponents(5);
        break;
    case RACE_COLLECTOR:
        lives(1, 1);
        m_raceInfo.m_collectorTarget = career ? param(1) : 10;
        m_raceInfo.m_timeLimit = career ? param(2) : 210;
        SetNumberOfOpponents(5);
        break;
    case RACE_DRIFT:
        lives(1, 1);
        SetNumberOfOpponents(0);
        if (career)
        {
            m_laps = param(1);
            SetNumberOfOpponents(param(2));
            m_raceInfo.m_driftTarget = param(3);
            m_raceInfo.m_timeLimit = param(4);
        }
        else
        {
            m_laps = 1;
            m_raceInfo.m_driftTarget = 100;
            m_raceInfo.m_timeLimit = 180;
        }
        break;
    default:
        break;
    }
    // The launcher's development option "--laps".
    if (SampleRaceDevelopment::s_laps > 0)
        m_laps = SampleRaceDevelopment::s_laps;
    // Copied last, after the launcher's option, so both lap counts agree: an event of 2 laps
    // started with an option of 5 gives 5 in each.
    m_raceInfo.m_laps = m_laps;
}

int GameRoot::OnTouch(int type, int x, int y, int controllerID)
{
    return GetStateStack()->HandleTouch(type, x, y, controllerID);
}

int GameRoot::OnGamePadAction(eGamePadActions action, int pad)
{
    return GetStateStack()->HandleGamePadAction(action, pad);
}

void GameRoot::OnAcceleration(float x, float y, float z)
{
    GetAccelerometer()->moved(x, y, z);
}
