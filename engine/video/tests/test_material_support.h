/*
 * Gives material tests an initialised engine, a parameter block they can inspect byte by byte, and
 * a way to make textures of a given type. Including the header is enough to register the
 * environment, whose SetUp runs before the first test. CTestParameterBlock supplies the storage,
 * definitions and dirty hook that detail::IMaterialParameters works on, and the tests read its
 * members to see the effect.
 */
#pragma once

#include "engine/core/InitializationSteps.h"
#include "engine/video/material/IMaterialParameters.h"
#include "engine/video/tests/test_texture_support.h"

#include <boost/intrusive_ptr.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

namespace travik::video::test
{

// Interned names need the engine's shared-string heap.
class CEngineEnvironment : public ::testing::Environment
{
public:
    // Runs when the tests start, not during static initialisation, so objects that need engine
    // names must not be built as globals.
    void SetUp() override { travik::init(); }
};

// An inline variable exists once in the program however many sources include the header, so the
// environment is registered once. GoogleTest owns and deletes it.
inline ::testing::Environment* const EngineEnvironment =
    ::testing::AddGlobalTestEnvironment(new CEngineEnvironment);

struct SNoBase
{
};

// A value block laid out like a renderer's: the given parameters packed one
// after another. Detect chooses whether sets compare and mark it changed, as
// a material's do.
template <bool Detect>
class CTestParameterBlock : public detail::IMaterialParameters<CTestParameterBlock<Detect>, SNoBase>
{
public:
    static constexpr bool DetectsChanges = Detect;

    CTestParameterBlock(std::initializer_list<std::pair<E_SHADER_PARAMETER_VALUE_TYPE, std::uint32_t>> parameters)
    {
        std::uint32_t offset = 0;
        for (const auto& [valueType, arraySize] : parameters)
        {
            SShaderParameterDef def;
            // The id of a parameter is its index in defs, so names run p0, p1 and so on in the
            // order given.
            def.Name = ("p" + std::to_string(defs.size())).c_str();
            def.Type = ESPT_CONSTANT;
            def.ValueType = valueType;
            def.ArraySize = arraySize;
            def.Offset = offset;
            offset += def.getByteSize();
            defs.push_back(def);
        }
        // Allocated once the total size is known, and zeroed so that each parameter starts with
        // zero bytes.
        block.assign(offset, 0);
    }
    // Must happen here: by the time the base destructor runs, defs and block are already
    // destroyed.
    ~CTestParameterBlock() { this->dropParameters(); }

    const SShaderParameterDef* getParameterDef(std::uint16_t id) const
    {
        return id < defs.size() ? &defs[id] : nullptr;
    }
    std::uint8_t* getParameterBlock() { return block.data(); }
    const std::uint8_t* getParameterBlock() const { return block.data(); }
    void setDirty() { ++dirtyCount; }
    template <class F> void forEachParameterId(F visit) const
    {
        for (std::uint16_t id = 0; id < defs.size(); ++id)
        {
            visit(id);
        }
    }

    // The raw bytes of one element.
    template <class T> T raw(std::uint16_t id, std::uint32_t index = 0) const
    {
        T value;
        // Copied because packed offsets need not suit the alignment of T. Neither id nor index is
        // checked, so both must be in range.
        std::memcpy(&value, block.data() + defs[id].Offset + index * defs[id].getElementSize(), sizeof(T));
        return value;
    }

    std::vector<SShaderParameterDef> defs;
    std::vector<std::uint8_t> block;
    int dirtyCount = 0;
};

using CMaterialLikeBlock = CTestParameterBlock<true>;
using CDefaultsLikeBlock = CTestParameterBlock<false>;

inline boost::intrusive_ptr<ITexture> makeTexture(E_TEXTURE_TYPE type)
{
    STextureDesc desc;
    desc.Type = type;
    return boost::intrusive_ptr<ITexture>(new CRecordingTexture("texture", nullptr, desc));
}

} // namespace travik::video::test
