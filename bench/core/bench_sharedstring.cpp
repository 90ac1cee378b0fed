/*
 * Times lookups of 512 short names in the engine's shared string table, beside a
 * std::unordered_set holding the same names. One engine benchmark queries the table directly, the
 * other builds and destroys a shared string per iteration. Both run between travik::init and
 * travik::exit and fill the table before timing starts.
 */
#include "engine/core/InitializationSteps.h"
#include "engine/core/SSharedString.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace
{

using SData = travik::core::detail::SSharedStringHeapEntry::SData;

// Names shaped like the engine's shader parameters, materials and passes.
std::vector<std::string> names()
{
    static const char* const Stems[] = {"diffuse", "shininessColor", "WorldViewProjection", "LightPosition",
                                        "tex",     "fogDensity",     "shadowMapTexture",    "pass"};
    std::vector<std::string> result;
    for (int i = 0; i < 512; ++i)
    {
        // The number makes every name distinct although the stems repeat: i = 9 gives
        // shininessColor9.
        result.push_back(std::string(Stems[i % 8]) + std::to_string(i));
    }
    return result;
}

void BM_SharedStringLookup(benchmark::State& state)
{
    travik::init();
    const std::vector<std::string> texts = names();
    std::vector<travik::core::SSharedString> held;
    std::vector<const char*> keys;
    for (const std::string& text : texts)
    {
        held.emplace_back(text.c_str());
        // These pointers stay valid because texts is const and outlives the loop.
        keys.push_back(text.c_str());
    }
    std::size_t next = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(SData::get(keys[next++ % keys.size()], false));
    }
    // Clearing here destroys the strings before travik::exit; left alone, held would outlive that
    // call.
    held.clear();
    travik::exit();
}
BENCHMARK(BM_SharedStringLookup);

void BM_SharedStringIntern(benchmark::State& state)
{
    travik::init();
    const std::vector<std::string> texts = names();
    std::vector<travik::core::SSharedString> held;
    for (const std::string& text : texts)
    {
        held.emplace_back(text.c_str());
    }
    std::size_t next = 0;
    for (auto _ : state)
    {
        // The string dies at the end of each iteration, so its destruction is timed too.
        travik::core::SSharedString name = texts[next++ % texts.size()].c_str();
        benchmark::DoNotOptimize(name.getData());
    }
    held.clear();
    travik::exit();
}
BENCHMARK(BM_SharedStringIntern);

void BM_UnorderedSetLookup(benchmark::State& state)
{
    const std::vector<std::string> texts = names();
    const std::unordered_set<std::string> set(texts.begin(), texts.end());
    std::vector<const char*> keys;
    for (const std::string& text : texts)
    {
        keys.push_back(text.c_str());
    }
    std::size_t next = 0;
    for (auto _ : state)
    {
        // find takes a std::string, so each lookup also pays for building one from the C string.
        benchmark::DoNotOptimize(set.find(keys[next++ % keys.size()]));
    }
}
BENCHMARK(BM_UnorderedSetLookup);

} // namespace
