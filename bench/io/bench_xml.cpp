// Reading a large XML document node by node, with the attribute values that a
// scene loader looks at. bench/io/xml.sh runs xmllint's streaming reader on
// the same document beside it.
#include "bench/io/BenchInput.h"
#include "engine/io/CReadFile.h"
#include "engine/io/IXMLReader.h"

#include <benchmark/benchmark.h>
#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <string>

namespace
{

using namespace travik::io;

// The document named by NL_BENCH_XML, or one made once by the generator.
std::string documentPath()
{
    static const std::string path =
        bench::benchInput("NL_BENCH_XML", "make_bench_xml.py", "/tmp/nl-bench-xml.xml");
    return path;
}

template <class Reader, class Factory> void readDocument(benchmark::State& state, Factory factory)
{
    const std::string path = documentPath();
    if (path.empty())
    {
        state.SkipWithError("no document");
        return;
    }
    std::int64_t bytes = 0;
    std::int64_t nodes = 0;
    for (auto _ : state)
    {
        const boost::intrusive_ptr<IReadFile> file(createReadFile(path.c_str()), false);
        const boost::intrusive_ptr<Reader> reader(factory(file.get()), false);
        while (reader->read())
        {
            ++nodes;
            for (int i = 0; i < reader->getAttributeCount(); ++i)
            {
                benchmark::DoNotOptimize(reader->getAttributeValue(i));
            }
            benchmark::DoNotOptimize(reader->getNodeName());
        }
        bytes += file->getSize();
    }
    benchmark::DoNotOptimize(nodes);
    state.SetBytesProcessed(bytes);
    state.counters["MB/s"] =
        benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
}

void BM_XmlReadUTF8(benchmark::State& state)
{
    readDocument<IXMLReaderUTF8>(state, createIXMLReaderUTF8);
}

void BM_XmlReadWide(benchmark::State& state)
{
    readDocument<IXMLReader>(state, createIXMLReader);
}

BENCHMARK(BM_XmlReadUTF8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XmlReadWide)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
