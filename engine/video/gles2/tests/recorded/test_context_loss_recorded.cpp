// The recovery calls of the GL driver on scripted GL: what the buffer map
// keeps and sends again, and how the texture reload walks the texture
// manager one texture per call.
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

TEST(GLES2ContextLoss, BufferMapKeepsTheFirstCopyAndSendsItAgainInNameOrder)
{
    const auto driver = startDriver();
    ASSERT_NE(driver, nullptr);
    // The driver's own buffers made at start-up are forgotten first.
    driver->clearBufferMap();
    std::uint8_t bytes[4] = {1, 2, 3, 4};
    driver->registerBufferMap(7, GL_ELEMENT_ARRAY_BUFFER, GL_STATIC_DRAW, 2, bytes);
    driver->registerBufferMap(5, GL_ARRAY_BUFFER, GL_DYNAMIC_DRAW, 4, bytes);
    // The source changes and the same name is registered again: the copy
    // taken first stays.
    bytes[0] = 9;
    driver->registerBufferMap(5, GL_ARRAY_BUFFER, GL_STREAM_DRAW, 4, bytes);
    driver->unregisterBufferMap(6);
    ASSERT_EQ(driver->getBufferMap().size(), 2u);
    const auto& record = driver->getBufferMap().at(5);
    ASSERT_NE(record.Data, nullptr);
    EXPECT_EQ((std::vector<std::uint8_t>(record.Data.get(), record.Data.get() + 4)),
              (std::vector<std::uint8_t>{1, 2, 3, 4}));

    gl::clearCalls();
    driver->ReloadbufferMap();
    EXPECT_EQ(gl::calls(), (Lines{"glBindBuffer(0x8892, 5)", "glBufferData(0x8892, 4, data, 0x88E8)",
                                  "glBindBuffer(0x8893, 7)", "glBufferData(0x8893, 2, data, 0x88E4)"}));

    driver->clearBufferMap();
    gl::clearCalls();
    driver->ReloadbufferMap();
    EXPECT_TRUE(gl::calls().empty());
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
