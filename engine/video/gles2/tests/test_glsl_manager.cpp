// The GLSL shader manager on Mesa: how it composes sources, names and caches
// codes and programs, reads "glsl.config", and gives the renderer builder its
// pink fallback shader.
#include "engine/io/CFileSystem.h"
#include "engine/testing/TempFolder.h"
#include "engine/video/gles2/CGLSLShader.h"
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "engine/video/gles2/tests/test_glsl_support.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialRendererManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace travik::video
{
namespace
{

using test::CGLSLTestDriver;
using test::countContaining;
using test::shaderSource;

// The matrix uniform matters as much as the position: a program with no active uniform is refused
// after linking, as "plain.glsl" shows in FailuresGiveNullAndRegisterNothing, so tests that need a
// usable program start from this source.
constexpr const char* VertexSource =
    "attribute highp vec4 Vertex;\n"
    "uniform mediump mat4 WorldViewProjectionMatrix;\n"
    "void main(void) { gl_Position = WorldViewProjectionMatrix * Vertex; }\n";
constexpr const char* FragmentSource = "void main(void) { gl_FragColor = vec4(1.0); }\n";
constexpr const char* BrokenSource = "void main(void) { this does not compile; }\n";
// Tests that count log entries exactly write a glsl.config, if only an empty one, so that this
// warning does not end up among the entries they check.
constexpr const char* MissingConfigWarning =
    "glsl.config not found; if you do not need one, create an empty one";

// A file that claims more bytes than it gives, like one cut short on disk.
class CShortFile : public io::IReadFile
{
public:
    // Hands out at most 4 blanks whatever is asked. A caller that trusts getSize() and asks for
    // 100 bytes gets 4 back, a short count rather than a failure code, so only a comparison of the
    // two numbers reveals the problem.
    std::int32_t read(void* buffer, std::uint32_t count) override
    {
        const std::uint32_t given = std::min<std::uint32_t>(count, 4);
        std::memset(buffer, ' ', given);
        return static_cast<std::int32_t>(given);
    }
    bool readAsync(void*, std::uint32_t, io::ReadAsyncCallback, void*) override { return false; }
    bool readAsync(void*, std::uint32_t, std::int32_t, io::ReadAsyncCallback, void*) override
    {
        return false;
    }
    bool seek(std::int32_t, bool) override { return false; }
    io::IReadFile* clone(bool) override { return nullptr; }
    std::int32_t getSize() const override { return 100; }
    std::int32_t getPos() const override { return 0; }
    const char* getFileName() const override { return "short.glsl"; }
    const char* getFullPath() const override { return "short.glsl"; }
};

// Each test gets a temporary folder with a "data" folder in it as the file system's working
// directory. Shader names such as "v.glsl" resolve there, while a file written beside "data"
// counts as outside.
class CGLSLManagerTest : public test::CSharedGLTest<::travik::test::TempFolderTest>
{
protected:
    void SetUp() override
    {
        CSharedGLTest::SetUp();
        std::filesystem::create_directories(path("data"));
        ASSERT_TRUE(m_fileSystem->changeWorkingDirectoryTo(path("data").c_str()));
        // The flag is static, so its value outlives a test. Without this reset, an earlier test
        // that met a missing glsl.config would use up the one warning, and the count of 1 in
        // ConfigurationIsReadOnceItAppearsAndWarnedAboutOnce would depend on test order.
        ICodeShaderManager::WarnOnce = true;
    }

    // Writes into the working directory, so the name given here is also the name to pass to the
    // manager. Use writeFile directly to place a file outside the data folder.
    void writeData(const std::string& name, const std::string& text) { writeFile("data/" + name, text); }

    CGLSLShaderManager& shaders() { return m_driver.glslShaders; }

    // Must stay declared before m_driver: members are initialised in declaration order, and the
    // driver's initialiser takes this pointer. Destruction runs the other way, so the driver also
    // goes first.
    boost::intrusive_ptr<io::CFileSystem> m_fileSystem{new io::CFileSystem()};
    CGLSLTestDriver m_driver{m_fileSystem.get()};
    ::travik::test::CLogCatcher m_log;
};

TEST_F(CGLSLManagerTest, SourceIsThePrologueConfigurationDefinesAndFile)
{
    // The two defines joined by '^' must reach the compiler as two lines, or
    // the shader would not compile.
    writeData("glsl.config", "#define A 1.0^#define B 2.0^");
    // The body uses A, B and C, so losing any define breaks the compile. A and B come from
    // glsl.config, C from the third argument of createShaderCode.
    writeData("v.glsl", "attribute highp vec4 Vertex;\n"
                        "void main(void) { gl_Position = Vertex * A * B * C; }\n");

    // Pairs option bits with the prologue they must produce. TRAVIK_OPENGLES_2 is there even with
    // no bits set, and it comes after the defines that the options add.
    struct SCase
    {
        std::uint32_t options;
        const char* prologue;
    } const cases[] = {
        {0, "#define TRAVIK_OPENGLES_2\n"},
        {0x400 | 0x1000,
         "#define TRAVIK_USE_HIGHP\n#define TRAVIK_FORCE_USE_BIAS\n#define TRAVIK_OPENGLES_2\n"},
        {0x800, "#define TRAVIK_USE_BIAS\n#define TRAVIK_OPENGLES_2\n"},
    };
    for (const SCase& c : cases)
    {
        // 0x1C00 is 0x400 | 0x800 | 0x1000, the bits used by the cases. The driver lives through
        // the whole loop, so without this the bits of the second case would still be set in the
        // third and add their defines to its prologue.
        m_driver.setOption(0x1C00, false);
        m_driver.setOption(c.options, true);
        const auto code = shaders().createShaderCode("v.glsl", EST_VERTEX_SHADER, "#define C 3.0", nullptr);
        ASSERT_TRUE(code) << m_log.joined();
        EXPECT_EQ(code->getShaderKind(), static_cast<std::uint32_t>(GL_VERTEX_SHADER));
        // Compares the text GL itself holds, which fixes the order: prologue, configuration,
        // caller's defines, file. The caller passes "#define C 3.0" without a line end, and the
        // manager must add one or the define would swallow the first line of the file.
        EXPECT_EQ(
            shaderSource(code->getShaderObject()),
            std::string(c.prologue) + "#define A 1.0\n#define B 2.0\n#define C 3.0\n" +
                "attribute highp vec4 Vertex;\nvoid main(void) { gl_Position = Vertex * A * B * C; }\n");
        // The name is built in another order than the source: file, caller's defines, then the
        // configuration with '^' already turned into line ends. The prologue is not part of it, so
        // codes made under different options share one name. The three cases still get different
        // sources because createShaderCode does not register what it makes.
        EXPECT_STREQ(code->getName(), "v.glsl#define C 3.0#define A 1.0\n#define B 2.0\n");
    }
    EXPECT_EQ(m_log.count(ELL_WARNING), 0u);
}

TEST_F(CGLSLManagerTest, ConfigurationIsReadOnceItAppearsAndWarnedAboutOnce)
{
    writeData("v.glsl", VertexSource);
    // With no glsl.config in the folder both calls still give a code; the missing file costs a
    // warning, not the shader.
    ASSERT_TRUE(shaders().createShaderCode("v.glsl", EST_VERTEX_SHADER, nullptr, nullptr));
    ASSERT_TRUE(shaders().createShaderCode("v.glsl", EST_VERTEX_SHADER, nullptr, nullptr));
    EXPECT_EQ(countContaining(m_log, MissingConfigWarning), 1u);
    EXPECT_EQ(shaders().getAdditionalConfig(), nullptr);

    writeData("glsl.config", "#define LATE 1^");
    // The earlier misses are not remembered as a final answer: the manager looks for the file
    // again and picks it up here.
    const auto code = shaders().createShaderCode("v.glsl", EST_VERTEX_SHADER, nullptr, nullptr);
    ASSERT_TRUE(code);
    // Two line ends follow LATE: one is the '^' of the configuration, the other is the line end
    // added after the caller's defines, which are null here and so leave an empty line.
    EXPECT_NE(shaderSource(code->getShaderObject()).find("#define TRAVIK_OPENGLES_2\n#define LATE 1\n\n"),
              std::string::npos);

    // Read once: later edits reach no shader.
    writeData("glsl.config", "#define EDITED 1");
    const auto again = shaders().createShaderCode("v.glsl", EST_VERTEX_SHADER, nullptr, nullptr);
    ASSERT_TRUE(again);
    EXPECT_EQ(shaderSource(again->getShaderObject()).find("EDITED"), std::string::npos);

    // The warning is one per process, not per manager.
    CGLSLTestDriver other(m_fileSystem.get());
    // The second manager has read no configuration yet, so removing the file makes it meet the
    // missing-file case itself. The count staying at 1 then shows that the flag is shared between
    // managers.
    std::filesystem::remove(path("data/glsl.config"));
    ASSERT_TRUE(other.glslShaders.createShaderCode("v.glsl", EST_VERTEX_SHADER, nullptr, nullptr));
    EXPECT_EQ(countContaining(m_log, MissingConfigWarning), 1u);
}

TEST_F(CGLSLManagerTest, ShadersAreRegisteredAndFoundByName)
{
    // An empty file is enough to silence the warning, and it adds nothing to composed names, so
    // the code below is called just "v.glsl". The check for an empty log depends on it too.
    writeData("glsl.config", "");
    writeData("v.glsl", VertexSource);
    writeData("f.glsl", FragmentSource);
    boost::intrusive_ptr<IShader> shader =
        shaders().createShader("Plain", "v.glsl", nullptr, "f.glsl", nullptr, nullptr, nullptr);
    ASSERT_TRUE(shader) << m_log.joined();
    EXPECT_TRUE(shader->isValid());
    EXPECT_NE(static_cast<const CGLSLShader&>(*shader).getProgram(), 0u);
    EXPECT_EQ(shaders().getId("Plain"), shader->getId());
    EXPECT_EQ(shaders().get(shader->getId()), shader);

    // A registered name reads no file and compiles nothing.
    std::filesystem::remove(path("data/v.glsl"));
    std::filesystem::remove(path("data/f.glsl"));
    // With both files gone, only a lookup by name can answer. "Plain" gives the same object again,
    // while "Other" with the same arguments has to read the files and gives null.
    EXPECT_EQ(shaders().createShader("Plain", "v.glsl", nullptr, "f.glsl", nullptr, nullptr, nullptr),
              shader);
    // The overload without files finds registered shaders as well, so null sources are harmless
    // for a known name and give null for an unknown one.
    EXPECT_EQ(shaders().createShader("Plain", nullptr, nullptr), shader);
    EXPECT_EQ(shaders().createShader("Other", "v.glsl", nullptr, "f.glsl", nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(shaders().createShader("Other", nullptr, nullptr), nullptr);
    // Nothing was logged for the missing files either: the manager reports them by the null result
    // alone.
    EXPECT_TRUE(m_log.entries.empty()) << m_log.joined();

    // Codes given to the manager are found by their composed name.
    boost::intrusive_ptr<CGLSLShaderCode> vertex = static_cast<const CGLSLShader&>(*shader).getVertexCode();
    EXPECT_STREQ(vertex->getName(), "v.glsl");
    shaders().addShaderCode(vertex);
    // "v.glsl" was deleted above, so this can succeed only by finding the code that addShaderCode
    // registered.
    EXPECT_EQ(shaders().createShaderCode("v.glsl", EST_VERTEX_SHADER, nullptr, nullptr), vertex);

    // A program someone holds stays; once nobody does, it goes, and so does
    // the code only it held.
    shaders().removeUnusedShaders();
    EXPECT_EQ(shaders().size(), 1);
    // Both references must go before the second sweep. A code still held from outside would not be
    // one that only the program held, and the last check is about just that.
    vertex.reset();
    shader.reset();
    shaders().removeUnusedShaders();
    EXPECT_EQ(shaders().size(), 0);
    EXPECT_EQ(shaders().getShaderCode("v.glsl"), nullptr);
}

TEST_F(CGLSLManagerTest, FailuresGiveNullAndRegisterNothing)
{
    writeData("glsl.config", "");
    writeData("v.glsl", VertexSource);
    writeData("f.glsl", FragmentSource);
    writeData("broken.glsl", BrokenSource);
    // Compiles and links, but has no uniform, so it fails only at the last step, when the program
    // is asked to describe itself.
    writeData("plain.glsl", "attribute highp vec4 Vertex;\nvoid main(void) { gl_Position = Vertex; }\n");
    // A valid shader placed beside the data folder. Since its text would compile, only its name
    // can be the reason for the refusals below.
    writeFile("outside.glsl", VertexSource);
    // Kept in a named string because the table stores its c_str() pointer, which must stay valid
    // through the loop.
    const std::string absolute = path("outside.glsl").string();

    // A null message means that the failure must leave the log empty, as for a missing file.
    struct SCase
    {
        const char* vertex;
        const char* fragment;
        const char* logged;
    } const cases[] = {
        // The fragment code is not even made when the vertex code fails.
        {"broken.glsl", "broken.glsl", "GLSL vertex shader failed to compile"},
        {"v.glsl", "broken.glsl", "GLSL fargment shader failed to compile"},
        {"missing.glsl", "f.glsl", nullptr},
        // Names from data stay below the data folder.
        {"../outside.glsl", "f.glsl", "Refused a data file name outside the data folder"},
        {absolute.c_str(), "f.glsl", "Refused a data file name outside the data folder"},
        {"plain.glsl", "f.glsl", "failed to find uniform information"},
    };
    for (const SCase& c : cases)
    {
        // Cleared for each case, so that exactly one entry can be demanded. In the first case both
        // sources are broken, and a second entry would mean that the fragment code was compiled
        // after all.
        m_log.entries.clear();
        // Every case uses the name "S" on purpose: had a failed attempt left something registered,
        // the next case would find it by name and not get null.
        EXPECT_EQ(shaders().createShader("S", c.vertex, nullptr, c.fragment, nullptr, nullptr, nullptr),
                  nullptr)
            << c.vertex;
        EXPECT_EQ(shaders().getId("S"), ICodeShaderManager::InvalidId);
        if (c.logged)
        {
            EXPECT_EQ(m_log.entries.size(), 1u) << m_log.joined();
            EXPECT_TRUE(m_log.contains(c.logged)) << m_log.joined();
        }
        else
        {
            EXPECT_TRUE(m_log.entries.empty()) << m_log.joined();
        }
    }
    EXPECT_EQ(shaders().size(), 0);

    // An open file that gives fewer bytes than its size is an error; the
    // caller's file stays the caller's.
    m_log.entries.clear();
    // Lives on the stack, with its own reference as the only one. A manager that dropped the file
    // it was lent would destroy an object nobody allocated, hence the check that the count is
    // still 1.
    CShortFile shortFile;
    EXPECT_EQ(shaders().createShader("S", "short.glsl", nullptr, "f.glsl", nullptr, &shortFile, nullptr),
              nullptr);
    // No "short.glsl" exists on disk, so this message also shows that the bytes were asked from
    // the file passed in and not from one opened by name.
    EXPECT_EQ(m_log.texts(), (std::vector<std::string>{"error reading short.glsl"}));
    EXPECT_EQ(shortFile.getReferenceCount(), 1);
}

// The builder's fallback for a broken effect on the GL driver: the pink
// program, compiled from memory and drawn here to show its colour.
TEST_F(CGLSLManagerTest, BuilderFallsBackToThePinkShader)
{
    writeData("glsl.config", "");
    CMaterialRendererManager builder(&m_driver);
    ASSERT_TRUE(builder.beginMaterialRenderer("Broken", true));
    // Nothing was added since beginMaterialRenderer, so the effect has no technique to draw with.
    // The builder supplies one of its own and still returns a usable id.
    const std::uint16_t id = builder.endMaterialRenderer();
    ASSERT_NE(id, CMaterialRendererManager::InvalidId) << m_log.joined();
    const CMaterialRenderer& renderer = *builder.get(id);
    ASSERT_EQ(renderer.getTechniqueCount(), 1);
    EXPECT_STREQ(renderer.getTechnique(0).Name.c_str(), "**invalid**");
    const boost::intrusive_ptr<IShader> pink = renderer.getPass(0, 0).Shader;
    ASSERT_TRUE(pink);
    EXPECT_STREQ(pink->getName(), "Pink Bad Shader");
    EXPECT_EQ(shaders().getId("Pink Bad Shader"), pink->getId());
    // The fallback state asks for lines, but the draw below calls GL directly and applies no
    // render state, so the triangle comes out filled and its inside can be sampled.
    EXPECT_EQ(renderer.getPass(0, 0).RenderState.PolygonModeFront, EPM_LINE);

    // A null shader takes the same pink pass and answers false.
    ASSERT_TRUE(builder.beginMaterialRenderer("Null", true));
    ASSERT_TRUE(builder.beginTechnique("T", true));
    EXPECT_FALSE(
        builder.addRenderPass(boost::intrusive_ptr<const IShader>(), detail::renderpass::SRenderState()));
    // Succeeds although addRenderPass answered false, because the pink pass was added in place of
    // the null one. Compare WithoutAPinkShaderANullPassAddsNothing, where this same call fails.
    ASSERT_TRUE(builder.endTechnique(false, 0));
    // The pointers are equal, so both renderers share one pink shader and it is not built twice.
    EXPECT_EQ(builder.get(builder.endMaterialRenderer())->getPass(0, 0).Shader, pink);

    const GLuint program = static_cast<const CGLSLShader&>(*pink).getProgram();
    glUseProgram(program);
    // Identity leaves the positions as they are, so the coordinates below are already clip
    // coordinates.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    glUniformMatrix4fv(glGetUniformLocation(program, "WorldViewProjectionMatrix"), 1, GL_FALSE, identity);
    // One triangle larger than the screen: (-1,-1), (3,-1) and (-1,3). Its long edge runs along x
    // + y = 2 and touches the corner (1,1), so the whole visible square is covered and any pixel
    // will do for the sample.
    const float triangle[] = {-1, -1, 0, 1, 3, -1, 0, 1, -1, 3, 0, 1};
    const GLint vertex = glGetAttribLocation(program, "Vertex");
    glVertexAttribPointer(static_cast<GLuint>(vertex), 4, GL_FLOAT, GL_FALSE, 0, triangle);
    glEnableVertexAttribArray(static_cast<GLuint>(vertex));
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // The attribute points at a local array. Left enabled, it could make a later draw on this
    // context read memory that is gone.
    glDisableVertexAttribArray(static_cast<GLuint>(vertex));
    // 0.8, 0.3 and 0.5 of 255, either way of rounding the halves.
    const std::uint32_t pixel = gl().pixel(10, 10);
    // Red is in the top byte and alpha in the lowest. 0.8 * 255 is exactly 204, so red is compared
    // exactly, while green may be 76 or 77 and blue 127 or 128.
    EXPECT_EQ(pixel >> 24, 204u);
    EXPECT_NEAR(static_cast<double>((pixel >> 16) & 0xFF), 76.5, 0.5);
    EXPECT_NEAR(static_cast<double>((pixel >> 8) & 0xFF), 127.5, 0.5);
    EXPECT_EQ(pixel & 0xFF, 255u);
}

// A uniform of a GL type the engine has no value type for (an external
// image sampler) gets no material parameter: its size is unknown.
TEST_F(CGLSLManagerTest, UniformsOfUnmappedTypesGetNoMaterialParameter)
{
    const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // glGetString can return null, and strstr must not be given that, so the null test comes
    // first.
    if (extensions == nullptr || std::strstr(extensions, "GL_OES_EGL_image_external") == nullptr)
    {
        GTEST_SKIP() << "no external image samplers on this GL";
    }
    writeData("glsl.config", "");
    writeData("v.glsl", VertexSource);
    // An #extension line has to stand before any ordinary shader code. It can still lead the file
    // because what the manager puts ahead of it consists of preprocessor lines.
    writeData("external.glsl", "#extension GL_OES_EGL_image_external : require\n"
                               "uniform samplerExternalOES External;\n"
                               "uniform mediump vec4 Tint;\n"
                               "void main(void) { gl_FragColor = texture2D(External, vec2(0.5)) * Tint; }\n");
    boost::intrusive_ptr<IShader> shader =
        shaders().createShader("External", "v.glsl", nullptr, "external.glsl", nullptr, nullptr, nullptr);
    ASSERT_TRUE(shader) << m_log.joined();
    const SShaderParameterDef* defs = shader->getParameterDefs(ESS_STAGE0);
    const SShaderParameterDef* external = nullptr;
    for (std::uint16_t i = 0; i < shader->getParameterCount(ESS_STAGE0); ++i)
    {
        external = std::strcmp(defs[i].Name.c_str(), "External") == 0 ? &defs[i] : external;
    }
    ASSERT_NE(external, nullptr);
    // The shader itself still lists the uniform, with no value type and a size of 0. Leaving it
    // out is up to the material renderer built below.
    EXPECT_EQ(external->ValueType, ESPVT_NONE);
    EXPECT_EQ(external->getElementSize(), 0u);

    CMaterialRendererManager builder(&m_driver);
    ASSERT_TRUE(builder.beginMaterialRenderer("WithExternal", true));
    ASSERT_TRUE(builder.beginTechnique("T", true));
    ASSERT_TRUE(builder.addRenderPass(boost::intrusive_ptr<const IShader>(shader),
                                      detail::renderpass::SRenderState()));
    ASSERT_TRUE(builder.endTechnique(true, 0));
    const std::uint16_t id = builder.endMaterialRenderer();
    ASSERT_NE(id, CMaterialRendererManager::InvalidId) << m_log.joined();
    const CMaterialRenderer& renderer = *builder.get(id);
    // Of the program's three uniforms only Tint becomes a parameter: the matrix gets none, and
    // neither does the sampler.
    ASSERT_EQ(renderer.getParameterCount(), 1);
    EXPECT_STREQ(renderer.getParameterDef(0)->Name.c_str(), "Tint");
    // Tint is four floats of 4 bytes, 16 in all, so External takes no room in the value block.
    EXPECT_EQ(renderer.getValueBlockSize(), 16u);
    EXPECT_EQ(renderer.getParameterID("External"), InvalidParameterId);
}

// When even the pink shader cannot be made, a null shader's pass tries it
// once and adds nothing.
TEST_F(CGLSLManagerTest, WithoutAPinkShaderANullPassAddsNothing)
{
    // The configuration goes into each composed source, the pink shader's included, so this one
    // line makes the fallback fail as well. The '^' ends the directive's line.
    writeData("glsl.config", "#error nothing compiles here^");
    CMaterialRendererManager builder(&m_driver);
    ASSERT_TRUE(builder.beginMaterialRenderer("R", true));
    ASSERT_TRUE(builder.beginTechnique("T", true));
    EXPECT_FALSE(
        builder.addRenderPass(boost::intrusive_ptr<const IShader>(), detail::renderpass::SRenderState()));
    // One error for the whole attempt. A second try, or a fragment compile after the failed vertex
    // compile, would raise the count.
    EXPECT_EQ(countContaining(m_log, "failed to compile"), 1u) << m_log.joined();
    // Here the technique has no pass at all, so it is refused, and the renderer that is left
    // without a technique gets the invalid id.
    EXPECT_FALSE(builder.endTechnique(false, 0));
    EXPECT_EQ(builder.endMaterialRenderer(), CMaterialRendererManager::InvalidId);
    EXPECT_TRUE(m_log.contains("MaterialRenderer is not valid, using pink wireframe."));
    EXPECT_EQ(builder.size(), 0);
    EXPECT_EQ(shaders().size(), 0);
}

// The GL driver itself owns a GLSL manager, and broken effects on it draw
// with the pink program.
TEST_F(CGLSLManagerTest, TheGLDriverBuildsPinkRenderersThroughItsGLSLManager)
{
    writeData("glsl.config", "");
    SDriverParameters parameters;
    parameters.WindowSize = {gl().width(), gl().height()};
    parameters.FileSystem = m_fileSystem.get();
    // The false makes the pointer take over the reference that the create function returns instead
    // of adding another, which would never be released.
    const boost::intrusive_ptr<IVideoDriver> driver(createOpenGLES2Driver(nullptr, parameters), false);
    ASSERT_TRUE(driver) << m_log.joined();
    // The driver hands out its manager through a general interface, so the cast is itself a check:
    // null would mean that the driver owns some other kind of manager.
    auto* manager = dynamic_cast<CGLSLShaderManager*>(driver->getShaderManager());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->getVideoDriver(), driver.get());

    const auto renderer = driver->getMaterialRendererManager()->createPinkWireFrameMaterialRenderer("Broken");
    ASSERT_TRUE(renderer) << m_log.joined();
    const boost::intrusive_ptr<IShader>& pink = renderer->getPass(0, 0).Shader;
    ASSERT_TRUE(pink);
    // Looks the shader up by name in the driver's own manager, which shows that the renderer's
    // pink program was registered there and not in the manager of the fixture's m_driver.
    EXPECT_EQ(manager->get(manager->getId("Pink Bad Shader")), pink);
    EXPECT_NE(static_cast<const CGLSLShader&>(*pink).getProgram(), 0u);
}

} // namespace
} // namespace travik::video
