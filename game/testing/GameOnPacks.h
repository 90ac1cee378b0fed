// A game started on packs that a test wrote into the data folder with
// tools/packs/packwriter.py, the packs and the profiles the game saved on
// them removed again afterwards: the fixture of the catalogue tests.
#pragma once

#include "game/app/Application.h"
#include "game/base/Game.h"
#include "game/base/GameFolders.h"
#include "engine/io/IReadFile.h"
#include "game/testing/PackWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace game_test
{

// A pack entry as a catalogue opens it (the file it hands out, dropped
// here): none when `first` is null, else one that begins with the first n
// bytes of `first`.
inline void expectPackEntry(travik::io::IReadFile* file, const char* first, std::size_t n)
{
    if (!first)
    {
        EXPECT_EQ(file, nullptr);
        if (file)
            file->drop();
        return;
    }
    ASSERT_NE(file, nullptr);
    std::string bytes(n, '?');
    EXPECT_EQ(file->read(bytes.data(), static_cast<std::uint32_t>(n)), static_cast<std::int32_t>(n));
    EXPECT_EQ(bytes, std::string(first, n));
    file->drop();
}

// Removes the packs and the writer's script from the data folder.
inline void removePacks()
{
    removeDataFiles({".track", ".car", ".traffic", ".pk", ".py"});
}

class GameOnPacks : public ::testing::Test
{
protected:
    void TearDown() override
    {
        Application::DestroyInstance();
        removePacks();
        // A later test's game would read these cars' states from them.
        removeSavedProfiles();
    }
    // Writes the packs with the code, then starts the game.
    void start(const std::string& code)
    {
        removePacks();
        // A profile saved by a game an earlier test ran on other packs would
        // put its cars' colours and states over these packs' own.
        removeSavedProfiles();
        ASSERT_TRUE(runPackWriter(code));
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
        game = Game::s_pInstance;
        ASSERT_NE(game, nullptr);
    }

    Game* game = nullptr;
};

} // namespace game_test
