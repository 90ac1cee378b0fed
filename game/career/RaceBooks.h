// The books a won race closes, apart from the pages that show them: the
// cash results by category, the experience the race earns, the order of the
// network result table, and the podium animation and voice line choices.
#pragma once

#include "game/base/GameIds.h"

#include <cstdint>
#include <string>

namespace race_books
{

constexpr int SCRIPT_EVENT_COUNT = 28;

// Writes the eight cash results of the race into the result store: c[e] is
// the cash of scripted event e in this race, money the profile's career
// cash. Returns the race total T.
int WriteCashResults(const std::int32_t (&cash)[SCRIPT_EVENT_COUNT], std::int32_t money);

// Experience earned by a race total: T / 500, towards zero (negative cash
// costs experience).
inline int EarnedXP(int raceTotal) { return raceTotal / 500; }

// One entry of the network race-result table.
struct NetResult
{
    char name[16];
    std::int32_t time; // ms; 0 or less: no time
    std::int32_t memberId;
    std::int32_t xp;
};
constexpr int NET_RESULTS = 6;

// Sorts the table by finishing time in passes of neighbour exchanges that
// never move an entry without a positive time forward.
void SortNetResults(NetResult (&table)[NET_RESULTS]);
// 1-based position of the member in the table, or place when absent.
int NetPlace(const NetResult (&table)[NET_RESULTS], std::int32_t memberId, int place);

// The podium's driver animation: "r_1" to "r_6" for places 1 to 6, "" else.
std::string PlaceAnimation(int place);
// The win page's voice line for a race type and place, with a draw from 0
// to n - 1 given by draw(n).
template <class Draw> int WinVoiceLine(int raceType, int place, Draw draw)
{
    static constexpr int fallback[5] = {137, 138, 139, 142, 144};
    if (raceType == RACE_TIME_ATTACK || raceType == RACE_COLLECTOR)
        return fallback[draw(5)];
    switch (place)
    {
    case 1:
        return 131 + draw(6);
    case 2:
        return 137 + draw(5);
    case 3:
        return 142 + draw(5);
    default:
        return fallback[draw(5)];
    }
}

} // namespace race_books
