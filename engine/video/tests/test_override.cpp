/*
 * Runs core::overrideVertexStreams on small vertex sets and checks what lands in an interleaved
 * float target. A test fills source streams, describes the shader's attributes with SShader, and
 * calls run, which builds the source map and passes everything on. STarget starts with every byte
 * at 0xAB, so unwritten memory can be told from written memory. Expected positions and directions
 * under a matrix are worked out separately with glm. Together the cases cover dequantising,
 * transforming, exact copying, defaults for absent attributes, and vertex ranges.
 */
#include "engine/testing/LogCatcher.h"
#include "engine/testing/RecordingDriver.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/VertexStreamOverride.h"

#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cmath>
#include <cstring>
#include <vector>

namespace travik::video
{
namespace
{

using test::fillStream;

using core::SVertexStreamOverrideSetup;

// The source map of a set: each attribute from its own stream.
std::vector<std::uint8_t> mapOf(const CVertexStreams& set)
{
    // An attribute without a stream keeps 0xFF, which can then be told from a real stream index.
    std::vector<std::uint8_t> map(EVA_COUNT, 0xFF);
    for (std::uint8_t i = 0; i < set.StreamCount; ++i)
    {
        map[set.getStreams()[i].Attribute] = i;
    }
    return map;
}

// A float target in the default interleaved layout, every byte 0xAB.
struct STarget
{
    explicit STarget(std::uint32_t mask, std::uint32_t vertexCount)
    {
        streams = CVertexStreams::allocate(mask);
        // The buffer starts empty because the stride is known only after setupStreams has laid out
        // the attributes. It gets its memory afterwards, and the streams keep pointing at the same
        // buffer.
        auto buffer = test::makeBuffer(0);
        const std::uint16_t stride = streams->setupStreams(buffer, streams->AttributeMask);
        buffer->reset(stride * vertexCount, new std::uint8_t[stride * vertexCount], true);
        std::memset(buffer->getData(), 0xAB, stride * vertexCount);
        streams->VertexCount = vertexCount;
        // Built last, when the streams are in place.
        map = mapOf(*streams);
    }

    // Reads one value at the stream's offset plus vertex times stride. T must not be larger than
    // the attribute; a smaller T such as uint32_t reads just its first bytes, which is enough to
    // look for 0xAB.
    template <class T> T get(E_VERTEX_ATTRIBUTE attribute, std::uint32_t vertex) const
    {
        const SVertexStream& s = *streams->getStream(attribute);
        T value;
        std::memcpy(&value,
                    static_cast<const std::uint8_t*>(s.Buffer->getData()) + s.Offset + vertex * s.Stride,
                    sizeof(T));
        return value;
    }

    boost::intrusive_ptr<CVertexStreams> streams;
    std::vector<std::uint8_t> map;
};

// Stands for a shader by listing the attributes it reads. The order is free and need not follow
// the enum.
struct SShader
{
    std::vector<E_VERTEX_ATTRIBUTE> attributes;

    SVertexStreamOverrideSetup setup(const core::CMatrix4<float>& world = core::IdentityMatrix) const
    {
        SVertexStreamOverrideSetup s;
        // The setup points into this vector, so the SShader has to live, unchanged, for as long as
        // the setup is used.
        s.ShaderAttributes = attributes.data();
        s.ShaderAttributeCount = static_cast<std::uint32_t>(attributes.size());
        for (E_VERTEX_ATTRIBUTE a : attributes)
        {
            s.ShaderAttributeMask |= getAttributeBit(a);
        }
        s.World = world;
        return s;
    }
};

// Handles source vertices from first up to but not including end, and writes them from firstTarget
// on. The default mask lets each attribute through.
void run(const CVertexStreams& source, std::uint16_t first, std::uint16_t end, STarget& target,
         const SVertexStreamOverrideSetup& setup, std::uint16_t firstTarget = 0,
         std::uint32_t mask = 0xFFFFFFFF)
{
    const std::vector<std::uint8_t> sourceMap = mapOf(source);
    core::overrideVertexStreams(sourceMap.data(), source, first, end, target.map.data(), *target.streams,
                                setup, firstTarget, mask);
}

core::CMatrix4<float> someWorld()
{
    core::CMatrix4<float> m(core::CMatrix4<float>::EM4_NOTHING);
    // Elements go column by column: x turns into 2y, y into -2x, z is halved, and the last four
    // values move by (10, -3, 7). The point (1, 0, 0) becomes (10, -1, 7), so a swapped row and
    // column or a lost translation changes the result.
    const float e[16] = {0.0f, 2.0f, 0.0f, 0.0f, -2.0f, 0.0f,  0.0f, 0.0f,
                         0.0f, 0.0f, 0.5f, 0.0f, 10.0f, -3.0f, 7.0f, 1.0f};
    for (int i = 0; i < 16; ++i)
    {
        m[i] = e[i];
    }
    return m;
}

// Works out the same product with glm, so the code under test is not checked against itself. Use w
// = 1 for points and w = 0 for directions, which drops the translation.
glm::vec3 reference(const core::CMatrix4<float>& m, glm::vec3 v, float w)
{
    const glm::mat4 g = glm::make_mat4(m.pointer());
    return glm::vec3(g * glm::vec4(v, w));
}

TEST(VertexOverrideTest, QuantisedShortPositionsAreDequantisedAndPlaced)
{
    auto source = CVertexStreams::allocate(0);
    const std::int16_t q[2][3] = {{1000, -2000, 0}, {-7, 300, 12}};
    fillStream(*source, EVA_POSITION, EVAVT_SHORT, 3, q, 2);
    source->Flags |= CVertexStreams::EVSF_QUANTIZED_POSITION;
    // Entry 0 belongs to the position. A stored value becomes value * scale + offset, so 1000
    // gives 15, -2000 gives -15 and 0 gives 5.
    source->getScaleOffsets()[0] = {{0.01f, 0.01f, 0.01f}, {5.0f, 5.0f, 5.0f}};
    const SShader shader{{EVA_POSITION}};

    STarget target(0, 2);
    run(*source, 0, 2, target, shader.setup());
    EXPECT_EQ(target.get<core::vector3d<float>>(EVA_POSITION, 0), core::vector3d<float>(15.0f, -15.0f, 5.0f));

    STarget placed(0, 2);
    const core::CMatrix4<float> world = someWorld();
    run(*source, 0, 2, placed, shader.setup(world));
    for (int v = 0; v < 2; ++v)
    {
        // Dequantising comes before the matrix. Vertex 0 is (15, -15, 5) at first and then (40,
        // 27, 9.5); the other order would scale the translation as well.
        const glm::vec3 real(q[v][0] * 0.01f + 5.0f, q[v][1] * 0.01f + 5.0f, q[v][2] * 0.01f + 5.0f);
        const glm::vec3 expected = reference(world, real, 1.0f);
        const auto got = placed.get<core::vector3d<float>>(EVA_POSITION, v);
        EXPECT_NEAR(got.x, expected.x, 1e-4f);
        EXPECT_NEAR(got.y, expected.y, 1e-4f);
        EXPECT_NEAR(got.z, expected.z, 1e-4f);
    }

    // Without the quantised mark the shorts are taken as they are.
    source->Flags &= ~CVertexStreams::EVSF_QUANTIZED_POSITION;
    STarget raw(0, 2);
    run(*source, 0, 2, raw, shader.setup());
    EXPECT_EQ(raw.get<core::vector3d<float>>(EVA_POSITION, 1), core::vector3d<float>(-7.0f, 300.0f, 12.0f));
}

TEST(VertexOverrideTest, DirectionsAreScaledToUnitsAndTurnedButNotMoved)
{
    struct SCase
    {
        E_VERTEX_ATTRIBUTE attribute;
        E_VERTEX_ATTRIBUTE_VALUE_TYPE type;
        std::vector<std::uint8_t> bytes;
    };
    // The largest short and the largest signed byte both stand for 1.0, so all three inputs
    // describe the same unit vector and must give the same result.
    const std::int16_t shortUp[3] = {0, 32767, 0};
    const std::int8_t byteUp[3] = {0, 127, 0};
    const float floatUp[3] = {0.0f, 1.0f, 0.0f};
    auto bytesOf = [](const void* p, std::size_t n)
    {
        const auto* b = static_cast<const std::uint8_t*>(p);
        return std::vector<std::uint8_t>(b, b + n);
    };
    const SCase cases[] = {{EVA_NORMAL, EVAVT_SHORT, bytesOf(shortUp, 6)},
                           {EVA_TANGENT0, EVAVT_BYTE, bytesOf(byteUp, 3)},
                           {EVA_BINORMAL3, EVAVT_FLOAT, bytesOf(floatUp, 12)}};
    const core::CMatrix4<float> world = someWorld();
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.attribute);
        auto source = CVertexStreams::allocate(getAttributeBit(c.attribute));
        fillStream(*source, c.attribute, c.type, 3, c.bytes.data(), 1);
        const SShader shader{{c.attribute}};

        STarget plain(getAttributeBit(c.attribute), 1);
        run(*source, 0, 1, plain, shader.setup());
        // Exact equality is asked for: 32767 and 127 have to come out as 1.0 and not merely close
        // to it.
        EXPECT_EQ(plain.get<core::vector3d<float>>(c.attribute, 0), core::vector3d<float>(0.0f, 1.0f, 0.0f));

        // The rotation part only, and the length the matrix gives is kept.
        STarget turned(getAttributeBit(c.attribute), 1);
        run(*source, 0, 1, turned, shader.setup(world));
        // The vector (0, 1, 0) becomes (-2, 0, 0). Its length of 2 shows that nothing normalises
        // it, and the missing (10, -3, 7) that it was not moved.
        const glm::vec3 expected = reference(world, glm::vec3(0.0f, 1.0f, 0.0f), 0.0f);
        const auto got = turned.get<core::vector3d<float>>(c.attribute, 0);
        EXPECT_NEAR(got.x, expected.x, 1e-5f);
        EXPECT_NEAR(got.y, expected.y, 1e-5f);
        EXPECT_NEAR(got.z, expected.z, 1e-5f);
        EXPECT_NEAR(got.getLength(), 2.0f, 1e-5f);
    }
}

TEST(VertexOverrideTest, IdentityCopiesFloatsBitForBit)
{
    const std::uint32_t mask =
        getAttributeBit(EVA_TEXCOORD0) | getAttributeBit(EVA_NORMAL) | getAttributeBit(EVA_COLOR0);
    auto source = CVertexStreams::allocate(mask);
    // Negative zero and values too small for a normal float, such as 1e-40, reveal arithmetic on
    // the way: adding +0 to -0 gives +0, and a processor set to flush tiny values would turn them
    // into 0.
    const float positions[2][3] = {{-0.0f, 1e-40f, 3.14159265f}, {1e30f, -2.5f, 0.1f}};
    const float normals[2][3] = {{0.1f, 0.2f, 0.3f}, {-0.0f, 7e-39f, 1.0f}};
    const float uvs[2][2] = {{0.333333f, -0.0f}, {1e-38f, 2.0f}};
    const std::uint8_t colors[2][4] = {{1, 2, 3, 4}, {250, 251, 252, 253}};
    fillStream(*source, EVA_POSITION, EVAVT_FLOAT, 3, positions, 2);
    fillStream(*source, EVA_NORMAL, EVAVT_FLOAT, 3, normals, 2);
    fillStream(*source, EVA_TEXCOORD0, EVAVT_FLOAT, 2, uvs, 2);
    fillStream(*source, EVA_COLOR0, EVAVT_UBYTE, 4, colors, 2);
    const SShader shader{{EVA_POSITION, EVA_NORMAL, EVA_TEXCOORD0, EVA_COLOR0}};

    STarget target(mask, 2);
    run(*source, 0, 2, target, shader.setup());
    for (int v = 0; v < 2; ++v)
    {
        const auto p = target.get<core::vector3d<float>>(EVA_POSITION, v);
        const auto n = target.get<core::vector3d<float>>(EVA_NORMAL, v);
        const auto t = target.get<core::vector2d<float>>(EVA_TEXCOORD0, v);
        const auto c = target.get<std::uint32_t>(EVA_COLOR0, v);
        // Compared as bytes because == treats -0 and +0 as equal and would miss that change.
        EXPECT_EQ(std::memcmp(&p, positions[v], 12), 0) << v;
        EXPECT_EQ(std::memcmp(&n, normals[v], 12), 0) << v;
        EXPECT_EQ(std::memcmp(&t, uvs[v], 8), 0) << v;
        EXPECT_EQ(std::memcmp(&c, colors[v], 4), 0) << v;
    }
}

TEST(VertexOverrideTest, TextureCoordinatesAreDequantisedPerSet)
{
    const std::uint32_t mask = getAttributeBit(EVA_TEXCOORD0) | getAttributeBit(EVA_TEXCOORD1);
    auto source = CVertexStreams::allocate(mask);
    const std::int16_t uv[2] = {100, -40};
    fillStream(*source, EVA_TEXCOORD0, EVAVT_SHORT, 2, uv, 1);
    fillStream(*source, EVA_TEXCOORD1, EVAVT_SHORT, 2, uv, 1);
    // Set 1 is quantised, set 0 is not.
    source->Flags |= CVertexStreams::getQuantizedFlag(EVA_TEXCOORD1);
    // Entry 2 belongs to texture coordinate set 1. The result is 100 * 0.5 + 1 = 51 and -40 * 0.25
    // + 2 = -8; the third values have no component to act on.
    source->getScaleOffsets()[2] = {{0.5f, 0.25f, 9.0f}, {1.0f, 2.0f, 9.0f}};
    // Set 1 is listed before set 0, so scales and targets must be found by attribute and not by
    // position in the list.
    const SShader shader{{EVA_TEXCOORD1, EVA_TEXCOORD0}};

    STarget target(mask, 1);
    run(*source, 0, 1, target, shader.setup());
    EXPECT_EQ(target.get<core::vector2d<float>>(EVA_TEXCOORD0, 0), core::vector2d<float>(100.0f, -40.0f));
    EXPECT_EQ(target.get<core::vector2d<float>>(EVA_TEXCOORD1, 0), core::vector2d<float>(51.0f, -8.0f));
}

TEST(VertexOverrideTest, MissingAttributesGetDefaults)
{
    // The source has positions and nothing else, so the other four attributes have to be made up
    // for each of the three vertices.
    auto source = CVertexStreams::allocate(0);
    const float positions[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    fillStream(*source, EVA_POSITION, EVAVT_FLOAT, 3, positions, 3);
    const std::uint32_t mask = getAttributeBit(EVA_NORMAL) | getAttributeBit(EVA_TEXCOORD0) |
                               getAttributeBit(EVA_COLOR0) | getAttributeBit(EVA_TANGENT1);
    const SShader shader{{EVA_POSITION, EVA_NORMAL, EVA_TEXCOORD0, EVA_COLOR0, EVA_TANGENT1}};

    for (const SColor fill : {SColor(255, 255, 255, 255), SColor(10, 20, 30, 40)})
    {
        STarget target(mask, 3);
        // The matrix is deliberately not the identity. A default normal stays (0, 1, 0), where
        // turning it would give (-2, 0, 0), so defaults are written after or outside the
        // transform.
        SVertexStreamOverrideSetup setup = shader.setup(someWorld());
        // A second colour besides white shows that the fill comes from the setup and is not fixed.
        setup.FillColor = fill;
        run(*source, 0, 3, target, setup);
        for (int v = 0; v < 3; ++v)
        {
            EXPECT_EQ(target.get<core::vector3d<float>>(EVA_NORMAL, v), core::vector3d<float>(0, 1, 0));
            EXPECT_EQ(target.get<core::vector3d<float>>(EVA_TANGENT1, v), core::vector3d<float>(0, 1, 0));
            EXPECT_EQ(target.get<core::vector2d<float>>(EVA_TEXCOORD0, v), core::vector2d<float>(0, 0));
            EXPECT_EQ(target.get<SColor>(EVA_COLOR0, v), fill);
        }
    }
}

TEST(VertexOverrideTest, OnlyTheWantedAttributesAndVerticesAreWritten)
{
    const std::uint32_t mask =
        getAttributeBit(EVA_NORMAL) | getAttributeBit(EVA_SKIN_WEIGHTS) | getAttributeBit(EVA_TEXCOORD9);
    auto source = CVertexStreams::allocate(mask);
    float values[4][4] = {};
    float positions[4][3] = {};
    for (int v = 0; v < 4; ++v)
    {
        // The first component carries the vertex number, which lets the target show which source
        // vertex it received.
        values[v][0] = static_cast<float>(v);
        positions[v][0] = static_cast<float>(v);
    }
    fillStream(*source, EVA_POSITION, EVAVT_FLOAT, 3, positions, 4);
    fillStream(*source, EVA_NORMAL, EVAVT_FLOAT, 3, values, 4);
    fillStream(*source, EVA_SKIN_WEIGHTS, EVAVT_FLOAT, 4, values, 4);
    fillStream(*source, EVA_TEXCOORD9, EVAVT_FLOAT, 2, values, 4);
    // Skin weights and texture coordinate 9 are present in source, target and shader and are not
    // masked out, yet the checks below expect them to stay unwritten.
    const SShader shader{{EVA_POSITION, EVA_NORMAL, EVA_SKIN_WEIGHTS, EVA_TEXCOORD9}};

    STarget target(mask, 8);
    // Vertices 1 to 3 go to 5 to 7; normals are masked out by the caller.
    run(*source, 1, 4, target, shader.setup(), 5, ~getAttributeBit(EVA_NORMAL));
    const std::uint8_t untouched[4] = {0xAB, 0xAB, 0xAB, 0xAB};
    for (std::uint32_t v = 0; v < 8; ++v)
    {
        const auto p = target.get<core::vector3d<float>>(EVA_POSITION, v);
        if (v >= 5)
        {
            // Target vertex 5 receives source vertex 1, so the number found is v - 4.
            EXPECT_EQ(p.x, static_cast<float>(v - 4));
        }
        else
        {
            EXPECT_EQ(std::memcmp(&p, untouched, 4), 0) << v;
        }
        const auto n = target.get<std::uint32_t>(EVA_NORMAL, v);
        const auto w = target.get<std::uint32_t>(EVA_SKIN_WEIGHTS, v);
        const auto t = target.get<std::uint32_t>(EVA_TEXCOORD9, v);
        EXPECT_EQ(std::memcmp(&n, untouched, 4), 0);
        EXPECT_EQ(std::memcmp(&w, untouched, 4), 0);
        EXPECT_EQ(std::memcmp(&t, untouched, 4), 0);
    }
    for (const SVertexStream* s = target.streams->getStreams(); s != target.streams->getStreamsEnd(); ++s)
    {
        // Checked for each target stream, including those that were not written: a mapping left
        // open would get in the way of later use.
        EXPECT_EQ(s->Buffer->getMappingCount(), 0);
    }

    // An empty range writes nothing and leaves nothing mapped.
    STarget empty(mask, 8);
    run(*source, 2, 2, empty, shader.setup());
    const auto p = empty.get<std::uint32_t>(EVA_POSITION, 0);
    EXPECT_EQ(std::memcmp(&p, untouched, 4), 0);
    EXPECT_EQ(empty.streams->getStream(EVA_POSITION)->Buffer->getMappingCount(), 0);
    // The source buffer is mapped for reading in other runs, so it is checked along with the
    // target.
    EXPECT_EQ(source->getStream(EVA_POSITION)->Buffer->getMappingCount(), 0);
}

TEST(VertexOverrideTest, RangesBeyondTheBuffersAreRefused)
{
    auto source = CVertexStreams::allocate(0);
    const float positions[2][3] = {{1, 2, 3}, {4, 5, 6}};
    fillStream(*source, EVA_POSITION, EVAVT_FLOAT, 3, positions, 2);
    const SShader shader{{EVA_POSITION}};

    travik::test::CLogCatcher log;
    STarget small(0, 2);
    // Source vertices 0 to 4 do not exist, nor do target vertices 1 to 2.
    run(*source, 0, 5, small, shader.setup());
    run(*source, 0, 2, small, shader.setup(), 1);
    // One entry for each refused call: the first fails on the source range, the second on the
    // target range.
    EXPECT_EQ(log.entries.size(), 2u);
    const auto p = small.get<std::uint32_t>(EVA_POSITION, 0);
    // Vertex 0 was within both buffers in the first call and is still untouched, so the ranges are
    // checked before anything is written and no partial result is left.
    EXPECT_EQ(p, 0xABABABABu);
}

} // namespace
} // namespace travik::video
