// Runs an outside tool for a test and returns what it printed.
#pragma once

#include <cstdio>
#include <string>

namespace melto::test
{

// Both output streams of the command.
inline std::string runCommand(const std::string& command)
{
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return output;
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), pipe))
        output += buffer;
    pclose(pipe);
    return output;
}

} // namespace melto::test
