#pragma once

// A null driver with a real file system below a temporary data folder, whose
// textures record their driver calls, for the texture manager's tests.
#include "engine/io/CFileSystem.h"
#include "engine/testing/RecordingTexture.h"
#include "engine/testing/TempFolder.h"
#include "engine/video/tests/test_image_support.h"
#include "engine/video/textures/CTextureManager.h"
#include "engine/testing/TestPaths.h"

#include <gtest/gtest.h>

#include <boost/intrusive_ptr.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace travik::video::test
{

// Records the name of every file opened through it.
class CCountingFileSystem : public io::CFileSystem
{
public:
    io::IReadFile* createAndOpenFile(const char* name) override
    {
        opened.emplace_back(name != nullptr ? name : "(null)");
        return CFileSystem::createAndOpenFile(name);
    }

    std::vector<std::string> opened;
};

// A recording texture that keeps what its first upload sent of level 0 and
// where the client copy lay at that time.
class CUploadTexture : public CRecordingTexture
{
public:
    using CRecordingTexture::CRecordingTexture;

    bool bindImpl(bool releaseClientData) override
    {
        if (dataAtBind == nullptr && getData() != nullptr)
        {
            dataAtBind = getData();
            const auto* level0 = static_cast<const std::uint8_t*>(getData());
            uploaded.assign(level0, level0 + getLevelSize(0));
        }
        return CRecordingTexture::bindImpl(releaseClientData);
    }

    const void* dataAtBind = nullptr;
    std::vector<std::uint8_t> uploaded;
};

// A texture whose every upload fails, as a driver out of memory would.
class CFailingTexture : public CUploadTexture
{
public:
    using CUploadTexture::CUploadTexture;

    bool bindImpl(bool) override
    {
        calls.push_back("bind");
        setStatus(ETS_BIND_FAILED);
        return false;
    }
};

class CManagerTestDriver : public CNullDriver
{
public:
    explicit CManagerTestDriver(io::IFileSystem* fileSystem)
        : CNullDriver(nullptr, SDriverParameters{{64, 64}, 0x10000, 0x2000, fileSystem})
    {
    }

    using IVideoDriver::setFeature;

    boost::intrusive_ptr<ITexture> createTextureImpl(const char* name, const STextureDesc& desc) override
    {
        if (failUploads)
        {
            return new CFailingTexture(name, this, desc);
        }
        return new CUploadTexture(name, this, desc);
    }

    bool failUploads = false;
};

inline CUploadTexture* recording(const boost::intrusive_ptr<ITexture>& texture)
{
    return static_cast<CUploadTexture*>(texture.get());
}

// Level 0 of face 0 of the texture's client copy.
inline Bytes clientLevel0(const boost::intrusive_ptr<ITexture>& texture)
{
    const auto* data = static_cast<const std::uint8_t*>(texture->getData());
    return data != nullptr ? Bytes(data, data + texture->getLevelSize(0)) : Bytes();
}

// A fresh data folder as the working directory, with a driver over it.
class TextureManagerTest : public travik::test::TempFolderTest
{
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        m_fileSystem = new CCountingFileSystem;
        ASSERT_TRUE(m_fileSystem->changeWorkingDirectoryTo(m_root.c_str()));
        m_driver = adopt(new CManagerTestDriver(m_fileSystem.get()));
        // Pictures come in any size, as on the GL driver.
        m_driver->setFeature(EVDF_TEXTURE_NON_SQUARE, true);
        m_driver->setFeature(EVDF_TEXTURE_NPOT, true);
        m_manager = m_driver->getTextureManager();
    }

    void TearDown() override
    {
        m_manager = nullptr;
        m_driver = nullptr;
        m_fileSystem = nullptr;
        TempFolderTest::TearDown();
    }

    // Copies a fixture made by the outside tools into the data folder.
    void addFixture(const std::string& fixture, const std::string& relative) const
    {
        const std::filesystem::path target = path(relative);
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(fixtureFolder() + "/" + fixture, target,
                                   std::filesystem::copy_options::overwrite_existing);
    }

    // Writes a PVR file into the data folder with the independent writer,
    // from one picture or several separated by blanks (the faces of a cube).
    void addPvr(const std::string& relative, const std::string& pictures,
                const std::string& options = "") const
    {
        const std::filesystem::path target = path(relative);
        std::filesystem::create_directories(target.parent_path());
        std::string inputs;
        std::size_t start = 0;
        while (start < pictures.size())
        {
            const std::size_t end = std::min(pictures.find(' ', start), pictures.size());
            inputs += " '" + fixtureFolder() + "/" + pictures.substr(start, end - start) + "'";
            start = end + 1;
        }
        const std::string command = "/usr/bin/python3 '" + travik::test::sourceDir() + "/tools/pvrgen/pvrgen.py' '" +
                                    target.string() + "'" + inputs + " " + options;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    boost::intrusive_ptr<CCountingFileSystem> m_fileSystem;
    boost::intrusive_ptr<CManagerTestDriver> m_driver;
    CTextureManager* m_manager = nullptr;
};

} // namespace travik::video::test
