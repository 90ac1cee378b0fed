/*
 * Checks the store of global shader parameters and the functions that read meaning from uniform
 * names. The store tests add typed parameters to a fresh manager, then follow their ids and byte
 * offsets through growth, packing, refusal, removal and a round trip through attributes. The name
 * tests turn strings into a parameter type and a number, cut out light names and sort definitions
 * into two groups. No state passes from one test to the next; where log text is compared, the
 * catcher is created before the manager so that it sees the messages.
 */
#include "engine/io/attributes/CAttributes.h"
#include "engine/video/CLight.h"
#include "engine/video/material/ShaderParameterNames.h"
#include "engine/testing/LogCatcher.h"
#include "engine/video/material/tests/test_material_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace travik::video
{
namespace
{

TEST(GlobalMaterialParametersTest, OffsetsAndCapacityDoubling)
{
    CGlobalMaterialParameterManager globals;
    const std::uint16_t fog = globals.addParameter("FogDensity", ESPT_FOG_DENSITY, ESPVT_FLOAT, 1, 0xFF);
    // Two four-float elements take 2 * 16 = 32 bytes and follow directly on the 4-byte fog value,
    // so the used size becomes 36.
    const std::uint16_t pair = globals.addParameter("Pair", ESPT_CONSTANT, ESPVT_FLOAT4, 2, 0xFF);
    EXPECT_EQ(globals.getParameterDef(fog)->Offset, 0u);
    EXPECT_EQ(globals.getParameterDef(pair)->Offset, 4u);
    EXPECT_EQ(globals.getUsedSize(), 36u);
    // Capacity doubles until the used bytes fit: from 4 through 8, 16 and 32 to 64, the first step
    // that holds 36.
    EXPECT_EQ(globals.getCapacity(), 64u);

    // Values are stored and read; the global manager never compares.
    ASSERT_TRUE(globals.setParameter(pair, 1u, core::vector4df(1.0f, 2.0f, 3.0f, 4.0f)));
    core::vector4df read;
    ASSERT_TRUE(globals.getParameter(pair, 1u, read));
    EXPECT_EQ(read.w, 4.0f);

    // Packing before any removal trims the buffer to the used bytes.
    globals.setAutoPacking(false);
    globals.pack();
    // The 28 spare bytes are given up. Element 1 of the pair fills bytes 20 to 35, so its w is the
    // last value in the trimmed buffer and would be the first lost if the trim cut too far.
    EXPECT_EQ(globals.getCapacity(), 36u);
    ASSERT_TRUE(globals.getParameter(pair, 1u, read));
    EXPECT_EQ(read.w, 4.0f);
}

TEST(GlobalMaterialParametersTest, RefusalsAndDuplicatesAreLogged)
{
    travik::test::CLogCatcher log;
    CGlobalMaterialParameterManager globals;
    const std::uint16_t first = globals.addParameter("Ambient", ESPT_SCENE_AMBIENT_LIGHT, ESPVT_COLORF, 1, 0xFF);
    // A known name returns the existing id and the new type and size are ignored, so a caller that
    // gets a valid id cannot assume its own definition was taken.
    EXPECT_EQ(globals.addParameter("Ambient", ESPT_CONSTANT, ESPVT_INT, 4, 0xFF), first);
    EXPECT_EQ(globals.getParameterDef(first)->ValueType, ESPVT_COLORF);
    // From here each call breaks a single rule, so each log line below can be matched to its
    // cause.
    EXPECT_EQ(globals.addParameter("", ESPT_CONSTANT, ESPVT_INT, 1, 0xFF), InvalidParameterId);
    EXPECT_EQ(globals.addParameter("NoType", ESPT_NONE, ESPVT_INT, 1, 0xFF), InvalidParameterId);
    EXPECT_EQ(globals.addParameter("NoValueType", ESPT_CONSTANT, ESPVT_NONE, 1, 0xFF), InvalidParameterId);
    EXPECT_EQ(globals.addParameter("Empty", ESPT_CONSTANT, ESPVT_INT, 0, 0xFF), InvalidParameterId);
    // Refused calls take up no id and leave the count alone.
    EXPECT_EQ(globals.getParameterCount(), 1);
    EXPECT_EQ(log.joined(), "Global parameter exists already: Ambient\n"
                            "addParameter: invalid parameter name\n"
                            "NoType: unknown parameter type\n"
                            "NoValueType: unknown parameter value type\n"
                            "Empty: null array size\n");
    // A duplicate is only a warning because the caller still gets a usable id; a refusal is an
    // error.
    EXPECT_EQ(log.entries[0].level, ELL_WARNING);
    EXPECT_EQ(log.entries[1].level, ELL_ERROR);
}

TEST(GlobalMaterialParametersTest, SizesBeyondTheBufferAreRefused)
{
    travik::test::CLogCatcher log;
    CGlobalMaterialParameterManager globals;
    // Leaves 4 bytes used and a capacity of 4, the state that each refusal below must preserve.
    const std::uint16_t small = globals.addParameter("Small", ESPT_CONSTANT, ESPVT_FLOAT, 1, 0xFF);
    // 0x40000001 floats are 0x100000004 bytes: 4 in 32 bits. 0x20000001
    // floats are 0x80000004 bytes, past what a doubling from 4 reaches
    // before it wraps. Each is refused and changes nothing.
    const std::uint32_t arraySizes[] = {0x40000001u, 0x20000001u, 0xFFFFFFFFu};
    // The last size, 0xFFFFFFFF floats, is 0x3FFFFFFFC bytes. Cut to 32 bits that is 0xFFFFFFFC,
    // and adding the 4 bytes in use wraps to 0, so a check made after the addition in 32 bits
    // would see no growth at all.
    for (const std::uint32_t arraySize : arraySizes)
    {
        SCOPED_TRACE(arraySize);
        EXPECT_EQ(globals.addParameter("Huge", ESPT_CONSTANT, ESPVT_FLOAT, arraySize, 0xFF),
                  InvalidParameterId);
        // The name must not stay registered after a refusal, or a later lookup would give an id
        // without storage.
        EXPECT_EQ(globals.getId("Huge"), InvalidParameterId);
        EXPECT_EQ(globals.getUsedSize(), 4u);
        EXPECT_EQ(globals.getCapacity(), 4u);
    }
    EXPECT_TRUE(log.contains("Huge: array size too large"));

    // The same through the attribute form, whose array size is a signed int.
    io::CAttributes list;
    list.push("Definitions");
    list.addInt("ParameterCount", 1, true);
    list.push("Param_0");
    list.addString("Name", "FromFile", true);
    list.addEnum("Type", ESPT_CONSTANT, core::getStrings<E_SHADER_PARAMETER_TYPE>(), true);
    list.addEnum("ValueType", ESPVT_FLOAT4, core::getStrings<E_SHADER_PARAMETER_VALUE_TYPE>(), true);
    // Still positive as a signed int, so a sign check alone lets it through. At 16 bytes an
    // element it is 0x100000010 bytes, which 32 bits would cut to 16.
    list.addInt("ArraySize", 0x10000001, true);
    // Closes Param_0 and then Definitions, because deserializeAttributes starts from the level
    // that contains Definitions.
    list.pop();
    list.pop();
    globals.deserializeAttributes(&list, nullptr);
    EXPECT_EQ(globals.getId("FromFile"), InvalidParameterId);
    EXPECT_EQ(globals.getParameterCount(), 1);
    // The parameter added first still accepts a value, so the refusals left its storage usable.
    EXPECT_TRUE(globals.setParameter(small, 0u, 2.0f));
}

TEST(GlobalMaterialParametersTest, RemovalLeavesHolesReusesIdsAndStopsPacking)
{
    CGlobalMaterialParameterManager globals;
    boost::intrusive_ptr<CLight> light = CLight::allocate();
    const std::uint16_t lightId = globals.addParameter("DynamicLight0", ESPT_LIGHT, ESPVT_LIGHT, 1, 0);
    const std::uint16_t bound = globals.addParameter("Bound", ESPT_CONSTANT, ESPVT_FLOAT4, 1, 0xFF);
    ASSERT_TRUE(globals.setParameter(lightId, 0u, light));
    // One reference is the local pointer and one is held by the manager's buffer. The stored value
    // is therefore an owning pointer and not just bytes, and removal has to release it.
    EXPECT_EQ(light->getReferenceCount(), 2);

    // A renderer's use keeps a parameter through removeAll.
    globals.grabInternal(bound);
    // A parameter in use refuses removal, and removeAll skips it as well, so its count of 1 covers
    // only the light.
    EXPECT_FALSE(globals.remove(bound));
    EXPECT_EQ(globals.removeAll(), 1);
    // Back to the local reference alone: removal released the pointer kept in the buffer.
    EXPECT_EQ(light->getReferenceCount(), 1);
    EXPECT_EQ(globals.getId("DynamicLight0"), InvalidParameterId);
    EXPECT_NE(globals.getParameterDef(bound), nullptr);

    // After a removal packing leaves the buffer alone; the freed id comes
    // back with new bytes at the end.
    const std::uint32_t capacity = globals.getCapacity();
    globals.setAutoPacking(false);
    globals.setAutoPacking(true);
    globals.pack();
    // The light's bytes are now a hole in front of Bound. Neither switching automatic packing nor
    // an explicit pack moves the remaining data, so Bound's offset stays valid for its user.
    EXPECT_EQ(globals.getCapacity(), capacity);
    const std::uint32_t used = globals.getUsedSize();
    const std::uint16_t reused = globals.addParameter("Later", ESPT_CONSTANT, ESPVT_INT, 1, 0xFF);
    EXPECT_EQ(reused, lightId);
    // Ids and bytes are recycled differently: the id is the light's old one, but the storage
    // starts at the former end of the used bytes and the hole stays unused. An offset remembered
    // for an id is therefore stale once that id has been reused.
    EXPECT_EQ(globals.getParameterDef(reused)->Offset, used);

    // Gives back the use taken by grabInternal; only then does remove succeed.
    globals.dropInternal(bound);
    EXPECT_TRUE(globals.remove(bound));
}

TEST(GlobalMaterialParametersTest, AttributeFormListsNamesInByteOrder)
{
    CGlobalMaterialParameterManager written;
    // Added out of order on purpose of the check below: byte order puts 'A' (0x41) before 'a'
    // (0x61) before 'z' (0x7A), whatever the order of ids. Names that differ only in case are
    // separate parameters.
    written.addParameter("zeta", ESPT_CONSTANT, ESPVT_FLOAT, 1, 0xFF);
    written.addParameter("Alpha", ESPT_FOG_COLOR, ESPVT_COLORF, 1, 0xFF);
    written.addParameter("alpha", ESPT_CONSTANT, ESPVT_INT, 2, 0xFF);
    // The literal ids rely on a fresh manager numbering in order of addition: zeta is 0, Alpha 1
    // and alpha 2.
    ASSERT_TRUE(written.setParameter(0, 0u, 1.5f));
    ASSERT_TRUE(written.setParameter(2, 1u, 9));

    io::CAttributes list;
    written.serializeAttributes(&list, nullptr);
    list.push("Definitions");
    EXPECT_EQ(list.getInt("ParameterCount"), 3);
    const char* expected[] = {"Alpha", "alpha", "zeta"};
    for (int i = 0; i < 3; ++i)
    {
        list.push(("Param_" + std::to_string(i)).c_str());
        EXPECT_EQ(list.getString("Name"), expected[i]);
        list.pop();
    }
    // Returns to the outer level, where the reading manager expects to find Definitions.
    list.pop();

    CGlobalMaterialParameterManager read;
    read.deserializeAttributes(&list, nullptr);
    EXPECT_EQ(read.getParameterCount(), 3);
    float value = 0.0f;
    // Values are found by name because the list order differs from the order in which the writing
    // manager gave out its ids.
    ASSERT_TRUE(read.getParameter(read.getId("zeta"), 0u, value));
    EXPECT_EQ(value, 1.5f);
    std::int32_t second = 0;
    ASSERT_TRUE(read.getParameter(read.getId("alpha"), 1u, second));
    EXPECT_EQ(second, 9);
    EXPECT_EQ(read.getParameterDef(read.getId("Alpha"))->Type, ESPT_FOG_COLOR);
}

// A name with the results expected for it. The type is kept as a plain number, and a subId of 0xFF
// means the name carries no number.
struct SNameCase
{
    const char* name;
    std::uint16_t type;
    std::uint8_t subId;
};

TEST(ShaderParameterNamesTest, UniformNamesGiveTypesAndNumbers)
{
    // Case does not matter and digits drop out before the name is matched. The number comes from
    // the first run of digits: Light1Position2 gives 1 and Light2Position[12] gives 2. For light
    // parts a missing number or one that is too large gives 0, as in Light.Position and
    // Light300Position, while Time99 keeps 0xFF because its type takes no number.
    const SNameCase cases[] = {
        {"WorldViewProjectionMatrix", 40, 0xFF},
        {"matWorldViewProjection", 40, 0xFF},
        {"WVP", 40, 0xFF},
        {"LightDiffuseColor3", 24, 3},
        {"Light.Position", 18, 0},
        {"light[1].direction", 20, 1},
        {"u_light12_dir", 0xFF, 0xFF},
        {"ViewInverseTransposed", 47, 0xFF},
        {"ViewProjectionInverseTransposed", 48, 0xFF},
        {"Time", 64, 0xFF},
        {"SystemTime", 64, 0xFF},
        {"Color", 1, 0xFF},
        {"Light", 17, 0xFF},
        {"DiffuseTexture", 0xFF, 0xFF},
        {"Texture1", 2, 1},
        {"sampler_bias2", 34, 2},
        {"Fog.Color", 32, 0},
        {"ClipPlane3", 33, 3},
        {"bone_quat", 14, 0xFF},
        {"1234", 0xFF, 0xFF},
        {"[4]", 0xFF, 0xFF},
        {"u_BoneMatrices[0]", 0xFF, 0xFF},
        {"Light300Position", 18, 0},
        // Names across several 16-byte blocks, capitals at block edges.
        {"WorldViewProjectionInverseTransposed", 50, 0xFF},
        {"worldviewprojectionINVERSETRANSPOSED", 50, 0xFF},
        // Longer than any key, but its digits drop out of the key.
        {"WorldViewProjectionInverseTransposed000000000000000000000000000000", 50, 0xFF},
        {"WorldViewProjectionInverseTransposedWorldViewProjectionInverseTran", 0xFF, 0xFF},
        // Bytes 1 and 2 open and close like brackets; bytes past ASCII close.
        {"Time\x01Matrix\x02", 64, 0xFF},
        {"\xC3\xA9Time", 0xFF, 0xFF},
        {"Time\xC3\xA9", 64, 0xFF},
        // Every length a key's last 8-byte word can take, names of one and
        // of several words, and digits at either end.
        {"wvp", 40, 0xFF},
        {"View", 37, 0xFF},
        {"World", 36, 0xFF},
        {"matView", 37, 0xFF},
        {"ViewPort", 61, 0xFF},
        {"fog.color", 32, 0},
        {"EyePosition", 59, 0xFF},
        {"ViewportSize", 62, 0xFF},
        {"SpecularPower", 9, 0xFF},
        {"AmbientLight", 29, 0xFF},
        {"WorldViewInverse", 44, 0xFF},
        {"camera_positionOS", 60, 0xFF},
        {"MatWorldViewProjectionI", 45, 0xFF},
        {"MATWORLDVIEWPROJECTIONIT", 50, 0xFF},
        {"Time99", 64, 0xFF},
        {"9Time", 64, 0xFF},
        {"_Time", 0xFF, 0xFF},
        {"Tim", 0xFF, 0xFF},
        {"WorldViewProjectionInverseTransposes", 0xFF, 0xFF},
        {"WorldViewProjectionXnverseTransposed", 0xFF, 0xFF},
        {"WorldViewProjectionInverseTransposedWorldViewProjectionInverseTr", 0xFF, 0xFF},
        // A long name whose key is short once its digits are gone, and
        // digit runs in the middle, of several and of eight.
        {"Time00000000000000000000000000000", 64, 0xFF},
        {"Light12Position", 18, 12},
        {"Light1Position2", 18, 1},
        {"Light12345678Position", 18, 0},
        // Array indexes as a program reports them, and brackets that are not
        // one index at the end.
        {"BoneMatrices[0]", 11, 0xFF},
        {"Light2Position[12]", 18, 2},
        {"Texture[0]", 2, 0},
        {"Time[]", 64, 0xFF},
        {"Time[x]", 64, 0xFF},
        {"Time]", 64, 0xFF},
        {"Time[0", 64, 0xFF},
        {"Time[0][1]", 64, 0xFF},
        {"Time[[0]", 64, 0xFF},
        {"Ti[0]me", 64, 0xFF},
        {"[0]Time", 64, 0xFF},
        {"Time\\", 0xFF, 0xFF},
    };
    for (const SNameCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const E_SHADER_PARAMETER_TYPE type = guessShaderParameterType(c.name);
        EXPECT_EQ(type, c.type);
        // The same name by its length, in a buffer that ends with it.
        const std::vector<char> exact(c.name, c.name + std::strlen(c.name));
        // The vector holds no terminating zero, so the view's size is the only end the guess may
        // rely on. Code that reads whole blocks must not run past it.
        EXPECT_EQ(guessShaderParameterType(std::string_view(exact.data(), exact.size())), type);
        // The number is looked up by type, so a name without a type has none to compare and its
        // subId column goes unchecked.
        if (type != ESPT_NONE)
        {
            EXPECT_EQ(guessSubIdFromName(c.name, type), c.subId);
        }
    }
    // A name given with its length ends at its first zero byte, as the C
    // string would.
    using namespace std::string_view_literals;
    // The sv suffix keeps the zero and what follows it in the view; a plain literal would be
    // measured up to the zero and the case would test nothing new.
    EXPECT_EQ(guessShaderParameterType("Time\0Matrix"sv), ESPT_TIME);
    EXPECT_EQ(guessShaderParameterType("\0Time"sv), ESPT_NONE);
    EXPECT_EQ(guessShaderParameterType("WorldViewProjectionInverseTransposed\0\0"sv), 50);
    EXPECT_EQ(guessShaderParameterType(""sv), ESPT_NONE);
    // Asked with a texture type, a name without digits gives 0, even though this name on its own
    // guesses to no type.
    EXPECT_EQ(guessSubIdFromName("DiffuseTexture", ESPT_TEXTURE), 0);
    EXPECT_EQ(guessSubIdFromName("u_light12_dir", "light"), 12);
    // Searching by a word reports a missing number as 0xFF, unlike the form that takes a light
    // type, which falls back to 0.
    EXPECT_EQ(guessSubIdFromName("light", "light"), 0xFF);
    // 300 does not fit a light number: none rather than 300 mod 256.
    EXPECT_EQ(guessSubIdFromName("light300", "light"), 0xFF);
}

// The result runs from the word light to the end of the digits right after it, in lower case, so
// prefixes such as u_ and suffixes such as _color fall away and uniforms of one light share a
// name. Without digits it is just light, and a name without the word gives null.
TEST(ShaderParameterNamesTest, LightParameterNames)
{
    EXPECT_STREQ(getLightParameterName("Light0Position").get(), "light0");
    EXPECT_STREQ(getLightParameterName("u_light0_dir").get(), "light0");
    EXPECT_STREQ(getLightParameterName("u_light12_color").get(), "light12");
    EXPECT_STREQ(getLightParameterName("lightDir").get(), "light");
    EXPECT_EQ(getLightParameterName("diffuse").get(), nullptr);
}

// Constants, textures and texture biases go behind the other types, and within both groups the
// input order is kept. The return value is the size of the front group, which is also the index
// where the second one starts.
TEST(ShaderParameterNamesTest, SortParametersIsStable)
{
    const E_SHADER_PARAMETER_TYPE input[] = {ESPT_CONSTANT, ESPT_MODEL_MATRIX, ESPT_TEXTURE, ESPT_TIME,
                                             ESPT_TEXTURE_BIAS, ESPT_POINT_SIZE};
    SShaderParameterDef defs[6];
    for (int i = 0; i < 6; ++i)
    {
        // The temporary string ends with this statement, so the name checks after sorting depend
        // on Name keeping its own characters.
        defs[i].Name = ("u" + std::to_string(i)).c_str();
        defs[i].Type = input[i];
    }
    // Entries 1, 3 and 5 move to the front, which gives 3, and entries 0, 2 and 4 follow from
    // index 3.
    EXPECT_EQ(sortParameters(defs, 6), 3);
    const char* order[] = {"u1", "u3", "u5", "u0", "u2", "u4"};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_STREQ(defs[i].Name.get(), order[i]);
    }
    // With no entries the front group is empty and the result is 0.
    EXPECT_EQ(sortParameters(defs, 0), 0);
}

} // namespace
} // namespace travik::video
