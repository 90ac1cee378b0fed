/*
 * Pins down how a render state is laid out in memory and how it is written as named attributes. A
 * state goes out to an attribute list, is read back into another state, and the two are compared
 * as 28 raw bytes through imageOf(). unusualState() differs from the default throughout, so a
 * field that the reader skips shows up as a difference. Further tests put the state inside a
 * render pass, to check the groups it writes and the dirty flags that reading sets. The last one
 * checks the name tables behind the enumeration texts.
 */
#include "engine/core/coreUtil.h"
#include "engine/io/attributes/CAttributes.h"
#include "engine/video/EMaterialTypes.h"
#include "engine/video/SRenderPass.h"

#include <gtest/gtest.h>

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <cstring>
#include <random>

namespace travik::video
{
namespace
{

using detail::renderpass::SRenderState;

// One packed word, a colour and five floats, 4 bytes apiece: 28 in total.
struct SImage
{
    std::uint8_t bytes[28];
};

SImage imageOf(const SRenderState& state)
{
    SImage image;
    // The size is fixed here, so a state that grows would lose its new bytes in the comparisons
    // made through this image. The array size, the 28 in sameImage() and the expected bytes of the
    // default state have to change together.
    std::memcpy(image.bytes, &state, sizeof(image.bytes));
    return image;
}

// Compares bits and not values: 0.0 and -0.0 would count as different, and so would a stray bit in
// the packed word.
bool sameImage(const SRenderState& a, const SRenderState& b)
{
    return std::memcmp(imageOf(a).bytes, imageOf(b).bytes, 28) == 0;
}

boost::intrusive_ptr<io::CAttributes> makeList()
{
    return boost::intrusive_ptr<io::CAttributes>(new io::CAttributes(), false);
}

SRenderState roundTrip(const SRenderState& state)
{
    auto list = makeList();
    state.serializeAttributes(list.get());
    SRenderState read;
    read.deserializeAttributes(list.get());
    return read;
}

// A state whose every field differs from the default.
SRenderState unusualState()
{
    SRenderState s;
    s.BlendFactorSrc = EBF_SRC_ALPHA;
    s.BlendFactorDest = EBF_ONE_MINUS_SRC_ALPHA;
    s.BlendEquation = EBE_REVERSE_SUBTRACT;
    s.DepthFunc = ECF_GREATER_OR_EQUAL;
    s.CullFace = EFS_FRONT_AND_BACK;
    s.PolygonModeFront = EPM_POINT;
    s.PolygonModeBack = EPM_LINE;
    s.BlendEnable = 1;
    s.CullFaceEnable = 1;
    s.FrontFace = EFW_CLOCKWISE;
    s.DepthTestEnable = 0;
    s.DepthMask = 0;
    s.PolygonOffsetFillEnable = 1;
    s.PolygonOffsetLineEnable = 1;
    s.PolygonOffsetPointEnable = 1;
    s.SampleAlphaToCoverageEnable = 1;
    s.SampleCoverageEnable = 1;
    s.SampleCoverageInvert = 1;
    // Four different components, so that swapped channels show. The floats below are exact in
    // binary, so none of them changes by rounding.
    s.BlendColor = SColor(10, 20, 30, 40);
    s.LineWidth = 2.5f;
    s.PointSize = 7.0f;
    s.PolygonOffsetFactor = -1.25f;
    s.PolygonOffsetUnits = 3.0f;
    s.SampleCoverageValue = 0.5f;
    return s;
}

TEST(RenderStateTest, DefaultImageIsTheDocumentedWordAndValues)
{
    const SRenderState state;
    EXPECT_EQ(state.getPackedWord(), 0x1801801u);
    const SImage image = imageOf(state);
    // The word 0x01801801 lies lowest byte first, then come a zero colour and the floats 1, 1, 0,
    // 1 and 1, where 1.0 is 0x3F800000. The array therefore holds for little-endian machines.
    const std::uint8_t expected[28] = {0x01, 0x18, 0x80, 0x01, 0,    0,    0,    0,   0, 0,
                                       0x80, 0x3F, 0,    0,    0x80, 0x3F, 0,    0,   0, 0,
                                       0,    0,    0x80, 0x3F, 0,    0,    0x80, 0x3F};
    EXPECT_EQ(std::memcmp(image.bytes, expected, 28), 0);

    SRenderState wireframe;
    wireframe.PolygonModeFront = EPM_LINE;
    wireframe.PolygonModeBack = EPM_LINE;
    // Line mode on both sides raises bits 16 and 18, so the word grows by 0x50000 and the
    // neighbouring fields stay as they were.
    EXPECT_EQ(wireframe.getPackedWord(), 0x1851801u);
}

TEST(RenderStateTest, DefaultStateWritesTheDocumentedAttributes)
{
    auto list = makeList();
    SRenderState().serializeAttributes(list.get());
    // Fatal, because the loop below reads names at index 0 to 23.
    ASSERT_EQ(list->getAttributeCount(), 24);
    const char* const order[] = {"BlendEnable",
                                 "BlendColor",
                                 "BlendEquation",
                                 "BlendFactorSrc",
                                 "BlendFactorDest",
                                 "CullFaceEnable",
                                 "CullFace",
                                 "FrontFace",
                                 "DepthTestEnable",
                                 "DepthFunc",
                                 "DepthMask",
                                 "LineWidth",
                                 "PointSize",
                                 "PolygonModeFront",
                                 "PolygonModeBack",
                                 "PolygonOffsetFillEnable",
                                 "PolygonOffsetLineEnable",
                                 "PolygonOffsetPointEnable",
                                 "PolygonOffsetFactor",
                                 "PolygonOffsetUnits",
                                 "SampleAlphaToCoverageEnable",
                                 "SampleCoverageEnable",
                                 "SampleCoverageInvert",
                                 "SampleCoverageValue"};
    for (int i = 0; i < 24; ++i)
    {
        EXPECT_STREQ(list->getAttributeName(i), order[i]);
    }
    EXPECT_FALSE(list->getBool("BlendEnable"));
    EXPECT_STREQ(list->getEnum("BlendFactorSrc"), "One");
    EXPECT_STREQ(list->getEnum("BlendFactorDest"), "Zero");
    EXPECT_STREQ(list->getEnum("BlendEquation"), "Add");
    EXPECT_STREQ(list->getEnum("DepthFunc"), "Less or Equal");
    EXPECT_STREQ(list->getEnum("CullFace"), "Back");
    EXPECT_STREQ(list->getEnum("FrontFace"), "Counterclockwise");
    EXPECT_STREQ(list->getEnum("PolygonModeFront"), "Fill");
    EXPECT_TRUE(list->getBool("DepthTestEnable"));
    EXPECT_TRUE(list->getBool("DepthMask"));
    EXPECT_EQ(list->getFloat("LineWidth"), 1.0f);
    EXPECT_EQ(list->getFloat("PointSize"), 1.0f);
    EXPECT_EQ(list->getFloat("PolygonOffsetFactor"), 0.0f);
    EXPECT_EQ(list->getFloat("PolygonOffsetUnits"), 1.0f);
    EXPECT_EQ(list->getFloat("SampleCoverageValue"), 1.0f);
    EXPECT_EQ(list->getColor("BlendColor"), SColor(0));
}

TEST(RenderStateTest, ValidStatesRoundTripToTheSame28Bytes)
{
    EXPECT_TRUE(sameImage(roundTrip(SRenderState()), SRenderState()));
    EXPECT_TRUE(sameImage(roundTrip(unusualState()), unusualState()));

    // Every value of every table that fits its field, "Separate" included
    // where it fits.
    std::mt19937 random(7);
    // Draws from 0 to count - 1, so count must be at least 1: a 0 would wrap to the whole 32-bit
    // range. The fixed seed makes a failing state repeatable with the same standard library.
    auto pick = [&random](std::uint32_t count)
    { return std::uniform_int_distribution<std::uint32_t>(0, count - 1)(random); };
    for (int i = 0; i < 200; ++i)
    {
        SRenderState s;
        s.BlendFactorSrc = pick(16);
        s.BlendFactorDest = pick(16);
        s.BlendEquation = pick(6);
        // The table has nine names but the field holds 0 to 7, so the ninth is left out here and
        // tested as a bad literal below.
        s.DepthFunc = pick(8);
        s.CullFace = pick(3);
        s.PolygonModeFront = pick(3);
        s.PolygonModeBack = pick(3);
        s.FrontFace = pick(2);
        s.BlendEnable = pick(2);
        s.DepthMask = pick(2);
        s.SampleCoverageInvert = pick(2);
        s.LineWidth = static_cast<float>(pick(1000)) / 8.0f;
        s.BlendColor = SColor(pick(0xFFFFFFFFu));
        ASSERT_TRUE(sameImage(roundTrip(s), s)) << "state " << i << " word " << std::hex << s.getPackedWord();
    }
}

struct SBadEnum
{
    const char* attribute;
    const char* text;
};

// Empty, but TEST_P needs a fixture class that carries the parameter type.
class RenderStateBadEnumTest : public ::testing::TestWithParam<SBadEnum>
{
};

// A literal that the table lacks, or that names a value too large for its
// field, leaves that field as a fresh state has it and touches nothing else.
TEST_P(RenderStateBadEnumTest, KeepsTheFieldDefaultAndTheNeighbours)
{
    const SBadEnum& bad = GetParam();
    const SRenderState written = unusualState();
    auto list = makeList();
    written.serializeAttributes(list.get());
    const std::int32_t index = list->findAttribute(bad.attribute);
    ASSERT_GE(index, 0);
    // The attribute gets a literal table of its own, with the bad text as its single entry before
    // the closing nullptr, so the list can hold a text that the engine's table lacks.
    const char* const literals[] = {bad.text, nullptr};
    list->setAttribute(index, bad.text, literals);

    // With a fresh state as the start, a field left alone and a field reset to its default look
    // alike here. The test for missing attributes starts from other values and so can tell the two
    // apart.
    SRenderState read;
    read.deserializeAttributes(list.get());

    SRenderState expected = written;
    const SRenderState fresh;
    // The final else stands for PolygonModeBack, so a new attribute among the cases needs a branch
    // of its own, or the wrong field is reset.
    const std::string name = bad.attribute;
    if (name == "BlendFactorSrc")
        expected.BlendFactorSrc = fresh.BlendFactorSrc;
    else if (name == "BlendFactorDest")
        expected.BlendFactorDest = fresh.BlendFactorDest;
    else if (name == "BlendEquation")
        expected.BlendEquation = fresh.BlendEquation;
    else if (name == "DepthFunc")
        expected.DepthFunc = fresh.DepthFunc;
    else if (name == "CullFace")
        expected.CullFace = fresh.CullFace;
    else if (name == "FrontFace")
        expected.FrontFace = fresh.FrontFace;
    else if (name == "PolygonModeFront")
        expected.PolygonModeFront = fresh.PolygonModeFront;
    else
        expected.PolygonModeBack = fresh.PolygonModeBack;
    EXPECT_EQ(read.getPackedWord(), expected.getPackedWord());
    EXPECT_TRUE(sameImage(read, expected));
    // An oversized value must not spill into the top bit of the word either.
    EXPECT_EQ(read.getPackedWord() >> 31, 0u);
}

// "add" and "Fill " show that the match is exact in case and spaces. "Separate" is in the
// DepthFunc table, but as value 8 it does not fit three bits.
INSTANTIATE_TEST_SUITE_P(Cases, RenderStateBadEnumTest,
                         ::testing::Values(SBadEnum{"BlendFactorSrc", "Purple"},
                                           SBadEnum{"BlendFactorDest", ""}, SBadEnum{"BlendEquation", "add"},
                                           SBadEnum{"DepthFunc", "Separate"},
                                           SBadEnum{"DepthFunc", "Sometimes"}, SBadEnum{"CullFace", "Side"},
                                           SBadEnum{"FrontFace", "Widdershins"},
                                           SBadEnum{"PolygonModeFront", "Wire"},
                                           SBadEnum{"PolygonModeBack", "Fill "}));

TEST(RenderStateTest, MissingAttributesReadAsTheListDefaults)
{
    auto list = makeList();
    // Starts from the unusual state so that written zeros are visible: LineWidth goes from 2.5 to
    // 0, not to the default 1. Reading a partial list therefore does not give a default state.
    SRenderState read = unusualState();
    read.deserializeAttributes(list.get());
    // Bools false, floats 0, colour 0; enumerations keep what they held.
    SRenderState expected = unusualState();
    expected.BlendEnable = expected.CullFaceEnable = expected.DepthTestEnable = expected.DepthMask = 0;
    expected.PolygonOffsetFillEnable = expected.PolygonOffsetLineEnable = expected.PolygonOffsetPointEnable =
        0;
    expected.SampleAlphaToCoverageEnable = expected.SampleCoverageEnable = expected.SampleCoverageInvert = 0;
    expected.BlendColor = SColor(0);
    expected.LineWidth = expected.PointSize = expected.PolygonOffsetFactor = 0.0f;
    expected.PolygonOffsetUnits = expected.SampleCoverageValue = 0.0f;
    EXPECT_TRUE(sameImage(read, expected));
}

// A shader that writes one attribute, so the test sees where it went.
class CNamedShader : public IShader
{
public:
    void serializeAttributes(io::IAttributes* out) const override { out->addString("Name", "plain", true); }
    void deserializeAttributes(io::IAttributes*) override {}
    void releaseDriverSpecificResources() override {}
};

TEST(RenderPassTest, ShaderIsWrittenOnlyWhenTheOptionsAskForIt)
{
    SRenderPass pass;
    pass.Shader = new CNamedShader();
    io::SAttributeReadWriteOptions clear;
    // Flags 1 and 4 are set and 2 is not: the shader group has to depend on 2, and null options
    // count as not asking for it.
    clear.Flags = 1 | 4;
    io::SAttributeReadWriteOptions withShader;
    withShader.Flags = 2;

    // The cast gives both entries one type; from a bare nullptr beside &clear the list type could
    // not be deduced.
    for (io::SAttributeReadWriteOptions* options :
         {static_cast<io::SAttributeReadWriteOptions*>(nullptr), &clear})
    {
        auto list = makeList();
        pass.serializeAttributes(list.get(), options);
        ASSERT_EQ(list->getGroupsCount(), 1);
        list->setGroup(0);
        EXPECT_STREQ(list->getGroupName(), "Render States");
        EXPECT_EQ(list->getAttributeCount(), 24);
    }

    auto list = makeList();
    pass.serializeAttributes(list.get(), &withShader);
    ASSERT_EQ(list->getGroupsCount(), 2);
    list->setGroup(0);
    EXPECT_STREQ(list->getGroupName(), "Shader");
    EXPECT_EQ(list->getString("Name"), "plain");
    // Back to the root first, since setGroup(1) has to pick from the groups found there and not
    // from inside "Shader".
    list->pop();
    list->setGroup(1);
    EXPECT_STREQ(list->getGroupName(), "Render States");
}

TEST(RenderPassTest, ReadingMarksTheStateChangedAndLeavesTheShader)
{
    SRenderPass written;
    written.RenderState = unusualState();
    auto list = makeList();
    written.serializeAttributes(list.get(), nullptr);

    SRenderPass read;
    read.Shader = new CNamedShader();
    // Kept to show that reading leaves the same object in place; the list was written without a
    // shader group.
    IShader* shader = read.Shader.get();
    read.deserializeAttributes(list.get(), nullptr);
    EXPECT_TRUE(sameImage(read.RenderState, written.RenderState));
    EXPECT_EQ(read.RenderStateDirty, 1);
    EXPECT_EQ(read.HashCodeDirty, 1);
    EXPECT_EQ(read.Shader.get(), shader);
    // The reader must leave the group it entered, otherwise the second read below would start
    // inside "Render States" instead of at the root.
    EXPECT_STREQ(list->getGroupName(), "");

    // Reading the same state again still marks it.
    read.RenderStateDirty = 0;
    read.HashCodeDirty = 0;
    read.deserializeAttributes(list.get(), nullptr);
    // The flags are set without comparing the old state with the new one.
    EXPECT_EQ(read.RenderStateDirty, 1);
    EXPECT_EQ(read.HashCodeDirty, 1);
}

TEST(RenderStateNamesTest, TablesEndAfterTheirValues)
{
    // Relies on the closing nullptr; without it the walk would run past the end of the table.
    auto count = [](const char* const* names)
    {
        int n = 0;
        while (names[n] != nullptr)
        {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count(core::getStrings<E_BLEND_FACTOR>()), 16);
    EXPECT_EQ(count(core::getStrings<E_BLEND_EQUATION>()), 6);
    EXPECT_EQ(count(core::getStrings<E_FACE_SIDE>()), 3);
    EXPECT_EQ(count(core::getStrings<E_FACE_WINDING>()), 2);
    EXPECT_EQ(count(core::getStrings<E_COMPARE_FUNC>()), 9);
    EXPECT_EQ(count(core::getStrings<E_POLYGON_MODE>()), 3);
    EXPECT_EQ(count(core::getStrings<E_STENCIL_OP>()), 9);
    EXPECT_EQ(count(core::getStrings<E_MATERIAL_TYPE>()), 17);
    // Right counts would not reveal two swapped names, so a few are also checked by index.
    EXPECT_STREQ(core::getStrings<E_BLEND_FACTOR>()[EBF_ONE_MINUS_DST_ALPHA], "1 - Destination Alpha");
    EXPECT_STREQ(core::getStrings<E_COMPARE_FUNC>()[ECF_GREATER_OR_EQUAL], "Greater or Equal");
    EXPECT_STREQ(core::getStrings<E_MATERIAL_TYPE>()[EMT_FORCE_COMMIT_TEXTURE], "Force Commit Texture");
}

} // namespace
} // namespace travik::video
