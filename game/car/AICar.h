// The AI driver of a race car. Once a frame, for an AI-driven car not in
// crash mode, it lets the behaviour chooser pick a behaviour, picks a lane
// on the car's navigation line, works out a target speed from the
// behaviour, the car's rank and its distance to the player, looks ahead for
// race cars, traffic, walls and collectibles, limits the steering to avoid
// them, and writes the control's pedal flags, the steering request, the
// lane offset the car steers along and the nitro request.
#pragma once

#include "game/car/AIBhvStateMachine.h"

#include "engine/core/math/vector3d.h"

#include <cstdint>
#include <string>
#include <vector>

class RaceCar;
class LogicCar;

// One candidate obstacle of the frame.
struct sObstacleToCheck
{
    int kind = 0; // 0 race car, 1 traffic car, 2 collectible
    float distance = 0; // its race distance minus the car's, positive ahead
    int lane = 6;
    travik::core::vector3df position;
    travik::core::vector3df displacement; // in one second
};

// The nearest obstacle a look-ahead ray found.
struct sObstacleResults
{
    int count = 0;
    bool side = false;
    bool wall = false;
    bool collectible = false;
    float closeness = 0;
    float lateral = 0;
    travik::core::vector3df position;
    travik::core::vector3df displacement;
    int memory = 0; // ms
};

struct sObstacleHelper
{
    // Whether the car cannot move aside to that side (set: toward higher
    // lanes): it is already in the outermost lane there, or a candidate
    // just behind or ahead (-200 to 500) holds one of the next two lanes.
    static bool IsBlockedSide(const std::vector<sObstacleToCheck*>* obstacles, bool side, int lane);
};

class AICar
{
public:
    static constexpr float STEER_FACTOR = 0.125f;
    static constexpr float ATTACK_STEER_BIAS = 0.0436332f;
    static constexpr int OBSTACLE_MEMORY = 500; // ms
    static constexpr int MAX_NITRO = 96;
    static constexpr float AI_PI = 3.1415927f;

    AICar() = default;
    // The form a race car holds: initialised for that car at once.
    explicit AICar(RaceCar* car) { AIInit(car); }
    AICar(const AICar&) = delete;
    AICar& operator=(const AICar&) = delete;

    void AIInit(RaceCar* car);
    void AIReset(bool full);
    void AIUpdate(int dt);
    void AIUpdateBehaviour(int dt);
    void AIUpdateLane(int dt);
    float AIComputeTargetSpeed(float maxSpeed);
    sObstacleResults AIGetObstacle(int dt, float lookAhead, float widthFactor,
                                   std::vector<sObstacleToCheck*>* obstacles);
    void AIUpdateObstacles(int dt, float& targetSpeed, float& aim, sObstacleResults result,
                           std::vector<sObstacleToCheck*>* obstacles);
    void AIUpdateNitro(int dt);
    bool IsCurrentLaneBhvValid(int lane, bool checkTraffic, bool storeBlocker);
    int ComputeCurrentLaneBhvFromLaneOffset(LogicCar* car, int line, const float* offset, const int* excludedLane,
                                            int excludedRange, bool ignoreValidity);
    // The debug line of the car and the table's header, as the race's debug
    // print shows them.
    void PrintDebugAi();
    std::string FormatDebugAi() const;

    // The rank-speed table entry of a behaviour (rank 1 to 6, column 0 to
    // 3); 1 for any other behaviour.
    static float RankSpeedRatio(int behaviour, int rank, int column);
    // The table column for the distance g to the player in a race type.
    static int RankSpeedColumn(int raceType, float g);

    // The race car's nitro gauge (0 to 96), the one the HUD shows; 0
    // without a car.
    float GetCarNitroAmount() const;
    void SetCarNitroAmount(float amount);

    RaceCar* m_raceCar = nullptr;
    float m_fixedTargetSpeed = 0;
    sObstacleResults m_lastObstacle;
    int m_nitroRefill = 0;
    int m_wantedNitroLevel = -1;
    int m_targetLane = 13;
    int m_aiBehaviour = AIBHV_RANKSPEED;
    AIBhvStateMachine m_stateMachine;
    int m_attackLane = -1;
    float m_steerBias = 0;
    int m_laneTimer = 0;
    bool m_stopped = false;
    int m_targetSpeed = 0;
    // ms left of the boost the AI at the player's wheel fired from the
    // player's gauge.
    int m_playerBoostLeft = 0;

private:
    // The AI at the player's wheel (the development driver) drives the
    // player's pace and fires the player's nitro as a player does.
    void DriverSeatNitro(int dt, float e);

    // The frame's candidates (kept between frames to spare allocations).
    std::vector<sObstacleToCheck> m_candidates;
    std::vector<sObstacleToCheck*> m_candidatePointers;
};
