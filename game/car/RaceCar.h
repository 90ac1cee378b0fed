// A race car, in its first form: a logic car with the statistics, the rank
// and the disabled flag the race frame reads, a simple line-following
// driver for AI control until the AI driving is built, and the paint
// texture hook the shell calls after the graphics context was away.
#pragma once

#include "game/car/LogicCar.h"

#include <functional>
#include <string>

namespace travik::collada
{
class CMorphingMesh;
}

class RaceCar : public LogicCar
{
public:
    // A car of the given catalogue index; slot is its index in the race.
    RaceCar(int catalogueIndex, CarRaceWorld* scene, int slot, bool player, eControlType control, int* tuning,
            int sponsor);
    // A garage car without a race (the menus' car view).
    RaceCar();

    void SetDamageWeight(int i, float w) override { m_damageWeight[i & 1] = w; }
    float GetDamageWeight(int i) override { return m_damageWeight[i & 1]; }
    bool IsDisabled() override { return m_disabled != 0 || !IsActive(); }

    void PreUpdateCar(int dt) override;
    // Control and driving, then the saved state of the frame.
    void UpdateCar(int dt) override;
    // Places the car at the start of its grid place's start line (or, on a
    // track without one, on the centre route behind the start, two cars a
    // row), facing along it.
    void SetToStartingPosition(int place, bool, bool);
    void SetRank(int rank) { m_rank = rank; }
    bool IsOutOfLives() const { return m_livesMode != 0 && m_lives <= 0; }

    // Rebuilds the generated paint texture after the graphics context was away.
    void RegenerateTexture() { ++m_regenerations; }

    int m_slot = 0;
    int m_sponsor = -1;
    int m_rank = 0;
    std::uint8_t m_disabled = 0;
    int m_takedowns = 0;
    int m_wrecks = 0;
    float m_jumpDistance = 0;
    float m_driftDistance = 0;
    int m_collectedItems = 0;
    int m_livesMode = 0;
    int m_lives = 0;
    float m_navLineDistance = 0;
    int m_regenerations = 0;
    static constexpr int CRASH_TIME = 2000; // ms before a crashed car is put back

    // Contact and takedowns
    // Contact flag of the physics part: leave crash mode.
    static constexpr std::uint32_t COLLISION_LEAVE_CRASH = 0x8000;
    void CollidedWithRaceCar(LogicCar* other) override;
    void CollidedWithTrafficCar(LogicCar* other) override;
    // Routes a new crash (the crash page for the player's car, the takedown
    // page for an AI car the player crashed, else a timed respawn) and puts
    // a car back on the road when its respawn is requested.
    void ManageCollisions(int ms) override;
    bool IsInvincibleVSOtherCar(PhysicCar*) const override;
    bool TestNitroTakedown(LogicCar* other) const;
    bool IsAlignedWithCar(RaceCar* other) const;
    void UpdateDamageWeight(int part, float weight) override;
    float GetDriverWeight(int pose) const;
    void SetDriverWeight(int pose, float weight);
    void UpdateMotoDriver(int dt);
    float GetSteeringAngleRatio() const;
    // Saves the car's place (position, line, target point, lap) as the
    // point it respawns at.
    void SaveRespawnPoint();
    bool HasRespawnPoint() const { return m_RespawnNavLine != -1; }
    // The nitro gauge (0 to 96) that events and the crash pages change.
    float& NitroGaugeRef() { return m_contactNitroGauge; }
    int m_BumpTimer = 0;
    RaceCar* m_CrashedCar = nullptr;
    int m_TakedownCount = 0;
    float m_NitroTakedownSpeed = 0;
    int m_NitroTakedownTime = 0;
    travik::core::vector3df m_RespawnPos{0, 0, 0};
    int m_RespawnNavLine = -1;
    int m_RespawnTargetPoint = -1;
    int m_RespawnLap = -1;
    // The next respawn keeps the car's speed (set by the crash page).
    bool m_RespawnKeepsVelocity = false;
    float m_contactNitroGauge = 0;

    // Driving rewards
    static constexpr int CLOSE_TRAFFIC_SLOTS = 7;
    void ManageRewards(int dt);
    void ManageTriggeredReward(int event, bool fire, float);
    bool ManageTimedReward(int& timer, int period, int dt, int event, bool condition, float length, bool fire);
    bool ManageDistanceReward(int event, bool condition, float distance, float& paid);
    void ManageCloseRewards();
    void ManageWhatAJumpReward(int dt);
    void CalculateRecordDistances();
    // Clears the reward state for a new race (the remainders stay).
    void ResetRewards();
    bool IsDriftRewardCondition() const;
    int m_WrongWayTimer = 0;
    int m_PrevLap = 0;
    bool m_NitroAtTakeOff = false;
    bool m_NitroJump = false;
    bool m_Airborne = false;
    float m_JumpDistance = 0;
    bool m_CloseOncoming[CLOSE_TRAFFIC_SLOTS] = {};
    bool m_CloseOvertake[CLOSE_TRAFFIC_SLOTS] = {};
    bool m_CloseArmed[CLOSE_TRAFFIC_SLOTS] = {};
    travik::core::vector3df m_TakeOffPos{0, 0, 0};
    float m_DriftDistance = 0;
    bool m_DriftSoundArmed = true;
    float m_DriftPaid = 0;
    float m_CashRemainder = 0;
    float m_NitroRemainder = 0;
    float m_TotalDrift = 0;
    float m_AirDistance = 0;
    float m_TotalJump = 0;
    // The traffic car of each slot whose near miss was paid: it pays again
    // only once the slot holds another car.
    LogicCar* m_closeRewardPaid[CLOSE_TRAFFIC_SLOTS] = {};
    // The previous position of the record distances; zero for none.
    static travik::core::vector3df s_recordLastPos;

    // Meshes, LOD and morphing
    static constexpr int CAR_MESH_COUNT = 43;
    static constexpr int MORPH_RIDER_SLOT = 4;
    static const char* const CAR_MESH_NAMES[CAR_MESH_COUNT];
    // The position plus one of a target name in a morphing mesh's list, 0
    // when absent. The asset database answers it; unset, nothing is found.
    static std::function<std::uint32_t(const travik::collada::CMorphingMesh&, const std::string&)>
        s_findMorphTarget;
    // Finds the model's named parts below the root node and fills the wheel
    // records; returns 1.
    int InitMeshNodes();
    // Finds the damage and rider morph targets; returns 1.
    int InitMeshMorph();
    void UpdateLOD();
    // Shows the parts the LOD, lights, damage and view call for, turns the
    // wheels, places the body, the shadow and the rank marker.
    void UpdateMeshes(int dt);
    // -1 beyond the far distance, 0 beyond the middle, 1 beyond the near,
    // else 2 (squared distances of the device's row).
    static int CalculateLOD(float squaredDistance);
    // The rim (front, back) and front wheel rotations for spin angles and a
    // steering angle, in radians.
    static travik::core::quaternion FrontRimRotation(float frontSpin, float steer);
    static travik::core::quaternion BackRimRotation(float rearSpin);
    static travik::core::quaternion FrontWheelRotation(float steer);
    // Turns and scales the rank marker toward a camera.
    void PlaceRankMarker(const travik::core::vector3df& cameraPos, const travik::core::vector3df& cameraTarget);
    float ComputeMeshSteeringAngle() const;
    void DisplayDriver(bool show);
    travik::scene::ISceneNode* m_MeshNodes[CAR_MESH_COUNT] = {};
    travik::scene::ISceneNode* m_BodyRootNode = nullptr;
    travik::scene::ISceneNode* m_ShadowNode = nullptr;
    travik::scene::ISceneNode* m_ShadowMorphNode = nullptr;
    travik::scene::ISceneNode* m_CarShadowNode = nullptr;
    travik::scene::ISceneNode* m_WheelRimNodes[4] = {};
    travik::collada::CMorphingMesh* m_MorphMeshes[5] = {};
    int m_DamageMorphTargets[4][2] = {};
    int m_DriverMorphTargets[12] = {};
    bool m_DriverVisible = true;
    int m_RankChangeTimer = 0;
    std::uint8_t m_Shown = 1;
    float m_BodyRestHeight = 0;
    float m_BodyVerticalOffset = 0;
    // The state the race runs in is the race state (the shadow plane).
    bool m_meshInRaceState = true;
    // The catalogue marks the model as a motorbike with rider poses.
    bool isMotorbikeWithRider() const;

private:
    void driveAlongLine();
};

// The half extents (x, then z) of the shadow a car's shadow-plane node
// casts: its mesh's largest vertex x and z (never below 0), times 1.2.
void getCarShadowBox(travik::scene::ISceneNode* node, float& x, float& z);
