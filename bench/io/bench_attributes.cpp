// Reading attribute lists from XML as they grow: many sibling groups, and one
// long string array; and looking up every name of a long list. All should
// scale linearly; the complexity fit that Google Benchmark prints beside
// each family shows it.
#include "engine/io/CMemoryReadFile.h"
#include "engine/io/IXMLReader.h"
#include "engine/io/attributes/CAttributes.h"
#include "engine/io/attributes/CXMLAttributesReader.h"

#include <benchmark/benchmark.h>
#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace
{

using namespace travik::io;

void readList(benchmark::State& state, const std::string& document)
{
    for (auto _ : state)
    {
        const boost::intrusive_ptr<IReadFile> file(
            createMemoryReadFile(document.data(), static_cast<std::int32_t>(document.size()), "list.xml",
                                 false),
            false);
        const boost::intrusive_ptr<IXMLReader> reader(createIXMLReader(file.get()), false);
        const boost::intrusive_ptr<CAttributes> list(new CAttributes(), false);
        CXMLAttributesReader(reader.get(), false).read(list.get());
        benchmark::DoNotOptimize(list->getGroupsCount());
    }
    state.SetComplexityN(state.range(0));
}

void BM_AttributeSiblingGroups(benchmark::State& state)
{
    std::string document = "<attributes>";
    for (std::int64_t i = 0; i < state.range(0); ++i)
    {
        document += "<group name=\"g" + std::to_string(i) + "\"><int name=\"n\" value=\"1\"/></group>";
    }
    readList(state, document + "</attributes>");
}

void BM_AttributeStringArray(benchmark::State& state)
{
    std::string document =
        "<attributes><stringwarray name=\"s\" count=\"" + std::to_string(state.range(0)) + "\"";
    for (std::int64_t i = 0; i < state.range(0); ++i)
    {
        document += " value" + std::to_string(i) + "=\"v\"";
    }
    readList(state, document + "/></attributes>");
}

BENCHMARK(BM_AttributeSiblingGroups)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 16)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_AttributeStringArray)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 16)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// Every name of a list looked up once, as a GUI file's list box asks for
// each numbered key of its lines: linear in the list through the index of
// first attributes (it was quadratic while a lookup compared with every
// attribute before the one it found).
void BM_AttributeLookupsByName(benchmark::State& state)
{
    const boost::intrusive_ptr<CAttributes> list(new CAttributes(), false);
    std::vector<std::string> names;
    for (std::int64_t i = 0; i < state.range(0); ++i)
    {
        names.push_back("text" + std::to_string(i));
        list->addString(names.back().c_str(), "line", false);
    }
    for (auto _ : state)
    {
        std::int64_t found = 0;
        for (const std::string& name : names)
        {
            found += list->findAttribute(name.c_str()) >= 0;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_AttributeLookupsByName)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 14)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace
