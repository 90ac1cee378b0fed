#pragma once
// A scene manager on the GLES2 driver over an offscreen Mesa context of
// SceneWidth x SceneHeight, in a temporary folder that holds the .bdae
// writer's fixtures; each test names the database it copies there and may
// make more inputs with a shell command run in that folder.
#include "engine/collada/CColladaResFileManager.h"
#include "engine/io/CFileSystem.h"
#include "engine/scene/CSceneManager.h"
#include "engine/testing/TempFolder.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "engine/testing/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace travik::collada::test
{

constexpr int SceneWidth = 128;
constexpr int SceneHeight = 96;

class CSceneOnMesaTest : public ::travik::test::TempFolderTest
{
protected:
    static void SetUpTestSuite() { s_gl = std::make_unique<::travik::test::COffscreenGL>(SceneWidth, SceneHeight); }
    static void TearDownTestSuite() { s_gl.reset(); }

    // The database copied from the writer's fixtures into the folder.
    virtual const char* database() const = 0;
    // A shell command run in the folder after the copy; empty for none.
    virtual std::string moreInputs() const { return {}; }

    void SetUp() override
    {
        TempFolderTest::SetUp();
        ASSERT_TRUE(s_gl->valid()) << s_gl->failure();
        std::string make = "cd '" + m_root.string() + "' && /usr/bin/python3 '" + travik::test::sourceDir() + "/tools/bdaegen/bdaegen.py' fixtures && cp fixtures/" +
                           database() + " .";
        if (const std::string more = moreInputs(); !more.empty())
        {
            make += " && " + more;
        }
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        m_fileSystem = new io::CFileSystem;
        ASSERT_TRUE(m_fileSystem->changeWorkingDirectoryTo(m_root.c_str()));
        video::SDriverParameters parameters;
        parameters.WindowSize = {SceneWidth, SceneHeight};
        parameters.FileSystem = m_fileSystem.get();
        m_driver.reset(static_cast<video::COpenGLES2Driver*>(video::createOpenGLES2Driver(nullptr, parameters)),
                       false);
        ASSERT_NE(m_driver, nullptr);
        m_scene.reset(new scene::CSceneManager(m_driver.get(), m_fileSystem.get(), nullptr, nullptr, nullptr),
                      false);
        m_resFiles = adopt(new CResFileManager(m_fileSystem.get(), m_driver->getTextureManager()));
    }

    void TearDown() override
    {
        m_scene = nullptr;
        m_resFiles = nullptr;
        m_driver = nullptr;
        m_fileSystem = nullptr;
        TempFolderTest::TearDown();
    }

    static inline std::unique_ptr<::travik::test::COffscreenGL> s_gl;
    boost::intrusive_ptr<io::CFileSystem> m_fileSystem;
    boost::intrusive_ptr<video::COpenGLES2Driver> m_driver;
    boost::intrusive_ptr<scene::CSceneManager> m_scene;
    boost::intrusive_ptr<CResFileManager> m_resFiles;
};

} // namespace travik::collada::test
