/*
 * Gives tests a working directory filled from fixtures that are generated once per suite.
 * SetUpTestSuite() runs the generators into a shared folder, and SetUp() copies files from there
 * below the test's root and builds the file system, the driver and the resource manager on top of
 * each other. Derived fixtures call the base SetUp() first, add their own databases with
 * addFixture() and open them by relative names.
 */
#pragma once
// Databases written by tools/bdaegen in a data folder that is the working
// directory, a real file system and a null driver whose texture manager
// loads the PNG files ImageMagick wrote there.
#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaFactory.h"
#include "engine/collada/CColladaResFileManager.h"
#include "engine/io/CFileSystem.h"
#include "engine/testing/LogCatcher.h"
#include "engine/testing/RecordingTexture.h"
#include "engine/testing/TempFolder.h"
#include "engine/video/CNullDriver.h"
#include "engine/video/textures/CTextureManager.h"
#include "engine/testing/TestPaths.h"

#include <gtest/gtest.h>

#include <boost/intrusive_ptr.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace travik::collada::test
{

class CTextureDriver : public video::CNullDriver
{
public:
    explicit CTextureDriver(io::IFileSystem* fileSystem)
        : video::CNullDriver(nullptr, video::SDriverParameters{{64, 64}, 0x10000, 0x2000, fileSystem})
    {
        // The 4x2 tex0.png is not square, hence the first flag. CPowerOfTwoDriver turns the second
        // one off again.
        setFeature(video::EVDF_TEXTURE_NON_SQUARE, true);
        setFeature(video::EVDF_TEXTURE_NPOT, true);
    }

    boost::intrusive_ptr<video::ITexture> createTextureImpl(const char* name,
                                                            const video::STextureDesc& desc) override
    {
        return new video::test::CRecordingTexture(name, this, desc);
    }
};

// Counts the texture look-ups of post-load passes.
class CCountingResFactory : public CResFactory
{
public:
    boost::intrusive_ptr<video::ITexture> getTexture(CResFile* file, const core::stringc& folder,
                                                     io::IReadFile* readFile,
                                                     video::CTextureManager* textures,
                                                     const SImage* image) override
    {
        // Counted before the look-up runs, so a look-up that finds nothing counts too.
        ++calls;
        return CResFactory::getTexture(file, folder, readFile, textures, image);
    }
    int calls = 0;
};

class ColladaTest : public travik::test::TempFolderTest
{
protected:
    // One path for the whole process, shared by the suites derived from this class. Each suite's
    // set-up overwrites it, which works because gtest runs suites one after another.
    static std::filesystem::path& fixtures()
    {
        static std::filesystem::path folder;
        return folder;
    }

    static void SetUpTestSuite()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "nl-bdae-XXXXXX").string();
        // mkdtemp() writes the real folder name over the six X characters, so the string must be
        // writable and is of use only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        fixtures() = pattern;
        // The && draws the image only if the generator succeeded, and a failure of either gives
        // the non-zero status checked below.
        const std::string command = "/usr/bin/python3 '" + travik::test::sourceDir() + "/tools/bdaegen/bdaegen.py' '" +
                                    pattern + "' && convert -size 4x2 xc:red '" + pattern + "/tex0.png'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    static void TearDownTestSuite()
    {
        // With an error code, remove_all() reports a failed deletion here instead of throwing out
        // of the tear-down.
        std::error_code ignored;
        std::filesystem::remove_all(fixtures(), ignored);
    }

    void SetUp() override
    {
        TempFolderTest::SetUp();
        m_fileSystem = adopt(new io::CFileSystem);
        ASSERT_TRUE(m_fileSystem->changeWorkingDirectoryTo(m_root.c_str()));
        m_driver = adopt(new CTextureDriver(m_fileSystem.get()));
        m_manager = adopt(new CResFileManager(m_fileSystem.get(), m_driver->getTextureManager()));
        m_manager->setResFactory(&m_factory);
        for (const char* name : {"basic.bdae", "other.bdae", "tex0.png"})
        {
            addFixture(name, std::string("data/") + name);
        }
    }

    void TearDown() override
    {
        // Reverse order of creation: the manager was given raw pointers to the file system and the
        // driver's texture manager, and the driver one to the file system.
        m_manager = nullptr;
        m_driver = nullptr;
        m_fileSystem = nullptr;
        TempFolderTest::TearDown();
    }

    void addFixture(const std::string& fixture, const std::string& relative) const
    {
        const std::filesystem::path target = path(relative);
        std::filesystem::create_directories(target.parent_path());
        // Overwriting lets a test copy a fixture again over a file it has changed; without it the
        // second copy would throw.
        std::filesystem::copy_file(fixtures() / fixture, target,
                                   std::filesystem::copy_options::overwrite_existing);
    }

    static std::string fixtureBytes(const std::string& name) { return readFile(fixtures() / name); }

    boost::intrusive_ptr<io::CFileSystem> m_fileSystem;
    boost::intrusive_ptr<CTextureDriver> m_driver;
    boost::intrusive_ptr<CResFileManager> m_manager;
    // The manager gets its address in SetUp(). gtest builds a new fixture object for each test, so
    // the count starts at 0.
    CCountingResFactory m_factory;
};

// A test over the basic database, loaded through a handle.
class BasicDatabaseTest : public ColladaTest
{
protected:
    void SetUp() override
    {
        ColladaTest::SetUp();
        travik::test::CLogCatcher quiet;
        m_db = CColladaDatabase("data/basic.bdae");
        ASSERT_TRUE(m_db.isValid());
    }

    void TearDown() override
    {
        // The handle is emptied while the manager and file system still exist, since the base
        // tear-down releases them.
        m_db = CColladaDatabase();
        ColladaTest::TearDown();
    }

    const char* text(String ref) const { return m_db.getResFile()->getString(ref); }

    CColladaDatabase m_db;
};

} // namespace travik::collada::test
