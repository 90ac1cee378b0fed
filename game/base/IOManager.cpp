/*
 * Works on whole files through the C runtime. A whole write builds the new content beside the old
 * file and swaps it in by renaming, while a whole read gathers blocks up to a limit; both get
 * their handle from open. The static cut settings steer only the whole write.
 */
#include "game/base/IOManager.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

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

bool IOManager::writeWhole(const std::string& path, const void* data, std::size_t size)
{
    const std::string temporary = path + ".tmp";
    std::FILE* file = open(temporary, "wb");
    if (!file)
        return false;
    std::size_t length = size;
    long cut = -1;
    // The skip count falls only while a cut is armed: starting at 2, two writes pass and the third
    // finds 0, is cut and disarms both settings.
    if (s_cutWrite >= 0 && s_cutSkipWrites-- <= 0)
    {
        cut = s_cutWrite;
        s_cutWrite = -1;
        s_cutSkipWrites = 0;
    }
    if (cut >= 0 && static_cast<std::size_t>(cut) < size)
        length = static_cast<std::size_t>(cut);
    bool ok = length == 0 || std::fwrite(data, 1, length, file) == length;
    ok = std::fflush(file) == 0 && ok;
    ok = fsync(fileno(file)) == 0 && ok;
    // With ok as the right operand, each of these calls runs even after an earlier failure, so the
    // handle is closed on every path.
    ok = std::fclose(file) == 0 && ok;
    if (cut >= 0)
        return false;
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0)
    {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool IOManager::readWhole(const std::string& path, std::vector<std::uint8_t>& bytes, std::size_t limit)
{
    bytes.clear();
    std::FILE* file = open(path, "rb");
    if (!file)
        return false;
    bool ok = true;
    std::uint8_t block[4096];
    for (;;)
    {
        const std::size_t got = std::fread(block, 1, sizeof block, file);
        // Tested before the block is added, so the vector never exceeds the limit; a file of
        // exactly that size passes.
        if (bytes.size() + got > limit)
        {
            ok = false;
            break;
        }
        bytes.insert(bytes.end(), block, block + got);
        if (got < sizeof block)
        {
            ok = !std::ferror(file);
            break;
        }
    }
    close(file);
    return ok;
}
