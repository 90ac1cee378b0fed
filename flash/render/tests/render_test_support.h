/*
 * A handler call made by a test ends in the driver's drawImpl, which copies the data into a list
 * the test then inspects. The fixture gives each test a fresh file system, driver, resource
 * manager and handler, built in that order and released in reverse, so the lists start empty. The
 * GL context and the generated effects folder are shared by the whole suite. The log catcher
 * stands apart and can be used around any code that logs.
 */
#pragma once
// The render handler on a null driver that records what reaches it: every
// draw with a copy of its vertices and indices, the material, technique and
// texture it was drawn with, colour masks, depth clears, and a driver render
// state that is kept rather than dropped. The effects file comes from
// tools/bdaegen/flinteffects.py, written into the test's folder; the driver
// reports the GL driver's type and builds its materials' GLSL programs on a
// Mesa context of the suite, so that they have the effect's parameters,
// while drawing calls no GL.
#include "engine/collada/CColladaResFileManager.h"
#include "engine/io/CFileSystem.h"
#include "engine/testing/EngineEnvironment.h"
#include "engine/testing/LogCatcher.h"
#include "engine/testing/RecordingTexture.h"
#include "engine/testing/TempFolder.h"
#include "engine/testing/TestPaths.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/CNullDriver.h"
#include "engine/video/IRenderTarget.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/material/CGLSLShaderManager.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "flash/base/image.h"
#include "flash/flint_log.h"
#include "flash/render/flint_buffered_renderer.h"
#include "flash/render/flint_render_handler_travik.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace flint::test
{

namespace tv = travik::video;

// A snapshot of one draw. The geometry is copied, but material and texture are plain pointers that
// hold no reference, so they are good for comparing identity and must not be followed once their
// owners may have let go.
struct recorded_draw
{
    std::vector<Vertex> vertices;
    // Empty for a draw without index buffer.
    std::vector<std::uint16_t> indices;
    tv::E_PRIMITIVE_TYPE primitive = tv::EPT_POINTS;
    std::uint32_t index_count = 0;
    // Taken from the primitive stream as given; the size of vertices comes from the vertex
    // streams' count instead, so the two may differ.
    std::uint32_t vertex_end = 0;
    tv::CMaterial* material = nullptr;
    std::uint8_t technique = 255;
    tv::ITexture* texture = nullptr;
    tv::SColorf color_parameter;
    float line_width = 0.0f;
    bool blend = false;
    bool depth_test = false;
    std::uint32_t depth_function = 0;
    bool depth_write = false;
};

// Collects the runtime's log lines for its lifetime.
class flint_log_catcher
{
public:
    // The previous callback is saved before the new one replaces it, so the destructor can put it
    // back. Catchers may nest for the callback's sake, but they share one list, and creating an
    // inner one clears the outer one's lines.
    flint_log_catcher() : m_previous(get_log_callback())
    {
        storage().clear();
        // The lambda captures nothing, so it reaches the lines through the static storage rather
        // than through this object.
        register_log_callback([](bool, const char* text) { storage().push_back(text); });
    }
    ~flint_log_catcher() { register_log_callback(m_previous); }
    // A copy would restore the previous callback a second time, possibly while another catcher is
    // active.
    flint_log_catcher(const flint_log_catcher&) = delete;
    flint_log_catcher& operator=(const flint_log_catcher&) = delete;
    const std::vector<std::string>& lines() const { return storage(); }

private:
    static std::vector<std::string>& storage()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    log_callback m_previous;
};

// A render target that draws nowhere; the driver's stack records it.
class recording_target : public tv::IMultipleRenderTarget
{
public:
    using tv::IMultipleRenderTarget::IMultipleRenderTarget;
    void bind() override {}
    void unbind() override {}
    std::uint32_t getColorFormat() const override { return tv::EPF_R8G8B8A8; }
    // Attachments are refused and none are counted, so callers must not rely on this target
    // holding the texture it was created for.
    bool addTarget(E_ATTACHMENT_TYPE, const boost::intrusive_ptr<tv::IRenderBuffer>&) override { return false; }
    bool addTarget(E_ATTACHMENT_TYPE, const boost::intrusive_ptr<tv::ITexture>&, std::uint32_t, std::uint8_t) override
    {
        return false;
    }
    bool setTarget(E_ATTACHMENT_TYPE, const boost::intrusive_ptr<tv::IRenderBuffer>&, std::uint32_t) override
    {
        return false;
    }
    bool setTarget(E_ATTACHMENT_TYPE, const boost::intrusive_ptr<tv::ITexture>&, std::uint32_t, std::uint8_t,
                   std::uint32_t) override
    {
        return false;
    }
    std::uint32_t getTargetCount(E_ATTACHMENT_TYPE) const override { return 0; }
    bool removeTarget(E_ATTACHMENT_TYPE, std::uint32_t) override { return false; }
};

class recording_flash_driver : public tv::CNullDriver
{
public:
    explicit recording_flash_driver(travik::io::IFileSystem* files)
        : tv::CNullDriver(nullptr, tv::SDriverParameters{{640, 480}, 0x10000, 0x2000, files}), glslShaders(this)
    {
        // Textures of any width and height are announced as supported, so code that asks is not
        // told to keep to square or power-of-two sizes.
        setFeature(tv::EVDF_TEXTURE_NON_SQUARE, true);
        setFeature(tv::EVDF_TEXTURE_NPOT, true);
        glslShaders.init(this, false);
    }

    tv::E_DRIVER_TYPE getDriverType() const override { return static_cast<tv::E_DRIVER_TYPE>(8); }
    tv::IShaderManager* getShaderManager() const override { return &glslShaders; }

    boost::intrusive_ptr<tv::ITexture> createTextureImpl(const char* name, const tv::STextureDesc& desc) override
    {
        return new tv::test::CRecordingTexture(name, this, desc);
    }

    void drawImpl(const tv::CVertexStreams& streams, const tv::CPrimitiveStream& primitives,
                  tv::CDriverBinding**) override
    {
        recorded_draw d;
        d.primitive = primitives.PrimitiveType;
        d.index_count = primitives.IndexCount;
        d.vertex_end = primitives.VertexEnd;
        // Whole Vertex records are copied from where the texture coordinates start, which relies
        // on Vertex beginning with them and on the records lying sizeof(Vertex) apart. The copy is
        // made now because the buffer may be refilled for a later draw.
        const tv::SVertexStream* uv = streams.getStream(tv::EVA_TEXCOORD0);
        const auto* base = static_cast<const std::uint8_t*>(uv->Buffer->getData()) + uv->Offset;
        d.vertices.resize(streams.VertexCount);
        std::memcpy(d.vertices.data(), base, sizeof(Vertex) * streams.VertexCount);
        if (primitives.IndexBuffer)
        {
            // Offset is added to a byte pointer before the cast, so it counts bytes: an offset of
            // 12 skips six 16-bit indices.
            const auto* indices = reinterpret_cast<const std::uint16_t*>(
                static_cast<const std::uint8_t*>(primitives.IndexBuffer->getData()) + primitives.Offset);
            d.indices.assign(indices, indices + primitives.IndexCount);
        }
        d.material = getCurrentMaterial();
        d.technique = getCurrentTechnique();
        // Without a material the texture, colour and state fields keep their defaults.
        if (d.material)
        {
            const tv::CMaterialRenderer& renderer = *d.material->getMaterialRenderer();
            boost::intrusive_ptr<tv::ITexture> texture;
            // The local reference ends with this block; only the bare address is recorded.
            if (d.material->getParameter(renderer.getParameterID(tv::ESPT_TEXTURE, 0), 0u, texture))
                d.texture = texture.get();
            d.material->getParameterCvt(renderer.getParameterID(tv::ESPT_DIFFUSE_COLOR, 0), 0u, d.color_parameter);
            // These flags come from the first pass of the technique in use, not from the driver's
            // renderState, which holds what was set through setRenderState.
            const auto& state = renderer.getPass(d.technique, 0).RenderState;
            d.line_width = state.LineWidth;
            d.blend = state.BlendEnable != 0;
            d.depth_test = state.DepthTestEnable != 0;
            d.depth_function = state.DepthFunc;
            d.depth_write = state.DepthMask != 0;
        }
        draws.push_back(std::move(d));
    }

    boost::intrusive_ptr<tv::IMultipleRenderTarget> createRenderTarget(const boost::intrusive_ptr<tv::ITexture>& texture,
                                                                       std::uint32_t) override
    {
        // No texture gives no target; otherwise the target takes the texture's size.
        if (!texture)
            return nullptr;
        const auto size = texture->getSize();
        return new recording_target(this, {static_cast<std::int32_t>(size.width), static_cast<std::int32_t>(size.height)});
    }

    void setColorMask(bool r, bool g, bool b, bool a) override
    {
        // Packs the mask as red 8, green 4, blue 2, alpha 1: all channels on gives 15, alpha alone
        // 1, all off 0.
        colorMasks.push_back((r ? 8 : 0) | (g ? 4 : 0) | (b ? 2 : 0) | (a ? 1 : 0));
    }
    void clearBuffers(std::int32_t flags) override { clears.push_back(flags); }
    // Returning the last state set lets code that saves, changes and restores the state work as on
    // a real driver, and lets a test check the result.
    void getRenderState(tv::detail::driver::SRenderState& state) const override { state = renderState; }
    void setRenderState(const tv::detail::driver::SRenderState& state) override { renderState = state; }

    std::vector<recorded_draw> draws;
    std::vector<int> colorMasks;
    std::vector<int> clears;
    tv::detail::driver::SRenderState renderState;
    // Mutable because the const getShaderManager hands out a non-const pointer to it.
    mutable tv::CGLSLShaderManager glslShaders;
};

class render_handler_test : public travik::test::TempFolderTest
{
protected:
    // The effects file is written once per suite and copied into each test's
    // folder.
    static void SetUpTestSuite()
    {
        // A tiny surface is enough, since the context serves to build programs and no pixels are
        // read from it.
        s_gl = std::make_unique<travik::test::COffscreenGL>(8, 8);
        std::string pattern = (std::filesystem::temp_directory_path() / "nl-flint-effects-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs the string's own writable buffer;
        // afterwards pattern is the real path.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // Stored before the generator runs, so the folder is still removed at the end of the suite
        // if the script fails.
        s_effects = pattern;
        const std::string make = "/usr/bin/python3 '" + travik::test::sourceDir() + "/tools/bdaegen/flinteffects.py' '" +
                                 pattern + "'";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
    }
    static void TearDownTestSuite()
    {
        s_gl.reset();
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::filesystem::remove_all(s_effects, ignored);
    }

    void SetUp() override
    {
        TempFolderTest::SetUp();
        ASSERT_TRUE(s_gl->valid()) << s_gl->failure();
        std::filesystem::copy(s_effects, m_root, std::filesystem::copy_options::recursive);
        m_files = travik::adopt(new travik::io::CFileSystem);
        // Relative file names now resolve inside the test's own folder, where the effects were
        // just copied.
        ASSERT_TRUE(m_files->changeWorkingDirectoryTo(m_root.c_str()));
        m_driver = travik::adopt(new recording_flash_driver(m_files.get()));
        // Needs the driver's texture manager, so it follows the driver; it exists before the
        // handler is built and outlives it.
        m_databases =
            travik::adopt(new travik::collada::CResFileManager(m_files.get(), m_driver->getTextureManager()));
        m_handler = std::make_unique<render_handler_travik>(m_driver.get());
    }

    void TearDown() override
    {
        // The handler was given a bare driver pointer, so it goes first, while the driver still
        // exists. The rest follows in reverse order of creation, before the base class tears down.
        m_handler.reset();
        m_databases = nullptr;
        m_driver = nullptr;
        m_files = nullptr;
        TempFolderTest::TearDown();
    }

    // A display of a 640 x 480 pixel movie on the whole screen, 1:1.
    void begin() { m_handler->begin_display(rgba(), 0, 0, 640, 480, 0.0f, 12800.0f, 0.0f, 9600.0f); }

    // A square of side size (twips) at x, y as a 4-vertex strip.
    void draw_square(float x, float y, float size = 100.0f)
    {
        // The corners go in strip order, so two triangles share the diagonal: draw_square(0, 0)
        // gives (0, 0), (100, 0), (0, 100), (100, 100), a square of 5 pixels at 20 twips each. The
        // count passed on is 4 vertices, not 8 floats.
        const float coords[] = {x, y, x + size, y, x, y + size, x + size, y + size};
        m_handler->draw_mesh_strip(coords, 4);
    }

    static inline std::unique_ptr<travik::test::COffscreenGL> s_gl;
    static inline std::filesystem::path s_effects;
    // Declared in dependency order, so even plain destruction would release the handler first and
    // the file system last.
    boost::intrusive_ptr<travik::io::CFileSystem> m_files;
    boost::intrusive_ptr<recording_flash_driver> m_driver;
    boost::intrusive_ptr<travik::collada::CResFileManager> m_databases;
    std::unique_ptr<render_handler_travik> m_handler;
};

} // namespace flint::test
