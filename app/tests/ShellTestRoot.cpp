// Every shell test runs in a fresh root folder holding the data and save
// folders, as the launcher would lay it out.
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
        std::filesystem::create_directories(m_root / "app/native/data");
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
