// Opening a large zip archive and inflating every member, the work the game
// does when it loads a zipped sound or asset archive. bench/io/zip.sh runs
// python's zipfile on the same archive beside it.
#include "bench/io/BenchInput.h"
#include "engine/io/CReadFile.h"
#include "engine/io/archive/CZipReader.h"

#include <benchmark/benchmark.h>
#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace
{

using namespace travik::io;

// The archive named by NL_BENCH_ZIP, or one made once by python's zipfile:
// 600 members of mixed sizes and contents, most deflated.
std::string archivePath()
{
    static const std::string path =
        bench::benchInput("NL_BENCH_ZIP", "make_bench_zip.py", "/tmp/nl-bench-zip.zip");
    return path;
}

void BM_ZipOpenAndInflateAll(benchmark::State& state)
{
    const std::string path = archivePath();
    if (path.empty())
    {
        state.SkipWithError("no archive");
        return;
    }
    std::vector<std::uint8_t> buffer(1 << 16);
    std::int64_t bytes = 0;
    for (auto _ : state)
    {
        const boost::intrusive_ptr<CZipReader> reader(new CZipReader(path.c_str(), false, false, 0), false);
        for (std::uint32_t i = 0; i < reader->getFileCount(); ++i)
        {
            const boost::intrusive_ptr<IReadFile> file(reader->openFile(static_cast<std::int32_t>(i)), false);
            for (std::int32_t got = 1; file && got > 0;)
            {
                got = file->read(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
                bytes += got;
            }
        }
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ZipOpenAndInflateAll)->Unit(benchmark::kMillisecond);

} // namespace
