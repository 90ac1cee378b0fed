// A small scene drawn through the GL driver on Mesa and compared with a
// reviewed reference picture (data/draw_scene.png, 64 x 64, dark blue
// background):
// - bottom left: a quad of unindexed "Quads" vertices, corners red (bottom
//   left), green (bottom right), blue (top right) and yellow (top left);
// - top right: an indexed textured quad (2 x 2 texels: red, green / blue,
//   white), moved there by the world transform and lit by the shader's
//   light from its per-vertex normals: full brightness on the left edge,
//   darker towards the right;
// - bottom right: a triangle whose streams have no colours: drawn white;
// - top left: a green triangle outline drawn in line polygon mode;
// - drawn in the 2D pass over them: the same 2 x 2 texture as an 8-pixel
//   square in the centre, and along the top edge a 3-pixel bar running from
//   yellow on the left to magenta on the right.
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/gles2/CGLSLShader.h"
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "engine/video/gles2/tests/test_glsl_support.h"
#include "engine/video/material/CGLSLShaderManager.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/testing/TestPaths.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace travik::video
{
namespace
{

// The pixel positions and rectangles in the tests below assume 64 pixels: a clip coordinate c
// falls on pixel (c + 1) * 32. Another size needs new positions and a new reference picture.
constexpr int SceneSize = 64;

constexpr const char* ColorVertex = "attribute highp vec4 Vertex;\n"
                                    "attribute mediump vec4 Color0;\n"
                                    "uniform highp mat4 WorldViewProjectionMatrix;\n"
                                    "varying mediump vec4 v_color;\n"
                                    "void main(void)\n"
                                    "{\n"
                                    "    v_color = Color0;\n"
                                    "    gl_Position = WorldViewProjectionMatrix * Vertex;\n"
                                    "}\n";
// Also paired with the tinted-texture vertex shader for the 2D bar and the plain square, so
// v_color must remain a vec4 that both vertex shaders write.
constexpr const char* ColorFragment = "varying mediump vec4 v_color;\n"
                                      "void main(void) { gl_FragColor = v_color; }\n";
// The light is the z part of the unit normal, cut off at 0. The normal is not turned by the world
// matrix, which is enough while the worlds used with this shader only translate.
constexpr const char* LitVertex = "attribute highp vec4 Vertex;\n"
                                  "attribute mediump vec3 Normal;\n"
                                  "attribute mediump vec2 TexCoord0;\n"
                                  "uniform highp mat4 WorldViewProjectionMatrix;\n"
                                  "varying mediump vec2 v_uv;\n"
                                  "varying mediump float v_light;\n"
                                  "void main(void)\n"
                                  "{\n"
                                  "    v_uv = TexCoord0;\n"
                                  "    v_light = max(dot(normalize(Normal), vec3(0.0, 0.0, 1.0)), 0.0);\n"
                                  "    gl_Position = WorldViewProjectionMatrix * Vertex;\n"
                                  "}\n";
// The light scales only the colour; alpha is fixed at 1.0, so the darker side of the quad stays
// opaque.
constexpr const char* LitFragment = "uniform sampler2D Texture0;\n"
                                    "varying mediump vec2 v_uv;\n"
                                    "varying mediump float v_light;\n"
                                    "void main(void) { gl_FragColor = vec4(texture2D(Texture0, v_uv).rgb * "
                                    "v_light, 1.0); }\n";

// Interleaved vertex of 36 bytes: position at 0, normal at 12, texture coordinates at 24, colour
// at 32. The tests fill it by position in brace lists, so reordering the fields silently changes
// what those lists mean.
struct SSceneVertex
{
    float X = 0, Y = 0, Z = 0;
    float NX = 0, NY = 0, NZ = 1;
    float U = 0, V = 0;
    // Read by GL as four bytes in memory order, red first. On a little-endian machine red is the
    // lowest byte: 0xFF00FF00 is stored as 00 FF 00 FF, opaque green.
    std::uint32_t Color = 0;
};

// GoogleTest builds a new fixture for each test, so each one starts with its own context, driver
// and empty material list and no GL state carries over.
class DrawScene : public ::testing::Test
{
protected:
    // The context already exists here because gl is a member. A failed assertion in SetUp makes
    // GoogleTest skip the test body, so the tests use driver without checking it again.
    void SetUp() override
    {
        ASSERT_TRUE(gl.valid()) << gl.failure();
        driver = test::createDriverOnMesa(SceneSize);
        ASSERT_NE(driver, nullptr);
    }

    // The materials go first, then the driver, and gl only afterwards with the fixture's members.
    // Releasing GL objects needs a context that still exists. TearDown also runs after a failed
    // SetUp, when the list is empty and the driver may be null.
    void TearDown() override
    {
        materials.clear();
        driver = nullptr;
    }

    // The list keeps a reference to each material until TearDown. The caller gets its own counted
    // pointer, so a later push_back that moves the list's storage does not disturb it.
    boost::intrusive_ptr<CMaterial> material(const char* name, const char* vertex, const char* fragment)
    {
        materials.push_back(test::singlePassMaterial(driver.get(), name, vertex, fragment));
        return materials.back();
    }

    // Streams of the mask over the vertices, interleaved in one buffer.
    boost::intrusive_ptr<CVertexStreams> streamsOf(const std::vector<SSceneVertex>& vertices,
                                                   std::uint32_t mask)
    {
        const auto bytes = static_cast<std::uint32_t>(vertices.size() * sizeof(SSceneVertex));
        // Allocated with new[] and not deleted in this function: the array is handed to
        // createBuffer together with a final true. The index buffers and the texture data below
        // follow the same pattern.
        auto* data = new std::uint8_t[bytes];
        std::memcpy(data, vertices.data(), bytes);
        auto buffer = driver->createBuffer(EBT_VERTEX, EBU_STATIC, bytes, data, true);
        // The mask selects the optional streams. Callers never name the position in it, yet it is
        // placed like the rest; the four placeStream calls are made whatever the mask says.
        auto streams = CVertexStreams::allocate(mask);
        test::placeStream(*streams, EVA_POSITION, buffer, offsetof(SSceneVertex, X), EVAVT_FLOAT, 3,
                          sizeof(SSceneVertex));
        test::placeStream(*streams, EVA_NORMAL, buffer, offsetof(SSceneVertex, NX), EVAVT_FLOAT, 3,
                          sizeof(SSceneVertex));
        test::placeStream(*streams, EVA_TEXCOORD0, buffer, offsetof(SSceneVertex, U), EVAVT_FLOAT, 2,
                          sizeof(SSceneVertex));
        // Four unsigned bytes rather than floats, which is why Color can be a single 32-bit value.
        test::placeStream(*streams, EVA_COLOR0, buffer, offsetof(SSceneVertex, Color), EVAVT_UBYTE, 4,
                          sizeof(SSceneVertex));
        streams->VertexCount = static_cast<std::uint32_t>(vertices.size());
        return streams;
    }

    // Without an index buffer IndexCount holds the number of vertices to draw, and VertexEnd is
    // one past the last vertex. Four quad vertices give 4 and 4.
    static CPrimitiveStream unindexed(E_PRIMITIVE_TYPE type, std::uint32_t count)
    {
        CPrimitiveStream primitives;
        primitives.PrimitiveType = type;
        primitives.IndexCount = count;
        primitives.VertexEnd = count;
        return primitives;
    }

    // Returns null if the driver cannot create the texture, so callers assert on the result before
    // they use it.
    boost::intrusive_ptr<ITexture> quadrants()
    {
        STextureDesc desc;
        desc.Format = EPF_R8G8B8A8;
        desc.Width = 2;
        desc.Height = 2;
        auto texture = driver->createTexture("quadrants", desc);
        if (texture == nullptr)
            return nullptr;
        // RGBA bytes, first row first: red, green, then blue, white. Texture coordinate v = 0
        // addresses the red and green row.
        const std::uint8_t texels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
        auto* data = new std::uint8_t[sizeof texels];
        std::memcpy(data, texels, sizeof texels);
        texture->setData(data, true, false);
        // Nearest filtering keeps each texel one flat colour up to its border. Linear filtering
        // would blend the four across most of the square and the exact pixel checks would fail.
        texture->setMinFilter(ETFT_NEAREST);
        texture->setMagFilter(ETFT_NEAREST);
        return texture;
    }

    ::travik::test::COffscreenGL gl{SceneSize, SceneSize};
    boost::intrusive_ptr<COpenGLES2Driver> driver;
    std::vector<boost::intrusive_ptr<CMaterial>> materials;
};

TEST_F(DrawScene, LitTexturedAndFlatObjectsMatchTheReference)
{
    // Vertex byte order, with red in the lowest byte. Values from gl.pixel have red in the highest
    // byte, so of these four only Red reads the same in both.
    constexpr std::uint32_t Red = 0xFF0000FF, Green = 0xFF00FF00, Blue = 0xFFFF0000, Yellow = 0xFF00FFFF;
    driver->setClearColor(SColor(20, 30, 60, 255));
    driver->clearBuffers(3);
    const auto flat = material("flat", ColorVertex, ColorFragment);
    const auto lit = material("lit", LitVertex, LitFragment);
    const auto texture = quadrants();
    ASSERT_NE(texture, nullptr);
    const std::uint16_t sampler = lit->getMaterialRenderer()->getParameterID(ESPT_TEXTURE);
    ASSERT_NE(sampler, 0xFFFF);
    ASSERT_TRUE(lit->setParameter(sampler, 0u, texture));

    // With three identity matrices the vertex positions are clip coordinates. The quad from -0.9
    // to -0.1 therefore covers about pixels 3.2 to 28.8, counted from the left and from the
    // bottom.
    const core::CMatrix4<float> identity;
    driver->setTransform(ETS_PROJECTION, identity);
    driver->setTransform(ETS_VIEW, identity);
    driver->setTransform(ETS_WORLD, identity);

    driver->setMaterial(flat, 0, nullptr);
    const auto quad = streamsOf({{-0.9f, -0.9f, 0, 0, 0, 1, 0, 0, Red},
                                 {-0.1f, -0.9f, 0, 0, 0, 1, 0, 0, Green},
                                 {-0.1f, -0.1f, 0, 0, 0, 1, 0, 0, Blue},
                                 {-0.9f, -0.1f, 0, 0, 0, 1, 0, 0, Yellow}},
                                1u << EVA_COLOR0);
    // OpenGL ES 2 has no quad primitive, so this draw checks that the driver turns the four
    // corners into triangles by itself.
    driver->draw(*quad, unindexed(EPT_QUADS, 4), nullptr, nullptr);

    // The colour field is 0 and the mask leaves its stream out. If the driver read it anyway, or
    // kept the colours of the quad before, the triangle would not come out white.
    const auto white = streamsOf({{0.1f, -0.9f, 0, 0, 0, 1, 0, 0, 0},
                                  {0.9f, -0.9f, 0, 0, 0, 1, 0, 0, 0},
                                  {0.5f, -0.1f, 0, 0, 0, 1, 0, 0, 0}},
                                 0);
    driver->draw(*white, unindexed(EPT_TRIANGLES, 3), nullptr, nullptr);

    // OpenGL ES 2 has no polygon mode either, so the outline depends on the driver's own handling.
    // The mode stays set until changed, hence the return to EPM_FILL before the textured quad.
    driver->setPolygonModeFront(EPM_LINE);
    const auto outline = streamsOf({{-0.8f, 0.2f, 0, 0, 0, 1, 0, 0, Green},
                                    {-0.2f, 0.2f, 0, 0, 0, 1, 0, 0, Green},
                                    {-0.5f, 0.8f, 0, 0, 0, 1, 0, 0, Green}},
                                   1u << EVA_COLOR0);
    driver->draw(*outline, unindexed(EPT_TRIANGLES, 3), nullptr, nullptr);
    driver->setPolygonModeFront(EPM_FILL);

    driver->setMaterial(lit, 0, nullptr);
    core::CMatrix4<float> world;
    // Moves the quad from -0.4..0.4 to 0.1..0.9 on both axes, about pixels 35.2 to 60.8, which is
    // the top right quarter.
    world.setTranslation(core::vector3d<float>(0.5f, 0.5f, 0.0f));
    driver->setTransform(ETS_WORLD, world);
    // The right-hand normals are (0.8, 0, 0.6), already of length 1, so their light is 0.6. The
    // left-hand ones give 1.0, and the middle of the quad interpolates to 0.8.
    const float slope = 0.8f;
    // V is 1 at the bottom and 0 at the top, so the first texel row, red and green, appears at the
    // upper edge.
    const auto textured = streamsOf({{-0.4f, -0.4f, 0, 0, 0, 1, 0, 1, 0},
                                     {0.4f, -0.4f, 0, slope, 0, 0.6f, 1, 1, 0},
                                     {0.4f, 0.4f, 0, slope, 0, 0.6f, 1, 0, 0},
                                     {-0.4f, 0.4f, 0, 0, 0, 1, 0, 0, 0}},
                                    1u << EVA_NORMAL | 1u << EVA_TEXCOORD0);
    CPrimitiveStream triangles = unindexed(EPT_TRIANGLES, 6);
    // Twelve bytes for six 16-bit indices. The two triangles share the diagonal from vertex 0 to
    // vertex 2.
    auto* indices = new std::uint8_t[12];
    const std::uint16_t values[] = {0, 1, 2, 0, 2, 3};
    std::memcpy(indices, values, sizeof values);
    triangles.IndexBuffer = driver->createBuffer(EBT_INDEX, EBU_STATIC, 12, indices, true);
    triangles.IndexType = EIT_16BIT;
    // The helper set this to 6, the index count, but the indices reach only vertices 0 to 3.
    triangles.VertexEnd = 4;
    driver->draw(*textured, triangles, nullptr, nullptr);

    // The 2D pass over the 3D scene, in screen pixels.
    const auto overlay = material("overlay2d", test::TintedTextureVertex, test::TintedTextureFragment);
    const auto bar = material("bar2d", test::TintedTextureVertex, ColorFragment);
    ASSERT_TRUE(
        overlay->setParameter(overlay->getMaterialRenderer()->getParameterID(ESPT_TEXTURE), 0u, texture));
    ASSERT_TRUE(driver->beginScene2D());
    driver->setMaterial(overlay, 0, nullptr);
    // Eight pixels for two texels, so each texel covers a 4 x 4 block around the centre of the
    // frame. The source rectangle is given in texels.
    driver->draw2DRectangle({28, 28, 36, 36}, {0, 0, 2, 2}, nullptr, nullptr);
    driver->setMaterial(bar, 0, nullptr);
    const SColor yellow(255, 255, 0, 255), magenta(255, 0, 255, 255);
    // The first two corners are the left ones and the last two the right ones, which makes the
    // colour run horizontally.
    const SColor barColors[4] = {yellow, yellow, magenta, magenta};
    driver->draw2DRectangle({4, 0, 60, 3}, {}, barColors, nullptr);
    ASSERT_TRUE(driver->endScene2D());
    ASSERT_TRUE(driver->endScene());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const std::filesystem::path frame = std::filesystem::temp_directory_path() / "travik_draw_scene.png";
    ASSERT_TRUE(::travik::test::writeRgbaPng(frame.c_str(), gl.readPixels(), SceneSize, SceneSize));
    const std::string reference =
        travik::test::sourceDir() + "/engine/video/gles2/tests/data/draw_scene.png";
    // Up to 8 of the 4096 pixels may differ, which leaves room for small differences along edges.
    EXPECT_LE(::travik::test::differingPixels(reference, frame.string()), 8) << "frame left in " << frame;
    // A negative count would satisfy the upper limit above, so a comparison that failed to run has
    // to be caught separately.
    EXPECT_GE(::travik::test::differingPixels(reference, frame.string()), 0)
        << "ImageMagick compare did not run";
}

// Screen rectangles between beginScene2D and endScene2D, y running down
// from the top: the 2 x 2 texture over a 16-pixel square, the same texture
// clipped to its left half, and an untextured square in one colour clipped
// by a rectangle that leaves its lower half.
// Linking a program again gives its uniforms their start values: the
// driver must send the world matrix again even though it did not change.
TEST_F(DrawScene, ARelinkedProgramGetsItsMatrixAgain)
{
    constexpr std::uint32_t Red = 0xFF0000FF;
    const auto flat = material("flat", ColorVertex, ColorFragment);
    // The cast gives null if the pass holds another kind of shader, and the test then stops before
    // relinking.
    auto* program = dynamic_cast<CGLSLShader*>(flat->getMaterialRenderer()->getPass(0, 0).Shader.get());
    ASSERT_NE(program, nullptr);
    const core::CMatrix4<float> identity;
    core::CMatrix4<float> world;
    // A shift of 1 is half the screen, 32 pixels: the triangle's middle goes from pixel 16 to
    // pixel 48.
    world.setTranslation({1.0f, 0, 0});
    driver->setTransform(ETS_PROJECTION, identity);
    driver->setTransform(ETS_VIEW, identity);
    driver->setTransform(ETS_WORLD, world);
    driver->setClearColor(SColor(20, 30, 60, 255));
    // Material and transforms are set once, before the loop. In the second round nothing but the
    // relink can tell the driver that the matrix has to be sent again.
    driver->setMaterial(flat, 0, nullptr);
    // Drawn in the left half, moved to the right half by the world matrix.
    const auto triangle = streamsOf({{-0.9f, -0.9f, 0, 0, 0, 1, 0, 0, Red},
                                     {-0.1f, -0.9f, 0, 0, 0, 1, 0, 0, Red},
                                     {-0.5f, -0.1f, 0, 0, 0, 1, 0, 0, Red}},
                                    1u << EVA_COLOR0);
    for (const bool relink : {false, true})
    {
        if (relink)
            ASSERT_TRUE(program->compileAndLink());
        // Without this clear the red left by the first round would let the second one pass with
        // nothing drawn. After linking, GL uniforms are zero, which would collapse the triangle.
        driver->clearBuffers(3);
        driver->draw(*triangle, unindexed(EPT_TRIANGLES, 3), nullptr, nullptr);
        glFinish();
        EXPECT_EQ(gl.pixel(48, 51), Red) << (relink ? "after relinking" : "first draw");
        // The place the triangle would cover without the world matrix must still show the clear
        // colour: 20, 30, 60, 255 is 0x141E3CFF.
        EXPECT_EQ(gl.pixel(16, 51), 0x141E3CFFu) << (relink ? "after relinking" : "first draw");
    }
}

// Objects drawn one after another, each with its own world matrix: the
// repeated indexed draw sends the new model-view-projection every time.
TEST_F(DrawScene, EachObjectLandsWhereItsWorldPutsIt)
{
    constexpr std::uint32_t Red = 0xFF0000FF;
    constexpr std::uint32_t Clear = 0x141E3CFFu;
    const auto flat = material("flat", ColorVertex, ColorFragment);
    const core::CMatrix4<float> identity;
    // Half size: the view-projection is not the identity, so each world
    // takes a real product.
    core::CMatrix4<float> projection;
    projection.setScale({0.5f, 0.5f, 1.0f});
    driver->setTransform(ETS_PROJECTION, projection);
    driver->setTransform(ETS_VIEW, identity);
    driver->setClearColor(SColor(20, 30, 60, 255));
    driver->setMaterial(flat, 0, nullptr);
    // A small triangle about the origin, moved by each world to a quadrant.
    const auto triangle = streamsOf({{-0.4f, -0.4f, 0, 0, 0, 1, 0, 0, Red},
                                     {0.4f, -0.4f, 0, 0, 0, 1, 0, 0, Red},
                                     {0.0f, 0.4f, 0, 0, 0, 1, 0, 0, Red}},
                                    1u << EVA_COLOR0);
    auto* indices = new std::uint8_t[6];
    const std::uint16_t order[] = {0, 1, 2};
    std::memcpy(indices, order, sizeof order);
    // One description serves all four draws, with the same streams and material. Only the world
    // matrix changes, so a driver that skips repeated state must still notice it.
    CPrimitiveStream primitives;
    primitives.IndexBuffer = driver->createBuffer(EBT_INDEX, EBU_STATIC, 6, indices, true);
    primitives.IndexType = EIT_16BIT;
    primitives.PrimitiveType = EPT_TRIANGLES;
    primitives.IndexCount = 3;
    primitives.VertexEnd = 3;
    // World offsets of 1 land at +-0.5 on screen: pixel 16 or 48.
    const struct
    {
        float x, y;
        int px, py;
    } objects[] = {{-1, -1, 16, 48}, {1, -1, 48, 48}, {1, 1, 48, 16}, {-1, 1, 16, 16}};
    // Cleared once for all four objects, and the pixels are read only after the last draw, so an
    // object that landed on another's place leaves a gap.
    driver->clearBuffers(3);
    for (const auto& o : objects)
    {
        core::CMatrix4<float> world;
        world.setTranslation({o.x, o.y, 0.0f});
        driver->setTransform(ETS_WORLD, world);
        driver->draw(*triangle, primitives, nullptr, nullptr);
    }
    glFinish();
    for (const auto& o : objects)
        EXPECT_EQ(gl.pixel(o.px, o.py), Red) << o.x << ", " << o.y;
    // A draw that ignored its world would put the triangle about the origin, over this pixel.
    EXPECT_EQ(gl.pixel(32, 32), Clear) << "centre";
}

TEST_F(DrawScene, ScreenRectanglesPickTexelsAndClip)
{
    driver->setClearColor(SColor(0, 0, 0, 255));
    driver->clearBuffers(3);
    const auto textured = material("textured2d", test::TintedTextureVertex, test::TintedTextureFragment);
    const auto plain = material("plain2d", test::TintedTextureVertex, ColorFragment);
    const auto texture = quadrants();
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(
        textured->setParameter(textured->getMaterialRenderer()->getParameterID(ESPT_TEXTURE), 0u, texture));
    // A shift of 0.25 is 8 pixels. If it leaked into the 2D pass, the first square would start at
    // x = 16 and pixel 11 would be black. The same matrix is expected back after endScene2D.
    core::CMatrix4<float> world;
    world.setTranslation(core::vector3d<float>(0.25f, 0.0f, 0.0f));
    driver->setTransform(ETS_WORLD, world);

    ASSERT_TRUE(driver->beginScene2D());
    EXPECT_TRUE(driver->hasOption(EVDO_BATCHING));
    driver->setMaterial(textured, 0, nullptr);
    // Sixteen pixels for two texels: the colours change at x = 16 and y = 16, between the sampled
    // pixels 11 and 20.
    driver->draw2DRectangle({8, 8, 24, 24}, {0, 0, 2, 2}, nullptr, nullptr);
    const core::rect<std::int32_t> leftHalf(40, 0, 48, 64);
    // Clipping has to cut the texture along with the square. Pixel (46, 20) stays blue, from the
    // left texel; squeezing the whole texture into the 8 remaining columns would make it white.
    driver->draw2DRectangle({40, 8, 56, 24}, {0, 0, 2, 2}, nullptr, &leftHalf);
    driver->setMaterial(plain, 0, nullptr);
    const SColor blue[4] = {SColor(0, 0, 255, 255), SColor(0, 0, 255, 255), SColor(0, 0, 255, 255),
                            SColor(0, 0, 255, 255)};
    // Ends at row 48, so rows 40 to 47 of the square remain: rows 44 and 46 are blue and row 52 is
    // black.
    const core::rect<std::int32_t> upper(0, 0, 64, 48);
    driver->draw2DRectangle({8, 40, 24, 56}, {}, blue, &upper);
    ASSERT_TRUE(driver->endScene2D());
    EXPECT_FALSE(driver->hasOption(EVDO_BATCHING));
    EXPECT_EQ(driver->getTransform(ETS_WORLD), world);
    ASSERT_TRUE(driver->endScene());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // In the byte order of gl.pixel, red highest and alpha lowest, unlike the vertex colours of
    // the other tests.
    const std::uint32_t red = 0xFF0000FF, green = 0x00FF00FF, blueRgba = 0x0000FFFF, white = 0xFFFFFFFF;
    const std::uint32_t black = 0x000000FF;
    const struct
    {
        int x, y;
        std::uint32_t rgba;
    } pixels[] = {{11, 11, red},      {20, 11, green},    {11, 20, blueRgba}, {20, 20, white},
                  {43, 11, red},      {46, 20, blueRgba}, {52, 11, black},    {52, 20, black},
                  {12, 44, blueRgba}, {20, 46, blueRgba}, {12, 52, black},    {30, 30, black}};
    for (const auto& p : pixels)
    {
        EXPECT_EQ(gl.pixel(p.x, p.y), p.rgba) << p.x << ", " << p.y;
    }
}

} // namespace
} // namespace travik::video
