/*
 * Gives each test its own folder on disk and helpers that write and read raw bytes in it.
 */
#include "engine/testing/TempFolder.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace travik::test
{

namespace fs = std::filesystem;

void TempFolderTest::SetUp()
{
    m_startFolder = fs::current_path();
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer, which then holds the real name.
    std::string pattern = (fs::temp_directory_path() / "nl-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
}

void TempFolderTest::TearDown()
{
    // Step out before the folder is deleted.
    fs::current_path(m_startFolder);
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}

fs::path TempFolderTest::writeFile(const std::string& relative, const std::string& bytes) const
{
    const fs::path file = path(relative);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
}

std::string TempFolderTest::readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace travik::test
