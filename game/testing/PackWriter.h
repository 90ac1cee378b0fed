// Support for the game's tests and benchmarks: packs written into the data
// folder by tools/packs/packwriter.py, and that folder emptied again.
#pragma once

#include "engine/testing/TestPaths.h"
#include "game/base/GameFolders.h"
#include "game/testing/DataFolderScript.h"

#include <filesystem>
#include <initializer_list>
#include <string>

namespace game_test
{

// Runs python code in the data folder with the pack writer imported as p,
// its sample car as A (attributes) and T (torque curve), and put(name,
// bytes) writing a file there. The script keeps the given name.
inline bool runPackWriter(const std::string& code, const char* scriptName = "write_packs.py")
{
    return runDataFolderScript(scriptName, "import sys, os, struct\n"
                                           "sys.path.insert(0, '" + travik::test::sourceDir() + "/tools/packs')\n"
                                           "import packwriter as p\n"
                                           "A = p.SAMPLE_CAR_ATTRIBUTES\n"
                                           "T = p.SAMPLE_CAR_TORQUE\n"
                                           "def put(name, data):\n"
                                           "    open(name, 'wb').write(data)\n" +
                                               code + "\n");
}

// Removes the data folder's files with these extensions (".car" ...).
inline void removeDataFiles(std::initializer_list<const char*> extensions)
{
    std::error_code ignored;
    for (const auto& item : std::filesystem::directory_iterator(m_gAppPath, ignored))
    {
        const std::string ext = item.path().extension().string();
        for (const char* wanted : extensions)
            if (ext == wanted)
                std::filesystem::remove(item.path(), ignored);
    }
}

// Removes the save folder's profiles, so that a test starts from a new
// player rather than from whatever an earlier test in the process saved.
inline void removeSavedProfiles()
{
    std::error_code ignored;
    for (const char* name : {"profileInit.sav", "profile1.sav", "profile1.bak"})
        std::filesystem::remove(std::filesystem::path(m_gSavPath) / name, ignored);
}

} // namespace game_test
