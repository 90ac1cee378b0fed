// Loading a large compressed movie (from memory, every tag into the
// definition) with the movie loader; movie.sh beside it times python's zlib
// inflating the same movie's body alone, for comparison. Refusing a
// compressed movie whose body inflates to 2 GiB, against zlib inflating the
// same stream as far as the loader must (256 MiB and a byte) into one buffer.
#include "flash/base/rt_file.h"
#include "flash/flint_log.h"
#include "flash/loader/flint_movie_def.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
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

} // namespace
