// Material parameter access against the plainest alternatives: a float4
// stored into and read from a struct, and uniform names looked up in an
// std::unordered_map<std::string, int> holding the same names.
#include "engine/core/InitializationSteps.h"
#include "engine/video/material/CGlobalMaterialParameterManager.h"
#include "engine/video/material/ShaderParameterNames.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace
{

using namespace travik;
using namespace travik::video;

struct SEngine
{
    SEngine() { travik::init(); }
};

void startEngine()
{
    static SEngine engine;
}

void BM_Float4ConvertingSetGet(benchmark::State& state)
{
    startEngine();
    CGlobalMaterialParameterManager values;
    const std::uint16_t id = values.addParameter("Tint", ESPT_DIFFUSE_COLOR, ESPVT_FLOAT4, 4, 0xFF);
    core::vector4df in(0.25f, 0.5f, 0.75f, 1.0f);
    core::vector4df out;
    std::uint32_t index = 0;
    for (auto _ : state)
    {
        in.x += 1.0f;
        values.setParameterCvt(id, index, in);
        values.getParameterCvt(id, index, out);
        benchmark::DoNotOptimize(out);
        index = (index + 1) & 3;
    }
}
BENCHMARK(BM_Float4ConvertingSetGet);

void BM_Float4PlainStruct(benchmark::State& state)
{
    struct SValues
    {
        core::vector4df tint[4];
    } values{};
    benchmark::DoNotOptimize(&values);
    core::vector4df in(0.25f, 0.5f, 0.75f, 1.0f);
    core::vector4df out;
    std::uint32_t index = 0;
    for (auto _ : state)
    {
        in.x += 1.0f;
        values.tint[index] = in;
        benchmark::ClobberMemory();
        out = values.tint[index];
        benchmark::DoNotOptimize(out);
        index = (index + 1) & 3;
    }
}
BENCHMARK(BM_Float4PlainStruct);

// Uniform names as a GLSL program reports them.
const std::vector<std::string>& uniformNames()
{
    static const std::vector<std::string> names = {
        "WorldViewProjectionMatrix", "matWorld", "u_DiffuseColor", "LightDiffuseColor0", "Light1Position",
        "Texture0", "SpecularPower", "EyePosition", "fog.color", "ViewportSize", "Time", "AlphaRef",
        "BoneMatrices[0]", "u_unknownThing", "SceneAmbientLight", "ViewProjectionInverseTransposed"};
    return names;
}

void BM_UniformNameLookup(benchmark::State& state)
{
    const auto& names = uniformNames();
    std::size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(guessShaderParameterType(names[i].c_str()));
        i = (i + 1) % names.size();
    }
}
BENCHMARK(BM_UniformNameLookup);

void BM_UniformNameUnorderedMap(benchmark::State& state)
{
    const auto& names = uniformNames();
    std::unordered_map<std::string, int> map;
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        map.emplace(names[i], static_cast<int>(i));
    }
    std::size_t i = 0;
    for (auto _ : state)
    {
        const auto found = map.find(names[i]);
        benchmark::DoNotOptimize(found);
        i = (i + 1) % names.size();
    }
}
BENCHMARK(BM_UniformNameUnorderedMap);

} // namespace
