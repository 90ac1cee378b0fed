// The files the game keeps in the save folder outside the engine's file
// system (profiles, their backup, the player-name file, the main-menu
// marker), opened by full path with the C runtime.
#pragma once

#include "game/base/Singleton.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class IOManager : public Singleton<IOManager>
{
public:
    // True when the path names anything, a folder as well as a file.
    bool fileExists(std::string path);
    std::FILE* open(const std::string& path, const std::string& mode);
    // Flushes and closes; null is ignored.
    void close(std::FILE* file);
    // Creates the file, or empties it when it exists.
    void createFile(std::string path);

    // Replaces the file with the bytes as a whole: they go to the path with
    // ".tmp" added, are flushed to the disk, and the temporary file is then
    // renamed over the path. On any failure the old file stays as it was.
    bool writeWhole(const std::string& path, const void* data, std::size_t size);
    // The file's bytes; false when it does not open, cannot be read or holds
    // more than the limit.
    bool readWhole(const std::string& path, std::vector<std::uint8_t>& bytes, std::size_t limit);

    // For tests of an interrupted save: when 0 or more, a whole write stops
    // after that many bytes as if the program died there (the temporary file
    // stays, nothing is renamed) and fails. The cut falls on the write after
    // s_cutSkipWrites whole ones, and is used once.
    static inline long s_cutWrite = -1;
    static inline int s_cutSkipWrites = 0;
};
