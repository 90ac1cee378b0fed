// Support for the tests of the strings, formatting and value table: a game
// started in the test root, and string packs and movies written into its
// data folder by the project's writers.
#pragma once

#include "engine/testing/TestPaths.h"
#include "game/app/Application.h"
#include "game/base/Game.h"
#include "game/base/GameFolders.h"
#include "game/testing/FixtureWriter.h"
#include "game/base/StringManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace ui_test
{

// Runs python code in the data folder with the string-pack writer
// (imported as b) and the SWF writer (as w) at hand, and the asset-database
// writer importable.
inline bool runWriter(const std::string& code)
{
    return game_test::runFixtureWriter(code);
}

// A game whose data folder holds the writer's sample packs: string i of
// table t reads "UK t.i" in "UK.bar", "DE t.i" in "DE.bar" and its name
// "T<t>_<i>" in "ID.bar".
class GameWithStrings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runWriter(R"(
for name, lang in (('ID.bar', 'ID'), ('UK.bar', 'UK'), ('DE.bar', 'DE')):
    b.write(name, b.sample_tables(lang))
)"));
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
        game = Game::s_pInstance;
        strings = StringManager::GetInstance();
        ASSERT_NE(strings, nullptr);
    }
    void TearDown() override { Application::DestroyInstance(); }

    Game* game = nullptr;
    StringManager* strings = nullptr;
};

} // namespace ui_test
