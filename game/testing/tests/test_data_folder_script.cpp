// A fixture script run again over the same folder leaves the folder as its
// first run did, without starting python; a folder whose files differ runs
// it again.
#include "game/testing/DataFolderScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{

using game_test::detail::readWhole;

void write(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(DataFolderScript, ARepeatPutsBackWhatTheFirstRunWroteAndRemovedAndAChangedFolderRunsAgain)
{
    const std::filesystem::path folder(m_gAppPath);
    std::filesystem::create_directories(folder);
    std::error_code ignored;
    for (const auto& item : std::filesystem::directory_iterator(folder, ignored))
        std::filesystem::remove_all(item.path(), ignored);
    // Each start of python leaves a line outside the folder, where a repeat
    // cannot put one back.
    const std::filesystem::path starts =
        std::filesystem::temp_directory_path() / ("data_folder_script_" + std::to_string(getpid()));
    std::filesystem::remove(starts, ignored);
    const std::string script = "open('" + starts.string() +
                               "', 'a').write('start\\n')\n"
                               "import os\n"
                               "os.makedirs('sub', exist_ok=True)\n"
                               "open('sub/out.bin', 'wb').write(open('in.bin', 'rb').read()[::-1])\n"
                               "open('in.bin', 'ab').write(b'!')\n"
                               "os.remove('gone.bin')\n";
    const auto startsSoFar = [&] {
        const std::string text = readWhole(starts);
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    };
    const auto setUpFolder = [&](const std::string& in) {
        std::filesystem::remove_all(folder / "sub", ignored);
        write(folder / "in.bin", in);
        write(folder / "gone.bin", "old");
    };

    // The first run, then the same folder again: the same result, python
    // started once.
    for (int run = 0; run < 2; ++run)
    {
        setUpFolder("abc");
        ASSERT_TRUE(game_test::runDataFolderScript("write_case.py", script));
        EXPECT_EQ(startsSoFar(), 1) << "run " << run;
        EXPECT_EQ(readWhole(folder / "sub/out.bin"), "cba");
        EXPECT_EQ(readWhole(folder / "in.bin"), "abc!");
        EXPECT_FALSE(std::filesystem::exists(folder / "gone.bin"));
    }

    // A file of the same name and size with other bytes: python runs.
    setUpFolder("xyz");
    ASSERT_TRUE(game_test::runDataFolderScript("write_case.py", script));
    EXPECT_EQ(startsSoFar(), 2);
    EXPECT_EQ(readWhole(folder / "sub/out.bin"), "zyx");

    // A script that fails is not remembered as a success.
    EXPECT_FALSE(game_test::runDataFolderScript("write_bad.py", "raise SystemExit(3)\n"));
    EXPECT_FALSE(game_test::runDataFolderScript("write_bad.py", "raise SystemExit(3)\n"));

    std::filesystem::remove(starts, ignored);
    for (const auto& item : std::filesystem::directory_iterator(folder, ignored))
        std::filesystem::remove_all(item.path(), ignored);
}

} // namespace
