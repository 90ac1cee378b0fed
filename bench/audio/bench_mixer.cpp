// Mixing mono 22050 Hz voices placed in 3D into one fragment of 32 kHz
// stereo, with the engine's mixer and, on the same voices, with libsamplerate's
// linear converter followed by a panned summing loop.
#include "audio/output/DriverQSA.h"
#include "platform/PcmOutput.h"

#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{

// Both benchmarks build the same voices with Voice() and Position() before timing starts, then
// make one stereo fragment per iteration. The engine run tops up its sources and pulls the
// finished fragment out of the driver with FillBuffer. The libsamplerate run converts, pans and
// sums every voice itself over plain arrays. Both report frames per second and a multiple of real
// time, so rows with equal voice counts can be set side by side.
constexpr int kFrames = 1024;           // one output fragment
constexpr int kVoiceFrames = 22050 * 2; // two seconds per voice
constexpr double kRatio = 32000.0 / 22050.0;

// The pitch follows the index: 110 Hz for voice 0, 770 Hz for voice 6, then 110 Hz again for voice
// 7.
std::vector<short> Voice(int index)
{
    std::vector<short> samples(kVoiceFrames);
    const double frequency = 110.0 * (1 + index % 7);
    for (int i = 0; i < kVoiceFrames; ++i)
        samples[static_cast<std::size_t>(i)] =
            static_cast<short>(8000.0 * std::sin(2.0 * M_PI * frequency * i / 22050.0));
    return samples;
}

// Voice i stands on a circle around the listener, 2 to 10 units away.
void Position(int index, float* xyz)
{
    // Angle 0 points along -z, so voice 0 stands at (0, 0, -2). The distance is never 0, which the
    // division in BM_LibsamplerateLinearSum relies on.
    const double angle = index * 0.7;
    const double distance = 2.0 + index % 9;
    xyz[0] = static_cast<float>(distance * std::sin(angle));
    xyz[1] = 0.0f;
    xyz[2] = static_cast<float>(-distance * std::cos(angle));
}

void BM_MeltoMixer(benchmark::State& state)
{
    const int voices = static_cast<int>(state.range(0));
    nl::platform::setPcmSinkOptions({});
    melto::DriverQSA driver(nl::platform::pcmOutput(), false);
    std::vector<std::vector<short>> data;
    std::vector<melto::DriverSourceInterface*> sources;
    for (int v = 0; v < voices; ++v)
    {
        data.push_back(Voice(v));
        melto::TrackParams track{1, 22050, 16, kVoiceFrames};
        melto::DriverSourceInterface* source = driver.CreateDriverSource(&track, nullptr, 0);
        float xyz[3];
        Position(v, xyz);
        source->Set3DParameter(melto::SOURCE_3D_POSITION, xyz);
        source->Play();
        sources.push_back(source);
    }
    std::vector<short> out(kFrames * 2);
    for (auto _ : state)
    {
        for (int v = 0; v < voices; ++v)
        {
            // A source may want more than one buffer before it is satisfied, hence the loop. The
            // size is in bytes: 44100 mono frames of 2 bytes make 88200.
            while (sources[static_cast<std::size_t>(v)]->NeedData())
                sources[static_cast<std::size_t>(v)]->UploadData(data[static_cast<std::size_t>(v)].data(),
                                                                 kVoiceFrames * 2);
        }
        driver.FillBuffer(out.data(), kFrames);
        benchmark::DoNotOptimize(out.data());
    }
    // Only the last fragment is checked; one nonzero sample in it is enough to pass.
    if (std::all_of(out.begin(), out.end(), [](short s) { return s == 0; }))
        state.SkipWithError("the mixer produced silence");
    state.SetItemsProcessed(state.iterations() * kFrames);
    // A fragment holds 1024 / 32000 = 32 ms of sound and kIsRate divides the total by the measured
    // time, so 0.1 ms per fragment shows as 320.
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kFrames / 32000.0, benchmark::Counter::kIsRate);
}

// The same voices through libsamplerate's linear converter, each gained and
// panned by constant power from its position, summed and saturated.
void BM_LibsamplerateLinearSum(benchmark::State& state)
{
    const int voices = static_cast<int>(state.range(0));
    // The trailing underscore keeps this struct from hiding the function Voice(), which is called
    // below.
    struct Voice_
    {
        std::vector<float> samples;
        SRC_STATE* converter;
        long position = 0;
        float left = 0;
        float right = 0;
    };
    std::vector<Voice_> all(static_cast<std::size_t>(voices));
    for (int v = 0; v < voices; ++v)
    {
        Voice_& voice = all[static_cast<std::size_t>(v)];
        const auto samples = Voice(v);
        voice.samples.resize(samples.size());
        src_short_to_float_array(samples.data(), voice.samples.data(), static_cast<int>(samples.size()));
        int error = 0;
        voice.converter = src_new(SRC_LINEAR, 1, &error);
        float xyz[3];
        Position(v, xyz);
        const float distance = std::sqrt(xyz[0] * xyz[0] + xyz[2] * xyz[2]);
        const float gain = 1.0f / distance; // the exponent model's default rolloff
        // Straight ahead, x is 0 and both sides get 0.707 of the gain; fully to the right, b is 1
        // and the left side gets 0. The squares of both sides add up to the squared gain.
        const float b = std::sqrt(0.5f + 0.5f * xyz[0] / distance);
        voice.right = gain * b;
        voice.left = gain * std::sqrt(1.0f - b * b);
    }
    std::vector<float> converted(kFrames);
    std::vector<float> sum(kFrames * 2);
    std::vector<short> out(kFrames * 2);
    // 1024 / 1.451 is cut to 705, plus 4 spare frames so that the converter does not run out of
    // input before the fragment is full.
    const long needed = static_cast<long>(kFrames / kRatio) + 4;
    for (auto _ : state)
    {
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (Voice_& voice : all)
        {
            if (voice.position + needed > kVoiceFrames)
                voice.position = 0;
            SRC_DATA job{};
            job.data_in = voice.samples.data() + voice.position;
            job.input_frames = needed;
            job.data_out = converted.data();
            job.output_frames = kFrames;
            job.src_ratio = kRatio;
            src_process(voice.converter, &job);
            // Advances by what was consumed, not by what was offered, so the spare frames are
            // offered again next time.
            voice.position += job.input_frames_used;
            for (long j = 0; j < job.output_frames_gen; ++j)
            {
                sum[static_cast<std::size_t>(2 * j)] += converted[static_cast<std::size_t>(j)] * voice.left;
                sum[static_cast<std::size_t>(2 * j + 1)] +=
                    converted[static_cast<std::size_t>(j)] * voice.right;
            }
        }
        src_float_to_short_array(sum.data(), out.data(), kFrames * 2);
        benchmark::DoNotOptimize(out.data());
    }
    for (Voice_& voice : all)
        src_delete(voice.converter);
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kFrames / 32000.0, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_MeltoMixer)->Arg(8)->Arg(32)->Arg(64);
BENCHMARK(BM_LibsamplerateLinearSum)->Arg(8)->Arg(32)->Arg(64);

} // namespace
