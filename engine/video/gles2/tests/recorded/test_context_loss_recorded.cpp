// The recovery calls of the GL driver on scripted GL: what the buffer map
// keeps and sends again, what ReinitDriver forgets without deleting, and how
// the texture reload walks the texture manager one texture per call.
#include "engine/video/gles2/CCommonGLDriverObjects.h"
#include "engine/video/gles2/tests/recorded/ScriptedDriver.h"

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

TEST(GLES2ContextLoss, BufferMapKeepsTheLatestCopyAndSendsItAgainInNameOrder)
{
    const auto driver = startDriver();
    ASSERT_NE(driver, nullptr);
    // The driver's own buffers made at start-up are forgotten first.
    driver->clearBufferMap();
    std::uint8_t bytes[4] = {1, 2, 3, 4};
    driver->registerBufferMap(7, GL_ELEMENT_ARRAY_BUFFER, GL_STATIC_DRAW, 2, bytes);
    driver->registerBufferMap(5, GL_ARRAY_BUFFER, GL_DYNAMIC_DRAW, 4, bytes);
    // The record is a copy: the source changing does not reach it until the
    // name is filled again, which replaces it.
    bytes[0] = 9;
    const auto& record = driver->getBufferMap().at(5);
    ASSERT_NE(record.Data, nullptr);
    EXPECT_EQ(record.Data[0], 1);
    driver->registerBufferMap(5, GL_ARRAY_BUFFER, GL_STREAM_DRAW, 4, bytes);
    driver->unregisterBufferMap(6);
    ASSERT_EQ(driver->getBufferMap().size(), 2u);
    EXPECT_EQ((std::vector<std::uint8_t>(record.Data.get(), record.Data.get() + 4)),
              (std::vector<std::uint8_t>{9, 2, 3, 4}));

    gl::clearCalls();
    driver->ReloadbufferMap();
    // Then the buffers the driver holds as current are bound again.
    EXPECT_EQ(gl::calls(), (Lines{"glBindBuffer(0x8892, 5)", "glBufferData(0x8892, 4, data, 0x88E0)",
                                  "glBindBuffer(0x8893, 7)", "glBufferData(0x8893, 2, data, 0x88E4)",
                                  "glBindBuffer(0x8892, 1)", "glBindBuffer(0x8893, 0)"}));

    driver->clearBufferMap();
    gl::clearCalls();
    driver->ReloadbufferMap();
    EXPECT_TRUE(gl::calls().empty());
}

TEST(GLES2ContextLoss, ABufferChangedAfterItsFirstUploadIsKeptWithItsLatestContents)
{
    const auto driver = startDriver();
    ASSERT_NE(driver, nullptr);
    const auto buffer =
        driver->createBuffer(EBT_VERTEX, EBU_DYNAMIC, 4, new std::uint8_t[4]{1, 2, 3, 4}, true);
    buffer->bindImpl(false);
    auto* bytes = static_cast<std::uint8_t*>(buffer->map(EBMA_WRITE));
    ASSERT_NE(bytes, nullptr);
    bytes[3] = 40;
    buffer->unmap();
    // The next use sends the change; the record follows it.
    buffer->bindImpl(false);
    EXPECT_EQ(gl::callsOf("glBufferData").size(), 2u);
    const std::uint32_t name = static_cast<CCommonGLDriver::CBuffer*>(buffer.get())->GLName;
    ASSERT_EQ(driver->getBufferMap().count(name), 1u);
    const auto& record = driver->getBufferMap().at(name);
    ASSERT_NE(record.Data, nullptr);
    EXPECT_EQ((std::vector<std::uint8_t>(record.Data.get(), record.Data.get() + 4)),
              (std::vector<std::uint8_t>{1, 2, 3, 40}));
}

TEST(GLES2ContextLoss, ReinitForgetsTheLostObjectsWithoutDeletingThemAndTheNextUseMakesThemAgain)
{
    const auto driver = startDriver();
    ASSERT_NE(driver, nullptr);
    STextureDesc desc;
    desc.Format = EPF_R8G8B8A8;
    desc.Width = 4;
    desc.Height = 4;
    desc.IsRenderTarget = true;
    const auto colour = driver->createTexture("colour", desc);
    ASSERT_NE(colour, nullptr);
    const auto depth = driver->createRenderBuffer({4, 4}, EPF_DEPTH16);
    ASSERT_NE(depth, nullptr);
    const auto target = driver->createRenderTarget(colour, 0);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(target->addTarget(IRenderTarget::EAT_DEPTH, depth));
    driver->pushRenderTarget(target);
    driver->popRenderTarget();
    ASSERT_EQ(gl::count("glGenFramebuffers"), 1u);
    ASSERT_NE(static_cast<CCommonGLDriver::CTexture*>(colour.get())->GLName, 0u);

    gl::clearCalls();
    ASSERT_TRUE(driver->ReinitDriver());
    for (const char* call :
         {"glDeleteTextures", "glDeleteRenderbuffers", "glDeleteFramebuffers", "glDeleteBuffers"})
        EXPECT_EQ(gl::count(call), 0u) << call;
    EXPECT_EQ(static_cast<CCommonGLDriver::CTexture*>(colour.get())->GLName, 0u);
    EXPECT_FALSE(colour->hasStatus(ETS_BOUND));

    gl::clearCalls();
    driver->pushRenderTarget(target);
    for (const char* call : {"glGenFramebuffers", "glGenRenderbuffers", "glRenderbufferStorage",
                             "glGenTextures", "glFramebufferRenderbuffer", "glFramebufferTexture2D"})
        EXPECT_EQ(gl::count(call), 1u) << call;
    driver->popRenderTarget();
}

TEST(GLES2ContextLoss, TextureReloadHandlesOneTexturePerCallUntilTheEnd)
{
    const auto driver = startDriver();
    ASSERT_NE(driver, nullptr);
    CTextureManager& manager = *driver->getTextureManager();
    EXPECT_FALSE(driver->reloadTexturesData()) << "no reset yet";
    driver->resetTexturesLoader();
    EXPECT_FALSE(driver->reloadTexturesData()) << "empty collection";

    STextureDesc desc;
    desc.Format = EPF_R8G8B8A8;
    desc.Width = 2;
    desc.Height = 2;
    // With client data and a GL object, each one loses its GL object once,
    // whether its name is one of the always rebuilt ones or not and whether
    // it came from a file or not; the client copy stays for the next bind.
    const struct
    {
        const char* Name;
        const char* Source;
    } cases[] = {{"Quenlo.tga", "menu/Quenlo.tga"}, {"plain.tga", "menu/plain.tga"}, {"made", nullptr}};
    std::vector<boost::intrusive_ptr<ITexture>> textures;
    for (const auto& c : cases)
    {
        auto texture = driver->createTexture(c.Name, desc);
        ASSERT_NE(texture, nullptr);
        texture->setData(new std::uint8_t[16](), true, false);
        texture->bind(false);
        ASSERT_NE(manager.addTexture(texture, EPF_R8G8B8A8, c.Source), 0xFFFF);
        textures.push_back(texture);
    }
    ASSERT_EQ(manager.getTextureCount(), 3u);

    gl::clearCalls();
    driver->resetTexturesLoader();
    EXPECT_TRUE(driver->reloadTexturesData());
    EXPECT_TRUE(driver->reloadTexturesData());
    EXPECT_FALSE(driver->reloadTexturesData());
    EXPECT_FALSE(driver->reloadTexturesData()) << "a finished cursor stays at the end";
    EXPECT_EQ(driver->getReloadedTextureCount(), 3u);
    EXPECT_EQ(gl::count("glDeleteTextures"), 3u);
    for (const auto& texture : textures)
    {
        const auto* gles = static_cast<CCommonGLDriver::CTexture*>(texture.get());
        EXPECT_EQ(gles->GLName, 0u) << texture->getName().c_str();
        EXPECT_NE(texture->getData(), nullptr) << texture->getName().c_str();
        EXPECT_FALSE(gles->NeedsReload);
    }
}

} // namespace
} // namespace travik::video::test
