/*
 * Fixes how a shader input name is turned into a vertex attribute, and which names, default
 * formats and sizes the attribute tables give. The cases are plain lookups that share no state.
 */
#include "engine/core/coreUtil.h"
#include "engine/video/EVertexAttribute.h"

#include <gtest/gtest.h>

namespace travik::video
{
namespace
{

TEST(VertexAttributes, ShaderNames)
{
    // Only the part after the last dot counts, and letter case does not. That part must match as a
    // whole, so inPosition and vertex_color give EVA_NONE. A trailing number picks the index, and
    // no number means 0: coord is texture coordinate 0, coord7 is 7. Empty names and bytes outside
    // ASCII match nothing.
    const struct
    {
        const char* name;
        E_VERTEX_ATTRIBUTE expected;
    } cases[] = {
        {"Position", EVA_POSITION},
        {"POSITION", EVA_POSITION},
        {"in.position", EVA_POSITION},
        {"a.b.vertex", EVA_NONE},
        {"x.vertices", EVA_POSITION},
        {"inPosition", EVA_NONE},
        {"vertex_color", EVA_NONE},
        {"TexCoord3", EVA_TEXCOORD3},
        {"coord7", EVA_TEXCOORD7},
        {"texcoord8", EVA_NONE},
        {"coord", EVA_TEXCOORD0},
        {"SecondaryColor", EVA_COLOR1},
        {"Diffuse", EVA_COLOR0},
        {"Normals", EVA_NORMAL},
        {"tangent2", EVA_TANGENT2},
        {"Binormals", EVA_BINORMAL0},
        {"SkinIndex", EVA_SKIN_INDICES},
        {"skinweight", EVA_SKIN_WEIGHTS},
        {"", EVA_NONE},
        {"in.", EVA_NONE},
        {"posi\xC3\x9Ftion", EVA_NONE},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(guessShaderVertexAttribute(c.name), c.expected);
    }
}

TEST(VertexAttributes, NamesAndDefaults)
{
    const char* const* attributes = core::getStrings<E_VERTEX_ATTRIBUTE>();
    EXPECT_STREQ(attributes[EVA_POSITION], "Position");
    EXPECT_STREQ(attributes[EVA_TEXCOORD15], "TexCoord15");
    EXPECT_STREQ(attributes[EVA_BINORMAL3], "Binormal3");
    EXPECT_STREQ(attributes[EVA_SKIN_INDICES], "SkinIndices");
    // The names fill entries 0 to 29, and the null entry after them ends the table.
    EXPECT_EQ(attributes[30], nullptr);
    const char* const* types = core::getStrings<E_VERTEX_ATTRIBUTE_VALUE_TYPE>();
    EXPECT_STREQ(types[EVAVT_USHORT], "Unsigned Short");
    EXPECT_STREQ(types[EVAVT_FLOAT], "Float");
    EXPECT_EQ(types[7], nullptr);

    using Inspection = detail::SVertexAttributeTypeInspection;
    EXPECT_EQ(Inspection::Defaults[EVA_COLOR1].ValueType, EVAVT_UBYTE);
    EXPECT_EQ(Inspection::Defaults[EVA_SKIN_WEIGHTS].ComponentCount, 4);
    EXPECT_EQ(Inspection::Defaults[EVA_TEXCOORD9].ComponentCount, 2);
    EXPECT_EQ(Inspection::Defaults[EVA_BINORMAL2].ComponentCount, 3);
    EXPECT_EQ(detail::getValueTypeSize(EVAVT_SHORT), 2u);
    EXPECT_EQ(detail::getValueTypeSize(EVAVT_NONE), 0u);
}

} // namespace
} // namespace travik::video
