#pragma once

// The repository and build folders for tests that run the project's python
// writers and tools. They come from the environment CTest gives every test
// (NL_SOURCE_DIR, NL_BINARY_DIR), not from compile definitions: a folder
// compiled into an object would make it differ from one clone to the next and
// miss the compiler cache. A test executable started by hand finds them from
// its own build folder (the nearest one above it holding CMakeCache.txt).
// Header only, so that any module's tests may use it without linking.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace travik::test
{

namespace paths_detail
{

inline std::filesystem::path buildFolderOfThisExecutable()
{
    std::error_code error;
    std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    for (; !error && !folder.empty() && folder != folder.root_path(); folder = folder.parent_path())
    {
        if (std::filesystem::exists(folder / "CMakeCache.txt", error))
            return folder;
    }
    return {};
}

inline std::string fromEnvironmentOr(const char* name, std::string (*fallback)())
{
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback();
}

} // namespace paths_detail

// The build folder (the one holding CMakeCache.txt).
inline const std::string& binaryDir()
{
    static const std::string folder = paths_detail::fromEnvironmentOr(
        "NL_BINARY_DIR", [] { return paths_detail::buildFolderOfThisExecutable().string(); });
    return folder;
}

// The repository's root folder.
inline const std::string& sourceDir()
{
    static const std::string folder = paths_detail::fromEnvironmentOr("NL_SOURCE_DIR", [] {
        std::ifstream cache(std::filesystem::path(binaryDir()) / "CMakeCache.txt");
        const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
        for (std::string line; std::getline(cache, line);)
        {
            if (line.compare(0, key.size(), key) == 0)
                return line.substr(key.size());
        }
        return std::string();
    });
    return folder;
}

} // namespace travik::test
