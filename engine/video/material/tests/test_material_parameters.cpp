/*
 * Checks blocks of typed shader parameters, from their raw storage up to their named attribute
 * form. A block is built from pairs of value type and array size; a test then drives it through
 * setters and getters and looks at the stored bytes through raw, at dirtyCount, at reference
 * counts or at caught log entries. Numbers and colours lie in the block by value, while matrices,
 * textures and lights lie there as pointers, so much of the checking is about who owns what a slot
 * points at. The later tests also fill blocks from a CAttributes list, written by another block or
 * built by hand.
 */
#include "engine/core/coreUtil.h"
#include "engine/io/attributes/CAttributes.h"
#include "engine/video/CLight.h"
#include "engine/testing/LogCatcher.h"
#include "engine/video/material/tests/test_material_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace travik::video
{
namespace
{

using test::CDefaultsLikeBlock;
using test::CMaterialLikeBlock;
using Matrix = core::CMatrix4<float>;

// Gives the exact bit pattern of a float for comparison. Copying with memcpy keeps this defined,
// where reading the float through an integer pointer would break the aliasing rules.
std::uint32_t bitsOf(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Pins the tables that the parameter code is driven by: the names, the size of one stored element
// and the permitted conversions. The names also end up in attribute lists and log messages, so
// changing one changes those as well.
TEST(ShaderParameterTypesTest, NameTablesAndPackedSizes)
{
    const char* const* valueTypes = core::getStrings<E_SHADER_PARAMETER_VALUE_TYPE>();
    const char* const* types = core::getStrings<E_SHADER_PARAMETER_TYPE>();
    int count = 0;
    // Both name tables end with a null pointer, and the count is the number of names before it. A
    // table without that end mark would send the loop past its last entry.
    while (valueTypes[count])
    {
        ++count;
    }
    EXPECT_EQ(count, 19);
    count = 0;
    while (types[count])
    {
        ++count;
    }
    EXPECT_EQ(count, 65);
    EXPECT_STREQ(types[8], "Emsission Color");
    // Texture Bias is written "Point Size", Point Size "Model Matrix".
    EXPECT_STREQ(types[ESPT_TEXTURE_BIAS], "Point Size");
    EXPECT_STREQ(types[ESPT_POINT_SIZE], "Model Matrix");
    EXPECT_STREQ(types[ESPT_TIME], "Time");

    using Inspection = detail::SShaderParameterTypeInspection;
    // Matrix, sampler and light slots take the size of one pointer, so copying the bytes of a
    // block copies pointers, not what they refer to. A float3x3 is stored in place instead: 9
    // floats of 4 bytes make 36.
    EXPECT_EQ(Inspection::ValueTypeSize[ESPVT_FLOAT4X4], sizeof(void*));
    EXPECT_EQ(Inspection::ValueTypeSize[ESPVT_SAMPLERCUBE], sizeof(void*));
    EXPECT_EQ(Inspection::ValueTypeSize[ESPVT_LIGHT], sizeof(void*));
    EXPECT_EQ(Inspection::ValueTypeSize[ESPVT_FLOAT3X3], 36);
    EXPECT_EQ(Inspection::ValueTypeSize[ESPVT_COLORF], 16);
    EXPECT_EQ(Inspection::ValueTypeSize[ESPVT_COLOR], 4);
    EXPECT_EQ(Inspection::ValueTypeSize[ESPVT_UBYTE], 1);
    // A definition of no known value type has no size.
    SShaderParameterDef unknown;
    unknown.ValueType = ESPVT_NONE;
    // With a non-zero array size, the zero byte size expected below has to come from the element
    // size and not from an empty array.
    unknown.ArraySize = 3;
    EXPECT_EQ(unknown.getElementSize(), 0u);
    EXPECT_EQ(unknown.getByteSize(), 0u);
    // Converting forms pair only int/float and float4/color/colorf.
    for (int stored = 0; stored < ESPVT_COUNT; ++stored)
    {
        for (int caller = 0; caller < ESPVT_COUNT; ++caller)
        {
            // Each stored type has a mask in which bit n admits a caller's type n. The type's own
            // bit is set too, so the converting forms also take an exact match. For stored type 1,
            // bits 1 and 5 are set and the rest are clear.
            const bool pairs = (Inspection::Convertions[stored] >> caller) & 1;
            const bool numberPair = (stored == 1 || stored == 5) && (caller == 1 || caller == 5);
            const bool colourPair =
                (stored == 8 || stored == 16 || stored == 17) && (caller == 8 || caller == 16 || caller == 17);
            EXPECT_EQ(pairs, stored == caller || numberPair || colourPair) << stored << " " << caller;
        }
    }
}

// One row: a block of parameters, an operation on it, whether it succeeds,
// and a check of what it wrote or read.
struct SAccessCase
{
    const char* what;
    // An initializer_list does not own its elements. They live as long as the cases array because
    // its rows are initialised in place with braces; a row copied somewhere that outlives the
    // array would refer to dead storage.
    std::initializer_list<std::pair<E_SHADER_PARAMETER_VALUE_TYPE, std::uint32_t>> layout;
    // Returns the result of the calls under test, which is compared with ok. It may also fill
    // locals of the test that it captures by reference, for check to look at afterwards.
    std::function<bool(CDefaultsLikeBlock&)> operation;
    bool ok;
    // May be null, as in rows whose operation is refused and has nothing further to look at; the
    // loop tests for that before calling it.
    std::function<void(const CDefaultsLikeBlock&)> check;
};

// Each row gets its own block, so rows do not depend on values stored by earlier ones. The plain
// forms demand the stored type, while the Cvt forms also accept the pairs from the conversion
// table.
TEST(MaterialParameterAccessTest, ConversionsStridesIndicesAndComponents)
{
    // Shows truncation and saturation in one value: as bytes, 0.5 gives 127.5 and is cut to 127,
    // and 2.0 is held at 255. Stored as floats, the 2.0 is kept.
    const core::vector4df halfColour(1.0f, 0.5f, 0.0f, 2.0f);
    // The rows capture these by reference: an operation reads into them and the check of the same
    // row looks at them, so they have to outlive the table.
    float readFloats[8] = {};
    std::int32_t readInts[4] = {};
    SColor readColour;
    SColorf readColourf;
    // In the calls below the first argument picks the parameter. An unsigned second argument is
    // the element index; where an array is passed instead, the last argument is the distance in
    // bytes between the caller's elements.
    const SAccessCase cases[] = {
        {"int into float, converting", {{ESPVT_FLOAT, 1}}, [](auto& b) { return b.setParameterCvt(0, 0u, 7); }, true,
         [](const auto& b) { EXPECT_EQ(b.template raw<float>(0), 7.0f); }},
        {"int into float, plain", {{ESPVT_FLOAT, 1}}, [](auto& b) { return b.setParameter(0, 0u, 7); }, false,
         [](const auto& b) { EXPECT_EQ(b.template raw<float>(0), 0.0f); }},
        {"float into int truncates toward zero",
         {{ESPVT_INT, 1}},
         [](auto& b) { return b.setParameterCvt(0, 0u, -2.75f); },
         true,
         [](const auto& b) { EXPECT_EQ(b.template raw<std::int32_t>(0), -2); }},
        {"colour bytes into colorf multiply by the float nearest 1/255",
         {{ESPVT_COLORF, 1}},
         [](auto& b) { return b.setParameterCvt(0, 0u, SColor(255, 128, 0, 255)); },
         true,
         [](const auto& b) {
             const auto c = b.template raw<SColorf>(0);
             // The float nearest 1/255 is slightly too large, but 255 times it rounds to exactly
             // 1.0f, so full channels can be compared without a tolerance.
             EXPECT_EQ(c.r, 1.0f);
             // Multiplying by 128, a power of two, raises the exponent by 7 and leaves the
             // mantissa alone, so these bits show the scale factor itself: 0x3b808081 becomes
             // 0x3f008081.
             EXPECT_EQ(bitsOf(c.g), 0x3f008081u); // float32(128) * float32(1/255), by python
             EXPECT_EQ(c.b, 0.0f);
             EXPECT_EQ(c.a, 1.0f);
         }},
        {"float4 into a colour saturates at 255",
         {{ESPVT_COLOR, 1}},
         [&](auto& b) { return b.setParameterCvt(0, 0u, halfColour); },
         true,
         [](const auto& b) { EXPECT_EQ(b.template raw<std::uint32_t>(0), SColor(255, 127, 0, 255).color); }},
        {"negative and NaN channels give 0",
         {{ESPVT_COLOR, 1}},
         [](auto& b) { return b.setParameterCvt(0, 0u, SColorf(-1.0f, NAN, 0.999f, 300.0f)); },
         true,
         [](const auto& b) { EXPECT_EQ(b.template raw<std::uint32_t>(0), SColor(0, 0, 254, 255).color); }},
        {"colorf read as a colour",
         {{ESPVT_COLORF, 1}},
         [&](auto& b) {
             // The block keeps the floats as given; the cut to bytes happens in the converting
             // getter, which follows the same rules as the converting setter.
             return b.setParameterCvt(0, 0u, SColorf(1.0f, 0.5f, 0.0f, 2.0f)) && b.getParameterCvt(0, 0u, readColour);
         },
         true,
         [&](const auto&) { EXPECT_EQ(readColour.color, SColor(255, 127, 0, 255).color); }},
        {"float4 into colorf copies the floats",
         {{ESPVT_COLORF, 1}},
         [&](auto& b) { return b.setParameterCvt(0, 0u, halfColour) && b.getParameter(0, 0u, readColourf); },
         true,
         [&](const auto&) { EXPECT_EQ(readColourf.a, 2.0f); }},
        {"int2 and float2 never convert",
         {{ESPVT_FLOAT2, 1}},
         [](auto& b) { return b.setParameterCvt(0, 0u, core::vector2di(1, 2)); },
         false,
         nullptr},
        {"converting setter honours the index",
         {{ESPVT_FLOAT, 3}},
         [](auto& b) { return b.setParameterCvt(0, 2u, 5.5f); },
         true,
         [](const auto& b) { EXPECT_EQ(b.template raw<float>(0, 2), 5.5f); }},
        {"index past the array", {{ESPVT_FLOAT, 3}}, [](auto& b) { return b.setParameterCvt(0, 3u, 5.5f); }, false,
         nullptr},
        {"unknown id", {{ESPVT_FLOAT, 1}}, [](auto& b) { return b.setParameter(1, 0u, 1.0f); }, false, nullptr},
        {"int array read from floats with stride 4 truncates",
         {{ESPVT_FLOAT, 2}},
         [&](auto& b) {
             // The plain setter takes stride 0 as tightly packed elements. The converting getter
             // needs the real stride of 4, the size of one integer, because with stride 0 and
             // differing types it would move nothing.
             const float values[2] = {1.9f, -1.9f};
             return b.setParameter(0, values, 0) && b.getParameterCvt(0, readInts, 4);
         },
         true,
         [&](const auto&) {
             EXPECT_EQ(readInts[0], 1);
             EXPECT_EQ(readInts[1], -1);
         }},
        {"plain array with an odd stride copies element by element",
         {{ESPVT_FLOAT, 2}},
         [&](auto& b) {
             // A stride of 8 bytes takes values[0] and values[2] and skips the 99s. Reading back
             // with a stride of 12 bytes puts the second element into readFloats[3].
             const float values[4] = {1.0f, 99.0f, 2.0f, 99.0f};
             return b.setParameter(0, values, 8) && b.getParameter(0, readFloats, 12);
         },
         true,
         [&](const auto&) {
             EXPECT_EQ(readFloats[0], 1.0f);
             EXPECT_EQ(readFloats[3], 2.0f);
         }},
        {"converting array with stride 0 and other types moves nothing",
         {{ESPVT_COLOR, 2}},
         [&](auto& b) {
             // The call still returns true although the slots stay zero, so a caller cannot tell
             // from the result that nothing was converted.
             const core::vector4df values[2] = {halfColour, halfColour};
             return b.setParameterCvt(0, values, 0);
         },
         true,
         [](const auto& b) { EXPECT_EQ(b.template raw<std::uint32_t>(0, 1), 0u); }},
        {"converting array with stride 16 converts every element",
         {{ESPVT_COLOR, 2}},
         [&](auto& b) {
             // 16 bytes is the size of one vector4df, so the second source element is found and
             // converted as well.
             const core::vector4df values[2] = {halfColour, halfColour};
             return b.setParameterCvt(0, values, 16);
         },
         true,
         [](const auto& b) { EXPECT_EQ(b.template raw<std::uint32_t>(0, 1), SColor(255, 127, 0, 255).color); }},
        {"untyped float2x2 is refused",
         {{ESPVT_FLOAT2X2, 1}},
         [](auto& b) {
             // The untyped form is told the value type by its argument. Naming the type the
             // parameter really has is not enough here: float2x2 is still turned down.
             const float values[4] = {};
             return b.setParameter(0, 0u, ESPVT_FLOAT2X2, values);
         },
         false,
         nullptr},
        {"untyped float goes to the float form",
         {{ESPVT_FLOAT, 1}},
         [](auto& b) {
             const float value = 3.0f;
             return b.setParameter(0, 0u, ESPVT_FLOAT, &value);
         },
         true,
         [](const auto& b) { EXPECT_EQ(b.template raw<float>(0), 3.0f); }},
        {"component 3 of a float2x2",
         {{ESPVT_FLOAT2X2, 1}},
         [](auto& b) { return b.setParameterElement(0, 0u, 3, 4.0f); },
         true,
         [](const auto& b)
         {
             // The matrix's fourth float takes the value; the other three stay.
             float all[4];
             std::memcpy(all, b.block.data(), sizeof(all));
             EXPECT_EQ(all[0], 0.0f);
             EXPECT_EQ(all[1], 0.0f);
             EXPECT_EQ(all[2], 0.0f);
             EXPECT_EQ(all[3], 4.0f);
         }},
        {"component 2 of element 1 is the seventh float",
         {{ESPVT_FLOAT4, 2}},
         [](auto& b) { return b.setParameterElement(0, 1u, 2, 6.0f); },
         true,
         [](const auto& b) {
             // Element 1 of a float4 array starts at float 4, and component 2 within it is float 4
             // + 2 = 6.
             float all[8];
             std::memcpy(all, b.block.data(), sizeof(all));
             EXPECT_EQ(all[6], 6.0f);
         }},
        {"component past the element", {{ESPVT_FLOAT2, 1}}, [](auto& b) { return b.setParameterElement(0, 0u, 2, 1.0f); },
         false, nullptr},
        {"component of another base type",
         {{ESPVT_COLOR, 1}},
         [](auto& b) { return b.setParameterElement(0, 0u, 0, 1.0f); },
         false,
         nullptr},
        {"ubyte components of a colour",
         {{ESPVT_COLOR, 1}},
         [](auto& b) { return b.setParameterElement(0, 0u, 3, static_cast<unsigned char>(0x80)); },
         true,
         [](const auto& b) { EXPECT_EQ(b.template raw<std::uint32_t>(0), 0x80000000u); }},
    };
    // The operation has to run before the check, since some checks look at locals that the
    // operation fills.
    for (const SAccessCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        CDefaultsLikeBlock block(c.layout);
        EXPECT_EQ(c.operation(block), c.ok);
        if (c.check)
        {
            c.check(block);
        }
        // A CDefaultsLikeBlock counts no changes even after successful sets; counting is tested
        // with CMaterialLikeBlock below.
        EXPECT_EQ(block.dirtyCount, 0);
    }
}

// A set marks the block dirty when the stored value differs, and how that is judged depends on the
// type of the parameter. Sets of a whole array or a matrix skip the comparison.
TEST(MaterialParameterAccessTest, ChangeDetectionMarksOnlyRealChanges)
{
    CMaterialLikeBlock block({{ESPVT_COLORF, 1}, {ESPVT_FLOAT4, 1}, {ESPVT_FLOAT, 2}, {ESPVT_FLOAT4X4, 1}});
    // 0.5000005 is about 5e-7 away from 0.5: inside the colorf tolerance of 1e-6, yet a different
    // float in an exact comparison.
    ASSERT_TRUE(block.setParameter(0, 0u, SColorf(0.5000005f, 0.5f, 0.5f, 1.0f)));
    ASSERT_TRUE(block.setParameter(1, 0u, core::vector4df(0.5000005f, 0.5f, 0.5f, 1.0f)));
    // Clears whatever the two preparing sets counted, so the numbers below belong to the calls
    // that follow.
    block.dirtyCount = 0;

    // colorf within 1e-6 counts as unchanged; float4 compares exactly.
    EXPECT_TRUE(block.setParameter(0, 0u, SColorf(0.5f, 0.5f, 0.5f, 1.0f)));
    EXPECT_EQ(block.dirtyCount, 0);
    // The stored type decides the comparison, not the caller's. A colorf argument brings no
    // tolerance with it, so against this float4 parameter the same small difference counts as a
    // change.
    EXPECT_TRUE(block.setParameterCvt(1, 0u, SColorf(0.5f, 0.5f, 0.5f, 1.0f)));
    EXPECT_EQ(block.dirtyCount, 1);
    // The same value again, a failed set and a per-component rewrite: clean.
    EXPECT_TRUE(block.setParameter(2, 1u, 0.0f));
    EXPECT_FALSE(block.setParameter(2, 2u, 1.0f));
    // Component 1 already holds 0.5 from the set above, so writing it again leaves the count at 1.
    EXPECT_TRUE(block.setParameterElement(1, 0u, 1, 0.5f));
    EXPECT_EQ(block.dirtyCount, 1);
    // Whole arrays and matrices always mark, even when nothing changes.
    const float same[2] = {0.0f, 0.0f};
    EXPECT_TRUE(block.setParameter(2, same, 0));
    EXPECT_EQ(block.dirtyCount, 2);
    // The matrix slot is still null, which already means the identity, and setting the identity
    // marks the block all the same.
    EXPECT_TRUE(block.setParameter(3, core::IdentityMatrix));
    EXPECT_EQ(block.dirtyCount, 3);
}

// A null matrix slot stands for the identity, which saves holding a matrix for it. When a matrix
// is set, its identity flag decides between null and a stored copy; its values are not examined.
TEST(MaterialParameterAccessTest, MatrixSlotsFollowTheIdentityFlag)
{
    CDefaultsLikeBlock block({{ESPVT_FLOAT4X4, 2}});
    Matrix translated;
    translated.setTranslation(core::vector3df(1.0f, 2.0f, 3.0f));
    // The flag has to be off at this point, or the translated matrix would be taken for the
    // identity and its slot would stay null.
    ASSERT_FALSE(translated.getIdentityFlag());
    ASSERT_TRUE(block.setParameter(0, 1u, translated));
    EXPECT_NE(block.raw<Matrix*>(0, 1), nullptr);

    Matrix read;
    ASSERT_TRUE(block.getParameter(0, 1u, read));
    // Index 13 is the y part of the translation; x, y and z lie at 12, 13 and 14.
    EXPECT_EQ(read[13], 2.0f);
    // Setting the identity gives the matrix back and leaves a null slot.
    ASSERT_TRUE(block.setParameter(0, 1u, core::IdentityMatrix));
    EXPECT_EQ(block.raw<Matrix*>(0, 1), nullptr);
    ASSERT_TRUE(block.getParameter(0, 1u, read));
    EXPECT_TRUE(read.getIdentityFlag());
    // Values of the identity without the flag are stored.
    Matrix unflagged(core::IdentityMatrix);
    // The copy carries the flag of the identity with it, so it is cleared by hand to leave a
    // matrix that is the identity in its values alone.
    unflagged.setIdentityFlag(false);
    ASSERT_TRUE(block.setParameter(0, unflagged));
    EXPECT_NE(block.raw<Matrix*>(0, 0), nullptr);
    // A per-component write on a null slot takes a matrix from the pool.
    ASSERT_TRUE(block.setParameterElement(0, 1u, 12, 5.0f));
    ASSERT_TRUE(block.getParameter(0, 1u, read));
    EXPECT_FALSE(read.getIdentityFlag());
    EXPECT_EQ(read[12], 5.0f);
    // The matrix taken from the pool has to start as the identity the null slot stood for.
    // Otherwise writing one component would change what the other fifteen read as.
    EXPECT_EQ(read[0], 1.0f);
}

// A sampler slot holds a counted reference and accepts a texture whose type matches the sampler.
// The single form reports a mismatch by returning false, the array form by a log entry.
TEST(MaterialParameterAccessTest, TexturesTakeOnlyTheirSampler)
{
    travik::test::CLogCatcher log;
    CMaterialLikeBlock block({{ESPVT_SAMPLER2D, 2}});
    const auto flat = test::makeTexture(ETT_2D);
    const auto cube = test::makeTexture(ETT_CUBE_MAP);

    EXPECT_FALSE(block.setParameter(0, 0u, cube));
    EXPECT_TRUE(block.setParameter(0, 0u, flat));
    // One reference is the local handle and the other is the slot's.
    EXPECT_EQ(flat->getReferenceCount(), 2);
    // A null texture fits the sampler; setting it empties the slot and gives back the reference
    // held there.
    EXPECT_TRUE(block.setParameter(0, 0u, boost::intrusive_ptr<ITexture>()));
    EXPECT_EQ(flat->getReferenceCount(), 1);

    // An array: the wrong element keeps its slot, is logged once, and the
    // call still succeeds.
    const auto old = test::makeTexture(ETT_2D);
    ASSERT_TRUE(block.setParameter(0, 1u, old));
    const boost::intrusive_ptr<ITexture> pair[2] = {flat, cube};
    EXPECT_TRUE(block.setParameter(0, pair, 0));
    boost::intrusive_ptr<ITexture> read[2];
    ASSERT_TRUE(block.getParameter(0, read, 0));
    EXPECT_EQ(read[0], flat);
    EXPECT_EQ(read[1], old);
    // The refused single set above adds no entry of its own, so the one entry here belongs to the
    // array call.
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].text,
              "Material Parameter Error: trying to set parameter p0 of type sampler2D from type samplerCUBE");
    // The converting array forms move nothing with stride 0.
    EXPECT_TRUE(block.setParameterCvt(0, pair, 0));
    EXPECT_EQ(block.raw<ITexture*>(0, 0), flat.get());
}

// Follows the references of textures, a light and a matrix through a byte copy, a reset to neutral
// values, a drop and destruction. At the end the local handles must be the sole owners again.
TEST(MaterialParameterLifetimeTest, GrabDropAndNeutralValuesBalanceReferences)
{
    const auto texture = test::makeTexture(ETT_2D);
    const auto second = test::makeTexture(ETT_2D);
    boost::intrusive_ptr<CLight> light = CLight::allocate();
    Matrix moved;
    moved.setTranslation(core::vector3df(4.0f, 0.0f, 0.0f));
    {
        // The inner scope destroys both blocks before the last counts are read, so those counts
        // include what the destructors release.
        CDefaultsLikeBlock source({{ESPVT_SAMPLER2D, 2}, {ESPVT_LIGHT, 1}, {ESPVT_FLOAT4X4, 1}, {ESPVT_COLOR, 1},
                                   {ESPVT_FLOAT4, 1}, {ESPVT_FLOAT3, 1}});
        ASSERT_TRUE(source.setParameter(0, 0u, texture));
        ASSERT_TRUE(source.setParameter(0, 1u, second));
        ASSERT_TRUE(source.setParameter(1, 0u, light));
        ASSERT_TRUE(source.setParameter(2, moved));
        ASSERT_TRUE(source.setParameter(5, 0u, core::vector3df(1.0f, 2.0f, 3.0f)));
        EXPECT_EQ(texture->getReferenceCount(), 2);

        // A raw copy owns its references only after grabParameters.
        CDefaultsLikeBlock copy({{ESPVT_SAMPLER2D, 2}, {ESPVT_LIGHT, 1}, {ESPVT_FLOAT4X4, 1}, {ESPVT_COLOR, 1},
                                 {ESPVT_FLOAT4, 1}, {ESPVT_FLOAT3, 1}});
        // After this line both blocks point at the same objects with one set of references between
        // them. Without grabParameters, destroying both would release each object twice.
        copy.block = source.block;
        copy.grabParameters();
        EXPECT_EQ(texture->getReferenceCount(), 3);
        EXPECT_EQ(light->getReferenceCount(), 3);
        // Matrices are not shared through a count: grabbing gives the copy a matrix of its own, so
        // each block can return its matrix to the pool independently.
        EXPECT_NE(copy.raw<Matrix*>(2), source.raw<Matrix*>(2));

        copy.initParametersToIdentity();
        EXPECT_EQ(texture->getReferenceCount(), 2);
        // The reset empties element 0 of the sampler array, while element 1 keeps its texture and
        // its reference: the local handle, the source and the copy make 3.
        EXPECT_EQ(second->getReferenceCount(), 3);
        EXPECT_EQ(copy.raw<ITexture*>(0, 1), second.get());
        EXPECT_EQ(copy.raw<CLight*>(1), nullptr);
        EXPECT_EQ(copy.raw<Matrix*>(2), nullptr);
        // The neutral value depends on the type: colours and float4 become all ones, float3
        // becomes zero, and lights and matrices become null.
        EXPECT_EQ(copy.raw<std::uint32_t>(3), 0xFFFFFFFFu);
        EXPECT_EQ(copy.raw<core::vector4df>(4), core::vector4df(1.0f, 1.0f, 1.0f, 1.0f));
        EXPECT_EQ(copy.raw<core::vector3df>(5), core::vector3df(0.0f, 0.0f, 0.0f));

        copy.dropParameters();
        // Dropping also nulls the slot, so the destructor that runs later finds nothing there to
        // release a second time.
        EXPECT_EQ(copy.raw<ITexture*>(0, 1), nullptr);
        EXPECT_EQ(second->getReferenceCount(), 2);
    }
    EXPECT_EQ(texture->getReferenceCount(), 1);
    EXPECT_EQ(second->getReferenceCount(), 1);
    EXPECT_EQ(light->getReferenceCount(), 1);
}

// Each parameter becomes a group under its own name, entered with push and left with pop.
// Parameter 2 is left as a null matrix and parameter 3 is a ubyte, to show how those two cases
// travel.
TEST(MaterialParameterLifetimeTest, AttributeFormRoundTrip)
{
    io::CAttributes list;
    CDefaultsLikeBlock written({{ESPVT_FLOAT, 1}, {ESPVT_FLOAT, 3}, {ESPVT_FLOAT4X4, 1}, {ESPVT_UBYTE, 1},
                                {ESPVT_COLOR, 1}, {ESPVT_INT3, 1}});
    ASSERT_TRUE(written.setParameter(0, 0u, 2.5f));
    ASSERT_TRUE(written.setParameter(1, 2u, -1.0f));
    ASSERT_TRUE(written.setParameter(4, 0u, SColor(1, 2, 3, 4)));
    ASSERT_TRUE(written.setParameter(5, 0u, core::vector3di(7, 8, 9)));
    written.serializeAttributes(&list);

    list.push("p0");
    // The four entries are the type, the value type, the array size and the value. An array has
    // one entry per element instead, named by its index in brackets.
    EXPECT_EQ(list.getAttributeCount(), 4);
    EXPECT_STREQ(list.getEnum("Value Type"), "float");
    EXPECT_EQ(list.getInt("Array Size"), 1);
    EXPECT_EQ(list.getFloat("value"), 2.5f);
    list.pop();
    list.push("p1");
    EXPECT_TRUE(list.existsAttribute("[2]"));
    EXPECT_FALSE(list.existsAttribute("value"));
    list.pop();
    list.push("p3");
    // A ubyte gets the three describing entries but no value, so there is nothing to read back for
    // it.
    EXPECT_EQ(list.getAttributeCount(), 3);
    list.pop();

    CDefaultsLikeBlock read({{ESPVT_FLOAT, 1}, {ESPVT_FLOAT, 3}, {ESPVT_FLOAT4X4, 1}, {ESPVT_UBYTE, 1},
                             {ESPVT_COLOR, 1}, {ESPVT_INT3, 1}});
    Matrix held;
    held.setScale(core::vector3df(2.0f, 2.0f, 2.0f));
    // Fills the slot first, so that the identity from the list has to replace a matrix that is
    // really there.
    ASSERT_TRUE(read.setParameter(2, held));
    // A byte other than zero shows that reading leaves the ubyte alone; a zero would look the same
    // if it had been overwritten with zero.
    read.block[read.defs[3].Offset] = 0x5A;
    read.deserializeAttributes(&list);
    EXPECT_EQ(read.raw<float>(0), 2.5f);
    EXPECT_EQ(read.raw<float>(1, 2), -1.0f);
    // The identity read back leaves the slot null.
    EXPECT_EQ(read.raw<Matrix*>(2), nullptr);
    EXPECT_EQ(read.block[read.defs[3].Offset], 0x5A);
    EXPECT_EQ(read.raw<std::uint32_t>(4), SColor(1, 2, 3, 4).color);
    EXPECT_EQ(read.raw<core::vector3di>(5), core::vector3di(7, 8, 9));
}

// Reading from a list applies the same sampler check as the array setter: a mismatch is logged,
// the slot keeps its texture and the other elements are still taken.
TEST(MaterialParameterLifetimeTest, TexturesFromAnAttributeListTakeOnlyTheirSampler)
{
    const auto flat = test::makeTexture(ETT_2D);
    const auto cube = test::makeTexture(ETT_CUBE_MAP);
    io::CAttributes list;
    CMaterialLikeBlock written({{ESPVT_SAMPLER2D, 2}, {ESPVT_SAMPLERCUBE, 1}});
    ASSERT_TRUE(written.setParameter(0, 0u, flat));
    ASSERT_TRUE(written.setParameter(1, 0u, cube));
    written.serializeAttributes(&list);
    list.push("p0");
    EXPECT_EQ(list.getTexture("[0]"), flat);
    // An empty sampler slot is still written, as a texture entry holding null, so each element of
    // the array has an entry in the list.
    EXPECT_EQ(list.getAttributeType("[1]"), io::EAT_TEXTURE);
    EXPECT_EQ(list.getTexture("[1]"), nullptr);
    // A cube texture where the 2D sampler's second element is.
    list.setAttribute("[1]", cube);
    list.pop();

    const auto old = test::makeTexture(ETT_2D);
    CMaterialLikeBlock read({{ESPVT_SAMPLER2D, 2}, {ESPVT_SAMPLERCUBE, 1}});
    ASSERT_TRUE(read.setParameter(0, 1u, old));
    // Taken after the list and the written block have their references, so any growth from here on
    // comes from reading the list into the second block.
    const std::int32_t cubeReferences = cube->getReferenceCount();
    travik::test::CLogCatcher fromList;
    read.deserializeAttributes(&list);
    EXPECT_EQ(read.raw<ITexture*>(0, 0), flat.get());
    EXPECT_EQ(read.raw<ITexture*>(1), cube.get());
    // The refused texture leaves the slot as it was, and the reference read
    // for it is given back.
    EXPECT_EQ(read.raw<ITexture*>(0, 1), old.get());
    // The one new reference belongs to parameter 1, which takes the cube. Keeping the reference
    // read for the refused element as well would make it two.
    EXPECT_EQ(cube->getReferenceCount(), cubeReferences + 1);

    // The array setter refuses the same element the same way.
    travik::test::CLogCatcher fromSetter;
    const boost::intrusive_ptr<ITexture> pair[2] = {flat, cube};
    EXPECT_TRUE(read.setParameter(0, pair, 0));
    EXPECT_EQ(read.raw<ITexture*>(0, 1), old.get());
    EXPECT_FALSE(read.setParameter(0, 1u, cube));
    ASSERT_EQ(fromList.entries.size(), 1u);
    EXPECT_EQ(fromList.entries[0].text,
              "Material Parameter Error: trying to set parameter p0 of type sampler2D from type samplerCUBE");
    // There were two refusals since this catcher was made, by the array call and by the single
    // call, and the array call is the one that logs.
    ASSERT_EQ(fromSetter.entries.size(), 1u);
    EXPECT_EQ(fromSetter.entries[0].text, fromList.entries[0].text);
    EXPECT_EQ(fromSetter.entries[0].level, fromList.entries[0].level);
}

// Reading a list compares matrix values with the identity under a small tolerance, unlike
// setParameter, which goes by the flag. The list is built by hand in the form that
// serializeAttributes writes.
TEST(MaterialParameterLifetimeTest, NearIdentityMatrixReadsAsNoMatrix)
{
    io::CAttributes list;
    list.push("p0");
    list.addEnum("Type", 0, core::getStrings<E_SHADER_PARAMETER_TYPE>(), true);
    list.addEnum("Value Type", ESPVT_FLOAT4X4, core::getStrings<E_SHADER_PARAMETER_VALUE_TYPE>(), true);
    list.addInt("Array Size", 2, true);
    Matrix nearly(core::IdentityMatrix);
    // With the flag off, the result has to come from comparing the values.
    nearly.setIdentityFlag(false);
    nearly[0] = 1.000001f;
    nearly[7] = -0.000001f;
    list.addMatrix("[0]", nearly, false);
    // Ten times the earlier deviation in this one entry is enough to make the second matrix count
    // as a real one.
    nearly[7] = 0.00001f;
    list.addMatrix("[1]", nearly, false);
    list.pop();

    CDefaultsLikeBlock block({{ESPVT_FLOAT4X4, 2}});
    Matrix held;
    held.setTranslation(core::vector3df(1.0f, 0.0f, 0.0f));
    // Slot 0 starts with a matrix, so the null expected below proves that the near identity
    // replaced it and was not merely skipped.
    ASSERT_TRUE(block.setParameter(0, 0u, held));
    block.deserializeAttributes(&list);
    EXPECT_EQ(block.raw<Matrix*>(0, 0), nullptr);
    ASSERT_NE(block.raw<Matrix*>(0, 1), nullptr);
    // The tolerance decides between null and stored but does not round: a matrix that is kept has
    // its small values unchanged.
    EXPECT_EQ((*block.raw<Matrix*>(0, 1))[7], 0.00001f);
}

} // namespace
} // namespace travik::video
