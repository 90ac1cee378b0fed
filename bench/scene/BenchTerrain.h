/*
 * Samples a sine and cosine surface on a regular grid, first as plain vertex and index arrays,
 * then as an engine mesh with a single buffer. The arrays stay usable by themselves, so other code
 * can build the same triangles from them. The mesh step copies both arrays as raw bytes.
 */
#pragma once
// A height-field terrain of quads (two triangles each) over 500 x 500
// units, and the one-buffer mesh that selectors are built from, for the
// scene's query benchmarks.
#include "engine/scene/CMesh.h"
#include "engine/testing/HeapBuffer.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/IBuffer.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace benchterrain
{

using namespace travik;
using core::vector3df;

struct STerrain
{
    std::vector<vector3df> Vertices;
    // Three per triangle, so 64 quads a side give 64 * 64 * 6 = 24,576.
    std::vector<std::uint32_t> Indices;
};

// quads x quads cells, gently rolling (heights within 8 units).
inline STerrain makeTerrain(std::uint32_t quads)
{
    const std::uint32_t side = quads + 1;
    // Needs at least one quad, since zero would divide by zero.
    const float cell = 500.0f / static_cast<float>(quads);
    STerrain terrain;
    // With x outermost, vertex (x, z) lands at x * side + z, which the index loop relies on.
    for (std::uint32_t x = 0; x < side; ++x)
    {
        for (std::uint32_t z = 0; z < side; ++z)
        {
            const float px = static_cast<float>(x) * cell - 250.0f;
            const float pz = static_cast<float>(z) * cell - 250.0f;
            terrain.Vertices.emplace_back(px, 8.0f * std::sin(px * 0.05f) * std::cos(pz * 0.03f), pz);
        }
    }
    for (std::uint32_t x = 0; x < quads; ++x)
    {
        for (std::uint32_t z = 0; z < quads; ++z)
        {
            // With 64 quads a side is 65, so cell (1, 2) has a = 67 and b = 132.
            const std::uint32_t a = x * side + z;
            const std::uint32_t b = a + side;
            // Both triangles wind the same way, with (second - first) x (third - first) pointing
            // to +y.
            terrain.Indices.insert(terrain.Indices.end(), {a, a + 1, b, a + 1, b + 1, b});
        }
    }
    return terrain;
}

inline boost::intrusive_ptr<const scene::IMesh> makeMesh(const STerrain& terrain)
{
    auto streams = video::CVertexStreams::allocate(1u << video::EVA_POSITION);
    const auto vertexBytes = static_cast<std::uint32_t>(terrain.Vertices.size() * sizeof(vector3df));
    boost::intrusive_ptr<video::IBuffer> vertices(new test::CHeapBuffer(video::EBT_VERTEX, vertexBytes));
    std::memcpy(vertices->getData(), terrain.Vertices.data(), vertexBytes);
    streams->setupStreams(vertices, 1u << video::EVA_POSITION);
    streams->VertexCount = static_cast<std::uint32_t>(terrain.Vertices.size());

    video::CPrimitiveStream primitives;
    const auto indexBytes = static_cast<std::uint32_t>(terrain.Indices.size() * sizeof(std::uint32_t));
    primitives.IndexBuffer = new test::CHeapBuffer(video::EBT_INDEX, indexBytes);
    std::memcpy(primitives.IndexBuffer->getData(), terrain.Indices.data(), indexBytes);
    primitives.IndexCount = static_cast<std::uint32_t>(terrain.Indices.size());
    // One past the highest index used, the far corner's.
    primitives.VertexEnd = streams->VertexCount;
    // Must match the 32-bit elements copied above.
    primitives.IndexType = video::EIT_32BIT;
    primitives.PrimitiveType = video::EPT_TRIANGLES;

    boost::intrusive_ptr<scene::CMesh> mesh(new scene::CMesh);
    mesh->addMeshBuffer(new scene::CMeshBuffer(streams, primitives), nullptr, nullptr);
    // Runs after the buffer is added, so that the box can cover it.
    mesh->recalculateBoundingBox();
    return mesh;
}

} // namespace benchterrain
