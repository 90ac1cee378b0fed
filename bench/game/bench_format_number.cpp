// Grouped integers for the menus: the game's FormatNumber in English beside
// glibc's snprintf("%'d") in the en_US locale, on the same values (counts,
// money and scores of every size).
#include "game/base/StringManager.h"
#include "game/base/TextFormat.h"

#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdio>
#include <locale.h>
#include <vector>

namespace
{

// Two benchmarks format one shared list of 1,024 pseudo-random integers, so their items-per-second
// rates compare directly. The list is built before the timed loop from a constant seed, and each
// run does the same work.
std::vector<int> values()
{
    std::vector<int> list;
    unsigned state = 12345;
    for (int i = 0; i < 1024; ++i)
    {
        state = state * 1103515245u + 12345u;
        // The shift goes round from 1 to 24 bits, so a value has at most 31 bits (2,147,483,647)
        // down to 8 bits (255). Shifting by at least 1 keeps the cast to int from going negative.
        list.push_back(static_cast<int>(state >> (1 + i % 24)));
    }
    return list;
}

void BM_FormatNumber(benchmark::State& state)
{
    StringManager::CreateStringManager();
    StringManager::GetInstance()->m_language = 1;
    const std::vector<int> list = values();
    char out[32];
    for (auto _ : state)
        for (int value : list)
        {
            FormatNumber(value, out, false);
            benchmark::DoNotOptimize(out);
        }
    state.SetItemsProcessed(state.iterations() * list.size());
    StringManager::DestroyStringManager();
}
BENCHMARK(BM_FormatNumber);

void BM_GlibcGroupedPrintf(benchmark::State& state)
{
    locale_t english = newlocale(LC_ALL_MASK, "en_US.UTF-8", nullptr);
    if (!english)
    {
        state.SkipWithError("no en_US.UTF-8 locale (tools/setup.sh makes it)");
        return;
    }
    const locale_t previous = uselocale(english);
    const std::vector<int> list = values();
    char out[32];
    for (auto _ : state)
        for (int value : list)
        {
            std::snprintf(out, sizeof out, "%'d", value);
            benchmark::DoNotOptimize(out);
        }
    state.SetItemsProcessed(state.iterations() * list.size());
    // The thread must leave this locale before it is freed.
    uselocale(previous);
    freelocale(english);
}
BENCHMARK(BM_GlibcGroupedPrintf);

} // namespace
