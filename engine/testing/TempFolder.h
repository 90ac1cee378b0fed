#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace travik::test
{

// A fresh folder under the system's temporary folder, removed with the
// fixture. The process's current folder is put back as well, since the file
// system changes it.
class TempFolderTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path path(const std::string& relative) const { return m_root / relative; }
    // Writes the bytes into a file below the folder, making its folders.
    std::filesystem::path writeFile(const std::string& relative, const std::string& bytes) const;
    static std::string readFile(const std::filesystem::path& file);

    std::filesystem::path m_root;

private:
    std::filesystem::path m_startFolder;
};

} // namespace travik::test
