/*
 * Answers the cameras' questions by looking up the running game afresh on each call; nothing is
 * cached here, so a change of menu, state or track shows in the next answer. Small helpers find
 * the game, its current state and its current menu's row, and the methods build on them, peeking
 * at the other managers only once a game is known to exist. Where there is nothing to ask, a
 * method gives a neutral value or does nothing. The one instance is installed as the cameras'
 * default during static initialisation.
 */
#include "game/race/GameCameraWorld.h"

#include "game/base/Game.h"
#include "game/camera/Camera.h"
#include "game/career/PlayerProfile.h"
#include "game/camera/BaseScene.h"
#include "game/race/ScriptManager.h"
#include "game/sound/SoundManager.h"
#include "game/base/Accelerometer.h"
#include "game/front/BaseState.h"
#include "game/base/Gyroscope.h"
#include "game/front/MenuData.h"
#include "game/catalog/TrackManager.h"
#include "game/front/FlashDataBase.h"
#include "game/front/T_SWFManager.h"

namespace
{

Game* cameraGame()
{
    return Game::s_pInstance;
}

// Null both without a game and when the game has no current state, so callers need just one check.
BaseState* cameraState()
{
    const Game* game = cameraGame();
    return game ? game->GetCurrentState() : nullptr;
}

// Without a game the row of menu 0 stands in, so callers get a row to read either way.
const sMenuRow& cameraMenuRow()
{
    const Game* game = cameraGame();
    return MenuRow(game ? game->GetCurrentMenu() : 0);
}

// The device tilt calibration of the shared value table, degrees.
constexpr int TILT_CALIBRATION_SLOT = 54;

// Empty texts of the cut-scene stand for no name.
const char* nameOrNull(const std::string& text)
{
    // The pointer leads into the caller's own string: it holds only while that string lives
    // unchanged, and a temporary passed in would leave it dangling.
    return text.empty() ? nullptr : text.c_str();
}

} // namespace

GameCameraWorld& GameCameraWorld::Instance()
{
    // Built on the first call, so the static initialiser below can take its address without
    // depending on the order in which other files are initialised.
    static GameCameraWorld world;
    return world;
}

namespace
{
// Every program linking the game's race answers its cameras' game-wide
// questions from the game; cameras are made only once main runs.
const bool g_installed = (CameraWorld::SetDefault(&GameCameraWorld::Instance()), true);
} // namespace

int GameCameraWorld::GetRaceKind() const
{
    return cameraMenuRow().raceKind;
}

bool GameCameraWorld::IsRaceState() const
{
    const BaseState* state = cameraState();
    return state && state->IsStateOfKind("GS_Race");
}

int GameCameraWorld::GetControlTypeColumn() const
{
    Game* game = cameraGame();
    const PlayerProfile* profile = game ? game->GetCurrentProfile() : nullptr;
    const int type = profile ? profile->GetControlTypeUsed() : -1;
    // The range check keeps the table index within rows 0 to 3. A type of 3 reads the fourth row,
    // while 4, or the -1 of a missing profile, gives 0.
    return type >= 0 && type < 4 ? CAR_CONTROLS_TYPE[type][0] : 0;
}

bool GameCameraWorld::UsesGyroscope() const
{
    const Game* game = cameraGame();
    return game && game->m_useGyroscope;
}

float GameCameraWorld::GetGyroscopeAngle() const
{
    // The race tilt reads the third angle.
    const Gyroscope* gyroscope = cameraGame() ? Gyroscope::Peek() : nullptr;
    return gyroscope ? gyroscope->angles[2] : 0.0f;
}

travik::core::vector3df GameCameraWorld::GetAccelerometer() const
{
    const Accelerometer* reading = cameraGame() ? Accelerometer::Peek() : nullptr;
    return reading ? travik::core::vector3df(reading->x, reading->y, reading->z) : travik::core::vector3df();
}

float GameCameraWorld::GetTiltCalibration() const
{
    const FlashDataBase* table = cameraGame() ? FlashDataBase::Peek() : nullptr;
    return table ? static_cast<float>(table->ReadFromDBDouble(TILT_CALIBRATION_SLOT)) : 0.0f;
}

int GameCameraWorld::GetScreenOrientation() const
{
    const Game* game = cameraGame();
    return game ? static_cast<int>(game->m_interfaceOrient) : 0;
}

float GameCameraWorld::GetGameplayFarClip() const
{
    const Game* game = cameraGame();
    const TrackManager* tracks = game ? TrackManager::Peek() : nullptr;
    // A track manager is fetched only when there is a game, so the first test also guards the use
    // of the game in the second. A track index of -1 means no track, and the negative distance
    // reports that there is no far clip to use.
    if (!tracks || game->m_raceTrackIndex == -1)
        return -1.0f;
    return tracks->GetGameplayFarClip(game->m_raceTrackIndex);
}

FadeEffect* GameCameraWorld::GetFade()
{
    BaseState* state = cameraState();
    // The fade is a member of the state, so the pointer must not be kept past a change of state.
    return state ? &state->m_fade : nullptr;
}

int GameCameraWorld::GetMenuCameraRowIndex() const
{
    // Checks for the game first, because the row helper would otherwise answer with the camera of
    // menu 0.
    return cameraGame() ? cameraMenuRow().camInfo : 0;
}

void GameCameraWorld::PlayMenuSound(int id)
{
    if (SoundManager* sound = cameraGame() ? SoundManager::Peek() : nullptr)
        sound->Play2D(id, false, 0, false);
}

void GameCameraWorld::OnTransitionCamAnimBegin()
{
    const Game* game = cameraGame();
    if (!game)
        return;
    if (BaseScene* scene = game->GetScene())
        scene->OnTransitionCamAnimBegin();
    if (T_SWFManager* movies = T_SWFManager::Peek())
        movies->OnTransitionCamAnimBegin();
}

void GameCameraWorld::OnCamAnimEnd(bool transition)
{
    if (BaseState* state = cameraState())
        state->OnCamAnimEnd(transition);
}

// False leaves all four outputs untouched. True says only that a script manager was there: each
// name may still be null, and the animator is handed over unchecked, so the caller tests them.
bool GameCameraWorld::GetCutSceneCamera(const char*& node, const char*& anim, const char*& up,
                                        CustomAnimator*& animator)
{
    const ScriptManager* script = cameraGame() ? ScriptManager::Peek() : nullptr;
    if (!script)
        return false;
    node = nameOrNull(script->m_cutsceneCamera);
    anim = nameOrNull(script->m_cutsceneAnimation);
    up = nameOrNull(script->m_cutsceneTarget);
    animator = script->m_cutsceneAnimator;
    return true;
}
