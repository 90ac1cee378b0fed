/*
 * Carries parameter values from a loaded file into shader parameters, either of a material or of a
 * renderer's defaults. Both entry points pack the record into a small value struct and pass it to
 * one template, which compares it with the target's own parameter definition before reading the
 * value block. A static table indexed by the record's type gives the name, element size and
 * permitted conversions. Light references are not resolved here but queued at the root node.
 */
#include "engine/collada/CColladaMaterial.h"

#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaImageCheck.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/core/Printer.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/textures/ITexture.h"

#include <cmath>
#include <cstring>

namespace travik::collada
{
namespace
{

using namespace video;

struct STypeInfo
{
    const char* name;
    std::uint32_t stride;
    // The caller type of converting writes; ESPVT_NONE for none.
    E_SHADER_PARAMETER_VALUE_TYPE convertedAs;
    // Bit v: the value may feed a parameter of value type v.
    std::uint32_t feeds;
};

// Holds only while value types stay below 32, the width of the mask.
constexpr std::uint32_t bit(E_SHADER_PARAMETER_VALUE_TYPE v)
{
    return 1u << v;
}

constexpr std::uint32_t Colors = bit(ESPVT_COLOR) | bit(ESPVT_COLORF);

// The record's type is the index, so rows must stay in the order of SParam's type values. A mask
// lets a wide value feed a narrower parameter: float3 feeds float, float2, float3 and both
// colours, but not float4. A url feeds lights without a conversion type, because its block holds
// string references.
constexpr STypeInfo TypeTable[SParam::EPT_COUNT] = {
    {"int", 4, ESPVT_INT, bit(ESPVT_INT) | bit(ESPVT_FLOAT)},
    {"int2", 8, ESPVT_INT2, bit(ESPVT_INT) | bit(ESPVT_INT2)},
    {"int3", 12, ESPVT_INT3, bit(ESPVT_INT) | bit(ESPVT_INT2) | bit(ESPVT_INT3) | Colors},
    {"int4", 16, ESPVT_INT4, bit(ESPVT_INT) | bit(ESPVT_INT2) | bit(ESPVT_INT3) | bit(ESPVT_INT4) | Colors},
    {"float", 4, ESPVT_FLOAT, bit(ESPVT_INT) | bit(ESPVT_FLOAT)},
    {"float2", 8, ESPVT_FLOAT2, bit(ESPVT_FLOAT) | bit(ESPVT_FLOAT2)},
    {"float3", 12, ESPVT_FLOAT3, bit(ESPVT_FLOAT) | bit(ESPVT_FLOAT2) | bit(ESPVT_FLOAT3) | Colors},
    {"float4", 16, ESPVT_FLOAT4,
     bit(ESPVT_FLOAT) | bit(ESPVT_FLOAT2) | bit(ESPVT_FLOAT3) | bit(ESPVT_FLOAT4) | Colors},
    {"float2x2", 16, ESPVT_FLOAT2X2, bit(ESPVT_FLOAT2X2)},
    {"float3x3", 36, ESPVT_FLOAT3X3, bit(ESPVT_FLOAT3X3)},
    {"float4x4", 64, ESPVT_FLOAT4X4, bit(ESPVT_FLOAT4X4)},
    {"sampler2D", 4, ESPVT_SAMPLER2D, bit(ESPVT_SAMPLER2D)},
    {"sampler3D", 4, ESPVT_SAMPLER3D, bit(ESPVT_SAMPLER3D)},
    {"samplerCube", 4, ESPVT_SAMPLERCUBE, bit(ESPVT_SAMPLERCUBE)},
    {"samplerRect", 4, ESPVT_SAMPLERRECT, bit(ESPVT_SAMPLERRECT)},
    {"color", 4, ESPVT_COLOR, bit(ESPVT_FLOAT4) | Colors},
    {"colorf", 16, ESPVT_COLORF, bit(ESPVT_FLOAT4) | Colors},
    {"light", 4, ESPVT_LIGHT, bit(ESPVT_LIGHT)},
    {"surface", 0, ESPVT_NONE, 0},
    {"url", 0, ESPVT_NONE, bit(ESPVT_LIGHT)},
    {"technique", 0, ESPVT_NONE, 0},
};

// The type is a signed number read from the file, so both ends of the range are checked; callers
// must handle the null.
const STypeInfo* typeInfo(std::int32_t type)
{
    return type >= 0 && type < SParam::EPT_COUNT ? &TypeTable[type] : nullptr;
}

const char* valueTypeName(std::uint32_t valueType)
{
    if (valueType < ESPVT_COUNT)
    {
        // The null pointer only selects the overload by its type; it is the string table that gets
        // indexed.
        return getStringsInternal(static_cast<E_SHADER_PARAMETER_VALUE_TYPE*>(nullptr))[valueType];
    }
    return "unknown";
}

// One value to write, from a material's or an effect's parameter record.
struct SValue
{
    // May be null when the file has no readable name; it is used just for messages.
    const char* name;
    std::int32_t type;
    // The elements the value holds.
    std::uint32_t elements;
    // Typed as words; the matrix case reads the same block as floats.
    Ref<std::uint32_t> block;
};

bool isIdentity(const float* m)
{
    for (int i = 0; i < 16; ++i)
    {
        // In a 4x4 matrix stored as 16 floats the diagonal lies at 0, 5, 10 and 15, the multiples
        // of 5.
        const float expected = i % 5 == 0 ? 1.0f : 0.0f;
        // Written as a negated comparison so that a NaN, for which every comparison is false,
        // counts as not identity.
        if (!(std::fabs(m[i] - expected) <= 0.000001f))
        {
            return false;
        }
    }
    return true;
}

const char* nameOf(const CMaterial& target)
{
    return target.getName().c_str();
}

const char* nameOf(const CMaterialRenderer& target)
{
    return target.getName() ? target.getName() : "";
}

// Writes the value into the target's parameter id (a material or a
// renderer's defaults). Every element read comes through the file's checked
// accessor: a block that does not hold the elements writes nothing.
template <class Target>
bool writeValue(const CResFile& file, Target& target, std::uint16_t id, const SValue& value, CRootSceneNode* root)
{
    // The target decides what is expected. An id without a definition fails with no message.
    const SShaderParameterDef* def = target.getParameterDef(id);
    if (!def)
    {
        return false;
    }
    const std::uint32_t count = def->ArraySize;
    // Too few elements refuse the whole value rather than fill part of the array. Extra ones are
    // ignored: 8 elements for an array of 4 write the first 4.
    if (value.elements < count)
    {
        os::Printer::logf(ELL_ERROR, "Not enough elements in parameter array \"%s/%s\"", nameOf(target),
                          value.name ? value.name : "");
        return false;
    }
    // Must come before the switch: past this point the type is known to be in the table, which the
    // default case relies on when it uses the row unchecked.
    if (!isParameterTypeValidSourceFor(value.type, static_cast<E_SHADER_PARAMETER_VALUE_TYPE>(def->ValueType)))
    {
        os::Printer::logf(ELL_ERROR, "parameter type mismatch when setting \"%s/%s\": want %s, got %s",
                          nameOf(target), value.name ? value.name : "", valueTypeName(def->ValueType),
                          getParameterString(value.type));
        return false;
    }
    const std::uint32_t stride = getParameterStride(value.type);
    switch (def->ValueType)
    {
    case ESPVT_FLOAT4X4:
    {
        // Computed in 64 bits because 268435456 matrices times 16 would wrap to 0 in 32 bits and
        // ask for an empty block.
        const std::uint64_t needed = std::uint64_t{count} * 16;
        const float* floats =
            needed <= UINT32_MAX ? file.get(value.block.as<float>(), static_cast<std::uint32_t>(needed)) : nullptr;
        for (std::uint32_t i = 0; floats && i < count; ++i)
        {
            const float* m = floats + std::size_t{i} * 16;
            if (!isIdentity(m))
            {
                // Needs no initial contents, since the copy below fills all 16 floats.
                core::CMatrix4<float> matrix(core::CMatrix4<float>::EM4_NOTHING);
                std::memcpy(matrix.pointer(), m, 16 * sizeof(float));
                target.setParameter(id, i, matrix);
            }
        }
        break;
    }
    case ESPVT_SAMPLER2D:
    case ESPVT_SAMPLER3D:
    case ESPVT_SAMPLERCUBE:
    case ESPVT_SAMPLERRECT:
    {
        const std::uint32_t* cells = file.get(value.block, count);
        for (std::uint32_t i = 0; cells && i < count; ++i)
        {
            // Each cell refers to a sampler's image. A cell that yields none leaves its element
            // unwritten, and the loop goes on to the next.
            if (const SImage* image = file.getSamplerImage(Ref<std::int32_t>{cells[i]}))
            {
                target.setParameter(id, i, boost::intrusive_ptr<ITexture>(file.getTexture(image)));
            }
        }
        break;
    }
    case ESPVT_LIGHT:
    {
        const std::uint32_t* urls = file.get(value.block, count);
        for (std::uint32_t i = 0; urls && i < count; ++i)
        {
            const char* url = file.getString(String{urls[i]});
            // An empty or bare "#" reference ends the list: the elements after it are not queued
            // either.
            if (!url || url[0] == '\0' || std::strcmp(url, "#") == 0)
            {
                break;
            }
            // Without a root there is nowhere to queue the reference, so the element stays as it
            // is and the call still succeeds.
            if (root)
            {
                root->addURLToResolve(&target, id, i, url);
            }
        }
        break;
    }
    case ESPVT_FLOAT2X2:
    case ESPVT_FLOAT3X3:
        break;
    default:
    {
        // The accessor counts 32-bit words, not bytes: four float3 elements are 4 * 12 / 4 = 12
        // words.
        const std::uint64_t words = std::uint64_t{count} * stride / 4;
        const std::uint32_t* data = words <= UINT32_MAX ? file.get(value.block, static_cast<std::uint32_t>(words))
                                                        : nullptr;
        if (data && count > 0)
        {
            target.setParameterCvt(id, typeInfo(value.type)->convertedAs, data, static_cast<std::int32_t>(stride));
        }
        break;
    }
    }
    // True means that the size and type checks passed, not that every element was written.
    return true;
}

} // namespace

std::uint32_t getParameterStride(std::int32_t type)
{
    const STypeInfo* info = typeInfo(type);
    return info ? info->stride : 0;
}

const char* getParameterString(std::int32_t type)
{
    const STypeInfo* info = typeInfo(type);
    return info ? info->name : "unknown";
}

bool isParameterTypeValidSourceFor(std::int32_t type, E_SHADER_PARAMETER_VALUE_TYPE valueType)
{
    const STypeInfo* info = typeInfo(type);
    // The range test comes first so the shift stays within the mask. The shift binds tighter than
    // the &, so this moves the wanted bit down to bit 0 and tests it.
    return info && valueType < ESPVT_COUNT && (info->feeds >> valueType & 1u) != 0;
}

boost::intrusive_ptr<CMaterial> createMaterial(const CColladaDatabase& database, IVideoDriver*,
                                               const boost::intrusive_ptr<CMaterialRenderer>& renderer,
                                               const SMaterial* record, CRootSceneNode* root)
{
    const CResFile* file = database.getResFile();
    if (!renderer || !record || !file)
    {
        return nullptr;
    }
    boost::intrusive_ptr<CMaterial> material = CMaterial::allocate(renderer, file->getString(record->id), 0);
    if (!material)
    {
        return nullptr;
    }
    for (const SParam& param : file->get(record->setParams))
    {
        const char* name = file->getString(param.name);
        const std::uint16_t id = name ? renderer->getParameterID(name) : InvalidParameterId;
        // A name the renderer does not know is skipped silently, unless the record selects a
        // technique, which is not a renderer parameter.
        if (id == InvalidParameterId)
        {
            if (param.type == SParam::EPT_TECHNIQUE)
            {
                // The technique's name is the block's second word.
                const std::uint32_t* words = file->get(param.value, 2);
                const char* technique = words ? file->getString(String{words[1]}) : nullptr;
                const std::uint8_t found = technique ? renderer->getTechniqueID(technique) : InvalidTechnique;
                // An unknown technique name leaves the material's current technique in place.
                if (found != InvalidTechnique)
                {
                    material->setTechnique(found);
                }
            }
            continue;
        }
        // A material value has dimensions only when it is an array.
        const SValue value{name, param.type,
                           CColladaImageCheck::elementCount(file->getView(), !param.dimensions.isNull(),
                                                            param.dimensions),
                           param.value};
        // The result is ignored on purpose of the loop: a refused value keeps the renderer's
        // default and the remaining values are still written.
        writeValue(*file, *material, id, value, root);
    }
    return material;
}

bool setMaterialParameter(const CColladaDatabase& database, const boost::intrusive_ptr<CMaterialRenderer>& renderer,
                          std::uint16_t index, const SNewParam& param, CRootSceneNode* root)
{
    const CResFile* file = database.getResFile();
    if (!renderer || !file)
    {
        return false;
    }
    // Here a dimension count tells whether the value is an array, where a material's record relies
    // on a null reference. The name serves messages only, since the caller already gives the
    // index.
    const SValue value{file->getString(param.name), param.type,
                       CColladaImageCheck::elementCount(file->getView(), param.dimensionCount > 0, param.dimensions),
                       param.value};
    return writeValue(*file, *renderer, index, value, root);
}

} // namespace travik::collada
