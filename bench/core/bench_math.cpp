// Matrix product and inverse against GLM, side by side.
#include "engine/core/math/CMatrix4.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>

#include <random>
#include <vector>

namespace
{

using travik::core::matrix4;

constexpr int kMatrixCount = 256;

// Holds the same random matrices in both libraries' types: entry i of ours and entry i of
// reference have equal elements, so each pair of benchmarks works on the same input.
struct SMatrixSet
{
    std::vector<matrix4> ours;
    std::vector<glm::mat4> reference;

    SMatrixSet()
    {
        // The fixed seed gives every run the same matrices.
        std::mt19937 rng(17);
        std::uniform_real_distribution<float> value(-2.0f, 2.0f);
        for (int i = 0; i < kMatrixCount; ++i)
        {
            matrix4 m(matrix4::EM4_NOTHING);
            glm::mat4 g;
            for (int k = 0; k < 16; ++k)
            {
                m[k] = value(rng);
                // Flat index k maps to GLM's column k / 4 and row k % 4, so k = 13 lands in
                // g[3][1].
                g[k / 4][k % 4] = m[k];
            }
            // Keep them well away from singular.
            for (int k = 0; k < 4; ++k)
            {
                // 5 * k visits the diagonal, 0, 5, 10 and 15. Its values end up between 6 and 10,
                // while the other three in a row sum to at most 6 in magnitude.
                m[5 * k] += 8.0f;
                g[k][k] += 8.0f;
            }
            ours.push_back(m);
            reference.push_back(g);
        }
    }
};

const SMatrixSet& matrices()
{
    // Built on the first call, which each benchmark makes before its timed loop, so filling the
    // set is not measured.
    static const SMatrixSet set;
    return set;
}

void BM_MatrixProduct_Travik(benchmark::State& state)
{
    const auto& m = matrices().ours;
    for (auto _ : state)
    {
        for (int i = 0; i < kMatrixCount; ++i)
        {
            // The modulo wraps the last pair: matrix 255 is multiplied by matrix 0.
            matrix4 product = m[i] * m[(i + 1) % kMatrixCount];
            benchmark::DoNotOptimize(product);
        }
    }
    state.SetItemsProcessed(state.iterations() * kMatrixCount);
}

void BM_MatrixProduct_Glm(benchmark::State& state)
{
    const auto& m = matrices().reference;
    for (auto _ : state)
    {
        for (int i = 0; i < kMatrixCount; ++i)
        {
            glm::mat4 product = m[i] * m[(i + 1) % kMatrixCount];
            benchmark::DoNotOptimize(product);
        }
    }
    state.SetItemsProcessed(state.iterations() * kMatrixCount);
}

void BM_MatrixInverse_Travik(benchmark::State& state)
{
    const auto& m = matrices().ours;
    matrix4 inverse(matrix4::EM4_NOTHING);
    for (auto _ : state)
    {
        for (int i = 0; i < kMatrixCount; ++i)
        {
            // Both the return value and the output matrix are kept observable, so the compiler
            // cannot drop the inversion.
            benchmark::DoNotOptimize(m[i].getInverse(inverse));
            benchmark::DoNotOptimize(inverse);
        }
    }
    state.SetItemsProcessed(state.iterations() * kMatrixCount);
}

void BM_MatrixInverse_Glm(benchmark::State& state)
{
    const auto& m = matrices().reference;
    for (auto _ : state)
    {
        for (int i = 0; i < kMatrixCount; ++i)
        {
            glm::mat4 inverse = glm::inverse(m[i]);
            benchmark::DoNotOptimize(inverse);
        }
    }
    state.SetItemsProcessed(state.iterations() * kMatrixCount);
}

BENCHMARK(BM_MatrixProduct_Travik);
BENCHMARK(BM_MatrixProduct_Glm);
BENCHMARK(BM_MatrixInverse_Travik);
BENCHMARK(BM_MatrixInverse_Glm);

} // namespace
