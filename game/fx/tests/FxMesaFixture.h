#pragma once

// What the effect tests on Mesa share: per test a fresh folder with the post
// effects' database and shaders (tools/bdaegen/posteffects.py), the engine's
// file system rooted there, a GL driver of the game's screen size on the
// game tests' context, the asset databases and a scene manager.
#include "engine/collada/CColladaResFileManager.h"
#include "engine/core/InitializationSteps.h"
#include "engine/io/CFileSystem.h"
#include "engine/scene/CSceneManager.h"
#include "engine/testing/TempFolder.h"
#include "engine/testing/TestPaths.h"
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "game/base/DeviceConfig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

class FxMesaTest : public travik::test::TempFolderTest
{
protected:
    static constexpr int ScreenWidth = 1024;
    static constexpr int ScreenHeight = 600;

    void SetUp() override
    {
        TempFolderTest::SetUp();
        travik::init();
        m_savedRatio = DeviceConfig::s_renderTargetScreenRatio;
        const std::string make = "/usr/bin/python3 '" + travik::test::sourceDir() + "/tools/bdaegen/posteffects.py' '" +
                                 m_root.string() + "'";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        m_files = travik::adopt(new travik::io::CFileSystem);
        ASSERT_TRUE(m_files->changeWorkingDirectoryTo(m_root.c_str()));
        travik::video::SDriverParameters parameters;
        parameters.WindowSize = {ScreenWidth, ScreenHeight};
        parameters.FileSystem = m_files.get();
        m_driver = travik::adopt(travik::video::createOpenGLES2Driver(nullptr, parameters));
        ASSERT_NE(m_driver, nullptr);
        m_databases =
            travik::adopt(new travik::collada::CResFileManager(m_files.get(), m_driver->getTextureManager()));
        m_scene = travik::adopt(new travik::scene::CSceneManager(m_driver.get(), m_files.get(), nullptr, nullptr,
                                                                 nullptr));
    }

    void TearDown() override
    {
        m_scene = nullptr;
        m_databases = nullptr;
        m_driver = nullptr;
        m_files = nullptr;
        DeviceConfig::s_renderTargetScreenRatio = m_savedRatio;
        travik::exit();
        TempFolderTest::TearDown();
    }

    boost::intrusive_ptr<travik::io::CFileSystem> m_files;
    boost::intrusive_ptr<travik::video::IVideoDriver> m_driver;
    boost::intrusive_ptr<travik::collada::CResFileManager> m_databases;
    boost::intrusive_ptr<travik::scene::CSceneManager> m_scene;
    float m_savedRatio = 1.0f;
};
