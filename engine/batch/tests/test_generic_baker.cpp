/*
 * Checks the parts of baking without the batching driver: the vertex layout derived from a
 * shader's attributes, the rewriting of primitives as triangle indices, and the batch material a
 * baker makes from source materials. The layout and index tests run tables of cases against a null
 * driver, the latter through a helper that wraps plain vectors in index buffers and reads the
 * result back. The material tests share a fixture whose baker has already made its batch material
 * from one source. They then offer that baker further materials and check whether it reuses the
 * batch material and which ones it accepts as compatible.
 */
#include "engine/batch/BatchUtilities.h"
#include "engine/batch/CAppendMeshBuffer.h"
#include "engine/batch/CGenericBaker.h"
#include "engine/batch/tests/BatchTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace travik::video::test
{
namespace
{

using scene::CAppendMeshBuffer;
using Indices = std::vector<std::uint16_t>;

class GenericBakerTest : public ::testing::Test
{
protected:
    GenericBakerTest() : driver(nullptr, SDriverParameters{}) {}

    // The streams a baker laid out: (slot, offset, value type, components).
    struct SLayout
    {
        std::uint8_t slot;
        std::uint32_t offset;
        E_VERTEX_ATTRIBUTE_VALUE_TYPE type;
        std::uint16_t components;
        // Lets whole layouts be compared as vectors, member by member.
        bool operator==(const SLayout&) const = default;
    };

    // Follows the order of ConfiguredStreams, so comparing the result also checks the order in
    // which the streams were laid out. Each entry is a slot number that indexes the full stream
    // array.
    static std::vector<SLayout> layoutOf(CAppendMeshBuffer& buffer)
    {
        std::vector<SLayout> layout;
        for (const std::uint8_t slot : buffer.ConfiguredStreams)
        {
            const SVertexStream& stream = buffer.getVertexStreams().getStreams()[slot];
            layout.push_back({slot, stream.Offset, stream.ValueType, stream.ComponentCount});
        }
        return layout;
    }

    CNullDriver driver;
};

TEST_F(GenericBakerTest, AppendBufferLayoutFollowsTheShaderAttributes)
{
    struct SCase
    {
        std::initializer_list<E_VERTEX_ATTRIBUTE> attributes;
        std::vector<SLayout> layout;
        std::uint32_t stride;
    };
    // Streams are packed in the order the shader lists its attributes, not in slot order, and each
    // offset is the sum of the sizes before it. In the second case 12 bytes of position, 12 of
    // normal, 8 of texture coordinates and 4 of colour give offsets 0, 12, 24 and 32 and a stride
    // of 36. The skin weights in the last case get no stream, so its stride stays at 12.
    const SCase cases[] = {
        {{EVA_POSITION}, {{0, 0, EVAVT_FLOAT, 3}}, 12},
        {{EVA_POSITION, EVA_NORMAL, EVA_TEXCOORD0, EVA_COLOR0},
         {{0, 0, EVAVT_FLOAT, 3},
          {17, 12, EVAVT_FLOAT, 3},
          {1, 24, EVAVT_FLOAT, 2},
          {18, 32, EVAVT_UBYTE, 4}},
         36},
        {{EVA_COLOR1, EVA_TANGENT2, EVA_TEXCOORD15},
         {{19, 0, EVAVT_UBYTE, 4}, {22, 4, EVAVT_FLOAT, 3}, {16, 16, EVAVT_FLOAT, 2}},
         24},
        {{EVA_POSITION, EVA_SKIN_WEIGHTS}, {{0, 0, EVAVT_FLOAT, 3}}, 12},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.stride);
        const boost::intrusive_ptr<IShader> shader(new CBatchShader(&driver, "s", c.attributes));
        CGenericBaker baker(shader.get());
        const boost::intrusive_ptr<CAppendMeshBuffer> buffer =
            new CAppendMeshBuffer(600, 120, &driver, EBU_CLIENT_ONLY, 0xFFFFFFFFu);
        baker.configureAppendBuffer(*buffer);
        EXPECT_EQ(layoutOf(*buffer), c.layout);
        EXPECT_EQ(buffer->VertexStride, c.stride);
        // Every attribute the shader reads maps to its own slot, skinning
        // included; the others to none.
        const CVertexAttributeMap& map = *baker.getVertexAttributeMap();
        for (std::uint8_t attribute = 0; attribute < EVA_COUNT; ++attribute)
        {
            // The shift is applied before the mask, so this tests the single bit that belongs to
            // the attribute.
            const bool read = (shader->getVertexAttributeMask() >> attribute & 1u) != 0;
            EXPECT_EQ(map.getStreamIndex(static_cast<E_VERTEX_ATTRIBUTE>(attribute)),
                      read ? attribute : CVertexAttributeMap::NoStream);
        }
    }
}

// Writes source triangles into a destination of 8 triangles, filled with
// 0xEEEE, and returns what is there afterwards.
Indices override(IVideoDriver& driver, E_PRIMITIVE_TYPE type, const Indices& source,
                 std::uint32_t vertexStart, std::uint32_t vertexEnd, std::uint32_t first, std::uint32_t end,
                 std::uint32_t destinationTriangle, std::int32_t bias)
{
    // The source is const, while the buffer is created from a writable pointer; the copy provides
    // one and lives until the function returns.
    Indices sourceCopy = source;
    CPrimitiveStream from;
    from.PrimitiveType = type;
    from.VertexStart = vertexStart;
    from.VertexEnd = vertexEnd;
    from.IndexType = EIT_16BIT;
    from.IndexCount = static_cast<std::uint32_t>(source.size());
    // An empty source stands for an unindexed primitive. It gets no index buffer, and the
    // triangles then come from the range VertexStart to VertexEnd.
    if (!source.empty())
    {
        from.IndexBuffer = driver.createBuffer(
            EBT_INDEX, EBU_STATIC, static_cast<std::uint32_t>(2 * source.size()), sourceCopy.data(), false);
    }
    // 8 triangles of 3 indices, or 48 bytes. The result is read straight from this vector, so the
    // buffer has to write into this memory and not into one of its own.
    Indices written(24, 0xEEEE);
    CPrimitiveStream to;
    to.IndexBuffer = driver.createBuffer(EBT_INDEX, EBU_CLIENT_ONLY, 48, written.data(), false);
    core::overridePrimitiveStream(from, first, end, to, destinationTriangle, bias);
    // Drops the untouched tail so that a case lists only what was written. Fill values in front of
    // the written part stay and show that earlier triangles were left alone. A case must not
    // expect 0xEEEE as its last index, as it would be dropped too.
    while (!written.empty() && written.back() == 0xEEEE)
    {
        written.pop_back();
    }
    return written;
}

TEST_F(GenericBakerTest, TrianglesAreRewrittenAsRebasedIndexTriples)
{
    struct SCase
    {
        const char* name;
        E_PRIMITIVE_TYPE type;
        Indices source;
        std::uint32_t vertexStart, vertexEnd, first, end, destinationTriangle;
        std::int32_t bias;
        Indices expected;
    };
    // Every second strip triangle is reordered to keep its winding: the indexed strip 0, 1, 2, 3
    // gives 2, 1, 3 as its second triangle, or 12, 11, 13 with the bias of 10. The unindexed strip
    // over vertices 2 to 5 gives 3, 5, 4, which with the bias of 1 is 4, 6, 5. The unindexed list
    // has 7 vertices, so the last one is dropped. Biased indices wrap at 16 bits, taking 65535 + 1
    // to 0. Lines and quads write nothing.
    const SCase cases[] = {
        {"list copied", EPT_TRIANGLES, {0, 1, 2, 2, 1, 3}, 0, 4, 0, 2, 0, 0, {0, 1, 2, 2, 1, 3}},
        {"list biased", EPT_TRIANGLES, {0, 1, 2, 2, 1, 3}, 0, 4, 0, 2, 0, 5, {5, 6, 7, 7, 6, 8}},
        {"list range",
         EPT_TRIANGLES,
         {0, 1, 2, 2, 1, 3},
         0,
         4,
         1,
         2,
         1,
         1,
         {0xEEEE, 0xEEEE, 0xEEEE, 3, 2, 4}},
        {"strip keeps winding",
         EPT_TRIANGLE_STRIP,
         {0, 1, 2, 3},
         0,
         4,
         0,
         2,
         0,
         10,
         {10, 11, 12, 12, 11, 13}},
        {"fan", EPT_TRIANGLE_FAN, {4, 5, 6, 7}, 0, 8, 0, 2, 0, 0, {4, 5, 6, 4, 6, 7}},
        {"16-bit wrap", EPT_TRIANGLES, {65534, 65535, 0}, 0, 1, 0, 1, 0, 1, {65535, 0, 1}},
        {"unindexed strip", EPT_TRIANGLE_STRIP, {}, 2, 6, 0, 0, 0, 1, {3, 4, 5, 4, 6, 5}},
        {"unindexed fan", EPT_TRIANGLE_FAN, {}, 0, 4, 0, 0, 0, 0, {0, 1, 2, 0, 2, 3}},
        {"unindexed list", EPT_TRIANGLES, {}, 3, 10, 0, 0, 0, -3, {0, 1, 2, 3, 4, 5}},
        {"two-vertex strip", EPT_TRIANGLE_STRIP, {}, 0, 2, 0, 0, 0, 0, {}},
        {"lines", EPT_LINES, {0, 1, 1, 2}, 0, 3, 0, 2, 0, 0, {}},
        {"quads", EPT_QUADS, {0, 1, 2, 3}, 0, 4, 0, 1, 0, 0, {}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(override(driver, c.type, c.source, c.vertexStart, c.vertexEnd, c.first, c.end,
                           c.destinationTriangle, c.bias),
                  c.expected);
    }
}

// A registered shader, a material of it and a baker that has made its batch
// material from that material.
class BakerMaterialTest : public GenericBakerTest
{
protected:
    // Members are initialised in the order of their declaration, and each one here needs those
    // before it, so the declarations below must keep this order.
    BakerMaterialTest()
        : shader(addShader(driver, "lit", {EVA_POSITION})),
          material(makeMaterial(driver, "Effect", shader, 0.5f)),
          baker(adopt(new CGenericBaker(shader.get()))), batch(baker->getBatchMaterial(material.get(), 0))
    {
    }

    static float alphaOf(const CMaterial& m)
    {
        // None of the tests expects 0, so a lookup that leaves the variable untouched shows up as
        // a failure.
        float alpha = 0.0f;
        m.getParameter(m.getMaterialRenderer()->getParameterID("Alpha"), 0u, alpha);
        return alpha;
    }

    boost::intrusive_ptr<IShader> shader;
    boost::intrusive_ptr<CMaterial> material;
    boost::intrusive_ptr<CGenericBaker> baker;
    boost::intrusive_ptr<CMaterial> batch;
};

TEST_F(BakerMaterialTest, BatchMaterialIsMadeOnceAndTakesEachMaterialsParameters)
{
    ASSERT_NE(batch, nullptr);
    const std::uint16_t id = baker->getBatchRendererId();
    ASSERT_NE(id, 0xFFFF);
    EXPECT_EQ(batch->getMaterialRenderer()->getId(), id);
    EXPECT_EQ(batch->getMaterialRenderer()->getPass(0, 0).Shader, shader);
    EXPECT_EQ(alphaOf(*batch), 0.5f);
    // Counted after the batch renderer was made, so any increase from here on comes from the steps
    // below.
    const std::size_t renderers = driver.getMaterialRendererManager()->size();
    // As after a driver applied the pass.
    batch->getMaterialRenderer()->getPass(0, 0).RenderStateDirty = 0;

    const boost::intrusive_ptr<CMaterial> other = makeMaterial(driver, "Effect", shader, 0.25f);
    EXPECT_EQ(baker->getBatchMaterial(other.get(), 0), batch);
    EXPECT_EQ(alphaOf(*batch), 0.25f);
    EXPECT_EQ(baker->getBatchRendererId(), id);
    // Neither the second material of the same effect nor the baker added a renderer.
    EXPECT_EQ(driver.getMaterialRendererManager()->size(), renderers);
    // The render state is the same as before, so the pass must not be marked dirty again.
    EXPECT_EQ(batch->getMaterialRenderer()->getPass(0, 0).RenderStateDirty, 0);

    // Another render state is written into the same renderer.
    detail::renderpass::SRenderState blended;
    // The only setting changed from the default render state, and the one looked for in the batch
    // pass afterwards.
    blended.BlendEnable = 1;
    const boost::intrusive_ptr<CMaterial> third = makeMaterial(driver, "Blended", shader, 1.0f, blended);
    EXPECT_EQ(baker->getBatchMaterial(third.get(), 0), batch);
    EXPECT_EQ(baker->getBatchRendererId(), id);
    EXPECT_EQ(batch->getMaterialRenderer()->getPass(0, 0).RenderState.BlendEnable, 1u);
    // The one addition is the renderer of the "Blended" material; the baker still uses its own.
    EXPECT_EQ(driver.getMaterialRendererManager()->size(), renderers + 1);
}

TEST_F(BakerMaterialTest, CompatibleOnlyWithTheSameShaderStateAndParameters)
{
    detail::renderpass::SRenderState culled;
    culled.CullFaceEnable = 1;
    const boost::intrusive_ptr<IShader> otherShader = addShader(driver, "other", {EVA_POSITION});
    struct SCase
    {
        const char* name;
        boost::intrusive_ptr<CMaterial> candidate;
        bool compatible;
    };
    // What counts is the shader, the render state and the parameter values. The "Twin" material
    // has a renderer of its own and still matches, while a different alpha, shader or culling flag
    // is enough to be refused.
    const SCase cases[] = {
        {"itself", material, true},
        {"same values", makeMaterial(driver, "Effect", shader, 0.5f), true},
        {"same values, own renderer", makeMaterial(driver, "Twin", shader, 0.5f), true},
        {"other value", makeMaterial(driver, "Effect", shader, 0.75f), false},
        {"other shader", makeMaterial(driver, "Other", otherShader, 0.5f), false},
        {"render state differs in one bit", makeMaterial(driver, "Culled", shader, 0.5f, culled), false},
        {"null", nullptr, false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(baker->isCompatible(c.candidate.get(), 0), c.compatible);
    }
    // A technique the material does not have.
    EXPECT_FALSE(baker->isCompatible(material.get(), 3));
}

} // namespace
} // namespace travik::video::test
