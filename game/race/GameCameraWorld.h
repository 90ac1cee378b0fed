// The camera's world as the game itself answers it: the menus' cameras use
// it, and every other camera world (the race's) asks it the game-wide
// questions it does not answer itself. It reads the current menu's row
// (race kind, camera row), the current state (its name, its fade, the end
// of a camera animation), the current scene and the movie manager (a
// transition begins), the script manager's cut-scene, the current track's
// far clip, the player's control type and the device's tilt. Without a
// game every answer is the neutral one of CameraWorld.
#pragma once

#include "game/camera/CameraWorld.h"

class GameCameraWorld : public CameraWorld
{
public:
    // The one instance, installed as CameraWorld::Default().
    static GameCameraWorld& Instance();

    int GetRaceKind() const override;
    bool IsRaceState() const override;
    int GetControlTypeColumn() const override;
    bool UsesGyroscope() const override;
    float GetGyroscopeAngle() const override;
    travik::core::vector3df GetAccelerometer() const override;
    float GetTiltCalibration() const override;
    int GetScreenOrientation() const override;
    float GetGameplayFarClip() const override;
    FadeEffect* GetFade() override;

    int GetMenuCameraRowIndex() const override;
    void PlayMenuSound(int id) override;
    void OnTransitionCamAnimBegin() override;
    void OnCamAnimEnd(bool transition) override;
    bool GetCutSceneCamera(const char*& node, const char*& anim, const char*& up, CustomAnimator*& animator) override;
};
