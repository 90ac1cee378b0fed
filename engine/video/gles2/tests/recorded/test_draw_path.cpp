// The GL calls of a draw: pass by pass program changes, vertex arrays from
// the streams and the attribute map, constant values for attributes without
// data, and the emulated quads and line and point modes.
#include "engine/io/attributes/CAttributes.h"
#include "engine/video/CVertexAttributeMap.h"
#include "engine/video/gles2/tests/recorded/DrawFixture.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

namespace travik::video::test
{
namespace
{

namespace gl = ::travik::test::gl;
using Lines = std::vector<std::string>;

constexpr std::uint32_t PositionBit = 1u << EVA_POSITION;
constexpr std::uint32_t ColorBit = 1u << EVA_COLOR0;

class DrawPath : public ::testing::Test
{
protected:
    void SetUp() override
    {
        driver = startDriver();
        ASSERT_NE(driver, nullptr);
        use({positionShader});
        gl::clearCalls();
    }

    // The driver holds no reference on its current material: the test does.
    boost::intrusive_ptr<CMaterial> use(const std::vector<ShaderPtr>& passes)
    {
        materials.push_back(materialOf(passes));
        driver->setMaterial(materials.back(), 0, nullptr);
        return materials.back();
    }

    std::size_t drawCalls() const { return gl::count("glDrawArrays") + gl::count("glDrawElements"); }

    std::vector<boost::intrusive_ptr<CMaterial>> materials;
    boost::intrusive_ptr<CCountingDriver> driver;
    ShaderPtr positionShader = new CAttributeShader({{EVA_POSITION, 0}});
};

TEST_F(DrawPath, PassesDrawTheGeometryEachAndChangeProgramOnlyForAnotherShader)
{
    const ShaderPtr other = new CAttributeShader({{EVA_POSITION, 0}});
    const auto streams = streamsOf(*driver, PositionBit, 3);
    struct SCase
    {
        const char* name;
        std::vector<ShaderPtr> passes;
        std::size_t programChanges;
    };
    for (const SCase& c : {SCase{"same shader", {positionShader, positionShader}, 0},
                           SCase{"two shaders", {positionShader, other}, 1}})
    {
        use(c.passes);
        gl::clearCalls();
        driver->draw(*streams, unindexed(EPT_TRIANGLES, 3), nullptr, nullptr);
        EXPECT_EQ(gl::count("glDrawArrays"), 2u) << c.name;
        EXPECT_EQ(gl::count("glUseProgram"), c.programChanges) << c.name;
        use({positionShader});
    }
}

// Setting a two-pass material again must bring back the first pass's
// program: the last draw left the second pass's in use.
TEST_F(DrawPath, SettingATwoPassMaterialAgainRestoresTheFirstProgram)
{
    const ShaderPtr second = new CAttributeShader({{EVA_POSITION, 0}});
    const auto material = use({positionShader, second});
    const auto streams = streamsOf(*driver, PositionBit, 3);
    driver->draw(*streams, unindexed(EPT_TRIANGLES, 3), nullptr, nullptr);
    gl::clearCalls();
    driver->setMaterial(material, 0, nullptr);
    driver->draw(*streams, unindexed(EPT_TRIANGLES, 3), nullptr, nullptr);
    EXPECT_EQ(gl::count("glUseProgram"), 2u);
    EXPECT_EQ(gl::count("glDrawArrays"), 2u);
}

TEST_F(DrawPath, AColourTheStreamsLackIsConstantWhiteWithItsArrayOff)
{
    use({new CAttributeShader({{EVA_POSITION, 0}, {EVA_COLOR0, 1}})});
    const auto streams = streamsOf(*driver, PositionBit, 3);
    gl::clearCalls();
    driver->draw(*streams, unindexed(EPT_TRIANGLES, 3), nullptr, nullptr);
    EXPECT_EQ(gl::callsOf("glVertexAttrib4f"), Lines{"glVertexAttrib4f(1, 1, 1, 1, 1)"});
    EXPECT_EQ(gl::callsOf("glEnableVertexAttribArray"), Lines{"glEnableVertexAttribArray(0)"});
    EXPECT_EQ(gl::count("glVertexAttribPointer"), 1u);
    EXPECT_EQ(gl::count("glDisableVertexAttribArray"), 0u);

    // The next draw with colours switches location 1 on, nothing else.
    const auto coloured = streamsOf(*driver, PositionBit | ColorBit, 3);
    gl::clearCalls();
    driver->draw(*coloured, unindexed(EPT_TRIANGLES, 3), nullptr, nullptr);
    EXPECT_EQ(gl::callsOf("glEnableVertexAttribArray"), Lines{"glEnableVertexAttribArray(1)"});
    EXPECT_EQ(gl::count("glVertexAttrib4f"), 0u);
}

// An attribute map may name a stream the set does not have (255, or one
// past the last): the attribute gets its constant value, and no stream
// past the set is read.
TEST_F(DrawPath, MapEntriesOutsideTheStreamSetGiveConstantValues)
{
    const auto material = use({new CAttributeShader({{EVA_POSITION, 0}, {EVA_NORMAL, 2}})});
    const auto streams = streamsOf(*driver, PositionBit, 3);
    for (const std::uint8_t entry : {std::uint8_t{255}, std::uint8_t{1}})
    {
        std::uint8_t indices[EVA_COUNT];
        std::fill(std::begin(indices), std::end(indices), CVertexAttributeMap::NoStream);
        indices[EVA_POSITION] = 0;
        indices[EVA_NORMAL] = entry;
        const boost::intrusive_ptr<CVertexAttributeMap> map(new CVertexAttributeMap(indices));
        driver->setMaterial(material, 0, &map);
        // Each case starts from vertex arrays the driver does not know.
        driver->restoreRenderState();
        gl::clearCalls();
        driver->draw(*streams, unindexed(EPT_TRIANGLES, 3), nullptr, nullptr);
        EXPECT_EQ(gl::callsOf("glVertexAttrib4f"), Lines{"glVertexAttrib4f(2, 0, 0, 1, 1)"}) << int(entry);
        EXPECT_EQ(gl::count("glVertexAttribPointer"), 1u) << int(entry);
        driver->setMaterial(nullptr, 0, nullptr);
    }
}

TEST_F(DrawPath, IntegerColoursAreNormalisedButBoneIndicesAndPositionsAreNot)
{
    use({new CAttributeShader({{EVA_POSITION, 0}, {EVA_COLOR0, 1}, {EVA_SKIN_INDICES, 2}})});
    const auto streams = streamsOf(*driver, PositionBit | ColorBit | 1u << EVA_SKIN_INDICES, 3);
    for (SVertexStream* s = streams->getStreams(); s != streams->getStreamsEnd(); ++s)
    {
        s->ValueType = EVAVT_UBYTE;
        s->ComponentCount = 4;
    }
    gl::clearCalls();
    driver->draw(*streams, unindexed(EPT_TRIANGLES, 3), nullptr, nullptr);
    const Lines pointers = gl::callsOf("glVertexAttribPointer");
    ASSERT_EQ(pointers.size(), 3u);
    EXPECT_EQ(pointers[0].substr(0, 36), "glVertexAttribPointer(0, 4, 0x1401, ");
    EXPECT_EQ(pointers[0][36], '0') << "position";
    EXPECT_EQ(pointers[1][36], '1') << "colour";
    EXPECT_EQ(pointers[2][36], '0') << "bone indices";
}

struct SDrawCase
{
    const char* name;
    E_POLYGON_MODE mode;
    CPrimitiveStream (*primitives)(IVideoDriver&);
    Lines expected;
};

TEST_F(DrawPath, QuadsAndPolygonModesAreEmulated)
{
    const SDrawCase cases[] = {
        {"line mode, 6 triangle indices: two outlines",
         EPM_LINE,
         [](IVideoDriver& d) {
             return indexed(d, EPT_TRIANGLES, {0, 1, 2, 2, 1, 3});
         },
         {"glDrawElements(0x0002, 3, 0x1403, null)", "glDrawElements(0x0002, 3, 0x1403, data)"}},
        {"line mode, strip of 5: an outline per triangle, none past the end",
         EPM_LINE,
         [](IVideoDriver& d) {
             return indexed(d, EPT_TRIANGLE_STRIP, {0, 1, 2, 3, 4});
         },
         {"glDrawElements(0x0002, 3, 0x1403, null)", "glDrawElements(0x0002, 3, 0x1403, data)",
          "glDrawElements(0x0002, 3, 0x1403, data)"}},
        {"line mode, lines stay lines",
         EPM_LINE,
         [](IVideoDriver&) { return unindexed(EPT_LINES, 4, 2); },
         {"glDrawArrays(0x0001, 2, 4)"}},
        {"line mode, unindexed quads of 9 vertices",
         EPM_LINE,
         [](IVideoDriver&) { return unindexed(EPT_QUADS, 9, 1); },
         {"glDrawArrays(0x0002, 1, 4)", "glDrawArrays(0x0002, 5, 4)"}},
        {"point mode, all indices as points",
         EPM_POINT,
         [](IVideoDriver& d) {
             return indexed(d, EPT_TRIANGLES, {0, 1, 2, 2, 1, 3});
         },
         {"glDrawElements(0x0000, 6, 0x1403, null)"}},
        {"point mode, unindexed",
         EPM_POINT,
         [](IVideoDriver&) { return unindexed(EPT_TRIANGLE_FAN, 5, 3); },
         {"glDrawArrays(0x0000, 3, 5)"}},
        {"unindexed quads of 10 vertices: 2 quads, 12 indices",
         EPM_FILL,
         [](IVideoDriver&) { return unindexed(EPT_QUADS, 10); },
         {"glDrawElements(0x0004, 12, 0x1403, data)"}},
        {"unindexed quad strip of 7 vertices: a triangle strip of 6",
         EPM_FILL,
         [](IVideoDriver&) { return unindexed(EPT_QUAD_STRIP, 7, 2); },
         {"glDrawArrays(0x0005, 2, 6)"}},
        {"unindexed quad strip of 3 vertices: nothing",
         EPM_FILL,
         [](IVideoDriver&) { return unindexed(EPT_QUAD_STRIP, 3); },
         {}},
        {"indexed quad strip: a triangle strip",
         EPM_FILL,
         [](IVideoDriver& d) {
             return indexed(d, EPT_QUAD_STRIP, {0, 1, 2, 3, 4, 5});
         },
         {"glDrawElements(0x0005, 6, 0x1403, null)"}},
        {"indexed quads: a strip of 4 per quad",
         EPM_FILL,
         [](IVideoDriver& d) {
             return indexed(d, EPT_QUADS, {0, 1, 3, 2, 4, 5, 7, 6});
         },
         {"glDrawElements(0x0005, 4, 0x1403, null)", "glDrawElements(0x0005, 4, 0x1403, data)"}},
    };
    const auto streams = streamsOf(*driver, PositionBit, 16);
    for (const SDrawCase& c : cases)
    {
        driver->setPolygonModeFront(c.mode);
        const CPrimitiveStream primitives = c.primitives(*driver);
        gl::clearCalls();
        driver->draw(*streams, primitives, nullptr, nullptr);
        Lines draws;
        for (const std::string& line : gl::calls())
        {
            if (line.rfind("glDraw", 0) == 0)
                draws.push_back(line);
        }
        EXPECT_EQ(draws, c.expected) << c.name;
    }
}

TEST_F(DrawPath, UnindexedQuadIndicesAreTheTwoTrianglesOfEachQuad)
{
    // Quads from vertex 4 on: 4 5 7, 7 5 6 and 8 9 11, 11 9 10, read from
    // client memory even after an indexed draw left an index buffer bound.
    const auto streams = streamsOf(*driver, PositionBit, 16);
    const CPrimitiveStream triangle = indexed(*driver, EPT_TRIANGLES, {0, 1, 2});
    driver->draw(*streams, triangle, nullptr, nullptr);
    gl::clearCalls();
    driver->draw(*streams, unindexed(EPT_QUADS, 8, 4), nullptr, nullptr);
    EXPECT_EQ(gl::callsOf("glDrawElements"), Lines{"glDrawElements(0x0004, 12, 0x1403, data)"});
    EXPECT_EQ(gl::callsOf("glBindBuffer"), Lines{"glBindBuffer(0x8893, 0)"});
}

TEST_F(DrawPath, ClientOnlyIndicesAreDrawnFromClientMemoryWithNoIndexBufferBound)
{
    const auto streams = streamsOf(*driver, PositionBit, 4);
    const CPrimitiveStream gpu = indexed(*driver, EPT_TRIANGLES, {0, 1, 2});
    driver->draw(*streams, gpu, nullptr, nullptr);
    gl::clearCalls();
    const CPrimitiveStream client = indexed(*driver, EPT_TRIANGLES, {0, 1, 2}, EBU_CLIENT_ONLY);
    driver->draw(*streams, client, nullptr, nullptr);
    EXPECT_EQ(gl::callsOf("glBindBuffer"), Lines{"glBindBuffer(0x8893, 0)"});
    EXPECT_EQ(gl::callsOf("glDrawElements"), Lines{"glDrawElements(0x0004, 3, 0x1403, data)"});
    EXPECT_EQ(gl::count("glBufferData"), 0u);
}

TEST_F(DrawPath, RepeatedDrawsSendOnlyTheDrawCallAndUploadBuffersOnce)
{
    const auto streams = streamsOf(*driver, PositionBit, 4);
    const CPrimitiveStream primitives = indexed(*driver, EPT_TRIANGLES, {0, 1, 2});
    driver->draw(*streams, primitives, nullptr, nullptr);
    EXPECT_EQ(gl::count("glBufferData"), 2u);
    gl::clearCalls();
    driver->draw(*streams, primitives, nullptr, nullptr);
    EXPECT_EQ(gl::calls(), (Lines{"glDrawElements(0x0004, 3, 0x1403, null)"}));
    EXPECT_EQ(driver->getStateFlags() & EVDSF_DRAWING, 0u);
}

// The vertex arrays GL holds are known between draws: a draw sends only
// the pointers, bindings, switches and constants that differ from the last.
TEST_F(DrawPath, DrawsSendOnlyTheVertexArrayStateThatChanged)
{
    use({new CAttributeShader({{EVA_POSITION, 0}, {EVA_COLOR0, 1}})});
    // Buffer names in order of upload: 2 indices, 3 plain, 4 coloured.
    const CPrimitiveStream primitives = indexed(*driver, EPT_TRIANGLES, {0, 1, 2});
    const auto plain = streamsOf(*driver, PositionBit, 4);
    const auto coloured = streamsOf(*driver, PositionBit | ColorBit, 4);
    driver->draw(*plain, primitives, nullptr, nullptr);
    driver->draw(*coloured, primitives, nullptr, nullptr);
    const std::string draw = "glDrawElements(0x0004, 3, 0x1403, null)";
    struct SCase
    {
        const char* name;
        const CVertexStreams* streams;
        Lines calls;
    };
    // The constant colour is undefined once the colour array fed a draw.
    const SCase cases[] = {
        {"plain after coloured",
         plain.get(),
         {"glBindBuffer(0x8892, 3)", "glVertexAttribPointer(0, 3, 0x1406, 0, 12, null)",
          "glVertexAttrib4f(1, 1, 1, 1, 1)", "glDisableVertexAttribArray(1)", draw}},
        {"plain again", plain.get(), {draw}},
        {"coloured after plain",
         coloured.get(),
         // A disabled array keeps its pointer: the colours need no new one.
         {"glBindBuffer(0x8892, 4)", "glVertexAttribPointer(0, 3, 0x1406, 0, 16, null)",
          "glEnableVertexAttribArray(1)", draw}},
        {"coloured again", coloured.get(), {draw}},
    };
    for (const SCase& c : cases)
    {
        gl::clearCalls();
        driver->draw(*c.streams, primitives, nullptr, nullptr);
        EXPECT_EQ(gl::calls(), c.calls) << c.name;
    }
}

// GL forgets or changes vertex arrays behind the driver: a restored render
// state, a new context, a deleted buffer whose name GL hands out again.
TEST_F(DrawPath, LostOrDeletedVertexArraysAreSentAgain)
{
    const CPrimitiveStream primitives = indexed(*driver, EPT_TRIANGLES, {0, 1, 2});
    auto streams = streamsOf(*driver, PositionBit, 4);
    driver->draw(*streams, primitives, nullptr, nullptr);

    driver->restoreRenderState();
    gl::clearCalls();
    driver->draw(*streams, primitives, nullptr, nullptr);
    EXPECT_EQ(gl::count("glVertexAttribPointer"), 1u) << "after restoreRenderState";

    ASSERT_TRUE(driver->ReinitDriver());
    gl::clearCalls();
    driver->draw(*streams, primitives, nullptr, nullptr);
    EXPECT_EQ(gl::count("glVertexAttribPointer"), 1u) << "after ReinitDriver";
    EXPECT_EQ(gl::count("glDrawElements"), 1u);

    // The vertex buffer (name 3) goes and the next one gets its name: GL
    // has read buffer 0 since the deletion, so the pointer is set again.
    gl::reuseDeletedBufferNames(true);
    streams = nullptr;
    const auto replacement = streamsOf(*driver, PositionBit, 4);
    gl::clearCalls();
    driver->draw(*replacement, primitives, nullptr, nullptr);
    EXPECT_EQ(gl::callsOf("glBindBuffer"), Lines{"glBindBuffer(0x8892, 3)"});
    EXPECT_EQ(gl::callsOf("glVertexAttribPointer"), Lines{"glVertexAttribPointer(0, 3, 0x1406, 0, 12, null)"})
        << "after deletion";
}
// A draw that repeats the last one sends nothing but the draw call, yet
// whatever changed in between, in place and behind the same pointers, is
// sent: the arrays GL reads must be the ones the draw describes.
TEST_F(DrawPath, ARepeatedDrawStillSendsWhatChangedInPlace)
{
    const std::string draw = "glDrawElements(0x0004, 3, 0x1403, null)";
    const std::string position = "glVertexAttribPointer(0, 3, 0x1406, 0, 16, null)";
    const std::string colour = "glVertexAttribPointer(1, 4, 0x1401, 1, 16, data)";
    struct SScene
    {
        CCountingDriver& driver;
        CAttributeShader& shader;
        CVertexStreams& streams;
        boost::intrusive_ptr<CVertexAttributeMap>& map;
        const CPrimitiveStream& primitives;
        // Made before the draws: a map feeding position and colour from the
        // position stream, and the shader's inputs saved with the position
        // moved to location 2.
        const CVertexAttributeMap& fromPosition;
        io::CAttributes& movedInputs;
    };
    const std::string colourFromPosition = "glVertexAttribPointer(1, 3, 0x1406, 0, 16, null)";
    struct SCase
    {
        const char* name;
        std::function<void(SScene&)> change;
        Lines calls;
    };
    const SCase cases[] = {
        {"nothing", [](SScene&) {}, {draw}},
        // GL dropped the arrays with the object; a clean buffer under the old
        // name says nothing of it.
        {"buffer object made again under its name",
         [](SScene& scene)
         {
             gl::reuseDeletedBufferNames(true);
             IBuffer& buffer = *scene.streams.getStream(EVA_POSITION)->Buffer;
             buffer.unbindImpl();
             buffer.bindImpl(false);
             gl::clearCalls();
         },
         {position, colour, draw}},
        {"new contents",
         [](SScene& scene)
         {
             IBuffer& buffer = *scene.streams.getStream(EVA_POSITION)->Buffer;
             buffer.map(EBMA_WRITE);
             buffer.unmap();
         },
         {"glBufferData(0x8892, 48, data, 0x88E4)", draw}},
        {"vertex format", [](SScene& scene) { scene.streams.getStream(EVA_POSITION)->ComponentCount = 2; },
         {"glVertexAttribPointer(0, 2, 0x1406, 0, 16, null)", draw}},
        {"stride", [](SScene& scene) { scene.streams.getStream(EVA_COLOR0)->Stride = 32; },
         {"glVertexAttribPointer(1, 4, 0x1401, 1, 32, data)", draw}},
        {"offset", [](SScene& scene) { scene.streams.getStream(EVA_POSITION)->Offset = 4; },
         {"glVertexAttribPointer(0, 3, 0x1406, 0, 16, data)", draw}},
        {"program input moved", [](SScene& scene) { scene.shader.moveInput(0, 2); },
         {"glVertexAttribPointer(2, 3, 0x1406, 0, 16, null)", "glDisableVertexAttribArray(0)",
          "glEnableVertexAttribArray(2)", draw}},
        // The colour now comes from the position stream.
        {"map rewritten",
         [](SScene& scene)
         {
             const CVertexAttributeMap::SAttributePair pair{EVA_COLOR0, EVA_POSITION};
             scene.map->set(&scene.streams, 1, &pair, true);
         },
         {colourFromPosition, draw}},
        {"map assigned", [](SScene& scene) { *scene.map = scene.fromPosition; }, {colourFromPosition, draw}},
        // A map copied where the last one was looks the same by its address.
        {"map made anew in the old one's place",
         [](SScene& scene)
         {
             CVertexAttributeMap* const place = scene.map.get();
             place->~CVertexAttributeMap();
             new (place) CVertexAttributeMap(scene.fromPosition);
             intrusive_ptr_add_ref(place); // the reference scene.map still holds
         },
         {colourFromPosition, draw}},
        // A program's inputs read back from saved attributes, in place.
        {"program inputs deserialised", [](SScene& scene) { scene.shader.deserializeAttributes(&scene.movedInputs); },
         {"glVertexAttribPointer(2, 3, 0x1406, 0, 16, null)", "glDisableVertexAttribArray(0)",
          "glEnableVertexAttribArray(2)", draw}},
        {"new indices",
         [](SScene& scene)
         {
             scene.primitives.IndexBuffer->map(EBMA_WRITE);
             scene.primitives.IndexBuffer->unmap();
         },
         {"glBufferData(0x8893, 6, data, 0x88E4)", draw}},
    };
    const CPrimitiveStream primitives = indexed(*driver, EPT_TRIANGLES, {0, 1, 2});
    for (const SCase& c : cases)
    {
        gl::reuseDeletedBufferNames(false);
        const boost::intrusive_ptr<CAttributeShader> shader =
            new CAttributeShader({{EVA_POSITION, 0}, {EVA_COLOR0, 1}});
        const auto material = use({shader});
        const auto streams = streamsOf(*driver, PositionBit | ColorBit, 3);
        boost::intrusive_ptr<CVertexAttributeMap> map(new CVertexAttributeMap(streams));
        const CVertexAttributeMap::SAttributePair pairs[] = {{EVA_POSITION, EVA_POSITION},
                                                             {EVA_COLOR0, EVA_POSITION}};
        const CVertexAttributeMap fromPosition(streams, 2, pairs, true);
        io::CAttributes movedInputs;
        CAttributeShader({{EVA_POSITION, 2}, {EVA_COLOR0, 1}}).serializeAttributes(&movedInputs);
        driver->setMaterial(material, 0, &map);
        driver->draw(*streams, primitives, nullptr, nullptr);
        driver->draw(*streams, primitives, nullptr, nullptr);
        SScene scene{*driver, *shader, *streams, map, primitives, fromPosition, movedInputs};
        gl::clearCalls();
        c.change(scene);
        driver->draw(*streams, primitives, nullptr, nullptr);
        EXPECT_EQ(gl::calls(), c.calls) << c.name;
        driver->setMaterial(nullptr, 0, nullptr);
    }
    gl::reuseDeletedBufferNames(false);
}

// A repeated draw is matched by the fields it is given, not by the objects
// that hold them: primitives changed in place, another map put into the
// material's map array, the same streams in another stream set, materials
// taking turns; a polygon mode set through the driver is seen too.
TEST_F(DrawPath, ARepeatedDrawFollowsItsPrimitivesMapsAndOptions)
{
    const std::string draw = "glDrawElements(0x0004, 3, 0x1403, null)";
    const std::string colourFromPosition = "glVertexAttribPointer(1, 3, 0x1406, 0, 16, null)";
    struct SScene
    {
        CCountingDriver& driver;
        CPrimitiveStream& primitives;
        boost::intrusive_ptr<CVertexAttributeMap>& map;
        const boost::intrusive_ptr<CVertexAttributeMap>& fromPosition;
        boost::intrusive_ptr<CVertexStreams>& streams;
        const boost::intrusive_ptr<CMaterial>& otherMaterial;
    };
    struct SCase
    {
        const char* name;
        std::function<void(SScene&)> change;
        Lines calls;
    };
    const SCase cases[] = {
        {"index count", [](SScene& scene) { scene.primitives.IndexCount = 6; },
         {"glDrawElements(0x0004, 6, 0x1403, null)"}},
        {"primitive type", [](SScene& scene) { scene.primitives.PrimitiveType = EPT_TRIANGLE_STRIP; },
         {"glDrawElements(0x0005, 3, 0x1403, null)"}},
        {"index offset", [](SScene& scene) { scene.primitives.Offset = 6; },
         {"glDrawElements(0x0004, 3, 0x1403, data)"}},
        // Made before the draws: its making moved nothing since.
        {"another map in the array", [](SScene& scene) { scene.map = scene.fromPosition; },
         {colourFromPosition, draw}},
        // One triangle's outline.
        {"line mode", [](SScene& scene) { scene.driver.setPolygonModeFront(EPM_LINE); },
         {"glDrawElements(0x0002, 3, 0x1403, null)"}},
        {"the same streams in another set", [](SScene& scene) { scene.streams = scene.streams->clone(); }, {draw}},
        {"another material, then this one again",
         [](SScene& scene)
         {
             const boost::intrusive_ptr<CMaterial> current(scene.driver.getCurrentMaterial());
             scene.driver.setMaterial(scene.otherMaterial, 0, nullptr);
             scene.driver.draw(*scene.streams, scene.primitives, nullptr, nullptr);
             scene.driver.setMaterial(current, 0, &scene.map);
             gl::clearCalls();
         },
         {"glEnableVertexAttribArray(1)", "glDisableVertexAttribArray(2)", draw}},
    };
    const auto otherMaterial = use({new CAttributeShader({{EVA_POSITION, 0}, {EVA_COLOR0, 2}})});
    for (const SCase& c : cases)
    {
        CPrimitiveStream primitives = indexed(*driver, EPT_TRIANGLES, {0, 1, 2, 2, 1, 0});
        primitives.IndexCount = 3;
        const auto material = use({new CAttributeShader({{EVA_POSITION, 0}, {EVA_COLOR0, 1}})});
        auto streams = streamsOf(*driver, PositionBit | ColorBit, 3);
        boost::intrusive_ptr<CVertexAttributeMap> map(new CVertexAttributeMap(streams));
        const CVertexAttributeMap::SAttributePair pairs[] = {{EVA_POSITION, EVA_POSITION},
                                                             {EVA_COLOR0, EVA_POSITION}};
        const boost::intrusive_ptr<CVertexAttributeMap> fromPosition(new CVertexAttributeMap(streams, 2, pairs, true));
        driver->setMaterial(material, 0, &map);
        driver->draw(*streams, primitives, nullptr, nullptr);
        driver->draw(*streams, primitives, nullptr, nullptr);
        SScene scene{*driver, primitives, map, fromPosition, streams, otherMaterial};
        gl::clearCalls();
        c.change(scene);
        driver->draw(*streams, primitives, nullptr, nullptr);
        EXPECT_EQ(gl::calls(), c.calls) << c.name;
        driver->setPolygonModeFront(EPM_FILL);
        driver->setMaterial(nullptr, 0, nullptr);
    }
}

// Without a material map the streams name their own attributes: a stream
// that takes another attribute in place moves the data it feeds.
TEST_F(DrawPath, ARepeatedDrawWithoutAMapFollowsTheStreamsAttributes)
{
    use({new CAttributeShader({{EVA_POSITION, 0}, {EVA_NORMAL, 1}})});
    const CPrimitiveStream primitives = indexed(*driver, EPT_TRIANGLES, {0, 1, 2});
    const auto streams = streamsOf(*driver, PositionBit | ColorBit, 3);
    driver->draw(*streams, primitives, nullptr, nullptr);
    driver->draw(*streams, primitives, nullptr, nullptr);
    gl::clearCalls();
    streams->getStream(EVA_COLOR0)->Attribute = EVA_NORMAL;
    driver->draw(*streams, primitives, nullptr, nullptr);
    EXPECT_EQ(gl::calls(), (Lines{"glVertexAttribPointer(1, 4, 0x1401, 1, 16, data)",
                                  "glEnableVertexAttribArray(1)", "glDrawElements(0x0004, 3, 0x1403, null)"}));
}

// Materials taking turns: a program with the same inputs as the last one
// reads the arrays GL holds, one reading the colour elsewhere gets its own.
TEST_F(DrawPath, ProgramsTakingTurnsShareArraysOnlyForTheSameInputs)
{
    const ShaderPtr first = new CAttributeShader({{EVA_POSITION, 0}, {EVA_COLOR0, 1}});
    const ShaderPtr same = new CAttributeShader({{EVA_POSITION, 0}, {EVA_COLOR0, 1}});
    const ShaderPtr other = new CAttributeShader({{EVA_POSITION, 0}, {EVA_COLOR0, 2}});
    const auto firstMaterial = use({first});
    const auto sameMaterial = use({same});
    const auto otherMaterial = use({other});
    const auto streams = streamsOf(*driver, PositionBit | ColorBit, 3);
    const CPrimitiveStream primitives = indexed(*driver, EPT_TRIANGLES, {0, 1, 2});
    driver->setMaterial(firstMaterial, 0, nullptr);
    driver->draw(*streams, primitives, nullptr, nullptr);
    driver->draw(*streams, primitives, nullptr, nullptr);
    const auto arrayCalls = []
    {
        Lines found;
        for (const std::string& call : gl::calls())
        {
            if (call.find("VertexAttrib") != std::string::npos)
                found.push_back(call);
        }
        return found;
    };
    struct SCase
    {
        const char* name;
        const boost::intrusive_ptr<CMaterial>& material;
        Lines calls;
    };
    const SCase cases[] = {
        {"same inputs", sameMaterial, {}},
        {"first again", firstMaterial, {}},
        {"colour elsewhere",
         otherMaterial,
         {"glVertexAttribPointer(2, 4, 0x1401, 1, 16, data)", "glDisableVertexAttribArray(1)",
          "glEnableVertexAttribArray(2)"}},
        {"back to the first", firstMaterial, {"glEnableVertexAttribArray(1)", "glDisableVertexAttribArray(2)"}},
        {"same inputs after the other", sameMaterial, {}},
        {"colour elsewhere again", otherMaterial, {"glDisableVertexAttribArray(1)", "glEnableVertexAttribArray(2)"}},
    };
    for (const SCase& c : cases)
    {
        driver->setMaterial(c.material, 0, nullptr);
        gl::clearCalls();
        driver->draw(*streams, primitives, nullptr, nullptr);
        EXPECT_EQ(arrayCalls(), c.calls) << c.name;
        EXPECT_EQ(gl::count("glDrawElements"), 1u) << c.name;
    }
}

// A program reading the world matrix (location 5) and the clock (location 6).
class CWorldShader : public CAttributeShader
{
public:
    CWorldShader() : CAttributeShader({{EVA_POSITION, 0}})
    {
        m_defs[0].Type = ESPT_MODEL_MATRIX;
        m_defs[0].ValueType = ESPVT_FLOAT4X4;
        m_defs[0].Offset = 5;
        m_defs[1].Type = ESPT_TIME;
        m_defs[1].ValueType = ESPVT_FLOAT;
        m_defs[1].Offset = 6;
        setParameterDefs(ESS_STAGE0, m_defs, 2, 2);
    }

private:
    SShaderParameterDef m_defs[2];
};

// Computed uniforms reach a program again only when their inputs changed
// since it last had them, or its uniforms were lost with the context; the
// clock is sent on every draw.
TEST_F(DrawPath, ComputedUniformsAreSentOnlyWhenTheirInputsChanged)
{
    const ShaderPtr world = new CWorldShader;
    const ShaderPtr other = new CWorldShader;
    const auto first = use({world});
    const auto second = use({other});
    const auto streams = streamsOf(*driver, PositionBit, 3);
    core::CMatrix4<float> moved;
    moved.setTranslation({1, 2, 3});
    struct SCase
    {
        const char* name;
        std::function<void()> before;
        std::size_t matrices;
    };
    const SCase cases[] = {
        {"first draw", [&] { driver->setMaterial(first, 0, nullptr); }, 1},
        {"same again", [] {}, 0},
        {"new world matrix", [&] { driver->setTransform(ETS_WORLD, moved); }, 1},
        {"another program", [&] { driver->setMaterial(second, 0, nullptr); }, 1},
        {"back to the first, world unchanged since", [&] { driver->setMaterial(first, 0, nullptr); }, 0},
        {"new context", [&] { ASSERT_TRUE(driver->ReinitDriver()); }, 1},
    };
    for (const SCase& c : cases)
    {
        c.before();
        gl::clearCalls();
        driver->draw(*streams, unindexed(EPT_TRIANGLES, 3), nullptr, nullptr);
        EXPECT_EQ(gl::count("glUniformMatrix4fv"), c.matrices) << c.name;
        EXPECT_EQ(gl::count("glUniform1f"), 1u) << c.name;
    }
}

// A program reading the viewport size (location 7) and the point size
// (location 8) beside its world matrix.
class CViewportShader : public CAttributeShader
{
public:
    CViewportShader() : CAttributeShader({{EVA_POSITION, 0}})
    {
        m_defs[0].Type = ESPT_MODEL_MATRIX;
        m_defs[0].ValueType = ESPVT_FLOAT4X4;
        m_defs[0].Offset = 5;
        m_defs[1].Type = ESPT_VIEWPORT_DIMENSIONS;
        m_defs[1].ValueType = ESPVT_FLOAT2;
        m_defs[1].Offset = 7;
        m_defs[2].Type = ESPT_POINT_SIZE;
        m_defs[2].ValueType = ESPVT_FLOAT;
        m_defs[2].Offset = 8;
        setParameterDefs(ESS_STAGE0, m_defs, 3, 3);
    }

private:
    SShaderParameterDef m_defs[3];
};

// Programs that do not read the viewport or the point size do not look at
// them; a viewport change made while only such programs draw still reaches
// a program that reads it, and so does a new point size.
TEST_F(DrawPath, ViewportAndPointSizeChangesReachTheProgramsThatReadThem)
{
    const ShaderPtr reader = new CViewportShader;
    const ShaderPtr plain = new CWorldShader;
    const auto readsViewport = use({reader});
    const auto readsMatrices = use({plain});
    const auto streams = streamsOf(*driver, PositionBit, 3);
    IRenderTarget& screen = *driver->getScreenFramebuffer();
    struct SCase
    {
        const char* name;
        std::function<void()> before;
        std::size_t sizes;
        std::size_t pointSizes;
    };
    const SCase cases[] = {
        {"first draw", [&] { driver->setMaterial(readsViewport, 0, nullptr); }, 1, 1},
        {"same again", [] {}, 0, 0},
        {"viewport changed under the other program",
         [&]
         {
             driver->setMaterial(readsMatrices, 0, nullptr);
             driver->draw(*streams, unindexed(EPT_TRIANGLES, 3), nullptr, nullptr);
             screen.setViewport({0, 0, 40, 30});
             driver->draw(*streams, unindexed(EPT_TRIANGLES, 3), nullptr, nullptr);
             driver->setMaterial(readsViewport, 0, nullptr);
         },
         1, 1},
        {"unchanged since", [] {}, 0, 0},
        // The material's render state sets the point size: changed here
        // with the reader current.
        {"point size changed", [&] { driver->setPointSize(4.0f); }, 1, 1},
    };
    for (const SCase& c : cases)
    {
        c.before();
        gl::clearCalls();
        driver->draw(*streams, unindexed(EPT_TRIANGLES, 3), nullptr, nullptr);
        EXPECT_EQ(gl::count("glUniform2fv"), c.sizes) << c.name;
        EXPECT_EQ(gl::count("glUniform1f"), c.pointSizes) << c.name;
    }
    EXPECT_EQ(gl::callsOf("glUniform1f"), Lines{"glUniform1f(8, 4)"});
}

TEST_F(DrawPath, AMaterialWithoutPassesDrawsNothing)
{
    use({});
    const auto streams = streamsOf(*driver, PositionBit, 3);
    gl::clearCalls();
    driver->draw(*streams, unindexed(EPT_TRIANGLES, 3), nullptr, nullptr);
    EXPECT_EQ(drawCalls(), 0u);
}

} // namespace
} // namespace travik::video::test
