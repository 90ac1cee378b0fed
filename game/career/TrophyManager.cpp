/*
 * Turns race counters into trophies, each a bit in the current profile. Race events feed the
 * counters, partly through the methods here and partly by direct writes to the public fields, and
 * Clear resets them for the next race. GenerateTrophies then tests one set of trophies while
 * m_raceFinished is false and a separate set, through FinishTrophies, once it is true. Both phases
 * award through UnlockTrophy, which also lists the trophies that are new to the profile.
 */
#include "game/career/TrophyManager.h"

#include "game/base/Game.h"
#include "game/career/EventManager.h"
#include "game/career/IUnlockable.h"
#include "game/career/ProfileManager.h"

#include <algorithm>

namespace
{

// Null without a profile manager, so callers have to test the result.
PlayerProfile* currentProfile()
{
    ProfileManager* profiles = ProfileManager::Peek();
    return profiles ? profiles->GetPlayerProfile(profiles->GetCurrentProfile()) : nullptr;
}

// Keeps the last three times and returns the span of a full triple in
// seconds, or a negative value.
float spanOfThree(std::vector<std::int32_t>& times, std::int32_t time)
{
    times.push_back(time);
    if (times.size() > 3)
        times.erase(times.begin());
    // Callers ignore a negative span, so nothing is recorded before the third time arrives.
    if (times.size() != 3)
        return -1.0f;
    // The unsigned difference stays right when the clock passes the 32-bit sign limit. Times 4000,
    // 9000 and 12500 give 8500 ms, thus 8.5 seconds.
    const std::uint32_t d = static_cast<std::uint32_t>(times.back()) - static_cast<std::uint32_t>(times.front());
    return static_cast<float>(d) / 1000.0f;
}

} // namespace

// Indexed by trophy number: entry i holds bit i and text index i. Thirty trophies fit the 32-bit
// mask, and the bits are saved with the profile, so renumbering would change what existing
// profiles have won.
const sScriptTrophyData aScriptTrophyData[TROPHY_COUNT] = {
#define NL_TROPHY(i) {1u << (i), (i)}
    NL_TROPHY(0),  NL_TROPHY(1),  NL_TROPHY(2),  NL_TROPHY(3),  NL_TROPHY(4),  NL_TROPHY(5),
    NL_TROPHY(6),  NL_TROPHY(7),  NL_TROPHY(8),  NL_TROPHY(9),  NL_TROPHY(10), NL_TROPHY(11),
    NL_TROPHY(12), NL_TROPHY(13), NL_TROPHY(14), NL_TROPHY(15), NL_TROPHY(16), NL_TROPHY(17),
    NL_TROPHY(18), NL_TROPHY(19), NL_TROPHY(20), NL_TROPHY(21), NL_TROPHY(22), NL_TROPHY(23),
    NL_TROPHY(24), NL_TROPHY(25), NL_TROPHY(26), NL_TROPHY(27), NL_TROPHY(28), NL_TROPHY(29),
#undef NL_TROPHY
};

// The constructor relies on this to give the plain fields their first values, as they have no
// initializers. A new counter has to be reset here too.
void TrophyManager::Clear()
{
    std::fill(std::begin(m_lapBestJump), std::end(m_lapBestJump), 0.0f);
    std::fill(std::begin(m_lapRank), std::end(m_lapRank), 0);
    m_rank = 0;
    m_stars = 0;
    m_takedowns = 0;
    m_wrecks = 0;
    m_jumpTotal = 0.0f;
    m_driftTotal = 0.0f;
    m_nitroPickups = 0;
    m_hitWall = false;
    m_hitRaceCar = false;
    m_driftTakedown = false;
    m_maxSpeed = 0.0f;
    // Starts far above the 10 seconds that trophy 21 asks for, so it is not won before three
    // takedowns have been timed.
    m_bestTakedownSpan = 3600.0f;
    m_lappedOpponent = false;
    m_collected = 0;
    m_winStreak = 0;
    m_bestBumpSpan = 0.0f;
    m_raceFinished = false;
    m_maxDrift = 0.0f;
    m_takedownTimes.clear();
    m_newTrophies.clear();
    m_takedownsByOpponent.clear();
    m_bumpTimes.clear();
    m_hyperTakedowns.clear();
    m_ferovinOn = false;
    m_ferovinActivation = 0;
    m_collectedByCar.clear();
}

void TrophyManager::UnlockTrophy(int trophy)
{
    PlayerProfile* profile = currentProfile();
    if (!profile || trophy < 0 || trophy >= TROPHY_COUNT)
        return;
    const std::uint32_t mask = aScriptTrophyData[trophy].mask;
    // Read before the bit is set, so that repeated calls during a race list a trophy as new only
    // once.
    const bool known = (profile->m_scriptedTrophies & mask) != 0;
    profile->m_scriptedTrophies |= mask;
    if (!known)
        m_newTrophies.push_back(trophy);
}

void TrophyManager::TakeBackTrophy(int trophy)
{
    PlayerProfile* profile = currentProfile();
    if (!profile || trophy < 0 || trophy >= TROPHY_COUNT)
        return;
    profile->m_scriptedTrophies &= ~aScriptTrophyData[trophy].mask;
    // Also drops the trophy from the new ones, so the list agrees with the profile.
    std::erase(m_newTrophies, trophy);
}

void TrophyManager::TakedownOpponent(unsigned int time, int opponent)
{
    // Counts per opponent for trophy 28; the total in m_takedowns is not touched here. The times
    // below share one list, so a quick triple may be spread over several opponents.
    ++m_takedownsByOpponent[opponent];
    const float span = spanOfThree(m_takedownTimes, static_cast<std::int32_t>(time));
    if (span >= 0.0f && span < m_bestTakedownSpan)
        m_bestTakedownSpan = span;
}

void TrophyManager::TakedownOpponentHyperSpeed()
{
    // Keyed by activation number, because trophy 22 needs three takedowns within a single
    // activation.
    if (m_ferovinOn)
        ++m_hyperTakedowns[m_ferovinActivation];
}

void TrophyManager::BumpedOpponent(int opponent, int time)
{
    // Each opponent has its own list, so only three bumps of the same car form a triple.
    const float span = spanOfThree(m_bumpTimes[opponent], time);
    // The bump span starts at 0, so it keeps the first triple's span and
    // then any shorter one.
    if (span >= 0.0f && (m_bestBumpSpan == 0.0f || span < m_bestBumpSpan))
        m_bestBumpSpan = span;
}

void TrophyManager::SetMaxSpeed(float speed)
{
    if (speed > m_maxSpeed)
        m_maxSpeed = speed;
}

void TrophyManager::SetMaxDriftDistance(float distance)
{
    if (distance > m_maxDrift)
        m_maxDrift = distance;
}

void TrophyManager::SetLapBestJump(int lap, float height)
{
    if (lap >= 1 && lap <= 3 && height > m_lapBestJump[lap - 1])
        m_lapBestJump[lap - 1] = height;
}

void TrophyManager::SetLapRank(int lap, int rank)
{
    if (lap >= 1 && lap <= 3)
        m_lapRank[lap - 1] = rank;
}

void TrophyManager::GenerateTrophies()
{
    const auto win = [this](int trophy, bool condition)
    {
        if (condition)
            UnlockTrophy(trophy);
    };
    // These trophies are tested only before the finish, so a last call is needed before
    // m_raceFinished is set if late counter changes are to count.
    if (!m_raceFinished)
    {
        win(2, m_nitroPickups > 14);
        win(3, m_nitroPickups > 24);
        win(4, m_nitroPickups > 34);
        win(5, m_takedowns > 4);
        win(6, m_takedowns > 9);
        win(7, m_takedowns > 14);
        win(11, m_jumpTotal >= 500.0f);
        win(12, m_jumpTotal >= 1000.0f);
        win(13, m_jumpTotal >= 1500.0f);
        win(19, m_driftTakedown);
        win(21, m_bestTakedownSpan <= 10.0f);
        win(22, std::any_of(m_hyperTakedowns.begin(), m_hyperTakedowns.end(),
                            [](const auto& entry) { return entry.second > 2; }));
        win(25, m_maxSpeed >= 480.0f);
        win(27, m_maxDrift >= 1000.0f);
        return;
    }
    const std::uint32_t earned = FinishTrophies(m_rank, m_winStreak);
    for (int trophy = 0; trophy < TROPHY_COUNT; ++trophy)
        win(trophy, (earned & aScriptTrophyData[trophy].mask) != 0);
}

// Place and win streak are parameters so that a settled result can be tested without changing the
// counters; m_rank and m_winStreak are not read here. The other conditions still use the members,
// so call it before Clear.
std::uint32_t TrophyManager::FinishTrophies(int rank, int winStreak) const
{
    const Game* game = Game::s_pInstance;
    const int type = game ? game->m_raceType : 0;
    std::uint32_t earned = 0;
    const auto win = [&earned](int trophy, bool condition)
    {
        if (condition)
            earned |= aScriptTrophyData[trophy].mask;
    };
    const bool career = game && game->m_isCareerEvent;
    // Stars are demanded only in career events; any other race counts as passed.
    const bool passed = m_stars > 0 || !career;
    win(0, rank == 1 && type != RACE_TIME_ATTACK);
    win(1, winStreak > 2);
    if (rank <= 3 || m_stars > 0)
    {
        win(8, m_driftTotal >= 1000.0f);
        win(9, m_driftTotal >= 2000.0f);
        win(10, m_driftTotal >= 3000.0f);
    }
    if (passed)
    {
        win(14, m_wrecks == 0);
        win(15, !m_hitWall);
        win(16, !m_hitRaceCar && type != RACE_DRIFT && type != RACE_TIME_ATTACK);
    }
    win(17, m_driftTotal >= 500.0f && type == RACE_BEAT_THEM_ALL);
    win(18, m_wrecks == 0 && rank == 1 && type == RACE_UNDER_PRESSURE);
    if (type == RACE_COLLECTOR && m_stars > 0)
    {
        long long all = 0;
        for (const std::int32_t items : m_collectedByCar)
            all += items;
        const float own = m_collectedByCar.empty() ? 0.0f : static_cast<float>(m_collectedByCar[0]);
        // The player needs at least half of all items: 5 of 10 wins, 4 of 10 does not. Testing all
        // first avoids a division by zero.
        win(20, all > 0 && own / static_cast<float>(all) >= 0.5f);
    }
    // Only three laps are recorded, so a longer race is judged on its first three and the array
    // index stays in range.
    const int laps = std::min(game ? game->m_laps : 0, 3);
    bool jumps = true;
    bool led = true;
    for (int lap = 0; lap < laps; ++lap)
    {
        jumps = jumps && m_lapBestJump[lap] > 7.0f;
        led = led && m_lapRank[lap] == 1;
    }
    win(23, jumps && rank <= 3);
    win(24, led && type != RACE_TIME_ATTACK && type != RACE_COLLECTOR);
    const EventManager* events = EventManager::Peek();
    bool allCompleted = true;
    for (int i = 0; events && i < events->GetEventCount(); ++i)
        allCompleted = allCompleted && events->TestEventState(i, IUnlockable::STATE_COMPLETED);
    win(26, allCompleted);
    const int cars = game ? game->GetPlayerCount() : 0;
    bool everyOpponent = true;
    for (int i = 1; i < cars; ++i)
    {
        // A lookup with find adds no entry, which this const method could not do. An opponent
        // never taken down has no entry and fails the test.
        const auto found = m_takedownsByOpponent.find(i);
        everyOpponent = everyOpponent && found != m_takedownsByOpponent.end() && found->second > 0;
    }
    win(28, everyOpponent && type != RACE_TIME_ATTACK && type != RACE_DUEL && type != RACE_DRIFT);
    const PlayerProfile* profile = currentProfile();
    win(29, profile && profile->m_racesDriven > 49);
    return earned;
}
