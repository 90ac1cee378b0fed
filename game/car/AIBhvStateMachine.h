// The behaviour chooser of an AI driver: once a frame it decides how the car
// drives (its pace by rank, a special start, the intro and crash-camera
// driving, or during normal driving a behaviour picked by walking a table
// of 50 states that look at the race type, the distance and rank relation
// to the local player, and random draws). It also limits how many AI cars
// may hold some behaviours at once, keeps a chosen behaviour for a minimum
// time and now and then plays a voice line for a car close behind the
// player.
#pragma once

#include "game/base/GameIds.h"

#include <cstdint>

class RaceCar;

enum eAIBehaviour : int
{
    AIBHV_CAUTIOUS = 0,
    AIBHV_COLLECTOR = 1,
    AIBHV_GODLIKE = 2,
    AIBHV_RANKSPEED = 3,
    AIBHV_RANKSPEED_UNDERPRESSURE = 4,
    AIBHV_RANKSPEED_BEATEMALL = 5,
    AIBHV_RANKSPEED_DUEL = 6,
    AIBHV_RANKSPEED_START_DUEL = 7,
    AIBHV_RANKSPEED_START = 8,
    AIBHV_RANKSPEED_START_COLLETOR = 9,
    AIBHV_RANKSPEED_START_LASTMAN = 10,
    AIBHV_RANKSPEED_LASTMAN = 11,
    AIBHV_MAXSPEED = 12,
    AIBHV_AGGRESSIVE = 13,
    AIBHV_WRECKLESS = 14,
    AIBHV_HUNTER = 15,
    AIBHV_EVASIVE = 16,
    AIBHV_DEFENSIVE = 17,
    AIBHV_ALIGN = 18,
    AIBHV_ATTACK = 19,
    AIBHV_TEASE = 20,
    AIBHV_USENITRO = 21,
    AIBHV_CARSTART = 22,
    AIBHV_CUTSCENE = 23,
    AIBHV_INTRO = 24,
    AIBHV_MULTIPLAYER = 25,
    AIBHV_COUNT = 26
};

// A row of the states table, or -1 for none.
using eBehaviorState = int;

extern const char* const aAIBehaviourStrings[AIBHV_COUNT];
// How many machines may hold a behaviour at once (-1 no limit); attack and
// tease share one limit.
extern const int MaxBehaviourCount[AIBHV_COUNT];
// 1: a behaviour kept at least 3000 ms against other rows' requests.
extern const int BehaviourMinTimeLimit[AIBHV_COUNT];

class AIBhvStateMachine
{
public:
    using ConditionFunction = int (*)(AIBhvStateMachine&);
    struct StateRow
    {
        int id;
        ConditionFunction function;
        float p1, p2, p3;
    };
    static constexpr int STATE_COUNT = 50;
    static const StateRow states[STATE_COUNT];
    static constexpr int VOICE_COOL_DOWN = 8000; // ms
    static constexpr int VOICE_FIRST_SOUND = 113;

    AIBhvStateMachine();

    void Reset();
    eAIBehaviour UpdateStateMachine(int dt);
    void SetBehaviour(eAIBehaviour b, eBehaviorState s, bool forced);
    void SetBehaviour(eBehaviorState s, eAIBehaviour first, eAIBehaviour second);
    static bool CheckRandom(float p);
    static bool CheckWithinRange(float lo, float hi, float v) { return lo <= v && v <= hi; }
    static bool IsAttackingBehaviour(int b) { return b == AIBHV_ATTACK || b == AIBHV_TEASE; }
    static int GetNumAttackingAI() { return m_BehaviourCount[AIBHV_ATTACK] + m_BehaviourCount[AIBHV_TEASE]; }
    RaceCar* GetTargetCar() const;
    bool IsPlayerAheadOfMe() const;
    void CalculateDistanceToPlayer();
    void CalculateDistanceToCollectible();
    eAIBehaviour CheckMotoReallyCloseBehind() const;
    eAIBehaviour CheckNitroReallyCloseBehind() const;
    void UpdateAISounds(int dt);

    // The race type's pace behaviour and start behaviour, and whether the
    // start behaviour is used at all.
    static eAIBehaviour GetRankspeedBehaviourFromMode(int raceType);
    static eAIBehaviour GetRankspeedStartBehaviourFromMode(int raceType);
    static bool UseRankSpeedStart(int raceType)
    {
        return raceType != RACE_UNDER_PRESSURE && raceType != RACE_BEAT_THEM_ALL;
    }
    eAIBehaviour RankSpeed() const;
    int RaceType() const;
    bool IsAlignedWithTarget() const;

    int m_currentBehaviour = -1;
    eBehaviorState m_currentState = -1;
    RaceCar* m_raceCar = nullptr;
    int m_targetCollectible = -1;
    int m_collectibleLane = -1;
    float m_collectibleDistance = 0;
    float m_playerDistance = 0;
    int m_minTimeLeft = 0;
    int m_behaviourTime = 0;
    bool m_teaseAllowed = false;
    int m_teaseTime = 0;
    int m_timeBehindPlayer = 0;
    int m_targetPlayer = 0;

    // Shared by every machine: the live number of machines per behaviour
    // (may go below zero after a reset, when a behaviour chosen before the
    // zeroing is left), whether the counts were zeroed since the last reset,
    // and the voice lines' cool-down.
    static int m_BehaviourCount[AIBHV_COUNT];
    static bool m_InitedBehaviourCount;
    static int m_SoundCoolDown;
};
