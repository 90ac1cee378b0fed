// Material parameter access against the plainest alternatives: a float4
// stored into and read from a struct, uniform names looked up in an
// std::unordered_map<std::string, int> holding the same dictionary, and render
// entries ordered by material with the engine's heap sort against std::sort
// on an equivalent strict key.
#include "engine/core/InitializationSteps.h"
#include "engine/core/heapsort.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CGlobalMaterialParameterManager.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/ShaderParameterNames.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <tuple>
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

// Uniform names as a GLSL program reports them: sixteen, so that both sides
// step through them with the same mask rather than a division.
const std::array<std::string, 16>& uniformNames()
{
    static const std::array<std::string, 16> names = {"WorldViewProjectionMatrix",
                                                      "matWorld",
                                                      "u_DiffuseColor",
                                                      "LightDiffuseColor0",
                                                      "Light1Position",
                                                      "Texture0",
                                                      "SpecularPower",
                                                      "EyePosition",
                                                      "fog.color",
                                                      "ViewportSize",
                                                      "Time",
                                                      "AlphaRef",
                                                      "BoneMatrices[0]",
                                                      "u_unknownThing",
                                                      "SceneAmbientLight",
                                                      "ViewProjectionInverseTransposed"};
    return names;
}

// The key a caller holding the dictionary in a map would look up: the name
// lower-cased, digits and bracketed parts left out.
std::string mapKey(const std::string& name)
{
    std::string key;
    int depth = 0;
    for (const char c : name)
    {
        if (c == '[')
        {
            ++depth;
        }
        else if (c == ']')
        {
            --depth;
        }
        else if (depth == 0 && (c < '0' || c > '9'))
        {
            key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    return key;
}

void BM_UniformNameLookup(benchmark::State& state)
{
    const auto& names = uniformNames();
    std::size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(guessShaderParameterType(names[i]));
        i = (i + 1) & 15;
    }
}
BENCHMARK(BM_UniformNameLookup);

// The timed loop of both map benchmarks: the sixteen keys in turn.
void findInTurn(benchmark::State& state, const std::unordered_map<std::string, int>& map,
                const std::array<std::string, 16>& keys)
{
    std::size_t i = 0;
    for (auto _ : state)
    {
        const auto found = map.find(keys[i]);
        benchmark::DoNotOptimize(found);
        i = (i + 1) & 15;
    }
}

// The same dictionary in a map, asked for the keys of the same names. The
// map holds every key, as the engine's table does: with only the sixteen it
// would fall under the library's small-size threshold and compare them one by
// one without hashing. It is given its keys ready-made, so the name rules are
// work only the other side does; both sides give the same answers.
void BM_UniformNameUnorderedMap(benchmark::State& state)
{
    const auto& names = uniformNames();
    std::unordered_map<std::string, int> map;
    for (const auto& [key, type] : detail::getShaderParameterNameKeys())
    {
        map.emplace(key, type);
    }
    std::array<std::string, 16> keys;
    for (std::size_t n = 0; n < names.size(); ++n)
    {
        keys[n] = mapKey(names[n]);
        const auto found = map.find(keys[n]);
        const int type = found == map.end() ? ESPT_NONE : found->second;
        if (type != guessShaderParameterType(names[n]))
        {
            state.SkipWithError("the map and the engine disagree on a name");
            return;
        }
    }
    findInTurn(state, map, keys);
}
BENCHMARK(BM_UniformNameUnorderedMap);

// For comparison only: a map of just the sixteen names, asked for them as
// they stand. Under the library's small-size threshold it compares the
// names one by one and hashes nothing, so it is not the dictionary's work.
void BM_UniformNameUnorderedMapOfSixteen(benchmark::State& state)
{
    const auto& names = uniformNames();
    std::unordered_map<std::string, int> map;
    for (std::size_t n = 0; n < names.size(); ++n)
    {
        map.emplace(names[n], static_cast<int>(n));
    }
    findInTurn(state, map, names);
}
BENCHMARK(BM_UniformNameUnorderedMapOfSixteen);

// A shader with a few bindable uniforms, as a driver would describe one.
class CBenchShader : public IShader
{
public:
    CBenchShader(std::uint16_t id) : IShader(id, "bench")
    {
        const char* names[] = {"DiffuseColor", "AlphaRef", "Texture0"};
        for (int i = 0; i < 3; ++i)
        {
            m_defs[i].Name = names[i];
        }
        setParameterDefs(ESS_STAGE0, m_defs, 3, 0);
    }
    void releaseDriverSpecificResources() override {}

private:
    SShaderParameterDef m_defs[3];
};

// 64 materials on two renderers, and 5,000 entries drawing with them.
struct SSortScene
{
    SSortScene()
    {
        startEngine();
        const E_SHADER_PARAMETER_TYPE types[] = {ESPT_DIFFUSE_COLOR, ESPT_ALPHA_REF, ESPT_CONSTANT};
        const E_SHADER_PARAMETER_VALUE_TYPE valueTypes[] = {ESPVT_COLOR, ESPVT_FLOAT, ESPVT_INT};
        std::vector<SShaderParameterDef> defs(3);
        std::vector<const SShaderParameterDef*> pointers;
        std::uint32_t offset = 0;
        for (int i = 0; i < 3; ++i)
        {
            defs[i].Name = ("p" + std::to_string(i)).c_str();
            defs[i].Type = types[i];
            defs[i].ValueType = valueTypes[i];
            defs[i].Offset = offset;
            offset += defs[i].getByteSize();
            pointers.push_back(&defs[i]);
        }
        std::mt19937 random(11);
        for (std::uint16_t r = 0; r < 2; ++r)
        {
            detail::material_renderer_manager::STechniqueList list;
            detail::material_renderer_manager::SBuiltPass pass{};
            pass.Shader = new CBenchShader(static_cast<std::uint16_t>(r + 1));
            pass.HasBindings = true;
            list.Techniques.push_back({"T", {pass}});
            const std::uint16_t sources[] = {0, 1, 2};
            renderers.push_back(
                CMaterialRenderer::allocate(nullptr, r, "R", list, 3, pointers.data(), offset, 3, sources));
            for (int m = 0; m < 32; ++m)
            {
                auto material = CMaterial::allocate(renderers.back());
                material->setParameter(0, 0u, SColor(random() % 4, random() % 4, 0, 255));
                material->setParameter(1, 0u, static_cast<float>(random() % 8));
                material->setParameter(2, 0u, static_cast<std::int32_t>(random() % 4));
                material->getHashCode();
                materials.push_back(material);
            }
        }
        for (int i = 0; i < 5000; ++i)
        {
            entries.push_back({&materials[random() % materials.size()], static_cast<std::uint32_t>(i)});
        }
    }

    struct SEntry
    {
        const boost::intrusive_ptr<CMaterial>* material;
        std::uint32_t node;

        bool operator<(const SEntry& other) const { return **material < **other.material; }
    };

    std::vector<boost::intrusive_ptr<CMaterialRenderer>> renderers;
    std::vector<boost::intrusive_ptr<CMaterial>> materials;
    std::vector<SEntry> entries;
};

// Sorts a fresh copy of the scene's entries in every iteration.
template <class Sort> void sortEntries(benchmark::State& state, Sort sort)
{
    static SSortScene scene;
    std::vector<SSortScene::SEntry> entries;
    for (auto _ : state)
    {
        state.PauseTiming();
        entries = scene.entries;
        state.ResumeTiming();
        sort(entries);
        benchmark::DoNotOptimize(entries.data());
    }
}

void BM_RenderEntriesHeapSort(benchmark::State& state)
{
    sortEntries(state, [](auto& entries) { core::heapsort(entries.data(), static_cast<int>(entries.size())); });
}
BENCHMARK(BM_RenderEntriesHeapSort);

void BM_RenderEntriesStdSortStrictKey(benchmark::State& state)
{
    sortEntries(state, [](auto& entries) {
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            const CMaterial& ma = **a.material;
            const CMaterial& mb = **b.material;
            return std::make_tuple(ma.getHashCode(), &ma) < std::make_tuple(mb.getHashCode(), &mb);
        });
    });
}
BENCHMARK(BM_RenderEntriesStdSortStrictKey);

} // namespace
