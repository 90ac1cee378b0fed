#pragma once

// The databases the collada benchmarks read, written by tools/bdaegen into a
// folder of this run (removed at exit), so that a run never reads what an
// older writer left behind. The writer is found through the repository folder
// the tests use (NL_SOURCE_DIR, else the build folder this executable lies
// in), so a benchmark may be started from any working folder.

#include "engine/testing/TestPaths.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace travik::bench
{

namespace databases_detail
{

struct SFolder
{
    SFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "nl-bench-collada-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    ~SFolder()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

} // namespace databases_detail

// The file bdaegen.py writes when run as `bdaegen.py <mode> <file> <rest>`,
// or an empty text when it cannot be written. Each name is written once a run.
inline std::string writtenDatabase(const std::string& name, const std::string& mode, const std::string& rest)
{
    static databases_detail::SFolder folder;
    const std::string source = test::sourceDir();
    if (folder.path.empty() || source.empty())
        return std::string();
    const std::filesystem::path file = folder.path / name;
    std::error_code error;
    if (std::filesystem::exists(file, error))
        return file.string();
    const std::string command = "/usr/bin/python3 '" + source + "/tools/bdaegen/bdaegen.py' " + mode + " '" +
                                file.string() + "' " + rest;
    if (std::system(command.c_str()) != 0 || !std::filesystem::exists(file, error))
        return std::string();
    return file.string();
}

} // namespace travik::bench
