#pragma once
// Support shared by the audio engine's tests: a fresh folder per test for
// fixtures made by outside tools.

#include "audio/io/FileSystem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace melto::test
{

namespace fs = std::filesystem;

inline std::string readBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh folder per test, where fixtures are made by outside tools (python's
// zipfile, sox, ffmpeg ...). The audio file system singleton starts and ends
// each test fresh.
class AudioFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FileSystemInterface::DestroyInstance();
        std::string pattern = (fs::temp_directory_path() / "nl-audio-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
    }

    void TearDown() override
    {
        FileSystemInterface::DestroyInstance();
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    std::string path(const std::string& relative) const { return (m_root / relative).string(); }

    void writeFile(const std::string& relative, const std::string& bytes) const
    {
        const fs::path file = m_root / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }

    // Runs a shell command inside the folder; true when it succeeded.
    bool run(const std::string& command) const
    {
        return std::system(("cd '" + m_root.string() + "' && " + command).c_str()) == 0;
    }

    bool runPython(const std::string& script) const
    {
        writeFile("make.py", script);
        return run("/usr/bin/python3 make.py");
    }

    fs::path m_root;
};

} // namespace melto::test
