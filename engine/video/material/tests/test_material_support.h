/*
 * Builds the small pieces the material tests run on: packed parameter blocks, textures, shaders
 * with hand-written tables, and a driver that owns its shader and parameter managers. A test
 * describes parameters or attributes as short lists, and the constructors turn them into the
 * definition tables the engine code reads. Calls that matter to a test are counted or recorded in
 * public members, to be read afterwards. Lifetimes matter here: the blocks and the driver drop
 * their parameters in their destructor bodies, while the members those calls use still exist.
 */
#pragma once

#include "engine/core/InitializationSteps.h"
#include "engine/io/IFileSystem.h"
#include "engine/video/material/CGlobalMaterialParameterManager.h"
#include "engine/video/material/IMaterialParameters.h"
#include "engine/video/material/IShaderManager.h"
#include "engine/testing/RecordingTexture.h"

#include <boost/intrusive_ptr.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <initializer_list>
#include <utility>
#include <vector>

namespace travik::video::test
{

// Interned names need the engine's shared-string heap.
class CEngineEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { travik::init(); }
};

// An inline variable is one object however many test sources include this header, so the
// environment is registered once. Registration happens during static initialization, before the
// tests run, and the test framework then owns the object.
inline ::testing::Environment* const EngineEnvironment =
    ::testing::AddGlobalTestEnvironment(new CEngineEnvironment);

// Empty type that fills the second template argument of the parameter interface.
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

    // Each parameter starts where the one before it ends, with no padding. Parameters of 4 and 16
    // bytes get offsets 0 and 4, and the block becomes 20 bytes.
    CTestParameterBlock(std::initializer_list<std::pair<E_SHADER_PARAMETER_VALUE_TYPE, std::uint32_t>> parameters)
    {
        std::uint32_t offset = 0;
        for (const auto& [valueType, arraySize] : parameters)
        {
            SShaderParameterDef def;
            // Names follow position: the first parameter is "p0", the third "p2".
            def.Name = ("p" + std::to_string(defs.size())).c_str();
            def.Type = ESPT_CONSTANT;
            def.ValueType = valueType;
            def.ArraySize = arraySize;
            def.Offset = offset;
            // Value type and array size are filled in before the byte size is asked for.
            offset += def.getByteSize();
            defs.push_back(def);
        }
        // By now offset is the total size, and all values start as zero bytes.
        block.assign(offset, 0);
    }
    // Called here because defs and block are gone by the time the base destructor runs.
    ~CTestParameterBlock() { this->dropParameters(); }

    const SShaderParameterDef* getParameterDef(std::uint16_t id) const
    {
        // An id past the end gives null. The pointer refers into defs, so it holds only while that
        // vector is not resized.
        return id < defs.size() ? &defs[id] : nullptr;
    }
    std::uint8_t* getParameterBlock() { return block.data(); }
    const std::uint8_t* getParameterBlock() const { return block.data(); }
    // Counts instead of setting a flag, so a test can tell one notification from two.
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
        // Copied bytewise because a packed block does not promise the alignment of T. With offset
        // 4 and 4-byte elements, index 2 is read from byte 12. The caller keeps id and index in
        // range.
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
    // The other description fields keep their defaults.
    desc.Type = type;
    return boost::intrusive_ptr<ITexture>(new CRecordingTexture("texture", nullptr, desc));
}

// A shader whose tables a test writes: parameters per stage as (name, type,
// value type, array size), vertex attributes as (name, attribute, index).
class CTestShader : public IShader
{
public:
    // A brace list that stops before subId leaves it zero.
    struct SParameter
    {
        const char* name;
        E_SHADER_PARAMETER_TYPE type;
        E_SHADER_PARAMETER_VALUE_TYPE valueType;
        std::uint32_t arraySize;
        std::uint8_t subId;
    };
    struct SAttribute
    {
        const char* name;
        E_VERTEX_ATTRIBUTE attribute;
    };

    // The attribute table is filled completely before its data pointer is handed over, since a
    // later push_back could move the elements. The index of an attribute is its position in the
    // list.
    CTestShader(IVideoDriver* driver, const char* name, std::vector<SParameter> stage0,
                std::vector<SParameter> stage1 = {}, std::vector<SAttribute> attributes = {})
        : IShader(0, name, driver)
    {
        std::uint32_t mask = 0;
        for (std::size_t i = 0; i < attributes.size(); ++i)
        {
            m_attributes.push_back({attributes[i].name, attributes[i].attribute, static_cast<std::uint16_t>(i)});
            // One bit per attribute value: value 3 sets bit 3, which adds 8. An attribute listed
            // twice sets the same bit but keeps both table entries.
            mask |= 1u << attributes[i].attribute;
        }
        setVertexAttributeDefs(m_attributes.data(), static_cast<std::uint8_t>(m_attributes.size()), mask);
        fill(ESS_STAGE0, stage0);
        fill(ESS_STAGE1, stage1);
        // Runs after both stages have their tables.
        updateFirstLight();
    }
    ~CTestShader() override { ++released; }

    void releaseDriverSpecificResources() override { ++releases; }

    // Gives write access to the stored definition. Changing its type here does not recount the
    // automatic parameters that fill counted.
    SShaderParameterDef& parameter(E_SHADER_STAGE stage, std::size_t index) { return m_stages[stage][index]; }
    SVertexAttributeDef& attribute(std::size_t index) { return m_attributes[index]; }
    // Keeps the table and replaces the mask, so a test can make the two disagree.
    void setAttributeMask(std::uint32_t mask)
    {
        setVertexAttributeDefs(m_attributes.data(), static_cast<std::uint8_t>(m_attributes.size()), mask);
    }

    int releases = 0;
    // Shared by all shaders of this class and not reset here, so compare it with an earlier
    // reading.
    static inline int released = 0;

private:
    void fill(E_SHADER_STAGE stage, const std::vector<SParameter>& parameters)
    {
        for (const SParameter& p : parameters)
        {
            SShaderParameterDef def;
            def.Name = p.name;
            def.Type = p.type;
            def.ValueType = p.valueType;
            def.ArraySize = p.arraySize;
            def.SubID = p.subId;
            // The offset is the position in the stage's list, not a byte offset as in the
            // parameter block above.
            def.Offset = static_cast<std::uint32_t>(m_stages[stage].size());
            m_stages[stage].push_back(def);
        }
        std::uint16_t automatic = 0;
        // Counts the automatic parameters at the front and stops at the first other one:
        // automatic, automatic, constant, automatic gives 2.
        while (automatic < m_stages[stage].size() && detail::isAutomaticParameterType(m_stages[stage][automatic].Type))
        {
            ++automatic;
        }
        // A stage without parameters passes null and zero counts.
        setParameterDefs(stage, m_stages[stage].empty() ? nullptr : m_stages[stage].data(),
                         static_cast<std::uint16_t>(m_stages[stage].size()), automatic);
    }

    std::vector<SVertexAttributeDef> m_attributes;
    std::vector<SShaderParameterDef> m_stages[ESS_COUNT];
};

// Makes empty shaders with the tables of a template shader, as a driver's
// manager makes programs that the ".shd" form then relabels.
class CTestShaderManager : public IShaderManager
{
public:
    boost::intrusive_ptr<IShader> createEmptyShader(const char*) override
    {
        // Counted even when makeEmpty is unset and the result is null. The requested name is
        // ignored.
        ++emptyShaders;
        return makeEmpty ? makeEmpty() : nullptr;
    }

    std::function<boost::intrusive_ptr<IShader>()> makeEmpty;
    int emptyShaders = 0;
};

// A recording driver with the managers the material side asks for.
class CMaterialTestDriver : public CRecordingDriver
{
public:
    explicit CMaterialTestDriver(io::IFileSystem* fileSystem = nullptr) : m_fileSystem(fileSystem)
    {
        shaders.init(this, true);
    }
    // Runs in the destructor body, before any member is destroyed.
    ~CMaterialTestDriver() override { globals.clearParameters(); }

    IShaderManager* getShaderManager() const override { return &shaders; }
    CGlobalMaterialParameterManager* getGlobalMaterialParameterManager() const override { return &globals; }
    io::IFileSystem* getFileSystem() const override { return m_fileSystem; }
    // The pointer is kept for comparing, as the object behind it is going away.
    void onShaderDestroyed(IShader* shader) override { destroyedShaders.push_back(shader); }
    void onMaterialDestroyed(CMaterial* material) override { destroyedMaterials.push_back(material); }
    void clearBatchingState() override { ++batchingStateClears; }

    // Declared first: shaders and materials that die with the managers
    // still report here.
    std::vector<IShader*> destroyedShaders;
    std::vector<CMaterial*> destroyedMaterials;
    int batchingStateClears = 0;
    // Mutable because the const getters above hand out non-const pointers.
    mutable CTestShaderManager shaders;
    mutable CGlobalMaterialParameterManager globals{this};

private:
    // Not owned, and null by default; whoever passes a file system keeps it alive.
    io::IFileSystem* m_fileSystem;
};

} // namespace travik::video::test
