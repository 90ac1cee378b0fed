// The runtime's inflating file against plain zlib inflate over the same 20 MB
// stream, both reading 4096-byte chunks of compressed input and writing into
// the same 64 KB output buffer, as the movie loader reads a compressed movie.
#include "flash/base/rt_file.h"
#include "flash/base/zlib_adapter.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>
#include <zlib.h>

namespace
{

// Compares two ways of inflating one zlib stream: calling zlib directly, and reading through the
// runtime's inflating file. The stream is built on first use and shared, so both benchmarks get
// identical input and its construction stays outside the timed loops. Each iteration inflates the
// whole stream from the start, overwriting one output buffer, and adds up the bytes produced. A
// total other than this size is reported as an error.
constexpr std::size_t k_inflated_size = 20u << 20;
constexpr int k_output_chunk = 64 << 10;

// Movie-like data: runs of repeated records and text with some noise, which
// compresses about 4:1.
const std::vector<unsigned char>& compressed_stream()
{
    static const std::vector<unsigned char> stream = [] {
        std::vector<unsigned char> plain(k_inflated_size);
        // The fixed seed gives the same data in every run, which keeps timings comparable.
        std::mt19937 random(11);
        for (std::size_t k = 0; k < plain.size();)
        {
            // A run is 8 to 71 bytes long and cycles through four neighbouring values: base 30
            // gives 30, 31, 32, 33, 30 and so on. About one byte in eight is noise instead.
            const int run = static_cast<int>(random() % 64) + 8;
            const unsigned char base = static_cast<unsigned char>(random() % 32);
            for (int r = 0; r < run && k < plain.size(); ++r, ++k)
                plain[k] = static_cast<unsigned char>(base + (random() % 8 == 0 ? random() % 256 : r % 4));
        }
        // compressBound gives the worst-case size for the buffer; compress2 then replaces size
        // with the real length, to which the buffer is cut.
        uLongf size = compressBound(static_cast<uLong>(plain.size()));
        std::vector<unsigned char> out(size);
        compress2(out.data(), &size, plain.data(), static_cast<uLong>(plain.size()), 6);
        out.resize(size);
        return out;
    }();
    return stream;
}

void BM_PlainZlibInflate(benchmark::State& state)
{
    const std::vector<unsigned char>& input = compressed_stream();
    std::vector<unsigned char> output(k_output_chunk);
    for (auto _ : state)
    {
        // Zeroed fields make zlib use its default allocators and start with no input, so the first
        // pass below fetches a chunk.
        z_stream z{};
        inflateInit(&z);
        std::size_t offset = 0;
        std::size_t total = 0;
        int result = Z_OK;
        // Each pass fills the output buffer once, so 20 MB takes 320 full buffers. The loop ends
        // when inflate returns something other than Z_OK, normally Z_STREAM_END.
        while (result == Z_OK)
        {
            z.next_out = output.data();
            z.avail_out = static_cast<uInt>(output.size());
            while (z.avail_out > 0 && result == Z_OK)
            {
                // Input left over from the previous chunk is used up before more is handed over,
                // even across output buffers.
                if (z.avail_in == 0)
                {
                    const std::size_t n = std::min<std::size_t>(4096, input.size() - offset);
                    if (n == 0)
                        break;
                    // next_in is declared without const by default, but inflate does not write to
                    // its input.
                    z.next_in = const_cast<Bytef*>(input.data() + offset);
                    z.avail_in = static_cast<uInt>(n);
                    offset += n;
                }
                result = inflate(&z, Z_SYNC_FLUSH);
            }
            total += output.size() - z.avail_out;
            benchmark::DoNotOptimize(output.data());
            // Nothing was written in this pass, so the input has run out or the stream has ended;
            // without this exit, exhausted input would loop forever.
            if (z.avail_out == output.size())
                break;
        }
        inflateEnd(&z);
        if (total != k_inflated_size)
            state.SkipWithError("short inflate");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k_inflated_size));
}
BENCHMARK(BM_PlainZlibInflate)->Unit(benchmark::kMillisecond);

void BM_RuntimeInflater(benchmark::State& state)
{
    const std::vector<unsigned char>& input = compressed_stream();
    std::vector<unsigned char> output(k_output_chunk);
    for (auto _ : state)
    {
        // Reading moves the source forward, so each iteration needs a new one. It is declared
        // before the inflater that is given its address, and so is destroyed after it.
        flint::rt_file source(flint::rt_file::memory_buffer, static_cast<int>(input.size()), input.data());
        std::unique_ptr<flint::rt_file> inflater(flint::zlib_adapter::make_inflater(&source));
        std::size_t total = 0;
        for (;;)
        {
            const int got = inflater->read_bytes(output.data(), k_output_chunk);
            if (got <= 0)
                break;
            total += static_cast<std::size_t>(got);
            benchmark::DoNotOptimize(output.data());
        }
        if (total != k_inflated_size)
            state.SkipWithError("short inflate");
    }
    // Counts inflated bytes, as the plain zlib benchmark does, so the two rates compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k_inflated_size));
}
BENCHMARK(BM_RuntimeInflater)->Unit(benchmark::kMillisecond);

} // namespace
