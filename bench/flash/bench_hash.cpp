// Member look-up by name: the runtime's case-insensitive hash table (keys
// carry their cached hash) against std::unordered_map with a case-folding
// hash and comparison, over the same names and the same look-up sequence.
#include "flash/base/container.h"

#include <benchmark/benchmark.h>

#include <cctype>
#include <string>
#include <strings.h>
#include <unordered_map>
#include <vector>

namespace
{

std::size_t fold_hash(const std::string& text)
{
    std::size_t h = 5381;
    for (auto it = text.rbegin(); it != text.rend(); ++it)
    {
        const unsigned char c = static_cast<unsigned char>(*it);
        h = (h * 33) ^ (c >= 'A' && c <= 'Z' ? c + 0x20u : c);
    }
    return h;
}

struct case_folding_hash
{
    std::size_t operator()(const std::string& text) const { return fold_hash(text); }
};

// A name with its case-folded hash computed once, as the runtime's keys carry
// theirs: the same work per look-up on both sides.
struct hashed_name
{
    std::string text;
    std::size_t hash;
    explicit hashed_name(const std::string& name) : text(name), hash(fold_hash(name)) {}
};

struct cached_hash
{
    std::size_t operator()(const hashed_name& key) const { return key.hash; }
};

struct cached_equal
{
    bool operator()(const hashed_name& a, const hashed_name& b) const
    {
        return strcasecmp(a.text.c_str(), b.text.c_str()) == 0;
    }
};

struct case_folding_equal
{
    bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) == 0; }
};

// Names like a movie clip's members: built-in properties, handlers, and the
// script's own variables.
std::vector<std::string> member_names(int count)
{
    static const char* builtins[] = {"_x", "_y", "_xscale", "_yscale", "_alpha", "_visible", "_rotation",
                                     "_name", "_parent", "onEnterFrame", "onPress", "onRelease", "gotoAndPlay",
                                     "stop", "play", "attachMovie", "this", "prototype", "__proto__", "length"};
    std::vector<std::string> names(std::begin(builtins), std::end(builtins));
    for (int k = 0; static_cast<int>(names.size()) < count; ++k)
        names.push_back("memberVariable" + std::to_string(k));
    names.resize(static_cast<std::size_t>(count));
    return names;
}

// Look-ups in a mixed case, as scripts write them; every tenth misses.
std::vector<std::string> lookups(const std::vector<std::string>& names)
{
    std::vector<std::string> out;
    for (int k = 0; k < 1024; ++k)
    {
        std::string name = names[static_cast<std::size_t>(k * 7) % names.size()];
        if (k % 3 == 0)
            for (char& c : name)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (k % 10 == 0)
            name += "_missing";
        out.push_back(name);
    }
    return out;
}

void BM_RuntimeHashMemberLookup(benchmark::State& state)
{
    const std::vector<std::string> names = member_names(static_cast<int>(state.range(0)));
    flint::stringi_hash<int> table;
    for (std::size_t k = 0; k < names.size(); ++k)
        table.set(names[k].c_str(), static_cast<int>(k));
    // Names reach the table as interned strings with their hash cached.
    std::vector<flint::rt_stringi> keys;
    for (const std::string& name : lookups(names))
        keys.emplace_back(name.c_str());
    for (const flint::rt_stringi& key : keys)
        key.get_hashi();
    for (auto _ : state)
    {
        int sum = 0;
        for (const flint::rt_stringi& key : keys)
        {
            int value = 0;
            if (table.get(key, &value))
                sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
}
BENCHMARK(BM_RuntimeHashMemberLookup)->Arg(8)->Arg(64)->Arg(512);

// Both std::unordered_map variants: Key is built from each name, for the
// table and for the look-ups alike.
template <class Key, class Hash, class Equal>
void unordered_map_lookup(benchmark::State& state)
{
    const std::vector<std::string> names = member_names(static_cast<int>(state.range(0)));
    std::unordered_map<Key, int, Hash, Equal> table;
    for (std::size_t k = 0; k < names.size(); ++k)
        table.emplace(Key(names[k]), static_cast<int>(k));
    std::vector<Key> keys;
    for (const std::string& name : lookups(names))
        keys.emplace_back(name);
    for (auto _ : state)
    {
        int sum = 0;
        for (const Key& key : keys)
        {
            const auto it = table.find(key);
            if (it != table.end())
                sum += it->second;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
}

// The hash is computed on every look-up.
void BM_UnorderedMapMemberLookup(benchmark::State& state)
{
    unordered_map_lookup<std::string, case_folding_hash, case_folding_equal>(state);
}
BENCHMARK(BM_UnorderedMapMemberLookup)->Arg(8)->Arg(64)->Arg(512);

void BM_UnorderedMapCachedHashMemberLookup(benchmark::State& state)
{
    unordered_map_lookup<hashed_name, cached_hash, cached_equal>(state);
}
BENCHMARK(BM_UnorderedMapCachedHashMemberLookup)->Arg(8)->Arg(64)->Arg(512);

} // namespace
