/*
 * Checks how floats are packed into small integers and how material parameters are compared and
 * copied, against numbers worked out by hand. The quantizer tests call the packing functions on
 * plain arrays. The buffer tests apply them to whole mesh buffers, which SInterleaved builds on a
 * CNullDriver, and then look at offsets, strides and decoded boxes. The parameter tests share a
 * fixture that registers one shader, makes a renderer from it and allocates two materials on that
 * renderer, so one parameter id is valid for both.
 */
#include "engine/batch/BatchUtilities.h"
#include "engine/batch/tests/BatchTestSupport.h"
#include "engine/scene/CMeshBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace travik::video::test
{
namespace
{

using core::vector2d;
using core::vector3d;

TEST(Quantizers, UnitVectorsTruncateTowardZero)
{
    const vector3d<float> source[] = {{1.0f, 0.5f, -1.0f}, {-0.5f, 0.0f, 0.999f}};
    signed char bytes[6];
    // A target stride of 3 bytes leaves no padding between the two vectors, which the memcmp over
    // all six bytes relies on. The short case uses 6 for the same reason.
    core::quantize<signed char>(bytes, 3, source, sizeof(vector3d<float>), 2);
    const signed char expectedBytes[] = {127, 63, -127, -63, 0, 126};
    EXPECT_EQ(std::memcmp(bytes, expectedBytes, sizeof bytes), 0);
    short shorts[6];
    core::quantize<short>(shorts, 6, source, sizeof(vector3d<float>), 2);
    const short expectedShorts[] = {32767, 16383, -32767, -16383, 0, 32734};
    EXPECT_EQ(std::memcmp(shorts, expectedShorts, sizeof shorts), 0);
}

// The scale is an axis's range divided by 65535 and the offset is the middle of the range; a value
// is stored as (value - offset) / scale, truncated. For x this gives 65535 / 65535 = 1 and
// 32767.5, so 0 becomes -32767.5 and is stored as -32767.
TEST(Quantizers, ScaleAndOffsetMapTheRangeOntoSixteenBits)
{
    // x spans 0 to 65535, y holds one value, z spans -1 to 3.
    const vector3d<float> source[] = {{0.0f, 7.0f, -1.0f}, {65535.0f, 7.0f, 3.0f}, {32767.5f, 7.0f, 1.0f}};
    vector3d<std::int16_t> out[3];
    vector3d<float> scale;
    vector3d<float> offset;
    core::quantizeScaleOffset(out, sizeof(out[0]), source, sizeof(source[0]), 3, scale, offset);
    EXPECT_FLOAT_EQ(scale.x, 1.0f);
    EXPECT_FLOAT_EQ(offset.x, 32767.5f);
    // A flat axis has range 0 and therefore scale 0, which must not be divided by. Decoding still
    // returns the exact value: 0 * 0 + 7 = 7.
    EXPECT_EQ(scale.y, 0.0f);
    EXPECT_EQ(offset.y, 7.0f);
    EXPECT_EQ(out[0].x, -32767);
    EXPECT_EQ(out[1].x, 32767);
    EXPECT_EQ(out[2].x, 0);
    EXPECT_EQ(out[0].y, 0) << "an axis without range stores 0";
    EXPECT_EQ(out[0].z, -32767);
    EXPECT_EQ(out[1].z, 32767);
    for (int i = 0; i < 3; ++i)
    {
        // The z scale is 4 / 65535, about 6.1e-5. Truncation loses less than one such step, so
        // 1e-4 is wide enough.
        EXPECT_NEAR(out[i].z * scale.z + offset.z, source[i].z, 1e-4f);
    }

    const vector2d<float> uv[] = {{0.0f, 1.0f}, {1.0f, 0.0f}, {0.25f, 0.75f}};
    vector2d<std::int16_t> q[3];
    vector2d<float> uvScale;
    vector2d<float> uvOffset;
    core::quantizeScaleOffset(q, sizeof(q[0]), uv, sizeof(uv[0]), 3, uvScale, uvOffset);
    EXPECT_FLOAT_EQ(uvScale.x, 1.0f / 65535.0f);
    EXPECT_EQ(q[0].x, -32767);
    EXPECT_EQ(q[0].y, 32767);
    for (int i = 0; i < 3; ++i)
    {
        // One step is about 1.53e-5 here. 0.25 maps to -16383.75, is stored as -16383 and decodes
        // about 1.1e-5 too high, which 2e-5 still admits.
        EXPECT_NEAR(q[i].x * uvScale.x + uvOffset.x, uv[i].x, 2e-5f);
        EXPECT_NEAR(q[i].y * uvScale.y + uvOffset.y, uv[i].y, 2e-5f);
    }
}

// A mesh buffer over one interleaved float buffer of the given layout,
// every value a distinct number.
struct SInterleaved
{
    // The layout lists attributes in memory order with their sizes in bytes. Position has a stream
    // even when the mask does not name it, as callers pass no bit for it; the other attributes in
    // the layouts used here all have their bit set.
    SInterleaved(IVideoDriver& driver, std::uint32_t mask,
                 std::initializer_list<std::pair<E_VERTEX_ATTRIBUTE, std::uint16_t>> layout,
                 std::uint32_t vertices)
    {
        boost::intrusive_ptr<CVertexStreams> streams = CVertexStreams::allocate(mask);
        std::uint32_t stride = 0;
        for (const auto& [attribute, bytes] : layout)
        {
            stride += bytes;
        }
        data.resize(std::size_t{stride} * vertices);
        for (std::size_t i = 0; i < data.size() / 4; ++i)
        {
            // Values run from -0.3 to about 0.69 and repeat after 97 floats. The largest buffer
            // built here, 5 vertices of 40 bytes, holds 50 floats, so no value occurs twice in it.
            const float value = static_cast<float>(i % 97) / 97.0f - 0.3f;
            std::memcpy(data.data() + 4 * i, &value, 4);
        }
        boost::intrusive_ptr<IBuffer> buffer = driver.createBuffer(
            EBT_VERTEX, EBU_STATIC, static_cast<std::uint32_t>(data.size()), data.data(), false);
        std::uint32_t offset = 0;
        for (const auto& [attribute, bytes] : layout)
        {
            // All streams share the one buffer and stride and differ in their offset, the sum of
            // the sizes before them: sizes 12, 8, 8, 12 give offsets 0, 12, 20, 28 and stride 40.
            SVertexStream& stream = *streams->getStream(attribute);
            stream.Buffer = buffer;
            stream.Offset = offset;
            stream.ValueType = attribute == EVA_COLOR0 ? EVAVT_UBYTE : EVAVT_FLOAT;
            stream.ComponentCount = attribute == EVA_COLOR0 ? 4 : static_cast<std::uint16_t>(bytes / 4);
            stream.Stride = static_cast<std::uint16_t>(stride);
            offset += bytes;
        }
        streams->VertexCount = vertices;
        streams->updateHomogeneityInternal(true);
        CPrimitiveStream primitives;
        primitives.PrimitiveType = EPT_TRIANGLES;
        primitives.VertexEnd = vertices;
        meshBuffer = new scene::CMeshBuffer(streams, primitives);
    }

    // Kept after the buffer is created so that a test can compare copied attributes with the
    // source bytes.
    std::vector<std::uint8_t> data;
    boost::intrusive_ptr<scene::CMeshBuffer> meshBuffer;
};

// With shorts throughout, position takes 6 bytes, each texture coordinate 4 and the normal 6,
// which gives offsets 0, 6, 10, 14 and stride 20. All are multiples of 2, so no padding is needed,
// and five vertices fill 100 bytes.
TEST(QuantizedBuffer, InterleavedStreamsStayTogetherEachAlignedToItsElement)
{
    CNullDriver driver(nullptr, SDriverParameters{});
    const std::uint32_t mask = getAttributeBit(EVA_TEXCOORD0) | getAttributeBit(EVA_TEXCOORD1) |
                               getAttributeBit(EVA_NORMAL) | getAttributeBit(EVA_COLOR0);
    {
        // The mask also has the colour bit, but the layout gives colour no buffer. The quantized
        // vertex must not reserve room for it, or the stride would exceed 20.
        SInterleaved source(
            driver, mask, {{EVA_POSITION, 12}, {EVA_TEXCOORD0, 8}, {EVA_TEXCOORD1, 8}, {EVA_NORMAL, 12}}, 5);
        boost::intrusive_ptr<scene::CMeshBuffer> q =
            core::createQuantizedBuffer(*source.meshBuffer, true, true, &driver);
        ASSERT_NE(q, nullptr);
        const CVertexStreams& streams = *q->vertexStreams;
        struct SExpected
        {
            E_VERTEX_ATTRIBUTE attribute;
            std::uint32_t offset;
            E_VERTEX_ATTRIBUTE_VALUE_TYPE type;
        };
        for (const SExpected& e :
             {SExpected{EVA_POSITION, 0, EVAVT_SHORT}, SExpected{EVA_TEXCOORD0, 6, EVAVT_SHORT},
              SExpected{EVA_TEXCOORD1, 10, EVAVT_SHORT}, SExpected{EVA_NORMAL, 14, EVAVT_SHORT}})
        {
            const SVertexStream& stream = *streams.getStream(e.attribute);
            EXPECT_EQ(stream.Offset, e.offset) << e.attribute;
            EXPECT_EQ(stream.ValueType, e.type) << e.attribute;
            EXPECT_EQ(stream.Stride, 20u) << e.attribute;
            EXPECT_EQ(stream.Buffer, streams.getStream(EVA_POSITION)->Buffer);
        }
        EXPECT_EQ(streams.getStream(EVA_POSITION)->Buffer->getSize(), 100u);
        EXPECT_NE(streams.Flags & CVertexStreams::EVSF_QUANTIZED_POSITION, 0);
        EXPECT_NE(streams.Flags & CVertexStreams::getQuantizedFlag(EVA_TEXCOORD1), 0);
        // The positions decode to the source's box.
        core::aabbox3d<float> expected;
        core::aabbox3d<float> decoded;
        // The same function reads floats from the source and shorts from the result, so the boxes
        // agree only if the stored scale and offset are applied to the shorts.
        source.meshBuffer->vertexStreams->computeBoundingBox(0, 5, expected);
        streams.computeBoundingBox(0, 5, decoded);
        EXPECT_NEAR(decoded.minEdge.x, expected.minEdge.x, 1e-4f);
        EXPECT_NEAR(decoded.maxEdge.z, expected.maxEdge.z, 1e-4f);
        EXPECT_EQ(q->primitiveStream.IndexBuffer, source.meshBuffer->primitiveStream.IndexBuffer);
    }
    {
        // Neither flag: the float position stays, byte normals, the colour
        // is copied.
        SInterleaved source(driver, mask, {{EVA_POSITION, 12}, {EVA_COLOR0, 4}}, 3);
        boost::intrusive_ptr<scene::CMeshBuffer> q =
            core::createQuantizedBuffer(*source.meshBuffer, false, false, &driver);
        ASSERT_NE(q, nullptr);
        const CVertexStreams& streams = *q->vertexStreams;
        EXPECT_EQ(streams.getStream(EVA_POSITION)->ValueType, EVAVT_FLOAT);
        EXPECT_EQ(streams.getStream(EVA_COLOR0)->Offset, 12u);
        EXPECT_EQ(streams.getStream(EVA_COLOR0)->Stride, 16u);
        // Byte 16 + 12 is the colour of vertex 1. Source and result both have stride 16, since
        // position and colour keep their sizes, so one position serves for both sides.
        EXPECT_EQ(
            std::memcmp(static_cast<const std::uint8_t*>(streams.getStream(EVA_COLOR0)->Buffer->getData()) +
                            16 + 12,
                        source.data.data() + 16 + 12, 4),
            0);
    }
}

TEST(QuantizedBuffer, StreamShorterThanItsVerticesIsRefused)
{
    CNullDriver driver(nullptr, SDriverParameters{});
    SInterleaved source(driver, 0, {{EVA_POSITION, 12}}, 4);
    // The buffer holds 4 * 12 = 48 bytes, while 400 vertices would need 4800. The refusal is a
    // null result, so callers have to check for it.
    source.meshBuffer->vertexStreams->VertexCount = 400;
    EXPECT_EQ(core::createQuantizedBuffer(*source.meshBuffer, true, true, &driver), nullptr);
}

// A shader with parameters of several value types, to copy and compare.
class CParameterShader : public IShader
{
public:
    // The four definitions are filled in before setParameterDefs receives them, and the count
    // passed there has to match the length of m_defs.
    explicit CParameterShader(IVideoDriver* driver) : IShader(0, "parameters", driver)
    {
        m_position = {"a", EVA_POSITION, 0};
        setVertexAttributeDefs(&m_position, 1, getAttributeBit(EVA_POSITION));
        define(0, "Tint", ESPVT_COLORF, 1);
        define(1, "Four", ESPVT_FLOAT4, 4);
        define(2, "Two", ESPVT_FLOAT4, 2);
        define(3, "Rotation", ESPVT_FLOAT3X3, 1);
        setParameterDefs(ESS_STAGE0, m_defs, 4, 0);
    }

    void releaseDriverSpecificResources() override {}

private:
    void define(int i, const char* name, E_SHADER_PARAMETER_VALUE_TYPE type, std::uint32_t size)
    {
        m_defs[i].Name = name;
        m_defs[i].Type = ESPT_CONSTANT;
        m_defs[i].ValueType = type;
        m_defs[i].ArraySize = size;
    }

    SVertexAttributeDef m_position;
    SShaderParameterDef m_defs[4];
};

// Renderer, technique and render pass are built as nested begin and end calls, and the renderer
// can be fetched only with the id that endMaterialRenderer returns.
class ParameterTest : public ::testing::Test
{
protected:
    ParameterTest() : driver(nullptr, SDriverParameters{})
    {
        shader = new CParameterShader(&driver);
        driver.getShaderManager()->addShader(shader);
        CMaterialRendererManager& manager = *driver.getMaterialRendererManager();
        manager.beginMaterialRenderer("parameters", true);
        manager.beginTechnique("T", true);
        manager.addRenderPass(boost::intrusive_ptr<const IShader>(shader), {});
        manager.endTechnique(true, 0);
        renderer = manager.get(manager.endMaterialRenderer());
        a = CMaterial::allocate(renderer, "a");
        b = CMaterial::allocate(renderer, "b");
    }

    std::uint16_t id(const char* name) const { return renderer->getParameterID(name); }

    // Declared first so that it is destroyed last, after the materials, renderer and shader that
    // were made with it.
    CNullDriver driver;
    boost::intrusive_ptr<IShader> shader;
    boost::intrusive_ptr<CMaterialRenderer> renderer;
    boost::intrusive_ptr<CMaterial> a;
    boost::intrusive_ptr<CMaterial> b;
};

// Only the red component differs between the materials: a difference of 0.000001 still counts as
// equal, 0.00001 does not.
TEST_F(ParameterTest, FloatColoursCompareWithinOneMillionth)
{
    struct SCase
    {
        float first;
        bool equal;
    };
    for (const SCase c : {SCase{0.000001f, true}, SCase{0.00001f, false}, SCase{0.0f, true}})
    {
        a->setParameter(id("Tint"), 0u, SColorf(0.0f, 0.5f, 0.5f, 1.0f));
        b->setParameter(id("Tint"), 0u, SColorf(c.first, 0.5f, 0.5f, 1.0f));
        EXPECT_EQ(core::compareParameter(*a, id("Tint"), *b, id("Tint")), c.equal) << c.first;
    }
    EXPECT_FALSE(core::compareParameter(*a, id("Four"), *b, id("Two"))) << "array sizes differ";
    // Neither material has had its matrix set, so this compares two freshly allocated values.
    EXPECT_TRUE(core::compareParameter(*a, id("Rotation"), *b, id("Rotation")));
}

TEST_F(ParameterTest, CopyTakesTheSmallerArrayAndSkipsThreeByThreeMatrices)
{
    for (std::uint32_t i = 0; i < 4; ++i)
    {
        a->setParameter(id("Four"), i, core::vector4d<float>(1.0f + i, 2.0f, 3.0f, 4.0f));
    }
    // The destination comes first. Two elements fit, so Four's elements 0 and 1 are copied;
    // element 1 was set to 1 + 1 = 2 in x, the value read back below.
    EXPECT_TRUE(core::copyParameter(*b, id("Two"), *a, id("Four")));
    core::vector4d<float> value;
    b->getParameter(id("Two"), 1u, value);
    EXPECT_EQ(value.x, 2.0f);
    // A matrix parameter reports success as well, so the return value alone does not tell whether
    // anything was written.
    EXPECT_TRUE(core::copyParameter(*b, id("Rotation"), *a, id("Rotation")));

    a->setParameter(id("Tint"), 0u, SColorf(0.25f, 0.5f, 0.75f, 1.0f));
    // Copies whole materials, again destination first. Four was never set on b itself, so its
    // equality below comes from this call.
    core::copyMaterialParameters(*b, *a);
    EXPECT_TRUE(core::compareParameter(*a, id("Tint"), *b, id("Tint")));
    EXPECT_TRUE(core::compareParameter(*a, id("Four"), *b, id("Four")));
}

} // namespace
} // namespace travik::video::test
