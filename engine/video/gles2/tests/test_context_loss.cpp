// A lost GL context on Mesa: the frame drawn after the driver's recovery
// calls must equal, pixel for pixel, the frame drawn before the loss.
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "engine/video/gles2/tests/test_glsl_support.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace travik::video
{
namespace
{

constexpr int Size = 32;

struct SVertex
{
    float X, Y, Z;
    float U, V;
    std::uint32_t Color;
};

template <class T> T* copyOf(const T* values, std::size_t count)
{
    auto* copy = new T[count];
    std::memcpy(copy, values, count * sizeof(T));
    return copy;
}

class ContextLoss : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.valid()) << gl.failure();
        driver = test::createDriverOnMesa(Size);
        ASSERT_NE(driver, nullptr);
    }

    void TearDown() override
    {
        material = nullptr;
        driver = nullptr;
    }

    // One program, one texture, one vertex buffer and one index buffer.
    void buildScene()
    {
        material = test::singlePassMaterial(driver.get(), "textured", test::TintedTextureVertex,
                                            test::TintedTextureFragment);

        STextureDesc desc;
        desc.Format = EPF_R8G8B8A8;
        desc.Width = 2;
        desc.Height = 2;
        auto texture = driver->createTexture("quadrants", desc);
        ASSERT_NE(texture, nullptr);
        // The recovery walks the texture manager's textures.
        ASSERT_NE(driver->getTextureManager()->addTexture(texture), 0xFFFF);
        const std::uint8_t texels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
        texture->setData(copyOf(texels, sizeof texels), true, false);
        texture->setMinFilter(ETFT_NEAREST);
        texture->setMagFilter(ETFT_NEAREST);
        ASSERT_TRUE(material->setParameter(material->getMaterialRenderer()->getParameterID(ESPT_TEXTURE), 0u,
                                           texture));

        // Two quads: the whole texture, and the same tinted half grey.
        const SVertex vertices[] = {{-0.9f, -0.9f, 0, 0, 1, 0xFFFFFFFF}, {0.1f, -0.9f, 0, 1, 1, 0xFFFFFFFF},
                                    {0.1f, 0.1f, 0, 1, 0, 0xFFFFFFFF},   {-0.9f, 0.1f, 0, 0, 0, 0xFFFFFFFF},
                                    {0.2f, 0.2f, 0, 0, 1, 0xFF808080},   {0.9f, 0.2f, 0, 1, 1, 0xFF808080},
                                    {0.9f, 0.9f, 0, 1, 0, 0xFF808080},   {0.2f, 0.9f, 0, 0, 0, 0xFF808080}};
        auto buffer = driver->createBuffer(
            EBT_VERTEX, EBU_STATIC, sizeof vertices,
            copyOf(reinterpret_cast<const std::uint8_t*>(vertices), sizeof vertices), true);
        streams = CVertexStreams::allocate(1u << EVA_TEXCOORD0 | 1u << EVA_COLOR0);
        test::placeStream(*streams, EVA_POSITION, buffer, offsetof(SVertex, X), EVAVT_FLOAT, 3,
                          sizeof(SVertex));
        test::placeStream(*streams, EVA_TEXCOORD0, buffer, offsetof(SVertex, U), EVAVT_FLOAT, 2,
                          sizeof(SVertex));
        test::placeStream(*streams, EVA_COLOR0, buffer, offsetof(SVertex, Color), EVAVT_UBYTE, 4,
                          sizeof(SVertex));
        streams->VertexCount = 8;

        const std::uint16_t indices[] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
        primitives.PrimitiveType = EPT_TRIANGLES;
        primitives.IndexCount = 12;
        primitives.VertexEnd = 8;
        primitives.IndexType = EIT_16BIT;
        primitives.IndexBuffer = driver->createBuffer(
            EBT_INDEX, EBU_STATIC, sizeof indices,
            copyOf(reinterpret_cast<const std::uint8_t*>(indices), sizeof indices), true);
    }

    std::vector<std::uint8_t> drawFrame()
    {
        driver->setClearColor(SColor(20, 30, 60, 255));
        driver->clearBuffers(3);
        const core::CMatrix4<float> identity;
        driver->setTransform(ETS_PROJECTION, identity);
        driver->setTransform(ETS_VIEW, identity);
        driver->setTransform(ETS_WORLD, identity);
        driver->setMaterial(material, 0, nullptr);
        driver->draw(*streams, primitives, nullptr, nullptr);
        EXPECT_TRUE(driver->endScene());
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return gl.readPixels();
    }

    void recover()
    {
        driver->ReloadbufferMap();
        ASSERT_TRUE(driver->ReinitDriver());
        driver->resetTexturesLoader();
        while (driver->reloadTexturesData())
        {
        }
    }

    ::travik::test::COffscreenGL gl{Size, Size};
    boost::intrusive_ptr<COpenGLES2Driver> driver;
    boost::intrusive_ptr<CMaterial> material;
    boost::intrusive_ptr<CVertexStreams> streams;
    CPrimitiveStream primitives;
};

std::uint32_t pixelAt(const std::vector<std::uint8_t>& rgba, int x, int y)
{
    const std::uint8_t* p = &rgba[(std::size_t(y) * Size + std::size_t(x)) * 4];
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

TEST_F(ContextLoss, RecoveredFrameEqualsTheFrameBeforeTheLoss)
{
    buildScene();
    const std::vector<std::uint8_t> before = drawFrame();
    // The frame itself is right: texels of the bottom-left quad, the tinted
    // quad top right, background elsewhere.
    EXPECT_EQ(pixelAt(before, 5, 20), 0xFF0000FFu);
    EXPECT_EQ(pixelAt(before, 13, 28), 0xFFFFFFFFu);
    EXPECT_EQ(pixelAt(before, 27, 4), 0x008000FFu);
    EXPECT_EQ(pixelAt(before, 31, 31), 0x141E3CFFu);

    ASSERT_TRUE(gl.replaceContext());
    recover();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<std::uint8_t> after = drawFrame();
    EXPECT_EQ(after, before);
}

} // namespace
} // namespace travik::video
