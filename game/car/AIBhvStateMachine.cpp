/*
 * Once a frame UpdateStateMachine settles which behaviour an AI car drives with. Outright cases
 * come first (start line, intro, cut-scene, online race, race start); in normal driving it walks
 * the states table from row 1, where a row's function returns the next row, or 0 to stop. Rows
 * branch on race type, rank and distance to the player, then ask SetBehaviour for a behaviour,
 * often after a random draw. SetBehaviour may refuse or replace the request, so rows that depend
 * on the outcome read m_currentBehaviour back. The behaviour counts and the voice cool-down are
 * static, shared by all machines.
 */
#include "game/car/AIBhvStateMachine.h"

#include "game/car/AIRaceView.h"
#include "game/base/GameConstants.h"
#include "game/car/RaceCar.h"
#include "game/level/NavLineManager.h"

#include <algorithm>
#include <cmath>

// Indexed by eAIBehaviour, so the order must follow the enum; AICar::FormatDebugAi prints these
// names.
const char* const aAIBehaviourStrings[AIBHV_COUNT] = {
    "AIBHV_CAUTIOUS",         "AIBHV_COLLECTOR",
    "AIBHV_GODLIKE",          "AIBHV_RANKSPEED",
    "AIBHV_RANKSPEED_UNDERPRESSURE", "AIBHV_RANKSPEED_BEATEMALL",
    "AIBHV_RANKSPEED_DUEL",   "AIBHV_RANKSPEED_START_DUEL",
    "AIBHV_RANKSPEED_START",  "AIBHV_RANKSPEED_START_COLLETOR",
    "AIBHV_RANKSPEED_START_LASTMAN", "AIBHV_RANKSPEED_LASTMAN",
    "AIBHV_MAXSPEED",         "AIBHV_AGGRESSIVE",
    "AIBHV_WRECKLESS",        "AIBHV_HUNTER",
    "AIBHV_EVASIVE",          "AIBHV_DEFENSIVE",
    "AIBHV_ALIGN",            "AIBHV_ATTACK",
    "AIBHV_TEASE",            "AIBHV_USENITRO",
    "AIBHV_CARSTART",         "AIBHV_CUTSCENE",
    "AIBHV_INTRO",            "AIBHV_MULTIPLAYER"};

// Also in enum order: two machines may hold AIBHV_COLLECTOR, one AIBHV_DEFENSIVE and one
// AIBHV_ALIGN. The ones for AIBHV_ATTACK and AIBHV_TEASE mean one machine in total, because
// SetBehaviour compares them with the sum of both counts.
const int MaxBehaviourCount[AIBHV_COUNT] = {-1, 2,  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                            -1, -1, -1, -1, 1,  1,  1,  1,  -1, -1, -1, -1, -1};
// The ones stand at positions 18 to 20: AIBHV_ALIGN, AIBHV_ATTACK and AIBHV_TEASE.
const int BehaviourMinTimeLimit[AIBHV_COUNT] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0};

int AIBhvStateMachine::m_BehaviourCount[AIBHV_COUNT] = {};
bool AIBhvStateMachine::m_InitedBehaviourCount = false;
int AIBhvStateMachine::m_SoundCoolDown = 0;

namespace
{

using M = AIBhvStateMachine;
// Rows link to each other by plain numbers, so a wrong link could form a loop; the cap ends the
// walk even then.
constexpr int kWalkCap = 64; // rows visited per walk at most

// There is no range check here: callers pass their own row number as a literal, which must match
// the place of their function in the table.
float rowP1(int row)
{
    return M::states[row].p1;
}
float rowP2(int row)
{
    return M::states[row].p2;
}

// Three-way pick of rows with two draws: first on p1, else second on p2,
// else third.
void pick3(M& m, int row, eAIBehaviour first, eAIBehaviour second, eAIBehaviour third)
{
    // The second draw happens only after the first has failed, so p2 is a share of the remainder.
    // Row 12 with 0.65 and 0.2 gives about 65 % for the first, 0.35 * 0.2 = 7 % for the second and
    // 28 % for the third.
    if (M::CheckRandom(rowP1(row)))
        m.SetBehaviour(first, row, false);
    else if (M::CheckRandom(rowP2(row)))
        m.SetBehaviour(second, row, false);
    else
        m.SetBehaviour(third, row, false);
}

// Ends the walk with a possible tease or attack. The permission has to come from an earlier row of
// the same walk, the car must be level with its target, and the current behaviour must have lasted
// until m_teaseTime. The row's p1 is the chance of teasing, for example 0.7 in row 14.
int teaseOrAttack(M& m, int row)
{
    if (m.m_teaseAllowed && m.GetTargetCar() != nullptr && m.IsAlignedWithTarget() &&
        m.m_behaviourTime >= m.m_teaseTime)
    {
        // Pushed on before the request: if SetBehaviour refuses, the next try waits one to two
        // seconds instead of coming every frame. If it accepts, it restarts m_behaviourTime and
        // draws a new time itself.
        m.m_teaseTime = m.m_behaviourTime + getRand(1000, 1999);
        m.SetBehaviour(row, AIBHV_TEASE, AIBHV_ATTACK);
    }
    return 0;
}

// The arguments are the next rows for normal, last man standing, under pressure and beat them all,
// in that order. Another race type gets 0, which ends the walk.
int byRaceType(const M& m, int t0, int t1, int t4, int t5)
{
    switch (m.RaceType())
    {
    case RACE_NORMAL:
        return t0;
    case RACE_LAST_MAN_STANDING:
        return t1;
    case RACE_UNDER_PRESSURE:
        return t4;
    case RACE_BEAT_THEM_ALL:
        return t5;
    default:
        return 0;
    }
}

int GlobalFinalState(M&)
{
    return -1;
}
// Entry of the walk: four race types share the tree at row 13, the collector race starts at row 5
// and the duel at row 42. An unknown type asks for the rank pace and stops.
int GlobalInitialState(M& m)
{
    switch (m.RaceType())
    {
    case RACE_NORMAL:
    case RACE_LAST_MAN_STANDING:
    case RACE_UNDER_PRESSURE:
    case RACE_BEAT_THEM_ALL:
        return 13;
    case RACE_COLLECTOR:
        return 5;
    case RACE_DUEL:
        return 42;
    default:
        m.SetBehaviour(m.RankSpeed(), -1, false);
        return 0;
    }
}
// A row that has already made its choice may return 2; this leads to row 3, which ends the walk
// without changing anything.
int NormalGameStart(M&)
{
    return 3;
}
int NormalCheckLevelInteraction(M&)
{
    return 0;
}
int NormalPlayerIsAhead(M& m)
{
    if (m.IsPlayerAheadOfMe() && M::CheckRandom(rowP1(4)))
        m.SetBehaviour(AIBHV_COLLECTOR, 4, false);
    return 0;
}
// Works on the distance AIGetObstacle stored in the previous frame, since the behaviour is updated
// before the obstacles. Up to 75 leads to row 7, up to 150 to row 8, and anything beyond to rank
// pace.
int CollectorCheckCollectible(M& m)
{
    m.CalculateDistanceToCollectible();
    const float e = m.m_collectibleDistance;
    if (M::CheckWithinRange(-75, 75, e))
        return 7;
    if (M::CheckWithinRange(-150, 150, e))
        return 8;
    m.SetBehaviour(m.RankSpeed(), 5, false);
    return 2;
}
int CollectorCheckPlayerState(M&)
{
    return 0;
}
int CollectorCollectibleIsReallyCloseAhead(M& m)
{
    // A row number as first argument selects the overload that draws on that row's p1: here
    // AIBHV_COLLECTOR at 0.6, otherwise AIBHV_AGGRESSIVE. With a behaviour first, the other
    // overload sets it without a draw and the number only names the requesting row.
    m.SetBehaviour(7, AIBHV_COLLECTOR, AIBHV_AGGRESSIVE);
    return 0;
}
// Ahead or behind comes from the ranks, near or far from the distance with 20 as the border. A
// player ahead by rank at distance -30 leads to row 12, at -10 to row 11.
int CollectorCollectibleIsMediumAhead(M& m)
{
    m.CalculateDistanceToPlayer();
    const bool ahead = m.IsPlayerAheadOfMe();
    const bool far = std::fabs(m.m_playerDistance) > 20;
    if (!ahead)
        return far ? 9 : 10;
    return far ? 12 : 11;
}
int CollectorCollectibleIsMediumAheadPlayerIsFarBehind(M& m)
{
    m.SetBehaviour(m.RankSpeed(), 9, false);
    return 0;
}
int CollectorCollectibleIsMediumAheadPlayerIsCloseBehind(M& m)
{
    m.SetBehaviour(10, m.CheckMotoReallyCloseBehind(), m.RankSpeed());
    return 0;
}
int CollectorCollectibleIsMediumAheadPlayerIsCloseAhead(M& m)
{
    m.SetBehaviour(11, AIBHV_MAXSPEED, AIBHV_AGGRESSIVE);
    return 0;
}
int CollectorCollectibleIsMediumAheadPlayerIsFarAhead(M& m)
{
    pick3(m, 12, m.RankSpeed(), m.CheckNitroReallyCloseBehind(), AIBHV_MAXSPEED);
    return 0;
}
// Refreshes m_playerDistance, which rows 27 and 29 then read, so they rely on being reached
// through this one. The sign is negative with the player ahead on the track, while
// IsPlayerAheadOfMe goes by rank.
int NonCollectorCheckPlayerState(M& m)
{
    m.CalculateDistanceToPlayer();
    const float d = m.m_playerDistance;
    // The wider band keeps more cars in the close-range rows: at distance -50 with the player
    // ahead, a beat them all race goes to row 22, the others to row 27.
    const float r = m.RaceType() == RACE_BEAT_THEM_ALL ? 65.0f : 40.0f;
    const bool medium = M::CheckWithinRange(-r, r, d);
    const bool close = M::CheckWithinRange(-20, 20, d);
    const bool ahead = m.IsPlayerAheadOfMe();
    if (ahead && medium)
        return close ? 17 : 22;
    if (!ahead && medium)
        return 29;
    // Only distances outside the band get here, so the sign alone tells far behind from far ahead.
    return d >= 0 ? 28 : 27;
}
int NonCollectorTeaseOrAttack(M& m)
{
    return teaseOrAttack(m, 14);
}
int NonCollectorTeaseOrAttackUnderPressure(M& m)
{
    return teaseOrAttack(m, 15);
}
int NonCollectorTeaseOrAttackBeatEmAll(M& m)
{
    return teaseOrAttack(m, 16);
}
// With a chance of 0.99 the car asks to align, under the number of the race type's own row, and
// goes on to the matching tease row. Otherwise that race type's row makes the choice.
int NonCollectorPlayerIsReallyCloseAhead(M& m)
{
    const int sub = byRaceType(m, 18, 20, 19, 21);
    const int type = m.RaceType();
    const int tease = type == RACE_UNDER_PRESSURE ? 15 : type == RACE_BEAT_THEM_ALL ? 16 : 14;
    if (M::CheckRandom(rowP1(17)))
    {
        m.SetBehaviour(AIBHV_ALIGN, sub, false);
        // Has to follow SetBehaviour, which clears the flag whenever it accepts a request.
        m.m_teaseAllowed = true;
        return tease;
    }
    return sub;
}
int NonCollectorPlayerIsReallyCloseAheadNormal(M& m)
{
    m.SetBehaviour(18, m.RankSpeed(), AIBHV_MAXSPEED);
    // Tests what the car really holds now, as the request may have been refused. After a fresh
    // switch m_behaviourTime is 0, so row 14 cannot tease until the drawn time has passed.
    if (m.m_currentBehaviour == m.RankSpeed())
        m.m_teaseAllowed = true;
    return 14;
}
int NonCollectorPlayerIsReallyCloseAheadUnderPressure(M& m)
{
    m.SetBehaviour(19, AIBHV_AGGRESSIVE, AIBHV_WRECKLESS);
    if (m.m_currentBehaviour == AIBHV_AGGRESSIVE)
        m.m_teaseAllowed = true;
    return 15;
}
int NonCollectorPlayerIsReallyCloseAheadWeakestLink(M& m)
{
    m.SetBehaviour(20, m.RankSpeed(), AIBHV_WRECKLESS);
    if (m.m_currentBehaviour == m.RankSpeed())
        m.m_teaseAllowed = true;
    return 14;
}
int NonCollectorPlayerIsReallyCloseAheadBeatEmAll(M& m)
{
    m.SetBehaviour(21, AIBHV_AGGRESSIVE, AIBHV_WRECKLESS);
    if (m.m_currentBehaviour == m.RankSpeed())
        m.m_teaseAllowed = true;
    return 16;
}
int NonCollectorPlayerIsMediumAhead(M& m)
{
    return byRaceType(m, 23, 25, 24, 26);
}
int NonCollectorPlayerIsMediumAheadNormal(M& m)
{
    m.SetBehaviour(23, m.RankSpeed(), AIBHV_MAXSPEED);
    return 0;
}
int NonCollectorPlayerIsMediumAheadUnderPressure(M& m)
{
    m.SetBehaviour(24, AIBHV_HUNTER, m.RankSpeed());
    if (m.m_currentBehaviour == m.RankSpeed())
        m.m_teaseAllowed = true;
    return 15;
}
int NonCollectorPlayerIsMediumAheadWeakestLink(M& m)
{
    m.SetBehaviour(25, AIBHV_MAXSPEED, m.RankSpeed());
    return 0;
}
int NonCollectorPlayerIsMediumAheadBeatEmAll(M& m)
{
    m.SetBehaviour(26, AIBHV_HUNTER, m.RankSpeed());
    return 0;
}
int NonCollectorPlayerIsReallyFarAhead(M& m)
{
    // 800 or more behind the player, the car goes to row 41, which asks for AIBHV_GODLIKE and its
    // extra speed.
    if (m.m_playerDistance <= -800)
        return 41;
    m.SetBehaviour(m.RankSpeed(), 27, false);
    return 2;
}
int NonCollectorPlayerIsReallyFarBehind(M& m)
{
    m.SetBehaviour(m.RankSpeed(), 28, false);
    return 2;
}
int NonCollectorPlayerIsBehind(M& m)
{
    // Row 13 has already limited the distance to the band, so beyond 20 means 20 to 40, or up to
    // 65 in a beat them all race.
    return m.m_playerDistance <= 20 ? 30 : 35;
}
int NonCollectorPlayerIsReallyCloseBehind(M& m)
{
    return byRaceType(m, 31, 33, 32, 34);
}
int NonCollectorPlayerIsReallyCloseBehindNormal(M& m)
{
    m.SetBehaviour(31, m.RankSpeed(), m.CheckMotoReallyCloseBehind());
    return 0;
}
int NonCollectorPlayerIsReallyCloseBehindUnderPressure(M& m)
{
    // The candidates are computed before the draws: a two-wheeler gets rank pace in place of
    // AIBHV_DEFENSIVE, and an empty nitro gauge turns the second choice into AIBHV_MAXSPEED.
    pick3(m, 32, m.CheckMotoReallyCloseBehind(), m.CheckNitroReallyCloseBehind(), m.RankSpeed());
    return 0;
}
int NonCollectorPlayerIsReallyCloseBehindWeakestLink(M& m)
{
    pick3(m, 33, m.RankSpeed(), m.CheckNitroReallyCloseBehind(), m.CheckMotoReallyCloseBehind());
    return 0;
}
int NonCollectorPlayerIsReallyCloseBehindBeatEmAll(M& m)
{
    pick3(m, 34, m.CheckMotoReallyCloseBehind(), m.CheckNitroReallyCloseBehind(), m.RankSpeed());
    return 0;
}
int NonCollectorPlayerIsMediumBehind(M& m)
{
    return byRaceType(m, 37, 39, 38, 40);
}
int NonCollectorPlayerIsAlignedAndBehind(M& m)
{
    pick3(m, 36, m.RankSpeed(), AIBHV_EVASIVE, m.CheckNitroReallyCloseBehind());
    return 0;
}
int NonCollectorPlayerIsMediumBehindNormal(M& m)
{
    m.SetBehaviour(37, m.RankSpeed(), AIBHV_DEFENSIVE);
    return 0;
}
int mediumBehindPressure(M& m, int row)
{
    pick3(m, row, m.RankSpeed(), m.CheckNitroReallyCloseBehind(), AIBHV_CAUTIOUS);
    return 0;
}
int NonCollectorPlayerIsMediumBehindUnderPressure(M& m)
{
    return mediumBehindPressure(m, 38);
}
int NonCollectorPlayerIsMediumBehindWeakestLink(M& m)
{
    return mediumBehindPressure(m, 39);
}
int NonCollectorPlayerIsMediumBehindBeatEmAll(M& m)
{
    return mediumBehindPressure(m, 40);
}
int NonCollectorGodMode(M& m)
{
    m.SetBehaviour(AIBHV_GODLIKE, 41, false);
    return 0;
}
// The duel's counterpart of row 13, working on the absolute distance. Exactly 20 satisfies both
// bands, but the close tests come first. A player behind within 40 and level with the car is
// caught by row 48 before rows 46 and 47; a player ahead beyond 40 falls through to row 45.
int DuelCheckPlayerState(M& m)
{
    m.CalculateDistanceToPlayer();
    if (m.GetTargetCar() == nullptr)
        return 0;
    const float a = std::fabs(m.m_playerDistance);
    const bool ahead = m.IsPlayerAheadOfMe();
    const bool close = a <= 20;
    const bool medium = a >= 20 && a <= 40;
    if (ahead && close)
        return 43;
    if (ahead && medium)
        return 44;
    if (!ahead && (close || medium) && m.IsAlignedWithTarget())
        return 48;
    if (!ahead && close)
        return 46;
    if (!ahead && medium)
        return 47;
    if (!ahead && a >= 40)
        return 49;
    return 45;
}
int DuelPlayerIsCloseAhead(M& m)
{
    pick3(m, 43, AIBHV_TEASE, AIBHV_ATTACK, m.RankSpeed());
    return 0;
}
int DuelPlayerIsMediumAhead(M& m)
{
    m.SetBehaviour(44, m.RankSpeed(), AIBHV_MAXSPEED);
    return 0;
}
int DuelPlayerIsAlmostFarAhead(M& m)
{
    // From 600 on the catch-up speed is forced, so neither a running hold nor the row check can
    // delay it.
    if (std::fabs(m.m_playerDistance) >= 600)
        m.SetBehaviour(AIBHV_GODLIKE, -1, true);
    else
        m.SetBehaviour(45, m.RankSpeed(), AIBHV_GODLIKE);
    return 0;
}
int DuelPlayerIsCloseBehind(M& m)
{
    m.SetBehaviour(m.RankSpeed(), 46, false);
    return 0;
}
int DuelPlayerIsMediumBehind(M& m)
{
    m.SetBehaviour(47, m.RankSpeed(), AIBHV_DEFENSIVE);
    return 0;
}
int DuelPlayerIsMediumBehindAligned(M& m)
{
    m.SetBehaviour(48, m.RankSpeed(), AIBHV_EVASIVE);
    return 0;
}
int DuelPlayerIsFarBehind(M& m)
{
    m.SetBehaviour(m.RankSpeed(), 49, false);
    return 0;
}

} // namespace

// The place in the table is the row number used by the walk, by SetBehaviour and by the functions'
// literals; id only repeats it. Inserting or moving a row means renumbering every return value and
// row argument that refers to it. p1 and p2 are chances from 0 to 1.
const AIBhvStateMachine::StateRow AIBhvStateMachine::states[STATE_COUNT] = {
    {0, GlobalFinalState, 0, 0, 0},
    {1, GlobalInitialState, 0, 0, 0},
    {2, NormalGameStart, 0, 0, 0},
    {3, NormalCheckLevelInteraction, 0, 0, 0},
    {4, NormalPlayerIsAhead, 0.45f, 0, 0},
    {5, CollectorCheckCollectible, 0.6f, 0, 0},
    {6, CollectorCheckPlayerState, 0, 0, 0},
    {7, CollectorCollectibleIsReallyCloseAhead, 0.6f, 0, 0},
    {8, CollectorCollectibleIsMediumAhead, 0, 0, 0},
    {9, CollectorCollectibleIsMediumAheadPlayerIsFarBehind, 0, 0, 0},
    {10, CollectorCollectibleIsMediumAheadPlayerIsCloseBehind, 0.35f, 0, 0},
    {11, CollectorCollectibleIsMediumAheadPlayerIsCloseAhead, 0.6f, 0, 0},
    {12, CollectorCollectibleIsMediumAheadPlayerIsFarAhead, 0.65f, 0.2f, 0},
    {13, NonCollectorCheckPlayerState, 0, 0, 0},
    {14, NonCollectorTeaseOrAttack, 0.7f, 0, 0},
    {15, NonCollectorTeaseOrAttackUnderPressure, 0.15f, 0, 0},
    {16, NonCollectorTeaseOrAttackBeatEmAll, 0.4f, 0, 0},
    {17, NonCollectorPlayerIsReallyCloseAhead, 0.99f, 0, 0},
    {18, NonCollectorPlayerIsReallyCloseAheadNormal, 0.45f, 0, 0},
    {19, NonCollectorPlayerIsReallyCloseAheadUnderPressure, 0.85f, 0, 0},
    {20, NonCollectorPlayerIsReallyCloseAheadWeakestLink, 0.8f, 0, 0},
    {21, NonCollectorPlayerIsReallyCloseAheadBeatEmAll, 0.95f, 0, 0},
    {22, NonCollectorPlayerIsMediumAhead, 0, 0, 0},
    {23, NonCollectorPlayerIsMediumAheadNormal, 0.65f, 0, 0},
    {24, NonCollectorPlayerIsMediumAheadUnderPressure, 0.35f, 0, 0},
    {25, NonCollectorPlayerIsMediumAheadWeakestLink, 0.35f, 0, 0},
    {26, NonCollectorPlayerIsMediumAheadBeatEmAll, 0.95f, 0, 0},
    {27, NonCollectorPlayerIsReallyFarAhead, 0.6f, 0, 0},
    {28, NonCollectorPlayerIsReallyFarBehind, 0, 0, 0},
    {29, NonCollectorPlayerIsBehind, 0, 0, 0},
    {30, NonCollectorPlayerIsReallyCloseBehind, 0, 0, 0},
    {31, NonCollectorPlayerIsReallyCloseBehindNormal, 0.85f, 0, 0},
    {32, NonCollectorPlayerIsReallyCloseBehindUnderPressure, 0.6f, 0.2f, 0},
    {33, NonCollectorPlayerIsReallyCloseBehindWeakestLink, 0.6f, 0.25f, 0},
    {34, NonCollectorPlayerIsReallyCloseBehindBeatEmAll, 0.6f, 0.2f, 0},
    {35, NonCollectorPlayerIsMediumBehind, 0, 0, 0},
    {36, NonCollectorPlayerIsAlignedAndBehind, 0.2f, 0.7f, 0},
    {37, NonCollectorPlayerIsMediumBehindNormal, 0.9f, 0, 0},
    {38, NonCollectorPlayerIsMediumBehindUnderPressure, 0.75f, 0.2f, 0},
    {39, NonCollectorPlayerIsMediumBehindWeakestLink, 0.5f, 0.2f, 0},
    {40, NonCollectorPlayerIsMediumBehindBeatEmAll, 0.75f, 0.2f, 0},
    {41, NonCollectorGodMode, 0, 0, 0},
    {42, DuelCheckPlayerState, 0, 0, 0},
    {43, DuelPlayerIsCloseAhead, 0.35f, 0.15f, 0},
    {44, DuelPlayerIsMediumAhead, 0.75f, 0, 0},
    {45, DuelPlayerIsAlmostFarAhead, 0.6f, 0, 0},
    {46, DuelPlayerIsCloseBehind, 0, 0, 0},
    {47, DuelPlayerIsMediumBehind, 0.15f, 0, 0},
    {48, DuelPlayerIsMediumBehindAligned, 0.7f, 0, 0},
    {49, DuelPlayerIsFarBehind, 0, 0, 0},
};

AIBhvStateMachine::AIBhvStateMachine()
{
    Reset();
}

// Leaves the car pointer and the target indices alone. It reads the race type through AIRaceView,
// also when called from the constructor.
void AIBhvStateMachine::Reset()
{
    m_currentBehaviour = RankSpeed();
    m_currentState = -1;
    m_playerDistance = 0;
    m_minTimeLeft = 0;
    m_behaviourTime = 0;
    m_teaseAllowed = false;
    m_teaseTime = 0;
    m_timeBehindPlayer = 0;
    // Makes the next machine that updates zero the shared counts, so resetting one machine affects
    // the limits of all.
    m_InitedBehaviourCount = false;
    m_SoundCoolDown = 0;
}

int AIBhvStateMachine::RaceType() const
{
    return AIRaceView::Current().GetRaceType();
}

// Normal and collector races share the default. These behaviours have a table of speed ratios in
// AICar.cpp.
eAIBehaviour AIBhvStateMachine::GetRankspeedBehaviourFromMode(int raceType)
{
    switch (raceType)
    {
    case RACE_LAST_MAN_STANDING:
        return AIBHV_RANKSPEED_LASTMAN;
    case RACE_DUEL:
        return AIBHV_RANKSPEED_DUEL;
    case RACE_UNDER_PRESSURE:
        return AIBHV_RANKSPEED_UNDERPRESSURE;
    case RACE_BEAT_THEM_ALL:
        return AIBHV_RANKSPEED_BEATEMALL;
    default:
        return AIBHV_RANKSPEED;
    }
}

eAIBehaviour AIBhvStateMachine::GetRankspeedStartBehaviourFromMode(int raceType)
{
    switch (raceType)
    {
    case RACE_LAST_MAN_STANDING:
        return AIBHV_RANKSPEED_START_LASTMAN;
    case RACE_DUEL:
        return AIBHV_RANKSPEED_START_DUEL;
    case RACE_COLLECTOR:
        return AIBHV_RANKSPEED_START_COLLETOR;
    default:
        return AIBHV_RANKSPEED_START;
    }
}

eAIBehaviour AIBhvStateMachine::RankSpeed() const
{
    return GetRankspeedBehaviourFromMode(RaceType());
}

// True when the draw, scaled by 65535, is at most p. The comparison includes equality, so a p of 0
// still succeeds on a draw of 0.
bool AIBhvStateMachine::CheckRandom(float p)
{
    const int r = getRand();
    return p >= static_cast<float>(r) / 65535.0f;
}

void AIBhvStateMachine::SetBehaviour(eAIBehaviour b, eBehaviorState s, bool forced)
{
    // Refuses a request from the row already in force, or any request during a hold. Without the
    // row check the walk would draw anew each frame and the car would flicker between behaviours.
    // After 15 s a request passes anyway, so an unchanged situation gets a new draw.
    if ((s == m_currentState || m_minTimeLeft != 0) && m_behaviourTime <= 14999 && !forced)
        return;
    // The old behaviour is released before the limit is tested, so a car asking again for what it
    // holds, or going from tease to attack, does not block itself.
    if (m_currentBehaviour >= 0 && m_currentBehaviour < AIBHV_COUNT)
        --m_BehaviourCount[m_currentBehaviour];
    if (b < 0 || b >= AIBHV_COUNT)
        b = RankSpeed();
    const int limit = MaxBehaviourCount[b];
    const int count = IsAttackingBehaviour(b) ? GetNumAttackingAI() : m_BehaviourCount[b];
    if (limit != -1 && count >= limit)
    {
        b = RankSpeed();
        // With no row on record the same row may ask again next frame and gets the behaviour once
        // a place is free.
        s = -1;
    }
    // UpdateStateMachine counts this down; until it reaches 0, requests that are not forced are
    // refused.
    if (BehaviourMinTimeLimit[b] != 0)
        m_minTimeLeft = 3000;
    m_currentBehaviour = b;
    m_currentState = s;
    ++m_BehaviourCount[b];
    m_behaviourTime = 0;
    m_teaseTime = getRand(1000, 1999);
    m_teaseAllowed = false;
}

void AIBhvStateMachine::SetBehaviour(eBehaviorState s, eAIBehaviour first, eAIBehaviour second)
{
    // A row outside the table gets chance 0, which nearly always yields the second behaviour.
    const float p = s >= 0 && s < STATE_COUNT ? states[s].p1 : 0.0f;
    SetBehaviour(CheckRandom(p) ? first : second, s, false);
}

RaceCar* AIBhvStateMachine::GetTargetCar() const
{
    if (m_targetPlayer < 0)
        return nullptr;
    return AIRaceView::Current().GetRaceCar(m_targetPlayer);
}

// The lower rank number leads. Without a target or an own car the answer is false, which the rows
// treat as the player being behind.
bool AIBhvStateMachine::IsPlayerAheadOfMe() const
{
    const RaceCar* target = GetTargetCar();
    return target != nullptr && m_raceCar != nullptr && target->m_Rank < m_raceCar->m_Rank;
}

bool AIBhvStateMachine::IsAlignedWithTarget() const
{
    const RaceCar* target = GetTargetCar();
    return target != nullptr && m_raceCar != nullptr && m_raceCar->IsAlignedWithCar(target);
}

void AIBhvStateMachine::CalculateDistanceToPlayer()
{
    // Measures to race car 0, whereas rank and alignment use m_targetPlayer. Dividing by 100 gives
    // the scale the rows' limits are written in.
    const RaceCar* player = AIRaceView::Current().GetRaceCar(0);
    m_playerDistance = m_raceCar != nullptr && player != nullptr ? m_raceCar->GetDistanceWithCar(player, true) / 100.0f
                                                                 : 0.0f;
}

void AIBhvStateMachine::CalculateDistanceToCollectible()
{
    AICollectible item;
    // The item counts only if it is nearer than 150, still available from the race view and on the
    // car's own nav line. Its lane is then what AIUpdateLane steers to under AIBHV_COLLECTOR.
    if (m_raceCar != nullptr && m_targetCollectible >= 0 && m_collectibleDistance < 150 &&
        AIRaceView::Current().GetCollectible(m_targetCollectible, item) && item.line == m_raceCar->m_navLineIndex)
    {
        m_collectibleLane = item.lane;
        return;
    }
    m_collectibleLane = -1;
    // 151 lies just outside row 5's limit of 150, so a missing item makes that row fall back to
    // rank pace.
    m_collectibleDistance = 151;
}

eAIBehaviour AIBhvStateMachine::CheckMotoReallyCloseBehind() const
{
    if (m_raceCar != nullptr && (m_raceCar->m_carFlags & PhysicCar::CARFLAG_TWO_WHEELER) != 0)
        return RankSpeed();
    return AIBHV_DEFENSIVE;
}

eAIBehaviour AIBhvStateMachine::CheckNitroReallyCloseBehind() const
{
    return m_raceCar != nullptr && m_raceCar->m_ai.GetCarNitroAmount() > 0 ? AIBHV_USENITRO : AIBHV_MAXSPEED;
}

// dt is in milliseconds. The timers are advanced first because every request made below is judged
// by them.
eAIBehaviour AIBhvStateMachine::UpdateStateMachine(int dt)
{
    // The first machine to update after a reset does this for all of them.
    if (!m_InitedBehaviourCount)
    {
        std::fill(std::begin(m_BehaviourCount), std::end(m_BehaviourCount), 0);
        m_InitedBehaviourCount = true;
        m_SoundCoolDown = 0;
    }
    m_minTimeLeft -= dt;
    m_behaviourTime += dt;
    // A permission to tease lasts for one walk only, so it must be granted again each frame.
    m_teaseAllowed = false;
    const AIRaceView& view = AIRaceView::Current();
    const int players = view.GetRaceCarCount();
    // Every machine takes its share of the common cool-down. With dt 33 and six cars each takes 33
    // / 6 = 5, together 30 a frame; the minimum of 1 keeps it falling when the division gives 0.
    m_SoundCoolDown -= std::max(1, players > 0 ? dt / players : dt);
    m_minTimeLeft = std::max(m_minTimeLeft, 0);

    RaceCar* car = m_raceCar;
    const NavLineManager* nav = NavLineManager::Peek();
    const NavLine* line = nav != nullptr && car != nullptr ? nav->GetNavLine(car->m_navLineIndex) : nullptr;
    // The start line comes before all other cases and is set directly, past any hold.
    if (line != nullptr && line->m_type == NAVLINE_START)
    {
        m_currentBehaviour = AIBHV_CARSTART;
    }
    else if (car != nullptr)
    {
        const int kind = car->World().GetRaceKind();
        const int raceType = RaceType();
        if (kind == 1)
        {
            SetBehaviour(AIBHV_INTRO, -1, true);
            car->m_ai.m_fixedTargetSpeed = 225;
        }
        else if (kind == 4 && car->IsPlayerCar())
        {
            SetBehaviour(AIBHV_CUTSCENE, -1, true);
            // The car's present speed becomes its target, so it neither speeds up nor brakes.
            car->m_ai.m_fixedTargetSpeed = car->GetCurrentSpeed(false);
        }
        else if (car->World().IsOnlineRace() && car->World().RunsAICars() && !car->IsPlayerCar())
        {
            // The AI cars keep pace with the human players' cars on the game
            // that drives them now: the host, or the member they were handed
            // to when the host finished or left. The AI at the local
            // player's wheel is not one of them: paced by its own speed it
            // would hold three quarters of its top speed.
            m_currentBehaviour = AIBHV_MULTIPLAYER;
        }
        else if (car->m_normalRaceTime <= 30000 && UseRankSpeedStart(raceType))
        {
            // Forced every frame, so no hold or earlier row can interfere until m_normalRaceTime
            // passes 30000. Under pressure and beat them all races skip this and go straight to
            // the walk.
            const eAIBehaviour start = GetRankspeedStartBehaviourFromMode(raceType);
            SetBehaviour(start, -1, true);
            m_currentBehaviour = start;
        }
        else if (kind == 2)
        {
            int r = 1;
            for (int steps = 0; r > 0 && r < STATE_COUNT && steps < kWalkCap; ++steps)
                r = states[r].function(*this);
        }
    }
    UpdateAISounds(dt);
    // These three have no speed or lane case of their own in AICar, so a row's choice of them is
    // turned into rank pace in the same frame. The row on record becomes -1, which lets the table
    // ask again next frame.
    if (m_currentBehaviour < 0 || m_currentBehaviour >= AIBHV_COUNT || m_currentBehaviour == AIBHV_WRECKLESS ||
        m_currentBehaviour == AIBHV_HUNTER || m_currentBehaviour == AIBHV_EVASIVE)
        SetBehaviour(RankSpeed(), -1, false);
    return static_cast<eAIBehaviour>(m_currentBehaviour);
}

// m_playerDistance is refreshed by rows 8, 13 and 42; in frames without such a walk the last value
// is used.
void AIBhvStateMachine::UpdateAISounds(int dt)
{
    const bool ahead = IsPlayerAheadOfMe();
    const bool near = std::fabs(m_playerDistance) <= 22 && ahead;
    m_timeBehindPlayer = ahead ? m_timeBehindPlayer + dt : 0;
    if (!near || m_SoundCoolDown > 0)
        return;
    // Started before the draw and the speed checks, so a failed attempt also costs the full 8 s
    // for all cars.
    m_SoundCoolDown = VOICE_COOL_DOWN;
    if (!CheckRandom(0.5f))
        return;
    const RaceCar* target = GetTargetCar();
    if (target == nullptr || m_raceCar == nullptr)
        return;
    const float theirs = target->GetCurrentSpeed(false);
    if (theirs == 0.0f)
        return;
    const float ratio = 100.0f * (m_raceCar->GetCurrentSpeed(false) / theirs);
    // The line is for a car on the same nav line that is catching up: at 110 against 100 the ratio
    // is 110 and passes, at equal speed it is 100 and does not.
    if (ratio >= 101.0f && ratio <= 200.0f && target->m_navLineIndex == m_raceCar->m_navLineIndex)
        m_raceCar->World().PlaySound2D(VOICE_FIRST_SOUND + getRand(0, 7));
}
