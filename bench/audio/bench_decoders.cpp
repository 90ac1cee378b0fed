// Decoding speed of the audio engine's decoders beside well-known decoders of
// the same files, all from memory:
// - IMA ADPCM WAV: our WAV decoder against libsndfile;
// - Ogg Vorbis: our stb_vorbis adapter (header check, stdio FILE over the
//   stream cursor, stb_vorbis in a block of ours) against plain stb_vorbis
//   from memory and from a FILE; and the opening alone, as every emitter of
//   a loaded sound does it, against stb_vorbis opening a FILE and finding
//   the length (the same three track values).
// The inputs (60 s of 44.1 kHz stereo) are made once by sox and oggenc in
// /tmp, or named by NL_BENCH_IMA_WAV and NL_BENCH_OGG.
#include "audio/decoders/DecoderMSWav.h"
#include "audio/decoders/DecoderStbVorbis.h"
#include "audio/io/StreamMemoryBuffer.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

using namespace melto;

std::string makeInput(const char* variable, const std::string& fallback, const std::string& command)
{
    if (const char* given = std::getenv(variable))
        return given;
    if (!std::ifstream(fallback) && std::system(command.c_str()) != 0)
        return {};
    return fallback;
}

const std::string& loadInput(const std::string& path)
{
    static std::string ima;
    static std::string ogg;
    std::string& bytes = path.find(".ogg") != std::string::npos ? ogg : ima;
    if (bytes.empty())
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    return bytes;
}

const std::string& imaFile()
{
    static const std::string path = makeInput(
        "NL_BENCH_IMA_WAV", "/tmp/nl-bench-ima.wav",
        "sox -D -r 44100 -n -c 2 -b 16 -e ima-adpcm /tmp/nl-bench-ima.wav synth 60 sine 440 pinknoise "
        "gain -6 2>/dev/null");
    return loadInput(path);
}

const std::string& oggFile()
{
    static const std::string path = makeInput(
        "NL_BENCH_OGG", "/tmp/nl-bench.ogg",
        "sox -D -r 44100 -n -c 2 -b 16 /tmp/nl-bench-src.wav synth 60 sine 440 pinknoise gain -6 && "
        "oggenc -Q -q 4 /tmp/nl-bench-src.wav -o /tmp/nl-bench.ogg");
    return loadInput(path);
}

// Opens a cursor of the decoder over the bytes and decodes everything in
// calls of 4096 bytes, as an emitter does; returns the frames.
int64_t decodeWithCursor(DecoderInterface* decoder, const std::string& bytes)
{
    StreamMemoryBufferParams params{const_cast<char*>(bytes.data()), static_cast<int32_t>(bytes.size()),
                                    false, false};
    StreamMemoryBuffer stream(&params);
    StreamCursorInterface* streamCursor = stream.CreateNewCursor();
    DecoderCursorInterface* cursor = decoder->CreateNewCursor(streamCursor);
    const int frameBytes = cursor->GetTrackParams().numChannels * 2;
    int16_t buffer[2048];
    int64_t frames = 0;
    for (int got = 0; frameBytes > 0 && (got = cursor->Decode(buffer, sizeof(buffer))) > 0;)
        frames += got / frameBytes;
    decoder->DestroyCursor(cursor);
    stream.DestroyCursor(streamCursor);
    return frames;
}

void BM_ImaAdpcm_Melto(benchmark::State& state)
{
    const std::string& bytes = imaFile();
    int64_t frames = 0;
    for (auto _ : state)
    {
        DecoderMSWav decoder;
        frames += decodeWithCursor(&decoder, bytes);
    }
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_ImaAdpcm_Melto)->Unit(benchmark::kMillisecond);

// libsndfile reading the same bytes through its virtual I/O.
struct MemoryFile
{
    const std::string* bytes;
    sf_count_t position;
};

sf_count_t memoryLength(void* user)
{
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes->size());
}

sf_count_t memorySeek(sf_count_t offset, int whence, void* user)
{
    auto* file = static_cast<MemoryFile*>(user);
    const sf_count_t base = whence == SEEK_CUR ? file->position : whence == SEEK_END ? memoryLength(user) : 0;
    file->position = base + offset;
    return file->position;
}

sf_count_t memoryRead(void* out, sf_count_t count, void* user)
{
    auto* file = static_cast<MemoryFile*>(user);
    const sf_count_t left = memoryLength(user) - file->position;
    const sf_count_t taken = count < left ? count : left;
    std::memcpy(out, file->bytes->data() + file->position, static_cast<std::size_t>(taken));
    file->position += taken;
    return taken;
}

sf_count_t memoryTell(void* user)
{
    return static_cast<MemoryFile*>(user)->position;
}

void BM_ImaAdpcm_Sndfile(benchmark::State& state)
{
    const std::string& bytes = imaFile();
    SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, nullptr, memoryTell};
    int64_t frames = 0;
    for (auto _ : state)
    {
        MemoryFile file{&bytes, 0};
        SF_INFO info{};
        SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &info, &file);
        short buffer[2048];
        for (sf_count_t got = 0; sound && (got = sf_readf_short(sound, buffer, 2048 / info.channels)) > 0;)
            frames += got;
        sf_close(sound);
    }
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_ImaAdpcm_Sndfile)->Unit(benchmark::kMillisecond);

void BM_Vorbis_Adapter(benchmark::State& state)
{
    const std::string& bytes = oggFile();
    int64_t frames = 0;
    for (auto _ : state)
    {
        DecoderStbVorbis decoder;
        frames += decodeWithCursor(&decoder, bytes);
    }
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_Vorbis_Adapter)->Unit(benchmark::kMillisecond);

int64_t decodePlain(stb_vorbis* vorbis)
{
    int64_t frames = 0;
    if (!vorbis)
        return 0;
    const int channels = stb_vorbis_get_info(vorbis).channels;
    short buffer[2048];
    for (int got = 0; (got = stb_vorbis_get_samples_short_interleaved(vorbis, channels, buffer, 2048)) > 0;)
        frames += got;
    stb_vorbis_close(vorbis);
    return frames;
}

void BM_Vorbis_PlainMemory(benchmark::State& state)
{
    const std::string& bytes = oggFile();
    int64_t frames = 0;
    for (auto _ : state)
    {
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        frames += decodePlain(stb_vorbis_open_memory(data, static_cast<int>(bytes.size()), nullptr, nullptr));
    }
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_Vorbis_PlainMemory)->Unit(benchmark::kMillisecond);

// stb_vorbis over a FILE on the bytes, opened once per iteration; `use` gets
// the decoder, closes it and returns the frames it counted.
template <class Use> int64_t eachPlainFile(benchmark::State& state, Use use)
{
    const std::string& bytes = oggFile();
    int64_t frames = 0;
    for (auto _ : state)
    {
        FILE* file = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
        frames += use(stb_vorbis_open_file(file, 0, nullptr, nullptr));
        std::fclose(file);
    }
    return frames;
}

void BM_Vorbis_PlainFile(benchmark::State& state)
{
    state.SetItemsProcessed(eachPlainFile(state, decodePlain));
}
BENCHMARK(BM_Vorbis_PlainFile)->Unit(benchmark::kMillisecond);

// One data source, many emitters: the decoder lives on, each cursor opens
// the stream afresh.
void BM_Vorbis_AdapterOpen(benchmark::State& state)
{
    const std::string& bytes = oggFile();
    StreamMemoryBufferParams params{const_cast<char*>(bytes.data()), static_cast<int32_t>(bytes.size()), false,
                                    false};
    StreamMemoryBuffer stream(&params);
    DecoderStbVorbis decoder;
    int64_t frames = 0;
    for (auto _ : state)
    {
        StreamCursorInterface* streamCursor = stream.CreateNewCursor();
        DecoderCursorInterface* cursor = decoder.CreateNewCursor(streamCursor);
        frames += cursor->GetTrackParams().numSamples;
        decoder.DestroyCursor(cursor);
        stream.DestroyCursor(streamCursor);
    }
    benchmark::DoNotOptimize(frames);
}
BENCHMARK(BM_Vorbis_AdapterOpen)->Unit(benchmark::kMicrosecond);

void BM_Vorbis_PlainOpen(benchmark::State& state)
{
    const int64_t frames = eachPlainFile(state,
                                         [](stb_vorbis* vorbis) -> int64_t
                                         {
                                             const int64_t length =
                                                 vorbis ? stb_vorbis_stream_length_in_samples(vorbis) : 0;
                                             stb_vorbis_close(vorbis);
                                             return length;
                                         });
    benchmark::DoNotOptimize(frames);
}
BENCHMARK(BM_Vorbis_PlainOpen)->Unit(benchmark::kMicrosecond);

} // namespace
