// CPU skinning of a 10,000-vertex mesh with four influences a vertex and 30
// joints (positions and normals interleaved, 24 bytes a vertex, into an
// interleaved output as process buffers hold it), against the same loop
// written plainly with GLM over the same arrays. Both give the same output;
// the set-up checks it once.
#include "engine/collada/CColladaSkinTechniques.h"

#include <benchmark/benchmark.h>

#include <glm/glm.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace
{

using namespace travik;

constexpr std::uint32_t kVertices = 10000;
constexpr std::uint32_t kJoints = 30;
constexpr std::uint32_t kInfluences = 4;
constexpr std::uint32_t kStride = 24;
// One 4-byte word of joint indices, then a float weight per influence: (4 + 1) * 4 = 20 bytes. An
// index takes one byte, so more than four influences would run into the weights at byte 4.
constexpr std::uint32_t kRecord = (kInfluences + 1) * 4;

// Both loops read vertices and write to out, so each round skins the same input and overwrites the
// result of the round before.
struct SMesh
{
    std::vector<std::uint8_t> vertices = std::vector<std::uint8_t>(kVertices * kStride);
    std::vector<std::uint8_t> influences = std::vector<std::uint8_t>(kVertices * kRecord);
    std::vector<core::matrix4> matrices = std::vector<core::matrix4>(kJoints);
    std::vector<glm::mat4> glmMatrices = std::vector<glm::mat4>(kJoints);
    std::vector<std::uint8_t> out = std::vector<std::uint8_t>(kVertices * kStride);

    SMesh()
    {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        for (std::uint32_t j = 0; j < kJoints; ++j)
        {
            core::matrix4 m(core::matrix4::EM4_NOTHING);
            for (int c = 0; c < 4; ++c)
            {
                for (int r = 0; r < 3; ++r)
                {
                    m(r, c) = unit(random);
                }
            }
            m(3, 3) = 1.0f;
            matrices[j] = m;
            // The 16 floats are copied as they lie, so the two loops use equal matrices only while
            // both types store their elements in the same order; the comparison in mesh() depends
            // on it.
            std::memcpy(&glmMatrices[j][0][0], m.pointer(), 16 * sizeof(float));
        }
        for (std::uint32_t v = 0; v < kVertices; ++v)
        {
            float values[6];
            for (float& value : values)
            {
                value = unit(random);
            }
            std::memcpy(&vertices[v * kStride], values, sizeof(values));
            std::uint8_t* record = &influences[v * kRecord];
            float weights[kInfluences];
            float sum = 0.0f;
            for (std::uint32_t k = 0; k < kInfluences; ++k)
            {
                record[k] = static_cast<std::uint8_t>(random() % kJoints);
                // Raw weights lie between 0.1 and 2.1, so after division by their sum the smallest
                // possible is 0.1 / 6.4, about 0.016. None is 0 and the joint indices are 0 to 29,
                // so each vertex goes through all four influences.
                weights[k] = 0.1f + (unit(random) + 1.0f);
                sum += weights[k];
            }
            for (float& weight : weights)
            {
                weight /= sum;
            }
            std::memcpy(record + 4, weights, sizeof(weights));
        }
    }
};

void engineSkin(SMesh& mesh)
{
    // Positions lie at byte 0 and normals at byte 12 of the 24-byte vertex, in source and target
    // alike, so one stride serves all four pointers.
    collada::detail::skinVertices(mesh.matrices.data(), kJoints, mesh.influences.data(), kInfluences, kVertices,
                                  mesh.vertices.data(), kStride, mesh.vertices.data() + 12, kStride,
                                  mesh.out.data(), kStride, mesh.out.data() + 12, kStride);
}

// The same rules: a first weight of 0 gives the origin, the loop ends at the
// first later zero weight, and joints past the count are skipped.
void glmSkin(SMesh& mesh)
{
    for (std::uint32_t v = 0; v < kVertices; ++v)
    {
        const std::uint8_t* record = &mesh.influences[v * kRecord];
        float weights[kInfluences];
        // The records are plain bytes, so the floats are copied out and not read through a cast
        // pointer.
        std::memcpy(weights, record + 4, sizeof(weights));
        glm::vec3 p;
        glm::vec3 n;
        std::memcpy(&p, &mesh.vertices[v * kStride], 12);
        std::memcpy(&n, &mesh.vertices[v * kStride + 12], 12);
        // The sums start at zero and are written back in any case, so a vertex that skips the loop
        // doesn't keep what an earlier run left in out.
        glm::vec3 op(0.0f);
        glm::vec3 on(0.0f);
        if (weights[0] != 0.0f)
        {
            for (std::uint32_t k = 0; k < kInfluences; ++k)
            {
                if (k > 0 && weights[k] == 0.0f)
                {
                    break;
                }
                if (record[k] >= kJoints)
                {
                    continue;
                }
                const glm::mat4& m = mesh.glmMatrices[record[k]];
                op += weights[k] * glm::vec3(m * glm::vec4(p, 1.0f));
                // The 3x3 part leaves out the translation, which must not move a direction. The
                // sum isn't normalised, so its length can differ from 1.
                on += weights[k] * (glm::mat3(m) * n);
            }
        }
        std::memcpy(&mesh.out[v * kStride], &op, 12);
        std::memcpy(&mesh.out[v * kStride + 12], &on, 12);
    }
}

// Builds the mesh on the first call and shares it between both benchmarks. The two loops write to
// the same out, so the engine's result is copied before glmSkin overwrites it. The 10,000 * 6 =
// 60,000 floats are compared with a tolerance of 0.0001, and a larger difference aborts the
// program before either loop is timed.
SMesh& mesh()
{
    static SMesh shared = [] {
        SMesh m;
        engineSkin(m);
        const std::vector<std::uint8_t> engine = m.out;
        glmSkin(m);
        for (std::uint32_t i = 0; i < kVertices * 6; ++i)
        {
            float a;
            float b;
            std::memcpy(&a, &engine[i * 4], 4);
            std::memcpy(&b, &m.out[i * 4], 4);
            if (std::fabs(a - b) > 1e-4f)
            {
                std::abort();
            }
        }
        return m;
    }();
    return shared;
}

void BM_SkinEngine(benchmark::State& state)
{
    SMesh& m = mesh();
    for (auto _ : state)
    {
        engineSkin(m);
        // Without these two calls the compiler could drop stores to out that nothing reads.
        benchmark::DoNotOptimize(m.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kVertices);
}
BENCHMARK(BM_SkinEngine);

void BM_SkinPlainGlm(benchmark::State& state)
{
    SMesh& m = mesh();
    for (auto _ : state)
    {
        glmSkin(m);
        benchmark::DoNotOptimize(m.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kVertices);
}
BENCHMARK(BM_SkinPlainGlm);

} // namespace
