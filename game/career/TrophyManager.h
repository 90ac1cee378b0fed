// The thirty trophies: counters the race feeds, the conditions tested while
// the race runs and after it ends, and one bit per trophy won in the current
// profile, saved with it.
#pragma once

#include "game/base/Singleton.h"

#include <cstdint>
#include <map>
#include <vector>

enum eTrophyEvent : std::int32_t
{
    TROPHY_COUNT = 30,
};

struct sScriptTrophyData
{
    std::uint32_t mask;
    std::int32_t textIndex;
};
extern const sScriptTrophyData aScriptTrophyData[TROPHY_COUNT];

class TrophyManager : public Singleton<TrophyManager>
{
public:
    TrophyManager() { Clear(); }

    // Every counter to its value before a race.
    void Clear();
    // Wins every trophy whose condition of the current phase holds.
    void GenerateTrophies();
    // Sets the trophy's bit in the current profile; a trophy won before
    // changes nothing.
    void UnlockTrophy(int trophy);
    // Clears the trophy's bit in the current profile: a trophy this race
    // unlocked that its settled result does not earn.
    void TakeBackTrophy(int trophy);
    // The trophies (their bits) that the race's end earns on these counters
    // at a place and with a win streak: what GenerateTrophies wins once the
    // race has finished.
    std::uint32_t FinishTrophies(int rank, int winStreak) const;
    void TakedownOpponent(unsigned int time, int opponent);
    // After TakedownOpponent: counts the takedown for the running ferovin
    // activation, if one runs.
    void TakedownOpponentHyperSpeed();
    void BumpedOpponent(int opponent, int time);
    void SetMaxSpeed(float speed);
    void SetMaxDriftDistance(float distance);
    // No trophy is announced.
    int GetATrophy() const { return -1; }
    // Laps 1 to 3; others are not recorded.
    void SetLapBestJump(int lap, float height);
    void SetLapRank(int lap, int rank);

    float m_lapBestJump[3];
    std::int32_t m_lapRank[3];
    std::int32_t m_rank;
    std::int32_t m_stars;
    std::int32_t m_takedowns;
    std::int32_t m_wrecks;
    float m_jumpTotal;
    float m_driftTotal;
    std::int32_t m_nitroPickups;
    bool m_hitWall;
    bool m_hitRaceCar;
    bool m_driftTakedown;
    float m_maxSpeed;
    float m_bestTakedownSpan;
    bool m_lappedOpponent;
    std::int32_t m_collected;
    std::int32_t m_winStreak;
    float m_bestBumpSpan;
    bool m_raceFinished;
    float m_maxDrift;
    std::vector<std::int32_t> m_takedownTimes;
    std::vector<std::int32_t> m_newTrophies;
    std::map<std::int32_t, std::int32_t> m_takedownsByOpponent;
    std::map<std::int32_t, std::vector<std::int32_t>> m_bumpTimes;
    std::map<std::int32_t, std::int32_t> m_hyperTakedowns;
    // What the track scene tells: whether its ferovin mode runs and the
    // number of the current activation; every car's collected-item count
    // (index 0 the player's), written by the collectible objects.
    bool m_ferovinOn;
    std::int32_t m_ferovinActivation;
    std::vector<std::int32_t> m_collectedByCar;
};
