#pragma once

// What the tests that draw a scene with the game's nodes on Mesa share: the
// engine started, the engine's file system and a GLES2 driver of the test's
// frame size on the game tests' context, the level-of-detail factor and the
// scene manager's frame register put back afterwards, shader materials built
// from GLSL text, and the frame read back top row first.
#include "engine/core/InitializationSteps.h"
#include "engine/io/CFileSystem.h"
#include "engine/video/gles2/CGLSLShader.h"
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "engine/video/material/CGLSLShaderManager.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "game/base/DeviceConfig.h"
#include "game/fx/CustomSceneManager.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace game_test
{

// The bound framebuffer's pixels as RGBA bytes, top row first (as the PNG
// writer and a person read them).
inline std::vector<std::uint8_t> readFrame(int width, int height)
{
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::vector<std::uint8_t> flipped(rgba.size());
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
        std::copy_n(rgba.begin() + static_cast<std::ptrdiff_t>(y * row), row,
                    flipped.begin() + static_cast<std::ptrdiff_t>((height - 1 - y) * row));
    return flipped;
}

class MesaSceneTest : public ::testing::Test
{
protected:
    // The driver's frame size and the scene manager's frame register for the
    // test's frames.
    MesaSceneTest(int width, int height, std::int32_t registerFrame = 0)
        : m_width(width), m_height(height), m_registerFrame(registerFrame)
    {
    }

    void SetUp() override
    {
        travik::init();
        m_savedLod = DeviceConfig::s_GameplayFactorLOD;
        CustomSceneManager::RegisterFrame = m_registerFrame;
        fileSystem = new travik::io::CFileSystem;
        travik::video::SDriverParameters parameters;
        parameters.WindowSize = {m_width, m_height};
        parameters.FileSystem = fileSystem.get();
        driver.reset(static_cast<travik::video::COpenGLES2Driver*>(
                         travik::video::createOpenGLES2Driver(nullptr, parameters)),
                     false);
        ASSERT_NE(driver, nullptr);
    }

    void TearDown() override
    {
        materials.clear();
        driver = nullptr;
        fileSystem = nullptr;
        DeviceConfig::s_GameplayFactorLOD = m_savedLod;
        travik::exit();
    }

    // A one-pass material renderer of the two GLSL programs with the pass's
    // render state.
    boost::intrusive_ptr<travik::video::CMaterialRenderer>
    shaderRenderer(const char* name, const char* vertex, const std::string& fragment,
                   const travik::video::detail::renderpass::SRenderState& state = {})
    {
        fragments.push_back(fragment);
        auto& shaders = static_cast<travik::video::CGLSLShaderManager&>(*driver->getShaderManager());
        const char* vertexSources[] = {vertex, nullptr};
        const char* fragmentSources[] = {fragments.back().c_str(), nullptr};
        travik::video::COpenGLES2Driver* gles = driver.get();
        boost::intrusive_ptr<travik::video::IShader> shader(new travik::video::CGLSLShader(
            0, name,
            new travik::video::CGLSLShaderCode(name, vertexSources, travik::video::EST_VERTEX_SHADER, gles, true),
            new travik::video::CGLSLShaderCode(name, fragmentSources, travik::video::EST_FRAGMENT_SHADER, gles,
                                               true),
            gles, true));
        EXPECT_TRUE(shaders.addShader(shader));
        travik::video::CMaterialRendererManager& renderers = *driver->getMaterialRendererManager();
        renderers.beginMaterialRenderer(name, true);
        renderers.beginTechnique("T", true);
        renderers.addRenderPass(boost::intrusive_ptr<const travik::video::IShader>(shader), state);
        renderers.endTechnique(true, 0);
        return renderers.get(renderers.endMaterialRenderer());
    }

    // A material of such a renderer (default render state), kept to the end
    // of the test.
    boost::intrusive_ptr<travik::video::CMaterial> shaderMaterial(const char* name, const char* vertex,
                                                                  const std::string& fragment)
    {
        materials.push_back(travik::video::CMaterial::allocate(shaderRenderer(name, vertex, fragment), name));
        return materials.back();
    }

    std::vector<std::uint8_t> readFrame() const { return game_test::readFrame(m_width, m_height); }

    boost::intrusive_ptr<travik::io::CFileSystem> fileSystem;
    boost::intrusive_ptr<travik::video::COpenGLES2Driver> driver;
    std::vector<boost::intrusive_ptr<travik::video::CMaterial>> materials;
    // The fragment programs' text, alive as long as their shaders.
    std::vector<std::string> fragments;

private:
    int m_width;
    int m_height;
    std::int32_t m_registerFrame;
    float m_savedLod = 0.0f;
};

} // namespace game_test
