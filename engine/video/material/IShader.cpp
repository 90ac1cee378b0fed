/*
 * Describes a shader's inputs, finds entries in that description and converts it to and from the
 * attribute form. The tables belong to the derived shader; the setters store pointers, and the
 * lookups, the light scan and the conversion all walk those same tables. Reading attributes walks
 * them twice, first to check and then to apply, so a refused list leaves the shader as it was.
 * Bakers live in the shader manager, reached through the driver.
 */
#include "engine/video/material/IShader.h"

#include "engine/io/IAttributes.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/VertexInputEpoch.h"
#include "engine/video/material/IBatchBaker.h"
#include "engine/video/material/IShaderManager.h"

namespace travik::video
{

namespace
{

const char* const StageGroups[ESS_COUNT] = {"Stage 0", "Stage 1"};

bool inRange(std::int32_t value, std::int32_t end)
{
    // The end is exclusive and negatives are refused, so the narrowing casts in
    // deserializeAttributes keep the value: with end 0x100, 255 passes, while 256, which would
    // become 0 in a std::uint8_t, does not.
    return value >= 0 && value < end;
}

} // namespace

IShader::IShader(std::uint16_t id, const char* name, IVideoDriver* driver)
    : IReferenceCounted(0), m_driver(driver), m_name(name ? name : ""), m_id(id)
{
}

IShader::~IShader()
{
    // A program made later at this address is another program.
    noteVertexInputChange();
    // The derived part is already destroyed here, so the pure virtual
    // releaseDriverSpecificResources must not be called from this point. After detachFromDriver
    // the pointer is null and the driver is not told.
    if (m_driver)
    {
        m_driver->onShaderDestroyed(this);
    }
}

void IShader::detachFromDriver()
{
    if (m_driver)
    {
        releaseDriverSpecificResources();
        m_driver = nullptr;
    }
}

void IShader::setVertexAttributeDefs(SVertexAttributeDef* defs, std::uint8_t count, std::uint32_t mask)
{
    // Only the pointer is kept, so the table must stay valid while the shader is in use. The
    // change is noted once all three fields agree.
    m_vertexAttributes = defs;
    m_vertexAttributeCount = count;
    m_vertexAttributeMask = mask;
    noteVertexInputChange();
}

void IShader::setParameterDefs(E_SHADER_STAGE stage, SShaderParameterDef* defs, std::uint16_t count,
                               std::uint16_t automaticCount)
{
    // SStage lists AutomaticCount before Count, the reverse of the parameters here. With 10
    // definitions of which the first 3 are automatic, a render pass binds the other 7.
    m_stages[stage] = {defs, automaticCount, count};
}

void IShader::updateFirstLight()
{
    // Starts over from 0xFF, which remains when there is no light parameter. The minimum runs over
    // both stages: sub ids 2 in one and 1 in the other give 1.
    m_firstLight = 0xFF;
    for (const SStage& stage : m_stages)
    {
        for (std::uint16_t i = 0; i < stage.Count; ++i)
        {
            const SShaderParameterDef& def = stage.Definitions[i];
            if (def.Type >= ESPT_LIGHT_POSITION && def.Type <= ESPT_LIGHT_CONE_ANGLES && def.SubID < m_firstLight)
            {
                m_firstLight = def.SubID;
            }
        }
    }
}

std::uint16_t IShader::getParameterID(E_SHADER_PARAMETER_TYPE type, E_SHADER_STAGE stage, std::uint16_t start) const
{
    const SStage& table = m_stages[stage];
    for (std::uint16_t i = start; i < table.Count; ++i)
    {
        if (table.Definitions[i].Type == type)
        {
            return i;
        }
    }
    return InvalidParameterId;
}

std::uint16_t IShader::getParameterID(const char* name, E_SHADER_STAGE stage, std::uint16_t start) const
{
    // Equal interned names share one data block, so the loop below compares pointers instead of
    // text. A null name or one without an entry ends the search here.
    const core::SSharedString::SData* interned = name ? core::SSharedString::SData::get(name, false) : nullptr;
    if (!interned)
    {
        return InvalidParameterId;
    }
    const SStage& table = m_stages[stage];
    for (std::uint16_t i = start; i < table.Count; ++i)
    {
        if (table.Definitions[i].Name.getData() == interned)
        {
            return i;
        }
    }
    return InvalidParameterId;
}

std::uint8_t IShader::getVertexAttributeDefIndex(E_VERTEX_ATTRIBUTE attribute) const
{
    for (std::uint8_t i = 0; i < m_vertexAttributeCount; ++i)
    {
        if (m_vertexAttributes[i].Attribute == attribute)
        {
            return i;
        }
    }
    // Cannot be mistaken for a found index: the count is at most 255, so the last index is 254.
    return 0xFF;
}

boost::intrusive_ptr<IBatchBaker> IShader::getBatchBaker() const
{
    IShaderManager* manager = m_driver ? m_driver->getShaderManager() : nullptr;
    // A shader the manager does not hold may share its id with one it does;
    // that one's baker lays out other attributes.
    if (!manager || manager->get(m_id).get() != this)
    {
        return nullptr;
    }
    // A reference into the manager's record, so a baker made here is kept for the next call. If
    // none could be made, null is kept and the next request tries again.
    auto& properties = manager->getProperties(m_id);
    if (!properties.BatchBaker)
    {
        properties.BatchBaker = manager->createBatchBaker(manager->get(m_id).get());
    }
    return properties.BatchBaker;
}

void IShader::removeBatchBaker() const
{
    IShaderManager* manager = m_driver ? m_driver->getShaderManager() : nullptr;
    if (manager && manager->get(m_id).get() == this)
    {
        manager->getProperties(m_id).BatchBaker = nullptr;
    }
}

void IShader::serializeAttributes(io::IAttributes* out) const
{
    out->addString("Name", m_name.c_str(), true);
    out->push("Vertex Attributes");
    for (std::uint8_t i = 0; i < m_vertexAttributeCount; ++i)
    {
        const SVertexAttributeDef& def = m_vertexAttributes[i];
        out->push(def.Name.c_str());
        out->addEnum("Type", def.Attribute, core::getStrings<E_VERTEX_ATTRIBUTE>(), false);
        out->addInt("Index", def.Index, false);
        out->pop();
    }
    out->pop();
    // Passes through a signed integer: a mask with bit 31 set is written as a negative number, and
    // the cast in deserializeAttributes restores the same bits.
    out->addInt("VertexAttributeMask", static_cast<std::int32_t>(m_vertexAttributeMask), true);
    for (std::uint8_t s = 0; s < ESS_COUNT; ++s)
    {
        const SStage& stage = m_stages[s];
        out->push(StageGroups[s]);
        out->addInt("ParameterCount", stage.Count, true);
        out->push("Parameters");
        for (std::uint16_t i = 0; i < stage.Count; ++i)
        {
            const SShaderParameterDef& def = stage.Definitions[i];
            out->push(def.Name.c_str());
            out->addEnum("Type", def.Type, core::getStrings<E_SHADER_PARAMETER_TYPE>(), false);
            out->addEnum("ValueType", def.ValueType, core::getStrings<E_SHADER_PARAMETER_VALUE_TYPE>(), true);
            out->addInt("SubID", def.SubID, false);
            out->addInt("ArraySize", static_cast<std::int32_t>(def.ArraySize), true);
            out->addInt("Index", static_cast<std::int32_t>(def.Offset), true);
            out->pop();
        }
        out->pop();
        out->pop();
    }
}

// The shader's own tables drive the walk, not the list, so definitions can be relabelled but not
// added. A callback runs inside its definition's group and must leave the list there, because the
// pops pair with the pushes made here. Self may be const or not, which lets checking and applying
// share this path.
template <class Self, class OnAttribute, class OnParameter>
void IShader::visitDefinitionGroups(Self& self, io::IAttributes* in, OnAttribute onAttribute,
                                    OnParameter onParameter)
{
    in->push("Vertex Attributes");
    for (std::uint8_t i = 0; i < self.m_vertexAttributeCount; ++i)
    {
        in->push(self.m_vertexAttributes[i].Name.c_str());
        onAttribute(self.m_vertexAttributes[i]);
        in->pop();
    }
    in->pop();
    for (std::uint8_t s = 0; s < ESS_COUNT && self.m_stages[0].Definitions; ++s)
    {
        in->push(StageGroups[s]);
        in->push("Parameters");
        for (std::uint16_t i = 0; i < self.m_stages[s].Count; ++i)
        {
            in->push(self.m_stages[s].Definitions[i].Name.c_str());
            onParameter(self.m_stages[s].Definitions[i]);
            in->pop();
        }
        in->pop();
        in->pop();
    }
}

bool IShader::isValidAttributes(io::IAttributes* in) const
{
    bool valid = true;
    visitDefinitionGroups(
        *this, in,
        [&](const SVertexAttributeDef&) {
            // Once valid is false the reads are skipped, but the walk still runs to its end and
            // closes each group it opened.
            valid = valid && inRange(in->getEnum("Type", core::getStrings<E_VERTEX_ATTRIBUTE>()), EVA_COUNT) &&
                    inRange(in->getInt("Index"), 0x10000);
        },
        [&](const SShaderParameterDef&) {
            valid = valid && inRange(in->getEnum("Type", core::getStrings<E_SHADER_PARAMETER_TYPE>()), ESPT_COUNT) &&
                    inRange(in->getEnum("ValueType", core::getStrings<E_SHADER_PARAMETER_VALUE_TYPE>()),
                            ESPVT_COUNT) &&
                    inRange(in->getInt("SubID"), 0x100);
        });
    return valid;
}

void IShader::deserializeAttributes(io::IAttributes* in)
{
    if (!isValidAttributes(in))
    {
        return;
    }
    m_name = in->getString("Name").c_str();
    visitDefinitionGroups(
        *this, in,
        [&](SVertexAttributeDef& def) {
            def.Attribute = static_cast<std::uint16_t>(in->getEnum("Type", core::getStrings<E_VERTEX_ATTRIBUTE>()));
            def.Index = static_cast<std::uint16_t>(in->getInt("Index"));
            noteVertexInputChange();
        },
        [&](SShaderParameterDef& def) {
            def.Type = static_cast<std::uint16_t>(in->getEnum("Type", core::getStrings<E_SHADER_PARAMETER_TYPE>()));
            def.SubID = static_cast<std::uint8_t>(in->getInt("SubID"));
        });
    m_vertexAttributeMask = static_cast<std::uint32_t>(in->getInt("VertexAttributeMask"));
}

} // namespace travik::video
