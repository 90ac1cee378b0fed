/*
 * Checks the parts of the GL base classes that work on client memory: the extension set, start
 * values, quad drawing, texture mapping and the buffer and framebuffer bases. CProbeDriver
 * replaces draw with a recorder, so drawQuads runs its real code up to the draw call and the test
 * then inspects the copy left in draws. Texture tests get a cube map from makeCubeMap that already
 * counts as bound. Where messages matter, a log catcher is created just before the calls whose
 * output is compared.
 */
#include "engine/testing/LogCatcher.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/tests/test_gl_base_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace travik::video::test
{
namespace
{

// Records what reaches draw instead of drawing it, and opens some base members to the tests.
class CProbeDriver : public CGLBaseDriver
{
public:
    struct SDraw
    {
        // A copy, because the next quad overwrites the array that the immediate buffer holds.
        std::vector<CCommonGLDriverBase::SQuadVertex> vertices;
        std::uint32_t vertexCount;
        CPrimitiveStream primitives;
        // The dirty flag as it stood at the moment of the draw; a later clean() does not change
        // it.
        bool bufferDirty;
    };

    // The second initialisation step runs here, so each test starts with a driver that has been
    // through both.
    CProbeDriver() : CGLBaseDriver({320, 480}) { initImplementationDependentData(); }

    void draw(const CVertexStreams& streams, const CPrimitiveStream& primitives, CDriverBinding** binding,
              const scene::CMeshBuffer* meshBuffer) override
    {
        // Quads come with neither a binding nor a mesh buffer. A mismatch fails the test but the
        // draw is still recorded.
        EXPECT_EQ(binding, nullptr);
        EXPECT_EQ(meshBuffer, nullptr);
        const auto* data = static_cast<const SQuadVertex*>(ImmediateVertexBuffer->getData());
        // The buffer size is in bytes, so dividing by the vertex size gives the end of the range
        // to copy.
        draws.push_back({{data, data + ImmediateVertexBuffer->getSize() / sizeof(SQuadVertex)},
                         streams.VertexCount,
                         primitives,
                         ImmediateVertexBuffer->hasFlags(EBF_DIRTY)});
    }

    // The cast relies on the immediate buffer having come from createBuffer, which makes
    // CGLBaseBuffer objects.
    CGLBaseBuffer& quadBuffer() { return static_cast<CGLBaseBuffer&>(*ImmediateVertexBuffer); }

    using CCommonGLDriverBase::GLVersion;
    using CCommonGLDriverBase::MaxAnisotropy;
    using CCommonGLDriverBase::MaxColorAttachments;
    using CCommonGLDriverBase::ShadowState;

    // In call order, so back() is the latest draw.
    std::vector<SDraw> draws;
};

TEST(GLDriverBase, ExtensionSetReadsKnownNamesUpToTheLast)
{
    CProbeDriver driver;
    // Created after the driver, so messages from its construction stay out of the comparison.
    travik::test::CLogCatcher log;
    driver.initExtensions(reinterpret_cast<const unsigned char*>(
        "GL_OES_rgb8_rgba8  GL_made_up GL_ARM_rgba8 GL_IMG_texture_compression_pvrtc"));
    EXPECT_TRUE(driver.queryExtension(EGLE_OES_RGB8_RGBA8));
    EXPECT_TRUE(driver.queryExtension(EGLE_ARM_RGBA8));
    // No blank follows the last name; it counts all the same.
    EXPECT_TRUE(driver.queryExtension(EGLE_IMG_TEXTURE_COMPRESSION_PVRTC));
    EXPECT_FALSE(driver.queryExtension(EGLE_EXT_TEXTURE_FORMAT_BGRA8888));
    // A header, then one line for each piece between blanks. The two blanks after the first name
    // enclose an empty piece, which shows up as a lone tab, and a name outside the table is logged
    // like the others.
    const std::vector<std::string> expected = {"Available OpenGL extensions:", "\tGL_OES_rgb8_rgba8", "\t",
                                               "\tGL_made_up", "\tGL_ARM_rgba8",
                                               "\tGL_IMG_texture_compression_pvrtc"};
    EXPECT_EQ(log.texts(), expected);

    // Nothing before the context exists; values past the table are refused.
    driver.initExtensions(nullptr);
    EXPECT_EQ(log.texts().size(), expected.size());
    // EGLE_COUNT is the first value past the table: the answer is false and one error is logged,
    // the first in this test.
    EXPECT_FALSE(driver.queryExtension(static_cast<E_GL_EXTENSION>(EGLE_COUNT)));
    EXPECT_EQ(log.count(ELL_ERROR), 1u);
}

TEST(GLDriverBase, ExtensionNamesSitAtTheirValues)
{
    // The null pointer carries no data; its type selects which enum's name table is returned. The
    // table ends with a null entry, which the loop below counts up to.
    const char* const* names = getStringsInternal(static_cast<E_GL_EXTENSION*>(nullptr));
    std::uint32_t count = 0;
    while (names[count] != nullptr)
        ++count;
    EXPECT_EQ(count, 439u);
    // Samples spread over the table up to its last index, 438. A name added or dropped in the
    // middle shifts those behind it, so this list fails even if the total still fits.
    const std::pair<std::uint32_t, const char*> known[] = {
        {26, "GL_ARB_texture_non_power_of_two"},   {197, "GL_EXT_texture_filter_anisotropic"},
        {292, "GL_EXT_packed_depth_stencil"},      {392, "GL_OES_rgb8_rgba8"},
        {419, "GL_APPLE_texture_2D_limited_npot"}, {438, "GL_IMG_texture_format_BGRA8888"}};
    for (const auto& [value, name] : known)
        EXPECT_STREQ(names[value], name) << value;

    // Every named extension is recognised when the GL offers it.
    CProbeDriver driver;
    std::string text;
    for (std::uint32_t i = 0; i < count; ++i)
        text += std::string(names[i]) + ' ';
    driver.initExtensions(reinterpret_cast<const unsigned char*>(text.c_str()));
    // Entries with an empty name must stay unset, although such an entry adds nothing but an extra
    // blank to the text.
    for (std::uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(driver.queryExtension(static_cast<E_GL_EXTENSION>(i)), names[i][0] != '\0') << i;
}

TEST(GLDriverBase, StartValuesOfTheCapabilitiesAndShadow)
{
    CProbeDriver driver;
    // The bound is inclusive, so EPF_UNKNOWN has an entry of its own.
    for (std::uint32_t format = 0; format <= EPF_UNKNOWN; ++format)
    {
        const auto& caps = driver.getPixelFormatCaps(static_cast<E_PIXEL_FORMAT>(format));
        EXPECT_EQ(caps.textureFormat, 39u);
        EXPECT_EQ(caps.renderTargetFormat, 39u);
        // The OR is zero only when all four fields are zero.
        EXPECT_EQ(caps.internalFormat | caps.format | caps.type | caps.renderBufferFormat, 0u);
    }
    for (std::uint32_t name : driver.ShadowState.BoundBuffers)
        EXPECT_EQ(name, 0u);
    EXPECT_EQ(driver.ShadowState.ActiveTextureUnit, 0u);
    // 4 is the GL's own initial unpack alignment, as unit 0 is its initial active texture unit, so
    // the shadow matches a fresh context.
    EXPECT_EQ(driver.ShadowState.UnpackAlignment, 4u);
    EXPECT_EQ(driver.ShadowState.EnabledVertexAttributes, 0u);
    EXPECT_EQ(driver.GLVersion, 0u);
    EXPECT_EQ(driver.MaxAnisotropy, 0.0f);
    EXPECT_EQ(driver.MaxColorAttachments, 0u);
}

TEST(GLDriverBase, DrawQuadsCornersAndStrip)
{
    CProbeDriver driver;
    // Red values 1 to 4 tell the corners apart. The colours run top-left, bottom-left,
    // bottom-right, top-right, which is not the order of the vertices.
    const SColor colors[4] = {SColor(1, 0, 0, 255), SColor(2, 0, 0, 255), SColor(3, 0, 0, 255),
                              SColor(4, 0, 0, 255)};
    driver.drawQuads({10, 20, 110, 70}, {0.25f, 0.5f, 0.75f, 1.0f}, colors);
    // Stops here if nothing was recorded, since draws[0] is read next.
    ASSERT_EQ(driver.draws.size(), 1u);
    const auto& draw = driver.draws[0];
    ASSERT_EQ(draw.vertices.size(), 4u);
    // Strip order: bottom-right, top-right, bottom-left, top-left.
    const struct
    {
        float x, y, u, v;
        SColor color;
    } expected[4] = {{110, 70, 0.75f, 1.0f, colors[2]},
                     {110, 20, 0.75f, 0.5f, colors[3]},
                     {10, 70, 0.25f, 1.0f, colors[1]},
                     {10, 20, 0.25f, 0.5f, colors[0]}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(draw.vertices[i].X, expected[i].x) << i;
        EXPECT_EQ(draw.vertices[i].Y, expected[i].y) << i;
        EXPECT_EQ(draw.vertices[i].Z, 0.0f) << i;
        EXPECT_EQ(draw.vertices[i].U, expected[i].u) << i;
        EXPECT_EQ(draw.vertices[i].V, expected[i].v) << i;
        EXPECT_EQ(draw.vertices[i].Color, expected[i].color) << i;
    }
    EXPECT_EQ(draw.vertexCount, 4u);
    // No index buffer: the four vertices are used in sequence, and VertexEnd is one past the last
    // of them.
    EXPECT_EQ(draw.primitives.IndexBuffer, nullptr);
    EXPECT_EQ(draw.primitives.Offset, 0u);
    EXPECT_EQ(draw.primitives.IndexCount, 4u);
    EXPECT_EQ(draw.primitives.VertexStart, 0u);
    EXPECT_EQ(draw.primitives.VertexEnd, 4u);
    EXPECT_EQ(draw.primitives.IndexType, 0xFF);
    EXPECT_EQ(draw.primitives.PrimitiveType, EPT_TRIANGLE_STRIP);
}

TEST(GLDriverBase, DrawQuadsMarksTheSameArrayDirtyAgain)
{
    CProbeDriver driver;
    const SColor colors[4];
    // The immediate buffer starts client-only: nothing to upload.
    driver.drawQuads({0, 0, 4, 4}, {0, 0, 1, 1}, colors);
    EXPECT_FALSE(driver.draws.back().bufferDirty);

    // With a dynamic usage the buffer does need an upload, so from here on a draw has to mark it.
    driver.quadBuffer().setUsage(EBU_DYNAMIC);
    driver.drawQuads({0, 0, 4, 4}, {0, 0, 1, 1}, colors);
    EXPECT_TRUE(driver.draws.back().bufferDirty);
    // Without this the flag left by the previous draw would still be set and the next check would
    // prove nothing.
    driver.quadBuffer().clean();
    // The second rectangle lands in the array the buffer already holds.
    driver.drawQuads({5, 5, 9, 9}, {0, 0, 1, 1}, colors);
    EXPECT_TRUE(driver.draws.back().bufferDirty);
    // The first vertex is the bottom-right corner, so its X is the right edge, 9. This shows the
    // new data has arrived, not just the flag.
    EXPECT_EQ(driver.draws.back().vertices[0].X, 9.0f);
    // Each drawQuads has to end the mapping it opens.
    EXPECT_EQ(driver.quadBuffer().getMappingCount(), 0u);
}

class CGLBaseTexture : public CCommonGLDriverBase::CTextureBase
{
public:
    using CTextureBase::CTextureBase;

    bool bindImpl(bool) override { return false; }
    void unbindImpl() override {}
    void generateMipmapsImpl() override {}
    // Sets the bound status directly, as no GL bind takes place.
    void markBound() { setStatus(ETS_BOUND); }
    // What an upload leaves behind.
    void markUploaded()
    {
        clearDirtyFlags(ETDF_DATA);
        setAllLevelsDirty(false);
    }
};

// An 8 x 8 RGBA cube map with a full mip chain and no client data. Callers declare the driver
// before the texture, so the texture is destroyed first.
boost::intrusive_ptr<CGLBaseTexture> makeCubeMap(CCommonGLDriverBase& driver)
{
    STextureDesc desc;
    desc.Type = ETT_CUBE_MAP;
    desc.Format = EPF_R8G8B8A8;
    desc.Width = 8;
    desc.Height = 8;
    desc.HasMipmaps = true;
    boost::intrusive_ptr<CGLBaseTexture> texture(new CGLBaseTexture("cube", &driver, desc));
    texture->markBound();
    return texture;
}

TEST(GLDriverBase, TextureMapRecreatesAReleasedClientCopy)
{
    CProbeDriver driver;
    auto texture = makeCubeMap(driver);
    EXPECT_EQ(texture->GLName, 0u);
    EXPECT_FALSE(texture->NeedsReload);
    ASSERT_EQ(texture->getData(), nullptr);
    travik::test::CLogCatcher log;

    // 8x8 RGBA with levels 256, 64, 16 and 4 bytes: a face of 340 bytes
    // starts every 384; level 1 of face 2 is at 2 x 384 + 256.
    auto* mapped = static_cast<std::uint8_t*>(texture->map(EBMA_WRITE, ETCMF_POSITIVE_Y, 1));
    ASSERT_NE(texture->getData(), nullptr);
    EXPECT_EQ(mapped - static_cast<std::uint8_t*>(texture->getData()), 1024);
    // The last face is not padded to 384: 5 x 384 + 340 = 2260 bytes.
    EXPECT_EQ(texture->getSizeInBytes(), 340u + 5 * 384u);
    // Fills the whole level, 4 x 4 pixels of 4 bytes, to show that the returned memory can be
    // written.
    std::memset(mapped, 0x5A, 64);
    EXPECT_EQ(log.texts(), std::vector<std::string>{"CTexture::mapImpl: reallocating client data"});
    EXPECT_EQ(log.count(ELL_WARNING), 1u);
    EXPECT_EQ(texture->getMapState(), 0x81);
    // The face sits in the low three bits and the level above them: 2 + 1 x 8 = 10.
    EXPECT_EQ(texture->getMappedLevel(), 2 | 1 << 3);
    EXPECT_TRUE(texture->getDirtyFlags() & ETDF_DATA);
    EXPECT_TRUE(texture->isLevelDirty(ETCMF_POSITIVE_Y, 1));
    EXPECT_FALSE(texture->hasStatus(ETS_LEVEL0_MAPPED));
    texture->unmap();
}

TEST(GLDriverBase, TextureMapOfAnExistingCopyMarksTheLevel)
{
    CProbeDriver driver;
    auto texture = makeCubeMap(driver);
    std::vector<std::uint8_t> copy(texture->getSizeInBytes());
    texture->setData(copy.data(), false, false);
    // Clears the dirty marks after setData, so those seen below come from the map call.
    texture->markUploaded();
    travik::test::CLogCatcher log;

    // Calls the implementation directly with a raw access value. Face 0, level 0 lies at offset 0,
    // so the result is the caller's own array, which also shows that setData did not copy it.
    void* mapped = texture->mapImpl(3, ETCMF_POSITIVE_X, 0);
    EXPECT_EQ(mapped, copy.data());
    EXPECT_TRUE(log.texts().empty());
    EXPECT_EQ(texture->getMapState(), 0xA1);
    EXPECT_EQ(texture->getMappedLevel(), 0);
    EXPECT_TRUE(texture->hasStatus(ETS_LEVEL0_MAPPED));
    EXPECT_TRUE(texture->getDirtyFlags() & ETDF_DATA);
    EXPECT_TRUE(texture->isLevelDirty(ETCMF_POSITIVE_X, 0));
    // Another face and level stays clean: mapping marks just the level it hands out.
    EXPECT_FALSE(texture->isLevelDirty(ETCMF_NEGATIVE_Z, 3));
    EXPECT_EQ(texture->getMappedPtr(), nullptr);
    texture->unmap();
    EXPECT_EQ(texture->getData(), copy.data());
}

TEST(GLDriverBase, BufferAndFramebufferBases)
{
    CProbeDriver driver;
    std::uint8_t bytes[16] = {};
    CGLBaseBuffer buffer(&driver, EBT_INDEX, EBU_STATIC, sizeof(bytes), bytes, 0);
    EXPECT_EQ(buffer.Driver, &driver);
    EXPECT_EQ(buffer.GLName, 0u);
    EXPECT_EQ(buffer.getMappedPtr(), nullptr);
    // getMappedPtr passes on whatever this field holds, without adding an offset.
    buffer.MappedPointer = bytes + 4;
    EXPECT_EQ(buffer.getMappedPtr(), bytes + 4);
    EXPECT_TRUE(buffer.hasFlags(EBF_DIRTY));
    // Detaches the stack array before the buffer is destroyed.
    buffer.reset(0, nullptr, false);

    class CFramebuffer : public CCommonGLDriverBase::CFramebufferBase
    {
    public:
        using CFramebufferBase::CFramebufferBase;
        void bind() override {}
    } framebuffer(&driver, {640, 360});
    EXPECT_EQ(framebuffer.GLName, 0u);
    // All four are zero if their OR is.
    EXPECT_EQ(framebuffer.AreaX | framebuffer.AreaY | framebuffer.MarginX | framebuffer.MarginY, 0);
    EXPECT_EQ(framebuffer.getSize(), (core::dimension2d<std::int32_t>{640, 360}));
}

} // namespace
} // namespace travik::video::test
