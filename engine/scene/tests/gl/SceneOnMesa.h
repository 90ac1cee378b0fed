#pragma once
// The fixture of the scene tests drawn on Mesa: a file system in the test's
// temporary folder, the GL driver for the current context and a scene
// manager over it, and materials of one GLSL shader each.
#include "engine/io/CFileSystem.h"
#include "engine/scene/CSceneManager.h"
#include "engine/testing/TempFolder.h"
#include "engine/video/gles2/CGLSLShader.h"
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "engine/video/material/CGLSLShaderManager.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRendererManager.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

namespace travik::scene
{

class SceneOnMesaTest : public ::travik::test::TempFolderTest
{
protected:
    SceneOnMesaTest(int width, int height) : m_width(width), m_height(height) {}

    void SetUp() override
    {
        TempFolderTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(requireContext());
        if (IsSkipped())
            return;
        fileSystem = new io::CFileSystem;
        ASSERT_TRUE(fileSystem->changeWorkingDirectoryTo(m_root.c_str()));
        video::SDriverParameters parameters;
        parameters.WindowSize = {m_width, m_height};
        parameters.FileSystem = fileSystem.get();
        driver.reset(static_cast<video::COpenGLES2Driver*>(video::createOpenGLES2Driver(nullptr, parameters)),
                     false);
        ASSERT_NE(driver, nullptr);
        manager.reset(new CSceneManager(driver.get(), fileSystem.get(), nullptr, nullptr, nullptr), false);
    }

    void TearDown() override
    {
        manager = nullptr;
        materials.clear();
        driver = nullptr;
        fileSystem = nullptr;
        TempFolderTest::TearDown();
    }

    // Fails, or skips, when the derived fixture's GL context is not current.
    virtual void requireContext() = 0;

    // A material of one pass drawn with the two shader sources (kept alive
    // by the fixture).
    boost::intrusive_ptr<video::CMaterial> material(const char* name, const char* vertex, const char* fragment)
    {
        sources.emplace_back(vertex);
        const char* vertexSources[] = {sources.back().c_str(), nullptr};
        sources.emplace_back(fragment);
        const char* fragmentSources[] = {sources.back().c_str(), nullptr};
        auto& shaders = static_cast<video::CGLSLShaderManager&>(*driver->getShaderManager());
        video::COpenGLES2Driver* gles = driver.get();
        boost::intrusive_ptr<video::IShader> shader(new video::CGLSLShader(
            0, name, new video::CGLSLShaderCode(name, vertexSources, video::EST_VERTEX_SHADER, gles, true),
            new video::CGLSLShaderCode(name, fragmentSources, video::EST_FRAGMENT_SHADER, gles, true), gles,
            true));
        EXPECT_TRUE(shaders.addShader(shader));
        video::CMaterialRendererManager& renderers = *driver->getMaterialRendererManager();
        renderers.beginMaterialRenderer(name, true);
        renderers.beginTechnique("T", true);
        renderers.addRenderPass(boost::intrusive_ptr<const video::IShader>(shader), {});
        renderers.endTechnique(true, 0);
        materials.push_back(video::CMaterial::allocate(renderers.get(renderers.endMaterialRenderer()), name));
        return materials.back();
    }

    boost::intrusive_ptr<io::CFileSystem> fileSystem;
    boost::intrusive_ptr<video::COpenGLES2Driver> driver;
    boost::intrusive_ptr<CSceneManager> manager;
    std::vector<boost::intrusive_ptr<video::CMaterial>> materials;

private:
    int m_width;
    int m_height;
    // Shader texts, which the shader code may read after the call.
    std::list<std::string> sources;
};

} // namespace travik::scene
