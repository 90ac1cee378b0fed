/*
 * Checks how the null driver behaves with no graphics API behind it: which texture descriptions it
 * accepts, which state getters give fixed answers, and how viewports, buffers, textures, managers
 * and scratch geometry act. The tests build fresh drivers, so feature bits and state set in one
 * don't reach another. A refused texture shows up in two ways, a null pointer and one captured log
 * entry, so the log catcher has to exist before the call under test. The ownership tests steer
 * lifetimes through intrusive_ptr and drop(), and rely on a sanitizer to report leaks and double
 * frees.
 */
#include "engine/testing/LogCatcher.h"
#include "engine/testing/RecordingDriver.h"
#include "engine/video/textures/CTextureManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace travik::video::test
{
namespace
{

// Depth defaults to 1 because a zero in any dimension is refused as a null dimension, so even a 2D
// texture needs it. The "flat" case passes 0 on purpose.
STextureDesc describe(E_TEXTURE_TYPE type, std::int32_t w, std::int32_t h, std::uint32_t d = 1,
                      E_PIXEL_FORMAT format = EPF_R8G8B8A8)
{
    STextureDesc desc;
    desc.Type = type;
    desc.Format = format;
    desc.Width = w;
    desc.Height = h;
    desc.Depth = d;
    return desc;
}

// Several descriptions appear twice, once without a feature and once with it, so that the refusal
// is shown to hang on that one bit: 256x128 fails with no features and passes with the non-square
// one.
TEST(DriverTextures, CreationRefusals)
{
    // Depth takes part in the size checks of a volume. 8x8x4 is refused as non-square since 4
    // differs from 8; with the non-square feature on, 8x8x6 is still refused because 6 is no power
    // of two. For the block-compressed format, 6x6 fails as 6 is no multiple of 4, while 8x12
    // passes.
    const struct
    {
        // Also the texture's own name, which the refusal text repeats after "adding texture".
        const char* name;
        STextureDesc desc;
        // Bit n stands for the feature with value n; the loop below unpacks the mask into
        // setFeatureBit calls.
        std::uint32_t features;
        // Null means that the texture must be created without a log entry; otherwise this is the
        // exact text of the single error expected.
        const char* message;
    } cases[] = {
        {"square", describe(ETT_2D, 64, 64), 0, nullptr},
        {"wide", describe(ETT_2D, 256, 128), 0,
         "adding texture wide: non square dimension not supported (provided: 256x128x1)"},
        {"wide", describe(ETT_2D, 256, 128), 1u << EVDF_TEXTURE_NON_SQUARE, nullptr},
        {"odd", describe(ETT_2D, 100, 100), 0,
         "adding texture odd: non power-of-two dimension not supported (provided: 100x100x1)"},
        {"odd", describe(ETT_2D, 100, 100), 1u << EVDF_TEXTURE_NPOT, nullptr},
        {"rect", describe(ETT_RECTANGLE, 100, 100), 1u << EVDF_TEXTURE_RECTANGLE, nullptr},
        {"rect", describe(ETT_RECTANGLE, 100, 100), 0, "adding texture rect: Rectangle type not supported"},
        {"cube", describe(ETT_CUBE_MAP, 8, 8), 0, "adding texture cube: Cube Map type not supported"},
        {"volume", describe(ETT_3D, 8, 8, 4), 1u << EVDF_TEXTURE_3D,
         "adding texture volume: non square dimension not supported (provided: 8x8x4)"},
        {"volume", describe(ETT_3D, 8, 8, 6), (1u << EVDF_TEXTURE_3D) | (1u << EVDF_TEXTURE_NON_SQUARE),
         "adding texture volume: non power-of-two dimension not supported (provided: 8x8x6)"},
        {"empty", describe(ETT_2D, 0, 4), 0,
         "adding texture empty: null dimension not supported (provided: 0x4x1)"},
        {"flat", describe(ETT_2D, 4, 4, 0), 0,
         "adding texture flat: null dimension not supported (provided: 4x4x0)"},
        {"negative", describe(ETT_2D, -4, -4), 0,
         "adding texture negative: null dimension not supported (provided: -4x-4x1)"},
        {"blocks", describe(ETT_2D, 6, 6, 1, EPF_COMPRESSED_RGBA_S3TC_DXT5), 0x3FFu,
         "adding texture blocks: texture size is not a multiple of its pixel format's "
         "(COMPRESSED_RGBA_S3TC_DXT5) "
         "block size (4x4x1)"},
        {"blocks", describe(ETT_2D, 8, 12, 1, EPF_COMPRESSED_RGBA_S3TC_DXT5), 0x3FFu, nullptr},
        {"strange", describe(static_cast<E_TEXTURE_TYPE>(7), 4, 4), 0x1FFFFFFu,
         "adding texture strange: unknown type not supported"},
    };
    for (const auto& c : cases)
    {
        // Names repeat in the table, so the message is the better label for a failure; accepted
        // cases have none and fall back to the name.
        SCOPED_TRACE(c.message != nullptr ? c.message : c.name);
        CCountingDriver driver;
        for (std::uint32_t feature = 0; feature < EVDF_COUNT; ++feature)
        {
            // The shift binds tighter than the &, so this tests the bit at position feature.
            if ((c.features >> feature & 1u) != 0)
            {
                driver.setFeatureBit(static_cast<E_VIDEO_DRIVER_FEATURE>(feature), true);
            }
        }
        ::travik::test::CLogCatcher log;
        // The catcher is already live here, so its entries are those logged from this call on.
        boost::intrusive_ptr<ITexture> texture = driver.createTexture(c.name, c.desc);
        if (c.message == nullptr)
        {
            // An ASSERT, because the next checks dereference the texture.
            ASSERT_NE(texture, nullptr);
            EXPECT_STREQ(texture->getName().c_str(), c.name);
            EXPECT_EQ(texture->getDriver(), &driver);
            EXPECT_TRUE(log.entries.empty()) << log.joined();
            continue;
        }
        EXPECT_EQ(texture, nullptr);
        // The count must hold before entries[0] is read, or an empty log would be indexed out of
        // range.
        ASSERT_EQ(log.entries.size(), 1u);
        EXPECT_EQ(log.entries[0].text, c.message);
        EXPECT_EQ(log.entries[0].level, ELL_ERROR);
    }
}

// Each setter gets a value that differs from the answer expected, so a driver that stored it would
// fail: ECF_GREATER goes in and ECF_LESS comes out, the blend pair comes back the other way round,
// and a stencil mask of 3 still reads as 0xFF.
TEST(NullDriver, FixedAnswersWhateverIsSet)
{
    CCountingDriver driver;
    driver.setDepthFunc(ECF_GREATER);
    driver.setClearColor(SColor(1, 2, 3, 4));
    driver.setBlendFunc(EBF_ZERO, EBF_ONE);
    driver.setStencilMask(3);
    EXPECT_EQ(driver.getDepthFunc(), ECF_LESS);
    EXPECT_EQ(driver.getClearColor(), SColor(0, 0, 0, 0));
    // Left unset, since getBlendFunc has to fill in both.
    E_BLEND_FACTOR source, destination;
    driver.getBlendFunc(source, destination);
    EXPECT_EQ(source, EBF_ONE);
    EXPECT_EQ(destination, EBF_ZERO);
    EXPECT_EQ(driver.getStencilMask(nullptr), 0xFF);
    EXPECT_EQ(driver.getStencilFuncMask(nullptr), 0xFF);
    EXPECT_EQ(driver.getStencilFunc(), ECF_ALWAYS);
    EXPECT_FALSE(driver.getDepthTestEnable());
    EXPECT_TRUE(driver.getDepthMask());
    EXPECT_FLOAT_EQ(driver.getClearDepth(), 0.0f);
    EXPECT_FLOAT_EQ(driver.getSampleCoverageValue(), 0.0f);
    float zNear, zFar, factor, units;
    driver.getDepthRange(zNear, zFar);
    driver.getPolygonOffset(factor, units);
    EXPECT_FLOAT_EQ(zNear, 0.0f);
    EXPECT_FLOAT_EQ(zFar, 1.0f);
    EXPECT_FLOAT_EQ(factor, 0.0f);
    EXPECT_FLOAT_EQ(units, 1.0f);
    // These start as false so that the true values can only come from getColorMask.
    bool r = false, g = false, b = false, a = false;
    driver.getColorMask(r, g, b, a);
    EXPECT_TRUE(r && g && b && a);
    EXPECT_EQ(driver.getColorFormat(), 5u);
    EXPECT_EQ(driver.getDriverType(), EDT_NULL);
    EXPECT_EQ(driver.getMaxUserClipPlanes(), 0u);

    // getRenderState leaves the caller's structure as it was. The 0.5 differs from the 0.0 that
    // getClearDepth gives above, so a copy of the driver's own values would show.
    detail::driver::SRenderState state;
    state.Flags = 0xFFFFFFFFu;
    state.ClearDepth = 0.5f;
    driver.getRenderState(state);
    EXPECT_EQ(state.Flags, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(state.ClearDepth, 0.5f);
}

// Factories that the null driver can't serve return null pointers, so a caller has to test the
// result, while createTexture still gives a usable object.
TEST(NullDriver, OffersNoTargetsOrPicturesAndHasNothingToRecover)
{
    CCountingDriver null;
    // Calls through this reference use the declarations of IVideoDriver for name lookup, default
    // arguments and access.
    IVideoDriver& driver = null;
    EXPECT_EQ(driver.createRenderBuffer({16, 16}, EPF_DEPTH16), nullptr);
    // A real texture is needed here, so that the null render target below can't be put down to a
    // null argument.
    const boost::intrusive_ptr<ITexture> texture = driver.createTexture("t", describe(ETT_2D, 4, 4));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(driver.createRenderTarget(texture, 0), nullptr);
    EXPECT_EQ(driver.createMultipleRenderTarget(), nullptr);
    EXPECT_EQ(driver.createScreenShot(), nullptr);

    std::uint8_t bytes[4] = {};
    // These calls just have to return; no effect of theirs is checked.
    driver.registerBufferMap(5, 0, 0, sizeof bytes, bytes);
    driver.ReloadbufferMap();
    driver.unregisterBufferMap(5);
    driver.clearBufferMap();
    driver.reloadShaders();
    EXPECT_TRUE(driver.ReinitDriver());
    // The usual reload loop ends at once: no texture is left to reload.
    driver.resetTexturesLoader();
    EXPECT_FALSE(driver.reloadTexturesData());
}

// Writing one element must have cleared the identity flag by the time getTransform returns the
// matrix. The world matrix is read last to show that each transform has its own slot.
TEST(NullDriver, TransformsKeepMatrixAndIdentityFlag)
{
    CCountingDriver driver;
    EXPECT_TRUE(driver.getTransform(ETS_PROJECTION).getIdentityFlag());
    core::CMatrix4<float> matrix;
    matrix[5] = 3.0f;
    driver.setTransform(ETS_PROJECTION, matrix);
    EXPECT_FALSE(driver.getTransform(ETS_PROJECTION).getIdentityFlag());
    EXPECT_FLOAT_EQ(driver.getTransform(ETS_PROJECTION)[5], 3.0f);
    EXPECT_TRUE(driver.getTransform(ETS_WORLD).getIdentityFlag());
}

TEST(NullDriver, ScreenAndScissorFollowTheViewport)
{
    CCountingDriver driver({320, 200});
    // The screen framebuffer already counts as a render target before anything is pushed.
    EXPECT_EQ(driver.getRenderTargetCount(), 1u);
    EXPECT_EQ(driver.getScissor().x1, 320);
    EXPECT_EQ(driver.getScissor().y1, 200);
    // The rectangle holds two corners, not a position and a size, so the scissor's y1 becomes 50
    // and not 60.
    driver.getScreenFramebuffer()->setViewport({10, 10, 100, 50});
    EXPECT_EQ(driver.getScissor().x0, 10);
    EXPECT_EQ(driver.getScissor().y1, 50);
    EXPECT_EQ(driver.getName(), "NullDriver");
    EXPECT_EQ(driver.getVendorName(), "Not available on this driver.");
    // The 2D scene is nested inside the main one, and each begin has its matching end.
    EXPECT_TRUE(driver.beginScene());
    EXPECT_TRUE(driver.beginScene2D());
    EXPECT_TRUE(driver.endScene2D());
    EXPECT_TRUE(driver.endScene());
    EXPECT_TRUE(driver.swapBuffers(0));
    EXPECT_FALSE(driver.checkDriverReset());

    ::travik::test::CLogCatcher log;
    // The catcher was opened just above, so messages from the scene calls don't count towards the
    // one entry expected.
    driver.printVersion();
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].level, ELL_INFORMATION);
}

TEST(NullDriver, BufferCloneOwnsItsOwnBytes)
{
    CCountingDriver driver;
    auto* bytes = new std::uint8_t[16];
    // A non-zero pattern, so that a clone with fresh, zeroed storage would fail the comparison.
    std::memset(bytes, 0x5A, 16);
    // The final true hands the array to the buffer, so the test must not delete it, but may read
    // it for as long as the buffer lives.
    boost::intrusive_ptr<IBuffer> buffer = driver.createBuffer(EBT_VERTEX, EBU_STATIC, 16, bytes, true);
    boost::intrusive_ptr<IBuffer> clone = buffer->clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone->getData(), buffer->getData());
    EXPECT_EQ(std::memcmp(clone->getData(), bytes, 16), 0);
    EXPECT_TRUE(clone->hasFlags(EBF_OWNS_DATA));
    // Both are released at the end of the test; the sanitizer sees a double
    // free if they shared the bytes.
}

// Mapping for writing marks the data as dirty and bind clears the mark, so the flag has to be read
// between the two calls.
TEST(NullDriver, TexturesServeTheirClientCopyAndBindClearsData)
{
    CCountingDriver driver;
    boost::intrusive_ptr<ITexture> texture = driver.createTexture("t", describe(ETT_2D, 4, 4));
    ASSERT_NE(texture, nullptr);
    void* texels = texture->map(EBMA_WRITE, ETCMF_POSITIVE_X, 0);
    ASSERT_NE(texels, nullptr);
    texture->unmap();
    EXPECT_NE(texture->getDirtyFlags() & ETDF_DATA, 0);
    texture->bind(false);
    EXPECT_EQ(texture->getDirtyFlags() & ETDF_DATA, 0);
    // The same address as the first time shows that the texels stay in place across a bind and
    // aren't a temporary copy.
    EXPECT_EQ(texture->map(EBMA_WRITE, ETCMF_POSITIVE_X, 0), texels);
    texture->unmap();
}

// A driver built on its own makes its managers and carries the ownership flag; one built around
// another driver borrows them and lacks it. The wrapper is dropped first, while the manager it
// points to still exists.
TEST(NullDriver, OwnedAndSharedManagers)
{
    auto* owner = new CCountingDriver;
    EXPECT_NE(owner->getStateFlags() & EVDSF_OWNS_TEXTURE_AND_PARAMETER_MANAGERS, 0u);
    CTextureManager* manager = owner->getTextureManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->getDriver(), owner);

    // Built without driver parameters, so it has an empty name and the 800x480 screen size checked
    // below.
    auto* wrapper = new CNullDriver(owner);
    EXPECT_EQ(wrapper->getTextureManager(), manager);
    EXPECT_EQ(wrapper->getDefaultLight(), owner->getDefaultLight());
    EXPECT_EQ(wrapper->getStateFlags() & EVDSF_OWNS_TEXTURE_AND_PARAMETER_MANAGERS, 0u);
    EXPECT_EQ(wrapper->getName(), "");
    EXPECT_EQ(wrapper->getScreenFramebuffer()->getSize(), (core::dimension2d<std::int32_t>{800, 480}));

    // This texture is held by the local pointer as well as the manager. The next one is held by
    // the manager alone, so removeUnusedTextures takes the count from 2 to 1.
    boost::intrusive_ptr<ITexture> kept = owner->createTexture("kept", describe(ETT_2D, 2, 2));
    manager->addTexture(kept);
    manager->addTexture(owner->createTexture("unused", describe(ETT_2D, 2, 2)));
    manager->removeUnusedTextures();
    EXPECT_EQ(manager->getTextureCount(), 1u);

    // The wrapper leaves the shared manager alone; the owner frees it (the
    // sanitizer reports a leak or a double free otherwise).
    wrapper->drop();
    EXPECT_EQ(manager->getTextureCount(), 1u);
    owner->drop();
    // The manager's reference went with the owner, which leaves the local pointer as the one
    // holder.
    EXPECT_EQ(kept->getReferenceCount(), 1);
}

// The light exists as soon as the driver is constructed, so it can be dereferenced without an init
// call. Cone angle, radius and shadows are checked to show that they are set even though the light
// is ambient.
TEST(NullDriver, DefaultLightIsABlackAmbientLight)
{
    CCountingDriver driver;
    const CLight& light = *driver.getDefaultLight();
    EXPECT_EQ(light.Type, ELT_AMBIENT);
    EXPECT_FLOAT_EQ(light.DiffuseColor.a, 0.0f);
    EXPECT_FLOAT_EQ(light.AmbientColor.a, 0.0f);
    EXPECT_FLOAT_EQ(light.OuterConeAngle, 0.0f);
    EXPECT_FLOAT_EQ(light.Radius, 0.0f);
    EXPECT_FALSE(light.CastShadows);
}

// Buffers are made through the virtual createBuffer, so CCountingDriver can count them: four in
// the plain case, five with the missing-attribute feature.
TEST(NullDriver, ScratchGeometry)
{
    CCountingDriver driver;
    driver.initImplementationDependentData();
    EXPECT_EQ(driver.getProcessBufferPoolSize(), 1u);
    EXPECT_EQ(driver.createdBuffers, 4);
    EXPECT_FALSE(driver.hasOption(EVDO_TEXTURE_WARMUP));

    CCountingDriver warm;
    // The feature has to be set before the init call, which reads it to decide on the fifth buffer
    // and the warm-up option.
    warm.setFeatureBit(EVDF_MISSING_ATTRIBUTE_STREAM, true);
    warm.initImplementationDependentData();
    EXPECT_TRUE(warm.hasOption(EVDO_TEXTURE_WARMUP));
    EXPECT_EQ(warm.createdBuffers, 5);
    warm.clearImplementationDependentData();
    // Clearing leaves the pool size at 1, the same as right after init.
    EXPECT_EQ(warm.getProcessBufferPoolSize(), 1u);
}

} // namespace
} // namespace travik::video::test
