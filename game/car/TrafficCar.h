// A traffic car: a civilian vehicle of the traffic catalogue that drives a
// traffic lane with simple steering, at a speed set by the player's heading
// and by the traffic ahead on its lane; it plays a pass-by sound when the
// player rushes past, swerves when a race car hits it, is taken down by a
// second hit (or a wall while swerving) and asks to be removed once wrecked,
// at the end of a one-way lane out of sight, or off the ground. The traffic
// manager owns the cars, places them with Respawn and removes them.
#pragma once

#include "game/car/LogicCar.h"

#include <memory>

class CustomAnimator;

class TrafficCar : public LogicCar
{
public:
    static constexpr int MODEL_FORKLIFT = 0;
    static constexpr float DEFAULT_SPEED = 120.0f;
    static constexpr int PASSBY_INTERVAL = 5000;  // ms
    static constexpr int SWERVE_TIME = 675;       // ms
    static constexpr int SWERVE_TAKEDOWN = 275;   // ms left below which a hit wrecks
    static constexpr int WALL_GRACE_TIME = 3500;  // ms after activation with walls on
    static constexpr int SOUND_PASSBY_LEFT = 60;  // + 0..3
    static constexpr int SOUND_PASSBY_RIGHT = 64; // + 0..4

    // model: 0..8 in traffic-pack order; the car starts inactive.
    TrafficCar(int model, CarRaceWorld* scene, int index, eControlType control = CONTROL_TYPE_AI);
    ~TrafficCar() override;

    void TrafficReset();
    void SetActive(bool active) override;
    // Places the car on a lane at a position, heading along the lane.
    void Respawn(bool reverse, bool despawnAtEnd, int line, int point, travik::core::vector3df position);
    // The speed the car aims for: forward says which way the lane's
    // distance is counted, distanceLeft is this car's distance to the lane
    // end in units.
    float GetMaxSpeed(bool forward, float distanceLeft) const;
    void UpdateHonk(LogicCar* player);
    void CollidedWithRaceCar(LogicCar* other) override;
    void TakeDown();
    bool DoCollisions() const override;
    void ManageCollisions(int dt) override;
    void UpdateCar(int dt) override;
    void UpdateCarReplay(int dt) override;
    void UpdateEffects(int dt);
    bool IsViewable() const;
    bool ShouldRemove() const { return m_shouldRemove; }

    bool IsDisabled() override { return !IsActive(); }
    bool IsTrafficCar() const override { return true; }
    void SetDamageWeight(int, float) override {}
    float GetDamageWeight(int) override { return 0; }
    void ResetCar() override;
    void ResetCarReplay();
    void PrintDebugInfo(int page) override;

    // The steering aim toward the lane's target point: the yaw to add
    // is minus this angle (radians).
    float ComputeTrafficAimAngle() const;

    float m_swerveAngle = 0;
    int m_model = 0;
    int m_takedownCountdown = 0;  // ms, 0 when not taken down
    int m_crashTime = 0;          // ms since the car got a crash type
    float m_ownSpeed = DEFAULT_SPEED;
    int m_passBySound = -1;
    unsigned m_passByTimer = PASSBY_INTERVAL; // ms, compared unsigned
    float m_swerveTimer = 0;      // ms, 0 when not swerving
    bool m_closeRewarded = false; // the race car's close-pass reward took this car
    bool m_special = false;
    bool m_despawnAtEnd = false;
    bool m_shouldRemove = false;
    float m_lastSteering = 0;     // rad
    // The car's activation clock: -1 after a reset, counted up each update.
    int m_activationTime = -1;
    // ms the walls stay on after a race car's touch: a pushed or swerving
    // car leaves its lane and may reach a wall.
    int m_wallTimeAfterHit = 0;
    // The target speed set by the last update (km/h).
    float m_targetSpeed = 0;
    // The distance left on the lane at the last update (units).
    float m_laneDistance = 0;
    // The body is shown at the next update (after an activation).
    bool m_showBodyPending = false;
    // The explosion scene under the body (none for the forklift) and its
    // animator; shown from the first frame of crash mode to the first after.
    travik::scene::ISceneNode* m_explosionNode = nullptr;
    std::unique_ptr<CustomAnimator> m_explosionAnimator;
    bool m_explosionShown = false;
    bool m_wasInCrashMode = false;
};
