// The sample data set the build writes (tools/sampledata, build folder's
// "sample_data/"), copied into a test's data folder for the game to run on.
#pragma once

#include "engine/testing/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace game_test
{

// Copies the whole set into the folder; a fatal failure when the build's
// sample data step has not run (`witness` is one of the set's files).
inline void copySampleData(const std::string& folder, const char* witness = "Alps.track")
{
    const std::filesystem::path data = std::filesystem::path(travik::test::binaryDir()) / "sample_data";
    ASSERT_TRUE(std::filesystem::exists(data / witness)) << "the sample data step has not run: " << data;
    std::filesystem::copy(data, folder,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

} // namespace game_test
