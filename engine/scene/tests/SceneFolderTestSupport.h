#pragma once

// A scene manager over a journalling null driver whose file system works in
// the test's temporary folder, for tests that write or read files.
#include "engine/io/CFileSystem.h"
#include "engine/scene/tests/SceneManagerTestSupport.h"
#include "engine/testing/TempFolder.h"

#include <memory>

namespace scenetest
{

template <class Driver = CJournalDriver> class SceneFolderTest : public travik::test::TempFolderTest
{
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        travik::init();
        fileSystem = adopt(new io::CFileSystem);
        ASSERT_TRUE(fileSystem->changeWorkingDirectoryTo(m_root.c_str()));
        driver = std::make_unique<Driver>(&journal);
        driver->init(0, 2, 8);
        manager = adopt(new CSceneManager(driver.get(), fileSystem.get(), nullptr, nullptr, nullptr));
    }
    void TearDown() override
    {
        manager = nullptr;
        driver = nullptr;
        fileSystem = nullptr;
        travik::exit();
        TempFolderTest::TearDown();
    }

    Journal journal;
    boost::intrusive_ptr<io::CFileSystem> fileSystem;
    std::unique_ptr<Driver> driver;
    boost::intrusive_ptr<CSceneManager> manager;
};

} // namespace scenetest
