// Fills that cross themselves, tessellated: random polygons of straight
// edges and of curves, as a scribbling movie may hold them, up to and past
// the tessellator's step budget. A fill past the budget is refused after
// counting its crossings only as far as the budget goes: its figure is the
// cost of that refusal.
#include "flash/flint_log.h"
#include "flash/loader/flint_mesh_set.h"
#include "flash/shape/flint_shape.h"
#include "flash/shape/flint_tesselate.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

namespace
{

flint::smart_ptr<flint::shape_character_def> scribble(int n, bool curved)
{
    auto* s = new flint::shape_character_def();
    s->m_fill_styles.resize(1);
    std::mt19937 random(static_cast<unsigned>(n));
    std::uniform_real_distribution<float> coordinate(0, 10000);
    const float x0 = coordinate(random), y0 = coordinate(random);
    flint::path p(x0, y0, 1, 0, 0);
    for (int i = 1; i < n; ++i)
    {
        const float cx = coordinate(random), cy = coordinate(random);
        const float ax = coordinate(random), ay = coordinate(random);
        p.m_edges.push_back(curved ? flint::edge(cx, cy, ax, ay) : flint::edge(ax, ay, ax, ay));
    }
    p.m_edges.push_back(flint::edge(x0, y0, x0, y0));
    s->m_paths.push_back(p);
    return flint::smart_ptr<flint::shape_character_def>(s);
}

void tessellate(benchmark::State& state, bool curved)
{
    flint::register_log_callback(nullptr);
    const flint::smart_ptr<flint::shape_character_def> shape = scribble(static_cast<int>(state.range(0)), curved);
    std::int64_t triangles = 0;
    for (auto _ : state)
    {
        flint::mesh_set set(1);
        flint::execute_tesselate(&set, shape.get_ptr(), 1);
        const flint::mesh_set::layer& layer = set.get_layer(0);
        triangles = layer.m_meshes.size() > 0 && layer.m_meshes[0] ? layer.m_meshes[0]->m_triangle_indices.size() / 3
                                                                   : 0;
    }
    state.counters["triangles"] = static_cast<double>(triangles);
}

void BM_TessellateRandomEdges(benchmark::State& state)
{
    tessellate(state, false);
}

void BM_TessellateRandomCurves(benchmark::State& state)
{
    tessellate(state, true);
}

BENCHMARK(BM_TessellateRandomEdges)->Arg(200)->Arg(500)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TessellateRandomCurves)->Arg(100)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace
