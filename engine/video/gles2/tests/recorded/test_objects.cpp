// GL buffers, textures and screen captures on scripted GL: what is sent at
// the first bind, the substitutions made at creation, and how refused
// uploads fall back.
#include "engine/video/gles2/CCommonGLDriverObjects.h"
#include "engine/video/gles2/tests/recorded/ScriptedDriver.h"
#include "engine/video/textures/CImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace travik::video::test
{
namespace
{

namespace gl = ::travik::test::gl;

using Lines = std::vector<std::string>;

// Sets the format, size and mipmap flag and leaves the type, layout and render-target flag at the
// defaults of STextureDesc. A test that needs another value sets it on the result or writes out
// its own descriptor.
STextureDesc describe(E_PIXEL_FORMAT format, std::int32_t width, std::int32_t height, bool mipmaps = false)
{
    STextureDesc desc;
    desc.Format = format;
    desc.Width = width;
    desc.Height = height;
    desc.HasMipmaps = mipmaps;
    return desc;
}

// A texture whose client copy is filled with one byte value.
boost::intrusive_ptr<ITexture> filledTexture(CCountingDriver& driver, const STextureDesc& desc)
{
    auto texture = driver.createTexture("t", desc);
    // A refused creation is passed on as null, so callers assert on the result before they use it.
    if (texture == nullptr)
        return nullptr;
    // The size is asked of the created texture, not worked out from desc: createTexture may have
    // substituted a format with another number of bytes per pixel. The array is handed on to
    // setData and not deleted here.
    auto* data = new std::uint8_t[texture->getSizeInBytes()];
    std::memset(data, 0x5A, texture->getSizeInBytes());
    texture->setData(data, true, false);
    return texture;
}

// The static_cast is unchecked, so the argument must be a non-null texture made by this driver. A
// result of 0 means that the texture has no GL object at the moment.
std::uint32_t glName(const boost::intrusive_ptr<ITexture>& texture)
{
    return static_cast<CCommonGLDriver::CTexture*>(texture.get())->GLName;
}

// Runs one creation per row on a driver whose extension list decides what GL can take. A row
// expects a refusal, a substitute format, or the requested format unchanged.
TEST(GLES2Textures, CreationSubstitutesOrRefusesWhatGLCannotTake)
{
    struct SCase
    {
        const char* Extensions;
        STextureDesc Desc;
        E_PIXEL_FORMAT Created; // EPF_UNKNOWN: refused
        // Null means that the log is not checked for the row, not that it must stay empty.
        const char* Message;
    };
    // 48 is not a power of two. The extension in this row's case relaxes that rule for 2D
    // textures, so the cube map is still refused.
    const STextureDesc cube{.Type = ETT_CUBE_MAP, .Format = EPF_R8G8B8A8, .Width = 48, .Height = 48};
    // Its case turns on both depth textures and 3D textures, so the refusal can come only from
    // combining the two.
    const STextureDesc depth3D{.Type = ETT_3D, .Format = EPF_DEPTH16, .Width = 16, .Height = 16};
    const STextureDesc tiled{.Format = EPF_R8G8B8A8, .Layout = ETL_TILED_32, .Width = 16, .Height = 16};
    const STextureDesc swizzled{.Format = EPF_R8G8B8A8, .Layout = ETL_SWIZZLED, .Width = 16, .Height = 16};
    // The case has the full NPOT extension, so a linear 12x16 texture would pass the size check;
    // it is the swizzled layout that demands powers of two. The 16x16 swizzled texture above is
    // created, but as linear.
    const STextureDesc swizzledNPOT{
        .Format = EPF_R8G8B8A8, .Layout = ETL_SWIZZLED, .Width = 12, .Height = 16};
    // The same format and size are accepted for an ordinary texture, as the swizzled row shows.
    // With IsRenderTarget set, the narrower list of render target formats applies and R4G4B4A4 is
    // chosen.
    const STextureDesc target{.Format = EPF_R8G8B8A8, .Width = 16, .Height = 16, .IsRenderTarget = true};
    const SCase cases[] = {
        {"", describe(EPF_B8G8R8A8, 16, 16), EPF_R8G8B8A8,
         "creating t: B8G8R8A8 is not a supported texture pixel format; using R8G8B8A8 instead"},
        {"GL_EXT_texture_format_BGRA8888", describe(EPF_B8G8R8A8, 16, 16), EPF_B8G8R8A8, nullptr},
        {"", describe(EPF_COMPRESSED_RGBA_PVRTC_4BPP, 16, 16), EPF_R8G8B8A8,
         "creating t: COMPRESSED_RGBA_PVRTC_4BPP is not a supported texture pixel format; using R8G8B8A8 "
         "instead"},
        {"", target, EPF_R4G4B4A4,
         "creating t: R8G8B8A8 is not a supported render target pixel format; using R4G4B4A4 instead"},
        {"", describe(EPF_DEPTH16, 16, 16), EPF_UNKNOWN, "creating t: pixel format DEPTH16 not supported"},
        {"GL_OES_depth_texture GL_OES_texture_3D", depth3D, EPF_UNKNOWN,
         "creating t: DEPTH16 formats can only be used with 2D textures"},
        {"GL_APPLE_texture_2D_limited_npot", cube, EPF_UNKNOWN,
         "creating t: Cube Map NPOT (48x48x1) texture not supported"},
        {"", tiled, EPF_UNKNOWN, "creating t: Tiled 32 layout not supported"},
        {"GL_OES_texture_npot", swizzledNPOT, EPF_UNKNOWN,
         "creating t: swizzled textures must have power-of-two size (provided: 12x16x1)"},
        {"", swizzled, EPF_R8G8B8A8, "creating t: Swizzled layout not supported (will convert to linear)"},
    };
    for (const SCase& c : cases)
    {
        // The one row without a message is identified in failures by its extension list.
        SCOPED_TRACE(c.Message != nullptr ? c.Message : c.Extensions);
        SScript script;
        script.Extensions = c.Extensions;
        // The extension list goes in when the driver starts, so no driver can be shared between
        // rows.
        const auto driver = startDriver(script);
        ASSERT_NE(driver, nullptr);
        ::travik::test::CLogCatcher log;
        const auto texture = driver->createTexture("t", c.Desc);
        if (c.Created == EPF_UNKNOWN)
        {
            EXPECT_EQ(texture, nullptr);
        }
        else
        {
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(texture->getPixelFormat(), c.Created);
            // Holds for the swizzled row too: its texture exists, but reports the layout it was
            // converted to.
            EXPECT_EQ(texture->getLayout(), ETL_LINEAR);
        }
        if (c.Message != nullptr)
            EXPECT_TRUE(log.contains(c.Message));
    }
}

// Creation alone sends nothing to GL. The first bind generates the name, binds it, sets filters
// and wrap modes, and uploads the client copy, all on unit 7, which leaves the units used for
// drawing alone.
TEST(GLES2Textures, FirstBindCreatesAndUploadsOnTheLastUnit)
{
    const auto driver = startDriver();
    ASSERT_NE(driver, nullptr);
    const auto texture = filledTexture(*driver, describe(EPF_R8G8B8A8, 4, 2));
    ASSERT_NE(texture, nullptr);
    texture->bind(false);
    // The whole list is compared, so an extra or reordered call fails. The unit is 0x84C0 + 7, and
    // the unpack alignment of 4 must precede the upload that depends on it: a row here is 4 pixels
    // * 4 bytes = 16 bytes.
    EXPECT_EQ(
        gl::calls(),
        (Lines{"glGenTextures(1)", "glActiveTexture(0x84C7)", "glBindTexture(0x0DE1, 2)",
               "glTexParameteri(0x0DE1, 0x2801, 9729)", "glTexParameteri(0x0DE1, 0x2800, 9729)",
               "glTexParameteri(0x0DE1, 0x2802, 10497)", "glTexParameteri(0x0DE1, 0x2803, 10497)",
               "glPixelStorei(0x0CF5, 4)", "glTexImage2D(0x0DE1, 0, 6408, 4, 2, 0, 0x1908, 0x1401, data)"}));
    EXPECT_TRUE(texture->hasStatus(ETS_BOUND));
    EXPECT_EQ(texture->getDirtyFlags(), 0);
    // The driver's record of unit 7 has to match what GL has bound, since later binds are skipped
    // on the strength of that record.
    EXPECT_EQ(driver->getBoundTexture(ETT_2D, 7), texture.get());

    // Binding it for drawing needs no upload; a second bind of the same unit
    // sends nothing.
    gl::clearCalls();
    // Unit 7 is still active after the upload, so the first call has to switch to unit 0 before
    // binding. The second finds the same texture recorded for the unit.
    EXPECT_TRUE(driver->setTexture(0, texture.get(), ETT_2D));
    EXPECT_TRUE(driver->setTexture(0, texture.get(), ETT_2D));
    EXPECT_EQ(gl::calls(), (Lines{"glActiveTexture(0x84C0)", "glBindTexture(0x0DE1, 2)"}));
    // Valid units are 0 to 7. Unit 8 is refused before anything is sent, so the call count stays
    // at 2.
    EXPECT_FALSE(driver->setTexture(8, texture.get(), ETT_2D));
    EXPECT_EQ(gl::calls().size(), 2u);
}

// The upload runs under a temporary mipmap filter, while the filter the user chose stays recorded
// and is sent at the next bind.
TEST(GLES2Textures, MipmappedTextureIsSpecifiedUnderAMipmapFilterAndGetsItsOwnNextTime)
{
    const auto driver = startDriver();
    ASSERT_NE(driver, nullptr);
    const auto texture = filledTexture(*driver, describe(EPF_R8G8B8A8, 16, 16, true));
    ASSERT_NE(texture, nullptr);
    // The full chain of a 16x16 texture is 16, 8, 4, 2, 1: five levels, and so five glTexImage2D
    // calls below.
    ASSERT_EQ(texture->getMipmapCount(), 5);
    texture->setMinFilter(ETFT_LINEAR);
    texture->bind(false);
    // The first filter sent is 9984 and not the requested linear one, which GL knows as 9729.
    EXPECT_EQ(gl::callsOf("glTexParameteri").front(), "glTexParameteri(0x0DE1, 0x2801, 9984)");
    EXPECT_EQ(gl::count("glTexImage2D"), 5u);
    // The temporary filter must not show in the getter, or the user's choice would be lost.
    EXPECT_EQ(texture->getMinFilter(), ETFT_LINEAR);

    gl::clearCalls();
    driver->setTexture(0, texture.get(), ETT_2D);
    // One parameter differs from what GL was told during the upload, so one call is made; the
    // pixels are not sent again.
    EXPECT_EQ(gl::callsOf("glTexParameteri"), Lines{"glTexParameteri(0x0DE1, 0x2801, 9729)"});
    EXPECT_EQ(gl::count("glTexImage2D") + gl::count("glTexSubImage2D"), 0u);
}

// The alignment sent is the largest of 1, 2 and 4 that divides the row pitch. Three R8G8B8 pixels
// take 9 bytes and need 1, two take 6 and allow 2. A larger value would make GL skip padding bytes
// that the client copy does not have.
TEST(GLES2Textures, UnpackAlignmentFollowsTheRowPitch)
{
    const std::pair<STextureDesc, const char*> cases[] = {
        {describe(EPF_R8G8B8, 3, 3), nullptr},                      // pitch 9: 1, already set
        {describe(EPF_R8G8B8, 2, 2), "glPixelStorei(0x0CF5, 2)"},   // pitch 6
        {describe(EPF_R5G6B5, 3, 2), "glPixelStorei(0x0CF5, 2)"},   // pitch 6
        {describe(EPF_R8G8B8A8, 3, 2), "glPixelStorei(0x0CF5, 4)"}, // pitch 12
        {describe(EPF_L8, 4, 4), "glPixelStorei(0x0CF5, 4)"},       // pitch 4
    };
    SScript script;
    // Several rows have a width or height of 3, which needs NPOT support for the texture to be
    // created at all.
    script.Extensions = "GL_OES_texture_npot";
    for (const auto& [desc, call] : cases)
    {
        // The alignment is sent only when it changes. A new driver puts each row back at 1, so a
        // value left by the row before cannot hide the expected call.
        const auto driver = startDriver(script);
        ASSERT_NE(driver, nullptr);
        const auto texture = filledTexture(*driver, desc);
        ASSERT_NE(texture, nullptr);
        texture->bind(false);
        EXPECT_EQ(gl::callsOf("glPixelStorei"), call != nullptr ? Lines{call} : Lines{});
    }
}

// A changed texture normally gets its new contents through a sub-image call. For compressed data
// with a size that is not a power of two, the whole image is specified again.
TEST(GLES2Textures, NonPowerOfTwoCompressedDataIsAlwaysSpecifiedAnew)
{
    SScript script;
    script.Extensions = "GL_EXT_texture_compression_s3tc GL_OES_texture_npot";
    // The third number is how many sub-image calls the second upload should make: none for 100x60,
    // one for 64x64.
    for (const auto& [width, height, subImages] : {std::tuple{100, 60, 0u}, std::tuple{64, 64, 1u}})
    {
        const auto driver = startDriver(script);
        ASSERT_NE(driver, nullptr);
        const auto texture = filledTexture(*driver, describe(EPF_COMPRESSED_RGBA_S3TC_DXT5, width, height));
        ASSERT_NE(texture, nullptr);
        texture->bind(false);
        EXPECT_EQ(gl::count("glCompressedTexImage2D"), 1u);
        // DXT5 stores each 4x4 block in 16 bytes, one byte per pixel, so the data size equals
        // width * height: 25 * 15 blocks * 16 = 6000 for 100x60.
        EXPECT_EQ(gl::callsOf("glCompressedTexImage2D").front(),
                  "glCompressedTexImage2D(0x0DE1, 0, 0x83F3, " + std::to_string(width) + ", " +
                      std::to_string(height) + ", 0, " + std::to_string(width * height) + ", data)");
        // Mapping for writing and unmapping marks the contents as changed, which makes the next
        // bind upload them again.
        texture->map(EBMA_WRITE);
        texture->unmap();
        gl::clearCalls();
        texture->bind(false);
        // Exactly one of the two calls is expected, so the counts add up to 1: 1 and 0 for 100x60,
        // 0 and 1 for 64x64.
        EXPECT_EQ(gl::count("glCompressedTexImage2D"), 1u - subImages);
        EXPECT_EQ(gl::count("glCompressedTexSubImage2D"), subImages);
    }
}

TEST(GLES2Textures, RefusedUploadDeletesTheGLTextureAndMarksTheBindFailed)
{
    const auto driver = startDriver();
    ASSERT_NE(driver, nullptr);
    const auto texture = filledTexture(*driver, describe(EPF_R8G8B8A8, 4, 4));
    ASSERT_NE(texture, nullptr);
    // Nothing was uploaded: the texture's bind makes no warm-up draw with it.
    gl::failNextCall("glTexImage2D", GL_OUT_OF_MEMORY);
    // Calls bindImpl directly to see its result, which bind turns into a status flag.
    EXPECT_FALSE(texture->bindImpl(false));
    gl::clearCalls();
    // The scripted failure covers one call and was used up by bindImpl, so it is set again. The
    // call list was cleared just before, so the single deletion counted below belongs to bind.
    gl::failNextCall("glTexImage2D", GL_OUT_OF_MEMORY);
    texture->bind(false);
    EXPECT_TRUE(texture->hasStatus(ETS_BIND_FAILED));
    EXPECT_FALSE(texture->hasStatus(ETS_BOUND));
    EXPECT_EQ(glName(texture), 0u);
    EXPECT_EQ(gl::count("glDeleteTextures"), 1u);
    // Unit 7 must forget the texture along with its deleted GL name; otherwise a later bind could
    // be skipped as already done.
    EXPECT_EQ(driver->getBoundTexture(ETT_2D, 7), nullptr);
    // The client copy stays for the next attempt, which succeeds.
    ASSERT_NE(texture->getData(), nullptr);
    // The retry has no failure scripted. Bound with true, the texture gives up its client copy
    // once the upload has succeeded.
    texture->bind(true);
    EXPECT_FALSE(texture->hasStatus(ETS_BIND_FAILED));
    EXPECT_NE(glName(texture), 0u);
    EXPECT_EQ(texture->getData(), nullptr);
}

// When GL refuses the storage, the buffer turns into a client-only one: its GL name is deleted,
// the failure is flagged and the caller's data is kept, so the contents are not lost.
TEST(GLES2Buffers, RefusedUploadLeavesTheBufferClientOnly)
{
    const auto driver = startDriver();
    ASSERT_NE(driver, nullptr);
    auto* data = new std::uint8_t[64]();
    const auto buffer = driver->createBuffer(EBT_VERTEX, EBU_STATIC, 64, data, true);
    gl::failNextCall("glBufferData", GL_OUT_OF_MEMORY);
    buffer->bindImpl(false);
    EXPECT_EQ(buffer->getUsage(), EBU_CLIENT_ONLY);
    EXPECT_TRUE(buffer->hasFlags(EBF_DRIVER_FAILED));
    EXPECT_FALSE(buffer->hasFlags(EBF_DRIVER_OBJECT));
    EXPECT_EQ(gl::count("glDeleteBuffers"), 1u);
    // 2 is the first buffer name the scripted GL hands out after the driver has started. A refused
    // buffer must leave no record under it.
    EXPECT_EQ(driver->getBufferMap().count(2), 0u);
    EXPECT_EQ(buffer->getData(), data);
}

TEST(GLES2Buffers, FirstBindUploadsAndRecordsWhatWasSent)
{
    const auto driver = startDriver();
    ASSERT_NE(driver, nullptr);
    auto* data = new std::uint8_t[16];
    std::memset(data, 7, 16);
    const auto buffer = driver->createBuffer(EBT_INDEX, EBU_DYNAMIC, 16, data, true);
    // With true, the client copy is released after the upload, which is why getData gives null
    // below.
    buffer->bindImpl(true);
    EXPECT_EQ(gl::calls(), (Lines{"glGenBuffers(1)", "glBindBuffer(0x8893, 2)",
                                  "glBufferData(0x8893, 16, data, 0x88E8)"}));
    EXPECT_TRUE(buffer->hasFlags(EBF_DRIVER_OBJECT));
    EXPECT_FALSE(buffer->hasFlags(EBF_DIRTY));
    EXPECT_EQ(buffer->getData(), nullptr);
    ASSERT_EQ(driver->getBufferMap().count(2), 1u);
    // The record holds its own copy of the bytes, readable after the buffer's client copy is gone.
    // This reference points into the map, and unbindImpl below removes the entry, so it must not
    // be read after that.
    const auto& record = driver->getBufferMap().at(2);
    ASSERT_NE(record.Data, nullptr);
    EXPECT_EQ(record.Data[15], 7);

    buffer->unbindImpl();
    EXPECT_EQ(driver->getBufferMap().count(2), 0u);
}

// Covers two edge cases: a size of zero, and a size without data.
TEST(GLES2Buffers, EmptyAndDatalessBuffersGetANameWithoutCopyingAnything)
{
    const auto driver = startDriver();
    ASSERT_NE(driver, nullptr);
    const auto empty = driver->createBuffer(EBT_VERTEX, EBU_STATIC, 0, nullptr, true);
    empty->bindImpl(false);
    // A size of zero still gets a GL name and counts as a driver object, but nothing is bound or
    // allocated and no record is made.
    EXPECT_EQ(gl::calls(), Lines{"glGenBuffers(1)"});
    EXPECT_TRUE(empty->hasFlags(EBF_DRIVER_OBJECT));
    EXPECT_EQ(driver->getBufferMap().count(2), 0u);

    // Storage without data: GL gets the size, the record copies nothing.
    const auto dataless = driver->createBuffer(EBT_VERTEX, EBU_STREAM, 4096, nullptr, true);
    // The empty buffer above still holds name 2, so this one gets 3. Its record keeps the size of
    // 4096 with a null data pointer, as there are no bytes to copy.
    dataless->bindImpl(false);
    EXPECT_EQ(gl::callsOf("glBufferData"), Lines{"glBufferData(0x8892, 4096, null, 0x88E0)"});
    ASSERT_EQ(driver->getBufferMap().count(3), 1u);
    EXPECT_EQ(driver->getBufferMap().at(3).Size, 4096u);
    EXPECT_EQ(driver->getBufferMap().at(3).Data, nullptr);
}

TEST(GLES2Objects, ObjectsThatOutliveTheDriverOnlyDeleteTheirGLNames)
{
    // Declared outside the block so that these references are released after the test has let go
    // of the driver.
    boost::intrusive_ptr<ITexture> texture;
    boost::intrusive_ptr<IBuffer> buffer;
    boost::intrusive_ptr<IRenderBuffer> renderBuffer;
    {
        const auto driver = startDriver();
        ASSERT_NE(driver, nullptr);
        texture = filledTexture(*driver, describe(EPF_R8G8B8A8, 4, 4));
        ASSERT_NE(texture, nullptr);
        texture->bind(false);
        buffer = driver->createBuffer(EBT_VERTEX, EBU_STATIC, 16, new std::uint8_t[16](), true);
        buffer->bindImpl(false);
        // Never used for rendering, so it has no GL name, and no render buffer deletion is
        // expected at the end.
        renderBuffer = driver->createRenderBuffer({4, 4}, EPF_R5G6B5);
        ASSERT_NE(renderBuffer, nullptr);
    }
    // Drops the calls made while the driver was shut down, leaving those the objects make
    // themselves.
    gl::clearCalls();
    // The order of these releases fixes the order of the two expected deletions.
    texture = nullptr;
    buffer = nullptr;
    renderBuffer = nullptr;
    EXPECT_EQ(gl::calls(), (Lines{"glDeleteTextures(1, data)", "glDeleteBuffers(1, data)"}));
}

TEST(GLES2ScreenShot, ReadsRGBAPackedTightlyAndGivesNullOnAGLError)
{
    const auto driver = startDriver();
    ASSERT_NE(driver, nullptr);
    // The bytes are red 0x10, green 0x20, blue 0x30 and alpha 0xFF. The image is R8G8B8, so the
    // alpha read from GL is dropped.
    gl::setReadPixel(0x102030FF);
    const auto image = driver->createScreenShot();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->format, EPF_R8G8B8);
    EXPECT_EQ(image->width, 320);
    EXPECT_EQ(image->height, 480);
    EXPECT_EQ(gl::callsOf("glPixelStorei"), Lines{"glPixelStorei(0x0D05, 1)"});
    EXPECT_EQ(gl::callsOf("glReadPixels"), Lines{"glReadPixels(0, 0, 320, 480, 0x1908, 0x1401, data)"});
    // The last pixel of the last row: 479 rows down, then 319 pixels of 3 bytes. A conversion that
    // used a wrong pitch or stopped early would show here.
    const std::uint8_t* last = image->data + image->pitch * 479 + 3 * 319;
    EXPECT_EQ(last[0], 0x10);
    EXPECT_EQ(last[1], 0x20);
    EXPECT_EQ(last[2], 0x30);

    gl::failNextCall("glReadPixels", GL_INVALID_OPERATION);
    EXPECT_EQ(driver->createScreenShot(), nullptr);
}

} // namespace
} // namespace travik::video::test

namespace travik::video::test
{
namespace
{

// Without extensions, R8G8B8A8 cannot be rendered to. A render buffer quietly takes R4G4B4A4
// instead, while the depth-stencil format has no substitute and gives null.
TEST(GLES2RenderTargets, RenderBuffersTakeTheSubstituteFormatOrAreRefused)
{
    const auto driver = startDriver();
    ASSERT_NE(driver, nullptr);
    ::travik::test::CLogCatcher log;
    const auto colour = driver->createRenderBuffer({16, 16}, EPF_R8G8B8A8);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->getPixelFormat(), EPF_R4G4B4A4);
    EXPECT_TRUE(log.contains("using R4G4B4A4 instead of R8G8B8A8"));
    EXPECT_EQ(driver->createRenderBuffer({16, 16}, EPF_DEPTH24_STENCIL8), nullptr);
    // Nothing reaches GL before the buffer is used.
    EXPECT_EQ(gl::calls(), Lines{});

    const auto texture = driver->createTexture("t", describe(EPF_R8G8B8A8, 16, 16));
    ASSERT_NE(texture, nullptr);
    // The texture already has its format, so nothing can be substituted at this point: the target
    // is refused and the log merely suggests a format.
    EXPECT_EQ(driver->createRenderTarget(texture, 0), nullptr);
    EXPECT_TRUE(log.contains("R8G8B8A8 (R4G4B4A4 is suggested instead)"));
}

TEST(GLES2RenderTargets, FramebufferIsBuiltAtFirstBindAndAnIncompleteOneIsLoggedAndStillBound)
{
    const auto driver = startDriver();
    ASSERT_NE(driver, nullptr);
    // This format is renderable without extensions, so no substitution interferes with the calls
    // expected below.
    STextureDesc desc = describe(EPF_R4G4B4A4, 16, 16);
    desc.IsRenderTarget = true;
    const auto texture = driver->createTexture("t", desc);
    const auto depth = driver->createRenderBuffer({16, 16}, EPF_DEPTH16);
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(depth, nullptr);
    const auto target = driver->createRenderTarget(texture, 0);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(target->addTarget(IRenderTarget::EAT_DEPTH, depth));
    // Scripts the status GL will report. The driver logs the reason but keeps the target pushed
    // and bound.
    gl::setFramebufferStatus(GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS);
    ::travik::test::CLogCatcher log;
    driver->pushRenderTarget(target);
    EXPECT_TRUE(log.contains("Dimensions are not the same"));
    // The scripted GL numbers all kinds of objects from one counter: framebuffer 2, texture 3,
    // render buffer 4. The attachments are created while the framebuffer is built, and after the
    // status check it is bound once more.
    const Lines expected = {"glGenFramebuffers(1)",
                            "glBindFramebuffer(0x8D40, 2)",
                            "glFramebufferTexture2D(0x8D40, 0x8CE0, 0x0DE1, 3, 0)",
                            "glGenRenderbuffers(1)",
                            "glBindRenderbuffer(0x8D41, 4)",
                            "glRenderbufferStorage(0x8D41, 0x81A5, 16, 16)",
                            "glFramebufferRenderbuffer(0x8D40, 0x8D00, 0x8D41, 4)",
                            "glCheckFramebufferStatus(0x8D40)",
                            "glBindFramebuffer(0x8D40, 2)"};
    Lines framebufferCalls;
    // Keeps framebuffer and render buffer calls and leaves out the texture upload in between. The
    // match is case-sensitive, so glBindBuffer or glBufferData would not be picked up.
    for (const std::string& call : gl::calls())
    {
        if (call.find("buffer") != std::string::npos || call.find("Framebuffer") != std::string::npos)
            framebufferCalls.push_back(call);
    }
    EXPECT_EQ(framebufferCalls, expected);
    EXPECT_EQ(gl::callsOf("glViewport"), Lines{"glViewport(0, 0, 16, 16)"});

    // Unchanged attachments bind the framebuffer without rebuilding it.
    driver->popRenderTarget();
    gl::clearCalls();
    // The second push sends a single bind: the attachments have not changed, so the status is not
    // queried again.
    driver->pushRenderTarget(target);
    EXPECT_EQ(gl::callsOf("glBindFramebuffer"), Lines{"glBindFramebuffer(0x8D40, 2)"});
    EXPECT_EQ(gl::count("glCheckFramebufferStatus"), 0u);
}

} // namespace
} // namespace travik::video::test
