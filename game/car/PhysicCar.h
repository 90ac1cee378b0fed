#pragma once

// The driving model of every vehicle in a race: set up from the car's pack
// (attributes and torque curve), then stepped once a frame. The car's own
// model works in metres, kilograms, seconds and radians (wheel speeds and the
// local velocity in m/s); the world (positions, the rigid body's velocity)
// is in game units, 92 to a metre. m_speed is in km/h, engine speeds in
// whole rpm, steps in whole ms.
#include "game/base/GameIds.h"
#include "game/collision/PhysicObject.h"

#include "engine/core/math/line3d.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

class CarControl;
class CustomAnimator;
class CustomSceneManager;
class LogicCar;

namespace travik::io
{
class IReadFile;
}

namespace travik::scene
{
class ISceneNode;
}

// Who drives the car.
enum eControlType : int
{
    CONTROL_TYPE_PLAYER = 0,
    CONTROL_TYPE_AI = 1,
    CONTROL_TYPE_NETWORK = 2,
    CONTROL_TYPE_NETWORK_AI = 3,
};

// A car or motorbike from the car catalogue, or a traffic vehicle.
enum CARTYPE : int
{
    CARTYPE_CAR = 0,
    CARTYPE_TRAFFIC = 1,
};

enum eNitroLevel : int
{
    NITRO_NONE = -1,
    NITRO_LEVEL_1 = 0,
    NITRO_LEVEL_2 = 1,
    NITRO_LEVEL_3 = 2,
};

// 0: no crash.
enum eCrashType : int
{
    CRASH_NONE = 0,
};

namespace CarAttributes
{
inline constexpr int ATTRIB_COUNT = 134;
// How each attribute word converts: 0 integer, 1 signed 20.12 fixed point,
// 3 left unconverted; closed by 0xFF.
extern const std::uint8_t ATTRIB_TYPES[ATTRIB_COUNT + 1];
// The value of a signed 20.12 word: the integer quotient by 4096 (toward
// zero) plus the remainder over 4096, so -4097 reads -1.000244.
float FixedToFloat(std::int32_t word);
} // namespace CarAttributes

// a at x0 to b at x1 on a straight line, held at a below x0 and at b above
// x1; a when x0 and x1 are closer than 0.0001.
float InterpolateFloatClamp(float a, float b, float x0, float x, float x1);
// The same line, not held at its ends.
float InterpolateFloat(float a, float b, float x0, float x, float x1);

class PhysicCar : public PhysicObject
{
public:
    // Bits of m_flags.
    enum : std::uint32_t
    {
        FLAG_FRONT_SLIDE = 0x1,
        FLAG_SLIDE_SHOWN = 0x2,
        FLAG_REVERSE = 0x4000,
        FLAG_FRONT_AIR = 0x8000,
        FLAG_REAR_AIR = 0x10000,
        FLAG_DRIFT = 0x20000,
        FLAG_BRAKE_DRIFT = 0x40000,
        FLAG_LANDED = 0x80000,
        FLAG_NITRO_DRIFT = 0x200000,
        FLAG_WRONG_WAY = 0x800000,
    };
    // Bits of m_inputFlags (written by the car's control).
    enum : std::uint32_t
    {
        INPUT_ACCELERATE = 0x1,
        INPUT_BRAKE = 0x2,
        INPUT_REVERSE = 0x20,
    };
    // Bits of m_carFlags (written by the race car).
    enum : std::uint32_t
    {
        CARFLAG_TWO_WHEELER = 0x1,
        CARFLAG_DAMAGE_MORPH = 0x8,
        CARFLAG_RIDER_ANIMATION = 0x20,
    };
    // Bits of m_collisionFlags.
    enum : std::uint32_t
    {
        COLLISION_RAY_FRONT_RIGHT = 0x1,
        COLLISION_RAY_FRONT_LEFT = 0x2,
        COLLISION_RAY_REAR_LEFT = 0x4,
        COLLISION_RAY_REAR_RIGHT = 0x8,
        COLLISION_FRONT = 0x10,
        COLLISION_REAR = 0x20,
        COLLISION_SIDE_A = 0x40,
        COLLISION_SIDE_B = 0x80,
        COLLISION_WALL_IMPACT = 0x1000,
        COLLISION_CRASH_MODE = 0x2000,
        COLLISION_REPOSITION = 0x4000,
        COLLISION_WALL_TOUCH = 0x10000,
    };

    // Per wheel: the surface under it and its suspension.
    struct Wheel
    {
        int surface = 0;
        float resistance = 0;
        // The contact point with x and z negated; y is the wheel's height.
        travik::core::vector3df contact;
        // The upward normal of the floor the wheel stood on at the last step.
        travik::core::vector3df floorNormal{0, 1, 0};
        float nodeHeight = 0;
        float restLoad = 0;
        float springTravel = 0;
        float springSpeed = 0;
        float joltTravel = 0;
        float joltSpeed = 0;
        float joltStiffness = 0;
        float joltMass = 0.2f;
        float joltDamping = 0;
        float joltSpeedLimit = 30;
        float joltMax = 10;
        float joltMin = -10;
        std::uint8_t onGround = 1;
        std::uint8_t wasOnGround = 1;
        void* wheelNode = nullptr;
        void* wheelNodeParent = nullptr;
    };

    // The car reads its pack from the traffic catalogue for kind 1, else from
    // the car catalogue. tuning: the tuning levels of the car's parts, or null.
    PhysicCar(int carIndex, eControlType type, CARTYPE kind, int* tuning, int);
    ~PhysicCar() override;

    // --- set-up -----------------------------------------------------------
    void Init();
    // Reads the pack's attribute entry (a count byte, then that many words;
    // only the first 134 are kept) and torque entry (a count byte, then that
    // many integers), each file positioned at its entry; a null file is an
    // entry the pack lacks. Call after Init: a missing entry leaves the
    // attributes at 0 and the curve empty; a cut entry keeps what was read
    // in full.
    void ReadPackEntries(travik::io::IReadFile* attributes, travik::io::IReadFile* torque);
    void InitPhysics();
    void RecalculateMaxPowerTorqueSpeed();
    void ComputeDimensions();
    void ApplyUpgrades(int* tuning, int);
    void ResetPhysicValues() override;
    void SetPhysicsTimeFactor(int ms) override;
    virtual void SetCarControlType(eControlType type) { m_controlType = type; }
    virtual bool IsTrafficCar() const { return false; }
    virtual bool IsPlayerCar() const { return m_isPlayerCar != 0; }
    virtual void SetNitroLevel(eNitroLevel level) { m_nitroLevel = level; }
    virtual int GetNitroLevel(bool) const { return m_nitroLevel; }
    virtual bool IsNitroBoosting(bool) const;
    virtual void SetCrashType(eCrashType type, bool);
    virtual void UpdateDamageWeight(int i, float w);
    virtual void UpdateDriverWeight(int i, float w);
    virtual void PrintDebugInfo(int) {}
    // The race around the car as the physics reads it: the current menu,
    // its race kind (1 pre-race or lose, 2 driving, 3 win, 4 crash) and the
    // engine sound's limiter bounce of this frame. A car without a race
    // drives in normal driving (menu 28, kind 2).
    virtual int GetPhysicMenu() const { return 28; }
    virtual int GetPhysicRaceKind() const { return 2; }
    virtual bool IsLimiterBouncing() const { return false; }
    // Whether the player's car is among the cars this one touched lately.
    bool IsPlayerInMostRecentCollision() const;
    // Speed in km/h along the heading: raw, or scaled by the upgrade (or,
    // while boosting, the nitro) speed factor.
    float GetCurrentSpeed(bool raw) const;
    void ComputeCollisionBody();
    void ResetCarDamage(float value);

    // --- driving ----------------------------------------------------------
    using PhysicObject::UpdatePhysics;
    void UpdatePhysics(int ms, bool isPlayer);
    void UpdatePhysicsLite(int ms, bool isPlayer);
    void PostUpdatePhysics(int ms);
    void SetCurrentThrottle(float t);
    void SetCurrentBrake(float b);
    void ReverseThrottleAndBreak();
    float GetMaxSteeringAngle() const;
    void SetSteeringAngle(float a);
    float GetSteeringAngle() const;
    float GetSteeringAngleRatio() const;
    bool IsDriftCounterSteer() const;
    bool CanEnterDriftMode(float ratio) const;
    void ResetDriftValues(bool clearDrift);
    void ResetNitroMinimalUse() { m_nitroMinimalUse = 0; }
    bool IsNitroMinimalUseOver(int ms);
    void UpdateThrottle(bool idle);
    void UpdateResistance();
    void UpdateTraction();
    void UpdateTurning_LowSpeed();
    void UpdateTurning_HighSpeed();
    void UpdateTurning_Drift();
    void UpdateGrip();
    float ComputeVisualDriftRotation(int ms);
    // The engine torque at full throttle, N.m, at an engine speed: the two
    // curve entries around it (entry k at 1000 + 100 k rpm) weighted as the
    // engine model does; 0 for an empty curve, the last entry past its end.
    float GetCurveTorque(int rpm) const;

    void UpdatePhysicsDriftFake(int ms, bool isPlayer);

    // --- ground -------------------------------------------------------------
    void UpdateGravity(bool simple);
    void UpdateRoadSurface();
    // With snap and second (a placement, PhysicSetup's lowest floor) each
    // contact point takes the floor nearest its height.
    bool UpdateGroundPosition(bool snap, bool second) override;
    void UpdateGroundRotation();
    void UpdateVerticalVelocity(int axle);
    void UpdateSuspension();
    void UpdateTilt();
    void UpdateRoll();
    void UpdateRollMoto();
    void UpdateDriverAnimation();

    // --- walls and impacts ----------------------------------------------------
    bool UseWallCollisionPrediction(const travik::core::vector3df& d) const;
    bool UpdateWallCollisionPrediction(const travik::core::vector3df& d, bool rotate);
    void UpdateWallCollision(bool noteImpact);
    void UpdateWallCollisionPostPredition(bool hit, CCollisionResult result);
    void UpdateCollisionCarImpact(int ms);
    // A wall impact; `wall` false for a face that is not the track's wall
    // (a wreck's side), which leaves the trophy of a race without a wall
    // touched alone.
    void NoteWallImpact(float approach, float angle, bool wall = true);
    // What the wall response made of a hit on a face.
    enum FaceHit
    {
        FACE_NONE,     // moving away along it: no response
        FACE_GLANCING, // turned toward its line, a little speed lost
        FACE_HEAD_ON,  // 60 percent of the speed lost every step
    };
    // The wall response to a face whose flat normal (unit, away from the
    // face) is n, approached at `approach` game units a step: the turn
    // toward its line (m_wallSpin), the loss of speed, the wall angles and,
    // with noteImpact, the impact note.
    FaceHit RespondToFace(const travik::core::vector3df& n, float approach, bool noteImpact, bool wall);
    // A race car's wreck met as a wall: `away` points from the wreck to this
    // car, `approach` is the closing speed (game units a step) and point
    // the contact. The wall response with its impact note (crash rules,
    // jolts); a head-on hit at a crash's speed crashes the car.
    void MeetWreckFace(const travik::core::vector3df& away, float approach, const travik::core::vector3df& point);
    void NoteCarImpact(float part, travik::core::vector3df relative, float contactAngle, float impactAngle,
                       PhysicCar* other);
    void SetCarDamage();
    void CollideWithCar(PhysicCar* other);
    // False here and for traffic; the race car answers its own rule.
    virtual bool IsInvincibleVSOtherCar(PhysicCar*) const { return false; }
    // Whether a crash of this car would be taken back before it runs (the
    // race car answers: powered up, or the player's car while a takedown
    // is shown).
    virtual bool CrashTakenBack() const { return false; }
    // The car whose takedown by this car is being shown, if any (the race
    // car answers for the player's car from its victim's crash on while
    // its takedown page runs).
    virtual const PhysicCar* TakedownShown() const { return nullptr; }
    bool IsHeadOnCollision(PhysicCar* other) const;
    float GetAngleBetweenCar(PhysicCar* other) const;
    void AddFrameCarCollision(LogicCar* car);
    bool IsFrameCarCollision(LogicCar* car) const
    {
        return std::find(m_frameCarContacts.begin(), m_frameCarContacts.end(), car) != m_frameCarContacts.end();
    }
    int GetFrameCarCollisionCount() const { return static_cast<int>(m_frameCarContacts.size()); }
    void ClearFrameCarCollision() { m_frameCarContacts.clear(); }
    void AddCollidedCar(LogicCar* car);
    void ClearCollisionFlags();
    virtual void ManageCollisions(int ms);

    // --- crash ----------------------------------------------------------------
    static constexpr int CRASH_ANIM_COUNT = 16;
    static const char* const CRASH_ANIM_NAMES[CRASH_ANIM_COUNT];
    void SetCrashMode(bool on);
    void InitCrash();
    void CrashCar();
    void WallCrash(float angle);
    void HeadOnCrash(PhysicCar* other);
    // The 16 crash scenes, from the game's scene manager (none without one).
    void LoadCrashAnims();
    void LoadCrashAnims(CustomSceneManager* manager);
    // Plays the crash scene of that index (mirrored); a slot without a scene
    // plays nothing.
    virtual void StartCrashAnim(int index, bool mirror);
    void StopCrashAnim();
    // Stops the playing crash scene once its clip has ended.
    void UpdateCrashAnim(int);
    // Stops any crash scene and frees the 16 slots.
    void ReleaseCrashAnims();
    // The car's scene node, which a crash scene carries while it plays.
    virtual travik::scene::ISceneNode* GetCrashCarNode() const { return nullptr; }
    using PhysicObject::UpdateCrashPhysics;
    void UpdateCrashPhysics(int ms, bool);
    // Puts a wreck that a crash step left under the floor back on it
    // (heightBefore: its height before the step).
    void keepAboveFloor(float heightBefore);
    // How far above the wreck (and above where it stood) the floor under it
    // is sought: more than a raised road's height, less than a tunnel's.
    static constexpr float CRASH_FLOOR_SEARCH = 400.0f;

    static constexpr float UNITS_PER_METRE = 92.0f;
    // The speed (km/h) below which no hit crashes a car.
    static constexpr float CRASH_SPEED_KMH = 80.0f;
    static constexpr float KMH_TO_MS = 0.2777778f;

    travik::core::line3df m_wallRays[4];
    eControlType m_controlType = CONTROL_TYPE_PLAYER;
    std::uint32_t m_flags = 0;
    std::uint32_t m_carFlags = 0;
    float m_wheelPosition = 0;
    std::uint32_t m_inputFlags = 0;
    int m_brakeHoldTime = 0;            // ms
    std::uint8_t m_reverseRequest = 0;
    int m_stepMs = 0;
    float m_stepSeconds = 0;
    float m_lastStepSeconds = -1;
    int m_stepsPerSecond = 0;
    std::int32_t m_rawAttributes[CarAttributes::ATTRIB_COUNT] = {};
    float m_attributes[CarAttributes::ATTRIB_COUNT] = {};
    int* m_torqueCurve = nullptr; // N.m at 1000 rpm, then every 100 rpm
    int m_torqueCurveCount = 0;
    int m_gear = 1;             // 0 reverse, 1..n forward, -1 neutral
    int m_shiftTimer = 0;       // ms; > 0 up-shift, < 0 down-shift
    float m_upgradeSpeedFactor = 1;
    float m_nitroSpeedFactor = 1;
    float m_speed = 0;          // km/h
    float m_wheelSpeed = 0;     // m/s
    float m_frontWheelSpeed = 0;
    float m_rearWheelSpeed = 0;
    float m_throttle = 0;       // percent
    float m_brake = 0;          // percent
    float m_maxThrottle = 100;
    int m_engineRpm = 2000;
    int m_shiftRpmDrop = -1;
    float m_engineTorque = 0;   // N.m
    int m_nitroLevel = NITRO_NONE;
    float m_nitroMinimalUse = 0;
    float m_longitudinalTransfer = 0;
    float m_lateralTransfer = 0;
    float m_turnRoll = 0;
    float m_frontGrip = 0;
    float m_rearGrip = 0;
    float m_surfaceResistance = 0;
    int m_lastAirTime = 0;      // ms
    int m_airTime = 0;          // ms
    travik::core::vector3df m_localVelocity; // m/s: x lateral, y up, z forward
    travik::core::vector3df m_axleForce[2];  // front, rear
    travik::core::vector3df m_gravityForce[2];
    travik::core::vector3df m_tractionForce[2];
    travik::core::vector3df m_rollingResistance[2];
    travik::core::vector3df m_surfaceSideForce[2];
    travik::core::vector3df m_surfaceDrag;
    travik::core::vector3df m_airDrag;
    travik::core::vector3df m_downforce;
    float m_driftAngle = 0;     // rad
    float m_steeringAngle = 0;  // rad
    float m_steeringCos = 1;
    float m_steeringSin = 0;
    float m_yawRate = 0;        // rad/s
    float m_wallSpin = 0;
    float m_impactSpin = 0;
    float m_wallAngleA = 0;
    float m_wallAngleB = 0;
    float m_wallHeadingAngle = 0;
    float m_groundPitch = 0;
    float m_groundPitchCos = 1;
    float m_groundPitchSin = 0;
    float m_groundRoll = 0;
    float m_groundRollCos = 1;
    float m_groundRollSin = 0;
    float m_previousPitch = 0;
    float m_previousRoll = 0;
    float m_frontSlide = 0;
    float m_visualSlide[2] = {};
    // 0 front right, 1 front left, 2 rear right, 3 rear left.
    float m_wheelLoad[4] = {};
    float m_groundHeight = 0;
    float m_contactHeight = 0;
    Wheel m_wheels[4];
    float m_heightHistory[2][4] = {};
    int m_heightHistoryIndex[2] = {};
    std::uint8_t m_heightHistoryFull[2] = {};
    int m_airHeight = 0;
    float m_gearTorqueFactor[8] = {};
    float m_gearRpmFactor[8] = {}; // engine rpm per m/s of wheel speed
    float m_frontLength = 0;       // game units
    float m_rearLength = 0;
    float m_halfWidth = 0;
    float m_frontCornerAngle = 0;
    float m_rearCornerAngle = 0;
    float m_yawInertia = 0;
    float m_wheelInertia = 0;
    float m_cgToFront = 0;         // m
    float m_cgToRear = 0;
    float m_halfTrackFront = 0;
    float m_halfTrackRear = 0;
    float m_halfTrackDiff = 0;
    float m_frontStaticMoment = 0;
    float m_rearStaticMoment = 0;
    float m_rollMoment = 0;
    float m_invWheelbase = 0;
    float m_frontMass = 0;
    float m_rearMass = 0;
    int m_maxPower = -1;   // hp
    int m_maxTorque = -1;  // lb.ft
    int m_maxSpeed = -1;   // km/h
    int m_bumpCameraTime = 0;
    int m_landingCameraTime = 0;
    float m_bodyPitch = 0;
    float m_bodyRoll = 0;
    float m_suspensionAverage = 0;
    float m_tilt = 0;
    float m_roll = 0;
    float m_lastLongitudinalForce = 0;
    int m_gearTime = 750;
    int m_previousShiftTimer = 0;
    LogicCar* m_lastCollidedCar = nullptr;
    // The race car's wreck this car began to pass while cars could not hurt
    // it: it passes on out of it. Only compared, never followed.
    const PhysicCar* m_wreckPassed = nullptr;
    int m_timeSinceCarContact = 0;
    std::uint8_t m_wallCollisionEnabled = 1;
    std::uint8_t m_recentRaceCarHit = 0;
    std::uint32_t m_collisionFlags = 0;
    std::uint32_t m_previousCollisionFlags = 0;
    float m_impactAccumulator = 0;
    CCollisionResult m_wallHit{};
    CCollisionResult m_lastWallHit{};
    int m_wallContactTime = 0; // ms
    float m_impactStrength = 0;
    float m_lastImpactAngle = 0;
    int m_crashModeTime = 0; // ms
    // What the camera is asked to add for jolts (pitch and roll offsets);
    // the camera reads and clears them.
    float m_cameraPitchOffset = 0;
    float m_cameraRollOffset = 0;
    // The vertical offset the camera is asked to add on landings and while
    // the car follows the ground (the camera's landing and follow factors
    // are 1 until the camera carries its own).
    float m_cameraLandingOffset = 0;
    int m_bigHitCooldown = 0;
    int m_carHitCooldown = 0;
    CarControl* m_carControl = nullptr;

    // Drift state.
    int m_driftTime = 0;
    int m_counterSteerTime = -1;
    int m_driftSteerTime = 0;
    float m_driftStartSteerSin = 0;
    float m_driftVisualRotation = 0; // degrees
    float m_driftSide = 0;
    float m_driftSteerAssist = 0;
    std::uint8_t m_driftExitPending = 0;
    // Drift constants.
    float m_driftVisualMaxAngle = 0;     // degrees
    float m_driftVisualMinAngle = 0;
    float m_driftVisualCounterAngle = 0;
    float m_driftVisualSpeed = 0;        // degrees per second
    int m_driftCounterSteerExitTime = 0; // ms
    float m_driftEnterSteerRatio = 0;
    float m_driftDampingMin = 0;
    float m_driftDampingMax = 0;
    float m_driftStartDamping = 0;
    int m_driftStartTime = 0;            // ms
    float m_driftNitroDamping = 0;
    float m_driftSteerAssistValue = 0;
    float m_driftCounterSteerRatio = 0;
    int m_driftReturnTime = 0;           // ms
    float m_driftMinSpeed = 0;           // km/h
    float m_driftCounterSteerYawFactor = 0;
    int m_driftSteerBlendTime = 0;       // ms
    int m_wallDriftExitTime = 0;         // ms

    std::map<LogicCar*, unsigned> m_collidedCars;
    // The cars touched this frame, each once, in the order they were met:
    // the pile-up rule wrecks the first of them, which must not depend on
    // where the cars lie in memory.
    std::vector<LogicCar*> m_frameCarContacts;
    std::uint8_t m_isPlayerCar = 0;
    int m_timeSinceCarImpact = 9999;
    int m_crashType = CRASH_NONE;
    std::uint8_t m_crashOnFloor = 0;
    std::uint8_t m_crashHitWall = 0;
    int m_crashAnimIndex = -1;
    float m_navLineSide = 0;
    float m_finalDrive = 0;
    travik::core::vector3df m_netCorrection;
    float m_netYawCorrection = 0;
    int m_netCorrectionTime = 0;
    float m_damageWeight[2] = {};
    std::uint32_t m_damageChanged = 0;
    float m_driverWeight[12] = {};
    std::uint32_t m_driverChanged = 0;
    // Rider's nitro pose: -1 idle, 0 rising, 1 holding, 2 falling.
    int m_riderNitroTime = 0; // ms
    float m_riderNitroLean = 0;
    int m_riderNitroState = -1;
    // The flat rectangle the car-to-car test uses.
    CCollisionBody m_carBody;
    // The last car collided with, as a physics car (the crash reads its
    // heading and crash type); set with m_lastCollidedCar.
    PhysicCar* m_lastCollidedPhysicCar = nullptr;
    std::uint8_t m_crashBounced = 0;
    // One loaded crash scene per slot (the car holds a reference) with its
    // animator (owned); both null for a scene that did not load.
    travik::scene::ISceneNode* m_crashAnimNodes[CRASH_ANIM_COUNT] = {};
    CustomAnimator* m_crashAnimators[CRASH_ANIM_COUNT] = {};
    // The car node's parent while a crash scene carries it.
    travik::scene::ISceneNode* m_crashSavedParent = nullptr;
    // Whether the step's wall prediction found a wall (its result is in the
    // collidable's wall result).
    bool m_wallPredicted = false;
    // Nitro gauge: 0 to 96 (full), one boost step costs 16; the value kept
    // beside it belongs to the driving page; the duration factor (tuning and
    // sponsors) scales the 3000 ms a boost step burns.
    float m_nitroGauge = 0.0f;
    float m_nitroGaugeKept = 0.0f;
    float m_nitroDurationFactor = 1.0f;

    // Replay
    // Places the car between two recorded states: the replay clock advances
    // by dt and the position, rotation and speed follow the records'
    // times. Without a current record nothing moves; without a later next
    // record the current one holds. The race car is passed for its own
    // part of the record (the power-up state, written by the caller).
    void UpdateReplayPhysics(int dt, bool isPlayer, struct ReplayCarState* current, struct ReplayCarState* next,
                             class RaceCar* car);
    // The replay clock, ms since the replay began.
    int m_replayTime = 0;

    // Camera jolts: set when a landing has set m_cameraLandingOffset (the
    // camera then sets its height spring's speed rather than adding to it),
    // and the pitch kicks of braking and of acceleration (which the camera
    // scales apart); the camera clears them with the offsets when it takes
    // them.
    bool m_cameraLandingSet = false;
    float m_cameraBrakePitch = 0;
    float m_cameraAccelPitch = 0;

private:
    // The placement of UpdateGroundPosition: every contact point on the
    // floor nearest its height; false without any floor.
    bool placeOnNearestFloor();
    void readPack(int carIndex, CARTYPE kind);
    void fillGearTables();
    float curveTorqueSum(int rpm) const;
    void stepBegin(int ms);
    void stepForces(int ms);
    void stepYaw();
    void stepVelocity();
    void addJolt(const int (&plus)[2], const int (&minus)[2], float c);
    float attr(int i) const { return m_attributes[i]; }
};
