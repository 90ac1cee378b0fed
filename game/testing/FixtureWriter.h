// Support for the game's tests: fixtures written into the data folder by the
// project's python writers (string packs, SWF movies, asset databases).
#pragma once

#include "engine/testing/TestPaths.h"
#include "game/base/GameFolders.h"
#include "game/testing/DataFolderScript.h"

#include <string>

namespace game_test
{

// Runs python code in the data folder with the string-pack writer
// (imported as b) and the SWF writer (as w) at hand, and the asset-database
// writer importable.
inline bool runFixtureWriter(const std::string& code)
{
    const std::string source = travik::test::sourceDir();
    return runDataFolderScript("write_fixture.py", "import sys\n"
                                                   "sys.path.insert(0, '" + source + "/tools/stringpack')\n"
                                                   "sys.path.insert(0, '" + source + "/tools/swfwriter')\n"
                                                   "sys.path.insert(0, '" + source + "/tools/bdaegen')\n"
                                                   "import barwriter as b\nimport swfwriter as w\n" +
                                                       code + "\n");
}

// The string packs of the writer's sample tables: string i of table t reads
// "UK t.i" in "UK.bar", "DE t.i" in "DE.bar" and its name "T<t>_<i>" in
// "ID.bar".
inline const char* const kSampleStringPacks = R"(
for name, lang in (('ID.bar', 'ID'), ('UK.bar', 'UK'), ('DE.bar', 'DE')):
    b.write(name, b.sample_tables(lang))
)";

} // namespace game_test
