#pragma once

// The records below an effect (techniques' passes with their render states
// and parameter bindings) and the vertex-stream bindings of an instance
// material, as stored. Like the other records they hold no native pointer.

#include "engine/collada/SColladaRecords.h"

#include <cstddef>
#include <cstdint>

namespace travik::collada
{

// The stored render states of a pass.
struct SRenderStates
{
    // Bits 0-3 source blend factor, bits 4-7 destination blend factor.
    std::uint8_t blendFactors;
    std::uint8_t reserved1[7];
    // Bits 12-14 blend equation, bits 30-31 face-culling mode.
    std::uint32_t modes;
    // Bits 12-14 depth function, 15-16 and 17-18 polygon modes, 19 blending,
    // 20 culling, 21 front face, 22 depth test, 23 depth writes, 25-27
    // polygon-offset enables, 28 alpha to coverage, 29 sample coverage, 30 its
    // inversion.
    std::uint32_t flags;
    std::uint32_t reserved16;
    // Red, green, blue, alpha in memory order.
    std::uint8_t blendColor[4];
    std::uint32_t reserved24[4];
    float lineWidth;
    float pointSize;
    float polygonOffsetFactor;
    float polygonOffsetUnits;
    float sampleCoverage;
};

// A global parameter is bound by name; any other kind binds an effect parameter.
constexpr std::uint8_t BindToGlobal = 1;

// A binding of the programmable profile: a shader parameter by name.
struct SBindingGLES2
{
    String symbol;
    std::uint8_t bindKind;
    std::uint8_t stage;
    std::uint16_t reserved6;
    // A global's name (String) for BindToGlobal, else an index into the
    // profile's parameters.
    std::uint32_t source;

    String globalName() const { return {source}; }
};

// A binding of the fixed-function profile: a shader parameter by its type.
struct SBindingGLES
{
    std::uint16_t symbolType;
    std::uint8_t bindKind;
    std::uint8_t stage;
    std::uint32_t reserved4;
    std::uint32_t source;

    String globalName() const { return {source}; }
};

// A pass of the programmable profile.
struct SPassGLES2
{
    std::uint32_t reserved0;
    String vertexShader;
    std::uint32_t reserved8;
    String vertexOptions;
    String fragmentShader;
    std::uint32_t reserved20;
    String fragmentOptions;
    SRenderStates renderStates;
    std::uint32_t reserved88[5];
    Vector<SBindingGLES2> bindings;
};

// A pass of the fixed-function profile.
struct SPassGLES
{
    std::uint32_t reserved0[35];
    SRenderStates renderStates;
    std::uint32_t reserved200[4];
    Vector<SBindingGLES> bindings;
};

// The passes of a technique, read as the profile's pass records.
template <class Pass> Vector<Pass> passesOf(const STechnique& technique)
{
    return {technique.passes.count, technique.passes.data.as<Pass>()};
}

// Which stream feeds which attribute in one pass.
struct SAttributePairRecord
{
    std::uint8_t target;
    std::uint8_t source;
};

struct SPassAttributeBinding
{
    std::uint32_t reserved0;
    // The number of pairs in the table.
    std::int32_t count;
    Ref<SAttributePairRecord> table;
};

struct STechniqueAttributeBinding
{
    String technique;
    Vector<SPassAttributeBinding> passes;
};

// The four stream-binding lists of an instance material (one per driver
// family), stored at bytes 20, 28, 36 and 44 of the record.
constexpr int AttributeBindingListCount = 4;
inline Vector<STechniqueAttributeBinding> attributeBindings(const SInstanceMaterial& binding, int list)
{
    Vector<STechniqueAttributeBinding> v;
    v.count = static_cast<std::int32_t>(binding.fields[2 + 2 * list]);
    v.data.value = binding.fields[3 + 2 * list];
    return v;
}

static_assert(sizeof(SRenderStates) == 60 && sizeof(SBindingGLES2) == 12 && sizeof(SBindingGLES) == 12);
static_assert(sizeof(SPassGLES2) == 116 && sizeof(SPassGLES) == 224);
static_assert(sizeof(SPassAttributeBinding) == 12 && sizeof(STechniqueAttributeBinding) == 12);
static_assert(offsetof(SPassGLES2, renderStates) == 28 && offsetof(SPassGLES2, bindings) == 108);
static_assert(offsetof(SPassGLES, renderStates) == 140 && offsetof(SPassGLES, bindings) == 216);

} // namespace travik::collada
