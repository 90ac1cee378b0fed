#pragma once

// The geometry records of a database image: meshes, their vertex data
// (one interleaved block or one source per attribute) and their drawable
// parts. Run-time slots are stored 0; the hardware buffers made for them
// live in the loaded file's side tables.

#include "engine/collada/SColladaRecords.h"

#include <cstdint>

namespace travik::collada
{

struct SScaleAndOffset
{
    float scale[3];
    float offset[3];
};

struct SInterleavedVertices
{
    std::uint32_t stride;
    Vector<std::uint32_t> offsets;
    Vector<std::uint32_t> types;
    Vector<std::uint32_t> componentCounts;
    Vector<Ref<SScaleAndOffset>> scaleAndOffsets;
    Ref<std::uint8_t> data;
    std::uint32_t buffer;
};

struct SSource
{
    std::uint32_t type;
    std::uint32_t componentCount;
    std::uint32_t valueCount;
    Ref<std::uint8_t> data;
    std::uint32_t buffer;
};

struct SMeshBuffer
{
    static constexpr int SetCount = 4;

    std::uint32_t primitiveType;
    std::uint32_t reserved[2];
    std::int8_t position;
    std::int8_t normal;
    std::int8_t color0;
    std::int8_t color1;
    std::int8_t texCoord[SetCount];
    std::int8_t binormal[SetCount];
    std::int8_t tangent[SetCount];
    std::int8_t skinWeights;
    std::int8_t skinIndices;
    std::uint8_t pad[2];
    std::uint32_t minIndex;
    std::uint32_t maxIndex;
    std::uint32_t indexCount;
    Ref<std::uint8_t> indices;
    std::uint32_t indexBuffer;
    std::uint32_t meshBuffer;

    // Indices are 16-bit while every vertex index fits them.
    bool hasWideIndices() const { return maxIndex >= 0x10000u; }
    std::uint32_t indexSize() const { return hasWideIndices() ? 4u : 2u; }
};

struct SMesh
{
    // Non-zero: one interleaved block; else one source per attribute.
    std::uint32_t isInterleaved;
    // Interleaved: the vertex count; separate: the source count.
    std::uint32_t count;
    // Interleaved: one SInterleavedVertices; separate: `count` SSource.
    Ref<std::uint32_t> vertices;
    Vector<SMeshBuffer> buffers;
    float boundingBox[6];

    Ref<SInterleavedVertices> interleaved() const { return vertices.as<SInterleavedVertices>(); }
    Vector<SSource> sources() const { return {static_cast<std::int32_t>(count), vertices.as<SSource>()}; }
};

static_assert(sizeof(SScaleAndOffset) == 24 && sizeof(SInterleavedVertices) == 44 && sizeof(SSource) == 20);
static_assert(sizeof(SMeshBuffer) == 56 && sizeof(SMesh) == 44);

} // namespace travik::collada
