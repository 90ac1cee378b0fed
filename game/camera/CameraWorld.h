// What the cameras read of the race around them. The race cars and traffic
// cars are reached through ICameraCar, the few race-wide values through
// CameraWorld; a race hands its own world to the scene's camera, and without
// one the camera uses the game's own world (the menus'), which sees no car.
#pragma once

#include "engine/core/math/quaternion.h"
#include "engine/core/math/vector3d.h"

class FadeEffect;
class GamePadManager;

// What a car's physics asks of the race camera's springs: impacts and the
// braking and acceleration pitches go to the distance spring's speed (the
// pitches times the camera's braking and acceleration scales), side impacts
// to the lateral spring's (times its scale), and the vertical kick from the
// ground's rise and fall adds to the height spring's speed (times the follow
// scale) or, after a landing (landed set), sets it (times the landing scale).
struct CameraJolts
{
    float impact = 0;
    float brakePitch = 0;
    float accelPitch = 0;
    float sideImpact = 0;
    float vertical = 0;
    bool landed = false;
};

// One car as the race, crash and look-at cameras follow it.
class ICameraCar
{
public:
    virtual ~ICameraCar() = default;

    virtual travik::core::vector3df GetPosition() const = 0;
    // The body's orientation as a unit quaternion; local z is forward.
    virtual travik::core::quaternion GetRotationReal() const = 0;
    // A local direction in world space.
    virtual travik::core::vector3df GetLocalToWorldVec(const travik::core::vector3df& v) const = 0;
    // Signed speed, negative while reversing.
    virtual float GetCurrentSpeed() const = 0;
    // Local velocity: lateral (x) and longitudinal (z) components.
    virtual float GetLateralVelocity() const { return 0.0f; }
    virtual float GetLongitudinalVelocity() const { return 0.0f; }
    // Degrees; 0 when not drifting.
    virtual float GetDriftAngle() const { return 0.0f; }
    // Heading about the vertical axis, degrees.
    virtual float GetHeading() const { return 0.0f; }
    virtual float GetSteeringAngle() const { return 0.0f; }
    virtual float GetSteeringAngleRatio() const { return 0.0f; }
    virtual float GetSpeedReference() const { return 1.0f; }

    virtual bool IsNitroBoosting() const { return false; }
    virtual int GetNitroLevel() const { return 0; }
    virtual unsigned GetNitroTime() const { return 0; }
    // The camera keeps its nitro offset while this flag runs; its timer is
    // counted down by the camera.
    bool m_postNitroCamera = false;
    int m_postNitroCameraTimer = 0;

    virtual void SetVisible(bool) {}

    // The kicks the car's physics gave the race camera's springs since the
    // last call, taken once (false when the car gives none).
    virtual bool TakeCameraJolts(CameraJolts&) { return false; }

    // Navigation: current line and point, signed distance to the line.
    virtual int GetNavLine() const { return 0; }
    virtual int GetNavPoint() const { return 0; }
    virtual float GetDistanceToNavLine() const { return 0.0f; }
    // World positions of the focus node and of the scene node.
    virtual travik::core::vector3df GetFocusPosition() const { return GetPosition(); }
    virtual travik::core::vector3df GetNodePosition() const { return GetPosition(); }
};

class CustomAnimator;

class CameraWorld
{
public:
    virtual ~CameraWorld() = default;

    // Race car index (or traffic car index); null when there is none.
    virtual ICameraCar* GetCar(int, bool) { return nullptr; }
    // First column of the current menu's row: 1 no speed effects, 2 tilt steering.
    virtual int GetRaceKind() const { return 0; }
    // The current game state is the race ("GS_Race").
    virtual bool IsRaceState() const { return false; }
    // First column of the player's car control type.
    virtual int GetControlTypeColumn() const { return 0; }
    virtual bool UsesGyroscope() const { return false; }
    // Radians.
    virtual float GetGyroscopeAngle() const { return 0.0f; }
    virtual travik::core::vector3df GetAccelerometer() const { return {}; }
    // Degrees, slot 54 of the shared value table.
    virtual float GetTiltCalibration() const { return 0.0f; }
    virtual int GetScreenOrientation() const { return 0; }
    // With the gyroscope look on: the change of the gyroscope's first and
    // second angles (radians) since the previous sample; false when off.
    virtual bool GetGyroscopeLookChange(float&, float&) { return false; }
    // The current track's gameplay far clip, or a negative value without a track.
    virtual float GetGameplayFarClip() const { return -1.0f; }
    // The current game state's screen fade.
    virtual FadeEffect* GetFade() { return nullptr; }
    // The game pad of the free cameras: the game's.
    virtual const GamePadManager* GetGamePad() const;

    // The game-wide questions below are the same for every world: a world
    // that does not answer one itself asks the game's (Default()).
    // The current menu's camera row index in the menu camera table (0 or
    // below: none).
    virtual int GetMenuCameraRowIndex() const { return IsGameWorld() ? 0 : Default().GetMenuCameraRowIndex(); }
    // A menu sound played flat (the transition whooshes).
    virtual void PlayMenuSound(int id)
    {
        if (!IsGameWorld())
            Default().PlayMenuSound(id);
    }
    // A transition animation starts: the scene and the movie manager hear of it.
    virtual void OnTransitionCamAnimBegin()
    {
        if (!IsGameWorld())
            Default().OnTransitionCamAnimBegin();
    }
    // The animated camera's animation ended; transition tells a transition
    // row. The current game state hears of it.
    virtual void OnCamAnimEnd(bool transition)
    {
        if (!IsGameWorld())
            Default().OnCamAnimEnd(transition);
    }
    // The script manager's current cut-scene: its camera-node, animation and
    // up-node names (empty texts as null) and its animator (null when none);
    // false when there is no cut-scene.
    virtual bool GetCutSceneCamera(const char*& node, const char*& anim, const char*& up, CustomAnimator*& animator)
    {
        return !IsGameWorld() && Default().GetCutSceneCamera(node, anim, up, animator);
    }

    // The world a camera without its own uses: the game's own (the menus'),
    // answering from the current game, its menu, state, scene and script
    // manager, and neutrally without a game (GameCameraWorld in game/race,
    // which installs itself with SetDefault when the program starts); a
    // neutral world until one is installed.
    static CameraWorld& Default();
    static void SetDefault(CameraWorld* world);
    bool IsGameWorld() const { return this == &Default(); }
};
