#pragma once

// The skin record of a controller: how a source mesh is bound to the joint
// nodes of a skeleton. Matrices are 16 floats, element (row r, column c) at
// c * 4 + r, the layout of core::CMatrix4 without its identity flag.

#include "engine/collada/SColladaRecords.h"

#include <cstdint>

namespace travik::collada
{

struct SSkin
{
    static constexpr std::uint32_t MaxInfluences = 4;
    // Joints past what the 8-bit influence indices address are never used;
    // a skin counting more is refused.
    static constexpr std::uint32_t MaxJoints = 0x10000;

    std::uint32_t reserved0;
    // One 16-float matrix per joint, in joint order.
    Ref<float> inverseBindMatrices;
    std::uint32_t reserved8[2];
    float bindShapeMatrix[16];
    std::uint32_t reserved80[8];
    // "#" and the id of a geometry or of another controller.
    String source;
    std::int32_t jointCount;
    // The scope id of each joint's node.
    Ref<String> joints;
    std::uint32_t reserved124;
    // Per vertex of the source: four 8-bit joint indices, then
    // maxInfluences float weights.
    Ref<std::uint8_t> influences;
    std::uint32_t reserved132[2];
    // Only tested for non-zero: the box is then built from the joints' boxes.
    std::int32_t jointBoxCount;
    // Per joint: minimum x, y, z then maximum x, y, z, in the joint's space.
    Ref<float> jointBoxes;
    // Stored 0; the buffer made over the influences lives in the file's
    // side table.
    std::uint32_t influenceBuffer;
    std::uint8_t maxInfluences;
    std::uint8_t pad[3];

    // Bytes of one vertex's influence record.
    std::uint32_t influenceStride() const { return (std::uint32_t{maxInfluences} + 1u) * 4u; }
};

static_assert(sizeof(SSkin) == 156);

} // namespace travik::collada

namespace travik::collada
{

// One choice of a modular skin's category: the skin controller instance
// that builds it. Its URL, "#" included, is the module's name.
struct SModularSkinModule
{
    std::uint32_t reserved0;
    Ref<SInstance> instance;
};

struct SModularSkinCategory
{
    String name;
    // The module chosen when the mesh is built.
    String defaultModule;
    Vector<SModularSkinModule> modules;
};

// A character assembled from exchangeable skinned parts. The category array
// holds count + extraSlotCount entries: the slots past the offered
// categories have entries too but are not offered by name.
struct SInstanceModularSkin
{
    std::int32_t categoryCount;
    Ref<SModularSkinCategory> categories;
    std::int32_t extraSlotCount;
    std::uint32_t reserved12[2];
    std::int32_t renderingLayer;
};

static_assert(sizeof(SModularSkinModule) == 8);
static_assert(sizeof(SModularSkinCategory) == 16);
static_assert(sizeof(SInstanceModularSkin) == 24);

} // namespace travik::collada
