/*
 * Supplies display names for vertex attributes and component types, and maps the input names of
 * vertex shaders to attributes. The name tables are plain arrays ended by null, handed out as
 * pointers. The name lookup searches a sorted map that is built on first use. A query loses its
 * prefix and is lowered into a scratch array before the search, so the keys of the map must be in
 * lower case to be found.
 */
#include "engine/video/EVertexAttribute.h"

#include "engine/core/memory/SScopedProcessArray.h"

#include <cstring>
#include <map>
#include <string_view>

namespace travik::video
{

namespace
{

// The attribute's value is the index, so the order must follow the enumeration: EVA_NORMAL is 17,
// and entry 17 is "Normal".
const char* const VertexAttributeNames[] = {
    "Position",    "TexCoord0",   "TexCoord1",  "TexCoord2", "TexCoord3",  "TexCoord4",  "TexCoord5",
    "TexCoord6",   "TexCoord7",   "TexCoord8",  "TexCoord9", "TexCoord10", "TexCoord11", "TexCoord12",
    "TexCoord13",  "TexCoord14",  "TexCoord15", "Normal",    "Color0",     "Color1",     "Tangent0",
    "Tangent1",    "Tangent2",    "Tangent3",   "Binormal0", "Binormal1",  "Binormal2",  "Binormal3",
    "SkinWeights", "SkinIndices", nullptr};

const char* const ValueTypeNames[] = {"Byte", "Unsigned Byte", "Short", "Unsigned Short",
                                      "Int",  "Unsigned Int",  "Float", nullptr};

using ShaderNameMap = std::map<std::string_view, E_VERTEX_ATTRIBUTE>;

// The keys are views onto string literals, which live as long as the program, so the map need not
// own any text.
ShaderNameMap buildShaderNames()
{
    ShaderNameMap names = {
        {"vertex", EVA_POSITION},
        {"pos", EVA_POSITION},
        {"position", EVA_POSITION},
        {"vertices", EVA_POSITION},
        {"normal", EVA_NORMAL},
        {"normals", EVA_NORMAL},
        {"tangent", EVA_TANGENT0},
        {"tangents", EVA_TANGENT0},
        {"tangent0", EVA_TANGENT0},
        {"tangent1", EVA_TANGENT1},
        {"tangent2", EVA_TANGENT2},
        {"tangent3", EVA_TANGENT3},
        {"binormal", EVA_BINORMAL0},
        {"binormals", EVA_BINORMAL0},
        {"binormal0", EVA_BINORMAL0},
        {"binormal1", EVA_BINORMAL1},
        {"binormal2", EVA_BINORMAL2},
        {"binormal3", EVA_BINORMAL3},
        {"diffuse", EVA_COLOR0},
        {"color", EVA_COLOR0},
        {"color0", EVA_COLOR0},
        {"color1", EVA_COLOR1},
        {"secondarycolor", EVA_COLOR1},
        {"alternatecolor", EVA_COLOR1},
        {"coord", EVA_TEXCOORD0},
        {"texcoord", EVA_TEXCOORD0},
        {"skinweights", EVA_SKIN_WEIGHTS},
        {"skinweight", EVA_SKIN_WEIGHTS},
        {"skinindices", EVA_SKIN_INDICES},
        {"skinindex", EVA_SKIN_INDICES},
    };
    static const char* const Coords[] = {"coord0", "coord1", "coord2", "coord3",
                                         "coord4", "coord5", "coord6", "coord7"};
    static const char* const TexCoords[] = {"texcoord0", "texcoord1", "texcoord2", "texcoord3",
                                            "texcoord4", "texcoord5", "texcoord6", "texcoord7"};
    // Adds two names per set: for i = 3, "coord3" and "texcoord3" both give attribute 4. Only sets
    // 0 to 7 get names, so "texcoord8" is not recognised.
    for (int i = 0; i < 8; ++i)
    {
        const auto attribute = static_cast<E_VERTEX_ATTRIBUTE>(EVA_TEXCOORD0 + i);
        names.emplace(Coords[i], attribute);
        names.emplace(TexCoords[i], attribute);
    }
    return names;
}

const ShaderNameMap& shaderNames()
{
    // A local static is built once, on the first call, even when several threads arrive together.
    static const ShaderNameMap names = buildShaderNames();
    return names;
}

} // namespace

const char* const* getStringsInternal(E_VERTEX_ATTRIBUTE*)
{
    return VertexAttributeNames;
}

const char* const* getStringsInternal(E_VERTEX_ATTRIBUTE_VALUE_TYPE*)
{
    return ValueTypeNames;
}

E_VERTEX_ATTRIBUTE guessShaderVertexAttribute(const char* name)
{
    const ShaderNameMap& names = shaderNames();
    if (name == nullptr)
    {
        return EVA_NONE;
    }
    // Only the first full stop counts: "IN.Normal" is looked up as "normal", but "a.b.normal" as
    // "b.normal", which is not found.
    if (const char* dot = std::strchr(name, '.'))
    {
        name = dot + 1;
    }
    const std::size_t length = std::strlen(name);
    const core::SScopedEnableProcessBufferHeapExcess excess(true);
    const core::SScopedProcessArray<char> lower(length + 1);
    if (lower.get() == nullptr)
    {
        return EVA_NONE;
    }
    // Running up to and including length copies the terminating zero too, hence the extra element.
    for (std::size_t i = 0; i <= length; ++i)
    {
        const char c = name[i];
        lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const auto found = names.find(std::string_view(lower.get(), length));
    return found != names.end() ? found->second : EVA_NONE;
}

} // namespace travik::video
