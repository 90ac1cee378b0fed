// Support for the tests of packs and catalogues: packs written into the data
// folder by tools/packs/packwriter.py, and a game started on them.
#pragma once

#include "engine/testing/TestPaths.h"
#include "game/base/Application.h"
#include "game/base/Game.h"
#include "game/base/GameFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace pack_test
{

// Runs python code in the data folder with the pack writer imported as p.
inline bool runPackWriter(const std::string& code)
{
    const std::string script = m_gAppPath + "write_packs.py";
    std::ofstream(script) << "import sys, os, struct\n"
                          << "sys.path.insert(0, '" << travik::test::sourceDir() << "/tools/packs')\n"
                          << "import packwriter as p\n"
                          << "def put(name, data):\n"
                          << "    open(name, 'wb').write(data)\n"
                          << code << "\n";
    const std::string command = "cd '" + m_gAppPath + "' && /usr/bin/python3 write_packs.py";
    return std::system(command.c_str()) == 0;
}

// Removes every pack the tests wrote, so that each test starts from an
// empty data folder.
inline void removePacks()
{
    std::error_code ignored;
    for (const auto& item : std::filesystem::directory_iterator(m_gAppPath, ignored))
    {
        const std::string ext = item.path().extension().string();
        if (ext == ".track" || ext == ".car" || ext == ".traffic" || ext == ".pk" || ext == ".py")
            std::filesystem::remove(item.path(), ignored);
    }
}

// A game started after the test's packs were written.
class GameOnPacks : public ::testing::Test
{
protected:
    void TearDown() override
    {
        Application::DestroyInstance();
        removePacks();
    }
    // Writes the packs with the code, then starts the game.
    void start(const std::string& code)
    {
        removePacks();
        ASSERT_TRUE(runPackWriter(code));
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
        game = Game::s_pInstance;
        ASSERT_NE(game, nullptr);
    }

    Game* game = nullptr;
};

} // namespace pack_test
