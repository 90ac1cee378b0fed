// Loading a large compressed movie (from memory, every tag into the
// definition) with the movie loader; movie.sh beside it times python's zlib
// inflating the same movie's body alone, for comparison. Refusing a
// compressed movie whose body inflates to 2 GiB, against zlib inflating the
// same stream as far as the loader must (256 MiB and a byte) into one buffer.
// The peak memory of a load is measured in a child process (the growth of
// its peak resident size), for the bomb read from memory and from an input
// that cannot tell its length, and for a small movie whose header declares
// 4 GiB; zlib counting the bomb's 256 MiB and a byte into a 16 KiB buffer is
// the least a refusal can cost.
#include "flash/base/rt_file.h"
#include "flash/flint_log.h"
#include "flash/loader/flint_movie_def.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

constexpr std::uint32_t k_bomb_blocks = 2048;
constexpr std::size_t k_bound = std::size_t(256) << 20;

// A compressed movie whose body is a frame header and 2 GiB of zeros: after a
// full flush 1 MiB of zeros compresses to the same block every time, which is
// repeated. Its header declares that length honestly.
const std::vector<unsigned char>& bomb()
{
    static const std::vector<unsigned char> bytes = [] {
        const unsigned char start[] = {0x00, 0x00, 0x18, 0x01, 0x00}; // empty frame, 24 fps, 1 frame
        std::vector<unsigned char> zeros(1 << 20);
        z_stream z{};
        deflateInit(&z, 9);
        auto deflate_all = [&z](const unsigned char* in, std::size_t n, int flush) {
            std::vector<unsigned char> out(deflateBound(&z, static_cast<uLong>(n)) + 64);
            z.next_in = const_cast<Bytef*>(in);
            z.avail_in = static_cast<uInt>(n);
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            out.resize(out.size() - z.avail_out);
            return out;
        };
        std::vector<unsigned char> out = {'C', 'W', 'S', 8};
        const std::uint32_t length = 8 + sizeof start + (k_bomb_blocks << 20);
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<unsigned char>(length >> shift));
        const std::vector<unsigned char> head = deflate_all(start, sizeof start, Z_FULL_FLUSH);
        const std::vector<unsigned char> block = deflate_all(zeros.data(), zeros.size(), Z_FULL_FLUSH);
        out.insert(out.end(), head.begin(), head.end());
        for (std::uint32_t k = 0; k < k_bomb_blocks; ++k)
            out.insert(out.end(), block.begin(), block.end());
        deflateEnd(&z);
        return out;
    }();
    return bytes;
}

void BM_RefuseInflationBomb(benchmark::State& state)
{
    const std::vector<unsigned char>& bytes = bomb();
    flint::register_log_callback(nullptr);
    flint::ensure_loaders_registered();
    for (auto _ : state)
    {
        flint::smart_ptr<flint::movie_def_impl> def(new flint::movie_def_impl());
        def->read(new flint::rt_file(flint::rt_file::memory_buffer, static_cast<int>(bytes.size()), bytes.data()));
        if (def->get_frame_count() != 0)
            state.SkipWithError("the bomb loaded");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (k_bound + 1));
}
BENCHMARK(BM_RefuseInflationBomb)->Unit(benchmark::kMillisecond);

void BM_ZlibInflateBound(benchmark::State& state)
{
    const std::vector<unsigned char>& bytes = bomb();
    for (auto _ : state)
    {
        std::vector<unsigned char> body(k_bound + 1);
        z_stream z{};
        inflateInit(&z);
        z.next_in = const_cast<Bytef*>(bytes.data() + 8);
        z.avail_in = static_cast<uInt>(bytes.size() - 8);
        z.next_out = body.data();
        z.avail_out = static_cast<uInt>(body.size());
        const int result = inflate(&z, Z_SYNC_FLUSH);
        inflateEnd(&z);
        if (result != Z_OK || z.avail_out != 0)
            state.SkipWithError("short inflate");
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (k_bound + 1));
}
BENCHMARK(BM_ZlibInflateBound)->Unit(benchmark::kMillisecond);

// A small movie (one empty frame) whose header declares 4 GiB.
const std::vector<unsigned char>& overstated()
{
    static const std::vector<unsigned char> bytes = [] {
        const unsigned char body[] = {0x00, 0x00, 0x18, 0x01, 0x00, 0x40, 0x00, 0x00, 0x00}; // ShowFrame, End
        uLongf size = compressBound(sizeof body);
        std::vector<unsigned char> out(8 + size);
        const unsigned char head[] = {'C', 'W', 'S', 8, 0xFF, 0xFF, 0xFF, 0xFF};
        std::memcpy(out.data(), head, 8);
        compress2(out.data() + 8, &size, body, sizeof body, 9);
        out.resize(8 + size);
        return out;
    }();
    return bytes;
}

// Bytes read through callbacks that can seek but cannot go to the end, so
// the loader cannot tell how many compressed bytes follow.
struct lengthless_file
{
    const std::vector<unsigned char>* bytes;
    int position = 0;

    static int read(void* dst, int n, void* data)
    {
        auto* f = static_cast<lengthless_file*>(data);
        n = std::max(0, std::min(n, static_cast<int>(f->bytes->size()) - f->position));
        std::memcpy(dst, f->bytes->data() + f->position, static_cast<std::size_t>(n));
        f->position += n;
        return n;
    }
    static int seek(int to, void* data)
    {
        auto* f = static_cast<lengthless_file*>(data);
        if (to < 0 || to > static_cast<int>(f->bytes->size()))
            return flint::rt_file::SEEK_FAILED;
        f->position = to;
        return 0;
    }
    static int seek_to_end(void*) { return flint::rt_file::SEEK_FAILED; }
    static int tell(const void* data) { return static_cast<const lengthless_file*>(data)->position; }
    static bool eof(void* data)
    {
        auto* f = static_cast<lengthless_file*>(data);
        return f->position >= static_cast<int>(f->bytes->size());
    }
    static int close(void*) { return 0; }
};

struct child_figures
{
    double seconds = 0;
    double peak_bytes = 0;
    double ok = 0;
};

// Runs the work in a child process: its time and how far it raised the
// child's peak resident size (which starts at the size at the fork).
template <class Work> child_figures in_child(Work work)
{
    child_figures figures;
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return figures;
    const pid_t child = fork();
    if (child == 0)
    {
        close(pipe_ends[0]);
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        const auto start = std::chrono::steady_clock::now();
        const bool ok = work();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        const child_figures mine{took.count(), (after.ru_maxrss - before.ru_maxrss) * 1024.0, ok ? 1.0 : 0.0};
        const ssize_t written = write(pipe_ends[1], &mine, sizeof mine);
        _exit(written == sizeof mine ? 0 : 1);
    }
    close(pipe_ends[1]);
    if (child > 0)
    {
        if (read(pipe_ends[0], &figures, sizeof figures) != sizeof figures)
            figures = child_figures();
        waitpid(child, nullptr, 0);
    }
    close(pipe_ends[0]);
    return figures;
}

enum input_kind
{
    FROM_MEMORY,
    LENGTHLESS,
};

// Loads the movie in a child; the frames it loaded, or -1 when the child
// failed. The time and peak go to the state.
void load_in_child(benchmark::State& state, const std::vector<unsigned char>& bytes, int expected_frames)
{
    flint::register_log_callback(nullptr);
    flint::ensure_loaders_registered();
    double peak = 0;
    for (auto _ : state)
    {
        const child_figures figures = in_child(
            [&] {
                lengthless_file lengthless{&bytes};
                flint::rt_file* input =
                    state.range(0) == FROM_MEMORY
                        ? new flint::rt_file(flint::rt_file::memory_buffer, static_cast<int>(bytes.size()),
                                             bytes.data())
                        : new flint::rt_file(&lengthless, lengthless_file::read, nullptr, lengthless_file::seek,
                                             lengthless_file::seek_to_end, lengthless_file::tell,
                                             lengthless_file::eof, lengthless_file::close);
                flint::smart_ptr<flint::movie_def_impl> def(new flint::movie_def_impl());
                def->read(input);
                return def->get_frame_count() == expected_frames;
            });
        if (!figures.ok)
            state.SkipWithError("the child failed or loaded another frame count");
        state.SetIterationTime(figures.seconds);
        peak = std::max(peak, figures.peak_bytes);
    }
    state.counters["peak_MiB"] = peak / (1 << 20);
    state.SetLabel(state.range(0) == FROM_MEMORY ? "from memory" : "input without a length");
}

void BM_RefuseInflationBombPeak(benchmark::State& state)
{
    load_in_child(state, bomb(), 0);
}
BENCHMARK(BM_RefuseInflationBombPeak)
    ->Arg(FROM_MEMORY)
    ->Arg(LENGTHLESS)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_LoadOverstatedMoviePeak(benchmark::State& state)
{
    load_in_child(state, overstated(), 1);
}
BENCHMARK(BM_LoadOverstatedMoviePeak)
    ->Arg(FROM_MEMORY)
    ->Arg(LENGTHLESS)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// zlib counting the bomb as far as a refusal must, into a 16 KiB buffer.
void BM_ZlibCountBoundPeak(benchmark::State& state)
{
    const std::vector<unsigned char>& bytes = bomb();
    double peak = 0;
    for (auto _ : state)
    {
        const child_figures figures = in_child(
            [&] {
                std::vector<unsigned char> scratch(16 << 10);
                z_stream z{};
                inflateInit(&z);
                z.next_in = const_cast<Bytef*>(bytes.data() + 8);
                z.avail_in = static_cast<uInt>(bytes.size() - 8);
                std::size_t total = 0;
                int result = Z_OK;
                while (total <= k_bound && result == Z_OK)
                {
                    z.next_out = scratch.data();
                    z.avail_out = static_cast<uInt>(std::min<std::size_t>(scratch.size(), k_bound + 1 - total));
                    const uInt asked = z.avail_out;
                    result = inflate(&z, Z_SYNC_FLUSH);
                    total += asked - z.avail_out;
                }
                inflateEnd(&z);
                return total == k_bound + 1;
            });
        if (!figures.ok)
            state.SkipWithError("short inflate");
        state.SetIterationTime(figures.seconds);
        peak = std::max(peak, figures.peak_bytes);
    }
    state.counters["peak_MiB"] = peak / (1 << 20);
}
BENCHMARK(BM_ZlibCountBoundPeak)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
