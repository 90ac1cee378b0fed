// A lost GL context on Mesa: after the driver's recovery calls, the frame
// must equal, pixel for pixel, the frame drawn before the loss. The scene
// holds what a loss takes away: textures with and without their client copy
// (one read back from a file ImageMagick wrote), a vertex buffer changed
// after its first upload, an off-screen target whose depth buffer decides
// what it shows, and a material of two passes drawn twice in a row.
#include "engine/io/CFileSystem.h"
#include "engine/testing/TempFolder.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "engine/video/gles2/tests/test_glsl_support.h"
#include "engine/video/textures/CTextureManager.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace travik::video
{
namespace
{

constexpr int Size = 48;

struct SVertex
{
    float X, Y, Z;
    float U, V;
    std::uint32_t Color;
};

// Vertex colours as the bytes red, green, blue, alpha in memory.
constexpr std::uint32_t color(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return 0xFF000000u | std::uint32_t(b) << 16 | std::uint32_t(g) << 8 | r;
}

template <class T> T* copyOf(const T* values, std::size_t count)
{
    auto* copy = new T[count];
    std::memcpy(copy, values, count * sizeof(T));
    return copy;
}

// The second pass adds a constant on top of what the first drew.
constexpr const char* ConstantVertex =
    "attribute highp vec4 Vertex;\n"
    "uniform highp mat4 WorldViewProjectionMatrix;\n"
    "void main(void) { gl_Position = WorldViewProjectionMatrix * Vertex; }\n";
constexpr const char* ConstantFragment = "precision mediump float;\n"
                                         "void main(void) { gl_FragColor = vec4(0.25, 0.125, 0.0, 0.0); }\n";

// Pass 0 the tinted texture, pass 1 the constant added with blending.
boost::intrusive_ptr<CMaterial> twoPassMaterial(IVideoDriver* driver)
{
    const auto first =
        test::linkProgram(driver, "first", test::TintedTextureVertex, test::TintedTextureFragment);
    const auto second = test::linkProgram(driver, "second", ConstantVertex, ConstantFragment);
    detail::renderpass::SRenderState adding;
    adding.BlendEnable = 1;
    adding.BlendFactorSrc = EBF_ONE;
    adding.BlendFactorDest = EBF_ONE;
    CMaterialRendererManager& manager = *driver->getMaterialRendererManager();
    manager.beginMaterialRenderer("two passes", true);
    manager.beginTechnique("T", true);
    manager.addRenderPass(boost::intrusive_ptr<const IShader>(first), {});
    manager.addRenderPass(boost::intrusive_ptr<const IShader>(second), adding);
    manager.endTechnique(true, 0);
    return CMaterial::allocate(manager.get(manager.endMaterialRenderer()), "two passes");
}

// A quad's vertices in its own buffer, drawn with the shared indices.
struct SQuad
{
    boost::intrusive_ptr<CVertexStreams> Streams;
    boost::intrusive_ptr<IBuffer> Buffer;
};

class ContextLoss : public ::travik::test::TempFolderTest
{
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        ASSERT_TRUE(gl.valid()) << gl.failure();
        // A 2 x 2 picture of four muted colours, written by ImageMagick.
        const std::string command = "cd '" + m_root.string() +
                                    "' && convert -size 2x2 xc:'rgb(30,150,120)' -fill 'rgb(170,40,140)' "
                                    "-draw 'point 1,0' -fill 'rgb(230,190,60)' -draw 'point 0,1' "
                                    "-depth 8 PNG24:picture.png";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        fileSystem = new io::CFileSystem;
        ASSERT_TRUE(fileSystem->changeWorkingDirectoryTo(m_root.c_str()));
        SDriverParameters parameters;
        parameters.WindowSize = {Size, Size};
        parameters.FileSystem = fileSystem.get();
        driver.reset(static_cast<COpenGLES2Driver*>(createOpenGLES2Driver(nullptr, parameters)), false);
        ASSERT_NE(driver, nullptr);
        buildScene();
    }

    void TearDown() override
    {
        quads.clear();
        materials.clear();
        textures.clear();
        target = nullptr;
        indices = nullptr;
        driver = nullptr;
        TempFolderTest::TearDown();
    }

    boost::intrusive_ptr<ITexture> clientTexture(const char* name, std::int32_t width, std::int32_t height,
                                                 const std::vector<std::uint8_t>& texels)
    {
        STextureDesc desc;
        desc.Format = EPF_R8G8B8A8;
        desc.Width = width;
        desc.Height = height;
        auto texture = driver->createTexture(name, desc);
        EXPECT_NE(texture, nullptr);
        texture->setData(copyOf(texels.data(), texels.size()), true, false);
        // The recovery walks the texture manager's textures.
        EXPECT_NE(driver->getTextureManager()->addTexture(texture), 0xFFFF);
        return texture;
    }

    boost::intrusive_ptr<CMaterial> texturedMaterial(const boost::intrusive_ptr<CMaterial>& like,
                                                     const char* name,
                                                     const boost::intrusive_ptr<ITexture>& texture)
    {
        auto material = like != nullptr
                            ? CMaterial::allocate(like->getMaterialRenderer(), name)
                            : test::singlePassMaterial(driver.get(), name, test::TintedTextureVertex,
                                                       test::TintedTextureFragment);
        EXPECT_TRUE(material->setParameter(material->getMaterialRenderer()->getParameterID(ESPT_TEXTURE), 0u,
                                           texture));
        materials.push_back(material);
        return material;
    }

    // x0 < x1 and y0 < y1 in GL's units, y upwards; the texture's first row
    // at the top.
    SQuad quad(float x0, float y0, float x1, float y1, float z, std::uint32_t tint, E_BUFFER_USAGE usage)
    {
        const SVertex vertices[] = {{x0, y0, z, 0, 1, tint},
                                    {x1, y0, z, 1, 1, tint},
                                    {x1, y1, z, 1, 0, tint},
                                    {x0, y1, z, 0, 0, tint}};
        SQuad made;
        made.Buffer = driver->createBuffer(
            EBT_VERTEX, usage, sizeof vertices,
            copyOf(reinterpret_cast<const std::uint8_t*>(vertices), sizeof vertices), true);
        made.Streams = CVertexStreams::allocate(1u << EVA_TEXCOORD0 | 1u << EVA_COLOR0);
        test::placeStream(*made.Streams, EVA_POSITION, made.Buffer, offsetof(SVertex, X), EVAVT_FLOAT, 3,
                          sizeof(SVertex));
        test::placeStream(*made.Streams, EVA_TEXCOORD0, made.Buffer, offsetof(SVertex, U), EVAVT_FLOAT, 2,
                          sizeof(SVertex));
        test::placeStream(*made.Streams, EVA_COLOR0, made.Buffer, offsetof(SVertex, Color), EVAVT_UBYTE, 4,
                          sizeof(SVertex));
        made.Streams->VertexCount = 4;
        return made;
    }

    void buildScene()
    {
        const auto quadrants = clientTexture(
            "quadrants", 2, 2, {200, 60, 40, 255, 40, 160, 80, 255, 50, 70, 190, 255, 220, 210, 180, 255});
        const auto white = clientTexture("white", 1, 1, {255, 255, 255, 255});
        const auto picture = driver->getTexture("picture.png", nullptr);
        ASSERT_NE(picture, nullptr);
        ASSERT_TRUE(picture->hasStatus(ETS_BOUND));
        // Only the file can give it back.
        picture->setData(nullptr, true, picture->hasStatus(ETS_ONLY_CLIENT_LEVEL0));
        ASSERT_EQ(picture->getData(), nullptr);
        textures = {quadrants, white, picture};
        for (const auto& texture : textures)
        {
            texture->setMinFilter(ETFT_NEAREST);
            texture->setMagFilter(ETFT_NEAREST);
        }

        const STextureDesc desc{.Format = EPF_R8G8B8A8, .Width = 16, .Height = 16, .IsRenderTarget = true};
        const auto drawn = driver->createTexture("drawn", desc);
        ASSERT_NE(drawn, nullptr);
        drawn->setMinFilter(ETFT_NEAREST);
        drawn->setMagFilter(ETFT_NEAREST);
        target = driver->createRenderTarget(drawn, 0);
        ASSERT_NE(target, nullptr);
        const auto depth = driver->createRenderBuffer({16, 16}, EPF_DEPTH16);
        ASSERT_NE(depth, nullptr);
        ASSERT_TRUE(target->addTarget(IRenderTarget::EAT_DEPTH, depth));

        const auto quadrantsMaterial = texturedMaterial(nullptr, "quadrants", quadrants);
        texturedMaterial(quadrantsMaterial, "white", white);
        texturedMaterial(quadrantsMaterial, "picture", picture);
        texturedMaterial(quadrantsMaterial, "drawn", drawn);
        const auto twoPasses = twoPassMaterial(driver.get());
        ASSERT_TRUE(twoPasses->setParameter(twoPasses->getMaterialRenderer()->getParameterID(ESPT_TEXTURE),
                                            0u, white));
        materials.push_back(twoPasses);

        // Screen: quadrants top left (its colours changed after the first
        // upload), the picture top right, the target's picture bottom left,
        // two quads of the two passes bottom right. Target: a near quad and,
        // drawn after it, a far one that the depth test hides where they
        // overlap.
        quads.push_back(quad(-0.9f, 0.1f, -0.1f, 0.9f, 0, color(255, 255, 255), EBU_DYNAMIC));
        quads.push_back(quad(0.1f, 0.1f, 0.9f, 0.9f, 0, color(255, 255, 255), EBU_STATIC));
        quads.push_back(quad(-0.9f, -0.9f, -0.1f, -0.1f, 0, color(255, 255, 255), EBU_STATIC));
        quads.push_back(quad(0.1f, -0.5f, 0.9f, -0.1f, 0, color(90, 100, 110), EBU_STATIC));
        quads.push_back(quad(0.1f, -0.9f, 0.9f, -0.5f, 0, color(90, 100, 110), EBU_STATIC));
        // (Depth runs from 0 to 1 in the engine's projections.)
        quads.push_back(quad(-1, -1, 0.5f, 1, 0.25f, color(180, 90, 50), EBU_STATIC));
        quads.push_back(quad(-0.5f, -1, 1, 1, 0.75f, color(60, 140, 170), EBU_STATIC));

        const std::uint16_t corners[] = {0, 1, 2, 0, 2, 3};
        indices = driver->createBuffer(EBT_INDEX, EBU_STATIC, sizeof corners,
                                       copyOf(reinterpret_cast<const std::uint8_t*>(corners), sizeof corners),
                                       true);
        primitives.PrimitiveType = EPT_TRIANGLES;
        primitives.IndexCount = 6;
        primitives.VertexEnd = 4;
        primitives.IndexType = EIT_16BIT;
        primitives.IndexBuffer = indices;

        drawFrame();
        // The first quad's colours change after its first upload.
        auto* vertices = static_cast<SVertex*>(quads[0].Buffer->map(EBMA_WRITE));
        ASSERT_NE(vertices, nullptr);
        for (int i = 0; i < 4; ++i)
            vertices[i].Color = color(128, 128, 128);
        quads[0].Buffer->unmap();
    }

    void draw(std::size_t material, std::size_t first, std::size_t count = 1)
    {
        driver->setMaterial(materials[material], 0, nullptr);
        for (std::size_t i = first; i < first + count; ++i)
            driver->draw(*quads[i].Streams, primitives, nullptr, nullptr);
    }

    std::vector<std::uint8_t> drawFrame()
    {
        const core::CMatrix4<float> identity;
        driver->setTransform(ETS_PROJECTION, identity);
        driver->setTransform(ETS_VIEW, identity);
        driver->setTransform(ETS_WORLD, identity);
        EXPECT_TRUE(driver->beginScene());
        driver->pushRenderTarget(target);
        driver->setClearColor(SColor(70, 70, 70, 255));
        driver->clearBuffers(3);
        draw(1, 5, 2);
        driver->popRenderTarget();

        driver->setClearColor(SColor(20, 30, 60, 255));
        driver->clearBuffers(3);
        draw(0, 0);
        draw(2, 1);
        draw(3, 2);
        // Two draws of the two-pass material without setMaterial between.
        draw(4, 3, 2);
        EXPECT_TRUE(driver->endScene());
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return gl.readPixels();
    }

    // What an application does with the new context current, through the
    // driver interface.
    void recover(bool spreadOverFrames)
    {
        IVideoDriver& video = *driver;
        video.ReloadbufferMap();
        ASSERT_TRUE(video.ReinitDriver());
        video.resetTexturesLoader();
        int calls = 0;
        for (bool more = true; more && calls < 100; ++calls)
        {
            more = video.reloadTexturesData();
            if (spreadOverFrames)
                drawFrame();
        }
        EXPECT_GE(calls, 3);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    void expectRecoveredFrameEqualsTheFrameBefore(bool spreadOverFrames, const char* file)
    {
        const std::vector<std::uint8_t> before = drawFrame();
        ASSERT_TRUE(gl.replaceContext());
        recover(spreadOverFrames);
        const std::vector<std::uint8_t> after = drawFrame();
        ::travik::test::writeRgbaPng((::testing::TempDir() + file).c_str(), after, Size, Size);
        EXPECT_EQ(after, before);
        // The next frame too: nothing recovered is lost again.
        EXPECT_EQ(drawFrame(), before);
    }

    ::travik::test::COffscreenGL gl{Size, Size};
    boost::intrusive_ptr<io::CFileSystem> fileSystem;
    boost::intrusive_ptr<COpenGLES2Driver> driver;
    std::vector<boost::intrusive_ptr<ITexture>> textures;
    std::vector<boost::intrusive_ptr<CMaterial>> materials;
    boost::intrusive_ptr<IMultipleRenderTarget> target;
    std::vector<SQuad> quads;
    boost::intrusive_ptr<IBuffer> indices;
    CPrimitiveStream primitives;
};

std::vector<int> pixelAt(const std::vector<std::uint8_t>& rgba, int x, int y)
{
    const std::uint8_t* p = &rgba[(std::size_t(y) * Size + std::size_t(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

void expectNear(const std::vector<int>& pixel, const std::vector<int>& expected)
{
    ASSERT_EQ(pixel.size(), expected.size());
    for (std::size_t i = 0; i < pixel.size(); ++i)
        EXPECT_NEAR(pixel[i], expected[i], 1) << "channel " << i;
}

TEST_F(ContextLoss, TheSceneIsDrawnAsMeant)
{
    const std::vector<std::uint8_t> frame = drawFrame();
    ::travik::test::writeRgbaPng((::testing::TempDir() + "context_loss_scene.png").c_str(), frame, Size,
                                 Size);
    // Quadrants, tinted by the grey the buffer got after its first upload:
    // half of each texel.
    expectNear(pixelAt(frame, 6, 6), {100, 30, 20, 255});
    expectNear(pixelAt(frame, 17, 17), {110, 105, 90, 255});
    // The picture as ImageMagick wrote it.
    EXPECT_EQ(pixelAt(frame, 30, 6), (std::vector<int>{30, 150, 120, 255}));
    EXPECT_EQ(pixelAt(frame, 41, 6), (std::vector<int>{170, 40, 140, 255}));
    EXPECT_EQ(pixelAt(frame, 30, 17), (std::vector<int>{230, 190, 60, 255}));
    // The target: the near quad where the two overlap, the far one right of
    // it.
    EXPECT_EQ(pixelAt(frame, 5, 35), (std::vector<int>{180, 90, 50, 255}));
    EXPECT_EQ(pixelAt(frame, 12, 35), (std::vector<int>{180, 90, 50, 255}));
    EXPECT_EQ(pixelAt(frame, 20, 35), (std::vector<int>{60, 140, 170, 255}));
    // Both draws of the two-pass material: the colour plus (64, 32, 0).
    expectNear(pixelAt(frame, 36, 30), {154, 132, 110, 255});
    expectNear(pixelAt(frame, 36, 40), {154, 132, 110, 255});
    // Background.
    EXPECT_EQ(pixelAt(frame, 24, 24), (std::vector<int>{20, 30, 60, 255}));
}

TEST_F(ContextLoss, RecoveredFrameEqualsTheFrameBeforeTheLoss)
{
    expectRecoveredFrameEqualsTheFrameBefore(false, "context_loss_recovered.png");
}

TEST_F(ContextLoss, TexturesReloadedOverSeveralFramesComeBackToo)
{
    expectRecoveredFrameEqualsTheFrameBefore(true, "context_loss_spread.png");
}

} // namespace
} // namespace travik::video
