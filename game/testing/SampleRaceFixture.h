// A test of the launcher's race on the sample data set: the set copied into
// the game's data folder first; the race request, its options, the
// application and the folder's contents undone after.
#pragma once

#include "game/app/Application.h"
#include "game/app/SampleRaceSession.h"
#include "game/base/GameFolders.h"
#include "game/testing/SampleData.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

namespace game_test
{

class SampleRaceFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        copySampleData(m_gAppPath);
        ASSERT_FALSE(HasFatalFailure());
    }
    void TearDown() override
    {
        SampleRaceDevelopment::Request(false);
        SampleRaceDevelopment::s_options = SampleRaceSession::Options();
        Application::DestroyInstance();
        std::error_code ignored;
        for (const auto& item : std::filesystem::directory_iterator(m_gAppPath, ignored))
            std::filesystem::remove_all(item.path(), ignored);
    }
};

} // namespace game_test
