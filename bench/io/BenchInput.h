#pragma once

#include <cstdlib>
#include <string>

namespace bench
{

// The input file of a benchmark: the one the environment variable names, or
// one that the generator script beside the benchmarks writes to path. Empty
// when the script fails.
inline std::string benchInput(const char* variable, const char* script, const char* path)
{
    if (const char* given = std::getenv(variable))
    {
        return given;
    }
    const std::string header = __FILE__;
    const std::string folder = header.substr(0, header.rfind('/') + 1);
    const std::string command = "/usr/bin/python3 '" + folder + script + "' " + path;
    return std::system(command.c_str()) == 0 ? std::string(path) : std::string();
}

} // namespace bench
