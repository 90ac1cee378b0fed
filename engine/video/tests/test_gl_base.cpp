/*
 * Exercises the state cache, projection fix-up and window rectangle conversion of a GL driver
 * base, then the attachment bookkeeping of its render target base. The first tests each build
 * their own driver and compare its output with literal values or with matrices from GLM. The
 * render target tests share a fixture that gives each test a new driver and an empty target, whose
 * bind and unbind do nothing, so only the slot bookkeeping is under test. Reference counts show
 * which slots hold an object, and a log catcher shows whether a refusal was silent or reported.
 */
#include "engine/testing/LogCatcher.h"
#include "engine/video/CNullDriver.h"
#include "engine/video/CNullShader.h"
#include "engine/video/gles2/CRenderTargetBase.h"
#include "engine/video/tests/test_gl_base_driver.h"
#include "engine/video/textures/ITexture.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

namespace travik::video::test
{
namespace
{

class COffscreen : public IRenderTarget
{
public:
    COffscreen(IVideoDriver* driver) : IRenderTarget(driver, {64, 64}) {}
    void bind() override {}
    void unbind() override {}
};

// Compares element by element in storage order. GLM stores columns one after another, so indices
// 12 and 13 are the x and y translation and index 5 is the y scale; the driver's matrix must use
// the same layout to pass.
void expectMatrix(const core::CMatrix4<float>& actual, const glm::mat4& expected)
{
    const float* values = glm::value_ptr(expected);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_NEAR(actual[i], values[i], 1e-6f) << "element " << i;
    }
}

TEST(GLDriverBase, DefaultsOfTheCache)
{
    CGLBaseDriver driver({320, 480});
    EXPECT_EQ(driver.getDepthFunc(), ECF_LESS_OR_EQUAL);
    EXPECT_EQ(driver.getStencilFunc(), ECF_ALWAYS);
    EXPECT_EQ(driver.getStencilFuncMask(nullptr), 0xFF);
    EXPECT_EQ(driver.getStencilMask(nullptr), 0xFF);
    // Both variables start uninitialised, so the getter has to write each of them for the checks
    // below to mean anything.
    E_BLEND_FACTOR source, destination;
    driver.getBlendFunc(source, destination);
    EXPECT_EQ(source, EBF_ONE);
    EXPECT_EQ(destination, EBF_ZERO);
    float factor, units;
    driver.getPolygonOffset(factor, units);
    EXPECT_FLOAT_EQ(factor, 0.0f);
    EXPECT_FLOAT_EQ(units, 1.0f);
    EXPECT_EQ(driver.getClearColor(), SColor(0, 0, 0, 255));
    EXPECT_EQ(driver.getColorFormat(), 10u);
    EXPECT_TRUE(driver.getDepthTestEnable());
    EXPECT_TRUE(driver.getTransform(ETS_WORLD).getIdentityFlag());

    detail::driver::SRenderState state;
    // Starting from all ones makes cleared bits visible: bits 7 to 18 must come back as zero,
    // while bits 0 to 6 and 19 to 31 must be set. From a zeroed state, a getter that forgot to
    // clear a bit would go unnoticed.
    state.Flags = 0xFFFFFFFFu;
    driver.getRenderState(state);
    EXPECT_EQ(state.Flags, 0xFFF80000u | 0x7Fu);
    EXPECT_EQ(state.StencilValues, 0x00FFFF00u);
    EXPECT_EQ(state.ClearColor, SColor(0, 0, 0, 255));
    EXPECT_FLOAT_EQ(state.ClearDepth, 1.0f);
    EXPECT_FLOAT_EQ(state.DepthFar, 1.0f);
    EXPECT_EQ(state.Scissor.x1, 0);
}

TEST(GLDriverBase, TwoDimensionalProjectionAgainstGLM)
{
    CGLBaseDriver driver({800, 480});
    driver.set2DProjection();
    const core::CMatrix4<float>& projection = driver.getTransform(ETS_PROJECTION);
    EXPECT_FALSE(projection.getIdentityFlag());
    const glm::mat4 ortho = glm::orthoLH_ZO(0.0f, 800.0f, 480.0f, 0.0f, -1.0f, 1.0f);
    // The translation is multiplied on the right, so the 0.375 offset is applied in pixels before
    // the projection scales it.
    expectMatrix(projection, glm::translate(ortho, glm::vec3(0.375f, 0.375f, 0.0f)));
    // The offset in clip space: x is -1 + 0.375 * 2 / 800 = -0.9990625, and y is 1 - 0.375 * 2 /
    // 480 = 0.9984375, since y runs downwards on the screen.
    EXPECT_FLOAT_EQ(projection[12], -0.9990625f);
    EXPECT_FLOAT_EQ(projection[13], 0.9984375f);

    // GL's depth range, then the off-screen flip of the y output.
    core::CMatrix4<float> fixed = projection;
    // The fix-up edits its argument in place, so it works on a copy; projection is a reference to
    // the matrix the driver hands out. Depth goes from 0..1 to -1..1 as z' = 2z - w, which here
    // turns the z scale 0.5 into 1 and the z translation 0.5 into 0.
    driver.fixUpProjectionMatrix(fixed);
    expectMatrix(fixed, glm::translate(glm::orthoLH_NO(0.0f, 800.0f, 480.0f, 0.0f, -1.0f, 1.0f),
                                       glm::vec3(0.375f, 0.375f, 0.0f)));
    driver.flip(true);
    core::CMatrix4<float> flipped = projection;
    driver.fixUpProjectionMatrix(flipped);
    // Negating the y output changes the y scale and the y translation together. Flipping just one
    // of them would shift the picture as well as mirror it.
    EXPECT_FLOAT_EQ(flipped[5], -fixed[5]);
    EXPECT_FLOAT_EQ(flipped[13], -fixed[13]);
    EXPECT_FLOAT_EQ(flipped[0], fixed[0]);
}

TEST(GLDriverBase, PerspectiveDepthFixUpAgainstGLM)
{
    CGLBaseDriver driver({800, 480});
    const glm::mat4 zeroToOne = glm::perspectiveLH_ZO(1.0f, 800.0f / 480.0f, 0.5f, 300.0f);
    // This constructor argument asks for no initial contents, so the loop has to fill all 16
    // elements before the matrix is used.
    core::CMatrix4<float> matrix(core::CMatrix4<float>::EM4_NOTHING);
    for (int i = 0; i < 16; ++i)
    {
        matrix[i] = glm::value_ptr(zeroToOne)[i];
    }
    // Unlike the orthographic case, w depends on z here, so the fix-up must subtract the whole w
    // row. Element 10 goes from 300 / 299.5 = 1.00167 to 2 * 1.00167 - 1 = 1.00334, and element 14
    // doubles from -0.50083 to -1.00167.
    driver.fixUpProjectionMatrix(matrix);
    const glm::mat4 minusOneToOne = glm::perspectiveLH_NO(1.0f, 800.0f / 480.0f, 0.5f, 300.0f);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_NEAR(matrix[i], glm::value_ptr(minusOneToOne)[i], 1e-5f) << "element " << i;
    }
}

TEST(GLDriverBase, WindowRectangles)
{
    CGLBaseDriver driver({320, 480});
    std::int32_t x = -1, y = -1, w = 0, h = 0;
    ASSERT_TRUE(driver.fixUpScreenArea({10, 20, 110, 70}, x, y, w, h, false, false));
    EXPECT_EQ(x, 10);
    // GL counts rows from the bottom, so y is the window height minus the lower edge of the
    // rectangle: 480 - 70 = 410.
    EXPECT_EQ(y, 410);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);

    // A rectangle of zero width is refused by default; passing true as the first flag accepts it
    // and reports the width as 0.
    EXPECT_FALSE(driver.fixUpScreenArea({10, 20, 10, 70}, x, y, w, h, false, false));
    EXPECT_TRUE(driver.fixUpScreenArea({10, 20, 10, 70}, x, y, w, h, true, false));
    EXPECT_EQ(w, 0);

    // A quarter turn: the screen is 480 x 320 upright, GL's frame is the
    // device's 320 x 480.
    driver.setOrientation(EO_90);
    ASSERT_TRUE(driver.fixUpScreenArea({10, 20, 110, 70}, x, y, w, h, false, false));
    EXPECT_EQ(x, 20);
    // The screen's x axis runs along the device's height here. The right edge 110 lies 480 - 110 =
    // 370 from the device's top, the rectangle is 100 high there, and counting from the bottom
    // gives 480 - 370 - 100 = 10. Width and height trade places for the same reason.
    EXPECT_EQ(y, 480 - 370 - 100);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 100);
    driver.setOrientation(EO_0);

    boost::intrusive_ptr<COffscreen> target(new COffscreen(&driver));
    driver.pushRenderTarget(target);
    ASSERT_TRUE(driver.fixUpScreenArea({10, 20, 110, 70}, x, y, w, h, false, false));
    EXPECT_EQ(x, 10);
    // With an off-screen target pushed, y passes through as 20 instead of being counted from the
    // bottom.
    EXPECT_EQ(y, 20);
}

using CBaseTarget = CCommonGLDriverBase::CRenderTargetBase;

// The base with binding left out.
class CTarget : public CBaseTarget
{
public:
    using CBaseTarget::CBaseTarget;
    void bind() override {}
    void unbind() override {}
};

class CTestRenderBuffer : public IRenderBuffer
{
public:
    using IRenderBuffer::IRenderBuffer;
    void unbind() override {}
};

class RenderTargetBaseTest : public ::testing::Test
{
protected:
    // The members are initialised before this body runs, so the target already exists when the
    // limits are set. That works because the limits take effect on later addTarget calls, which is
    // also why single tests can change them.
    RenderTargetBaseTest()
    {
        driver.setColorAttachments(4);
        driver.setFramebufferObjects(true);
    }

    boost::intrusive_ptr<ITexture> texture(E_PIXEL_FORMAT format = EPF_R8G8B8A8, std::int32_t size = 64,
                                           E_TEXTURE_TYPE type = ETT_2D)
    {
        STextureDesc desc;
        desc.Type = type;
        desc.Format = format;
        desc.Width = size;
        desc.Height = size;
        // The returned intrusive_ptr takes the first reference, so an object held by nothing else
        // has a count of 1. The count checks in the tests build on that.
        return new CNullDriver::CTexture("t", &driver, desc);
    }
    boost::intrusive_ptr<IRenderBuffer> buffer(E_PIXEL_FORMAT format, std::int32_t size = 64)
    {
        return new CTestRenderBuffer(format, {size, size});
    }

    // Must stay declared before target, which receives this driver's address when it is
    // constructed and is destroyed before it.
    CGLBaseDriver driver{{800, 480}};
    boost::intrusive_ptr<CTarget> target{new CTarget(&driver)};
};

TEST_F(RenderTargetBaseTest, ColourOverflowAndCompaction)
{
    // An empty target has no size or colour format of its own; the first attachment supplies both,
    // and later ones have to match.
    EXPECT_EQ(target->getSize().width, -1);
    EXPECT_EQ(target->getColorFormat(), static_cast<std::uint32_t>(EPF_UNKNOWN));
    boost::intrusive_ptr<ITexture> a = texture(), b = texture(), c = texture();
    ASSERT_TRUE(target->addTarget(IRenderTarget::EAT_COLOR, a, 0, 0));
    EXPECT_EQ(target->getSize().width, 64);
    EXPECT_EQ(target->getViewport().x1, 64);
    EXPECT_EQ(target->getColorFormat(), static_cast<std::uint32_t>(EPF_R8G8B8A8));
    ASSERT_TRUE(target->addTarget(IRenderTarget::EAT_COLOR, b, 0, 0));
    ASSERT_TRUE(target->addTarget(IRenderTarget::EAT_COLOR, c, 0, 1));
    // Another colour format, or another size, is refused without a word.
    ::travik::test::CLogCatcher log;
    // Three of the four slots are in use, so these refusals come from the mismatch and not from a
    // full target.
    EXPECT_FALSE(target->addTarget(IRenderTarget::EAT_COLOR, texture(EPF_R5G6B5), 0, 0));
    EXPECT_FALSE(target->addTarget(IRenderTarget::EAT_COLOR, texture(EPF_R8G8B8A8, 32), 0, 0));
    EXPECT_FALSE(target->addTarget(IRenderTarget::EAT_COLOR, texture(EPF_R8G8B8A8, 64, ETT_3D), 0, 0));
    EXPECT_TRUE(log.entries.empty()) << log.joined();
    EXPECT_EQ(target->getTargetCount(IRenderTarget::EAT_COLOR), 3u);

    // Resets the flag so that the check after removeTarget can only be satisfied by the removal
    // itself.
    target->clearAttachmentsChanged();
    ASSERT_TRUE(target->removeTarget(IRenderTarget::EAT_COLOR, 0));
    EXPECT_TRUE(target->haveAttachmentsChanged());
    EXPECT_EQ(target->getTargetCount(IRenderTarget::EAT_COLOR), 2u);
    // Removing slot 0 turns a, b, c into b, c with no gap. The mip level travels with its texture,
    // and the vacated last slot becomes empty and drops its reference.
    EXPECT_TRUE(target->getColorAttachment(0).holds(b.get()));
    EXPECT_TRUE(target->getColorAttachment(1).holds(c.get()));
    EXPECT_EQ(target->getColorAttachment(1).Level, 1);
    EXPECT_EQ(target->getColorAttachment(2).Kind, CTarget::EAK_EMPTY);
    EXPECT_EQ(a->getReferenceCount(), 1);
    EXPECT_EQ(b->getReferenceCount(), 2);
    EXPECT_FALSE(target->removeTarget(IRenderTarget::EAT_COLOR, 2));

    // Replacing slot 1; an index past the count is refused with its line.
    EXPECT_TRUE(target->setTarget(IRenderTarget::EAT_COLOR, a, 0, 0, 1));
    EXPECT_EQ(c->getReferenceCount(), 1);
    EXPECT_FALSE(target->setTarget(IRenderTarget::EAT_COLOR, a, 0, 0, 2));
    // The catcher has been listening since before the mismatched adds, so a single entry also
    // proves that removing the unused index 2 logged nothing.
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].text, "color attachment index out of bounds");
    EXPECT_EQ(log.entries[0].level, ELL_INFORMATION);

    target = nullptr;
    EXPECT_EQ(a->getReferenceCount(), 1);
    EXPECT_EQ(b->getReferenceCount(), 1);
}

TEST_F(RenderTargetBaseTest, OverflowPastTheDriversMaximum)
{
    driver.setColorAttachments(1);
    boost::intrusive_ptr<ITexture> first = texture();
    ASSERT_TRUE(target->addTarget(IRenderTarget::EAT_COLOR, first, 0, 0));
    ::travik::test::CLogCatcher log;
    EXPECT_FALSE(target->addTarget(IRenderTarget::EAT_COLOR, texture(), 0, 0));
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].text, "Color attachment overflow!");
    EXPECT_EQ(log.entries[0].level, ELL_WARNING);
    EXPECT_TRUE(target->getColorAttachment(0).holds(first.get()));
    EXPECT_EQ(target->getTargetCount(IRenderTarget::EAT_COLOR), 1u);
}

TEST_F(RenderTargetBaseTest, PackedDepthStencilFillsBothSlots)
{
    boost::intrusive_ptr<IRenderBuffer> packed = buffer(EPF_DEPTH24_STENCIL8);
    ASSERT_TRUE(target->addTarget(IRenderTarget::EAT_DEPTH_STENCIL, packed));
    EXPECT_TRUE(target->getDepthAttachment().holds(packed.get()));
    EXPECT_TRUE(target->getStencilAttachment().holds(packed.get()));
    EXPECT_EQ(target->getStencilAttachment().Kind, CTarget::EAK_RENDER_BUFFER);
    EXPECT_EQ(target->getTargetCount(IRenderTarget::EAT_DEPTH_STENCIL), 1u);
    // One reference is the local pointer's and one belongs to each of the two slots.
    EXPECT_EQ(packed->getReferenceCount(), 3);

    // Taking away the stencil half leaves the buffer in the depth slot. It then counts as a plain
    // depth attachment and no longer as a depth stencil pair, so removing it as a pair fails.
    ASSERT_TRUE(target->removeTarget(IRenderTarget::EAT_STENCIL, 0));
    EXPECT_EQ(target->getTargetCount(IRenderTarget::EAT_DEPTH_STENCIL), 0u);
    EXPECT_EQ(target->getTargetCount(IRenderTarget::EAT_DEPTH), 1u);
    EXPECT_FALSE(target->removeTarget(IRenderTarget::EAT_DEPTH_STENCIL, 0));
    EXPECT_EQ(packed->getReferenceCount(), 2);

    // Replacing the packed pair with another empties the old stencil first.
    boost::intrusive_ptr<IRenderBuffer> other = buffer(EPF_DEPTH24_STENCIL8);
    ASSERT_TRUE(target->setTarget(IRenderTarget::EAT_DEPTH_STENCIL, other, 0));
    EXPECT_EQ(packed->getReferenceCount(), 1);
    EXPECT_TRUE(target->removeTarget(IRenderTarget::EAT_DEPTH_STENCIL, 0));
    EXPECT_EQ(other->getReferenceCount(), 1);
}

TEST_F(RenderTargetBaseTest, DepthAndStencilPairingRefusals)
{
    // Each row adds a first attachment that must succeed and a second that must be refused with
    // the given message. The texts are compared exactly, so their spelling has to match what is
    // logged. The last two rows fix the order of checks: an unsuitable format is reported before
    // an occupied slot.
    const struct
    {
        E_PIXEL_FORMAT firstFormat;
        IRenderTarget::E_ATTACHMENT_TYPE firstType;
        E_PIXEL_FORMAT secondFormat;
        IRenderTarget::E_ATTACHMENT_TYPE secondType;
        const char* message;
    } cases[] = {
        {EPF_DEPTH16, IRenderTarget::EAT_DEPTH, EPF_DEPTH24, IRenderTarget::EAT_DEPTH,
         "depth attachement already added"},
        {EPF_STENCIL8, IRenderTarget::EAT_STENCIL, EPF_DEPTH24_STENCIL8, IRenderTarget::EAT_DEPTH,
         "invalid packed depth stencil attachment (does not match added stencil attachment)"},
        {EPF_DEPTH24_STENCIL8, IRenderTarget::EAT_STENCIL, EPF_DEPTH16, IRenderTarget::EAT_DEPTH,
         "invalid depth attachment (does not match added packed depth stencil attachment)"},
        {EPF_DEPTH16, IRenderTarget::EAT_DEPTH, EPF_DEPTH24_STENCIL8, IRenderTarget::EAT_STENCIL,
         "invalid packed depth stencil attachment (does not match added depth attachment)"},
        {EPF_DEPTH24_STENCIL8, IRenderTarget::EAT_DEPTH, EPF_STENCIL8, IRenderTarget::EAT_STENCIL,
         "invalid stencil attachment (does not match added packed depth stencil attachment)"},
        {EPF_DEPTH16, IRenderTarget::EAT_DEPTH, EPF_DEPTH16, IRenderTarget::EAT_DEPTH_STENCIL,
         "invalid depth stencil pixel format"},
        {EPF_DEPTH16, IRenderTarget::EAT_DEPTH, EPF_DEPTH24_STENCIL8, IRenderTarget::EAT_DEPTH_STENCIL,
         "depth or stencil attachment already added"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        // A new target for each row keeps one row's attachments from causing the next row's
        // refusal.
        boost::intrusive_ptr<CTarget> fresh(new CTarget(&driver));
        ASSERT_TRUE(fresh->addTarget(c.firstType, buffer(c.firstFormat)));
        ::travik::test::CLogCatcher log;
        EXPECT_FALSE(fresh->addTarget(c.secondType, buffer(c.secondFormat)));
        ASSERT_EQ(log.entries.size(), 1u);
        EXPECT_EQ(log.entries[0].text, c.message);
        EXPECT_EQ(log.entries[0].level, ELL_ERROR);
    }

    // The same packed object in both slots is one pairing, not a conflict.
    boost::intrusive_ptr<IRenderBuffer> packed = buffer(EPF_DEPTH24_STENCIL8);
    ASSERT_TRUE(target->addTarget(IRenderTarget::EAT_DEPTH, packed));
    EXPECT_TRUE(target->addTarget(IRenderTarget::EAT_STENCIL, packed));
    EXPECT_EQ(target->getTargetCount(IRenderTarget::EAT_DEPTH_STENCIL), 1u);
}

TEST_F(RenderTargetBaseTest, RenderBuffersNeedFramebufferObjects)
{
    driver.setFramebufferObjects(false);
    EXPECT_FALSE(target->addTarget(IRenderTarget::EAT_DEPTH, buffer(EPF_DEPTH16)));
    // Depth textures are refused along with render buffers when framebuffer objects are off, while
    // a colour texture is still accepted.
    EXPECT_FALSE(target->addTarget(IRenderTarget::EAT_DEPTH, texture(EPF_DEPTH16), 0, 0));
    EXPECT_TRUE(target->addTarget(IRenderTarget::EAT_COLOR, texture(), 0, 0));
    EXPECT_FALSE(target->addTarget(IRenderTarget::EAT_COLOR, boost::intrusive_ptr<IRenderBuffer>()));
}

} // namespace
} // namespace travik::video::test
