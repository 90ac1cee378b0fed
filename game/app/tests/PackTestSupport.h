// Support for the tests of packs and catalogues: packs written into the data
// folder by tools/packs/packwriter.py, and a game started on them.
#pragma once

#include "engine/testing/TestPaths.h"
#include "game/testing/PackWriter.h"
#include "game/app/Application.h"
#include "game/base/Game.h"
#include "game/base/GameFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace pack_test
{

inline bool runPackWriter(const std::string& code)
{
    return game_test::runPackWriter(code, "write_packs.py");
}

inline void removePacks()
{
    game_test::removeDataFiles({".track", ".car", ".traffic", ".pk", ".py"});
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
