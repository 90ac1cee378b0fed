#include "game/base/IOManager.h"

#include <sys/stat.h>

bool IOManager::fileExists(std::string path)
{
    struct stat info{};
    return stat(path.c_str(), &info) == 0;
}

std::FILE* IOManager::open(const std::string& path, const std::string& mode)
{
    return std::fopen(path.c_str(), mode.c_str());
}

void IOManager::close(std::FILE* file)
{
    if (!file)
        return;
    std::fflush(file);
    std::fclose(file);
}

void IOManager::createFile(std::string path)
{
    close(open(path, "w"));
}
