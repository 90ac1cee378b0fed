#pragma once

// A car taking part in a race: the car base joined with the driving model,
// tied to the track by its navigation line (the point it heads for, the
// distance left to the end of the lap, laps, shortcuts, the wrong-way
// warning, putting it back on the road), with a ring of saved states, the
// distances to other cars and the contact between two cars. The race car
// and the traffic car derive from it.
#include "game/car/BaseCar.h"
#include "game/car/CarRaceWorld.h"
#include "game/car/PhysicCar.h"

#include "engine/core/math/quaternion.h"
#include "game/net/NetCarStruct.h"

#include <cstdint>

// Control types beyond those of the driving model: 4 no control object,
// 5 keeps a control but skips the post-update, 6 keeps a control and steers
// from its wheel.
inline constexpr eControlType CONTROL_TYPE_NONE = static_cast<eControlType>(4);
inline constexpr eControlType CONTROL_TYPE_SCRIPTED = static_cast<eControlType>(5);
inline constexpr eControlType CONTROL_TYPE_WHEEL = static_cast<eControlType>(6);

class LogicCar : public BaseCar, public PhysicCar
{
public:
    static constexpr int SAVED_STATE_COUNT = 100;
    static constexpr int SHORTCUT_TIME = 3500;       // ms
    static constexpr int WRONG_WAY_SOUND_TIME = 10000; // ms
    static constexpr int WRONG_WAY_SOUND = 155;      // + 0..3
    // A driver's lap message is ahead of the car's state seen here by the
    // link's lag at most; one this old (ms) is not.
    static constexpr int DRIVERS_LAP_LEAD_MS = 5000;

    struct SavedState
    {
        travik::core::vector3df position;
        travik::core::vector3df rotation;
        travik::core::vector3df displacement;
        float spin = 0;
        std::uint8_t valid = 0;
        std::int32_t time = 0;
        std::int32_t crashType = 0;
        LogicCar* lastCollidedCar = nullptr;
    };

    // scene: the race the car belongs to (not owned); null asks the default
    // world.
    LogicCar(CARTYPE kind, int catalogueIndex, CarRaceWorld* scene, int carIndex, eControlType control, int* tuning,
             int extra);
    ~LogicCar() override;
    // Drops every reference this car keeps to another car that is about to
    // be deleted (its contacts, its last collision, its saved states).
    virtual void ForgetCar(const LogicCar* other);
    travik::scene::ISceneNode* GetCrashCarNode() const override { return m_rootNode; }

    // --- reset and control ---------------------------------------------------
    virtual void ResetCar();
    void ResetPhysicValues() override;
    void SetCarControlType(eControlType type) override;
    void InputAllow();
    void InputBlock();

    // --- per frame -----------------------------------------------------------
    virtual void PreUpdateCar(int) {}
    void UpdateCar(int dt) override;
    virtual void PostUpdate(int dt);
    // Places the scene node (display angles come with the node placement).
    virtual void GraphicUpdate(int);

    // --- track progress ------------------------------------------------------
    void SetNavLineIndex(int line, bool retarget);
    void SetTargetNavPointIndex(int point, bool checkLap);
    void SetCurrentLap(int lap);
    // The lap the car's driver in another game sent.
    void TakeDriversLap(int lap);
    // A lap this game decides for the car (it crossed the line, or went
    // back to where it crashed). In a network race only the cars whose laps
    // this game reports change here, and the peers are told.
    void ChangeLap(int lap);
    // In a network race: one of the race's AI cars, driven on this device.
    bool RunsAsRaceAICar(const CarRaceWorld& world) const;
    float UpdateNavLine(int dt);
    void ChangeSpline(int line);
    void DecideIfTakeShortcut();
    void RepositionCarOnTrack(float distance, bool fullSetup);
    virtual void OnNewLap();
    virtual void OnLapChange() {}
    float GetDistanceToNavLine() const;
    travik::core::vector3df GetCurrentNavSegmentDir(const int* line, const int* point) const;

    // --- saved states ----------------------------------------------------------
    void SaveState();
    int GetCurrentSavedIndex() const { return m_saveIndex == 0 ? SAVED_STATE_COUNT - 1 : m_saveIndex - 1; }
    // The valid slot saved most recently before 25 ms ago, or -1.
    int GetCrashSaveIndex() const;

    // --- distances and contact -------------------------------------------------
    float GetDistanceWithPos(int line, int point, const travik::core::vector3df& pos) const;
    float GetDistanceWithCar(const LogicCar* other, bool byRaceDistance, bool = false) const;
    float CalculateSpeedDifference(const LogicCar* other) const;
    bool ManageCarCollision(LogicCar* other);
    bool IsFrontToBackCollision(const LogicCar* other) const;
    virtual void CollidedWithTrafficCar(LogicCar*) {}
    virtual void CollidedWithRaceCar(LogicCar*) {}
    virtual bool IsPoweredUp() const { return false; }
    virtual bool DoCollisions() const { return true; }

    // --- identity --------------------------------------------------------------
    bool IsPlayerCar() const override { return m_carIndex == 0 && !IsTrafficCar(); }
    bool IsActive() override { return m_active != 0; }
    virtual void SetActive(bool active);
    virtual void SetVisible(bool visible);
    const travik::core::quaternion& GetRotationReal() const { return m_rotationReal; }

    CarRaceWorld& World() const { return m_scene != nullptr ? *m_scene : CarRaceWorld::Default(); }

    travik::core::quaternion m_rotationReal{0, 0, 0, 1};
    CarControl* m_control = nullptr;
    CarRaceWorld* m_scene = nullptr;
    std::int32_t m_lastTakedownCarIndex = 0;
    float m_distanceLeft = 0;
    std::int32_t m_navLineIndex = 0;
    std::int32_t m_targetNavPointIndex = -1;
    std::int32_t m_shortcutTimer = 0;
    std::int32_t m_currentLap = 0;
    // The lap by the crossings of the line as this game saw them, for every
    // car: a car driven elsewhere takes its lap from its driver's messages,
    // and is counted on from here when it is handed to this game.
    std::int32_t m_navLap = 0;
    std::int32_t m_displayedLap = 0;
    float m_aiSteeringAngle = 0;
    float m_laneOffset = 0;
    // Display-angle state (node placement).
    float m_lastPitch = 0;
    float m_lastRoll = 0;
    float m_filteredLongitudinal = 0;
    float m_filteredLateral = 0;
    float m_filteredLongitudinalChange = 0;
    float m_filteredLateral2 = 0;
    float m_currentPitch = 0;
    float m_currentRoll = 0;
    float m_pitchModifier = 0;
    float m_rollModifier = 0;
    std::int32_t m_modifierTimer = 0;
    std::uint8_t m_snapRotation = 0;
    travik::core::quaternion m_displayTilt{0, 0, 0, 1};
    std::int32_t m_normalRaceTime = 0;
    std::int32_t m_highestLap = 0;
    std::int32_t m_wrongWayTimer = 0;
    SavedState m_savedStates[SAVED_STATE_COUNT];
    std::int32_t m_saveIndex = 0;
    std::int32_t m_carTime = 0;
    // When (m_carTime) the last lap from the car's driver came; -1 none.
    std::int32_t m_driversLapAt = -1;
    std::uint8_t m_active = 1;
    float m_lastNetX = 0;
    std::int32_t m_lastNetWord = 0;
    float m_lastNetZ = 0;
    float m_wheelInput = 0;

    // --- Display angles, node placement and the car state over the network --
    // The display pitch and roll of the body (dips under braking, leans in
    // turns, trembles on loose surfaces); the second angle is left alone,
    // the fourth gets 0 to 7.5 from the pitch and 0 to 15 from the roll.
    void ComputeDisplayCarAngle(int dt, float& pitch, float& second, float& roll, float& fourth);
    // The tilt of a car with one side or one axle on a loose surface.
    void ComputeDisplaySurfaceModifierCarAngle(float& rollOut, float& pitchOut) const;
    void GetSurfaceTrembleRotation(int dt, travik::core::quaternion& q, float scale);
    void GetBankTiltRotation(travik::core::quaternion& q, bool withTilt, bool withBank) const;
    void UpdateNodePosAndRot();
    // The node's rotation without the display tilt (kept while a crash
    // animation runs); what GetRotationReal answers afterwards.
    const travik::core::quaternion& UpdateRotationReal();
    void UpdateWheels();
    // Radians toward a point ahead on the car's line (the AI and the traffic
    // steer by it); negative to the other side.
    float ComputeAimAngle(bool ignoreWrap) const;
    void BuildCarState(NetCarStruct& s) const;
    void HandleCarState(NetCarStruct& s);
    void BuildCarState(NetCarState& st) const;
    void HandleCarState(const NetCarState& st);
    // A received state applied only when the sender owns the car (the
    // player for his car, the host for AI cars), with every value finite;
    // positions, velocities and the yaw rate are clamped to what a car can
    // reach. True when it was taken.
    bool ReceiveCarStruct(NetCarStruct& s, int sender, int owner);
    bool ReceiveCarState(const NetCarState& st, int sender, int owner);
    static constexpr float NET_MAX_COORDINATE = 1000000.0f; // game units
    static constexpr float NET_MAX_VELOCITY = 150.0f;       // m/s
    static constexpr float NET_MAX_YAW_RATE = 30.0f;        // rad/s
    // Where the node was put (also without a node).
    travik::core::quaternion m_nodeRotation{0, 0, 0, 1};
    travik::core::vector3df m_nodePosition;

private:
    int lineKind(int line) const;
    void updateWrongWay(int dt);
};
