// A lit, textured quad drawn on Mesa through the GL driver with the material
// of the effects database ("mat-lit": effect "fx-lit", its image
// "checker.png" drawn by ImageMagick), compared pixel by pixel with the same
// quad drawn by a hand-written GLES2 program that knows nothing of the
// database: the checker's four texels (red, lime / blue, white) times the
// tint (1, 0.5, 0.25) times the cosine of the light from +z, per vertex.
// The quad's texture coordinates lie in its second set: only the database's
// stream binding (first set <- second set) puts the checker on it.
#include "engine/collada/CColladaFactory.h"
#include "engine/collada/tests/MaterialTestSupport.h"

#include "engine/scene/CMesh.h"
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialVertexAttributeMap.h"
#include "engine/video/textures/ITexture.h"

#include <GLES2/gl2.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace travik::collada::test
{
namespace
{

using travik::test::CLogCatcher;

// Draws the same quad twice in one GL context, first through the engine with the database's
// material, then with plain GL calls, and compares the two frames. Both draws take their vertices
// and indices from Quad and Indices, and use the same clear colour and nearest filtering, so that
// a difference points at the material or its stream binding. The engine's pixels are read before
// the reference draws over them. Size serves as window size, viewport, image size and row length
// when pixels are indexed, so these change together.
constexpr int Size = 64;

// One interleaved vertex of ten floats. Both draws use sizeof(SVertex) as stride and offsetof for
// the starts, so a field may move only together with the initialisers of Quad. Quad leaves u0 and
// v0 at 0 throughout: a draw that read the first set would show a single texel over the whole
// quad.
struct SVertex
{
    float x, y, z;
    float nx, ny, nz;
    float u0, v0;
    float u1, v1;
};

// Left edge facing the light, right edge tilted away (cosine 0.8).
const SVertex Quad[4] = {
    {-0.75f, -0.75f, 0, 0, 0, 1, 0, 0, 0.0f, 1.0f},
    {0.75f, -0.75f, 0, 0.6f, 0, 0.8f, 0, 0, 1.0f, 1.0f},
    {0.75f, 0.75f, 0, 0.6f, 0, 0.8f, 0, 0, 1.0f, 0.0f},
    {-0.75f, 0.75f, 0, 0, 0, 1, 0, 0, 0.0f, 0.0f},
};
// Two triangles along the diagonal from vertex 0 to vertex 2, in 16 bits to match both draws'
// index type.
const std::uint16_t Indices[6] = {0, 1, 2, 0, 2, 3};

// Points one attribute's stream at its field in the shared buffer. The attribute has to be in the
// mask the streams were allocated with, or getStream() gives the end pointer and the assertion
// fires. ASSERT_NE returns from the function it stands in, which is why this one is void.
void place(video::CVertexStreams& streams, video::E_VERTEX_ATTRIBUTE attribute,
           const boost::intrusive_ptr<video::IBuffer>& buffer, std::uint32_t offset, std::uint16_t count)
{
    video::SVertexStream* stream = streams.getStream(attribute);
    ASSERT_NE(stream, streams.getStreamsEnd());
    stream->Buffer = buffer;
    stream->Offset = offset;
    stream->ValueType = video::EVAVT_FLOAT;
    stream->ComponentCount = count;
    stream->Stride = sizeof(SVertex);
}

GLuint compile(GLenum type, const char* source)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    // EXPECT and not ASSERT: the function returns a value, so a failed compile is recorded and the
    // handle still goes back.
    EXPECT_EQ(ok, GL_TRUE);
    return shader;
}

// The reference: plain GL, its own program, texture and client-side arrays.
std::vector<std::uint8_t> drawReference(::travik::test::COffscreenGL& gl)
{
    const char* vertex = "attribute vec3 a_position;\n"
                         "attribute vec3 a_normal;\n"
                         "attribute vec2 a_uv;\n"
                         "varying mediump vec2 v_uv;\n"
                         "varying mediump float v_light;\n"
                         "void main(void)\n"
                         "{\n"
                         "    v_uv = a_uv;\n"
                         "    v_light = max(dot(normalize(a_normal), vec3(0.0, 0.0, 1.0)), 0.0);\n"
                         "    gl_Position = vec4(a_position, 1.0);\n"
                         "}\n";
    const char* fragment = "uniform sampler2D u_texture;\n"
                           "varying mediump vec2 v_uv;\n"
                           "varying mediump float v_light;\n"
                           "void main(void)\n"
                           "{\n"
                           "    mediump vec3 tint = vec3(1.0, 0.5, 0.25);\n"
                           "    gl_FragColor = vec4(texture2D(u_texture, v_uv).rgb * tint * v_light, 1.0);\n"
                           "}\n";
    const GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, vertex));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, fragment));
    // Locations take effect only at the next link, so they are bound before glLinkProgram; the
    // array calls below count on 0, 1 and 2.
    glBindAttribLocation(program, 0, "a_position");
    glBindAttribLocation(program, 1, "a_normal");
    glBindAttribLocation(program, 2, "a_uv");
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);

    // Row 0 is the image's top row: red, lime; then blue, white.
    const std::uint8_t texels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Pixel store state belongs to the context, which the engine has just used, so the alignment
    // is set instead of assumed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    // The texture has one level only. GL's default minifying filter wants mipmaps and would leave
    // it incomplete, which samples as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    // The engine's draw leaves its state in the context, so the state this draw depends on is set
    // again from here on.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, Size, Size);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // The depth and colour masks also limit glClear, so they have to be open before it.
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The same colour as the driver's clear below, so the pixels around the quad compare equal
    // too.
    glClearColor(20 / 255.0f, 30 / 255.0f, 60 / 255.0f, 1.0f);
    glClearDepthf(1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "u_texture"), 0);
    // With no buffer bound, the attribute and index pointers are read as client memory. A buffer
    // left bound would turn the addresses into offsets within it.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // Arrays left enabled by the engine's draw could still be fetched, from pointers this draw
    // does not set. Eight is the number of attributes GLES2 guarantees.
    for (GLuint a = 0; a < 8; ++a)
    {
        glDisableVertexAttribArray(a);
    }
    const auto* base = reinterpret_cast<const std::uint8_t*>(Quad);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(SVertex), base + offsetof(SVertex, x));
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(SVertex), base + offsetof(SVertex, nx));
    // Reads the second coordinate set directly, which is what the database's binding has to
    // achieve on the engine's side.
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(SVertex), base + offsetof(SVertex, u1));
    for (GLuint a = 0; a < 3; ++a)
    {
        glEnableVertexAttribArray(a);
    }
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, Indices);
    glFinish();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<std::uint8_t> pixels = gl.readPixels();
    for (GLuint a = 0; a < 3; ++a)
    {
        glDisableVertexAttribArray(a);
    }
    // A program in use is only marked for deletion, so it is unbound first.
    glUseProgram(0);
    glDeleteProgram(program);
    glDeleteTextures(1, &texture);
    return pixels;
}

TEST_F(MaterialTest, DatabaseMaterialDrawsLikeTheReferenceProgram)
{
    ASSERT_TRUE(hasGL()) << gl().failure();
    video::SDriverParameters parameters;
    parameters.WindowSize = {Size, Size};
    parameters.FileSystem = m_fileSystem.get();
    // The false makes the pointer take over the reference the create function returned instead of
    // adding another.
    boost::intrusive_ptr<video::COpenGLES2Driver> driver(
        static_cast<video::COpenGLES2Driver*>(video::createOpenGLES2Driver(nullptr, parameters)), false);
    ASSERT_NE(driver, nullptr);
    // The database's textures come from the GL driver's texture manager.
    m_manager = nullptr;
    m_manager = adopt(new CResFileManager(m_fileSystem.get(), driver->getTextureManager()));

    // Declared outside the block: the pixels outlive the database, material and buffers, which are
    // gone before the reference draws.
    std::vector<std::uint8_t> frame;
    {
        CLogCatcher log;
        CColladaDatabase db("data/effects.bdae");
        ASSERT_TRUE(db.isValid());
        video::ITexture* checker = db.getResFile()->getTexture(db.getImage("checker"));
        ASSERT_NE(checker, nullptr);
        // Matches the reference's GL_NEAREST. Linear filtering would blend the colours around the
        // texel borders far beyond the tolerance of the comparison.
        checker->setMinFilter(video::ETFT_NEAREST);
        checker->setMagFilter(video::ETFT_NEAREST);

        const auto material = db.getFactory()->createMaterial(db, driver.get(), db.getMaterial("mat-lit"), nullptr);
        ASSERT_NE(material, nullptr);
        EXPECT_STREQ(material->getMaterialRenderer()->getName(), "fx-lit");

        // The mesh buffer, built by hand: one interleaved vertex buffer.
        auto* vertices = new std::uint8_t[sizeof Quad];
        // A heap copy, since Quad is const and the array is given to createBuffer; the test
        // neither touches nor frees it afterwards.
        std::memcpy(vertices, Quad, sizeof Quad);
        const auto buffer = driver->createBuffer(video::EBT_VERTEX, video::EBU_STATIC, sizeof Quad, vertices, true);
        // Both coordinate sets get a stream. With only the second present, a wrong binding could
        // not fall back to the zeros of the first and show itself.
        const auto streams = video::CVertexStreams::allocate(1u << video::EVA_POSITION | 1u << video::EVA_NORMAL |
                                                             1u << video::EVA_TEXCOORD0 | 1u << video::EVA_TEXCOORD1);
        place(*streams, video::EVA_POSITION, buffer, offsetof(SVertex, x), 3);
        place(*streams, video::EVA_NORMAL, buffer, offsetof(SVertex, nx), 3);
        place(*streams, video::EVA_TEXCOORD0, buffer, offsetof(SVertex, u0), 2);
        place(*streams, video::EVA_TEXCOORD1, buffer, offsetof(SVertex, u1), 2);
        streams->VertexCount = 4;
        video::CPrimitiveStream triangles;
        triangles.PrimitiveType = video::EPT_TRIANGLES;
        triangles.IndexCount = 6;
        // One past the highest index used, 3.
        triangles.VertexEnd = 4;
        auto* indices = new std::uint8_t[sizeof Indices];
        std::memcpy(indices, Indices, sizeof Indices);
        triangles.IndexBuffer = driver->createBuffer(video::EBT_INDEX, video::EBU_STATIC, sizeof Indices, indices, true);
        triangles.IndexType = video::EIT_16BIT;
        auto mesh = adopt(new scene::CMesh);
        // The mesh buffer takes the same streams that are drawn below, so the stream indices in
        // the map built from this mesh fit the draw call.
        mesh->addMeshBuffer(adopt(new scene::CMeshBuffer(streams, triangles)), material, nullptr);

        const SNode* node = db.getNode("quad");
        const CResFile& file = *db.getResFile();
        // Walks from the node to its first instance entry and on to the instance record, whose
        // materials hold the stream binding. Taking [0] needs the node to have at least one
        // instance.
        const SInstance* instance = file.get(
            file.get(Vector<SInstanceEntry>{node->instanceCount, node->instances})[0].record.as<SInstance>());
        const auto map = db.getFactory()->createMaterialVertexAttributeMap(db, file.get(instance->materials), mesh,
                                                                           material, 0, false);
        ASSERT_NE(map, nullptr);

        driver->setClearColor(video::SColor(20, 30, 60, 255));
        driver->clearBuffers(3);
        // Identity for all three transforms leaves the quad's positions as clip coordinates, the
        // way the reference shader writes them.
        const core::CMatrix4<float> identity;
        driver->setTransform(video::ETS_PROJECTION, identity);
        driver->setTransform(video::ETS_VIEW, identity);
        driver->setTransform(video::ETS_WORLD, identity);
        // The maps of technique 0 go in with the material: they are what leads the shader's first
        // coordinate set to the second stream.
        driver->setMaterial(material, 0, map->getMaps(0));
        driver->draw(*streams, triangles, nullptr, nullptr);
        ASSERT_TRUE(driver->endScene());
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        frame = gl().readPixels();
        EXPECT_EQ(log.count(ELL_ERROR), 0u) << log.joined();
        // Takes the material off the driver while the database and its textures are still alive;
        // the block's end releases them.
        driver->setMaterial(nullptr, 0, nullptr);
    }
    const std::vector<std::uint8_t> reference = drawReference(gl());

    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    // Both images are written before the comparison, so a failing run leaves them to look at.
    ASSERT_TRUE(::travik::test::writeRgbaPng((folder / "travik_collada_material.png").c_str(), frame, Size, Size));
    ASSERT_TRUE(
        ::travik::test::writeRgbaPng((folder / "travik_collada_reference.png").c_str(), reference, Size, Size));
    // Fatal, because the loop indexes both frames by the size of the first.
    ASSERT_EQ(frame.size(), reference.size());
    int differing = 0;
    for (std::size_t i = 0; i < frame.size(); i += 4)
    {
        for (std::size_t c = 0; c < 4; ++c)
        {
            // Widened to int, so the difference can go negative. Two levels of 255 are allowed for
            // rounding between the two programs.
            if (std::abs(int{frame[i + c]} - int{reference[i + c]}) > 2)
            {
                ++differing;
                // Counts pixels, not channels: one bad channel settles the pixel.
                break;
            }
        }
    }
    EXPECT_EQ(differing, 0) << "frames left in " << folder;
    // Not a blank frame: the top-left texel is red and fully lit, the
    // corner is the clear colour.
    const auto at = [&](int x, int y) { return &frame[(static_cast<std::size_t>(y) * Size + x) * 4]; };
    // The quad runs from -0.75 to 0.75, pixels 8 to 56 of 64, and the texels meet at 32, so (14,
    // 14) lies in the red one. The light there has fallen from 1 to about 0.97 on its way to the
    // right edge's 0.8, giving about 248 of 255.
    EXPECT_GE(at(14, 14)[0], 230);
    EXPECT_LE(at(14, 14)[1], 5);
    EXPECT_EQ(at(1, 1)[0], 20);
    EXPECT_EQ(at(1, 1)[2], 60);
}

} // namespace
} // namespace travik::collada::test
