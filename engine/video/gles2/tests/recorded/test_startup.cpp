// Driver start-up on scripted GL answers: version checks, the extension
// list, limits, features and the pixel-format capability table.
#include "engine/video/gles2/tests/recorded/ScriptedDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace travik::video::test
{
namespace
{

namespace gl = ::travik::test::gl;

// One scripted pair of version strings and what the driver must report after it. The numeric
// fields are checked for refused starts too, so they also show how far the check got before it
// gave up.
struct SVersionCase
{
    // Null stands for a GL that gives no answer to the query; the driver must refuse then and keep
    // 0 as the version.
    const char* Version;
    const char* ShadingLanguage;
    bool Starts;
    // Major times 100 plus minor: "3.2" gives 302 and "1.1" gives 101. It is kept even when the
    // start is refused.
    std::uint32_t GLVersion;
    // Not simply the digits without the dot: "1.00" gives 100, but "3.20" gives 302 and "0.99"
    // gives 10. It stays 0 when the GL version already failed, because the language is judged only
    // after that.
    std::uint32_t LanguageVersion;
    // Empty after a refusal. A version string that is only a number gets a prefix, so "2.0"
    // becomes "OpenGL 2.0", while a string that already starts with "OpenGL ES" is taken whole,
    // build text included.
    const char* DriverName;
};

TEST(GLES2Startup, VersionsDecideWhetherTheDriverStarts)
{
    const SVersionCase cases[] = {
        {"OpenGL ES 2.0", "OpenGL ES GLSL ES 1.00", true, 200, 100, "OpenGL ES 2.0"},
        {"2.0", "1.00", true, 200, 100, "OpenGL 2.0"},
        {"OpenGL ES 2.0 build 3", "OpenGL ES GLSL ES 1.00 build 1", true, 200, 100, "OpenGL ES 2.0 build 3"},
        {"OpenGL ES 3.2 Mesa 22.3.6", "OpenGL ES GLSL ES 3.20", true, 302, 302, "OpenGL ES 3.2 Mesa 22.3.6"},
        {"OpenGL ES-CM 1.1", "OpenGL ES GLSL ES 1.00", false, 101, 0, ""},
        {"OpenGL ES 2.0", "OpenGL ES GLSL ES 0.99", false, 200, 10, ""},
        {"OpenGL ES 2.0", nullptr, false, 200, 0, ""},
        {nullptr, "OpenGL ES GLSL ES 1.00", false, 0, 0, ""},
        {"no digits at all", "1.00", false, 0, 0, ""},
    };
    for (const SVersionCase& c : cases)
    {
        SCOPED_TRACE(c.Version != nullptr ? c.Version : "null");
        SScript script;
        script.Version = c.Version;
        script.ShadingLanguage = c.ShadingLanguage;
        applyScript(script);
        // The driver is made by hand because startDriver returns null on a refusal, and the
        // versions must be readable from a refused driver as well. The false keeps intrusive_ptr
        // from adding a second reference, which would leak the driver.
        boost::intrusive_ptr<CCountingDriver> driver(new CCountingDriver, false);
        EXPECT_EQ(driver->initDriver(), c.Starts);
        EXPECT_EQ(driver->getGLVersion(), c.GLVersion);
        EXPECT_EQ(driver->getShaderLanguageVersion(), c.LanguageVersion);
        EXPECT_EQ(driver->getName(), c.DriverName);
        // A driver that refused never asks for its extensions.
        EXPECT_EQ(gl::callsOf("glGetString").size() > 2, c.Starts);
    }
}

// Both versions are refused, but with different messages: 1.1 passes the first threshold and is
// logged as "is 1.1 or better", while 1.0 gets the warning. One log catcher serves both starts;
// this works because neither expected text contains the other.
TEST(GLES2Startup, OldDriverVersionIsLoggedAsAWarning)
{
    ::travik::test::CLogCatcher log;
    SScript script;
    script.Version = "OpenGL ES-CM 1.1";
    EXPECT_EQ(startDriver(script), nullptr);
    EXPECT_TRUE(log.contains("OpenGL|ES driver version is 1.1 or better."));

    script.Version = "OpenGL ES 1.0";
    EXPECT_EQ(startDriver(script), nullptr);
    EXPECT_TRUE(log.contains("Warning: OpenGL|ES driver version is not 1.1 or better."));
}

// On a software rasterizer anisotropic filtering is capped to one sample.
TEST(GLES2Startup, SoftwareRasterizersFilterWithoutAnisotropy)
{
    // The last renderer is the control case: with the same extension and the same reported limit,
    // it must keep the full 16 samples and log nothing about filtering.
    for (const char* renderer : {"llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", "Scripted"})
    {
        ::travik::test::CLogCatcher log;
        SScript script;
        script.Extensions = "GL_EXT_texture_filter_anisotropic";
        script.Renderer = renderer;
        applyScript(script);
        // The limit has to be set between applyScript and initDriver, since the driver reads it
        // while it starts. That is why startDriver, which does both in one call, is not used here.
        gl::setFloat(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, 16.0f);
        boost::intrusive_ptr<CCountingDriver> driver(new CCountingDriver, false);
        ASSERT_TRUE(driver->initDriver());
        const bool software = std::string(renderer) != "Scripted";
        EXPECT_FLOAT_EQ(driver->getMaxAnisotropy(), software ? 1.0f : 16.0f) << renderer;
        EXPECT_EQ(log.contains("Anisotropic filtering off on a software rasterizer"), software) << renderer;
    }
}

// Pins the exact sequence of glGet calls during start-up, so an added, dropped or moved query
// fails the test even when the driver's results stay the same.
TEST(GLES2Startup, QueriesGLInTheDocumentedOrderAndLogsWhatItFound)
{
    ::travik::test::CLogCatcher log;
    SScript script;
    script.Extensions = "GL_EXT_texture_filter_anisotropic GL_OES_rgb8_rgba8";
    applyScript(script);
    gl::setIntegers(GL_NUM_SHADER_BINARY_FORMATS, {2});
    // The log prints these values in decimal: 0x8C0A is the 35850 expected below.
    gl::setIntegers(GL_SHADER_BINARY_FORMATS, {0x8C0A, 0x9130});
    gl::setFloat(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, 16.0f);
    boost::intrusive_ptr<CCountingDriver> driver(new CCountingDriver, false);
    ASSERT_TRUE(driver->initDriver());

    std::vector<std::string> queries;
    for (const std::string& call : gl::calls())
    {
        // rfind with position 0 matches only at the start of the text, so this keeps the queries
        // and drops state-setting calls, whose order is not tested here.
        if (call.rfind("glGet", 0) == 0)
            queries.push_back(call);
    }
    // The number of shader binary formats is asked before the list itself, as the list's length
    // depends on it. The first string query comes back later in the sequence, so the repetition is
    // expected and must not be removed from this list alone.
    const std::vector<std::string> expected = {
        "glGetString(0x1F02)",   "glGetString(0x8B8C)", "glGetIntegerv(0x8DF9)", "glGetIntegerv(0x8DF8)",
        "glGetString(0x1F03)",   "glGetFloatv(0x84FF)", "glGetIntegerv(0x8872)", "glGetIntegerv(0x0D57)",
        "glGetString(0x1F02)",   "glGetString(0x1F01)", "glGetString(0x1F00)",   "glGetIntegerv(0x8CA6)",
        "glGetIntegerv(0x8869)",
    };
    EXPECT_EQ(queries, expected);
    EXPECT_FLOAT_EQ(driver->getMaxAnisotropy(), 16.0f);
    EXPECT_EQ(driver->getVendorName(), "Nobody");
    // Leading blanks and the tab belong to the text looked for, and so does the missing space in
    // "version1.00"; changing the log layout breaks these checks.
    for (const char* line :
         {"    GLSL|ES version1.00", "    GLSL|ES number of binary shader format supported 2",
          "     - Shader binary format 35850", "    Driver OpenGL ES 2.0", "    Renderer Scripted",
          "    Vendor Nobody", "\tGL_OES_rgb8_rgba8"})
        EXPECT_TRUE(log.contains(line)) << line;
}

// A null vendor does not stop the start, but it also suppresses the renderer line, although the
// script still has its default renderer.
TEST(GLES2Startup, MissingRendererOrVendorLeavesTheVendorEmpty)
{
    ::travik::test::CLogCatcher log;
    SScript script;
    script.Vendor = nullptr;
    const auto driver = startDriver(script);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->getVendorName(), "");
    EXPECT_FALSE(log.contains("    Renderer "));
}

// Feeds the parser directly, without a driver. The rows cover a last name with and without a space
// after it, repeated and leading spaces, unknown names and an empty list.
TEST(GLES2Startup, ExtensionListRecognisesEveryNameTheLastIncluded)
{
    struct SCase
    {
        const char* Text;
        std::vector<E_GL_EXTENSION> Present;
        std::vector<E_GL_EXTENSION> Absent;
    };
    const SCase cases[] = {
        {"GL_OES_rgb8_rgba8 GL_IMG_texture_compression_pvrtc",
         {EGLE_OES_RGB8_RGBA8, EGLE_IMG_TEXTURE_COMPRESSION_PVRTC},
         {EGLE_ARM_RGBA8}},
        {"GL_OES_rgb8_rgba8 ", {EGLE_OES_RGB8_RGBA8}, {EGLE_IMG_TEXTURE_COMPRESSION_PVRTC}},
        {"GL_IMG_texture_format_BGRA8888", {EGLE_IMG_TEXTURE_FORMAT_BGRA8888}, {}},
        {"  GL_ARM_rgba8  GL_unknown_thing ", {EGLE_ARM_RGBA8}, {EGLE_OES_RGB8_RGBA8}},
        // Prefixes and longer names are other names.
        {"GL_OES_rgb8 GL_ARM_rgba8x", {}, {EGLE_OES_RGB8_RGBA8, EGLE_ARM_RGBA8}},
        {"", {}, {EGLE_ARB_TEXTURE_NON_POWER_OF_TWO}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Text);
        // A fresh set for each row, so that no extension found in an earlier row can satisfy a
        // later one.
        CGLExtensionSet set;
        set.init(reinterpret_cast<const unsigned char*>(c.Text));
        for (const E_GL_EXTENSION extension : c.Present)
            EXPECT_TRUE(set.query(extension)) << extension;
        for (const E_GL_EXTENSION extension : c.Absent)
            EXPECT_FALSE(set.query(extension)) << extension;
    }
    CGLExtensionSet empty;
    // A null list must be accepted. The query after it uses EGLE_COUNT as an index outside the
    // valid range, which has to answer false and leave a log entry.
    empty.init(nullptr);
    ::travik::test::CLogCatcher log;
    EXPECT_FALSE(empty.query(static_cast<E_GL_EXTENSION>(EGLE_COUNT)));
    EXPECT_TRUE(log.contains("out of range"));
}

TEST(GLES2Startup, TextureUnitsAreCappedAtEightAndDecideMultitexturing)
{
    // Pairs of reported and used units: 16 is cut to 8, 8 is the limit itself, 2 is the smallest
    // count that gives multitexturing and 1 is the largest that does not.
    const std::pair<std::int32_t, std::uint32_t> cases[] = {{16, 8}, {8, 8}, {2, 2}, {1, 1}};
    for (const auto& [reported, used] : cases)
    {
        SScript script;
        script.TextureUnits = reported;
        const auto driver = startDriver(script);
        ASSERT_NE(driver, nullptr);
        EXPECT_EQ(driver->getTextureUnitCount(), used);
        EXPECT_EQ(driver->queryFeature(EVDF_MULTITEXTURE), used > 1);
    }
}

TEST(GLES2Startup, FeaturesFollowTheExtensions)
{
    auto driver = startDriver();
    ASSERT_NE(driver, nullptr);
    for (const E_VIDEO_DRIVER_FEATURE feature :
         {EVDF_TEXTURE_NPOT, EVDF_TEXTURE_3D, EVDF_TEXTURE_RECTANGLE, EVDF_TEXTURE_ANISOTROPY})
        EXPECT_FALSE(driver->queryFeature(feature)) << feature;
    // These must be present with the default script, so they may not be made to depend on the
    // extensions that the second half of the test adds.
    for (const E_VIDEO_DRIVER_FEATURE feature : {EVDF_FRAMEBUFFER_OBJECT, EVDF_MIPMAP_GENERATION,
                                                 EVDF_BLEND_EQUATION, EVDF_MISSING_ATTRIBUTE_STREAM})
        EXPECT_TRUE(driver->queryFeature(feature)) << feature;

    SScript script;
    script.Extensions = "GL_OES_texture_npot GL_OES_texture_3D GL_NV_texture_rectangle "
                        "GL_EXT_texture_filter_anisotropic";
    // The right side runs first, so the second driver starts while the first still exists; the
    // assignment lets go of the old one afterwards.
    driver = startDriver(script);
    ASSERT_NE(driver, nullptr);
    for (const E_VIDEO_DRIVER_FEATURE feature :
         {EVDF_TEXTURE_NPOT, EVDF_TEXTURE_3D, EVDF_TEXTURE_RECTANGLE, EVDF_TEXTURE_ANISOTROPY})
        EXPECT_TRUE(driver->queryFeature(feature)) << feature;
}

// One requested format under one extension list, with the expected row of the capability table.
// Texture and RenderTarget name the formats actually used, which may be substitutes for the
// requested one.
struct SCapsCase
{
    const char* Extensions;
    E_PIXEL_FORMAT Format;
    E_PIXEL_FORMAT Texture;
    E_PIXEL_FORMAT RenderTarget;
    // Zero in many rows that fall back to another format, but not a reliable sign of it: RGB32F is
    // replaced by RGBA32F and still keeps its own GL values.
    std::uint32_t Internal;
    std::uint32_t GLFormat;
    std::uint32_t Type;
    // Belongs to the requested format, not to its substitute. With GL_ARM_rgba8, R8G8B8 renders to
    // R8G8B8A8, yet this stays 0.
    std::uint32_t RenderBuffer;
};

TEST(GLES2Startup, CapabilityRowsFollowTheScriptedExtensions)
{
    // Rows for the same format with different extensions show what each one changes. The dxt1
    // extension enables DXT1 but leaves DXT5 on R8G8B8A8, and the APPLE and EXT forms of BGRA8888
    // differ in the internal format. DEPTH24 with depth textures uses DEPTH16 as texture but
    // itself as render target.
    const SCapsCase cases[] = {
        {"", EPF_R8G8B8A8, EPF_R8G8B8A8, EPF_R4G4B4A4, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 0},
        {"GL_OES_rgb8_rgba8", EPF_R8G8B8A8, EPF_R8G8B8A8, EPF_R8G8B8A8, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE,
         GL_RGBA8_OES},
        {"", EPF_R8G8B8, EPF_R8G8B8, EPF_R5G6B5, GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 0},
        {"GL_ARM_rgba8", EPF_R8G8B8, EPF_R8G8B8, EPF_R8G8B8A8, GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 0},
        {"", EPF_COMPRESSED_RGBA_PVRTC_4BPP, EPF_R8G8B8A8, EPF_R4G4B4A4, 0, 0, 0, 0},
        {"", EPF_COMPRESSED_RGB_PVRTC_2BPP, EPF_R8G8B8A8, EPF_R5G6B5, 0, 0, 0, 0},
        {"GL_IMG_texture_compression_pvrtc", EPF_COMPRESSED_RGBA_PVRTC_4BPP, EPF_COMPRESSED_RGBA_PVRTC_4BPP,
         EPF_R4G4B4A4, GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 0, 0, 0},
        {"", EPF_B8G8R8A8, EPF_R8G8B8A8, EPF_A4R4G4B4, 0, 0, 0, 0},
        {"GL_APPLE_texture_format_BGRA8888", EPF_B8G8R8A8, EPF_B8G8R8A8, EPF_A4R4G4B4, GL_RGBA, GL_BGRA_EXT,
         GL_UNSIGNED_BYTE, 0},
        {"GL_EXT_texture_format_BGRA8888", EPF_B8G8R8A8, EPF_B8G8R8A8, EPF_A4R4G4B4, GL_BGRA_EXT, GL_BGRA_EXT,
         GL_UNSIGNED_BYTE, 0},
        {"", EPF_COMPRESSED_RGBA_S3TC_DXT5, EPF_R8G8B8A8, EPF_R8G8B8A8, 0, 0, 0, 0},
        {"GL_EXT_texture_compression_dxt1", EPF_COMPRESSED_RGBA_S3TC_DXT1, EPF_COMPRESSED_RGBA_S3TC_DXT1,
         EPF_R8G8B8A8, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 0},
        {"GL_EXT_texture_compression_dxt1", EPF_COMPRESSED_RGBA_S3TC_DXT5, EPF_R8G8B8A8, EPF_R8G8B8A8, 0, 0,
         0, 0},
        {"GL_EXT_texture_compression_s3tc", EPF_COMPRESSED_RGBA_S3TC_DXT5, EPF_COMPRESSED_RGBA_S3TC_DXT5,
         EPF_R8G8B8A8, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 0},
        // The two first ATC formats are entered without the extension.
        {"", EPF_COMPRESSED_ATC_RGB, EPF_COMPRESSED_ATC_RGB, EPF_R5G6B5, 0x8C92, 0, 0, 0},
        {"", EPF_COMPRESSED_ATC_RGBI, EPF_R8G8B8A8, EPF_R4G4B4A4, 0, 0, 0, 0},
        {"", EPF_DEPTH16, EPF_UNKNOWN, EPF_DEPTH16, 0, 0, 0, GL_DEPTH_COMPONENT16},
        {"GL_OES_depth_texture GL_OES_depth24", EPF_DEPTH24, EPF_DEPTH16, EPF_DEPTH24, 0, 0, 0,
         GL_DEPTH_COMPONENT24_OES},
        {"", EPF_DEPTH24_STENCIL8, EPF_UNKNOWN, EPF_UNKNOWN, 0, 0, 0, 0},
        {"GL_OES_packed_depth_stencil", EPF_DEPTH24_STENCIL8, EPF_UNKNOWN, EPF_DEPTH24_STENCIL8, 0, 0, 0,
         GL_DEPTH24_STENCIL8_OES},
        {"GL_OES_stencil8", EPF_STENCIL1, EPF_UNKNOWN, EPF_STENCIL8, 0, 0, 0, 0},
        {"", EPF_A8L8, EPF_L8A8, EPF_R4G4B4A4, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0},
        {"", EPF_RGBA16F, EPF_R8G8B8A8, EPF_R4G4B4A4, 0, 0, 0, 0},
        {"GL_OES_texture_half_float", EPF_RGBA16F, EPF_RGBA16F, EPF_R4G4B4A4, 0x881A, GL_RGBA,
         GL_HALF_FLOAT_OES, 0},
        {"GL_OES_texture_float", EPF_RGB32F, EPF_RGBA32F, EPF_R5G6B5, 0x8815, GL_RGB, GL_FLOAT, 0},
    };
    for (const SCapsCase& c : cases)
    {
        SCOPED_TRACE(std::string(pixel_format::getName(c.Format)) + " with \"" + c.Extensions + "\"");
        SScript script;
        script.Extensions = c.Extensions;
        // The table depends on the extensions seen at start-up, so every row needs a driver of its
        // own.
        const auto driver = startDriver(script);
        ASSERT_NE(driver, nullptr);
        const auto& caps = driver->getPixelFormatCaps(c.Format);
        EXPECT_EQ(caps.textureFormat, c.Texture);
        EXPECT_EQ(caps.renderTargetFormat, c.RenderTarget);
        EXPECT_EQ(caps.internalFormat, c.Internal);
        EXPECT_EQ(caps.format, c.GLFormat);
        EXPECT_EQ(caps.type, c.Type);
        EXPECT_EQ(caps.renderBufferFormat, c.RenderBuffer);
    }
}

TEST(GLES2Startup, StartSendsTheCachedStateAndClearsTheScreen)
{
    // Started step by step because startDriver leaves no start-up calls in the record, and those
    // calls are what this test reads. Comparing whole lists also proves that each call was sent
    // exactly once.
    applyScript({});
    boost::intrusive_ptr<CCountingDriver> driver(new CCountingDriver, false);
    ASSERT_TRUE(driver->initDriver());
    EXPECT_EQ(gl::callsOf("glPixelStorei"), std::vector<std::string>{"glPixelStorei(0x0CF5, 1)"});
    EXPECT_EQ(gl::callsOf("glDepthFunc"), std::vector<std::string>{"glDepthFunc(0x0203)"});
    EXPECT_EQ(gl::callsOf("glClear"), std::vector<std::string>{"glClear(0x4000)"});
    EXPECT_EQ(gl::callsOf("glViewport"), std::vector<std::string>{"glViewport(0, 0, 320, 480)"});
    EXPECT_EQ(driver->getRenderTargetCount(), 1u);
    EXPECT_EQ(driver->getMaxVertexAttributes(), 16u);
    EXPECT_EQ(driver->getDriverType(), COpenGLES2Driver::DriverType);
}

// The argument selects the buffers to clear after the swap: 0 clears nothing, and 3 becomes a
// single glClear with mask 0x4100.
TEST(GLES2Startup, SwapClearsOnlyAfterASuccessfulSwap)
{
    const auto driver = startDriver();
    ASSERT_NE(driver, nullptr);
    EXPECT_TRUE(driver->swapBuffers(0));
    EXPECT_EQ(gl::count("eglSwapBuffers"), 1u);
    EXPECT_EQ(gl::count("glClear"), 0u);

    EXPECT_TRUE(driver->swapBuffers(3));
    EXPECT_EQ(gl::callsOf("glClear"), std::vector<std::string>{"glClear(0x4100)"});

    // Without this the glClear from the previous swap would still be counted, and the check for no
    // clear after a failed swap could not pass.
    gl::clearCalls();
    gl::setSwapResult(false);
    // The argument asks for a clear, so the missing glClear can only come from the failed swap.
    EXPECT_FALSE(driver->swapBuffers(1));
    EXPECT_EQ(gl::count("glClear"), 0u);
}

} // namespace
} // namespace travik::video::test
