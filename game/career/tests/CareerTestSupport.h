// Support for the career tests: bytes made by tools/career/careerwriter.py
// (imported as c) and tools/packs/packwriter.py (imported as p), and a game
// started on packs and career files written into the data folder.
#pragma once

#include "engine/testing/TestPaths.h"
#include "game/app/Application.h"
#include "game/base/Game.h"
#include "game/base/GameFolders.h"
#include "game/testing/DataFolderScript.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace career_test
{

inline std::string pythonPrelude()
{
    const std::string tools = travik::test::sourceDir() + "/tools/";
    return "import sys, os, struct\n"
           "sys.path.insert(0, '" +
           tools + "career')\nsys.path.insert(0, '" + tools +
           "packs')\n"
           "import careerwriter as c\nimport packwriter as p\n"
           "def put(name, data):\n    open(name, 'wb').write(data)\n";
}

// Runs python code in the data folder.
inline bool runWriter(const std::string& code)
{
    return game_test::runDataFolderScript("write_career.py", pythonPrelude() + code + "\n");
}

// The bytes of a python expression.
inline std::vector<std::uint8_t> writerBytes(const std::string& expression)
{
    const std::string out = m_gAppPath + "writer_out.bin";
    if (!runWriter("put('" + out + "', " + expression + ")"))
        return {};
    std::ifstream in(out, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<std::uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void putBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

inline std::string savePath(const char* name) { return m_gSavPath + name; }

// Removes what the career tests wrote into the data and save folders.
inline void removeCareerFiles()
{
    std::error_code ignored;
    for (const std::string& folder : {m_gAppPath, m_gSavPath})
    {
        for (const auto& item : std::filesystem::directory_iterator(folder, ignored))
        {
            const std::string ext = item.path().extension().string();
            if (ext == ".track" || ext == ".car" || ext == ".traffic" || ext == ".py" || ext == ".bin" ||
                ext == ".sav" || ext == ".bak" || ext == ".tmp" || ext == ".txt")
                std::filesystem::remove(item.path(), ignored);
        }
    }
}

// The sample packs (12 tracks with ids 1 to 12, 42 cars with ids 1 to 42)
// with car i needing i stars (record value 57), and the sample career.
constexpr const char* kSampleData = R"(
p.write_samples('.')
for i, name in enumerate(p.CAR_FILES):
    info = p.car_info({0: i + 1, 5: 1000 * (i + 1), 11: 1 + i // 7, 14: 3 if i == 0 else 0, 57: i, 58: 3})
    put(name, p.car_pack(info, strings=p.car_strings({(1, 0): 'Car', (1, 1): str(i)})))
c.write_samples('.')
)";

// A game started on data written by python code (after the packs and the
// sample career, which the code may overwrite), with the save folder given
// the files that the test put there first.
class CareerGame : public ::testing::Test
{
protected:
    void SetUp() override { removeCareerFiles(); }
    void TearDown() override
    {
        Application::DestroyInstance();
        removeCareerFiles();
    }
    void writeData(const std::string& code = "") { ASSERT_TRUE(runWriter(std::string(kSampleData) + code)); }
    void start()
    {
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
        game = Game::s_pInstance;
        ASSERT_NE(game, nullptr);
    }
    void restart()
    {
        Application::DestroyInstance();
        start();
    }

    Game* game = nullptr;
};

} // namespace career_test
