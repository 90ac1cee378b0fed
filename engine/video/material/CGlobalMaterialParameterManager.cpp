/*
 * Manages named, typed parameter definitions and the single byte block that holds their values.
 * addParameter checks a definition, gives it the offset at the end of the used bytes and has
 * reserve extend the block. m_start, m_used and m_capacity always describe the same block and are
 * replaced together when it moves, so a pointer into it does not outlast a call that grows or
 * packs it. Removal takes definitions away but leaves the offsets of the others alone. The
 * attribute form holds definitions first and values second, and is read back in that order.
 */
#include "engine/video/material/CGlobalMaterialParameterManager.h"

#include "engine/core/Printer.h"
#include "engine/core/coreUtil.h"
#include "engine/io/IAttributes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace travik::video
{

CGlobalMaterialParameterManager::CGlobalMaterialParameterManager(IVideoDriver* driver) : m_driver(driver) {}

CGlobalMaterialParameterManager::~CGlobalMaterialParameterManager()
{
    // The values' references are given back by clearParameters, which the
    // driver calls; only the buffer goes here.
    delete[] m_start;
}

std::uint16_t CGlobalMaterialParameterManager::addParameter(const char* name, E_SHADER_PARAMETER_TYPE type,
                                                            E_SHADER_PARAMETER_VALUE_TYPE valueType,
                                                            std::uint32_t arraySize, std::uint8_t subId)
{
    if (!name || !*name)
    {
        os::Printer::log("addParameter", "invalid parameter name", ELL_ERROR);
        return InvalidParameterId;
    }
    // A known name keeps its first definition: the type, value type and array size passed now are
    // neither compared nor applied.
    const std::uint16_t existing = m_parameters.getId(name);
    if (existing != InvalidParameterId)
    {
        os::Printer::log("Global parameter exists already", name, ELL_WARNING);
        return existing;
    }
    if (type >= ESPT_COUNT)
    {
        os::Printer::log(name, "unknown parameter type", ELL_ERROR);
        return InvalidParameterId;
    }
    // This check also keeps valueType within the size table that is indexed below.
    if (valueType >= ESPVT_COUNT)
    {
        os::Printer::log(name, "unknown parameter value type", ELL_ERROR);
        return InvalidParameterId;
    }
    if (arraySize == 0)
    {
        os::Printer::log(name, "null array size", ELL_ERROR);
        return InvalidParameterId;
    }
    // Sizes in 64 bits: a large array size must not wrap into a small buffer
    // that later sets write past.
    const std::uint32_t offset = getUsedSize();
    // With 48 bytes used, an array of 3 values of 16 bytes each gets offset 48 and needs 96.
    const std::uint64_t needed =
        offset + std::uint64_t{arraySize} * detail::SShaderParameterTypeInspection::ValueTypeSize[valueType];
    if (needed > MaxBufferSize)
    {
        os::Printer::log(name, "array size too large", ELL_ERROR);
        return InvalidParameterId;
    }
    SShaderParameterDef def;
    def.Name = name;
    def.Type = type;
    def.ValueType = valueType;
    def.SubID = subId;
    def.ArraySize = arraySize;
    def.Offset = offset;
    // Inserted before the block grows, so a refused insertion leaves the buffer untouched.
    const std::uint16_t id = m_parameters.insert(def.Name.c_str(), def);
    if (id == InvalidParameterId)
    {
        return id;
    }
    // onRemove calls through this pointer to drop the parameter's value, so it must be set before
    // the parameter can be removed.
    m_parameters.getProperties(id).Manager = this;
    reserve(static_cast<std::uint32_t>(needed));
    return id;
}

// Makes the block hold needed bytes and moves the used end there. A capacity of 64 with 100 needed
// doubles once to 128; an empty block starts from 1.
void CGlobalMaterialParameterManager::reserve(std::uint32_t needed)
{
    std::uint32_t capacity = getCapacity();
    if (capacity < needed)
    {
        // Doubled in 64 bits; needed is at most MaxBufferSize, a power of
        // two, so the doubling ends there at the latest.
        std::uint64_t grownSize = capacity == 0 ? 1 : capacity;
        while (grownSize < needed)
        {
            grownSize *= 2;
        }
        capacity = static_cast<std::uint32_t>(std::min<std::uint64_t>(grownSize, MaxBufferSize));
        // The parentheses zero the new block, so a new parameter's value starts as zero bytes.
        auto* grown = new std::uint8_t[capacity]();
        // Taken before m_start changes, because the used size is the distance between m_used and
        // m_start.
        const std::uint32_t used = getUsedSize();
        if (m_start)
        {
            // A raw copy moves any references held in the values along with their bytes; delete[]
            // on the old block releases none, so the counts stay right.
            std::memcpy(grown, m_start, used);
        }
        delete[] m_start;
        m_start = grown;
        m_capacity = grown + capacity;
    }
    // Set even when nothing grew; after growth m_used still points into the freed block until this
    // line.
    m_used = m_start + needed;
    m_exact = m_contiguous && getCapacity() == needed;
}

std::uint32_t CGlobalMaterialParameterManager::getUseCount(std::uint16_t id) const
{
    return isLive(id) ? m_parameters.getProperties(id).UseCount : 0;
}

void CGlobalMaterialParameterManager::grabInternal(std::uint16_t id)
{
    if (isLive(id))
    {
        ++m_parameters.getProperties(id).UseCount;
    }
}

// Stops at 1, the collection's own use. After two grabs the count is 3, two drops bring it to 1,
// and a third changes nothing.
void CGlobalMaterialParameterManager::dropInternal(std::uint16_t id)
{
    if (isLive(id) && m_parameters.getProperties(id).UseCount > 1)
    {
        --m_parameters.getProperties(id).UseCount;
    }
}

bool CGlobalMaterialParameterManager::remove(std::uint16_t id)
{
    const bool removed = m_parameters.remove(id);
    afterRemoval(removed ? 1 : 0);
    return removed;
}

std::uint16_t CGlobalMaterialParameterManager::removeUnused()
{
    const std::uint16_t removed = m_parameters.removeUnused();
    afterRemoval(removed);
    return removed;
}

void CGlobalMaterialParameterManager::afterRemoval(std::uint16_t removed)
{
    if (removed == 0)
    {
        return;
    }
    // Later parameters keep their offsets, so a removal can leave a gap. With the flag cleared,
    // reserve no longer marks the block as exact.
    m_contiguous = 0;
    if (m_autoPacking)
    {
        pack();
    }
}

// Cuts spare capacity down to the used bytes. Values keep their offsets, and a block that is
// already exact or is marked as not contiguous stays as it is.
void CGlobalMaterialParameterManager::pack()
{
    if (!m_contiguous || m_exact)
    {
        return;
    }
    const std::uint32_t used = getUsedSize();
    auto* packed = used ? new std::uint8_t[used] : nullptr;
    if (used)
    {
        std::memcpy(packed, m_start, used);
    }
    delete[] m_start;
    m_start = packed;
    m_used = packed + used;
    m_capacity = m_used;
    m_exact = 1;
}

// Switching it on packs at once; switching it off leaves the block alone.
void CGlobalMaterialParameterManager::setAutoPacking(bool on)
{
    if (static_cast<bool>(m_autoPacking) == on)
    {
        return;
    }
    m_autoPacking = on;
    if (on)
    {
        pack();
    }
}

void CGlobalMaterialParameterManager::serializeAttributes(io::IAttributes* out,
                                                          io::SAttributeReadWriteOptions* options) const
{
    // The values then go straight into the current group, without the Definitions and Content
    // groups.
    if (options && (options->Flags & ValuesOnlyOption))
    {
        Base::serializeAttributes(out);
        return;
    }
    out->push("Definitions");
    out->addInt("ParameterCount", m_parameters.size(), true);
    std::uint32_t number = 0;
    forEachParameterId([&](std::uint16_t id) {
        const SShaderParameterDef& def = *getParameterDef(id);
        char group[24];
        // Six letters, at most ten digits and the terminator take 17 bytes, so the name fits in
        // 24.
        std::snprintf(group, sizeof(group), "Param_%u", number++);
        out->push(group);
        out->addString("Name", def.Name.c_str(), true);
        out->addEnum("Type", def.Type, core::getStrings<E_SHADER_PARAMETER_TYPE>(), true);
        out->addEnum("ValueType", def.ValueType, core::getStrings<E_SHADER_PARAMETER_VALUE_TYPE>(), true);
        out->addInt("ArraySize", static_cast<std::int32_t>(def.ArraySize), true);
        out->pop();
    });
    out->pop();
    out->push("Content");
    Base::serializeAttributes(out);
    out->pop();
}

void CGlobalMaterialParameterManager::deserializeAttributes(io::IAttributes* in,
                                                            io::SAttributeReadWriteOptions* options)
{
    if (options && (options->Flags & ValuesOnlyOption))
    {
        Base::deserializeAttributes(in);
        return;
    }
    in->push("Definitions");
    // A count of zero or less adds no definitions, and reading goes on with the values.
    const std::int32_t count = in->getInt("ParameterCount");
    for (std::int32_t i = 0; i < count; ++i)
    {
        char group[24];
        std::snprintf(group, sizeof(group), "Param_%d", i);
        in->push(group);
        const auto type = in->getEnum("Type", core::getStrings<E_SHADER_PARAMETER_TYPE>());
        const auto valueType = in->getEnum("ValueType", core::getStrings<E_SHADER_PARAMETER_VALUE_TYPE>());
        const std::int32_t arraySize = in->getInt("ArraySize");
        // Negative enum results become the NONE entries. A negative array size becomes 0, which
        // addParameter refuses; cast directly, -1 would turn into 4294967295. The written form has
        // no sub id, so 0xFF is passed for each definition.
        addParameter(in->getString("Name").c_str(),
                     type < 0 ? ESPT_NONE : static_cast<E_SHADER_PARAMETER_TYPE>(type),
                     valueType < 0 ? ESPVT_NONE : static_cast<E_SHADER_PARAMETER_VALUE_TYPE>(valueType),
                     arraySize < 0 ? 0 : static_cast<std::uint32_t>(arraySize), 0xFF);
        in->pop();
    }
    in->pop();
    // Values are read last, once the parameters defined above have their place in the block.
    in->push("Content");
    Base::deserializeAttributes(in);
    in->pop();
}

} // namespace travik::video
