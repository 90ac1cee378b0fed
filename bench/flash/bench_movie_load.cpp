// Loading a large compressed movie (from memory, every tag into the
// definition) with the movie loader; movie.sh beside it times python's zlib
// inflating the same movie's body alone, for comparison.
#include "flash/base/rt_file.h"
#include "flash/flint_log.h"
#include "flash/loader/flint_movie_def.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

// The movie NL_BENCH_MOVIE names, or one the generator beside this file writes.
const std::vector<char>& movie_bytes()
{
    static const std::vector<char> bytes = [] {
        std::string path;
        if (const char* given = std::getenv("NL_BENCH_MOVIE"))
            path = given;
        else
        {
            const std::string source = __FILE__;
            path = "/tmp/nl-bench-movie.swf";
            const std::string command =
                "/usr/bin/python3 '" + source.substr(0, source.rfind('/') + 1) + "make_bench_movie.py' " + path;
            if (std::system(command.c_str()) != 0)
                return std::vector<char>();
        }
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    }();
    return bytes;
}

void BM_LoadCompressedMovie(benchmark::State& state)
{
    const std::vector<char>& bytes = movie_bytes();
    if (bytes.empty())
    {
        state.SkipWithError("no movie");
        return;
    }
    flint::register_log_callback(nullptr);
    flint::ensure_loaders_registered();
    std::int64_t inflated = 0;
    for (auto _ : state)
    {
        flint::smart_ptr<flint::movie_def_impl> def(new flint::movie_def_impl());
        def->read(new flint::rt_file(flint::rt_file::memory_buffer, static_cast<int>(bytes.size()), bytes.data()));
        inflated += def->get_file_bytes();
        benchmark::DoNotOptimize(def->get_playlist(def->get_frame_count() - 1));
    }
    state.SetBytesProcessed(inflated);
}
BENCHMARK(BM_LoadCompressedMovie)->Unit(benchmark::kMillisecond);

} // namespace
