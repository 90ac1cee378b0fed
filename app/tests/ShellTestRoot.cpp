// Every shell test runs in a fresh root folder holding the data and save
// folders, as the launcher would lay it out, with the sample data set in the
// data folder: the game refuses to start without its start-up files.
#include "engine/testing/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace
{

class ShellRoot : public ::testing::Environment
{
public:
    void SetUp() override
    {
        char pattern[] = "/tmp/nitrolane-shell-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        std::filesystem::create_directories(m_root / "app/native");
        const std::filesystem::path sample = std::filesystem::path(travik::test::binaryDir()) / "sample_data";
        ASSERT_TRUE(std::filesystem::is_directory(sample)) << sample << ": build the sample_data target";
        std::filesystem::copy(sample, m_root / "app/native/data", std::filesystem::copy_options::recursive);
        std::filesystem::create_directories(m_root / "data");
        ASSERT_EQ(chdir(m_root.c_str()), 0);
    }

    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

private:
    std::filesystem::path m_root;
};

const auto* const g_root = ::testing::AddGlobalTestEnvironment(new ShellRoot);

} // namespace
