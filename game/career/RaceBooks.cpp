/*
 * Closes the accounts of a won race: the event cash is split into categories for the result store,
 * and the network table is put in order. WriteCashResults writes to the shared ResultManager,
 * while the other functions work only on what they are passed. NetPlace reports a position in the
 * table as it stands, so SortNetResults has to run first if that position is to follow the times.
 * PlaceAnimation turns such a place into an animation name.
 */
#include "game/career/RaceBooks.h"

#include "game/career/ResultManager.h"

#include <initializer_list>
#include <utility>

namespace race_books
{

int WriteCashResults(const std::int32_t (&cash)[SCRIPT_EVENT_COUNT], std::int32_t money)
{
    // Summed wide: the store keeps 32-bit values, like the counters.
    long long total = 0;
    for (const std::int32_t value : cash)
        total += value;
    const auto t32 = static_cast<std::int32_t>(total);
    const auto sum = [&cash](std::initializer_list<int> events)
    {
        long long s = 0;
        for (const int e : events)
            s += cash[e];
        return s;
    };
    const long long prize = sum({5, 6, 7});
    const long long takedown = cash[3];
    const long long drift = sum({16, 17});
    const long long jump = sum({12, 13});
    const long long wreck = cash[21];
    const auto store = [](long long value) { return static_cast<std::int32_t>(value); };
    ResultManager* results = ResultManager::GetInstance();
    if (results)
    {
        results->SetResult(RESULT_PRIZE, store(prize));
        results->SetResult(RESULT_TAKEDOWN, store(takedown));
        results->SetResult(RESULT_DRIFT, store(drift));
        results->SetResult(RESULT_JUMP, store(jump));
        results->SetResult(RESULT_WRECK, store(wreck));
        // What the five named categories leave over, so the six stored parts add up to the race
        // total. If events 0, 3 and 5 paid 50, 200 and 1000, takedown is 200, prize 1000 and other
        // 50.
        results->SetResult(RESULT_OTHER, store(total - prize - takedown - drift - jump - wreck));
        results->SetResult(RESULT_RACE_TOTAL, t32);
        results->SetResult(RESULT_CAREER_TOTAL, money);
    }
    return t32;
}

void SortNetResults(NetResult (&table)[NET_RESULTS])
{
    // Each pass that swaps moves a positive time one place forward past a
    // larger one; the passes end once none is left, at most NET_RESULTS.
    for (int pass = 0; pass < NET_RESULTS; ++pass)
    {
        bool swapped = false;
        for (int j = 0; j + 1 < NET_RESULTS - pass; ++j)
        {
            // The strict comparison leaves equal times in their existing order.
            if (table[j].time > table[j + 1].time && table[j + 1].time > 0)
            {
                std::swap(table[j], table[j + 1]);
                swapped = true;
            }
        }
        if (!swapped)
            break;
    }
}

int NetPlace(const NetResult (&table)[NET_RESULTS], std::int32_t memberId, int place)
{
    for (int i = 0; i < NET_RESULTS; ++i)
        if (table[i].memberId == memberId)
            return i + 1;
    return place;
}

std::string PlaceAnimation(int place)
{
    return place >= 1 && place <= 6 ? "r_" + std::to_string(place) : std::string();
}

} // namespace race_books
