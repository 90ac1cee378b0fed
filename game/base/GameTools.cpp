// The Game's small tools: the cars of the race, the time, menu scenes, the
// file system's folder and the entry points of input into the state stack.
#include "engine/device/IDevice.h"
#include "engine/io/IFileSystem.h"
#include "engine/video/IVideoDriver.h"
#include "game/base/Application.h"
#include "game/base/DeviceConfig.h"
#include "game/base/Game.h"
#include "game/level/BaseScene.h"
#include "game/states/BaseState.h"
#include "game/states/GamePages.h"
#include "game/states/MenuData.h"
#include "game/states/StateStack.h"
#include "game/traffic/TrafficManager.h"
#include "game/ui/MenuScene.h"
#include "game/ui/StringManager.h"

#include <cstring>

int Game::OnFlashEvent(ZavovoZO::Event& event)
{
    return GetStateStack()->HandleFlashEvent(event);
}

int Game::OnSetGameData(const char* name, flint::FlashFX::Data& data)
{
    return GetStateStack()->HandleSetGameData(name, data);
}

int Game::FromUIOrientToOrthoOrient(eInterfaceOrient orientation)
{
    switch (orientation)
    {
    case ORIENT_PORTRAIT_UPSIDE_DOWN:
        return travik::video::EO_180;
    case ORIENT_LANDSCAPE_LEFT:
        return travik::video::EO_270;
    case ORIENT_LANDSCAPE_RIGHT:
        return travik::video::EO_90;
    default:
        return travik::video::EO_0;
    }
}

void Game::OnOrientationChange(eInterfaceOrient orientation)
{
    m_interfaceOrient = orientation;
    travik::video::IVideoDriver* driver = m_device ? m_device->getVideoDriver() : nullptr;
    if (driver)
        driver->setOrientation(
            static_cast<travik::video::E_ORIENTATION>(FromUIOrientToOrthoOrient(orientation)));
}

int Game::GetPlayerCount() const
{
    return m_scene ? m_scene->GetCarCount() : 0;
}

// Disabled cars stay in the scene's count and keep their index, so this can be lower than
// GetPlayerCount; loop over indices with that one.
int Game::GetActivePlayersCount() const
{
    return m_scene ? m_scene->GetCarCount() - m_scene->GetDisabledCarCount() : 0;
}

RaceCar* Game::GetPlayer(int index) const
{
    return m_scene ? m_scene->GetCar(index) : nullptr;
}

int Game::GetTrafficCount()
{
    return GetTrafficMgr()->GetTrafficCount();
}

TrafficCar* Game::GetTrafficCar(int index)
{
    return GetTrafficMgr()->GetTrafficCar(index);
}

// The cast is unchecked, so slot 6 of the gameplay table must hold the track preview page or null.
// With null nothing is ended and the result is false.
bool Game::EndTrackPreview(bool skip)
{
    auto* preview = static_cast<GP_RaceTrackPreview*>(sMenuData::aGameplayInfoData[6]);
    return preview && preview->EndTrackPreview(skip);
}

const char* Game::GetRaceTypeString(int raceType)
{
    if (raceType < 0 || raceType > 9)
        return "";
    const StringManager* strings = StringManager::GetInstance();
    const char* text = strings ? strings->GetString((6 << 16) + 4 + raceType) : nullptr;
    return text ? text : "";
}

// Outside a race, or with no current state, the argument is ignored and the menu detail level
// alone decides. In a race the caller must ask for the detailed mesh and the gameplay level must
// be 3 as well.
bool Game::UseHiResCarMeshType(bool hiRes) const
{
    const BaseState* state = GetCurrentState();
    if (!state || !state->IsStateOfKind("GS_Race"))
        return DeviceConfig::s_MenuCarLOD == 3;
    return hiRes && DeviceConfig::s_GameplayCarLOD == 3;
}

int Game::GetCurrentSingleUserAction(eGamePadActions action) const
{
    // Bit 31 reads as a negative mask and is never active.
    for (int button = 31; button >= 0; --button)
        if (IsGamePadButtonActive(action, 1u << button, 0))
            return button;
    return -1;
}

// The old scene goes first, whatever the menu. For a race menu the method then returns with
// m_scene null, and the car getters report 0 or null until a scene is set. The menu row needs a
// non-null scene file, since strcmp reads it directly.
void Game::LoadScene()
{
    // The game's own scene manager, which keeps per-pass render lists to
    // clear here, comes with the track scene.
    FreeScene();
    const char* file = MenuRow(GetCurrentMenu()).sceneFile;
    // Races build their own scene.
    if (std::strcmp(file, TRACK_SCENE) == 0)
        return;
    auto* scene = new MenuScene(file);
    // Set before the camera is made, so code reached from SceneCreateCamera already finds the new
    // scene through the Game.
    m_scene = scene;
    scene->SceneCreateCamera();
}

void Game::FreeScene()
{
    if (!m_scene)
        return;
    delete m_scene;
    // The Game owns the scene. Clearing the pointer makes a second call harmless and lets the
    // getters see that no scene is left.
    m_scene = nullptr;
}

// Points the engine's file system back at the application's data folder, so relative file names
// resolve there again. If the device, its file system or the application is missing, the folder
// stays as it was.
void Game::FileSystemResetWorkingDirectory()
{
    travik::io::IFileSystem* files = m_device ? m_device->getFileSystem() : nullptr;
    if (const Application* app = GetApp(); files && app)
        files->changeWorkingDirectoryTo(app->m_dataPath.c_str());
}
